--
-- PL/qxSQL trigger functions: NEW and OLD, the TG_ variables, changed and skipped rows,
-- statement triggers, INSTEAD OF triggers on views
--
CREATE TABLE trg_t (id int, name text, changed_by text);
CREATE TABLE trg_log (msg text);
-- What a row trigger sees.
CREATE FUNCTION trg_show() RETURNS trigger AS $$
BEGIN
    INSERT INTO trg_log VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' on ' ||
        TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME || ' (' || TG_RELNAME || ', relid ok: ' ||
        (TG_RELID = 'trg_t'::regclass) || ') args ' || TG_NARGS || ' ' || TG_ARGV::text ||
        ' new ' || coalesce(NEW.id::text, 'null') || ' old ' || coalesce(OLD.id::text, 'null'));
    RETURN NULL;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_a AFTER INSERT OR UPDATE OR DELETE ON trg_t FOR EACH ROW EXECUTE PROCEDURE trg_show('x', 'y');
CREATE TRIGGER trg_s AFTER INSERT OR UPDATE OR DELETE ON trg_t FOR EACH STATEMENT EXECUTE PROCEDURE trg_show();
INSERT INTO trg_t VALUES (1, 'one');
UPDATE trg_t SET name = 'uno' WHERE id = 1;
DELETE FROM trg_t WHERE id = 1;
SELECT msg FROM trg_log;
DROP TRIGGER trg_a ON trg_t;
DROP TRIGGER trg_s ON trg_t;
-- A BEFORE row trigger's returned row is stored; NEW may be changed; NULL skips the row.
CREATE FUNCTION trg_before() RETURNS trigger AS $$
BEGIN
    IF NEW.name = 'skip' THEN
        RETURN NULL;
    END IF;
    NEW.name := upper(NEW.name);
    NEW.changed_by := TG_OP;
    IF TG_OP = 'UPDATE' THEN
        NEW.changed_by := NEW.changed_by || ' from ' || OLD.name;
    END IF;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_b BEFORE INSERT OR UPDATE ON trg_t FOR EACH ROW EXECUTE PROCEDURE trg_before();
INSERT INTO trg_t (id, name) VALUES (1, 'one'), (2, 'skip'), (3, 'three');
UPDATE trg_t SET name = 'tres' WHERE id = 3;
SELECT * FROM trg_t ORDER BY id;
DROP TRIGGER trg_b ON trg_t;
-- A returned row of another shape is an error; so is a trigger function called directly.
CREATE FUNCTION trg_badrow() RETURNS trigger AS $$
DECLARE r record;
BEGIN
    SELECT 1 AS a INTO r;
    RETURN r;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_bad BEFORE INSERT ON trg_t FOR EACH ROW EXECUTE PROCEDURE trg_badrow();
INSERT INTO trg_t VALUES (9, 'nine');
DROP TRIGGER trg_bad ON trg_t;
SELECT trg_before();
CREATE FUNCTION trg_args(int) RETURNS trigger AS $$ BEGIN RETURN NULL; END; $$ LANGUAGE plqxsql;
-- An error inside a trigger ends the statement; the session goes on.
CREATE FUNCTION trg_fail() RETURNS trigger AS $$
BEGIN
    RAISE 'refused: %', NEW.name;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_f BEFORE DELETE OR INSERT ON trg_t FOR EACH ROW EXECUTE PROCEDURE trg_fail();
INSERT INTO trg_t VALUES (10, 'ten');
DROP TRIGGER trg_f ON trg_t;
SELECT count(*) FROM trg_t;
-- INSTEAD OF triggers make a view writable.
CREATE VIEW trg_v AS SELECT id, name FROM trg_t;
CREATE FUNCTION trg_instead() RETURNS trigger AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO trg_t (id, name, changed_by) VALUES (NEW.id, NEW.name, 'view');
        RETURN NEW;
    ELSIF TG_OP = 'UPDATE' THEN
        UPDATE trg_t SET name = NEW.name, changed_by = 'view' WHERE id = OLD.id;
        RETURN NEW;
    END IF;
    DELETE FROM trg_t WHERE id = OLD.id;
    RETURN OLD;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_i INSTEAD OF INSERT OR UPDATE OR DELETE ON trg_v FOR EACH ROW EXECUTE PROCEDURE trg_instead();
INSERT INTO trg_v VALUES (20, 'twenty');
UPDATE trg_v SET name = 'TWENTY' WHERE id = 20;
DELETE FROM trg_v WHERE id = 1;
SELECT * FROM trg_t ORDER BY id;
-- One trigger function on two tables of different shapes, fired on each in
-- turn: every call sees its own table's row (other columns, in other places,
-- of other types).
CREATE TABLE trg_one (a int, b text);
CREATE TABLE trg_two (b text, c int, a numeric(6,1));
CREATE FUNCTION trg_shape() RETURNS trigger AS $$
BEGIN
    NEW.a := NEW.a * 10 + NEW.a / 4;
    NEW.b := TG_TABLE_NAME || ' ' || ROW(NEW.*)::text;
    RETURN NEW;
END;
$$ LANGUAGE plqxsql;
CREATE TRIGGER trg_shape BEFORE INSERT ON trg_one FOR EACH ROW EXECUTE PROCEDURE trg_shape();
CREATE TRIGGER trg_shape BEFORE INSERT ON trg_two FOR EACH ROW EXECUTE PROCEDURE trg_shape();
INSERT INTO trg_one VALUES (1, 'x');
INSERT INTO trg_two VALUES ('y', 5, 2);
INSERT INTO trg_one VALUES (3, 'z');
INSERT INTO trg_two VALUES ('w', 6, 4);
INSERT INTO trg_two VALUES ('v', 7, 6);
INSERT INTO trg_one VALUES (5, 'u');
SELECT * FROM trg_one ORDER BY a;
SELECT * FROM trg_two ORDER BY a;
DROP TABLE trg_one, trg_two;
DROP FUNCTION trg_shape();
DROP VIEW trg_v;
DROP TABLE trg_t, trg_log;
DROP FUNCTION trg_show();
DROP FUNCTION trg_before();
DROP FUNCTION trg_badrow();
DROP FUNCTION trg_fail();
DROP FUNCTION trg_instead();
