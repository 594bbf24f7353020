-- Label paths (dotpath), path patterns (lquery) and label queries (ltxtquery),
-- their operators, a B-tree class, the path GiST class and the path-array
-- GiST class.

CREATE TYPE dotpath;
CREATE FUNCTION dotpath_in(cstring) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_out(dotpath) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE TYPE dotpath (internallength = variable, input = dotpath_in, output = dotpath_out, storage = extended);

CREATE TYPE lquery;
CREATE FUNCTION lquery_in(cstring) RETURNS lquery AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lquery_out(lquery) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE TYPE lquery (internallength = variable, input = lquery_in, output = lquery_out, storage = extended);

CREATE TYPE ltxtquery;
CREATE FUNCTION ltxtq_in(cstring) RETURNS ltxtquery AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION ltxtq_out(ltxtquery) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE TYPE ltxtquery (internallength = variable, input = ltxtq_in, output = ltxtq_out, storage = extended);

-- The order of paths.
CREATE FUNCTION dotpath_cmp(dotpath, dotpath) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_lt(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_le(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_eq(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_ge(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_gt(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_ne(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR < (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_lt, commutator = '>', negator = '>=',
                   restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR <= (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_le, commutator = '>=', negator = '>',
                    restrict = scalarltsel, join = scalarltjoinsel);
CREATE OPERATOR = (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_eq, commutator = '=', negator = '<>',
                   restrict = eqsel, join = eqjoinsel, sort1 = '<', sort2 = '<');
CREATE OPERATOR >= (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_ge, commutator = '<=', negator = '<',
                    restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR > (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_gt, commutator = '<', negator = '<=',
                   restrict = scalargtsel, join = scalargtjoinsel);
CREATE OPERATOR <> (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_ne, commutator = '<>', negator = '=',
                    restrict = neqsel, join = neqjoinsel);

-- Ancestors, levels, sub-paths, search, concatenation, the common ancestor.
CREATE FUNCTION dotpathparentsel(internal, oid, internal, int4) RETURNS float8
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_isparent(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_risparent(dotpath, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR @> (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_isparent, commutator = '<@',
                    restrict = dotpathparentsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_risparent, commutator = '@>',
                    restrict = dotpathparentsel, join = contjoinsel);
CREATE FUNCTION nlevel(dotpath) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION subdotpath(dotpath, int4, int4) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION subpath(dotpath, int4, int4) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION subpath(dotpath, int4) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_index(dotpath, dotpath) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_index(dotpath, dotpath, int4) RETURNS int4 AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_adddotpath(dotpath, dotpath) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_addtext(dotpath, text) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_textadd(text, dotpath) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR || (leftarg = dotpath, rightarg = dotpath, procedure = dotpath_adddotpath);
CREATE OPERATOR || (leftarg = dotpath, rightarg = text, procedure = dotpath_addtext);
CREATE OPERATOR || (leftarg = text, rightarg = dotpath, procedure = dotpath_textadd);
CREATE FUNCTION lca(dotpath, dotpath) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath, dotpath) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath, dotpath, dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath, dotpath, dotpath, dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath, dotpath, dotpath, dotpath, dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lca(dotpath, dotpath, dotpath, dotpath, dotpath, dotpath, dotpath, dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath2text(dotpath) RETURNS text AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION text2dotpath(text) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE CAST (text AS dotpath) WITH FUNCTION text2dotpath(text);
CREATE CAST (dotpath AS text) WITH FUNCTION dotpath2text(dotpath);

-- Patterns and label queries.
CREATE FUNCTION ltq_regex(dotpath, lquery) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION ltq_rregex(lquery, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lt_q_regex(dotpath, lquery[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION lt_q_rregex(lquery[], dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION ltxtq_exec(dotpath, ltxtquery) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION ltxtq_rexec(ltxtquery, dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR ~ (leftarg = dotpath, rightarg = lquery, procedure = ltq_regex, commutator = '~',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ~ (leftarg = lquery, rightarg = dotpath, procedure = ltq_rregex, commutator = '~',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ? (leftarg = dotpath, rightarg = lquery[], procedure = lt_q_regex, commutator = '?',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ? (leftarg = lquery[], rightarg = dotpath, procedure = lt_q_rregex, commutator = '?',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR @ (leftarg = dotpath, rightarg = ltxtquery, procedure = ltxtq_exec, commutator = '@',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR @ (leftarg = ltxtquery, rightarg = dotpath, procedure = ltxtq_rexec, commutator = '@',
                   restrict = contsel, join = contjoinsel);

CREATE OPERATOR CLASS dotpath_ops DEFAULT FOR TYPE dotpath USING btree AS
    OPERATOR 1 <,
    OPERATOR 2 <=,
    OPERATOR 3 =,
    OPERATOR 4 >=,
    OPERATOR 5 >,
    FUNCTION 1 dotpath_cmp(dotpath, dotpath);

-- The path GiST class: leaves hold their path, inner keys the least and
-- greatest path below them and a signature of their labels.
CREATE TYPE dotpath_gist;
CREATE FUNCTION dotpath_gist_in(cstring) RETURNS dotpath_gist AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION dotpath_gist_out(dotpath_gist) RETURNS cstring AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE TYPE dotpath_gist (internallength = variable, input = dotpath_gist_in, output = dotpath_gist_out,
                          storage = plain);
CREATE FUNCTION dotpath_consistent(internal, dotpath, int2, oid, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_decompress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_union(internal, internal) RETURNS dotpath_gist AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION dotpath_same(dotpath_gist, dotpath_gist, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist_dotpath_ops DEFAULT FOR TYPE dotpath USING gist AS
    OPERATOR 1 <,
    OPERATOR 2 <=,
    OPERATOR 3 =,
    OPERATOR 4 >=,
    OPERATOR 5 >,
    OPERATOR 10 @> (dotpath, dotpath),
    OPERATOR 11 <@ (dotpath, dotpath),
    OPERATOR 12 ~ (dotpath, lquery),
    OPERATOR 13 ~ (lquery, dotpath),
    OPERATOR 14 @ (dotpath, ltxtquery),
    OPERATOR 15 @ (ltxtquery, dotpath),
    OPERATOR 16 ? (dotpath, lquery[]),
    OPERATOR 17 ? (lquery[], dotpath),
    FUNCTION 1 dotpath_consistent(internal, dotpath, int2, oid, internal),
    FUNCTION 2 dotpath_union(internal, internal),
    FUNCTION 3 dotpath_compress(internal),
    FUNCTION 4 dotpath_decompress(internal),
    FUNCTION 5 dotpath_penalty(internal, internal, internal),
    FUNCTION 6 dotpath_picksplit(internal, internal),
    FUNCTION 7 dotpath_same(dotpath_gist, dotpath_gist, internal),
    STORAGE dotpath_gist;

-- Arrays of paths.
CREATE FUNCTION _dotpath_isparent(dotpath[], dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _dotpath_r_isparent(dotpath, dotpath[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _dotpath_risparent(dotpath[], dotpath) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _dotpath_r_risparent(dotpath, dotpath[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltq_regex(dotpath[], lquery) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltq_rregex(lquery, dotpath[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _lt_q_regex(dotpath[], lquery[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _lt_q_rregex(lquery[], dotpath[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltxtq_exec(dotpath[], ltxtquery) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltxtq_rexec(ltxtquery, dotpath[]) RETURNS bool AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR @> (leftarg = dotpath[], rightarg = dotpath, procedure = _dotpath_isparent, commutator = '<@',
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = dotpath, rightarg = dotpath[], procedure = _dotpath_r_isparent, commutator = '@>',
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR <@ (leftarg = dotpath[], rightarg = dotpath, procedure = _dotpath_risparent, commutator = '@>',
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR @> (leftarg = dotpath, rightarg = dotpath[], procedure = _dotpath_r_risparent, commutator = '<@',
                    restrict = contsel, join = contjoinsel);
CREATE OPERATOR ~ (leftarg = dotpath[], rightarg = lquery, procedure = _ltq_regex, commutator = '~',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ~ (leftarg = lquery, rightarg = dotpath[], procedure = _ltq_rregex, commutator = '~',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ? (leftarg = dotpath[], rightarg = lquery[], procedure = _lt_q_regex, commutator = '?',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR ? (leftarg = lquery[], rightarg = dotpath[], procedure = _lt_q_rregex, commutator = '?',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR @ (leftarg = dotpath[], rightarg = ltxtquery, procedure = _ltxtq_exec, commutator = '@',
                   restrict = contsel, join = contjoinsel);
CREATE OPERATOR @ (leftarg = ltxtquery, rightarg = dotpath[], procedure = _ltxtq_rexec, commutator = '@',
                   restrict = contsel, join = contjoinsel);
CREATE FUNCTION _dotpath_extract_isparent(dotpath[], dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _dotpath_extract_risparent(dotpath[], dotpath) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltq_extract_regex(dotpath[], lquery) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE FUNCTION _ltxtq_extract_exec(dotpath[], ltxtquery) RETURNS dotpath
AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;
CREATE OPERATOR ?@> (leftarg = dotpath[], rightarg = dotpath, procedure = _dotpath_extract_isparent);
CREATE OPERATOR ?<@ (leftarg = dotpath[], rightarg = dotpath, procedure = _dotpath_extract_risparent);
CREATE OPERATOR ?~ (leftarg = dotpath[], rightarg = lquery, procedure = _ltq_extract_regex);
CREATE OPERATOR ?@ (leftarg = dotpath[], rightarg = ltxtquery, procedure = _ltxtq_extract_exec);
CREATE FUNCTION _lca(dotpath[]) RETURNS dotpath AS 'MODULE_PATHNAME' LANGUAGE C STRICT IMMUTABLE;

-- The path-array GiST class: a 224-bit signature of all labels of all elements.
CREATE FUNCTION _dotpath_consistent(internal, dotpath[], int2, oid, internal) RETURNS bool
AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _dotpath_compress(internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _dotpath_penalty(internal, internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _dotpath_picksplit(internal, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _dotpath_union(internal, internal) RETURNS dotpath_gist AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION _dotpath_same(dotpath_gist, dotpath_gist, internal) RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT;
CREATE OPERATOR CLASS gist__dotpath_ops DEFAULT FOR TYPE dotpath[] USING gist AS
    OPERATOR 10 <@ (dotpath[], dotpath),
    OPERATOR 11 @> (dotpath, dotpath[]),
    OPERATOR 12 ~ (dotpath[], lquery),
    OPERATOR 13 ~ (lquery, dotpath[]),
    OPERATOR 14 @ (dotpath[], ltxtquery),
    OPERATOR 15 @ (ltxtquery, dotpath[]),
    OPERATOR 16 ? (dotpath[], lquery[]),
    OPERATOR 17 ? (lquery[], dotpath[]),
    FUNCTION 1 _dotpath_consistent(internal, dotpath[], int2, oid, internal),
    FUNCTION 2 _dotpath_union(internal, internal),
    FUNCTION 3 _dotpath_compress(internal),
    FUNCTION 4 dotpath_decompress(internal),
    FUNCTION 5 _dotpath_penalty(internal, internal, internal),
    FUNCTION 6 _dotpath_picksplit(internal, internal),
    FUNCTION 7 _dotpath_same(dotpath_gist, dotpath_gist, internal),
    STORAGE dotpath_gist;
