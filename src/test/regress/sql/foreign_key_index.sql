--
-- Foreign-key checks through the referenced table's unique index, while the
-- index grows new levels, gets new storage or is made again
--
CREATE TABLE fki_p (a int PRIMARY KEY);
INSERT INTO fki_p SELECT generate_series(1, 5);
CREATE TABLE fki_c (a int REFERENCES fki_p);
INSERT INTO fki_c VALUES (1), (5);
INSERT INTO fki_c VALUES (6);
-- The index's root splits, between checks and within one statement's checks
INSERT INTO fki_p SELECT generate_series(6, 3000);
INSERT INTO fki_c VALUES (6), (1500), (3000);
INSERT INTO fki_c VALUES (3001);
BEGIN;
INSERT INTO fki_c VALUES (2);
INSERT INTO fki_p SELECT generate_series(3001, 60000);
INSERT INTO fki_c SELECT g * 1000 FROM generate_series(1, 60) g;
INSERT INTO fki_c VALUES (60001);
ROLLBACK;
-- A check keeps its lock on the referenced table to the end of the transaction
BEGIN;
INSERT INTO fki_c VALUES (7);
SELECT mode, granted FROM qx_locks WHERE relation = 'fki_p'::regclass AND pid = qx_backend_pid() ORDER BY mode;
COMMIT;
-- Rebuilt index
REINDEX INDEX fki_p_pkey;
INSERT INTO fki_c VALUES (8), (2999);
INSERT INTO fki_c VALUES (3001);
REINDEX TABLE fki_p;
INSERT INTO fki_c VALUES (9);
INSERT INTO fki_c VALUES (0);
-- Both tables emptied: the index starts again from no root
TRUNCATE fki_p, fki_c;
INSERT INTO fki_c VALUES (1);
INSERT INTO fki_p VALUES (1), (2);
INSERT INTO fki_c VALUES (1);
INSERT INTO fki_p SELECT generate_series(3, 3000);
INSERT INTO fki_c VALUES (2500);
-- The key and its index dropped and made again under the same name
ALTER TABLE fki_c DROP CONSTRAINT fki_c_a_fkey;
ALTER TABLE fki_p DROP CONSTRAINT fki_p_pkey;
DELETE FROM fki_c WHERE a > 2;
DELETE FROM fki_p WHERE a > 2;
ALTER TABLE fki_p ADD CONSTRAINT fki_p_pkey PRIMARY KEY (a);
ALTER TABLE fki_c ADD CONSTRAINT fki_c_a_fkey FOREIGN KEY (a) REFERENCES fki_p;
INSERT INTO fki_c VALUES (2);
INSERT INTO fki_c VALUES (3);
SELECT a FROM fki_c ORDER BY a;
DROP TABLE fki_c, fki_p;
