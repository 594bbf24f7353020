/*
 * Triggers: the catalog, the trigger sets of relations and the firing at the
 * executor's entry points (trigger.cpp), and the after-trigger event queue of
 * a transaction and its subtransactions, fired at statement end or, when
 * deferred, before commit (trigger_queue.cpp).
 */
#pragma once

#include "c.h"

#include "nodes/nodes.h"

/* Transaction hooks of the after-trigger queue. */
void AfterTriggerBeginXact();
/* Fires the deferred events before commit; may queue more. */
void AfterTriggerFireDeferred();
void AfterTriggerEndXact(bool isCommit);
void AfterTriggerBeginSubXact();
void AfterTriggerEndSubXact(bool isCommit);

/* The relation's trigger of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_trigger_oid(Oid relid, const char *trigname, bool missing_ok);

/* The values of session_replication_role, which decide what triggers and rules fire. */
#define SESSION_REPLICATION_ROLE_ORIGIN 0
#define SESSION_REPLICATION_ROLE_REPLICA 1
#define SESSION_REPLICATION_ROLE_LOCAL 2
#include "guc_vars/commands/trigger.h"

/* Trigger function calls in progress in this process (qx_trigger_depth). */
extern int MyTriggerDepth;

/* A query's own level of AFTER-trigger events: opened at executor start, fired at its finish. */
void AfterTriggerBeginQuery();
void AfterTriggerEndQuery(struct ExecutorState *estate);

/* ---- the executor's trigger entry points (the result relation is always a ResultRelInfo) ---- */
struct ExecutorState;
struct ResultRelInfo;
struct TupleTableSlot;
struct EvalPlanQualState;
struct HeapTupleData;
struct ItemPointerData;
struct List;
struct RelationData;
struct Bitmapset;
struct ResolvedFunction;
struct ExecInstrumentation;
struct CreateTrigStmt;
struct RenameStmt;
struct ConstraintsSetStmt;
struct RangeVar;
struct MemoryContextData;

/* Type bits of qx_trigger.tgtype. */
#define TRIGGER_TYPE_ROW (1 << 0)
#define TRIGGER_TYPE_BEFORE (1 << 1)
#define TRIGGER_TYPE_INSERT (1 << 2)
#define TRIGGER_TYPE_DELETE (1 << 3)
#define TRIGGER_TYPE_UPDATE (1 << 4)
#define TRIGGER_TYPE_TRUNCATE (1 << 5)
#define TRIGGER_TYPE_INSTEAD (1 << 6)
#define TRIGGER_TYPE_TIMING_MASK (TRIGGER_TYPE_BEFORE | TRIGGER_TYPE_INSTEAD)

/* tg_event: the operation in the low two bits, then level and timing. */
#define TRIGGER_EVENT_INSERT 0x00000000
#define TRIGGER_EVENT_DELETE 0x00000001
#define TRIGGER_EVENT_UPDATE 0x00000002
#define TRIGGER_EVENT_TRUNCATE 0x00000003
#define TRIGGER_EVENT_OPMASK 0x00000003
#define TRIGGER_EVENT_ROW 0x00000004
#define TRIGGER_EVENT_BEFORE 0x00000008
#define TRIGGER_EVENT_INSTEAD 0x00000010
#define TRIGGER_EVENT_TIMINGMASK 0x00000018

/* Firing modes of qx_trigger.tgenabled. */
#define TRIGGER_FIRES_ON_ORIGIN 'O'
#define TRIGGER_FIRES_ALWAYS 'A'
#define TRIGGER_FIRES_ON_REPLICA 'R'
#define TRIGGER_DISABLED 'D'

/* One trigger, copied from its qx_trigger row. */
struct TriggerEntry {
    Oid tgoid;
    char *tgname;
    Oid tgfoid;
    int16 tgtype;
    char tgenabled;
    bool tgisinternal;
    Oid tgconstrrelid;
    Oid tgconstrindid;
    Oid tgconstraint;
    bool tgdeferrable;
    bool tginitdeferred;
    int16 tgnargs;
    int16 tgnattr;
    int16 *tgattr;
    char **tgargs;
    char *tgqual;
};

/*
 * A relation's triggers; a relation without any has none (never an empty
 * set). Each flag is true when at least one trigger has that combination.
 */
