CREATE EXTENSION deaccent;
-- the generated rules: accented letters to their base letters; a token without any gives NULL
SELECT w, ts_lexize('deaccent', w) AS lexemes, ts_lexize('deaccent', w) IS NULL AS unchanged
FROM (VALUES ('é'), ('Hôtel'), ('Ångström'), ('naïveté'), ('hotel'), ('')) AS v(w);
SELECT deaccent_dict('Crème Brûlée') AS by_name, deaccent_dict('deaccent', 'plain text') AS unchanged;
-- as a filter before simple: the changed word goes on to the next dictionary
CREATE TEXT SEARCH CONFIGURATION regress_deaccent (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION regress_deaccent ALTER MAPPING FOR asciiword, word, hword, hword_part WITH deaccent, simple;
SELECT to_tsvector('regress_deaccent', 'Hôtel') AS hotel, to_tsvector('regress_deaccent', 'Le Hôtel de Ville') AS phrase;
SELECT to_tsvector('regress_deaccent', 'Hôtel') @@ to_tsquery('regress_deaccent', 'hotel') AS matches;
-- deaccent_test.rules: "é e", "ae a" (two characters: never matches), "x y", "x z" (duplicate),
-- "one" and "a b c" (ignored), "ß ss" (longer replacement), "  q   k  " (blanks around)
\set VERBOSITY terse
CREATE TEXT SEARCH DICTIONARY regress_deaccent_test (TEMPLATE = deaccent, RULES = 'deaccent_test');
SELECT w, ts_lexize('regress_deaccent_test', w)
FROM (VALUES ('ae'), ('a'), ('x'), ('one'), ('b'), ('aéx'), ('Straße'), ('q')) AS v(w);
\set VERBOSITY default
-- an empty rules file: a dictionary that changes nothing
CREATE TEXT SEARCH DICTIONARY regress_deaccent_empty (TEMPLATE = deaccent, RULES = 'deaccent_empty');
SELECT ts_lexize('regress_deaccent_empty', 'é') AS nothing, deaccent_dict('regress_deaccent_empty', 'é') AS same;
-- one byte to two in a single-byte database: the output grows to the full replacement
CREATE DATABASE regress_deaccent_latin1 ENCODING 'LATIN1' TEMPLATE template0;
\c regress_deaccent_latin1
CREATE EXTENSION deaccent;
\set VERBOSITY terse
CREATE TEXT SEARCH DICTIONARY regress_deaccent_test (TEMPLATE = deaccent, RULES = 'deaccent_test');
SELECT ts_lexize('regress_deaccent_test', 'ßßßß') AS expanded, ts_lexize('regress_deaccent_test', 'aßé') AS mixed,
       ts_lexize('deaccent', 'Hôtel') AS generated;
\set VERBOSITY default
\c regression
DROP DATABASE regress_deaccent_latin1;
-- options
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = deaccent);
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = deaccent, RULES = 'deaccent', rules = 'deaccent');
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = deaccent, RULES = 'deaccent', foo = 1);
CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = deaccent, RULES = '../deaccent');
-- without a dictionary named deaccent in the search path
SET search_path = qx_catalog;
SELECT public.deaccent_dict('é');
RESET search_path;
