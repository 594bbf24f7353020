--
-- tsearch_ops: matching, document and query operators, rewriting, ranking,
-- lexeme statistics and estimates
--
SELECT d AS document, q AS query, d::tsvector @@ q::tsquery AS vq, q::tsquery @@ d::tsvector AS qv
FROM (VALUES ('abc', 'ab:*'), ('ab', 'abc:*'), ('a:1A', 'a:AB'), ('a:1A b:2', 'a:B'), ('a', 'a:B'), ('a', '!b'),
             ('a', '!a'), ('', '!a'), ('a b', ''), ('ab:1B abc:2A', 'ab:*A'), ('a b c', 'a & (x | c)'),
             ('a b c', 'a & !c')) AS v(d, q);
-- document operators
SELECT 'a b'::tsvector || 'c:1' AS c1, 'a:1 b:2'::tsvector || 'b:1 c:3' AS c2,
       'a:16000'::tsvector || 'x:500,600' AS clamped;
SELECT setweight('a:1,2C b', 'A') AS a, setweight('a:1A b:2', 'd') AS d, strip('a:1 b:2A') AS stripped,
       length('a b c'::tsvector) AS len;
SELECT setweight('a:1', 'E');
SELECT setweight('a:1', 'x');
SELECT a, b, a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt
FROM (VALUES ('b'::tsvector, 'aa'::tsvector), ('a', 'a:1'), ('a:2', 'a:1'), ('a', 'b'), ('a:1', 'a:1')) AS v(a, b);
-- ORDER BY and DISTINCT go through the B-tree class
CREATE TABLE tsv_sort (v tsvector);
INSERT INTO tsv_sort VALUES ('a:1'), ('aa'), ('b'), ('a:2'), ('b'), ('a:1');
SELECT v FROM tsv_sort ORDER BY v;
SELECT DISTINCT v FROM tsv_sort ORDER BY v;
DROP TABLE tsv_sort;
SELECT opcname, am.amname, opcdefault, opckeytype::regtype FROM qx_opclass c JOIN qx_am am ON am.oid = c.opcmethod
WHERE opcname IN ('tsvector_ops', 'tsquery_ops') ORDER BY 1, 2;
-- query operators
SELECT 'a'::tsquery && 'b' AS and_, ''::tsquery || 'a' AS or_, !! 'a & b'::tsquery AS not_, !! ''::tsquery AS not_empty,
       numnode('a & b') AS items;
SELECT a, b, a < b AS lt, a = b AS eq, a > b AS gt, tsquery_cmp(a, b) AS cmp
FROM (VALUES ('a'::tsquery, 'b'::tsquery), ('b', 'c'), ('a & b', 'b & a'), ('a:A', 'a:B')) AS v(a, b);
SELECT a, b, a @> b AS contains, a <@ b AS contained
FROM (VALUES ('a & b'::tsquery, 'a'::tsquery), ('a | b', 'b & a'), ('a:A', 'a:B'), ('a', 'a & b')) AS v(a, b);
-- rewriting with one pattern
SELECT q, p, s, ts_rewrite(q::tsquery, p::tsquery, s::tsquery) AS rewritten
FROM (VALUES ('a & b & c', 'b & c', 'x'), ('a & b & c', 'b & c', ''), ('((a & b) | c) & d', 'a & b', ''),
             ('a', 'a', ''), ('a & b', 'x', 'y'), ('a & b', 'a', 'c'), ('a | b', 'b', 'c & d')) AS v(q, p, s);
