/*
 * The pending list (fast update): a new row's keys are appended as entry
 * tuples carrying the row's identifier to a chain of list pages anchored in
 * the metapage, and moved into the trees in bulk by ginInsertCleanup once the
 * list outgrows work_mem, and by vacuum. An append holds the metapage's
 * exclusive lock only to decide where the row goes and to link it (a new
 * chain is written first); a cleanup reads one list page at a time under a
 * share lock and removes pages only under the metapage's exclusive lock,
 * taking the page locks after it. A cleanup gathers the keys of the pages it
 * has read in the accumulator (ginbulk.cpp) and flushes it into the trees at
 * the end of the list, or at a row's end once it holds maintenance_work_mem.
 * An append is logged as its new list pages and the metapage's new contents
 * (with the tuples added to the tail), a deletion of up to 16 list pages as
 * the blocks and the metapage. A cleanup cut short by a crash leaves the
 * list in place, and the next cleanup inserts its rows again: the trees keep
 * each identifier of a key once. A vacuum's cleanup pauses at its delay
 * points between list pages and after each key it moves.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "utils/memutils.h"

namespace {

/* What the tuples of one list page may take: the page minus header and special area. */
constexpr Size GIN_LIST_PAGE_SPACE = BLCKSZ - SizeOfPageHeaderData - sizeof(GinPageSpecial);

/* The tuples of a page from offset first on, one after the other at their sizes. */
std::vector<char> pageTupleBytes(Page page, OffsetNumber first)
{
    std::vector<char> out;
    for (OffsetNumber off = first; off <= PageGetMaxOffsetNumber(page); off = OffsetNumber(off + 1)) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        const char *p = reinterpret_cast<const char *>(itup);
        out.insert(out.end(), p, p + IndexTupleSize(itup));
    }
    return out;
}

void logMeta(GinPageSet *set, Page metapage, BlockNumber prevTail, BlockNumber newRightlink, int32 ntuples,
              BlockNumber tail, const std::vector<char> &tuples)
{
    GinMetaRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = set->index->rd_node;
    rec.metadata = *GinPageGetMeta(metapage);
    rec.prevTail = prevTail;
    rec.newRightlink = newRightlink;
    rec.ntuples = ntuples;
    ginPageSetRecord(set, GIN_WAL_METAPAGE, &rec, sizeof(rec), ntuples > 0 ? tail : InvalidBlockNumber,
                     tuples.data(), tuples.size());
    ginPageSetDescribes(set, GIN_METAPAGE_BLKNO);
    if (prevTail != InvalidBlockNumber)
        ginPageSetDescribes(set, prevTail);
}

void addPendingTuple(GinState *state, Page page, IndexTuple itup, const char *routine = __builtin_FUNCTION())
{
    if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
        elog_as(routine, ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(state->index));
}

/* Logs one page of a new chain (in the set) as its tuples and right link. */
void writeListPage(GinPageSet *set, BlockNumber blkno)
{
    Page page = ginPageGet(set, blkno);
    std::vector<char> tuples = pageTupleBytes(page, FirstOffsetNumber);
    GinListPageRecord rec{set->index->rd_node, blkno, GinPageGetSpecial(page)->rightLink,
                          int32(PageGetMaxOffsetNumber(page))};
    ginPageSetRecord(set, GIN_WAL_LIST_PAGE, &rec, sizeof(rec), blkno, tuples.data(), tuples.size());
}

/*
 * Writes one row's tuples to a new chain of list pages in the set, each
 * page filled while the tuples fit, the row ending on the last; fills the
 * list fields of *sub (head, tail, tail free bytes, page count, one row).
 */
void makeSublist(GinState *state, GinPageSet *set, const GinPendingBatch &batch, GinMetaContents *sub)
{
    memset(sub, 0, sizeof(*sub));
    sub->pendingHead = InvalidBlockNumber;
    std::vector<BlockNumber> chain;
    Page lastPage = nullptr;
    size_t i = 0;
    while (i < batch.size()) {
        BlockNumber blk = ginPageNew(set, GIN_PAGE_PENDING);
        Page page = ginPageGet(set, blk);
        if (lastPage != nullptr)
            GinPageGetSpecial(lastPage)->rightLink = blk;
        else
            sub->pendingHead = blk;
        Size used = 0;
        while (i < batch.size() && used + GinTupleRoom(batch[i]) <= GIN_LIST_PAGE_SPACE) {
            addPendingTuple(state, page, batch[i]);
            used += GinTupleRoom(batch[i]);
            i++;
        }
        sub->pendingTail = blk;
        lastPage = page;
        chain.push_back(blk);
        sub->pendingPageCount++;
    }
    GinPageGetSpecial(lastPage)->flags |= GIN_PAGE_ROW_END;
    GinPageGetSpecial(lastPage)->itemCount = 1;
    for (BlockNumber blk : chain)
        writeListPage(set, blk);
    sub->tailFreeBytes = uint32(PageGetExactFreeSpace(lastPage));
    sub->pendingRowCount = 1;
}

} // namespace

