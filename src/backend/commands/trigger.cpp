/*
 * Triggers.
 *
 * TODO(standin:executor): the after-trigger event queue; until triggers
 * fire, a transaction queues no events and its hooks have nothing to do.
 */
#include "corvex.h"

#include "commands/trigger.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/fmgrprotos.h"

/* Trigger function calls in progress in this process. */
int MyTriggerDepth = 0;

Datum qx_trigger_depth(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_INT32(MyTriggerDepth);
}

void AfterTriggerBeginXact() {}
void AfterTriggerFireDeferred() {}
void AfterTriggerEndXact(bool) {}
void AfterTriggerBeginSubXact() {}
void AfterTriggerEndSubXact(bool) {}

Oid get_trigger_oid(Oid relid, const char *trigname, bool missing_ok)
{
    constexpr Oid TriggerRelidNameIndexId = 2701;
    constexpr RegProcedure F_OIDEQ = 184, F_NAMEEQ = 62;
    constexpr int Anum_qx_trigger_tgrelid = 1, Anum_qx_trigger_tgname = 2;
    NameData name;
    namestrcpy(&name, trigname);
    Relation rel = heap_open(TriggerRelationId, AccessShareLock);
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_qx_trigger_tgrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    ScanKeyInit(&keys[1], Anum_qx_trigger_tgname, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&name));
    SysScanDesc scan = systable_beginscan(rel, TriggerRelidNameIndexId, true, SnapshotNow, 2, keys);
    HeapTuple tup = systable_getnext(scan);
    Oid oid = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("trigger \"%s\" for table \"%s\" does not exist", trigname, get_rel_name(relid))));
    return oid;
}

void AfterTriggerBeginQuery() {}
void AfterTriggerEndQuery(ExecutorState *) {}

/*
 * TODO(standin:trigger): the executor's entry points fire and queue the
 * relation's triggers once relations carry their trigger sets; until then
 * no relation has triggers, so nothing fires and every row goes on unchanged.
 */
void ExecBSInsertTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASInsertTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecBSUpdateTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASUpdateTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecBSDeleteTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASDeleteTriggers(ExecutorState *, ResultRelInfo *) {}

TupleTableSlot *ExecBRInsertTriggers(ExecutorState *, ResultRelInfo *, TupleTableSlot *slot)
{
    return slot;
}

TupleTableSlot *ExecIRInsertTriggers(ExecutorState *, ResultRelInfo *, TupleTableSlot *slot)
{
    return slot;
}

void ExecARInsertTriggers(ExecutorState *, ResultRelInfo *, HeapTupleData *, List *) {}

bool ExecBRDeleteTriggers(ExecutorState *, EvalPlanQualState *, ResultRelInfo *, ItemPointerData *)
{
    return true;
}

bool ExecIRDeleteTriggers(ExecutorState *, ResultRelInfo *, HeapTupleData *)
{
    return true;
}

void ExecARDeleteTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *) {}

TupleTableSlot *ExecBRUpdateTriggers(ExecutorState *, EvalPlanQualState *, ResultRelInfo *, ItemPointerData *,
                                     TupleTableSlot *slot)
{
    return slot;
}

TupleTableSlot *ExecIRUpdateTriggers(ExecutorState *, ResultRelInfo *, HeapTupleData *, TupleTableSlot *slot)
{
    return slot;
}

void ExecARUpdateTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *, HeapTupleData *, List *) {}
