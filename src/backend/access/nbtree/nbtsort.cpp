/*
 * B-tree sorted build: the entries of a new index are sorted and loaded
 * bottom-up into pages written straight to the index's storage. Each level
 * keeps one page open in memory; a page that fills gets its high key, its
 * downlink goes to the level above, and it is written out. The meta page is
 * written last, which is what makes the index valid.
 *
 * A logged build that ends within btree_buffered_build_pages pages (an empty
 * index, or one leaf under the meta page: the keys of a new table and its
 * TOAST index) goes through the buffer pool instead. Its pages are held until
 * the end, then written into new buffers with the same images in the log, so
 * commit and the checkpoint make them durable as they do any page: the build
 * need not sync a new file of its own, which on most file systems waits for a
 * journal commit. Below the archive level the direct way logs nothing, and
 * images of every small index would cost more log, and checkpoints, than the
 * sync saves, so those builds stay direct.
 */
#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/smgr.h"
#include "utils/rel.h"
#include "utils/tuplesort.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

int btree_buffered_build_pages = 2;

struct BTSpool {
    TuplesortState *sortstate;
    Relation index;
    bool isunique;
};

namespace {

/* Where the build writes: blocks are assigned as pages start and written as they finish. */
struct BTWriteState {
    Relation index;
    bool btws_use_wal;
    BlockNumber btws_pages_alloced; /* block 0 is the meta page's */
    BlockNumber btws_pages_written;
    Page btws_zeropage;             /* fills gaps; created on first need */
    bool btws_direct;               /* pages go to storage as they finish */
    std::vector<std::pair<BlockNumber, Page>> *btws_held; /* finished pages of a build not yet direct */
};

/* The page being filled on one level, linked to the level above. */
struct BTPageState {
    Page btps_page;
    BlockNumber btps_blkno;
    IndexTuple btps_minkey;   /* copy of the page's first data item, its downlink's key */
    OffsetNumber btps_lastoff;
    uint32 btps_level;
    Size btps_full;           /* "full" below this much free space */
    BTPageState *btps_next;
};

/* Internal pages are filled to 70 %. */
constexpr Size BTREE_NONLEAF_FULL = BLCKSZ * (100 - 70) / 100;
constexpr int BTREE_DEFAULT_FILLFACTOR = 90;

Page _bt_blnewpage(uint32 level)
{
    Page page = static_cast<Page>(palloc(BLCKSZ));
    _bt_pageinit(page, BLCKSZ);

    BTPageOpaque opaque = BTPageGetOpaque(page);
    opaque->btpo_prev = opaque->btpo_next = P_NONE;
    opaque->btpo.level = level;
    opaque->btpo_flags = (level > 0) ? 0 : BTP_LEAF;
    opaque->btpo_cycleid = 0;

    /* Slot 1 is kept for the high key the page gets when it fills. */
    PageGetHeader(page)->pd_lower += sizeof(ItemIdData);
    return page;
}

void write_direct(BTWriteState *wstate, Page page, BlockNumber blkno)
{
    Relation index = wstate->index;
    RelationOpenSmgr(index);

    if (wstate->btws_use_wal)
        log_newpage(&index->rd_node, MAIN_FORKNUM, blkno, page);
    else
        PageSetTLI(page, uint16(ThisTimeLineID));

    /* Upper pages get their blocks before the leaves under them are written: fill the gap. */
    while (blkno > wstate->btws_pages_written) {
        if (wstate->btws_zeropage == nullptr)
            wstate->btws_zeropage = static_cast<Page>(palloc0(BLCKSZ));
        smgrextend(index->rd_smgr, MAIN_FORKNUM, wstate->btws_pages_written++, wstate->btws_zeropage, true);
    }

    /* The final sync of the whole fork replaces the fsync requests. */
    if (blkno == wstate->btws_pages_written) {
        smgrextend(index->rd_smgr, MAIN_FORKNUM, blkno, page, true);
        wstate->btws_pages_written++;
    } else {
        smgrwrite(index->rd_smgr, MAIN_FORKNUM, blkno, page, true);
    }
    pfree(page);
}

/* Writes the held pages into new buffers, in block order, each imaged in the log as the direct way would. */
void write_held_through_buffers(BTWriteState *wstate, const char *routine = __builtin_FUNCTION())
{
    Relation index = wstate->index;
    std::vector<std::pair<BlockNumber, Page>> &held = *wstate->btws_held;
    std::sort(held.begin(), held.end(),
              [](const std::pair<BlockNumber, Page> &a, const std::pair<BlockNumber, Page> &b) { return a.first < b.first; });
    for (const auto &[blkno, page] : held) {
        Buffer buf = index_new_page_locked(index);
        if (BufferGetBlockNumber(buf) != blkno)
            elog_as(routine, ERROR, "new block %u of index \"%s\" is not the built block %u", BufferGetBlockNumber(buf),
                    RelationGetRelationName(index), blkno);
        Page bpage = BufferGetPage(buf);
        {
            CritSectionGuard crit;
            memcpy(bpage, page, BLCKSZ);
            MarkBufferDirty(buf);
            log_newpage(&index->rd_node, MAIN_FORKNUM, blkno, bpage);
        }
        UnlockReleaseBuffer(buf);
        pfree(page);
    }
    held.clear();
}

void _bt_blwritepage(BTWriteState *wstate, Page page, BlockNumber blkno)
{
    if (!wstate->btws_direct) {
        std::vector<std::pair<BlockNumber, Page>> &held = *wstate->btws_held;
        if (held.size() < size_t(std::max(btree_buffered_build_pages, 0))) {
            held.emplace_back(blkno, page);
            return;
        }
        /* Too big for the buffer pool: what was held goes out first, in the order it finished. */
        wstate->btws_direct = true;
        for (const auto &[hblkno, hpage] : held)
            write_direct(wstate, hpage, hblkno);
        held.clear();
    }
    write_direct(wstate, page, blkno);
}

BTPageState *_bt_pagestate(BTWriteState *wstate, uint32 level)
{
    BTPageState *state = static_cast<BTPageState *>(palloc0(sizeof(BTPageState)));
    state->btps_page = _bt_blnewpage(level);
    state->btps_blkno = wstate->btws_pages_alloced++;
    state->btps_minkey = nullptr;
    state->btps_lastoff = P_HIKEY;
    state->btps_level = level;
    state->btps_full = level > 0 ? BTREE_NONLEAF_FULL
                                 : RelationGetTargetPageFreeSpace(wstate->index, BTREE_DEFAULT_FILLFACTOR);
    state->btps_next = nullptr;
    return state;
}

/*
 * The page's line pointers from slot 2 on move down one slot: the rightmost
 * page of a level has no high key, so its data start at slot 1.
 */
void _bt_slideleft(Page page)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (maxoff < P_FIRSTKEY)
        return;
    ItemId previi = PageGetItemId(page, P_HIKEY);
    for (OffsetNumber off = P_FIRSTKEY; off <= maxoff; off++) {
        ItemId thisii = PageGetItemId(page, off);
        *previi = *thisii;
        previi = thisii;
    }
    PageGetHeader(page)->pd_lower -= sizeof(ItemIdData);
}

