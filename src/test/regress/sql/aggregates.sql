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
