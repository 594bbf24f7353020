--
-- GiST indexes over boxes, points, polygons and circles
--
-- Boxes spread over a 1000 x 1000 plane by a fixed multiplicative hash, with
-- duplicates (every id below 200 repeats the box of id + 5000), degenerate
-- boxes and nulls.
CREATE TABLE gist_box_tbl (id int4, b box);
INSERT INTO gist_box_tbl
  SELECT i, CASE WHEN i % 97 = 0 THEN NULL
                 ELSE ('(' || ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000)::text || '),(' ||
                       ((i * 7919) % 1000 + (i % 23))::text || ',' || ((i * 104729) % 1000 + (i % 17))::text || ')')::box
            END
  FROM generate_series(1, 6000) i;
INSERT INTO gist_box_tbl SELECT id + 10000, b FROM gist_box_tbl WHERE id < 200;
CREATE INDEX gist_box_idx ON gist_box_tbl USING gist (b);
-- The tree checker of the regression module.
CREATE FUNCTION gist_tree_check(regclass) RETURNS text AS 'regress_gist' LANGUAGE C STRICT;
CREATE FUNCTION gist_leaf_min_free(regclass) RETURNS int4 AS 'regress_gist' LANGUAGE C STRICT;
SELECT gist_tree_check('gist_box_idx');
SELECT gist_tree_check('gist_box_tbl');

-- The index is used for every box operator.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl WHERE b && box '(100,100),(200,200)';
RESET enable_bitmapscan;
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl WHERE b @> box '(100,100),(101,101)';

-- Every operator: the same rows through the sequential scan, the index scan and the bitmap scan.
CREATE TABLE gist_box_queries (op text, q box);
INSERT INTO gist_box_queries VALUES
  ('<<', '(300,300),(500,500)'), ('&<', '(300,300),(500,500)'), ('&&', '(300,300),(500,500)'),
  ('&>', '(300,300),(500,500)'), ('>>', '(300,300),(500,500)'), ('~=', '(919,729),(920,730)'),
  ('@>', '(410,410),(411,411)'), ('<@', '(100,100),(400,600)'), ('&<|', '(300,300),(500,500)'),
  ('<<|', '(300,300),(500,500)'), ('|>>', '(300,300),(500,500)'), ('|&>', '(300,300),(500,500)');
CREATE FUNCTION gist_box_run(text) RETURNS TABLE (op text, n int8, s int8) LANGUAGE sql AS $$
  SELECT q.op, count(t.id), sum(t.id)
  FROM gist_box_queries q LEFT JOIN gist_box_tbl t ON
       CASE q.op WHEN '<<' THEN t.b << q.q WHEN '&<' THEN t.b &< q.q WHEN '&&' THEN t.b && q.q
                 WHEN '&>' THEN t.b &> q.q WHEN '>>' THEN t.b >> q.q WHEN '~=' THEN t.b ~= q.q
                 WHEN '@>' THEN t.b @> q.q WHEN '<@' THEN t.b <@ q.q WHEN '&<|' THEN t.b &<| q.q
                 WHEN '<<|' THEN t.b <<| q.q WHEN '|>>' THEN t.b |>> q.q ELSE t.b |&> q.q END
  GROUP BY q.op $$;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE gist_box_seq AS SELECT * FROM gist_box_run('seq');
SELECT op, n FROM gist_box_seq ORDER BY op;
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
-- One statement per operator so that each one can use the index.
CREATE TABLE gist_box_idx_res (op text, n int8, s int8);
INSERT INTO gist_box_idx_res SELECT '<<', count(*), sum(id) FROM gist_box_tbl WHERE b << box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '&<', count(*), sum(id) FROM gist_box_tbl WHERE b &< box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '&&', count(*), sum(id) FROM gist_box_tbl WHERE b && box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '&>', count(*), sum(id) FROM gist_box_tbl WHERE b &> box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '>>', count(*), sum(id) FROM gist_box_tbl WHERE b >> box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '~=', count(*), sum(id) FROM gist_box_tbl WHERE b ~= box '(919,729),(920,730)';
INSERT INTO gist_box_idx_res SELECT '@>', count(*), sum(id) FROM gist_box_tbl WHERE b @> box '(410,410),(411,411)';
INSERT INTO gist_box_idx_res SELECT '<@', count(*), sum(id) FROM gist_box_tbl WHERE b <@ box '(100,100),(400,600)';
INSERT INTO gist_box_idx_res SELECT '&<|', count(*), sum(id) FROM gist_box_tbl WHERE b &<| box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '<<|', count(*), sum(id) FROM gist_box_tbl WHERE b <<| box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '|>>', count(*), sum(id) FROM gist_box_tbl WHERE b |>> box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '|&>', count(*), sum(id) FROM gist_box_tbl WHERE b |&> box '(300,300),(500,500)';
SET enable_bitmapscan = off;
INSERT INTO gist_box_idx_res SELECT '&&', count(*), sum(id) FROM gist_box_tbl WHERE b && box '(300,300),(500,500)';
INSERT INTO gist_box_idx_res SELECT '<@', count(*), sum(id) FROM gist_box_tbl WHERE b <@ box '(100,100),(400,600)';
INSERT INTO gist_box_idx_res SELECT '|>>', count(*), sum(id) FROM gist_box_tbl WHERE b |>> box '(300,300),(500,500)';
RESET enable_bitmapscan;
-- No difference.
SELECT i.op, i.n, s.n AS seq_n FROM gist_box_idx_res i JOIN gist_box_seq s USING (op)
  WHERE i.n <> s.n OR i.s IS DISTINCT FROM s.s;
