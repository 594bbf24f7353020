/*
 * SP-GiST scans: a depth-first walk over a stack of tuple addresses, asking
 * the operator class's inner_consistent which nodes to enter and
 * leaf_consistent which leaves match. One page is share-locked at a time;
 * tuples moved after their address was read are found through the
 * redirect left in their old place. Row-by-row scans fetch one chain (or
 * one root leaf page) per batch, with the rebuilt values for index-only
 * scans.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/relscan.h"
#include "access/spgist_private.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/tidbitmap.h"
#include "qxmaster/qxstat.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace {

/* The most tuples a page can hold, each at least 20 bytes with its line pointer. */
inline constexpr int SPGIST_MAX_PAGE_RESULTS = int(SPGIST_PAGE_CAPACITY / (SGDTSIZE + sizeof(ItemIdData)));
// Pins the size of the three result arrays in SpGistScanState. They need no growth because a
// row-by-row walk stops after the first stack entry that gives results, and an entry covers one
// chain or one root leaf page.
static_assert(SPGIST_MAX_PAGE_RESULTS == 408);

// One subtree still to be walked. parentValue is what inner_consistent rebuilt for the path so
// far, or 0 if it gave none, and a by-reference value belongs to the entry. target is an inner
// tuple or the head of a leaf chain; on a root leaf page its offset is ignored.
struct SpGistScanStackEntry {
    Datum parentValue;
    int level;
    ItemPointerData target;
};

// All that one scan remembers between calls: the keys, the stack of subtrees left to visit, and
// one batch of results.
struct SpGistScanState {
    SpGistState state;
    MemoryContext tempContext;
    /* The stack and the results outlive a call: they live where the scan was opened. */
    MemoryContext scanContext;
    // Set by prepareKeys and read by resetScan to decide which of the two trees get a root entry.
    // With both false the stack stays empty and the scan finds nothing.
    bool searchNulls;
    bool searchNonNulls;
    int keyCount;
    // The operator keys only. IS NULL and IS NOT NULL tests are turned into the two flags above
    // and never reach the operator class.
    ScanKey keys;
    List *stack;
    TIDBitmap *bitmap;
    int64 tidCount;
    bool wantValues;
    TupleDesc tupleDesc;
    // Slots from resultNext up to resultCount wait to be handed out. The same slot in heapTids,
    // recheck and indexTuples describes one row.
    int resultCount;
    int resultNext;
    ItemPointerData heapTids[SPGIST_MAX_PAGE_RESULTS];
    bool recheck[SPGIST_MAX_PAGE_RESULTS];
    IndexTuple indexTuples[SPGIST_MAX_PAGE_RESULTS];
};

using ResultCallback = void (*)(SpGistScanState *so, ItemPointer heapPtr, Datum value, bool isnull, bool recheck);

SpGistScanState *scan_state(IndexScanDesc scan)
{
    return static_cast<SpGistScanState *>(scan->am_state);
}

// The value is freed only if it is a real pointer: by-value types store no pointer, and root
// entries carry 0.
void freeStackEntry(SpGistScanState *so, SpGistScanStackEntry *entry)
{
    if (!so->state.valueType.byValue && DatumGetPointer(entry->parentValue) != nullptr)
        pfree(DatumGetPointer(entry->parentValue));
    pfree(entry);
}

// Must run before resultCount is set to 0, as that count tells how many slots to free. Clearing
// the slot keeps a second call from freeing a tuple twice.
void freeIndexTuples(SpGistScanState *so)
{
    for (int i = 0; i < so->resultCount; i++) {
        if (so->indexTuples[i] != nullptr)
            pfree(so->indexTuples[i]);
        so->indexTuples[i] = nullptr;
    }
}

// Puts an entry on the front of the list, which makes it a stack and the walk depth-first. The
// entry takes over parentValue, so a by-reference value must already be allocated in scanContext.
void pushEntry(SpGistScanState *so, BlockNumber blkno, OffsetNumber offnum, int level, Datum parentValue)
{
    // The list cell and the entry must survive until a later call pops them, whatever context the
    // present caller runs in.
    MemoryContext old = MemoryContextSwitchTo(so->scanContext);
    auto *entry = static_cast<SpGistScanStackEntry *>(palloc(sizeof(SpGistScanStackEntry)));
    ItemPointerSet(&entry->target, blkno, offnum);
    entry->level = level;
    entry->parentValue = parentValue;
    so->stack = lcons(entry, so->stack);
    MemoryContextSwitchTo(old);
}

