--
-- SP-GiST indexes: the text radix tree and the quad-tree and k-d tree point classes
--
CREATE FUNCTION spgist_tree_check(regclass) RETURNS text AS 'regress_spgist' LANGUAGE C STRICT;
CREATE FUNCTION spgist_page_summary(regclass) RETURNS text AS 'regress_spgist' LANGUAGE C STRICT;

-- An empty build: the metapage and the two root leaves.
CREATE TABLE spg_empty (t text);
CREATE INDEX spg_empty_idx ON spg_empty USING spgist (t);
SELECT relpages FROM qx_class WHERE relname = 'spg_empty_idx';
SELECT spgist_tree_check('spg_empty_idx');
SELECT spgist_tree_check('spg_empty');

-- fillfactor bounds.
CREATE INDEX spg_ff_bad ON spg_empty USING spgist (t) WITH (fillfactor = 9);
CREATE INDEX spg_ff_bad ON spg_empty USING spgist (t) WITH (fillfactor = 101);
CREATE INDEX spg_ff_ok ON spg_empty USING spgist (t) WITH (fillfactor = 10);
DROP INDEX spg_ff_ok;
CREATE INDEX spg_ff_ok ON spg_empty USING spgist (t) WITH (fillfactor = 100);
DROP INDEX spg_ff_ok;

-- Text: shared prefixes, duplicates, empty strings, long values and nulls.
CREATE TABLE spg_text (id int4, t text);
INSERT INTO spg_text
  SELECT i, CASE WHEN i % 101 = 0 THEN NULL
                 WHEN i % 97 = 0 THEN ''
                 WHEN i % 89 = 0 THEN repeat('long', 1500) || i::text
                 ELSE 'pre' || ((i * 7919) % 5000)::text || CASE WHEN i % 3 = 0 THEN 'x' ELSE 'yz' END
            END
  FROM generate_series(1, 20000) i;
INSERT INTO spg_text SELECT id + 100000, t FROM spg_text WHERE id < 300;
CREATE INDEX spg_text_idx ON spg_text USING spgist (t);
SELECT spgist_tree_check('spg_text_idx');
-- Rows inserted after the build go through moves, splits and added nodes.
INSERT INTO spg_text
  SELECT i, CASE WHEN i % 50 = 0 THEN NULL ELSE 'pre' || (i % 3000)::text || 'q' || i::text END
  FROM generate_series(200001, 206000) i;
INSERT INTO spg_text VALUES (300000, repeat('z', 9000)), (300001, repeat('z', 9000) || 'a'), (300002, '');
SELECT spgist_tree_check('spg_text_idx');

SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT t FROM spg_text WHERE t = 'pre10yz';
EXPLAIN (COSTS OFF) SELECT id FROM spg_text WHERE t ~<~ 'pre2';
RESET enable_bitmapscan;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM spg_text WHERE t ~>=~ 'pre4';
RESET enable_indexscan;

