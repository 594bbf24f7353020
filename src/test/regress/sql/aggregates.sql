--
-- Aggregates: plain, grouped by hashing, strict transitions, DISTINCT and ORDER BY inputs, HAVING
--
CREATE TABLE agg_empty (a int4, b int4);
CREATE TABLE agg_t (g int4, a int4, b int4, s text);
INSERT INTO agg_t VALUES (1, 1, 10, 'x');
INSERT INTO agg_t VALUES (1, NULL, 20, NULL);
INSERT INTO agg_t VALUES (2, 1, NULL, 'y');
INSERT INTO agg_t VALUES (2, NULL, 5, NULL);
INSERT INTO agg_t VALUES (3, 3, 1, 'z');
-- over no rows: one row of initial values, but no groups
SELECT count(*), sum(a), max(a) FROM agg_empty;
SELECT a, count(*) FROM agg_empty GROUP BY a;
-- strict transitions skip nulls; max is seeded from the first non-null row
SELECT count(*), count(a), sum(a), max(a), min(b) FROM agg_t;
SELECT max(a) FROM agg_t WHERE g = 2 OR g = 3;
-- hashed groups; nulls of the grouping column form one group
SELECT g, count(*), sum(b) FROM agg_t GROUP BY g;
SELECT a, count(*), sum(b) FROM agg_t GROUP BY a;
-- HAVING removes groups
SELECT g, count(a) FROM agg_t GROUP BY g HAVING count(*) > 1;
SELECT g FROM agg_t GROUP BY g HAVING sum(b) IS NULL;
-- DISTINCT drops nulls before the sort for strict functions; two nulls are one duplicate otherwise
SELECT count(DISTINCT a) FROM agg_t WHERE g < 3;
SELECT array_agg(DISTINCT a) FROM agg_t WHERE g < 3;
-- ORDER BY rows whose sort key is null are kept
SELECT array_agg(a ORDER BY b) FROM agg_t;
SELECT array_agg(b ORDER BY b DESC) FROM agg_t;
-- string_agg: nulls add nothing, not even their delimiter
SELECT string_agg(s, ',') FROM agg_t;
SELECT string_agg(s, ',') FROM agg_t WHERE s IS NULL;
SELECT string_agg(s, ',' ORDER BY s DESC) FROM agg_t;
SELECT string_agg(s::bytea, '-'::bytea) FROM agg_t;
-- the same groups by sorting and by hashing; the null group sorts last
SET enable_hashagg = off;
SELECT a, count(*), sum(b), min(g) FROM agg_t GROUP BY a ORDER BY a;
SELECT g, count(a) FROM agg_t GROUP BY g HAVING count(*) > 1 ORDER BY g;
SELECT a, count(*) FROM agg_empty GROUP BY a;
RESET enable_hashagg;
SET enable_sort = off;
SELECT a, count(*), sum(b), min(g) FROM agg_t GROUP BY a ORDER BY a;
SELECT g, count(a) FROM agg_t GROUP BY g HAVING count(*) > 1 ORDER BY g;
SELECT a, count(*) FROM agg_empty GROUP BY a;
RESET enable_sort;
-- every built-in integer key type at its extremes, nulls, two keys, and int8 values of one hash value
-- (0 and 4294967297, -1 and 4294967295): hashing gives the groups that sorting gives
CREATE TABLE agg_keys (b bool, c "char", s int2, i int4, l int8, o oid);
INSERT INTO agg_keys VALUES (true, 'a', -32768, -2147483648, 0, 0), (false, 'b', 32767, 2147483647, 4294967297, 4294967295),
  (NULL, NULL, NULL, NULL, NULL, NULL), (true, 'a', -1, -1, -1, 1), (false, 'z', 0, 0, 4294967295, 2147483648),
  (true, 'b', -32768, -2147483648, -9223372036854775808, 0), (NULL, 'a', 32767, 0, 9223372036854775807, 4294967295),
  (false, 'a', -1, -1, 0, 1), (NULL, NULL, NULL, NULL, 4294967297, NULL);
