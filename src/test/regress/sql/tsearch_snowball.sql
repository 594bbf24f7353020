--
-- tsearch_snowball: the stemming template, its dictionaries and configurations
--
-- English in a UTF8 database: stems, stop words (known, no lexeme: {} and not NULL), lower-casing
SELECT w, ts_lexize('english_stem', w) AS lexemes, ts_lexize('english_stem', w) IS NULL AS unknown
FROM (VALUES ('running'), ('runs'), ('Running'), ('caresses'), ('the'), ('THE'), ('')) AS v(w);
-- stop words are compared before stemming: a stem in the list does not stop its inflected forms
SELECT ts_lexize('english_stem', 'further') AS stop, ts_lexize('english_stem', 'furthers') AS not_stop;
-- a configuration per language: letter words stemmed, numbers kept, stop words dropped
SELECT to_tsvector('english', 'The runners were running 42 runs') AS english,
       to_tsvector('german', 'Die Häuser und die Bücher') AS german,
       to_tsvector('russian', 'книги и столы') AS russian;
SELECT c.cfgname FROM qx_ts_config c JOIN qx_namespace n ON n.oid = c.cfgnamespace
WHERE n.nspname = 'qx_catalog' AND c.cfgname <> 'simple' ORDER BY 1;
-- every language of the stemmers has a dictionary, each but turkish with a stop-word list that loads
SELECT d.dictname, d.dictinitoption, ts_lexize(d.oid::regdictionary, 'Zebras') AS zebras
FROM qx_ts_dict d JOIN qx_ts_template t ON t.oid = d.dicttemplate JOIN qx_namespace n ON n.oid = d.dictnamespace
WHERE t.tmplname = 'snowball' AND n.nspname = 'qx_catalog' ORDER BY 1;
-- porter, the original English stemmer, with the english stop words
SELECT ts_lexize('porter_stem', 'Ponies') AS ponies, ts_lexize('porter_stem', 'generalizations') AS generalizations,
       ts_lexize('porter_stem', 'The') AS stop_word;
-- language names match without regard to case; Language and StopWords each once
CREATE TEXT SEARCH DICTIONARY regress_en (TEMPLATE = snowball, Language = 'English');
SELECT ts_lexize('regress_en', 'runs') AS runs, ts_lexize('regress_en', 'the') AS no_stop_list;
-- a stemmer that leaves nothing leaves the lower-cased word
CREATE TEXT SEARCH DICTIONARY regress_porter (TEMPLATE = snowball, LANGUAGE = PORTER);
SELECT ts_lexize('regress_porter', 'S') AS empty_stem, ts_lexize('regress_porter', 'ponies') AS ponies;
-- turkish has a UTF-8 stemmer only, hungarian none in ISO-8859-1: both are found in a UTF8 database
SELECT ts_lexize('turkish_stem', 'kitaplar') AS turkish, ts_lexize('hungarian_stem', 'almákat') AS hungarian,
       ts_lexize('hungarian_stem', 'házakban') AS hungarian2;
-- option errors
-- Errors with their SQLSTATE but not the place in the source that raised them
-- (it moves with every edit): the statements run in a second session of this
-- program at verbose verbosity, its LOCATION lines left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, Language = english, language = english);" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, StopWords = english, Language = english, stopwords = english);" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, Language = english, foo = 1);" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, StopWords = english);" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball);" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, Language = latin);" "-- options take effect in order: the unknown language is reported before the unknown option" "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, Language = latin, foo = 1);" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
-- a LATIN1 database: hungarian goes through the UTF-8 stemmer and back, with the same stems;
-- stop words the encoding cannot hold (Hungarian ő, ű) are passed over
CREATE DATABASE regress_snowball_latin1 ENCODING 'LATIN1' TEMPLATE template0;
\c regress_snowball_latin1
SELECT ts_lexize('hungarian_stem', 'almákat') AS hungarian, ts_lexize('hungarian_stem', 'házakban') AS hungarian2,
       ts_lexize('hungarian_stem', 'és') AS stop_word, ts_lexize('english_stem', 'Running') AS english,
       ts_lexize('german_stem', 'Häuser') AS german;
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "CREATE TEXT SEARCH DICTIONARY regress_bad (TEMPLATE = snowball, Language = latin);" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
-- WIN1252 has no stemmer rows: english takes the ISO-8859-1 stemmer as it is, german recodes both ways;
-- in SQL_ASCII the recoding leaves the bytes as they are
CREATE DATABASE regress_snowball_win1252 ENCODING 'WIN1252' TEMPLATE template0;
CREATE DATABASE regress_snowball_ascii ENCODING 'SQL_ASCII' TEMPLATE template0;
\c regress_snowball_win1252
SELECT ts_lexize('english_stem', 'Running') AS english, ts_lexize('german_stem', 'häuser') AS german,
       ts_lexize('french_stem', 'élèves') AS french, ts_lexize('german_stem', 'und') AS stop_word;
\c regress_snowball_ascii
SELECT ts_lexize('english_stem', 'Running') AS english, ts_lexize('german_stem', 'häuser') AS german,
       ts_lexize('german_stem', 'Kinder') AS german_ascii, ts_lexize('french_stem', 'élèves') AS french;
\c regression
DROP DATABASE regress_snowball_latin1;
DROP DATABASE regress_snowball_win1252;
DROP DATABASE regress_snowball_ascii;
DROP TEXT SEARCH DICTIONARY regress_en;
DROP TEXT SEARCH DICTIONARY regress_porter;
