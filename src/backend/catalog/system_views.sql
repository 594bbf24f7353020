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

-- The login roles and the group roles in the older shape (chosen column
-- names as clients of older servers read them).
CREATE VIEW qx_shadow AS
    SELECT
        rolname AS usename,
        qx_authid.oid AS usesysid,
        roldbadd AS usecreatedb,
        rolsuper AS usesuper,
        rolcatupdate AS usecatupd,
        rolreplication AS userepl,
        rolpassword AS passwd,
        rolvaliduntil AS valuntil,
        setconfig AS useconfig
    FROM qx_authid LEFT JOIN qx_db_role_setting s
        ON (qx_authid.oid = setrole AND setdatabase = 0)
    WHERE rolcanlogin;
-- Passwords: superusers only.
REVOKE ALL ON qx_shadow FROM PUBLIC;

CREATE VIEW qx_user AS
    SELECT
        usename,
        usesysid,
        usecreatedb,
        usesuper,
        usecatupd,
        userepl,
        '********'::text AS passwd,
        valuntil,
        useconfig
    FROM qx_shadow;

CREATE VIEW qx_group AS
    SELECT
        rolname AS groname,
        oid AS grosysid,
        ARRAY(SELECT member FROM qx_auth_members WHERE roleid = oid) AS grolist
    FROM qx_authid
    WHERE NOT rolcanlogin;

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

-- The statistics views. The view and column names are chosen.
CREATE VIEW qx_stat_all_tables AS
    SELECT c.oid AS relid, n.nspname AS schemaname, c.relname AS relname,
           qx_stat_get_numscans(c.oid) AS seq_scan,
           qx_stat_get_tuples_returned(c.oid) AS seq_tup_read,
           sum(qx_stat_get_numscans(i.indexrelid))::bigint AS idx_scan,
           sum(qx_stat_get_tuples_fetched(i.indexrelid))::bigint +
               qx_stat_get_tuples_fetched(c.oid) AS idx_tup_fetch,
           qx_stat_get_tuples_inserted(c.oid) AS n_tup_ins,
           qx_stat_get_tuples_updated(c.oid) AS n_tup_upd,
           qx_stat_get_tuples_deleted(c.oid) AS n_tup_del,
           qx_stat_get_tuples_hot_updated(c.oid) AS n_tup_hot_upd,
           qx_stat_get_live_tuples(c.oid) AS n_live_tup,
           qx_stat_get_dead_tuples(c.oid) AS n_dead_tup,
           qx_stat_get_blocks_fetched(c.oid) AS blks_read_requests,
           qx_stat_get_blocks_hit(c.oid) AS blks_hit,
           qx_stat_get_last_vacuum_time(c.oid) AS last_vacuum,
           qx_stat_get_last_autovacuum_time(c.oid) AS last_autovacuum,
           qx_stat_get_last_analyze_time(c.oid) AS last_analyze,
           qx_stat_get_last_autoanalyze_time(c.oid) AS last_autoanalyze,
           qx_stat_get_vacuum_count(c.oid) AS vacuum_count,
           qx_stat_get_autovacuum_count(c.oid) AS autovacuum_count,
           qx_stat_get_analyze_count(c.oid) AS analyze_count,
           qx_stat_get_autoanalyze_count(c.oid) AS autoanalyze_count
    FROM qx_class c LEFT JOIN qx_index i ON c.oid = i.indrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 't')
    GROUP BY c.oid, n.nspname, c.relname;

CREATE VIEW qx_stat_all_indexes AS
    SELECT c.oid AS relid, i.oid AS indexrelid, n.nspname AS schemaname,
           c.relname AS relname, i.relname AS indexrelname,
           qx_stat_get_numscans(i.oid) AS idx_scan,
           qx_stat_get_tuples_returned(i.oid) AS idx_tup_read,
           qx_stat_get_tuples_fetched(i.oid) AS idx_tup_fetch,
           qx_stat_get_blocks_fetched(i.oid) AS blks_read_requests,
           qx_stat_get_blocks_hit(i.oid) AS blks_hit
    FROM qx_class c JOIN qx_index x ON c.oid = x.indrelid
         JOIN qx_class i ON i.oid = x.indexrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 't');