SELECT count(*) FROM gist_box_idx_res;
-- IS NULL accepts only null leaves; IS NOT NULL every other row.
SELECT count(*) FROM gist_box_tbl WHERE b IS NULL;
SELECT count(*) FROM gist_box_tbl WHERE b IS NOT NULL;
-- A null query value matches nothing.
SELECT count(*) FROM gist_box_tbl WHERE b && NULL::box;

-- The older containment spellings: ~ (contains) and @ (contained) are
-- strategies 13 and 14 of the box class, served by the index like @> and <@.
SELECT o.amopstrategy, o.amopopr::regoperator, p.oprcode
  FROM qx_amop o JOIN qx_opfamily f ON f.oid = o.amopfamily JOIN qx_am a ON a.oid = f.opfmethod
       JOIN qx_operator p ON p.oid = o.amopopr
  WHERE f.opfname = 'box_ops' AND a.amname = 'gist' AND o.amopstrategy IN (7, 8, 13, 14) ORDER BY 1;
SELECT box '(0,0),(10,10)' ~ box '(1,1),(2,2)' AS contains, box '(1,1),(2,2)' ~ box '(0,0),(10,10)' AS not_contains,
       box '(1,1),(2,2)' @ box '(0,0),(10,10)' AS contained, box '(0,0),(10,10)' @ box '(1,1),(2,2)' AS not_contained,
       box '(0,0),(10,10)' ~ box '(0,0),(10,10)' AS same_contains, box '(0,0),(10,10)' @ box '(0,0),(10,10)' AS same_contained;
CREATE TABLE gist_box_old (mode text, op text, n int8, s int8);
SET enable_indexscan = off;
SET enable_bitmapscan = off;
INSERT INTO gist_box_old SELECT 'seq', '~', count(*), sum(id) FROM gist_box_tbl WHERE b ~ box '(410,410),(411,411)';
INSERT INTO gist_box_old SELECT 'seq', '@', count(*), sum(id) FROM gist_box_tbl WHERE b @ box '(100,100),(400,600)';
RESET enable_indexscan;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl WHERE b ~ box '(410,410),(411,411)';
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl WHERE b @ box '(100,100),(400,600)';
INSERT INTO gist_box_old SELECT 'idx', '~', count(*), sum(id) FROM gist_box_tbl WHERE b ~ box '(410,410),(411,411)';
INSERT INTO gist_box_old SELECT 'idx', '@', count(*), sum(id) FROM gist_box_tbl WHERE b @ box '(100,100),(400,600)';
RESET enable_bitmapscan;
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl WHERE b @ box '(100,100),(400,600)';
INSERT INTO gist_box_old SELECT 'bitmap', '~', count(*), sum(id) FROM gist_box_tbl WHERE b ~ box '(410,410),(411,411)';
INSERT INTO gist_box_old SELECT 'bitmap', '@', count(*), sum(id) FROM gist_box_tbl WHERE b @ box '(100,100),(400,600)';
RESET enable_seqscan;
-- Every scan agrees with the sequential one and with @> and <@ over the same boxes.
SELECT mode, op, n FROM gist_box_old WHERE mode = 'seq' ORDER BY op;
SELECT o.mode, o.op FROM gist_box_old o
  JOIN gist_box_idx_res i ON i.op = CASE o.op WHEN '~' THEN '@>' ELSE '<@' END
  WHERE o.n <> i.n OR o.s IS DISTINCT FROM i.s;
