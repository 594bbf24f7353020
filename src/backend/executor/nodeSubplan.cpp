/*
 * Subplans: a subquery in an expression, evaluated per outer row by running
 * its plan (EXISTS, scalar, ANY/ALL, row comparison, ARRAY), or answered for
 * an uncorrelated ANY by probing two hash tables of its rows; init plans,
 * run once on the first use of one of their parameters; and the cost-based
 * choice between a hashed and a plain variant.
 *
 * The hashed form keeps the subquery's rows without nulls in rowTable and,
 * when a null answer must be told apart from false, those with a null in
 * nullRowTable, which is walked entry by entry only for that question.
 */
#include "corvex.h"

#include "executor/nodeSubplan.h"

#include "access/htup.h"
#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <climits>

namespace {

// A subplan expression enters through ExecSubPlan, which either probes hash tables built on first
// use or runs the child plan again for the current outer row. Init plans take another path: a
// non-null execPlan on a parameter marks its value as pending, ExecSetParamPlan computes the value
// and clears the mark, and ExecReScanSetParamPlan sets it again. Staleness travels through
// changedParams: on the child plan it forces a rebuild of the hash tables, on the parent it
// announces new init plan output. Copied rows and arrays hang on the subplan's state, so that
// values pointing into them outlive a single evaluation.
constexpr char kTooManyRows[] = "more than one row returned by a subquery used as an expression";

// The caller passes its own name so that the error is reported under that routine and not under
// this helper. An ERROR report does not return, which the unreachable marker tells the compiler.
[[noreturn]] void too_many_rows(const char *routine)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION), errmsg("%s", kTooManyRows)));
    __builtin_unreachable();
}

ExecParamEntry *exec_param(ExprContext *econtext, int paramid) { return &econtext->execParams[paramid]; }

/* Loads the row's columns into the parameters that stand for the subquery's output. */
void load_output_params(List *paramIds, TupleTableSlot *slot, ExprContext *econtext)
{
    // Column numbers start at 1 and follow the order of paramIds. Clearing execPlan marks the
    // parameter as already computed. A value passed by reference still points into the slot's row,
    // so it is good only until the next fetch.
    int col = 1;
    ListItem *plst;
    foreach (plst, paramIds) {
        ExecParamEntry *prm = exec_param(econtext, lfirst_int(plst));
        prm->execPlan = nullptr;
        prm->value = slot_getattr(slot, col, &prm->isnull);
        col++;
    }
}

/* Replaces lastRow by a copy of the slot's row. */
void keep_last_row(SubPlanEvalState *node, TupleTableSlot *slot)
{
    // The copy is made in the current memory context, so callers switch to per-query memory first.
    // Values read from lastRow point into it and become invalid when the next call frees it.
    if (node->lastRow != nullptr)
        heap_freetuple(node->lastRow);
    node->lastRow = ExecCopySlotTuple(slot);
}

// A row without columns passes both this test and slotNoNulls.
bool slotAllNulls(TupleTableSlot *slot)
{
    int ncols = slot->tts_tupleDescriptor->natts;
    for (int i = 1; i <= ncols; i++)
        if (!slot_attisnull(slot, i))
            return false;
    return true;
}

bool slotNoNulls(TupleTableSlot *slot)
{
    int ncols = slot->tts_tupleDescriptor->natts;
    for (int i = 1; i <= ncols; i++)
        if (slot_attisnull(slot, i))
            return false;
    return true;
}

/* Some stored row compares unequal to the slot's row on no column where both are non-null. */
bool findPartialMatch(TupleHashTable hashtable, TupleTableSlot *slot, ResolvedFunction *eqfunctions)
{
    // This is a linear walk, because a null on either side makes the hash value useless for
    // finding candidates. For the row (1, null), a stored (1, 2) is a partial match, since the
    // only comparable column is equal, while a stored (3, 2) is ruled out by its first column.
    TupleHashIterator hashiter;
    InitTupleHashIterator(hashtable, &hashiter);
    while (TupleHashEntry entry = ScanTupleHashTable(&hashiter)) {
        ExecStoreMinimalTuple(entry->firstRow, hashtable->tableSlot, false);
        if (!execTuplesUnequal(slot, hashtable->tableSlot, hashtable->numCols, hashtable->keyColumns, eqfunctions,
                               hashtable->tempContext)) {
            // Leaving the loop early means the scan has to be closed by hand; a walk that reaches
            // the end of the table needs no such call.
            TermTupleHashIterator(&hashiter);
            return true;
        }
    }
    return false;
}

