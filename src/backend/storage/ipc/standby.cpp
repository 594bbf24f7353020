/*
 * Hot standby support and the replay of its WAL records.
 */
#include "corvex.h"

#include "storage/standby.h"

#include "port/sysutil.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"

/*
 * TODO(standin:standby): replay and description of Standby records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void standby_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "standby_redo: replay of Standby records is not implemented");
}

void standby_desc(StringInfo, uint8, char *)
{
}

/* TODO(standin:standby): write the running-transactions and lock records; until then nothing is logged. */
void LogStandbySnapshot(TransactionId *) {}

/*
 * TODO(standin:standby): conflict resolution with standby queries, built with
 * hot standby; until then no query runs during replay, so nothing conflicts.
 */
void ResolveRecoveryConflictWithSnapshot(TransactionId, RelFileNode)
{
}

/* Cancels the database's sessions and waits until none is left. */
void ResolveRecoveryConflictWithDatabase(Oid dbid)
{
    while (CountDBBackends(dbid) > 0) {
        CancelDBBackends(dbid, PSC_CONFLICT_DATABASE, true);
        qx_usleep(10000);
    }
}

/* TODO(standin:standby): the recovery lock list; until replay takes locks, none to release. */
void StandbyReleaseLockTree(TransactionId, int, const TransactionId *) {}
