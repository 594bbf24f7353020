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
