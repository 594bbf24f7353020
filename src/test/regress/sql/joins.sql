--
-- Joins: every join type by the nested loop (where it supports the type), the merge join and the hash join gives the same rows
--
CREATE TABLE jl (k int4, v int4);
CREATE TABLE jr (k int4, w int4);
-- key 2 three times on the left and twice on the right, NULL keys on both sides
INSERT INTO jl VALUES (1, 10);
INSERT INTO jl VALUES (2, 20);
INSERT INTO jl VALUES (2, 21);
INSERT INTO jl VALUES (2, 22);
INSERT INTO jl VALUES (3, 30);
INSERT INTO jl VALUES (NULL, 40);
INSERT INTO jr VALUES (2, 200);
INSERT INTO jr VALUES (2, 201);
INSERT INTO jr VALUES (4, 400);
INSERT INTO jr VALUES (NULL, 500);
-- inner: the duplicated key gives 6 rows
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v, jr.w FROM jl JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v, jr.w FROM jl JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v, jr.w FROM jl JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
-- left
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v, jr.w FROM jl LEFT JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v, jr.w FROM jl LEFT JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v, jr.w FROM jl LEFT JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
-- right
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v, jr.w FROM jl RIGHT JOIN jr ON jl.k = jr.k ORDER BY jr.w, jl.v;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v, jr.w FROM jl RIGHT JOIN jr ON jl.k = jr.k ORDER BY jr.w, jl.v;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v, jr.w FROM jl RIGHT JOIN jr ON jl.k = jr.k ORDER BY jr.w, jl.v;
-- full (not by the nested loop)
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v, jr.w FROM jl FULL JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v, jr.w FROM jl FULL JOIN jr ON jl.k = jr.k ORDER BY jl.v, jr.w;
-- semi (EXISTS; the nested loop joins the sub-select's distinct keys)
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v FROM jl WHERE EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v FROM jl WHERE EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v FROM jl WHERE EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
-- semi (IN, likewise)
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v FROM jl WHERE jl.k IN (SELECT jr.k FROM jr) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v FROM jl WHERE jl.k IN (SELECT jr.k FROM jr) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v FROM jl WHERE jl.k IN (SELECT jr.k FROM jr) ORDER BY jl.v;
-- anti (NOT EXISTS)
SET enable_nestloop = on; SET enable_mergejoin = off; SET enable_hashjoin = off; SET enable_material = off;
SELECT jl.v FROM jl WHERE NOT EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = on; SET enable_hashjoin = off; RESET enable_material;
SELECT jl.v FROM jl WHERE NOT EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT jl.v FROM jl WHERE NOT EXISTS (SELECT 1 FROM jr WHERE jr.k = jl.k) ORDER BY jl.v;
-- hash join in one batch and with work_mem 64kB in many: the same rows
CREATE TABLE jbig (k int4, v int4);
INSERT INTO jbig VALUES (1, 1);
INSERT INTO jbig SELECT k + 1, v + 1 FROM jbig;
INSERT INTO jbig SELECT k + 2, v + 2 FROM jbig;
INSERT INTO jbig SELECT k + 4, v + 4 FROM jbig;
INSERT INTO jbig SELECT k + 8, v + 8 FROM jbig;
INSERT INTO jbig SELECT k + 16, v + 16 FROM jbig;
INSERT INTO jbig SELECT k + 32, v + 32 FROM jbig;
INSERT INTO jbig SELECT k + 64, v + 64 FROM jbig;
INSERT INTO jbig SELECT k + 128, v + 128 FROM jbig;
INSERT INTO jbig SELECT k + 256, v + 256 FROM jbig;
INSERT INTO jbig SELECT k + 512, v + 512 FROM jbig;
INSERT INTO jbig SELECT k + 1024, v + 1024 FROM jbig;
INSERT INTO jbig SELECT k + 2048, v + 2048 FROM jbig;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on; RESET enable_material;
SELECT a.k, b.v FROM jbig a JOIN jbig b ON a.k = b.k WHERE a.k % 500 = 0;
SELECT a.k, b.v FROM jbig a FULL JOIN jbig b ON a.k = b.k AND b.v < 3 WHERE a.k IS NULL AND b.k > 4090;
SET work_mem = 64;
SELECT a.k, b.v FROM jbig a JOIN jbig b ON a.k = b.k WHERE a.k % 500 = 0;
SELECT a.k, b.v FROM jbig a FULL JOIN jbig b ON a.k = b.k AND b.v < 3 WHERE a.k IS NULL AND b.k > 4090;
RESET work_mem;
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin; RESET enable_material;

-- Name and "char" equality are hash- and merge-joinable: each join method answers them.
CREATE TABLE jname (n name, c "char");
INSERT INTO jname VALUES ('alpha', 'a'), ('beta', 'b'), ('gamma', 'c'), ('beta', 'd');
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on;
EXPLAIN (COSTS OFF) SELECT a.n FROM jname a JOIN jname b ON a.n = b.n;
SELECT a.n, b.c FROM jname a JOIN jname b ON a.n = b.n ORDER BY 1, 2;
EXPLAIN (COSTS OFF) SELECT a.c FROM jname a JOIN jname b ON a.c = b.c;
SET enable_mergejoin = on; SET enable_hashjoin = off;
EXPLAIN (COSTS OFF) SELECT a.n FROM jname a JOIN jname b ON a.n = b.n;
SELECT a.n, b.c FROM jname a JOIN jname b ON a.n = b.n ORDER BY 1, 2;
EXPLAIN (COSTS OFF) SELECT a.c FROM jname a JOIN jname b ON a.c = b.c;
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin;
DROP TABLE jname;
-- int4 against int8 keys at the extremes, hashed on either side, in one batch and in several:
-- each side hashes with its own type's function, and the two must agree
CREATE TABLE jwide (l int8);
INSERT INTO jwide VALUES (-2147483648), (-1), (0), (1), (2147483647), (4294967297), (-4294967297), (NULL);
CREATE TABLE jnarrow (i int4);
INSERT INTO jnarrow SELECT g FROM generate_series(-3, 3) g;
INSERT INTO jnarrow VALUES (-2147483648), (2147483647), (NULL);
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on;
EXPLAIN (COSTS OFF) SELECT l, i FROM jwide JOIN jnarrow ON l = i;
SELECT l, i FROM jwide JOIN jnarrow ON l = i ORDER BY l;
EXPLAIN (COSTS OFF) SELECT l, i FROM jnarrow JOIN (SELECT l FROM jwide UNION ALL SELECT l FROM jwide) w ON i = l;
SELECT l, i FROM jnarrow JOIN (SELECT l FROM jwide UNION ALL SELECT l FROM jwide) w ON i = l ORDER BY l;
SELECT count(*) FROM jwide a JOIN jnarrow b ON a.l = b.i JOIN jnarrow c ON c.i = a.l;
-- keys of one type compared inline: 0 and null on both sides, nulls matching nothing
SELECT a.i, b.i FROM jnarrow a FULL JOIN jnarrow b ON a.i = b.i ORDER BY 1, 2;
SELECT a.l, b.l FROM jwide a FULL JOIN jwide b ON a.l = b.l ORDER BY 1, 2;
SET work_mem = 64;
SELECT count(*), sum(a.k) FROM generate_series(1, 20000) a(k) JOIN (SELECT g::int8 AS k FROM generate_series(-5, 30000, 3) g) b ON a.k = b.k;
-- a table's rows hashed, the batch count doubling while they are read (the filter's estimate is far too low)
CREATE TABLE jgrow (k int4, v int8);
INSERT INTO jgrow SELECT g, g * 3 FROM generate_series(1, 20000) g;
EXPLAIN (COSTS OFF) SELECT count(*) FROM generate_series(1, 20000) a(k)
  JOIN (SELECT * FROM jgrow WHERE k > 0 AND v > 0 AND k + v > 0 AND k - v < 1) b ON a.k = b.k;
