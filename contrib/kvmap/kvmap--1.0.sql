CREATE TYPE kvmap;
CREATE FUNCTION kvmap_in(cstring) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_out(kvmap) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_recv(internal) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_send(kvmap) RETURNS bytea AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE kvmap (
    internallength = variable,
    input = kvmap_in,
    output = kvmap_out,
    receive = kvmap_recv,
    send = kvmap_send,
    storage = extended
);

CREATE FUNCTION kvmap_version_diag(kvmap) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_from_text(text, text) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE;
CREATE FUNCTION tconvert(text, text) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE;
CREATE FUNCTION kvmap_from_arrays(text[], text[]) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE;
CREATE FUNCTION kvmap_from_array(text[]) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_fetchval(kvmap, text) RETURNS text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION fetchval(kvmap, text) RETURNS text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_exists(kvmap, text) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION "exists"(kvmap, text) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_defined(kvmap, text) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION defined(kvmap, text) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_exists_any(kvmap, text[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_exists_all(kvmap, text[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_delete(kvmap, text) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION delete(kvmap, text) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_delete_array(kvmap, text[]) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_delete_kvmap(kvmap, kvmap) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_concat(kvmap, kvmap) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kv_concat(kvmap, kvmap) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_contains(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kv_contains(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_contained(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kv_contained(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_slice_to_array(kvmap, text[]) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_slice_to_kvmap(kvmap, text[]) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_akeys(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION akeys(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_avals(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION avals(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_to_array(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_to_matrix(kvmap) RETURNS text[] AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_skeys(kvmap) RETURNS SETOF text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION skeys(kvmap) RETURNS SETOF text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_svals(kvmap) RETURNS SETOF text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION svals(kvmap) RETURNS SETOF text AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_each(kvmap, OUT key text, OUT value text) RETURNS SETOF record AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION each(kvmap, OUT key text, OUT value text) RETURNS SETOF record AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_cmp(kvmap, kvmap) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_eq(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_ne(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_lt(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_le(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_gt(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_ge(kvmap, kvmap) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION kvmap_hash(kvmap) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;

CREATE OPERATOR -> (leftarg = kvmap, rightarg = text, procedure = kvmap_fetchval);
CREATE OPERATOR ? (leftarg = kvmap, rightarg = text, procedure = kvmap_exists, restrict = contsel, join = contjoinsel);
CREATE OPERATOR ?| (leftarg = kvmap, rightarg = text[], procedure = kvmap_exists_any, restrict = contsel, join = contjoinsel);
CREATE OPERATOR ?& (leftarg = kvmap, rightarg = text[], procedure = kvmap_exists_all, restrict = contsel, join = contjoinsel);
CREATE OPERATOR - (leftarg = kvmap, rightarg = text, procedure = kvmap_delete);
CREATE OPERATOR - (leftarg = kvmap, rightarg = text[], procedure = kvmap_delete_array);
CREATE OPERATOR - (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_delete_kvmap);
CREATE OPERATOR || (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_concat);
CREATE OPERATOR -> (leftarg = kvmap, rightarg = text[], procedure = kvmap_slice_to_array);
CREATE OPERATOR @> (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_contains, commutator = <@, restrict = contsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_contained, commutator = @>, restrict = contsel, join = contjoinsel);
CREATE OPERATOR = (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_eq, commutator = =, negator = <>, restrict = eqsel, join = eqjoinsel, merges, hashes);
CREATE OPERATOR <> (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_ne, commutator = <>, negator = =, restrict = neqsel, join = neqjoinsel);
CREATE OPERATOR < (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_lt, commutator = >, negator = >=, restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR <= (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_le, commutator = >=, negator = >, restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR > (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_gt, commutator = <, negator = <=, restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR >= (leftarg = kvmap, rightarg = kvmap, procedure = kvmap_ge, commutator = <=, negator = <, restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR %% (rightarg = kvmap, procedure = kvmap_to_array);
CREATE OPERATOR %# (rightarg = kvmap, procedure = kvmap_to_matrix);

CREATE CAST (text[] AS kvmap) WITH FUNCTION kvmap_from_array(text[]);

CREATE OPERATOR CLASS btree_kvmap_ops DEFAULT FOR TYPE kvmap USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
    FUNCTION 1 kvmap_cmp(kvmap, kvmap);
CREATE OPERATOR CLASS hash_kvmap_ops DEFAULT FOR TYPE kvmap USING hash AS
    OPERATOR 1 =,
    FUNCTION 1 kvmap_hash(kvmap);

-- GiST over 128-bit signatures of the keys and values.
CREATE TYPE gkvmap;
CREATE FUNCTION gkvmap_in(cstring) RETURNS gkvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_out(gkvmap) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE TYPE gkvmap (internallength = variable, input = gkvmap_in, output = gkvmap_out, alignment = int4);
CREATE FUNCTION gkvmap_consistent(internal, kvmap, smallint, oid, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_union(internal, internal) RETURNS gkvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gkvmap_same(gkvmap, gkvmap, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_kvmap_ops DEFAULT FOR TYPE kvmap USING gist AS
    OPERATOR 7 @>, OPERATOR 9 ? (kvmap, text), OPERATOR 10 ?| (kvmap, text[]), OPERATOR 11 ?& (kvmap, text[]),
    FUNCTION 1 gkvmap_consistent(internal, kvmap, smallint, oid, internal),
    FUNCTION 2 gkvmap_union(internal, internal),
    FUNCTION 3 gkvmap_compress(internal),
    FUNCTION 4 gkvmap_decompress(internal),
    FUNCTION 5 gkvmap_penalty(internal, internal, internal),
    FUNCTION 6 gkvmap_picksplit(internal, internal),
    FUNCTION 7 gkvmap_same(gkvmap, gkvmap, internal),
    STORAGE gkvmap;

-- GIN with one item per key and one per value.
CREATE FUNCTION gin_extract_kvmap(kvmap, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gin_extract_kvmap_query(kvmap, internal, int2, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION gin_consistent_kvmap(internal, int2, kvmap, int4, internal, internal) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gin_kvmap_ops DEFAULT FOR TYPE kvmap USING gin AS
    OPERATOR 7 @>, OPERATOR 9 ? (kvmap, text), OPERATOR 10 ?| (kvmap, text[]), OPERATOR 11 ?& (kvmap, text[]),
    FUNCTION 1 bttextcmp(text, text),
    FUNCTION 2 gin_extract_kvmap(kvmap, internal),
    FUNCTION 3 gin_extract_kvmap_query(kvmap, internal, int2, internal, internal),
    FUNCTION 4 gin_consistent_kvmap(internal, int2, kvmap, int4, internal, internal),
    STORAGE text;

-- Rows.
CREATE FUNCTION kvmap_from_record(anyelement) RETURNS kvmap AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE;
CREATE FUNCTION kvmap_populate_record(anyelement, kvmap) RETURNS anyelement AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE;
CREATE OPERATOR #= (leftarg = anyelement, rightarg = kvmap, procedure = kvmap_populate_record);
