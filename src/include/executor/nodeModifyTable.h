/*
 * The table modification node: INSERT, UPDATE and DELETE of the rows its
 * subplans produce (one subplan per target relation), with RETURNING lists,
 * triggers, constraint checks, index maintenance and the re-check of rows
 * that a concurrent transaction changed.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* Opens the target relations' indexes and initialises one subplan per target; checks the subplans' output. */
ModifyTableNodeState *ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int eflags);
/* The next RETURNING row, or none when every subplan is done (the rows are written on the way). */
TupleTableSlot *ExecModifyTable(ModifyTableNodeState *node);
void ExecEndModifyTable(ModifyTableNodeState *node);
/* Always an internal error: a modification is never rescanned. */
void ExecReScanModifyTable(ModifyTableNodeState *node);
