/*
 * The pending list (fast update): a new row's keys are appended as entry
 * tuples carrying the row's identifier to a chain of list pages anchored in
 * the metapage, and moved into the trees in bulk by ginInsertCleanup once the
 * list outgrows work_mem, and by vacuum. All of it runs under the metapage's
 * exclusive lock; an append is logged as its new list pages and the
 * metapage's new contents (with the tuples added to the tail), a deletion of
 * up to 16 list pages as the blocks and the metapage. A cleanup cut short by a crash
 * leaves the list in place, and the next cleanup inserts its rows again: the
 * trees keep each identifier of a key once.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "utils/memutils.h"

namespace {

/* What the tuples of one list page may take: the page minus header and special area. */
constexpr Size GIN_LIST_PAGE_SPACE = BLCKSZ - SizeOfPageHeaderData - sizeof(GinPageSpecial);

Size tuple_space(IndexTuple itup)
{
    return MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData);
}

/* The tuples of a page from offset first on, one after the other at their sizes. */
std::vector<char> page_tuple_bytes(Page page, OffsetNumber first)
{
    std::vector<char> out;
    for (OffsetNumber off = first; off <= PageGetMaxOffsetNumber(page); off = OffsetNumber(off + 1)) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        const char *p = reinterpret_cast<const char *>(itup);
        out.insert(out.end(), p, p + IndexTupleSize(itup));
    }
    return out;
}

