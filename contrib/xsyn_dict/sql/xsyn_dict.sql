CREATE EXTENSION xsyn_dict;
-- the shipped dictionary has no rules until RULES is given
SELECT ts_lexize('xsyn', 'supernova') AS no_rules;
ALTER TEXT SEARCH DICTIONARY xsyn (RULES = 'xsyn_sample');
SELECT ts_lexize('xsyn', 'supernova') AS sample;
-- xsyn_test.rules: "car auto vehicle", "Colour color hue # the rest is a comment", "tag#1 label",
-- an empty line, "   spaced    out   "
CREATE TEXT SEARCH DICTIONARY regress_xsyn (TEMPLATE = xsyn_template, RULES = 'xsyn_test');
CREATE TABLE xsyn_settings (id int, keeporig bool, matchorig bool, keepsynonyms bool, matchsynonyms bool);
INSERT INTO xsyn_settings VALUES
  (1, true, true, true, false),   -- the defaults
  (2, false, true, true, false),
  (3, true, false, true, false),
  (4, true, true, false, false),
  (5, true, true, true, true),
  (6, false, true, false, false),
  (7, true, false, true, true),
  (8, false, false, false, true);
CREATE TABLE xsyn_results (id int, word text, lexemes text[], is_null bool);
-- each setting in turn: ALTER rereads the rules with the new switches
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = true, KEEPSYNONYMS = true, MATCHSYNONYMS = false);
INSERT INTO xsyn_results SELECT 1, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = false, MATCHORIG = true, KEEPSYNONYMS = true, MATCHSYNONYMS = false);
INSERT INTO xsyn_results SELECT 2, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = false, KEEPSYNONYMS = true, MATCHSYNONYMS = false);
INSERT INTO xsyn_results SELECT 3, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = true, KEEPSYNONYMS = false, MATCHSYNONYMS = false);
INSERT INTO xsyn_results SELECT 4, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = true, KEEPSYNONYMS = true, MATCHSYNONYMS = true);
INSERT INTO xsyn_results SELECT 5, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = false, MATCHORIG = true, KEEPSYNONYMS = false, MATCHSYNONYMS = false);
INSERT INTO xsyn_results SELECT 6, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = false, KEEPSYNONYMS = true, MATCHSYNONYMS = true);
INSERT INTO xsyn_results SELECT 7, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = false, MATCHORIG = false, KEEPSYNONYMS = false, MATCHSYNONYMS = true);
INSERT INTO xsyn_results SELECT 8, w, ts_lexize('regress_xsyn', w), ts_lexize('regress_xsyn', w) IS NULL FROM unnest('{car,vehicle,bus}'::text[]) w;
SELECT s.keeporig, s.matchorig, s.keepsynonyms, s.matchsynonyms,
       max(CASE WHEN r.word = 'car' THEN coalesce(r.lexemes::text, 'NULL') END) AS car,
       max(CASE WHEN r.word = 'vehicle' THEN coalesce(r.lexemes::text, 'NULL') END) AS vehicle,
       max(CASE WHEN r.word = 'bus' THEN coalesce(r.lexemes::text, 'NULL') END) AS bus
FROM xsyn_settings s JOIN xsyn_results r USING (id) GROUP BY s.id, 1, 2, 3, 4 ORDER BY s.id;
-- matching ignores case and emits the file's words lower-cased; "#" starts a comment only at a word's start
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = true, KEEPSYNONYMS = true, MATCHSYNONYMS = true);
SELECT w, ts_lexize('regress_xsyn', w)
FROM (VALUES ('COLOUR'), ('hue'), ('comment'), ('#'), ('tag#1'), ('label'), ('tag'), ('out'), ('')) AS v(w);
-- the last RULES counts; an unknown option and a bad switch value fail
CREATE TEXT SEARCH DICTIONARY regress_xsyn2 (TEMPLATE = xsyn_template, RULES = 'nosuch', RULES = 'xsyn_test');
SELECT ts_lexize('regress_xsyn2', 'car');
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = xsyn_template, RULES = 'xsyn_test', foo = 1);
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = xsyn_template, KEEPORIG = maybe);
-- as the first dictionary of a configuration, with the defaults
ALTER TEXT SEARCH DICTIONARY regress_xsyn (RULES = 'xsyn_test', KEEPORIG = true, MATCHORIG = true, KEEPSYNONYMS = true, MATCHSYNONYMS = false);
CREATE TEXT SEARCH CONFIGURATION regress_xsyn_cfg (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION regress_xsyn_cfg ALTER MAPPING FOR asciiword WITH regress_xsyn, simple;
SELECT to_tsvector('regress_xsyn_cfg', 'my car is red');
