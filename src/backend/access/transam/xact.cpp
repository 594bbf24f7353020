/*
 * Transaction state.
 *
 * TODO(standin): transactions come with the transaction subsystem; until
 * then every caller runs at the top level.
 */
#include "corvex.h"

#include "access/xact.h"

int GetCurrentTransactionNestLevel()
{
    return 1;
}
