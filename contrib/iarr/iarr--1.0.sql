-- The boolean query type.
CREATE TYPE query_int;
CREATE FUNCTION bqarr_in(cstring) RETURNS query_int AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION bqarr_out(query_int) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE query_int (internallength = variable, input = bqarr_in, output = bqarr_out, alignment = int4);

CREATE FUNCTION querytree(query_int) RETURNS text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION boolop(int4[], query_int) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION rboolop(query_int, int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR @@ (leftarg = int4[], rightarg = query_int, procedure = boolop, commutator = '~~',
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR ~~ (leftarg = query_int, rightarg = int4[], procedure = rboolop, commutator = '@@',
                    restrict = contsel, join = contjoinsel);

-- Set predicates and operations.
CREATE FUNCTION _iarr_contains(int4[], int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_contained(int4[], int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_overlap(int4[], int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_same(int4[], int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_different(int4[], int4[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_union(int4[], int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarr_inter(int4[], int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR && (leftarg = int4[], rightarg = int4[], procedure = _iarr_overlap, commutator = &&,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @> (leftarg = int4[], rightarg = int4[], procedure = _iarr_contains, commutator = <@,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = int4[], rightarg = int4[], procedure = _iarr_contained, commutator = @>,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @ (leftarg = int4[], rightarg = int4[], procedure = _iarr_contains, commutator = ~,
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ~ (leftarg = int4[], rightarg = int4[], procedure = _iarr_contained, commutator = @,
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR | (leftarg = int4[], rightarg = int4[], procedure = _iarr_union, commutator = |);
CREATE OPERATOR & (leftarg = int4[], rightarg = int4[], procedure = _iarr_inter, commutator = &);

-- List functions.
CREATE FUNCTION intset(int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION icount(int4[]) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION sort(int4[], text) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION sort(int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION sort_asc(int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION sort_desc(int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION uniq(int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION idx(int4[], int4) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION subarray(int4[], int4, int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION subarray(int4[], int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION intarray_push_elem(int4[], int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION intarray_push_array(int4[], int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION intarray_del_elem(int4[], int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION intset_union_elem(int4[], int4) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION intset_subtract(int4[], int4[]) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR # (leftarg = int4[], rightarg = int4, procedure = idx);
CREATE OPERATOR + (leftarg = int4[], rightarg = int4, procedure = intarray_push_elem);
CREATE OPERATOR + (leftarg = int4[], rightarg = int4[], procedure = intarray_push_array);
CREATE OPERATOR - (leftarg = int4[], rightarg = int4, procedure = intarray_del_elem);
CREATE OPERATOR | (leftarg = int4[], rightarg = int4, procedure = intset_union_elem);
CREATE OPERATOR - (leftarg = int4[], rightarg = int4[], procedure = intset_subtract);

-- The GiST class with range-compressed inner keys.
CREATE FUNCTION g_int_consistent(internal, int4[], smallint, oid, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_union(internal, internal) RETURNS int4[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_int_same(int4[], int4[], internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR CLASS gist__iarr_ops DEFAULT FOR TYPE int4[] USING gist AS
    OPERATOR 3 &&, OPERATOR 6 = (anyarray, anyarray), OPERATOR 7 @>, OPERATOR 8 <@,
    OPERATOR 13 @, OPERATOR 14 ~, OPERATOR 20 @@ (int4[], query_int),
    FUNCTION 1 g_int_consistent(internal, int4[], smallint, oid, internal),
    FUNCTION 2 g_int_union(internal, internal),
    FUNCTION 3 g_int_compress(internal),
    FUNCTION 4 g_int_decompress(internal),
    FUNCTION 5 g_int_penalty(internal, internal, internal),
    FUNCTION 6 g_int_picksplit(internal, internal),
    FUNCTION 7 g_int_same(int4[], int4[], internal);

-- The GiST class with signature keys, for large arrays and value domains.
CREATE TYPE iarrbig_gkey;
CREATE FUNCTION _iarrbig_in(cstring) RETURNS iarrbig_gkey AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _iarrbig_out(iarrbig_gkey) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE iarrbig_gkey (internallength = variable, input = _iarrbig_in, output = _iarrbig_out, alignment = int4);

CREATE FUNCTION g_intbig_consistent(internal, int4[], smallint, oid, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_penalty(internal, internal, internal) RETURNS internal
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_union(internal, internal) RETURNS iarrbig_gkey AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION g_intbig_same(iarrbig_gkey, iarrbig_gkey, internal) RETURNS internal
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR CLASS gist__iarrbig_ops FOR TYPE int4[] USING gist AS
    OPERATOR 3 &&, OPERATOR 6 = (anyarray, anyarray), OPERATOR 7 @>, OPERATOR 8 <@,
    OPERATOR 13 @, OPERATOR 14 ~, OPERATOR 20 @@ (int4[], query_int),
    FUNCTION 1 g_intbig_consistent(internal, int4[], smallint, oid, internal),
    FUNCTION 2 g_intbig_union(internal, internal),
    FUNCTION 3 g_intbig_compress(internal),
    FUNCTION 4 g_intbig_decompress(internal),
    FUNCTION 5 g_intbig_penalty(internal, internal, internal),
    FUNCTION 6 g_intbig_picksplit(internal, internal),
    FUNCTION 7 g_intbig_same(iarrbig_gkey, iarrbig_gkey, internal),
    STORAGE iarrbig_gkey;

-- GIN: every element is a key; the comparison and value extraction are the server's.
CREATE FUNCTION ginint4_queryextract(internal, internal, int2, internal, internal, internal, internal) RETURNS internal
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION ginint4_consistent(internal, int2, internal, int4, internal, internal, internal, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR CLASS gin__iarr_ops FOR TYPE int4[] USING gin AS
    OPERATOR 3 &&, OPERATOR 6 = (anyarray, anyarray), OPERATOR 7 @>, OPERATOR 8 <@,
    OPERATOR 13 @, OPERATOR 14 ~, OPERATOR 20 @@ (int4[], query_int),
    FUNCTION 1 btint4cmp(int4, int4),
    FUNCTION 2 ginarrayextract(anyarray, internal, internal),
    FUNCTION 3 ginint4_queryextract(internal, internal, int2, internal, internal, internal, internal),
    FUNCTION 4 ginint4_consistent(internal, int2, internal, int4, internal, internal, internal, internal),
    STORAGE int4;
