-- Connections. Every function but the statement builders is volatile: each
-- talks to another server, whose answers change between calls.
CREATE FUNCTION remotedb_connect(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_connect' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_connect(text, text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_connect' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_disconnect() RETURNS text AS 'MODULE_PATHNAME', 'remotedb_disconnect' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_disconnect(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_disconnect' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_get_connections() RETURNS text[] AS 'MODULE_PATHNAME', 'remotedb_get_connections' LANGUAGE C;

-- Queries and cursors: (cursor, sql), (name, cursor, sql), (cursor, sql, fail), (name, cursor, sql, fail) ...
CREATE FUNCTION remotedb_open(text, text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_open' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_open(text, text, text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_open' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_open(text, text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_open' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_open(text, text, text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_open' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_fetch(text, int4) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_fetch' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_fetch(text, text, int4) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_fetch' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_fetch(text, int4, boolean) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_fetch' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_fetch(text, text, int4, boolean) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_fetch' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_close(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_close' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_close(text, text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_close' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_close(text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_close' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_close(text, text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_close' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_record(text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_record' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_record(text, text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_record' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_record(text, boolean) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_record' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_record(text, text, boolean) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_record' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_exec(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_exec' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_exec(text, text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_exec' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_exec(text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_exec' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_exec(text, text, boolean) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_exec' LANGUAGE C STRICT;

-- Asynchronous queries on named connections, cancel, errors and notifications.
CREATE FUNCTION remotedb_send_query(text, text) RETURNS int4 AS 'MODULE_PATHNAME', 'remotedb_send_query' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_get_result(text) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_get_result' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_get_result(text, boolean) RETURNS SETOF record AS 'MODULE_PATHNAME', 'remotedb_get_result' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_is_busy(text) RETURNS int4 AS 'MODULE_PATHNAME', 'remotedb_is_busy' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_cancel_query(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_cancel_query' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_error_message(text) RETURNS text AS 'MODULE_PATHNAME', 'remotedb_error_message' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_get_notify(OUT notify_name text, OUT be_pid int4, OUT extra text) RETURNS SETOF record
    AS 'MODULE_PATHNAME', 'remotedb_get_notify' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_get_notify(conname text, OUT notify_name text, OUT be_pid int4, OUT extra text) RETURNS SETOF record
    AS 'MODULE_PATHNAME', 'remotedb_get_notify' LANGUAGE C STRICT;
CREATE FUNCTION remotedb_current_query() RETURNS text AS 'MODULE_PATHNAME', 'remotedb_current_query' LANGUAGE C;

-- Statement builders: they read local tables only, so they see one snapshot's rows.
CREATE FUNCTION remotedb_get_pkey(text, OUT "position" int4, OUT colname text) RETURNS SETOF record
    AS 'MODULE_PATHNAME', 'remotedb_get_pkey' LANGUAGE C STABLE STRICT;
CREATE FUNCTION remotedb_build_sql_insert(text, int2vector, int4, text[], text[]) RETURNS text
    AS 'MODULE_PATHNAME', 'remotedb_build_sql_insert' LANGUAGE C STABLE STRICT;
CREATE FUNCTION remotedb_build_sql_delete(text, int2vector, int4, text[]) RETURNS text
    AS 'MODULE_PATHNAME', 'remotedb_build_sql_delete' LANGUAGE C STABLE STRICT;
CREATE FUNCTION remotedb_build_sql_update(text, int2vector, int4, text[], text[]) RETURNS text
    AS 'MODULE_PATHNAME', 'remotedb_build_sql_update' LANGUAGE C STABLE STRICT;
