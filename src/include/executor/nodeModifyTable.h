/*
 * The table modification node: INSERT, UPDATE and DELETE of the rows its
 * subplans produce (one subplan per target relation), with RETURNING lists,
 * triggers, constraint checks, index maintenance and the re-check of rows
 * that a concurrent transaction changed.
 */
#pragma once

#include "access/heapam.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* Rows of one multi-row heap insert, and the byte sum past which a batch is written early (COPY and INSERT). */
constexpr int InsertBatchMaxTuples = 1000;
constexpr Size InsertBatchMaxBytes = 65535;

/* For tests: called with the row count of each batch an INSERT writes. */
extern void (*InsertBatchHook)(int ntuples);

/* Opens the target relations' indexes and initialises one subplan per target; checks the subplans' output. */
ModifyTableNodeState *ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int eflags);
/* The next RETURNING row, or none when every subplan is done (the rows are written on the way). */
TupleTableSlot *ExecModifyTable(ModifyTableNodeState *node);
void ExecEndModifyTable(ModifyTableNodeState *node);
/* Always an internal error: a modification is never rescanned. */
void ExecReScanModifyTable(ModifyTableNodeState *node);

/*
 * Writes tuples[0..ntuples) into the result relation with one multi-row heap
 * insert, then, row by row in order, their index entries and AFTER ROW
 * INSERT events; slot has the relation's descriptor. The heap's work (the
 * toaster's copies too) is allocated in the per-tuple memory of estate. Each
 * tuple gets its stored position.
 */
void ExecInsertBatchTuples(ExecutorState *estate, ResultRelInfo *resultRelInfo, CommandId cid, int options,
                           BulkInsertState bistate, TupleTableSlot *slot, int ntuples, HeapTuple *tuples);
