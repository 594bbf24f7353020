/*
 * SP-GiST vacuum: one pass over the pages in physical order. Leaf tuples
 * of dead rows go, chain heads keep their offsets (a downlink names them),
 * redirects no running transaction can still follow become placeholders,
 * and trailing placeholders are removed. Redirects made since the pass
 * began may stand for tuples moved onto pages already read: they are
 * followed through the pending list.
 */
#include "corvex.h"

#include "access/genam.h"
#include "miscadmin.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xact.h"
#include "commands/vacuum.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"

namespace {

// Removes index entries of dead rows and recycles emptied pages. spgbulkdelete and
// spgvacuumcleanup fill a SpGistVacuumState and run spgvacuumscan, which hands each block to
// spgvacuumpage; that locks the page and picks the routine for its kind. Recent redirects found on
// leaf pages go on a pending list, which spgprocesspending works off before the next block, so
// that moved tuples are checked as well. The routines that change tuples alter the locked page,
// log the change if the index needs WAL, and stamp the page with the resulting position.
struct SpGistPendingItem {
    ItemPointerData tid;
    // Finished entries stay listed until the whole list is cleared, so spgAddPendingTID can
    // recognise a target that was already followed.
    bool done;
    SpGistPendingItem *next;
};

struct SpGistVacuumState {
    IndexVacuumParams *info;
    IndexVacuumResult *stats;
    // Tells from a heap pointer whether the entry's row is dead.
    IndexBulkDeleteCallback callback;
    void *callbackState;
    SpGistState state;
    SpGistPendingItem *pendingList;
    TransactionId scanXmin;
};

template <typename T> T *itemAt(Page page, OffsetNumber off)
{
    return reinterpret_cast<T *>(PageGetItem(page, PageGetItemId(page, off)));
}

// Appends at the tail, so a loop walking the list also reaches entries added while it runs. A
// target already listed, done or not, is not added again, which keeps links from being followed in
// circles.
void spgAddPendingTID(SpGistVacuumState *bds, const ItemPointerData *tid)
{
    SpGistPendingItem **link = &bds->pendingList;
    for (SpGistPendingItem *p = bds->pendingList; p != nullptr; p = p->next) {
        if (ItemPointerEquals(tid, &p->tid))
            return;
        link = &p->next;
    }
    auto *item = static_cast<SpGistPendingItem *>(palloc(sizeof(SpGistPendingItem)));
    item->tid = *tid;
    item->done = false;
    item->next = nullptr;
    *link = item;
}

void clearPendingList(SpGistVacuumState *bds)
{
    SpGistPendingItem *p = bds->pendingList;
    while (p != nullptr) {
        SpGistPendingItem *next = p->next;
        pfree(p);
        p = next;
    }
    bds->pendingList = nullptr;
}

void stampDirty(Relation index, Buffer buffer, XLogRecPtr recptr)
{
    (void) index;
    MarkBufferDirty(buffer);
    spgStampPage(BufferGetPage(buffer), recptr);
}

// The first loop asks the callback about live tuples and notes who points at whom, the second
// walks each chain and plans the changes, and the rest applies the plan to the page and the WAL
// record. With forPending set, survivors are not counted, so a visit through the pending list adds
// nothing to num_index_tuples.
void vacuumLeafPage(SpGistVacuumState *bds, Relation index, Buffer buffer, bool forPending)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber max = PageGetMaxOffsetNumber(page);
    // Both arrays are indexed by offset, which starts at 1, hence max + 1 entries.
    // InvalidOffsetNumber is 0, so palloc0 leaves every tuple without a predecessor.
    auto *predecessor = static_cast<OffsetNumber *>(palloc0(sizeof(OffsetNumber) * (max + 1)));
    auto *deletable = static_cast<bool *>(palloc0(sizeof(bool) * (max + 1)));
    int nDeletable = 0;