void _bt_sortaddtup(Page page, Size itemsize, IndexTuple itup, OffsetNumber itup_off)
{
    BTPageOpaque opaque = BTPageGetOpaque(page);
    IndexTupleData trunctuple;

    /* The first downlink of an internal page is below every key: only its header is kept. */
    if (!P_ISLEAF(opaque) && itup_off == P_FIRSTKEY) {
        trunctuple = *itup;
        trunctuple.t_info = sizeof(IndexTupleData);
        itup = &trunctuple;
        itemsize = sizeof(IndexTupleData);
    }

    if (PageAddItem(page, itup, itemsize, itup_off, false, false) == InvalidOffsetNumber)
        elog(ERROR, "failed to add item to the index page");
}

void _bt_buildadd(BTWriteState *wstate, BTPageState *state, IndexTuple itup)
{
    CHECK_FOR_INTERRUPTS();

    Page npage = state->btps_page;
    BlockNumber nblkno = state->btps_blkno;
    OffsetNumber last_off = state->btps_lastoff;
    Size pgspc = PageGetFreeSpace(npage);
    Size itupsz = MAXALIGN(IndexTupleSize(itup));

    if (itupsz > BTMaxItemSize(npage))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds maximum %lu for index \"%s\"", (unsigned long) itupsz,
                               (unsigned long) BTMaxItemSize(npage), RelationGetRelationName(wstate->index)),
                        errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
                                "Consider a function index of an MD5 hash of the value, or use full text indexing.")));

    if (pgspc < itupsz || (pgspc < state->btps_full && last_off > P_FIRSTKEY)) {
        /* Finish this page and continue on a new one of the same level. */
        Page opage = npage;
        BlockNumber oblkno = nblkno;

        npage = _bt_blnewpage(state->btps_level);
        nblkno = wstate->btws_pages_alloced++;

        /* The last item moves to the new page; a copy of it stays as the old page's high key. */
        ItemId ii = PageGetItemId(opage, last_off);
        IndexTuple oitup = reinterpret_cast<IndexTuple>(PageGetItem(opage, ii));
        _bt_sortaddtup(npage, ItemIdGetLength(ii), oitup, P_FIRSTKEY);
        ItemId hii = PageGetItemId(opage, P_HIKEY);
        *hii = *ii;
        ItemIdSetUnused(ii);
        PageGetHeader(opage)->pd_lower -= sizeof(ItemIdData);

        /* The old page's downlink goes to the level above, which is created on first need. */
        if (state->btps_next == nullptr)
            state->btps_next = _bt_pagestate(wstate, state->btps_level + 1);
        Assert(state->btps_minkey != nullptr);
        ItemPointerSet(&state->btps_minkey->t_tid, oblkno, P_HIKEY);
        _bt_buildadd(wstate, state->btps_next, state->btps_minkey);
        pfree(state->btps_minkey);

        /* oitup still points into the old page, which is written only below. */
        state->btps_minkey = CopyIndexTuple(oitup);

        BTPageOpaque oopaque = BTPageGetOpaque(opage);
        BTPageOpaque nopaque = BTPageGetOpaque(npage);
        oopaque->btpo_next = nblkno;
        nopaque->btpo_prev = oblkno;
        nopaque->btpo_next = P_NONE;

        _bt_blwritepage(wstate, opage, oblkno);
        last_off = P_FIRSTKEY;
    }

    /* Only the first page of a level starts empty; later pages got their minimum key above. */
    if (last_off == P_HIKEY) {
        Assert(state->btps_minkey == nullptr);
        state->btps_minkey = CopyIndexTuple(itup);
    }

    last_off = OffsetNumber(last_off + 1);
    _bt_sortaddtup(npage, itupsz, itup, last_off);

    state->btps_page = npage;
    state->btps_blkno = nblkno;
    state->btps_lastoff = last_off;
}

