/*
 * The prepared-transaction table.
 *
 * TODO(standin:xact): the prepared-transaction table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/twophase.h"
#include "access/transam.h"
#include "storage/proc.h"

Size TwoPhaseShmemSize()
{
    return 0;
}

void TwoPhaseShmemInit() {}

/* TODO(standin:xact): fsync the prepared transactions' state files; none exist yet. */
void CheckPointTwoPhase(XLogRecPtr) {}

/*
 * TODO(standin:xact): the lookup through the prepared-transaction table
 * (with its one-entry cache); until then the dummy slots are searched for
 * the xid directly, entry i owning dummy slot i.
 */
int TwoPhaseGetDummyBackendId(TransactionId xid)
{
    for (int i = 0; i < max_prepared_xacts; i++)
        if (ProcGlobal->xactRecords[PreparedXactProcs[i].slotIndex].topXid == xid)
            return MaxBackends + 1 + i;
    elog(ERROR, "failed to find GlobalTransaction for xid %u", xid);
    return InvalidBackendId; /* not reached */
}

/* TODO(standin:xact): the state-file builder of PREPARE; until it exists no state file is being built. */
void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16, const void *, uint32)
{
    elog(ERROR, "no prepared-transaction state file is being built for record of resource manager %u", unsigned(rmid));
}

/* TODO(standin:xact): the scan of the prepared transactions' state files; no prepared transactions exist yet. */
TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
    if (xids_p != nullptr)
        *xids_p = nullptr;
    if (nxids_p != nullptr)
        *nxids_p = 0;
    return ShmemVariableCache->xidCounter;
}

/* TODO(standin:xact): restore the prepared transactions; no prepared transactions exist yet. */
void RecoverPreparedTransactions() {}

/*
 * TODO(standin:xact): the state files of prepared transactions; until
 * PREPARE TRANSACTION exists, no prepare record is ever written, so replay
 * meets none and there is no state file to remove.
 */
void RecreateTwoPhaseFile(TransactionId xid, void *, int)
{
    elog(PANIC, "cannot replay the prepare record of transaction %u: prepared transactions are not supported yet", xid);
}

void RemoveTwoPhaseFile(TransactionId, bool) {}