SELECT count(*), sum(b.v) FROM generate_series(1, 20000) a(k)
  JOIN (SELECT * FROM jgrow WHERE k > 0 AND v > 0 AND k + v > 0 AND k - v < 1) b ON a.k = b.k;
DROP TABLE jgrow;
-- inner rows of every size, some wider than the table's packing chunks, in one batch and in several
CREATE VIEW jsized AS SELECT g AS k, repeat(chr(97 + g % 26), (g * 997) % 20000) AS v FROM generate_series(1, 60) g WHERE g > 0;
EXPLAIN (COSTS OFF) SELECT count(*) FROM generate_series(1, 60) a(k) JOIN jsized b ON a.k = b.k;
SELECT count(*), sum(length(b.v)), sum(a.k) FROM generate_series(1, 60) a(k) JOIN jsized b ON a.k = b.k;
RESET work_mem;
SELECT count(*), sum(length(b.v)), sum(a.k) FROM generate_series(1, 60) a(k) JOIN jsized b ON a.k = b.k;
DROP VIEW jsized;
-- the first row hashed wider than a packing chunk
EXPLAIN (COSTS OFF) SELECT count(*), sum(length(b.v)) FROM generate_series(1, 1000) a(k)
  JOIN (VALUES (1, repeat('x', 20000)), (2, 'y'), (3, repeat('z', 9000))) b(k, v) ON a.k = b.k;
