// Assigning transaction ids and OIDs from the shared counters: publication
// in the process slot, page creation, the wraparound warning and refusal,
// the autovacuum request, and the OID ranges with their logged reserve.
#include "corvex.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "support/child_report.h"
#include "support/proc_harness.h"
#include "xlog/wal_cluster.h"
#include "support/report_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

extern int autovacuum_freeze_max_age;

namespace {

std::string in_child(ProcHarness &harness, const std::function<std::string()> &body)
{
    return run_in_backend(harness, [body] {
        autovacuum_freeze_max_age = 200000000;
        return body();
    });
}

// Sets the counter and the limits of horizon 3 (refuse limit 2146483650, warning limit 2136483650).
void start_at(TransactionId counter)
{
    ShmemVariableCache->xidCounter = counter;
    SetTransactionIdLimit(3, 12345);
}

TEST(XidAssignment, PublishesTheXidAndCreatesItsPages)
{
    WalCluster cluster; /* new pages and OIDs are logged */
    ProcHarness &harness = cluster.harness();
    // No directories: a page that was not created would fail to read.
    std::string result = in_child(harness, [] {
        std::string out;
        start_at(3);
        TransactionId top = GetNewTransactionId(false);
        out += std::to_string(top) + " " + std::to_string(MyQxXact->topXid) + " ";
        for (int i = 0; i < PGPROC_MAX_CACHED_SUBXIDS; i++)
            (void) GetNewTransactionId(true);
        out += std::to_string(MyQxXact->subxidCount) + std::to_string(MyQxXact->subxidCacheOverflow) + " ";
        out += std::to_string(MyProc->subxidCache[0]) + "," + std::to_string(MyProc->subxidCache[63]) + " ";
        TransactionId overflowing = GetNewTransactionId(true);
        out += std::to_string(overflowing) + " " + std::to_string(MyQxXact->subxidCount) +
               std::to_string(MyQxXact->subxidCacheOverflow) + " " + std::to_string(ReadNewTransactionId()) + " ";

        ShmemVariableCache->xidCounter = 32768;
        TransactionId first_of_page = GetNewTransactionId(false);
        std::optional<CaughtError> err = catch_error([&] {
            out += std::to_string(TransactionIdDidCommit(first_of_page)) +
                   std::to_string(SubTransGetParent(first_of_page));
        });
        out += err ? " " + err->message : std::string(" ok");

        /* After the last id the counter skips the special ones. */
        ShmemVariableCache->xidCounter = 4294967295u;
        TransactionId last = GetNewTransactionId(false);
        out += " " + std::to_string(last) + " " + std::to_string(ReadNewTransactionId());
        return out;
    });
    EXPECT_EQ(result, "3 3 640 4,67 68 641 69 00 ok 4294967295 3");
}

struct LimitCase {
    TransactionId counter;
    bool single_user;
    std::string expect;
};

TEST(XidAssignment, WarnsNearTheRefuseLimitAndRefusesAtIt)
{
    const std::string warning = "database with OID 12345 must be vacuumed within ";
    const LimitCase cases[] = {
        {2136483649u, false, "2136483649 2136483650 quiet"},
        {2136483650u, false, "2136483650 2136483651 " + warning + "11000000 transactions"},
        {2146483649u, false, "2146483649 2146483650 " + warning + "1000001 transactions"},
        {2146483650u, false,
         "54000 database is not accepting commands to avoid wraparound data loss in database with OID 12345 / Stop "
         "the qxmaster and use a standalone backend to vacuum that database.|You might also need to commit or roll "
         "back old prepared transactions. 2146483650"},
        // A standalone backend goes on, with the warning.
        {2146483650u, true, "2146483650 2146483651 " + warning + "1000000 transactions"},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.counter));
        WalCluster cluster; /* new pages and OIDs are logged */
        ProcHarness &harness = cluster.harness();
        std::string result = in_child(harness, [&c] {
            start_at(c.counter);
            IsUnderQxmaster = !c.single_user;
            ReportRecorder rec;
            std::string out;
            std::optional<CaughtError> err = catch_error([&out] { out += std::to_string(GetNewTransactionId(false)); });
            IsUnderQxmaster = true;
            if (err) {
                LWLockReleaseAll();
                return one_line(err->sqlstate_text() + " " + err->message + " / " + err->hint) + " " +
                       std::to_string(ReadNewTransactionId());
            }
            out += " " + std::to_string(ReadNewTransactionId());
            std::vector<std::string> warnings = rec.messages(WARNING);
            out += warnings.empty() ? " quiet" : " " + warnings.back();
            for (const RecordedReport &r : rec.reports())
                if (r.level == WARNING && r.sqlstate != ERRCODE_WARNING)
                    out += " (wrong SQLSTATE)";
            return out;
        });
        EXPECT_EQ(result, c.expect);
    }
}

TEST(XidAssignment, AsksForAutovacuumEvery65536XidsPastTheVacuumLimit)
{
    // The vacuum limit of horizon 3 is 200000003; 200015872 is 3052 x 65536.
    for (TransactionId counter : {200015871u, 200015872u, 65536u}) {
        SCOPED_TRACE(counter);
        WalCluster cluster; /* new pages and OIDs are logged */
        ProcHarness &harness = cluster.harness();
        (void) CheckQxmasterSignal(QMREQ_LAUNCHER_NEEDED);
        std::string result = in_child(harness, [counter] {
            start_at(counter);
            /* Computing the limits past the vacuum limit asks too: only the assignment counts here. */
            (void) CheckQxmasterSignal(QMREQ_LAUNCHER_NEEDED);
            return std::to_string(GetNewTransactionId(false));
        });
        EXPECT_EQ(result, std::to_string(counter));
        EXPECT_EQ(CheckQxmasterSignal(QMREQ_LAUNCHER_NEEDED), counter == 200015872u);
    }
}

