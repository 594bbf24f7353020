/*
 * The table modification node: one subplan per target relation computes the
 * new rows (INSERT, UPDATE) or names the old ones through a junk "ctid" or
 * "wholerow" column (UPDATE, DELETE). Rows are checked, written, indexed and
 * counted here; RETURNING rows go up to the caller one at a time, and a row
 * that a concurrent transaction changed is re-checked on its newest version.
 */
#include "corvex.h"

#include "executor/nodeModifyTable.h"

#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "commands/trigger.h"
#include "executor/executor.h"
#include "executor/execIndexing.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/readfuncs.h"
#include "optimizer/clauses.h"
#include "utils/memutils.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/combocid.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/tid.h"
#include "varatt.h"

void (*InsertBatchHook)(int ntuples) = nullptr;

/*
 * The rows of an INSERT buffered for one multi-row heap insert. Buffered rows
 * have passed their constraint checks; they are written, indexed and their
 * AFTER ROW events queued in order before any later row can raise an error
 * of its own, so that a statement fails at the same row, with the same
 * report, as when each row is written alone.
 */
struct InsertBatch {
    MemoryContext context; /* the buffered tuples; reset after each write */
    TupleTableSlot *slot;  /* the relation's descriptor, for the index entries */
    HeapTuple *tuples;     /* InsertBatchMaxTuples entries */
    int ntuples;
    Size nbytes;
    bool canSetTag;
};

namespace {

/* The relation's trigger set, or none; triggers fire only through it. */
const TriggerDesc *triggers_of(const ResultRelInfo *resultRelInfo)
{
    return resultRelInfo->triggerDesc;
}

/*
 * The row at tid was already changed by this transaction, in this command or
 * a later one. By this very command it is a second match of one row (a join
 * that meets it twice): the first change stands and the row is skipped. By a
 * later command, one that this command started (a function it called), going
 * on would silently drop either that change or this one: an error.
 */
void check_self_updated(const char *routine, Relation relation, ItemPointer tid, CommandId cid, const char *what)
{
    HeapTupleData tuple;
    tuple.t_self = *tid;
    Buffer buffer = InvalidBuffer;
    if (!heap_fetch(relation, SnapshotAny, &tuple, &buffer, true, nullptr)) {
        if (BufferIsValid(buffer))
            ReleaseBuffer(buffer);
        elog_as(routine, ERROR, "failed to fetch the row %s by this transaction", what);
    }
    LockBuffer(buffer, CONTENT_SHARE);
    CommandId cmax = HeapTupleHeaderGetCmax(tuple.t_data);
    LockBuffer(buffer, CONTENT_UNLOCK);
    ReleaseBuffer(buffer);
    if (cmax != cid)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_TRIGGERED_DATA_CHANGE_VIOLATION),
                    errmsg("row to be %s was already changed by an operation the current command started", what),
                    errhint("Change other rows from an AFTER trigger, or after the command.")));
}

/* A heap-tuple record over a whole-row value (no position, no table). */
HeapTupleData whole_row_tuple(HeapTupleHeader oldtuple)
{
    HeapTupleData tuple;
    tuple.t_data = oldtuple;
    tuple.t_len = VARSIZE(oldtuple);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    return tuple;
}

/* The RETURNING row of one changed row: the row as the table's scan row, the plan's row as the outer one. */
TupleTableSlot *ExecProcessReturning(ProjectionInfo *projectReturning, TupleTableSlot *tupleSlot,
                                     TupleTableSlot *planSlot)
{
    ExprContext *econtext = projectReturning->exprContext;
    ResetExprContext(econtext);
    econtext->scanTuple = tupleSlot;
    econtext->outerTuple = planSlot;
    return ExecProject(projectReturning, nullptr);
}

