\echo Use "CREATE EXTENSION test_ext_fixed" to load this file. \quit
CREATE FUNCTION fixed_where() RETURNS text AS $$ SELECT 'schema @extschema@ module MODULE_PATHNAME'::text $$ LANGUAGE sql;
CREATE TABLE fixed_config (k text, v text);
SELECT qx_extension_config_dump('fixed_config', 'WHERE k <> ''built-in''');
CREATE TABLE fixed_data (a int4);
SELECT qx_extension_config_dump('fixed_data', '');
