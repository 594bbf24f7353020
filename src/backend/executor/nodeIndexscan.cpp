/*
 * Index scan: the heap rows an index finds for the plan's index conditions,
 * in index order, rechecked where the access method's answer may be
 * inexact. Also the scan-key builder and the run-time and array keys that
 * the index-only and bitmap index scans share.
 */
#include "corvex.h"

#include "executor/nodeIndexscan.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

namespace {

/* The stripped node: a binary-compatible relabelling changes nothing the index sees. */
Node *strip_relabel(Node *node)
{
    // One layer is peeled and a null node passes through, so callers that cannot rule out null
    // test for it before looking for a Var.
    if (node != nullptr && IsA(node, RelabelType))
        return (Node *) ((RelabelType *) node)->arg;
    return node;
}

/* The index column a condition's left side names; the messages of a plan that names none. */
int16 index_key_column(Node *leftop, Relation index, const char *bogusMessage,
                       const char *routine = __builtin_FUNCTION())
{
    // The routine name defaults to the calling function and the key builders pass theirs on, so an
    // error raised here carries the name of the function that called the builder.
    leftop = strip_relabel(leftop);
    if (!(leftop != nullptr && IsA(leftop, Var) && ((Var *) leftop)->varno == INDEX_VAR))
        elog_as(routine, ERROR, "indexqual doesn't have key on left side");
    int16 varattno = ((Var *) leftop)->varattno;
    // The column number is 1-based and callers use it minus one as a subscript into rd_opfamily,
    // so zero, negative and too large numbers must stop here.
    if (varattno < 1 || varattno > IndexRelationGetNumberOfAttributes(index))
        elog_as(routine, ERROR, "%s", bogusMessage);
    return varattno;
}

/* Room for one more run-time key: 8 at first, doubled whenever full. */
IndexRuntimeKey *add_runtime_key(IndexRuntimeKey **keys, int *count)
{
    // The capacity is not stored but follows from the count: 8 entries are allocated at n = 0, and
    // a full array shows as a power of two from 8 up. At n = 8 it grows to 16 and at n = 16 to 32,
    // while n = 9 gives 9 & 8 = 8 and no growth.
    int n = *count;
    if (n == 0) {
        *keys = palloc_array<IndexRuntimeKey>(8);
    } else if (n >= 8 && (n & (n - 1)) == 0) {
        *keys = static_cast<IndexRuntimeKey *>(repalloc(*keys, sizeof(IndexRuntimeKey) * 2 * n));
    }
    (*count)++;
    // The pointer holds until the next call, since growing may move the array.
    return &(*keys)[n];
}

/*
 * The comparison value of a key's right side: a constant's value (flag 0x01
 * when null), else 0 and a run-time key computing it at each rescan.
 */
Datum key_argument(Node *rightop, ScanKey key, bool toastable, PlanNodeState *planstate, int *flags,
                   IndexRuntimeKey **runtimeKeys, int *numRuntimeKeys)
{
    rightop = strip_relabel(rightop);
    if (IsA(rightop, Const)) {
        // The flag goes into the caller's local variable, so callers have to run this before they
        // pass their flags to ScanKeyEntryInitialize.
        if (((Const *) rightop)->constisnull)
            *flags |= SK_ISNULL;
        return ((Const *) rightop)->constvalue;
    }
    IndexRuntimeKey *rk = add_runtime_key(runtimeKeys, numRuntimeKeys);
    // The key's address is kept and written through at each evaluation, so scan keys and row
    // members must not move once built. The caller fills in the rest of the key afterwards, which
    // does not disturb this link.
    rk->scanKey = key;
    rk->keyExpr = ExecInitExpr((Expr *) rightop, planstate);
    rk->toastable = toastable;
    return 0;
}

// Turns "column operator value" into one key. The operator's strategy number and right-hand type
// come from the operator family of the index column, so the same operator may get another strategy
// in a different index.
void build_op_key(OpExpr *op, ScanKey key, Relation index, bool isorderby, PlanNodeState *planstate,
                  IndexRuntimeKey **runtimeKeys, int *numRuntimeKeys, const char *routine = __builtin_FUNCTION())
{
    int16 varattno = index_key_column((Node *) linitial(op->args), index, "bogus index qualification", routine);
    int strategy;
    Oid lefttype, righttype;
    // Column 1 uses rd_opfamily[0]. For ordering keys the operator is looked up as an ordering
    // operator rather than a search operator.
    get_op_opfamily_properties(op->opno, index->rd_opfamily[varattno - 1], isorderby, &strategy, &lefttype,
                               &righttype);
    int flags = isorderby ? SK_ORDER_BY : 0;
    // Types with storage 'p' are never compressed or moved out of line, so their run-time values
    // can skip detoasting.
    Datum arg = key_argument((Node *) lsecond(op->args), key, get_typstorage(righttype) != 'p', planstate, &flags,
                             runtimeKeys, numRuntimeKeys);
    ScanKeyEntryInitialize(key, flags, varattno, (uint16) strategy, righttype, op->inputcollid, op->opfuncid, arg);
}

// Turns a row comparison such as (a, b) < (1, 2) into a single header key whose argument points to
// an array with one member key per column. The clause thus still takes one place in the caller's
// key array, and run-time values written into the members are reached through the header.
void build_rowcompare_key(RowCompareExpr *rc, ScanKey header, Relation index, PlanNodeState *planstate,
                          IndexRuntimeKey **runtimeKeys, int *numRuntimeKeys,
                          const char *routine = __builtin_FUNCTION())
{
    int nmembers = list_length(rc->opnos);
    // The members need an allocation that lasts as long as the header, because both the header and
    // any run-time keys point into it.
    ScanKey members = palloc0_array<ScanKeyData>(nmembers);
    ListItem *largs = list_head(rc->largs);
    ListItem *rargs = list_head(rc->rargs);
    ListItem *opnos = list_head(rc->opnos);
    ListItem *collids = list_head(rc->inputcollids);
    for (int i = 0; i < nmembers; i++) {
        ScanKey member = &members[i];
        Node *leftop = strip_relabel((Node *) lfirst(largs));
        if (!(leftop != nullptr && IsA(leftop, Var) && ((Var *) leftop)->varno == INDEX_VAR))
            elog_as(routine, ERROR, "indexqual doesn't have key on left side");
        int16 varattno = ((Var *) leftop)->varattno;
        /* Row comparisons are a B-tree notion: only its ordering decides them. */
        if (index->rd_rel->relam != BTREE_AM_OID || varattno < 1 ||
            varattno > IndexRelationGetNumberOfAttributes(index))
            elog_as(routine, ERROR, "bogus RowCompare index qualification");
        Oid opfamily = index->rd_opfamily[varattno - 1];
        int strategy;
        Oid lefttype, righttype;
        get_op_opfamily_properties(lfirst_oid(opnos), opfamily, false, &strategy, &lefttype, &righttype);
        // The members must share the strategy of the whole comparison: in (a, b) < (1, 2) both
        // column operators have to be the "less than" of their operator family.
        if (strategy != (int) rc->rctype)
            elog_as(routine, ERROR, "RowCompare index qualification contains wrong operator");
        // A member carries the three-way ordering function, not the operator's own function: a tie
        // in one column has to be told apart from a decided result, as a tie passes the decision
        // to the next column.
        RegProcedure proc = get_opfamily_proc(opfamily, lefttype, righttype, BTORDER_PROC);
        if (proc == InvalidOid)
            elog_as(routine, ERROR, "missing support function %d(%u,%u) in opfamily %u", BTORDER_PROC, lefttype,
                    righttype, opfamily);
        int flags = SK_ROW_MEMBER;
        Datum arg = key_argument((Node *) lfirst(rargs), member, get_typstorage(righttype) != 'p', planstate, &flags,
                                 runtimeKeys, numRuntimeKeys);
        ScanKeyEntryInitialize(member, flags, varattno, (uint16) strategy, righttype, lfirst_oid(collids), proc, arg);
        largs = lnext(largs);
        rargs = lnext(rargs);
        opnos = lnext(opnos);
        collids = lnext(collids);
    }
    // The header holds no member count, so this flag marks where the array stops. It relies on the
    // row having at least one column.
    members[nmembers - 1].sk_flags |= SK_ROW_END;
    ScanKeyEntryInitialize(header, SK_ROW_HEADER, members[0].sk_attno, (uint16) rc->rctype, InvalidOid, InvalidOid,
                           InvalidOid, PointerGetDatum(members));
}

/* Returns whether the key became an array key the executor iterates. */
bool build_array_key(ScalarArrayOpExpr *saop, ScanKey key, Relation index, PlanNodeState *planstate,
                     IndexRuntimeKey **runtimeKeys, int *numRuntimeKeys, IndexArrayKey *arrayKey,
                     const char *routine = __builtin_FUNCTION())
{
    // Handles "column operator ANY (array)". Either the access method receives the whole array in
    // one key, or the key holds one element at a time and the caller repeats the scan.
    int16 varattno = index_key_column((Node *) linitial(saop->args), index, "bogus index qualification", routine);
    int strategy;
    Oid lefttype, righttype;
    get_op_opfamily_properties(saop->opno, index->rd_opfamily[varattno - 1], false, &strategy, &lefttype,
                               &righttype);
    Node *rightop = strip_relabel((Node *) lsecond(saop->args));
    int flags = 0;
    Datum arg = 0;
    bool isArrayKey = !index->rd_am->amsearcharray;
    if (isArrayKey) {
        // The argument stays 0 for now; ExecIndexEvalArrayKeys puts the first element in before
        // the key can be used.
        arrayKey->scanKey = key;
        arrayKey->arrayExpr = ExecInitExpr((Expr *) rightop, planstate);
    } else {
        flags = SK_SEARCHARRAY;
        // The right-hand value is an array, a variable-length type, so a run-time value is always
        // marked for detoasting, whatever its element type.
        arg = key_argument(rightop, key, true, planstate, &flags, runtimeKeys, numRuntimeKeys);
    }
    ScanKeyEntryInitialize(key, flags, varattno, (uint16) strategy, righttype, saop->inputcollid, saop->opfuncid, arg);
    return isArrayKey;
}

void build_nulltest_key(NullTest *ntest, ScanKey key, const char *routine = __builtin_FUNCTION())
{
    // A null test has no comparison value, so the key gets no strategy, type or function, and the
    // flags alone carry its meaning. SK_ISNULL by itself marks a null comparison value; the second
    // flag turns it into a search for nulls or for non-nulls.
    Node *arg = strip_relabel((Node *) ntest->arg);
    if (!(arg != nullptr && IsA(arg, Var) && ((Var *) arg)->varno == INDEX_VAR))
        elog_as(routine, ERROR, "NullTest indexqual has wrong key");
    int flags;
    switch (ntest->nulltesttype) {
    case NULLTEST_IS_NULL:
        flags = SK_ISNULL | SK_SEARCHNULL;
        break;
    case NULLTEST_IS_NOT_NULL:
        flags = SK_ISNULL | SK_SEARCHNOTNULL;
        break;
    default:
        elog_as(routine, ERROR, "unrecognized nulltesttype: %d", (int) ntest->nulltesttype);
        return;
    }
    ScanKeyEntryInitialize(key, flags, ((Var *) arg)->varattno, 0, InvalidOid, InvalidOid, InvalidOid, 0);
}

/* Points the array key's scan key at element i. */
void set_array_element(IndexArrayKey *ak, int i)
{
    // The null flag is set or cleared for every element, since the key still bears the state of
    // the previous one. With {1, NULL, 3} the flag left by the second element would otherwise
    // spoil the third.
    ScanKey key = ak->scanKey;
    key->sk_argument = ak->elementValues[i];
    if (ak->elementNulls[i])
        key->sk_flags |= SK_ISNULL;
    else
        key->sk_flags &= ~SK_ISNULL;
}

// Supplies ExecScan with the next heap row that passes the recheck, or with an empty slot once the
// index has no more entries.
TupleTableSlot *IndexNext(ScanNodeState *ss)
{
    IndexScanNodeState *node = (IndexScanNodeState *) ss;
    IndexScanDesc scan = node->indexScan;
    ScanDirectionKind direction = ExecIndexScanDirection(node, ((IndexScan *) ss->ps.plan)->indexorderdir);
    TupleTableSlot *slot = ss->scanSlot;
    ExprContext *econtext = ss->ps.exprContext;
    HeapTuple tuple;
    while ((tuple = index_getnext(scan, direction)) != nullptr) {
        // The tuple lies in the buffer page held by the scan, so the slot is told not to free it.
        ExecStoreTuple(tuple, slot, scan->heap_buffer, false);
        if (scan->recheck) {
            econtext->scanTuple = slot;
            // Frees what the previous row's recheck allocated. Run-time key values survive this
            // reset because they live in runtimeContext, not in this context.
            ResetExprContext(econtext);
            if (!ExecQual(node->recheckQual, econtext, false)) {
                // Rows dropped by the recheck are counted apart from those the plan's ordinary
                // qual removes.
                InstrCountFiltered2(&ss->ps, 1);
                continue;
            }
        }
        return slot;
    }
    return ExecClearTuple(slot);
}

// Tests a row that ExecScan obtained for an EvalPlanQual recheck. Such a row did not come through
// the index, so the index conditions are applied in full here, whatever scan->recheck says.
bool IndexRecheck(ScanNodeState *ss, TupleTableSlot *slot)
{
    ExprContext *econtext = ss->ps.exprContext;
    econtext->scanTuple = slot;
    ResetExprContext(econtext);
    return ExecQual(((IndexScanNodeState *) ss)->recheckQual, econtext, false);
}

} // namespace

