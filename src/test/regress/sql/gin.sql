--
-- GIN indexes on array columns: overlap, containment and equality through
-- bitmap scans, against the same conditions evaluated row by row.
--
CREATE TABLE gin_arr (id int, a int4[], t text[]);
INSERT INTO gin_arr
  SELECT g, ARRAY[g % 10, g % 7, (g * 3) % 11], ARRAY['k' || (g % 5)::text, 'x' || (g % 13)::text]
  FROM generate_series(1, 2000) g;
INSERT INTO gin_arr VALUES (2001, '{}', '{}'), (2002, NULL, NULL), (2003, '{NULL}', '{NULL}'),
  (2004, '{1,NULL,1}', '{k1,NULL}');
CREATE INDEX gin_arr_a ON gin_arr USING gin (a);
CREATE INDEX gin_arr_t ON gin_arr USING gin (t) WITH (fastupdate = off);
SELECT c.relname, c.reloptions FROM qx_class c WHERE c.relname LIKE 'gin_arr_%' ORDER BY 1;
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_arr WHERE a @> '{3,5}';
-- each answer is checked against the row-by-row evaluation below
SELECT count(*) FROM gin_arr WHERE a @> '{3,5}';
SELECT count(*) FROM gin_arr WHERE a && '{3,5}';
SELECT count(*) FROM gin_arr WHERE a <@ '{1,2,3,4,5}';
SELECT count(*) FROM gin_arr WHERE a = '{1,1,3}';
-- every non-null array contains the empty one; only the empty array equals it
SELECT count(*) FROM gin_arr WHERE a @> '{}';
SELECT id FROM gin_arr WHERE a = '{}';
-- a null element matches nothing by overlap; a null condition matches nothing
SELECT count(*) FROM gin_arr WHERE a && '{NULL}';
SELECT count(*) FROM gin_arr WHERE a @> NULL;
SELECT id FROM gin_arr WHERE a <@ '{1,NULL}' ORDER BY id;
SELECT count(*) FROM gin_arr WHERE t @> '{k1}';
SELECT count(*) FROM gin_arr WHERE t && '{x3,x4}' AND a @> '{2}';
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
SELECT count(*) FROM gin_arr WHERE a @> '{3,5}';
SELECT count(*) FROM gin_arr WHERE a && '{3,5}';
SELECT count(*) FROM gin_arr WHERE a <@ '{1,2,3,4,5}';
SELECT count(*) FROM gin_arr WHERE a = '{1,1,3}';
SELECT count(*) FROM gin_arr WHERE a @> '{}';
SELECT id FROM gin_arr WHERE a = '{}';
SELECT count(*) FROM gin_arr WHERE a && '{NULL}';
SELECT count(*) FROM gin_arr WHERE a @> NULL;
SELECT id FROM gin_arr WHERE a <@ '{1,NULL}' ORDER BY id;
SELECT count(*) FROM gin_arr WHERE t @> '{k1}';
SELECT count(*) FROM gin_arr WHERE t && '{x3,x4}' AND a @> '{2}';
RESET enable_bitmapscan;

-- the planner's own choice: a selective constant takes the index, a common one the table
ANALYZE gin_arr;
EXPLAIN (COSTS OFF) SELECT * FROM gin_arr WHERE t @> '{x3,k1}';
EXPLAIN (COSTS OFF) SELECT * FROM gin_arr WHERE a && '{0,1,2,3,4,5,6,7,8,9}';

-- one key under every row: its identifiers outgrow the entry and move to a
-- posting tree, at build and by single insertions; long keys split the entry tree
CREATE TABLE gin_big (id int, a int4[], t text[]);
INSERT INTO gin_big SELECT g, ARRAY[7, g], ARRAY[repeat('w', 500) || (g % 300)::text]
  FROM generate_series(1, 3000) g;
CREATE INDEX gin_big_a ON gin_big USING gin (a);
CREATE INDEX gin_big_t ON gin_big USING gin (t);
INSERT INTO gin_big SELECT g, ARRAY[7, g, 8], ARRAY[repeat('w', 500) || (g % 400)::text]
  FROM generate_series(3001, 6000) g;
SET enable_seqscan = off;
SET enable_indexscan = off;
SELECT count(*) FROM gin_big WHERE a @> '{7}';
SELECT count(*) FROM gin_big WHERE a @> '{7,8}';
SELECT count(*) FROM gin_big WHERE a && '{5,5000}';
SELECT count(*) FROM gin_big WHERE t && ARRAY[repeat('w', 500) || '299', repeat('w', 500) || '350'];
-- vacuum leaves the keys whose rows all died, with no identifiers
DELETE FROM gin_big WHERE id % 2 = 0 OR id > 5990;
VACUUM gin_big;
SELECT count(*) FROM gin_big WHERE a @> '{7}';
SELECT count(*) FROM gin_big WHERE a @> '{7,8}';
SELECT count(*) FROM gin_big WHERE a && '{5,5000,5996}';
INSERT INTO gin_big VALUES (7000, '{5996}', '{}');
SELECT id FROM gin_big WHERE a && '{5,5000,5996}' ORDER BY id;
RESET enable_seqscan;
RESET enable_indexscan;

