--
-- The activity of server processes: this session's own entry, a second
-- session seen by a superuser and by another role, the row set, the cut of
-- long query texts and the switch that turns tracking off.
--
CREATE ROLE regress_act_viewer;
CREATE TABLE act_probe (pid int);
GRANT SELECT ON act_probe TO regress_act_viewer;

-- This session, connected over the Unix socket: no address, port -1.
SELECT pid = qx_backend_pid() AS mine, state, query,
       client_addr IS NULL AS no_addr, client_hostname IS NULL AS no_host, client_port,
       backend_start <= act_start AND act_start <= query_start AS times_in_order,
       waiting, application_name
FROM qx_stat_get_activity(qx_backend_pid());
SELECT datname = current_database() AS db, usename = session_user AS role, state
FROM qx_stat_activity WHERE pid = qx_backend_pid();

-- One row per entry of the snapshot, and none for a pid that no process has.
SELECT (SELECT array_agg(pid ORDER BY pid) FROM qx_stat_get_activity(NULL)) =
       (SELECT array_agg(qx_stat_get_backend_pid(i) ORDER BY 1) FROM qx_stat_get_backend_idset() i) AS same_set,
       (SELECT count(*) FROM qx_stat_get_activity(NULL) WHERE pid = qx_backend_pid()) AS mine_once;
SELECT count(*) FROM qx_stat_get_activity(0);
SELECT count(*) FROM qx_stat_get_activity(-1);
-- Numbers outside 1..count are no entry.
SELECT n > 0 AS past_end, qx_stat_get_backend_pid(n) AS pid, qx_stat_get_backend_dbid(n) AS dbid,
       qx_stat_get_backend_activity(n) AS activity, qx_stat_get_backend_start(n) AS started,
       qx_stat_get_backend_client_addr(n) AS addr, qx_stat_get_backend_client_port(n) AS port
FROM (VALUES (0), ((SELECT count(*)::int + 1 FROM qx_stat_get_backend_idset()))) AS v(n) ORDER BY n > 0;
SELECT qx_stat_get_db_numbackends(oid) >= 1 AS counted FROM qx_database WHERE datname = current_database();

-- A second session, left idle inside a transaction after its last query.
\! ( echo "BEGIN;"; echo "SELECT 1 AS probe /* activity-probe */;"; sleep 30 ) | "$(readlink /proc/$PPID/exe)" -X -q -d regression >/dev/null 2>&1 &
\! Q="$(readlink /proc/$PPID/exe)"; for i in $(seq 400); do [ "$("$Q" -X -A -t -d regression -c "SELECT count(*) FROM qx_stat_get_activity(NULL) WHERE state = 'idle in transaction' AND query LIKE '%activity' || '-probe%'")" = 1 ] && break; sleep 0.05; done
INSERT INTO act_probe SELECT pid FROM qx_stat_get_activity(NULL) WHERE query LIKE '%activity' || '-probe%';
SELECT count(*) FROM act_probe;

-- A superuser sees all of it.
SELECT state, query, waiting, act_start IS NOT NULL AS in_xact, query_start IS NOT NULL AS queried,
       backend_start IS NOT NULL AS started, state_change >= query_start AS changed_after,
       client_addr, client_hostname, client_port, application_name
FROM qx_stat_get_activity((SELECT pid FROM act_probe));

-- Another role sees who and where, not what or when.
SET ROLE regress_act_viewer;
SELECT datid = (SELECT oid FROM qx_database WHERE datname = current_database()) AS its_db,
       usesysid = (SELECT oid FROM qx_roles WHERE rolname = session_user) AS its_role,
       pid = (SELECT pid FROM act_probe) AS its_pid, application_name,
       state, query, waiting, act_start, query_start, backend_start, state_change,
       client_addr, client_hostname, client_port
FROM qx_stat_get_activity((SELECT pid FROM act_probe));
SELECT qx_stat_get_backend_dbid(i) = (SELECT oid FROM qx_database WHERE datname = current_database()) AS its_db,
       qx_stat_get_backend_userid(i) = (SELECT oid FROM qx_roles WHERE rolname = session_user) AS its_role,
       qx_stat_get_backend_activity(i) AS activity, qx_stat_get_backend_waiting(i) AS waiting,
       qx_stat_get_backend_activity_start(i) AS query_start, qx_stat_get_backend_xact_start(i) AS xact_start,
       qx_stat_get_backend_start(i) AS started,
       qx_stat_get_backend_client_addr(i) AS addr, qx_stat_get_backend_client_port(i) AS port
FROM qx_stat_get_backend_idset() i WHERE qx_stat_get_backend_pid(i) = (SELECT pid FROM act_probe);
RESET ROLE;
SELECT qx_terminate_backend(pid) FROM act_probe;

-- Query texts are kept up to 1023 bytes (the default size less the
-- terminator), cut before a character that does not fit whole: exactly
-- 1023 bytes, 1024 bytes, a two-byte character ending at byte 1023 and one
-- ending at byte 1024.
SELECT octet_length(query) AS len, right(query, 2) AS tail FROM qx_stat_get_activity(qx_backend_pid()) WHERE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' <> '';
SELECT octet_length(query) AS len, right(query, 2) AS tail FROM qx_stat_get_activity(qx_backend_pid()) WHERE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' <> '';
SELECT octet_length(query) AS len, right(query, 2) AS tail FROM qx_stat_get_activity(qx_backend_pid()) WHERE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxéxyz' <> '';
SELECT octet_length(query) AS len, right(query, 2) AS tail FROM qx_stat_get_activity(qx_backend_pid()) WHERE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxéxyz' <> '';

-- With tracking off the entry says so and shows no query.
SET track_activities = off;
SELECT state, query, state_change IS NOT NULL AS changed FROM qx_stat_get_activity(qx_backend_pid());
RESET track_activities;
SELECT state FROM qx_stat_get_activity(qx_backend_pid());

DROP TABLE act_probe;
DROP ROLE regress_act_viewer;
