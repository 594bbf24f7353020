/*
 * Transaction state.
 *
 * TODO(standin:xact): transactions come with the transaction subsystem; until
 * then every caller runs at the top level and no transaction identifier is
 * ever assigned.
 */
#include "corvex.h"

#include "access/xact.h"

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
