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

/* TODO(standin:replication): the receiver's state from shared memory; none ever runs yet. */
bool WalRcvInProgress()
{
    return false;
}

/* TODO(standin:replication): start a receiver through the supervisor. */
void RequestXLogStreaming(XLogRecPtr, const char *) {}

/* TODO(standin:replication): the receiver's shared write position. */
XLogRecPtr GetWalRcvWriteRecPtr(XLogRecPtr *latestChunkStart)
{
    *latestChunkStart = {0, 0};
    return {0, 0};
}
