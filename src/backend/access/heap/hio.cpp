/*
 * Choosing the page for a new heap tuple: the last page used, the
 * free-space map, the last page, and finally a new page.
 */
#include "corvex.h"

#include "access/hio.h"
#include "access/reloptions.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"

namespace {

BlockNumber RelationGetTargetBlock(Relation relation)
{
    return relation->rd_smgr != nullptr ? relation->rd_smgr->targetBlock : InvalidBlockNumber;
}

void RelationSetTargetBlock(Relation relation, BlockNumber block)
{
    RelationOpenSmgr(relation)->targetBlock = block;
}

/*
 * With both buffers locked, pins the map page of each all-visible one; the
 * locks are dropped for the pinning (it may do I/O) and taken again.
 */
void GetVisibilityMapPins(Relation relation, Buffer buffer1, Buffer buffer2, BlockNumber block1,
                          BlockNumber block2, Buffer *vmbuffer1, Buffer *vmbuffer2)
{
    Assert(BufferIsValid(buffer1));
    Assert(buffer2 == InvalidBuffer || buffer1 <= buffer2);
    for (;;) {
        bool need1 = PageIsAllVisible(BufferGetPage(buffer1)) && !visibilitymap_pin_ok(block1, *vmbuffer1);
        bool need2 = buffer2 != InvalidBuffer && PageIsAllVisible(BufferGetPage(buffer2)) &&
                     !visibilitymap_pin_ok(block2, *vmbuffer2);
        if (!need1 && !need2)
            return;

        LockBuffer(buffer1, CONTENT_UNLOCK);
        if (buffer2 != InvalidBuffer && buffer2 != buffer1)
            LockBuffer(buffer2, CONTENT_UNLOCK);
        if (need1)
            visibilitymap_pin(relation, block1, vmbuffer1);
        if (need2)
            visibilitymap_pin(relation, block2, vmbuffer2);
        /*
         * Back in ascending block order, as every holder of two heap pages
         * takes them: buffer 1 is the lower buffer number, which says nothing
         * of its block, and the other order could deadlock with a backend
         * that locks the lower block first.
         */
        bool two = buffer2 != InvalidBuffer && buffer2 != buffer1;
        if (two && block2 < block1)
            LockBuffer(buffer2, CONTENT_EXCLUSIVE);
        LockBuffer(buffer1, CONTENT_EXCLUSIVE);
        if (two && block2 > block1)
            LockBuffer(buffer2, CONTENT_EXCLUSIVE);

        /* The page that needed no pin may have become all-visible while unlocked. */
        if (buffer2 == InvalidBuffer || buffer1 == buffer2 || (need1 && need2))
            return;
    }
}

/* A relation only this backend can see needs no extension lock. */
bool relation_is_local(Relation relation)
{
    return RelationUsesLocalBuffers(relation) || relation->rd_createSubid != InvalidSubTransactionId;
}

} // namespace

void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple)
{
    (void) relation;
    Page page = BufferGetPage(buffer);
    OffsetNumber offnum = PageAddItem(page, tuple->t_data, tuple->t_len, InvalidOffsetNumber, false, true);
    if (offnum == InvalidOffsetNumber)
        elog(PANIC, "failed to add tuple to page");
    ItemPointerSet(&tuple->t_self, BufferGetBlockNumber(buffer), offnum);
    auto *item = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, offnum)));
    item->t_ctid = tuple->t_self;
}

Buffer ReadBufferBI(Relation relation, BlockNumber targetBlock, BulkInsertState bistate)
{
    if (bistate == nullptr)
        return ReadBuffer(relation, targetBlock);

    if (bistate->current_buf != InvalidBuffer) {
        if (targetBlock != P_NEW && BufferGetBlockNumber(bistate->current_buf) == targetBlock) {
            IncrBufferRefCount(bistate->current_buf);
            return bistate->current_buf;
        }
        ReleaseBuffer(bistate->current_buf);
        bistate->current_buf = InvalidBuffer;
    }
    Buffer buffer = ReadBufferExtended(relation, MAIN_FORKNUM, targetBlock, READ_NORMAL, bistate->strategy);
    IncrBufferRefCount(buffer);
    bistate->current_buf = buffer;
    return buffer;
}

