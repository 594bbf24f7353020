CREATE FUNCTION levenshtein (text, text) RETURNS int
AS 'MODULE_PATHNAME', 'levenshtein' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION levenshtein (text, text, int, int, int) RETURNS int
AS 'MODULE_PATHNAME', 'levenshtein_with_costs' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION levenshtein_less_equal (text, text, int) RETURNS int
AS 'MODULE_PATHNAME', 'levenshtein_less_equal' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION levenshtein_less_equal (text, text, int, int, int, int) RETURNS int
AS 'MODULE_PATHNAME', 'levenshtein_less_equal_with_costs' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION metaphone (text, int) RETURNS text
AS 'MODULE_PATHNAME', 'metaphone' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION soundex (text) RETURNS text
AS 'MODULE_PATHNAME', 'soundex' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION difference (text, text) RETURNS int
AS 'MODULE_PATHNAME', 'difference' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION dmetaphone (text) RETURNS text
AS 'MODULE_PATHNAME', 'dmetaphone' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION dmetaphone_alt (text) RETURNS text
AS 'MODULE_PATHNAME', 'dmetaphone_alt' LANGUAGE C IMMUTABLE STRICT;