/* The non-junk entries of a subplan's target list must match the table's columns one for one. */
void ExecCheckPlanOutput(Relation resultRel, List *targetList)
{
    TupleDesc resultDesc = RelationGetDescr(resultRel);
    int attno = 0;
    ListItem *lc;
    foreach (lc, targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (tle->resjunk)
            continue;
        if (attno >= resultDesc->natts)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table row type and query-specified row type do not match"),
                            errdetail("Query has too many columns.")));
        Form_qx_attribute attr = resultDesc->attrs[attno++];
        Node *expr = (Node *) tle->expr;
        if (!attr->attisdropped) {
            if (exprType(expr) != attr->atttypid)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("table row type and query-specified row type do not match"),
                                errdetail("Table has type %s at ordinal position %d, but query expects %s.",
                                          format_type_be(attr->atttypid), attno, format_type_be(exprType(expr)))));
        } else if (expr == nullptr || !IsA(expr, Const) || !((Const *) expr)->constisnull) {
            /* A dropped column takes a null of any type. */
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table row type and query-specified row type do not match"),
                            errdetail("Query provides a value for a dropped column at ordinal position %d.", attno)));
        }
    }
    if (attno != resultDesc->natts)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("table row type and query-specified row type do not match"),
                        errdetail("Query has too few columns.")));
}

/*
 * Whether an INSERT may buffer its rows: writing them together must not
 * change what anyone sees. That excludes RETURNING (rows go up one at a
 * time), targets other than tables, BEFORE ROW and INSTEAD OF triggers (they
 * see the table between rows), row trigger conditions and check constraints
 * that call volatile functions, and every subplan but a VALUES list of
 * constants taken as they stand: its rows cannot fail, so no error of a later
 * row can come before an error that writing an earlier one raises.
 */
bool insert_can_batch(const ModifyTable *node, const ResultRelInfo *resultRelInfo)
{
    if (node->returningLists != NIL || list_length(node->plans) != 1)
        return false;
    Relation rel = resultRelInfo->relation;
    if (RelationGetRelkind(rel) != 'r')
        return false;
    if (const TriggerDesc *trigdesc = triggers_of(resultRelInfo); trigdesc != nullptr) {
        if (trigdesc->trig_insert_before_row || trigdesc->trig_insert_instead_row)
            return false;
        for (int i = 0; i < trigdesc->numtriggers; i++) {
            const TriggerEntry &trigger = trigdesc->triggers[i];
            if ((trigger.tgtype & TRIGGER_TYPE_ROW) && (trigger.tgtype & TRIGGER_TYPE_INSERT) &&
                trigger.tgqual != nullptr)
                return false;
        }
    }

    const Plan *subplan = (const Plan *) linitial(node->plans);
    if (!IsA(subplan, ValuesScan) || subplan->qual != NIL || subplan->initPlan != NIL)
        return false;
    const ValuesScan *values = (const ValuesScan *) subplan;
    if (list_length(values->values_lists) < 2)
        return false;
    const ListItem *lc;
    foreach (lc, subplan->targetlist) {
        const TargetEntry *tle = (const TargetEntry *) lfirst(lc);
        if (tle->resjunk || !(IsA(tle->expr, Var) || IsA(tle->expr, Const)))
            return false;
    }
    foreach (lc, values->values_lists) {
        if (!list_all_consts((const List *) lfirst(lc)))
            return false;
    }

    if (const TupleConstr *constr = RelationGetDescr(rel)->constr; constr != nullptr) {
        for (int i = 0; i < constr->num_check; i++) {
            if (contain_volatile_functions((Node *) stringToNode(constr->check[i].ccbin)))
                return false;
        }
    }
    return true;
}

InsertBatch *make_insert_batch(ExecutorState *estate, Relation rel, bool canSetTag)
{
    InsertBatch *batch = palloc0_object<InsertBatch>();
    batch->context = AllocSetContextCreate(CurrentMemoryContext, "InsertBatch", ALLOCSET_DEFAULT_SIZES);
    batch->slot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(batch->slot, RelationGetDescr(rel));
    batch->tuples = palloc_array<HeapTuple>(InsertBatchMaxTuples);
    batch->canSetTag = canSetTag;
    return batch;
}

/* Writes the buffered rows of the current result relation and counts them as the statement's. */
void write_insert_batch(ExecutorState *estate, InsertBatch *batch)
{
    if (batch->ntuples == 0)
        return;
    if (InsertBatchHook != nullptr)
        InsertBatchHook(batch->ntuples);
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    ExecInsertBatchTuples(estate, resultRelInfo, estate->outputCommandId, 0, nullptr, batch->slot, batch->ntuples,
                          batch->tuples);
    if (batch->canSetTag) {
        HeapTuple last = batch->tuples[batch->ntuples - 1];
        estate->processed += uint32(batch->ntuples);
        estate->lastOid = HeapTupleHeaderHasOid(last->t_data) ? HeapTupleGetOid(last) : InvalidOid;
        setLastTid(&last->t_self);
    }
    ExecClearTuple(batch->slot);
    batch->ntuples = 0;
    batch->nbytes = 0;
    MemoryContextReset(batch->context);
}

