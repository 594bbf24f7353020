CREATE EXTENSION kvmap;

-- Text form: order by key length then bytes, quoting on output, NULL values.
SELECT 'b=>2, a=>1'::kvmap;
SELECT 'a=>NULL'::kvmap, 'a=>"NULL"'::kvmap, 'a=>NuLl, b=>NULLX'::kvmap;
SELECT 'a=>NULL'::kvmap = 'a=>"NULL"'::kvmap AS same;
SELECT ''::kvmap, '   '::kvmap, 'a=>1,'::kvmap;
SELECT ' "a" => "1" , "b"=>"2"'::kvmap = 'b=>2,a=>1'::kvmap AS same;
SELECT 'a,>b=>c=d, "q\"\\"=>x'::kvmap;
SELECT 'b=>x, aa=>y, a=>z'::kvmap;
SELECT '=a'::kvmap;
SELECT 'a=>'::kvmap;
SELECT 'a'::kvmap;
SELECT '"a'::kvmap;
SELECT 'a=>1 b=>2'::kvmap;

-- Lookups.
SELECT kvmap_akeys('b=>1, aa=>2'), kvmap_avals('b=>1, aa=>NULL');
SELECT 'a=>NULL'::kvmap -> 'x' AS absent, 'a=>NULL'::kvmap -> 'a' AS null_value,
       'a=>NULL'::kvmap ? 'x' AS has_x, 'a=>NULL'::kvmap ? 'a' AS has_a,
       kvmap_defined('a=>NULL', 'a') AS defined;
SELECT kvmap_defined('a=>1, b=>NULL', 'a') AS value, kvmap_defined('a=>1, b=>NULL', 'b') AS null_value,
       kvmap_defined('a=>1, b=>NULL', 'c') AS absent;
SELECT 'a=>1'::kvmap ?| '{}'::text[] AS any_empty, 'a=>1'::kvmap ?| ARRAY[NULL]::text[] AS any_nulls,
       'a=>1'::kvmap ?& '{}'::text[] AS all_empty, 'a=>1'::kvmap ?& ARRAY[NULL]::text[] AS all_nulls,
       'a=>1, b=>2'::kvmap ?| ARRAY['x', 'b'] AS any_hit, 'a=>1, b=>2'::kvmap ?& ARRAY['a', 'x'] AS all_miss;

-- Deletion and concatenation.
SELECT 'a=>1, b=>2'::kvmap - 'a'::text, 'a=>1, b=>2, c=>3'::kvmap - ARRAY['c', 'a', 'c'];
SELECT 'a=>1, b=>2, c=>NULL, d=>4'::kvmap - 'a=>1, b=>3, c=>NULL, d=>NULL'::kvmap;
SELECT 'a=>1, b=>2'::kvmap || 'b=>3, c=>4'::kvmap, 'a=>1'::kvmap || ''::kvmap;

-- Sets built by different routes are equal and hash alike.
SELECT kvmap_cmp(x, y), kvmap_hash(x) = kvmap_hash(y) AS hash_equal
FROM (VALUES ('a=>1, b=>2'::kvmap, ('b=>2'::kvmap || 'a=>1') - 'z'::text),
             ('a=>1'::kvmap, 'a=>1'::kvmap || ''::kvmap),
             (''::kvmap, 'a=>1'::kvmap - 'a'::text)) AS t(x, y);
SELECT kvmap_cmp('', 'a=>1') AS empty_less, kvmap_cmp('a=>NULL', 'a=>""') AS null_greater,
       'a=>1'::kvmap < 'a=>2'::kvmap AS lt;

-- Containment.
SELECT 'a=>1, b=>NULL'::kvmap @> '' AS empty, 'a=>1, b=>NULL'::kvmap @> 'b=>NULL' AS null_null,
       'a=>1, b=>""'::kvmap @> 'b=>NULL' AS null_empty, 'a=>1'::kvmap <@ 'a=>1, b=>2' AS contained;

-- Constructors.
SELECT kvmap_from_text('a', 'b'), kvmap_from_text('a', NULL), kvmap_from_text(NULL, 'b') IS NULL AS null_key;
SELECT kvmap_from_arrays(ARRAY['a', 'b'], ARRAY['1', NULL]), kvmap_from_arrays(ARRAY['a', 'b'], NULL),
       kvmap_from_arrays('{}', '{}');