struct TriggerDesc {
    TriggerEntry *triggers;
    int numtriggers;
    bool trig_insert_before_row;
    bool trig_insert_after_row;
    bool trig_insert_instead_row;
    bool trig_insert_before_statement;
    bool trig_insert_after_statement;
    bool trig_update_before_row;
    bool trig_update_after_row;
    bool trig_update_instead_row;
    bool trig_update_before_statement;
    bool trig_update_after_statement;
    bool trig_delete_before_row;
    bool trig_delete_after_row;
    bool trig_delete_instead_row;
    bool trig_delete_before_statement;
    bool trig_delete_after_statement;
    bool trig_truncate_before_statement;
    bool trig_truncate_after_statement;
};

/*
 * The call data a trigger function finds as its frame's call context
 * (node kind TriggerCallData). The rows belong to the caller.
 */
struct TriggerCallData {
    NodeTag type;
    uint32 tg_event;
    RelationData *tg_relation;
    HeapTupleData *tg_trigtuple;
    HeapTupleData *tg_newtuple;
    TriggerEntry *tg_trigger;
    int32 tg_trigtuplebuf;
    int32 tg_newtuplebuf;
};

/* Whether fcinfo is a trigger call (its call context is a TriggerCallData). */
#define CALLED_AS_TRIGGER(fcinfo) \
    ((fcinfo)->call_context != nullptr && IsA((fcinfo)->call_context, TriggerCallData))

/* CREATE [CONSTRAINT] TRIGGER, and the internal triggers of constraints; the new trigger's OID. */
Oid CreateTrigger(CreateTrigStmt *stmt, const char *queryString, Oid constraintOid, Oid indexOid,
                  bool isInternal);
/* The removal routine of the generic drop; locks the trigger's relation access-exclusive. */
void RemoveTriggerById(Oid trigOid);
/* ALTER TRIGGER ... RENAME TO. */
void renametrig(RenameStmt *stmt);
/*
 * ALTER TABLE ENABLE/DISABLE [REPLICA | ALWAYS] TRIGGER: sets tgenabled of the
 * named trigger (all when tgname is null), skipping internal ones when
 * skip_system. The caller holds the table's ALTER TABLE lock.
 */
void EnableDisableTrigger(RelationData *rel, const char *tgname, char fires_when, bool skip_system);

/* Reads the relation's qx_trigger rows into rel->trigdesc (cache memory), or leaves it null. */
void RelationBuildTriggers(RelationData *relation);
/* A deep copy in the current memory context; null for null or empty. */
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc);
void FreeTriggerDesc(TriggerDesc *trigdesc);

/* TRUNCATE's statement triggers of one table; the caller brackets them with a query level. */
void ExecBSTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecASTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);

/* True when some event not yet fired concerns the relation. */
bool AfterTriggerPendingOnRel(Oid relid);
/* SET CONSTRAINTS. */
void AfterTriggerSetState(ConstraintsSetStmt *stmt);

/* BEFORE STATEMENT triggers fire now; AFTER STATEMENT events are queued. */
void ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecASInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecASUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
void ExecASDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo);

/* The row after the BEFORE (INSTEAD OF) ROW INSERT triggers, or none when one skips it. */
TupleTableSlot *ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot);
TupleTableSlot *ExecIRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot);
/* Queues the AFTER ROW INSERT events and the deferred rechecks of the listed indexes. */
void ExecARInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple,
                          List *recheckIndexes);

/* False when a trigger skips the delete or the row is gone. */
bool ExecBRDeleteTriggers(ExecutorState *estate, EvalPlanQualState *epqstate, ResultRelInfo *relinfo,
                          ItemPointerData *tupleid);
bool ExecIRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple);
void ExecARDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointerData *tupleid);

/* The new row after the BEFORE (INSTEAD OF) ROW UPDATE triggers, or none; BEFORE locks the old row first. */
TupleTableSlot *ExecBRUpdateTriggers(ExecutorState *estate, EvalPlanQualState *epqstate, ResultRelInfo *relinfo,
                                     ItemPointerData *tupleid, TupleTableSlot *slot);
TupleTableSlot *ExecIRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple,
                                     TupleTableSlot *slot);
void ExecARUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointerData *tupleid,
                          HeapTupleData *newtuple, List *recheckIndexes);
