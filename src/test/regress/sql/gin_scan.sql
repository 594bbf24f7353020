--
-- GIN scans: the entry pages a prefix or match-all search reads, the fuzzy
-- limit, and the scans counted in the index's statistics. Counts read
-- through the session's own pending statistics, within one transaction.
--
-- 100,000 distinct words, one a row, and a second column of small arrays on
-- 300 rows (null on the others): the index is a few hundred pages.
CREATE TABLE gin_words (id int, w tsvector, a int4[]);
INSERT INTO gin_words
  SELECT g, ('ab' || lpad(g::text, 6, '0'))::tsvector, CASE WHEN g <= 300 THEN ARRAY[g % 3] END
  FROM generate_series(1, 100000) g;
CREATE INDEX gin_words_wa ON gin_words USING gin (w, a) WITH (fastupdate = off);
SELECT qx_relation_size('gin_words_wa') / 8192 > 300 AS large_index;
SET enable_seqscan = off;
SET enable_indexscan = off;
-- A prefix search reads the entry pages of its ten matches, not the whole
-- tree; a match-all search of the second column starts at that column's
-- first entry and ends at its null rows.
BEGIN;
SELECT qx_stat_get_xact_blocks_fetched('gin_words_wa'::regclass) AS before_any;
SELECT count(*) FROM gin_words WHERE w @@ 'ab00012:*'::tsquery;
SELECT qx_stat_get_xact_blocks_fetched('gin_words_wa'::regclass) BETWEEN 1 AND 8 AS prefix_reads_few;
SELECT count(*) FROM gin_words WHERE w @@ 'ab09999:* | ab1:*'::tsquery;
SELECT qx_stat_get_xact_blocks_fetched('gin_words_wa'::regclass) BETWEEN 2 AND 20 AS two_prefixes_read_few;
SELECT count(*) FROM gin_words WHERE a @> '{}';
SELECT qx_stat_get_xact_blocks_fetched('gin_words_wa'::regclass) BETWEEN 3 AND 30 AS match_all_reads_few;
-- each bitmap scan of the index counts once
SELECT qx_stat_get_xact_numscans('gin_words_wa'::regclass) AS index_scans;
COMMIT;
-- a prefix's entry predicts the identifiers it took: ten, which a limit of
-- ten keeps whole and a limit of one thins
SET gin_fuzzy_search_limit = 10;
SELECT count(*) FROM gin_words WHERE w @@ 'ab00012:*'::tsquery;
SET gin_fuzzy_search_limit = 1;
SELECT count(*) < 10 AS thinned FROM gin_words WHERE w @@ 'ab00012:*'::tsquery;
RESET gin_fuzzy_search_limit;
-- the answers the table gives
SELECT count(*) FROM gin_words WHERE w @@ 'zz:*'::tsquery;
SELECT count(*) FROM gin_words WHERE w @@ 'ab0000:*'::tsquery AND a @> '{1}';
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
SELECT count(*) FROM gin_words WHERE w @@ 'ab00012:*'::tsquery;
SELECT count(*) FROM gin_words WHERE w @@ 'ab09999:* | ab1:*'::tsquery;
SELECT count(*) FROM gin_words WHERE a @> '{}';
SELECT count(*) FROM gin_words WHERE w @@ 'ab0000:*'::tsquery AND a @> '{1}';
RESET enable_bitmapscan;
SET enable_seqscan = off;
SET enable_indexscan = off;
SELECT count(*) FROM gin_words WHERE w @@ 'ab0000:*'::tsquery AND a @> '{1}';
RESET enable_seqscan;
RESET enable_indexscan;
DROP TABLE gin_words;

-- The fuzzy limit thins only when every entry predicts more than the entry
-- count times the limit. 300 rows of {1} keep an inline list, which predicts
-- nothing; 3000 rows of {2} need a posting tree; rows still in the pending
-- list are never thinned.
CREATE TABLE gin_fz (a int4[]);
INSERT INTO gin_fz SELECT '{1}' FROM generate_series(1, 300);
INSERT INTO gin_fz SELECT '{2}' FROM generate_series(1, 3000);
CREATE INDEX gin_fz_a ON gin_fz USING gin (a) WITH (fastupdate = off);
CREATE TABLE gin_fzp (a int4[]);
CREATE INDEX gin_fzp_a ON gin_fzp USING gin (a) WITH (fastupdate = on);
INSERT INTO gin_fzp SELECT '{1}' FROM generate_series(1, 300);
SET enable_seqscan = off;
SET enable_indexscan = off;
SET gin_fuzzy_search_limit = 10;
SELECT count(*) FROM gin_fz WHERE a @> '{1}';
SELECT count(*) < 3000 AS thinned FROM gin_fz WHERE a @> '{2}';
SELECT count(*) FROM gin_fz WHERE a && '{1,2}';
SELECT count(*) FROM gin_fzp WHERE a @> '{1}';
-- a limit the tree's prediction does not exceed keeps every row
SET gin_fuzzy_search_limit = 5000;
SELECT count(*) FROM gin_fz WHERE a @> '{2}';
RESET gin_fuzzy_search_limit;
SELECT count(*) FROM gin_fz WHERE a @> '{2}';
RESET enable_seqscan;
RESET enable_indexscan;
DROP TABLE gin_fz, gin_fzp;