SELECT kvmap_from_arrays(ARRAY['a', 'b'], ARRAY['1', '2', '3']);
SELECT kvmap_from_arrays(ARRAY['a', NULL], ARRAY['1', '2']);
SELECT kvmap_from_array(ARRAY['a', '1', 'b', NULL]), kvmap_from_array(ARRAY[['a', '1'], ['b', '2'], ['c', '3']]);
SELECT kvmap_from_array(ARRAY[['a', '1', 'x'], ['b', '2', 'y']]);
SELECT kvmap_from_array(ARRAY['a', '1', 'b']);

-- Slices and arrays.
SELECT kvmap_slice_to_array('a=>1, b=>NULL', '[0:1][0:1]={{a,b},{c,a}}');
SELECT kvmap_slice_to_kvmap('a=>1, b=>NULL, c=>3', ARRAY['c', 'b', 'x']);
SELECT %% 'a=>1, b=>NULL'::kvmap, %# 'a=>1, b=>NULL'::kvmap, %# ''::kvmap AS empty_matrix;

-- Rows.
CREATE TYPE kvrow AS (x int, y text);
CREATE DOMAIN kvnn AS int NOT NULL;
CREATE TYPE kvrow2 AS (x int, z kvnn);
SELECT kvmap_from_record(ROW(1, 'a')::kvrow), kvmap_from_record(NULL::kvrow);
SELECT * FROM kvmap_populate_record(ROW(1, 'a')::kvrow, 'y=>b, q=>1');
SELECT * FROM kvmap_populate_record(NULL::kvrow, 'x=>7');
SELECT * FROM kvmap_populate_record(ROW(1, 'a')::kvrow, NULL);
SELECT kvmap_populate_record(NULL::kvrow, NULL) IS NULL AS null_result;
SELECT * FROM kvmap_populate_record(NULL::kvrow2, 'x=>1');
SELECT kvmap_populate_record(1, 'x=>1');
DROP TYPE kvrow, kvrow2;
DROP DOMAIN kvnn;

-- Row sources.
SELECT kvmap_skeys('a=>1, b=>NULL, c=>3');
SELECT kvmap_svals('a=>1, b=>NULL, c=>3');
SELECT * FROM kvmap_each('a=>1, b=>NULL');

-- Every set built here carries the current-layout flag.
SELECT kvmap_version_diag(''), kvmap_version_diag('a=>1');

-- The binary form round-trips.
SELECT kvmap_send('a=>NULL');
-- In another client encoding each length is that of the text as sent: one byte for é in LATIN1.
SET client_encoding = 'LATIN1';
SELECT kvmap_send(E'\u00e9=>\u00e9x'::text::kvmap);
RESET client_encoding;

-- Index scans return the rows of a sequential scan.
CREATE TABLE kvt (id int, h kvmap);
INSERT INTO kvt SELECT i, kvmap_from_arrays(ARRAY['k' || (i % 50)::text, 'g' || (i % 7)::text, 'n' || (i % 3)::text],
                                            ARRAY['v' || (i % 50)::text, CASE WHEN i % 5 = 0 THEN NULL ELSE 'w' || (i % 4)::text END, '1'])
FROM generate_series(1, 2000) i;
CREATE TABLE kvq (q kvmap, k text, ks text[]);
INSERT INTO kvq VALUES ('k42=>v42', 'k42', ARRAY['k42', 'g3']), ('g1=>NULL', 'g1', ARRAY[NULL]::text[]),
                       ('', 'zz', '{}'), ('g2=>w1, n1=>1', 'n2', ARRAY['n1', 'g6', 'x']);
