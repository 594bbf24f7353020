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

/*
 * TODO(standin:bufmgr): the descriptor's permanent flag and the hint-dirty
 * marking; until then local buffers (negative numbers) are the temporary
 * ones and a hint only counts.
 */
int64 StandinHintDirtyCount = 0;

bool BufferIsPermanent(Buffer buffer)
{
    return buffer > 0;
}

void SetBufferCommitInfoNeedsSave(Buffer)
{
    StandinHintDirtyCount++;
}
