/*
 * The executor's entry points: start, run, finish and end of one query
 * descriptor, with the privilege check of the range table, the read-only
 * check, the validity checks of target and row-marked relations, and the
 * loop that drives the top plan node and hands rows to the destination.
 * Also the constraint checks of rows about to be written, and EvalPlanQual:
 * the re-run of a plan for the newest version of a concurrently updated row.
 */
#include "corvex.h"

#include "executor/executor.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/trigger.h"
#include "executor/instrument.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "parser/parsetree.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/combocid.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "varatt.h"

#include <exception>

// A set hook replaces its standard function entirely and has to call the standard_ version itself
// if that work is still wanted. ExecutorCheckPerms_hook differs: it runs after the built-in check
// has passed and adds to it.
ExecutorStart_hook_type ExecutorStart_hook = nullptr;
ExecutorRun_hook_type ExecutorRun_hook = nullptr;
ExecutorFinish_hook_type ExecutorFinish_hook = nullptr;
ExecutorEnd_hook_type ExecutorEnd_hook = nullptr;
ExecutorCheckPerms_hook_type ExecutorCheckPerms_hook = nullptr;

namespace {

/* Column numbers in selectedCols / modifiedCols are offset so that system columns and the whole row fit. */
constexpr int kColumnOffset = -FirstLowInvalidHeapAttributeNumber;

/* The members of set in ascending order, until fn returns false; whether it never did. */
template <typename Fn> bool all_members(const Bitmapset *set, Fn fn)
{
    // bms_first_member removes the member it returns, so the walk consumes a copy and leaves the
    // caller's set intact. An empty set yields true, which is why callers that care test for it
    // first.
    Bitmapset *tmp = bms_copy(set);
    int col;
    bool ok = true;
    while (ok && (col = bms_first_member(tmp)) >= 0)
        ok = fn(col);
    bms_free(tmp);
    return ok;
}

// Tries the whole relation first and falls back to columns for what is still lacking. If SELECT
// and UPDATE are required and the relation grants SELECT, UPDATE alone remains and is checked
// against modifiedCols.
bool ExecCheckRTEPerms(RangeTblEntry *rte)
{
    if (rte->rtekind != RE_RELATION)
        return true;
    AclMode requiredPerms = rte->requiredPerms;
    if (requiredPerms == 0)
        return true;
    Oid relOid = rte->relid;
    // An entry may name another role to check as, and that role then takes the place of the
    // current user.
    Oid userid = rte->checkAsUser != InvalidOid ? rte->checkAsUser : GetUserId();

    AclMode relPerms = qx_class_aclmask(relOid, userid, requiredPerms, ACLMASK_ALL);
    AclMode remainingPerms = requiredPerms & ~relPerms;
    if (remainingPerms == 0)
        return true;
    /* Privileges that exist only for whole relations cannot come from columns. */
    if ((remainingPerms & ~(ACL_INSERT | ACL_SELECT | ACL_UPDATE)) != 0)
        return false;

    if (remainingPerms & ACL_SELECT) {
        // With no columns listed, the walk further down has nothing to refuse, so this test alone
        // decides the case.
        if (bms_is_empty(rte->selectedCols)) {
            /* SELECT count(*): select on any one column will do. */
            if (qx_attribute_aclcheck_all(relOid, userid, ACL_SELECT, ACLMASK_ANY) != ACLCHECK_OK)
                return false;
        }
        bool ok = all_members(rte->selectedCols, [&](int col) {
            // Undoes the offset: member kColumnOffset is attribute 0, the whole row, member
            // kColumnOffset + 3 is column 3, and smaller members are system columns.
            int16 attno = (int16) (col - kColumnOffset);
            if (attno == 0)
                return qx_attribute_aclcheck_all(relOid, userid, ACL_SELECT, ACLMASK_ALL) == ACLCHECK_OK;
            return qx_attribute_aclcheck(relOid, attno, userid, ACL_SELECT) == ACLCHECK_OK;
        });
        if (!ok)
            return false;
    }

    // What can be left now is INSERT, UPDATE or both, because the mask test above turned away
    // other privileges. Both are looked up in the same modifiedCols set.
    remainingPerms &= ~ACL_SELECT;
    if (remainingPerms != 0) {
        if (bms_is_empty(rte->modifiedCols)) {
            if (qx_attribute_aclcheck_all(relOid, userid, remainingPerms, ACLMASK_ANY) != ACLCHECK_OK)
                return false;
        }
        bool ok = all_members(rte->modifiedCols, [&](int col) {
            int16 attno = (int16) (col - kColumnOffset);
            if (attno == 0)
                elog_as("ExecCheckRTEPerms", ERROR, "whole-row update is not implemented");
            return qx_attribute_aclcheck(relOid, attno, userid, remainingPerms) == ACLCHECK_OK;
        });
        if (!ok)
            return false;
    }
    return true;
}

/* Entries that write anything outside this session's temporary schema are refused in a read-only transaction. */
void ExecCheckXactReadOnly(PlannedStmt *plannedstmt)
{
    ListItem *l;
    foreach (l, plannedstmt->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind != RE_RELATION)
            continue;
        // Entries that need no privilege or just SELECT do not write, so they pass.
        if ((rte->requiredPerms & ~ACL_SELECT) == 0)
            continue;
        if (isTempNamespace(get_rel_namespace(rte->relid)))
            continue;
        // The tag is that of the whole statement, which is what an error would name, not the
        // single entry that caused it.
        PreventCommandIfReadOnly(CreateCommandTag((Node *) plannedstmt));
    }
}

// Returning normally means the relation is an ordinary table; the other kinds end in an error,
// which does not return.
void CheckValidRowMarkRel(Relation rel, RowMarkKind)
{
    const char *name = RelationGetRelationName(rel);
    switch (RelationGetRelkind(rel)) {
    case 'r':
        return;
    case 'S':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot lock rows in sequence \"%s\"", name)));
        break;
    case 't':
        ereport(ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot lock rows in TOAST relation \"%s\"", name)));
        break;
    case 'v':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot lock rows in view \"%s\"", name)));
        break;
    case 'f':
        ereport(ERROR,
                (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot lock rows in foreign table \"%s\"", name)));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot lock rows in relation \"%s\"", name)));
        break;
    }
}

