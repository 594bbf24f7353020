-- The wrappers under their own names and, where no server function has the
-- name, under the older interface's names.
CREATE FUNCTION tsa_lexize_byname(text, text) RETURNS text[] AS 'MODULE_PATHNAME', 'tsa_lexize_byname' LANGUAGE C STRICT;
CREATE FUNCTION tsa_lexize_bycurrent(text) RETURNS text[] AS 'MODULE_PATHNAME', 'tsa_lexize_bycurrent' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curdict(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curdict' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curdict_byname(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curdict_byname' LANGUAGE C STRICT;
CREATE FUNCTION tsa_token_type_current(OUT tokid int4, OUT alias text, OUT descr text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'tsa_token_type_current' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curprs(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curprs' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curprs_byname(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curprs_byname' LANGUAGE C STRICT;
CREATE FUNCTION tsa_parse_current(text, OUT tokid int4, OUT token text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'tsa_parse_current' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curcfg(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curcfg' LANGUAGE C STRICT;
CREATE FUNCTION tsa_set_curcfg_byname(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curcfg_byname' LANGUAGE C STRICT;
CREATE FUNCTION tsa_to_tsvector_name(text, text) RETURNS tsvector AS 'MODULE_PATHNAME', 'tsa_to_tsvector_name' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION tsa_to_tsquery_name(text, text) RETURNS tsquery AS 'MODULE_PATHNAME', 'tsa_to_tsquery_name' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION tsa_plainto_tsquery_name(text, text) RETURNS tsquery AS 'MODULE_PATHNAME', 'tsa_plainto_tsquery_name' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION tsa_headline_byname(text, text, tsquery) RETURNS text AS 'MODULE_PATHNAME', 'tsa_headline_byname' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION tsa_headline_byname(text, text, tsquery, text) RETURNS text AS 'MODULE_PATHNAME', 'tsa_headline_byname' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION lexize(text, text) RETURNS text[] AS 'MODULE_PATHNAME', 'tsa_lexize_byname' LANGUAGE C STRICT;
CREATE FUNCTION lexize(text) RETURNS text[] AS 'MODULE_PATHNAME', 'tsa_lexize_bycurrent' LANGUAGE C STRICT;
CREATE FUNCTION set_curdict(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curdict' LANGUAGE C STRICT;
CREATE FUNCTION set_curdict(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curdict_byname' LANGUAGE C STRICT;
CREATE FUNCTION token_type(OUT tokid int4, OUT alias text, OUT descr text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'tsa_token_type_current' LANGUAGE C STRICT;
CREATE FUNCTION set_curprs(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curprs' LANGUAGE C STRICT;
CREATE FUNCTION set_curprs(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curprs_byname' LANGUAGE C STRICT;
CREATE FUNCTION parse(text, OUT tokid int4, OUT token text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'tsa_parse_current' LANGUAGE C STRICT;
CREATE FUNCTION set_curcfg(oid) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curcfg' LANGUAGE C STRICT;
CREATE FUNCTION set_curcfg(text) RETURNS void AS 'MODULE_PATHNAME', 'tsa_set_curcfg_byname' LANGUAGE C STRICT;

-- The trigger: tscompat(tsvector column, text column, ...), with the configuration current at the change.
CREATE FUNCTION tscompat() RETURNS trigger AS 'MODULE_PATHNAME', 'tsa_tscompat' LANGUAGE C;

-- rewrite(ARRAY[query, target, substitute]) over rows: the first query rewritten by every row's rule.
CREATE FUNCTION tsa_rewrite_accum(tsquery, tsquery[]) RETURNS tsquery AS 'MODULE_PATHNAME', 'tsa_rewrite_accum' LANGUAGE C;
CREATE FUNCTION tsa_rewrite_finish(tsquery) RETURNS tsquery AS 'MODULE_PATHNAME', 'tsa_rewrite_finish' LANGUAGE C;
CREATE AGGREGATE rewrite (tsquery[]) (SFUNC = tsa_rewrite_accum, STYPE = tsquery, FINALFUNC = tsa_rewrite_finish);

-- Retired: each fails, naming itself.
CREATE FUNCTION dex_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_dex_init' LANGUAGE C;
CREATE FUNCTION dex_lexize(internal, internal, int4) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_dex_lexize' LANGUAGE C STRICT;
CREATE FUNCTION snb_en_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_snb_en_init' LANGUAGE C;
CREATE FUNCTION snb_lexize(internal, internal, int4) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_snb_lexize' LANGUAGE C STRICT;
CREATE FUNCTION snb_ru_init_koi8(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_snb_ru_init_koi8' LANGUAGE C;
CREATE FUNCTION snb_ru_init_utf8(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_snb_ru_init_utf8' LANGUAGE C;
CREATE FUNCTION snb_ru_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_snb_ru_init' LANGUAGE C;
CREATE FUNCTION spell_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_spell_init' LANGUAGE C;
CREATE FUNCTION spell_lexize(internal, internal, int4) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_spell_lexize' LANGUAGE C STRICT;
CREATE FUNCTION syn_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_syn_init' LANGUAGE C;
CREATE FUNCTION syn_lexize(internal, internal, int4) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_syn_lexize' LANGUAGE C STRICT;
CREATE FUNCTION thesaurus_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_thesaurus_init' LANGUAGE C;
CREATE FUNCTION thesaurus_lexize(internal, internal, int4, internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_thesaurus_lexize' LANGUAGE C STRICT;
CREATE FUNCTION prsd_start(internal, int4) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_prsd_start' LANGUAGE C;
CREATE FUNCTION prsd_getlexeme(internal, internal, internal) RETURNS int4 AS 'MODULE_PATHNAME', 'tsa_prsd_getlexeme' LANGUAGE C;
CREATE FUNCTION prsd_end(internal) RETURNS void AS 'MODULE_PATHNAME', 'tsa_prsd_end' LANGUAGE C;
CREATE FUNCTION prsd_lextype(internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_prsd_lextype' LANGUAGE C;
CREATE FUNCTION prsd_headline(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME', 'tsa_prsd_headline' LANGUAGE C;
CREATE FUNCTION reset_tsearch() RETURNS void AS 'MODULE_PATHNAME', 'tsa_reset_tsearch' LANGUAGE C;
CREATE FUNCTION get_covers(tsvector, tsquery) RETURNS text AS 'MODULE_PATHNAME', 'tsa_get_covers' LANGUAGE C STRICT;
