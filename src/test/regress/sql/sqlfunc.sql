--
-- SQL-language functions: result checks, parameter names, snapshots,
-- error context lines, polymorphism and set results
--
CREATE TABLE sf_log (a int4);
CREATE TABLE sf_pair (a int4, b int4);
-- The final statement against the declared result
CREATE FUNCTION sf_ins_int() RETURNS integer AS $$ INSERT INTO sf_log VALUES (1) $$ LANGUAGE sql;
CREATE FUNCTION sf_ins_void() RETURNS void AS $$ INSERT INTO sf_log VALUES (1) $$ LANGUAGE sql;
SELECT sf_ins_void() IS NULL AS is_null;
SELECT count(*) AS logged FROM sf_log;
CREATE FUNCTION sf_two_cols() RETURNS integer AS $$ SELECT 1, 2 $$ LANGUAGE sql;
CREATE FUNCTION sf_text_col() RETURNS integer AS $$ SELECT 'x'::text $$ LANGUAGE sql;
CREATE FUNCTION sf_row_long() RETURNS sf_pair AS $$ SELECT 1, 2, 3 $$ LANGUAGE sql;
CREATE FUNCTION sf_row_text() RETURNS sf_pair AS $$ SELECT 1, 'x'::text $$ LANGUAGE sql;
CREATE FUNCTION sf_row_short() RETURNS sf_pair AS $$ SELECT 1 $$ LANGUAGE sql;
CREATE FUNCTION sf_row_ok() RETURNS sf_pair AS $$ SELECT 1, 2 $$ LANGUAGE sql;
SELECT (sf_row_ok()).b AS b;
CREATE FUNCTION sf_record() RETURNS record AS $$ SELECT 1, 'x'::text $$ LANGUAGE sql;
SELECT * FROM sf_record() AS r(n int4, t text);
CREATE FUNCTION sf_returning(int4) RETURNS int4 AS $$ INSERT INTO sf_log VALUES ($1) RETURNING a + 1 $$ LANGUAGE sql;
SELECT sf_returning(41) AS forty_two;
-- No row gives null; extra rows are ignored
CREATE FUNCTION sf_none() RETURNS int4 AS $$ SELECT a FROM sf_log WHERE a < 0 $$ LANGUAGE sql;
CREATE FUNCTION sf_first() RETURNS int4 AS $$ SELECT 5 UNION ALL SELECT 6 $$ LANGUAGE sql;
SELECT sf_none() IS NULL AS none_is_null, sf_first() AS first_row;
-- Names in the body: a table column wins; qualified names, $n and fields
INSERT INTO sf_pair VALUES (10, 20);
CREATE FUNCTION sf_names(a int4, b int4) RETURNS int4 AS $$ SELECT a FROM sf_pair $$ LANGUAGE sql;
CREATE FUNCTION sf_qual(a int4, b int4) RETURNS int4 AS $$ SELECT sf_qual.a FROM sf_pair $$ LANGUAGE sql;
CREATE FUNCTION sf_dollar(a int4, b int4) RETURNS int4 AS $$ SELECT $2 $$ LANGUAGE sql;
CREATE FUNCTION sf_field(p sf_pair) RETURNS int4 AS $$ SELECT p.b $$ LANGUAGE sql;
CREATE FUNCTION sf_qual_field(p sf_pair) RETURNS int4 AS $$ SELECT sf_qual_field.p.a $$ LANGUAGE sql;
SELECT sf_names(1, 2) AS column_wins, sf_qual(1, 2) AS qualified, sf_dollar(1, 2) AS second,
       sf_field(ROW(3, 4)::sf_pair) AS field, sf_qual_field(ROW(3, 4)::sf_pair) AS qualified_field;
-- A volatile body sees its own changes; read-only and transaction statements are refused
CREATE FUNCTION sf_count_after(int4) RETURNS int8 AS $$
  INSERT INTO sf_log VALUES ($1);
  SELECT count(*) FROM sf_log WHERE a = $1
