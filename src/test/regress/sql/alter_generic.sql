--
-- ALTER ... RENAME TO, OWNER TO and SET SCHEMA across the kinds of object,
-- routed by kind
--
CREATE FUNCTION alt_func(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql;
CREATE AGGREGATE alt_agg (int4) (sfunc = int4pl, stype = int4);
CREATE FUNCTION alt_eq(int4, int8) RETURNS bool AS 'int48eq' LANGUAGE internal;
CREATE OPERATOR ~~~ (leftarg = int4, rightarg = int8, procedure = alt_eq);
CREATE OPERATOR FAMILY alt_fam USING hash;
CREATE OPERATOR CLASS alt_cls FOR TYPE int4 USING hash FAMILY alt_fam AS OPERATOR 1 =;
CREATE COLLATION alt_coll (locale = 'C');
CREATE CONVERSION alt_conv FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
-- RENAME TO reaches every kind's own routine
ALTER FUNCTION alt_func(int4) RENAME TO alt_func2;
ALTER AGGREGATE alt_agg(int4) RENAME TO alt_agg2;
ALTER OPERATOR FAMILY alt_fam USING hash RENAME TO alt_fam2;
ALTER OPERATOR CLASS alt_cls USING hash RENAME TO alt_cls2;
ALTER COLLATION alt_coll RENAME TO alt_coll2;
ALTER CONVERSION alt_conv RENAME TO alt_conv2;
SELECT (SELECT count(*) FROM qx_proc WHERE proname IN ('alt_func2', 'alt_agg2')) AS functions,
       (SELECT opfname FROM qx_opfamily WHERE opfmethod = (SELECT oid FROM qx_am WHERE amname = 'hash')
          AND opfname LIKE 'alt\_%') AS family,
       (SELECT opcname FROM qx_opclass WHERE opcname LIKE 'alt\_%') AS class,
       (SELECT collname FROM qx_collation WHERE collname LIKE 'alt\_%') AS collation,
       (SELECT conname FROM qx_conversion WHERE conname LIKE 'alt\_%') AS conversion;
-- Clashes and missing objects
CREATE OPERATOR FAMILY alt_fam3 USING hash;
ALTER OPERATOR FAMILY alt_fam3 USING hash RENAME TO alt_fam2;
ALTER OPERATOR CLASS alt_cls2 USING hash RENAME TO alt_cls2;
ALTER OPERATOR CLASS alt_cls2 USING btree RENAME TO alt_cls3;
ALTER OPERATOR CLASS alt_cls2 USING no_such_method RENAME TO alt_cls3;
ALTER AGGREGATE alt_func2(int4) RENAME TO alt_x;
ALTER FUNCTION alt_agg2(int4) RENAME TO alt_x;
-- OWNER TO a role that does not exist fails with the role error for every kind
ALTER FUNCTION alt_func2(int4) OWNER TO nosuch;
ALTER AGGREGATE alt_agg2(int4) OWNER TO nosuch;
ALTER OPERATOR ~~~ (int4, int8) OWNER TO nosuch;
ALTER OPERATOR FAMILY alt_fam2 USING hash OWNER TO nosuch;
ALTER OPERATOR CLASS alt_cls2 USING hash OWNER TO nosuch;
ALTER COLLATION alt_coll2 OWNER TO nosuch;
ALTER CONVERSION alt_conv2 OWNER TO nosuch;
ALTER TYPE int4 OWNER TO nosuch;
ALTER LANGUAGE sql OWNER TO nosuch;
ALTER DATABASE template1 OWNER TO nosuch;
ALTER SCHEMA public OWNER TO nosuch;
ALTER TABLESPACE qx_default OWNER TO nosuch;
ALTER FOREIGN DATA WRAPPER no_wrapper OWNER TO nosuch;
ALTER SERVER no_server OWNER TO nosuch;
ALTER TEXT SEARCH DICTIONARY simple OWNER TO nosuch;
ALTER TEXT SEARCH CONFIGURATION simple OWNER TO nosuch;
ALTER LARGE OBJECT 4711 OWNER TO nosuch;
-- OWNER TO the current owner changes nothing; the objects are found first
ALTER OPERATOR ~~~ (int4, int8) OWNER TO corvex;
ALTER OPERATOR FAMILY alt_fam2 USING hash OWNER TO corvex;
ALTER OPERATOR CLASS alt_cls2 USING hash OWNER TO corvex;
ALTER COLLATION alt_coll2 OWNER TO corvex;
ALTER CONVERSION alt_conv2 OWNER TO corvex;
ALTER AGGREGATE alt_agg2(int4) OWNER TO corvex;
ALTER OPERATOR ~~~ (int8, int4) OWNER TO corvex;
ALTER COLLATION no_such_collation OWNER TO corvex;
ALTER CONVERSION no_such_conversion OWNER TO corvex;
ALTER OPERATOR FAMILY no_such_family USING hash OWNER TO corvex;
ALTER OPERATOR CLASS no_such_class USING hash OWNER TO corvex;
-- SET SCHEMA: the schema must exist, and the object must not be in it already
ALTER OPERATOR ~~~ (int4, int8) SET SCHEMA no_such_schema;
ALTER OPERATOR ~~~ (int4, int8) SET SCHEMA public;
ALTER OPERATOR CLASS alt_cls2 USING hash SET SCHEMA public;
ALTER OPERATOR FAMILY alt_fam2 USING hash SET SCHEMA public;
ALTER CONVERSION alt_conv2 SET SCHEMA public;
-- A collation's move refuses a name the new schema has, with the message of rename
CREATE COLLATION "POSIX" (locale = 'POSIX');
ALTER COLLATION public."POSIX" SET SCHEMA qx_catalog;
DROP COLLATION public."POSIX";
-- Text-search kinds go to their own commands; a built-in template stays in its schema
ALTER TEXT SEARCH PARSER no_parser RENAME TO other;
ALTER TEXT SEARCH TEMPLATE simple SET SCHEMA public;
-- Wrappers and extensions go to their own commands
ALTER FOREIGN DATA WRAPPER no_wrapper RENAME TO other;
ALTER EXTENSION no_extension SET SCHEMA public;
ALTER FOREIGN DATA WRAPPER no_wrapper OWNER TO corvex;
-- A standalone composite type is renamed, given a new owner and moved as a type,
-- its relation with it; the clashes, missing objects and rights of each form
CREATE ROLE alt_user;
CREATE SCHEMA alt_s;
CREATE TYPE alt_comp AS (x int, y text);
CREATE TYPE alt_comp_taken AS (z int);
CREATE DOMAIN alt_dom AS int;
CREATE TYPE alt_s.alt_comp AS (q int);
ALTER TYPE alt_comp RENAME TO alt_comp_taken;
ALTER TYPE alt_comp RENAME TO alt_dom;
ALTER TYPE alt_comp SET SCHEMA alt_s;
ALTER TYPE alt_comp SET SCHEMA no_such_schema;
ALTER TYPE no_such_type RENAME TO alt_x;
ALTER TYPE no_such_type OWNER TO alt_user;
ALTER TYPE no_such_type SET SCHEMA alt_s;
DROP TYPE no_such_type;
DROP TYPE IF EXISTS no_such_type;
SET SESSION AUTHORIZATION alt_user;
ALTER TYPE alt_comp RENAME TO alt_comp2;
ALTER TYPE alt_comp OWNER TO alt_user;
ALTER TYPE alt_comp SET SCHEMA alt_s;
DROP TYPE alt_comp;
RESET SESSION AUTHORIZATION;
ALTER TYPE alt_comp RENAME TO alt_comp2;
ALTER TYPE alt_comp2 OWNER TO alt_user;
ALTER TYPE alt_comp2 SET SCHEMA alt_s;
SELECT t.typname, n.nspname, r.rolname, c.relname, c.relnamespace = t.typnamespace AS same_schema,
       c.relowner = t.typowner AS same_owner
  FROM qx_type t JOIN qx_namespace n ON n.oid = t.typnamespace JOIN qx_roles r ON r.oid = t.typowner
  JOIN qx_class c ON c.oid = t.typrelid WHERE t.typname = 'alt_comp2';
-- The new owner may drop it
GRANT USAGE ON SCHEMA alt_s TO alt_user;
SET SESSION AUTHORIZATION alt_user;
DROP TYPE alt_s.alt_comp2;
RESET SESSION AUTHORIZATION;
SELECT count(*) AS left_over FROM qx_class WHERE relname = 'alt_comp2';
-- A table's row type is not altered as a type
CREATE TABLE alt_rt (a int);
ALTER TYPE alt_rt RENAME TO alt_x;
ALTER TYPE alt_rt OWNER TO alt_user;
-- DROP RULE removes the rule through the generic removal
CREATE TABLE alt_log (a int);
CREATE RULE alt_r AS ON INSERT TO alt_rt DO ALSO INSERT INTO alt_log VALUES (new.a);
INSERT INTO alt_rt VALUES (1);
DROP RULE no_such_rule ON alt_rt;
DROP RULE IF EXISTS no_such_rule ON alt_rt;
DROP RULE alt_r ON no_such_table;
SET SESSION AUTHORIZATION alt_user;
DROP RULE alt_r ON alt_rt;
RESET SESSION AUTHORIZATION;
DROP RULE alt_r ON alt_rt;
INSERT INTO alt_rt VALUES (2);
SELECT (SELECT count(*) FROM alt_log) AS logged, (SELECT count(*) FROM qx_rewrite WHERE rulename = 'alt_r') AS rules,
       (SELECT relhasrules FROM qx_class WHERE relname = 'alt_rt') AS relhasrules;
DROP RULE alt_r ON alt_rt;
-- A view's own rule goes only with the view
CREATE VIEW alt_v AS SELECT 1 AS a;
DROP RULE "_RETURN" ON alt_v;
DROP VIEW alt_v;
-- Text-search objects stay with their own commands
DROP TEXT SEARCH DICTIONARY no_such_dictionary;
DROP TEXT SEARCH PARSER IF EXISTS no_such_parser;
DROP TABLE alt_rt;
DROP TABLE alt_log;
DROP TYPE alt_comp_taken;
DROP TYPE alt_s.alt_comp;
DROP DOMAIN alt_dom;
DROP SCHEMA alt_s;
DROP ROLE alt_user;
-- Clean up
DROP OPERATOR FAMILY alt_fam2 USING hash;
DROP OPERATOR FAMILY alt_fam3 USING hash;
DROP OPERATOR ~~~ (int4, int8);
DROP FUNCTION alt_eq(int4, int8);
DROP FUNCTION alt_func2(int4);
DROP AGGREGATE alt_agg2(int4);
DROP COLLATION alt_coll2;
DROP CONVERSION alt_conv2;
SELECT count(*) AS left_over FROM qx_opclass WHERE opcname LIKE 'alt\_%';