    for (OffsetNumber i = FirstOffsetNumber; i <= max; i++) {
        SpGistLeafTuple lt = itemAt<SpGistLeafTupleData>(page, i);
        if (lt->state() == SPG_TUPLE_LIVE) {
            if (bds->callback(&lt->heapPtr, bds->callbackState)) {
                bds->stats->tuples_removed += 1;
                deletable[i] = true;
                nDeletable++;
            } else if (!forPending) {
                bds->stats->num_index_tuples += 1;
            }
            if (lt->nextOffset != InvalidOffsetNumber) {
                // A link must stay within the page, and no tuple may have two predecessors;
                // otherwise the chain walk could reach the same tuples from two heads and plan
                // them twice.
                if (lt->nextOffset < FirstOffsetNumber || lt->nextOffset > max ||
                    predecessor[lt->nextOffset] != InvalidOffsetNumber)
                    elog(ERROR, "inconsistent tuple chain links in page %u of index \"%s\"",
                         BufferGetBlockNumber(buffer), RelationGetRelationName(index));
                predecessor[lt->nextOffset] = i;
            }
        } else if (lt->state() == SPG_TUPLE_REDIRECT) {
            auto *dt = reinterpret_cast<SpGistDeadTuple>(lt);
            // With a scanXmin of 1000, a redirect made by transaction 1000 or 1005 is followed,
            // while one made by 990 is not.
            if (TransactionIdFollowsOrEquals(dt->xid, bds->scanXmin))
                spgAddPendingTID(bds, &dt->pointer);
        }
    }
    // Pending targets have been collected by now, so leaving early loses none of them.
    if (nDeletable == 0)
        return;

    auto *toDead = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    auto *toPlaceholder = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    auto *moveSrc = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    auto *moveDest = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    auto *chainSrc = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    auto *chainDest = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    int nDead = 0, nPlaceholder = 0, nMove = 0, nChain = 0;

    for (OffsetNumber i = FirstOffsetNumber; i <= max; i++) {
        SpGistLeafTuple head = itemAt<SpGistLeafTupleData>(page, i);
        if (head->state() != SPG_TUPLE_LIVE || predecessor[i] != InvalidOffsetNumber)
            continue;
        // prevLive is the offset the latest survivor will have after the moves, or invalid while
        // there is none. Take the chain 2, 5, 7, 9 with 2 and 5 dead: 5 becomes a placeholder, 7
        // moves to 2, and 9 needs no new link because the moved tuple already names it.
        OffsetNumber prevLive = deletable[i] ? InvalidOffsetNumber : i;
        bool interveningDeletable = false;
        OffsetNumber j = head->nextOffset;
        while (j != InvalidOffsetNumber) {
            SpGistLeafTuple lt = itemAt<SpGistLeafTupleData>(page, j);
            if (lt->state() != SPG_TUPLE_LIVE)
                elog(ERROR, "unexpected SPGiST tuple state: %d", int(lt->state()));
            if (deletable[j]) {
                toPlaceholder[nPlaceholder++] = j;
                interveningDeletable = true;
            } else if (prevLive == InvalidOffsetNumber) {
                /* The first survivor takes the head's place. */
                moveSrc[nMove] = j;
                moveDest[nMove] = i;
                nMove++;
                prevLive = i;
                interveningDeletable = false;
            } else {
                // A link is rewritten only where dead tuples were skipped. In the chain 3, 6, 8
                // with 6 dead, the pair 3 and 8 is recorded; with 8 dead as well, the code after
                // the loop ends the chain at 3.
                if (interveningDeletable) {
                    chainSrc[nChain] = prevLive;
                    chainDest[nChain] = j;
                    nChain++;
                }
                prevLive = j;
                interveningDeletable = false;
            }
            j = lt->nextOffset;
        }
        // No survivor can take over the head's offset, so the head stays there as a dead tuple
        // instead of becoming a placeholder that could be reused or removed.
        if (prevLive == InvalidOffsetNumber) {
            toDead[nDead++] = i;
        } else if (interveningDeletable) {
            chainSrc[nChain] = prevLive;
            chainDest[nChain] = InvalidOffsetNumber;
            nChain++;
        }
    }
    // A deletable head turns dead or is swapped out for a survivor, and any other deletable tuple
    // becomes a placeholder. For the chain 2, 5, 7, 9 above that gives 2 = 0 + 1 + 1. The test
    // runs before the page is touched.
    if (nDeletable != nDead + nPlaceholder + nMove)
        elog(ERROR, "inconsistent counts of deletable tuples");

    SpGistVacuumLeafRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.block = BufferGetBlockNumber(buffer);
    xlrec.toDeadCount = uint16(nDead);
    xlrec.toPlaceholderCount = uint16(nPlaceholder);
    xlrec.moveCount = uint16(nMove);
    xlrec.chainCount = uint16(nChain);
    xlrec.state = spgWalState(&bds->state);

    CritSectionGuard crit;
    spgPageIndexMultiDelete(&bds->state, page, toDead, nDead, SPG_TUPLE_DEAD, SPG_TUPLE_DEAD, InvalidBlockNumber,
                            InvalidOffsetNumber);
    spgPageIndexMultiDelete(&bds->state, page, toPlaceholder, nPlaceholder, SPG_TUPLE_PLACEHOLDER,
                            SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
    /* Swapping line pointers moves no tuple data, so it cannot run out of room. */
    for (int k = 0; k < nMove; k++) {
        // After the swap the survivor sits at the head's offset and the dead head at moveSrc,
        // which is why the next call turns moveSrc, not moveDest, into placeholders.
        ItemIdData tmp = *PageGetItemId(page, moveSrc[k]);
        *PageGetItemId(page, moveSrc[k]) = *PageGetItemId(page, moveDest[k]);
        *PageGetItemId(page, moveDest[k]) = tmp;
    }
    spgPageIndexMultiDelete(&bds->state, page, moveSrc, nMove, SPG_TUPLE_PLACEHOLDER, SPG_TUPLE_PLACEHOLDER,
                            InvalidBlockNumber, InvalidOffsetNumber);
    // Links come last because chainSrc holds offsets as they are after the swap. Where the first
    // survivor was moved, it can name the head's offset, and an earlier write would land in the
    // dead head.
    for (int k = 0; k < nChain; k++)
        itemAt<SpGistLeafTupleData>(page, chainSrc[k])->nextOffset = chainDest[k];

    XLogRecPtr recptr = spgTempLSN();
    if (RelationNeedsWAL(index)) {
        SpGistRecordBuilder rec;
        rec.buffer(buffer);
        // The offset arrays follow the header back to back and only its counts tell where each one
        // ends, so their order is part of the record format.
        rec.data(&xlrec, sizeof(xlrec));
        rec.data(toDead, sizeof(OffsetNumber) * nDead);
        rec.data(toPlaceholder, sizeof(OffsetNumber) * nPlaceholder);
        rec.data(moveSrc, sizeof(OffsetNumber) * nMove);
        rec.data(moveDest, sizeof(OffsetNumber) * nMove);
        rec.data(chainSrc, sizeof(OffsetNumber) * nChain);
        rec.data(chainDest, sizeof(OffsetNumber) * nChain);
        recptr = rec.insert(SPG_WAL_VACUUM_LEAF);
    }
    stampDirty(index, buffer, recptr);
}

// Handles a root that is itself a leaf page. Unlike vacuumLeafPage it plans no chains and accepts
// no state but live, so dead entries are simply deleted.
void vacuumLeafRoot(SpGistVacuumState *bds, Relation index, Buffer buffer)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber max = PageGetMaxOffsetNumber(page);
    auto *toDelete = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    int nDelete = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= max; i++) {
        SpGistLeafTuple lt = itemAt<SpGistLeafTupleData>(page, i);
        if (lt->state() != SPG_TUPLE_LIVE)
            elog(ERROR, "unexpected SPGiST tuple state: %d", int(lt->state()));
        if (bds->callback(&lt->heapPtr, bds->callbackState)) {
            bds->stats->tuples_removed += 1;
            toDelete[nDelete++] = i;
        } else {
            bds->stats->num_index_tuples += 1;
        }
    }
    if (nDelete == 0)
        return;

    SpGistVacuumRootRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.block = BufferGetBlockNumber(buffer);
    xlrec.deleteCount = uint16(nDelete);
    xlrec.state = spgWalState(&bds->state);

    CritSectionGuard crit;
    /* Nothing points at tuples of a root leaf page, so the later ones may move down. */
    PageIndexMultiDelete(page, toDelete, nDelete);
    XLogRecPtr recptr = spgTempLSN();
    if (RelationNeedsWAL(index)) {
        SpGistRecordBuilder rec;
        rec.buffer(buffer);
        rec.data(&xlrec, sizeof(xlrec));
        rec.data(toDelete, sizeof(OffsetNumber) * nDelete);
        recptr = rec.insert(SPG_WAL_VACUUM_ROOT);
    }
    stampDirty(index, buffer, recptr);
}

