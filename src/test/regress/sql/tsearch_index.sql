--
-- tsearch_index: documents searched through the GIN class and the GiST class
-- of documents, stored queries through the GiST class of queries; each
-- index gives what a sequential scan gives, also after changes and vacuum
--
CREATE TEXT SEARCH DICTIONARY en_ispell (TEMPLATE = ispell, DictFile = en_us, AffFile = en_us, StopWords = english);
CREATE TEXT SEARCH CONFIGURATION en (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION en ALTER MAPPING FOR asciiword, word WITH en_ispell, simple;
CREATE TABLE docs (id int, title text, body text, tsv tsvector);
CREATE FUNCTION docs_words() RETURNS text[] LANGUAGE sql AS $$
  SELECT ARRAY['cats', 'dog', 'skies', 'support', 'supper', 'bird', 'trees', 'fish', 'house', 'river', 'stone', 'cloud']
$$;
INSERT INTO docs (id, title, body)
SELECT i, 'Doc ' || i::text || ' ' || w[1 + (i / 3) % 12],
       w[1 + i % 12] || ' ' || w[1 + (i / 12) % 12] || ' ' || w[1 + (i / 144) % 12] || ' and ' || w[1 + (i * 7) % 12]
FROM generate_series(1, 10000) AS i, docs_words() AS w;
UPDATE docs SET tsv = setweight(to_tsvector('en', title), 'A') || to_tsvector('en', body);
CREATE TABLE queries (qname text, q tsquery);
INSERT INTO queries VALUES ('cat', 'cat'), ('cat & dog', 'cat & dog'), ('!cat', '!cat'), ('sup:*', 'sup:*'),
  ('cat:A', 'cat:A'), ('cat | dog:A', 'cat | dog:A'), ('sky', 'sky'), ('empty', '');
-- the ranked search, one line per row: id, rank and headline
CREATE FUNCTION ranked(tsquery) RETURNS SETOF text LANGUAGE sql AS $$
  SELECT id::text || ' ' || ts_rank(tsv, $1)::text || ' ' || ts_headline('en', body, $1)
  FROM docs WHERE tsv @@ $1 ORDER BY ts_rank(tsv, $1) DESC, id LIMIT 10
$$;
PREPARE search(tsquery) AS
  SELECT id, ts_rank(tsv, $1), ts_headline('en', body, $1) FROM docs WHERE tsv @@ $1 ORDER BY 2 DESC, id LIMIT 10;
-- a GIN index whose new entries wait in the pending list, then the hand-written documents
CREATE INDEX docs_gin ON docs USING gin (tsv) WITH (fastupdate = on);
INSERT INTO docs (id, title, body) VALUES
  (20001, 'Cat', 'The cat sat on the mat with a dog, and another cat sat with the cats'),
  (20002, 'Skies', 'Grey skies over the supper table; the skies cleared for a sky full of supporting stars'),
  (20003, 'Dogs', 'Dogs and cats support each other: a dog, a cat, a dog'),
  (20004, 'Nothing', 'A plain sentence about the weather');
UPDATE docs SET tsv = setweight(to_tsvector('en', title), 'A') || to_tsvector('en', body) WHERE id > 20000;
SELECT id, tsv FROM docs WHERE id > 20000 ORDER BY id;
-- by a sequential scan
SET enable_indexscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) EXECUTE search('cat');
CREATE TABLE r_seq AS SELECT qname, ranked(q) AS r FROM queries;
SELECT qname, count(*) FROM r_seq GROUP BY qname ORDER BY qname;
SELECT qname, r FROM r_seq WHERE r LIKE '2000%' ORDER BY qname, r;
-- through the GIN index, pending entries included
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) EXECUTE search('cat');
CREATE TABLE r_gin AS SELECT qname, ranked(q) AS r FROM queries;
SELECT (SELECT count(*) FROM (SELECT * FROM r_seq EXCEPT SELECT * FROM r_gin) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM r_gin EXCEPT SELECT * FROM r_seq) b) AS extra;
-- through a GIN index without the pending list
DROP INDEX docs_gin;
CREATE INDEX docs_gin ON docs USING gin (tsv) WITH (fastupdate = off);
EXPLAIN (COSTS OFF) EXECUTE search('sup:*');
CREATE TABLE r_gin2 AS SELECT qname, ranked(q) AS r FROM queries;
SELECT (SELECT count(*) FROM (SELECT * FROM r_seq EXCEPT SELECT * FROM r_gin2) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM r_gin2 EXCEPT SELECT * FROM r_seq) b) AS extra;
-- through the GiST index
DROP INDEX docs_gin;
CREATE INDEX docs_gist ON docs USING gist (tsv);
EXPLAIN (COSTS OFF) EXECUTE search('cat');
CREATE TABLE r_gist AS SELECT qname, ranked(q) AS r FROM queries;
SELECT (SELECT count(*) FROM (SELECT * FROM r_seq EXCEPT SELECT * FROM r_gist) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM r_gist EXCEPT SELECT * FROM r_seq) b) AS extra;
-- after changes and vacuum, with both indexes
CREATE INDEX docs_gin ON docs USING gin (tsv) WITH (fastupdate = off);
UPDATE docs SET body = body || ' cats', tsv = tsv || to_tsvector('en', 'cats') WHERE id % 7 = 0;
DELETE FROM docs WHERE id % 11 = 0 OR id = 20001;
VACUUM docs;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE r_seq2 AS SELECT qname, ranked(q) AS r FROM queries;
SELECT qname, count(*) FROM r_seq2 GROUP BY qname ORDER BY qname;
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
DROP INDEX docs_gist;
EXPLAIN (COSTS OFF) EXECUTE search('cat & dog');
CREATE TABLE r_gin3 AS SELECT qname, ranked(q) AS r FROM queries;
SELECT (SELECT count(*) FROM (SELECT * FROM r_seq2 EXCEPT SELECT * FROM r_gin3) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM r_gin3 EXCEPT SELECT * FROM r_seq2) b) AS extra;
DROP INDEX docs_gin;
CREATE INDEX docs_gist ON docs USING gist (tsv);
UPDATE docs SET tsv = tsv || to_tsvector('en', 'dog') WHERE id % 13 = 0;
DELETE FROM docs WHERE id % 17 = 0;
VACUUM docs;
CREATE TABLE r_gist2 AS SELECT qname, ranked(q) AS r FROM queries;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE r_seq3 AS SELECT qname, ranked(q) AS r FROM queries;
SELECT (SELECT count(*) FROM (SELECT * FROM r_seq3 EXCEPT SELECT * FROM r_gist2) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM r_gist2 EXCEPT SELECT * FROM r_seq3) b) AS extra,
       (SELECT count(*) FROM r_seq3) AS rows;