// Runs on the first probe and again when the child's parameters have changed. The tables are
// thrown away and refilled from the complete subquery output, so later probes can rely on them
// without running the plan.
void buildSubPlanHash(SubPlanEvalState *node, ExprContext *econtext)
{
    SubPlan *subplan = (SubPlan *) node->xprstate.exprNode;
    PlanNodeState *planstate = node->childPlan;
    int ncols = list_length(subplan->paramIds);
    ExprContext *innerecontext = node->innerContext;

    /* The old tables' own contexts go too, not only their contents. */
    MemoryContextResetAndDeleteChildren(node->tableContext);
    node->rowTable = nullptr;
    node->nullRowTable = nullptr;
    node->hasRows = false;
    node->hasNullRows = false;

    double rows = planstate->plan->plan_rows;
    // The estimate is a double and is clamped before use: converting a value beyond the range of
    // long is undefined, and an estimate of 0.4 would become 0 buckets, so 1 is the minimum.
    long nbuckets = rows >= (double) LONG_MAX ? LONG_MAX : std::max((long) rows, 1L);
    node->rowTable = BuildTupleHashTable(ncols, node->keyColumns, node->tableEqualFuncs, node->tableHashFuncs,
                                         nbuckets, sizeof(TupleHashEntryData), node->tableContext,
                                         node->tableTempContext);
    // With unknownEqFalse the caller does not distinguish null from false, so no second table is
    // built and the loop below drops rows containing a null. Otherwise, with several columns, 1600
    // main buckets give 100 here, and 10 give 0, raised to 1.
    if (!subplan->unknownEqFalse) {
        /* Rows with nulls are expected to be few, and with one column they are all one row. */
        long nullbuckets = ncols == 1 ? 1 : std::max(nbuckets / 16, 1L);
        node->nullRowTable = BuildTupleHashTable(ncols, node->keyColumns, node->tableEqualFuncs,
                                                 node->tableHashFuncs, nullbuckets, sizeof(TupleHashEntryData),
                                                 node->tableContext, node->tableTempContext);
    }

    // The subquery is run in per-query memory, since what its nodes allocate may have to last
    // longer than the evaluation of one outer row.
    MemoryContext oldcontext = MemoryContextSwitchTo(econtext->perQueryMemory);
    ExecReScan(planstate);
    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot); slot = ExecProcNode(planstate)) {
        // The right-hand expressions read the subquery's columns as parameters, so these must be
        // loaded before the projection is computed.
        load_output_params(subplan->paramIds, slot, innerecontext);
        TupleTableSlot *rightrow = ExecProject(node->rightProjection, nullptr);
        bool isnew;
        // Passing isnew asks the lookup to create a missing entry; its value is not needed,
        // because duplicates simply fall into the entry that exists. The flags record that a table
        // has content, which lets a probe skip an empty one.
        if (slotNoNulls(rightrow)) {
            (void) LookupTupleHashEntry(node->rowTable, rightrow, &isnew);
            node->hasRows = true;
        } else if (node->nullRowTable != nullptr) {
            (void) LookupTupleHashEntry(node->nullRowTable, rightrow, &isnew);
            node->hasNullRows = true;
        }
        // Frees what the projection allocated for this row. That is possible because the entries
        // keep their rows in tableContext, not in this expression context.
        ResetExprContext(innerecontext);
    }
    ExecClearTuple(node->rightProjection->resultSlot);
    MemoryContextSwitchTo(oldcontext);
}

