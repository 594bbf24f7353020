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
