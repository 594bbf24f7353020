CREATE TYPE floatspan;

CREATE FUNCTION floatspan_in(cstring) RETURNS floatspan AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_out(floatspan) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE TYPE floatspan (
    internallength = 12,
    input = floatspan_in,
    output = floatspan_out,
    alignment = int4
);

CREATE FUNCTION floatspan_lower(floatspan) RETURNS float4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_upper(floatspan) RETURNS float4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_center(floatspan) RETURNS float4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_size(floatspan) RETURNS float4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE FUNCTION floatspan_cmp(floatspan, floatspan) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_lt(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_le(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_gt(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_ge(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_same(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_different(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_contains(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_contained(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_overlap(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_left(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_over_left(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_right(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_over_right(floatspan, floatspan) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_union(floatspan, floatspan) RETURNS floatspan AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_inter(floatspan, floatspan) RETURNS floatspan AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_contains_int(floatspan, int4) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_contains_float4(floatspan, float4) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION floatspan_contains_float8(floatspan, float8) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR < (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_lt, commutator = >, negator = >=,
                   restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR <= (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_le, commutator = >=, negator = >,
                    restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR > (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_gt, commutator = <, negator = <=,
                   restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR >= (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_ge, commutator = <=, negator = <,
                    restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR = (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_same, commutator = =, negator = <>,
                   restrict = eqsel, join = eqjoinsel);
CREATE OPERATOR <> (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_different, commutator = <>,
                    negator = =, restrict = neqsel, join = neqjoinsel);
CREATE OPERATOR << (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_left, commutator = >>,
                    restrict = positionsel, join = positionjoinsel);
CREATE OPERATOR &< (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_over_left,
                    restrict = positionsel, join = positionjoinsel);
CREATE OPERATOR && (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_overlap, commutator = &&,
                    restrict = areasel, join = areajoinsel);
CREATE OPERATOR &> (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_over_right,
                    restrict = positionsel, join = positionjoinsel);
CREATE OPERATOR >> (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_right, commutator = <<,
                    restrict = positionsel, join = positionjoinsel);
CREATE OPERATOR @> (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_contains, commutator = <@,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = floatspan, rightarg = floatspan, procedure = floatspan_contained, commutator = @>,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @> (leftarg = floatspan, rightarg = int4, procedure = floatspan_contains_int,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @> (leftarg = floatspan, rightarg = float4, procedure = floatspan_contains_float4,
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @> (leftarg = floatspan, rightarg = float8, procedure = floatspan_contains_float8,
                    restrict = contsel, join = contjoinsel);

CREATE FUNCTION gfloatspan_consistent(internal, floatspan, smallint, oid, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_penalty(internal, internal, internal) RETURNS internal
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_union(internal, internal) RETURNS floatspan AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gfloatspan_same(floatspan, floatspan, internal) RETURNS internal
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR CLASS floatspan_ops DEFAULT FOR TYPE floatspan USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
    FUNCTION 1 floatspan_cmp(floatspan, floatspan);

CREATE OPERATOR CLASS gist_floatspan_ops DEFAULT FOR TYPE floatspan USING gist AS
    OPERATOR 1 <<, OPERATOR 2 &<, OPERATOR 3 &&, OPERATOR 4 &>, OPERATOR 5 >>, OPERATOR 6 =,
    OPERATOR 7 @>, OPERATOR 8 <@,
    FUNCTION 1 gfloatspan_consistent(internal, floatspan, smallint, oid, internal),
    FUNCTION 2 gfloatspan_union(internal, internal),
    FUNCTION 3 gfloatspan_compress(internal),
    FUNCTION 4 gfloatspan_decompress(internal),
    FUNCTION 5 gfloatspan_penalty(internal, internal, internal),
    FUNCTION 6 gfloatspan_picksplit(internal, internal),
    FUNCTION 7 gfloatspan_same(floatspan, floatspan, internal);
