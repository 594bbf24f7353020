--
-- tsearch_tokens: the rows of ts_parse wherever a query asks for them, and
-- documents of every token type against the same document pieced together
-- from those rows and ts_lexize
--
CREATE TABLE regress_texts (i int, t text);
INSERT INTO regress_texts VALUES
  (1, ''), (2, '   '), (3, 'The quick brown fox'), (4, 'fox fox FOX Fox'),
  (5, 'user@example.com and http://example.com/x/y.html?q=1 or example.com:8080/a'),
  (6, 'well-known foo-12-bar 12-ab x_y'), (7, '42 -1.5 1e10 1.2.3 12.34.56 0x1f'),
  (8, 'Ünïcode wörd café ÉTÉ naïve-ly'), (9, '<b>bold</b> &amp; <!-- note --> /usr/local/lib ../a/b foo.c'),
  (10, 'mixed ascii и кириллица ελληνικά 日本語 text'), (11, repeat('x', 2046) || ' ' || repeat('y', 2047) || ' z'),
  (12, repeat('again ', 300)), (13, 'abcdefgh abcdefghb abcdefgha abcdefg abcdefgh abcdefghab');
-- by name and by identifier, in FROM and in the select list: the same rows in the same order
CREATE FUNCTION regress_rows_from(text) RETURNS text AS $$
  SELECT string_agg(tokid || '=' || token, '|') FROM ts_parse('default', $1)
$$ LANGUAGE sql;
CREATE FUNCTION regress_rows_by_oid(text) RETURNS text AS $$
  SELECT string_agg(tokid || '=' || token, '|')
  FROM ts_parse((SELECT oid FROM qx_ts_parser WHERE prsname = 'default'), $1)
$$ LANGUAGE sql;
CREATE FUNCTION regress_rows_tlist(text) RETURNS text AS $$
  SELECT string_agg((r).tokid || '=' || (r).token, '|') FROM (SELECT ts_parse('default', $1) AS r) s
$$ LANGUAGE sql;
SELECT i, regress_rows_from(t) IS NOT DISTINCT FROM regress_rows_by_oid(t) AS by_oid,
       regress_rows_from(t) IS NOT DISTINCT FROM regress_rows_tlist(t) AS in_select_list,
       (SELECT count(*) FROM ts_parse('default', t)) AS tokens
FROM regress_texts ORDER BY i;
SELECT regress_rows_from('foo-bar 1.5') AS rows;
-- the set in the select list beside the row it comes from, and cut short by LIMIT
SELECT i, ts_parse('default', t) FROM regress_texts WHERE i IN (1, 3, 4) ORDER BY i;
SELECT ts_parse('default', 'a b c d') LIMIT 3;
SELECT * FROM ts_parse('default', 'a b c d') LIMIT 2;
SELECT i, (ts_parse('default', t)).token FROM regress_texts WHERE i = 6 LIMIT 4;
-- a set started and abandoned in one row starts afresh in the next
SELECT i, (SELECT token FROM ts_parse('default', t) WHERE tokid <> 12 LIMIT 1) AS first_word
FROM regress_texts WHERE i BETWEEN 3 AND 8 ORDER BY i;
-- rescanned as the inner side of a nested loop
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_material = off;
SELECT v.n, p.tokid, p.token FROM (VALUES (1), (2), (3)) AS v(n), ts_parse('default', 'ab cd') AS p
ORDER BY v.n, p.token;
-- and in the select list of the inner side, each rescan starting the set afresh
SELECT v.n, s.r FROM (VALUES (1), (2)) AS v(n), (SELECT ts_parse('default', 'ab cd') AS r OFFSET 0) AS s
ORDER BY v.n, (s.r).token;
RESET enable_hashjoin;
RESET enable_mergejoin;
RESET enable_material;
-- null arguments give no rows
SELECT count(*) FROM ts_parse('default', NULL);
SELECT ts_parse('default', NULL);
SELECT count(*) FROM ts_parse(NULL::oid, 'x');
-- beside a set of another length (rows until both end together); counted, also by EXPLAIN ANALYZE
SELECT ts_parse('default', 'a b c') AS r, generate_series(1, 2) AS n;
SELECT count(*) AS tokens, sum(CASE WHEN (r).tokid = 12 THEN 1 ELSE 0 END) AS spaces
FROM (SELECT ts_parse('default', t) AS r FROM regress_texts) s;
\o | sed -e 's/Total runtime: [0-9.]* ms/Total runtime: N ms/'
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT ts_parse('default', 'ab cd ef');
EXPLAIN (ANALYZE, TIMING off, COSTS off) SELECT count(*) FROM (SELECT ts_parse('default', t) FROM regress_texts) s;
\o
-- tokens on both sides of the 1-byte header's limit (126 bytes): the rows' values and their sizes
SELECT (r).tokid, octet_length((r).token) AS len, left((r).token, 2) AS starts, qx_column_size(r) AS row_size
FROM (SELECT ts_parse('default', repeat('a', 126) || ' ' || repeat('b', 127) || ' ' || repeat('c', 2000)) AS r) s;
-- rows of a text of many tokens, made in more than one block, each in its place
SELECT count(*) AS tokens, string_agg((r).token, '') = repeat('ab ', 40000) AS whole,
       sum(CASE WHEN (r).token = 'ab' AND (r).tokid = 1 THEN 1 ELSE 0 END) AS words
