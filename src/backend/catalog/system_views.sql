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