// Processes assigning at once get distinct xids, across the first xid of a
// new commit-log page, and can record their outcome on the pages made.
TEST(XidAssignment, ConcurrentAssignmentsAreDistinctAndTheirPagesExist)
{
    constexpr int WORKERS = 4, EACH = 5000;
    constexpr TransactionId START = 32768 - 7000;
    WalCluster cluster(ProcHarnessOptions{.max_connections = WORKERS + 1});
    ProcHarness &harness = cluster.harness();
    std::string started = run_in_backend(harness, [] {
        mkdir("qx_clog", 0700);
        mkdir("qx_subtrans", 0700);
        start_at(START);
        /* As cluster creation and start-up leave them. */
        BootStrapCLOG();
        StartupCLOG();
        StartupSUBTRANS(START);
        return std::string("started");
    });
    ASSERT_EQ(started, "started");

    std::vector<HarnessChild *> workers;
    for (int w = 0; w < WORKERS; w++) {
        workers.push_back(&harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
            self.await();
            std::vector<TransactionId> mine;
            for (int i = 0; i < EACH; i++)
                mine.push_back(GetNewTransactionId(false));
            bool increasing = true;
            uint64 sum = 0;
            for (size_t i = 0; i < mine.size(); i++) {
                sum += mine[i];
                increasing = increasing && (i == 0 || mine[i] > mine[i - 1]);
            }
            std::string out = attempt([&mine] {
                for (TransactionId x : mine)
                    TransactionIdCommitTree(x, 0, nullptr);
            });
            self.report(std::to_string(sum) + " " + std::to_string(increasing) + " " + out);
        }));
        ASSERT_EQ(workers.back()->next_report(), "ready");
    }
    for (HarnessChild *w : workers)
        w->send("go");
    uint64 total = 0;
    for (HarnessChild *w : workers) {
        std::string line = w->next_report(60000);
        total += std::stoull(line);
        EXPECT_NE(line.find(" 1 ok"), std::string::npos) << line;
        EXPECT_EQ(harness.wait_child(*w), 0) << w->stderr_text();
    }
    constexpr uint64 N = uint64(WORKERS) * EACH;
    EXPECT_EQ(total, N * START + N * (N - 1) / 2);

    std::string after = run_in_backend(harness, [] {
        int committed = 0;
        for (TransactionId x = START; x < START + N; x++)
            committed += TransactionIdDidCommit(x);
        return std::to_string(ReadNewTransactionId()) + " " + std::to_string(committed);
    });
    EXPECT_EQ(after, std::to_string(START + N) + " " + std::to_string(N));
}

TEST(XidAssignment, BootstrapUsesTheBootstrapXid)
{
    WalCluster cluster; /* new pages and OIDs are logged */
    ProcHarness &harness = cluster.harness();
    std::string result = in_child(harness, [] {
        start_at(100);
        SetProcessingMode(BootstrapProcessing);
        TransactionId xid = GetNewTransactionId(false);
        SetProcessingMode(NormalProcessing);
        return std::to_string(xid) + " " + std::to_string(MyQxXact->topXid) + " " +
               std::to_string(ReadNewTransactionId());
    });
    EXPECT_EQ(result, "1 1 100");
}

TEST(OidAssignment, RangesWrapAndTheLoggedReserve)
{
    WalCluster cluster; /* new pages and OIDs are logged */
    ProcHarness &harness = cluster.harness();
    std::string result = in_child(harness, [] {
        std::string out;
        auto next = [&out] {
            Oid oid = GetNewObjectId();
            out += std::to_string(oid) + ":" + std::to_string(ShmemVariableCache->oidsPrelogged) + " ";
        };
        next(); /* first use under the supervisor */
        for (uint32 i = 1; i < VAR_OID_PREFETCH - 1; i++)
            (void) GetNewObjectId();
        next(); /* the last of the logged reserve */
        next(); /* a new record */
        ShmemVariableCache->oidCounter = 4294967295u;
        next();
        next(); /* wrapped: back to 16384, never into the reserved ranges */

        /* Single-user mode: from 10000, and 10000..16383 as they come. */
        IsUnderQxmaster = false;
        ShmemVariableCache->oidCounter = 0;
        next();
        ShmemVariableCache->oidCounter = 12000;
        next();
        /* Exactly at the lower bound of a range, the counter and its reserve stay. */
        ShmemVariableCache->oidCounter = 10000;
        ShmemVariableCache->oidsPrelogged = 5;
        next();
        IsUnderQxmaster = true;
        ShmemVariableCache->oidCounter = 16384;
        ShmemVariableCache->oidsPrelogged = 5;
        next();
        ShmemVariableCache->oidCounter = 16383;
        next();
        return out;
    });
    EXPECT_EQ(result, "16384:8191 24575:0 24576:8191 4294967295:8190 16384:8191 10000:8191 12000:8190 10000:4 "
                      "16384:4 16384:8191 ");
}

} // namespace
