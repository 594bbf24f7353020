-- Every type is an int8: its EAN-13 number times two plus the wrong-check-digit flag.

CREATE TYPE ean13;
CREATE FUNCTION ean13_in(cstring) RETURNS ean13 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ean13_out(ean13) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE ean13 (internallength = 8, input = ean13_in, output = ean13_out, passedbyvalue, alignment = double);
CREATE FUNCTION is_valid(ean13) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION make_valid(ean13) RETURNS ean13 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ean13_eq(ean13, ean13) RETURNS bool AS 'int8eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR = (leftarg = ean13, rightarg = ean13, procedure = ean13_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges);
CREATE FUNCTION ean13_ne(ean13, ean13) RETURNS bool AS 'int8ne' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <> (leftarg = ean13, rightarg = ean13, procedure = ean13_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE FUNCTION ean13_lt(ean13, ean13) RETURNS bool AS 'int8lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR < (leftarg = ean13, rightarg = ean13, procedure = ean13_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION ean13_le(ean13, ean13) RETURNS bool AS 'int8le' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <= (leftarg = ean13, rightarg = ean13, procedure = ean13_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION ean13_gt(ean13, ean13) RETURNS bool AS 'int8gt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR > (leftarg = ean13, rightarg = ean13, procedure = ean13_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION ean13_ge(ean13, ean13) RETURNS bool AS 'int8ge' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR >= (leftarg = ean13, rightarg = ean13, procedure = ean13_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION ean13_cmp(ean13, ean13) RETURNS int4 AS 'btint8cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION ean13_hash(ean13) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR CLASS ean13_ops DEFAULT FOR TYPE ean13 USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 ean13_cmp(ean13, ean13);
CREATE OPERATOR CLASS ean13_ops DEFAULT FOR TYPE ean13 USING hash AS OPERATOR 1 =, FUNCTION 1 ean13_hash(ean13);

CREATE TYPE isbn;
CREATE FUNCTION isbn_in(cstring) RETURNS isbn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION stdnum_out(isbn) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE isbn (internallength = 8, input = isbn_in, output = stdnum_out, passedbyvalue, alignment = double);
CREATE FUNCTION is_valid(isbn) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION make_valid(isbn) RETURNS isbn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION isbn_eq(isbn, isbn) RETURNS bool AS 'int8eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR = (leftarg = isbn, rightarg = isbn, procedure = isbn_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges);
CREATE FUNCTION isbn_ne(isbn, isbn) RETURNS bool AS 'int8ne' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <> (leftarg = isbn, rightarg = isbn, procedure = isbn_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE FUNCTION isbn_lt(isbn, isbn) RETURNS bool AS 'int8lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR < (leftarg = isbn, rightarg = isbn, procedure = isbn_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION isbn_le(isbn, isbn) RETURNS bool AS 'int8le' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <= (leftarg = isbn, rightarg = isbn, procedure = isbn_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION isbn_gt(isbn, isbn) RETURNS bool AS 'int8gt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR > (leftarg = isbn, rightarg = isbn, procedure = isbn_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION isbn_ge(isbn, isbn) RETURNS bool AS 'int8ge' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR >= (leftarg = isbn, rightarg = isbn, procedure = isbn_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION isbn_cmp(isbn, isbn) RETURNS int4 AS 'btint8cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION isbn_hash(isbn) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR CLASS isbn_ops DEFAULT FOR TYPE isbn USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 isbn_cmp(isbn, isbn);
CREATE OPERATOR CLASS isbn_ops DEFAULT FOR TYPE isbn USING hash AS OPERATOR 1 =, FUNCTION 1 isbn_hash(isbn);

CREATE TYPE ismn;
CREATE FUNCTION ismn_in(cstring) RETURNS ismn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION stdnum_out(ismn) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE ismn (internallength = 8, input = ismn_in, output = stdnum_out, passedbyvalue, alignment = double);
CREATE FUNCTION is_valid(ismn) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION make_valid(ismn) RETURNS ismn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ismn_eq(ismn, ismn) RETURNS bool AS 'int8eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR = (leftarg = ismn, rightarg = ismn, procedure = ismn_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges);
CREATE FUNCTION ismn_ne(ismn, ismn) RETURNS bool AS 'int8ne' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <> (leftarg = ismn, rightarg = ismn, procedure = ismn_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE FUNCTION ismn_lt(ismn, ismn) RETURNS bool AS 'int8lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR < (leftarg = ismn, rightarg = ismn, procedure = ismn_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION ismn_le(ismn, ismn) RETURNS bool AS 'int8le' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <= (leftarg = ismn, rightarg = ismn, procedure = ismn_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION ismn_gt(ismn, ismn) RETURNS bool AS 'int8gt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR > (leftarg = ismn, rightarg = ismn, procedure = ismn_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION ismn_ge(ismn, ismn) RETURNS bool AS 'int8ge' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR >= (leftarg = ismn, rightarg = ismn, procedure = ismn_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION ismn_cmp(ismn, ismn) RETURNS int4 AS 'btint8cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION ismn_hash(ismn) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR CLASS ismn_ops DEFAULT FOR TYPE ismn USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 ismn_cmp(ismn, ismn);
CREATE OPERATOR CLASS ismn_ops DEFAULT FOR TYPE ismn USING hash AS OPERATOR 1 =, FUNCTION 1 ismn_hash(ismn);

CREATE TYPE issn;
CREATE FUNCTION issn_in(cstring) RETURNS issn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION stdnum_out(issn) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE issn (internallength = 8, input = issn_in, output = stdnum_out, passedbyvalue, alignment = double);
CREATE FUNCTION is_valid(issn) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION make_valid(issn) RETURNS issn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION issn_eq(issn, issn) RETURNS bool AS 'int8eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR = (leftarg = issn, rightarg = issn, procedure = issn_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges);
CREATE FUNCTION issn_ne(issn, issn) RETURNS bool AS 'int8ne' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <> (leftarg = issn, rightarg = issn, procedure = issn_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE FUNCTION issn_lt(issn, issn) RETURNS bool AS 'int8lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR < (leftarg = issn, rightarg = issn, procedure = issn_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION issn_le(issn, issn) RETURNS bool AS 'int8le' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <= (leftarg = issn, rightarg = issn, procedure = issn_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION issn_gt(issn, issn) RETURNS bool AS 'int8gt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR > (leftarg = issn, rightarg = issn, procedure = issn_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION issn_ge(issn, issn) RETURNS bool AS 'int8ge' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR >= (leftarg = issn, rightarg = issn, procedure = issn_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION issn_cmp(issn, issn) RETURNS int4 AS 'btint8cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION issn_hash(issn) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR CLASS issn_ops DEFAULT FOR TYPE issn USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 issn_cmp(issn, issn);
CREATE OPERATOR CLASS issn_ops DEFAULT FOR TYPE issn USING hash AS OPERATOR 1 =, FUNCTION 1 issn_hash(issn);

CREATE TYPE upc;
CREATE FUNCTION upc_in(cstring) RETURNS upc AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION stdnum_out(upc) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE upc (internallength = 8, input = upc_in, output = stdnum_out, passedbyvalue, alignment = double);
CREATE FUNCTION is_valid(upc) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION make_valid(upc) RETURNS upc AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION upc_eq(upc, upc) RETURNS bool AS 'int8eq' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR = (leftarg = upc, rightarg = upc, procedure = upc_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, hashes, merges);
CREATE FUNCTION upc_ne(upc, upc) RETURNS bool AS 'int8ne' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <> (leftarg = upc, rightarg = upc, procedure = upc_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE FUNCTION upc_lt(upc, upc) RETURNS bool AS 'int8lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR < (leftarg = upc, rightarg = upc, procedure = upc_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION upc_le(upc, upc) RETURNS bool AS 'int8le' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <= (leftarg = upc, rightarg = upc, procedure = upc_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE FUNCTION upc_gt(upc, upc) RETURNS bool AS 'int8gt' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR > (leftarg = upc, rightarg = upc, procedure = upc_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION upc_ge(upc, upc) RETURNS bool AS 'int8ge' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR >= (leftarg = upc, rightarg = upc, procedure = upc_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE FUNCTION upc_cmp(upc, upc) RETURNS int4 AS 'btint8cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION upc_hash(upc) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR CLASS upc_ops DEFAULT FOR TYPE upc USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 upc_cmp(upc, upc);
CREATE OPERATOR CLASS upc_ops DEFAULT FOR TYPE upc USING hash AS OPERATOR 1 =, FUNCTION 1 upc_hash(upc);

-- The narrower types widen to EAN-13 unchanged; EAN-13 narrows only within their prefixes.
CREATE CAST (isbn AS ean13) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE FUNCTION isbn_cast_from_ean13(ean13) RETURNS isbn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE CAST (ean13 AS isbn) WITH FUNCTION isbn_cast_from_ean13(ean13);
CREATE CAST (ismn AS ean13) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE FUNCTION ismn_cast_from_ean13(ean13) RETURNS ismn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE CAST (ean13 AS ismn) WITH FUNCTION ismn_cast_from_ean13(ean13);
CREATE CAST (issn AS ean13) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE FUNCTION issn_cast_from_ean13(ean13) RETURNS issn AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE CAST (ean13 AS issn) WITH FUNCTION issn_cast_from_ean13(ean13);
CREATE CAST (upc AS ean13) WITHOUT FUNCTION AS ASSIGNMENT;
CREATE FUNCTION upc_cast_from_ean13(ean13) RETURNS upc AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE CAST (ean13 AS upc) WITH FUNCTION upc_cast_from_ean13(ean13);

CREATE FUNCTION accept_weak_input(bool) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C VOLATILE STRICT;
CREATE FUNCTION weak_input_status() RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C VOLATILE STRICT;
