CREATE FUNCTION qxrowlocks(IN relname text,
    OUT locked_row tid, OUT lock_type text, OUT locker xid, OUT multi bool, OUT xids xid[], OUT pids integer[])
RETURNS SETOF record
AS 'MODULE_PATHNAME', 'qxrowlocks' LANGUAGE C STRICT;