// Turns old redirects into placeholders and cuts off the run of placeholders at the end of the
// page. Those further up stay, because removing them would shift the offsets of the tuples behind
// them.
void vacuumRedirectAndPlaceholder(Relation index, Buffer buffer, SpGistState *state)
{
    (void) state;
    Page page = BufferGetPage(buffer);
    SpGistPageOpaque opaque = SpGistPageGetOpaque(page);
    OffsetNumber max = PageGetMaxOffsetNumber(page);
    auto *converted = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (max + 1)));
    int nConverted = 0;
    OffsetNumber firstPlaceholder = InvalidOffsetNumber;
    bool hasNonPlaceholder = false;
    TransactionId newestXid = InvalidTransactionId;

    CritSectionGuard crit;
    // Walks backwards: the trailing run ends at the first tuple that is no placeholder, and from
    // there the loop goes on only while redirects are still counted.
    for (OffsetNumber i = max; i >= FirstOffsetNumber && (opaque->redirectCount > 0 || !hasNonPlaceholder); i--) {
        auto *dt = itemAt<SpGistDeadTupleData>(page, i);
        // The state changes before the placeholder test below, so a redirect converted at the end
        // of the page joins the trailing run and is removed in the same call.
        if (dt->state() == SPG_TUPLE_REDIRECT && TransactionIdPrecedes(dt->xid, RecentGlobalXmin)) {
            dt->set(SPG_TUPLE_PLACEHOLDER);
            ItemPointerSetInvalid(&dt->pointer);
            opaque->redirectCount--;
            opaque->placeholderCount++;
            if (!TransactionIdIsValid(newestXid) || TransactionIdPrecedes(newestXid, dt->xid))
                newestXid = dt->xid;
            converted[nConverted++] = i;
        }
        if (dt->state() == SPG_TUPLE_PLACEHOLDER) {
            if (!hasNonPlaceholder)
                firstPlaceholder = i;
        } else {
            hasNonPlaceholder = true;
        }
    }

    if (firstPlaceholder != InvalidOffsetNumber) {
        // With max 10 and firstPlaceholder 8, n is 3 and offsets 8, 9 and 10 go. Redirects
        // converted above were already added to placeholderCount, so subtracting n covers them
        // too.
        int n = max - firstPlaceholder + 1;
        auto *itemnos = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * n));
        for (int k = 0; k < n; k++)
            itemnos[k] = OffsetNumber(firstPlaceholder + k);
        PageIndexMultiDelete(page, itemnos, n);
        opaque->placeholderCount = uint16(opaque->placeholderCount - n);
    }

    if (nConverted > 0 || firstPlaceholder != InvalidOffsetNumber) {
        SpGistVacuumRedirectRecord xlrec;
        memset(&xlrec, 0, sizeof(xlrec));
        xlrec.node = index->rd_node;
        xlrec.block = BufferGetBlockNumber(buffer);
        xlrec.convertedCount = uint16(nConverted);
        xlrec.firstPlaceholder = firstPlaceholder;
        xlrec.newestRedirectXid = newestXid;
        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.buffer(buffer);
            rec.data(&xlrec, sizeof(xlrec));
            rec.data(converted, sizeof(OffsetNumber) * nConverted);
            recptr = rec.insert(SPG_WAL_VACUUM_REDIRECT);
        }
        stampDirty(index, buffer, recptr);
    }
}

