--
-- privilege_inquiry: the has_*_privilege family and qx_has_role as the superuser
-- and PUBLIC see them
--
CREATE TABLE pi_t (a int4, b int4);

-- Privilege lists: case and outer spaces ignored, any listed privilege suffices.
SELECT w, has_table_privilege('pi_t', w) AS holds
FROM (VALUES ('SELECT'), ('select'), (' SELECT '), ('SELECT,INSERT'), ('Select , Insert , Update'),
             ('SELECT WITH GRANT OPTION'), ('TRUNCATE, TRIGGER'), ('RULE'), ('rule with grant option')) AS v(w);
SELECT has_table_privilege('pi_t', 'SELECT  WITH GRANT OPTION');
SELECT has_table_privilege('pi_t', '');
SELECT has_table_privilege('pi_t', 'SELECT,');
SELECT has_table_privilege('pi_t', 'USAGE');

-- Objects: by name (missing is an error), by OID (missing is null).
SELECT has_table_privilege(999999::oid, 'SELECT') AS no_table,
       has_table_privilege('corvex', 999999::oid, 'SELECT') AS no_table_named_role,
       has_table_privilege(10::oid, 'pi_t', 'SELECT') AS by_role_id;
SELECT has_table_privilege('no_such_table', 'SELECT');
SELECT has_table_privilege('no_such_role', 'pi_t', 'SELECT');
SELECT has_sequence_privilege('pi_t', 'USAGE');
SELECT has_sequence_privilege('pi_t'::regclass::oid, 'USAGE');
SELECT has_sequence_privilege(999999::oid, 'USAGE');
SELECT has_sequence_privilege('pi_t', 'DELETE');

-- Columns: the superuser passes at table level; a missing name is an error even for a missing table.
SELECT has_column_privilege('pi_t', 'a', 'SELECT') AS by_name, has_column_privilege('pi_t', 2::int2, 'UPDATE') AS by_number,
       has_column_privilege('pi_t', 'b', 'REFERENCES WITH GRANT OPTION') AS grant_option,
       has_any_column_privilege('pi_t', 'INSERT') AS any_column;
SELECT has_column_privilege('pi_t', 'nope', 'SELECT');
SELECT has_column_privilege(999999::oid, 'nope', 'SELECT');
SELECT has_column_privilege(999999::oid, 1::int2, 'SELECT');
SELECT has_column_privilege('pi_t', 'a', 'DELETE');

-- The other kinds, by name and by OID.
SELECT has_database_privilege(current_database(), 'CREATE, TEMPORARY') AS db,
       has_database_privilege(999999::oid, 'CONNECT') AS no_db,
       has_function_privilege('int4pl(int4, int4)', 'execute') AS fn,
       has_function_privilege('99999', 'EXECUTE') AS fn_digits,
       has_function_privilege(999999::oid, 'EXECUTE') AS no_fn,
       has_language_privilege('sql', 'USAGE') AS lang,
       has_language_privilege(999999::oid, 'USAGE') AS no_lang,
       has_schema_privilege('public', 'CREATE') AS nsp,
       has_schema_privilege(999999::oid, 'USAGE') AS no_nsp,
       has_type_privilege('int4', 'USAGE') AS typ,
       has_type_privilege(999999::oid, 'USAGE') AS no_typ;
-- Missing foreign-data wrappers, servers and tablespaces by OID: the superuser is answered first.
SELECT has_foreign_data_wrapper_privilege(999999::oid, 'USAGE') AS fdw, has_server_privilege(999999::oid, 'USAGE') AS srv,
       has_tablespace_privilege(999999::oid, 'CREATE') AS spc, has_tablespace_privilege('qx_default', 'CREATE') AS dflt;
SELECT has_database_privilege('no_such_db', 'CONNECT');
SELECT has_function_privilege('no_such_fn(int4)', 'EXECUTE');
SELECT has_type_privilege('no_such_type', 'USAGE');
SELECT has_language_privilege('no_such_lang', 'USAGE');
SELECT has_schema_privilege('no_such_schema', 'USAGE');
SELECT has_tablespace_privilege('no_such_space', 'CREATE');
SELECT has_server_privilege('no_such_server', 'USAGE');
SELECT has_foreign_data_wrapper_privilege('no_such_fdw', 'USAGE');
SELECT has_schema_privilege('public', 'EXECUTE');
SELECT has_database_privilege(current_database(), 'TEMP WITH GRANT OPTION, CONNECT');

-- "public" asks about PUBLIC's privileges.
SELECT has_table_privilege('public', 'pi_t', 'SELECT') AS before_grant;
GRANT SELECT ON pi_t TO PUBLIC;
SELECT has_table_privilege('public', 'pi_t', 'SELECT') AS after_grant, has_table_privilege('public', 'pi_t', 'INSERT') AS other,
       has_table_privilege('public', 'pi_t', 'SELECT WITH GRANT OPTION') AS grant_option;

-- Roles: the superuser is a member of everything; "public" is no role here.
SELECT qx_has_role('corvex', 'MEMBER') AS member, qx_has_role('corvex', 'corvex', 'USAGE WITH ADMIN OPTION') AS admin,
       qx_has_role(10::oid, 'USAGE') AS by_id, qx_has_role(999999::oid, 'MEMBER') AS no_role;
SELECT qx_has_role('public', 'MEMBER');
SELECT qx_has_role('corvex', 'SELECT');
