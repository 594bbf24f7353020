-- Unique B-tree indexes under changes of every row: each new version of a
-- row on another page adds an entry for its unchanged key next to the old
-- one, and the key stays unique through deletes, rollbacks and page splits.
CREATE TABLE bu_t (id int PRIMARY KEY, k int, pad varchar(100));
INSERT INTO bu_t SELECT i, i, repeat('x', 100) FROM generate_series(1, 3000) i;
UPDATE bu_t SET k = k + 1;
UPDATE bu_t SET k = k + 1;
SELECT count(*), sum(k) - sum(id) AS moved FROM bu_t;
SELECT count(*) FROM bu_t WHERE id BETWEEN 1000 AND 1009;
-- The old versions' entries make no duplicates, the live rows still do.
INSERT INTO bu_t VALUES (1, 0, '');
INSERT INTO bu_t VALUES (1500, 0, '');
INSERT INTO bu_t VALUES (3000, 0, '');
INSERT INTO bu_t VALUES (3001, 0, '');
-- A key deleted by this transaction, or by a committed one, is free again.
BEGIN;
DELETE FROM bu_t WHERE id = 10;
INSERT INTO bu_t VALUES (10, -1, 'again');
COMMIT;
DELETE FROM bu_t WHERE id = 11;
INSERT INTO bu_t VALUES (11, -1, 'again');
-- A key inserted by an aborted transaction is free; a row updated in a
-- rolled-back savepoint is live again, so its key is taken.
BEGIN;
INSERT INTO bu_t VALUES (5000, 0, '');
ROLLBACK;
INSERT INTO bu_t VALUES (5000, 0, '');
BEGIN;
SAVEPOINT s;
UPDATE bu_t SET k = k + 1 WHERE id BETWEEN 20 AND 29;
ROLLBACK TO SAVEPOINT s;
INSERT INTO bu_t VALUES (25, 0, '');
ROLLBACK;
-- A new key that a live row has is refused.
UPDATE bu_t SET id = 101 WHERE id = 100;
SELECT id, k - id AS moved, length(pad) FROM bu_t WHERE id IN (10, 11, 25, 100, 101, 5000) ORDER BY id;
-- A two-column key with a null in it is never a duplicate, before or after an update.
CREATE TABLE bu_n (a int, b int, UNIQUE (a, b));
INSERT INTO bu_n SELECT i, NULL FROM generate_series(1, 2000) i;
UPDATE bu_n SET b = NULL;
INSERT INTO bu_n SELECT i, NULL FROM generate_series(1, 2000, 500) i;
INSERT INTO bu_n VALUES (7, 7);
INSERT INTO bu_n VALUES (7, 7);
SELECT count(*), count(b) FROM bu_n;
DROP TABLE bu_t, bu_n;
-- A unique index on the oid system column: the detail of a duplicate oid
-- names the column, alone and beside a plain column, whether the duplicate
-- comes with a new row or is found when the index is built.
CREATE TABLE bu_o (x int) WITH OIDS;
CREATE UNIQUE INDEX bu_o_oid ON bu_o (oid);
CREATE UNIQUE INDEX bu_o_oid_x ON bu_o (oid, x);
COPY bu_o (x) WITH OIDS FROM stdin;
100	1
\.
COPY bu_o (x) WITH OIDS FROM stdin;
100	2
\.
DROP INDEX bu_o_oid;
COPY bu_o (x) WITH OIDS FROM stdin;
100	1
\.
COPY bu_o (x) WITH OIDS FROM stdin;
100	2
\.
CREATE UNIQUE INDEX bu_o_oid ON bu_o (oid);
SELECT oid, x FROM bu_o ORDER BY x;
DROP TABLE bu_o;
-- An update that changes no indexed column keeps the row's one entry (its new
-- version joins the old one's chain on the page); a later insert of the key
-- in the same transaction meets that entry and must still be refused: in a
-- transaction block, after the update committed, in a PL/qxSQL block with
-- and without a handler, and for a text key.
CREATE TABLE bu_u (id int PRIMARY KEY, name text);
INSERT INTO bu_u VALUES (1, 'ed'), (2, 'al'), (3, 'jo');
BEGIN;
UPDATE bu_u SET name = 'edward' WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'jack');
COMMIT;
UPDATE bu_u SET name = 'edward' WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'jack');
DO $$ BEGIN UPDATE bu_u SET name = 'edward' WHERE id = 1; INSERT INTO bu_u VALUES (1, 'jack'); END $$;
DO $$
BEGIN
    UPDATE bu_u SET name = 'edward' WHERE id = 1;
    INSERT INTO bu_u VALUES (1, 'jack');
EXCEPTION WHEN unique_violation THEN
    RAISE NOTICE 'caught %', SQLSTATE;
END $$;
-- The update before the handler's block: the insert in it fails, the update stays.
DO $$
BEGIN
    UPDATE bu_u SET name = 'eddie' WHERE id = 1;
    BEGIN
        INSERT INTO bu_u VALUES (1, 'jack');
    EXCEPTION WHEN unique_violation THEN
        RAISE NOTICE 'caught %', SQLSTATE;
    END;
END $$;
SELECT * FROM bu_u ORDER BY id, name;
-- Several updates of the row, or another row updated after it.
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
UPDATE bu_u SET name = 'e2' WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK;
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
UPDATE bu_u SET name = 'a1' WHERE id = 2;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK;
-- The update in a savepoint released or rolled back before the insert, or both in one savepoint.
BEGIN;
SAVEPOINT s;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
RELEASE s;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK;
BEGIN;
SAVEPOINT s;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
ROLLBACK TO s;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK;
BEGIN;
SAVEPOINT s;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK TO s;
INSERT INTO bu_u VALUES (4, 'di');
COMMIT;
-- Another row given the key after the update, and a many-row insert of it.
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
UPDATE bu_u SET id = 1 WHERE id = 3;
ROLLBACK;
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
INSERT INTO bu_u VALUES (5, 'x'), (1, 'y');
ROLLBACK;
BEGIN;
UPDATE bu_u SET name = name || '+';
INSERT INTO bu_u SELECT id + 3, name FROM bu_u;
ROLLBACK;
-- The key changed to a free value frees the old one; to a taken value, refused.
BEGIN;
UPDATE bu_u SET id = 9 WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'new');
INSERT INTO bu_u VALUES (9, 'again');
ROLLBACK;
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
UPDATE bu_u SET id = 2 WHERE id = 1;
ROLLBACK;
-- Deleted after the update: the key is free, once.
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
DELETE FROM bu_u WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'new');
INSERT INTO bu_u VALUES (1, 'twice');
ROLLBACK;
-- With name indexed the update adds an entry: refused the same way.
CREATE INDEX bu_u_name ON bu_u (name);
BEGIN;
UPDATE bu_u SET name = 'e1' WHERE id = 1;
INSERT INTO bu_u VALUES (1, 'jack');
ROLLBACK;
SELECT * FROM bu_u ORDER BY id, name;
SELECT id, count(*) FROM bu_u GROUP BY id HAVING count(*) > 1;
-- A unique text column.
CREATE TABLE bu_s (code text UNIQUE, note text);
INSERT INTO bu_s VALUES ('a', 'first');
BEGIN;
UPDATE bu_s SET note = 'changed' WHERE code = 'a';
INSERT INTO bu_s VALUES ('a', 'second');
COMMIT;
DO $$ BEGIN UPDATE bu_s SET note = 'again' WHERE code = 'a'; INSERT INTO bu_s VALUES ('a', 'third'); END $$;
SELECT * FROM bu_s;
DROP TABLE bu_u, bu_s;
