/*
 * WAL senders and their shared slots.
 *
 * TODO(standin:replication): the WAL-sender control data and slots; until then it takes no shared memory.
 */
#include "corvex.h"

#include "replication/walsender.h"

Size WalSndShmemSize()
{
    return 0;
}

void WalSndShmemInit() {}

/* TODO(standin:walsender): waking the senders' latches; until WAL senders run, there is nobody to wake. */
void WalSndWakeup() {}

/* TODO(standin:replication): set when a replication connection starts its WAL sender. */
bool am_walsender = false;