// Drops what is left of an earlier run and starts again from the roots. prepareKeys must have run
// first, because its flags choose the roots.
void resetScan(SpGistScanState *so)
{
    while (so->stack != NIL) {
        auto *entry = static_cast<SpGistScanStackEntry *>(linitial(so->stack));
        so->stack = list_delete_first(so->stack);
        freeStackEntry(so, entry);
    }
    /* Taken from the front: the main tree goes in first so that the nulls tree is searched first. */
    if (so->searchNonNulls)
        pushEntry(so, SPGIST_ROOT_BLKNO, FirstOffsetNumber, 0, Datum(0));
    if (so->searchNulls)
        pushEntry(so, SPGIST_NULL_BLKNO, FirstOffsetNumber, 0, Datum(0));
    if (so->wantValues)
        freeIndexTuples(so);
    so->resultCount = 0;
    so->resultNext = 0;
}

// Sorts the scan's keys into the two search flags and the operator keys. Without keys both trees
// are searched and all rows match.
void prepareKeys(IndexScanDesc scan, SpGistScanState *so)
{
    so->keyCount = 0;
    if (scan->key_count == 0) {
        so->searchNulls = true;
        so->searchNonNulls = true;
        return;
    }
    bool wantNulls = false, wantNonNulls = false, possible = true;
    for (int i = 0; i < scan->key_count; i++) {
        ScanKey key = &scan->keys[i];
        // The two search flags are tested ahead of SK_ISNULL so that a key carrying both counts as
        // a null test and not as an operator with a null argument.
        if (key->sk_flags & SK_SEARCHNULL) {
            wantNulls = true;
        } else if (key->sk_flags & SK_SEARCHNOTNULL) {
            wantNonNulls = true;
        } else if (key->sk_flags & SK_ISNULL) {
            // A comparison with a null argument can match no row, and the keys are joined by AND,
            // so the entire scan is empty.
            possible = false;
            break;
        } else {
            so->keys[so->keyCount++] = *key;
            wantNonNulls = true;
        }
    }
    // No value is both null and not null. IS NULL together with an equality key ends here, which
    // also means that a walk of the nulls tree has no operator keys to test.
    if (wantNulls && wantNonNulls)
        possible = false;
    if (!possible) {
        so->searchNulls = false;
        so->searchNonNulls = false;
        so->keyCount = 0;
    } else {
        so->searchNulls = wantNulls;
        so->searchNonNulls = wantNonNulls;
    }
}

// Runs the leaf test for one tuple and hands a match to the callback. The page must still be
// locked, since leafTuple points into it.
void testLeaf(Relation index, SpGistScanState *so, SpGistLeafTuple leafTuple, bool isnull,
              SpGistScanStackEntry *entry, ResultCallback callback)
{
    // Whatever is in the nulls tree matches: prepareKeys lets the scan in only when no operator
    // key is present.
    if (isnull) {
        callback(so, &leafTuple->heapPtr, Datum(0), true, false);
        return;
    }
    SpGistLeafConsistentInput in;
    in.keys = so->keys;
    in.keyCount = so->keyCount;
    in.parentValue = entry->parentValue;
    in.level = entry->level;
    in.wantValues = so->wantValues;
    in.leafValue = SGLTDATUM(leafTuple, &so->state);
    SpGistLeafConsistentOutput out;
    out.fullValue = Datum(0);
    out.recheck = false;
    // What the support function allocates goes away when spgWalk resets tempContext. fullValue may
    // point there, so the callback must copy what it wants to keep.
    MemoryContext old = MemoryContextSwitchTo(so->tempContext);
    bool match = DatumGetBool(spgCallSupport(index, SPGIST_LEAF_CONSISTENT_PROC, &in, &out));
    MemoryContextSwitchTo(old);
    if (match)
        callback(so, &leafTuple->heapPtr, out.fullValue, false, out.recheck);
}

