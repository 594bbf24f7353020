/*
 * TID scan: computes the tuple identifiers its conditions name, sorts them
 * and drops duplicates so that each row is fetched once and pages are
 * visited in order, then fetches each identified row under the snapshot.
 * Identifiers that are null, invalid or past the relation's end when the
 * list is built name no row and are dropped.
 */
#include "corvex.h"

#include "executor/nodeTidscan.h"

#include "access/heapam.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "port/qsort.h"
#include "storage/bufmgr.h"
#include "utils/array.h"

namespace {

/* The row-identifier column of the scanned relation itself. */
bool is_ctid_var(Node *node)
{
    // A ctid of an outer query level has varlevelsup above 0. It is then an ordinary value to
    // compare with, not the column being scanned.
    return node != nullptr && IsA(node, Var) && ((Var *) node)->varattno == SelfItemPointerAttributeNumber &&
           ((Var *) node)->varlevelsup == 0;
}

// Growable array of identifiers. room must start at 1 or more, because ensure grows it by doubling
// and 0 would never grow.
struct TidList {
    ItemPointerData *items;
    int count;
    int room;
    // Makes space for extra more entries. With room 2, count 2 and extra 5, room goes to 4 and
    // then 8.
    void ensure(int extra)
    {
        if (count + extra <= room)
            return;
        while (count + extra > room)
            room *= 2;
        items = (ItemPointerData *) repalloc(items, sizeof(ItemPointerData) * room);
    }
    // Copies the identifier itself, so the value it came from may be freed afterwards.
    void add(const ItemPointerData *tid)
    {
        ensure(1);
        items[count++] = *tid;
    }
};

/* A non-null, valid identifier whose block existed when the list was built. */
bool names_a_row(Datum value, bool isnull, BlockNumber nblocks)
{
    // Tested first, because the datum of a null value must not be followed as a pointer.
    if (isnull)
        return false;
    ItemPointer tid = (ItemPointer) DatumGetPointer(value);
    // Blocks count from 0, so with 10 blocks, block 9 passes and block 10 is dropped.
    return ItemPointerIsValid(tid) && ItemPointerGetBlockNumber(tid) < nblocks;
}

// Orders by block and then by offset within the block, which puts equal identifiers side by side
// for the duplicate pass.
int itemptr_comparator(const void *a, const void *b)
{
    return ItemPointerCompare((const ItemPointerData *) a, (const ItemPointerData *) b);
}

// Evaluates every condition and collects the union of the rows they name. The finished array then
// belongs to the node until a rescan frees it.
void TidListCreate(TidScanNodeState *tidstate)
{
    ExprContext *econtext = tidstate->ss.ps.exprContext;
    BlockNumber nblocks = RelationGetNumberOfBlocks(tidstate->ss.scanRelation);
    TidList list;
    // One entry per condition is the first guess, and array conditions enlarge it. The minimum of
    // 1 keeps the doubling in ensure working.
    list.room = list_length(tidstate->tidQuals) > 0 ? list_length(tidstate->tidQuals) : 1;
    list.count = 0;
    list.items = palloc_array<ItemPointerData>(list.room);
    tidstate->isCurrentOf = false;

    ListItem *l;
    foreach (l, tidstate->tidQuals) {
        ExprEvalState *exstate = (ExprEvalState *) lfirst(l);
        Expr *expr = exstate->exprNode;
        bool isNull;
        if (IsA(expr, OpExpr)) {
            FuncCallEvalState *fexstate = (FuncCallEvalState *) exstate;
            Node *arg1 = (Node *) linitial(((OpExpr *) expr)->args);
            Node *arg2 = (Node *) lsecond(((OpExpr *) expr)->args);
            ExprEvalState *side;
            // The identifier column may stand on either side of the operator. The value to
            // evaluate is the argument opposite it.
            if (is_ctid_var(arg1))
                side = (ExprEvalState *) lsecond(fexstate->argStates);
            else if (is_ctid_var(arg2))
                side = (ExprEvalState *) linitial(fexstate->argStates);
            else
                elog(ERROR, "could not identify CTID variable");
            Datum value = ExecEvalExprSwitchContext(side, econtext, &isNull, nullptr);
            if (names_a_row(value, isNull, nblocks))
                list.add((ItemPointer) DatumGetPointer(value));
        } else if (IsA(expr, ScalarArrayOpExpr)) {
            ScalarArrayOpEvalState *saexstate = (ScalarArrayOpEvalState *) exstate;
            // The array is the second argument of the array comparison, and its elements are the
            // identifiers.
            ExprEvalState *arraystate = (ExprEvalState *) lsecond(saexstate->fxprstate.argStates);
            Datum arraydatum = ExecEvalExprSwitchContext(arraystate, econtext, &isNull, nullptr);
            // A null array names no row, but the remaining conditions still count.
            if (isNull)
                continue;
            ArrayValue *itemarray = DatumGetArrayTypeP(arraydatum);
            Datum *ipdatums;
            bool *ipnulls;
            int ndatums;
            // Identifiers are passed by reference with short alignment, so the datums produced
            // here point to the elements and do not hold them.
            deconstruct_array(itemarray, TIDOID, sizeof(ItemPointerData), false, 's', &ipdatums, &ipnulls, &ndatums);
            // Reserves for the largest possible number. Null or invalid elements may leave part of
            // it unused.
            list.ensure(ndatums);
            for (int i = 0; i < ndatums; i++) {
                if (names_a_row(ipdatums[i], ipnulls[i], nblocks))
                    list.add((ItemPointer) DatumGetPointer(ipdatums[i]));
            }
            pfree(ipdatums);
            pfree(ipnulls);
        } else if (IsA(expr, CurrentOfExpr)) {
            ItemPointerData cursor_tid;
            // When no cursor row is found for this relation nothing is added, and the list may
            // stay empty.
            if (execCurrentOf((CurrentOfExpr *) expr, econtext, RelationGetRelid(tidstate->ss.scanRelation),
                              &cursor_tid))
                list.add(&cursor_tid);
            /* The cursor saw an older version; TidNext follows it to the newest one. */
            tidstate->isCurrentOf = true;
        } else {
            elog(ERROR, "could not identify CTID expression");
        }
    }

    // Compacts the sorted array in place, last being the final entry kept. (3,1) (1,2) (3,1) sorts
    // to (1,2) (3,1) (3,1), last ends at 1 and the count becomes 2.
    if (list.count > 1) {
        qx_qsort(list.items, (size_t) list.count, sizeof(ItemPointerData), itemptr_comparator);
        int last = 0;
        for (int i = 1; i < list.count; i++) {
            if (!ItemPointerEquals(&list.items[last], &list.items[i]))
                list.items[++last] = list.items[i];
        }
        list.count = last + 1;
    }
    // The array is non-null even with a count of 0, so TidNext does not build an empty list again
    // on each call.
    tidstate->tidList = list.items;
    tidstate->tidCount = list.count;
    tidstate->tidPosition = -1;
}

TupleTableSlot *TidNext(ScanNodeState *ss)
{
    TidScanNodeState *node = (TidScanNodeState *) ss;
    ExecutorState *estate = ss->ps.state;
    TupleTableSlot *slot = ss->scanSlot;
    Relation heapRelation = ss->scanRelation;
    // The tuple header lives in the node because the slot refers to it after this function
    // returns.
    HeapTuple tuple = &node->currentTuple;

    // Built on the first fetch, and again after a rescan has cleared the pointer.
    if (node->tidList == nullptr)
        TidListCreate(node);

    // Position -1 means not started: with 3 identifiers a forward scan begins at 0 and a backward
    // one at 2. Otherwise the step is taken from the entry last visited.
    bool backward = estate->direction == (int32) ScanDirectionKind::Backward;
    if (backward)
        node->tidPosition = node->tidPosition < 0 ? node->tidCount - 1 : node->tidPosition - 1;
    else
        node->tidPosition = node->tidPosition < 0 ? 0 : node->tidPosition + 1;

    // An identifier with no row visible to the snapshot is passed over, not treated as the end.
    while (node->tidPosition >= 0 && node->tidPosition < node->tidCount) {
        // Copied afresh for each entry, since heap_get_latest_tid overwrites t_self and the list
        // must keep the original.
        tuple->t_self = node->tidList[node->tidPosition];
        if (node->isCurrentOf)
            heap_get_latest_tid(heapRelation, estate->snapshot, &tuple->t_self);
        Buffer buffer;
        if (heap_fetch(heapRelation, estate->snapshot, tuple, &buffer, false, nullptr)) {
            /* The slot keeps a pin of its own on the page. */
            ExecStoreTuple(tuple, slot, buffer, false);
            // Released only after the store, so the page stays pinned while the slot's row points
            // into it.
            ReleaseBuffer(buffer);
            return slot;
        }
        node->tidPosition += backward ? -1 : 1;
    }
    return ExecClearTuple(slot);
}

bool TidRecheck(ScanNodeState *, TupleTableSlot *)
{
    return true;
}

} // namespace