SELECT count(*), sum(length(b.v)) FROM generate_series(1, 1000) a(k)
  JOIN (VALUES (1, repeat('x', 20000)), (2, 'y'), (3, repeat('z', 9000))) b(k, v) ON a.k = b.k;
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin;
DROP TABLE jwide;
DROP TABLE jnarrow;
-- Inner rows of key g (g % 13) times, n = 1 .. g % 13, in a table spread over more buckets once built:
-- every duplicate is found, past a filter on other columns, by every join type, probed again after a
-- rescan, and in several batches. Each remainder m of 1 .. 2600 by 13 comes 200 times.
CREATE TABLE jdup (k int4, n int4);
INSERT INTO jdup SELECT g, c FROM generate_series(1, 2600) g, generate_series(1, 12) c WHERE c <= g % 13;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on;
-- m * m pairs a key: 200 m^2 rows and 100 m^2 (m + 1) as the sum of n
EXPLAIN (COSTS OFF) SELECT a.k % 13 AS m, count(*), sum(b.n) FROM jdup a JOIN jdup b ON a.k = b.k GROUP BY 1 ORDER BY 1;
SELECT a.k % 13 AS m, count(*), sum(b.n) FROM jdup a JOIN jdup b ON a.k = b.k GROUP BY 1 ORDER BY 1;
-- pairs of a larger inner n: 100 m (m - 1)
SELECT a.k % 13 AS m, count(*) FROM jdup a JOIN jdup b ON a.k = b.k AND b.n > a.n GROUP BY 1 ORDER BY 1;
-- 15600 rows and 200 keys unmatched; n sums to 200 (1 + 3 + ... + 78) = 72800
EXPLAIN (COSTS OFF) SELECT count(*), count(b.k), sum(b.n) FROM generate_series(1, 2600) a(k) LEFT JOIN jdup b ON a.k = b.k;
SELECT count(*), count(b.k), sum(b.n) FROM generate_series(1, 2600) a(k) LEFT JOIN jdup b ON a.k = b.k;
SELECT count(*) FROM generate_series(1, 2600) a(k) WHERE EXISTS (SELECT 1 FROM jdup b WHERE b.k = a.k);
SELECT count(*) FROM generate_series(1, 2600) a(k) WHERE NOT EXISTS (SELECT 1 FROM jdup b WHERE b.k = a.k);
-- two keys: each row meets only itself; a filter past one key: 57200 pairs, 2400 rows unmatched on each side
SELECT count(*), count(a.k), count(b.k) FROM jdup a FULL JOIN jdup b ON a.k = b.k AND a.n = b.n;
SELECT count(*), count(a.k), count(b.k) FROM jdup a FULL JOIN jdup b ON a.k = b.k AND a.n < b.n;
-- the table probed again for each outer value: 144, 144, 0 and 1 pairs
SELECT x, (SELECT count(*) FROM jdup a JOIN jdup b ON a.k = b.k WHERE a.k + 0 = x) FROM (VALUES (12), (25), (13), (1)) v(x) ORDER BY x;
SET work_mem = 64;
SELECT a.k % 13 AS m, count(*), sum(b.n) FROM jdup a JOIN jdup b ON a.k = b.k GROUP BY 1 ORDER BY 1;
SELECT count(*), count(a.k), count(b.k) FROM jdup a FULL JOIN jdup b ON a.k = b.k AND a.n < b.n;
RESET work_mem;
-- the rows of one key come out newest first, as their chain holds them: 4, 3, 2, 1 for key 7
CREATE TABLE jorder (k int4, n int4);
INSERT INTO jorder VALUES (7, 1);
INSERT INTO jorder VALUES (3, 1);
INSERT INTO jorder VALUES (7, 2);
INSERT INTO jorder VALUES (7, 3);
INSERT INTO jorder VALUES (9, 1);
INSERT INTO jorder VALUES (7, 4);
ANALYZE jorder;
EXPLAIN (COSTS OFF) SELECT a.k, b.n FROM generate_series(1, 1000) a(k) JOIN jorder b ON a.k = b.k;
SELECT a.k, b.n FROM generate_series(1, 1000) a(k) JOIN jorder b ON a.k = b.k;
DROP TABLE jorder;
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin;
DROP TABLE jdup;
-- Columns of every kind around the keys, read at cached offsets or by the general walk: nulls,
-- columns dropped after rows were stored, a text between integers, system columns, whole rows,
-- expressions and constants, int4 and int2 keys against int8 and int4 ones, every join type
CREATE TABLE jcols_a (x int2, drop1 int4, k int4, t text, v int8);
CREATE TABLE jcols_b (k int8, drop2 text, w int4, u text);
INSERT INTO jcols_a VALUES (1, 91, 1, 'one', 10), (2, 92, 2, NULL, 20), (NULL, 93, 3, 'three', NULL);
INSERT INTO jcols_b VALUES (1, 'gone', 100, 'uno'), (3, 'gone', NULL, 'tres');
ALTER TABLE jcols_a DROP COLUMN drop1;
ALTER TABLE jcols_b DROP COLUMN drop2;
INSERT INTO jcols_a VALUES (4, NULL, 'four', 40), (5, 5, 'five', 50), (3, 3, 'drei', 30);
INSERT INTO jcols_b VALUES (3, 301, NULL), (NULL, 400, 'cuatro'), (6, 600, 'seis'), (5, 5, 'cinco');
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on;
-- keys 1 and 5 once on each side, 3 twice on each: 6 rows
EXPLAIN (COSTS OFF) SELECT b.u, a.t, a.k, b.w, a.x FROM jcols_a a JOIN jcols_b b ON a.k = b.k ORDER BY a.k, a.t, b.w;
SELECT b.u, a.t, a.k, b.w, a.x FROM jcols_a a JOIN jcols_b b ON a.k = b.k ORDER BY a.k, a.t, b.w;
-- unmatched: keys 2 and null on the left, null and 6 on the right
SELECT a.x, a.k, b.k, b.u FROM jcols_a a FULL JOIN jcols_b b ON a.k = b.k WHERE a.k IS NULL OR b.k IS NULL ORDER BY a.x, b.u;
SELECT a.x FROM jcols_a a WHERE EXISTS (SELECT 1 FROM jcols_b b WHERE b.k = a.k) ORDER BY a.x;
SELECT a.x FROM jcols_a a WHERE NOT EXISTS (SELECT 1 FROM jcols_b b WHERE b.k = a.k) ORDER BY a.x;
-- whole rows leave the dropped columns out
SELECT a.k + 1 AS k1, 'c' AS c, b.w * 2 AS w2, length(a.t) AS len, a, b.tableoid = 'jcols_b'::regclass AS tab,
       a.ctid IS NOT NULL AS has_ctid
  FROM jcols_a a JOIN jcols_b b ON a.k = b.k WHERE b.u = 'tres' OR b.k = 1 ORDER BY a.k, a.t;