// Fills the executor state and builds the node tree. Order matters: privileges are checked before
// a relation is opened here, and result relations and row marks are in place before ExecInitNode
// runs, so that nodes can find them. It expects to run in the query's memory context, since what
// it allocates must last until ExecutorEnd.
void InitPlan(QueryDesc *queryDesc, int eflags)
{
    CommandType operation = queryDesc->operation;
    PlannedStmt *plannedstmt = queryDesc->plannedStmt;
    Plan *plan = plannedstmt->planTree;
    List *rangeTable = plannedstmt->rtable;
    ExecutorState *estate = queryDesc->executorState;

    // With true passed, a missing privilege found by the built-in check raises an error here
    // instead of returning false.
    ExecCheckRTPerms(rangeTable, true);

    estate->rangeTable = rangeTable;
    estate->plannedStmt = plannedstmt;

    if (plannedstmt->resultRelations != NIL) {
        int numResultRelations = list_length(plannedstmt->resultRelations);
        ResultRelInfo *resultRelInfos = palloc_array<ResultRelInfo>(numResultRelations);
        ResultRelInfo *resultRelInfo = resultRelInfos;
        ListItem *l;
        foreach (l, plannedstmt->resultRelations) {
            Index resultRelationIndex = (Index) lfirst_int(l);
            Oid relid = rt_fetch(resultRelationIndex, rangeTable)->relid;
            // Taking the write lock before the nodes are initialised avoids first getting a weaker
            // lock for a scan of the same table and then having to upgrade it.
            Relation rel = heap_open(relid, RowExclusiveLock);
            InitResultRelInfo(resultRelInfo, rel, resultRelationIndex, estate->instrumentOptions);
            resultRelInfo++;
        }
        // The array keeps the order of plannedstmt->resultRelations, so an element's position
        // matches its position in that list.
        estate->resultRelations = resultRelInfos;
        estate->numResultRelations = numResultRelations;
    } else {
        estate->resultRelations = nullptr;
        estate->numResultRelations = 0;
    }
    estate->currentResultRelation = nullptr;

    estate->rowMarks = NIL;
    ListItem *l;
    foreach (l, plannedstmt->rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(l);
        // No ExecRowMark is made from a parent entry, and so none is opened or locked on its
        // behalf here.
        if (rc->isParent)
            continue;
        Oid relid = rt_fetch(rc->rti, rangeTable)->relid;
        Relation relation = nullptr;
        // The lock follows what the mark does. Exclusive and Share will lock rows, Reference just
        // rereads them by ctid, and Copy carries the row's contents along in the plan's output. A
        // Copy mark therefore keeps a null relation, which ExecBuildAuxRowMark and ExecEndPlan
        // test for.
        switch (rc->markType) {
        case RowMarkKind::Exclusive:
        case RowMarkKind::Share:
            relation = heap_open(relid, RowShareLock);
            break;
        case RowMarkKind::Reference:
            relation = heap_open(relid, AccessShareLock);
            break;
        case RowMarkKind::Copy:
            break;
        default:
            elog(ERROR, "unrecognized markType: %d", (int) rc->markType);
        }
        if (relation != nullptr)
            CheckValidRowMarkRel(relation, rc->markType);
        ExecRowMark *erm = palloc0_object<ExecRowMark>();
        erm->relation = relation;
        erm->rti = rc->rti;
        erm->prti = rc->prti;
        erm->rowmarkId = rc->rowmarkId;
        erm->markType = rc->markType;
        erm->noWait = rc->noWait;
        // No row has been visited yet, so the current position is marked invalid.
        ItemPointerSetInvalid(&erm->currentTid);
        estate->rowMarks = lappend(estate->rowMarks, erm);
    }

    estate->triggerTupleSlot = nullptr;
    estate->triggerOldSlot = nullptr;
    estate->triggerNewSlot = nullptr;
    estate->tupleTable = NIL;
    // Null here marks an ordinary execution. EvalPlanQualStart tests the parent's recheckTuples to
    // tell whether it is being nested inside another recheck.
    estate->recheckTuples = nullptr;
    estate->recheckTupleSet = nullptr;
    estate->recheckScanDone = nullptr;

    /* Subplans first: initialising the main tree's expressions looks them up. */
    int i = 1;
    foreach (l, plannedstmt->subplans) {
        Plan *subplan = (Plan *) lfirst(l);
        // A subplan inherits just the explain-only flag from the query, and gets the rewind flag
        // if the planner listed it. Plan ids count from 1: the first subplan is tested as member
        // 1.
        int sp_eflags = eflags & ExecFlagExplainOnly;
        if (bms_is_member(i, plannedstmt->rewindPlanIDs))
            sp_eflags |= ExecFlagRewind;
        PlanNodeState *subplanstate = ExecInitNode(subplan, estate, sp_eflags);
        // Appended in list order, so the state of plan id n is the nth element. Skipping a subplan
        // would shift those after it.
        estate->subplanStates = lappend(estate->subplanStates, subplanstate);
        i++;
    }

    PlanNodeState *planstate = ExecInitNode(plan, estate, eflags);
    TupleDesc tupType = ExecGetResultType(planstate);

    // For a SELECT, junk columns are stripped before rows reach the destination. The published
    // descriptor is then the clean one, so that it agrees with the rows that ExecutePlan sends.
    if (operation == CommandType::Select) {
        bool junk_filter_needed = false;
        foreach (l, plan->targetlist) {
            if (((TargetEntry *) lfirst(l))->resjunk) {
                junk_filter_needed = true;
                break;
            }
        }
        if (junk_filter_needed) {
            JunkFilter *j = ExecInitJunkFilter(planstate->plan->targetlist, tupType->tdhasoid,
                                               ExecInitExtraTupleSlot(estate));
            estate->junkFilter = j;
            tupType = j->cleanDesc;
        }
    }

    // Set last, after the whole tree has been built; ExecutorRun hands tupleDesc to the
    // destination and planState to ExecutePlan.
    queryDesc->tupleDesc = tupType;
    queryDesc->planState = planstate;
}

// Pulls rows until the plan runs dry or count is reached, with 0 meaning no limit. With count 3
// the loop ends right after the third row is sent, without asking the plan for a fourth, so a
// later run can go on from there.
void ExecutePlan(ExecutorState *estate, PlanNodeState *planstate, CommandType operation, bool sendTuples, long count,
                 ScanDirectionKind direction, DestReceiver *dest)
{
    long current_tuple_count = 0;
    estate->direction = (int32) direction;
    for (;;) {
        // Frees what the previous row used. This is done at the start of a turn because the
        // previous row has been delivered by then. The context may not exist yet, as it is created
        // on demand.
        if (estate->perTupleExprContext != nullptr)
            ResetExprContext(estate->perTupleExprContext);
        TupleTableSlot *slot = ExecProcNode(planstate);
        if (TupIsNull(slot))
            break;
        // The filter comes after the end test and before delivery: it needs a real row, and the
        // destination was started with the clean descriptor.
        if (estate->junkFilter != nullptr)
            slot = ExecFilterJunk(estate->junkFilter, slot);
        if (sendTuples)
            dest->receiveSlot(slot, dest);
        /* The modification node counts the rows of INSERT, UPDATE and DELETE. */
        if (operation == CommandType::Select)
            estate->processed++;
        // Kept apart from processed because the limit applies to rows returned by the top node,
        // including those of RETURNING, which processed does not count here.
        current_tuple_count++;
        if (count != 0 && current_tuple_count == count)
            break;
    }
}

/* Runs the data-changing WITH queries to the end even when the main query did not read all their rows. */
void ExecPostprocessPlan(ExecutorState *estate)
{
    // The last run may have left another direction in the state, and these nodes have to run
    // forward to their end.
    estate->direction = (int32) ScanDirectionKind::Forward;
    ListItem *lc;
    foreach (lc, estate->auxModifyTables) {
        PlanNodeState *ps = (PlanNodeState *) lfirst(lc);
        for (;;) {
            ResetExprContext(GetPerTupleExprContext(estate));
            // The rows returned are dropped; the node is run for its changes.
            TupleTableSlot *slot = ExecProcNode(ps);
            if (TupIsNull(slot))
                break;
        }
    }
}

