CREATE FUNCTION flatsrc_fdw_handler () RETURNS fdw_handler
AS 'MODULE_PATHNAME', 'flatsrc_fdw_handler' LANGUAGE C STRICT;

CREATE FUNCTION flatsrc_fdw_validator (text[], oid) RETURNS void
AS 'MODULE_PATHNAME', 'flatsrc_fdw_validator' LANGUAGE C STRICT;

CREATE FOREIGN DATA WRAPPER flatsrc_fdw
  HANDLER flatsrc_fdw_handler
  VALIDATOR flatsrc_fdw_validator;
