CREATE FUNCTION qx_stat_statements(
    OUT userid oid,
    OUT dbid oid,
    OUT query text,
    OUT calls int8,
    OUT total_time float8,
    OUT rows int8,
    OUT shared_blks_hit int8,
    OUT shared_blks_read int8,
    OUT shared_blks_dirtied int8,
    OUT shared_blks_written int8,
    OUT local_blks_hit int8,
    OUT local_blks_read int8,
    OUT local_blks_dirtied int8,
    OUT local_blks_written int8,
    OUT temp_blks_read int8,
    OUT temp_blks_written int8,
    OUT blk_read_time float8,
    OUT blk_write_time float8
) RETURNS SETOF record
AS 'MODULE_PATHNAME', 'qx_stat_statements' LANGUAGE C;

CREATE FUNCTION qx_stat_statements_reset() RETURNS void
AS 'MODULE_PATHNAME', 'qx_stat_statements_reset' LANGUAGE C;

CREATE VIEW qx_stat_statements AS SELECT * FROM qx_stat_statements();

GRANT SELECT ON qx_stat_statements TO PUBLIC;

-- Only superusers may empty the table.
REVOKE ALL ON FUNCTION qx_stat_statements_reset() FROM PUBLIC;