// Shuts down in reverse of use: nodes first, then the slots, then the relations they were reading.
// Memory is not freed here but by FreeExecutorState in the caller.
void ExecEndPlan(PlanNodeState *planstate, ExecutorState *estate)
{
    ExecEndNode(planstate);
    ListItem *l;
    foreach (l, estate->subplanStates)
        ExecEndNode((PlanNodeState *) lfirst(l));

    // The slots are emptied so that they let go of what they hold, while false leaves the slot
    // memory to go with the query context.
    ExecResetTupleTable(estate->tupleTable, false);

    for (int i = 0; i < estate->numResultRelations; i++) {
        ResultRelInfo *resultRelInfo = &estate->resultRelations[i];
        ExecCloseIndices(resultRelInfo);
        // NoLock closes the relation but keeps its lock, which is held until the transaction ends.
        // The same goes for the other closes below.
        heap_close(resultRelInfo->relation, NoLock);
    }
    foreach (l, estate->triggerTargetRelations) {
        ResultRelInfo *resultRelInfo = (ResultRelInfo *) lfirst(l);
        ExecCloseIndices(resultRelInfo);
        heap_close(resultRelInfo->relation, NoLock);
    }
    foreach (l, estate->rowMarks) {
        ExecRowMark *erm = (ExecRowMark *) lfirst(l);
        if (erm->relation != nullptr)
            heap_close(erm->relation, NoLock);
    }
}

} // namespace

void ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    if (ExecutorStart_hook != nullptr)
        ExecutorStart_hook(queryDesc, eflags);
    else
        standard_ExecutorStart(queryDesc, eflags);
}

// Creates the executor state and the plan tree and hangs them on the query descriptor. The calls
// that follow are ExecutorRun, ExecutorFinish once, then ExecutorEnd; for an explain-only start,
// Run and Finish are ruled out by their assertions and End comes directly. A descriptor that is
// already started must not be passed.
void standard_ExecutorStart(QueryDesc *queryDesc, int eflags)
{
    Assert(queryDesc->executorState == nullptr);

    // An explain-only start executes nothing, so it is allowed for writing statements in a
    // read-only transaction.
    if (XactReadOnly && !(eflags & ExecFlagExplainOnly))
        ExecCheckXactReadOnly(queryDesc->plannedStmt);

    ExecutorState *estate = CreateExecutorState();
    queryDesc->executorState = estate;
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);

    estate->externParams = queryDesc->params;
    // One entry for each executor parameter, zeroed so that no value or pending plan is assumed.
    // With no parameters the array is not allocated.
    if (queryDesc->plannedStmt->nParamExec > 0)
        estate->execParams = palloc0_array<ExecParamEntry>(queryDesc->plannedStmt->nParamExec);

    switch (queryDesc->operation) {
    case CommandType::Select:
        /* Row locks and data-changing WITH queries stamp rows with the command. */
        if (queryDesc->plannedStmt->rowMarks != NIL || queryDesc->plannedStmt->hasModifyingCTE)
            estate->outputCommandId = GetCurrentCommandId(true);
        /* A plain SELECT queues no AFTER-trigger events. */
        if (!queryDesc->plannedStmt->hasModifyingCTE)
            eflags |= ExecFlagSkipTriggers;
        break;
    case CommandType::Insert:
    case CommandType::Delete:
    case CommandType::Update:
        // True records that the command id is being used to stamp rows, so the transaction has to
        // move on to a new one for the next command. A plain SELECT skips this and uses up no id.
        estate->outputCommandId = GetCurrentCommandId(true);
        break;
    default:
        elog(ERROR, "unrecognized operation code: %d", (int) queryDesc->operation);
        break;
    }

    // Registration keeps the snapshots alive for the whole execution, beyond the caller's own use.
    // standard_ExecutorEnd gives both back.
    estate->snapshot = RegisterSnapshot(queryDesc->snapshot);
    estate->crosscheckSnapshot = RegisterSnapshot(queryDesc->crosscheckSnapshot);
    // Stored after the switch above, so that it includes ExecFlagSkipTriggers if that was added.
    // standard_ExecutorFinish reads the flag here to decide whether a trigger level was opened.
    estate->topEflags = eflags;
    estate->instrumentOptions = queryDesc->instrumentOptions;

    InitPlan(queryDesc, eflags);

    // Opens the level of queued AFTER-trigger events that AfterTriggerEndQuery closes. The two
    // conditions must stay in step: Finish tests the skip flag alone, because it refuses
    // explain-only states.
    if (!(eflags & (ExecFlagSkipTriggers | ExecFlagExplainOnly)))
        AfterTriggerBeginQuery();

    MemoryContextSwitchTo(oldcontext);
}

void ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count)
{
    if (ExecutorRun_hook != nullptr)
        ExecutorRun_hook(queryDesc, direction, count);
    else
        standard_ExecutorRun(queryDesc, direction, count);
}

// May be called repeatedly on one started query, each call fetching up to count more rows. With
// NoMovement the destination is still started and shut down, but no row is fetched.
UNWOUND_FRAME void standard_ExecutorRun(QueryDesc *queryDesc, ScanDirectionKind direction, long count)
{
    ExecutorState *estate = queryDesc->executorState;
    Assert(estate != nullptr);
    Assert(!(estate->topEflags & ExecFlagExplainOnly));

    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    if (queryDesc->totalTime != nullptr)
        InstrStartNode(queryDesc->totalTime);

    // The counters cover a single run, not the whole life of the query.
    estate->processed = 0;
    estate->lastOid = InvalidOid;

    CommandType operation = queryDesc->operation;
    DestReceiver *dest = queryDesc->dest;
    // Rows go out for a SELECT or a RETURNING clause. Otherwise the plan still runs for its
    // effects and the destination is not touched at all.
    bool sendTuples = operation == CommandType::Select || queryDesc->plannedStmt->hasReturning;
    if (sendTuples)
        dest->rStartup(dest, operation, queryDesc->tupleDesc);

    /* the plan's run laid out before the return: an error's unwind from it reads no epilogue of this frame */
    if (likely(direction != ScanDirectionKind::NoMovement))
        ExecutePlan(estate, queryDesc->planState, operation, sendTuples, count, direction, dest);

    if (sendTuples)
        dest->rShutdown(dest);

    if (queryDesc->totalTime != nullptr)
        InstrStopNode(queryDesc->totalTime, (double) estate->processed);
    MemoryContextSwitchTo(oldcontext);
}

void ExecutorFinish(QueryDesc *queryDesc)
{
    if (ExecutorFinish_hook != nullptr)
        ExecutorFinish_hook(queryDesc);
    else
        standard_ExecutorFinish(queryDesc);
}

