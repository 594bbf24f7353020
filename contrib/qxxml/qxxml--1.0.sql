CREATE FUNCTION xml_is_well_formed (text) RETURNS bool
AS 'MODULE_PATHNAME', 'xml_is_well_formed' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xml_encode_special_chars (text) RETURNS text
AS 'MODULE_PATHNAME', 'xml_encode_special_chars' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xpath_string (text, text) RETURNS text
AS 'MODULE_PATHNAME', 'xpath_string' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xpath_nodeset (text, text, text, text) RETURNS text
AS 'MODULE_PATHNAME', 'xpath_nodeset' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xpath_number (text, text) RETURNS float4
AS 'MODULE_PATHNAME', 'xpath_number' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xpath_bool (text, text) RETURNS boolean
AS 'MODULE_PATHNAME', 'xpath_bool' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION xpath_list (text, text, text) RETURNS text
AS 'MODULE_PATHNAME', 'xpath_list' LANGUAGE C STRICT IMMUTABLE;

-- Shorter forms: no tags, only a separator tag, a comma as separator.
CREATE FUNCTION xpath_nodeset (text, text) RETURNS text
AS 'SELECT xpath_nodeset($1, $2, '''', '''')' LANGUAGE SQL STRICT IMMUTABLE;

CREATE FUNCTION xpath_nodeset (text, text, text) RETURNS text
AS 'SELECT xpath_nodeset($1, $2, '''', $3)' LANGUAGE SQL STRICT IMMUTABLE;

CREATE FUNCTION xpath_list (text, text) RETURNS text
AS 'SELECT xpath_list($1, $2, '','')' LANGUAGE SQL STRICT IMMUTABLE;

-- Key column, document column, relation, XPath expressions separated by "|", and a
-- condition that is SQL text.
CREATE FUNCTION xpath_table (text, text, text, text, text) RETURNS setof record
AS 'MODULE_PATHNAME', 'xpath_table' LANGUAGE C STRICT STABLE;

CREATE FUNCTION xslt_process (text, text, text) RETURNS text
AS 'MODULE_PATHNAME', 'xslt_process' LANGUAGE C STRICT VOLATILE;

CREATE FUNCTION xslt_process (text, text) RETURNS text
AS 'MODULE_PATHNAME', 'xslt_process' LANGUAGE C STRICT VOLATILE;