-- random arrays with nulls, empty arrays, null elements and repeats; random
-- query arrays of 0 to 5 elements: the index answers as the table does for
-- each operator, before and after a vacuum
SELECT setseed(0.25);
CREATE TABLE gin_rnd (id int, a int4[]);
INSERT INTO gin_rnd
  SELECT g, CASE WHEN random() < 0.05 THEN NULL
                 ELSE ARRAY(SELECT CASE WHEN random() < 0.05 THEN NULL ELSE (random() * 30)::int4 END
                            FROM generate_series(1, (random() * 6)::int + g * 0)) END
  FROM generate_series(1, 1500) g;
CREATE TABLE gin_q (qid int, q int4[]);
INSERT INTO gin_q
  SELECT g, ARRAY(SELECT (random() * 30)::int4 FROM generate_series(1, (random() * 5)::int + g * 0))
  FROM generate_series(1, 40) g;
INSERT INTO gin_q VALUES (41, '{}'), (42, '{NULL}'), (43, '{1,NULL}');
CREATE INDEX gin_rnd_a ON gin_rnd USING gin (a);
CREATE FUNCTION gin_answers() RETURNS TABLE (op text, qid int, n bigint) LANGUAGE sql AS $$
  SELECT '&&', q.qid, (SELECT count(*) FROM gin_rnd r WHERE r.a && q.q) FROM gin_q q
  UNION ALL SELECT '@>', q.qid, (SELECT count(*) FROM gin_rnd r WHERE r.a @> q.q) FROM gin_q q
  UNION ALL SELECT '<@', q.qid, (SELECT count(*) FROM gin_rnd r WHERE r.a <@ q.q) FROM gin_q q
  UNION ALL SELECT '=', q.qid, (SELECT count(*) FROM gin_rnd r WHERE r.a = q.q) FROM gin_q q
$$;
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_rnd r, gin_q q WHERE r.a && q.q AND q.qid = 1;
CREATE TABLE gin_by_index AS SELECT * FROM gin_answers();
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
CREATE TABLE gin_by_table AS SELECT * FROM gin_answers();
RESET enable_bitmapscan;
SELECT count(*) AS answers, sum(n) > 0 AS some_rows FROM gin_by_table;
SELECT i.op, i.qid, i.n AS by_index, t.n AS by_table
  FROM gin_by_index i JOIN gin_by_table t USING (op, qid) WHERE i.n <> t.n;
DELETE FROM gin_rnd WHERE id % 3 = 0;
UPDATE gin_rnd SET a = a || 31 WHERE id % 5 = 0;
VACUUM gin_rnd;
DROP TABLE gin_by_index, gin_by_table;
SET enable_seqscan = off;
SET enable_indexscan = off;
CREATE TABLE gin_by_index AS SELECT * FROM gin_answers();
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
CREATE TABLE gin_by_table AS SELECT * FROM gin_answers();
RESET enable_bitmapscan;
SELECT i.op, i.qid, i.n AS by_index, t.n AS by_table
  FROM gin_by_index i JOIN gin_by_table t USING (op, qid) WHERE i.n <> t.n;

-- errors
CREATE INDEX gin_bad ON gin_arr USING gin (a) WITH (fastupdate = maybe);
CREATE INDEX gin_bad ON gin_arr USING gin (id);
-- a strategy the array support does not know is refused before the index is read
CREATE OPERATOR CLASS gin_int4_s5 FOR TYPE int4[] USING gin AS
  OPERATOR 5 @> (anyarray, anyarray),
  FUNCTION 1 btint4cmp(int4, int4),
  FUNCTION 2 ginarrayextract(anyarray, internal, internal),
  FUNCTION 3 ginqueryarrayextract(anyarray, internal, int2, internal, internal, internal, internal),
  FUNCTION 4 ginarrayconsistent(internal, int2, anyarray, int4, internal, internal, internal, internal),
  STORAGE int4;
CREATE INDEX gin_s5 ON gin_arr USING gin (a gin_int4_s5);
SET enable_seqscan = off;
SELECT count(*) FROM gin_arr WHERE a @> '{1}';
RESET enable_seqscan;
DROP INDEX gin_s5;
DROP OPERATOR CLASS gin_int4_s5 USING gin;

DROP FUNCTION gin_answers();
DROP TABLE gin_arr, gin_big, gin_rnd, gin_q, gin_by_index, gin_by_table;
