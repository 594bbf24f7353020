/*
 * The WAL receiver's shared state, as the start-up process drives it.
 *
 * TODO(standin:replication): the WAL-receiver control data; until then it takes no shared memory.
 */
#include "corvex.h"

#include "replication/walreceiver.h"

Size WalRcvShmemSize()
{
    return 0;
}

void WalRcvShmemInit() {}

/* TODO(standin:replication): signal the receiver and wait; none ever runs yet. */
void ShutdownWalRcv() {}
