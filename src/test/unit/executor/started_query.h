// A planned statement started through the executor's entry points, its top
// node handed to a test body that fetches and inspects it, then ended.
#pragma once

#include "corvex.h"

#include "executor/executor.h"
#include "executor/instrument.h"
#include "support/exec_plan.h"
#include "utils/snapmgr.h"

#include <functional>
#include <string>
#include <vector>

// The body runs in the query's memory, with instrumentation (rows counted) unless told otherwise.
inline std::string with_started(PlannedStmt *stmt, const std::function<std::string(PlanNodeState *)> &body,
                                int instrumentOptions = INSTRUMENT_ROWS)
{
    std::vector<std::string> rows;
    QueryDesc *qd = CreateQueryDesc(stmt, "", GetTransactionSnapshot(), InvalidSnapshot, CreateRowCollector(&rows),
                                    nullptr, instrumentOptions);
    ExecutorStart(qd, 0);
    MemoryContext old = MemoryContextSwitchTo(qd->executorState->queryContext);
    std::string out = body(qd->planState);
    MemoryContextSwitchTo(old);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    return out;
}
