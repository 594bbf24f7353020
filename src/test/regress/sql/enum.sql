--
-- enum: order by sort position (also for labels added between others),
-- grouping, min/max and B-tree and hash indexes over enum columns
--
CREATE TYPE planet AS ENUM ('mercury', 'venus', 'mars');
-- 'earth' sorts between labels made at creation; 'jupiter' goes last
ALTER TYPE planet ADD VALUE 'earth' BEFORE 'mars';
ALTER TYPE planet ADD VALUE 'jupiter';
ALTER TYPE planet ADD VALUE 'vulcan' BEFORE 'mercury';
CREATE TABLE orbit (p planet, n int4);
INSERT INTO orbit VALUES ('mars', 1), ('earth', 2), ('mercury', 3), ('jupiter', 4), ('venus', 5),
                         ('earth', 6), ('vulcan', 7), ('mars', 8), (NULL, 9);
SELECT p, n FROM orbit ORDER BY p, n;
SELECT p FROM orbit ORDER BY p DESC NULLS LAST;
SELECT p, count(*) AS c FROM orbit GROUP BY p ORDER BY p;
SELECT DISTINCT p FROM orbit ORDER BY 1;
SELECT min(p), max(p) FROM orbit;
SELECT min(p), max(p) FROM orbit WHERE n > 4;
SELECT max(p) FROM orbit WHERE n < 0;
-- every operator, across labels added before, after and between
SELECT a, b, a < b AS lt, a <= b AS le, a = b AS eq, a <> b AS ne, a >= b AS ge, a > b AS gt
FROM (VALUES ('earth'::planet, 'mars'::planet), ('venus', 'earth'), ('earth', 'earth'),
             ('vulcan', 'mercury'), ('jupiter', 'vulcan'), ('mercury', 'venus')) AS t(a, b);
SELECT enum_cmp('earth'::planet, 'mars') AS earth_mars, enum_cmp('mars'::planet, 'venus') AS mars_venus,
       enum_cmp('vulcan'::planet, 'vulcan') AS same;
-- statistics by label order; the estimators take enum conditions
ANALYZE orbit;
SELECT count(*) FROM orbit WHERE p > 'venus' AND p <> 'mars';
-- a B-tree index serves a range condition and keeps the sort order
CREATE INDEX orbit_p_idx ON orbit (p);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS off) SELECT p, n FROM orbit WHERE p > 'venus' AND p <= 'mars' ORDER BY p;
SELECT p, n FROM orbit WHERE p > 'venus' AND p <= 'mars' ORDER BY p, n;
SELECT p, n FROM orbit WHERE p < 'mercury' ORDER BY p;
EXPLAIN (COSTS off) SELECT max(p) FROM orbit;
SELECT max(p) FROM orbit;
-- a hash index for equality
DROP INDEX orbit_p_idx;
CREATE INDEX orbit_p_hash ON orbit USING hash (p);
EXPLAIN (COSTS off) SELECT n FROM orbit WHERE p = 'earth';
SELECT n FROM orbit WHERE p = 'earth' ORDER BY n;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- hashed grouping and a join compare by label too
SET enable_sort = off;
EXPLAIN (COSTS off) SELECT p, count(*) AS c FROM orbit GROUP BY p;
SELECT p, count(*) AS c FROM orbit GROUP BY p ORDER BY 2 DESC, 1;
RESET enable_sort;
SELECT a.n, b.n FROM orbit a JOIN orbit b ON a.p = b.p WHERE a.n < b.n ORDER BY 1;
-- a unique index refuses a second row of one label
CREATE UNIQUE INDEX orbit_first_idx ON orbit (p) WHERE n < 3;
INSERT INTO orbit VALUES ('earth', 0);
-- labels of two enum types do not compare
CREATE TYPE colour AS ENUM ('red', 'mars');
SELECT 'mars'::planet = 'mars'::colour;
DROP TABLE orbit;
DROP TYPE colour;
DROP TYPE planet;
