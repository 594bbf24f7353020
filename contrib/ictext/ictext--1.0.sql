CREATE TYPE ictext;

-- Stored, read and written exactly as text.
CREATE FUNCTION ictextin(cstring) RETURNS ictext AS 'textin' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION ictextout(ictext) RETURNS cstring AS 'textout' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION ictextrecv(internal) RETURNS ictext AS 'textrecv' LANGUAGE internal STABLE STRICT;
CREATE FUNCTION ictextsend(ictext) RETURNS bytea AS 'textsend' LANGUAGE internal STABLE STRICT;

CREATE TYPE ictext (
    internallength = variable,
    input = ictextin,
    output = ictextout,
    receive = ictextrecv,
    send = ictextsend,
    category = 'S',
    storage = extended,
    collatable = true
);

CREATE FUNCTION ictext_eq(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_eq' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_ne(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_ne' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_lt(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_lt' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_le(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_le' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_gt(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_gt' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_ge(ictext, ictext) RETURNS bool
AS 'MODULE_PATHNAME', 'ictext_ge' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_cmp(ictext, ictext) RETURNS int4
AS 'MODULE_PATHNAME', 'ictext_cmp' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_hash(ictext) RETURNS int4
AS 'MODULE_PATHNAME', 'ictext_hash' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_smaller(ictext, ictext) RETURNS ictext
AS 'MODULE_PATHNAME', 'ictext_smaller' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ictext_larger(ictext, ictext) RETURNS ictext
AS 'MODULE_PATHNAME', 'ictext_larger' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR = (
    leftarg = ictext, rightarg = ictext, procedure = ictext_eq,
    commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges
);
CREATE OPERATOR <> (
    leftarg = ictext, rightarg = ictext, procedure = ictext_ne,
    commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel
);
CREATE OPERATOR < (
    leftarg = ictext, rightarg = ictext, procedure = ictext_lt,
    commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel
);
CREATE OPERATOR <= (
    leftarg = ictext, rightarg = ictext, procedure = ictext_le,
    commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel
);
CREATE OPERATOR > (
    leftarg = ictext, rightarg = ictext, procedure = ictext_gt,
    commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel
);
CREATE OPERATOR >= (
    leftarg = ictext, rightarg = ictext, procedure = ictext_ge,
    commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel
);

CREATE OPERATOR CLASS ictext_ops DEFAULT FOR TYPE ictext USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
    FUNCTION 1 ictext_cmp(ictext, ictext);

CREATE OPERATOR CLASS ictext_ops DEFAULT FOR TYPE ictext USING hash AS
    OPERATOR 1 =,
    FUNCTION 1 ictext_hash(ictext);

CREATE AGGREGATE min(ictext) (sfunc = ictext_smaller, stype = ictext, sortop = <);
CREATE AGGREGATE max(ictext) (sfunc = ictext_larger, stype = ictext, sortop = >);
