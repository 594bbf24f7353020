--
-- Statistics collector: per-table, per-index, per-function and per-database
-- counters as the collector adds them up, the session's own pending counts,
-- resets and the purge of dropped tables.
--
\set VERBOSITY terse
CREATE TABLE st_commit (a int);
CREATE TABLE st_abort (a int);
CREATE TABLE st_sub (a int);
CREATE TABLE st_never (a int);
CREATE TABLE st_pending (a int);
CREATE TABLE st_idx (a int);
CREATE INDEX st_idx_a ON st_idx (a);
CREATE TABLE st_drop (a int);
CREATE TABLE st_an (a int);
CREATE TABLE st_oids (name text, o oid);
INSERT INTO st_idx SELECT g FROM generate_series(1, 100) g;
INSERT INTO st_drop VALUES (1), (2);
INSERT INTO st_oids SELECT 'st_drop', 'st_drop'::regclass::oid;
-- Bodies with a FROM clause: the planner cannot inline them, so they are called.
CREATE FUNCTION st_sqlf(int) RETURNS int AS $$ SELECT x + 1 FROM (SELECT $1 AS x) s $$ LANGUAGE sql;
CREATE FUNCTION st_pl(int) RETURNS int AS $$ SELECT x + 2 FROM (SELECT $1 AS x) s $$ LANGUAGE sql;
CREATE FUNCTION st_rec(int) RETURNS int AS
  $$ SELECT CASE WHEN x <= 1 THEN 1 ELSE st_rec(x - 1) + 1 END FROM (SELECT $1 AS x) s $$ LANGUAGE sql;
-- Committed: 3 inserted and 1 deleted leave 2 live rows and 1 dead one.
BEGIN;
INSERT INTO st_commit VALUES (1), (2), (3);
DELETE FROM st_commit WHERE a = 1;
COMMIT;
-- Rolled back: every inserted row is dead, none is live.
BEGIN;
INSERT INTO st_abort VALUES (1), (2), (3);
DELETE FROM st_abort WHERE a = 1;
ROLLBACK;
-- A row of a rolled-back subtransaction of a committed transaction is dead.
BEGIN;
SAVEPOINT s1;
INSERT INTO st_sub VALUES (1);
ROLLBACK TO SAVEPOINT s1;
COMMIT;
-- The pending count adds the open levels: 2 at the top, 3 in the subtransaction.
BEGIN;
INSERT INTO st_pending VALUES (10), (11);
SAVEPOINT s2;
INSERT INTO st_pending VALUES (12), (13), (14);
SELECT qx_stat_get_xact_tuples_inserted('st_pending'::regclass) AS pending_inserted;
RELEASE SAVEPOINT s2;
ROLLBACK;
-- An index scan counts in the index's entry and fetches in the table's.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT a FROM st_idx WHERE a = 42;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- Function counts: pl tracks no SQL function, all does; 3 levels are 3 calls.
SET track_functions = 'pl';
SELECT st_pl(1);
SET track_functions = 'all';
SELECT st_sqlf(1);
SELECT st_rec(3);
RESET track_functions;
-- ANALYZE leaves out the rows its own open transaction inserted: they come with the commit.
BEGIN;
INSERT INTO st_an SELECT g FROM generate_series(1, 100) g;
ANALYZE st_an;
COMMIT;
-- A sort that spills to disk counts a temporary file for the database.
SET work_mem = '64kB';
SELECT count(*) FROM (SELECT g FROM generate_series(1, 20000) g ORDER BY g DESC) s;
RESET work_mem;
-- A shared catalog's scans are counted under the shared relations.
SELECT count(*) > 0 AS has_databases FROM qx_database;
-- Wait for the next report (500 ms) and for a statistics file written after it.
SELECT qx_sleep(0.6);
SELECT qx_sleep(0.6);
SELECT qx_stat_get_tuples_inserted('st_commit'::regclass) AS ins,
       qx_stat_get_tuples_deleted('st_commit'::regclass) AS del,
       qx_stat_get_live_tuples('st_commit'::regclass) AS live,
       qx_stat_get_dead_tuples('st_commit'::regclass) AS dead;
SELECT qx_stat_get_tuples_inserted('st_abort'::regclass) AS ins,
       qx_stat_get_tuples_deleted('st_abort'::regclass) AS del,
       qx_stat_get_live_tuples('st_abort'::regclass) AS live,
       qx_stat_get_dead_tuples('st_abort'::regclass) AS dead;
