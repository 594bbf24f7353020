--
-- Deparsing: identifier quoting, name qualification, expressions with and
-- without the parenthesis flag, constants and their decorations
--
SELECT i, quote_ident(i) FROM (VALUES ('abc_1'), ('name'), ('value'), ('1abc'), ('Abc'),
  ('a b'), ('a-b'), ('caf' || chr(233)), ('between'), ('left'), ('select'), ('user'), ('a"b')) AS q(i);
SET quote_all_identifiers = on;
SELECT quote_ident('abc');
RESET quote_all_identifiers;

CREATE TABLE dp_n (a int, b int, c int, x int, col varchar);
-- Each stored expression read back without and with pretty flags.
CREATE TABLE dp_e (e1 int, e2 bool, e3 text, e4 int, e5 int, e6 int, e7 bool, e8 bool, e9 bool);
CREATE RULE "_RETURN" AS ON SELECT TO dp_e DO INSTEAD
  SELECT a + b * c AS e1, x IS NULL AS e2, col::text AS e3, a - b - c AS e4,
         a - (b - c) AS e5, (a + b) * c AS e6, a > 0 AND (b > 0 OR c > 0) AS e7,
         a > 0 AND b > 0 OR c > 0 AS e8, NOT a > 0 AND b > 0 AS e9
  FROM dp_n;
SELECT qx_get_viewdef('dp_e'::regclass);
SELECT qx_get_viewdef('dp_e'::regclass, true);

-- Constants: a label only where the parser would infer another type.
CREATE TABLE dp_c (k1 int, k2 int, k3 bigint, k4 numeric, k5 numeric(3,1), k6 numeric,
  k7 float8, k8 int, k9 varchar(10), k10 text, k11 bool, k12 bit(3));
CREATE RULE "_RETURN" AS ON SELECT TO dp_c DO INSTEAD
  SELECT 42 AS k1, -1 AS k2, 42::int8 AS k3, 1.5 AS k4, 1.5::numeric(3,1) AS k5,
         10::numeric AS k6, 'NaN'::float8 AS k7, NULL::int AS k8,
         'abc'::varchar(10) AS k9, 'it''s'::text AS k10, true AS k11, B'101' AS k12;
SELECT qx_get_viewdef('dp_c'::regclass, true);

-- Sub-links, CASE, ARRAY forms, COALESCE and friends.
CREATE TABLE dp_s (s1 bool, s2 bool, s3 bool, s4 int, s5 int[], s6 text, s7 int[], s8 int, s9 int, s10 int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_s DO INSTEAD
  SELECT x IN (SELECT a FROM dp_n) AS s1, x < ALL (SELECT b FROM dp_n) AS s2,
         EXISTS (SELECT 1 FROM dp_n) AS s3, (SELECT max(a) FROM dp_n) AS s4,
         ARRAY(SELECT a FROM dp_n) AS s5, CASE WHEN x > 0 THEN 'p' END AS s6,
         ARRAY[]::int[] AS s7, COALESCE(a, b) AS s8, NULLIF(a, b) AS s9,
         GREATEST(a, b, c) AS s10
  FROM dp_n;
SELECT qx_get_viewdef('dp_s'::regclass);

-- A table hidden by an equally named temporary table prints qualified.
CREATE TABLE dp_h (a int);
CREATE TEMP TABLE dp_h (a int);
CREATE TABLE dp_q (a int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_q DO INSTEAD SELECT a FROM public.dp_h;
SELECT qx_get_viewdef('dp_q'::regclass);
-- A table named like a WITH item prints qualified.
CREATE TABLE dp_w (a int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_w DO INSTEAD
  WITH dp_n AS (SELECT 1 AS a) SELECT dp_n.a FROM dp_n, public.dp_n p WHERE p.a = dp_n.a;
SELECT qx_get_viewdef('dp_w'::regclass);
-- Variadic calls, array and row comparisons, a scalar sub-select.
CREATE FUNCTION dp_var(VARIADIC a int[]) RETURNS int LANGUAGE sql AS 'SELECT $1[1]';
CREATE TABLE dp_f (f1 int, f2 int, f3 bool, f4 bool, f5 int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_f DO INSTEAD
  SELECT dp_var(1, 2) AS f1, dp_var(VARIADIC ARRAY[3]) AS f2, a = ANY (ARRAY[1, 2]) AS f3,
         ROW(a, b) < ROW(3, 4) AS f4, (SELECT max(x) FROM dp_n) AS f5
  FROM dp_n;
SELECT qx_get_viewdef('dp_f'::regclass);
SELECT qx_get_viewdef('dp_f'::regclass, true);

-- Clauses of a SELECT: DISTINCT ON, GROUP BY, HAVING, ORDER BY directions, OFFSET and LIMIT.
CREATE TABLE dp_g (a int, n bigint);
CREATE RULE "_RETURN" AS ON SELECT TO dp_g DO INSTEAD
  SELECT DISTINCT ON (a) a, count(*) AS n FROM dp_n GROUP BY a, 1 HAVING count(*) > 1
  ORDER BY a DESC, 2 NULLS FIRST OFFSET 2 LIMIT 5;
SELECT qx_get_viewdef('dp_g'::regclass);

-- Rule actions: INSERT ... SELECT, UPDATE ... FROM, DELETE ... USING; a recursive WITH query.
CREATE TABLE dp_log (a int, b text);
CREATE RULE dp_r1 AS ON INSERT TO dp_n DO ALSO
  INSERT INTO dp_log SELECT new.a, l.b FROM dp_log l WHERE l.a = new.a;
CREATE RULE dp_r2 AS ON UPDATE TO dp_n DO ALSO
  UPDATE dp_log SET b = 'changed' FROM dp_h WHERE dp_log.a = old.a AND dp_h.a = new.a;
CREATE RULE dp_r3 AS ON DELETE TO dp_n DO ALSO
  DELETE FROM dp_log USING dp_h WHERE dp_log.a = old.a AND dp_h.a = dp_log.a;
SELECT rulename, qx_get_ruledef(oid) FROM qx_rewrite WHERE rulename LIKE 'dp\_r_' ORDER BY rulename;
SELECT qx_get_ruledef(oid, true) FROM qx_rewrite WHERE rulename = 'dp_r1';
CREATE TABLE dp_cte (a int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_cte DO INSTEAD
  WITH RECURSIVE r(a) AS (SELECT 1 UNION ALL SELECT a + 1 FROM r WHERE a < 3) SELECT a FROM r;
SELECT qx_get_viewdef('dp_cte'::regclass);
SELECT qx_get_viewdef('dp_cte'::regclass, true);
-- Functions in FROM: always an alias, and a column definition list for a record result.
CREATE FUNCTION dp_rec() RETURNS SETOF record LANGUAGE sql AS 'SELECT 1, ''a''::text';
CREATE TABLE dp_fn (a int, b text, g int);
CREATE RULE "_RETURN" AS ON SELECT TO dp_fn DO INSTEAD
  SELECT f.a, f.b, g FROM dp_rec() AS f(a int, b text), generate_series(1, 3) AS g;
SELECT qx_get_viewdef('dp_fn'::regclass);