-- SP-GiST scans count in their index's statistics too, bitmap and plain.
CREATE TABLE spg_counted (t text);
INSERT INTO spg_counted SELECT 'w' || g FROM generate_series(1, 500) g;
CREATE INDEX spg_counted_t ON spg_counted USING spgist (t);
SET enable_seqscan = off;
BEGIN;
SET LOCAL enable_indexscan = off;
SELECT count(*) FROM spg_counted WHERE t = 'w42';
SET LOCAL enable_indexscan = on;
SET LOCAL enable_bitmapscan = off;
SELECT t FROM spg_counted WHERE t = 'w43';
SELECT qx_stat_get_xact_numscans('spg_counted_t'::regclass) AS index_scans;
COMMIT;
RESET enable_seqscan;
DROP TABLE spg_counted;

-- Random documents (null and empty ones among them) and random queries of
-- words, prefixes and negations: through either index, with fast update on
-- (rows still pending) or off, and under a work_mem small enough for lossy
-- pages (some 1700 heap pages of a dozen rows each), the answers are the table's.
SELECT setseed(0.125);
CREATE TABLE gin_tsr (id int, v tsvector) WITH (fillfactor = 10);
CREATE FUNCTION gin_tsr_doc(int) RETURNS tsvector LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL
         ELSE (SELECT coalesce(string_agg('w' || (random() * 400)::int, ' '), '')
               FROM generate_series(1, (random() * 6)::int + $1 * 0))::tsvector END
$$;
INSERT INTO gin_tsr SELECT g, gin_tsr_doc(g) FROM generate_series(1, 20000) g;
CREATE TABLE gin_tsq (qid int, q tsquery);
INSERT INTO gin_tsq
  SELECT g, (CASE g % 5
               WHEN 0 THEN 'w' || (random() * 400)::int || ' & w' || (random() * 400)::int
               WHEN 1 THEN 'w' || (random() * 40)::int || ':* & !w' || (random() * 400)::int
               WHEN 2 THEN '!w' || (random() * 400)::int
               WHEN 3 THEN 'w' || (random() * 400)::int || ' | w' || (random() * 40)::int || ':*'
               ELSE 'w' || (random() * 4)::int || ':*' END)::tsquery
  FROM generate_series(1, 40) g;
CREATE INDEX gin_tsr_on ON gin_tsr USING gin (v) WITH (fastupdate = on);
CREATE INDEX gin_tsr_off ON gin_tsr USING gin (v) WITH (fastupdate = off);
INSERT INTO gin_tsr SELECT g, gin_tsr_doc(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION gin_tsr_answers() RETURNS TABLE (qid int, n bigint) LANGUAGE sql AS $$
  SELECT q.qid, (SELECT count(*) FROM gin_tsr r WHERE r.v @@ q.q) FROM gin_tsq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE gin_tsr_by_table AS SELECT * FROM gin_tsr_answers();
RESET enable_bitmapscan;
SELECT count(*) AS queries, sum(CASE WHEN n > 0 THEN 1 ELSE 0 END) AS with_rows FROM gin_tsr_by_table;
CREATE FUNCTION gin_tsr_mismatches() RETURNS TABLE (qid int, by_index bigint, by_table bigint)
  LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM gin_tsr_answers() i JOIN gin_tsr_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX gin_tsr_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM gin_tsr r, gin_tsq q WHERE r.v @@ q.q AND q.qid = 1;
SELECT gin_tsr_mismatches() AS pending_list_in_use;
SET LOCAL work_mem = 64;
SELECT gin_tsr_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX gin_tsr_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT gin_tsr_mismatches() AS no_pending_list;
SET LOCAL work_mem = 64;
SELECT gin_tsr_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION gin_tsr_mismatches();
DROP FUNCTION gin_tsr_answers();
DROP FUNCTION gin_tsr_doc(int);
DROP TABLE gin_tsr, gin_tsq, gin_tsr_by_table;