SELECT qx_stat_get_tuples_inserted('st_sub'::regclass) AS ins,
       qx_stat_get_live_tuples('st_sub'::regclass) AS live,
       qx_stat_get_dead_tuples('st_sub'::regclass) AS dead;
-- Never scanned: 0, not null.
SELECT qx_stat_get_numscans('st_never'::regclass) AS scans,
       qx_stat_get_tuples_returned('st_never'::regclass) AS returned;
SELECT qx_stat_get_numscans('st_idx_a'::regclass) AS index_scans,
       qx_stat_get_tuples_returned('st_idx_a'::regclass) AS index_returned,
       qx_stat_get_tuples_fetched('st_idx'::regclass) AS table_fetched,
       qx_stat_get_numscans('st_idx'::regclass) AS table_scans;
SELECT qx_stat_get_function_calls('st_pl(int)'::regprocedure) AS pl_calls,
       qx_stat_get_function_calls('st_sqlf(int)'::regprocedure) AS sql_calls,
       qx_stat_get_function_calls('st_rec(int)'::regprocedure) AS rec_calls,
       qx_stat_get_function_total_time('st_rec(int)'::regprocedure) >= 0 AS has_time;
SELECT qx_stat_get_numscans('qx_database'::regclass) > 0 AS shared_scanned;
SELECT qx_stat_get_live_tuples('st_an'::regclass) AS live,
       qx_stat_get_analyze_count('st_an'::regclass) AS analyzes,
       qx_stat_get_last_analyze_time('st_an'::regclass) IS NOT NULL AS has_analyze_time;
SELECT qx_stat_get_db_temp_files(oid) > 0 AS temp_files, qx_stat_get_db_temp_bytes(oid) > 0 AS temp_bytes
  FROM qx_database WHERE datname = current_database();
-- Within one transaction the snapshot does not change.
BEGIN;
SELECT qx_stat_get_tuples_inserted('st_commit'::regclass) AS before_insert;
INSERT INTO st_commit VALUES (4);
SELECT qx_stat_get_tuples_inserted('st_commit'::regclass) AS same_snapshot;
COMMIT;
-- Database counters: something was committed here.
SELECT qx_stat_get_db_xact_commit(oid) > 0 AS committed,
       qx_stat_get_db_conflict_all(oid) AS conflicts
  FROM qx_database WHERE datname = current_database();
-- Unknown objects: 0 for counters, null for functions and times.
SELECT qx_stat_get_tuples_inserted(0) AS ins, qx_stat_get_function_calls(0) AS calls,
       qx_stat_get_last_vacuum_time(0) AS vac_time, qx_stat_get_db_xact_commit(0) AS db0_commit;
-- Resets: only superusers; the shared reset knows one target.
CREATE ROLE st_plain;
SET SESSION AUTHORIZATION st_plain;
SELECT qx_stat_reset();
SELECT qx_stat_reset_shared('bgwriter');
SELECT qx_stat_reset_single_table_counters('st_commit'::regclass);
SELECT qx_stat_reset_single_function_counters('st_rec(int)'::regprocedure);
RESET SESSION AUTHORIZATION;
DROP ROLE st_plain;
SELECT qx_stat_reset_shared('checkpointer');
SELECT qx_stat_reset_shared('bgwriter');
-- A single table's record goes; the others stay. Pending counts are sent first.
SELECT qx_sleep(0.6);
SELECT qx_stat_reset_single_table_counters('st_commit'::regclass);
SELECT qx_sleep(0.6);
SELECT qx_stat_get_tuples_inserted('st_commit'::regclass) AS reset_ins,
       qx_stat_get_tuples_inserted('st_abort'::regclass) AS kept_ins;
-- VACUUM purges the record of a dropped table; the shared catalog's stays.
SELECT qx_stat_get_tuples_inserted('st_drop'::regclass) AS before_drop;
DROP TABLE st_drop;
VACUUM st_never;
SELECT qx_sleep(0.6);
SELECT name, qx_stat_get_tuples_inserted(o) AS ins FROM st_oids;
SELECT qx_stat_get_numscans('qx_database'::regclass) > 0 AS shared_kept;
-- VACUUM reports the table's live rows and counts itself.
SELECT qx_stat_get_vacuum_count('st_never'::regclass) AS vacuums,
       qx_stat_get_last_vacuum_time('st_never'::regclass) IS NOT NULL AS has_vacuum_time;
DROP TABLE st_commit, st_abort, st_sub, st_never, st_pending, st_idx, st_oids, st_an;
DROP FUNCTION st_sqlf(int);
DROP FUNCTION st_pl(int);
DROP FUNCTION st_rec(int);