// Runs once, after the last ExecutorRun and before ExecutorEnd. Data-changing WITH queries are
// completed first because their changes may still queue AFTER-trigger events, and
// AfterTriggerEndQuery has to come after the last of them.
void standard_ExecutorFinish(QueryDesc *queryDesc)
{
    ExecutorState *estate = queryDesc->executorState;
    Assert(estate != nullptr);
    Assert(!(estate->topEflags & ExecFlagExplainOnly));
    Assert(!estate->finished);

    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    if (queryDesc->totalTime != nullptr)
        InstrStartNode(queryDesc->totalTime);

    ExecPostprocessPlan(estate);
    if (!(estate->topEflags & ExecFlagSkipTriggers))
        AfterTriggerEndQuery(estate);

    if (queryDesc->totalTime != nullptr)
        InstrStopNode(queryDesc->totalTime, 0);
    MemoryContextSwitchTo(oldcontext);
    estate->finished = true;
}

void ExecutorEnd(QueryDesc *queryDesc)
{
    if (ExecutorEnd_hook != nullptr)
        ExecutorEnd_hook(queryDesc);
    else
        standard_ExecutorEnd(queryDesc);
}

// Undoes standard_ExecutorStart. It does not demand that ExecutorFinish has run, which an
// explain-only query relies on.
void standard_ExecutorEnd(QueryDesc *queryDesc)
{
    ExecutorState *estate = queryDesc->executorState;
    Assert(estate != nullptr);

    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    ExecEndPlan(queryDesc->planState, estate);
    UnregisterSnapshot(estate->snapshot);
    UnregisterSnapshot(estate->crosscheckSnapshot);
    // The query context must be left before FreeExecutorState, which destroys it; staying would
    // make freed memory the current context.
    MemoryContextSwitchTo(oldcontext);

    FreeExecutorState(estate);

    // These pointed into the state just freed or belonged to the finished execution. A null
    // executorState is also what standard_ExecutorStart asserts, so the descriptor could be
    // started again.
    queryDesc->tupleDesc = nullptr;
    queryDesc->executorState = nullptr;
    queryDesc->planState = nullptr;
    queryDesc->totalTime = nullptr;
}

void ExecutorRewind(QueryDesc *queryDesc)
{
    ExecutorState *estate = queryDesc->executorState;
    Assert(estate != nullptr);
    /* Only a select can be rewound. */
    Assert(queryDesc->operation == CommandType::Select);
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    // The next ExecutorRun starts over from the plan's first row. Memory the rescan needs comes
    // from the query context, because it has to last beyond this call.
    ExecReScan(queryDesc->planState);
    MemoryContextSwitchTo(oldcontext);
}

// Stops at the first entry that lacks a privilege. With ereport_on_violation false it reports that
// by returning false, without an error.
bool ExecCheckRTPerms(List *rangeTable, bool ereport_on_violation)
{
    ListItem *l;
    foreach (l, rangeTable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (!ExecCheckRTEPerms(rte)) {
            // Entries of other kinds pass unconditionally, so a refused one has a valid relid to
            // look up the name by.
            Assert(rte->rtekind == RE_RELATION);
            if (ereport_on_violation)
                aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_CLASS, get_rel_name(rte->relid));
            return false;
        }
    }
    // Reached once all entries have passed, so the hook can refuse more but cannot allow what the
    // built-in check refused.
    if (ExecutorCheckPerms_hook != nullptr)
        return ExecutorCheckPerms_hook(rangeTable, ereport_on_violation);
    return true;
}

// Ordinary tables pass, and views pass if the matching INSTEAD OF row trigger exists. For anything
// else an error is raised, so a normal return means that the relation can take the operation.
void CheckValidResultRel(Relation resultRel, CommandType operation)
{
    const char *name = RelationGetRelationName(resultRel);
    switch (RelationGetRelkind(resultRel)) {
    case 'r':
        break;
    case 'S':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change sequence \"%s\"", name)));
        break;
    case 't':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change TOAST relation \"%s\"", name)));
        break;
    case 'v': {
        /* A view takes the change only through its row-level INSTEAD OF trigger for the operation. */
        const TriggerDesc *trigDesc = resultRel->trigdesc;
        switch (operation) {
        case CommandType::Insert:
            // This break leaves the inner switch, and the one after it leaves the outer switch:
            // the view is accepted. The update and delete cases work alike.
            if (trigDesc != nullptr && trigDesc->trig_insert_instead_row)
                break;
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot insert into view \"%s\"", name),
                            errhint("You need an unconditional ON INSERT DO INSTEAD rule or an INSTEAD OF INSERT "
                                    "trigger.")));
            break;
        case CommandType::Update:
            if (trigDesc != nullptr && trigDesc->trig_update_instead_row)
                break;
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot update view \"%s\"", name),
                            errhint("You need an unconditional ON UPDATE DO INSTEAD rule or an INSTEAD OF UPDATE "
                                    "trigger.")));
            break;
        case CommandType::Delete:
            if (trigDesc != nullptr && trigDesc->trig_delete_instead_row)
                break;
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("cannot delete from view \"%s\"", name),
                            errhint("You need an unconditional ON DELETE DO INSTEAD rule or an INSTEAD OF DELETE "
                                    "trigger.")));
            break;
        default:
            elog(ERROR, "unrecognized CmdType: %d", (int) operation);
            break;
        }
        break;
    }
    case 'f':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change foreign table \"%s\"", name)));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot change relation \"%s\"", name)));
        break;
    }
}

// Says whether rows built under this node must have, or must lack, an oid column. The current
// result relation decides first, then the flags from ExecutorStart. On a false return there is no
// demand and *hasoids is left unset, so the caller must not read it.
bool ExecContextForcesOids(PlanNodeState *planstate, bool *hasoids)
{
    ResultRelInfo *ri = planstate->state->currentResultRelation;
    if (ri != nullptr && ri->relation != nullptr) {
        *hasoids = RelationGetRelhasoids(ri->relation);
        return true;
    }
    if (planstate->state->topEflags & ExecFlagWithOids) {
        *hasoids = true;
        return true;
    }
    if (planstate->state->topEflags & ExecFlagWithoutOids) {
        *hasoids = false;
        return true;
    }
    return false;
}

/* ---- constraints ---- */

void ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
    Relation rel = resultRelInfo->relation;
    TupleDesc tupdesc = RelationGetDescr(rel);
    TupleConstr *constr = tupdesc->constr;
    // A table without constraints carries no constraint data at all, and ExecRelCheck would
    // dereference it.
    if (constr == nullptr)
        return;

    // Not-null is tested before the check constraints, so a row that breaks both is reported for
    // its null. Attribute numbers count from 1, the attrs array from 0.
    if (constr->has_not_null) {
        for (int attrChk = 1; attrChk <= tupdesc->natts; attrChk++) {
            Form_qx_attribute att = tupdesc->attrs[attrChk - 1];
            if (att->attnotnull && slot_attisnull(slot, attrChk))
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("null value in column \"%s\" violates not-null constraint",
                                       NameStr(att->attname)),
                                errdetail("Failing row contains %s.", ExecBuildSlotValueDescription(slot, 64))));
        }
    }

    if (constr->num_check > 0) {
        const char *failed = ExecRelCheck(resultRelInfo, slot, estate);
        if (failed != nullptr)
            ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                            errmsg("new row for relation \"%s\" violates check constraint \"%s\"",
                                   RelationGetRelationName(rel), failed),
                            errdetail("Failing row contains %s.", ExecBuildSlotValueDescription(slot, 64))));
    }
}

