--
-- System views, created in template1 by mkcluster.
--
-- The whole file is run as one command text.
--

-- Roles as everyone may read them: the password is never shown.
CREATE VIEW qx_roles AS
    SELECT
        a.rolname,
        a.rolsuper,
        a.rolinherit,
        a.rolcreaterole,
        a.roldbadd AS rolcreatedb,
        a.rolcatupdate,
        a.rolcanlogin,
        a.rolreplication,
        a.rolconnlimit,
        '********'::text AS rolpassword,
        a.rolvaliduntil,
        s.setconfig AS rolconfig,
        a.oid
    FROM qx_authid a LEFT JOIN qx_db_role_setting s
        ON (a.oid = s.setrole AND s.setdatabase = 0);

CREATE VIEW qx_locks AS
    SELECT * FROM qx_lock_status() AS l;
