/*
 * Transaction state.
 *
 * TODO(standin:xact): transactions come with the transaction subsystem; until
 * then every caller runs at the top level and no transaction identifier is
 * ever assigned.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "utils/inval.h"

int StandinTransactionNestLevel = 1;

int GetCurrentTransactionNestLevel()
{
    return StandinTransactionNestLevel;
}

SubTransactionId GetCurrentSubTransactionId()
{
    /* TODO(standin:xact): the subtransaction stack's current id once subtransactions exist. */
    return TopSubTransactionId;
}

/* TODO(standin:xact): until transactions exist, the xid this process publishes in its slot, if any. */
TransactionId GetTopTransactionIdIfAny()
{
    return MyQxXact != nullptr ? MyQxXact->topXid : InvalidTransactionId;
}

TransactionId GetCurrentTransactionIdIfAny()
{
    return GetTopTransactionIdIfAny();
}

bool StandinTransactionInProgress = false;

/* TODO(standin:xact): true while the transaction block has failed and awaits ROLLBACK. */
bool IsAbortedTransactionBlockState()
{
    return false;
}

bool IsTransactionState()
{
    return StandinTransactionInProgress;
}

namespace {
TimestampMicros xactStartTimestamp = 0;
}

/*
 * TODO(standin:xact): the transaction state machine; until then a command's
 * transaction only marks itself in progress and accepts invalidations at
 * its start.
 */
bool IsTransactionOrTransactionBlock()
{
    return StandinTransactionInProgress;
}

void StartTransactionCommand()
{
    StandinTransactionInProgress = true;
    xactStartTimestamp = GetCurrentTimestamp();
    AcceptInvalidationMessages();
}

void CommitTransactionCommand()
{
    StandinTransactionInProgress = false;
}

TimestampMicros GetCurrentTransactionStartTimestamp()
{
    /*
     * TODO(standin:xact): the time StartTransaction stamped; outside a
     * command's transaction, the time of the first request.
     */
    if (xactStartTimestamp == 0)
        xactStartTimestamp = GetCurrentTimestamp();
    return xactStartTimestamp;
}

TimestampMicros GetCurrentStatementStartTimestamp()
{
    /* TODO(standin:xact): the time the current client statement began. */
    return GetCurrentTransactionStartTimestamp();
}

bool MyXactAccessedTempRel = false;

TransactionId GetCurrentTransactionId()
{
    /*
     * TODO(standin:xact): the transaction state's own xid assignment (with
     * subtransactions and the assignment record); until then the top-level
     * xid this process publishes in its slot, assigned on first use with the
     * lock that others wait on.
     */
    Assert(MyQxXact != nullptr);
    if (!TransactionIdIsValid(MyQxXact->topXid))
        XactLockTableInsert(GetNewTransactionId(false));
    return MyQxXact->topXid;
}

CommandId StandinCurrentCommandId = FirstCommandId;

CommandId GetCurrentCommandId(bool)
{
    return StandinCurrentCommandId;
}

bool TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    /*
     * TODO(standin:xact): the transaction state stack with its committed
     * children; until then the xids this process publishes in its slot.
     */
    if (xid < 3 || MyQxXact == nullptr)
        return false;
    if (MyQxXact->topXid == xid)
        return true;
    if (MyProc == nullptr)
        return false;
    for (int i = 0; i < MyQxXact->subxidCount; i++)
        if (MyProc->subxidCache[i] == xid)
            return true;
    return false;
}

/*
 * TODO(standin:xact): replay and description of Transaction records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void xact_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "xact_redo: replay of Transaction records is not implemented");
}

void xact_desc(StringInfo, uint8, char *)
{
}
