--
-- The system views: roles, settings, prepared transactions, relations by
-- kind, column statistics, the statistics halves and what mkcluster set up.
--
\set VERBOSITY terse
CREATE ROLE regress_sv_nobody;
CREATE ROLE regress_sv_login LOGIN PASSWORD 'secret' CONNECTION LIMIT 1;
CREATE ROLE regress_sv_group;
GRANT regress_sv_group TO regress_sv_login;

-- Roles: the install user is a superuser, passwords are masked.
SELECT rolsuper, oid = (SELECT oid FROM qx_authid WHERE rolname = current_user) AS same_oid
  FROM qx_catalog.qx_roles WHERE rolname = current_user;
SELECT count(*) = (SELECT count(*) FROM qx_authid) AS one_per_role FROM qx_roles;
SELECT rolname, rolpassword, rolcanlogin, rolconnlimit FROM qx_roles
 WHERE rolname LIKE 'regress\_sv\_%' ORDER BY 1;
\du corvex
\du regress_sv_*
ALTER ROLE regress_sv_login SET work_mem = '2MB';
\drds regress_sv_*
SELECT usename, passwd, usesuper FROM qx_user WHERE usename LIKE 'regress\_sv\_%';
SELECT groname, grolist = ARRAY[(SELECT oid FROM qx_authid WHERE rolname = 'regress_sv_login')]
       AS members FROM qx_group WHERE groname = 'regress_sv_group';
-- The passwords themselves are for superusers only.
SELECT usename, passwd LIKE 'md5%' AS hashed FROM qx_shadow WHERE usename = 'regress_sv_login';
SET ROLE regress_sv_nobody;
SELECT count(*) FROM qx_shadow;
SELECT passwd FROM qx_user WHERE usename = 'regress_sv_login';
RESET ROLE;
\deu

-- Settings: the 16 columns of SHOW ALL's rows, one row per setting, with SHOW's value.
SELECT count(*) AS columns FROM qx_attribute
 WHERE attrelid = 'qx_settings'::regclass AND attnum > 0;
SET work_mem = '3MB';
SELECT name, setting, unit, context, vartype, source FROM qx_settings WHERE name = 'work_mem';
RESET work_mem;
SELECT count(*) = (SELECT count(*) FROM show_all_settings()) AS one_per_setting FROM qx_settings;
SELECT setting = current_setting('search_path') AS as_show FROM qx_settings
 WHERE name = 'search_path';

-- Prepared transactions with their owner and database.
CREATE TABLE sv_px (a int);
BEGIN;
INSERT INTO sv_px VALUES (1);
PREPARE TRANSACTION 'sv_prepared';
SELECT gid, owner = current_user AS mine, database = current_database() AS here
  FROM qx_prepared_xacts WHERE gid = 'sv_prepared';
COMMIT PREPARED 'sv_prepared';
SELECT count(*) FROM qx_prepared_xacts WHERE gid = 'sv_prepared';

-- Relations by kind.
CREATE TABLE sv_t (a int PRIMARY KEY, b text, secret text);
CREATE VIEW sv_v AS SELECT a FROM sv_t;
CREATE RULE sv_rule AS ON DELETE TO sv_t DO INSTEAD NOTHING;
SELECT tablename, hasindexes, hasrules, hastriggers FROM qx_tables WHERE tablename = 'sv_t';
SELECT viewname, definition = qx_get_viewdef('sv_v'::regclass) AS deparsed
  FROM qx_views WHERE viewname = 'sv_v';
SELECT tablename, indexname, indexdef FROM qx_indexes WHERE tablename = 'sv_t';
SELECT tablename, rulename FROM qx_rules WHERE tablename = 'sv_t';
DROP RULE sv_rule ON sv_t;

-- Column statistics: shown only for the columns the reader may SELECT.
INSERT INTO sv_t SELECT g, CASE WHEN g % 2 = 0 THEN 'even' ELSE 'odd' END, 'pw' || g::text
  FROM generate_series(1, 100) g;
ANALYZE sv_t;
SELECT attname, null_frac, n_distinct, most_common_vals, most_common_freqs
  FROM qx_stats WHERE tablename = 'sv_t' AND attname = 'b';