/* The not-null and check constraints of the row hold; ExecConstraints reports the first that does not. */
bool constraints_hold(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
    TupleDesc tupdesc = RelationGetDescr(resultRelInfo->relation);
    const TupleConstr *constr = tupdesc->constr;
    if (constr->has_not_null) {
        for (int attno = 1; attno <= tupdesc->natts; attno++) {
            if (tupdesc->attrs[attno - 1]->attnotnull && slot_attisnull(slot, attno))
                return false;
        }
    }
    return constr->num_check == 0 || ExecRelCheck(resultRelInfo, slot, estate) == nullptr;
}

/*
 * Buffers the row; false when it must be written alone, after the buffered
 * ones: a row for the toaster (its out-of-line values are written as it is),
 * or one that fails a constraint (the earlier rows' errors come first).
 */
bool buffer_insert(TupleTableSlot *slot, ExecutorState *estate, InsertBatch *batch)
{
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    Relation rel = resultRelInfo->relation;

    MemoryContext old = MemoryContextSwitchTo(batch->context);
    HeapTuple tuple = ExecCopySlotTuple(slot);
    MemoryContextSwitchTo(old);
    if (HeapTupleHasExternal(tuple) || tuple->t_len > TOAST_TUPLE_THRESHOLD ||
        (rel->rd_att->constr != nullptr && !constraints_hold(resultRelInfo, slot, estate))) {
        heap_freetuple(tuple);
        write_insert_batch(estate, batch);
        return false;
    }
    if (RelationGetRelhasoids(rel))
        HeapTupleSetOid(tuple, InvalidOid);

    batch->tuples[batch->ntuples++] = tuple;
    batch->nbytes += tuple->t_len;
    if (batch->ntuples == InsertBatchMaxTuples || batch->nbytes > InsertBatchMaxBytes)
        write_insert_batch(estate, batch);
    return true;
}

/*
 * In the modify node's frame, with the insertion of the index entries: a
 * duplicate key's error leaves through that one frame.
 */
[[gnu::always_inline]] inline TupleTableSlot *ExecInsert(TupleTableSlot *slot, TupleTableSlot *planSlot,
                                                         ExecutorState *estate, bool canSetTag, InsertBatch *batch)
{
    if (batch != nullptr && buffer_insert(slot, estate, batch))
        return nullptr;

    HeapTuple tuple = ExecMaterializeSlot(slot);
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    Relation resultRelationDesc = resultRelInfo->relation;
    const TriggerDesc *trigdesc = triggers_of(resultRelInfo);

    /* Before the triggers, so that a trigger may set an OID of its own. */
    if (RelationGetRelhasoids(resultRelationDesc))
        HeapTupleSetOid(tuple, InvalidOid);

    if (trigdesc != nullptr && trigdesc->trig_insert_before_row) {
        slot = ExecBRInsertTriggers(estate, resultRelInfo, slot);
        if (slot == nullptr)
            return nullptr;
        tuple = ExecMaterializeSlot(slot);
    }

    Oid newId;
    List *recheckIndexes = NIL;
    if (trigdesc != nullptr && trigdesc->trig_insert_instead_row) {
        slot = ExecIRInsertTriggers(estate, resultRelInfo, slot);
        if (slot == nullptr)
            return nullptr;
        tuple = ExecMaterializeSlot(slot);
        newId = InvalidOid;
    } else {
        if (resultRelationDesc->rd_att->constr != nullptr)
            ExecConstraints(resultRelInfo, slot, estate);
        newId = heap_insert(resultRelationDesc, tuple, estate->outputCommandId, 0, nullptr);
        /* in this frame: a duplicate key's error leaves through this one alone */
        if (resultRelInfo->numIndices > 0)
            recheckIndexes = ExecInsertIndexTuplesInFrame(slot, &tuple->t_self, estate);
    }

    if (canSetTag) {
        estate->processed++;
        estate->lastOid = newId;
        setLastTid(&tuple->t_self);
    }

    ExecARInsertTriggers(estate, resultRelInfo, tuple, recheckIndexes);
    list_free(recheckIndexes);

    if (resultRelInfo->returningProjection != nullptr)
        return ExecProcessReturning(resultRelInfo->returningProjection, slot, planSlot);
    return nullptr;
}

