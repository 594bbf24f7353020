// UPDATE and DELETE through the executor when another transaction changed
// the target rows after the statement's snapshot was taken: under read
// committed the newest version is updated (its new values computed from
// that version) when it still qualifies and skipped when it no longer does
// or is gone; under repeatable read the statement fails with 40001. The
// other session's transaction commits between the statement's snapshot and
// its run, which is what the statement finds once a concurrent writer it
// waited for has committed (the waiting itself is in
// evalplanqual_wait_test.cpp).
#include "corvex.h"

#include "access/xact.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The rows the statement returns, then "<n> rows", run under snapshot (a fresh one when none).
std::string run_statement(const char *sql, Snapshot snapshot = nullptr)
{
    PlannedStmt *stmt = plan_statement(sql);
    std::vector<std::string> rows;
    DestReceiver *dest = CreateRowCollector(&rows);
    PushActiveSnapshot(snapshot != nullptr ? snapshot : GetTransactionSnapshot());
    UpdateActiveSnapshotCommandId();
    QueryDesc *qd = CreateQueryDesc(stmt, sql, GetActiveSnapshot(), InvalidSnapshot, dest, nullptr, 0);
    ExecutorStart(qd, 0);
    ExecutorRun(qd, ScanDirectionKind::Forward, 0);
    uint64 processed = qd->executorState->processed;
    ExecutorFinish(qd);
    ExecutorEnd(qd);
    FreeQueryDesc(qd);
    PopActiveSnapshot();
    dest->rDestroy(dest);
    CommandCounterIncrement();
    std::string line;
    for (const std::string &r : rows)
        if (r != "startup" && r != "shutdown")
            line += r + " ";
    return line + std::to_string(processed) + " rows";
}

void next_transaction()
{
    CommitTransactionCommand();
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
}

/*
 * A snapshot taken now, in a transaction without an xid and with no other
 * transaction running, kept across the commits that follow: every
 * transaction that starts later counts as running for it.
 */
struct HeldSnapshot {
    SnapshotData data;
    HeldSnapshot()
    {
        data = *GetTransactionSnapshot();
        data.runningXids = nullptr;
        data.runningXidCount = 0;
        data.runningSubxids = nullptr;
        data.runningSubxidCount = 0;
        data.isCopy = false;
        data.activeCount = 0;
        data.registeredCount = 0;
    }
    Snapshot get() { return &data; }
};

// acct (id, bal) = (1, 10), (2, 20), (3, 30), (4, 40); the statement's snapshot;
// then the other session raises row 1, turns row 2 negative and deletes row 3, and commits.
void concurrent_changes(HeldSnapshot *&held)
{
    (void) make_int_table("acct", {"id", "bal"}, 4);
    next_transaction();
    held = new HeldSnapshot();
    next_transaction();
    (void) run_statement("UPDATE acct SET bal = bal + 100 WHERE id = 1");
    (void) run_statement("UPDATE acct SET bal = -bal WHERE id = 2");
    (void) run_statement("DELETE FROM acct WHERE id = 3");
    next_transaction();
}

TEST(UpdateRecheck, ReadCommittedFollowsTheNewestVersionOrSkipsTheRow)
{
    struct Case {
        const char *sql;
        const char *returned; // what the statement under the old snapshot returns
        const char *after;    // the table afterwards
    };
    const std::vector<Case> cases = {
        // Row 1 from its newest version (110), row 2 no longer positive, row 3 gone; no error.
        {"UPDATE acct SET bal = bal + 1 WHERE bal > 0 RETURNING id, bal", "1,111 4,41 2 rows",
         "2,-20 1,111 4,41 3 rows"},
        {"DELETE FROM acct WHERE bal > 0 RETURNING id, bal", "1,110 4,40 2 rows", "2,-20 1 rows"},
    };
    for (const Case &c : cases) {
        // The bodies commit: each case has a cluster of its own.
        Template1 db;
        Lines lines = db.run([&] {
            HeldSnapshot *held = nullptr;
            concurrent_changes(held);
            Lines out{run_statement(c.sql, held->get()), run_statement("SELECT id, bal FROM acct")};
            delete held;
            return out;
        });
        EXPECT_EQ(lines, (Lines{c.returned, c.after})) << c.sql;
    }
}

TEST(UpdateRecheck, RepeatableReadFailsOnTheFirstConcurrentChange)
{
    struct Case {
        const char *sql;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"UPDATE acct SET bal = bal + 1 WHERE id = 1", "40001 could not serialize access due to concurrent update / "},
        {"DELETE FROM acct WHERE id = 3", "40001 could not serialize access due to concurrent update / "},
        {"UPDATE acct SET bal = bal + 1 WHERE id = 4", "ok"},
    };
    // The bodies commit: each test has a cluster of its own.
    Template1 db;
    Lines lines = db.run([&] {
        HeldSnapshot *held = nullptr;
        concurrent_changes(held);
        XactIsoLevel = XACT_REPEATABLE_READ;
        Lines out;
        for (const Case &c : cases) {
            BeginInternalSubTransaction(nullptr);
            std::string r = attempt([&] { (void) run_statement(c.sql, held->get()); });
            if (r == "ok")
                ReleaseCurrentSubTransaction();
            else
                RollbackAndReleaseCurrentSubTransaction();
            out.push_back(r);
        }
        XactIsoLevel = XACT_READ_COMMITTED;
        delete held;
        return out;
    });
    Lines expected;
    for (const Case &c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(lines, expected);
}

} // namespace