CREATE VIEW agg_key_groups AS
  SELECT 'bool' AS key, string_agg(coalesce(b::text, 'null') || '=' || n, ' ' ORDER BY b) AS groups
    FROM (SELECT b, count(*) AS n FROM agg_keys GROUP BY b) g
  UNION ALL SELECT 'char', string_agg(coalesce(c::text, 'null') || '=' || n, ' ' ORDER BY c)
    FROM (SELECT c, count(*) AS n FROM agg_keys GROUP BY c) g
  UNION ALL SELECT 'int2', string_agg(coalesce(s::text, 'null') || '=' || n, ' ' ORDER BY s)
    FROM (SELECT s, count(*) AS n FROM agg_keys GROUP BY s) g
  UNION ALL SELECT 'int4', string_agg(coalesce(i::text, 'null') || '=' || n, ' ' ORDER BY i)
    FROM (SELECT i, count(*) AS n FROM agg_keys GROUP BY i) g
  UNION ALL SELECT 'int8', string_agg(coalesce(l::text, 'null') || '=' || n, ' ' ORDER BY l)
    FROM (SELECT l, count(*) AS n FROM agg_keys GROUP BY l) g
  UNION ALL SELECT 'oid', string_agg(coalesce(o::text, 'null') || '=' || n, ' ' ORDER BY o)
    FROM (SELECT o, count(*) AS n FROM agg_keys GROUP BY o) g
  UNION ALL SELECT 'int4,int8', string_agg(coalesce(i::text, 'null') || '/' || coalesce(l::text, 'null') || '=' || n, ' ' ORDER BY i, l)
    FROM (SELECT i, l, count(*) AS n FROM agg_keys GROUP BY i, l) g;
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT i, l, count(*) FROM agg_keys GROUP BY i, l;
SELECT * FROM agg_key_groups;
-- an integer key stored after a text key, whose place in the stored row is not fixed
EXPLAIN (COSTS OFF) SELECT * FROM (SELECT t, i, count(*) FROM (VALUES ('x'::text, 1), ('x', 1), ('x', 2), ('yyy', 1), (NULL, 1), (NULL, 1), ('yyy', 2)) v(t, i) GROUP BY t, i) g ORDER BY t, i;
SELECT * FROM (SELECT t, i, count(*) FROM (VALUES ('x'::text, 1), ('x', 1), ('x', 2), ('yyy', 1), (NULL, 1), (NULL, 1), ('yyy', 2)) v(t, i) GROUP BY t, i) g ORDER BY t, i;
RESET enable_sort;
SET enable_hashagg = off;
SELECT * FROM agg_key_groups;
RESET enable_hashagg;
DROP VIEW agg_key_groups;
DROP TABLE agg_keys;
-- DISTINCT and ORDER BY inputs within each sorted group
SELECT g, count(DISTINCT a), array_agg(DISTINCT a), array_agg(a ORDER BY b), array_agg(b ORDER BY a)
  FROM agg_t GROUP BY g ORDER BY g;
-- DISTINCT over each integer width, over enough rows that the sort orders the keys alone;
-- values equal only in their low bits stay apart, and two nulls are one duplicate
SELECT count(DISTINCT (v % 3)::int2), count(DISTINCT v % 100), count(DISTINCT (v % 7)::int8 * 4294967296 + 1),
       sum(DISTINCT (v % 7)::int8 * 4294967296)
  FROM generate_series(1, 1000) v;
SELECT array_agg(DISTINCT x) FROM (VALUES (4294967297::int8), (1), (NULL), (1), (NULL), (-1)) t(x);
SELECT array_agg(DISTINCT x) FROM (VALUES (1::int2), (-1::int2), (1::int2), (NULL::int2), ('-32768'::int2)) t(x);
SELECT array_agg(DISTINCT x ORDER BY x DESC) FROM (VALUES (2147483647), (-2147483648), (NULL), (2147483647)) t(x);
-- other types keep their own equality: equal texts in other memory, and the two zeros of float8
SELECT count(DISTINCT x), array_agg(DISTINCT x) FROM (VALUES (repeat('b', 2)), ('a'), (repeat('b', 2)), (NULL), ('a')) t(x);
SELECT count(DISTINCT x) FROM (VALUES (0.0::float8), ('-0'::float8), (1.5::float8), (1.5::float8)) t(x);
-- hashing gives exactly the groups that sorting gives, for keys of every kind: integers at their
-- extremes, texts under two collations, numerics equal in value but not in scale, float8 zeros and
-- NaN, arrays, nulls, several columns; more groups than the table starts with, and int8 keys that
-- all share one hash value (hi word = lo word), so that one chain holds them all
CREATE TABLE agg_kinds (s int2, i int4, l int8, t text, n numeric, f float8, a int4[]);
INSERT INTO agg_kinds
  SELECT (ARRAY[-32768, 32767, 0, -1, NULL])[v % 5 + 1]::int2,
         (ARRAY[-2147483648, 2147483647, 0, -1, NULL])[v % 5 + 1],
         CASE WHEN v % 7 = 0 THEN NULL ELSE (v % 400) * 4294967297 END,
         CASE WHEN v % 11 = 0 THEN NULL ELSE repeat(chr(97 + v % 3), v % 4) END,
         (ARRAY[1.0, 1.00, -0.5, 100, NULL])[v % 5 + 1],
         (ARRAY['0'::float8, '-0', 'NaN', 'Infinity', '-Infinity', NULL, 1.5])[v % 7 + 1],
         CASE WHEN v % 6 = 0 THEN NULL ELSE ARRAY[v % 3, v % 2] END
    FROM generate_series(1, 3000) v;
