/*
 * Transaction state.
 *
 * TODO(standin:xact): transactions come with the transaction subsystem; until
 * then every caller runs at the top level and no transaction identifier is
 * ever assigned.
 */
#include "corvex.h"

#include "access/xact.h"
#include "utils/inval.h"

int GetCurrentTransactionNestLevel()
{
    return 1;
}

TransactionId GetTopTransactionIdIfAny()
{
    return InvalidTransactionId;
}

bool StandinTransactionInProgress = false;

bool IsTransactionState()
{
    return StandinTransactionInProgress;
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
    AcceptInvalidationMessages();
}

void CommitTransactionCommand()
{
    StandinTransactionInProgress = false;
}