EXPLAIN (COSTS OFF) SELECT a.x, b.u FROM jcols_a a JOIN jcols_b b ON a.x = b.w;
SELECT a.x, b.u FROM jcols_a a JOIN jcols_b b ON a.x = b.w;
-- a join in a subquery run again for each left row, its parameter on one side: b's keys 1, 3, 3, 5, 6 up to a.k
EXPLAIN (COSTS OFF) SELECT a.t, (SELECT count(*) || '/' || coalesce(sum(b.w)::text, '-')
               FROM jcols_b b JOIN generate_series(1, 6) g ON b.k = g WHERE g <= a.k) AS n_and_sum
  FROM jcols_a a ORDER BY a.t;
SELECT a.t, (SELECT count(*) || '/' || coalesce(sum(b.w)::text, '-')
               FROM jcols_b b JOIN generate_series(1, 6) g ON b.k = g WHERE g <= a.k) AS n_and_sum
  FROM jcols_a a ORDER BY a.t;
SELECT a.x IS NULL AS nx, count(*), sum(b.w), max(b.u) FROM jcols_a a JOIN jcols_b b ON a.k = b.k GROUP BY 1 ORDER BY 1;
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin;
DROP TABLE jcols_a;
DROP TABLE jcols_b;
-- Outer rows read ahead of the probe: each query gives the rows, in the order and with the columns,
-- that the probe reading one outer row at a time gives (it does so under serializable isolation).
-- The outer side has nulls, a dropped column, keys of three widths; a key (8) twice on the inner side.
CREATE TABLE jahead (k int4, gone int4, k2 int2, k8 int8, v text);
INSERT INTO jahead SELECT g, g, g::int2, g, 'v' || g FROM generate_series(1, 100) g;
ALTER TABLE jahead DROP COLUMN gone;
INSERT INTO jahead VALUES (NULL, NULL, NULL, 'nk'), (7, 7, 7, NULL), (8, 8, 8, 'v8b');
CREATE TABLE jeven (k int8, w int4);
INSERT INTO jeven SELECT g, g * 10 FROM generate_series(2, 40, 2) g;
INSERT INTO jeven VALUES (NULL, 0), (8, 81);
ANALYZE jahead;
ANALYZE jeven;
-- outer sides of 1, 15, 16, 17, 31, 32 and 33 rows around the rows read ahead
CREATE TABLE jlen1 AS SELECT g AS k FROM generate_series(1, 1) g;
CREATE TABLE jlen15 AS SELECT g AS k FROM generate_series(1, 15) g;
CREATE TABLE jlen16 AS SELECT g AS k FROM generate_series(1, 16) g;
CREATE TABLE jlen17 AS SELECT g AS k FROM generate_series(1, 17) g;
CREATE TABLE jlen31 AS SELECT g AS k FROM generate_series(1, 31) g;
CREATE TABLE jlen32 AS SELECT g AS k FROM generate_series(1, 32) g;
CREATE TABLE jlen33 AS SELECT g AS k FROM generate_series(1, 33) g;
CREATE VIEW jq_inner AS SELECT string_agg(b.w || ':' || a.v || ':' || a.k || ':' || b.k, ',') AS r
  FROM jahead a JOIN jeven b ON a.k = b.k;