void _bt_uppershutdown(BTWriteState *wstate, BTPageState *state)
{
    BlockNumber rootblkno = P_NONE;
    uint32 rootlevel = 0;

    for (BTPageState *s = state; s != nullptr; s = s->btps_next) {
        BlockNumber blkno = s->btps_blkno;
        BTPageOpaque opaque = BTPageGetOpaque(s->btps_page);

        if (s->btps_next == nullptr) {
            opaque->btpo_flags |= BTP_ROOT;
            rootblkno = blkno;
            rootlevel = s->btps_level;
        } else {
            Assert(s->btps_minkey != nullptr);
            ItemPointerSet(&s->btps_minkey->t_tid, blkno, P_HIKEY);
            _bt_buildadd(wstate, s->btps_next, s->btps_minkey);
            pfree(s->btps_minkey);
            s->btps_minkey = nullptr;
        }

        _bt_slideleft(s->btps_page);
        _bt_blwritepage(wstate, s->btps_page, blkno);
    }

    Page metapage = static_cast<Page>(palloc(BLCKSZ));
    _bt_initmetapage(metapage, rootblkno, rootlevel);
    _bt_blwritepage(wstate, metapage, BTREE_METAPAGE);
}

/* Which of the two stream heads goes first: the live one on ties. */
bool dead_goes_first(Relation index, ScanKey keys, IndexTuple live, IndexTuple dead)
{
    if (live == nullptr)
        return true;
    if (dead == nullptr)
        return false;
    return _bt_tuplecompare(index, keys, live, dead, nullptr) > 0;
}