-- rewriting with the rows of a statement, in order
CREATE TABLE tsq_rules (pat tsquery, sub tsquery, n int);
INSERT INTO tsq_rules VALUES ('a', 'b', 1), (NULL, 'z', 2), ('b', 'c', 3), ('x', NULL, 4), ('', 'q', 5);
SELECT ts_rewrite('a & y'::tsquery, 'SELECT pat, sub FROM tsq_rules ORDER BY n') AS rules;
SELECT ts_rewrite('a & y'::tsquery, 'SELECT pat FROM tsq_rules');
SELECT ts_rewrite('a & y'::tsquery, 'SELECT pat::text, sub::text FROM tsq_rules');
DROP TABLE tsq_rules;
-- ranking
SELECT ts_rank('{-1,0.2,0.4,1.0}'::float4[], 'a:1 b:3', 'a & b') = ts_rank('a:1 b:3', 'a & b') AS defaults,
       ts_rank_cd('{-1,0.2,0.4,1.0}'::float4[], 'a:1 b:3', 'a & b') = ts_rank_cd('a:1 b:3', 'a & b') AS defaults_cd;
SELECT ts_rank('{0.1,0.2,0.4,1.5}'::float4[], 'a', 'a');
SELECT ts_rank_cd('{0.1,0.2,0.4,1.5}'::float4[], 'a', 'a');
SELECT ts_rank('{0.1,0.2,0.4}'::float4[], 'a', 'a');
SELECT ts_rank('{{0.1,0.2},{0.4,1.0}}'::float4[], 'a', 'a');
SELECT ts_rank('{0.1,NULL,0.4,1.0}'::float4[], 'a', 'a');
SELECT ts_rank('{0.1,0.2,0.4,1.0,7}'::float4[], 'a:1A', 'a') AS extra_ignored,
       ts_rank_cd('{0,0.2,0.4,1.0}'::float4[], 'a:1 b:2', 'a & b') AS class_weight_zero,
       ts_rank('a b', 'a & b') AS no_positions, ts_rank('a:1', 'a & a') AS self_and;
SELECT ts_rank(d, q, 1) = ts_rank(d, q) / (ln(4) / ln(2))::float4 AS rank_log2,
       abs(ts_rank_cd(d, q, 1) - ts_rank_cd(d, q) / ln(4)::float4) < 1e-6 AS cd_ln,
       ts_rank(d, q, 4) = ts_rank(d, q) AS rank_extdist_none
FROM (VALUES ('a:1 b:2 c:3'::tsvector, 'a & b'::tsquery)) AS v(d, q);
SELECT ts_rank('a:1A b:2', 'a | b') AS rank_or, ts_rank_cd('a:1 b:2 a:5', 'a & b') AS cd,
       ts_rank_cd('a:1,4 b:2', 'a & b', 32) AS cd_norm32;
-- lexeme statistics
CREATE TABLE tsv_stat (d tsvector, t text);
INSERT INTO tsv_stat VALUES ('a:1,2 b', 'x'), ('b:3A c', 'y'), (NULL, 'z'), ('', 'w');
SELECT * FROM ts_stat('SELECT d FROM tsv_stat');
SELECT * FROM ts_stat('SELECT d FROM tsv_stat', 'A');
SELECT * FROM ts_stat('SELECT d FROM tsv_stat', 'x');
SELECT * FROM ts_stat('SELECT d FROM tsv_stat WHERE false');
SELECT * FROM ts_stat('SELECT t FROM tsv_stat');
SELECT * FROM ts_stat('SELECT d, d FROM tsv_stat');
DROP TABLE tsv_stat;
-- estimates after ANALYZE: a lexeme in a tenth of the rows, an absent one, an all-null column
CREATE TABLE tsv_est (d tsvector, n tsvector);
INSERT INTO tsv_est SELECT ('w' || (g % 10)::text || ' x' || (g % 1000)::text || ' common')::tsvector, NULL
FROM generate_series(1, 10000) g;
ANALYZE tsv_est;
SELECT count(*) FROM tsv_est WHERE d @@ 'w3';
EXPLAIN (COSTS ON) SELECT * FROM tsv_est WHERE d @@ 'w3';
EXPLAIN SELECT * FROM tsv_est WHERE d @@ 'w3 & common';
EXPLAIN SELECT * FROM tsv_est WHERE n @@ 'w3';
DROP TABLE tsv_est;