void spgvacuumpage(SpGistVacuumState *bds, Relation index, BlockNumber blkno)
{
    // Any sleep happens before the page is locked, so no other backend has to wait for it.
    vacuum_delay_point();
    Buffer buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, READ_NORMAL, bds->info->strategy);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);

    if (PageIsNew(page)) {
        /* Left by a crash right after the relation was extended. */
        SpGistInitBuffer(buffer, 0);
        SpGistPageGetOpaque(page)->flags |= SPGIST_PAGE_DELETED;
        MarkBufferDirty(buffer);
    } else if (SpGistPageIsDeleted(page)) {
        /* nothing to do */
    } else if (SpGistPageIsLeaf(page)) {
        if (SpGistBlockIsRoot(blkno)) {
            vacuumLeafRoot(bds, index, buffer);
        } else {
            vacuumLeafPage(bds, index, buffer, false);
            vacuumRedirectAndPlaceholder(index, buffer, &bds->state);
        }
    } else {
        vacuumRedirectAndPlaceholder(index, buffer, &bds->state);
    }

    // Fixed blocks such as the root are kept even when empty. Any other page without line pointers
    // is marked deleted and entered in the free space map, where SpGistNewBuffer looks first.
    // Pages deleted by an earlier pass are recorded and counted again.
    if (!SpGistBlockIsFixed(blkno)) {
        if (PageGetMaxOffsetNumber(page) == 0 && !SpGistPageIsDeleted(page)) {
            SpGistPageGetOpaque(page)->flags |= SPGIST_PAGE_DELETED;
            MarkBufferDirty(buffer);
        }
        if (SpGistPageIsDeleted(page)) {
            RecordFreeIndexPage(index, blkno);
            bds->stats->pages_deleted++;
        }
    }
    // Has to come before the unlock, as it reads the page's flags and free space.
    SpGistSetLastUsedPage(index, buffer);
    UnlockReleaseBuffer(buffer);
}

// Targets found on one page are appended to the list being walked, so the loop ends only when no
// open entry is left, however many steps a moved tuple is away.
void spgprocesspending(SpGistVacuumState *bds, Relation index)
{
    for (SpGistPendingItem *pitem = bds->pendingList; pitem != nullptr; pitem = pitem->next) {
        if (pitem->done)
            continue;
        vacuum_delay_point();
        BlockNumber blkno = ItemPointerGetBlockNumber(&pitem->tid);
        Buffer buffer = ReadBufferExtended(index, MAIN_FORKNUM, blkno, READ_NORMAL, bds->info->strategy);
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(buffer);
        if (PageIsNew(page) || SpGistPageIsDeleted(page)) {
            /* Nothing left to follow. */
        } else if (SpGistPageIsLeaf(page)) {
            if (SpGistBlockIsRoot(blkno))
                elog(ERROR, "redirection leads to root page of index \"%s\"", RelationGetRelationName(index));
            // The whole page is vacuumed rather than the one named tuple, so every entry for this
            // block, including any just added, can be marked done.
            vacuumLeafPage(bds, index, buffer, true);
            vacuumRedirectAndPlaceholder(index, buffer, &bds->state);
            SpGistSetLastUsedPage(index, buffer);
            for (SpGistPendingItem *n = pitem; n != nullptr; n = n->next) {
                if (ItemPointerGetBlockNumber(&n->tid) == blkno)
                    n->done = true;
            }
        } else {
            // On an inner page each entry is taken by itself: a live tuple adds the valid
            // downlinks of its nodes, a redirect adds its own target. No tuple is changed here.
            for (SpGistPendingItem *n = pitem; n != nullptr; n = n->next) {
                if (n->done || ItemPointerGetBlockNumber(&n->tid) != blkno)
                    continue;
                OffsetNumber offnum = ItemPointerGetOffsetNumber(&n->tid);
                auto *innerTuple = itemAt<SpGistInnerTupleData>(page, offnum);
                if (innerTuple->state() == SPG_TUPLE_LIVE) {
                    spgForEachNode(innerTuple, [&](int, SpGistNodeTuple node) {
                        if (ItemPointerIsValid(&node->t_tid))
                            spgAddPendingTID(bds, &node->t_tid);
                    });
                } else if (innerTuple->state() == SPG_TUPLE_REDIRECT) {
                    spgAddPendingTID(bds, &reinterpret_cast<SpGistDeadTuple>(innerTuple)->pointer);
                } else {
                    elog(ERROR, "unexpected SPGiST tuple state: %d", int(innerTuple->state()));
                }
                n->done = true;
            }
        }
        UnlockReleaseBuffer(buffer);
    }
    clearPendingList(bds);
}

