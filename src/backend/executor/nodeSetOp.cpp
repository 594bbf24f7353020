/*
 * The SetOp node: INTERSECT, INTERSECT ALL, EXCEPT and EXCEPT ALL. The child
 * delivers the rows of both inputs, each with a flag column (0 left, 1
 * right); equal rows form a group, counted per input, and the group's row
 * is returned as many times as the operation asks. Groups come either from
 * sorted input (one group at a time) or from a hash table that holds only
 * the groups of the input that comes first.
 */
#include "corvex.h"

#include "executor/nodeSetOp.h"

#include "access/htup.h"
#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "utils/memutils.h"

namespace {

struct SetOpHashEntryData {
    TupleHashEntryData shared;
    SetOpCounts pergroup;
};
using SetOpHashEntry = SetOpHashEntryData *;

bool hashed(const SetOpNodeState *node) { return ((SetOp *) node->ps.plan)->strategy == SetOpMethod::Hashed; }

/* How many times a group with these counts is returned. */
int64 set_output_count(const SetOp *plan, const SetOpCounts &counts)
{
    switch (plan->cmd) {
    case SetOpCommand::Intersect:
        return counts.numLeft > 0 && counts.numRight > 0 ? 1 : 0;
    case SetOpCommand::IntersectAll:
        return std::min(counts.numLeft, counts.numRight);
    case SetOpCommand::Except:
        return counts.numLeft > 0 && counts.numRight == 0 ? 1 : 0;
    case SetOpCommand::ExceptAll:
        return counts.numLeft >= counts.numRight ? counts.numLeft - counts.numRight : 0;
    }
    elog(ERROR, "unrecognized set op: %d", (int) plan->cmd);
    return 0;
}

int32 fetch_tuple_flag(const SetOp *plan, TupleTableSlot *slot)
{
    bool isNull;
    int32 flag = DatumGetInt32(slot_getattr(slot, plan->flagColIdx, &isNull));
    Assert(!isNull);
    return flag;
}

void count_row(SetOpCounts *counts, int32 flag)
{
    if (flag == 0)
        counts->numLeft++;
    else
        counts->numRight++;
}

void build_hash_table(SetOpNodeState *node)
{
    SetOp *plan = (SetOp *) node->ps.plan;
    node->hashTable = BuildTupleHashTable(plan->numCols, plan->dupColIdx, node->dupEqFns, node->dupHashFns,
                                          std::max<long>(plan->numGroups, 1), sizeof(SetOpHashEntryData),
                                          node->tableContext, node->tempContext);
}

/* Zeroes the group's counts and returns the group's row that many times: the first copy now. */
TupleTableSlot *emit_group(SetOpNodeState *node, const SetOpCounts &counts)
{
    node->numOutput = set_output_count((SetOp *) node->ps.plan, counts);
    if (node->numOutput <= 0)
        return nullptr;
    node->numOutput--;
    return node->ps.resultSlot;
}

TupleTableSlot *setop_retrieve_direct(SetOpNodeState *node)
{
    SetOp *plan = (SetOp *) node->ps.plan;
    PlanNodeState *outerPlan = node->ps.outerChild;
    TupleTableSlot *resultslot = node->ps.resultSlot;

    while (!node->setOpDone) {
        if (node->nextGroupFirst == nullptr) {
            TupleTableSlot *outerslot = ExecProcNode(outerPlan);
            if (TupIsNull(outerslot)) {
                node->setOpDone = true;
                break;
            }
            node->nextGroupFirst = ExecCopySlotTuple(outerslot);
        }
        /* The slot owns the copy from now on. */
        ExecStoreTuple(node->nextGroupFirst, resultslot, InvalidBuffer, true);
        node->nextGroupFirst = nullptr;
        node->perGroup = SetOpCounts{};
        count_row(&node->perGroup, fetch_tuple_flag(plan, resultslot));

        for (;;) {
            TupleTableSlot *outerslot = ExecProcNode(outerPlan);
            if (TupIsNull(outerslot)) {
                node->setOpDone = true;
                break;
            }
            if (!execTuplesMatch(outerslot, resultslot, plan->numCols, plan->dupColIdx, node->dupEqFns,
                                 node->tempContext)) {
                node->nextGroupFirst = ExecCopySlotTuple(outerslot);
                break;
            }
            count_row(&node->perGroup, fetch_tuple_flag(plan, outerslot));
        }

        if (TupleTableSlot *result = emit_group(node, node->perGroup))
            return result;
    }
    ExecClearTuple(resultslot);
    return nullptr;
}

void setop_fill_hash_table(SetOpNodeState *node)
{
    SetOp *plan = (SetOp *) node->ps.plan;
    PlanNodeState *outerPlan = node->ps.outerChild;
    for (;;) {
        TupleTableSlot *outerslot = ExecProcNode(outerPlan);
        if (TupIsNull(outerslot))
            break;
        int32 flag = fetch_tuple_flag(plan, outerslot);
        SetOpHashEntry entry;
        if (flag == plan->firstFlag) {
            bool isnew;
            entry = (SetOpHashEntry) LookupTupleHashEntry(node->hashTable, outerslot, &isnew);
        } else {
            /* Groups only in the later input can never be returned: they never enter the table. */
            entry = (SetOpHashEntry) LookupTupleHashEntry(node->hashTable, outerslot, nullptr);
        }
        if (entry != nullptr)
            count_row(&entry->pergroup, flag);
        MemoryContextReset(node->tempContext);
    }
    node->tableFilled = true;
    InitTupleHashIterator(node->hashTable, &node->hashIterator);
}

TupleTableSlot *setop_retrieve_hash_table(SetOpNodeState *node)
{
    while (!node->setOpDone) {
        SetOpHashEntry entry = (SetOpHashEntry) ScanTupleHashTable(&node->hashIterator);
        if (entry == nullptr) {
            node->setOpDone = true;
            break;
        }
        ExecStoreMinimalTuple(entry->shared.firstRow, node->ps.resultSlot, false);
        if (TupleTableSlot *result = emit_group(node, entry->pergroup))
            return result;
    }
    ExecClearTuple(node->ps.resultSlot);
    return nullptr;
}

MemoryContext setop_context(const char *name)
{
    return AllocSetContextCreate(CurrentMemoryContext, name, ALLOCSET_DEFAULT_SIZES);
}

} // namespace