// Builds one scan key per qual, in list order. The run-time key array and its count are both input
// and output: the caller sets them to null and 0 first, and later calls append. The other outputs
// are overwritten. A null arrayKeys means the caller cannot iterate over array elements.
void ExecIndexBuildScanKeys(PlanNodeState *planstate, Relation index, List *quals, bool isorderby,
                            ScanKeyData **scanKeys, int *numScanKeys, IndexRuntimeKey **runtimeKeys,
                            int *numRuntimeKeys, IndexArrayKey **arrayKeys, int *numArrayKeys)
{
    int nkeys = list_length(quals);
    // Allocated once at full size, because run-time and array keys hold pointers into it. An empty
    // list gives a null array and a count of 0.
    ScanKey keys = nkeys > 0 ? palloc0_array<ScanKeyData>(nkeys) : nullptr;
    IndexArrayKey *arrays = nkeys > 0 ? palloc0_array<IndexArrayKey>(nkeys) : nullptr;
    int narrays = 0;
    int j = 0;
    ListItem *lc;
    foreach (lc, quals) {
        Node *clause = (Node *) lfirst(lc);
        ScanKey key = &keys[j++];
        if (IsA(clause, OpExpr)) {
            build_op_key((OpExpr *) clause, key, index, isorderby, planstate, runtimeKeys, numRuntimeKeys);
        } else if (IsA(clause, RowCompareExpr)) {
            build_rowcompare_key((RowCompareExpr *) clause, key, index, planstate, runtimeKeys, numRuntimeKeys);
        } else if (IsA(clause, ScalarArrayOpExpr)) {
            // The next free entry is offered each time but counted only if it was used, so a key
            // the access method handles itself leaves the entry for the next clause.
            if (build_array_key((ScalarArrayOpExpr *) clause, key, index, planstate, runtimeKeys, numRuntimeKeys,
                                &arrays[narrays]))
                narrays++;
        } else if (IsA(clause, NullTest)) {
            build_nulltest_key((NullTest *) clause, key);
        } else {
            elog(ERROR, "unsupported indexqual type: %d", (int) nodeTag(clause));
        }
    }
    // Plain and index-only scans pass null here, so an ANY condition on an access method without
    // array search ends in this error.
    if (narrays > 0 && arrayKeys == nullptr)
        elog(ERROR, "ScalarArrayOpExpr index qual found where not allowed");
    if (narrays == 0 && arrays != nullptr) {
        pfree(arrays);
        arrays = nullptr;
    }
    *scanKeys = keys;
    *numScanKeys = nkeys;
    if (arrayKeys != nullptr) {
        *arrayKeys = arrays;
        *numArrayKeys = narrays;
    }
}

