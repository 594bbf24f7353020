CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION floatspan;

-- Values print back with the significant digits they were written with.
SELECT t, t::floatspan AS value, floatspan_lower(t::floatspan) AS lower, floatspan_upper(t::floatspan) AS upper
FROM (VALUES ('6.50'), ('100'), ('100.0'), ('1e2'), ('0.0010'), ('5(+-)0.3'), ('5''+-''0.3'), ('..7'), ('5..'),
             ('1.2345678'), ('-12.5'), ('0'), ('0.00'), ('123456'), ('99999'), ('50'), ('0.01'), ('-007.10'),
             ('12.340e-3'), ('<5 .. ~7'), ('1 .. ~2'), ('1 ... 2'), ('1..2'), ('~3'), ('>-0.5'), ('2 .. 2'),
             ('12345'), ('-12345'), ('0.00012'), ('1.5E+01'), ('1.' || repeat('1', 130))) AS v(t);
-- The deviation form drops a mark written on its value.
SELECT '~5(+-)1'::floatspan AS dropped_mark;
-- Input errors.
SELECT '7 .. 5'::floatspan;
SELECT '5 5'::floatspan;
SELECT '1.'::floatspan;
SELECT '.5'::floatspan;
SELECT '5(+-)'::floatspan;
SELECT ''::floatspan;
SELECT '1.5e'::floatspan;
SELECT '<<5'::floatspan;
SELECT '1e50'::floatspan;

-- Accessors.
SELECT floatspan_center('1 .. 2') AS center, floatspan_size('1 .. 2') AS size, floatspan_size('5') AS size_single,
       floatspan_lower('..7') AS open_lower, floatspan_upper('5..') AS open_upper;

-- The total order: vaguer and approximate bounds sort as the wider interval.
SELECT a, b, floatspan_cmp(a::floatspan, b::floatspan) AS cmp
FROM (VALUES ('<5', '~5'), ('~5', '5'), ('5', '>5'), ('1 .. 2', '1.0 .. 2.0'), ('1 .. 2', '1 .. 2.0'),
             ('..5', '-100'), ('5..', '5 .. 7'), ('5', '5'), ('1 .. ~2', '1 .. 2'), ('4', '5')) AS v(a, b);
SELECT v FROM (VALUES ('5'::floatspan), ('>5'), ('<5'), ('~5'), ('5..'), ('..5'), ('5 .. 7'), ('5.0')) AS t(v) ORDER BY v;
-- Predicates, union and intersection.
SELECT '1 .. 2'::floatspan && '2 .. 3' AS overlap, '1 .. 2'::floatspan << '2 .. 3' AS left_,
       '1 .. 2'::floatspan << '2.5 .. 3' AS left_apart, '3 .. 4'::floatspan >> '1 .. 2' AS right_,
       '1 .. 3'::floatspan &< '2 .. 3' AS over_left, '1 .. 3'::floatspan &> '2 .. 3' AS over_right,
       '1 .. 5'::floatspan @> '2 .. 3' AS contains, '2 .. 3'::floatspan <@ '1 .. 5' AS contained,
       '1 .. 2'::floatspan = '1.0 .. 2.0' AS same, '1 .. 2'::floatspan <> '1.0 .. 2.0' AS different;
SELECT '1 .. 2'::floatspan @> 2 AS int_in, '1 .. 2'::floatspan @> 3 AS int_out, '1 .. 2'::floatspan @> 1.5::float4 AS f4,
       '1 .. 2'::floatspan @> 2.0000001::float8 AS f8_out;
SELECT floatspan_union('1 .. ~2', '0.5 .. 1.5') AS union_, floatspan_inter('1 .. 2', '3 .. 4') AS reversed,
       floatspan_inter('1 .. 3.0', '2 .. 4') AS inter;

-- GiST: strategies 1 to 8 answer through the index as a sequential scan does.
CREATE TABLE spans (id int, s floatspan);
INSERT INTO spans SELECT i, (((i * 37) % 1000)::text || ' .. ' || ((i * 37) % 1000 + i % 29)::text)::floatspan
  FROM generate_series(1, 3000) AS i;
INSERT INTO spans SELECT 3000 + i, (i * 10)::text::floatspan FROM generate_series(1, 50) AS i;
CREATE TABLE queries (q floatspan);
INSERT INTO queries VALUES ('100 .. 140'), ('500'), ('990 .. 2000'), ('..20'), ('980..'), ('37 .. 38');
INSERT INTO queries SELECT s FROM spans WHERE id IN (77, 3005);
CREATE VIEW all_ops AS
  SELECT q, 'left' AS op, array_agg(id ORDER BY id) AS ids FROM queries, spans WHERE s << q GROUP BY q
  UNION ALL SELECT q, 'over_left', array_agg(id ORDER BY id) FROM queries, spans WHERE s &< q GROUP BY q
  UNION ALL SELECT q, 'overlap', array_agg(id ORDER BY id) FROM queries, spans WHERE s && q GROUP BY q
  UNION ALL SELECT q, 'over_right', array_agg(id ORDER BY id) FROM queries, spans WHERE s &> q GROUP BY q
  UNION ALL SELECT q, 'right', array_agg(id ORDER BY id) FROM queries, spans WHERE s >> q GROUP BY q
  UNION ALL SELECT q, 'same', array_agg(id ORDER BY id) FROM queries, spans WHERE s = q GROUP BY q
  UNION ALL SELECT q, 'contains', array_agg(id ORDER BY id) FROM queries, spans WHERE s @> q GROUP BY q
  UNION ALL SELECT q, 'contained', array_agg(id ORDER BY id) FROM queries, spans WHERE s <@ q GROUP BY q;
SET enable_mergejoin = off;
SET enable_hashjoin = off;
CREATE TEMP TABLE seq_results AS SELECT q::text, op, ids FROM all_ops;
CREATE INDEX spans_gist ON spans USING gist (s);
SET enable_seqscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT id FROM queries, spans WHERE s &> q;
CREATE TEMP TABLE idx_results AS SELECT q::text, op, ids FROM all_ops;
RESET enable_seqscan;
RESET enable_material;
RESET enable_mergejoin;
RESET enable_hashjoin;
SELECT op, count(*) AS queries_answered, sum(array_length(ids, 1)) AS rows_found FROM seq_results GROUP BY op ORDER BY op;
SELECT count(*) AS differences FROM
  ((SELECT * FROM seq_results EXCEPT SELECT * FROM idx_results)
   UNION ALL (SELECT * FROM idx_results EXCEPT SELECT * FROM seq_results)) AS d;
-- The B-tree class.
CREATE INDEX spans_btree ON spans (s);
SET enable_seqscan = off;
SELECT count(*) AS btree_equal FROM spans WHERE s = '849 .. 868';
RESET enable_seqscan;

DROP VIEW all_ops;
DROP TABLE queries, spans, seq_results, idx_results;
DROP EXTENSION floatspan;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
