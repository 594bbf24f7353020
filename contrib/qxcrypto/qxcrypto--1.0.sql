-- The SQL functions of qxcrypto. Every function is STRICT: the C entry
-- points test no argument for null.

CREATE FUNCTION digest(bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_digest' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION digest(text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_digest' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION hmac(bytea, bytea, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_hmac' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION hmac(text, text, text) RETURNS bytea
    AS 'MODULE_PATHNAME', 'qx_hmac' LANGUAGE C IMMUTABLE STRICT;
