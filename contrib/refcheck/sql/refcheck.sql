CREATE EXTENSION refcheck;

CREATE TABLE parent (id int, name text);
CREATE TABLE child (id int, pid int, pid2 int);
INSERT INTO parent VALUES (1, 'one'), (2, 'two'), (3, 'three');
CREATE TABLE other (pid int);
INSERT INTO other VALUES (2), (7);

-- check_primary_key: the key must exist; a null key column passes.
CREATE TRIGGER pk BEFORE INSERT OR UPDATE ON child FOR EACH ROW
  EXECUTE PROCEDURE check_primary_key('pid', 'parent', 'id');
INSERT INTO child VALUES (1, 1, 3), (2, 1, 3), (3, 2, NULL);
INSERT INTO child VALUES (4, 9, 1);
INSERT INTO child VALUES (4, NULL, 9);
UPDATE child SET pid = 8 WHERE id = 3;
DELETE FROM child WHERE id = 4;

-- The same trigger name created again with other columns checks the new
-- ones: 7 is a key of other only, 1 of parent only.
DROP TRIGGER pk ON child;
CREATE TRIGGER pk BEFORE INSERT OR UPDATE ON child FOR EACH ROW
  EXECUTE PROCEDURE check_primary_key('pid2', 'other', 'pid');
INSERT INTO child VALUES (5, 9, 7);
INSERT INTO child VALUES (6, 1, 1);
DELETE FROM child WHERE id = 5;

-- check_foreign_key restrict: only a referenced key is refused; an update
-- that keeps the key runs no check.
CREATE TRIGGER trg BEFORE DELETE OR UPDATE ON parent FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(1, 'restrict', 'id', 'child', 'pid');
DELETE FROM parent WHERE id = 1;
UPDATE parent SET id = 10 WHERE id = 1;
UPDATE parent SET name = 'uno' WHERE id = 1;
-- Recreated on pid2, which no row holds 1 in: row 1 may go now, row 3 may not.
DROP TRIGGER trg ON parent;
CREATE TRIGGER trg BEFORE DELETE OR UPDATE ON parent FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(1, 'restrict', 'id', 'child', 'pid2');
DELETE FROM parent WHERE id = 3;
BEGIN;
DELETE FROM parent WHERE id = 1;
ROLLBACK;
-- Two references: the second is checked after the first.
DROP TRIGGER trg ON parent;
CREATE TRIGGER trg BEFORE DELETE ON parent FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(2, 'r', 'id', 'child', 'pid2', 'other', 'pid');
DELETE FROM parent WHERE id = 2;

-- Cascade: a delete deletes the referencing rows; updates set the new key.
DROP TRIGGER trg ON parent;
CREATE TRIGGER trg BEFORE DELETE OR UPDATE ON parent FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(1, 'cascade', 'id', 'child', 'pid');
DROP TRIGGER pk ON child;
UPDATE parent SET id = 11 WHERE id = 1;
UPDATE parent SET id = 12 WHERE id = 11;
SELECT * FROM child ORDER BY id;
DELETE FROM parent WHERE id = 12;
SELECT * FROM child ORDER BY id;

-- Set null.
DROP TRIGGER trg ON parent;
CREATE TRIGGER trg BEFORE DELETE ON parent FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(1, 'Setnull', 'id', 'child', 'pid');
DELETE FROM parent WHERE id = 2;
SELECT * FROM child ORDER BY id;

-- Names from arguments follow the identifier rules and are quoted: mixed
-- case, a schema, a quote in a new key value; an argument that is not a
-- name is refused instead of becoming part of the statement.
CREATE TABLE "Keys" ("K" text);
CREATE TABLE "Refs" ("K" text);
INSERT INTO "Keys" VALUES ('a');
INSERT INTO "Refs" VALUES ('a'), ('a');
CREATE TRIGGER t_keys BEFORE DELETE OR UPDATE ON "Keys" FOR EACH ROW
  EXECUTE PROCEDURE check_foreign_key(1, 'c', 'K', 'public."Refs"', '"K"');
UPDATE "Keys" SET "K" = 'it''s';
SELECT * FROM "Refs";
UPDATE "Keys" SET "K" = 'b';
SELECT * FROM "Refs";
CREATE TRIGGER t_refs BEFORE INSERT ON "Refs" FOR EACH ROW
  EXECUTE PROCEDURE check_primary_key('K', '"Keys"', '"K"');
INSERT INTO "Refs" VALUES ('b');
INSERT INTO "Refs" VALUES ('c');
DROP TRIGGER t_refs ON "Refs";
CREATE TRIGGER t_refs BEFORE INSERT ON "Refs" FOR EACH ROW
  EXECUTE PROCEDURE check_primary_key('K', '"Keys" where false union select 1 --', '"K"');
INSERT INTO "Refs" VALUES ('c');
DROP TRIGGER t_refs ON "Refs";
CREATE TRIGGER t_refs BEFORE INSERT ON "Refs" FOR EACH ROW
  EXECUTE PROCEDURE check_primary_key('K', '"Keys"', '"K" = "K" or true or "K"');
INSERT INTO "Refs" VALUES ('c');

-- Argument and event errors.
CREATE TABLE e (id int);
INSERT INTO e VALUES (1);
CREATE TRIGGER e_pk BEFORE INSERT OR DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_primary_key('id', 'parent');
INSERT INTO e VALUES (2);
DROP TRIGGER e_pk ON e;
CREATE TRIGGER e_pk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_primary_key('id', 'parent', 'id');
DELETE FROM e;
DROP TRIGGER e_pk ON e;
CREATE TRIGGER e_pk BEFORE INSERT ON e FOR EACH STATEMENT EXECUTE PROCEDURE check_primary_key('id', 'parent', 'id');
INSERT INTO e VALUES (2);
DROP TRIGGER e_pk ON e;
CREATE TRIGGER e_pk BEFORE INSERT ON e FOR EACH ROW EXECUTE PROCEDURE check_primary_key('nope', 'parent', 'id');
INSERT INTO e VALUES (2);
DROP TRIGGER e_pk ON e;
CREATE TRIGGER e_fk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key(1, 'r', 'id', 'child', 'pid', 'x');
DELETE FROM e;
DROP TRIGGER e_fk ON e;
CREATE TRIGGER e_fk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key(1, 'r', 'id', 'child');
DELETE FROM e;
DROP TRIGGER e_fk ON e;
CREATE TRIGGER e_fk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key(0, 'r', 'id', 'child', 'pid');
DELETE FROM e;
DROP TRIGGER e_fk ON e;
CREATE TRIGGER e_fk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key(1, 'x', 'id', 'child', 'pid');
DELETE FROM e;
DROP TRIGGER e_fk ON e;
CREATE TRIGGER e_fk BEFORE DELETE ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key('one', 'r', 'id', 'child', 'pid');
DELETE FROM e;
DROP TRIGGER e_fk ON e;
CREATE TRIGGER e_fk BEFORE INSERT ON e FOR EACH ROW EXECUTE PROCEDURE check_foreign_key(1, 'r', 'id', 'child', 'pid');
INSERT INTO e VALUES (3);
DROP TRIGGER e_fk ON e;
SELECT check_primary_key();
