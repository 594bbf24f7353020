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

DROP EXTENSION qx_trgm;
SELECT (SELECT count(*) FROM qx_proc) = procs AS procs_gone, (SELECT count(*) FROM qx_type) = types AS types_gone,
       (SELECT count(*) FROM qx_operator) = ops AS ops_gone, (SELECT count(*) FROM qx_opclass) = classes AS classes_gone
FROM catalog_before;
