/*
 * Transaction state.
 *
 * TODO(standin): transactions come with the transaction subsystem; until
 * then no transaction identifier is ever assigned.
 */
#include "corvex.h"

#include "access/xact.h"

TransactionId GetTopTransactionIdIfAny()
{
    return InvalidTransactionId;
}
