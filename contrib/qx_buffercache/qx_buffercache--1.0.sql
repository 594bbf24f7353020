CREATE FUNCTION qx_buffercache_pages(
    OUT bufferid int4, OUT relfilenode oid, OUT reltablespace oid, OUT reldatabase oid,
    OUT relforknumber int2, OUT relblocknumber int8, OUT isdirty bool, OUT usage_count int2)
RETURNS SETOF record
AS 'MODULE_PATHNAME', 'qx_buffercache_pages' LANGUAGE C;

-- The buffer pool shows pages of every database and relation, whatever the
-- caller may read: only superusers, and those they grant it to, may call it.
REVOKE ALL ON FUNCTION qx_buffercache_pages() FROM PUBLIC;
