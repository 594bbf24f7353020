--
-- CLUSTER and the table rebuild (also VACUUM FULL)
--
CREATE TABLE regress_cl (a int4, gone int4, b text) WITH OIDS;
INSERT INTO regress_cl SELECT (g * 37) % 101, g, 'row ' || g::text FROM generate_series(1, 100) g;
CREATE INDEX regress_cl_a ON regress_cl (a);
CREATE INDEX regress_cl_b ON regress_cl (b);
CREATE INDEX regress_cl_part ON regress_cl (a) WHERE a > 50;
CREATE INDEX regress_cl_hash ON regress_cl USING hash (a);
-- no index named and none marked
CLUSTER regress_cl;
-- indexes that cannot order the table
CLUSTER regress_cl USING regress_cl_part;
CLUSTER regress_cl USING regress_cl_hash;
DROP INDEX regress_cl_hash;
CLUSTER regress_cl USING regress_cl_missing;
CLUSTER regress_cl USING regress_cl;
CLUSTER regress_missing;
CLUSTER qx_database USING qx_database_oid_index;
CREATE TABLE regress_cl_other (a int4);
CREATE INDEX regress_cl_other_a ON regress_cl_other (a);
CLUSTER regress_cl USING regress_cl_other_a;
-- remember the file, the OIDs and a dropped column's data
CREATE TEMP TABLE regress_cl_before (relfilenode oid);
INSERT INTO regress_cl_before SELECT relfilenode FROM qx_class WHERE relname = 'regress_cl';
CREATE TEMP TABLE regress_cl_oids (o oid, a int4);
INSERT INTO regress_cl_oids SELECT oid, a FROM regress_cl;
ALTER TABLE regress_cl DROP COLUMN gone;
DELETE FROM regress_cl WHERE a < 10;
CLUSTER regress_cl USING regress_cl_a;
SELECT indexrelid::regclass, indisclustered FROM qx_index WHERE indrelid = 'regress_cl'::regclass ORDER BY indexrelid::regclass::text;
SELECT count(*) AS same_file FROM qx_class c JOIN regress_cl_before b USING (relfilenode) WHERE c.relname = 'regress_cl';
-- a sequential scan now returns the index order
SELECT a, b FROM regress_cl LIMIT 6;
SELECT count(*) AS rows, sum(CASE WHEN o.o IS NULL THEN 0 ELSE 1 END) AS same_oids
  FROM regress_cl t LEFT JOIN regress_cl_oids o ON o.o = t.oid AND o.a = t.a;
-- the mark stays: CLUSTER without an index uses it; another index moves it
CLUSTER regress_cl;
CLUSTER regress_cl USING regress_cl_b;
SELECT indexrelid::regclass, indisclustered FROM qx_index WHERE indrelid = 'regress_cl'::regclass ORDER BY indexrelid::regclass::text;
SELECT b FROM regress_cl LIMIT 3;
SET enable_seqscan = off;
SELECT a, b FROM regress_cl WHERE a = 60;
RESET enable_seqscan;
-- the multi-table form
BEGIN;
CLUSTER;
ROLLBACK;
CLUSTER;
-- VERBOSE names the scan and the counts (the detail, with times, left out)
\set VERBOSITY terse
INSERT INTO regress_cl VALUES (1, 'late');
DELETE FROM regress_cl WHERE a = 1;
CLUSTER VERBOSE regress_cl USING regress_cl_a;
VACUUM FULL VERBOSE regress_cl;
\set VERBOSITY default
SELECT count(*) FROM regress_cl;
-- VACUUM FULL of a shared catalog is allowed; of a TOASTed table keeps the values
VACUUM FULL qx_database;
CREATE TABLE regress_cl_wide (a int4, w text);
INSERT INTO regress_cl_wide SELECT g, repeat('z', 5000) || g::text FROM generate_series(1, 20) g;
VACUUM FULL regress_cl_wide;
SELECT count(*), sum(length(w)) FROM regress_cl_wide;
-- Out-of-line values (EXTERNAL: stored uncompressed in the TOAST table) stay readable after every
-- rebuild, also when a row's two versions, both kept, share one value
CREATE TABLE regress_cl_toast (a int4 PRIMARY KEY, w text);
ALTER TABLE regress_cl_toast ALTER w SET STORAGE EXTERNAL;
INSERT INTO regress_cl_toast SELECT g, repeat(chr(64 + g), 3000 + g) FROM generate_series(1, 10) g;
CREATE TABLE regress_cl_toast_sums AS SELECT a, md5(w) AS h, length(w) AS l FROM regress_cl_toast;
SELECT qx_relation_size(reltoastrelid::regclass, 'main') > 0 AS out_of_line FROM qx_class WHERE relname = 'regress_cl_toast';
VACUUM FULL regress_cl_toast;
SELECT count(*) FROM regress_cl_toast t JOIN regress_cl_toast_sums s USING (a) WHERE md5(t.w) = s.h;
CLUSTER regress_cl_toast USING regress_cl_toast_pkey;
SELECT count(*) FROM regress_cl_toast t JOIN regress_cl_toast_sums s USING (a) WHERE md5(t.w) = s.h;
BEGIN;
UPDATE regress_cl_toast SET a = a + 100;
CLUSTER regress_cl_toast;
SELECT count(*) FROM regress_cl_toast t JOIN regress_cl_toast_sums s ON t.a = s.a + 100 WHERE md5(t.w) = s.h;
COMMIT;
SELECT count(*) FROM regress_cl_toast t JOIN regress_cl_toast_sums s ON t.a = s.a + 100 WHERE md5(t.w) = s.h;
ALTER TABLE regress_cl_toast ALTER a TYPE int8;
SELECT count(*), sum(length(w)) FROM regress_cl_toast t JOIN regress_cl_toast_sums s ON t.a = s.a + 100
  WHERE md5(t.w) = s.h AND length(t.w) = s.l;
SELECT qx_relation_size(reltoastrelid::regclass, 'main') > 0 AS out_of_line FROM qx_class WHERE relname = 'regress_cl_toast';
DROP TABLE regress_cl, regress_cl_other, regress_cl_wide, regress_cl_toast, regress_cl_toast_sums;
