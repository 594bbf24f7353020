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
-- Checks of rows that other transactions lock or change, and of rows this
-- statement itself deletes, inserts again and updates between its checks
CREATE TABLE fki_p2 (a int PRIMARY KEY, b int);
INSERT INTO fki_p2 SELECT g, 0 FROM generate_series(1, 2000) g;
CREATE TABLE fki_c2 (a int REFERENCES fki_p2);
BEGIN;
SELECT a FROM fki_p2 WHERE a = 3 FOR SHARE;
PREPARE TRANSACTION 'fki_share';
INSERT INTO fki_c2 VALUES (3), (3);
COMMIT PREPARED 'fki_share';
BEGIN;
DELETE FROM fki_p2 WHERE a = 4;
UPDATE fki_p2 SET a = -5 WHERE a = 5;
PREPARE TRANSACTION 'fki_change';
ROLLBACK PREPARED 'fki_change';
INSERT INTO fki_c2 VALUES (4), (5);
BEGIN;
DELETE FROM fki_p2 WHERE a = 6;
UPDATE fki_p2 SET a = -7 WHERE a = 7;
UPDATE fki_p2 SET b = 1 WHERE a = 8;
PREPARE TRANSACTION 'fki_change';
COMMIT PREPARED 'fki_change';
INSERT INTO fki_c2 VALUES (6);
INSERT INTO fki_c2 VALUES (7);
INSERT INTO fki_c2 VALUES (-7), (8);
CREATE FUNCTION fki_move(int) RETURNS int LANGUAGE sql AS $$
    DELETE FROM fki_p2 WHERE a = $1;
    INSERT INTO fki_p2 VALUES ($1, 1);
    INSERT INTO fki_c2 VALUES ($1);
    UPDATE fki_p2 SET b = b + 1 WHERE a = $1;
    INSERT INTO fki_c2 VALUES ($1);
    SELECT $1
$$;
SELECT sum(fki_move(g)) FROM generate_series(100, 400) g;
CREATE FUNCTION fki_drop(int) RETURNS int LANGUAGE sql AS $$
    DELETE FROM fki_p2 WHERE a = $1;
    INSERT INTO fki_c2 VALUES ($1);
    SELECT $1
$$;
SELECT sum(fki_drop(g)) FROM generate_series(500, 510) g;
SELECT count(*) FROM fki_p2 WHERE a = 500;
-- The referenced index rebuilt between checks of one transaction
BEGIN;
INSERT INTO fki_c2 VALUES (10);
REINDEX INDEX fki_p2_pkey;
INSERT INTO fki_c2 VALUES (10), (11);
INSERT INTO fki_c2 VALUES (2001);
ROLLBACK;
-- A failing row in the middle of many: nothing of the statement stays, and the next one checks as before
INSERT INTO fki_c2 SELECT g FROM generate_series(1990, 2010) g;
SELECT count(*) FROM fki_c2 WHERE a >= 1990;
SELECT count(*) FROM qx_locks WHERE relation = 'fki_p2'::regclass AND pid = qx_backend_pid();
INSERT INTO fki_c2 SELECT g FROM generate_series(1990, 2000) g;
INSERT INTO fki_c2 SELECT g % 2000 + 1 FROM generate_series(1, 20000) g WHERE g % 2000 + 1 NOT IN (6, 7, 500);
SELECT count(*), count(DISTINCT a) FROM fki_c2;
SELECT count(*) FROM fki_c2 c WHERE NOT EXISTS (SELECT 1 FROM fki_p2 p WHERE p.a = c.a);
DELETE FROM fki_p2 WHERE a = 100;
DROP FUNCTION fki_move(int);
DROP FUNCTION fki_drop(int);
DROP TABLE fki_c2, fki_p2;
-- Referenced keys whose unique index sorts descending or holds the columns in another order
CREATE TABLE fki_pd (a int, b int, c text);
CREATE UNIQUE INDEX fki_pd_a ON fki_pd (a DESC);
CREATE UNIQUE INDEX fki_pd_ba ON fki_pd (b DESC NULLS LAST, a);
CREATE UNIQUE INDEX fki_pd_c ON fki_pd (c DESC NULLS FIRST);
INSERT INTO fki_pd SELECT g, g % 7, 'v' || g FROM generate_series(1, 1000) g;
CREATE TABLE fki_cd (a int REFERENCES fki_pd (a), x int, y int, c text REFERENCES fki_pd (c),
                     FOREIGN KEY (x, y) REFERENCES fki_pd (a, b));
INSERT INTO fki_cd VALUES (1, 1, 1, 'v1'), (1000, 1000, 6, 'v1000'), (500, 500, 3, 'v500');
INSERT INTO fki_cd VALUES (1001, NULL, NULL, NULL);
INSERT INTO fki_cd VALUES (NULL, 500, 4, NULL);
INSERT INTO fki_cd VALUES (NULL, 7, 0, 'v0');
INSERT INTO fki_cd VALUES (NULL, NULL, 3, 'v99');
SELECT count(*) FROM fki_cd;
DROP TABLE fki_cd, fki_pd;
-- A referenced key with many versions in the index: those of this transaction, then dead ones
CREATE TABLE fki_pv (a int PRIMARY KEY, b int);
CREATE INDEX fki_pv_b ON fki_pv (b);
INSERT INTO fki_pv VALUES (1, 0), (2, 0);
CREATE TABLE fki_cv (a int REFERENCES fki_pv);
CREATE FUNCTION fki_bump(int) RETURNS int LANGUAGE sql AS $$
    UPDATE fki_pv SET b = b + 1 WHERE a = $1;
    SELECT 1
$$;
BEGIN;
SELECT sum(fki_bump(1)) FROM generate_series(1, 1200) g;
INSERT INTO fki_cv VALUES (1), (2), (1);
DELETE FROM fki_cv;
DELETE FROM fki_pv WHERE a = 1;
INSERT INTO fki_cv VALUES (2), (1);
ROLLBACK;
SELECT sum(fki_bump(2)) FROM generate_series(1, 1200) g;
INSERT INTO fki_cv VALUES (2), (1), (2);
SELECT a, b FROM fki_pv ORDER BY a;
-- A savepoint rolled back between checks
BEGIN;
SAVEPOINT s;
DELETE FROM fki_cv WHERE a = 2;
DELETE FROM fki_pv WHERE a = 2;
INSERT INTO fki_cv VALUES (2);
ROLLBACK TO s;
INSERT INTO fki_cv VALUES (2);
SAVEPOINT t;
INSERT INTO fki_pv VALUES (3, 0);
INSERT INTO fki_cv VALUES (3);
ROLLBACK TO t;
INSERT INTO fki_cv VALUES (3);
ROLLBACK;
-- The key and its index made again between checks of one transaction
BEGIN;
INSERT INTO fki_cv VALUES (1);
ALTER TABLE fki_cv DROP CONSTRAINT fki_cv_a_fkey;
ALTER TABLE fki_pv DROP CONSTRAINT fki_pv_pkey;
ALTER TABLE fki_pv ADD PRIMARY KEY (a);
ALTER TABLE fki_cv ADD FOREIGN KEY (a) REFERENCES fki_pv;
INSERT INTO fki_cv VALUES (2), (1);
COMMIT;
INSERT INTO fki_cv VALUES (4);
SELECT a, count(*) FROM fki_cv GROUP BY a ORDER BY a;
DROP FUNCTION fki_bump(int);
DROP TABLE fki_cv, fki_pv;