/*
 * ExecDelete and ExecUpdate stay out of ExecModifyTable: their calls with
 * arguments on the stack would lengthen the unwind program that an error
 * from an INSERT's index insertion runs through in that frame.
 */
__attribute__((noinline)) TupleTableSlot *ExecDelete(ItemPointer tupleid, HeapTupleHeader oldtuple, TupleTableSlot *planSlot,
                           EvalPlanQualState *epqstate, ExecutorState *estate, bool canSetTag)
{
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    Relation resultRelationDesc = resultRelInfo->relation;
    const TriggerDesc *trigdesc = triggers_of(resultRelInfo);

    if (trigdesc != nullptr && trigdesc->trig_delete_before_row) {
        if (!ExecBRDeleteTriggers(estate, epqstate, resultRelInfo, tupleid))
            return nullptr;
    }

    if (trigdesc != nullptr && trigdesc->trig_delete_instead_row) {
        Assert(oldtuple != nullptr);
        HeapTupleData tuple = whole_row_tuple(oldtuple);
        if (!ExecIRDeleteTriggers(estate, resultRelInfo, &tuple))
            return nullptr;
    } else {
        for (;;) {
            ItemPointerData update_ctid;
            TransactionId update_xmax;
            bool kept = false;
            TupleUpdateResult result = heap_delete(resultRelationDesc, tupleid, &update_ctid, &update_xmax,
                                                   estate->outputCommandId, estate->crosscheckSnapshot, true, &kept);
            if (result == HeapTupleMayBeUpdated)
                break;
            switch (result) {
            case HeapTupleSelfUpdated:
                check_self_updated(QX_FUNCNAME_MACRO, resultRelationDesc, tupleid, estate->outputCommandId, "deleted");
                return nullptr;
            case HeapTupleUpdated: {
                ExecRefuseConcurrentUpdate(QX_FUNCNAME_MACRO);
                TupleTableSlot *epqslot = EvalPlanQualFollow(estate, epqstate, resultRelInfo->relation,
                                                             resultRelInfo->rangeTableIndex, tupleid, &update_ctid,
                                                             update_xmax, kept);
                if (TupIsNull(epqslot))
                    return nullptr;
                *tupleid = update_ctid;
                continue;
            }
            default:
                elog(ERROR, "unrecognized heap_delete status: %u", (unsigned) result);
            }
        }
        /* The index entries stay until vacuum removes them. */
    }

    if (canSetTag)
        estate->processed++;
    ExecARDeleteTriggers(estate, resultRelInfo, tupleid);

    if (resultRelInfo->returningProjection == nullptr)
        return nullptr;

    HeapTupleData deltuple;
    Buffer delbuffer = InvalidBuffer;
    if (oldtuple != nullptr) {
        deltuple = whole_row_tuple(oldtuple);
    } else {
        deltuple.t_self = *tupleid;
        if (!heap_fetch(resultRelationDesc, SnapshotAny, &deltuple, &delbuffer, true, nullptr)) {
            if (BufferIsValid(delbuffer))
                ReleaseBuffer(delbuffer);
            elog(ERROR, "failed to fetch deleted tuple for DELETE RETURNING");
        }
    }
    TupleTableSlot *slot = ExecGetTriggerTupleSlot(estate);
    if (slot->tts_tupleDescriptor != RelationGetDescr(resultRelationDesc))
        ExecSetSlotDescriptor(slot, RelationGetDescr(resultRelationDesc));
    /* Not owned, and no pin of the slot's own: this routine holds the buffer until the row is projected. */
    ExecStoreTuple(&deltuple, slot, InvalidBuffer, false);
    TupleTableSlot *rslot = ExecProcessReturning(resultRelInfo->returningProjection, slot, planSlot);
    ExecClearTuple(slot);
    if (BufferIsValid(delbuffer))
        ReleaseBuffer(delbuffer);
    return rslot;
}

