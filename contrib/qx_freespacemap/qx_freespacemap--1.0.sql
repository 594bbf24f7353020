CREATE FUNCTION qx_freespace(rel regclass, blkno bigint) RETURNS int2
AS 'MODULE_PATHNAME', 'qx_freespace' LANGUAGE C STRICT;

-- Free space tells how full a relation's pages are: callers need SELECT on
-- the relation, and only those granted the function may ask.
REVOKE ALL ON FUNCTION qx_freespace(regclass, bigint) FROM PUBLIC;