RESET enable_indexscan;
RESET enable_bitmapscan;
-- stored queries: containment through the GiST class of queries
CREATE TABLE tq (id int, q tsquery);
INSERT INTO tq SELECT i, CASE i % 3 WHEN 0 THEN (w[1 + i % 12] || ' & ' || w[1 + (i / 12) % 12])::tsquery
                                  WHEN 1 THEN (w[1 + i % 12] || ' | ' || w[1 + (i / 12) % 12])::tsquery
                                  ELSE w[1 + (i / 7) % 12]::tsquery END
FROM generate_series(1, 3000) AS i, docs_words() AS w;
CREATE TABLE containment (cname text, c tsquery);
INSERT INTO containment VALUES ('cats', 'cats'), ('dog & bird', 'dog & bird'), ('dog | fish', 'dog | fish');
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE c_seq AS SELECT cname, 'contains' AS op, id FROM containment, tq WHERE tq.q @> c
  UNION ALL SELECT cname, 'contained', id FROM containment, tq WHERE tq.q <@ c;
SELECT cname, op, count(*) FROM c_seq GROUP BY 1, 2 ORDER BY 1, 2;
RESET enable_indexscan;
RESET enable_bitmapscan;
CREATE INDEX tq_gist ON tq USING gist (q);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM tq WHERE q @> 'cats';
EXPLAIN (COSTS OFF) SELECT id FROM tq WHERE q <@ 'dog & bird';
CREATE TABLE c_gist AS SELECT cname, 'contains' AS op, id FROM containment, tq WHERE tq.q @> c
  UNION ALL SELECT cname, 'contained', id FROM containment, tq WHERE tq.q <@ c;
