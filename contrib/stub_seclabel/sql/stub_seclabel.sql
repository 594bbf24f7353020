LOAD 'stub_seclabel';

CREATE ROLE regress_seclabel_user;
CREATE TABLE seclabel_t (a int);
CREATE VIEW seclabel_v AS SELECT a FROM seclabel_t;
CREATE FUNCTION seclabel_f() RETURNS int LANGUAGE sql AS 'SELECT 1';
ALTER TABLE seclabel_t OWNER TO regress_seclabel_user;

-- A non-superuser: the two open labels, removal, but not the superuser ones.
SET ROLE regress_seclabel_user;
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'unclassified';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'classified';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'secret';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'top secret';
SELECT provider, label FROM qx_seclabel WHERE objoid = 'seclabel_t'::regclass;
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS NULL;
SELECT count(*) AS left_after_removal FROM qx_seclabel WHERE objoid = 'seclabel_t'::regclass;
RESET ROLE;

-- Labels compare exactly; a superuser sets any valid label on several kinds of object.
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'Secret';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'top secret ';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS '';
SECURITY LABEL FOR dummy ON TABLE seclabel_t IS 'top secret';
SECURITY LABEL FOR dummy ON VIEW seclabel_v IS 'secret';
SECURITY LABEL FOR dummy ON FUNCTION seclabel_f() IS 'top secret';
SECURITY LABEL FOR dummy ON ROLE regress_seclabel_user IS 'classified';
SECURITY LABEL ON COLUMN seclabel_t.a IS 'unclassified';
SELECT CASE WHEN objoid = 'seclabel_t'::regclass THEN 'table' WHEN objoid = 'seclabel_v'::regclass THEN 'view'
            WHEN objoid = 'seclabel_f'::regproc THEN 'function' END AS object, objsubid, provider, label
FROM qx_seclabel WHERE objoid IN ('seclabel_t'::regclass, 'seclabel_v'::regclass, 'seclabel_f'::regproc)
ORDER BY object, objsubid;
SELECT provider, label FROM qx_shseclabel s JOIN qx_authid a ON a.oid = s.objoid
WHERE a.rolname = 'regress_seclabel_user';
SECURITY LABEL FOR other ON TABLE seclabel_t IS 'classified';

DROP FUNCTION seclabel_f();
DROP VIEW seclabel_v;
DROP TABLE seclabel_t;
SECURITY LABEL FOR dummy ON ROLE regress_seclabel_user IS NULL;
DROP ROLE regress_seclabel_user;
