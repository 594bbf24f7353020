/*
 * The table modification node.
 *
 * TODO(standin:executor): the node itself (state, row routine, end and
 * rescan); until then initialising one is refused.
 */
#include "corvex.h"

#include "executor/nodeModifyTable.h"

ModifyTableNodeState *ExecInitModifyTable(ModifyTable *, ExecutorState *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("table modification is not supported yet")));
    return nullptr;
}

TupleTableSlot *ExecModifyTable(ModifyTableNodeState *)
{
    return nullptr;
}

void ExecEndModifyTable(ModifyTableNodeState *) {}

void ExecReScanModifyTable(ModifyTableNodeState *)
{
    elog(ERROR, "ExecReScanModifyTable is not implemented");
}
