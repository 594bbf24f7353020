--
-- advisory_lock: advisory locks on one 64-bit key or two 32-bit keys, as the
-- lock listing shows them
--
SELECT qx_advisory_lock(4294967297), qx_advisory_lock(-1), qx_advisory_lock(0, 5), qx_advisory_lock_shared(5);
SELECT locktype, database = (SELECT oid FROM qx_database WHERE datname = current_database()) AS here,
       relation, page, tuple, virtualxid, transactionid, classid, objid, objsubid, mode, granted, fastpath,
       pid = qx_backend_pid() AS mine
FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory' ORDER BY objid, objsubid;

-- The int8 key 5 and the pair (0, 5) are different locks.
SELECT qx_advisory_unlock(5);
SELECT qx_advisory_unlock(0, 5), qx_advisory_unlock_shared(5);
SELECT qx_advisory_unlock_shared(0, 5);
SELECT qx_advisory_unlock_all();
SELECT count(*) FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory';

-- Each hold is counted: two tries, two unlocks, then nothing is left to unlock.
SELECT qx_try_advisory_lock(7) AS first, qx_try_advisory_lock(7) AS second;
SELECT qx_advisory_unlock(7) AS first, qx_advisory_unlock(7) AS second;
SELECT qx_advisory_unlock(7) AS third;
SELECT qx_try_advisory_lock(1, 2), qx_try_advisory_lock_shared(1, 2), qx_try_advisory_lock_shared(8);

-- One entry holding ShareLock and ExclusiveLock gives two rows, in mode order.
SELECT qx_advisory_lock(9), qx_advisory_lock_shared(9);
-- (No ORDER BY: the listing's own order.)
SELECT classid, objid, objsubid, mode, granted FROM qx_lock_status()
WHERE pid = qx_backend_pid() AND locktype = 'advisory' AND objid = 9;
SELECT qx_advisory_unlock_all();
SELECT count(*) FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory';

-- Transaction-level locks go at the end of their transaction; no unlock reaches them.
BEGIN;
SELECT qx_advisory_xact_lock(11), qx_advisory_xact_lock_shared(12), qx_try_advisory_xact_lock(13),
       qx_try_advisory_xact_lock_shared(14), qx_advisory_xact_lock(1, 1), qx_advisory_xact_lock_shared(1, 2),
       qx_try_advisory_xact_lock(1, 3), qx_try_advisory_xact_lock_shared(1, 4);
SELECT classid, objid, objsubid, mode FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory' ORDER BY classid, objid;
SELECT qx_advisory_unlock(11);
COMMIT;
SELECT count(*) FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory';
BEGIN;
SELECT qx_advisory_xact_lock(11);
ROLLBACK;
SELECT count(*) FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'advisory';

-- A null key takes nothing.
SELECT qx_try_advisory_lock(NULL::int8) IS NULL AS strict, qx_advisory_unlock(NULL, 1) IS NULL AS strict_pair;

-- Relation and virtual-transaction locks of this transaction.
BEGIN;
CREATE TABLE al_t (a int4);
SELECT locktype, relation = 'al_t'::regclass AS al_t, mode, granted
FROM qx_lock_status() WHERE pid = qx_backend_pid() AND locktype = 'relation' AND relation = 'al_t'::regclass;
SELECT count(*) FROM qx_lock_status()
WHERE pid = qx_backend_pid() AND locktype = 'virtualxid' AND virtualxid = virtualtransaction AND mode = 'ExclusiveLock';
INSERT INTO al_t VALUES (1);
SELECT count(*) FROM qx_lock_status()
WHERE pid = qx_backend_pid() AND locktype = 'transactionid' AND transactionid = (SELECT xmin FROM al_t)
  AND relation IS NULL AND classid IS NULL AND mode = 'ExclusiveLock';
ROLLBACK;
