CREATE FUNCTION qx_file_write(text, text, bool) RETURNS bigint
AS 'MODULE_PATHNAME', 'qx_file_write' LANGUAGE C VOLATILE STRICT;

CREATE FUNCTION qx_file_rename(text, text, text) RETURNS bool
AS 'MODULE_PATHNAME', 'qx_file_rename' LANGUAGE C VOLATILE;

CREATE FUNCTION qx_file_unlink(text) RETURNS bool
AS 'MODULE_PATHNAME', 'qx_file_unlink' LANGUAGE C VOLATILE STRICT;

CREATE FUNCTION qx_logdir_ls(OUT starttime timestamp, OUT filename text) RETURNS SETOF record
AS 'MODULE_PATHNAME', 'qx_logdir_ls' LANGUAGE C VOLATILE STRICT;
