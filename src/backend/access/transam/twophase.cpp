/*
 * The prepared-transaction table.
 *
 * TODO(standin:xact): the prepared-transaction table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/twophase.h"
#include "access/transam.h"

Size TwoPhaseShmemSize()
{
    return 0;
}

void TwoPhaseShmemInit() {}

/* TODO(standin:xact): fsync the prepared transactions' state files; none exist yet. */
void CheckPointTwoPhase(XLogRecPtr) {}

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