SELECT count(*) FROM gist_box_old;

-- Points: the position tests, containment in a box, a polygon and a circle, and nearest neighbours.
CREATE TABLE gist_pt_tbl (id int4, p point);
INSERT INTO gist_pt_tbl
  SELECT i, CASE WHEN i % 101 = 0 THEN NULL
                 ELSE ('(' || ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000)::text || ')')::point END
  FROM generate_series(1, 8000) i;
INSERT INTO gist_pt_tbl SELECT id + 10000, p FROM gist_pt_tbl WHERE id < 300;
CREATE INDEX gist_pt_idx ON gist_pt_tbl USING gist (p);
CREATE TABLE gist_pt_res (mode text, op text, n int8, s int8);
SET enable_indexscan = off;
SET enable_bitmapscan = off;
INSERT INTO gist_pt_res SELECT 'seq', '<<', count(*), sum(id) FROM gist_pt_tbl WHERE p << point '(400,400)';
INSERT INTO gist_pt_res SELECT 'seq', '>>', count(*), sum(id) FROM gist_pt_tbl WHERE p >> point '(400,400)';
INSERT INTO gist_pt_res SELECT 'seq', '<<|', count(*), sum(id) FROM gist_pt_tbl WHERE p <<| point '(400,400)';
INSERT INTO gist_pt_res SELECT 'seq', '|>>', count(*), sum(id) FROM gist_pt_tbl WHERE p |>> point '(400,400)';
INSERT INTO gist_pt_res SELECT 'seq', '~=', count(*), sum(id) FROM gist_pt_tbl WHERE p ~= point '(919,729)';
INSERT INTO gist_pt_res SELECT 'seq', 'box', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(100,100),(300,250)';
INSERT INTO gist_pt_res SELECT 'seq', 'poly', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ polygon '((100,100),(500,150),(300,600))';
INSERT INTO gist_pt_res SELECT 'seq', 'circle', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ circle '<(500,500),120>';
RESET enable_indexscan;
SET enable_seqscan = off;
INSERT INTO gist_pt_res SELECT 'idx', '<<', count(*), sum(id) FROM gist_pt_tbl WHERE p << point '(400,400)';
INSERT INTO gist_pt_res SELECT 'idx', '>>', count(*), sum(id) FROM gist_pt_tbl WHERE p >> point '(400,400)';
INSERT INTO gist_pt_res SELECT 'idx', '<<|', count(*), sum(id) FROM gist_pt_tbl WHERE p <<| point '(400,400)';
INSERT INTO gist_pt_res SELECT 'idx', '|>>', count(*), sum(id) FROM gist_pt_tbl WHERE p |>> point '(400,400)';
INSERT INTO gist_pt_res SELECT 'idx', '~=', count(*), sum(id) FROM gist_pt_tbl WHERE p ~= point '(919,729)';
INSERT INTO gist_pt_res SELECT 'idx', 'box', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(100,100),(300,250)';
INSERT INTO gist_pt_res SELECT 'idx', 'poly', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ polygon '((100,100),(500,150),(300,600))';
INSERT INTO gist_pt_res SELECT 'idx', 'circle', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ circle '<(500,500),120>';
RESET enable_bitmapscan;
INSERT INTO gist_pt_res SELECT 'bitmap', 'box', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(100,100),(300,250)';
INSERT INTO gist_pt_res SELECT 'bitmap', 'poly', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ polygon '((100,100),(500,150),(300,600))';
INSERT INTO gist_pt_res SELECT 'bitmap', 'circle', count(*), sum(id) FROM gist_pt_tbl WHERE p <@ circle '<(500,500),120>';
SELECT op, n FROM gist_pt_res WHERE mode = 'seq' ORDER BY op;
SELECT r.mode, r.op FROM gist_pt_res r JOIN gist_pt_res s ON s.mode = 'seq' AND s.op = r.op
  WHERE r.n <> s.n OR r.s IS DISTINCT FROM s.s;
SELECT count(*) FROM gist_pt_res;

-- Nearest neighbours through the index, against the sorted sequential scan.
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_pt_tbl ORDER BY p <-> point '(333,777)' LIMIT 10;
EXPLAIN (COSTS OFF) SELECT k, qn, array(SELECT p <-> q FROM gist_pt_tbl ORDER BY p <-> q LIMIT k) AS d
  FROM (VALUES (1), (10), (1000)) ks(k), (VALUES (1, point '(333,777)')) qs(qn, q);
