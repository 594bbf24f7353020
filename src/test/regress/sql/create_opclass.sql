--
-- CREATE OPERATOR CLASS / FAMILY and ALTER OPERATOR FAMILY: number bounds,
-- the types entries are stored under, defaults, dependencies and
-- dropping
--
CREATE FUNCTION opc_cmp(int4, int4) RETURNS int4 AS 'btint4cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION opc_cmp48(int4, int8) RETURNS int4 AS 'btint48cmp' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION opc_hash8(int8) RETURNS int4 AS 'hashint8' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION opc_lt(int4, int4) RETURNS bool AS 'int4lt' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION opc_sort(internal) RETURNS void AS 'btfloat8sortsupport' LANGUAGE internal IMMUTABLE STRICT;
CREATE FUNCTION opc_sortint(internal) RETURNS int4 AS 'btfloat8sortsupport' LANGUAGE internal IMMUTABLE STRICT;
CREATE OPERATOR <<# (leftarg = int4, rightarg = int4, procedure = opc_lt);
-- A class without FAMILY makes a family of its own name; its entries are stored with their types
CREATE OPERATOR CLASS opc_int4 FOR TYPE int4 USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
    OPERATOR 1 < (int4, int8),
    FUNCTION 1 opc_cmp(int4, int4), FUNCTION 1 opc_cmp48(int4, int8);
SELECT c.opcname, f.opfname, c.opcintype::regtype, c.opcdefault, c.opckeytype
  FROM qx_opclass c JOIN qx_opfamily f ON f.oid = c.opcfamily WHERE c.opcname = 'opc_int4';
SELECT p.amprocnum, p.amproclefttype::regtype, p.amprocrighttype::regtype, p.amproc
  FROM qx_amproc p JOIN qx_opfamily f ON f.oid = p.amprocfamily WHERE f.opfname = 'opc_int4' ORDER BY 1, 3;
SELECT o.amopstrategy, o.amoplefttype::regtype, o.amoprighttype::regtype, o.amopopr::regoperator, o.amoppurpose
  FROM qx_amop o JOIN qx_opfamily f ON f.oid = o.amopfamily WHERE f.opfname = 'opc_int4' ORDER BY 1, 3;