void spgvacuumscan(SpGistVacuumState *bds)
{
    Relation index = bds->info->index;
    initSpGistState(&bds->state, index);
    bds->pendingList = nullptr;
    /* Without a snapshot the global horizon is older still: more redirects are followed, none missed. */
    bds->scanXmin = ActiveSnapshotSet() ? GetActiveSnapshot()->xmin : RecentGlobalXmin;
    bds->stats->estimated_count = false;
    // These counters start anew with each pass, whereas tuples_removed is left alone and adds up
    // when the same stats are passed in again.
    bds->stats->num_index_tuples = 0;
    bds->stats->pages_deleted = 0;

    bool needLock = !spgRelationIsLocal(index);
    BlockNumber blkno = SPGIST_ROOT_BLKNO;
    BlockNumber num_pages;
    for (;;) {
        if (needLock)
            LockRelationForExtension(index, ExclusiveLock);
        // Holding the extension lock while the size is read keeps out a page that another backend
        // is just adding. It is released before any page is processed, so inserts can go on.
        num_pages = RelationGetNumberOfBlocks(index);
        if (needLock)
            UnlockRelationForExtension(index, ExclusiveLock);
        if (blkno >= num_pages)
            break;
        // The outer loop picks up pages added meanwhile: if 40 blocks were counted first and 43
        // next, blocks 40 to 42 are processed too, and the scan ends once a count brings nothing
        // new.
        for (; blkno < num_pages; blkno++) {
            spgvacuumpage(bds, index, blkno);
            if (bds->pendingList != nullptr)
                spgprocesspending(bds, index);
        }
    }
    SpGistUpdateMetaPage(index);
    bds->stats->num_pages = num_pages;
    bds->stats->pages_free = bds->stats->pages_deleted;
}

bool dummy_callback(ItemPointer, void *)
{
    return false;
}

} // namespace

Datum spgbulkdelete(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    IndexBulkDeleteCallback callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_POINTER(2));
    void *callback_state = QX_GETARG_POINTER(3);
    // A null argument means there is no result to add to yet, so a zeroed one is allocated and
    // returned for the following calls.
    if (stats == nullptr)
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));
    SpGistVacuumState bds;
    memset(&bds, 0, sizeof(bds));
    bds.info = info;
    bds.stats = stats;
    bds.callback = callback;
    bds.callbackState = callback_state;
    spgvacuumscan(&bds);
    QX_RETURN_POINTER(stats);
}

Datum spgvacuumcleanup(QX_FUNCTION_ARGS)
{
    IndexVacuumParams *info = reinterpret_cast<IndexVacuumParams *>(QX_GETARG_POINTER(0));
    IndexVacuumResult *stats = reinterpret_cast<IndexVacuumResult *>(QX_GETARG_POINTER(1));
    if (info->analyze_only)
        QX_RETURN_POINTER(stats);
    // Existing stats mean a pass has already been made. Otherwise one runs with dummy_callback,
    // which deletes no entry but still counts tuples, converts old redirects and records empty
    // pages.
    if (stats == nullptr) {
        stats = static_cast<IndexVacuumResult *>(palloc0(sizeof(IndexVacuumResult)));
        SpGistVacuumState bds;
        memset(&bds, 0, sizeof(bds));
        bds.info = info;
        bds.stats = stats;
        bds.callback = dummy_callback;
        bds.callbackState = nullptr;
        spgvacuumscan(&bds);
    }
    // Carries the pages noted by RecordFreeIndexPage into the upper levels of the free space map,
    // where searches begin.
    IndexFreeSpaceMapVacuum(info->index);
    /* Concurrent moves can make the pass count a tuple twice. */
    if (!info->estimated_count && stats->num_index_tuples > info->num_heap_tuples)
        stats->num_index_tuples = info->num_heap_tuples;
    QX_RETURN_POINTER(stats);
}
