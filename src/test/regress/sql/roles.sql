--
-- CREATE, ALTER, RENAME and DROP of roles
--
-- Login defaults to true for CREATE USER only
CREATE USER regress_u;
CREATE ROLE regress_r;
CREATE GROUP regress_g;
SELECT rolname, rolcanlogin, rolinherit, rolsuper, rolcatupdate, rolcreaterole, roldbadd, rolreplication,
       rolconnlimit, rolpassword IS NULL AS nopassword, rolvaliduntil IS NULL AS novaliduntil
  FROM qx_authid WHERE rolname IN ('regress_u', 'regress_r', 'regress_g') ORDER BY rolname;
-- Reserved names are compared case-sensitively
CREATE ROLE public;
CREATE ROLE none;
CREATE ROLE "Public";
CREATE ROLE "None";
CREATE ROLE regress_u;
SELECT rolname FROM qx_authid WHERE rolname IN ('Public', 'None') ORDER BY rolname;
DROP ROLE "Public", "None";
-- Options: each once; connection limit down to -1; SYSID ignored
CREATE ROLE regress_x PASSWORD 'one-pass-1' ENCRYPTED PASSWORD 'two-pass-2';
CREATE ROLE regress_x LOGIN NOLOGIN;
CREATE ROLE regress_x CONNECTION LIMIT -2;
CREATE ROLE regress_x SYSID 42 CONNECTION LIMIT -1 VALID UNTIL '2031-02-03 04:05:06+00' CREATEROLE DBADD NOINHERIT;
SELECT rolconnlimit, rolvaliduntil AT TIME ZONE 'UTC' AS validuntil, rolcreaterole, roldbadd, rolinherit
  FROM qx_authid WHERE rolname = 'regress_x';
CREATE ROLE regress_y VALID UNTIL 'not a time';
DROP ROLE regress_x;
-- Passwords: every spelling stores the MD5 form, md5(password || role name); an MD5 form as given
CREATE ROLE regress_p1 PASSWORD 'secret-pass';
CREATE ROLE regress_p2 ENCRYPTED PASSWORD 'md50123456789abcdef0123456789abcdef';
CREATE ROLE regress_p3 UNENCRYPTED PASSWORD 'clear-pass';
SET password_encryption = off;
CREATE ROLE regress_p4 PASSWORD 'clear-pass';
CREATE ROLE regress_p5 PASSWORD 'md50123456789abcdef0123456789abcdef';
RESET password_encryption;
SELECT rolname, rolpassword, length(rolpassword) FROM qx_authid WHERE rolname LIKE 'regress\_p_' ORDER BY rolname;
ALTER ROLE regress_p1 PASSWORD NULL;
SELECT rolpassword IS NULL AS cleared FROM qx_authid WHERE rolname = 'regress_p1';
-- Rename: the MD5 form is salted with the old name and goes
ALTER ROLE regress_p2 RENAME TO regress_p2_renamed;
SELECT rolname, rolpassword IS NULL AS cleared FROM qx_authid WHERE rolname LIKE 'regress\_p2%';
ALTER ROLE regress_p3 RENAME TO regress_p2_renamed;
ALTER ROLE regress_p3 RENAME TO public;
ALTER ROLE regress_nosuch RENAME TO regress_other;
DROP ROLE regress_p1, regress_p2_renamed, regress_p3, regress_p4, regress_p5;
-- Without CREATEROLE: only one's own password, without other options
SET SESSION AUTHORIZATION regress_u;
CREATE ROLE regress_x;
ALTER ROLE regress_u PASSWORD 'my-own-pass';
ALTER ROLE regress_u PASSWORD NULL;
ALTER ROLE regress_u PASSWORD 'my-own-pass' VALID UNTIL '2040-01-01';
ALTER ROLE regress_u NOLOGIN;
ALTER ROLE regress_r PASSWORD 'not-my-pass';
ALTER ROLE regress_u SET work_mem = '2MB';
ALTER ROLE regress_r SET work_mem = '2MB';
DROP ROLE regress_r;
ALTER ROLE regress_r RENAME TO regress_r2;
RESET SESSION AUTHORIZATION;
-- CREATEROLE without superuser: superusers and replication users are out of reach
CREATE ROLE regress_cr CREATEROLE;
CREATE ROLE regress_su SUPERUSER;
CREATE ROLE regress_repl REPLICATION;
SET SESSION AUTHORIZATION regress_cr;
CREATE ROLE regress_x SUPERUSER;
CREATE ROLE regress_x REPLICATION;
ALTER ROLE regress_su PASSWORD 'any-pass-1';
ALTER ROLE regress_r SUPERUSER;
ALTER ROLE regress_repl PASSWORD 'any-pass-1';
ALTER ROLE regress_r NOREPLICATION;
ALTER ROLE regress_su SET work_mem = '2MB';
ALTER ROLE regress_su RENAME TO regress_su2;
DROP ROLE regress_su;
CREATE ROLE regress_x;
ALTER ROLE regress_x LOGIN CONNECTION LIMIT 3;
ALTER ROLE regress_x RENAME TO regress_x2;
DROP ROLE regress_x2;
RESET SESSION AUTHORIZATION;
ALTER ROLE regress_su NOSUPERUSER;
SELECT rolsuper, rolcatupdate FROM qx_authid WHERE rolname = 'regress_su';
DROP ROLE regress_su, regress_repl, regress_cr;
-- DROP ROLE
DROP ROLE regress_nosuch;
DROP ROLE IF EXISTS regress_nosuch, regress_g;
SELECT count(*) FROM qx_authid WHERE rolname = 'regress_g';
DROP ROLE corvex;
ALTER ROLE corvex RENAME TO regress_renamed_su;
CREATE ROLE regress_cr2 CREATEROLE;
SET ROLE regress_cr2;
DROP ROLE regress_cr2;
DROP ROLE corvex;
ALTER ROLE regress_cr2 RENAME TO regress_cr3;
RESET ROLE;
DROP ROLE regress_cr2;
-- A comment, a setting and memberships go with the role
CREATE ROLE regress_gone IN ROLE regress_r;
COMMENT ON ROLE regress_gone IS 'short-lived';
ALTER ROLE regress_gone SET work_mem = '3MB';
ALTER ROLE regress_gone IN DATABASE regression SET work_mem = '4MB';
ALTER ROLE regress_gone IN DATABASE regress_nosuch SET work_mem = '4MB';
SELECT count(*) FROM qx_db_role_setting s JOIN qx_authid a ON a.oid = s.setrole WHERE a.rolname = 'regress_gone';
DROP ROLE regress_gone;
SELECT (SELECT count(*) FROM qx_shdescription WHERE description = 'short-lived') AS comments,
       (SELECT count(*) FROM qx_db_role_setting WHERE setconfig::text LIKE '%work_mem=3MB%'
                                                   OR setconfig::text LIKE '%work_mem=4MB%') AS settings,
       (SELECT count(*) FROM qx_auth_members m JOIN qx_authid a ON a.oid = m.roleid WHERE a.rolname = 'regress_r') AS members;