$$ LANGUAGE sql;
SELECT sf_count_after(77) AS seen_own_insert;
CREATE FUNCTION sf_stable_ins() RETURNS int4 STABLE AS $$ INSERT INTO sf_log VALUES (1); SELECT 1 $$ LANGUAGE sql;
SELECT sf_stable_ins();
CREATE FUNCTION sf_begin() RETURNS int4 AS $$ BEGIN; SELECT 1 $$ LANGUAGE sql;
SELECT sf_begin();
-- The context line names the statement of the body
CREATE FUNCTION sf_div(int4) RETURNS int4 AS $$ SELECT 1; SELECT 1 / $1 $$ LANGUAGE sql;
SELECT sf_div(0);
-- Polymorphic arguments and results
CREATE FUNCTION sf_same(anyelement) RETURNS anyelement AS $$ SELECT $1 $$ LANGUAGE sql;
SELECT sf_same(7) AS int_value, sf_same('seven'::text) AS text_value;
-- Set results in FROM and in a target list
CREATE FUNCTION sf_rows(int4) RETURNS SETOF int4 AS $$ SELECT a FROM sf_log WHERE a >= $1 ORDER BY a $$ LANGUAGE sql;
SELECT * FROM sf_rows(41);
SELECT sf_rows(41) AS r;
SELECT x, (SELECT count(*) FROM sf_rows(x)) AS n FROM (VALUES (1), (42), (100)) v(x);
CREATE FUNCTION sf_pairs() RETURNS SETOF sf_pair AS $$ SELECT a, b FROM sf_pair UNION ALL SELECT 1, 2 $$ LANGUAGE sql;
SELECT * FROM sf_pairs() ORDER BY a;
-- An abandoned lazy call: LIMIT stops it part way
SELECT sf_rows(0) AS r LIMIT 2;
-- Set-returning SQL functions in FROM are planned as their body when they
-- may be: stable or immutable, not strict, no volatile argument, and for a
-- record result only with matching column types.
CREATE TABLE sf_wide (a int4 PRIMARY KEY, b text);
INSERT INTO sf_wide SELECT g, 'v' || g::text FROM generate_series(1, 1000) g;
ANALYZE sf_wide;
CREATE FUNCTION sf_range(lo int4) RETURNS SETOF sf_wide STABLE AS
  'SELECT * FROM sf_wide WHERE a >= lo AND a < lo + 3' LANGUAGE sql;
CREATE FUNCTION sf_range_v(lo int4) RETURNS SETOF sf_wide VOLATILE AS
  'SELECT * FROM sf_wide WHERE a >= lo AND a < lo + 3' LANGUAGE sql;
CREATE FUNCTION sf_range_s(lo int4) RETURNS SETOF sf_wide STABLE STRICT AS
  'SELECT * FROM sf_wide WHERE a >= lo AND a < lo + 3' LANGUAGE sql;
CREATE FUNCTION sf_rec(lo int4) RETURNS SETOF record STABLE AS
  'SELECT a, b FROM sf_wide WHERE a = lo' LANGUAGE sql;
CREATE FUNCTION sf_keys(lo int4) RETURNS SETOF int4 STABLE AS
  'SELECT a FROM sf_wide WHERE a BETWEEN lo AND lo + 1' LANGUAGE sql;
