CREATE EXTENSION tscompat;
-- no current dictionary yet
SELECT tsa_lexize_bycurrent('word');
SELECT lexize('word');
-- the current dictionary by name and by OID; the by-name lexize as ts_lexize
SELECT set_curdict('english_stem');
SELECT tsa_lexize_bycurrent('Running') AS current, lexize('the') AS stop_word,
       tsa_lexize_byname('simple', 'Running') AS by_name, ts_lexize('simple', 'Running') AS server;
SELECT tsa_set_curdict('simple'::regdictionary::oid);
SELECT lexize('Running') AS now_simple;
SELECT tsa_lexize_byname('nosuch', 'x');
SELECT tsa_set_curdict_byname('nosuch');
SELECT tsa_set_curdict(0);
SELECT lexize('Running') AS unchanged_after_error;
-- row after row, each call finds the arguments the executor gave it
SELECT w, lexize(w), tsa_lexize_byname('english_stem', w) AS by_name FROM (VALUES ('Runs'), ('the'), ('Cats')) AS v(w);
-- the current parser: the default one until set, and its token types and tokens
SELECT count(*) AS token_types, min(alias) AS first FROM token_type();
SELECT * FROM tsa_parse_current('two words');
SELECT tsa_set_curprs(0);
SELECT set_curprs('default');
SELECT * FROM parse('a b') WHERE tokid <> 12;
-- a set function's frame is filled once for all its calls: 300 tokens, in FROM and in the select list
SELECT count(*) AS tokens FROM tsa_parse_current(repeat('word ', 150));
SELECT count(*) AS tokens FROM (SELECT parse(repeat('word ', 150))) AS s;
SELECT count(*) AS tokens, count(DISTINCT t) AS texts
FROM (SELECT t, parse(t) FROM (VALUES ('a b'), ('c d e')) AS v(t)) AS s;
SELECT tsa_set_curprs_byname('nosuch');
-- the current configuration is the setting default_text_search_config
SELECT set_curcfg('english');
SHOW default_text_search_config;
SELECT to_tsvector('Running runs') AS with_english;
SELECT tsa_set_curcfg('simple'::regconfig::oid);
SHOW default_text_search_config;
-- the by-name forms give what the server's functions give for the configuration
SELECT tsa_to_tsvector_name('english', 'The runners ran') = to_tsvector('english', 'The runners ran') AS vector,
       tsa_to_tsvector_name('english', 'The runners ran') AS v,
       tsa_to_tsquery_name('english', 'runners & ran') = to_tsquery('english', 'runners & ran') AS query,
       tsa_to_tsquery_name('english', 'runners & ran') AS q,
       tsa_plainto_tsquery_name('english', 'the runners') = plainto_tsquery('english', 'the runners') AS plain,
       tsa_plainto_tsquery_name('english', 'the runners') AS p;
SELECT tsa_headline_byname('english', 'The runners were running home', to_tsquery('english', 'run')) AS three,
       ts_headline('english', 'The runners were running home', to_tsquery('english', 'run')) AS server_three,
       tsa_headline_byname('english', 'The runners were running home', to_tsquery('english', 'run'), 'StartSel=[, StopSel=]') AS four,
       ts_headline('english', 'The runners were running home', to_tsquery('english', 'run'), 'StartSel=[, StopSel=]') AS server_four;
SELECT w, tsa_to_tsvector_name('english', w) FROM (VALUES ('Runs'), ('Cats')) AS v(w);
SELECT tsa_to_tsvector_name('english', unnest(ARRAY['Runs', 'Cats'])) AS set_argument;
SELECT tsa_to_tsvector_name('nosuch', 'x');
-- the trigger indexes with the configuration current at the change
CREATE TABLE tscompat_docs (id int, body text, vec tsvector);
CREATE TRIGGER tscompat_docs_vec BEFORE INSERT OR UPDATE ON tscompat_docs
  FOR EACH ROW EXECUTE PROCEDURE tscompat(vec, body);