void ginHeapTupleFastCollect(GinState *state, GinPendingBatch *batch, OffsetNumber attnum, Datum value,
                             bool isNull, ItemPointer heapTid)
{
    int32 nentries;
    GinKeyKind *categories;
    Datum *entries = ginExtractEntries(state, attnum, value, isNull, &nentries, &categories);
    for (int32 i = 0; i < nentries; i++) {
        IndexTuple itup = GinFormTuple(state, attnum, entries[i], categories[i], nullptr, 0, true);
        itup->t_tid = *heapTid;
        batch->push_back(itup);
    }
}

void ginHeapTupleFastInsert(GinState *state, const GinPendingBatch &batch)
{
    if (batch.empty())
        return;
    Size total = 0;
    for (IndexTuple t : batch)
        total += GinTupleRoom(t);

    Buffer metabuf = ReadBuffer(state->index, GIN_METAPAGE_BLKNO);
    GinPageSet set;
    ginPageSetInit(&set, state->index, true);
    Page metapage = nullptr;
    GinMetaContents *meta = nullptr;
    if (total <= GIN_LIST_PAGE_SPACE) {
        LockBuffer(metabuf, CONTENT_EXCLUSIVE);
        const GinMetaContents *now = GinPageGetMeta(BufferGetPage(metabuf));
        if (now->pendingHead != InvalidBlockNumber && total <= now->tailFreeBytes) {
            metapage = ginPageAdopt(&set, metabuf);
            ginPageDirty(&set, GIN_METAPAGE_BLKNO);
            meta = GinPageGetMeta(metapage);
        } else {
            LockBuffer(metabuf, CONTENT_UNLOCK);
        }
    }

    if (metapage != nullptr) {
        /* The whole row fits on the tail page. */
        Page tail = ginPageGet(&set, meta->pendingTail);
        ginPageDirty(&set, meta->pendingTail);
        auto first = OffsetNumber(PageGetMaxOffsetNumber(tail) + 1);
        for (IndexTuple t : batch)
            addPendingTuple(state, tail, t);
        GinPageGetSpecial(tail)->itemCount++;
        GinPageGetSpecial(tail)->flags |= GIN_PAGE_ROW_END;
        meta->tailFreeBytes = uint32(PageGetExactFreeSpace(tail));
        meta->pendingRowCount++;
        logMeta(&set, metapage, InvalidBlockNumber, InvalidBlockNumber, int32(batch.size()), meta->pendingTail,
                 pageTupleBytes(tail, first));
    } else {
        /*
         * A new chain of pages for the row, written before the metapage is
         * locked (nothing reaches it until it is linked), then linked after
         * the tail.
         */
        GinMetaContents sub;
        makeSublist(state, &set, batch, &sub);
        LockBuffer(metabuf, CONTENT_EXCLUSIVE);
        metapage = ginPageAdopt(&set, metabuf);
        ginPageDirty(&set, GIN_METAPAGE_BLKNO);
        meta = GinPageGetMeta(metapage);
        BlockNumber prevTail = InvalidBlockNumber;
        if (meta->pendingHead == InvalidBlockNumber) {
            meta->pendingHead = sub.pendingHead;
            meta->pendingPageCount = 0;
            meta->pendingRowCount = 0;
        } else {
            Page oldtail = ginPageGet(&set, meta->pendingTail);
            ginPageDirty(&set, meta->pendingTail);
            GinPageGetSpecial(oldtail)->rightLink = sub.pendingHead;
            prevTail = meta->pendingTail;
        }
        meta->pendingTail = sub.pendingTail;
        meta->tailFreeBytes = sub.tailFreeBytes;
        meta->pendingPageCount += sub.pendingPageCount;
        meta->pendingRowCount += sub.pendingRowCount;
        logMeta(&set, metapage, prevTail, sub.pendingHead, 0, InvalidBlockNumber, {});
    }
    bool needCleanup = double(meta->pendingPageCount) * double(GIN_LIST_PAGE_SPACE) > double(work_mem) * 1024.0;
    ginCommitPages(&set);
    UnlockReleaseBuffer(metabuf);
    if (needCleanup)
        ginInsertCleanup(state, false, nullptr);
}

