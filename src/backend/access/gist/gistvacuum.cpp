/*
 * GiST vacuum: removes the leaf tuples of dead table rows in a depth-first
 * walk that follows concurrent splits like a search, and reports all-zero
 * and deleted pages to the free-space map. Pages are never merged or
 * removed and downlinks are never narrowed.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/xlog.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"

namespace {

// One page still to be visited. The items form a linked stack whose head is the page being
// processed; new items go in right behind the head, which is removed once its page is done.
struct GistVacuumItem {
    // LSN of the parent at the time its downlinks were read, or zero for the root, which has no
    // parent.
    XLogRecPtr parentlsn;
    BlockNumber blkno;
    GistVacuumItem *next;
};

/* A split since the parent was read: the right sibling is visited right after this page. */
void pushStackIfSplited(Page page, GistVacuumItem *stack)
{
    GistPageOpaque opaque = GistPageGetOpaque(page);
    // If the parent was read at LSN 0/100 and the page has NSN 0/180, the split came later and the
    // downlink of the sibling was not seen. With NSN 0/80 the parent already had it, and following
    // the link would visit the sibling twice. The follow-right flag covers a split whose downlink
    // is not yet in the parent.
    if (stack->blkno != 0 && !XLogRecPtrIsInvalid(stack->parentlsn) &&
        (GistFollowRight(page) || XLByteLT(stack->parentlsn, opaque->nsn)) &&
        opaque->rightlink != InvalidBlockNumber) {
        auto *ptr = static_cast<GistVacuumItem *>(palloc(sizeof(GistVacuumItem)));
        ptr->blkno = opaque->rightlink;
        // The sibling inherits the parent's LSN, so if it was split as well, its own right
        // neighbour is found by the same test.
        ptr->parentlsn = stack->parentlsn;
        ptr->next = stack->next;
        stack->next = ptr;
    }
}

} // namespace

// May be called several times in one vacuum, each time with the previous result. The count of
// remaining tuples starts again at 0, while tuples_removed goes on adding up.
Datum gistbulkdelete(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_POINTER(2));
    void *callback_state = QX_GETARG_POINTER(3);
    Relation rel = info->index;

    if (stats == nullptr)
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));
    stats->estimated_count = false;
    stats->num_index_tuples = 0;

    auto *stack = static_cast<GistVacuumItem *>(palloc0(sizeof(GistVacuumItem)));
    stack->blkno = 0;

    while (stack != nullptr) {
        Buffer buffer = ReadBufferExtended(rel, MAIN_FORKNUM, stack->blkno, READ_NORMAL, info->strategy);
        // Inner pages are just read here, so a share lock is enough to find out the kind of page.
        LockBuffer(buffer, CONTENT_SHARE);
        gistcheckpage(rel, buffer);
        Page page = BufferGetPage(buffer);

        if (GistPageIsLeaf(page)) {
            // A share lock cannot be upgraded, so it is given up first. In the gap others may
            // change or split the page, which is why its kind is tested again and the tuples are
            // examined only afterwards.
            LockBuffer(buffer, CONTENT_UNLOCK);
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
            page = BufferGetPage(buffer);
            if (stack->blkno == 0 && !GistPageIsLeaf(page)) {
                /* The root was split meanwhile: read it again as an inner page. */
                UnlockReleaseBuffer(buffer);
                continue;
            }
            // This must wait for the exclusive lock, or a split that happened in the gap would be
            // missed together with the tuples it moved to the right.
            pushStackIfSplited(page, stack);

            // If the tuples at 2, 3 and 5 are dead, the array holds 2, 2 and 3, because each
            // removal shifts the later tuples down by one. The entries are therefore valid only
            // when applied in this order, here and in replay.
            OffsetNumber todelete[GIST_MAX_PAGE_TUPLES];
            int ntodelete = 0;
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
                IndexTuple idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
                if (callback(&idxtuple->t_tid, callback_state)) {
                    /* Offsets as they will be after the earlier ones are gone. */
                    todelete[ntodelete] = OffsetNumber(i - ntodelete);
                    ntodelete++;
                    stats->tuples_removed += 1;
                } else {
                    stats->num_index_tuples += 1;
                }
            }

            if (ntodelete > 0) {
                // From the first change to the stamp nothing may fail halfway: an error would
                // leave a changed page in shared memory without its log record. The guard lasts
                // until the end of the block.
                CritSectionGuard crit;
                MarkBufferDirty(buffer);
                for (int i = 0; i < ntodelete; i++)
                    PageIndexTupleDelete(page, todelete[i]);
                // Replay sets the same flag on a leaf when the record carries deletions.
                GistMarkTuplesDeleted(page);
                XLogRecPtr recptr;
                if (RelationNeedsWAL(rel))
                    recptr = gistXLogUpdate(rel->rd_node, buffer, todelete, ntodelete, nullptr, 0, InvalidBuffer);
                else
                    recptr = GetXLogRecPtrForTemp();
                gistStampPage(page, recptr);
            }
        } else {
            pushStackIfSplited(page, stack);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
                IndexTuple idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
                auto *ptr = static_cast<GistVacuumItem *>(palloc(sizeof(GistVacuumItem)));
                ptr->blkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);
                // The LSN is read under the same lock as the downlinks, so it tells exactly which
                // splits they already reflect.
                ptr->parentlsn = PageGetLSN(page);
                // Each child goes directly behind the current item, so the last downlink is
                // visited first and a right sibling pushed above comes after all of them.
                ptr->next = stack->next;
                stack->next = ptr;
                if (GistTupleIsInvalid(idxtuple))
                    ereport(LOG, (errmsg("index \"%s\" contains an inner tuple marked as invalid",
                                         RelationGetRelationName(rel)),
                                  errdetail("This is caused by an incomplete page split at crash recovery before "
                                            "upgrading to Corvex 9.1."),
                                  errhint("Please REINDEX it.")));
            }
        }

        // The page is released before the next one is read, so the walk holds one lock at a time
        // and the delay below happens with none.
        UnlockReleaseBuffer(buffer);
        GistVacuumItem *ptr = stack->next;
        pfree(stack);
        stack = ptr;
        vacuum_delay_point();
    }
    QX_RETURN_POINTER(stats);
}