CREATE VIEW qx_stat_user_functions AS
    SELECT p.oid AS funcid, n.nspname AS schemaname, p.proname AS funcname,
           qx_stat_get_function_calls(p.oid) AS calls,
           qx_stat_get_function_total_time(p.oid) AS total_time,
           qx_stat_get_function_self_time(p.oid) AS self_time
    FROM qx_proc p LEFT JOIN qx_namespace n ON n.oid = p.pronamespace
    WHERE p.prolang <> 12 AND qx_stat_get_function_calls(p.oid) IS NOT NULL;

CREATE VIEW qx_stat_database AS
    SELECT d.oid AS datid, d.datname AS datname,
           qx_stat_get_db_numbackends(d.oid) AS numbackends,
           qx_stat_get_db_xact_commit(d.oid) AS xact_commit,
           qx_stat_get_db_xact_rollback(d.oid) AS xact_rollback,
           qx_stat_get_db_blocks_fetched(d.oid) AS blks_read_requests,
           qx_stat_get_db_blocks_hit(d.oid) AS blks_hit,
           qx_stat_get_db_tuples_returned(d.oid) AS tup_returned,
           qx_stat_get_db_tuples_fetched(d.oid) AS tup_fetched,
           qx_stat_get_db_tuples_inserted(d.oid) AS tup_inserted,
           qx_stat_get_db_tuples_updated(d.oid) AS tup_updated,
           qx_stat_get_db_tuples_deleted(d.oid) AS tup_deleted,
           qx_stat_get_db_conflict_all(d.oid) AS conflicts,
           qx_stat_get_db_temp_files(d.oid) AS temp_files,
           qx_stat_get_db_temp_bytes(d.oid) AS temp_bytes,
           qx_stat_get_db_deadlocks(d.oid) AS deadlocks,
           qx_stat_get_db_blk_read_time(d.oid) AS blk_read_time,
           qx_stat_get_db_blk_write_time(d.oid) AS blk_write_time,
           qx_stat_get_db_stat_reset_time(d.oid) AS stats_reset
    FROM qx_database d;

-- chosen: the name and columns. One row per server process with a status
-- entry; another role's processes show only who and where.
CREATE VIEW qx_stat_activity AS
    SELECT s.datid, d.datname, s.pid, s.usesysid, u.rolname AS usename,
           s.application_name, s.client_addr, s.client_hostname, s.client_port,
           s.backend_start, s.act_start AS xact_start, s.query_start, s.state_change,
           s.waiting, s.state, s.query
    FROM qx_stat_get_activity(NULL) AS s
         LEFT JOIN qx_database d ON d.oid = s.datid
         LEFT JOIN qx_authid u ON u.oid = s.usesysid;

CREATE VIEW qx_stat_bgwriter AS
    SELECT qx_stat_get_bgwriter_timed_checkpoints() AS checkpoints_timed,
           qx_stat_get_bgwriter_requested_checkpoints() AS checkpoints_req,
           qx_stat_get_checkpoint_write_time() AS checkpoint_write_time,
           qx_stat_get_checkpoint_sync_time() AS checkpoint_sync_time,
           qx_stat_get_bgwriter_buf_written_checkpoints() AS buffers_checkpoint,
           qx_stat_get_bgwriter_buf_written_clean() AS buffers_clean,
           qx_stat_get_bgwriter_maxwritten_clean() AS maxwritten_clean,
           qx_stat_get_buf_written_backend() AS buffers_backend,
           qx_stat_get_buf_fsync_backend() AS buffers_backend_fsync,
           qx_stat_get_buf_alloc() AS buffers_alloc,
           qx_stat_get_bgwriter_stat_reset_time() AS stats_reset;

-- The settings as SHOW ALL knows them, with where each came from.
CREATE VIEW qx_settings AS
    SELECT * FROM show_all_settings() AS a;

-- Transactions prepared for two-phase commit, with their owner's and
-- database's names.
CREATE VIEW qx_prepared_xacts AS
    SELECT p.transaction, p.gid, p.prepared,
           u.rolname AS owner, d.datname AS database
    FROM qx_prepared_xact() AS p
         LEFT JOIN qx_authid u ON p.ownerid = u.oid
         LEFT JOIN qx_database d ON p.dbid = d.oid;

