--
-- UNION ALL, scans of inheritance trees, WITH and WITH RECURSIVE
--
SELECT 1 AS x UNION ALL SELECT 2 WHERE false UNION ALL SELECT 3;
SELECT 'a'::text AS s UNION ALL SELECT 'b' UNION ALL SELECT 'c';
SELECT * FROM (SELECT 1 AS x UNION ALL SELECT 2 WHERE false) u;
SELECT x FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 3) u WHERE x <> 2;
CREATE TABLE wu_a (a int4);
CREATE TABLE wu_b (a int4);
INSERT INTO wu_a VALUES (1), (2);
SELECT a FROM wu_a UNION ALL SELECT a FROM wu_b UNION ALL SELECT a * 10 FROM wu_a;
-- An inheritance parent is scanned with its children.
CREATE TABLE wu_parent (a int4 PRIMARY KEY, c int4 UNIQUE);
CREATE TABLE wu_child1 (PRIMARY KEY (a), UNIQUE (c)) INHERITS (wu_parent);
CREATE TABLE wu_child2 (PRIMARY KEY (a), UNIQUE (c)) INHERITS (wu_parent);
INSERT INTO wu_parent VALUES (5, 50);
INSERT INTO wu_child1 VALUES (1, 10), (4, NULL), (6, 30);
INSERT INTO wu_child2 VALUES (3, 20), (2, NULL), (7, 40);
SELECT a, c FROM wu_parent;
SELECT a, c FROM wu_parent WHERE a > 2;
SELECT a FROM ONLY wu_parent;
-- Each member read in key order and merged: the same rows as sorting them.
SET enable_sort = off;
SELECT a, c FROM wu_parent ORDER BY a;
-- Nulls last: a child whose next key is null waits until every other row is out.
SELECT a, c FROM wu_parent ORDER BY c;
SELECT a, c FROM wu_parent ORDER BY c DESC;
SELECT a, c FROM wu_parent WHERE a > 3 ORDER BY a;
-- Equal keys in two members: the rows of both come out.
UPDATE wu_child1 SET c = 20 WHERE a = 6;
SELECT a, c FROM wu_parent ORDER BY c;
SELECT a, c FROM wu_parent WHERE c >= 20 ORDER BY c DESC;
-- Every member already exhausted.
SELECT a, c FROM wu_parent WHERE a > 100 ORDER BY a;
RESET enable_sort;
--
-- WITH
--
WITH w AS (SELECT generate_series(1, 3) AS n) SELECT * FROM w;
WITH w AS (SELECT generate_series(1, 3) AS n) SELECT n * 2 AS m FROM w WHERE n > 1;
-- Two readers of one WITH query read the same rows.
WITH w AS (SELECT generate_series(1, 2) AS n) SELECT * FROM w UNION ALL SELECT n + 10 FROM w;
WITH w AS (SELECT a FROM wu_a) SELECT a FROM w UNION ALL SELECT a FROM w;
WITH w AS (SELECT 1 AS n WHERE false) SELECT * FROM w;
--
-- WITH RECURSIVE
--
WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) SELECT * FROM t;
WITH RECURSIVE t(n, path) AS (
    SELECT 1, 1
  UNION ALL
    SELECT n + 1, path * 10 + n + 1 FROM t WHERE n < 4
) SELECT path FROM t WHERE n > 2;
-- The non-recursive term gives several rows; each iteration reads only the previous one's.
WITH RECURSIVE t(n, depth) AS (
    SELECT a, 0 FROM wu_a
  UNION ALL
    SELECT n * 10, depth + 1 FROM t WHERE depth < 2
) SELECT * FROM t;
WITH RECURSIVE t(n) AS (SELECT 1 WHERE false UNION ALL SELECT n + 1 FROM t) SELECT * FROM t;
-- UNION drops rows produced before, in any iteration, so a cycle ends.
WITH RECURSIVE t(n) AS (SELECT 1 UNION SELECT n % 3 + 1 FROM t) SELECT * FROM t;
WITH RECURSIVE t(n, m) AS (SELECT 1, 1 UNION SELECT n % 2 + 1, 1 FROM t) SELECT * FROM t;
WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT 1 UNION SELECT n FROM t) SELECT * FROM t;