// The answer has three values. With subquery rows 1, 2 and null, the left value 2 is found in
// rowTable and gives true; 5 is not found there, but the null row cannot be ruled out, so the
// result is null. Without the null row, 5 gives false. When unknownEqFalse suppressed the null
// table, false is returned in place of null.
Datum ExecHashSubPlan(SubPlanEvalState *node, ExprContext *econtext, bool *isNull)
{
    SubPlan *subplan = (SubPlan *) node->xprstate.exprNode;
    PlanNodeState *planstate = node->childPlan;

    // The tables are shared by successive outer rows, so arguments that differ from row to row
    // cannot be supported here.
    if (subplan->parParam != NIL || node->argStates != NIL)
        elog(ERROR, "hashed subplan with direct correlation not supported");

    if (node->rowTable == nullptr || planstate->changedParams != nullptr)
        buildSubPlanHash(node, econtext);

    *isNull = false;
    // This test comes before the left row is looked at, because ANY over no rows is false even
    // when the left value is null.
    if (!node->hasRows && !node->hasNullRows)
        return BoolGetDatum(false);

    // The left projection was built without an expression context, since the outer row's context
    // is only known at the call.
    node->leftProjection->exprContext = econtext;
    TupleTableSlot *slot = ExecProject(node->leftProjection, nullptr);

    bool result = false;
    if (slotNoNulls(slot)) {
        // The probe uses the left-hand hash functions and the cross-type equality functions, as
        // the left value may have another type than the stored ones. An exact match is tried first
        // because it settles the answer and saves the walk over the null rows.
        if (node->hasRows &&
            FindTupleHashEntry(node->rowTable, slot, node->crossEqualFuncs, node->leftHashFuncs) != nullptr)
            result = true;
        else if (node->hasNullRows && findPartialMatch(node->nullRowTable, slot, node->crossEqualFuncs))
            *isNull = true;
    } else if (node->nullRowTable != nullptr) {
        /* A left row with a null is never equal to anything: null or false. */
        if (slotAllNulls(slot) ||
            (node->hasNullRows && findPartialMatch(node->nullRowTable, slot, node->crossEqualFuncs)) ||
            (node->hasRows && findPartialMatch(node->rowTable, slot, node->crossEqualFuncs)))
            *isNull = true;
    }
    ExecClearTuple(slot);
    return BoolGetDatum(result);
}

Datum ExecScanSubPlan(SubPlanEvalState *node, ExprContext *econtext, bool *isNull)
{
    SubPlan *subplan = (SubPlan *) node->xprstate.exprNode;
    PlanNodeState *planstate = node->childPlan;
    SubLinkKind subLinkType = subplan->subLinkType;

    /* Results and copied rows must outlive the per-tuple memory. */
    MemoryContext callercontext = CurrentMemoryContext;
    MemoryContext oldcontext = MemoryContextSwitchTo(econtext->perQueryMemory);

    // argStates and parParam are parallel lists walked in step: the first argument supplies the
    // first parameter, and so on.
    ListItem *pvar = list_head(node->argStates);
    ListItem *l;
    foreach (l, subplan->parParam) {
        int paramid = lfirst_int(l);
        ExecParamEntry *prm = exec_param(econtext, paramid);
        prm->value = ExecEvalExprSwitchContext((ExprEvalState *) lfirst(pvar), econtext, &prm->isnull, nullptr);
        // Marking the parameter as changed tells the rescan below that results depending on it are
        // out of date. The set belongs to the plan state, so it is extended while per-query memory
        // is current.
        planstate->changedParams = bms_add_member(planstate->changedParams, paramid);
        pvar = lnext(pvar);
    }
    ExecReScan(planstate);

    // The starting value is the answer for no rows, and the loop only moves away from it: ALL
    // begins as true, the other kinds as false.
    Datum result = BoolGetDatum(subLinkType == SUBLINK_ALL);
    *isNull = false;
    bool found = false;
    ArrayBuilder *astate = nullptr;

    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot); slot = ExecProcNode(planstate)) {
        TupleDesc tdesc = slot->tts_tupleDescriptor;
        if (subLinkType == SUBLINK_EXISTS) {
            found = true;
            result = BoolGetDatum(true);
            break;
        }
        // After the first row the loop goes on, only to find out whether a second one exists,
        // which is an error. The row is copied because that further fetch may overwrite the slot
        // the result would point into.
        if (subLinkType == SUBLINK_EXPR) {
            if (found)
                too_many_rows(QX_FUNCNAME_MACRO);
            found = true;
            keep_last_row(node, slot);
            if (tdesc->natts >= 1)
                result = heap_getattr(node->lastRow, 1, tdesc, isNull);
            else {
                result = (Datum) 0;
                *isNull = true;
            }
            continue;
        }
        if (subLinkType == SUBLINK_ARRAY) {
            found = true;
            bool disnull;
            Datum dvalue = slot_getattr(slot, 1, &disnull);
            // The elements are collected in the caller's memory context, not the per-query one, so
            // the array lives as long as the caller expects of a result. Null elements are kept.
            astate = accumArrayResult(astate, dvalue, disnull, subplan->firstColType, callercontext);
            continue;
        }
        if (subLinkType == SUBLINK_ROWCOMPARE && found)
            too_many_rows(QX_FUNCNAME_MACRO);
        found = true;

        load_output_params(subplan->paramIds, slot, econtext);
        bool rownull;
        Datum rowresult = ExecEvalExprSwitchContext(node->testExpr, econtext, &rownull, nullptr);
        // One true row settles ANY and clears a null seen earlier. For 5 = ANY over null and 5,
        // the first row sets isNull and the second replaces it by true; over null and 4 the answer
        // stays null.
        if (subLinkType == SUBLINK_ANY) {
            if (rownull)
                *isNull = true;
            else if (DatumGetBool(rowresult)) {
                result = BoolGetDatum(true);
                *isNull = false;
                break;
            }
        } else if (subLinkType == SUBLINK_ALL) {
            // The mirror image of ANY: one false row settles ALL, even after a null. For 1 < ALL
            // over 3 and null the result is null; a further row 0 turns it into false.
            if (rownull)
                *isNull = true;
            else if (!DatumGetBool(rowresult)) {
                result = BoolGetDatum(false);
                *isNull = false;
                break;
            }
        } else {
            // A row comparison takes the test's answer as it is, null included, and then fetches
            // once more to catch a second row.
            result = rowresult;
            *isNull = rownull;
        }
    }

    MemoryContextSwitchTo(oldcontext);

    if (subLinkType == SUBLINK_ARRAY) {
        *isNull = false;
        // No rows give an empty array and not null, unlike the scalar case below.
        if (astate != nullptr)
            return makeArrayResult(astate, callercontext);
        return PointerGetDatum(construct_empty_array(subplan->firstColType));
    }
    if (!found) {
        /* EXISTS and ANY are false and ALL true for no rows: as set above. */
        if (subLinkType == SUBLINK_EXPR || subLinkType == SUBLINK_ROWCOMPARE) {
            *isNull = true;
            return (Datum) 0;
        }
    }
    return result;
}

