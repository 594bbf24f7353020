--
-- tsearch_config: parsers, templates, dictionaries and configurations as
-- catalog objects; the option text form; the current configuration setting
--
CREATE ROLE regress_ts_user;
CREATE SCHEMA regress_ts AUTHORIZATION regress_ts_user;
CREATE SCHEMA regress_ts2;
GRANT CREATE, USAGE ON SCHEMA regress_ts2 TO regress_ts_user;
-- parsers and templates: superusers only; every required function, each of its own type
SET ROLE regress_ts_user;
CREATE TEXT SEARCH PARSER regress_ts.p (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH TEMPLATE regress_ts.t (LEXIZE = dsimple_lexize);
RESET ROLE;
CREATE TEXT SEARCH PARSER regress_ts.p (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end);
CREATE TEXT SEARCH PARSER regress_ts.p (GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH PARSER regress_ts.p (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                       LEXTYPES = prsd_lextype, colour = red);
CREATE FUNCTION regress_ts_start_void(internal, integer) RETURNS void AS 'prsd_end' LANGUAGE internal;
CREATE TEXT SEARCH PARSER regress_ts.p (START = regress_ts_start_void, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                       LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH PARSER regress_ts.p (START = prsd_end, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                       LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH PARSER regress_ts.p ("Start" = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                       LEXTYPES = prsd_lextype);
SELECT count(*) FROM ts_parse('regress_ts.p', 'a b');
CREATE TEXT SEARCH TEMPLATE regress_ts.t (INIT = dsimple_init);
CREATE TEXT SEARCH TEMPLATE regress_ts.t (LEXIZE = dsimple_lexize);
CREATE TEXT SEARCH TEMPLATE regress_ts.t_init (INIT = dsimple_init, LEXIZE = dsimple_lexize);
-- dictionaries: a template, options only for a template that reads them
CREATE TEXT SEARCH DICTIONARY regress_ts.d (StopWords = regress);
CREATE TEXT SEARCH DICTIONARY regress_ts.d (TEMPLATE = regress_ts.t, StopWords = regress);
CREATE TEXT SEARCH DICTIONARY regress_ts.d (TEMPLATE = regress_ts.t);
-- the option text form
CREATE TEXT SEARCH DICTIONARY regress_ts.d2 (TEMPLATE = simple, "StopWords" = regress, Accept = 'off');
SELECT dictinitoption FROM qx_ts_dict WHERE dictname = 'd2';
ALTER TEXT SEARCH DICTIONARY regress_ts.d2 (STOPWORDS = regress_other);
SELECT dictinitoption FROM qx_ts_dict WHERE dictname = 'd2';
ALTER TEXT SEARCH DICTIONARY regress_ts.d2 (stopwords);
SELECT dictinitoption FROM qx_ts_dict WHERE dictname = 'd2';
ALTER TEXT SEARCH DICTIONARY regress_ts.d2 (Accept);
SELECT dictinitoption IS NULL AS no_options FROM qx_ts_dict WHERE dictname = 'd2';
-- dictionaries follow schema privileges and have owners
SET ROLE regress_ts_user;
CREATE TEXT SEARCH DICTIONARY regress_ts.d4 (TEMPLATE = simple);
CREATE TEXT SEARCH DICTIONARY public.d5 (TEMPLATE = simple);
ALTER TEXT SEARCH DICTIONARY regress_ts.d2 (Accept = true);
RESET ROLE;
-- configurations
CREATE TEXT SEARCH CONFIGURATION regress_ts.c (PARSER = default, COPY = simple);
CREATE TEXT SEARCH CONFIGURATION regress_ts.c (PARSER = default, colour = red);
CREATE TEXT SEARCH CONFIGURATION regress_ts.c (COPY = simple);
SELECT (SELECT count(*) FROM qx_ts_config_map m WHERE m.mapcfg = c.oid) AS rows_copied,
       (SELECT count(*) FROM qx_ts_config_map m JOIN qx_ts_config_map s
          ON s.mapcfg = 'simple'::regconfig AND s.maptokentype = m.maptokentype AND s.mapseqno = m.mapseqno
             AND s.mapdict = m.mapdict WHERE m.mapcfg = c.oid) AS same_rows
FROM qx_ts_config c WHERE cfgname = 'c';
CREATE TEXT SEARCH CONFIGURATION regress_ts.c2 (PARSER = default);
SELECT count(*) FROM qx_ts_config_map WHERE mapcfg = 'regress_ts.c2'::regconfig;
CREATE TEXT SEARCH DICTIONARY regress_ts.d1 (TEMPLATE = simple);
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ADD MAPPING FOR asciiword, word WITH regress_ts.d1, simple;
SELECT maptokentype, mapseqno, mapdict::regdictionary FROM qx_ts_config_map
WHERE mapcfg = 'regress_ts.c2'::regconfig ORDER BY 1, 2;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ALTER MAPPING FOR word WITH regress_ts.d4;
SELECT maptokentype, mapseqno, mapdict::regdictionary FROM qx_ts_config_map
WHERE mapcfg = 'regress_ts.c2'::regconfig ORDER BY 1, 2;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ALTER MAPPING REPLACE regress_ts.d1 WITH regress_ts.d2;
SELECT maptokentype, mapseqno, mapdict::regdictionary FROM qx_ts_config_map
WHERE mapcfg = 'regress_ts.c2'::regconfig ORDER BY 1, 2;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ALTER MAPPING FOR word REPLACE simple WITH regress_ts.d1;
SELECT maptokentype, mapseqno, mapdict::regdictionary FROM qx_ts_config_map
WHERE mapcfg = 'regress_ts.c2'::regconfig ORDER BY 1, 2;
-- ADD for a token type that has rows already, or that is named twice, is refused and adds nothing
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ADD MAPPING FOR word WITH simple;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ADD MAPPING FOR email, asciiword WITH simple;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ADD MAPPING FOR email, email WITH simple;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 ADD MAPPING FOR "Word" WITH simple;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 DROP MAPPING FOR email;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 DROP MAPPING IF EXISTS FOR email, word;
SELECT maptokentype, mapseqno, mapdict::regdictionary FROM qx_ts_config_map
WHERE mapcfg = 'regress_ts.c2'::regconfig ORDER BY 1, 2;
-- the configuration depends on each mapped dictionary once; after the last mapping goes, the dictionary drops
SELECT refobjid::regdictionary, count(*) FROM qx_depend
WHERE classid = 'qx_ts_config'::regclass AND objid = 'regress_ts.c2'::regconfig AND refclassid = 'qx_ts_dict'::regclass
GROUP BY 1 ORDER BY 1;
DROP TEXT SEARCH DICTIONARY regress_ts.d2;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 DROP MAPPING FOR asciiword;
DROP TEXT SEARCH DICTIONARY regress_ts.d2;
-- a missing configuration is reported before the privilege check
SET ROLE regress_ts_user;
ALTER TEXT SEARCH CONFIGURATION regress_ts.nosuch DROP MAPPING FOR word;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 DROP MAPPING FOR word;
RESET ROLE;
-- rename, owner, schema and drop of each kind
ALTER TEXT SEARCH PARSER regress_ts.p RENAME TO p1;
ALTER TEXT SEARCH PARSER regress_ts.p1 RENAME TO p1;
ALTER TEXT SEARCH PARSER regress_ts.p1 SET SCHEMA regress_ts2;
ALTER TEXT SEARCH TEMPLATE regress_ts.t RENAME TO t1;
ALTER TEXT SEARCH TEMPLATE regress_ts.t1 SET SCHEMA regress_ts2;
ALTER TEXT SEARCH DICTIONARY regress_ts.d1 RENAME TO d4;
ALTER TEXT SEARCH DICTIONARY regress_ts.d1 RENAME TO d9;
ALTER TEXT SEARCH DICTIONARY regress_ts.d9 OWNER TO regress_ts_user;
ALTER TEXT SEARCH DICTIONARY regress_ts.d9 SET SCHEMA regress_ts2;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c2 RENAME TO c3;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c3 OWNER TO regress_ts_user;
ALTER TEXT SEARCH CONFIGURATION regress_ts.c3 SET SCHEMA regress_ts2;
SET ROLE regress_ts_user;
ALTER TEXT SEARCH PARSER regress_ts2.p1 RENAME TO p2;
ALTER TEXT SEARCH CONFIGURATION regress_ts2.c3 RENAME TO c4;
RESET ROLE;
-- Objects other files of its group make at the same time are named regress_*.
SELECT p.prsname, n.nspname FROM qx_ts_parser p JOIN qx_namespace n ON n.oid = p.prsnamespace
WHERE p.prsname NOT LIKE 'regress%' ORDER BY 1;
SELECT t.tmplname, n.nspname FROM qx_ts_template t JOIN qx_namespace n ON n.oid = t.tmplnamespace
WHERE t.tmplname NOT LIKE 'regress%' ORDER BY 1;
SELECT d.dictname, n.nspname, d.dictowner = (SELECT oid FROM qx_roles WHERE rolname = 'regress_ts_user') AS user_owns
FROM qx_ts_dict d JOIN qx_namespace n ON n.oid = d.dictnamespace WHERE d.dictname NOT LIKE 'regress%' ORDER BY 1;
SELECT c.cfgname, n.nspname, c.cfgowner = (SELECT oid FROM qx_roles WHERE rolname = 'regress_ts_user') AS user_owns
FROM qx_ts_config c JOIN qx_namespace n ON n.oid = c.cfgnamespace WHERE c.cfgname NOT LIKE 'regress%' ORDER BY 1;
-- the template is in use by a dictionary, the parser by a configuration
CREATE TEXT SEARCH CONFIGURATION regress_ts2.c5 (PARSER = regress_ts2.p1);
DROP TEXT SEARCH TEMPLATE regress_ts2.t1;
DROP TEXT SEARCH PARSER regress_ts2.p1;
DROP TEXT SEARCH CONFIGURATION regress_ts2.c5;
DROP TEXT SEARCH PARSER regress_ts2.p1;
DROP TEXT SEARCH CONFIGURATION regress_ts2.c4;
DROP TEXT SEARCH DICTIONARY IF EXISTS regress_ts.nosuch;
-- the current configuration setting: stored schema-qualified, missing names refused
SET default_text_search_config = c;
SET search_path = regress_ts, public;
SET default_text_search_config = c;
SHOW default_text_search_config;
SET default_text_search_config = 'qx_catalog.nosuch';
SHOW default_text_search_config;
RESET search_path;
RESET default_text_search_config;
SHOW default_text_search_config;
-- (set for one role, as a setting of the whole database would reach the sessions of the parallel tests)
ALTER ROLE regress_ts_user IN DATABASE regression SET default_text_search_config = 'nosuch';
SELECT array_to_string(setconfig, ',') LIKE '%default_text_search_config=nosuch%' AS stored
FROM qx_db_role_setting s JOIN qx_database d ON d.oid = s.setdatabase JOIN qx_roles r ON r.oid = s.setrole
WHERE d.datname = 'regression' AND r.rolname = 'regress_ts_user';
ALTER ROLE regress_ts_user IN DATABASE regression RESET default_text_search_config;
DROP TEXT SEARCH CONFIGURATION regress_ts.c;
DROP SCHEMA regress_ts CASCADE;
DROP SCHEMA regress_ts2 CASCADE;
DROP TEXT SEARCH DICTIONARY public.d5;
DROP FUNCTION regress_ts_start_void(internal, integer);
DROP ROLE regress_ts_user;
