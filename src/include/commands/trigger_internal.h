/*
 * What the trigger files share and nothing else uses: qx_trigger's indexes,
 * the routines that call a trigger and decide whether it fires, and the
 * saving of AFTER events. Only src/backend/commands includes it.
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

/* trigger.cpp: calling a trigger, the tests of whether one fires. */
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
