CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator);
CREATE EXTENSION iarr;

-- Set predicates: duplicates are ignored by containment, counted by sameness.
SELECT a, b, _iarr_contains(a, b) AS contains, _iarr_contained(a, b) AS contained, _iarr_same(a, b) AS same,
       _iarr_different(a, b) AS different, _iarr_overlap(a, b) AS overlap
FROM (VALUES ('{}'::int4[], '{}'::int4[]), ('{}', '{1}'), ('{1,1,2}', '{2,2,1}'), ('{1,2,2}', '{2,2,1}'),
             ('{1,1,2}', '{1,2,2}'), ('{1,2}', '{3}'), ('{5,3}', '{3}'), ('{{1,2},{3,4}}', '{4,1}')) AS v(a, b);
SELECT '{1,2,3}'::int4[] @> '{3,1}' AS op_contains, '{3,1}'::int4[] <@ '{1,2,3}' AS op_contained,
       '{1,2}'::int4[] && '{2,9}' AS op_overlap, '{1,2}'::int4[] @ '{2}' AS old_contains, '{2}'::int4[] ~ '{1,2}' AS old_contained;
-- Union and intersection.
SELECT _iarr_union('{3,1,3}', '{2}') AS union_, _iarr_inter('{1,2,2,3}', '{2,2,4}') AS inter,
       _iarr_inter('{1,2}', '{3}') AS disjoint, _iarr_union('{}', '{2,2,1}') AS with_empty, _iarr_union('{}', '{}') AS empties,
       '{5,1}'::int4[] | '{1,7}' AS op_union, '{5,1}'::int4[] & '{1,7}' AS op_inter,
       array_ndims(_iarr_inter('{1,2}', '{3}')) AS empty_dims, _iarr_union('{{1,2},{3,4}}', '{0}') AS flat;
-- List functions.
SELECT icount('{1,NULL,3}') AS counts_nulls, intset(7) AS one, uniq('{1,1,2,1}') AS uniq_, uniq('{}') AS uniq_empty,
       idx('{5,6,5}', 5) AS idx_, idx('{}', 5) AS idx_empty, '{5,6,5}'::int4[] # 6 AS op_idx;
SELECT subarray('{10,20,30,40,50}', 2, -1) AS a, subarray('{10,20,30,40,50}', 2, 2) AS b, subarray('{10,20,30,40,50}', -2) AS c,
       subarray('{10,20,30,40,50}', 0, 1) AS d, subarray('{10,20,30,40,50}', 6) AS e, subarray('{}', 1) AS f,
       subarray('{10,20,30,40,50}', -9, 2) AS g;
SELECT sort('{3,1,2}', 'DeSc') AS desc_, sort('{3,1,2}', 'ASC') AS asc_, sort('{3,1,2}') AS default_,
       sort_asc('{3,1,2}') AS sort_asc_, sort_desc('{3,1,2}') AS sort_desc_, sort('{5}', 'down') AS single;
SELECT sort('{3,1,2}', 'down');
SELECT sort('{3,NULL,2}');
SELECT '{1,2}'::int4[] + 3 AS push, '{1,2}'::int4[] + '{2,1}'::int4[] AS concat, intarray_del_elem('{1,2,1,3}', 1) AS del,
       intarray_del_elem('{}', 1) AS del_empty, intset_union_elem('{3,1}', 2) AS union_elem, '{3,1}'::int4[] | 3 AS union_dup,
       intset_subtract('{5,3,3,1}', '{3,4}') AS subtract, '{5,3,3,1}'::int4[] - '{3,4}'::int4[] AS op_subtract;
-- An array with a null bitmap but no NULL element is accepted.
CREATE TABLE bitmapped (a int4[]);
INSERT INTO bitmapped VALUES (ARRAY[3,NULL,1]);
UPDATE bitmapped SET a[2] = 2;
SELECT a, _iarr_contains(a, '{2}') AS bitmap_ok, sort(a) AS bitmap_sort, a @@ '3&2' AS bitmap_query FROM bitmapped;
DROP TABLE bitmapped;
SELECT _iarr_contains('{1,NULL}', '{1}');

-- query_int: syntax, precedence and output.
SELECT q, q::query_int AS stored FROM (VALUES ('1&(2|!3)'), ('!(1&2)'), ('1|2|3'), ('1&2|3'), ('1|2&3'), ('(1|2)&3'),
  ('!!1'), ('!(1|2)'), ('  1 &  2  '), ('-5'), ('-2147483648'), ('08'), ('0010'), ('!!!!!!!!!!!!!!!!1')) AS v(q);
