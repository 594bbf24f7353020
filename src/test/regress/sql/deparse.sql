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
