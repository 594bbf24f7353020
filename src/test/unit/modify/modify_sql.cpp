// SQL statements through the whole path: see modify_sql.h.
#include "corvex.h"

#include "modify/modify_sql.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "utils/snapmgr.h"

// Every statement here ends in run_plan, which drives one plan through the executor and turns its
// output into text lines closed by a count. run_sql plans first, sql_line wraps run_sql in a
// subtransaction, and table_rows builds a SELECT for it. An error skips the cleanup in run_plan,
// so going on after one needs a rollback like sql_line's.
std::vector<std::string> run_plan(PlannedStmt *stmt, const char *sql, Snapshot snapshot)
{
    std::vector<std::string> rows;
    DestReceiver *dest = CreateRowCollector(&rows);
    PushActiveSnapshot(snapshot != nullptr ? snapshot : GetTransactionSnapshot());
    QueryDesc *qd = CreateQueryDesc(stmt, sql, GetActiveSnapshot(), InvalidSnapshot, dest, nullptr, 0);
    ExecutorStart(qd, 0);
    ExecutorRun(qd, ScanDirectionKind::Forward, 0);
    // Read before ExecutorEnd, which frees the executor state.
    uint64 processed = qd->executorState->processed;
    ExecutorFinish(qd);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    PopActiveSnapshot();
    dest->rDestroy(dest);
    CommandCounterIncrement();
    std::vector<std::string> out;
    // The collector also records its startup and shutdown calls, which are not data.
    for (const std::string &r : rows)
        if (r != "startup" && r != "shutdown")
            out.push_back(r);
    out.push_back(std::to_string(processed) + " rows");
    return out;
}

std::vector<std::string> run_sql(const char *sql, Snapshot snapshot)
{
    return run_plan(plan_statement(sql), sql, snapshot);
}

std::string sql_line(const char *sql, Snapshot snapshot)
{
    std::string line;
    /* As the traffic cop would abort the transaction, a failed statement leaves nothing behind. */
    BeginInternalSubTransaction(nullptr);
    std::string err = attempt([&] {
        for (const std::string &r : run_sql(sql, snapshot))
            line += (line.empty() ? "" : " ") + r;
    });
    if (err == "ok") {
        // Releasing keeps the changes for later statements of the transaction.
        ReleaseCurrentSubTransaction();
        return line;
    }
    RollbackAndReleaseCurrentSubTransaction();
    return err;
}

std::string table_rows(const char *table, const char *columns)
{
    std::string sql = std::string("SELECT ") + columns + " FROM " + table;
    std::vector<std::string> rows = run_sql(sql.c_str());
    // The count line is always last, so an empty table gives "".
    rows.pop_back();
    std::string line;
    for (const std::string &r : rows)
        line += (line.empty() ? "" : " ") + r;
    return line;
}