// Computes the run-time values and writes them straight into the scan keys. By-reference results
// stay in the context's per-tuple memory, so the caller must not reset that context while the scan
// still uses the keys.
void ExecIndexEvalRuntimeKeys(ExprContext *econtext, IndexRuntimeKey *runtimeKeys, int numRuntimeKeys)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    for (int i = 0; i < numRuntimeKeys; i++) {
        ScanKey key = runtimeKeys[i].scanKey;
        bool isnull;
        Datum value = ExecEvalExpr(runtimeKeys[i].keyExpr, econtext, &isnull, nullptr);
        // A null has no datum to expand, so it skips the detoasting and is marked by the flag
        // alone.
        if (isnull) {
            key->sk_argument = value;
            key->sk_flags |= SK_ISNULL;
        } else {
            /* The index compares plain values: a compressed or out-of-line one is expanded here. */
            if (runtimeKeys[i].toastable)
                value = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(value)));
            key->sk_argument = value;
            // The preceding evaluation may have produced a null, and its flag would otherwise
            // stick to the new value.
            key->sk_flags &= ~SK_ISNULL;
        }
    }
    MemoryContextSwitchTo(old);
}

// Expands the arrays and sets their keys to the first combination. False means that some array is
// null or empty, so no row can match and the caller has nothing to scan; later arrays are then
// left unevaluated.
bool ExecIndexEvalArrayKeys(ExprContext *econtext, IndexArrayKey *arrayKeys, int numArrayKeys)
{
    bool result = true;
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    for (int i = 0; i < numArrayKeys && result; i++) {
        IndexArrayKey *ak = &arrayKeys[i];
        bool isnull;
        Datum value = ExecEvalExpr(ak->arrayExpr, econtext, &isnull, nullptr);
        if (isnull) {
            result = false;
            break;
        }
        ArrayValue *array = DatumGetArrayTypeP(value);
        int16 elmlen;
        bool elmbyval;
        char elmalign;
        get_typlenbyvalalign(ARR_ELEMTYPE(array), &elmlen, &elmbyval, &elmalign);
        // The element arrays are allocated in the per-tuple memory switched to above, so they too
        // must outlast the iteration over them.
        deconstruct_array(array, ARR_ELEMTYPE(array), elmlen, elmbyval, elmalign, &ak->elementValues,
                          &ak->elementNulls, &ak->numElements);
        if (ak->numElements <= 0) {
            result = false;
            break;
        }
        // nextElement is the subscript still to be used, not the current one: for {10, 20} the key
        // now holds 10 and nextElement is 1.
        set_array_element(ak, 0);
        ak->nextElement = 1;
    }
    MemoryContextSwitchTo(old);
    return result;
}