EXPLAIN (COSTS OFF) SELECT * FROM sf_range(10);
SELECT * FROM sf_range(10);
EXPLAIN (COSTS OFF) SELECT * FROM sf_range_v(10);
EXPLAIN (COSTS OFF) SELECT * FROM sf_range_s(10);
EXPLAIN (COSTS OFF) SELECT * FROM sf_range((random() * 0)::int4 + 10);
SELECT * FROM sf_range_v(10) UNION ALL SELECT * FROM sf_range_s(10) UNION ALL SELECT * FROM sf_range((random() * 0)::int4 + 10);
EXPLAIN (COSTS OFF) SELECT * FROM sf_rec(5) AS r(a int4, b text);
SELECT * FROM sf_rec(5) AS r(a int4, b text);
EXPLAIN (COSTS OFF) SELECT * FROM sf_rec(5) AS r(a int4, b varchar);
SELECT * FROM sf_rec(5) AS r(a int4, b varchar);
EXPLAIN (COSTS OFF) SELECT * FROM sf_keys(7);
SELECT * FROM sf_keys(7);
-- A parameter taken from the outer query: the body becomes a correlated subquery.
SELECT t.a FROM sf_wide t WHERE t.a < 5 AND t.a IN (SELECT a FROM sf_range(t.a - 1)) ORDER BY 1;
-- Bodies that give one row from their parameters alone are evaluated without an
-- executor per call; each row of this table must read the same as the body run
-- as a query (the sf_q forms, whose FROM keeps them queries).
CREATE FUNCTION sfs_inc(int4) RETURNS int4 AS 'SELECT $1 + 1 LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_q_inc(int4) RETURNS int4 AS 'SELECT $1 + 1 FROM (VALUES (1)) v LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_cat(text) RETURNS text AS 'SELECT $1 || ''!'' LIMIT 1' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION sfs_q_cat(text) RETURNS text AS 'SELECT $1 || ''!'' FROM (VALUES (1)) v LIMIT 1' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION sfs_none(int4) RETURNS int4 AS 'SELECT $1 LIMIT 0' LANGUAGE sql;
CREATE FUNCTION sfs_skip(int4) RETURNS int4 AS 'SELECT $1 OFFSET 1' LANGUAGE sql;
CREATE FUNCTION sfs_pos(int4) RETURNS int4 AS 'SELECT $1 WHERE $1 > 0 LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_strict(int4) RETURNS int4 STRICT AS 'SELECT coalesce($1, -1) LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_lax(int4) RETURNS int4 AS 'SELECT coalesce($1, -1) LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_same(anyelement) RETURNS anyelement AS 'SELECT $1 LIMIT 1' LANGUAGE sql;
SELECT x, sfs_inc(x), sfs_q_inc(x), sfs_none(x), sfs_skip(x), sfs_pos(x), sfs_strict(x), sfs_lax(x), sfs_same(x),
       sfs_cat(x::text), sfs_q_cat(x::text), sfs_same(x::text)
  FROM (VALUES (-2), (0), (1), (2147483646), (NULL)) v(x) ORDER BY x;
-- bodies with a sub-select, correlated to the parameter or not, stay queries
CREATE FUNCTION sfs_sub(int4) RETURNS int4 AS 'SELECT (SELECT max(v) FROM (VALUES ($1), ($1 + 1)) t(v)) LIMIT 1' LANGUAGE sql;
CREATE FUNCTION sfs_init(int4) RETURNS int4 AS 'SELECT $1 + (SELECT 1) LIMIT 1' LANGUAGE sql;
SELECT x, sfs_sub(x), sfs_init(x) FROM (VALUES (-2), (0), (NULL)) v(x) ORDER BY x;
DROP FUNCTION sfs_sub(int4);
DROP FUNCTION sfs_init(int4);
-- errors name the function's statement, the first time and later alike
CREATE FUNCTION sfs_div(int4) RETURNS int4 AS 'SELECT 10 / $1 LIMIT 1' LANGUAGE sql;
SELECT sfs_div(0);
SELECT sfs_div(x) FROM (VALUES (5), (0)) v(x);
SELECT sfs_inc(2147483647);
-- a volatile body advances the command counter and takes a new snapshot per
-- call, which a stable function called from it reads with
CREATE TABLE sfs_seen (n int8);
CREATE FUNCTION sfs_count() RETURNS int8 STABLE AS 'SELECT count(*) FROM sfs_seen' LANGUAGE sql;
CREATE FUNCTION sfs_count_v(int4) RETURNS int8 AS 'SELECT sfs_count() + $1 - $1 LIMIT 1' LANGUAGE sql;
INSERT INTO sfs_seen SELECT sfs_count_v(g) FROM generate_series(1, 3) g;
SELECT n FROM sfs_seen ORDER BY n;
DROP TABLE sfs_seen CASCADE;
DROP FUNCTION sfs_count_v(int4);
DROP FUNCTION sfs_inc(int4);
DROP FUNCTION sfs_q_inc(int4);
DROP FUNCTION sfs_cat(text);
DROP FUNCTION sfs_q_cat(text);
DROP FUNCTION sfs_none(int4);
DROP FUNCTION sfs_skip(int4);
DROP FUNCTION sfs_pos(int4);
DROP FUNCTION sfs_strict(int4);
DROP FUNCTION sfs_lax(int4);
DROP FUNCTION sfs_same(anyelement);
DROP FUNCTION sfs_div(int4);
