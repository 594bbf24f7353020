/*
 * The prepared-transaction table.
 *
 * TODO(standin:xact): the prepared-transaction table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/twophase.h"

Size TwoPhaseShmemSize()
{
    return 0;
}

void TwoPhaseShmemInit() {}

/* TODO(standin:xact): fsync the prepared transactions' state files; none exist yet. */
void CheckPointTwoPhase(XLogRecPtr) {}
