--
-- GRANT and REVOKE of roles
--
CREATE ROLE regress_ma;
CREATE ROLE regress_mb;
CREATE ROLE regress_mc;
CREATE ROLE regress_md LOGIN;
GRANT regress_ma TO regress_mb;
GRANT regress_mb TO regress_mc;
-- No cycles, direct or through other roles, and no role in itself
GRANT regress_mb TO regress_ma;
GRANT regress_mc TO regress_ma;
GRANT regress_ma TO regress_ma;
-- Granting again: a notice, unless it adds the admin option
GRANT regress_ma TO regress_mb;
GRANT regress_ma TO regress_mb WITH ADMIN OPTION;
GRANT regress_ma TO regress_mb WITH ADMIN OPTION;
-- A member named twice sees its first row
GRANT regress_mc TO regress_md, regress_md;
SELECT r.rolname AS role, m.rolname AS member, g.rolname AS grantor, admin_option
  FROM qx_auth_members am JOIN qx_authid r ON r.oid = am.roleid JOIN qx_authid m ON m.oid = am.member
  JOIN qx_authid g ON g.oid = am.grantor
 WHERE r.rolname LIKE 'regress\_m%' ORDER BY 1, 2;
-- REVOKE ADMIN OPTION FOR keeps the membership; REVOKE of a non-membership warns
REVOKE ADMIN OPTION FOR regress_ma FROM regress_mb;
REVOKE regress_ma FROM regress_md;
REVOKE regress_mc FROM regress_md;
REVOKE regress_mc FROM regress_md;
SELECT r.rolname AS role, m.rolname AS member, admin_option
  FROM qx_auth_members am JOIN qx_authid r ON r.oid = am.roleid JOIN qx_authid m ON m.oid = am.member
 WHERE r.rolname LIKE 'regress\_m%' ORDER BY 1, 2;
-- Errors of the statement itself
GRANT regress_ma (a) TO regress_mb;
GRANT regress_nosuch TO regress_mb;
GRANT regress_ma TO regress_nosuch;
GRANT regress_ma TO regress_md GRANTED BY regress_nosuch;
-- GRANTED BY is for superusers; it names the grantor
GRANT regress_ma TO regress_md GRANTED BY regress_mc;
SELECT g.rolname AS grantor FROM qx_auth_members am JOIN qx_authid g ON g.oid = am.grantor
  JOIN qx_authid m ON m.oid = am.member WHERE m.rolname = 'regress_md';
REVOKE regress_ma FROM regress_md;
-- Rights: the admin option lets a member grant onwards, CREATEROLE does too, superusers need a superuser
CREATE ROLE regress_mcr CREATEROLE;
CREATE ROLE regress_msu SUPERUSER;
GRANT regress_mc TO regress_md WITH ADMIN OPTION;
SET SESSION AUTHORIZATION regress_md;
GRANT regress_mc TO regress_ma;
GRANT regress_mb TO regress_ma;
REVOKE regress_mb FROM regress_mc;
GRANT regress_mc TO regress_mcr;
REVOKE regress_mc FROM regress_mcr;
SET SESSION AUTHORIZATION regress_mcr;
GRANT regress_mb TO regress_md GRANTED BY regress_ma;
GRANT regress_mb TO regress_md;
REVOKE regress_mb FROM regress_md;
GRANT regress_msu TO regress_md;
REVOKE regress_msu FROM regress_md;
RESET SESSION AUTHORIZATION;
REVOKE regress_mc FROM regress_md;
-- CREATE ROLE with IN ROLE, ROLE and ADMIN; ALTER GROUP ADD and DROP USER
CREATE ROLE regress_new IN ROLE regress_ma, regress_mb ROLE regress_mc ADMIN regress_md;
SELECT r.rolname AS role, m.rolname AS member, admin_option
  FROM qx_auth_members am JOIN qx_authid r ON r.oid = am.roleid JOIN qx_authid m ON m.oid = am.member
 WHERE r.rolname = 'regress_new' OR m.rolname = 'regress_new' ORDER BY 1, 2;
ALTER GROUP regress_new DROP USER regress_mc, regress_md;
ALTER GROUP regress_new ADD USER regress_mcr;
ALTER GROUP regress_new DROP USER regress_ma;
SELECT m.rolname AS member FROM qx_auth_members am JOIN qx_authid r ON r.oid = am.roleid
  JOIN qx_authid m ON m.oid = am.member WHERE r.rolname = 'regress_new' ORDER BY 1;
-- Privileges come through membership while the member inherits
CREATE TABLE regress_member_t (a int);
GRANT SELECT ON regress_member_t TO regress_ma;
SET SESSION AUTHORIZATION regress_mc;
SELECT count(*) FROM regress_member_t;
RESET SESSION AUTHORIZATION;
ALTER ROLE regress_mc NOINHERIT;
SET SESSION AUTHORIZATION regress_mc;
SELECT count(*) FROM regress_member_t;
RESET SESSION AUTHORIZATION;
REVOKE SELECT ON regress_member_t FROM regress_ma;
-- Dropping a role and its member at once; their membership rows go
DROP ROLE regress_ma, regress_mb;
SELECT count(*) FROM qx_auth_members am JOIN qx_authid m ON m.oid = am.member WHERE m.rolname = 'regress_mc';
DROP ROLE regress_mc, regress_md, regress_mcr, regress_msu, regress_new;