-- Relations by kind (chosen names and columns).
CREATE VIEW qx_tables AS
    SELECT n.nspname AS schemaname,
           c.relname AS tablename,
           qx_get_userbyid(c.relowner) AS tableowner,
           t.spcname AS tablespace,
           c.relhasindex AS hasindexes,
           c.relhasrules AS hasrules,
           c.relhastriggers AS hastriggers
    FROM qx_class c
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
         LEFT JOIN qx_tablespace t ON t.oid = c.reltablespace
    WHERE c.relkind = 'r';

CREATE VIEW qx_views AS
    SELECT n.nspname AS schemaname,
           c.relname AS viewname,
           qx_get_userbyid(c.relowner) AS viewowner,
           qx_get_viewdef(c.oid) AS definition
    FROM qx_class c LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind = 'v';

CREATE VIEW qx_indexes AS
    SELECT n.nspname AS schemaname,
           c.relname AS tablename,
           i.relname AS indexname,
           t.spcname AS tablespace,
           qx_get_indexdef(i.oid) AS indexdef
    FROM qx_index x
         JOIN qx_class c ON c.oid = x.indrelid
         JOIN qx_class i ON i.oid = x.indexrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
         LEFT JOIN qx_tablespace t ON t.oid = i.reltablespace
    WHERE c.relkind = 'r' AND i.relkind = 'i';

-- Rewrite rules other than the select rules of views.
CREATE VIEW qx_rules AS
    SELECT n.nspname AS schemaname,
           c.relname AS tablename,
           r.rulename,
           qx_get_ruledef(r.oid) AS definition
    FROM qx_rewrite r
         JOIN qx_class c ON c.oid = r.ev_class
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE r.rulename <> '_RETURN';

-- Column statistics, for the columns the reader may SELECT: the values
-- come from the column's data. The slot kinds: 1 most common values,
-- 2 histogram, 3 correlation, 4 most common elements, 5 element counts.
CREATE VIEW qx_stats AS
    SELECT n.nspname AS schemaname,
           c.relname AS tablename,
           a.attname,
           s.stainherit AS inherited,
           s.stanullfrac AS null_frac,
           s.stawidth AS avg_width,
           s.stadistinct AS n_distinct,
           CASE WHEN s.stakind1 = 1 THEN s.stavalues1
                WHEN s.stakind2 = 1 THEN s.stavalues2
                WHEN s.stakind3 = 1 THEN s.stavalues3
                WHEN s.stakind4 = 1 THEN s.stavalues4
                WHEN s.stakind5 = 1 THEN s.stavalues5
           END AS most_common_vals,
           CASE WHEN s.stakind1 = 1 THEN s.stanumbers1
                WHEN s.stakind2 = 1 THEN s.stanumbers2
                WHEN s.stakind3 = 1 THEN s.stanumbers3
                WHEN s.stakind4 = 1 THEN s.stanumbers4
                WHEN s.stakind5 = 1 THEN s.stanumbers5
           END AS most_common_freqs,
           CASE WHEN s.stakind1 = 2 THEN s.stavalues1
                WHEN s.stakind2 = 2 THEN s.stavalues2
                WHEN s.stakind3 = 2 THEN s.stavalues3
                WHEN s.stakind4 = 2 THEN s.stavalues4
                WHEN s.stakind5 = 2 THEN s.stavalues5
           END AS histogram_bounds,
           CASE WHEN s.stakind1 = 3 THEN s.stanumbers1[1]
                WHEN s.stakind2 = 3 THEN s.stanumbers2[1]
                WHEN s.stakind3 = 3 THEN s.stanumbers3[1]
                WHEN s.stakind4 = 3 THEN s.stanumbers4[1]
                WHEN s.stakind5 = 3 THEN s.stanumbers5[1]
           END AS correlation,
           CASE WHEN s.stakind1 = 4 THEN s.stavalues1
                WHEN s.stakind2 = 4 THEN s.stavalues2
                WHEN s.stakind3 = 4 THEN s.stavalues3
                WHEN s.stakind4 = 4 THEN s.stavalues4
                WHEN s.stakind5 = 4 THEN s.stavalues5
           END AS most_common_elems,
           CASE WHEN s.stakind1 = 4 THEN s.stanumbers1
                WHEN s.stakind2 = 4 THEN s.stanumbers2
                WHEN s.stakind3 = 4 THEN s.stanumbers3
                WHEN s.stakind4 = 4 THEN s.stanumbers4
                WHEN s.stakind5 = 4 THEN s.stanumbers5
           END AS most_common_elem_freqs,
           CASE WHEN s.stakind1 = 5 THEN s.stanumbers1
                WHEN s.stakind2 = 5 THEN s.stanumbers2
                WHEN s.stakind3 = 5 THEN s.stanumbers3
                WHEN s.stakind4 = 5 THEN s.stanumbers4
                WHEN s.stakind5 = 5 THEN s.stanumbers5
           END AS elem_count_histogram
    FROM qx_statistic s
         JOIN qx_class c ON c.oid = s.starelid
         JOIN qx_attribute a ON c.oid = a.attrelid AND a.attnum = s.staattnum
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE NOT a.attisdropped AND has_column_privilege(c.oid, a.attnum, 'select');
REVOKE ALL ON qx_statistic FROM PUBLIC;