/* The state of a target-list entry over an argument state initialised already. */
OneArgEvalState *target_entry_state(TargetEntry *tle, ExprEvalState *argState)
{
    OneArgEvalState *tlestate = palloc0_object<OneArgEvalState>();
    tlestate->xprstate.type = T_GenericEvalState;
    tlestate->xprstate.exprNode = (Expr *) tle;
    tlestate->argState = argState;
    return tlestate;
}

/* Builds the hashed form's functions and the projections of its left and right rows. */
void init_hashed_subplan(SubPlanEvalState *sstate, SubPlan *subplan, PlanNodeState *parent,
                         const char *routine = __builtin_FUNCTION())
{
    ExecutorState *estate = parent->state;
    sstate->tableContext = AllocSetContextCreate(CurrentMemoryContext, "Subplan HashTable Context",
                                                 ALLOCSET_DEFAULT_SIZES);
    sstate->tableTempContext = AllocSetContextCreate(CurrentMemoryContext, "Subplan HashTable Temp Context",
                                                     ALLOCSET_SMALL_SIZES);
    // The subquery side gets an expression context of its own, so that it can be reset after a row
    // without freeing the caller's per-tuple memory.
    sstate->innerContext = CreateExprContext(estate);

    int ncols = list_length(subplan->paramIds);
    // The projected rows consist of nothing but comparison columns, so the key is simply columns 1
    // to ncols.
    sstate->keyColumns = palloc_array<int16>(ncols);
    for (int i = 0; i < ncols; i++)
        sstate->keyColumns[i] = (int16) (i + 1);

    /* One operator, or an AND of them: the list of comparisons. */
    List *oplist;
    // A single comparison such as a = ANY (...) arrives as one operator and is wrapped in a list;
    // (a, b) = ANY (...) arrives as an AND whose arguments already form the list.
    if (IsA(sstate->testExpr->exprNode, OpExpr)) {
        oplist = list_make1(sstate->testExpr);
    } else if (IsA(sstate->testExpr->exprNode, BoolExpr) &&
               ((BoolExpr *) sstate->testExpr->exprNode)->boolop == BOOL_AND) {
        oplist = ((BoolEvalState *) sstate->testExpr)->argStates;
    } else {
        elog_as(routine, ERROR, "unrecognized testexpr type: %d", (int) nodeTag(sstate->testExpr->exprNode));
        oplist = NIL;
    }
    Assert(list_length(oplist) == ncols);

    // Two pairs of functions are needed because the sides may differ in type. tableHashFuncs and
    // tableEqualFuncs work on two right-hand values while the tables are filled; leftHashFuncs and
    // crossEqualFuncs serve a left-hand value probing them. The arrays are indexed by i - 1, while
    // i itself numbers the target columns from 1.
    sstate->tableHashFuncs = palloc_array<ResolvedFunction>(ncols);
    sstate->tableEqualFuncs = palloc_array<ResolvedFunction>(ncols);
    sstate->leftHashFuncs = palloc_array<ResolvedFunction>(ncols);
    sstate->crossEqualFuncs = palloc_array<ResolvedFunction>(ncols);

    List *lefttlist = NIL;
    List *righttlist = NIL;
    List *leftptlist = NIL;
    List *rightptlist = NIL;
    int i = 1;
    ListItem *l;
    foreach (l, oplist) {
        FuncCallEvalState *fstate = (FuncCallEvalState *) lfirst(l);
        OpExpr *opexpr = (OpExpr *) fstate->xprstate.exprNode;
        if (!IsA(opexpr, OpExpr))
            elog_as(routine, ERROR, "unrecognized testexpr type: %d", (int) nodeTag(opexpr));
        Assert(list_length(fstate->argStates) == 2);

        // Each comparison is split: its left argument becomes a column of the probing row and its
        // right argument the same column of the stored row. The argument states are reused, so the
        // expressions are not initialised twice.
        ExprEvalState *exstate = (ExprEvalState *) linitial(fstate->argStates);
        Expr *expr = exstate->exprNode;
        TargetEntry *tle = makeTargetEntry(expr, (int16) i, nullptr, false);
        lefttlist = lappend(lefttlist, target_entry_state(tle, exstate));
        leftptlist = lappend(leftptlist, tle);

        exstate = (ExprEvalState *) lsecond(fstate->argStates);
        expr = exstate->exprNode;
        tle = makeTargetEntry(expr, (int16) i, nullptr, false);
        righttlist = lappend(righttlist, target_entry_state(tle, exstate));
        rightptlist = lappend(rightptlist, tle);

        fmgr_info(opexpr->opfuncid, &sstate->crossEqualFuncs[i - 1]);
        sstate->crossEqualFuncs[i - 1].call_expr = (Node *) opexpr;

        Oid rhs_eq_oper;
        // Only the operator for two right-hand values is requested, as left-hand values are never
        // stored and so never compared with each other.
        if (!get_compatible_hash_operators(opexpr->opno, nullptr, &rhs_eq_oper))
            elog_as(routine, ERROR, "could not find compatible hash operator for operator %u", opexpr->opno);
        fmgr_info(get_opcode(rhs_eq_oper), &sstate->tableEqualFuncs[i - 1]);

        RegProcedure left_hashfn;
        RegProcedure right_hashfn;
        if (!get_op_hash_functions(opexpr->opno, &left_hashfn, &right_hashfn))
            elog_as(routine, ERROR, "could not find hash function for hash operator %u", opexpr->opno);
        fmgr_info(left_hashfn, &sstate->leftHashFuncs[i - 1]);
        fmgr_info(right_hashfn, &sstate->tableHashFuncs[i - 1]);
        i++;
    }

    TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);
    TupleDesc tupDesc = ExecTypeFromTL(leftptlist, false);
    ExecSetSlotDescriptor(slot, tupDesc);
    sstate->leftProjection = ExecBuildProjectionInfo(lefttlist, nullptr, slot, nullptr);

    tupDesc = ExecTypeFromTL(rightptlist, false);
    slot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(slot, tupDesc);
    // Unlike the left projection, this one is tied for good to innerContext, the context whose
    // parameters buildSubPlanHash loads before projecting.
    sstate->rightProjection = ExecBuildProjectionInfo(righttlist, sstate->innerContext, slot, nullptr);
}

} // namespace