CREATE TEMP TABLE seq AS
SELECT q, k, ks, (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h @> q) AS c,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ? k) AS e,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?| ks) AS a,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?& ks) AS l
FROM kvq;
SELECT count(c), count(e), count(a), count(l) FROM seq;
CREATE INDEX kvt_gist ON kvt USING gist (h);
SET enable_seqscan = off;
SELECT q, k, ks,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h @> q) IS NOT DISTINCT FROM c AS contains,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ? k) IS NOT DISTINCT FROM e AS exists,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?| ks) IS NOT DISTINCT FROM a AS any,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?& ks) IS NOT DISTINCT FROM l AS all
FROM seq;
DROP INDEX kvt_gist;
CREATE INDEX kvt_gin ON kvt USING gin (h);
SELECT q, k, ks,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h @> q) IS NOT DISTINCT FROM c AS contains,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ? k) IS NOT DISTINCT FROM e AS exists,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?| ks) IS NOT DISTINCT FROM a AS any,
       (SELECT array_agg(id ORDER BY id) FROM kvt WHERE h ?& ks) IS NOT DISTINCT FROM l AS all
FROM seq;
EXPLAIN (COSTS OFF) SELECT count(*) FROM kvt WHERE h @> 'k42=>v42';
RESET enable_seqscan;
CREATE INDEX kvt_btree ON kvt USING btree (h);
SELECT count(DISTINCT h), sum(CASE WHEN h = 'k1=>v1, g1=>w1, n1=>1' THEN 1 ELSE 0 END) FROM kvt;
DROP TABLE kvt, kvq, seq;

-- Through GIN the operators answer as the table does on random data: with
-- fast update on (rows still pending) and off, and under a work_mem small
-- enough for lossy pages.
SELECT setseed(0.157);
CREATE TABLE kvr (id int, v kvmap) WITH (fillfactor = 10);
CREATE FUNCTION kvr_val(int) RETURNS kvmap LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL
         ELSE (SELECT coalesce(string_agg('k' || (random() * 40)::int || '=>' || (random() * 2)::int, ', '), '')
               FROM generate_series(1, (random() * 5)::int + $1 * 0))::kvmap END
$$;
INSERT INTO kvr SELECT g, kvr_val(g) FROM generate_series(1, 20000) g;
CREATE TABLE kvrq (qid int, op text, q kvmap, k text, ks text[]);
INSERT INTO kvrq
  SELECT g, (ARRAY['@>', '?', '?|', '?&'])[1 + g % 4],
         (CASE WHEN g % 9 = 0 THEN '' ELSE 'k' || (random() * 40)::int || '=>' || (random() * 2)::int END)::kvmap,
         'k' || (random() * 40)::int,
         CASE WHEN g % 7 = 0 THEN '{}' ELSE ARRAY['k' || (random() * 40)::int, 'k' || (random() * 40)::int] END
  FROM generate_series(1, 60) g;
CREATE INDEX kvr_on ON kvr USING gin (v) WITH (fastupdate = on);
CREATE INDEX kvr_off ON kvr USING gin (v) WITH (fastupdate = off);
INSERT INTO kvr SELECT g, kvr_val(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION kvr_answers() RETURNS TABLE (qid int, n text) LANGUAGE sql AS $$
  SELECT q.qid, CASE q.op
    WHEN '@>' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM kvr r WHERE r.v @> q.q)
    WHEN '?' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM kvr r WHERE r.v ? q.k)
    WHEN '?|' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM kvr r WHERE r.v ?| q.ks)
    ELSE (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM kvr r WHERE r.v ?& q.ks) END
  FROM kvrq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE kvr_by_table AS SELECT * FROM kvr_answers();
RESET enable_bitmapscan;
SELECT q.op, count(*) AS queries, sum(CASE WHEN t.n NOT LIKE '0/%' THEN 1 ELSE 0 END) AS with_rows
  FROM kvrq q JOIN kvr_by_table t USING (qid) GROUP BY q.op ORDER BY q.op;
CREATE FUNCTION kvr_mismatches() RETURNS TABLE (qid int, by_index text, by_table text) LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM kvr_answers() i JOIN kvr_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX kvr_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT kvr_mismatches() AS pending_list_in_use;
SELECT qx_stat_get_xact_numscans('kvr_on'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT kvr_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX kvr_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT kvr_mismatches() AS no_pending_list;
SELECT qx_stat_get_xact_numscans('kvr_off'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT kvr_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION kvr_mismatches();
DROP FUNCTION kvr_answers();
DROP FUNCTION kvr_val(int);
DROP TABLE kvr, kvrq, kvr_by_table;

DROP EXTENSION kvmap;