FROM (SELECT ts_parse('default', repeat('ab ', 40000)) AS r) s;
-- a token longer than the largest block, between two short ones
SELECT (r).tokid, octet_length((r).token) AS len, left((r).token, 2) AS starts
FROM (SELECT ts_parse('default', 'ab ' || repeat('x', 1500000) || ' cd') AS r) s;
-- an error in the middle of a set; the next set is whole
SELECT t::int4 FROM (SELECT (ts_parse('default', '1 2 x 3')).token AS t) s WHERE t <> ' ';
SELECT (ts_parse('default', '1 2 x 3')).token;
-- documents against the tokens: each mapped token that the dictionary knows takes the next position
CREATE FUNCTION regress_pieced(cfg regconfig, doc text) RETURNS tsvector AS $$
  WITH toks AS (SELECT row_number() OVER () AS n, tokid, token FROM ts_parse('default', doc)),
       mapped AS (SELECT n, token FROM toks
                  WHERE tokid IN (SELECT maptokentype FROM qx_ts_config_map WHERE mapcfg = cfg)
                    AND octet_length(token) < 2047),
       known AS (SELECT n, ts_lexize('simple', token) AS lex FROM mapped),
       lexemes AS (SELECT row_number() OVER (ORDER BY n) AS p, lex[1] AS l FROM known WHERE lex IS NOT NULL)
  SELECT coalesce(string_agg('''' || replace(replace(l, '\', '\\'), '''', '''''') || ''':' || least(p, 16383), ' '), '')::tsvector
  FROM lexemes WHERE l IS NOT NULL
$$ LANGUAGE sql;
SELECT i, to_tsvector('simple', t) = regress_pieced('simple', t) AS same,
       length(to_tsvector('simple', t)) AS lexemes
FROM regress_texts WHERE i <> 12 ORDER BY i;
SELECT i, to_tsvector('simple', t) AS document FROM regress_texts WHERE i BETWEEN 3 AND 10 ORDER BY i;
-- the same documents when a synonym dictionary that knows none of the words comes first
CREATE TEXT SEARCH DICTIONARY regress_tok_syn (TEMPLATE = synonym, Synonyms = regress);
CREATE TEXT SEARCH CONFIGURATION regress_tok_syn (COPY = simple);
-- "int" quoted: embedded SQL keeps the bare word for C declarations.
ALTER TEXT SEARCH CONFIGURATION regress_tok_syn ALTER MAPPING FOR asciiword, word, numword, asciihword, hword,
  numhword, hword_asciipart, hword_part, hword_numpart, email, url, host, file, "int", uint, float
  WITH regress_tok_syn, simple;
SELECT i, to_tsvector('simple', t) = to_tsvector('regress_tok_syn', t) AS same
FROM regress_texts WHERE i <> 11 ORDER BY i;
SELECT to_tsvector('regress_tok_syn', 'a fast car') AS synonyms, to_tsvector('simple', 'a fast car') AS plain;
-- a simple dictionary that does not accept hands the words it does not stop to the next one
CREATE TEXT SEARCH DICTIONARY regress_tok_pass (TEMPLATE = simple, StopWords = english, Accept = false);
ALTER TEXT SEARCH CONFIGURATION regress_tok_syn ALTER MAPPING FOR asciiword WITH regress_tok_pass, regress_tok_syn;
SELECT to_tsvector('regress_tok_syn', 'a fast car and the solo test') AS passed_on;
ALTER TEXT SEARCH CONFIGURATION regress_tok_syn ALTER MAPPING FOR asciiword WITH regress_tok_pass;
SELECT to_tsvector('regress_tok_syn', 'a fast car and the solo test') AS only_stop_words_known;
DROP TEXT SEARCH CONFIGURATION regress_tok_syn;
DROP TEXT SEARCH DICTIONARY regress_tok_syn, regress_tok_pass;
-- a dictionary of the simple template with its own stop words, and a configuration over it
CREATE TEXT SEARCH DICTIONARY regress_tok_simple (TEMPLATE = simple, StopWords = english);
CREATE TEXT SEARCH CONFIGURATION regress_tok (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION regress_tok ALTER MAPPING FOR asciiword, word WITH regress_tok_simple;
SELECT to_tsvector('regress_tok', 'The fox and the hound of the Baskervilles') AS stop_words_leave_gaps,
       to_tsvector('regress_tok', 'the and of') AS only_stop_words;
-- a lexeme repeated past 255 positions keeps its first 255; positions past 16383 are 16383
SELECT array_length(string_to_array(substring(v::text from ':([0-9,]*)'), ','), 1) AS positions,
       substring(v::text from '([0-9]+)$') AS last
FROM (SELECT to_tsvector('simple', t) AS v FROM regress_texts WHERE i = 12) s;
SELECT substring(v::text from '''y'':[0-9,]*') AS at_limit, substring(v::text from '''z'':[0-9,]*') AS past_limit
FROM (SELECT to_tsvector('simple', repeat('x ', 16382) || 'y z z') AS v) s;
SELECT substring(v::text from '''y'':[0-9,]*') AS below_and_at_limit, substring(v::text from '''z'':[0-9,]*') AS past_limit
FROM (SELECT to_tsvector('simple', repeat('x ', 16381) || 'y y z') AS v) s;
DROP TEXT SEARCH CONFIGURATION regress_tok;
DROP TEXT SEARCH DICTIONARY regress_tok_simple;
DROP FUNCTION regress_pieced(regconfig, text);
DROP FUNCTION regress_rows_from(text);
DROP FUNCTION regress_rows_by_oid(text);
DROP FUNCTION regress_rows_tlist(text);
DROP TABLE regress_texts;