__attribute__((noinline)) TupleTableSlot *ExecUpdate(ItemPointer tupleid, HeapTupleHeader oldtuple, TupleTableSlot *slot,
                           TupleTableSlot *planSlot, EvalPlanQualState *epqstate, ExecutorState *estate,
                           bool canSetTag)
{
    if (IsBootstrapProcessingMode())
        elog(ERROR, "cannot UPDATE during bootstrap");

    HeapTuple tuple = ExecMaterializeSlot(slot);
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    Relation resultRelationDesc = resultRelInfo->relation;
    const TriggerDesc *trigdesc = triggers_of(resultRelInfo);

    if (trigdesc != nullptr && trigdesc->trig_update_before_row) {
        slot = ExecBRUpdateTriggers(estate, epqstate, resultRelInfo, tupleid, slot);
        if (slot == nullptr)
            return nullptr;
        tuple = ExecMaterializeSlot(slot);
    }

    List *recheckIndexes = NIL;
    if (trigdesc != nullptr && trigdesc->trig_update_instead_row) {
        Assert(oldtuple != nullptr);
        HeapTupleData oldtup = whole_row_tuple(oldtuple);
        slot = ExecIRUpdateTriggers(estate, resultRelInfo, &oldtup, slot);
        if (slot == nullptr)
            return nullptr;
        tuple = ExecMaterializeSlot(slot);
    } else {
        for (;;) {
            if (resultRelationDesc->rd_att->constr != nullptr)
                ExecConstraints(resultRelInfo, slot, estate);
            ItemPointerData update_ctid;
            TransactionId update_xmax;
            bool kept = false;
            TupleUpdateResult result = heap_update(resultRelationDesc, tupleid, tuple, &update_ctid, &update_xmax,
                                                   estate->outputCommandId, estate->crosscheckSnapshot, true, 0,
                                                   &kept);
            if (result == HeapTupleMayBeUpdated)
                break;
            switch (result) {
            case HeapTupleSelfUpdated:
                check_self_updated(QX_FUNCNAME_MACRO, resultRelationDesc, tupleid, estate->outputCommandId, "updated");
                return nullptr;
            case HeapTupleUpdated: {
                ExecRefuseConcurrentUpdate(QX_FUNCNAME_MACRO);
                TupleTableSlot *epqslot = EvalPlanQualFollow(estate, epqstate, resultRelInfo->relation,
                                                             resultRelInfo->rangeTableIndex, tupleid, &update_ctid,
                                                             update_xmax, kept);
                if (TupIsNull(epqslot))
                    return nullptr;
                /* The new row is computed again from the newest version; BEFORE triggers do not run again. */
                *tupleid = update_ctid;
                slot = ExecFilterJunk(resultRelInfo->junkFilter, epqslot);
                tuple = ExecMaterializeSlot(slot);
                continue;
            }
            default:
                elog(ERROR, "unrecognized heap_update status: %u", (unsigned) result);
            }
        }
        /* A heap-only version (no indexed column changed, same page) is reached through the old entries. */
        if (resultRelInfo->numIndices > 0 && !HeapTupleHeaderIsHeapOnly(tuple->t_data))
            recheckIndexes = ExecInsertIndexTuples(slot, &tuple->t_self, estate);
    }

    if (canSetTag)
        estate->processed++;
    ExecARUpdateTriggers(estate, resultRelInfo, tupleid, tuple, recheckIndexes);
    list_free(recheckIndexes);

    if (resultRelInfo->returningProjection != nullptr)
        return ExecProcessReturning(resultRelInfo->returningProjection, slot, planSlot);
    return nullptr;
}

[[noreturn]] void unknown_operation(const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "unknown operation");
    abort();
}

void fireBSTriggers(ModifyTableNodeState *node)
{
    ExecutorState *estate = node->ps.state;
    switch (node->operation) {
    case CommandType::Insert:
        ExecBSInsertTriggers(estate, node->resultRelations);
        break;
    case CommandType::Update:
        ExecBSUpdateTriggers(estate, node->resultRelations);
        break;
    case CommandType::Delete:
        ExecBSDeleteTriggers(estate, node->resultRelations);
        break;
    default:
        unknown_operation();
    }
}

