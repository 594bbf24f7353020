CREATE FUNCTION set_next_qx_type_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_qx_type_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_array_qx_type_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_array_qx_type_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_toast_qx_type_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_toast_qx_type_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_heap_qx_class_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_heap_qx_class_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_index_qx_class_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_index_qx_class_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_toast_qx_class_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_toast_qx_class_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_qx_enum_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_qx_enum_oid(oid) FROM PUBLIC;

CREATE FUNCTION set_next_qx_authid_oid(oid) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C STRICT VOLATILE;
REVOKE ALL ON FUNCTION set_next_qx_authid_oid(oid) FROM PUBLIC;

CREATE FUNCTION create_empty_extension(text, text, bool, text, oid[], text[], text[]) RETURNS void
AS 'MODULE_PATHNAME' LANGUAGE C VOLATILE;
REVOKE ALL ON FUNCTION create_empty_extension(text, text, bool, text, oid[], text[], text[]) FROM PUBLIC;
