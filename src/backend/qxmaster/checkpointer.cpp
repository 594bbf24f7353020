/*
 * The checkpointer process and its fsync-request queue.
 *
 * TODO(standin:qxmaster): the checkpointer's shared data and request queue; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "storage/smgr.h"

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

void RequestCheckpoint(int flags)
{
    if (!IsUnderQxmaster) {
        /* A stand-alone backend has no checkpointer: it does the work itself, at once. */
        CreateCheckPoint(flags | CKPT_IMMEDIATE);
        smgrcloseall();
        return;
    }
    /* TODO(standin:checkpointer): signal the checkpointer and wait for it once it runs under the supervisor. */
    ereport((flags & CKPT_WAIT) ? ERROR : LOG, (errmsg("could not request checkpoint because checkpointer not running")));
}
