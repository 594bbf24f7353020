--
-- GIN build: a build whose keys pass maintenance_work_mem flushes them in
-- several rounds and gives the index one round gives; the build counts
-- every key extracted, placeholders included, as the index's entries.
--
-- 20,000 rows: a distinct key per row and two shared ones; every 100th row
-- null, every 100th from 50 on an empty array, every 100th from 25 on one
-- with a null element.
CREATE TABLE gin_build_t (id int, a int4[]);
INSERT INTO gin_build_t
  SELECT g, CASE WHEN g % 100 = 0 THEN NULL
                 WHEN g % 100 = 50 THEN '{}'
                 WHEN g % 100 = 25 THEN ARRAY[g, NULL, g % 7]
                 ELSE ARRAY[g, g % 7, g % 7, 1000000 + g % 300] END
  FROM generate_series(1, 20000) g;
-- the keys the build extracts: one per null or empty value, else each
-- distinct element (a null element being one key)
SELECT sum(CASE WHEN a IS NULL OR array_length(a, 1) IS NULL THEN 1
                ELSE (SELECT count(DISTINCT x) + (count(*) > count(x))::int FROM unnest(a) x)
           END) AS keys_extracted
  FROM gin_build_t;
SET maintenance_work_mem = '1MB';
CREATE INDEX gin_build_small ON gin_build_t USING gin (a) WITH (fastupdate = off);
RESET maintenance_work_mem;
SET maintenance_work_mem = '256MB';
CREATE INDEX gin_build_large ON gin_build_t USING gin (a) WITH (fastupdate = off);
RESET maintenance_work_mem;
SELECT relname, reltuples FROM qx_class WHERE relname LIKE 'gin_build_%' AND relkind = 'i' ORDER BY relname;
-- both indexes give the table's answers: first a sequential scan's, then
-- through each index alone
CREATE VIEW gin_build_answers AS SELECT
  (SELECT count(*) FROM gin_build_t WHERE a @> '{5}') AS has_5,
  (SELECT count(*) FROM gin_build_t WHERE a @> '{3}') AS has_3,
  (SELECT count(*) FROM gin_build_t WHERE a @> '{1000017}') AS has_1000017,
  (SELECT count(*) FROM gin_build_t WHERE a @> '{3,1000017}') AS has_both,
  (SELECT count(*) FROM gin_build_t WHERE a @> '{}') AS not_null,
  (SELECT count(*) FROM gin_build_t WHERE a && '{19999,7,1000299}') AS overlaps;
SET enable_bitmapscan = off;
SELECT * FROM gin_build_answers;
RESET enable_bitmapscan;
SET enable_seqscan = off;
SET enable_indexscan = off;
DROP INDEX gin_build_large;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_build_t WHERE a @> '{5}';
SELECT * FROM gin_build_answers;
SET maintenance_work_mem = '256MB';
CREATE INDEX gin_build_large ON gin_build_t USING gin (a) WITH (fastupdate = off);
RESET maintenance_work_mem;
DROP INDEX gin_build_small;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_build_t WHERE a @> '{5}';
SELECT * FROM gin_build_answers;
RESET enable_seqscan;
RESET enable_indexscan;
DROP VIEW gin_build_answers;
DROP TABLE gin_build_t;
--
-- A key too big for an entry even without row identifiers is refused before
-- it takes a page of the index, directly (fastupdate off) and on its way to
-- the pending list (on): repeated failures leave the index its size. A key
-- whose entry without identifiers is exactly the largest (2700 bytes of text:
-- 2712 with the tuple's header) is stored, in a posting tree of its own.
--
CREATE TABLE gin_build_off (a text[]);
CREATE INDEX gin_build_off_a ON gin_build_off USING gin (a) WITH (fastupdate = off);
CREATE TABLE gin_build_on (a text[]);
CREATE INDEX gin_build_on_a ON gin_build_on USING gin (a) WITH (fastupdate = on);
CREATE VIEW gin_build_key AS
  SELECT n, substr(string_agg(md5(i::text), '' ORDER BY i), 1, n) AS k
  FROM generate_series(1, 125) i, (VALUES (2700), (2701), (4000)) v(n) GROUP BY n;
CREATE TABLE gin_build_sizes AS
  SELECT 'off' AS fastupdate, qx_relation_size('gin_build_off_a') AS size
  UNION ALL SELECT 'on', qx_relation_size('gin_build_on_a');
INSERT INTO gin_build_off SELECT ARRAY[k] FROM gin_build_key WHERE n = 4000;
INSERT INTO gin_build_off SELECT ARRAY[k] FROM gin_build_key WHERE n = 4000;
INSERT INTO gin_build_off SELECT ARRAY[k] FROM gin_build_key WHERE n = 2701;
INSERT INTO gin_build_on SELECT ARRAY[k] FROM gin_build_key WHERE n = 4000;
INSERT INTO gin_build_on SELECT ARRAY[k] FROM gin_build_key WHERE n = 4000;
INSERT INTO gin_build_on SELECT ARRAY[k] FROM gin_build_key WHERE n = 2701;
VACUUM gin_build_off;
VACUUM gin_build_on;
SELECT fastupdate, CASE fastupdate WHEN 'off' THEN qx_relation_size('gin_build_off_a')
                                   ELSE qx_relation_size('gin_build_on_a') END = size AS same_size
  FROM gin_build_sizes ORDER BY fastupdate;
INSERT INTO gin_build_off SELECT ARRAY[k] FROM gin_build_key WHERE n = 2700;
INSERT INTO gin_build_on SELECT ARRAY[k] FROM gin_build_key WHERE n = 2700;
VACUUM gin_build_on;
SET enable_seqscan = off;
SET enable_indexscan = off;
SELECT count(*) FROM gin_build_off WHERE a @> (SELECT ARRAY[k] FROM gin_build_key WHERE n = 2700);
SELECT count(*) FROM gin_build_on WHERE a @> (SELECT ARRAY[k] FROM gin_build_key WHERE n = 2700);
RESET enable_seqscan;
RESET enable_indexscan;
-- the stored key took one posting page more; its pending list page is free again
SELECT fastupdate, (CASE fastupdate WHEN 'off' THEN qx_relation_size('gin_build_off_a')
                                    ELSE qx_relation_size('gin_build_on_a') END - size) / 8192 AS pages_added
  FROM gin_build_sizes ORDER BY fastupdate;
DROP VIEW gin_build_key;
DROP TABLE gin_build_sizes, gin_build_off, gin_build_on;
