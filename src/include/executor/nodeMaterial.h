/*
 * The Material node: keeps its child's rows in a tuple store as they pass,
 * so that they can be read again, backward or from a mark without running
 * the child again; with none of those wanted it only passes them on.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

MaterialNodeState *ExecInitMaterial(Material *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecMaterial(MaterialNodeState *node);
void ExecEndMaterial(MaterialNodeState *node);
void ExecReScanMaterial(MaterialNodeState *node);
void ExecMaterialMarkPos(MaterialNodeState *node);
void ExecMaterialRestrPos(MaterialNodeState *node);