SubPlanEvalState *ExecInitSubPlan(SubPlan *subplan, PlanNodeState *parent)
{
    ExecutorState *estate = parent->state;
    SubPlanEvalState *sstate = makeNode(SubPlanEvalState);
    sstate->xprstate.evalFunc = ExecSubPlan;
    sstate->xprstate.exprNode = (Expr *) subplan;
    // The child's state is looked up, not created, so it must already be in subplanStates. Plan
    // ids start at 1 and the list at 0: plan_id 3 takes item 2.
    sstate->childPlan = (PlanNodeState *) list_nth(estate->subplanStates, subplan->plan_id - 1);
    sstate->testExpr = ExecInitExpr((Expr *) subplan->testexpr, parent);
    sstate->argStates = (List *) ExecInitExpr((Expr *) subplan->args, parent);

    /* An init plan: its parameters are computed on their first use. */
    if (subplan->setParam != NIL && subplan->subLinkType != SUBLINK_CTE) {
        ListItem *lst;
        foreach (lst, subplan->setParam)
            estate->execParams[lfirst_int(lst)].execPlan = sstate;
    }

    // This must follow the initialisation of testExpr, whose operator and argument states are
    // taken apart to build the projections.
    if (subplan->useHashTable)
        init_hashed_subplan(sstate, subplan, parent);
    return sstate;
}

