--
-- WAL administration functions on a primary running with wal_level minimal
--
SELECT oid, proname, provolatile, proisstrict FROM qx_proc
WHERE oid IN (2172, 2173, 2848, 3098, 2849, 2852, 3820, 3821, 2850, 2851, 3071, 3072, 3073, 3830, 3810, 3165)
ORDER BY oid;

SELECT qx_is_in_recovery();
SELECT qx_last_xlog_receive_location() IS NULL AS never_received,
       qx_last_xact_replay_timestamp() IS NULL AS nothing_replayed;

-- Positions: the text form, and insertion never behind what was written.
-- The write position is read first (in the subquery): other sessions move
-- both on meanwhile, and only an insert position read later is never behind.
SELECT w ~ '^[0-9A-F]+/[0-9A-F]+$' AS write_form,
       qx_current_xlog_insert_location() ~ '^[0-9A-F]+/[0-9A-F]+$' AS insert_form,
       qx_xlog_location_diff(qx_current_xlog_insert_location(), w) >= 0 AS insert_ahead
  FROM (SELECT qx_current_xlog_location() AS w OFFSET 0) AS written;
SELECT qx_switch_xlog() ~ '^[0-9A-F]+/[0-9A-F]+$' AS switched;

-- Segment file names: the segment holding the byte before the position.
SELECT * FROM qx_xlogfile_name_offset('0/2000020');
SELECT * FROM qx_xlogfile_name_offset('0/3000000');
SELECT qx_xlogfile_name('0/3000000');
SELECT * FROM qx_xlogfile_name_offset('12345678/9');
-- A log id has no segment FF: the byte before 1/0 is the last of 0/FE.
SELECT * FROM qx_xlogfile_name_offset('1/0');
SELECT qx_xlogfile_name('1/0');
SELECT qx_xlogfile_name('0/1'), qx_xlogfile_name('A/FEFFFFFF'), qx_xlogfile_name('a/ff000000');
SELECT qx_xlogfile_name('123456789/0');
SELECT qx_xlogfile_name('/1');
SELECT qx_xlogfile_name('1/');
SELECT qx_xlogfile_name('1/2 ');
SELECT qx_xlogfile_name('G/1');
SELECT qx_xlogfile_name_offset('1/123456789');
SELECT qx_xlogfile_name(NULL) IS NULL AS null_name, qx_xlogfile_name_offset(NULL) IS NULL AS null_offset;

-- Differences in bytes, in numeric: negative results and no overflow.
SELECT qx_xlog_location_diff('2/10', '1/0') AS two_logs,
       qx_xlog_location_diff('1/0', '0/FF000000') AS same_byte,
       qx_xlog_location_diff('0/0', '1/0') AS negative,
       qx_xlog_location_diff('FFFFFFFF/FF000000', '0/0') AS widest,
       qx_xlog_location_diff('0/0', 'FFFFFFFF/FF000000') AS widest_negative;
SELECT qx_xlog_location_diff('0/FF000001', '0/0');
SELECT qx_xlog_location_diff('0/0', '0/FF000001');
SELECT qx_xlog_location_diff('0/0', 'x/0');
SELECT qx_xlog_location_diff(NULL, '1/0') IS NULL AS first_null,
       qx_xlog_location_diff('1/0', NULL) IS NULL AS second_null;

-- Replay control outside recovery.
SELECT qx_xlog_replay_pause();
SELECT qx_xlog_replay_resume();
SELECT qx_is_xlog_replay_paused();

-- Restore points and backups need wal_level archive.
SELECT qx_create_restore_point('before');
SELECT qx_start_backup('label', true);
SELECT qx_stop_backup();

-- Privileges.
CREATE ROLE regress_xlog_user;
SET ROLE regress_xlog_user;
SELECT qx_switch_xlog();
SELECT qx_create_restore_point('p');
SELECT qx_xlog_replay_pause();
SELECT qx_start_backup('label', false);
SELECT qx_stop_backup();
SELECT qx_is_in_recovery();
RESET ROLE;
DROP ROLE regress_xlog_user;

-- WAL senders: the regression server has no standby, so no rows, in eight columns.
SELECT * FROM qx_stat_get_wal_senders();
SELECT count(*) FROM qx_stat_get_wal_senders() WHERE sync_state <> 'async';
-- Nothing was ever streamed into this server.
SELECT qx_last_xlog_receive_location() IS NULL AS never_received;
