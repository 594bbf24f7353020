// Marks every page of a table all-visible, for tests and benchmarks of the
// index-only scan's all-visible path.
#pragma once

#include "corvex.h"

#include "access/visibilitymap.h"
#include "access/xact.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"

// TODO(standin:vacuum): VACUUM sets these bits once it is built; until then no SQL reaches the
// index-only scan's all-visible path, and this stands in for it. The caller holds a lock on rel
// and knows every row of it is visible to every transaction.
inline void mark_all_visible(Relation rel)
{
    Buffer vmbuf = InvalidBuffer;
    for (BlockNumber blk = 0; blk < RelationGetNumberOfBlocks(rel); blk++) {
        visibilitymap_pin(rel, blk, &vmbuf);
        Buffer buf = ReadBuffer(rel, blk);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        PageSetAllVisible(BufferGetPage(buf));
        MarkBufferDirty(buf);
        visibilitymap_set(rel, blk, XLogRecPtr{0, 0}, vmbuf, InvalidTransactionId);
        UnlockReleaseBuffer(buf);
    }
    if (vmbuf != InvalidBuffer)
        ReleaseBuffer(vmbuf);
}
