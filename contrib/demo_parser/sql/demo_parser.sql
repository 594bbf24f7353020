CREATE EXTENSION demo_parser;
-- the token types, in order
SELECT * FROM ts_token_type('testparser');
-- a, two spaces, b: word, blank, word; only 0x20 is a space (a tab is part of a word); multibyte bytes stay in words
SELECT * FROM ts_parse('testparser', 'a  b');
SELECT tokid, replace(token, chr(9), '<tab>') AS token FROM ts_parse('testparser', '  lead' || chr(9) || 'tab Ünï ');
SELECT count(*) AS tokens FROM ts_parse('testparser', '');
-- as the parser of a configuration
CREATE TEXT SEARCH CONFIGURATION regress_demo (PARSER = testparser);
ALTER TEXT SEARCH CONFIGURATION regress_demo ADD MAPPING FOR word WITH simple;
SELECT to_tsvector('regress_demo', 'Hello  World, hello-there') AS vector;
SELECT to_tsvector('regress_demo', 'Hello  World') @@ to_tsquery('regress_demo', 'world') AS matches;
