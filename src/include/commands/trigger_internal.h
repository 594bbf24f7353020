/*
 * What the trigger files share and nothing else uses: qx_trigger's columns,
 * indexes and row layout, the routines that call a trigger and decide whether
 * it fires, and the saving of AFTER events. Only src/backend/commands includes it.
 */
#pragma once

#include "c.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "utils/rel.h"

namespace trigger_internal {

/* qx_trigger's columns. */
constexpr int Natts_qx_trigger = 15;
constexpr int Anum_qx_trigger_tgrelid = 1;
constexpr int Anum_qx_trigger_tgname = 2;
constexpr int Anum_qx_trigger_tgfoid = 3;
constexpr int Anum_qx_trigger_tgtype = 4;
constexpr int Anum_qx_trigger_tgenabled = 5;
constexpr int Anum_qx_trigger_tgisinternal = 6;
constexpr int Anum_qx_trigger_tgconstrrelid = 7;
constexpr int Anum_qx_trigger_tgindexid = 8;
constexpr int Anum_qx_trigger_tgconstraint = 9;
constexpr int Anum_qx_trigger_tgdeferrable = 10;
constexpr int Anum_qx_trigger_tginitdeferred = 11;
constexpr int Anum_qx_trigger_tgnargs = 12;
constexpr int Anum_qx_trigger_tgcolumns = 13;
constexpr int Anum_qx_trigger_tgargs = 14;
constexpr int Anum_qx_trigger_tgwhen = 15;

/* The leading fixed columns of a qx_trigger row as stored. */
struct FormData_qx_trigger {
    Oid tgrelid;
    NameData tgname;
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
};

/* trigger.cpp: the fixed part of a qx_trigger row, calling a trigger, the tests of whether one fires. */
FormData_qx_trigger *trigger_row(HeapTuple tuple);
HeapTuple ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, ResolvedFunction *finfo,
                              ExecInstrumentation *instr, MemoryContext per_tuple_context);
void ensure_trigger_arrays(ExecutorState *estate, ResultRelInfo *relinfo);
bool TriggerEnabled(ExecutorState *estate, ResultRelInfo *relinfo, TriggerEntry *trigger, uint32 event,
                    Bitmapset *modifiedCols, HeapTuple oldtup, HeapTuple newtup);
bool trigger_matches(const TriggerEntry *trigger, int level, int timing, int event);
bool ri_update_needs_event(TriggerEntry *trigger, Relation rel, HeapTuple oldtup, HeapTuple newtup);

/* trigger_queue.cpp: queues the AFTER events of a changed row or a statement. */
void AfterTriggerSaveEvent(ExecutorState *estate, ResultRelInfo *relinfo, int event, bool row_trigger,
                           HeapTuple oldtup, HeapTuple newtup, List *recheckIndexes, Bitmapset *modifiedCols);

} // namespace trigger_internal
