/*
 * The VALUES scan: the rows of a VALUES list, each evaluated when it is
 * reached, forward or backward, with mark and restore of the position.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

ValuesScanNodeState *ExecInitValuesScan(ValuesScan *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecValuesScan(ValuesScanNodeState *node);
void ExecEndValuesScan(ValuesScanNodeState *node);
void ExecReScanValuesScan(ValuesScanNodeState *node);
void ExecValuesMarkPos(ValuesScanNodeState *node);
void ExecValuesRestrPos(ValuesScanNodeState *node);
