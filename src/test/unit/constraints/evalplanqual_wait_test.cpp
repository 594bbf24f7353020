// EvalPlanQualFetch against a second backend that is changing the row: the
// fetch waits for the writer to end, then follows what it left: the new
// version of a committed update, the old row itself after an abort, nothing
// after a committed delete. A version whose inserter is still running is an
// internal error.
#include "heap/heap_table.h"

#include "executor/executor.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "constraints/row_versions.h"
#include "support/child_report.h"

namespace {

// "a=<value> at <tid>" of the version EvalPlanQualFetch locked, or "none".
std::string fetch_newest(HeapTestTable &t, ItemPointerData tid, TransactionId priorXmax)
{
    // True marks the command id as used, because the row lock the fetch takes is stamped with it.
    ExecutorState *estate = CreateExecutorState();
    estate->outputCommandId = GetCurrentCommandId(true);
    HeapTuple tup = EvalPlanQualFetch(estate, t.rel(), LockTupleExclusive, &tid, priorXmax);
    // The text is built before the executor state is freed, so nothing returned depends on memory
    // that goes with it.
    std::string s = tup == nullptr ? "none"
                                   : "a=" + std::to_string(HeapTestTable::a_of(tup, t.desc())) + " at " +
                                         tid_text(tup->t_self);
    FreeExecutorState(estate);
    return s;
}

using EvalPlanQualWait = HeapBackendTest;

// For each case the writer changes its row and stops with its transaction open, the reader starts
// its fetch and is seen to block, and the writer is then told how to end. The reader's single
// report is the fetch's result.
TEST_F(EvalPlanQualWait, TheFetchWaitsForTheWriterAndFollowsWhatItLeft)
{
    ProcHarness &harness = cluster_.harness();
    struct Case {
        const char *change; // what the writer does to its row
        const char *end;    // "commit" or "abort"
        const char *expected;
    };
    // Rows 1 .. 3 at 0/1 .. 0/3; each case works on its own row.
    const std::vector<Case> cases = {
        {"update", "commit", "a=11 at 0/4"},
        {"update", "abort", "a=2 at 0/2"},
        {"delete", "commit", "none"},
    };
    in_backend([&] {
        HeapTestTable t;
        // Inserts into the empty table take offsets in order, so row i has a = i at 0/i. The
        // expected texts rely on this.
        for (int i = 1; i <= (int) cases.size(); i++)
            simple_heap_insert(t.rel(), t.row(i));
        CommitTransactionCommand();
        FlushRelationBuffers(t.rel());
    });

    // The cases share one table and their order matters: the first case's update takes the next
    // free offset after the three rows, 0/4. If the aborted update ran before it, that offset
    // would already be taken.
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        // Offsets count from 1, so case 0 works on 0/1 and its update writes a = 11. Case 1 writes
        // a = 12, which the abort hides again: the fetch must show a = 2.
        OffsetNumber offset = OffsetNumber(i + 1);
        HarnessChild &writer = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            as_backend([&] {
                HeapTestTable t;
                ItemPointerData tid;
                ItemPointerSet(&tid, 0, offset);
                if (std::string(c.change) == "update")
                    simple_heap_update(t.rel(), &tid, t.row(int32(10 + offset)));
                else
                    simple_heap_delete(t.rel(), &tid);
                // Reported while the transaction is still open, so a reader started after this
                // meets a change in progress.
                self.report("changed");
                std::string end = self.await();
                if (end == "commit")
                    CommitTransactionCommand();
                else
                    AbortCurrentTransaction();
                StartTransactionCommand();
                // Sent after the commit or abort has returned, so the parent knows by then that
                // the row's fate is settled.
                self.report("ended");
            });
        });
        // A child's first report is "ready", which its body does not send; it has to be read
        // before the body's own reports.
        ASSERT_EQ(writer.next_report(), "ready");
        ASSERT_EQ(writer.next_report(), "changed") << writer.stderr_text();

        HarnessChild &reader = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            as_backend([&] {
                HeapTestTable t;
                ItemPointerData tid;
                ItemPointerSet(&tid, 0, offset);
                // The fetch takes a version whose inserter differs from priorXmax for an unrelated
                // row and returns nothing. Passing the row's own xmin gets it past that check and
                // on to the wait.
                self.report(fetch_newest(t, tid, xmin_at(t.rel(), tid)));
            });
        });
        ASSERT_EQ(reader.next_report(), "ready");
        // Silence is the evidence of waiting. The result itself is read further down, once the
        // writer has ended.
        EXPECT_EQ(reader.next_report(500), "<timeout>") << c.change << " " << c.end << ": the fetch waits";
        writer.send(c.end);
        EXPECT_EQ(writer.next_report(), "ended") << writer.stderr_text();
        EXPECT_EQ(reader.next_report(), c.expected) << c.change << " " << c.end << reader.stderr_text();
        EXPECT_EQ(harness.wait_child(writer), 0) << writer.stderr_text();
        EXPECT_EQ(harness.wait_child(reader), 0) << reader.stderr_text();
    }
}