namespace {

/* The keys of one row's value in one column, gathered from consecutive pending tuples. */
struct GinKeyBuffer {
    std::vector<Datum> keys;
    std::vector<GinKeyKind> kinds;
};

/*
 * Adds the pending tuples of a page (share-locked) from offset first on to
 * the accumulator, one row's keys of one column at a time, as extraction
 * gave them: sorted. The accumulator copies the keys it keeps.
 */
void processPendingPage(GinAccumulator *accum, GinKeyBuffer *buffer, Page page, OffsetNumber first)
{
    GinState *state = accum->state;
    buffer->keys.clear();
    buffer->kinds.clear();
    ItemPointerData heapTid;
    ItemPointerSetInvalid(&heapTid);
    OffsetNumber column = 0;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = first; off <= maxoff; off = OffsetNumber(off + 1)) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        OffsetNumber curColumn = gintuple_get_attrnum(state, itup);
        if (!ItemPointerIsValid(&heapTid)) {
            heapTid = itup->t_tid;
            column = curColumn;
        } else if (ginCompareItemPointers(&heapTid, &itup->t_tid) != 0 || curColumn != column) {
            ginInsertBAEntries(accum, &heapTid, column, buffer->keys.data(), buffer->kinds.data(),
                               int32(buffer->keys.size()));
            buffer->keys.clear();
            buffer->kinds.clear();
            heapTid = itup->t_tid;
            column = curColumn;
        }
        GinKeyKind kind;
        buffer->keys.push_back(gintuple_get_key(state, itup, &kind));
        buffer->kinds.push_back(kind);
    }
    ginInsertBAEntries(accum, &heapTid, column, buffer->keys.data(), buffer->kinds.data(), int32(buffer->keys.size()));
}

/*
 * Removes the list pages from the head up to newHead, 16 at a time, under the
 * metapage's exclusive lock (held by the caller), each page locked after it.
 * True when one of them is gone already: another cleanup removed it.
 */
bool shiftList(GinState *state, Buffer metabuf, BlockNumber newHead, IndexVacuumResult *stats)
{
    for (;;) {
        BlockNumber blk = GinPageGetMeta(BufferGetPage(metabuf))->pendingHead;
        if (blk == newHead || blk == InvalidBlockNumber)
            return false;
        GinPageSet set;
        ginPageSetInit(&set, state->index, true);
        Page metapage = ginPageAdopt(&set, metabuf);
        ginPageDirty(&set, GIN_METAPAGE_BLKNO);
        GinMetaContents *meta = GinPageGetMeta(metapage);
        GinDropListRecord rec;
        memset(&rec, 0, sizeof(rec));
        rec.node = state->index->rd_node;
        std::vector<BlockNumber> pages;
        int64 rows = 0;
        while (blk != newHead && blk != InvalidBlockNumber && pages.size() < size_t(GIN_NDELETE_AT_ONCE)) {
            Page page = ginPageGet(&set, blk);
            GinPageSpecial *sp = GinPageGetSpecial(page);
            if (GinPageIsDeleted(page)) {
                ginReleasePages(&set);
                return true;
            }
            ginPageDirty(&set, blk);
            rec.toDelete[pages.size()] = blk;
            pages.push_back(blk);
            rows += sp->itemCount;
            blk = sp->rightLink;
            /* The right link stays, so that a reader standing on the page can still move on. */
            sp->flags = GIN_PAGE_DELETED;
        }
        rec.ndeleted = int32(pages.size());
        meta->pendingHead = blk;
        meta->pendingPageCount -= uint32(pages.size());
        meta->pendingRowCount -= rows;
        if (blk == InvalidBlockNumber) {
            meta->pendingTail = InvalidBlockNumber;
            meta->tailFreeBytes = 0;
            meta->pendingPageCount = 0;
            meta->pendingRowCount = 0;
        }
        if (stats != nullptr)
            stats->pages_deleted += BlockNumber(pages.size());
        rec.metadata = *meta;
        ginPageSetRecord(&set, GIN_WAL_DROP_LIST_PAGES, &rec, sizeof(rec));
        ginPageSetDescribes(&set, GIN_METAPAGE_BLKNO);
        for (BlockNumber b : pages)
            ginPageSetDescribes(&set, b);
        ginCommitPages(&set);
    }
}

} // namespace

