--
-- CREATE COLLATION and CREATE CONVERSION: their options and checks, the
-- rows they store, and the clashes of ALTER ... RENAME
--
-- Collations are made for the database's encoding
CREATE COLLATION coll_c (locale = 'C');
CREATE COLLATION coll_split (lc_collate = 'C', lc_ctype = 'POSIX');
CREATE COLLATION coll_copy FROM coll_split;
CREATE COLLATION coll_utf8 (LOCALE = 'C.utf8');
SELECT c.collname, c.collcollate, c.collctype, c.collencoding = d.encoding AS database_encoding
  FROM qx_collation c, qx_database d WHERE d.datname = current_database() AND c.collname LIKE 'coll\_%'
 ORDER BY 1;
SELECT 'b' < 'a' COLLATE coll_c AS b_before_a;
-- Refusals; none leaves a row
CREATE COLLATION coll_bad (lc_collate = 'C');
CREATE COLLATION coll_bad (lc_ctype = 'C');
CREATE COLLATION coll_bad (locale = 'C', lc_ctype = 'C');
CREATE COLLATION coll_bad (from = coll_c, locale = 'C');
CREATE COLLATION coll_bad (foo = 'C', locale = 'C');
CREATE COLLATION coll_bad FROM no_such_collation;
CREATE COLLATION coll_bad (locale = 'no_such_locale');
CREATE COLLATION coll_c (locale = 'C');
SELECT count(*) AS none_made FROM qx_collation WHERE collname = 'coll_bad';
-- Renames: a name taken for this encoding, or for any encoding, in the same schema
CREATE COLLATION qx_catalog.coll_sys1 (locale = 'C');
CREATE COLLATION qx_catalog.coll_sys2 (locale = 'C');
ALTER COLLATION qx_catalog.coll_sys1 RENAME TO coll_sys2;
ALTER COLLATION qx_catalog.coll_sys1 RENAME TO "POSIX";
ALTER COLLATION qx_catalog.coll_sys1 RENAME TO coll_sys3;
SELECT collname FROM qx_collation WHERE collname LIKE 'coll\_sys%' ORDER BY 1;
DROP COLLATION qx_catalog.coll_sys2;
DROP COLLATION qx_catalog.coll_sys3;
ALTER COLLATION coll_copy RENAME TO coll_renamed;
ALTER COLLATION no_such_collation RENAME TO coll_x;
-- Conversions: the encodings, the function's result type, and its test call
CREATE FUNCTION conv_int(int4, int4, cstring, internal, int4) RETURNS int4 AS 'int4pl' LANGUAGE internal;
CREATE CONVERSION conv_a FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
SELECT conname, qx_encoding_to_char(conforencoding) AS source, qx_encoding_to_char(contoencoding) AS target,
       conproc, condefault FROM qx_conversion WHERE conname LIKE 'conv\_%';
CREATE CONVERSION conv_bad FOR 'foo' TO 'UTF8' FROM ascii_to_utf8;
CREATE CONVERSION conv_bad FOR 'SQL_ASCII' TO 'bar' FROM ascii_to_utf8;
CREATE CONVERSION conv_bad FOR 'SQL_ASCII' TO 'UTF8' FROM conv_int;
CREATE CONVERSION conv_bad FOR 'SQL_ASCII' TO 'UTF8' FROM no_such_function;
CREATE CONVERSION conv_bad FOR 'LATIN1' TO 'UTF8' FROM ascii_to_utf8;
CREATE CONVERSION conv_a FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
SELECT count(*) AS none_made FROM qx_conversion WHERE conname = 'conv_bad';
CREATE CONVERSION conv_b FOR 'SQL_ASCII' TO 'UTF8' FROM ascii_to_utf8;
ALTER CONVERSION conv_a RENAME TO conv_b;
ALTER CONVERSION conv_a RENAME TO conv_c;
SELECT conname FROM qx_conversion WHERE conname LIKE 'conv\_%' ORDER BY 1;
DROP CONVERSION conv_b;
DROP CONVERSION conv_c;
-- A column added with a collation depends on it, as one the table was made with does
CREATE TABLE coll_user (a int);
ALTER TABLE coll_user ADD COLUMN b text COLLATE coll_c;
DROP COLLATION coll_c;
DROP TABLE coll_user;
DROP COLLATION coll_c;
DROP COLLATION IF EXISTS coll_c;
-- Collations of installed locales: made when they suit the database's encoding
CREATE COLLATION coll_de (locale = 'de_DE.utf8');
CREATE COLLATION coll_mixed (lc_collate = 'POSIX', lc_ctype = 'en_US.utf8');
CREATE COLLATION coll_latin1 (locale = 'de_DE');
CREATE COLLATION coll_latin1 (lc_collate = 'de_DE', lc_ctype = 'de_DE.utf8');
SELECT collname, collcollate, collctype FROM qx_collation WHERE collname IN ('coll_de', 'coll_mixed', 'coll_latin1')
 ORDER BY 1;
-- Each category of a collation counts by itself: a C collate orders by bytes, a C
-- ctype maps case by ASCII; any other ctype needs a locale object of the collation's own,
-- which this platform does not make
SELECT 'b' < 'a' COLLATE coll_mixed AS b_before_a, upper('ab' COLLATE coll_split) AS c_ctype;
SELECT upper('ab' COLLATE coll_mixed);
SELECT upper('ab' COLLATE coll_de);
DROP COLLATION coll_de;
DROP COLLATION coll_mixed;