/* Walks until an entry reported results, or to the end when the whole index is wanted. */
void spgWalk(Relation index, SpGistScanState *so, bool wholeIndex, ResultCallback callback)
{
    // The buffer is kept from one entry to the next, so entries on the same page do not lock it
    // again. It is released before returning, and no lock is held between calls.
    Buffer buffer = InvalidBuffer;
    int before = 0;
    while (so->stack != NIL) {
        // Tested before the next entry is popped, so what remains on the stack is where the
        // following call resumes.
        if (!wholeIndex && so->resultCount > before)
            break;
        before = so->resultCount;
        auto *entry = static_cast<SpGistScanStackEntry *>(linitial(so->stack));
        so->stack = list_delete_first(so->stack);

        // One turn per address: a redirect changes entry->target and goes round again, anything
        // else leaves after the first pass.
        for (;;) {
            CHECK_FOR_INTERRUPTS();
            BlockNumber blkno = ItemPointerGetBlockNumber(&entry->target);
            OffsetNumber offset = ItemPointerGetOffsetNumber(&entry->target);
            // The old page is let go before the next is read, so the walk never waits for one page
            // while holding another.
            if (BufferIsValid(buffer) && BufferGetBlockNumber(buffer) != blkno) {
                UnlockReleaseBuffer(buffer);
                buffer = InvalidBuffer;
            }
            if (!BufferIsValid(buffer)) {
                buffer = ReadBuffer(index, blkno);
                LockBuffer(buffer, CONTENT_SHARE);
            }
            Page page = BufferGetPage(buffer);
            bool isnull = SpGistPageStoresNulls(page);
            bool redirected = false;

            if (SpGistPageIsLeaf(page)) {
                // Tuples on a root that is still a leaf are not chained, so the page is read from
                // the first item to the last.
                if (SpGistBlockIsRoot(blkno)) {
                    for (OffsetNumber i = FirstOffsetNumber; i <= PageGetMaxOffsetNumber(page); i++) {
                        auto *leafTuple = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, i)));
                        if (leafTuple->state() != SPG_TUPLE_LIVE)
                            elog(ERROR, "unexpected SPGiST tuple state: %d", int(leafTuple->state()));
                        testLeaf(index, so, leafTuple, isnull, entry, callback);
                    }
                } else {
                    while (offset != InvalidOffsetNumber) {
                        auto *leafTuple =
                            reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, offset)));
                        uint32 st = leafTuple->state();
                        if (st == SPG_TUPLE_LIVE) {
                            testLeaf(index, so, leafTuple, isnull, entry, callback);
                            offset = leafTuple->nextOffset;
                        } else if (st == SPG_TUPLE_REDIRECT) {
                            // The chain moved after its address was pushed. The level and
                            // parentValue still hold, because the same tuples are only stored
                            // elsewhere.
                            entry->target = reinterpret_cast<SpGistDeadTuple>(leafTuple)->pointer;
                            redirected = true;
                            break;
                        } else if (st == SPG_TUPLE_DEAD) {
                            /* The chain lost every member to vacuum. */
                            break;
                        } else {
                            elog(ERROR, "unexpected SPGiST tuple state: %d", int(st));
                        }
                    }
                }
            } else {
                auto *innerTuple = reinterpret_cast<SpGistInnerTuple>(PageGetItem(page, PageGetItemId(page, offset)));
                if (innerTuple->state() == SPG_TUPLE_REDIRECT) {
                    entry->target = reinterpret_cast<SpGistDeadTuple>(innerTuple)->pointer;
                    redirected = true;
                } else if (innerTuple->state() != SPG_TUPLE_LIVE) {
                    elog(ERROR, "unexpected SPGiST tuple state: %d", int(innerTuple->state()));
                } else {
                    // The array holds pointers into the page, good while the buffer stays locked.
                    // The at-least-1 size avoids asking palloc for nothing.
                    int nNodes = int(innerTuple->nNodes());
                    MemoryContext old = MemoryContextSwitchTo(so->tempContext);
                    auto *nodes = static_cast<SpGistNodeTuple *>(palloc(sizeof(SpGistNodeTuple) * std::max(nNodes, 1)));
                    spgForEachNode(innerTuple, [&](int i, SpGistNodeTuple node) { nodes[i] = node; });
                    SpGistInnerConsistentOutput out;
                    // Operator classes may leave levelAdds and childValues unset, as the quad tree
                    // does, and the null checks below rely on these zeros.
                    memset(&out, 0, sizeof(out));
                    if (!isnull) {
                        SpGistInnerConsistentInput in;
                        in.keys = so->keys;
                        in.keyCount = so->keyCount;
                        in.parentValue = entry->parentValue;
                        in.level = entry->level;
                        in.wantValues = so->wantValues;
                        in.allTheSame = innerTuple->allTheSame();
                        in.hasPrefix = innerTuple->prefixSize() > 0;
                        in.prefix = SGITPREFIX(innerTuple, &so->state);
                        in.nodeCount = nNodes;
                        in.nodeLabels = spgExtractNodeLabels(&so->state, innerTuple);
                        spgCallSupport(index, SPGIST_INNER_CONSISTENT_PROC, &in, &out);
                    } else {
                        // Nulls have nothing to compare, so the operator class is not asked and
                        // all nodes are entered.
                        out.nodeCount = nNodes;
                        out.nodeIndexes = static_cast<int *>(palloc(sizeof(int) * std::max(nNodes, 1)));
                        for (int i = 0; i < nNodes; i++)
                            out.nodeIndexes[i] = i;
                    }
                    MemoryContextSwitchTo(old);
                    // The nodes of such a tuple are interchangeable, so a key that rules out one
                    // must rule out all; a partial answer would silently lose rows.
                    if (innerTuple->allTheSame() && out.nodeCount != 0 && out.nodeCount != nNodes)
                        elog(ERROR, "inconsistent inner_consistent results for allTheSame inner tuple");
                    for (int i = 0; i < out.nodeCount; i++) {
                        int nodeN = out.nodeIndexes[i];
                        Assert(nodeN >= 0 && nodeN < nNodes);
                        // A node without a valid address has no subtree below it yet.
                        if (!ItemPointerIsValid(&nodes[nodeN]->t_tid))
                            continue;
                        Datum childValue = Datum(0);
                        if (out.childValues != nullptr) {
                            // The value was made in tempContext, which is reset after this entry.
                            // The copy in scanContext lives until freeStackEntry releases it.
                            MemoryContext sc = MemoryContextSwitchTo(so->scanContext);
                            childValue = datumCopy(out.childValues[i], so->state.valueType.byValue,
                                                   so->state.valueType.length);
                            MemoryContextSwitchTo(sc);
                        }
                        // Entries come off in the reverse of this order, so the last node is
                        // walked first and rows come out in no key order.
                        pushEntry(so, ItemPointerGetBlockNumber(&nodes[nodeN]->t_tid),
                                  ItemPointerGetOffsetNumber(&nodes[nodeN]->t_tid),
                                  entry->level + (out.levelAdds != nullptr ? out.levelAdds[i] : 0), childValue);
                    }
                }
            }
            if (!redirected)
                break;
        }
        freeStackEntry(so, entry);
        // Once per entry, after the results were stored and the child values copied, so memory use
        // does not grow with the size of the index.
        MemoryContextReset(so->tempContext);
    }
    if (BufferIsValid(buffer))
        UnlockReleaseBuffer(buffer);
}