SELECT (SELECT count(*) FROM (SELECT * FROM c_seq EXCEPT SELECT * FROM c_gist) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM c_gist EXCEPT SELECT * FROM c_seq) b) AS extra;
-- the same after changes and vacuum
UPDATE tq SET q = q && 'dog' WHERE id % 5 = 0;
DELETE FROM tq WHERE id % 9 = 0;
VACUUM tq;
CREATE TABLE c_gist2 AS SELECT cname, 'contains' AS op, id FROM containment, tq WHERE tq.q @> c
  UNION ALL SELECT cname, 'contained', id FROM containment, tq WHERE tq.q <@ c;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE c_seq2 AS SELECT cname, 'contains' AS op, id FROM containment, tq WHERE tq.q @> c
  UNION ALL SELECT cname, 'contained', id FROM containment, tq WHERE tq.q <@ c;
SELECT (SELECT count(*) FROM (SELECT * FROM c_seq2 EXCEPT SELECT * FROM c_gist2) a) AS missing,
       (SELECT count(*) FROM (SELECT * FROM c_gist2 EXCEPT SELECT * FROM c_seq2) b) AS extra,
       (SELECT count(*) FROM c_seq2) AS rows;
RESET enable_indexscan;
RESET enable_bitmapscan;
-- an empty document matches no query, not even one that needs none of its operands
CREATE TABLE tiny (id int, d tsvector);
INSERT INTO tiny VALUES (1, ''), (2, 'a'), (3, 'cat'), (4, NULL), (5, 'a cat');
CREATE TABLE tiny_q (q tsquery);
INSERT INTO tiny_q VALUES ('!cat'), ('!a | cat'), ('!a & !cat'), ('!cat | a:B'), ('!(a & cat)');
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE tiny_seq AS SELECT q::text, id FROM tiny_q, tiny WHERE d @@ q;
RESET enable_indexscan;
RESET enable_bitmapscan;
CREATE INDEX tiny_gin ON tiny USING gin (d) WITH (fastupdate = off);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM tiny WHERE d @@ '!cat';
SELECT id FROM tiny WHERE d @@ '!cat' ORDER BY id;
CREATE TABLE tiny_gin_r AS SELECT q::text, id FROM tiny_q, tiny WHERE d @@ q;
RESET enable_seqscan;
SELECT q, array_agg(id ORDER BY id) FROM tiny_seq GROUP BY q ORDER BY q;
SELECT * FROM tiny_seq EXCEPT SELECT * FROM tiny_gin_r;
SELECT * FROM tiny_gin_r EXCEPT SELECT * FROM tiny_seq;
DROP TABLE tiny, tiny_q, tiny_seq, tiny_gin_r;
DEALLOCATE search;
DROP TABLE docs, queries, r_seq, r_gin, r_gin2, r_gist, r_seq2, r_gin3, r_gist2, r_seq3, tq, containment, c_seq,
  c_gist, c_gist2, c_seq2;
DROP FUNCTION ranked(tsquery);
DROP FUNCTION docs_words();
DROP TEXT SEARCH CONFIGURATION en;
DROP TEXT SEARCH DICTIONARY en_ispell;