CREATE TABLE gist_knn_idx AS
  SELECT k, qn, array(SELECT p <-> q FROM gist_pt_tbl ORDER BY p <-> q LIMIT k) AS d
  FROM (VALUES (1), (10), (1000)) ks(k),
       (VALUES (1, point '(333,777)'), (2, point '(0,0)'), (3, point '(999.5,-20)'), (4, point '(500,500)')) qs(qn, q);
RESET enable_seqscan;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_pt_tbl ORDER BY p <-> point '(333,777)' LIMIT 10;
CREATE TABLE gist_knn_seq AS
  SELECT k, qn, array(SELECT p <-> q FROM gist_pt_tbl ORDER BY p <-> q LIMIT k) AS d
  FROM (VALUES (1), (10), (1000)) ks(k),
       (VALUES (1, point '(333,777)'), (2, point '(0,0)'), (3, point '(999.5,-20)'), (4, point '(500,500)')) qs(qn, q);
RESET enable_indexscan;
SELECT count(*) FROM gist_knn_idx i JOIN gist_knn_seq s USING (k, qn) WHERE i.d = s.d AND array_length(i.d, 1) = k;
-- The nulls come last, at infinite distance.
SET enable_seqscan = off;
SELECT count(*) FROM (SELECT p FROM gist_pt_tbl ORDER BY p <-> point '(1,1)' OFFSET 8200) s WHERE p IS NULL;
SELECT p <-> point '(500,500)' AS dist FROM gist_pt_tbl ORDER BY p <-> point '(500,500)' LIMIT 10;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- Polygons and circles are indexed by their bounding boxes and rechecked.
CREATE TABLE gist_poly_tbl (id int4, pg polygon, c circle);
INSERT INTO gist_poly_tbl
  SELECT i, ('((' || ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000)::text || '),(' ||
              ((i * 7919) % 1000 + 30)::text || ',' || ((i * 104729) % 1000)::text || '),(' ||
              ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000 + 20)::text || '))')::polygon,
            ('<(' || ((i * 7919) % 1000)::text || ',' || ((i * 104729) % 1000)::text || '),' || (i % 40)::text || '>')::circle
  FROM generate_series(1, 3000) i;
CREATE INDEX gist_poly_idx ON gist_poly_tbl USING gist (pg);
CREATE INDEX gist_circle_idx ON gist_poly_tbl USING gist (c);
CREATE TABLE gist_poly_res (mode text, op text, n int8, s int8);
SET enable_indexscan = off;
SET enable_bitmapscan = off;
INSERT INTO gist_poly_res SELECT 'seq', 'p&&', count(*), sum(id) FROM gist_poly_tbl WHERE pg && polygon '((200,200),(400,250),(300,450))';
INSERT INTO gist_poly_res SELECT 'seq', 'p<@', count(*), sum(id) FROM gist_poly_tbl WHERE pg <@ polygon '((0,0),(600,0),(600,600),(0,600))';
INSERT INTO gist_poly_res SELECT 'seq', 'p<<', count(*), sum(id) FROM gist_poly_tbl WHERE pg << polygon '((200,200),(400,250),(300,450))';
INSERT INTO gist_poly_res SELECT 'seq', 'c&&', count(*), sum(id) FROM gist_poly_tbl WHERE c && circle '<(500,500),100>';
INSERT INTO gist_poly_res SELECT 'seq', 'c@>', count(*), sum(id) FROM gist_poly_tbl WHERE c @> circle '<(500,500),1>';
INSERT INTO gist_poly_res SELECT 'seq', 'c|>>', count(*), sum(id) FROM gist_poly_tbl WHERE c |>> circle '<(500,500),100>';
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM gist_poly_tbl WHERE c && circle '<(500,500),100>';
INSERT INTO gist_poly_res SELECT 'idx', 'p&&', count(*), sum(id) FROM gist_poly_tbl WHERE pg && polygon '((200,200),(400,250),(300,450))';
INSERT INTO gist_poly_res SELECT 'idx', 'p<@', count(*), sum(id) FROM gist_poly_tbl WHERE pg <@ polygon '((0,0),(600,0),(600,600),(0,600))';
INSERT INTO gist_poly_res SELECT 'idx', 'p<<', count(*), sum(id) FROM gist_poly_tbl WHERE pg << polygon '((200,200),(400,250),(300,450))';
INSERT INTO gist_poly_res SELECT 'idx', 'c&&', count(*), sum(id) FROM gist_poly_tbl WHERE c && circle '<(500,500),100>';
INSERT INTO gist_poly_res SELECT 'idx', 'c@>', count(*), sum(id) FROM gist_poly_tbl WHERE c @> circle '<(500,500),1>';
INSERT INTO gist_poly_res SELECT 'idx', 'c|>>', count(*), sum(id) FROM gist_poly_tbl WHERE c |>> circle '<(500,500),100>';
RESET enable_seqscan;
SELECT op, n FROM gist_poly_res WHERE mode = 'seq' ORDER BY op;
SELECT r.op FROM gist_poly_res r JOIN gist_poly_res s ON s.mode = 'seq' AND s.op = r.op
  WHERE r.mode = 'idx' AND (r.n <> s.n OR r.s IS DISTINCT FROM s.s);

