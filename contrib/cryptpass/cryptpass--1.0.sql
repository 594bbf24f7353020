CREATE TYPE cryptpass;

CREATE FUNCTION cryptpass_in(cstring) RETURNS cryptpass
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION cryptpass_out(cryptpass) RETURNS cstring
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

CREATE TYPE cryptpass (
    internallength = 16,
    input = cryptpass_in,
    output = cryptpass_out
);

CREATE FUNCTION cryptpass_rout(cryptpass) RETURNS text
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION cryptpass_eq(cryptpass, text) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

CREATE FUNCTION cryptpass_ne(cryptpass, text) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

CREATE OPERATOR = (
    leftarg = cryptpass,
    rightarg = text,
    negator = <>,
    procedure = cryptpass_eq
);

CREATE OPERATOR <> (
    leftarg = cryptpass,
    rightarg = text,
    negator = =,
    procedure = cryptpass_ne
);