void fireASTriggers(ModifyTableNodeState *node)
{
    ExecutorState *estate = node->ps.state;
    switch (node->operation) {
    case CommandType::Insert:
        ExecASInsertTriggers(estate, node->resultRelations);
        break;
    case CommandType::Update:
        ExecASUpdateTriggers(estate, node->resultRelations);
        break;
    case CommandType::Delete:
        ExecASDeleteTriggers(estate, node->resultRelations);
        break;
    default:
        unknown_operation();
    }
}

/* Sets the current result relation for a scope and puts the previous one back, also on an error. */
struct CurrentResultRelation {
    ExecutorState *estate;
    ResultRelInfo *saved;
    CurrentResultRelation(ExecutorState *e, ResultRelInfo *current) : estate(e), saved(e->currentResultRelation)
    {
        estate->currentResultRelation = current;
    }
    ~CurrentResultRelation() { estate->currentResultRelation = saved; }
    CurrentResultRelation(const CurrentResultRelation &) = delete;
    CurrentResultRelation &operator=(const CurrentResultRelation &) = delete;
};

} // namespace

ModifyTableNodeState *ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int eflags)
{
    CommandType operation = node->operation;
    int nplans = list_length(node->plans);

    ModifyTableNodeState *mtstate = makeNode(ModifyTableNodeState);
    mtstate->ps.plan = (Plan *) node;
    mtstate->ps.state = estate;
    mtstate->ps.targetList = NIL;
    mtstate->operation = operation;
    mtstate->canSetTag = node->canSetTag;
    mtstate->done = false;
    /* Both per-subplan arrays in one allocation. */
    char *perplan = static_cast<char *>(palloc0((size_t) nplans * (sizeof(PlanNodeState *) + sizeof(List *))));
    mtstate->plans = reinterpret_cast<PlanNodeState **>(perplan);
    mtstate->numPlans = nplans;
    mtstate->resultRelations = estate->resultRelations + node->resultRelIndex;
    mtstate->auxRowMarks = reinterpret_cast<List **>(perplan + (size_t) nplans * sizeof(PlanNodeState *));
    EvalPlanQualInit(&mtstate->recheckState, estate, nullptr, NIL, node->epqParam);
    mtstate->fireStatementBefore = true;

    /* Each subplan is initialised with its target current, so that its rows have an OID column exactly when the target has. */
    {
        ResultRelInfo *resultRelInfo = mtstate->resultRelations;
        int i = 0;
        ListItem *l;
        foreach (l, node->plans) {
            Plan *subplan = (Plan *) lfirst(l);
            CheckValidResultRel(resultRelInfo->relation, operation);
            if (operation != CommandType::Delete && resultRelInfo->relation->rd_rel->relhasindex &&
                resultRelInfo->indexRelations == nullptr)
                ExecOpenIndices(resultRelInfo);
            CurrentResultRelation current(estate, resultRelInfo);
            mtstate->plans[i] = ExecInitNode(subplan, estate, eflags);
            resultRelInfo++;
            i++;
        }
    }

    if (node->returningLists != NIL) {
        TupleDesc tupDesc = ExecTypeFromTL((List *) linitial(node->returningLists), false);
        ExecInitResultTupleSlot(estate, &mtstate->ps);
        ExecAssignResultType(&mtstate->ps, tupDesc);
        TupleTableSlot *slot = mtstate->ps.resultSlot;
        ExecAssignExprContext(estate, &mtstate->ps);
        ExprContext *econtext = mtstate->ps.exprContext;
        ResultRelInfo *resultRelInfo = mtstate->resultRelations;
        ListItem *l;
        foreach (l, node->returningLists) {
            List *rlist = (List *) lfirst(l);
            List *rliststate = (List *) ExecInitExpr((Expr *) rlist, &mtstate->ps);
            resultRelInfo->returningProjection =
                ExecBuildProjectionInfo(rliststate, econtext, slot, RelationGetDescr(resultRelInfo->relation));
            resultRelInfo++;
        }
    } else {
        ExecInitResultTupleSlot(estate, &mtstate->ps);
        ExecAssignResultType(&mtstate->ps, ExecTypeFromTL(NIL, false));
        mtstate->ps.exprContext = nullptr;
    }

    ListItem *l;
    foreach (l, node->rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(l);
        if (rc->isParent)
            continue;
        ExecRowMark *erm = ExecFindRowMark(estate, rc->rti);
        for (int i = 0; i < nplans; i++) {
            Plan *subplan = mtstate->plans[i]->plan;
            AuxRowMark *aerm = ExecBuildAuxRowMark(erm, subplan->targetlist);
            mtstate->auxRowMarks[i] = lappend(mtstate->auxRowMarks[i], aerm);
        }
    }

    mtstate->currentPlan = 0;
    EvalPlanQualSetPlan(&mtstate->recheckState, (Plan *) linitial(node->plans), mtstate->auxRowMarks[0]);

    bool junk_filter_needed = false;
    switch (operation) {
    case CommandType::Insert:
        foreach (l, ((Plan *) linitial(node->plans))->targetlist) {
            if (((TargetEntry *) lfirst(l))->resjunk) {
                junk_filter_needed = true;
                break;
            }
        }
        break;
    case CommandType::Update:
    case CommandType::Delete:
        junk_filter_needed = true;
        break;
    default:
        unknown_operation();
    }

    if (junk_filter_needed) {
        ResultRelInfo *resultRelInfo = mtstate->resultRelations;
        for (int i = 0; i < nplans; i++) {
            Plan *subplan = mtstate->plans[i]->plan;
            Relation rel = resultRelInfo->relation;
            if (operation == CommandType::Insert || operation == CommandType::Update)
                ExecCheckPlanOutput(rel, subplan->targetlist);
            JunkFilter *j =
                ExecInitJunkFilter(subplan->targetlist, RelationGetRelhasoids(rel), ExecInitExtraTupleSlot(estate));
            if (operation == CommandType::Update || operation == CommandType::Delete) {
                if (RelationGetRelkind(rel) == 'r') {
                    j->junkColumn = ExecFindJunkAttribute(j, "ctid");
                    if (j->junkColumn == 0)
                        elog(ERROR, "could not find junk ctid column");
                } else {
                    j->junkColumn = ExecFindJunkAttribute(j, "wholerow");
                    if (j->junkColumn == 0)
                        elog(ERROR, "could not find junk wholerow column");
                }
            }
            resultRelInfo->junkFilter = j;
            resultRelInfo++;
        }
    } else if (operation == CommandType::Insert) {
        ExecCheckPlanOutput(mtstate->resultRelations->relation, mtstate->plans[0]->plan->targetlist);
    }

    if (operation == CommandType::Insert && insert_can_batch(node, mtstate->resultRelations))
        mtstate->insertBatch = make_insert_batch(estate, mtstate->resultRelations->relation, node->canSetTag);

    /* Nodes initialised later run first at finish. */
    if (!mtstate->canSetTag)
        estate->auxModifyTables = lcons(mtstate, estate->auxModifyTables);

    return mtstate;
}

