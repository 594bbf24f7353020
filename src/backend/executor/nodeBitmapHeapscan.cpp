/*
 * Bitmap heap scan: the visible heap rows of the pages its child's bitmap
 * lists, in ascending block order, one page pinned at a time. A page's
 * visible offsets are collected under its share lock; its rows are then
 * returned from the pinned page without the lock.
 */
#include "corvex.h"

#include "executor/nodeBitmapHeapscan.h"

#include "access/heapam.h"
#include "access/relscan.h"
#include "executor/executor.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeIndexscan.h"
#include "nodes/tidbitmap.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"

namespace {

/* The page's heap tuple at offset, pointing into the pinned buffer. */
void set_page_tuple(HeapTupleData *tuple, Relation rel, Page dp, BlockNumber block, OffsetNumber offset)
{
    ItemId lp = PageGetItemId(dp, offset);
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(dp, lp));
    tuple->t_len = ItemIdGetLength(lp);
    tuple->t_tableOid = RelationGetRelid(rel);
    ItemPointerSet(&tuple->t_self, block, offset);
}

/* Reads the page and records the offsets of the tuples the snapshot sees. */
void bitgetpage(HeapScanDesc scan, const TidBitmapPage *tbmres)
{
    BlockNumber page = tbmres->page;
    Relation rel = scan->rs_rd;
    Snapshot snapshot = scan->rs_snapshot;
    scan->rs_cbuf = ReleaseAndReadBuffer(scan->rs_cbuf, rel, page);
    scan->rs_cblock = page;
    Buffer buffer = scan->rs_cbuf;
    heap_page_prune_opt(rel, buffer, RecentGlobalXmin);
    LockBuffer(buffer, CONTENT_SHARE);

    int ntup = 0;
    if (tbmres->tuple_count >= 0) {
        /* A listed offset may lead a heap-only chain: its visible member is the row. */
        for (int i = 0; i < tbmres->tuple_count; i++) {
            ItemPointerData tid;
            ItemPointerSet(&tid, page, tbmres->offsets[i]);
            HeapTupleData heapTuple;
            if (heap_hot_search_buffer(&tid, rel, buffer, snapshot, &heapTuple, nullptr, true))
                scan->rs_vistuples[ntup++] = ItemPointerGetOffsetNumber(&tid);
        }
    } else {
        Page dp = BufferGetPage(buffer);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(dp);
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            if (!ItemIdIsNormal(PageGetItemId(dp, off)))
                continue;
            HeapTupleData loctup;
            set_page_tuple(&loctup, rel, dp, page, off);
            bool valid = snapshot->visibilityTest(loctup.t_data, snapshot, buffer);
            if (valid) {
                scan->rs_vistuples[ntup++] = off;
                PredicateLockTuple(rel, &loctup, snapshot);
            }
            CheckForSerializableConflictOut(valid, rel, &loctup, buffer, snapshot);
        }
    }
    LockBuffer(buffer, CONTENT_UNLOCK);
    scan->rs_ntuples = ntup;
}

TupleTableSlot *BitmapHeapNext(ScanNodeState *ss)
{
    BitmapHeapScanNodeState *node = (BitmapHeapScanNodeState *) ss;
    HeapScanDesc scan = (HeapScanDesc) ss->scanDesc;
    TupleTableSlot *slot = ss->scanSlot;
    ExprContext *econtext = ss->ps.exprContext;

    if (node->bitmap == nullptr) {
        node->bitmap = ExecBitmapChildResult(ss->ps.outerChild);
        node->iterator = tbm_begin_iterate(node->bitmap);
    }

    for (;;) {
        TidBitmapPage *page = node->currentPage;
        if (page == nullptr) {
            page = tbm_iterate(node->iterator);
            if (page == nullptr)
                return ExecClearTuple(slot);
            /* Pages added after the scan began are not the snapshot's concern. */
            if (page->page >= scan->rs_nblocks)
                continue;
            bitgetpage(scan, page);
            scan->rs_cindex = 0;
            node->currentPage = page;
        } else {
            scan->rs_cindex++;
        }
        if (scan->rs_cindex < 0 || scan->rs_cindex >= scan->rs_ntuples) {
            node->currentPage = nullptr;
            continue;
        }

        set_page_tuple(&scan->rs_ctup, scan->rs_rd, BufferGetPage(scan->rs_cbuf), page->page,
                       scan->rs_vistuples[scan->rs_cindex]);
        qxstat_count_heap_fetch(scan->rs_rd);
        ExecStoreTuple(&scan->rs_ctup, slot, scan->rs_cbuf, false);
        if (page->needs_recheck) {
            econtext->scanTuple = slot;
            ResetExprContext(econtext);
            if (!ExecQual(node->recheckQual, econtext, false)) {
                InstrCountFiltered2(&ss->ps, 1);
                ExecClearTuple(slot);
                continue;
            }
        }
        return slot;
    }
}

bool BitmapHeapRecheck(ScanNodeState *ss, TupleTableSlot *slot)
{
    ExprContext *econtext = ss->ps.exprContext;
    econtext->scanTuple = slot;
    ResetExprContext(econtext);
    return ExecQual(((BitmapHeapScanNodeState *) ss)->recheckQual, econtext, false);
}

/* Ends the iteration and frees the bitmap, if there is one. */
void drop_bitmap(BitmapHeapScanNodeState *node)
{
    if (node->iterator != nullptr)
        tbm_end_iterate(node->iterator);
    if (node->bitmap != nullptr)
        tbm_free(node->bitmap);
    node->iterator = nullptr;
    node->bitmap = nullptr;
    node->currentPage = nullptr;
}

} // namespace

BitmapHeapScanNodeState *ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate, int eflags)
{
    BitmapHeapScanNodeState *state = makeNode(BitmapHeapScanNodeState);
    PlanNodeState *ps = &state->ss.ps;
    state->recheckQual = ExecInitRecheckingScan(&state->ss, &node->scan, estate, node->bitmapqualorig, nullptr);
    state->ss.scanDesc = heap_beginscan_bm(state->ss.scanRelation, estate->snapshot, 0, nullptr);
    ps->outerChild = ExecInitNode(node->scan.plan.lefttree, estate, eflags);
    return state;
}

TupleTableSlot *ExecBitmapHeapScan(BitmapHeapScanNodeState *node)
{
    return ExecScan(&node->ss, BitmapHeapNext, BitmapHeapRecheck);
}

void ExecReScanBitmapHeapScan(BitmapHeapScanNodeState *node)
{
    /* The slot may pin the page the scan is about to drop. */
    ExecClearTuple(node->ss.scanSlot);
    heap_rescan((HeapScanDesc) node->ss.scanDesc, nullptr);
    drop_bitmap(node);
    ExecScanReScan(&node->ss);
    if (node->ss.ps.outerChild->changedParams == nullptr)
        ExecReScan(node->ss.ps.outerChild);
}

void ExecEndBitmapHeapScan(BitmapHeapScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    ExecEndNode(node->ss.ps.outerChild);
    drop_bitmap(node);
    heap_endscan((HeapScanDesc) node->ss.scanDesc);
    node->ss.scanDesc = nullptr;
    ExecCloseScanRelation(node->ss.scanRelation);
}
