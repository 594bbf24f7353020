/*
 * The LockRows node. Each child row names, through its junk columns, the
 * table rows to lock. A row updated by a committed concurrent transaction
 * is followed to its newest version (under READ COMMITTED only), and the
 * query is rechecked for the newest versions before the row is returned.
 */
#include "corvex.h"

#include "executor/nodeLockRows.h"

#include "access/commitwait.h"
#include "access/heapam.h"
#include "executor/executor.h"
#include "storage/lmgr.h"
#include "utils/snapmgr.h"

namespace {

enum class LockOutcome { Locked, Followed, Dropped };

/* Locks the row one mark names in slot; Followed when the newest version became its recheck row. */
LockOutcome lock_marked_row(LockRowsNodeState *node, AuxRowMark *aerm, TupleTableSlot *slot, bool *epqStarted,
                            const char *routine = __builtin_FUNCTION())
{
    ExecutorState *estate = node->ps.state;
    ExecRowMark *erm = aerm->rowMark;
    EvalPlanQualState *epq = &node->recheckState;
    if (epq->executorState != nullptr)
        EvalPlanQualSetTuple(epq, erm->rti, nullptr);

    bool isNull;
    if (erm->rti != erm->prti) {
        /* A child table of an inheritance tree: the row may be another child's. */
        Datum tableoid = ExecGetJunkAttribute(slot, aerm->tableOidColumn, &isNull);
        if (isNull)
            elog_as(routine, ERROR, "tableoid is NULL");
        if (DatumGetObjectId(tableoid) != RelationGetRelid(erm->relation)) {
            ItemPointerSetInvalid(&erm->currentTid);
            return LockOutcome::Locked;
        }
    }
    Datum ctid = ExecGetJunkAttribute(slot, aerm->ctidColumn, &isNull);
    if (isNull)
        elog_as(routine, ERROR, "ctid is NULL");

    HeapTupleData tuple;
    tuple.t_self = *(ItemPointer) DatumGetPointer(ctid);
    LockTupleMode lockmode = erm->markType == RowMarkKind::Exclusive ? LockTupleExclusive : LockTupleShared;
    Buffer buffer;
    ItemPointerData update_ctid;
    TransactionId update_xmax;
    bool kept = false;
    TupleUpdateResult test = heap_lock_tuple(erm->relation, &tuple, &buffer, &update_ctid, &update_xmax,
                                             estate->outputCommandId, lockmode, erm->noWait, &kept);
    ReleaseBuffer(buffer);
    LockOutcome outcome = LockOutcome::Locked;
    switch (test) {
    case HeapTupleSelfUpdated:
        /* Changed by this very command: it is not this query's row any more. */
        return LockOutcome::Dropped;
    case HeapTupleMayBeUpdated:
        break;
    case HeapTupleUpdated: {
        /* A step of ExecLockRows, whose error this is. */
        ExecRefuseConcurrentUpdate("ExecLockRows");
        /* A successor at the row's own place means the row was deleted. */
        HeapTuple newest = nullptr;
        if (!ItemPointerEquals(&update_ctid, &tuple.t_self))
            newest = EvalPlanQualFetch(estate, erm->relation, lockmode, &update_ctid, update_xmax);
        /* The place in the row's queue that the wait kept is given up once the newest version is locked. */
        if (kept)
            UnlockTuple(erm->relation, &tuple.t_self, heap_tuple_lock_mode(lockmode));
        if (newest == nullptr)
            return LockOutcome::Dropped;
        tuple.t_self = newest->t_self;
        if (!*epqStarted) {
            EvalPlanQualBegin(epq, estate);
            *epqStarted = true;
        }
        EvalPlanQualSetTuple(epq, erm->rti, newest);
        outcome = LockOutcome::Followed;
        break;
    }
    default:
        elog_as(routine, ERROR, "unrecognized heap_lock_tuple status: %u", (unsigned) test);
    }
    /* What WHERE CURRENT OF finds. */
    erm->currentTid = tuple.t_self;
    return outcome;
}

/* The recheck of one child row whose locked rows changed: the rechecked row, or none when it no longer qualifies. */
TupleTableSlot *recheck(LockRowsNodeState *node, TupleTableSlot *slot)
{
    EvalPlanQualState *epq = &node->recheckState;
    ListItem *lc;
    foreach (lc, node->lockingRowMarks) {
        ExecRowMark *erm = ((AuxRowMark *) lfirst(lc))->rowMark;
        if (!ItemPointerIsValid(&erm->currentTid) || EvalPlanQualGetTuple(epq, erm->rti) != nullptr)
            continue;
        /* Locked as it was: the recheck reads it unchanged. */
        HeapTupleData tuple;
        Buffer buffer;
        tuple.t_self = erm->currentTid;
        if (!heap_fetch(erm->relation, SnapshotAny, &tuple, &buffer, false, nullptr))
            elog(ERROR, "failed to fetch tuple for EvalPlanQual recheck");
        EvalPlanQualSetTuple(epq, erm->rti, heap_copytuple(&tuple));
        ReleaseBuffer(buffer);
    }
    epq->sourceSlot = slot;
    EvalPlanQualFetchRowMarks(epq);
    return EvalPlanQualNext(epq);
}

} // namespace

LockRowsNodeState *ExecInitLockRows(LockRows *node, ExecutorState *estate, int eflags)
{
    LockRowsNodeState *lrstate = makeNode(LockRowsNodeState);
    PlanNodeState *ps = &lrstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    ExecInitResultTupleSlot(estate, ps);
    Plan *outerPlan = node->plan.lefttree;
    ps->outerChild = ExecInitNode(outerPlan, estate, eflags);
    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;

    List *recheckMarks = NIL;
    ListItem *lc;
    foreach (lc, node->rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(lc);
        if (rc->isParent)
            continue;
        ExecRowMark *erm = ExecFindRowMark(estate, rc->rti);
        AuxRowMark *aerm = ExecBuildAuxRowMark(erm, outerPlan->targetlist);
        if (erm->markType == RowMarkKind::Exclusive || erm->markType == RowMarkKind::Share)
            lrstate->lockingRowMarks = lappend(lrstate->lockingRowMarks, aerm);
        else
            recheckMarks = lappend(recheckMarks, aerm);
    }
    EvalPlanQualInit(&lrstate->recheckState, estate, outerPlan, recheckMarks, node->epqParam);
    return lrstate;
}

TupleTableSlot *ExecLockRows(LockRowsNodeState *node)
{
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(node->ps.outerChild);
        if (TupIsNull(slot))
            return nullptr;
        bool epqStarted = false;
        bool dropped = false;
        ListItem *lc;
        foreach (lc, node->lockingRowMarks) {
            if (lock_marked_row(node, (AuxRowMark *) lfirst(lc), slot, &epqStarted) == LockOutcome::Dropped) {
                dropped = true;
                break;
            }
        }
        if (dropped)
            continue;
        /* A row a lock wait got shows the holder's commit: it is sent only once that is durable. */
        PromoteCommitDependency();
        if (!epqStarted)
            return slot;
        slot = recheck(node, slot);
        if (!TupIsNull(slot))
            return slot;
    }
}

void ExecEndLockRows(LockRowsNodeState *node)
{
    EvalPlanQualEnd(&node->recheckState);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanLockRows(LockRowsNodeState *node)
{
    PlanNodeState *outer = node->ps.outerChild;
    if (outer->changedParams == nullptr)
        ExecReScan(outer);
}
