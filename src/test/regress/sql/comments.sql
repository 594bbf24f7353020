--
-- COMMENT ON
--
CREATE TABLE regress_cmt (a int, b text);
CREATE ROLE regress_cmt_role;
-- A second comment replaces the first; '' and NULL remove
COMMENT ON TABLE regress_cmt IS 'first';
COMMENT ON TABLE regress_cmt IS 'second';
COMMENT ON COLUMN regress_cmt.b IS 'column b';
SELECT objsubid, description FROM qx_description WHERE objoid = 'regress_cmt'::regclass ORDER BY objsubid;
SELECT obj_description('regress_cmt'::regclass, 'qx_class') AS table_comment,
       obj_description('regress_cmt'::regclass) AS any_catalog,
       col_description('regress_cmt'::regclass, 2) AS column_comment;
-- CREATE TABLE ... LIKE ... INCLUDING COMMENTS reads the column comments
CREATE TABLE regress_cmt_copy (LIKE regress_cmt INCLUDING COMMENTS);
SELECT col_description('regress_cmt_copy'::regclass, 1) AS a, col_description('regress_cmt_copy'::regclass, 2) AS b;
COMMENT ON TABLE regress_cmt IS '';
COMMENT ON COLUMN regress_cmt.b IS NULL;
COMMENT ON COLUMN regress_cmt.a IS NULL;
SELECT count(*) FROM qx_description WHERE objoid = 'regress_cmt'::regclass;
-- Columns of tables, views, composite types and foreign tables only
COMMENT ON COLUMN qx_catalog.qx_class_oid_index.oid IS 'index column';
SELECT count(*) FROM qx_description WHERE description = 'index column';
-- Missing objects: a database only warns
COMMENT ON DATABASE regress_nosuch IS 'x';
COMMENT ON SCHEMA regress_nosuch IS 'x';
COMMENT ON TABLE regress_nosuch IS 'x';
COMMENT ON COLUMN regress_cmt.nosuch IS 'x';
-- Only the owner may comment
SET SESSION AUTHORIZATION regress_cmt_role;
COMMENT ON TABLE regress_cmt IS 'not mine';
RESET SESSION AUTHORIZATION;
-- Roles, databases and tablespaces: the shared catalog
COMMENT ON ROLE regress_cmt_role IS 'a role';
COMMENT ON DATABASE regression IS 'the test database';
COMMENT ON TABLESPACE qx_default IS 'the default space';
SELECT c.relname AS catalog, d.description FROM qx_shdescription d JOIN qx_class c ON c.oid = d.classoid
 WHERE d.description IN ('a role', 'the test database', 'the default space') ORDER BY 1;
SELECT count(*) FROM qx_description WHERE description IN ('a role', 'the test database', 'the default space');
SELECT shobj_description(oid, 'qx_authid') FROM qx_authid WHERE rolname = 'regress_cmt_role';
COMMENT ON DATABASE regression IS NULL;
COMMENT ON TABLESPACE qx_default IS NULL;
DROP ROLE regress_cmt_role;
SELECT count(*) FROM qx_shdescription WHERE description = 'a role';
-- Schemas, functions and types; dropping the object drops its comments, its columns' too
COMMENT ON SCHEMA public IS 'standard public schema';
SELECT obj_description(oid, 'qx_namespace') FROM qx_namespace WHERE nspname = 'public';
COMMENT ON SCHEMA public IS NULL;
CREATE FUNCTION regress_cmt_fn(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;
COMMENT ON FUNCTION regress_cmt_fn(int) IS 'a function';
COMMENT ON FUNCTION regress_cmt_fn(text) IS 'no such function';
CREATE TYPE regress_cmt_comp AS (x int, y int);
COMMENT ON TYPE regress_cmt_comp IS 'a composite';
COMMENT ON COLUMN regress_cmt_comp.x IS 'field x';
COMMENT ON COLUMN regress_cmt_comp.y IS 'field y';
\dT regress_cmt_comp
SELECT count(*) FROM qx_description
 WHERE description IN ('a function', 'a composite', 'field x', 'field y');
DROP FUNCTION regress_cmt_fn(int);
DROP TYPE regress_cmt_comp;
SELECT count(*) FROM qx_description
 WHERE description IN ('a function', 'a composite', 'field x', 'field y');
