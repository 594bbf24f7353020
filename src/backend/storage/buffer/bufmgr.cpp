/*
 * Buffer pins.
 *
 * TODO(standin:bufmgr): the shared buffer pool (pin counts, buffer headers
 * in shared memory) replaces this; no buffer exists yet, so a release only
 * takes the pin off the current resource owner.
 */
#include "corvex.h"

#include "storage/bufmgr.h"
#include "utils/resowner.h"

void ReleaseBuffer(Buffer buffer)
{
    ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
}

StandinBufferEntry StandinBuffers[STANDIN_BUFFER_COUNT + 1];

/* TODO(standin:bufmgr): the buffer descriptors answer once the pool exists. */
Page BufferGetPage(Buffer buffer)
{
    if (buffer <= 0 || buffer > STANDIN_BUFFER_COUNT || StandinBuffers[buffer].page == nullptr)
        elog(ERROR, "bad buffer ID: %d", buffer);
    return StandinBuffers[buffer].page;
}

void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkNumber *forknum, BlockNumber *blknum)
{
    (void) BufferGetPage(buffer);
    *rnode = StandinBuffers[buffer].rnode;
    *forknum = StandinBuffers[buffer].fork;
    *blknum = StandinBuffers[buffer].block;
}

void PrintBufferLeakWarning(Buffer buffer)
{
    /* TODO(standin:bufmgr): the relation, block, flags and count come from the buffer header. */
    ereport(WARNING, (errmsg("buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)",
                             buffer - 1, "?", 0u, 0u, 0u, 1)));
}

void DropRelFileNodeBuffers(SmgrKey, ForkNumber, BlockNumber)
{
    /* TODO(standin:bufmgr): no buffer holds a page until the pool exists. */
}

void DropRelFileNodeAllBuffers(SmgrKey)
{
    /* TODO(standin:bufmgr): no buffer holds a page until the pool exists. */
}