// Leaves resultCount alone, so the stop test in spgWalk cannot see its matches; it is meant for
// walks of the whole index.
void storeBitmap(SpGistScanState *so, ItemPointer heapPtr, Datum, bool, bool recheck)
{
    tbm_add_tuples(so->bitmap, heapPtr, 1, recheck);
    so->tidCount++;
}

// Fills the next slot of the batch. index_form_tuple copies the value, which lets tempContext be
// reset afterwards.
void storeTuple(SpGistScanState *so, ItemPointer heapPtr, Datum value, bool isnull, bool recheck)
{
    Assert(so->resultCount < SPGIST_MAX_PAGE_RESULTS);
    so->heapTids[so->resultCount] = *heapPtr;
    so->recheck[so->resultCount] = recheck;
    if (so->wantValues) {
        MemoryContext old = MemoryContextSwitchTo(so->scanContext);
        so->indexTuples[so->resultCount] = index_form_tuple(so->tupleDesc, &value, &isnull);
        MemoryContextSwitchTo(old);
    } else {
        // Cleared so that freeIndexTuples does not free a pointer left from an earlier batch.
        so->indexTuples[so->resultCount] = nullptr;
    }
    so->resultCount++;
}

} // namespace

// Allocates the scan but gives it no starting point: the stack is empty until spgrescan pushes the
// roots. The zeroed state also lets that first reset find nothing to free.
Datum spgbeginscan(QX_FUNCTION_ARGS)
{
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int keysz = QX_GETARG_INT32(1);

    IndexScanDesc scan = RelationGetIndexScan(index, keysz, 0);
    auto *so = static_cast<SpGistScanState *>(palloc0(sizeof(SpGistScanState)));
    so->keys = keysz > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * keysz)) : nullptr;
    initSpGistState(&so->state, index);
    // Later calls may run in a shorter-lived context, so the one current now is remembered for the
    // stack and the results.
    so->scanContext = CurrentMemoryContext;
    so->tempContext =
        AllocSetContextCreate(CurrentMemoryContext, "SP-GiST search temporary context", ALLOCSET_DEFAULT_SIZES);
    so->tupleDesc = RelationGetDescr(index);
    scan->index_tuple_desc = so->tupleDesc;
    scan->am_state = so;
    QX_RETURN_POINTER(scan);
}