UNWOUND_FRAME TupleTableSlot *ExecModifyTable(ModifyTableNodeState *node)
{
    ExecutorState *estate = node->ps.state;
    CommandType operation = node->operation;

    /* A recheck tree holds no modification node: its subplan is rechecked, not the node. */
    if (estate->recheckTuples != nullptr)
        elog(ERROR, "ModifyTable should not be called during EvalPlanQual");

    if (node->done)
        return nullptr;

    if (node->fireStatementBefore) {
        fireBSTriggers(node);
        node->fireStatementBefore = false;
    }

    ResultRelInfo *resultRelInfo = node->resultRelations + node->currentPlan;
    PlanNodeState *subplanstate = node->plans[node->currentPlan];
    JunkFilter *junkfilter = resultRelInfo->junkFilter;
    /*
     * Put back by hand on the ways out, not by a guard: an error leaves this
     * executor state for good, and a guard's cleanup would stop every unwind
     * from an INSERT's unique check here and restart it.
     */
    ResultRelInfo *saved_result_relation = estate->currentResultRelation;
    estate->currentResultRelation = resultRelInfo;
    for (;;) {
        /* Triggers use the per-tuple memory as workspace. */
        ResetExprContext(GetPerTupleExprContext(estate));

        TupleTableSlot *planSlot = ExecProcNode(subplanstate);
        if (TupIsNull(planSlot)) {
            /* Before the AFTER STATEMENT triggers are queued. */
            if (node->insertBatch != nullptr)
                write_insert_batch(estate, node->insertBatch);
            node->currentPlan++;
            if (node->currentPlan >= node->numPlans)
                break;
            resultRelInfo++;
            subplanstate = node->plans[node->currentPlan];
            junkfilter = resultRelInfo->junkFilter;
            estate->currentResultRelation = resultRelInfo;
            EvalPlanQualSetPlan(&node->recheckState, subplanstate->plan, node->auxRowMarks[node->currentPlan]);
            continue;
        }

        node->recheckState.sourceSlot = planSlot;

        TupleTableSlot *slot = planSlot;
        ItemPointerData tuple_ctid;
        ItemPointer tupleid = nullptr;
        HeapTupleHeader oldtuple = nullptr;
        if (junkfilter != nullptr) {
            if (operation == CommandType::Update || operation == CommandType::Delete) {
                bool isNull;
                Datum datum = ExecGetJunkAttribute(slot, junkfilter->junkColumn, &isNull);
                if (RelationGetRelkind(resultRelInfo->relation) == 'r') {
                    if (isNull)
                        elog(ERROR, "ctid is NULL");
                    /* A copy: the value goes away with the subplan's row. */
                    tuple_ctid = *(ItemPointer) DatumGetPointer(datum);
                    tupleid = &tuple_ctid;
                } else {
                    if (isNull)
                        elog(ERROR, "wholerow is NULL");
                    oldtuple = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(datum));
                }
            }
            if (operation != CommandType::Delete)
                slot = ExecFilterJunk(junkfilter, slot);
        }

        switch (operation) {
        case CommandType::Insert:
            slot = ExecInsert(slot, planSlot, estate, node->canSetTag, node->insertBatch);
            break;
        case CommandType::Update:
            slot = ExecUpdate(tupleid, oldtuple, slot, planSlot, &node->recheckState, estate, node->canSetTag);
            break;
        case CommandType::Delete:
            slot = ExecDelete(tupleid, oldtuple, planSlot, &node->recheckState, estate, node->canSetTag);
            break;
        default:
            unknown_operation();
        }

        if (slot != nullptr) {
            estate->currentResultRelation = saved_result_relation;
            return slot;
        }
    }
    estate->currentResultRelation = saved_result_relation;

    fireASTriggers(node);
    node->done = true;
    return nullptr;
}

