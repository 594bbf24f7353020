--
-- privileges_inquiry_roles: the information and inquiry functions with roles
-- that are not superusers (needs CREATE ROLE)
--
CREATE ROLE pir_group;
CREATE ROLE pir_user NOINHERIT;
CREATE ROLE pir_heir INHERIT;
GRANT pir_group TO pir_user, pir_heir;
CREATE TABLE pir_t (a int4, b int4);
GRANT SELECT (b) ON pir_t TO pir_user;
GRANT USAGE ON SCHEMA public TO pir_user;

SET ROLE pir_user;
SELECT current_user, session_user;
SELECT has_table_privilege('pir_t', 'SELECT') AS tbl, has_column_privilege('pir_t', 'b', 'SELECT') AS col_b,
       has_column_privilege('pir_t', 'a', 'SELECT') AS col_a, has_any_column_privilege('pir_t', 'SELECT') AS any_col,
       has_column_privilege('pir_t', 9::int2, 'SELECT') AS no_col;
SELECT qx_has_role('pir_group', 'MEMBER') AS member, qx_has_role('pir_group', 'USAGE') AS usage;
SELECT qx_cancel_backend(1);
SELECT qx_terminate_backend(1);
SELECT qx_reload_conf();
SELECT qx_read_file('QX_VERSION');
RESET ROLE;

SELECT qx_has_role('pir_heir', 'pir_group', 'USAGE') AS heir_usage;
REVOKE CONNECT ON DATABASE regression FROM PUBLIC;
SET ROLE pir_user;
SELECT qx_database_size('regression');
RESET ROLE;
GRANT CONNECT ON DATABASE regression TO PUBLIC;

DROP TABLE pir_t;
REVOKE USAGE ON SCHEMA public FROM pir_user;
DROP ROLE pir_user;
DROP ROLE pir_heir;
DROP ROLE pir_group;
