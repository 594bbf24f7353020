--
-- tsearch_pipeline: documents and queries made from text through a
-- configuration's dictionaries, and the text forms of @@
--
CREATE TEXT SEARCH DICTIONARY regress_pipe_syn (TEMPLATE = synonym, Synonyms = regress);
CREATE TEXT SEARCH DICTIONARY regress_pipe_simple (TEMPLATE = simple, StopWords = regress);
CREATE TEXT SEARCH CONFIGURATION c (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION c ADD MAPPING
  FOR asciiword, word, numword, asciihword, hword, numhword, hword_asciipart, hword_part, hword_numpart
  WITH regress_pipe_syn, regress_pipe_simple;
-- documents: stop words leave gaps, blanks take no position, synonyms replace the word;
-- lexemes in byte order, a prefix first, bytes above 0x7f last
SELECT t AS input, to_tsvector('c', t) AS document
FROM (VALUES (1, 'The quick fox'), (2, 'the fast car of the test'), (3, 'wi-fi'), (4, ''), (5, 'the of'),
             (6, 'fox fox FOX'), (7, '<b>bold</b> & 42'), (8, 'zé zb z zbc zb')) AS v(i, t)
ORDER BY i;
-- a token of 2046 bytes is indexed, one of 2047 is skipped with a notice and takes no position
SELECT length(to_tsvector('c', repeat('x', 2046))) AS lexemes;
SELECT to_tsvector('c', repeat('x', 2047) || ' after') AS skipped;
-- a lexeme keeps its first 255 positions
SELECT array_length(string_to_array(substring(v::text from ':([0-9,]*)'), ','), 1) AS positions,
       substring(v::text from '([0-9]+)$') AS last
FROM (SELECT to_tsvector('c', repeat('fox ', 300)) AS v) s;
-- positions above 16383 are stored as 16383, and a lexeme stops there
SELECT substring(v::text from '''end'':[0-9,]*') AS capped
FROM (SELECT to_tsvector('c', repeat('the ', 16380) || 'end end end end') AS v) s;
-- the lexeme area of a document holds at most 1048575 bytes: 511 words of 2046 bytes fit, 512 do not
SELECT length(to_tsvector('c', (SELECT string_agg(lpad(i::text, 2046, 'x'), ' ') FROM generate_series(1, 511) i)))
  AS most_words;
SELECT length(to_tsvector('c', (SELECT string_agg(lpad(i::text, 2046, 'x'), ' ') FROM generate_series(1, 512) i)));
-- queries: stop words vanish, synonyms replace, hyphenated words AND their parts
SELECT t AS input, to_tsquery('c', t) AS query
FROM (VALUES (1, 'quick & fox'), (2, 'the & fox'), (3, 'wi-fi'), (4, 'fast | !car'), (5, 'quiz'),
             (6, 'fox:*'), (7, 'fox:AB')) AS v(i, t)
ORDER BY i;
SELECT to_tsquery('c', 'the') AS only_stop;
SELECT to_tsquery('c', '') AS empty;
SELECT plainto_tsquery('c', 'quick brown fox') AS plain, plainto_tsquery('c', 'The fox & the hound!') AS operators_ignored;
SELECT plainto_tsquery('c', 'the of') AS plain_only_stop;
-- the forms without a configuration follow the setting
SET default_text_search_config = 'c';
SELECT get_current_ts_config() AS current_config, to_tsvector('The quick fox') AS document,
       to_tsquery('the & fast') AS query, plainto_tsquery('fast fox') AS plain;
SELECT l AS doc, r AS query, l @@ to_tsquery(r) AS text_query, l @@ r AS text_text
FROM (VALUES ('The quick fox', 'fox'), ('The quick fox', 'fast & fox'), ('The quick fox', 'hound'),
             ('a test of exams', 'quiz')) AS v(l, r);
SET default_text_search_config = 'simple';
SELECT 'The quick fox' @@ 'the fox' AS under_simple;
RESET default_text_search_config;
-- strict: a null gives null
SELECT to_tsvector('c', NULL) IS NULL AS null_doc, to_tsquery(NULL::regconfig, 'x') IS NULL AS null_cfg;
-- lexemes in byte order (a shorter word first, bytes unsigned), repeats merged in position order
SELECT to_tsvector('simple', 'abcdefgh abcdefghb abcdefgha abcdefg abcdefgh abcdefgz abcdefghab abcdefgh abcdefghb café cafe cafz') AS by_bytes;
DROP TEXT SEARCH CONFIGURATION c;
DROP TEXT SEARCH DICTIONARY regress_pipe_syn, regress_pipe_simple;