CREATE VIEW jq_int2 AS SELECT string_agg(a.k2 || ':' || b.w, ',') AS r FROM jahead a JOIN jeven b ON a.k2 = b.k;
CREATE VIEW jq_int8 AS SELECT string_agg(a.k8 || ':' || b.w, ',') AS r FROM jahead a JOIN jeven b ON a.k8 = b.k;
CREATE VIEW jq_left AS SELECT count(*) AS n, string_agg(coalesce(a.v, '-') || ':' || coalesce(b.w::text, '-'), ',') AS r
  FROM jahead a LEFT JOIN jeven b ON a.k = b.k;
CREATE VIEW jq_full AS SELECT count(*) AS n, string_agg(coalesce(a.k::text, '-') || ':' || coalesce(b.w::text, '-'), ',') AS r
  FROM jahead a FULL JOIN jeven b ON a.k = b.k;
CREATE VIEW jq_semi AS SELECT string_agg(a.v, ',') AS r FROM jahead a WHERE EXISTS (SELECT 1 FROM jeven b WHERE b.k = a.k);
CREATE VIEW jq_anti AS SELECT count(*) AS n, string_agg(coalesce(a.v, '-'), ',') AS r
  FROM jahead a WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = a.k);
CREATE VIEW jq_exprs AS SELECT string_agg((a.k + 1) || 'c' || length(a.v) || (b.w * 2) || coalesce(a.v, '?'), ',') AS r
  FROM jahead a JOIN jeven b ON a.k = b.k AND a.v <> 'v12';