SELECT set_curcfg('english');
INSERT INTO tscompat_docs (id, body) VALUES (1, 'The runners were running');
SELECT set_curcfg('simple');
INSERT INTO tscompat_docs (id, body) VALUES (2, 'The runners were running');
SELECT id, vec FROM tscompat_docs ORDER BY id;
-- several text columns, in the order given
CREATE TABLE tscompat_two (title text, body text, vec tsvector);
CREATE TRIGGER tscompat_two_vec BEFORE INSERT ON tscompat_two FOR EACH ROW EXECUTE PROCEDURE tscompat(vec, title, body);
INSERT INTO tscompat_two (title, body) VALUES ('first title', 'second body');
SELECT vec FROM tscompat_two;
CREATE TABLE tscompat_bad (body text, vec tsvector);
CREATE TRIGGER tscompat_bad_vec BEFORE INSERT ON tscompat_bad FOR EACH ROW EXECUTE PROCEDURE tscompat(vec);
INSERT INTO tscompat_bad VALUES ('x');
SELECT tscompat();
-- the rewrite aggregate: the first non-empty query, rewritten by every row's rule
CREATE TABLE tscompat_rules (id int, rule tsquery[]);
INSERT INTO tscompat_rules VALUES
  (1, ARRAY['a & b'::tsquery, 'a'::tsquery, 'c'::tsquery]),
  (2, ARRAY['x'::tsquery, 'b'::tsquery, 'd | e'::tsquery]),
  (3, ARRAY['y'::tsquery, 'zz'::tsquery, 'w'::tsquery]);
SELECT rewrite(rule ORDER BY id) AS rewritten FROM tscompat_rules;
SELECT rewrite(rule) AS first_only FROM tscompat_rules WHERE id = 1;
-- a later rule whose target does not occur leaves the state; a rule without substitute removes the target
SELECT rewrite(rule ORDER BY id) AS unchanged FROM tscompat_rules WHERE id IN (1, 3);
SELECT rewrite(r) AS removed FROM (VALUES (ARRAY['a & b'::tsquery, 'b'::tsquery, ''::tsquery])) AS v(r);
SELECT rewrite(r) AS all_removed FROM (VALUES (ARRAY['a'::tsquery, 'a'::tsquery, ''::tsquery])) AS v(r);
-- no rows, or only empty queries: the empty query
SELECT rewrite(rule) AS no_rows FROM tscompat_rules WHERE false;
SELECT rewrite(r) AS empty_queries FROM (VALUES (ARRAY[''::tsquery, 'a'::tsquery, 'b'::tsquery])) AS v(r);
SELECT rewrite(r) AS null_rule FROM (VALUES (NULL::tsquery[])) AS v(r);
-- malformed rules
SELECT rewrite(r) FROM (VALUES (ARRAY['a'::tsquery, 'b'::tsquery])) AS v(r);
SELECT rewrite(r) FROM (VALUES (ARRAY[['a'::tsquery, 'b'::tsquery, 'c'::tsquery]])) AS v(r);
SELECT rewrite(r) FROM (VALUES (ARRAY['a'::tsquery, NULL, 'c'::tsquery])) AS v(r);
SELECT tsa_rewrite_accum(NULL, ARRAY['a'::tsquery, 'b'::tsquery, 'c'::tsquery]);
SELECT tsa_rewrite_finish(NULL) AS finish_null;
-- retired entry points
-- Errors with their SQLSTATE but not the place in the source that raised them
-- (it moves with every edit): the statements run in a second session of this
-- program at verbose verbosity, its LOCATION lines left out.
\setenv QXDATABASE :DBNAME
\! printf '%s\n' "SELECT reset_tsearch();" | "$(readlink /proc/$PPID/exe)" -X -a -q -v VERBOSITY=verbose 2>&1 | sed '/^LOCATION:  /d'
SELECT get_covers('a:1'::tsvector, 'a'::tsquery);