TidScanNodeState *ExecInitTidScan(TidScan *node, ExecutorState *estate, int)
{
    Assert(node->scan.plan.lefttree == nullptr && node->scan.plan.righttree == nullptr);

    TidScanNodeState *tidstate = makeNode(TidScanNodeState);
    PlanNodeState *ps = &tidstate->ss.ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    ExecAssignExprContext(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->scan.plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->scan.plan.qual, ps);
    tidstate->tidQuals = (List *) ExecInitExpr((Expr *) node->tidquals, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, &tidstate->ss);

    tidstate->tidPosition = -1;
    tidstate->markedPosition = -1;
    tidstate->tidCount = 0;
    tidstate->tidList = nullptr;

    Relation relation = ExecOpenScanRelation(estate, node->scan.scanrelid);
    tidstate->ss.scanRelation = relation;
    // Rows are fetched one by one by identifier, so no heap scan is opened.
    tidstate->ss.scanDesc = nullptr;
    ExecAssignScanType(&tidstate->ss, RelationGetDescr(relation));

    ps->projectingSet = false;
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(&tidstate->ss);
    return tidstate;
}

TupleTableSlot *ExecTidScan(TidScanNodeState *node)
{
    return ExecScan(&node->ss, TidNext, TidRecheck);
}

void ExecEndTidScan(TidScanNodeState *node)
{
    ExecFreeExprContext(&node->ss.ps);
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    // Closed after the scan slot is cleared, which drops the pin on a page of this relation.
    ExecCloseScanRelation(node->ss.scanRelation);
}

void ExecReScanTidScan(TidScanNodeState *node)
{
    // The condition values may differ in the next scan, so the list is thrown away and TidNext
    // evaluates them again.
    if (node->tidList != nullptr)
        pfree(node->tidList);
    node->tidList = nullptr;
    node->tidCount = 0;
    node->tidPosition = -1;
    ExecScanReScan(&node->ss);
}

void ExecTidMarkPos(TidScanNodeState *node)
{
    // The mark is an index into the current list, so it means something only until a rescan
    // replaces that list.
    node->markedPosition = node->tidPosition;
}

void ExecTidRestrPos(TidScanNodeState *node)
{
    // The next fetch steps on from here: restoring position 4 makes a forward scan continue at 5,
    // and restoring -1 starts it over.
    node->tidPosition = node->markedPosition;
}
