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

-- Mapping options may hold passwords: qx_user_mapping.umoptions is not
-- readable by PUBLIC (mkcluster), and the view shows the options only to the
-- mapped role, the server's owner and superusers.
CREATE VIEW qx_user_mappings AS
    SELECT
        U.oid       AS umid,
        S.oid       AS srvid,
        S.srvname   AS srvname,
        U.umuser    AS umuser,
        CASE WHEN U.umuser = 0 THEN
            'public'
        ELSE
            A.rolname
        END AS usename,
        CASE WHEN (U.umuser <> 0 AND A.rolname = current_user)
                  OR (SELECT rolsuper FROM qx_authid WHERE rolname = current_user)
                  OR qx_has_role(S.srvowner, 'USAGE') THEN
            U.umoptions
        ELSE
            NULL
        END AS umoptions
    FROM qx_user_mapping U
         LEFT JOIN qx_authid A ON (A.oid = U.umuser) JOIN
        qx_foreign_server S ON (U.umserver = S.oid);
REVOKE ALL ON qx_user_mappings FROM PUBLIC;
GRANT SELECT ON qx_user_mappings TO PUBLIC;

-- The session's prepared statements and open cursors (the view names are chosen).
CREATE VIEW qx_prepared_statements AS
    SELECT * FROM qx_prepared_statement() AS p;
CREATE VIEW qx_cursors AS
    SELECT * FROM qx_cursor() AS c;
