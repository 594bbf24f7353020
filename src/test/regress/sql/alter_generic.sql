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
-- Kinds whose commands are not built yet are refused, naming the kind
ALTER TEXT SEARCH PARSER no_parser RENAME TO other;
ALTER TEXT SEARCH TEMPLATE simple SET SCHEMA public;
-- Wrappers and extensions go to their own commands
ALTER FOREIGN DATA WRAPPER no_wrapper RENAME TO other;
ALTER EXTENSION no_extension SET SCHEMA public;
ALTER FOREIGN DATA WRAPPER no_wrapper OWNER TO corvex;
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
