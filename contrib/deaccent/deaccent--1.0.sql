CREATE FUNCTION deaccent_dict(regdictionary, text) RETURNS text AS 'MODULE_PATHNAME', 'deaccent_dict' LANGUAGE C STABLE STRICT;
CREATE FUNCTION deaccent_dict(text) RETURNS text AS 'MODULE_PATHNAME', 'deaccent_dict' LANGUAGE C STABLE STRICT;
CREATE FUNCTION deaccent_init(internal) RETURNS internal AS 'MODULE_PATHNAME', 'deaccent_init' LANGUAGE C;
CREATE FUNCTION deaccent_lexize(internal, internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME', 'deaccent_lexize' LANGUAGE C;
CREATE TEXT SEARCH TEMPLATE deaccent (INIT = deaccent_init, LEXIZE = deaccent_lexize);
CREATE TEXT SEARCH DICTIONARY deaccent (TEMPLATE = deaccent, RULES = 'deaccent');