-- Rows inserted after the build, deletes and vacuum.
INSERT INTO gist_pt_tbl SELECT 20000 + i, ('(' || (i % 50)::text || '.5,' || (i % 70)::text || '.25)')::point FROM generate_series(1, 3000) i;
DELETE FROM gist_pt_tbl WHERE id % 3 = 0;
VACUUM gist_pt_tbl;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(0,0),(60,80)';
RESET enable_bitmapscan;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(0,0),(60,80)';
RESET enable_indexscan;
RESET enable_bitmapscan;
-- Vacuum and REINDEX keep the rows a concurrent snapshot may still see: only the verdict is stable.
SELECT split_part(gist_tree_check('gist_pt_idx'), ',', 1);
REINDEX INDEX gist_pt_idx;
SELECT split_part(gist_tree_check('gist_pt_idx'), ',', 1);
SET enable_seqscan = off;
SELECT count(*), sum(id) FROM gist_pt_tbl WHERE p <@ box '(0,0),(60,80)';
RESET enable_seqscan;

-- Options: fillfactor 10 to 100, buffering on, off or auto.
CREATE INDEX gist_ff_idx ON gist_box_tbl USING gist (b) WITH (fillfactor = 10);
CREATE INDEX gist_ff_bad ON gist_box_tbl USING gist (b) WITH (fillfactor = 9);
CREATE INDEX gist_ff_bad ON gist_box_tbl USING gist (b) WITH (fillfactor = 101);
CREATE INDEX gist_buf_idx ON gist_box_tbl USING gist (b) WITH (buffering = on, fillfactor = 100);
CREATE INDEX gist_buf_bad ON gist_box_tbl USING gist (b) WITH (buffering = maybe);
SELECT relname, reloptions FROM qx_class WHERE relname IN ('gist_ff_idx', 'gist_buf_idx') ORDER BY relname;
SELECT relpages > (SELECT relpages FROM qx_class WHERE relname = 'gist_box_idx') * 5 AS sparse
  FROM qx_class WHERE relname = 'gist_ff_idx';
-- Fillfactor 10 keeps 7372 bytes of each leaf free, and fills it up to that: one box entry more
-- (40 bytes and its line pointer) would not have fitted.
SELECT gist_leaf_min_free('gist_ff_idx') >= 7372 AS kept, gist_leaf_min_free('gist_ff_idx') < 7372 + 44 AS filled;
SET enable_seqscan = off;
SELECT count(*) FROM gist_box_tbl WHERE b && box '(300,300),(500,500)';
RESET enable_seqscan;
DROP INDEX gist_ff_idx, gist_buf_idx;

-- A column of a type without a GiST class, and forbidden forms.
CREATE INDEX gist_bad_idx ON gist_box_tbl USING gist (id);
CREATE UNIQUE INDEX gist_bad_idx ON gist_box_tbl USING gist (b);
CREATE UNLOGGED TABLE gist_unlogged (b box);
CREATE INDEX gist_unlogged_idx ON gist_unlogged USING gist (b);
-- Ordering on a column whose class has no distance procedure cannot use the index.
EXPLAIN (COSTS OFF) SELECT id FROM gist_box_tbl ORDER BY b <-> box '(1,1),(2,2)' LIMIT 1;