// Steps to the next combination like an odometer, the last key turning fastest. With {1, 2} and
// {7, 8} the order is (1, 7), (1, 8), (2, 7), (2, 8). The next call wraps both keys back to (1, 7)
// and returns false. ExecIndexEvalArrayKeys must have returned true first, so that element 0
// exists.
bool ExecIndexAdvanceArrayKeys(IndexArrayKey *arrayKeys, int numArrayKeys)
{
    for (int i = numArrayKeys - 1; i >= 0; i--) {
        IndexArrayKey *ak = &arrayKeys[i];
        if (ak->nextElement < ak->numElements) {
            set_array_element(ak, ak->nextElement);
            ak->nextElement++;
            return true;
        }
        set_array_element(ak, 0);
        ak->nextElement = 1;
    }
    return false;
}

// Combines the executor's direction with the plan's: a backward plan run forward reads the index
// backward, and run backward it reads forward. Any other direction value passes through unchanged.
ScanDirectionKind ExecIndexScanDirection(IndexScanNodeState *node, ScanDirectionKind indexorderdir)
{
    ScanDirectionKind direction = (ScanDirectionKind) node->ss.ps.state->direction;
    if (indexorderdir == ScanDirectionKind::Backward) {
        if (direction == ScanDirectionKind::Forward)
            return ScanDirectionKind::Backward;
        if (direction == ScanDirectionKind::Backward)
            return ScanDirectionKind::Forward;
    }
    return direction;
}