-- Time zones and their abbreviations.
CREATE VIEW qx_timezone_abbrevs AS
    SELECT * FROM qx_timezone_abbrevs();
CREATE VIEW qx_timezone_names AS
    SELECT * FROM qx_timezone_names();

-- The extensions that can be installed, and which version of each is.
CREATE VIEW qx_available_extensions AS
    SELECT e.name, e.default_version, x.extversion AS installed_version, e.comment
    FROM qx_available_extensions() AS e
         LEFT JOIN qx_extension x ON e.name = x.extname;

CREATE VIEW qx_available_extension_versions AS
    SELECT e.name, e.version, (x.extname IS NOT NULL) AS installed,
           e.superuser, e.relocatable, e.schema, e.requires, e.comment
    FROM qx_available_extension_versions() AS e
         LEFT JOIN qx_extension x ON e.name = x.extname AND e.version = x.extversion;

-- Security labels with the kind and name of what they label.
CREATE VIEW qx_seclabels AS
    SELECT l.objoid, l.classoid, l.objsubid,
           CASE WHEN rel.relkind = 'r' THEN 'table'::text
                WHEN rel.relkind = 'v' THEN 'view'::text
                WHEN rel.relkind = 'S' THEN 'sequence'::text
                WHEN rel.relkind = 'f' THEN 'foreign table'::text
           END AS objtype,
           rel.relnamespace AS objnamespace,
           CASE WHEN qx_table_is_visible(rel.oid) THEN quote_ident(rel.relname)
                ELSE quote_ident(nsp.nspname) || '.' || quote_ident(rel.relname)
           END AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_class rel ON l.classoid = rel.tableoid AND l.objoid = rel.oid
         JOIN qx_namespace nsp ON rel.relnamespace = nsp.oid
    WHERE l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           'column'::text AS objtype,
           rel.relnamespace AS objnamespace,
           CASE WHEN qx_table_is_visible(rel.oid) THEN quote_ident(rel.relname)
                ELSE quote_ident(nsp.nspname) || '.' || quote_ident(rel.relname)
           END || '.' || att.attname AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_class rel ON l.classoid = rel.tableoid AND l.objoid = rel.oid
         JOIN qx_attribute att ON rel.oid = att.attrelid AND l.objsubid = att.attnum
         JOIN qx_namespace nsp ON rel.relnamespace = nsp.oid
    WHERE l.objsubid <> 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           CASE WHEN pro.proisagg THEN 'aggregate'::text ELSE 'function'::text END AS objtype,
           pro.pronamespace AS objnamespace,
           CASE WHEN qx_function_is_visible(pro.oid) THEN quote_ident(pro.proname)
                ELSE quote_ident(nsp.nspname) || '.' || quote_ident(pro.proname)
           END || '(' || qx_get_function_arguments(pro.oid) || ')' AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_proc pro ON l.classoid = pro.tableoid AND l.objoid = pro.oid
         JOIN qx_namespace nsp ON pro.pronamespace = nsp.oid
    WHERE l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           CASE WHEN typ.typtype = 'd' THEN 'domain'::text ELSE 'type'::text END AS objtype,
           typ.typnamespace AS objnamespace,
           CASE WHEN qx_type_is_visible(typ.oid) THEN quote_ident(typ.typname)
                ELSE quote_ident(nsp.nspname) || '.' || quote_ident(typ.typname)
           END AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_type typ ON l.classoid = typ.tableoid AND l.objoid = typ.oid
         JOIN qx_namespace nsp ON typ.typnamespace = nsp.oid
    WHERE l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           'large object'::text AS objtype,
           NULL::oid AS objnamespace,
           l.objoid::text AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_largeobject_metadata lom ON l.objoid = lom.oid
    WHERE l.classoid = 'qx_catalog.qx_largeobject'::regclass AND l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           'language'::text AS objtype,
           NULL::oid AS objnamespace,
           quote_ident(lan.lanname) AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_language lan ON l.classoid = lan.tableoid AND l.objoid = lan.oid
    WHERE l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, l.objsubid,
           'schema'::text AS objtype,
           nsp.oid AS objnamespace,
           quote_ident(nsp.nspname) AS objname,
           l.provider, l.label
    FROM qx_seclabel l
         JOIN qx_namespace nsp ON l.classoid = nsp.tableoid AND l.objoid = nsp.oid
    WHERE l.objsubid = 0
    UNION ALL
    SELECT l.objoid, l.classoid, 0::int4 AS objsubid,
           'database'::text AS objtype,
           NULL::oid AS objnamespace,
           quote_ident(dat.datname) AS objname,
           l.provider, l.label
    FROM qx_shseclabel l
         JOIN qx_database dat ON l.classoid = dat.tableoid AND l.objoid = dat.oid
    UNION ALL
    SELECT l.objoid, l.classoid, 0::int4 AS objsubid,
           'tablespace'::text AS objtype,
           NULL::oid AS objnamespace,
           quote_ident(spc.spcname) AS objname,
           l.provider, l.label
    FROM qx_shseclabel l
         JOIN qx_tablespace spc ON l.classoid = spc.tableoid AND l.objoid = spc.oid
    UNION ALL
    SELECT l.objoid, l.classoid, 0::int4 AS objsubid,
           'role'::text AS objtype,
           NULL::oid AS objnamespace,
           quote_ident(rol.rolname) AS objname,
           l.provider, l.label
    FROM qx_shseclabel l
         JOIN qx_authid rol ON l.classoid = rol.tableoid AND l.objoid = rol.oid;

