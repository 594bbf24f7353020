// Two backends change the same row: the second one's NOWAIT lock fails,
// its no-wait delete reports the first as holder, and its update waits
// until the first commits, then finds the row updated and, as a read
// committed caller does, follows the chain to the new version and updates
// that one.
#include "heap/heap_table.h"

#include "storage/lmgr.h"
#include "storage/proc.h"

namespace {

// Commits the own transaction as its end would: commit log, proc array, then the xid lock.
void commit_own()
{
    // The xid lock goes last because a waiting backend wakes on it: by then the commit is
    // recorded, and the waiter finds the row updated rather than still in progress.
    CommitTransactionCommand();
}

// Block, then offset. Offsets start at 1, so 0/1 is the first item of the first block.
std::string tid_text(const ItemPointerData &tid)
{
    return std::to_string(ItemPointerGetBlockNumber(&tid)) + "/" + std::to_string(ItemPointerGetOffsetNumber(&tid));
}

using HeapConcurrency = HeapBackendTest;

// The parent fixes the order of events by reading the reports of each child and sending it the
// word it awaits. Without this exchange the second backend could reach the row before the first
// has updated it, and would meet no conflict.
TEST_F(HeapConcurrency, ASecondUpdaterWaitsThenFollowsTheChain)
{
    ProcHarness &harness = cluster_.harness();
    // The row at 0/1 has to be committed before the children start, or they would find a row whose
    // insertion is still open. The flush writes its page out to the relation's file.
    in_backend([] {
        HeapTestTable t;
        HeapTuple row = t.row(1);
        simple_heap_insert(t.rel(), row);
        commit_own();
        FlushRelationBuffers(t.rel());
    });

    HarnessChild &first = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            HeapTuple next = t.row(2);
            simple_heap_update(t.rel(), &tid, next);
            self.report("updated " + std::to_string(GetCurrentTransactionId()) + " to " + tid_text(next->t_self));
            // The transaction stays open here, with its xid in the old row's xmax, until the
            // parent sends the word. The second backend's failed lock, its delete and the start of
            // its wait all fall into this gap.
            EXPECT_EQ(self.await(), "commit");
            commit_own();
            self.report("committed");
        });
    });
    ASSERT_EQ(first.next_report(), "ready");
    std::string updated = first.next_report();
    // rfind with position 0 is a prefix test. It ends the test on any other report, before the
    // text is cut up below.
    ASSERT_EQ(updated.rfind("updated ", 0), 0u) << updated << first.stderr_text();
    // "updated " is 8 characters long, so the xid runs from index 8 to the next space: "updated 7
    // to 0/2" gives "7".
    std::string holder = updated.substr(8, updated.find(' ', 8) - 8);
    EXPECT_EQ(updated.substr(updated.size() - 3), "0/2");

    HarnessChild &second = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        as_backend([&] {
            HeapTestTable t;
            ItemPointerData tid;
            ItemPointerSet(&tid, 0, 1);
            HeapTupleData locked;
            locked.t_self = tid;
            Buffer buf;
            ItemPointerData ctid;
            TransactionId xmax;
            auto err = catch_error([&] {
                heap_lock_tuple(t.rel(), &locked, &buf, &ctid, &xmax, 0, LockTupleExclusive, true);
            });
            self.report(err ? err->sqlstate_text() + " " + err->message : "locked");
            // The error was caught without ending the transaction, so nothing else would drop
            // lightweight locks held when it was raised. A buffer lock left over would block the
            // heap_delete on the same page.
            LWLockReleaseAll();

            // The false asks for no waiting: the call comes back with a result code and fills in
            // xmax and ctid, where the NOWAIT lock above raised an error.
            TupleUpdateResult r = heap_delete(t.rel(), &tid, &ctid, &xmax, 0, InvalidSnapshot, false);
            self.report("no-wait delete " + std::to_string(r) + " xmax " + std::to_string(xmax) + " ctid " +
                        tid_text(ctid));

            EXPECT_EQ(self.await(), "update");
            // With true the call sleeps until the holder ends. It then returns 3, not the 4 seen
            // while the holder was open, and changes nothing; ctid names the version to try next.
            r = heap_update(t.rel(), &tid, t.row(3), &ctid, &xmax, 0, InvalidSnapshot, true);
            self.report("update " + std::to_string(r) + " ctid " + tid_text(ctid));

            // Read committed: the newest version a new snapshot sees is updated instead.
            ItemPointerData latest = tid;
            // Moves latest from 0/1 to 0/2 in place. The snapshot must be taken after the wait,
            // since one from before the commit would not see the new version.
            heap_get_latest_tid(t.rel(), take_mvcc(0), &latest);
            HeapTuple again = t.row(3);
            r = heap_update(t.rel(), &latest, again, &ctid, &xmax, 0, InvalidSnapshot, true);
            self.report("followed to " + tid_text(latest) + ": " + std::to_string(r) + ", new " +
                        tid_text(again->t_self));
        });
    });
    ASSERT_EQ(second.next_report(), "ready");
    EXPECT_EQ(second.next_report(), "55P03 could not obtain lock on row in relation \"t\"") << second.stderr_text();
    EXPECT_EQ(second.next_report(), "no-wait delete 4 xmax " + holder + " ctid 0/2");

    second.send("update");
    // The timeout is the expected outcome, and it costs the full wait. It has to be checked before
    // "commit" is sent, because after that the update may finish at any moment.
    EXPECT_EQ(second.next_report(500), "<timeout>") << "the second updater waits for the first";
    first.send("commit");
    EXPECT_EQ(first.next_report(), "committed");
    EXPECT_EQ(second.next_report(), "update 3 ctid 0/2");
    EXPECT_EQ(second.next_report(), "followed to 0/2: 0, new 0/3");
    EXPECT_EQ(harness.wait_child(first), 0) << first.stderr_text();
    EXPECT_EQ(harness.wait_child(second), 0) << second.stderr_text();
}