void ginInsertCleanup(GinState *state, bool vacuumDelay, IndexVacuumResult *stats)
{
    Relation index = state->index;
    MemoryContext cxt = ginTempContext("GIN insert cleanup temporary context");
    MemoryContext old = MemoryContextSwitchTo(cxt);
    MemoryContext tmp = ginTempContext("GIN insert cleanup key context");
    Buffer metabuf = ReadBuffer(index, GIN_METAPAGE_BLKNO);
    GinAccumulator accum;
    GinKeyBuffer keyBuffer;
    bool again = true;
    while (again) {
        again = false;
        LockBuffer(metabuf, CONTENT_SHARE);
        BlockNumber head = GinPageGetMeta(BufferGetPage(metabuf))->pendingHead;
        if (head == InvalidBlockNumber) {
            LockBuffer(metabuf, CONTENT_UNLOCK);
            break;
        }
        Buffer buf = ReadBuffer(index, head);
        LockBuffer(buf, CONTENT_SHARE);
        LockBuffer(metabuf, CONTENT_UNLOCK);
        MemoryContextReset(cxt);
        ginInitBA(&accum, state);
        /* One list page share-locked at a time; the pages go only after their rows are in the trees. */
        for (;;) {
            Page page = BufferGetPage(buf);
            if (GinPageIsDeleted(page)) {
                /*
                 * Another cleanup moved this page's rows and those before it.
                 * A vacuum starts again at the head: the other cleanup may
                 * still be moving rows listed before the vacuum began, and
                 * bulk delete reads only the trees.
                 */
                UnlockReleaseBuffer(buf);
                again = vacuumDelay;
                break;
            }
            processPendingPage(&accum, &keyBuffer, page, FirstOffsetNumber);
            GinPageSpecial *sp = GinPageGetSpecial(page);
            bool last = sp->rightLink == InvalidBlockNumber;
            if (!last && ((sp->flags & GIN_PAGE_ROW_END) == 0 || accum.usedMemory < int64(maintenance_work_mem) * 1024)) {
                Buffer next = ReadBuffer(index, sp->rightLink);
                UnlockReleaseBuffer(buf);
                if (vacuumDelay)
                    vacuum_delay_point();
                CHECK_FOR_INTERRUPTS();
                LockBuffer(next, CONTENT_SHARE);
                buf = next;
                continue;
            }
            /* Flush: the rows gathered so far go into the trees with no list page locked. */
            OffsetNumber seen = PageGetMaxOffsetNumber(page);
            LockBuffer(buf, CONTENT_UNLOCK);
            if (vacuumDelay)
                vacuum_delay_point();
            ginAccumFlush(&accum, true, tmp, vacuumDelay);
            if (gin_test_hook != nullptr)
                gin_test_hook(GinTestPoint::CleanupFlushed, index, BufferGetBlockNumber(buf), nullptr);
            LockBuffer(metabuf, CONTENT_EXCLUSIVE);
            LockBuffer(buf, CONTENT_SHARE);
            page = BufferGetPage(buf);
            if (GinPageIsDeleted(page)) {
                UnlockReleaseBuffer(buf);
                LockBuffer(metabuf, CONTENT_UNLOCK);
                /* As above: a vacuum goes on with what the other cleanup has not removed yet. */
                again = vacuumDelay;
                break;
            }
            /* Rows appended to the tail meanwhile (whole rows only) go in too before the page is removed. */
            if (PageGetMaxOffsetNumber(page) > seen) {
                ginInitBA(&accum, state);
                processPendingPage(&accum, &keyBuffer, page, OffsetNumber(seen + 1));
                ginAccumFlush(&accum, true, tmp, false);
            }
            BlockNumber newHead = GinPageGetSpecial(page)->rightLink;
            UnlockReleaseBuffer(buf);
            bool other = shiftList(state, metabuf, newHead, stats);
            /* The next page is pinned while the metapage is still locked, so that it cannot be handed out again. */
            Buffer next = (other || newHead == InvalidBlockNumber) ? InvalidBuffer : ReadBuffer(index, newHead);
            LockBuffer(metabuf, CONTENT_UNLOCK);
            MemoryContextReset(cxt);
            ginInitBA(&accum, state);
            if (next == InvalidBuffer) {
                /* Another cleanup removed pages first: a vacuum starts again at the head, as above. */
                again = other && vacuumDelay;
                break;
            }
            CHECK_FOR_INTERRUPTS();
            LockBuffer(next, CONTENT_SHARE);
            buf = next;
        }
    }
    ReleaseBuffer(metabuf);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}
