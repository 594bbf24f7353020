CREATE TEMP TABLE catalog_before (procs bigint, types bigint, ops bigint, classes bigint);
INSERT INTO catalog_before
  SELECT (SELECT count(*) FROM qx_proc), (SELECT count(*) FROM qx_type), (SELECT count(*) FROM qx_operator),
         (SELECT count(*) FROM qx_opclass);
CREATE EXTENSION qx_trgm;

-- A new session starts at the default threshold.
SELECT show_limit();
-- Trigrams: blank-padded words, lower-cased, in trigram order.
SELECT show_trgm('cat') AS cat, show_trgm('Cat, dog') AS two_words, show_trgm('a') AS one_char,
       show_trgm('') AS empty, show_trgm('!?') AS punctuation;
SELECT similarity('word', 'words') AS word_words, similarity('word', 'word') AS same,
       similarity('abc', 'xyz') AS disjoint, similarity('!!', '??') AS no_trigrams,
       similarity('', 'abc') AS one_empty, '!!' % '??' AS similar_no_trigrams;
SELECT similarity_dist('word', 'words') AS dist, 'word' <-> 'words' AS op_dist,
       'word' % 'words' AS similar, 'word' % 'xyz' AS not_similar;
-- The threshold: both bounds accepted, anything outside refused, the old value kept.
SELECT set_limit(1);
SELECT set_limit(1.01);
SELECT show_limit();
SELECT set_limit(-0.01);
SELECT set_limit(0);
SELECT 'abc' % 'xyz' AS anything_at_zero;
SELECT set_limit(0.6);
SELECT 'word' % 'words' AS below_four_sevenths, similarity_op('word', 'word') AS same_text;
SELECT set_limit(0.3);

-- Index exactness: every operator through GiST and GIN equals a sequential scan.
CREATE TABLE words (id int4, w text);
INSERT INTO words
  SELECT i, substr('abcdefghijklmnopqrstuvwxyz', (i * 7) % 26 + 1, 1 + i % 4)
            || substr('QWERTYUIOPASDFGHJKLZXCVBNM', (i * 11) % 23 + 1, 2 + i % 3)
            || CASE WHEN i % 5 = 0 THEN ' ' || substr('the quick brown fox jumps', i % 17 + 1, 5) ELSE '' END
  FROM generate_series(1, 2000) AS i;
INSERT INTO words VALUES (2001, ''), (2002, '!!!'), (2003, 'ab'), (2004, 'xAbx'), (2005, 'zzab%'),
  (2006, '%ab c'), (2007, '%ab'), (2008, 'Äöü straße'), (2009, 'äöü');
CREATE TEMP TABLE queries (q text, kind text);
INSERT INTO queries VALUES ('abcQWE', 'sim'), ('quick', 'sim'), ('fox', 'sim'), ('hijk', 'sim'), ('!!!', 'sim'),
  ('%ab%', 'like'), ('%abc%', 'like'), ('ab%', 'like'), ('%row%', 'like'), ('%z\%', 'like'), ('%%', 'like'),
  ('_bcd%', 'like'), ('\%ab%', 'like'), ('\%ab', 'like'), ('%öü%', 'like'),
  ('%AB%', 'ilike'), ('%ick%', 'ilike'), ('X%', 'ilike'), ('%Fox', 'ilike'), ('%ÄÖ%', 'ilike');
INSERT INTO queries VALUES ('äöü', 'sim');
CREATE VIEW trgm_ops AS
  SELECT q, kind, array_agg(id ORDER BY id) AS ids FROM queries, words WHERE kind = 'sim' AND w % q GROUP BY q, kind
  UNION ALL SELECT q, kind, array_agg(id ORDER BY id) FROM queries, words WHERE kind = 'like' AND w LIKE q GROUP BY q, kind
  UNION ALL SELECT q, kind, array_agg(id ORDER BY id) FROM queries, words WHERE kind = 'ilike' AND w ILIKE q GROUP BY q, kind;
SET enable_mergejoin = off;
SET enable_hashjoin = off;
CREATE TEMP TABLE trgm_seq AS SELECT * FROM trgm_ops;
SELECT kind, count(*) AS queries_answered, sum(array_length(ids, 1)) AS rows_found FROM trgm_seq GROUP BY kind ORDER BY kind;
CREATE INDEX words_gist ON words USING gist (w gist_trgm_ops);
SET enable_seqscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT id FROM words WHERE w % 'fox';
EXPLAIN (COSTS OFF) SELECT id FROM words WHERE w ILIKE '%ab%';
CREATE TEMP TABLE trgm_idx AS SELECT 'gist'::text AS class, * FROM trgm_ops;
-- Nearest first through the distance ordering.
EXPLAIN (COSTS OFF) SELECT id FROM words ORDER BY w <-> 'quick' LIMIT 5;
CREATE TEMP TABLE nearest_idx AS SELECT id, w <-> 'quick' AS d FROM words ORDER BY w <-> 'quick', id LIMIT 8;
DROP INDEX words_gist;
CREATE INDEX words_gin ON words USING gin (w gin_trgm_ops);
EXPLAIN (COSTS OFF) SELECT id FROM words WHERE w % 'fox';
EXPLAIN (COSTS OFF) SELECT id FROM words WHERE w LIKE '%ab%';
INSERT INTO trgm_idx SELECT 'gin', * FROM trgm_ops;
-- A pattern without trigrams reads the whole index and the recheck decides.
SELECT id, w FROM words WHERE w LIKE '%ab%' ORDER BY id LIMIT 3;
DROP INDEX words_gin;
RESET enable_seqscan;
RESET enable_material;
RESET enable_mergejoin;
RESET enable_hashjoin;
SELECT c.class, (SELECT count(*) FROM
  ((SELECT * FROM trgm_seq EXCEPT SELECT q, kind, ids FROM trgm_idx WHERE class = c.class)
   UNION ALL (SELECT q, kind, ids FROM trgm_idx WHERE class = c.class EXCEPT SELECT * FROM trgm_seq)) AS d) AS differences