// A share lock taken while another transaction holds one turns xmax into a
// multixact of both; an exclusive NOWAIT request of a member then fails on
// the other member.
TEST_F(HeapConcurrency, ASecondShareLockerMakesAMultixact)
{
    ProcHarness &harness = cluster_.harness();
    in_backend([] {
        HeapTestTable t;
        simple_heap_insert(t.rel(), t.row(1));
        commit_own();
        FlushRelationBuffers(t.rel());
    });
    // Locks row 0/1 and describes the result, as in "0 bits N xmax M". When a NOWAIT request
    // fails, the error leaves the function and no text is returned.
    auto lock_row = [](LockTupleMode mode, bool nowait) {
        HeapTestTable t;
        HeapTupleData row;
        ItemPointerSet(&row.t_self, 0, 1);
        Buffer buf;
        ItemPointerData ctid;
        TransactionId xmax;
        TupleUpdateResult r = heap_lock_tuple(t.rel(), &row, &buf, &ctid, &xmax, 0, mode, nowait);
        // Masked to the bits about xmax, so that other flags of the row cannot disturb the
        // comparison. HEAP_XMAX_INVALID is kept because it would show that no lock was recorded.
        uint16 bits = row.t_data->t_infomask & (HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_XMAX_INVALID);
        std::string out = std::to_string(r) + " bits " + std::to_string(bits) + " xmax " +
                          std::to_string(HeapTupleHeaderGetXmax(row.t_data));
        // t_data points into the buffer's page, so the pin may go only after the header has been
        // read into out.
        ReleaseBuffer(buf);
        return out;
    };

    HarnessChild &first = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        as_backend([&] {
            self.report(lock_row(LockTupleShared, false) + " own " + std::to_string(GetCurrentTransactionId()));
            // Holds the share lock by keeping the transaction open. Had it ended, the second
            // backend would have no other live locker to combine with.
            EXPECT_EQ(self.await(), "end");
        });
    });
    ASSERT_EQ(first.next_report(), "ready");
    std::string one = first.next_report();
    // The word after the last space is the xid of the first backend. Finding it in xmax as well
    // shows that a single share locker is stored directly, without a multixact.
    std::string own = one.substr(one.rfind(' ') + 1);
    EXPECT_EQ(one, "0 bits " + std::to_string(HEAP_XMAX_SHARED_LOCK) + " xmax " + own + " own " + own);

    HarnessChild &second = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        as_backend([&] {
            self.report(lock_row(LockTupleShared, false));
            // The share lock before it succeeded at once, as share locks do not conflict. The
            // exclusive one conflicts with the first backend, while the caller's own membership is
            // no obstacle.
            auto err = catch_error([&] { lock_row(LockTupleExclusive, true); });
            self.report(err ? err->sqlstate_text() + " " + err->message : "locked");
        });
    });
    ASSERT_EQ(second.next_report(), "ready");
    std::string two = second.next_report();
    // The text is cut before " xmax" because the number of the multixact is not known in advance;
    // it is only compared with the first xid below.
    EXPECT_EQ(two.substr(0, two.find(" xmax")),
              "0 bits " + std::to_string(HEAP_XMAX_IS_MULTI | HEAP_XMAX_SHARED_LOCK)) << second.stderr_text();
    EXPECT_NE(two.substr(two.rfind(' ') + 1), own) << "xmax is a new multixact";
    EXPECT_EQ(second.next_report(), "55P03 could not obtain lock on row in relation \"t\"");
    // Sent only after the failed exclusive request has been read, so the first locker is sure to
    // be live when that request is made.
    first.send("end");
    EXPECT_EQ(harness.wait_child(second), 0) << second.stderr_text();
    EXPECT_EQ(harness.wait_child(first), 0) << first.stderr_text();
}

} // namespace
