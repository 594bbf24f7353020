CREATE FUNCTION qxstattuple(IN relname text,
    OUT table_len bigint, OUT tuple_count bigint, OUT tuple_len bigint, OUT tuple_percent float8,
    OUT dead_tuple_count bigint, OUT dead_tuple_len bigint, OUT dead_tuple_percent float8,
    OUT free_space bigint, OUT free_percent float8)
AS 'MODULE_PATHNAME', 'qxstattuple' LANGUAGE C STRICT;

CREATE FUNCTION qxstattuplebyid(IN reloid oid,
    OUT table_len bigint, OUT tuple_count bigint, OUT tuple_len bigint, OUT tuple_percent float8,
    OUT dead_tuple_count bigint, OUT dead_tuple_len bigint, OUT dead_tuple_percent float8,
    OUT free_space bigint, OUT free_percent float8)
AS 'MODULE_PATHNAME', 'qxstattuplebyid' LANGUAGE C STRICT;

CREATE FUNCTION qxstatindex(IN relname text,
    OUT version int4, OUT tree_level int4, OUT index_size bigint, OUT root_block_no int4,
    OUT internal_pages bigint, OUT leaf_pages bigint, OUT empty_pages bigint, OUT deleted_pages bigint,
    OUT avg_leaf_density float8, OUT leaf_fragmentation float8)
AS 'MODULE_PATHNAME', 'qxstatindex' LANGUAGE C STRICT;

CREATE FUNCTION qx_relpages(IN relname text) RETURNS bigint
AS 'MODULE_PATHNAME', 'qx_relpages' LANGUAGE C STRICT;