SELECT '1 2'::query_int;
SELECT ''::query_int;
SELECT '()'::query_int;
SELECT '(1'::query_int;
SELECT '1)'::query_int;
SELECT E'1\t&2'::query_int;
SELECT '2147483648'::query_int;
SELECT '1234567890123456'::query_int;
SELECT '-'::query_int;
SELECT '!!!!!!!!!!!!!!!!!1'::query_int;
SELECT querytree('1'::query_int);
-- Matching arrays against queries.
SELECT a, q, boolop(a, q::query_int) AS boolop_, rboolop(q::query_int, a) AS rboolop_, a @@ q::query_int AS op,
       q::query_int ~~ a AS rop
FROM (VALUES ('{1,2}'::int4[], '1&!3'), ('{1,2}', '3'), ('{}', '!1'), ('{3,2,1,2}', '1&(2|!3)'), ('{1,3}', '1&(2|!3)'),
             ('{1}', '1&(2|!3)'), ('{8}', '08')) AS v(a, q);
SELECT boolop('{1,NULL}', '1');

-- The range-compressed GiST class: every indexed operator answers through the
-- index as a sequential scan does, over inner keys folded into ranges.
CREATE TABLE arrs (id int, a int4[]);
INSERT INTO arrs SELECT i, ARRAY(SELECT (i * 7 + k * k * 13) % 600 FROM generate_series(1, 1 + i % 12) AS k)
  FROM generate_series(1, 2500) AS i;
INSERT INTO arrs VALUES (2501, '{}'), (2502, '{5}'), (2503, '{3,1,3}');
CREATE TABLE aq (q int4[], qq query_int);
INSERT INTO aq VALUES ('{7,20}', '7&20'), ('{1,3}', '1|3'), ('{}', '!5'), ('{100}', '100&!113'),
  ((SELECT a FROM arrs WHERE id = 77), '(77|90)&!3'), ('{5}', '5'), ('{1,3,3}', '!(1|3)');
CREATE VIEW arr_ops AS
  SELECT q::text AS q, 'overlap' AS op, array_agg(id ORDER BY id) AS ids FROM aq, arrs WHERE a && q GROUP BY q
  UNION ALL SELECT q::text, 'same', array_agg(id ORDER BY id) FROM aq, arrs WHERE a = q GROUP BY q
  UNION ALL SELECT q::text, 'contains', array_agg(id ORDER BY id) FROM aq, arrs WHERE a @> q GROUP BY q
  UNION ALL SELECT q::text, 'contained', array_agg(id ORDER BY id) FROM aq, arrs WHERE a <@ q GROUP BY q
  UNION ALL SELECT q::text, 'old_contains', array_agg(id ORDER BY id) FROM aq, arrs WHERE a @ q GROUP BY q
  UNION ALL SELECT q::text, 'old_contained', array_agg(id ORDER BY id) FROM aq, arrs WHERE a ~ q GROUP BY q
  UNION ALL SELECT qq::text, 'query', array_agg(id ORDER BY id) FROM aq, arrs WHERE a @@ qq GROUP BY qq::text;
SET enable_mergejoin = off;
SET enable_hashjoin = off;
CREATE TEMP TABLE arr_seq AS SELECT * FROM arr_ops;
CREATE INDEX arrs_gist ON arrs USING gist (a);
SET enable_seqscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT id FROM aq, arrs WHERE a @@ qq;
CREATE TEMP TABLE arr_idx AS SELECT 'range'::text AS class, * FROM arr_ops;
-- The signature class and GIN answer the same.
DROP INDEX arrs_gist;
CREATE INDEX arrs_big ON arrs USING gist (a gist__iarrbig_ops);
EXPLAIN (COSTS OFF) SELECT id FROM aq, arrs WHERE a <@ q;
INSERT INTO arr_idx SELECT 'signature', * FROM arr_ops;
DROP INDEX arrs_big;
CREATE INDEX arrs_gin ON arrs USING gin (a gin__iarr_ops);
EXPLAIN (COSTS OFF) SELECT id FROM aq, arrs WHERE a @@ qq;
INSERT INTO arr_idx SELECT 'gin', * FROM arr_ops;
DROP INDEX arrs_gin;
RESET enable_seqscan;
RESET enable_material;
RESET enable_mergejoin;
RESET enable_hashjoin;
SELECT op, count(*) AS queries_answered, sum(array_length(ids, 1)) AS rows_found FROM arr_seq GROUP BY op ORDER BY op;
SELECT c.class, (SELECT count(*) FROM
  ((SELECT * FROM arr_seq EXCEPT SELECT q, op, ids FROM arr_idx WHERE class = c.class)
   UNION ALL (SELECT q, op, ids FROM arr_idx WHERE class = c.class EXCEPT SELECT * FROM arr_seq)) AS d) AS differences
