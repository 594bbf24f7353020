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