-- A role owning objects in another database cannot be dropped
CREATE DATABASE regress_roles_db;
CREATE ROLE regress_owner;
CREATE ROLE regress_heir;
\c regress_roles_db
SET SESSION AUTHORIZATION regress_owner;
CREATE FUNCTION owned_function() RETURNS int AS 'SELECT 1' LANGUAGE sql;
CREATE TYPE owned_enum AS ENUM ('a');
CREATE DOMAIN owned_domain AS int;
SET SESSION AUTHORIZATION regress_heir;
CREATE TABLE owned_table (a int);
RESET SESSION AUTHORIZATION;
CREATE TABLE granted_table (a int);
GRANT SELECT ON granted_table TO regress_heir;
DROP ROLE regress_owner;
\c regression
DROP ROLE regress_owner;
DROP ROLE regress_heir;
-- REASSIGN OWNED moves functions and types; DROP OWNED drops what is owned and revokes what is granted
\c regress_roles_db
SET SESSION AUTHORIZATION regress_u;
REASSIGN OWNED BY regress_owner TO regress_u;
DROP OWNED BY regress_owner;
RESET SESSION AUTHORIZATION;
REASSIGN OWNED BY regress_owner TO regress_nosuch;
REASSIGN OWNED BY regress_owner TO regress_heir;
SELECT 'function' AS kind, proname AS name, rolname FROM qx_proc JOIN qx_authid a ON a.oid = proowner
 WHERE proname = 'owned_function'
UNION ALL
SELECT 'type', typname, rolname FROM qx_type JOIN qx_authid a ON a.oid = typowner
 WHERE typname IN ('owned_enum', '_owned_enum', 'owned_domain')
ORDER BY 1, 2;
\c regression
DROP ROLE regress_owner;
\c regress_roles_db
SELECT relacl FROM qx_class WHERE relname = 'granted_table';
DROP OWNED BY regress_heir;
SELECT relacl FROM qx_class WHERE relname = 'granted_table';
SELECT (SELECT count(*) FROM qx_proc WHERE proname = 'owned_function') AS functions,
       (SELECT count(*) FROM qx_type WHERE typname IN ('owned_enum', 'owned_domain')) AS types,
       (SELECT count(*) FROM qx_class WHERE relname = 'owned_table') AS tables;
\c regression
DROP ROLE regress_heir;
DROP DATABASE regress_roles_db;
-- The password check hook of the test module: fewer than 8 bytes refused, 8 accepted
LOAD 'regress_security';
CREATE ROLE regress_short PASSWORD 'seven-7';
SELECT count(*) FROM qx_authid WHERE rolname = 'regress_short';
CREATE ROLE regress_short PASSWORD 'eight-88';
ALTER ROLE regress_short PASSWORD 'short';
ALTER ROLE regress_short PASSWORD 'md50123456789abcdef0123456789abcdef';
SELECT rolpassword FROM qx_authid WHERE rolname = 'regress_short';
DROP ROLE regress_short;
-- ALTER ROLE SET stores the setting for every database; RESET removes it
ALTER ROLE regress_u SET work_mem = '2MB';
SELECT setdatabase, setconfig FROM qx_db_role_setting s JOIN qx_authid a ON a.oid = s.setrole WHERE a.rolname = 'regress_u';
ALTER ROLE regress_u RESET work_mem;
SELECT count(*) FROM qx_db_role_setting s JOIN qx_authid a ON a.oid = s.setrole WHERE a.rolname = 'regress_u';
DROP ROLE regress_u, regress_r;
