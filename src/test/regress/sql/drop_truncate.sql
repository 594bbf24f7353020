--
-- DROP of relations and TRUNCATE; LOCK TABLE
--
CREATE TABLE dt_b (a int);
DROP TABLE IF EXISTS dt_a, dt_b;
SELECT count(*) FROM qx_class WHERE relname = 'dt_b';
-- A missing name without IF EXISTS drops nothing of the list
CREATE TABLE dt_c (a int);
DROP TABLE dt_c, dt_missing;
SELECT count(*) FROM qx_class WHERE relname = 'dt_c';
-- Wrong kinds name the right command
CREATE INDEX dt_c_i ON dt_c (a);
DROP INDEX dt_c;
DROP TABLE dt_c_i;
DROP TABLE IF EXISTS dt_c_i;
DROP SEQUENCE dt_c;
DROP VIEW dt_c;
DROP INDEX dt_missing;
DROP INDEX IF EXISTS dt_missing;
DROP SEQUENCE IF EXISTS dt_missing;
DROP VIEW IF EXISTS dt_missing;
DROP INDEX CONCURRENTLY dt_c_i, dt_c_i;
DROP INDEX CONCURRENTLY dt_c_i CASCADE;
DROP TABLE qx_class;
DROP INDEX qx_class_oid_index;
-- An index goes with its table; a dropped index leaves the table
DROP INDEX dt_c_i;
SELECT count(*) FROM qx_index WHERE indrelid = 'dt_c'::regclass;
CREATE INDEX dt_c_i ON dt_c (a);
DROP TABLE dt_c;
SELECT count(*) FROM qx_class WHERE relname IN ('dt_c', 'dt_c_i');
-- TRUNCATE
CREATE TABLE dt_t (a int PRIMARY KEY, b text);
INSERT INTO dt_t SELECT g, 'row' FROM generate_series(1, 100) g;
TRUNCATE dt_t, dt_t;
SELECT count(*) FROM dt_t;
INSERT INTO dt_t VALUES (1, 'again');
SELECT * FROM dt_t WHERE a = 1;
CREATE TABLE dt_p (a int);
CREATE TABLE dt_ch () INHERITS (dt_p);
INSERT INTO dt_p VALUES (1);
INSERT INTO dt_ch VALUES (2);
TRUNCATE ONLY dt_p;
SELECT a FROM dt_p ORDER BY a;
TRUNCATE dt_p;
SELECT count(*) FROM dt_p;
-- A rolled-back TRUNCATE of an older table brings its rows and file back
CREATE TABLE dt_files (relname name, relfilenode oid);
INSERT INTO dt_files SELECT relname, relfilenode FROM qx_class WHERE relname = 'dt_t';
BEGIN;
TRUNCATE dt_t;
SELECT c.relfilenode <> f.relfilenode AS new_file FROM qx_class c JOIN dt_files f USING (relname);
SELECT count(*) FROM dt_t;
ROLLBACK;
SELECT c.relfilenode = f.relfilenode AS old_file FROM qx_class c JOIN dt_files f USING (relname);
SELECT * FROM dt_t;
-- A table made in the same transaction is emptied in place
BEGIN;
CREATE TABLE dt_new (a int);
INSERT INTO dt_new VALUES (1), (2);
INSERT INTO dt_files SELECT relname, relfilenode FROM qx_class WHERE relname = 'dt_new';
TRUNCATE dt_new;
SELECT c.relfilenode = f.relfilenode AS same_file FROM qx_class c JOIN dt_files f USING (relname) WHERE relname = 'dt_new';
SELECT count(*) FROM dt_new;
COMMIT;
TRUNCATE dt_t_pkey;
TRUNCATE dt_missing;
TRUNCATE qx_class;
CREATE TYPE dt_comp AS (x int);
TRUNCATE dt_comp;
-- LOCK TABLE
LOCK TABLE dt_t;
BEGIN;
LOCK TABLE dt_t IN ACCESS EXCLUSIVE MODE NOWAIT;
LOCK TABLE dt_comp;
ROLLBACK;
BEGIN;
LOCK TABLE dt_t_pkey;
ROLLBACK;
BEGIN;
LOCK TABLE ONLY dt_p IN SHARE MODE;
LOCK TABLE dt_p, dt_t IN ROW EXCLUSIVE MODE;
COMMIT;
DROP TABLE dt_t, dt_p, dt_ch, dt_new, dt_files;
DROP TYPE dt_comp;