void _bt_load(BTWriteState *wstate, BTSpool *btspool, BTSpool *btspool2)
{
    BTPageState *state = nullptr;
    bool should_free;

    if (btspool2 == nullptr) {
        IndexTuple itup;
        while ((itup = tuplesort_getindextuple(btspool->sortstate, true, &should_free)) != nullptr) {
            if (state == nullptr)
                state = _bt_pagestate(wstate, 0);
            _bt_buildadd(wstate, state, itup);
            if (should_free)
                pfree(itup);
        }
    } else {
        ScanKey keys = _bt_mkscankey_nodata(wstate->index);
        bool free1, free2;
        IndexTuple itup = tuplesort_getindextuple(btspool->sortstate, true, &free1);
        IndexTuple itup2 = tuplesort_getindextuple(btspool2->sortstate, true, &free2);
        while (itup != nullptr || itup2 != nullptr) {
            if (state == nullptr)
                state = _bt_pagestate(wstate, 0);
            if (!dead_goes_first(wstate->index, keys, itup, itup2)) {
                _bt_buildadd(wstate, state, itup);
                if (free1)
                    pfree(itup);
                itup = tuplesort_getindextuple(btspool->sortstate, true, &free1);
            } else {
                _bt_buildadd(wstate, state, itup2);
                if (free2)
                    pfree(itup2);
                itup2 = tuplesort_getindextuple(btspool2->sortstate, true, &free2);
            }
        }
        _bt_freeskey(keys);
    }

    _bt_uppershutdown(wstate, state);

    if (!wstate->btws_direct) {
        write_held_through_buffers(wstate);
        return;
    }
    /* The pages bypassed the buffer pool and asked for no fsync: force them out now. */
    if (RelationNeedsWAL(wstate->index)) {
        RelationOpenSmgr(wstate->index);
        smgrimmedsync(wstate->index->rd_smgr, MAIN_FORKNUM);
    }
}

} // namespace

int _bt_tuplecompare(Relation index, ScanKey keys, IndexTuple a, IndexTuple b, bool *hasnull)
{
    TupleDesc tupdes = RelationGetDescr(index);
    int natts = IndexRelationGetNumberOfAttributes(index);
    if (hasnull != nullptr)
        *hasnull = false;

    for (int i = 1; i <= natts; i++) {
        ScanKey entry = &keys[i - 1];
        bool isnull1, isnull2;
        Datum d1 = index_getattr(a, i, tupdes, &isnull1);
        Datum d2 = index_getattr(b, i, tupdes, &isnull2);
        int32 result;

        if (isnull1 || isnull2) {
            if (hasnull != nullptr)
                *hasnull = true;
            if (isnull1 && isnull2)
                result = 0;
            else if (isnull1)
                result = (entry->sk_flags & SK_BT_NULLS_FIRST) ? -1 : 1;
            else
                result = (entry->sk_flags & SK_BT_NULLS_FIRST) ? 1 : -1;
        } else {
            result = DatumGetInt32(FunctionCall2Coll(&entry->sk_func, entry->sk_collation, d1, d2));
            if (entry->sk_flags & SK_BT_DESC)
                result = result > 0 ? -1 : (result < 0 ? 1 : 0);
        }
        if (result != 0)
            return result;
    }
    return 0;
}

BTSpool *_bt_spoolinit(Relation index, bool isunique, bool isdead)
{
    BTSpool *btspool = static_cast<BTSpool *>(palloc0(sizeof(BTSpool)));
    btspool->index = index;
    btspool->isunique = isunique;

    /* Dead rows are few: the small budget serves them, and they never conflict. */
    int btKbytes = isdead ? work_mem : maintenance_work_mem;
    btspool->sortstate = tuplesort_begin_index_btree(index, isunique && !isdead, btKbytes, false);
    return btspool;
}

void _bt_spooldestroy(BTSpool *btspool)
{
    tuplesort_end(btspool->sortstate);
    pfree(btspool);
}

void _bt_spool(IndexTuple itup, BTSpool *btspool)
{
    tuplesort_putindextuple(btspool->sortstate, itup);
}

void _bt_leafbuild(BTSpool *btspool, BTSpool *btspool2)
{
    tuplesort_performsort(btspool->sortstate);
    if (btspool2 != nullptr)
        tuplesort_performsort(btspool2->sortstate);

    BTWriteState wstate;
    wstate.index = btspool->index;
    wstate.btws_use_wal = wal_level >= WAL_LEVEL_ARCHIVE && RelationNeedsWAL(wstate.index);
    wstate.btws_pages_alloced = BTREE_METAPAGE + 1;
    wstate.btws_pages_written = 0;
    wstate.btws_zeropage = nullptr;
    wstate.btws_direct = !wstate.btws_use_wal; /* or until more pages finish than the limit holds */
    std::vector<std::pair<BlockNumber, Page>> held;
    wstate.btws_held = &held;

    _bt_load(&wstate, btspool, btspool2);
    if (wstate.btws_zeropage != nullptr)
        pfree(wstate.btws_zeropage);
}