-- Number bounds: five strategies and two support functions for btree, any strategy up to 32767 for gin
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 6 <;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 0 <;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 3 opc_cmp(int4, int4);
CREATE OPERATOR CLASS opc_gin FOR TYPE int4 USING gin AS OPERATOR 32767 <<#;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING gin AS OPERATOR 32768 <;
SELECT o.amopstrategy FROM qx_amop o JOIN qx_opfamily f ON f.oid = o.amopfamily WHERE f.opfname = 'opc_gin';
-- The same number and types twice in one command
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <, OPERATOR 1 < (int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <, OPERATOR 1 <<#;
-- Support function shapes, and the method's capabilities
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 1 opc_lt(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING hash AS FUNCTION 1 opc_cmp(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 2 opc_cmp(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 2 opc_lt(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 2 opc_sortint(internal);
-- A sort support function taking internal and returning void is stored under the input type
CREATE OPERATOR CLASS opc_sorted FOR TYPE int4 USING btree AS OPERATOR 1 <, FUNCTION 2 opc_sort(internal);
SELECT p.amprocnum, p.amproclefttype::regtype, p.amprocrighttype::regtype, p.amproc
  FROM qx_amproc p JOIN qx_opfamily f ON f.oid = p.amprocfamily WHERE f.opfname = 'opc_sorted';
DROP OPERATOR FAMILY opc_sorted USING btree;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 < FOR ORDER BY integer_ops;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 @ (none, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 +;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <, STORAGE int4, STORAGE int8;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <, STORAGE int8;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING no_such_method AS OPERATOR 1 <;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree FAMILY no_such_family AS OPERATOR 1 <;
CREATE OPERATOR CLASS opc_int4 FOR TYPE int4 USING btree AS OPERATOR 1 <;
-- Storage equal to the input type is kept as none
CREATE OPERATOR CLASS opc_store FOR TYPE int4 USING btree AS OPERATOR 1 <, STORAGE int4;
SELECT opckeytype FROM qx_opclass WHERE opcname = 'opc_store';
-- Only one default class per type and method
CREATE OPERATOR CLASS opc_second DEFAULT FOR TYPE int4 USING btree AS OPERATOR 1 <;
SELECT count(*) AS none_made FROM qx_opfamily WHERE opfname IN ('opc_bad', 'opc_second');
-- A family, and loose members added with ALTER OPERATOR FAMILY
CREATE OPERATOR FAMILY opc_fam USING hash;
CREATE OPERATOR FAMILY opc_fam USING hash;
CREATE OPERATOR FAMILY opc_fam USING no_such_method;
ALTER OPERATOR FAMILY opc_fam USING hash ADD OPERATOR 1 = (int8, int8), FUNCTION 1 opc_hash8(int8);
SELECT p.amproclefttype::regtype, p.amprocrighttype::regtype
  FROM qx_amproc p JOIN qx_opfamily f ON f.oid = p.amprocfamily WHERE f.opfname = 'opc_fam';
ALTER OPERATOR FAMILY opc_fam USING hash ADD OPERATOR 1 = (int8, int8);
ALTER OPERATOR FAMILY opc_fam USING hash ADD OPERATOR 1 =;
ALTER OPERATOR FAMILY opc_fam USING hash ADD STORAGE int8;
ALTER OPERATOR FAMILY opc_fam USING hash ADD OPERATOR 2 = (int4, int4);
CREATE OPERATOR FAMILY opc_ginfam USING gin;
ALTER OPERATOR FAMILY opc_ginfam USING gin ADD FUNCTION 1 opc_cmp(int4, int4);
ALTER OPERATOR FAMILY opc_ginfam USING gin ADD FUNCTION 1 (int4, int4) opc_cmp(int4, int4);
ALTER OPERATOR FAMILY opc_ginfam USING gin ADD FUNCTION 2 (int4, int4, int4) opc_cmp(int4, int4);
-- A loose member goes silently with its function; a class member holds its function
DROP FUNCTION opc_hash8(int8);
SELECT count(*) AS loose_left FROM qx_amproc p JOIN qx_opfamily f ON f.oid = p.amprocfamily WHERE f.opfname = 'opc_fam';
DROP FUNCTION opc_cmp48(int4, int8);
-- DROP of family members
ALTER OPERATOR FAMILY opc_fam USING hash DROP OPERATOR 1 (int8);
SELECT count(*) AS ops_left FROM qx_amop o JOIN qx_opfamily f ON f.oid = o.amopfamily WHERE f.opfname = 'opc_fam';
ALTER OPERATOR FAMILY opc_fam USING hash DROP OPERATOR 1 (int8, int8);
ALTER OPERATOR FAMILY opc_fam USING hash DROP FUNCTION 1 (int4, int4);
ALTER OPERATOR FAMILY opc_fam USING hash DROP OPERATOR 2 (int4);
-- DROP OPERATOR CLASS takes its entries; the family stays
DROP OPERATOR CLASS opc_store USING btree;
SELECT count(*) AS entries_left FROM qx_amop o JOIN qx_opfamily f ON f.oid = o.amopfamily WHERE f.opfname = 'opc_store';
DROP OPERATOR FAMILY opc_store USING btree;
DROP OPERATOR CLASS no_such_class USING btree;
DROP OPERATOR CLASS IF EXISTS no_such_class USING btree;
-- A class member holds its operator until the class goes; a class goes silently with its family
DROP OPERATOR <<# (int4, int4);
DROP OPERATOR CLASS opc_gin USING gin;
DROP OPERATOR <<# (int4, int4);
DROP OPERATOR FAMILY opc_int4 USING btree;
SELECT count(*) AS gone FROM qx_opclass WHERE opcname = 'opc_int4';
DROP FUNCTION opc_cmp48(int4, int8);
