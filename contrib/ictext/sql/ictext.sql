CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint, aggs bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass), (SELECT count(*) FROM qx_aggregate);
CREATE EXTENSION ictext;

-- Case is ignored by equality, hashing and comparison; on a tie min and max keep the second.
SELECT 'ABC'::ictext = 'abc'::ictext AS eq, 'ABC'::ictext <> 'abc'::ictext AS ne,
       ictext_hash('ABC') = ictext_hash('abc') AS same_hash, ictext_cmp('ABC', 'abc') AS cmp,
       ictext_smaller('ABC', 'abc') AS smaller, ictext_larger('ABC', 'abc') AS larger;
-- Order under the C collation, whatever the case of either side.
SELECT a, b, ictext_cmp(a COLLATE "C", b) AS cmp, a COLLATE "C" < b AS lt, a COLLATE "C" <= b AS le,
       a COLLATE "C" > b AS gt, a COLLATE "C" >= b AS ge
FROM (VALUES ('ab'::ictext, 'abc'::ictext), ('AB', 'abc'), ('abc', 'ABD'), ('abd', 'ABC'), ('', 'a'),
             ('x', 'X'), ('B', 'a')) AS v(a, b);
-- Smaller and larger when the two differ.
SELECT ictext_smaller('b', 'A') AS smaller, ictext_larger('b', 'A') AS larger;
-- The text stored keeps its case.
SELECT 'MiXeD'::ictext AS kept, length('MiXeD'::ictext::text) AS len;

-- Aggregates, grouping and a UNIQUE index all fold case.
CREATE TABLE ic (v ictext);
INSERT INTO ic VALUES ('apple'), ('Banana'), ('APPLE'), ('cherry'), ('banana'), ('Cherry'), ('date');
SELECT min(v COLLATE "C") AS min, max(v COLLATE "C") AS max FROM ic;
SELECT lower(v::text) AS folded, count(*) FROM ic GROUP BY v ORDER BY 1;
SELECT count(DISTINCT v) AS distinct_values FROM ic;
CREATE TABLE ic_unique (v ictext UNIQUE);
INSERT INTO ic_unique VALUES ('aBC');
INSERT INTO ic_unique VALUES ('Abc');
INSERT INTO ic_unique VALUES ('Abd');
SELECT v FROM ic_unique ORDER BY v COLLATE "C";
-- Lookups through the B-tree and hash classes find every case.
CREATE INDEX ic_btree ON ic (v);
CREATE INDEX ic_hash ON ic USING hash (v);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT v FROM ic WHERE v = 'BANANA' ORDER BY v::text COLLATE "C";
DROP INDEX ic_btree;
SELECT v FROM ic WHERE v = 'cHeRrY' ORDER BY v::text COLLATE "C";
RESET enable_seqscan;
RESET enable_bitmapscan;

-- Ordering needs a collation; equality and hashing do not.
CREATE TABLE ic_coll (a ictext COLLATE "C", b ictext COLLATE "POSIX");
INSERT INTO ic_coll VALUES ('Ab', 'aB');
SELECT a < b FROM ic_coll;
SELECT ictext_cmp(a, b) FROM ic_coll;
SELECT a = b AS eq, ictext_hash(a) = ictext_hash(b) AS same_hash FROM ic_coll;

DROP TABLE ic, ic_unique, ic_coll;
DROP EXTENSION ictext;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone,
       (SELECT count(*) FROM qx_aggregate) = aggs AS aggs_gone
FROM catalog_before;
