--
-- ALTER ... SET SCHEMA of operators, operator classes and families,
-- aggregates, collations and conversions into a new schema
--
CREATE SCHEMA objs;
CREATE AGGREGATE objs_agg (int4) (sfunc = int4pl, stype = int4);
CREATE OPERATOR ~~# (leftarg = int4, rightarg = int4, procedure = int4pl);
CREATE OPERATOR FAMILY objs_fam USING hash;
CREATE OPERATOR CLASS objs_cls FOR TYPE int4 USING hash FAMILY objs_fam AS OPERATOR 1 =;
CREATE COLLATION objs_coll (locale = 'C');
CREATE CONVERSION objs_conv FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
ALTER AGGREGATE objs_agg (int4) SET SCHEMA objs;
ALTER OPERATOR ~~# (int4, int4) SET SCHEMA objs;
ALTER OPERATOR FAMILY objs_fam USING hash SET SCHEMA objs;
ALTER OPERATOR CLASS objs_cls USING hash SET SCHEMA objs;
ALTER COLLATION objs_coll SET SCHEMA objs;
ALTER CONVERSION objs_conv SET SCHEMA objs;
SELECT kind, n.nspname FROM qx_namespace n JOIN (
    SELECT 'aggregate' AS kind, pronamespace AS nsp FROM qx_proc WHERE proname = 'objs_agg'
    UNION ALL SELECT 'operator', oprnamespace FROM qx_operator WHERE oprname = '~~#'
    UNION ALL SELECT 'family', opfnamespace FROM qx_opfamily WHERE opfname = 'objs_fam'
    UNION ALL SELECT 'class', opcnamespace FROM qx_opclass WHERE opcname = 'objs_cls'
    UNION ALL SELECT 'collation', collnamespace FROM qx_collation WHERE collname = 'objs_coll'
    UNION ALL SELECT 'conversion', connamespace FROM qx_conversion WHERE conname = 'objs_conv') o ON o.nsp = n.oid
 ORDER BY kind;
SELECT 2 OPERATOR(objs.~~#) 3 AS moved_operator;
-- A collation or conversion of that name in the new schema is a clash
CREATE COLLATION objs_coll (locale = 'POSIX');
ALTER COLLATION public.objs_coll SET SCHEMA objs;
CREATE CONVERSION objs_conv FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
ALTER CONVERSION public.objs_conv SET SCHEMA objs;
DROP COLLATION public.objs_coll;
DROP CONVERSION public.objs_conv;
-- Clean up
DROP AGGREGATE objs.objs_agg (int4);
DROP OPERATOR objs.~~# (int4, int4);
DROP OPERATOR FAMILY objs.objs_fam USING hash;
DROP COLLATION objs.objs_coll;
DROP CONVERSION objs.objs_conv;
DROP SCHEMA objs;
