--
-- GIN answers against the table's: random int4[] values (null and empty
-- ones, and null elements, among them) and random queries of the four array
-- operators, through an index with fast update on (rows still pending) or
-- off, and under a work_mem small enough for lossy pages (some 1700 heap
-- pages of a dozen rows each).
--
SELECT setseed(0.157);
CREATE TABLE gin_ra (id int, a int4[]) WITH (fillfactor = 10);
CREATE FUNCTION gin_ra_val(int) RETURNS int4[] LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL
         ELSE (SELECT coalesce(array_agg(CASE WHEN random() < 0.02 THEN NULL ELSE (random() * 60)::int END), '{}')
               FROM generate_series(1, (random() * 5)::int + $1 * 0)) END
$$;
INSERT INTO gin_ra SELECT g, gin_ra_val(g) FROM generate_series(1, 20000) g;
CREATE TABLE gin_raq (qid int, op text, q int4[]);
INSERT INTO gin_raq
  SELECT g, (ARRAY['&&', '@>', '<@', '='])[1 + g % 4],
         CASE WHEN g % 4 = 2 THEN (SELECT array_agg((random() * 60)::int) FROM generate_series(1, 8 + g * 0))
              WHEN g % 4 = 3 AND g % 3 = 0 THEN (SELECT a FROM gin_ra WHERE id = g * 37)
              WHEN g % 9 = 0 THEN '{}'
              WHEN g % 13 = 0 THEN ARRAY[NULL, (random() * 60)::int]
              ELSE (SELECT array_agg((random() * 60)::int) FROM generate_series(1, 1 + g % 3)) END
  FROM generate_series(1, 80) g;
CREATE INDEX gin_ra_on ON gin_ra USING gin (a) WITH (fastupdate = on);
CREATE INDEX gin_ra_off ON gin_ra USING gin (a) WITH (fastupdate = off);
INSERT INTO gin_ra SELECT g, gin_ra_val(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION gin_ra_answers() RETURNS TABLE (qid int, n text) LANGUAGE sql AS $$
  SELECT q.qid, CASE q.op
    WHEN '&&' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gin_ra r WHERE r.a && q.q)
    WHEN '@>' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gin_ra r WHERE r.a @> q.q)
    WHEN '<@' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gin_ra r WHERE r.a <@ q.q)
    ELSE (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM gin_ra r WHERE r.a = q.q) END
  FROM gin_raq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE gin_ra_by_table AS SELECT * FROM gin_ra_answers();
RESET enable_bitmapscan;
SELECT q.op, count(*) AS queries, sum(CASE WHEN t.n NOT LIKE '0/%' THEN 1 ELSE 0 END) AS with_rows
  FROM gin_raq q JOIN gin_ra_by_table t USING (qid) GROUP BY q.op ORDER BY q.op;
CREATE FUNCTION gin_ra_mismatches() RETURNS TABLE (qid int, by_index text, by_table text)
  LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM gin_ra_answers() i JOIN gin_ra_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX gin_ra_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_ra r, gin_raq q WHERE r.a <@ q.q AND q.qid = 1;
SELECT gin_ra_mismatches() AS pending_list_in_use;
SELECT qx_stat_get_xact_numscans('gin_ra_on'::regclass) >= 80 AS index_used;
SET LOCAL work_mem = 64;
SELECT gin_ra_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX gin_ra_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT gin_ra_mismatches() AS no_pending_list;
SELECT qx_stat_get_xact_numscans('gin_ra_off'::regclass) >= 80 AS index_used;
SET LOCAL work_mem = 64;
SELECT gin_ra_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION gin_ra_mismatches();
DROP FUNCTION gin_ra_answers();
DROP FUNCTION gin_ra_val(int);
DROP TABLE gin_ra, gin_raq, gin_ra_by_table;

--
-- A prefix search reads index pages in proportion to its matches, not to
-- the index: 1,000,000 distinct words, a prefix of ten of them and one of a
-- thousand.
--
CREATE TABLE gin_mw (w tsvector);
INSERT INTO gin_mw SELECT ('p' || lpad(g::text, 7, '0'))::tsvector FROM generate_series(0, 999999) g;
CREATE INDEX gin_mw_w ON gin_mw USING gin (w) WITH (fastupdate = off);
SELECT qx_relation_size('gin_mw_w') / 8192 > 3000 AS large_index;
SET enable_seqscan = off;
SET enable_indexscan = off;
BEGIN;
SELECT count(*) FROM gin_mw WHERE w @@ 'p012345:*'::tsquery;
SELECT qx_stat_get_xact_blocks_fetched('gin_mw_w'::regclass) BETWEEN 1 AND 8 AS ten_matches_read_few;
COMMIT;
BEGIN;
SELECT count(*) FROM gin_mw WHERE w @@ 'p0123:*'::tsquery;
SELECT qx_stat_get_xact_blocks_fetched('gin_mw_w'::regclass) BETWEEN 5 AND 40 AS thousand_matches_read_tens;
COMMIT;
RESET enable_seqscan;
RESET enable_indexscan;
DROP TABLE gin_mw;