-- Every operator: the same rows through the sequential scan and through the index
-- (index-only, index and bitmap scans).
-- The sequential scan's answers.
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE spg_text_seq (op text, q text, n int8, s int8, h text);
INSERT INTO spg_text_seq SELECT '=', left('pre10yz', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'pre10yz';
INSERT INTO spg_text_seq SELECT '=', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = '';
INSERT INTO spg_text_seq SELECT '=', left(repeat('z', 9000), 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('z', 9000);
INSERT INTO spg_text_seq SELECT '=', left('absent', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'absent';
INSERT INTO spg_text_seq SELECT '=', left(repeat('long', 1500) || '89', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('long', 1500) || '89';
INSERT INTO spg_text_seq SELECT '~<~', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ 'pre2';
INSERT INTO spg_text_seq SELECT '~<=~', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<=~ 'pre2000x';
INSERT INTO spg_text_seq SELECT '~>=~', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>=~ 'pre4';
INSERT INTO spg_text_seq SELECT '~>~', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ 'pre49';
INSERT INTO spg_text_seq SELECT '<', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t < 'pre2';
INSERT INTO spg_text_seq SELECT '<=', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t <= 'pre2000x';
INSERT INTO spg_text_seq SELECT '>=', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t >= 'pre4';
INSERT INTO spg_text_seq SELECT '>', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t > 'pre49';
INSERT INTO spg_text_seq SELECT '~<~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ '';
INSERT INTO spg_text_seq SELECT '~>~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ '';
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, q, n FROM spg_text_seq ORDER BY op, q;
SET enable_seqscan = off;
-- Index-only scans give back the rebuilt strings.
SET enable_bitmapscan = off;
CREATE TABLE spg_text_ios (op text, q text, n int8, s int8, h text);
INSERT INTO spg_text_ios SELECT '=', left('pre10yz', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'pre10yz';
INSERT INTO spg_text_ios SELECT '=', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = '';
INSERT INTO spg_text_ios SELECT '=', left(repeat('z', 9000), 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('z', 9000);
INSERT INTO spg_text_ios SELECT '=', left('absent', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'absent';
INSERT INTO spg_text_ios SELECT '=', left(repeat('long', 1500) || '89', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('long', 1500) || '89';
INSERT INTO spg_text_ios SELECT '~<~', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ 'pre2';
INSERT INTO spg_text_ios SELECT '~<=~', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<=~ 'pre2000x';
INSERT INTO spg_text_ios SELECT '~>=~', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>=~ 'pre4';
INSERT INTO spg_text_ios SELECT '~>~', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ 'pre49';
INSERT INTO spg_text_ios SELECT '<', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t < 'pre2';
INSERT INTO spg_text_ios SELECT '<=', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t <= 'pre2000x';
INSERT INTO spg_text_ios SELECT '>=', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t >= 'pre4';
INSERT INTO spg_text_ios SELECT '>', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t > 'pre49';
INSERT INTO spg_text_ios SELECT '~<~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ '';
INSERT INTO spg_text_ios SELECT '~>~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ '';
SELECT count(*) FROM (SELECT * FROM spg_text_seq EXCEPT SELECT * FROM spg_text_ios) d;
EXPLAIN (COSTS OFF) SELECT t FROM spg_text WHERE t = 'pre10yz';
SELECT t FROM spg_text WHERE t = 'pre10yz' ORDER BY 1;
SELECT length(t), count(*) FROM spg_text WHERE t = repeat('z', 9000) GROUP BY 1;
SELECT count(*) FROM spg_text WHERE t = '';
-- Plain index scans.
SET enable_indexonlyscan = off;
CREATE TABLE spg_text_is (op text, q text, n int8, s int8, h text);
INSERT INTO spg_text_is SELECT '=', left('pre10yz', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'pre10yz';
INSERT INTO spg_text_is SELECT '=', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = '';
INSERT INTO spg_text_is SELECT '=', left(repeat('z', 9000), 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('z', 9000);
INSERT INTO spg_text_is SELECT '=', left('absent', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'absent';
INSERT INTO spg_text_is SELECT '=', left(repeat('long', 1500) || '89', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('long', 1500) || '89';
INSERT INTO spg_text_is SELECT '~<~', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ 'pre2';
INSERT INTO spg_text_is SELECT '~<=~', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<=~ 'pre2000x';
INSERT INTO spg_text_is SELECT '~>=~', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>=~ 'pre4';
INSERT INTO spg_text_is SELECT '~>~', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ 'pre49';
INSERT INTO spg_text_is SELECT '<', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t < 'pre2';
INSERT INTO spg_text_is SELECT '<=', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t <= 'pre2000x';
INSERT INTO spg_text_is SELECT '>=', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t >= 'pre4';
INSERT INTO spg_text_is SELECT '>', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t > 'pre49';
INSERT INTO spg_text_is SELECT '~<~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ '';
INSERT INTO spg_text_is SELECT '~>~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ '';
SELECT count(*) FROM (SELECT * FROM spg_text_seq EXCEPT SELECT * FROM spg_text_is) d;
RESET enable_indexonlyscan;
-- Bitmap scans.
RESET enable_bitmapscan;
SET enable_indexscan = off;
CREATE TABLE spg_text_bm (op text, q text, n int8, s int8, h text);
INSERT INTO spg_text_bm SELECT '=', left('pre10yz', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'pre10yz';
INSERT INTO spg_text_bm SELECT '=', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = '';
INSERT INTO spg_text_bm SELECT '=', left(repeat('z', 9000), 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('z', 9000);
INSERT INTO spg_text_bm SELECT '=', left('absent', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = 'absent';
INSERT INTO spg_text_bm SELECT '=', left(repeat('long', 1500) || '89', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t = repeat('long', 1500) || '89';
INSERT INTO spg_text_bm SELECT '~<~', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ 'pre2';
INSERT INTO spg_text_bm SELECT '~<=~', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<=~ 'pre2000x';
INSERT INTO spg_text_bm SELECT '~>=~', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>=~ 'pre4';
INSERT INTO spg_text_bm SELECT '~>~', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ 'pre49';
INSERT INTO spg_text_bm SELECT '<', left('pre2', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t < 'pre2';
INSERT INTO spg_text_bm SELECT '<=', left('pre2000x', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t <= 'pre2000x';
INSERT INTO spg_text_bm SELECT '>=', left('pre4', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t >= 'pre4';
INSERT INTO spg_text_bm SELECT '>', left('pre49', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t > 'pre49';
INSERT INTO spg_text_bm SELECT '~<~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~<~ '';
INSERT INTO spg_text_bm SELECT '~>~', left('', 12), count(id), sum(id), md5(string_agg(t, ',' ORDER BY id)) FROM spg_text WHERE t ~>~ '';
SELECT count(*) FROM (SELECT * FROM spg_text_seq EXCEPT SELECT * FROM spg_text_bm) d;
RESET enable_indexscan;
RESET enable_seqscan;

-- Nulls: IS NULL reads the nulls tree, IS NOT NULL the main tree; both together nothing.
SELECT count(*) FROM spg_text WHERE t IS NULL;
SELECT count(*) FROM spg_text WHERE t IS NOT NULL;
SELECT count(*) FROM spg_text WHERE t IS NULL AND t = 'pre10yz';
SELECT count(*) FROM spg_text WHERE t = NULL::text;
RESET enable_seqscan;
SELECT count(*) FROM spg_text WHERE t IS NULL;

-- A prefix match uses the byte-wise operators.
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM spg_text WHERE t LIKE 'pre12%';
SELECT count(*) FROM spg_text WHERE t LIKE 'pre12%';
RESET enable_seqscan;
SELECT count(*) FROM spg_text WHERE t LIKE 'pre12%';

-- Vacuum: dead rows go, the tree stays whole and every live row is found once.
DELETE FROM spg_text WHERE id % 5 = 0 OR id BETWEEN 203000 AND 206000;
VACUUM spg_text;
SELECT spgist_tree_check('spg_text_idx');
SELECT count(*) FROM spg_text WHERE t IS NOT NULL;
SET enable_seqscan = off;
SELECT count(*) FROM spg_text WHERE t ~>=~ '';
RESET enable_seqscan;
-- An emptied table leaves an index of dead chain heads and placeholders.
DELETE FROM spg_text;
VACUUM spg_text;
SELECT spgist_tree_check('spg_text_idx');
SET enable_seqscan = off;
SELECT count(*) FROM spg_text WHERE t ~>=~ '';
RESET enable_seqscan;

CREATE TABLE spg_pt (id int4, p point);
CREATE INDEX spg_pt_quad ON spg_pt USING spgist (p);
-- Strings sharing more than a prefix can hold make an all-the-same tuple; a string ending exactly at
-- its prefix, and one going on past it, each get their own node above it.
CREATE TABLE spg_cap (id int4, t text);
CREATE INDEX spg_cap_idx ON spg_cap USING spgist (t);
INSERT INTO spg_cap SELECT i, repeat('x', 5000) || i::text FROM generate_series(1, 6) i;
INSERT INTO spg_cap VALUES (100, repeat('x', 3996)), (101, repeat('x', 3997)), (102, repeat('x', 3996) || 'y');
SELECT spgist_tree_check('spg_cap_idx');
SET enable_seqscan = off;
SELECT id FROM spg_cap WHERE t = repeat('x', 3996);
SELECT id FROM spg_cap WHERE t = repeat('x', 3997);
SELECT id FROM spg_cap WHERE t = repeat('x', 5000) || '4';
SELECT id, length(t) FROM spg_cap WHERE t ~>=~ repeat('x', 3996) ORDER BY id;
RESET enable_seqscan;
DROP TABLE spg_cap;
-- An unlogged table's index gets its three pages in the init fork too.
CREATE UNLOGGED TABLE spg_unlogged (t text);
CREATE INDEX spg_unlogged_idx ON spg_unlogged USING spgist (t);
INSERT INTO spg_unlogged SELECT 'u' || i::text FROM generate_series(1, 2000) i;
SELECT spgist_tree_check('spg_unlogged_idx');
SET enable_seqscan = off;
SELECT count(*) FROM spg_unlogged WHERE t ~<~ 'u2';
RESET enable_seqscan;
DROP TABLE spg_unlogged;
-- A collation-aware class: strategies 11-15 under a collation that sorts bytes.
CREATE TABLE spg_coll (t text COLLATE "C");
INSERT INTO spg_coll SELECT 'k' || (i % 700)::text FROM generate_series(1, 3000) i;
CREATE INDEX spg_coll_idx ON spg_coll USING spgist (t);
SET enable_seqscan = off;
SELECT count(*) FROM spg_coll WHERE t < 'k3';
SELECT count(*) FROM spg_coll WHERE t >= 'k69';
RESET enable_seqscan;
SELECT count(*) FROM spg_coll WHERE t < 'k3';
SELECT count(*) FROM spg_coll WHERE t >= 'k69';

-- Points: duplicates and points on each other's axes.
INSERT INTO spg_pt
  SELECT i, CASE WHEN i % 211 = 0 THEN NULL
                 WHEN i % 7 = 0 THEN point '(500,500)'
                 ELSE ('(' || ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000 / 10 * 10)::text || ')')::point END
  FROM generate_series(1, 12000) i;
CREATE INDEX spg_pt_kd ON spg_pt USING spgist (p kd_point_ops);
SELECT spgist_tree_check('spg_pt_quad');
SELECT spgist_tree_check('spg_pt_kd');
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE spg_pt_seq (op text, q text, n int8, s int8);
INSERT INTO spg_pt_seq SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_seq SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_seq SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_seq SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_seq SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_seq SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_seq SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_seq SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_seq SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_seq SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_seq SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, q, n FROM spg_pt_seq ORDER BY op, q;
-- Through each point index in turn, as index-only, index and bitmap scans.
DROP INDEX spg_pt_kd;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE TABLE spg_pt_quad_ios (op text, q text, n int8, s int8);
INSERT INTO spg_pt_quad_ios SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_quad_ios SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_quad_ios SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_quad_ios SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_quad_ios SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_quad_ios SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_quad_ios SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_quad_ios SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_quad_ios SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_quad_ios SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_quad_ios SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'quad' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_quad_ios) d;
SET enable_indexonlyscan = off;
CREATE TABLE spg_pt_quad_is (op text, q text, n int8, s int8);
INSERT INTO spg_pt_quad_is SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_quad_is SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_quad_is SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_quad_is SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_quad_is SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_quad_is SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_quad_is SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_quad_is SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_quad_is SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_quad_is SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_quad_is SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'quad' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_quad_is) d;
RESET enable_indexonlyscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
CREATE TABLE spg_pt_quad_bm (op text, q text, n int8, s int8);
INSERT INTO spg_pt_quad_bm SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_quad_bm SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_quad_bm SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_quad_bm SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_quad_bm SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_quad_bm SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_quad_bm SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_quad_bm SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_quad_bm SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_quad_bm SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_quad_bm SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'quad' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_quad_bm) d;
RESET enable_indexscan;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT p FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
SELECT count(*), sum(p[0]) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
RESET enable_bitmapscan;
RESET enable_seqscan;
DROP INDEX spg_pt_quad;
CREATE INDEX spg_pt_kd ON spg_pt USING spgist (p kd_point_ops);
SELECT spgist_tree_check('spg_pt_kd');
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE TABLE spg_pt_kd_ios (op text, q text, n int8, s int8);
INSERT INTO spg_pt_kd_ios SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_kd_ios SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_kd_ios SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_kd_ios SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_kd_ios SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_kd_ios SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_kd_ios SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_kd_ios SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_kd_ios SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_kd_ios SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_kd_ios SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'kd' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_kd_ios) d;
SET enable_indexonlyscan = off;
CREATE TABLE spg_pt_kd_is (op text, q text, n int8, s int8);
INSERT INTO spg_pt_kd_is SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_kd_is SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_kd_is SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_kd_is SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_kd_is SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_kd_is SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_kd_is SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_kd_is SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_kd_is SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_kd_is SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_kd_is SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'kd' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_kd_is) d;
RESET enable_indexonlyscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
CREATE TABLE spg_pt_kd_bm (op text, q text, n int8, s int8);
INSERT INTO spg_pt_kd_bm SELECT '<<', point '(300,300)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(300,300)';
INSERT INTO spg_pt_kd_bm SELECT '>>', point '(700,0)'::text, count(id), sum(id) FROM spg_pt WHERE p >> point '(700,0)';
INSERT INTO spg_pt_kd_bm SELECT '~=', point '(500,500)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(500,500)';
INSERT INTO spg_pt_kd_bm SELECT '~=', point '(0,0)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(0,0)';
INSERT INTO spg_pt_kd_bm SELECT '<@', box '(200,200),(400,450)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(200,200),(400,450)';
INSERT INTO spg_pt_kd_bm SELECT '<@', box '(499,0),(501,1000)'::text, count(id), sum(id) FROM spg_pt WHERE p <@ box '(499,0),(501,1000)';
INSERT INTO spg_pt_kd_bm SELECT '<<|', point '(0,250)'::text, count(id), sum(id) FROM spg_pt WHERE p <<| point '(0,250)';
INSERT INTO spg_pt_kd_bm SELECT '|>>', point '(0,750)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,750)';
INSERT INTO spg_pt_kd_bm SELECT '<<', point '(500,0)'::text, count(id), sum(id) FROM spg_pt WHERE p << point '(500,0)';
INSERT INTO spg_pt_kd_bm SELECT '|>>', point '(0,500)'::text, count(id), sum(id) FROM spg_pt WHERE p |>> point '(0,500)';
INSERT INTO spg_pt_kd_bm SELECT '~=', point '(10,250)'::text, count(id), sum(id) FROM spg_pt WHERE p ~= point '(10,250)';
SELECT 'kd' AS idx, count(*) FROM (SELECT * FROM spg_pt_seq EXCEPT SELECT * FROM spg_pt_kd_bm) d;
RESET enable_indexscan;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT p FROM spg_pt WHERE p ~= point '(500,500)';
SELECT count(*) FROM spg_pt WHERE p ~= point '(500,500)';
SELECT count(*) FROM spg_pt WHERE p IS NULL;
RESET enable_bitmapscan;
RESET enable_seqscan;

-- A class whose choose never shortens a value too long for a page: the insertion
-- fails at once instead of descending for ever, and the index stays valid.
CREATE FUNCTION spg_stuck_config(internal, internal) RETURNS void AS 'regress_spgist' LANGUAGE C STRICT;
CREATE FUNCTION spg_stuck_choose(internal, internal) RETURNS void AS 'regress_spgist' LANGUAGE C STRICT;
CREATE FUNCTION spg_stuck_picksplit(internal, internal) RETURNS void AS 'regress_spgist' LANGUAGE C STRICT;
CREATE FUNCTION spg_stuck_inner_consistent(internal, internal) RETURNS void AS 'regress_spgist' LANGUAGE C STRICT;
CREATE FUNCTION spg_stuck_leaf_consistent(internal, internal) RETURNS bool AS 'regress_spgist' LANGUAGE C STRICT;
CREATE OPERATOR CLASS spg_stuck_ops FOR TYPE text USING spgist AS
  OPERATOR 3 = (text, text),
  FUNCTION 1 spg_stuck_config(internal, internal),
  FUNCTION 2 spg_stuck_choose(internal, internal),
  FUNCTION 3 spg_stuck_picksplit(internal, internal),
  FUNCTION 4 spg_stuck_inner_consistent(internal, internal),
  FUNCTION 5 spg_stuck_leaf_consistent(internal, internal);
CREATE TABLE spg_stuck (t text);
CREATE INDEX spg_stuck_idx ON spg_stuck USING spgist (t spg_stuck_ops);
INSERT INTO spg_stuck VALUES ('short'), ('other');
INSERT INTO spg_stuck VALUES (repeat('w', 9000));
SELECT spgist_tree_check('spg_stuck_idx');
SET enable_seqscan = off;
SELECT t FROM spg_stuck WHERE t = 'short';
RESET enable_seqscan;
-- Without long values a leaf tuple must fit a page: 8156 bytes with its header.
CREATE FUNCTION spg_short_config(internal, internal) RETURNS void AS 'regress_spgist' LANGUAGE C STRICT;
CREATE OPERATOR CLASS spg_short_ops FOR TYPE text USING spgist AS
  OPERATOR 3 = (text, text),
  FUNCTION 1 spg_short_config(internal, internal),
  FUNCTION 2 spg_stuck_choose(internal, internal),
  FUNCTION 3 spg_stuck_picksplit(internal, internal),
  FUNCTION 4 spg_stuck_inner_consistent(internal, internal),
  FUNCTION 5 spg_stuck_leaf_consistent(internal, internal);
CREATE TABLE spg_short (t text);
CREATE INDEX spg_short_idx ON spg_short USING spgist (t spg_short_ops);
-- A value of 8136 bytes makes an 8152-byte row, which fits; one byte more rounds it up to 8160.
INSERT INTO spg_short VALUES (repeat('s', 8132));
INSERT INTO spg_short VALUES (repeat('s', 8133));
SELECT count(*) FROM spg_short;
DROP TABLE spg_short;
DROP OPERATOR CLASS spg_short_ops USING spgist;

-- A build whose inner tuples are replaced over and over (nodes added, prefixes split) and whose
-- leaf pages reuse placeholders: long shared prefixes, empty strings, many duplicates; then more
-- rows after the build. Every search through the index finds what a sequential scan finds.
CREATE TABLE spg_rebuild (id int4, t text);
INSERT INTO spg_rebuild
  SELECT i, CASE WHEN i % 41 = 0 THEN ''
                 WHEN i % 7 = 0 THEN repeat('p', 3990) || (i % 50)::text
                 WHEN i % 5 = 0 THEN 'dup'
                 ELSE 'q' || (i % 997)::text || 'r' || i::text END
  FROM generate_series(1, 6000) i;
CREATE INDEX spg_rebuild_idx ON spg_rebuild USING spgist (t);
INSERT INTO spg_rebuild SELECT i, 'q' || (i % 13)::text || repeat('s', i % 9) FROM generate_series(6001, 7000) i;
SELECT spgist_tree_check('spg_rebuild_idx');
-- The same searches planned twice: once without the index, once through it.
CREATE VIEW spg_rebuild_hits AS
SELECT 0 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t = ''
  UNION ALL SELECT 1 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t = 'dup'
  UNION ALL SELECT 2 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t = repeat('p', 3990) || '14'
  UNION ALL SELECT 3 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t = 'q12ss'
  UNION ALL SELECT 4 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t < 'q5'
  UNION ALL SELECT 5 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t < repeat('p', 3990) || '2'
  UNION ALL SELECT 6 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t ~>=~ 'q9'
  UNION ALL SELECT 7 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t ~>=~ repeat('p', 3990)
  UNION ALL SELECT 8 AS k, count(*) AS n, sum(id) AS s, md5(string_agg(id::text, ',' ORDER BY id)) AS h FROM spg_rebuild WHERE t ~>=~ '';
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE spg_rebuild_seq AS SELECT * FROM spg_rebuild_hits;
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM spg_rebuild WHERE t ~>=~ 'q9';
CREATE TABLE spg_rebuild_idx_res AS SELECT * FROM spg_rebuild_hits;
RESET enable_seqscan;
SELECT k, n, s FROM spg_rebuild_seq ORDER BY k;
SELECT count(*) FROM (SELECT * FROM spg_rebuild_seq EXCEPT SELECT * FROM spg_rebuild_idx_res) d;
DROP VIEW spg_rebuild_hits;
DROP TABLE spg_rebuild, spg_rebuild_seq, spg_rebuild_idx_res;

DROP TABLE spg_empty, spg_text, spg_text_seq, spg_text_ios, spg_text_is, spg_text_bm, spg_pt, spg_pt_seq,
  spg_pt_quad_ios, spg_pt_quad_is, spg_pt_quad_bm, spg_pt_kd_ios, spg_pt_kd_is, spg_pt_kd_bm, spg_stuck, spg_coll;
DROP OPERATOR CLASS spg_stuck_ops USING spgist;
