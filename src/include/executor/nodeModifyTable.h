/*
 * The table modification node: INSERT, UPDATE and DELETE of the rows its
 * subplans produce, with RETURNING lists, triggers and index maintenance.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

PlanNodeState *ExecInitModifyTable(ModifyTable *node, ExecutorState *estate, int eflags);
