--
-- SECURITY LABEL
--
CREATE TABLE regress_lbl (a int);
CREATE ROLE regress_lbl_role;
-- Before a provider is loaded
SECURITY LABEL ON TABLE regress_lbl IS 'x';
SECURITY LABEL FOR accept_any ON TABLE regress_lbl IS 'x';
-- The test module registers two providers: accept_any, and veto (refuses "forbidden")
LOAD 'regress_security';
SECURITY LABEL ON TABLE regress_lbl IS 'x';
SECURITY LABEL FOR Accept_Any ON TABLE regress_lbl IS 'x';
SECURITY LABEL FOR "Accept_Any" ON TABLE regress_lbl IS 'x';
SECURITY LABEL FOR accept_any ON TABLE regress_lbl IS 'first';
SECURITY LABEL FOR accept_any ON TABLE regress_lbl IS 'second';
SECURITY LABEL FOR veto ON TABLE regress_lbl IS 'allowed';
SECURITY LABEL FOR veto ON COLUMN regress_lbl.a IS '';
SECURITY LABEL FOR veto ON TABLE regress_lbl IS 'forbidden';
SELECT objsubid, provider, label FROM qx_seclabel WHERE objoid = 'regress_lbl'::regclass ORDER BY 1, 2;
-- IS NULL removes that provider's label only
SECURITY LABEL FOR veto ON TABLE regress_lbl IS NULL;
SELECT objsubid, provider, label FROM qx_seclabel WHERE objoid = 'regress_lbl'::regclass ORDER BY 1, 2;
-- Column labels on tables, views, composite types and foreign tables only; owners only
SECURITY LABEL FOR accept_any ON COLUMN qx_catalog.qx_class_oid_index.oid IS 'x';
SET SESSION AUTHORIZATION regress_lbl_role;
SECURITY LABEL FOR accept_any ON TABLE regress_lbl IS 'not mine';
RESET SESSION AUTHORIZATION;
SECURITY LABEL FOR accept_any ON TABLE regress_nosuch IS 'x';
SECURITY LABEL FOR accept_any ON DATABASE regress_nosuch IS 'x';
-- Roles and databases: the shared catalog
SECURITY LABEL FOR accept_any ON ROLE regress_lbl_role IS 'role label';
SECURITY LABEL FOR veto ON ROLE regress_lbl_role IS 'forbidden';
SECURITY LABEL FOR accept_any ON DATABASE regression IS 'database label';
SELECT c.relname AS catalog, s.provider, s.label FROM qx_shseclabel s JOIN qx_class c ON c.oid = s.classoid
 WHERE s.label IN ('role label', 'database label') ORDER BY 1;
SELECT count(*) FROM qx_seclabel WHERE label IN ('role label', 'database label');
SECURITY LABEL FOR accept_any ON DATABASE regression IS NULL;
-- Dropping the object drops its labels
DROP ROLE regress_lbl_role;
SELECT count(*) FROM qx_shseclabel WHERE label = 'role label';
CREATE TYPE regress_lbl_comp AS (x int);
SECURITY LABEL FOR accept_any ON TYPE regress_lbl_comp IS 'type label';
SECURITY LABEL FOR accept_any ON COLUMN regress_lbl_comp.x IS 'field label';
SELECT count(*) FROM qx_seclabel WHERE label IN ('type label', 'field label');
DROP TYPE regress_lbl_comp;
SELECT count(*) FROM qx_seclabel WHERE label IN ('type label', 'field label');