Datum ExecSubPlan(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    SubPlanEvalState *node = (SubPlanEvalState *) state;
    SubPlan *subplan = (SubPlan *) state->exprNode;

    if (isDone != nullptr)
        *isDone = ExprSingleResult;
    *isNull = false;
    if (subplan->subLinkType == SUBLINK_CTE)
        elog(ERROR, "CTE subplans should not be executed via ExecSubPlan");
    // A subplan with setParam delivers its output through parameters filled by ExecSetParamPlan,
    // so it has no value to return here.
    if (subplan->setParam != NIL)
        elog(ERROR, "cannot set parent params from subquery");
    if (subplan->useHashTable)
        return ExecHashSubPlan(node, econtext, isNull);
    return ExecScanSubPlan(node, econtext, isNull);
}

// No ExecReScan is issued here, unlike in ExecScanSubPlan: fetching simply continues from the
// child's present state. Every path that succeeds clears execPlan on the parameters it fills, so
// that later reads use the stored value.
void ExecSetParamPlan(SubPlanEvalState *node, ExprContext *econtext)
{
    SubPlan *subplan = (SubPlan *) node->xprstate.exprNode;
    PlanNodeState *planstate = node->childPlan;
    SubLinkKind subLinkType = subplan->subLinkType;

    // ANY and ALL depend on a left operand that varies with the outer row, so there is no single
    // value to store in a parameter.
    if (subLinkType == SUBLINK_ANY || subLinkType == SUBLINK_ALL)
        elog(ERROR, "ANY/ALL subselect unsupported as initplan");
    if (subLinkType == SUBLINK_CTE)
        elog(ERROR, "CTE subplans should not be executed via ExecSetParamPlan");

    MemoryContext oldcontext = MemoryContextSwitchTo(econtext->perQueryMemory);
    bool found = false;
    ArrayBuilder *astate = nullptr;

    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot); slot = ExecProcNode(planstate)) {
        TupleDesc tdesc = slot->tts_tupleDescriptor;
        if (subLinkType == SUBLINK_EXISTS) {
            ExecParamEntry *prm = exec_param(econtext, linitial_int(subplan->setParam));
            prm->execPlan = nullptr;
            prm->value = BoolGetDatum(true);
            prm->isnull = false;
            found = true;
            break;
        }
        if (subLinkType == SUBLINK_ARRAY) {
            bool disnull;
            Datum dvalue = slot_getattr(slot, 1, &disnull);
            astate = accumArrayResult(astate, dvalue, disnull, subplan->firstColType, econtext->perQueryMemory);
            continue;
        }
        if (found)
            too_many_rows(QX_FUNCNAME_MACRO);
        found = true;
        // The parameters point into this copy, which therefore stays until the next run's row
        // replaces it.
        keep_last_row(node, slot);
        int i = 1;
        ListItem *l;
        foreach (l, subplan->setParam) {
            ExecParamEntry *prm = exec_param(econtext, lfirst_int(l));
            prm->execPlan = nullptr;
            // Parameters beyond the row's width become null: with three parameters and a row of
            // two columns, the third is null.
            if (i <= tdesc->natts)
                prm->value = heap_getattr(node->lastRow, i, tdesc, &prm->isnull);
            else {
                prm->value = (Datum) 0;
                prm->isnull = true;
            }
            i++;
        }
    }

    if (subLinkType == SUBLINK_ARRAY) {
        // The array of an earlier run is freed only now, when the parameter is about to receive
        // its successor. On the first run there is none, hence the test.
        if (node->lastArray != (Datum) 0)
            pfree(DatumGetPointer(node->lastArray));
        node->lastArray = astate != nullptr ? makeArrayResult(astate, econtext->perQueryMemory)
                                            : PointerGetDatum(construct_empty_array(subplan->firstColType));
        ExecParamEntry *prm = exec_param(econtext, linitial_int(subplan->setParam));
        prm->execPlan = nullptr;
        prm->value = node->lastArray;
        prm->isnull = false;
    } else if (!found) {
        ListItem *l;
        // The mark is cleared for an empty result too; otherwise each read of the parameter would
        // start the subquery again.
        foreach (l, subplan->setParam) {
            ExecParamEntry *prm = exec_param(econtext, lfirst_int(l));
            prm->execPlan = nullptr;
            if (subLinkType == SUBLINK_EXISTS) {
                prm->value = BoolGetDatum(false);
                prm->isnull = false;
            } else {
                prm->value = (Datum) 0;
                prm->isnull = true;
            }
        }
    }
    MemoryContextSwitchTo(oldcontext);
}