CREATE VIEW jq_sys AS SELECT string_agg(a.ctid::text || a.tableoid::regclass || (a) || b.w, ',') AS r
  FROM jahead a JOIN jeven b ON a.k = b.k WHERE b.w < 50;
CREATE VIEW jq_limit AS SELECT string_agg(v, ',') AS r FROM (SELECT a.v FROM jahead a JOIN jeven b ON a.k = b.k LIMIT 5) s;
-- probed again with the same table (a parameter above the join) and with one rebuilt (a parameter below it)
CREATE VIEW jq_rescan AS SELECT string_agg(g || '=' ||
    (SELECT string_agg(v, ';') FROM (SELECT a.v FROM jahead a JOIN jeven b ON a.k = b.k LIMIT 2 OFFSET g) s) || '/' ||
    (SELECT string_agg(v, ';') FROM (SELECT a.v FROM jahead a JOIN jeven b ON a.k = b.k WHERE b.w > g * 30 LIMIT 2) s), ',') AS r
  FROM generate_series(0, 3) g;
CREATE VIEW jq_len AS SELECT
  (SELECT string_agg(k::text, ',') FROM jlen1 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen15 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen16 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen17 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen31 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen32 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) || ' ' ||
  (SELECT string_agg(k::text, ',') FROM jlen33 l WHERE NOT EXISTS (SELECT 1 FROM jeven b WHERE b.k = l.k)) AS r;
CREATE VIEW jq_group AS SELECT string_agg(m || '=' || c || '/' || r, ' ') AS r FROM (SELECT b.k % 3 AS m, count(*) AS c,
  string_agg(a.v, ',') AS r FROM jahead a JOIN jeven b ON a.k = b.k GROUP BY 1 ORDER BY 1) s;
CREATE VIEW jq_all AS
  SELECT 'inner' AS q, r FROM jq_inner UNION ALL SELECT 'int2', r FROM jq_int2 UNION ALL SELECT 'int8', r FROM jq_int8
  UNION ALL SELECT 'left', n || ' ' || r FROM jq_left UNION ALL SELECT 'full', n || ' ' || r FROM jq_full
  UNION ALL SELECT 'semi', r FROM jq_semi UNION ALL SELECT 'anti', n || ' ' || r FROM jq_anti
  UNION ALL SELECT 'exprs', r FROM jq_exprs UNION ALL SELECT 'sys', r FROM jq_sys UNION ALL SELECT 'limit', r FROM jq_limit
  UNION ALL SELECT 'rescan', r FROM jq_rescan UNION ALL SELECT 'len', r FROM jq_len UNION ALL SELECT 'group', r FROM jq_group;