void log_meta(GinPageSet *set, Page metapage, BlockNumber prevTail, BlockNumber newRightlink, int32 ntuples,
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

void add_pending_tuple(GinState *state, Page page, IndexTuple itup)
{
    if (PageAddItem(page, itup, IndexTupleSize(itup), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(state->index));
}

} // namespace

void ginHeapTupleFastCollect(GinState *state, std::vector<IndexTuple> *batch, OffsetNumber attnum, Datum value,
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

void ginHeapTupleFastInsert(GinState *state, Buffer metabuf, const std::vector<IndexTuple> &batch)
{
    if (batch.empty())
        return;
    Size total = 0;
    for (IndexTuple t : batch)
        total += tuple_space(t);

    GinPageSet set;
    ginPageSetInit(&set, state->index, true);
    Page metapage = ginPageAdopt(&set, metabuf);
    ginPageDirty(&set, GIN_METAPAGE_BLKNO);
    GinMetaContents *meta = GinPageGetMeta(metapage);

    if (meta->pendingHead != InvalidBlockNumber && total <= meta->tailFreeBytes) {
        /* The whole row fits on the tail page. */
        Page tail = ginPageGet(&set, meta->pendingTail);
        ginPageDirty(&set, meta->pendingTail);
        auto first = OffsetNumber(PageGetMaxOffsetNumber(tail) + 1);
        for (IndexTuple t : batch)
            add_pending_tuple(state, tail, t);
        GinPageGetSpecial(tail)->itemCount++;
        GinPageGetSpecial(tail)->flags |= GIN_PAGE_ROW_END;
        meta->tailFreeBytes = uint32(PageGetExactFreeSpace(tail));
        meta->pendingRowCount++;
        log_meta(&set, metapage, InvalidBlockNumber, InvalidBlockNumber, int32(batch.size()), meta->pendingTail,
                 page_tuple_bytes(tail, first));
    } else {
        /* A new chain of pages for the row, linked after the tail. */
        BlockNumber head = InvalidBlockNumber, last = InvalidBlockNumber;
        std::vector<BlockNumber> chain;
        Page lastPage = nullptr;
        uint32 npages = 0;
        size_t i = 0;
        while (i < batch.size()) {
            BlockNumber blk = ginPageNew(&set, GIN_PAGE_PENDING);
            Page page = ginPageGet(&set, blk);
            if (lastPage != nullptr)
                GinPageGetSpecial(lastPage)->rightLink = blk;
            else
                head = blk;
            Size used = 0;
            while (i < batch.size() && used + tuple_space(batch[i]) <= GIN_LIST_PAGE_SPACE) {
                add_pending_tuple(state, page, batch[i]);
                used += tuple_space(batch[i]);
                i++;
            }
            last = blk;
            lastPage = page;
            chain.push_back(blk);
            npages++;
        }
        GinPageGetSpecial(lastPage)->flags |= GIN_PAGE_ROW_END;
        GinPageGetSpecial(lastPage)->itemCount = 1;
        for (BlockNumber blk : chain) {
            Page page = ginPageGet(&set, blk);
            std::vector<char> tuples = page_tuple_bytes(page, FirstOffsetNumber);
            GinListPageRecord rec{set.index->rd_node, blk, GinPageGetSpecial(page)->rightLink,
                                  int32(PageGetMaxOffsetNumber(page))};
            ginPageSetRecord(&set, GIN_WAL_LIST_PAGE, &rec, sizeof(rec), blk, tuples.data(), tuples.size());
        }
        BlockNumber prevTail = InvalidBlockNumber;
        if (meta->pendingHead == InvalidBlockNumber) {
            meta->pendingHead = head;
            meta->pendingPageCount = 0;
            meta->pendingRowCount = 0;
        } else {
            Page oldtail = ginPageGet(&set, meta->pendingTail);
            ginPageDirty(&set, meta->pendingTail);
            GinPageGetSpecial(oldtail)->rightLink = head;
            prevTail = meta->pendingTail;
        }
        meta->pendingTail = last;
        meta->tailFreeBytes = uint32(PageGetExactFreeSpace(lastPage));
        meta->pendingPageCount += npages;
        meta->pendingRowCount++;
        log_meta(&set, metapage, prevTail, head, 0, InvalidBlockNumber, {});
    }
    bool needCleanup = double(meta->pendingPageCount) * double(GIN_LIST_PAGE_SPACE) > double(work_mem) * 1024.0;
    ginCommitPages(&set);
    if (needCleanup)
        ginInsertCleanup(state, metabuf, false, nullptr);
}

void ginForEachPending(GinState *state, Buffer metabuf, GinEntryVisitor visitor, void *arg)
{
    ginForEachInChain(state, GinPageGetMeta(BufferGetPage(metabuf))->pendingHead, visitor, arg, true);
}

namespace {

struct CollectState {
    std::vector<GinAccumEntry> *accum;
};

void collect_pending(GinState *state, IndexTuple itup, void *arg)
{
    auto cs = static_cast<CollectState *>(arg);
    GinKeyKind cat;
    Datum key = gintuple_get_key(state, itup, &cat);
    cs->accum->push_back({gintuple_get_attrnum(state, itup), cat, key, itup->t_tid});
}

} // namespace

void ginInsertCleanup(GinState *state, Buffer metabuf, bool vacuumDelay, IndexVacuumResult *stats)
{
    if (GinPageGetMeta(BufferGetPage(metabuf))->pendingHead == InvalidBlockNumber)
        return;
    MemoryContext cxt = ginTempContext("GIN insert cleanup temporary context");
    MemoryContext old = MemoryContextSwitchTo(cxt);
    MemoryContext tmp = ginTempContext("GIN insert cleanup key context");

    /* The list's rows go into the trees first; the pages go only after all of them are there. */
    std::vector<GinAccumEntry> accum;
    CollectState cs{&accum};
    ginForEachPending(state, metabuf, collect_pending, &cs);
    std::vector<BlockNumber> pages;
    for (BlockNumber blk = GinPageGetMeta(BufferGetPage(metabuf))->pendingHead; blk != InvalidBlockNumber;) {
        pages.push_back(blk);
        Buffer buf = ReadBuffer(state->index, blk);
        LockBuffer(buf, CONTENT_SHARE);
        blk = GinPageGetSpecial(BufferGetPage(buf))->rightLink;
        UnlockReleaseBuffer(buf);
    }
    if (vacuumDelay)
        vacuum_delay_point();
    ginAccumFlush(state, &accum, true, tmp);

    for (size_t k = 0; k < pages.size(); k += GIN_NDELETE_AT_ONCE) {
        if (vacuumDelay)
            vacuum_delay_point();
        size_t end = std::min(pages.size(), k + GIN_NDELETE_AT_ONCE);
        GinPageSet set;
        ginPageSetInit(&set, state->index, true);
        Page metapage = ginPageAdopt(&set, metabuf);
        ginPageDirty(&set, GIN_METAPAGE_BLKNO);
        GinMetaContents *meta = GinPageGetMeta(metapage);
        int64 rows = 0;
        BlockNumber next = InvalidBlockNumber;
        GinDropListRecord rec;
        memset(&rec, 0, sizeof(rec));
        rec.node = state->index->rd_node;
        rec.ndeleted = int32(end - k);
        for (size_t j = k; j < end; j++) {
            rec.toDelete[j - k] = pages[j];
            Page page = ginPageGet(&set, pages[j]);
            ginPageDirty(&set, pages[j]);
            GinPageSpecial *sp = GinPageGetSpecial(page);
            rows += sp->itemCount;
            next = sp->rightLink;
            /* The right link stays, so that a reader standing on the page can still move on. */
            sp->flags = GIN_PAGE_DELETED;
        }
        meta->pendingHead = next;
        meta->pendingPageCount -= uint32(end - k);
        meta->pendingRowCount -= rows;
        if (next == InvalidBlockNumber) {
            meta->pendingTail = InvalidBlockNumber;
            meta->tailFreeBytes = 0;
            meta->pendingPageCount = 0;
            meta->pendingRowCount = 0;
        }
        if (stats != nullptr)
            stats->pages_deleted += BlockNumber(end - k);
        rec.metadata = *meta;
        ginPageSetRecord(&set, GIN_WAL_DROP_LIST_PAGES, &rec, sizeof(rec));
        ginPageSetDescribes(&set, GIN_METAPAGE_BLKNO);
        for (size_t j = k; j < end; j++)
            ginPageSetDescribes(&set, pages[j]);
        ginCommitPages(&set);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}