void ExecIndexOpenAndBegin(IndexScanNodeState *node, Oid indexid, List *indexqual, List *indexorderby, int eflags)
{
    // The index and scan pointers stay null in this case, which ExecIndexEndScan allows for.
    if ((eflags & ExecFlagExplainOnly) != 0)
        return;
    ExecutorState *estate = node->ss.ps.state;
    Index scanrelid = ((Scan *) node->ss.ps.plan)->scanrelid;
    /* A result relation is locked already, and more strongly. */
    LockMode lockmode = ExecRelationIsTargetRelation(estate, scanrelid) ? NoLock : AccessShareLock;
    node->indexRelation = index_open(indexid, lockmode);

    // Both builder calls below append to this one array, so it is cleared once, before the first.
    // Search and ordering keys with run-time values are then evaluated together.
    node->runtimeKeys = nullptr;
    node->numRuntimeKeys = 0;
    ExecIndexBuildScanKeys(&node->ss.ps, node->indexRelation, indexqual, false, &node->scanKeys, &node->numScanKeys,
                           &node->runtimeKeys, &node->numRuntimeKeys, nullptr, nullptr);
    ExecIndexBuildScanKeys(&node->ss.ps, node->indexRelation, indexorderby, true, &node->orderByKeys,
                           &node->numOrderByKeys, &node->runtimeKeys, &node->numRuntimeKeys, nullptr, nullptr);
    if (node->numRuntimeKeys != 0) {
        /* Key values get a context of their own, reset only when they are computed again. */
        ExprContext *own = node->ss.ps.exprContext;
        // This call replaces the node's expression context, hence the saving before and the
        // restoring after. Were the two shared, the per-row reset in the fetch loop would free key
        // values the index scan is still using.
        ExecAssignExprContext(estate, &node->ss.ps);
        node->runtimeContext = node->ss.ps.exprContext;
        node->ss.ps.exprContext = own;
    } else {
        node->runtimeContext = nullptr;
    }

    node->indexScan = index_beginscan(node->ss.scanRelation, node->indexRelation, estate->snapshot,
                                      node->numScanKeys, node->numOrderByKeys);
    // The node may be the start of an IndexOnlyScanNodeState, whose tag is visible through this
    // pointer. That scan builds its rows from index_tuple, so the access method must be asked to
    // return it.
    if (IsA(node, IndexOnlyScanNodeState))
        node->indexScan->want_index_tuple = true;
    // Complete keys are handed over now. With run-time keys this waits for ExecIndexPrepareFetch,
    // as their arguments are still placeholders.
    if (node->numRuntimeKeys == 0)
        index_rescan(node->indexScan, node->scanKeys, node->numScanKeys, node->orderByKeys, node->numOrderByKeys);
}

