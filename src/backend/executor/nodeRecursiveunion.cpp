/*
 * Recursive union: returns the non-recursive term's rows, keeping them as
 * the working table, then runs the recursive term (whose work-table scans
 * read the working table) collecting its rows as the next working table,
 * until a run of the recursive term produces nothing. Only two iterations'
 * rows are kept, in tuple stores that spill beyond work_mem.
 */
#include "corvex.h"

#include "executor/nodeRecursiveunion.h"

#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "utils/tuplestore.h"

namespace {

Tuplestorestate *new_table()
{
    return tuplestore_begin_heap(false, false, work_mem);
}

/* An empty table of the rows produced, in "RecursiveUnion hash table"; entries hold nothing beyond the row. */
void build_hash_table(RecursiveUnionNodeState *rustate)
{
    RecursiveUnion *node = (RecursiveUnion *) rustate->ps.plan;
    rustate->hashTable =
        BuildTupleHashTable(node->numCols, node->dupColIdx, rustate->eqFunctions, rustate->hashFunctions,
                            (long) node->numGroups, sizeof(TupleHashEntryData), rustate->tableContext,
                            rustate->tempContext);
}

/* Whether the row is new to the result (always, for UNION ALL); a new row is remembered. */
bool is_new_row(RecursiveUnionNodeState *node, TupleTableSlot *slot)
{
    if (((RecursiveUnion *) node->ps.plan)->numCols == 0)
        return true;
    bool isnew;
    LookupTupleHashEntry(node->hashTable, slot, &isnew);
    MemoryContextReset(node->tempContext);
    return isnew;
}

} // namespace

RecursiveUnionNodeState *ExecInitRecursiveUnion(RecursiveUnion *node, ExecutorState *estate, int eflags)
{
    RecursiveUnionNodeState *rustate = makeNode(RecursiveUnionNodeState);
    PlanNodeState *ps = &rustate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;

    rustate->recursing = false;
    rustate->intermediateEmpty = true;
    rustate->workingTable = new_table();
    rustate->intermediateTable = new_table();

    if (node->numCols > 0) {
        rustate->tempContext = AllocSetContextCreate(CurrentMemoryContext, "RecursiveUnion", ALLOCSET_DEFAULT_MINSIZE,
                                                     ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        rustate->tableContext =
            AllocSetContextCreate(CurrentMemoryContext, "RecursiveUnion hash table", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    }

    /* The work-table scans of the recursive term find this node through the parameter. */
    ExecParamEntry *prmdata = &estate->execParams[node->wtParam];
    Assert(prmdata->execPlan == nullptr);
    prmdata->value = PointerGetDatum(rustate);
    prmdata->isnull = false;

    ExecInitResultTupleSlot(estate, ps);
    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);
    ps->innerChild = ExecInitNode(node->plan.righttree, estate, eflags);

    if (node->numCols > 0) {
        execTuplesHashPrepare(node->numCols, node->dupOperators, &rustate->eqFunctions, &rustate->hashFunctions);
        build_hash_table(rustate);
    }
    return rustate;
}

TupleTableSlot *ExecRecursiveUnion(RecursiveUnionNodeState *node)
{
    RecursiveUnion *plan = (RecursiveUnion *) node->ps.plan;

    while (!node->recursing) {
        TupleTableSlot *slot = ExecProcNode(node->ps.outerChild);
        if (TupIsNull(slot)) {
            node->recursing = true;
            break;
        }
        if (!is_new_row(node, slot))
            continue;
        tuplestore_puttupleslot(node->workingTable, slot);
        return slot;
    }

    PlanNodeState *inner = node->ps.innerChild;
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(inner);
        if (TupIsNull(slot)) {
            if (node->intermediateEmpty)
                return nullptr;
            /* The rows of this iteration are the input of the next. */
            tuplestore_end(node->workingTable);
            node->workingTable = node->intermediateTable;
            node->intermediateTable = new_table();
            node->intermediateEmpty = true;
            /* The recursive term rescans on its next run, reading the new working table. */
            inner->changedParams = bms_add_member(inner->changedParams, plan->wtParam);
            continue;
        }
        if (!is_new_row(node, slot))
            continue;
        node->intermediateEmpty = false;
        tuplestore_puttupleslot(node->intermediateTable, slot);
        return slot;
    }
}

void ExecEndRecursiveUnion(RecursiveUnionNodeState *node)
{
    tuplestore_end(node->workingTable);
    tuplestore_end(node->intermediateTable);
    if (node->tempContext != nullptr)
        MemoryContextDelete(node->tempContext);
    if (node->tableContext != nullptr)
        MemoryContextDelete(node->tableContext);
    ExecClearTuple(node->ps.resultSlot);
    ExecEndNode(node->ps.outerChild);
    ExecEndNode(node->ps.innerChild);
}

void ExecReScanRecursiveUnion(RecursiveUnionNodeState *node)
{
    RecursiveUnion *plan = (RecursiveUnion *) node->ps.plan;
    PlanNodeState *outer = node->ps.outerChild;
    PlanNodeState *inner = node->ps.innerChild;

    /* The recursive term rescans lazily: its work-table scans must see the new working table. */
    inner->changedParams = bms_add_member(inner->changedParams, plan->wtParam);
    if (outer->changedParams == nullptr)
        ExecReScan(outer);

    /* Rows produced before the rescan are forgotten. */
    if (plan->numCols > 0) {
        MemoryContextResetAndDeleteChildren(node->tableContext);
        build_hash_table(node);
    }
    node->recursing = false;
    node->intermediateEmpty = true;
    tuplestore_clear(node->workingTable);
    tuplestore_clear(node->intermediateTable);
}