INSERT INTO agg_kinds (l) VALUES (9223372036854775807), (-9223372036854775808), (-4294967297), (-1), (-4294967296);
CREATE VIEW agg_kind_groups AS
  SELECT 'int2' AS key, s::text AS k, count(*) AS n FROM agg_kinds GROUP BY s
  UNION ALL SELECT 'int4', i::text, count(*) FROM agg_kinds GROUP BY i
  UNION ALL SELECT 'int8', l::text, count(*) FROM agg_kinds GROUP BY l
  UNION ALL SELECT 'text', t, count(*) FROM agg_kinds GROUP BY t
  UNION ALL SELECT 'text C', t COLLATE "C", count(*) FROM agg_kinds GROUP BY t COLLATE "C"
  UNION ALL SELECT 'text POSIX', t COLLATE "POSIX", count(*) FROM agg_kinds GROUP BY t COLLATE "POSIX"
  UNION ALL SELECT 'numeric', min(n::text), count(*) FROM agg_kinds GROUP BY n
  UNION ALL SELECT 'float8', min(f::text), count(*) FROM agg_kinds GROUP BY f
  UNION ALL SELECT 'int4[]', a::text, count(*) FROM agg_kinds GROUP BY a
  UNION ALL SELECT 'several', s || '/' || i || '/' || l % 5 || '/' || t || '/' || n, count(*)
    FROM agg_kinds GROUP BY s, i, l % 5, t, n
  UNION ALL SELECT 'int8,int4', l || '/' || i, count(*) FROM agg_kinds GROUP BY l, i;
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT s, i, l % 5, t, n, count(*) FROM agg_kinds GROUP BY s, i, l % 5, t, n;
CREATE TEMP TABLE agg_hashed AS SELECT * FROM agg_kind_groups;
RESET enable_sort;
SET enable_hashagg = off;
EXPLAIN (COSTS OFF) SELECT s, i, l % 5, t, n, count(*) FROM agg_kinds GROUP BY s, i, l % 5, t, n;
CREATE TEMP TABLE agg_sorted AS SELECT * FROM agg_kind_groups;
RESET enable_hashagg;
-- every kind's group count and row total, and nothing that only one of the two ways gave
SELECT key, count(*) AS groups, sum(n) AS total FROM agg_sorted GROUP BY key ORDER BY key;
SELECT 'only hashed' AS side, * FROM (SELECT * FROM agg_hashed EXCEPT ALL SELECT * FROM agg_sorted) d
  UNION ALL SELECT 'only sorted', * FROM (SELECT * FROM agg_sorted EXCEPT ALL SELECT * FROM agg_hashed) d;
-- the kinds whose equality is not their text's: one group for 1.0 and 1.00, one for both zeros, one NaN
SELECT key, k, n FROM agg_hashed WHERE key IN ('numeric', 'float8') ORDER BY key, k;
DROP TABLE agg_hashed, agg_sorted;
DROP VIEW agg_kind_groups;
DROP TABLE agg_kinds;
-- counts advanced inline by hashed grouping stop where the count's own step does: the largest
-- count is reached, one more is refused with the step's error
CREATE AGGREGATE agg_near_max_count (*) (sfunc = int8inc, stype = int8, initcond = '9223372036854775806');
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT * FROM (SELECT k, agg_near_max_count(*), count(*) FROM (VALUES (1), (2), (3)) v(k) GROUP BY k) g ORDER BY k;
SELECT * FROM (SELECT k, agg_near_max_count(*), count(*) FROM (VALUES (1), (2), (3)) v(k) GROUP BY k) g ORDER BY k;
SELECT * FROM (SELECT k, agg_near_max_count(*), count(*) FROM (VALUES (1), (2), (2)) v(k) GROUP BY k) g ORDER BY k;
RESET enable_sort;
DROP AGGREGATE agg_near_max_count (*);
-- aggregate syntax on a plain function, and calls no aggregate takes
SELECT now(*);
SELECT abs(1 ORDER BY 1);
SELECT count();
SELECT agg_nosuch(1 ORDER BY 1, 2);
SELECT agg_nosuch(1 ORDER BY 1);