// Returns the name of the first check that fails, or null if the row passes them all. The relation
// must have constraint data; ExecConstraints calls this when num_check is above 0.
const char *ExecRelCheck(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
    Relation rel = resultRelInfo->relation;
    TupleConstr *constr = RelationGetDescr(rel)->constr;
    int ncheck = constr->num_check;
    ConstrCheck *check = constr->check;

    /* The prepared expressions live as long as the query: built once per result relation. */
    if (resultRelInfo->constraintExprs == nullptr) {
        // Built while a row is being processed, so the switch matters: in a shorter-lived context
        // the cached expressions would vanish before the next row.
        MemoryContext oldContext = MemoryContextSwitchTo(estate->queryContext);
        List **exprs = palloc_array<List *>(ncheck);
        for (int i = 0; i < ncheck; i++) {
            Expr *checkexpr = (Expr *) stringToNode(check[i].ccbin);
            // ExecQual takes a list of conditions that are implicitly joined by AND, so a check
            // such as a > 0 AND b > 0 becomes a list of two.
            List *qual = make_ands_implicit(checkexpr);
            exprs[i] = (List *) ExecPrepareExpr((Expr *) qual, estate);
        }
        // Stored once the array is complete. An error part way leaves the field null rather than
        // pointing at a half-filled array.
        resultRelInfo->constraintExprs = exprs;
        MemoryContextSwitchTo(oldContext);
    }

    ExprContext *econtext = GetPerTupleExprContext(estate);
    // The columns named in a check expression are read from the scan tuple, so the new row stands
    // in as one.
    econtext->scanTuple = slot;
    for (int i = 0; i < ncheck; i++) {
        /* A check whose result is unknown passes. */
        if (!ExecQual(resultRelInfo->constraintExprs[i], econtext, true))
            return check[i].ccname;
    }
    return nullptr;
}