void ExecIndexPrepareFetch(IndexScanNodeState *node)
{
    // On the first fetch the generic rescan leads back to ExecIndexRescanKeys, which computes the
    // keys and sets the flag. If a parent has already rescanned the node, the keys are not
    // computed a second time.
    if (node->numRuntimeKeys != 0 && !node->runtimeKeysReady)
        ExecReScan(&node->ss.ps);
}

void ExecIndexRescanKeys(IndexScanNodeState *node)
{
    if (node->numRuntimeKeys != 0) {
        // The old values are freed just before new ones replace them; the index is not read
        // between this reset and index_rescan below.
        ResetExprContext(node->runtimeContext);
        ExecIndexEvalRuntimeKeys(node->runtimeContext, node->runtimeKeys, node->numRuntimeKeys);
    }
    node->runtimeKeysReady = true;
    // Has to follow the evaluation, since this is what passes the new key values to the index scan
    // and puts it back at its start.
    index_rescan(node->indexScan, node->scanKeys, node->numScanKeys, node->orderByKeys, node->numOrderByKeys);
    ExecScanReScan(&node->ss);
}

void ExecIndexEndScan(IndexScanNodeState *node)
{
    // The slots are emptied first because the scan slot may still refer to a tuple in a buffer
    // page the scan was reading.
    ExecClearTuple(node->ss.ps.resultSlot);
    ExecClearTuple(node->ss.scanSlot);
    if (node->indexScan != nullptr)
        index_endscan(node->indexScan);
    node->indexScan = nullptr;
    /* The lock stays to the end of the transaction. */
    if (node->indexRelation != nullptr)
        index_close(node->indexRelation, NoLock);
    node->indexRelation = nullptr;
    ExecCloseScanRelation(node->ss.scanRelation);
}