FROM (VALUES ('gist'), ('gin')) AS c(class);
SELECT (SELECT array_agg(d ORDER BY d, id) FROM nearest_idx)
     = (SELECT array_agg(d ORDER BY d, id) FROM (SELECT id, w <-> 'quick' AS d FROM words ORDER BY 2, 1 LIMIT 8) s)
  AS nearest_first;
-- The key type has no text form.
SELECT 'x'::gtrgm;
DROP VIEW trgm_ops;
DROP TABLE words, queries, trgm_seq, trgm_idx, nearest_idx;

-- Through GIN the operators answer as the table does on random data: with
-- fast update on (rows still pending) and off, and under a work_mem small
-- enough for lossy pages.
SELECT setseed(0.157);
CREATE TABLE trr (id int, v text) WITH (fillfactor = 10);
CREATE FUNCTION trr_val(int) RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN random() < 0.03 THEN NULL
         ELSE (SELECT coalesce(string_agg(substr('abcdeABC', 1 + (random() * 7)::int, 1), ''), '')
               FROM generate_series(1, (random() * 8)::int + $1 * 0)) END
$$;
INSERT INTO trr SELECT g, trr_val(g) FROM generate_series(1, 20000) g;
CREATE TABLE trrq (qid int, op text, q text);
INSERT INTO trrq
  SELECT g, (ARRAY['%', 'like', 'ilike'])[1 + g % 3],
         CASE g % 3 WHEN 0 THEN (SELECT string_agg(substr('abcde', 1 + (random() * 4)::int, 1), '') FROM generate_series(1, 4 + g * 0))
                    ELSE (CASE WHEN g % 2 = 0 THEN '%' ELSE '' END)
                         || (SELECT string_agg(substr('abcdeABC_', 1 + (random() * 8)::int, 1), '') FROM generate_series(1, 1 + g % 4))
                         || '%' END
  FROM generate_series(1, 60) g;
CREATE INDEX trr_on ON trr USING gin (v gin_trgm_ops) WITH (fastupdate = on);
CREATE INDEX trr_off ON trr USING gin (v gin_trgm_ops) WITH (fastupdate = off);
INSERT INTO trr SELECT g, trr_val(g) FROM generate_series(20001, 20600) g;
CREATE FUNCTION trr_answers() RETURNS TABLE (qid int, n text) LANGUAGE sql AS $$
  SELECT q.qid, CASE q.op
    WHEN '%' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM trr r WHERE r.v % q.q)
    WHEN 'like' THEN (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM trr r WHERE r.v LIKE q.q)
    ELSE (SELECT count(*) || '/' || coalesce(sum(r.id), 0) FROM trr r WHERE r.v ILIKE q.q) END
  FROM trrq q
$$;
SET enable_bitmapscan = off;
CREATE TABLE trr_by_table AS SELECT * FROM trr_answers();
RESET enable_bitmapscan;
SELECT q.op, count(*) AS queries, sum(CASE WHEN t.n NOT LIKE '0/%' THEN 1 ELSE 0 END) AS with_rows
  FROM trrq q JOIN trr_by_table t USING (qid) GROUP BY q.op ORDER BY q.op;
CREATE FUNCTION trr_mismatches() RETURNS TABLE (qid int, by_index text, by_table text) LANGUAGE sql AS $$
  SELECT i.qid, i.n, t.n FROM trr_answers() i JOIN trr_by_table t USING (qid) WHERE i.n <> t.n
$$;
BEGIN;
DROP INDEX trr_off;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT trr_mismatches() AS pending_list_in_use;
SELECT qx_stat_get_xact_numscans('trr_on'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT trr_mismatches() AS lossy_with_pending_list;
ROLLBACK;
BEGIN;
DROP INDEX trr_on;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_indexscan = off;
SELECT trr_mismatches() AS no_pending_list;
SELECT qx_stat_get_xact_numscans('trr_off'::regclass) >= 60 AS index_used;
SET LOCAL work_mem = 64;
SELECT trr_mismatches() AS lossy;
ROLLBACK;
DROP FUNCTION trr_mismatches();
DROP FUNCTION trr_answers();
DROP FUNCTION trr_val(int);
DROP TABLE trr, trrq, trr_by_table;

DROP EXTENSION qx_trgm;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