// Gives the row as text for error details. With maxfieldlen 5, the values 1, null and abcdefgh
// come out as (1, null, abcde...). The limit is in bytes and applies to each column, not to the
// whole row. The string is allocated in the current memory context.
char *ExecBuildSlotValueDescription(TupleTableSlot *slot, int maxfieldlen)
{
    TupleDesc tupdesc = slot->tts_tupleDescriptor;
    StringInfoData buf;
    initStringInfo(&buf);
    slot_getallattrs(slot);

    appendStringInfoChar(&buf, '(');
    for (int i = 0; i < tupdesc->natts; i++) {
        const char *val;
        if (slot->tts_isnull[i]) {
            val = "null";
        } else {
            Oid foutoid;
            bool typisvarlena;
            // Each type has its own output function, so it is looked up column by column.
            getTypeOutputInfo(tupdesc->attrs[i]->atttypid, &foutoid, &typisvarlena);
            val = OidOutputFunctionCall(foutoid, slot->tts_values[i]);
        }
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        int32 vallen = (int32) strlen(val);
        if (vallen <= maxfieldlen) {
            appendBinaryStringInfo(&buf, val, vallen);
        } else {
            // Cuts at a character boundary at or below the limit, so that a multibyte character is
            // not split. The kept part may therefore be a little shorter than maxfieldlen.
            vallen = qx_mbcliplen(val, vallen, maxfieldlen);
            appendBinaryStringInfo(&buf, val, vallen);
            appendStringInfoString(&buf, "...");
        }
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}

/* ---- row marks and EvalPlanQual ---- */

ExecRowMark *ExecFindRowMark(ExecutorState *estate, Index rti)
{
    ListItem *lc;
    foreach (lc, estate->rowMarks) {
        ExecRowMark *erm = (ExecRowMark *) lfirst(lc);
        if (erm->rti == rti)
            return erm;
    }
    // A missing mark raises an error, so callers can use the result without a null test.
    elog(ERROR, "failed to find ExecRowMark for rangetable index %u", rti);
    return nullptr;
}

namespace {

// Junk columns are named by a prefix and the row mark's id: prefix ctid with id 2 looks for ctid2.
// The default argument is evaluated at the call, so the error names the calling routine rather
// than this helper.
int16 find_mark_column(List *targetlist, const char *prefix, Index rowmarkId,
                       const char *routine = __builtin_FUNCTION())
{
    // The longest prefix in use has 8 letters and a 32-bit id at most 10 digits, which with the
    // terminator makes 19 bytes.
    char resname[32];
    snprintf(resname, sizeof(resname), "%s%u", prefix, rowmarkId);
    int16 column = ExecFindJunkAttributeInTlist(targetlist, resname);
    if (column == 0)
        elog_as(routine, ERROR, "could not find junk %s column", resname);
    return column;
}

/* Builds the private executor state and the recheck tree, sharing what the data model says with parentestate. */
void EvalPlanQualStart(EvalPlanQualState *epqstate, ExecutorState *parentestate, Plan *planTree)
{
    // The recheck arrays have one element for each range table entry, the one for rti being at rti
    // - 1.
    int rtsize = list_length(parentestate->rangeTable);

    /* Under the parent's query memory, so that an error unwinding the query frees it too. */
    MemoryContext oldcontext = MemoryContextSwitchTo(parentestate->queryContext);
    ExecutorState *estate = CreateExecutorState();
    epqstate->executorState = estate;
    // What follows is allocated in the recheck's own context, so FreeExecutorState can drop it
    // without touching the parent's memory.
    MemoryContextSwitchTo(estate->queryContext);

    estate->direction = (int32) ScanDirectionKind::Forward;
    // Borrowed without a registration of its own, so EvalPlanQualEnd has none to give back. The
    // parent has to outlive the recheck state.
    estate->snapshot = parentestate->snapshot;
    estate->crosscheckSnapshot = parentestate->crosscheckSnapshot;
    estate->rangeTable = parentestate->rangeTable;
    estate->plannedStmt = parentestate->plannedStmt;
    estate->junkFilter = parentestate->junkFilter;
    estate->outputCommandId = parentestate->outputCommandId;
    // The result relations and row marks are shared by pointer and still belong to the parent.
    // That is why EvalPlanQualEnd does not close them.
    estate->resultRelations = parentestate->resultRelations;
    estate->numResultRelations = parentestate->numResultRelations;
    estate->currentResultRelation = parentestate->currentResultRelation;
    estate->rowMarks = parentestate->rowMarks;
    estate->topEflags = parentestate->topEflags;
    estate->instrumentOptions = parentestate->instrumentOptions;
    estate->externParams = parentestate->externParams;

    /* Values only: pending init plans are evaluated again inside the recheck tree. */
    int nParamExec = parentestate->plannedStmt->nParamExec;
    if (nParamExec > 0) {
        estate->execParams = palloc0_array<ExecParamEntry>(nParamExec);
        for (int i = 0; i < nParamExec; i++) {
            estate->execParams[i].value = parentestate->execParams[i].value;
            estate->execParams[i].isnull = parentestate->execParams[i].isnull;
        }
    }

    // Private even in a nested recheck: whether a scan has already returned its test row is a
    // matter of this tree, not of the outer one.
    estate->recheckScanDone = palloc0_array<bool>(rtsize);
    if (parentestate->recheckTuples != nullptr) {
        /* A nested recheck sees the outer one's test rows. */
        estate->recheckTuples = parentestate->recheckTuples;
        estate->recheckTupleSet = parentestate->recheckTupleSet;
    } else {
        estate->recheckTuples = palloc0_array<HeapTuple>(rtsize);
        // The flag tells an entry that was set to a null row from one that was not set at all.
        estate->recheckTupleSet = palloc0_array<bool>(rtsize);
    }
    estate->tupleTable = NIL;

    ListItem *l;
    foreach (l, parentestate->plannedStmt->subplans) {
        // Subplans come before the main tree, as in InitPlan, and the whole list is initialised so
        // that positions still match the plan ids.
        PlanNodeState *subplanstate = ExecInitNode((Plan *) lfirst(l), estate, 0);
        estate->subplanStates = lappend(estate->subplanStates, subplanstate);
    }
    epqstate->planState = ExecInitNode(planTree, estate, 0);

    MemoryContextSwitchTo(oldcontext);
}

} // namespace

// Works out once which junk columns identify a row mark's row, so that EvalPlanQualFetchRowMarks
// can read them by number. An inheritance member needs tableoid as well, since a ctid does not
// tell which member it belongs to. Columns that do not apply stay 0.
AuxRowMark *ExecBuildAuxRowMark(ExecRowMark *erm, List *targetlist)
{
    AuxRowMark *aerm = palloc0_object<AuxRowMark>();
    aerm->rowMark = erm;
    if (erm->relation != nullptr) {
        if (erm->rti != erm->prti)
            aerm->tableOidColumn = find_mark_column(targetlist, "tableoid", erm->rowmarkId);
        aerm->ctidColumn = find_mark_column(targetlist, "ctid", erm->rowmarkId);
    } else {
        aerm->wholeRowColumn = find_mark_column(targetlist, "wholerow", erm->rowmarkId);
    }
    return aerm;
}

// Just records the plan and the marks. The costly state is built by EvalPlanQualBegin when a
// recheck is first needed, so a query without concurrent updates does not pay for it.
void EvalPlanQualInit(EvalPlanQualState *epqstate, ExecutorState *, Plan *subplan, List *auxrowmarks,
                      int recheckParam)
{
    epqstate->executorState = nullptr;
    epqstate->planState = nullptr;
    epqstate->sourceSlot = nullptr;
    epqstate->plan = subplan;
    epqstate->auxRowMarks = auxrowmarks;
    epqstate->recheckParam = recheckParam;
}

// The old tree was built from the old plan, so it has to be shut down before the plan is replaced.
// recheckParam is kept, but sourceSlot is cleared and must be set again before the next recheck
// that reads row marks.
void EvalPlanQualSetPlan(EvalPlanQualState *epqstate, Plan *subplan, List *auxrowmarks)
{
    EvalPlanQualEnd(epqstate);
    epqstate->plan = subplan;
    epqstate->auxRowMarks = auxrowmarks;
}

// Locks the newest version of a changed row and runs the plan again with that version in place of
// the old one. Null means that no version could be locked; an empty slot means that the new
// version no longer satisfies the query. If there are row marks, the caller must have set
// sourceSlot beforehand.
TupleTableSlot *EvalPlanQual(ExecutorState *estate, EvalPlanQualState *epqstate, Relation relation, Index rti,
                             ItemPointer tid, TransactionId priorXmax)
{
    Assert(rti > 0);
    HeapTuple copyTuple = EvalPlanQualFetch(estate, relation, LockTupleExclusive, tid, priorXmax);
    if (copyTuple == nullptr)
        return nullptr;

    /* The caller updates or deletes the version that is now locked. */
    *tid = copyTuple->t_self;

    // Begin comes first, because EvalPlanQualSetTuple stores into the state that it creates. The
    // row marks then supply the other relations' rows, and all of them must be there before the
    // plan is run.
    EvalPlanQualBegin(epqstate, estate);
    EvalPlanQualSetTuple(epqstate, rti, copyTuple);
    EvalPlanQualFetchRowMarks(epqstate);

    TupleTableSlot *slot = EvalPlanQualNext(epqstate);
    /* The row must outlive the test row it may point into. */
    if (!TupIsNull(slot))
        ExecMaterializeSlot(slot);

    // Frees the test row, which is why the result had to be materialized before this point.
    EvalPlanQualSetTuple(epqstate, rti, nullptr);
    return slot;
}

// Does nothing below repeatable read, where following the row to its newest version is allowed.
// The routine name is passed in so that the error names the caller.
void ExecRefuseConcurrentUpdate(const char *routine)
{
    if (XactIsoLevel >= XACT_REPEATABLE_READ)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                    errmsg("could not serialize access due to concurrent update")));
}

namespace {

/*
 * The heavyweight tuple locks a chain walk holds on versions whose changers
 * it waited for. A waiter takes the version's tuple lock before it sleeps on
 * the changer's transaction, so that those who come later sleep on the tuple
 * lock behind it and only one of them wakes when the changer ends; it keeps
 * them all until the newest version is locked, so that the ones behind it
 * wake only once their turn has come. An error releases them with the
 * transaction's other locks.
 */
class ChainWaitLocks {
  public:
    ChainWaitLocks(Relation relation, LockTupleMode mode) : relation_(relation), mode_(heap_tuple_lock_mode(mode)) {}
    ChainWaitLocks(const ChainWaitLocks &) = delete;
    ChainWaitLocks &operator=(const ChainWaitLocks &) = delete;
    // An error leaves them to the (sub)transaction's abort, which may not take lock-table locks yet.
    ~ChainWaitLocks()
    {
        // The destructor covers the normal returns, when the walk has either locked the newest
        // version or found that there is none.
        if (qx_unwinds_in_flight() == 0)
            release();
    }

    // Queues on the version's tuple lock, unless one is held on it already.
    void take(const ItemPointerData &tid)
    {
        if (holds(tid))
            return;
        ItemPointerData copy = tid;
        LockTuple(relation_, &copy, mode_);
        remember(tid);
    }
    // A tuple lock that heap_lock_tuple left held on the version.
    void adopt(const ItemPointerData &tid)
    {
        if (holds(tid)) {
            // The same lock has now been taken twice, once by take and once by heap_lock_tuple.
            // One release gives back the extra one, and the recorded one remains for release to
            // undo.
            ItemPointerData copy = tid;
            UnlockTuple(relation_, &copy, mode_);
            return;
        }
        remember(tid);
    }
    void release()
    {
        for (int i = 0; i < count_; i++)
            UnlockTuple(relation_, &tids_[i], mode_);
        // With the count at zero a second call unlocks nothing.
        count_ = 0;
    }