SetOpNodeState *ExecInitSetOp(SetOp *node, ExecutorState *estate, int eflags)
{
    SetOpNodeState *setopstate = makeNode(SetOpNodeState);
    PlanNodeState *ps = &setopstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    setopstate->setOpDone = false;
    setopstate->numOutput = 0;
    setopstate->nextGroupFirst = nullptr;
    setopstate->hashTable = nullptr;
    setopstate->tableFilled = false;

    setopstate->tempContext = setop_context("SetOp");
    setopstate->tableContext = nullptr;
    if (node->strategy == SetOpMethod::Hashed)
        setopstate->tableContext = setop_context("SetOp hash table");

    ExecInitResultTupleSlot(estate, ps);
    /* The hashed strategy reads its child once and rescans from the table. */
    if (node->strategy == SetOpMethod::Hashed)
        eflags &= ~ExecFlagRewind;
    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    if (node->strategy == SetOpMethod::Hashed) {
        execTuplesHashPrepare(node->numCols, node->dupOperators, &setopstate->dupEqFns, &setopstate->dupHashFns);
        build_hash_table(setopstate);
    } else {
        setopstate->dupEqFns = execTuplesMatchPrepare(node->numCols, node->dupOperators);
        setopstate->perGroup = SetOpCounts{};
    }
    return setopstate;
}

TupleTableSlot *ExecSetOp(SetOpNodeState *node)
{
    if (node->numOutput > 0) {
        /* Another copy of the same row, from the same slot. */
        node->numOutput--;
        return node->ps.resultSlot;
    }
    if (node->setOpDone)
        return nullptr;
    if (hashed(node)) {
        if (!node->tableFilled)
            setop_fill_hash_table(node);
        return setop_retrieve_hash_table(node);
    }
    return setop_retrieve_direct(node);
}

void ExecEndSetOp(SetOpNodeState *node)
{
    ExecClearTuple(node->ps.resultSlot);
    MemoryContextDelete(node->tempContext);
    if (node->tableContext != nullptr)
        MemoryContextDelete(node->tableContext);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanSetOp(SetOpNodeState *node)
{
    ExecClearTuple(node->ps.resultSlot);
    node->setOpDone = false;
    node->numOutput = 0;
    PlanNodeState *outerPlan = node->ps.outerChild;

    if (hashed(node)) {
        if (!node->tableFilled)
            return;
        /* The same input gives the same groups: walk the table again. */
        if (outerPlan->changedParams == nullptr) {
            InitTupleHashIterator(node->hashTable, &node->hashIterator);
            return;
        }
    }

    if (node->nextGroupFirst != nullptr) {
        heap_freetuple(node->nextGroupFirst);
        node->nextGroupFirst = nullptr;
    }
    /* The old table's own context goes too, not only its contents. */
    if (node->tableContext != nullptr)
        MemoryContextResetAndDeleteChildren(node->tableContext);
    if (hashed(node)) {
        build_hash_table(node);
        node->tableFilled = false;
    }
    if (outerPlan->changedParams == nullptr)
        ExecReScan(outerPlan);
}