-- The statistics views' user and system halves: the system half is the
-- catalogs, the information schema and the out-of-line storage tables.
CREATE VIEW qx_stat_sys_tables AS
    SELECT * FROM qx_stat_all_tables
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_stat_user_tables AS
    SELECT * FROM qx_stat_all_tables
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

CREATE VIEW qx_stat_sys_indexes AS
    SELECT * FROM qx_stat_all_indexes
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_stat_user_indexes AS
    SELECT * FROM qx_stat_all_indexes
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

-- The counts of the current transaction, not yet sent to the collector.
CREATE VIEW qx_stat_xact_all_tables AS
    SELECT c.oid AS relid, n.nspname AS schemaname, c.relname AS relname,
           qx_stat_get_xact_numscans(c.oid) AS seq_scan,
           qx_stat_get_xact_tuples_returned(c.oid) AS seq_tup_read,
           sum(qx_stat_get_xact_numscans(i.indexrelid))::bigint AS idx_scan,
           sum(qx_stat_get_xact_tuples_fetched(i.indexrelid))::bigint +
               qx_stat_get_xact_tuples_fetched(c.oid) AS idx_tup_fetch,
           qx_stat_get_xact_tuples_inserted(c.oid) AS n_tup_ins,
           qx_stat_get_xact_tuples_updated(c.oid) AS n_tup_upd,
           qx_stat_get_xact_tuples_deleted(c.oid) AS n_tup_del,
           qx_stat_get_xact_tuples_hot_updated(c.oid) AS n_tup_hot_upd
    FROM qx_class c LEFT JOIN qx_index i ON c.oid = i.indrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 't')
    GROUP BY c.oid, n.nspname, c.relname;

CREATE VIEW qx_stat_xact_sys_tables AS
    SELECT * FROM qx_stat_xact_all_tables
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_stat_xact_user_tables AS
    SELECT * FROM qx_stat_xact_all_tables
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

CREATE VIEW qx_stat_xact_user_functions AS
    SELECT p.oid AS funcid, n.nspname AS schemaname, p.proname AS funcname,
           qx_stat_get_xact_function_calls(p.oid) AS calls,
           qx_stat_get_xact_function_total_time(p.oid) AS total_time,
           qx_stat_get_xact_function_self_time(p.oid) AS self_time
    FROM qx_proc p LEFT JOIN qx_namespace n ON n.oid = p.pronamespace
    WHERE p.prolang <> 12 AND qx_stat_get_xact_function_calls(p.oid) IS NOT NULL;