  private:
    bool holds(const ItemPointerData &tid) const
    {
        for (int i = 0; i < count_; i++)
            if (ItemPointerEquals(&tids_[i], &tid))
                return true;
        return false;
    }
    void remember(const ItemPointerData &tid)
    {
        // A long walk keeps its first place and its newest; the versions between are behind it already.
        if (count_ == kMaxHeld) {
            // With 8 places filled, a ninth version releases the one in the last place and takes
            // it over, so the first seven stay held.
            UnlockTuple(relation_, &tids_[count_ - 1], mode_);
            count_--;
        }
        tids_[count_++] = tid;
    }

    static constexpr int kMaxHeld = 8;
    Relation relation_;
    // Converted from the row lock mode in the constructor. Taking and releasing must use the same
    // mode, including for a lock that heap_lock_tuple took.
    LockMode mode_;
    ItemPointerData tids_[kMaxHeld]{};
    int count_ = 0;
};

} // namespace

/*
 * The recheck of a target row that a committed transaction changed, from
 * its successor update_ctid (none when the row was deleted). The tuple lock
 * (exclusive: an update's or delete's) that the wait for that transaction
 * left held (kept) is given up only once the newest version is locked, so
 * that the waiters behind it sleep until their turn.
 */
TupleTableSlot *EvalPlanQualFollow(ExecutorState *estate, EvalPlanQualState *epqstate, Relation relation, Index rti,
                                   ItemPointer tid, ItemPointer update_ctid, TransactionId update_xmax, bool kept)
{
    // Stays null for a deleted row, so the caller gets no row to go on with. EvalPlanQual moves
    // *update_ctid on to the version it locked, while *tid stays put and still names the tuple
    // lock released below.
    TupleTableSlot *epqslot = nullptr;
    /* A successor at the row's own place means the row was deleted. */
    if (!ItemPointerEquals(tid, update_ctid))
        epqslot = EvalPlanQual(estate, epqstate, relation, rti, update_ctid, update_xmax);
    if (kept)
        UnlockTuple(relation, tid, ExclusiveLock);
    return epqslot;
}

// Walks the update chain from tid to the newest version, locks it and returns a copy that the
// caller owns. priorXmax is the transaction that made the version at tid. Null means that the row
// is gone or was changed by this command itself.
HeapTuple EvalPlanQualFetch(ExecutorState *estate, Relation relation, LockTupleMode lockmode, ItemPointer tid,
                            TransactionId priorXmax)
{
    SnapshotData snapshotDirty{};
    // Under this rule uncommitted changes show up too, and the snapshot's xmin and xmax report the
    // transactions still in progress. The code below decides from them whether to wait.
    snapshotDirty.visibilityTest = HeapTupleSatisfiesDirty;
    ChainWaitLocks waits(relation, lockmode);

    HeapTupleData tuple;
    tuple.t_self = *tid;
    for (;;) {
        Buffer buffer;
        // With true passed, the buffer stays pinned even when the fetch fails, so each way out of
        // this loop body has to release it.
        if (heap_fetch(relation, &snapshotDirty, &tuple, &buffer, true, nullptr)) {
            /* The line pointer was reused by an unrelated row: the one we followed is gone. */
            if (HeapTupleHeaderGetXmin(tuple.t_data) != priorXmax) {
                ReleaseBuffer(buffer);
                return nullptr;
            }
            // This version was made by priorXmax, which should have ended before the chain was
            // followed. An inserter still in progress therefore contradicts what the walk relies
            // on.
            if (TransactionIdIsValid(snapshotDirty.xmin)) {
                ReleaseBuffer(buffer);
                elog(ERROR, "t_xmin is uncommitted in tuple to be updated");
            }
            if (TransactionIdIsValid(snapshotDirty.xmax)) {
                // The pin is dropped before going to sleep. Afterwards the same version is fetched
                // again, because whether it is still the newest depends on how the other
                // transaction ended.
                ReleaseBuffer(buffer);
                waits.take(tuple.t_self);
                XactLockTableWait(snapshotDirty.xmax);
                continue;
            }
            /* A version this command made itself: processing it again would never end. */
            if (TransactionIdIsCurrentTransactionId(priorXmax) &&
                HeapTupleHeaderGetCmin(tuple.t_data) >= estate->outputCommandId) {
                ReleaseBuffer(buffer);
                return nullptr;
            }

            ItemPointerData update_ctid;
            TransactionId update_xmax;
            bool kept = false;
            // The row may have changed again between the fetch and this call, so the result has to
            // be examined. kept reports a heavyweight tuple lock left for the caller to release.
            TupleUpdateResult test = heap_lock_tuple(relation, &tuple, &buffer, &update_ctid, &update_xmax,
                                                     estate->outputCommandId, lockmode, false, &kept);
            /* heap_lock_tuple took a pin of its own. */
            ReleaseBuffer(buffer);
            if (kept)
                waits.adopt(tuple.t_self);
            switch (test) {
            case HeapTupleSelfUpdated:
                ReleaseBuffer(buffer);
                return nullptr;
            case HeapTupleMayBeUpdated:
                break;
            case HeapTupleUpdated:
                ReleaseBuffer(buffer);
                // Below repeatable read this returns and the walk goes on to the successor.
                ExecRefuseConcurrentUpdate(QX_FUNCNAME_MACRO);
                if (!ItemPointerEquals(&update_ctid, &tuple.t_self)) {
                    tuple.t_self = update_ctid;
                    // Place and transaction move together: the next turn demands that the new
                    // version's xmin equals priorXmax.
                    priorXmax = update_xmax;
                    continue;
                }
                return nullptr;
            default:
                ReleaseBuffer(buffer);
                elog(ERROR, "unrecognized heap_lock_tuple status: %u", (unsigned) test);
                return nullptr;
            }

            // The fetched tuple points into the shared buffer page, so the copy has to be made
            // while the page is still pinned.
            HeapTuple copyTuple = heap_copytuple(&tuple);
            ReleaseBuffer(buffer);
            return copyTuple;
        }

        /* Not visible: follow the chain to the next version, if there is one. */
        if (tuple.t_data == nullptr) {
            ReleaseBuffer(buffer);
            return nullptr;
        }
        if (HeapTupleHeaderGetXmin(tuple.t_data) != priorXmax) {
            ReleaseBuffer(buffer);
            return nullptr;
        }
        // A version that points at itself has no successor: the chain ends here, and with it the
        // search.
        if (ItemPointerEquals(&tuple.t_self, &tuple.t_data->t_ctid)) {
            ReleaseBuffer(buffer);
            return nullptr;
        }
        // Say the version at (0,5) has xmax 900 and points to (0,9): the next turn fetches (0,9)
        // and accepts it if its xmin is 900. Both values are read before the release, since the
        // header lies in the pinned page.
        tuple.t_self = tuple.t_data->t_ctid;
        priorXmax = HeapTupleHeaderGetXmax(tuple.t_data);
        ReleaseBuffer(buffer);
    }
}