Datum spgrescan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanKey keys = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    SpGistScanState *so = scan_state(scan);
    // memmove, because the keys passed in may be scan->keys itself.
    if (keys != nullptr && scan->key_count > 0)
        memmove(scan->keys, keys, scan->key_count * sizeof(ScanKeyData));
    // This order matters: resetScan reads the flags that prepareKeys sets.
    prepareKeys(scan, so);
    resetScan(so);
    qxstat_count_index_scan(scan->index_relation);
    QX_RETURN_VOID();
}

// Only tempContext is deleted here. The state, keys and stack were allocated in scanContext and go
// when that context does.
Datum spgendscan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    MemoryContextDelete(scan_state(scan)->tempContext);
    QX_RETURN_VOID();
}

Datum spgmarkpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "SPGiST does not support mark/restore");
    QX_RETURN_VOID();
}

Datum spgrestrpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "SPGiST does not support mark/restore");
    QX_RETURN_VOID();
}

// Walks the whole index in one call and returns the number of matches reported, those marked for
// recheck included. Expects a preceding spgrescan.
Datum spggetbitmap(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    TIDBitmap *tbm = reinterpret_cast<TIDBitmap *>(QX_GETARG_POINTER(1));
    SpGistScanState *so = scan_state(scan);
    so->wantValues = false;
    so->bitmap = tbm;
    so->tidCount = 0;
    spgWalk(scan->index_relation, so, true, storeBitmap);
    QX_RETURN_INT64(so->tidCount);
}

// Hands out the current batch row by row and walks on for another when it is used up. The index
// tuple returned belongs to the scan and is freed once a later call starts a new batch.
Datum spggettuple(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanDirectionKind dir = ScanDirectionKind(QX_GETARG_INT32(1));
    SpGistScanState *so = scan_state(scan);
    if (dir != ScanDirectionKind::Forward)
        elog(ERROR, "SP-GiST only supports forward scan direction");
    so->wantValues = scan->want_index_tuple;
    for (;;) {
        if (so->resultNext < so->resultCount) {
            scan->heap_tuple.t_self = so->heapTids[so->resultNext];
            scan->recheck = so->recheck[so->resultNext];
            scan->index_tuple = so->indexTuples[so->resultNext];
            so->resultNext++;
            QX_RETURN_BOOL(true);
        }
        if (so->wantValues)
            freeIndexTuples(so);
        so->resultCount = 0;
        so->resultNext = 0;
        spgWalk(scan->index_relation, so, false, storeTuple);
        // spgWalk returns without results only after emptying the stack, so this is the true end
        // of the scan.
        if (so->resultCount == 0)
            break;
    }
    QX_RETURN_BOOL(false);
}

// Index-only scans depend on the operator class: its config function says whether leaves can give
// back the original value.
Datum spgcanreturn(QX_FUNCTION_ARGS)
{
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    QX_RETURN_BOOL(spgGetCache(index)->config.canReturnValues);
}
