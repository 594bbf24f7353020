/*
 * Triggers: the after-trigger event queue of a transaction and its
 * subtransactions, fired at statement end or, when deferred, before commit.
 */
#pragma once

#include "c.h"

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
extern int SessionReplicationRole;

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
struct TriggerEntry;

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
