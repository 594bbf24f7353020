--
-- CREATE SCHEMA with elements, ALTER SCHEMA RENAME and OWNER TO, DROP SCHEMA
--
-- Elements run in dependency order: the index after its table
CREATE SCHEMA sc_one CREATE INDEX sc_u_b ON sc_u (b) CREATE TABLE sc_t (a int PRIMARY KEY) CREATE TABLE sc_u (b int);
SELECT c.relname, n.nspname FROM qx_class c JOIN qx_namespace n ON n.oid = c.relnamespace
  WHERE c.relname LIKE 'sc\_%' ORDER BY 1;
-- An element naming another schema
CREATE SCHEMA sc_two CREATE TABLE sc_other.t (a int);
SELECT count(*) FROM qx_namespace WHERE nspname = 'sc_two';
CREATE SCHEMA sc_one;
-- Reserved names: the lower-case prefix only
CREATE SCHEMA qx_sc;
CREATE SCHEMA "QX_sc";
ALTER SCHEMA "QX_sc" RENAME TO qx_sc2;
-- Renames
ALTER SCHEMA "QX_sc" RENAME TO sc_one;
ALTER SCHEMA sc_missing RENAME TO sc_x;
ALTER SCHEMA "QX_sc" RENAME TO sc_three;
SELECT nspname FROM qx_namespace WHERE nspname LIKE 'sc\_%' OR nspname LIKE 'QX%' ORDER BY 1;
-- Owner changes: to the current owner is a no-op; a missing schema or role is an error
ALTER SCHEMA sc_three OWNER TO corvex;
ALTER SCHEMA sc_missing OWNER TO corvex;
ALTER SCHEMA sc_three OWNER TO no_such_role;
-- DROP SCHEMA: RESTRICT refuses a schema that holds objects; CASCADE takes them too
DROP SCHEMA sc_one;
DROP SCHEMA sc_three, sc_missing;
SELECT count(*) FROM qx_namespace WHERE nspname = 'sc_three';
DROP SCHEMA IF EXISTS sc_missing, sc_three;
DROP SCHEMA sc_one CASCADE;
SELECT count(*) FROM qx_class WHERE relname IN ('sc_t', 'sc_u', 'sc_t_pkey');
-- A schema and what it holds of other kinds
CREATE SCHEMA sc_four;
CREATE FUNCTION sc_four.sc_f(int) RETURNS int AS 'SELECT $1' LANGUAGE sql IMMUTABLE;
CREATE DOMAIN sc_four.sc_dom AS int;
CREATE DOMAIN sc_dom AS int;
ALTER DOMAIN sc_dom SET SCHEMA sc_four;
DROP SCHEMA sc_four CASCADE;
DROP DOMAIN sc_dom;
-- The system's schemas are pinned when the cluster is made, and the
-- databases record the last OID the set-up used.
DROP SCHEMA qx_catalog;
DROP SCHEMA qx_toast;
SELECT datname, datlastsysoid > 0 AS has_last_system_oid FROM qx_database
  WHERE datname IN ('template0', 'template1') ORDER BY 1;