Buffer RelationGetLaterBufferForUpdate(Relation relation, Size len, BlockNumber oldBlock, BulkInsertState bistate,
                                       Buffer *vmbuffer, bool *pinned)
{
    *pinned = false;
    len = MAXALIGN(len);
    Size saveFreeSpace = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);
    if (len + saveFreeSpace > MaxHeapTupleSize)
        return InvalidBuffer;
    /* A kept page is used under the state's own pin: nothing can let go of it before the caller is done. */
    Buffer kept = bistate != nullptr ? bistate->current_buf : InvalidBuffer;
    BlockNumber targetBlock = kept != InvalidBuffer ? BufferGetBlockNumber(kept) : RelationGetTargetBlock(relation);
    /* Locking a page before the old one while holding it would break the block order. */
    if (targetBlock == InvalidBlockNumber || targetBlock <= oldBlock)
        return InvalidBuffer;

    /* A state keeping no page yet takes this one, as for any other new tuple. */
    Buffer buffer = kept != InvalidBuffer ? kept : ReadBufferBI(relation, targetBlock, bistate);
    Page page = BufferGetPage(buffer);
    /* Pinning a map page may read it: not while holding the old page's lock. */
    if (PageIsAllVisible(page) && !visibilitymap_pin_ok(targetBlock, *vmbuffer)) {
        if (kept == InvalidBuffer)
            ReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    /* Never waited for with the old page held: whatever holds it then may be waiting for the old page itself. */
    if (!ConditionalLockBuffer(buffer)) {
        if (kept == InvalidBuffer)
            ReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    if ((PageIsAllVisible(page) && !visibilitymap_pin_ok(targetBlock, *vmbuffer)) ||
        len + saveFreeSpace > PageGetHeapFreeSpace(page)) {
        LockBuffer(buffer, CONTENT_UNLOCK);
        if (kept == InvalidBuffer)
            ReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    RelationSetTargetBlock(relation, targetBlock);
    *pinned = kept == InvalidBuffer;
    return buffer;
}

Buffer RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, int options,
                                 BulkInsertState bistate, Buffer *vmbuffer, Buffer *vmbuffer_other)
{
    bool use_fsm = !(options & HEAP_INSERT_SKIP_FSM);
    len = MAXALIGN(len);
    if (len > MaxHeapTupleSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("row is too big: size %lu, maximum size %lu", (unsigned long) len,
                               (unsigned long) MaxHeapTupleSize)));

    Size saveFreeSpace = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);
    BlockNumber otherBlock = otherBuffer != InvalidBuffer ? BufferGetBlockNumber(otherBuffer) : InvalidBlockNumber;

    BlockNumber targetBlock = InvalidBlockNumber;
    if (len + saveFreeSpace <= MaxHeapTupleSize) {
        if (bistate != nullptr && bistate->current_buf != InvalidBuffer)
            targetBlock = BufferGetBlockNumber(bistate->current_buf);
        else
            targetBlock = RelationGetTargetBlock(relation);
        if (targetBlock == InvalidBlockNumber && use_fsm) {
            targetBlock = GetPageWithFreeSpace(relation, len + saveFreeSpace);
            if (targetBlock == InvalidBlockNumber) {
                BlockNumber nblocks = RelationGetNumberOfBlocks(relation);
                if (nblocks > 0)
                    targetBlock = nblocks - 1;
            }
        }
    }

    Buffer buffer = InvalidBuffer;
    while (targetBlock != InvalidBlockNumber) {
        if (otherBuffer == InvalidBuffer) {
            buffer = ReadBufferBI(relation, targetBlock, bistate);
            if (PageIsAllVisible(BufferGetPage(buffer)))
                visibilitymap_pin(relation, targetBlock, vmbuffer);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
        } else if (otherBlock == targetBlock) {
            buffer = otherBuffer;
            if (PageIsAllVisible(BufferGetPage(buffer)))
                visibilitymap_pin(relation, targetBlock, vmbuffer);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
        } else if (otherBlock < targetBlock) {
            buffer = ReadBufferBI(relation, targetBlock, bistate);
            if (PageIsAllVisible(BufferGetPage(buffer)))
                visibilitymap_pin(relation, targetBlock, vmbuffer);
            LockBuffer(otherBuffer, CONTENT_EXCLUSIVE);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
        } else {
            buffer = ReadBufferBI(relation, targetBlock, bistate);
            if (PageIsAllVisible(BufferGetPage(buffer)))
                visibilitymap_pin(relation, targetBlock, vmbuffer);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
            LockBuffer(otherBuffer, CONTENT_EXCLUSIVE);
        }

        if (otherBuffer == InvalidBuffer || buffer <= otherBuffer)
            GetVisibilityMapPins(relation, buffer, otherBuffer, targetBlock, otherBlock, vmbuffer, vmbuffer_other);
        else
            GetVisibilityMapPins(relation, otherBuffer, buffer, otherBlock, targetBlock, vmbuffer_other, vmbuffer);

        Size pageFreeSpace = PageGetHeapFreeSpace(BufferGetPage(buffer));
        if (len + saveFreeSpace <= pageFreeSpace) {
            RelationSetTargetBlock(relation, targetBlock);
            return buffer;
        }

        LockBuffer(buffer, CONTENT_UNLOCK);
        if (otherBuffer == InvalidBuffer) {
            ReleaseBuffer(buffer);
        } else if (otherBlock != targetBlock) {
            LockBuffer(otherBuffer, CONTENT_UNLOCK);
            ReleaseBuffer(buffer);
        }
        if (!use_fsm)
            break;
        targetBlock = RecordAndGetPageWithFreeSpace(relation, targetBlock, pageFreeSpace, len + saveFreeSpace);
    }

    bool needLock = !relation_is_local(relation);
    if (needLock)
        LockRelationForExtension(relation, ExclusiveLock);
    buffer = ReadBufferBI(relation, P_NEW, bistate);
    /* The other page always lies before the new last page. */
    if (otherBuffer != InvalidBuffer)
        LockBuffer(otherBuffer, CONTENT_EXCLUSIVE);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    if (needLock)
        UnlockRelationForExtension(relation, ExclusiveLock);

    Page page = BufferGetPage(buffer);
    if (!PageIsNew(page))
        elog(ERROR, "page %u of relation \"%s\" should be empty but is not", BufferGetBlockNumber(buffer),
             RelationGetRelationName(relation));
    /* The buffer manager zero-filled the new block's buffer. */
    PageInitZeroed(page, 0);
    if (len > PageGetHeapFreeSpace(page))
        elog(PANIC, "tuple is too big: size %lu", (unsigned long) len);

    RelationSetTargetBlock(relation, BufferGetBlockNumber(buffer));
    return buffer;
}