// Runs after the deletions, or alone if there were none to make. It returns the statistics and
// refills the free-space map from a scan of the pages in physical order.
Datum gistvacuumcleanup(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    Relation rel = info->index;

    if (info->analyze_only)
        QX_RETURN_POINTER(stats);

    // No bulk deletion has run, so no tuples were counted. The row count of the table is used
    // instead, with its mark of being an estimate.
    if (stats == nullptr) {
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));
        stats->estimated_count = info->estimated_count;
        stats->num_index_tuples = info->num_heap_tuples;
    }

    // Other backends cannot extend a local index, so the lock is needed just for shared ones. It
    // keeps the length from being read in the middle of an extension.
    bool needLock = !gistRelationIsLocal(rel);
    if (needLock)
        LockRelationForExtension(rel, ExclusiveLock);
    BlockNumber npages = RelationGetNumberOfBlocks(rel);
    if (needLock)
        UnlockRelationForExtension(rel, ExclusiveLock);

    BlockNumber totFreePages = 0;
    // Block 0 is the root and is never offered for reuse.
    for (BlockNumber blkno = 1; blkno < npages; blkno++) {
        vacuum_delay_point();
        Buffer buffer = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, info->strategy);
        LockBuffer(buffer, CONTENT_SHARE);
        Page page = BufferGetPage(buffer);
        // An all-zero page has no special space, so it has to be recognised before the deleted
        // flag is read. gistNewBuffer repeats both tests before it reuses a recorded page.
        if (PageIsNew(page) || GistPageIsDeleted(page)) {
            totFreePages++;
            RecordFreeIndexPage(rel, blkno);
        }
        UnlockReleaseBuffer(buffer);
    }

    // Brings the upper levels of the map up to date, so that searches can find the pages recorded
    // above.
    IndexFreeSpaceMapVacuum(rel);
    stats->pages_free = totFreePages;
    if (needLock)
        LockRelationForExtension(rel, ExclusiveLock);
    // The index may have grown during the scan, so the length is read again. Pages added since
    // then are counted here but were not examined.
    stats->num_pages = RelationGetNumberOfBlocks(rel);
    if (needLock)
        UnlockRelationForExtension(rel, ExclusiveLock);
    QX_RETURN_POINTER(stats);
}