SET ROLE regress_sv_nobody;
SELECT count(*) AS no_privilege FROM qx_stats WHERE tablename = 'sv_t';
RESET ROLE;
GRANT SELECT (a) ON sv_t TO regress_sv_nobody;
SET ROLE regress_sv_nobody;
SELECT attname FROM qx_stats WHERE tablename = 'sv_t' ORDER BY 1;
SELECT count(*) FROM qx_statistic;
RESET ROLE;

-- Time zones, extensions, security labels.
SELECT abbrev, utc_offset, is_dst FROM qx_timezone_abbrevs WHERE abbrev = 'UTC';
SELECT count(*) > 0 AS has_names FROM qx_timezone_names WHERE name = 'UTC';
SELECT count(*) = (SELECT count(*) FROM qx_available_extensions()) AS all_listed
  FROM qx_available_extensions;
LOAD 'regress_security';
SECURITY LABEL FOR accept_any ON TABLE sv_t IS 'table label';
SECURITY LABEL FOR accept_any ON COLUMN sv_t.b IS 'column label';
SELECT objtype, objname, provider, label FROM qx_seclabels
 WHERE objoid = 'sv_t'::regclass ORDER BY objsubid;
SELECT count(*) = (SELECT count(*) FROM qx_seclabel) + (SELECT count(*) FROM qx_shseclabel)
       AS every_label FROM qx_seclabels;

-- The operators' implementation descriptions, and the deprecated one left out.
SELECT obj_description('numeric_fac'::regproc, 'qx_proc');
SELECT obj_description(o.oid, 'qx_operator') FROM qx_operator o WHERE oprname = '!!' AND oprright = 'int8'::regtype;

-- Every database records template0's OID as its last system OID.
SELECT count(*) AS others FROM qx_database
 WHERE datlastsysoid <> (SELECT oid FROM qx_database WHERE datname = 'template0');

-- The statistics views: this transaction's counts, then the collector's.
BEGIN;
SELECT count(*) FROM sv_t;
SELECT relname, seq_scan > 0 AS scanned, seq_tup_read >= 100 AS read_all
  FROM qx_stat_xact_user_tables WHERE relname = 'sv_t';
SELECT count(*) AS in_sys FROM qx_stat_xact_sys_tables WHERE relname = 'sv_t';
COMMIT;
-- Wait for the collector's report of the scan, for at most ten seconds.
-- Each call is a statement of its own, so it reads the collector's latest file.
CREATE FUNCTION sv_wait_for_scan() RETURNS int AS $$
    SELECT 1 FROM (SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM qx_stat_user_tables
        WHERE relname = 'sv_t' AND seq_scan > 0) THEN qx_sleep(1) END) s $$ LANGUAGE sql;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT sv_wait_for_scan() AS waited;
SELECT seq_scan > 0 AS scanned FROM qx_stat_user_tables WHERE relname = 'sv_t';
SELECT heap_blks_read + heap_blks_hit > 0 AS blocks FROM qx_statio_user_tables WHERE relname = 'sv_t';
SELECT indexrelname FROM qx_stat_user_indexes WHERE relname = 'sv_t';
SELECT indexrelname FROM qx_statio_user_indexes WHERE relname = 'sv_t';
SELECT count(*) AS in_sys FROM qx_stat_sys_tables WHERE relname = 'sv_t';
SELECT count(*) AS catalogs_in_user FROM qx_stat_user_tables WHERE schemaname = 'qx_catalog';
SELECT count(*) > 0 AS catalogs_in_sys FROM qx_statio_sys_tables WHERE relname = 'qx_class';
CREATE SEQUENCE sv_seq;
SELECT relname FROM qx_statio_user_sequences WHERE relname = 'sv_seq';
SELECT confl_tablespace, confl_lock, confl_snapshot, confl_bufferpin, confl_deadlock
  FROM qx_stat_database_conflicts WHERE datname = current_database();

DROP SEQUENCE sv_seq;
DROP FUNCTION sv_wait_for_scan();
DROP VIEW sv_v;
DROP TABLE sv_t, sv_px;
DROP ROLE regress_sv_nobody;
DROP ROLE regress_sv_login;
DROP ROLE regress_sv_group;
