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