-- A temporary table's index writes no WAL; its pages carry positions of their own.
CREATE TEMP TABLE gist_temp (id int4, p point);
INSERT INTO gist_temp SELECT i, ('(' || (i % 97)::text || ',' || (i % 89)::text || ')')::point FROM generate_series(1, 5000) i;
CREATE INDEX gist_temp_idx ON gist_temp USING gist (p);
INSERT INTO gist_temp SELECT i, ('(' || (i % 13)::text || ',' || (i % 11)::text || ')')::point FROM generate_series(5001, 8000) i;
SET enable_seqscan = off;
SELECT count(*), sum(id) FROM gist_temp WHERE p <@ box '(0,0),(20,20)';
SELECT p <-> point '(50,50)' AS d FROM gist_temp ORDER BY p <-> point '(50,50)' LIMIT 3;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*), sum(id) FROM gist_temp WHERE p <@ box '(0,0),(20,20)';
RESET enable_indexscan;
RESET enable_bitmapscan;
DROP TABLE gist_temp;

-- Buffered builds: "on" switches once enough tuples were seen; a switch that finds no usable
-- level step stays unbuffered. Both hold what the plain build holds.
CREATE TABLE gist_build_tbl (id int4, p point);
INSERT INTO gist_build_tbl
  SELECT i, ('(' || ((i::int8 * 7919) % 10000)::text || ',' || ((i::int8 * 104729) % 10000)::text || ')')::point
  FROM generate_series(1, 60000) i;
CREATE TABLE gist_build_res (idx text, n int8, s int8, d float8[]);
CREATE FUNCTION gist_build_probe(text) RETURNS void LANGUAGE sql AS $$
  INSERT INTO gist_build_res SELECT $1, count(*), sum(id), NULL FROM gist_build_tbl WHERE p <@ box '(1000,1000),(3000,2500)';
  INSERT INTO gist_build_res SELECT $1, count(*), sum(id), NULL FROM gist_build_tbl WHERE p << point '(20,30)';
  INSERT INTO gist_build_res SELECT $1, 0, 0, array(SELECT p <-> point '(5000,5000)' FROM gist_build_tbl ORDER BY p <-> point '(5000,5000)' LIMIT 50);
$$;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT gist_build_probe('seq');
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
SET client_min_messages = debug1;
CREATE INDEX gist_build_on ON gist_build_tbl USING gist (p) WITH (buffering = on);
RESET client_min_messages;
SELECT gist_build_probe('on');
SELECT gist_tree_check('gist_build_on');
DROP INDEX gist_build_on;
-- "on" switches after exactly 4096 tuples: 4095 build unbuffered, one more switches.
CREATE TABLE gist_switch_tbl AS SELECT p FROM gist_build_tbl WHERE id <= 4095;
SET client_min_messages = debug1;
CREATE INDEX gist_switch_idx ON gist_switch_tbl USING gist (p) WITH (buffering = on);
RESET client_min_messages;
DROP INDEX gist_switch_idx;
INSERT INTO gist_switch_tbl SELECT p FROM gist_build_tbl WHERE id = 4096;
SET client_min_messages = debug1;
CREATE INDEX gist_switch_idx ON gist_switch_tbl USING gist (p) WITH (buffering = on);
RESET client_min_messages;
SELECT gist_tree_check('gist_switch_idx');
DROP TABLE gist_switch_tbl;
SET maintenance_work_mem = 1024;
SET effective_cache_size = 8;
SET client_min_messages = debug1;
CREATE INDEX gist_build_failed ON gist_build_tbl USING gist (p) WITH (buffering = on);
RESET client_min_messages;
RESET maintenance_work_mem;
RESET effective_cache_size;
SELECT gist_build_probe('failed');
DROP INDEX gist_build_failed;
SET client_min_messages = debug1;
CREATE INDEX gist_build_off ON gist_build_tbl USING gist (p) WITH (buffering = off);
RESET client_min_messages;
SET enable_bitmapscan = off;
SELECT gist_build_probe('off');
RESET enable_bitmapscan;
RESET enable_seqscan;
SELECT idx, n, s FROM gist_build_res WHERE idx = 'seq' ORDER BY n;
SELECT r.idx FROM gist_build_res r WHERE NOT EXISTS
  (SELECT 1 FROM gist_build_res s WHERE s.idx = 'seq' AND s.n = r.n AND s.s = r.s AND s.d IS NOT DISTINCT FROM r.d);
DROP TABLE gist_build_tbl, gist_build_res;
DROP FUNCTION gist_build_probe(text);

DROP TABLE gist_box_tbl, gist_box_queries, gist_box_seq, gist_box_idx_res, gist_pt_tbl, gist_pt_res,
  gist_knn_idx, gist_knn_seq, gist_poly_tbl, gist_poly_res, gist_unlogged;
DROP FUNCTION gist_box_run(text);
DROP FUNCTION gist_tree_check(regclass);
DROP FUNCTION gist_leaf_min_free(regclass);