// Common setup for a scan that rechecks its rows. The prepared recheck condition is returned
// rather than stored, so each caller can keep it in its own node type. A null scanDesc means that
// rows have the shape of the heap relation.
List *ExecInitRecheckingScan(ScanNodeState *ss, Scan *plan, ExecutorState *estate, List *recheckQual,
                             TupleDesc scanDesc)
{
    PlanNodeState *ps = &ss->ps;
    ps->plan = (Plan *) plan;
    ps->state = estate;
    ExecAssignExprContext(estate, ps);
    ps->projectingSet = false;
    ps->targetList = (List *) ExecInitExpr((Expr *) plan->plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) plan->plan.qual, ps);
    List *recheck = (List *) ExecInitExpr((Expr *) recheckQual, ps);

    ExecInitResultTupleSlot(estate, ps);
    ExecInitScanTupleSlot(estate, ss);
    ss->scanRelation = ExecOpenScanRelation(estate, plan->scanrelid);
    // The slots and the open relation must exist before this point, and the projection is set up
    // last because it depends on both the scan and the result row types.
    ExecAssignScanType(ss, scanDesc != nullptr ? scanDesc : RelationGetDescr(ss->scanRelation));
    ExecAssignResultTypeFromTL(ps);
    ExecAssignScanProjectionInfo(ss);
    return recheck;
}

IndexScanNodeState *ExecInitIndexScan(IndexScan *node, ExecutorState *estate, int eflags)
{
    IndexScanNodeState *indexstate = makeNode(IndexScanNodeState);
    // indexqualorig is the form of the conditions that can be evaluated on a heap row, while
    // indexqual refers to index columns. This step comes first because opening the index needs the
    // plan, state, expression context and heap relation it sets.
    indexstate->recheckQual = ExecInitRecheckingScan(&indexstate->ss, &node->scan, estate, node->indexqualorig, nullptr);
    ExecIndexOpenAndBegin(indexstate, node->indexid, node->indexqual, node->indexorderby, eflags);
    return indexstate;
}

TupleTableSlot *ExecIndexScan(IndexScanNodeState *node)
{
    // Must precede ExecScan, whose first fetch would otherwise run on keys that were never handed
    // to the index scan.
    ExecIndexPrepareFetch(node);
    return ExecScan(&node->ss, IndexNext, IndexRecheck);
}

void ExecReScanIndexScan(IndexScanNodeState *node)
{
    ExecIndexRescanKeys(node);
}

void ExecEndIndexScan(IndexScanNodeState *node)
{
    ExecIndexEndScan(node);
}

void ExecIndexMarkPos(IndexScanNodeState *node)
{
    index_markpos(node->indexScan);
}

void ExecIndexRestrPos(IndexScanNodeState *node)
{
    // Returns to the marked place within the current scan; the keys are neither recomputed nor
    // passed again, so the mark must belong to the same scan.
    index_restrpos(node->indexScan);
}