void ExecEndModifyTable(ModifyTableNodeState *node)
{
    ExecFreeExprContext(&node->ps);
    if (node->ps.resultSlot != nullptr)
        ExecClearTuple(node->ps.resultSlot);
    EvalPlanQualEnd(&node->recheckState);
    for (int i = 0; i < node->numPlans; i++)
        ExecEndNode(node->plans[i]);
}

void ExecInsertBatchTuples(ExecutorState *estate, ResultRelInfo *resultRelInfo, CommandId cid, int options,
                           BulkInsertState bistate, TupleTableSlot *slot, int ntuples, HeapTuple *tuples)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(GetPerTupleExprContext(estate)->perTupleMemory);
    heap_multi_insert(resultRelInfo->relation, tuples, ntuples, cid, options, bistate);
    MemoryContextSwitchTo(oldcontext);

    const TriggerDesc *trigdesc = triggers_of(resultRelInfo);
    if (resultRelInfo->numIndices > 0) {
        for (int i = 0; i < ntuples; i++) {
            ExecStoreTuple(tuples[i], slot, InvalidBuffer, false);
            List *recheckIndexes = ExecInsertIndexTuples(slot, &tuples[i]->t_self, estate);
            ExecARInsertTriggers(estate, resultRelInfo, tuples[i], recheckIndexes);
            list_free(recheckIndexes);
        }
    } else if (trigdesc != nullptr && trigdesc->trig_insert_after_row) {
        for (int i = 0; i < ntuples; i++)
            ExecARInsertTriggers(estate, resultRelInfo, tuples[i], NIL);
    }
}

void ExecReScanModifyTable(ModifyTableNodeState *)
{
    elog(ERROR, "ExecReScanModifyTable is not implemented");
}
