--
-- GRANT and REVOKE on tables, shown through the access lists of the catalog
--
CREATE TABLE shared (a int);
SELECT relacl FROM qx_class WHERE relname = 'shared';
GRANT SELECT ON shared TO PUBLIC;
SELECT relacl FROM qx_class WHERE relname = 'shared';
GRANT INSERT, UPDATE ON TABLE shared TO PUBLIC;
SELECT relacl FROM qx_class WHERE relname = 'shared';
REVOKE UPDATE ON shared FROM PUBLIC;
SELECT relacl FROM qx_class WHERE relname = 'shared';
REVOKE ALL ON shared FROM PUBLIC;
SELECT relacl FROM qx_class WHERE relname = 'shared';
GRANT SELECT ON shared TO no_such_role;
GRANT SELECT ON no_such_table TO PUBLIC;
GRANT EXECUTE ON shared TO PUBLIC;
GRANT CREATE ON SCHEMA public TO PUBLIC;
GRANT ALL ON DATABASE regression TO PUBLIC;
-- A role's default privileges, for every schema and for one, as its drop names them.
CREATE ROLE regress_gr_defacl;
CREATE SCHEMA regress_gr_defacl_s;
GRANT CREATE ON SCHEMA regress_gr_defacl_s TO regress_gr_defacl;
ALTER DEFAULT PRIVILEGES FOR ROLE regress_gr_defacl GRANT SELECT ON TABLES TO PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE regress_gr_defacl IN SCHEMA regress_gr_defacl_s GRANT EXECUTE ON FUNCTIONS TO PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE regress_gr_defacl IN SCHEMA regress_gr_defacl_s GRANT USAGE ON SEQUENCES TO PUBLIC;
DROP ROLE regress_gr_defacl;
DROP OWNED BY regress_gr_defacl;
DROP ROLE regress_gr_defacl;
DROP SCHEMA regress_gr_defacl_s;