SET enable_nestloop = off; SET enable_mergejoin = off; SET enable_hashjoin = on;
EXPLAIN (COSTS OFF) SELECT * FROM jq_inner;
EXPLAIN (COSTS OFF) SELECT * FROM jq_left;
EXPLAIN (COSTS OFF) SELECT * FROM jq_full;
EXPLAIN (COSTS OFF) SELECT * FROM jq_semi;
EXPLAIN (COSTS OFF) SELECT * FROM jq_rescan;
BEGIN ISOLATION LEVEL SERIALIZABLE;
CREATE TEMP TABLE jrow_by_row AS SELECT * FROM jq_all;
COMMIT;
-- long results shown by their ends
SELECT q, CASE WHEN length(r) > 120 AND q <> 'len' THEN substr(r, 1, 60) || ' .. ' || substr(r, length(r) - 39) ELSE r END AS r,
       r = (SELECT s.r FROM jrow_by_row s WHERE s.q = f.q) AS same FROM jq_all f;
-- a join stopped by its limit reads no outer row past the one it stopped at, where reading it would
-- fail or have an effect: row 4 fails the filter's division, row 3's key overflows, each row reads
-- the next sequence value
EXPLAIN (COSTS OFF) SELECT a.v FROM jahead a JOIN jeven b ON a.k = b.k WHERE 10 / (a.k - 4) <> 0 LIMIT 1;
SELECT a.v FROM jahead a JOIN jeven b ON a.k = b.k WHERE 10 / (a.k - 4) <> 0 LIMIT 1;
EXPLAIN (COSTS OFF) SELECT a.v FROM jahead a JOIN (VALUES (2000000000::int8)) b(k) ON a.k * 1000000000 = b.k LIMIT 1;
SELECT a.v FROM jahead a JOIN (VALUES (2000000000::int8)) b(k) ON a.k * 1000000000 = b.k LIMIT 1;
CREATE SEQUENCE jahead_seq;
SELECT a.v FROM (SELECT k, v, nextval('jahead_seq') AS n FROM jahead) a JOIN jeven b ON a.k = b.k LIMIT 1;
SELECT currval('jahead_seq');
DROP SEQUENCE jahead_seq;
-- a key hashed by a user's function is hashed only for the rows the join reaches: outer row 3's key
-- makes this one divide by zero
CREATE FUNCTION jahead_hash(int4) RETURNS int4 AS 'SELECT 10 / ($1 - 3)' LANGUAGE sql IMMUTABLE STRICT;
CREATE OPERATOR === (LEFTARG = int4, RIGHTARG = int4, PROCEDURE = int4eq, COMMUTATOR = ===, HASHES);
CREATE OPERATOR CLASS jahead_hash_ops FOR TYPE int4 USING hash AS OPERATOR 1 ===, FUNCTION 1 jahead_hash(int4);
CREATE TABLE jsmall (k int4);
INSERT INTO jsmall VALUES (1), (2);
ANALYZE jsmall;
EXPLAIN (COSTS OFF) SELECT a.v FROM jahead a JOIN jsmall b ON a.k === b.k LIMIT 2;
SELECT a.v FROM jahead a JOIN jsmall b ON a.k === b.k LIMIT 2;
SELECT a.v FROM jahead a JOIN jsmall b ON a.k === b.k LIMIT 3;
DROP TABLE jsmall;
DROP OPERATOR CLASS jahead_hash_ops USING hash;
DROP OPERATOR === (int4, int4);
DROP FUNCTION jahead_hash(int4);
RESET enable_nestloop; RESET enable_mergejoin; RESET enable_hashjoin;
DROP VIEW jq_all;
DROP VIEW jq_inner, jq_int2, jq_int8, jq_left, jq_full, jq_semi, jq_anti, jq_exprs, jq_sys, jq_limit, jq_rescan, jq_len, jq_group;
DROP TABLE jahead;
DROP TABLE jeven;
DROP TABLE jlen1, jlen15, jlen16, jlen17, jlen31, jlen32, jlen33;
