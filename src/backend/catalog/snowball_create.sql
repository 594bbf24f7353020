--
-- The Snowball stemming template and, for each language of the
-- configurations mkcluster chooses from, a stemming dictionary
-- <language>_stem and a configuration <language>, created in template1 by
-- mkcluster; porter, the original English stemmer, gets a dictionary
-- porter_stem only. The whole file is run as one command text.
--
-- Letter words go to the language's stemmer; numbers, addresses, file names
-- and the like are taken as they are by simple. The stop-word lists are the
-- share directory's <language>.stop (porter's is english); turkish has none.
--
CREATE FUNCTION qx_catalog.dsnowball_init(INTERNAL) RETURNS INTERNAL AS '$libdir/stemdict', 'dsnowball_init' LANGUAGE C STRICT;
CREATE FUNCTION qx_catalog.dsnowball_lexize(INTERNAL, INTERNAL, INTERNAL, INTERNAL) RETURNS INTERNAL AS '$libdir/stemdict', 'dsnowball_lexize' LANGUAGE C STRICT;
CREATE TEXT SEARCH TEMPLATE qx_catalog.snowball (INIT = dsnowball_init, LEXIZE = dsnowball_lexize);

CREATE TEXT SEARCH DICTIONARY qx_catalog.danish_stem (TEMPLATE = snowball, Language = danish, StopWords = danish);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.danish (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.danish ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH danish_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.danish ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.dutch_stem (TEMPLATE = snowball, Language = dutch, StopWords = dutch);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.dutch (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.dutch ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH dutch_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.dutch ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.english_stem (TEMPLATE = snowball, Language = english, StopWords = english);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.english (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.english ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH english_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.english ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.finnish_stem (TEMPLATE = snowball, Language = finnish, StopWords = finnish);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.finnish (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.finnish ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH finnish_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.finnish ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.french_stem (TEMPLATE = snowball, Language = french, StopWords = french);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.french (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.french ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH french_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.french ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.german_stem (TEMPLATE = snowball, Language = german, StopWords = german);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.german (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.german ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH german_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.german ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.hungarian_stem (TEMPLATE = snowball, Language = hungarian, StopWords = hungarian);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.hungarian (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.hungarian ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH hungarian_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.hungarian ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.italian_stem (TEMPLATE = snowball, Language = italian, StopWords = italian);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.italian (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.italian ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH italian_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.italian ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.norwegian_stem (TEMPLATE = snowball, Language = norwegian, StopWords = norwegian);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.norwegian (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.norwegian ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH norwegian_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.norwegian ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.porter_stem (TEMPLATE = snowball, Language = porter, StopWords = english);

CREATE TEXT SEARCH DICTIONARY qx_catalog.portuguese_stem (TEMPLATE = snowball, Language = portuguese, StopWords = portuguese);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.portuguese (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.portuguese ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH portuguese_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.portuguese ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.romanian_stem (TEMPLATE = snowball, Language = romanian, StopWords = romanian);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.romanian (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.romanian ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH romanian_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.romanian ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.russian_stem (TEMPLATE = snowball, Language = russian, StopWords = russian);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.russian (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.russian ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH russian_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.russian ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.spanish_stem (TEMPLATE = snowball, Language = spanish, StopWords = spanish);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.spanish (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.spanish ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH spanish_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.spanish ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.swedish_stem (TEMPLATE = snowball, Language = swedish, StopWords = swedish);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.swedish (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.swedish ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH swedish_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.swedish ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;

CREATE TEXT SEARCH DICTIONARY qx_catalog.turkish_stem (TEMPLATE = snowball, Language = turkish);
CREATE TEXT SEARCH CONFIGURATION qx_catalog.turkish (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION qx_catalog.turkish ADD MAPPING FOR asciiword, word, asciihword, hword, hword_asciipart, hword_part WITH turkish_stem;
ALTER TEXT SEARCH CONFIGURATION qx_catalog.turkish ADD MAPPING FOR numword, numhword, hword_numpart, email, url, host, sfloat, version, url_path, file, float, int, uint WITH simple;
