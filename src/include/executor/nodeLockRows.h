/*
 * The LockRows node: locks the rows named by FOR UPDATE / FOR SHARE for
 * each row of its child, follows rows changed concurrently to their newest
 * version and rechecks the query for them.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

LockRowsNodeState *ExecInitLockRows(LockRows *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecLockRows(LockRowsNodeState *node);
void ExecEndLockRows(LockRowsNodeState *node);
void ExecReScanLockRows(LockRowsNodeState *node);