// The tuple lock the fetch queued on while it waited is given back once the
// newest version is locked, not kept to the end of the fetching transaction:
// a third backend can take it while that transaction still runs.
TEST_F(EvalPlanQualWait, TheWaitsTupleLockIsGivenBackBeforeTheTransactionEnds)
{
    ProcHarness &harness = cluster_.harness();
    in_backend([] {
        HeapTestTable t;
        simple_heap_insert(t.rel(), t.row(1));
        CommitTransactionCommand();
        FlushRelationBuffers(t.rel());
    });
    HarnessChild &writer = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            simple_heap_update(t.rel(), &tid, t.row(11));
            // With a single row in the table the new version lands at 0/2, where the reader later
            // has to find it.
            self.report("changed");
            (void) self.await();
            CommitTransactionCommand();
            StartTransactionCommand();
            self.report("ended");
        });
    });
    ASSERT_EQ(writer.next_report(), "ready");
    ASSERT_EQ(writer.next_report(), "changed") << writer.stderr_text();
    HarnessChild &reader = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            self.report(fetch_newest(t, tid, xmin_at(t.rel(), tid)));
            (void) self.await(); // the transaction stays open meanwhile
        });
    });
    ASSERT_EQ(reader.next_report(), "ready");
    EXPECT_EQ(reader.next_report(500), "<timeout>") << "the fetch waits";
    // This writer discards the word it receives and commits on any message.
    writer.send("commit");
    EXPECT_EQ(writer.next_report(), "ended") << writer.stderr_text();
    EXPECT_EQ(reader.next_report(), "a=11 at 0/2") << reader.stderr_text();

    // The probe starts after the reader has reported its result, while the reader's transaction is
    // still open.
    HarnessChild &probe = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            // It asks for 0/1, the old version the reader queued on, not 0/2, which the reader has
            // locked. The conditional call returns at once, so a lock that was kept shows up as
            // "held" instead of hanging the test.
            bool got = ConditionalLockTuple(t.rel(), &tid, heap_tuple_lock_mode(LockTupleExclusive));
            if (got)
                UnlockTuple(t.rel(), &tid, heap_tuple_lock_mode(LockTupleExclusive));
            self.report(got ? "free" : "held");
        });
    });
    EXPECT_EQ(probe.next_report(), "ready");
    EXPECT_EQ(probe.next_report(), "free") << probe.stderr_text();
    // The reader is released after the probe has answered; ending its transaction earlier would
    // drop the lock anyway and prove nothing.
    reader.send("end");
    EXPECT_EQ(harness.wait_child(probe), 0) << probe.stderr_text();
    EXPECT_EQ(harness.wait_child(writer), 0) << writer.stderr_text();
    EXPECT_EQ(harness.wait_child(reader), 0) << reader.stderr_text();
}

// Here the fetch starts at the new version itself instead of reaching it from the old one, so
// there is no finished update to follow.
TEST_F(EvalPlanQualWait, AVersionWhoseInserterStillRunsIsAnInternalError)
{
    ProcHarness &harness = cluster_.harness();
    in_backend([] {
        HeapTestTable t;
        simple_heap_insert(t.rel(), t.row(1));
        CommitTransactionCommand();
        FlushRelationBuffers(t.rel());
    });
    HarnessChild &writer = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            HeapTuple next = t.row(2);
            simple_heap_update(t.rel(), &tid, next);
            // The update has filled in next's t_self, so the report reads like "742 0/2": the
            // inserter's id, then the new position.
            self.report(std::to_string(GetCurrentTransactionId()) + " " + tid_text(next->t_self));
            (void) self.await();
        });
    });
    ASSERT_EQ(writer.next_report(), "ready");
    std::string made = writer.next_report();
    std::string xid = made.substr(0, made.find(' '));
    // A report without a space fails here: find gives npos, adding 1 wraps to 0, and the whole
    // text is compared with "0/2". The id is therefore not parsed from a bad report.
    ASSERT_EQ(made.substr(made.find(' ') + 1), "0/2") << writer.stderr_text();

    HarnessChild &reader = harness.fork_child(ChildKind::Backend, [xid](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 2);
            // The id must be the version's real inserter, or the fetch would return nothing before
            // it looks at whether that transaction still runs. The error comes back as text
            // starting with its SQLSTATE.
            self.report(attempt([&] { (void) fetch_newest(t, tid, TransactionId(std::stoul(xid))); }));
        });
    });
    ASSERT_EQ(reader.next_report(), "ready");
    // The writer is still open at this point, so getting an answer also shows that the fetch fails
    // without waiting for it.
    EXPECT_EQ(reader.next_report(), "XX000 t_xmin is uncommitted in tuple to be updated / ") << reader.stderr_text();
    // The word only wakes the writer, whose body then returns without ending its transaction
    // itself.
    writer.send("abort");
    EXPECT_EQ(harness.wait_child(writer), 0) << writer.stderr_text();
    EXPECT_EQ(harness.wait_child(reader), 0) << reader.stderr_text();
}

} // namespace