-- Block reads and buffer hits. A relation's "read" blocks are the ones
-- asked for that were not found in the buffer pool.
CREATE VIEW qx_statio_all_tables AS
    SELECT c.oid AS relid, n.nspname AS schemaname, c.relname AS relname,
           qx_stat_get_blocks_fetched(c.oid) - qx_stat_get_blocks_hit(c.oid) AS heap_blks_read,
           qx_stat_get_blocks_hit(c.oid) AS heap_blks_hit,
           sum(qx_stat_get_blocks_fetched(i.indexrelid) -
               qx_stat_get_blocks_hit(i.indexrelid))::bigint AS idx_blks_read,
           sum(qx_stat_get_blocks_hit(i.indexrelid))::bigint AS idx_blks_hit,
           qx_stat_get_blocks_fetched(t.oid) - qx_stat_get_blocks_hit(t.oid) AS toast_blks_read,
           qx_stat_get_blocks_hit(t.oid) AS toast_blks_hit,
           sum(qx_stat_get_blocks_fetched(x.indexrelid) -
               qx_stat_get_blocks_hit(x.indexrelid))::bigint AS tidx_blks_read,
           sum(qx_stat_get_blocks_hit(x.indexrelid))::bigint AS tidx_blks_hit
    FROM qx_class c LEFT JOIN qx_index i ON c.oid = i.indrelid
         LEFT JOIN qx_class t ON c.reltoastrelid = t.oid
         LEFT JOIN qx_index x ON t.oid = x.indrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 't')
    GROUP BY c.oid, n.nspname, c.relname, t.oid, x.indrelid;

CREATE VIEW qx_statio_sys_tables AS
    SELECT * FROM qx_statio_all_tables
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_statio_user_tables AS
    SELECT * FROM qx_statio_all_tables
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

CREATE VIEW qx_statio_all_indexes AS
    SELECT c.oid AS relid, i.oid AS indexrelid, n.nspname AS schemaname,
           c.relname AS relname, i.relname AS indexrelname,
           qx_stat_get_blocks_fetched(i.oid) - qx_stat_get_blocks_hit(i.oid) AS idx_blks_read,
           qx_stat_get_blocks_hit(i.oid) AS idx_blks_hit
    FROM qx_class c JOIN qx_index x ON c.oid = x.indrelid
         JOIN qx_class i ON i.oid = x.indexrelid
         LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 't');

CREATE VIEW qx_statio_sys_indexes AS
    SELECT * FROM qx_statio_all_indexes
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_statio_user_indexes AS
    SELECT * FROM qx_statio_all_indexes
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

CREATE VIEW qx_statio_all_sequences AS
    SELECT c.oid AS relid, n.nspname AS schemaname, c.relname AS relname,
           qx_stat_get_blocks_fetched(c.oid) - qx_stat_get_blocks_hit(c.oid) AS blks_read,
           qx_stat_get_blocks_hit(c.oid) AS blks_hit
    FROM qx_class c LEFT JOIN qx_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind = 'S';

CREATE VIEW qx_statio_sys_sequences AS
    SELECT * FROM qx_statio_all_sequences
    WHERE schemaname IN ('qx_catalog', 'information_schema') OR schemaname ~ '^qx_toast';
CREATE VIEW qx_statio_user_sequences AS
    SELECT * FROM qx_statio_all_sequences
    WHERE schemaname NOT IN ('qx_catalog', 'information_schema') AND schemaname !~ '^qx_toast';

-- Queries a standby cancelled, by cause.
CREATE VIEW qx_stat_database_conflicts AS
    SELECT d.oid AS datid, d.datname AS datname,
           qx_stat_get_db_conflict_tablespace(d.oid) AS confl_tablespace,
           qx_stat_get_db_conflict_lock(d.oid) AS confl_lock,
           qx_stat_get_db_conflict_snapshot(d.oid) AS confl_snapshot,
           qx_stat_get_db_conflict_bufferpin(d.oid) AS confl_bufferpin,
           qx_stat_get_db_conflict_startup_deadlock(d.oid) AS confl_deadlock
    FROM qx_database d;