void ExecReScanSetParamPlan(SubPlanEvalState *node, PlanNodeState *parent)
{
    SubPlan *subplan = (SubPlan *) node->xprstate.exprNode;
    PlanNodeState *planstate = node->childPlan;
    ExecutorState *estate = parent->state;

    if (subplan->parParam != NIL)
        elog(ERROR, "direct correlated subquery unsupported as initplan");
    if (subplan->setParam == NIL)
        elog(ERROR, "setParam list of initplan is empty");
    // Without external parameters the result cannot change, so a request to recompute it is
    // treated as an error.
    if (bms_is_empty(planstate->plan->extParam))
        elog(ERROR, "extParam set of initplan is empty");

    /* The subquery runs again on the next use of one of its parameters, not here. */
    ListItem *l;
    // Parameters of a CTE subplan get no execPlan, as they are not computed by ExecSetParamPlan;
    // for them only the change is announced. Adding to the parent's changedParams makes the nodes
    // that read the output notice it.
    foreach (l, subplan->setParam) {
        int paramid = lfirst_int(l);
        if (subplan->subLinkType != SUBLINK_CTE)
            estate->execParams[paramid].execPlan = node;
        parent->changedParams = bms_add_member(parent->changedParams, paramid);
    }
}

AltSubPlanEvalState *ExecInitAlternativeSubPlan(AlternativeSubPlan *asplan, PlanNodeState *parent)
{
    AltSubPlanEvalState *asstate = palloc0_object<AltSubPlanEvalState>();
    asstate->xprstate.type = T_AlternativeSubPlanEvalState;
    asstate->xprstate.evalFunc = ExecAlternativeSubPlan;
    asstate->xprstate.exprNode = (Expr *) asplan;
    // Both variants are initialised, although only the one chosen below is executed.
    asstate->choices = (List *) ExecInitExpr((Expr *) asplan->subplans, parent);

    SubPlan *subplan1 = (SubPlan *) linitial(asplan->subplans);
    SubPlan *subplan2 = (SubPlan *) lsecond(asplan->subplans);
    double num_calls = parent->plan->plan_rows;
    double cost1 = subplan1->startup_cost + num_calls * subplan1->per_call_cost;
    double cost2 = subplan2->startup_cost + num_calls * subplan2->per_call_cost;
    // The choice is made once, from the parent's estimated row count. With costs of 100 plus 1 per
    // call against 0 plus 5 per call, 10 calls cost 110 against 50 and pick index 1, while 100
    // calls cost 200 against 500 and pick index 0. A tie goes to the second.
    asstate->activeIndex = cost1 < cost2 ? 0 : 1;
    return asstate;
}

Datum ExecAlternativeSubPlan(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    AltSubPlanEvalState *altstate = (AltSubPlanEvalState *) state;
    auto *active = (ExprEvalState *) list_nth(altstate->choices, altstate->activeIndex);
    return ExecSubPlan(active, econtext, isNull, isDone);
}
