/*
 * The checkpointer process and its fsync-request queue.
 *
 * TODO(standin:qxmaster): the checkpointer's shared data and request queue; until then it takes no shared memory.
 */
#include "corvex.h"

#include "qxmaster/bgwriter.h"

Size CheckpointerShmemSize()
{
    return 0;
}

void CheckpointerShmemInit() {}

void CheckpointWriteDelay(int, double)
{
    /*
     * TODO(standin:checkpointer): in the checkpointer, absorb fsync requests and
     * sleep while the checkpoint is ahead of its schedule; every other process
     * returns at once, and no checkpointer runs yet.
     */
}