// Builds the recheck state on first use and cheaply resets it afterwards. It does not clear the
// test rows; EvalPlanQualSetTuple replaces those one by one.
void EvalPlanQualBegin(EvalPlanQualState *epqstate, ExecutorState *parentestate)
{
    ExecutorState *estate = epqstate->executorState;
    if (estate == nullptr) {
        EvalPlanQualStart(epqstate, parentestate, epqstate->plan);
        return;
    }

    /* Reset for another row: every scan returns its test row again, and the whole tree is rescanned. */
    int rtsize = list_length(parentestate->rangeTable);
    memset(estate->recheckScanDone, 0, (size_t) rtsize * sizeof(bool));
    int nParamExec = parentestate->plannedStmt->nParamExec;
    for (int i = 0; i < nParamExec; i++) {
        // The parent's parameter values may have changed since the last recheck, so they are
        // copied anew.
        estate->execParams[i].value = parentestate->execParams[i].value;
        estate->execParams[i].isnull = parentestate->execParams[i].isnull;
    }
    PlanNodeState *planstate = epqstate->planState;
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
    // Marking the parameter as changed is what causes the rescan when the node is next run. The
    // set is grown in the query context because it has to survive until then.
    planstate->changedParams = bms_add_member(planstate->changedParams, epqstate->recheckParam);
    MemoryContextSwitchTo(oldcontext);
}

// Takes ownership of tuple and frees the one it replaces, so the caller must pass a private copy.
// Null is a valid setting and means that the relation has no row. The row for rti 3 is at index 2.
// EvalPlanQualBegin must have run before.
void EvalPlanQualSetTuple(EvalPlanQualState *epqstate, Index rti, HeapTuple tuple)
{
    ExecutorState *estate = epqstate->executorState;
    Assert(rti > 0);
    if (estate->recheckTuples[rti - 1] != nullptr)
        heap_freetuple(estate->recheckTuples[rti - 1]);
    estate->recheckTuples[rti - 1] = tuple;
    estate->recheckTupleSet[rti - 1] = true;
}

// The row still belongs to the recheck state and is freed when that entry is next set.
HeapTuple EvalPlanQualGetTuple(EvalPlanQualState *epqstate, Index rti)
{
    ExecutorState *estate = epqstate->executorState;
    Assert(rti > 0);
    return estate->recheckTuples[rti - 1];
}

// Supplies the test rows of the relations that are not being updated, as identified by the junk
// columns in sourceSlot. Marks that lock rows are refused, since no locking is done here.
void EvalPlanQualFetchRowMarks(EvalPlanQualState *epqstate)
{
    ListItem *l;
    foreach (l, epqstate->auxRowMarks) {
        AuxRowMark *aerm = (AuxRowMark *) lfirst(l);
        ExecRowMark *erm = aerm->rowMark;
        if (erm->markType == RowMarkKind::Exclusive || erm->markType == RowMarkKind::Share)
            elog(ERROR, "EvalPlanQual doesn't support locking rowmarks");

        // Cleared first, so that each early continue below leaves this relation without a row
        // instead of with the one from the previous recheck.
        EvalPlanQualSetTuple(epqstate, erm->rti, nullptr);

        bool isNull;
        if (erm->relation != nullptr) {
            if (erm->rti != erm->prti) {
                /* Null on the nullable side of an outer join; another member's row of an inheritance tree. */
                Datum datum = ExecGetJunkAttribute(epqstate->sourceSlot, aerm->tableOidColumn, &isNull);
                if (isNull)
                    continue;
                if (DatumGetObjectId(datum) != RelationGetRelid(erm->relation))
                    continue;
            }
            Datum datum = ExecGetJunkAttribute(epqstate->sourceSlot, aerm->ctidColumn, &isNull);
            if (isNull)
                continue;
            /* The version that formed the row being rechecked, not a newer one. */
            HeapTupleData tuple;
            // A ctid is a by-reference value: the Datum is a pointer to the item pointer, which is
            // copied out.
            tuple.t_self = *((ItemPointer) DatumGetPointer(datum));
            Buffer buffer;
            // SnapshotAny skips the visibility test, so that the old version is found even if it
            // has been updated since. With false passed, a failed fetch leaves no pin behind.
            if (!heap_fetch(erm->relation, SnapshotAny, &tuple, &buffer, false, nullptr))
                elog(ERROR, "failed to fetch tuple for EvalPlanQual recheck");
            // Copied before the pin is dropped, and because the test row must be one that
            // EvalPlanQualSetTuple may later free.
            EvalPlanQualSetTuple(epqstate, erm->rti, heap_copytuple(&tuple));
            ReleaseBuffer(buffer);
        } else {
            Assert(erm->markType == RowMarkKind::Copy);
            Datum datum = ExecGetJunkAttribute(epqstate->sourceSlot, aerm->wholeRowColumn, &isNull);
            if (isNull)
                continue;
            // The row travelled as a composite value and may be compressed or stored out of line,
            // so it is expanded before its header is used.
            HeapTupleHeader td = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(datum));
            HeapTupleData tuple;
            tuple.t_len = VARSIZE(td);
            // The row was not read from a table page, so it has no place or table to report. This
            // tuple header is temporary and just wraps the data for heap_copytuple.
            ItemPointerSetInvalid(&tuple.t_self);
            tuple.t_tableOid = InvalidOid;
            tuple.t_data = td;
            EvalPlanQualSetTuple(epqstate, erm->rti, heap_copytuple(&tuple));
        }
    }
}

// Runs the recheck tree in its own query context, so that what the nodes allocate lasts as long as
// the tree. The caller's context is restored afterwards.
TupleTableSlot *EvalPlanQualNext(EvalPlanQualState *epqstate)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(epqstate->executorState->queryContext);
    TupleTableSlot *slot = ExecProcNode(epqstate->planState);
    MemoryContextSwitchTo(oldcontext);
    return slot;
}

// Can be called when no state was built, or twice, since the pointers are cleared. The plan and
// the row marks stay, so a later EvalPlanQualBegin builds the state afresh.
void EvalPlanQualEnd(EvalPlanQualState *epqstate)
{
    ExecutorState *estate = epqstate->executorState;
    if (estate != nullptr) {
        MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
        ExecEndNode(epqstate->planState);
        ListItem *l;
        foreach (l, estate->subplanStates)
            ExecEndNode((PlanNodeState *) lfirst(l));
        ExecResetTupleTable(estate->tupleTable, false);
        // Relations opened for triggers inside the recheck are its own and are closed here, unlike
        // the result relations it shares with the parent.
        foreach (l, estate->triggerTargetRelations) {
            ResultRelInfo *resultRelInfo = (ResultRelInfo *) lfirst(l);
            ExecCloseIndices(resultRelInfo);
            heap_close(resultRelInfo->relation, NoLock);
        }
        // Left before the state is freed, since its query context goes with it.
        MemoryContextSwitchTo(oldcontext);
        FreeExecutorState(estate);
    }
    epqstate->executorState = nullptr;
    epqstate->planState = nullptr;
    epqstate->sourceSlot = nullptr;
}