FROM (VALUES ('range'), ('signature'), ('gin')) AS c(class);
-- 199 distinct elements are indexed; 200 are refused, never indexed wrongly.
CREATE INDEX arrs_gist ON arrs USING gist (a);
SET enable_seqscan = off;
INSERT INTO arrs SELECT 3000, ARRAY(SELECT generate_series(1, 199)) || ARRAY[1, 2];
INSERT INTO arrs SELECT 3001, ARRAY(SELECT generate_series(1, 200));
SELECT id FROM arrs WHERE a @> '{150,199}' ORDER BY id;
-- The signature class takes arrays of any size.
DROP INDEX arrs_gist;
CREATE INDEX arrs_big ON arrs USING gist (a gist__iarrbig_ops);
INSERT INTO arrs SELECT 3001, ARRAY(SELECT generate_series(1, 200));
SELECT id FROM arrs WHERE a @> '{150,200}' ORDER BY id;
RESET enable_seqscan;
DROP VIEW arr_ops;
DROP TABLE arrs, aq, arr_seq, arr_idx;

-- Through GIN the operators answer as the table does on random data: with
-- fast update on (rows still pending) and off, and under a work_mem small
-- enough for lossy pages.
SELECT setseed(0.157);
CREATE TABLE iar (id int, v int4[]) WITH (fillfactor = 10);
CREATE FUNCTION iar_val(int) RETURNS int4[] LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL
         ELSE (SELECT coalesce(array_agg((random() * 60)::int), '{}') FROM generate_series(1, (random() * 5)::int + $1 * 0)) END
$$;
INSERT INTO iar SELECT g, iar_val(g) FROM generate_series(1, 20000) g;
CREATE TABLE iarq (qid int, op text, q int4[], qq query_int);
INSERT INTO iarq
  SELECT g, (ARRAY['&&', '@>', '<@', '=', '@@'])[1 + g % 5],
         CASE WHEN g % 5 = 2 THEN (SELECT array_agg((random() * 60)::int) FROM generate_series(1, 8 + g * 0))
              WHEN g % 5 = 3 AND g % 2 = 0 THEN (SELECT v FROM iar WHERE id = g * 37)
              WHEN g % 11 = 0 THEN '{}'
              ELSE (SELECT array_agg((random() * 60)::int) FROM generate_series(1, 1 + g % 3)) END,
         (CASE g % 3 WHEN 0 THEN (random() * 60)::int || '&' || (random() * 60)::int
                     WHEN 1 THEN (random() * 60)::int || '|!' || (random() * 60)::int
                     ELSE '!' || (random() * 60)::int END)::query_int
  FROM generate_series(1, 60) g;
CREATE INDEX iar_on ON iar USING gin (v gin__iarr_ops) WITH (fastupdate = on);
CREATE INDEX iar_off ON iar USING gin (v gin__iarr_ops) WITH (fastupdate = off);
INSERT INTO iar SELECT g, iar_val(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION iar_answers() RETURNS TABLE (qid int, n text) LANGUAGE sql AS $$
  SELECT q.qid, CASE q.op
    WHEN '&&' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM iar r WHERE r.v && q.q)
    WHEN '@>' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM iar r WHERE r.v @> q.q)
    WHEN '<@' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM iar r WHERE r.v <@ q.q)
    WHEN '=' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM iar r WHERE r.v = q.q)
    ELSE (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM iar r WHERE r.v @@ q.qq) END
  FROM iarq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE iar_by_table AS SELECT * FROM iar_answers();
RESET enable_bitmapscan;
SELECT q.op, count(*) AS queries, sum(CASE WHEN t.n NOT LIKE '0/%' THEN 1 ELSE 0 END) AS with_rows
  FROM iarq q JOIN iar_by_table t USING (qid) GROUP BY q.op ORDER BY q.op;
CREATE FUNCTION iar_mismatches() RETURNS TABLE (qid int, by_index text, by_table text) LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM iar_answers() i JOIN iar_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX iar_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT iar_mismatches() AS pending_list_in_use;
SELECT qx_stat_get_xact_numscans('iar_on'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT iar_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX iar_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT iar_mismatches() AS no_pending_list;
SELECT qx_stat_get_xact_numscans('iar_off'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT iar_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION iar_mismatches();
DROP FUNCTION iar_answers();
DROP FUNCTION iar_val(int);
DROP TABLE iar, iarq, iar_by_table;

DROP EXTENSION iarr;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone
FROM catalog_before;
