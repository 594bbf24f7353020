-- Record text input and output, through a table's row type
CREATE TABLE rec_it (a int, b text);
SELECT ' ( 1 , x )'::rec_it AS spaced, (' ( 1 , x )'::rec_it).b = ' x ' AS keeps_spaces;
SELECT '(1)'::rec_it;
SELECT '(1,x,y)'::rec_it;
SELECT '(1,x) y'::rec_it;
SELECT '1,x)'::rec_it;
SELECT '(1,"x'::rec_it;
CREATE TABLE rec_ti (a text, b int);
SELECT ROW('', NULL)::rec_ti AS r, ('("",)'::rec_ti).a = '' AS empty_text, ('("",)'::rec_ti).b IS NULL AS b_null,
       '(,)'::rec_ti AS nulls;
SELECT ROW(1, 'a "q" \b (c), d')::rec_it AS quoted;
SELECT '(2,"a""b")'::rec_it AS doubled, '(3,a\,b)'::rec_it AS escaped_comma;
SELECT '(1,x)'::record;
-- Comparison of composite values
SELECT a > b AS null_sorts_last, a = a AS nulls_equal FROM (SELECT ROW(1, NULL::int) AS a, ROW(1, 2) AS b) s;
SELECT a < b AS lt, a = b AS eq FROM (SELECT ROW(1, 2) AS a, ROW(2, 2, 3) AS b) s;
SELECT a = b FROM (SELECT ROW(1, 2) AS a, ROW(1, 2, 3) AS b) s;
SELECT a < b FROM (SELECT ROW(1, 2) AS a, ROW(1, 'x'::text) AS b) s;
SELECT x, count(*) FROM (VALUES ('(1,a)'::rec_it), ('(1,a)'), ('(2,a)')) v(x) GROUP BY x ORDER BY x;
SELECT r FROM (VALUES ('(2,a)'::rec_it), ('(1,b)'), ('(1,)'), ('(1,a)')) v(r) ORDER BY r;
-- Pseudo-types
SELECT 'x'::void AS v;
SELECT 'x'::trigger;
SELECT 'x'::qx_node_tree;
SELECT any_in('x');
SELECT 'x'::anyrange;
-- A row stored inside a row holds its wide values itself, not pointers into
-- the storage of the table they came from: they stay readable once it is gone.
CREATE TABLE rec_wide_src (t text);
INSERT INTO rec_wide_src SELECT string_agg(md5(i::text), '') FROM generate_series(1, 500) i;
CREATE TABLE rec_wide (r rec_it);
INSERT INTO rec_wide SELECT ROW(7, t)::rec_it FROM rec_wide_src;
DROP TABLE rec_wide_src;
SELECT (r).a, length((r).b) AS len,
       (r).b = (SELECT string_agg(md5(i::text), '') FROM generate_series(1, 500) i) AS same FROM rec_wide;
DROP TABLE rec_wide;
