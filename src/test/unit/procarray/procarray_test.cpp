// The proc array across processes: snapshots built from the running
// backends, the in-progress test, the oldest-xmin horizon, transaction end
// and membership.
#include "corvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "utils/elog.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Orders a copy, so expectations don't depend on the slot order in which xids were collected. The
// comparison is plain integer order, not wraparound-aware, which suits the small xids used here.
std::vector<TransactionId> sorted(const TransactionId *xids, int64 count)
{
    std::vector<TransactionId> v(xids, xids + count);
    std::sort(v.begin(), v.end());
    return v;
}

using Xids = std::vector<TransactionId>;

// A cluster past start-up: its backends run outside recovery.
class ProcArrayTest : public ::testing::Test {
  protected:
    // New xids come after the horizon, as in a server.
    ProcArrayTest() : cluster_(options()), harness_(cluster_.harness())
    {
        // With 199 as the newest completed xid, a snapshot's xmax is 200. Hand-picked xids below
        // 200 therefore need a slot to count as running, while 200 and above count as running
        // without one.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }
    // Static because the constructor calls it in its initializer list, before any member exists.
    static ProcHarnessOptions options()
    {
        ProcHarnessOptions o;
        // The busiest tests keep three peers and one backend alive at once, so this leaves room to
        // spare.
        o.max_connections = 6;
        // Provides PreparedXactProcs[0], which the dummy-slot test enters by hand.
        o.max_prepared_xacts = 1;
        return o;
    }
    // Must stay declared before harness_, which is bound to an object obtained from it; members
    // are initialized in declaration order.
    WalCluster cluster_;
    ProcHarness &harness_;
};

// Expected values come from three sources: xmax is 199 + 1, xmin is the lowest running xid (120,
// below the own 130), and the global horizon also takes in advertised xmins, here the 110 of a.
TEST_F(ProcArrayTest, SnapshotListsOthersRunningXidsButNeverItsOwn)
{
    XactPeer a(harness_), b(harness_);
    a.assign(150);
    b.assign(120);
    b.add_subxid(121);
    b.add_subxid(125);
    a.set_xmin(110); // an older snapshot of a holds the global horizon back
    XactPeer starting(harness_);
    starting.assign(200); // at xmax: counts as running without being listed
    RunInBackend(harness_, [] {
        MyQxXact->topXid = 130;
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_EQ(snap.xmax, 200u);
        EXPECT_EQ(snap.xmin, 120u);
        EXPECT_EQ(sorted(snap.runningXids, snap.runningXidCount), (Xids{120, 150}));
        EXPECT_EQ(sorted(snap.runningSubxids, snap.runningSubxidCount), (Xids{121, 125}));
        EXPECT_FALSE(snap.subxidsOverflowed);
        EXPECT_FALSE(snap.takenInRecovery);
        EXPECT_EQ(MyQxXact->snapshotXmin, 120u);
        EXPECT_EQ(TransactionXmin, 120u);
        EXPECT_EQ(RecentXmin, 120u);
        EXPECT_EQ(RecentGlobalXmin, 110u);

        // The own xid lowers xmin when it is the oldest, but is still not listed.
        MyQxXact->topXid = 101;
        // Clears the 120 advertised by the first call. An advertised xmin is not overwritten, so
        // without this the later check for 101 would fail.
        MyQxXact->snapshotXmin = 0;
        GetSnapshotData(&snap);
        EXPECT_EQ(snap.xmin, 101u);
        EXPECT_EQ(sorted(snap.runningXids, snap.runningXidCount), (Xids{120, 150}));
        // The own xid 101 is now below the 110 that a advertises, so it sets the global horizon.
        EXPECT_EQ(RecentGlobalXmin, 101u);
        EXPECT_EQ(MyQxXact->snapshotXmin, 101u);

        // An advertised xmin stays until the snapshot manager clears it.
        MyQxXact->topXid = 0;
        GetSnapshotData(&snap);
        // The snapshot's own xmin is computed afresh and returns to 120, while the slot keeps
        // advertising the older 101.
        EXPECT_EQ(snap.xmin, 120u);
        EXPECT_EQ(MyQxXact->snapshotXmin, 101u);
    });
}

TEST_F(ProcArrayTest, OverflowedCacheMarksSnapshotAndStopsCopyingSubxids)
{
    XactPeer first(harness_), second(harness_), third(harness_);
    first.assign(140);
    first.add_subxid(141);
    second.assign(150);
    // Fills the cache to its limit with 151 to 214. Xids 160 and 161, used by the third peer, also
    // fall in this range; the count of 1 + 64 + 1 = 66 below still holds because copying doesn't
    // merge duplicates.
    for (TransactionId x = 151; x < 151 + PGPROC_MAX_CACHED_SUBXIDS; x++)
        second.add_subxid(x);
    third.assign(160);
    third.add_subxid(161);
    ASSERT_FALSE(second.record().subxidCacheOverflow) << "exactly 64 cached subxids fit";
    RunInBackend(harness_, [] {
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_FALSE(snap.subxidsOverflowed);
        EXPECT_EQ(snap.runningSubxidCount, 1 + PGPROC_MAX_CACHED_SUBXIDS + 1);
    });
    // Xid 215 is the 65th, so it no longer fits and sets the overflow flag instead.
    second.add_subxid(151 + PGPROC_MAX_CACHED_SUBXIDS);
    ASSERT_TRUE(second.record().subxidCacheOverflow);
    // Slots are visited in slot order: only those before the overflowed one give subxids.
    Xids expected;
    if (first.slot() < second.slot())
        expected.push_back(141);
    if (third.slot() < second.slot())
        expected.push_back(161);
    // Only subxids are affected by the overflow: all three top-level xids are still listed,
    // including that of the overflowed slot.
    RunInBackend(harness_, [expected] {
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_TRUE(snap.subxidsOverflowed);
        EXPECT_EQ(sorted(snap.runningXids, snap.runningXidCount), (Xids{140, 150, 160}));
        EXPECT_EQ(sorted(snap.runningSubxids, snap.runningSubxidCount), expected);
    });
}

TEST_F(ProcArrayTest, LazyVacuumIsInvisibleToSnapshotsAndSkippingHorizonsButStillRunning)
{
    XactPeer vacuum(harness_), other(harness_);
    vacuum.assign(105);
    vacuum.set_xmin(104);
    vacuum.set_vacuum_flags(PROC_IN_VACUUM);
    other.assign(170);
    RunInBackend(harness_, [] {
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_EQ(snap.xmin, 170u);
        EXPECT_EQ(sorted(snap.runningXids, snap.runningXidCount), (Xids{170}));
        EXPECT_EQ(RecentGlobalXmin, 170u);
        // The first argument takes in all databases, the second skips lazy vacuums. Skipping
        // leaves 170; not skipping gives 104, the vacuum's advertised xmin rather than its xid
        // 105.
        EXPECT_EQ(GetOldestXmin(true, true), 170u);
        EXPECT_EQ(GetOldestXmin(true, false), 104u);
        // The snapshot left RecentXmin at 170. Xid 105 is older than that, so the in-progress test
        // would report it finished without looking at the slots.
        RecentXmin = 0;
        EXPECT_TRUE(TransactionIdIsInProgress(105));
        // The vacuum's xmin 104 does not follow 105 and its xid matches, so it is the vacuum flag
        // that rules it out.
        EXPECT_FALSE(ProcArrayInstallImportedXmin(105, 105)) << "a vacuum is no import source";
    });
}

TEST_F(ProcArrayTest, XmaxAfterTheHighestXidWrapsToTheFirstNormalOne)
{
    // Adding one to the highest xid gives 0. Xids 0 to 2 are not normal ones, so xmax has to skip
    // ahead to 3.
    ShmemVariableCache->latestCompletedXid = MaxTransactionId;
    RunInBackend(harness_, [] {
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_EQ(snap.xmax, FirstNormalTransactionId);
        EXPECT_EQ(snap.xmin, FirstNormalTransactionId);
        EXPECT_EQ(GetOldestXmin(true, false), FirstNormalTransactionId);
    });
}

TEST_F(ProcArrayTest, InProgressFollowsSlotsCachesAndTheSubtransactionLog)
{
    XactPeer plain(harness_), overflowed(harness_);
    plain.assign(150);
    plain.add_subxid(152);
    overflowed.assign(160);
    // Adds the same xid 65 times: 64 copies fill the cache and the last one overflows it, so 161
    // is cached and the slot is marked incomplete.
    for (int i = 0; i <= PGPROC_MAX_CACHED_SUBXIDS; i++)
        overflowed.add_subxid(161);
    RunInBackend(harness_, [] {
        // The own transaction takes xid 140.
        TransactionId next = ShmemVariableCache->xidCounter;
        StartTransactionCommand();
        // Makes the next assigned xid 140, older than the peers' xids. The real counter is put
        // back right after, so that it stays ahead of latestCompletedXid.
        ShmemVariableCache->xidCounter = 140;
        ASSERT_EQ(GetCurrentTransactionId(), 140u);
        ShmemVariableCache->xidCounter = next;
        EXPECT_TRUE(TransactionIdIsInProgress(140)) << "the own xid";
        EXPECT_TRUE(TransactionIdIsInProgress(150));
        EXPECT_TRUE(TransactionIdIsInProgress(152)) << "a cached subxid";
        EXPECT_TRUE(TransactionIdIsInProgress(200)) << "past latestCompletedXid";
        // The boundary case: 199 equals latestCompletedXid, so it is looked up like older xids and
        // no slot holds it.
        EXPECT_FALSE(TransactionIdIsInProgress(199));
        EXPECT_FALSE(TransactionIdIsInProgress(155)) << "no slot has it";
        EXPECT_TRUE(TransactionIdIsInProgress(161)) << "still in the overflowed cache";

        // Only the subtransaction log finds what the overflowed cache lost.
        SubTransSetParent(190, 160, false);
        EXPECT_TRUE(TransactionIdIsInProgress(190));
        EXPECT_FALSE(TransactionIdIsInProgress(191)) << "it maps to itself";
        SubTransSetParent(192, 150, false);
        // The slot of 150 has a complete cache, so a child absent from it must have finished,
        // whatever the log says about its parent.
        EXPECT_FALSE(TransactionIdIsInProgress(192)) << "its top is not an overflowed slot";
        TransactionId none[1];
        TransactionIdAbortTree(190, 0, none);
        // The recorded abort wins, although the log still links 190 to the running 160.
        EXPECT_FALSE(TransactionIdIsInProgress(190)) << "aborted";

        // Older than the own snapshot's xmin: finished without looking.
        RecentXmin = 151;
        // The peer still holds 150, so this answer comes from the shortcut alone. RecentXmin must
        // therefore never be later than an xid that is still running.
        EXPECT_FALSE(TransactionIdIsInProgress(150));
        RecentXmin = 0;

        EXPECT_TRUE(TransactionIdIsActive(150));
        EXPECT_FALSE(TransactionIdIsActive(152)) << "a subxid is no top-level xid";
    });
}

TEST_F(ProcArrayTest, EndTransactionClearsTheSlotAndAdvancesLatestCompleted)
{
    XactPeer peer(harness_);
    peer.assign(150);
    peer.add_subxid(151);
    // Together with 151 this is more than the 64 entries, so the overflow flag is set and its
    // clearing can be checked.
    for (int i = 0; i <= PGPROC_MAX_CACHED_SUBXIDS; i++)
        peer.add_subxid(152);
    peer.set_xmin(140);
    // Of these four flags only PROC_IS_AUTOVACUUM describes the process rather than its
    // transaction, so it alone survives the end.
    peer.set_vacuum_flags(PROC_IS_AUTOVACUUM | PROC_IN_VACUUM | PROC_IN_ANALYZE | PROC_VACUUM_FOR_WRAPAROUND);
    ProcGlobal->procSlots[peer.slot()].localXid = 7;
    ProcGlobal->procSlots[peer.slot()].conflictPending = true;
    ProcGlobal->xactRecords[peer.slot()].commitInProgress = true;

    peer.end(0); // as if no xid had been assigned: the xid fields are left
    // A reference into shared memory, so the checks after the later calls to end see the peer's
    // changes without fetching the record again.
    ProcXactRecord &rec = peer.record();
    EXPECT_EQ(rec.topXid, 150u);
    EXPECT_EQ(rec.snapshotXmin, 0u);
    EXPECT_EQ(rec.vacuumFlagBits, PROC_IS_AUTOVACUUM);
    EXPECT_FALSE(rec.commitInProgress);
    EXPECT_EQ(ProcGlobal->procSlots[peer.slot()].localXid, 0u);
    EXPECT_FALSE(ProcGlobal->procSlots[peer.slot()].conflictPending);
    EXPECT_TRUE(rec.subxidCacheOverflow);
    EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 199u);

    peer.set_vacuum_flags(PROC_IS_AUTOVACUUM | PROC_IN_VACUUM);
    peer.end(230);
    EXPECT_EQ(rec.topXid, 0u);
    EXPECT_EQ(rec.subxidCount, 0);
    EXPECT_FALSE(rec.subxidCacheOverflow);
    EXPECT_EQ(rec.vacuumFlagBits, PROC_IS_AUTOVACUUM);
    EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 230u);
    peer.end(220); // an older newest xid never moves it back
    EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 230u);
    RunInBackend(harness_, [] {
        static SnapshotData snap{};
        GetSnapshotData(&snap);
        EXPECT_EQ(snap.runningXidCount, 0u);
        // One past the new latestCompletedXid of 230.
        EXPECT_EQ(snap.xmax, 231u);
    });
}

TEST_F(ProcArrayTest, OldestXminFiltersByDatabaseAndDefersCleanup)
{
    XactPeer same(harness_), other_db(harness_), shared(harness_);
    same.set_database(5);
    same.assign(180);
    other_db.set_database(6);
    other_db.assign(150);
    shared.set_xmin(170); // database 0: seen from every database
    RunInBackend(harness_, [] {
        MyDatabaseId = 5;
        // Counts database 5 (180) and database 0 (170) but skips the 150 of database 6, which the
        // all-databases call below takes in.
        EXPECT_EQ(GetOldestXmin(false, false), 170u);
        EXPECT_EQ(GetOldestXmin(true, false), 150u);
        vacuum_defer_cleanup_age = 20;
        // The cleanup age is subtracted from the horizon: 150 - 20 = 130. An age of 147 lands
        // exactly on 3, the first normal xid, and 148 would give 2, which is raised to 3.
        EXPECT_EQ(GetOldestXmin(true, false), 130u);
        vacuum_defer_cleanup_age = 147;
        EXPECT_EQ(GetOldestXmin(true, false), 3u);
        vacuum_defer_cleanup_age = 148;
        EXPECT_EQ(GetOldestXmin(true, false), 3u) << "2 is no normal xid";
        vacuum_defer_cleanup_age = 1000000;
        // Unsigned arithmetic gives 4293967446, a normal xid, so it is kept as it is.
        EXPECT_EQ(GetOldestXmin(true, false), (TransactionId) (150u - 1000000u)) << "wraps";
        static SnapshotData snap{};
        vacuum_defer_cleanup_age = 20;
        GetSnapshotData(&snap);
        // Taking a snapshot applies the same deferral to the global horizon, across all databases.
        EXPECT_EQ(RecentGlobalXmin, 130u);
        vacuum_defer_cleanup_age = 0;
    });
}

TEST_F(ProcArrayTest, ImportedXminNeedsARunningSourceHoldingItBack)
{
    XactPeer source(harness_);
    source.assign(150);
    source.set_xmin(140);
    RunInBackend(harness_, [] {
        // A marker value: the refused calls below must leave it untouched, as checked before the
        // first successful import.
        MyQxXact->snapshotXmin = 190;
        EXPECT_FALSE(ProcArrayInstallImportedXmin(145, 2)) << "not a normal source xid";
        EXPECT_FALSE(ProcArrayInstallImportedXmin(145, 151)) << "no such transaction";
        // The source only holds back the horizon from 140 on, so rows needed by a snapshot with
        // xmin 139 may already be gone.
        EXPECT_FALSE(ProcArrayInstallImportedXmin(139, 150)) << "the source's xmin follows it";
        MyDatabaseId = 9;
        EXPECT_FALSE(ProcArrayInstallImportedXmin(145, 150)) << "another database";
        MyDatabaseId = 0;
        EXPECT_EQ(MyQxXact->snapshotXmin, 190u);
        // Equality is enough: the source's xmin 140 does not follow the imported 140.
        EXPECT_TRUE(ProcArrayInstallImportedXmin(140, 150));
        EXPECT_EQ(MyQxXact->snapshotXmin, 140u);
        EXPECT_EQ(TransactionXmin, 140u);
    });
    // Gone from the array (its record keeps the old values): no longer a source.
    RunInBackend(harness_, [slot = source.slot()] {
        ProcArrayRemove(&ProcGlobal->procSlots[slot], 0);
        EXPECT_FALSE(ProcArrayInstallImportedXmin(140, 150));
    });
}

TEST_F(ProcArrayTest, SubtransactionAbortDropsItsXidsFromTheOwnCache)
{
    XactPeer watcher(harness_);
    RunInBackend(harness_, [] {
        MyQxXact->topXid = 150;
        for (TransactionId x : {151u, 152u, 153u, 154u}) {
            MyProc->subxidCache[MyQxXact->subxidCount] = x;
            MyQxXact->subxidCount++;
        }
        TransactionId children[] = {153, 154, 151}; // the last is past the count given
        // Drops 152 and the first two children, 153 and 154. The last argument is the newest of
        // the aborted xids and moves latestCompletedXid from 199 to 240.
        XidCacheRemoveRunningXids(152, 2, children, 240);
        EXPECT_EQ(sorted(MyProc->subxidCache, MyQxXact->subxidCount), (Xids{151}));
        EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 240u);
    });
}

TEST_F(ProcArrayTest, MissingSubxidWarnsOnlyWhileTheCacheIsComplete)
{
    auto run = [this](bool overflowed) {
        // Forked directly rather than through RunInBackend because the child's stderr text is
        // needed afterwards.
        HarnessChild &child = harness_.fork_child(ChildKind::Backend, [overflowed](HarnessChild &self) {
            MyQxXact->topXid = 150;
            MyQxXact->subxidCacheOverflow = overflowed;
            TransactionId none[1];
            XidCacheRemoveRunningXids(157, 0, none, 157);
            self.report("done");
        });
        EXPECT_EQ(child.next_report(), "ready");
        EXPECT_EQ(child.next_report(), "done");
        EXPECT_EQ(harness_.wait_child(child), 0);
        return child.stderr_text().find("did not find subXID 157 in MyProc") != std::string::npos;
    };
    EXPECT_TRUE(run(false));
    // An overflowed cache may lack the subxid for a good reason, so its absence is not reported.
    EXPECT_FALSE(run(true));
}

TEST_F(ProcArrayTest, PreparedDummySlotRunsButIsNoLiveBackend)
{
    RunInBackend(harness_, [] {
        QXPROC *dummy = &PreparedXactProcs[0];
        // A process id of 0 marks a slot without a live process. The in-progress test still counts
        // its xid, but TransactionIdIsActive doesn't.
        dummy->processId = 0;
        dummy->databaseOid = 0;
        ProcGlobal->xactRecords[dummy->slotIndex].topXid = 175;
        ProcArrayAdd(dummy);
        EXPECT_TRUE(TransactionIdIsInProgress(175));
        EXPECT_FALSE(TransactionIdIsActive(175));
        ProcArrayRemove(dummy, 175);
        EXPECT_FALSE(TransactionIdIsInProgress(175));
        // The removed xid 175 is older than 199, so it doesn't move the value back.
        EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 199u);
        // Once more: it was the last entry, whose stale copy past the end must not be found.
        ReportRecorder rec;
        ProcArrayRemove(dummy, 0);
        EXPECT_EQ(rec.messages(LOG).size(), 1u);
        // The failed second removal must not have taken out the backend's own entry.
        EXPECT_TRUE(IsBackendPid(MyProcPid));
    });
}

TEST_F(ProcArrayTest, MembershipFollowsAddAndRemove)
{
    XactPeer a(harness_), b(harness_), c(harness_);
    EXPECT_TRUE(IsBackendPid(a.pid()));
    EXPECT_EQ(BackendPidGetProc(b.pid()), &ProcGlobal->procSlots[b.slot()]);
    EXPECT_FALSE(IsBackendPid(0));
    // Saved first, because the lookup has to be made after the peer has quit.
    pid_t gone = b.pid();
    b.quit();
    EXPECT_FALSE(IsBackendPid(gone));
    EXPECT_TRUE(IsBackendPid(a.pid()));
    EXPECT_TRUE(IsBackendPid(c.pid()));
    XactPeer d(harness_); // joins after one left
    EXPECT_TRUE(IsBackendPid(d.pid()));
    EXPECT_TRUE(IsBackendPid(c.pid()));

    // A slot that is not in the array: logged, nothing removed, latestCompletedXid still advanced.
    HarnessChild &child = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        log_min_messages = LOG;
        ProcArrayRemove(&AuxiliaryProcs[0], 260);
        self.report("done");
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "done");
    EXPECT_EQ(harness_.wait_child(child), 0);
    char expected[64];
    // The child is forked, so the slot has the same address in both processes and the pointer
    // printed here matches the one in its message.
    snprintf(expected, sizeof(expected), "failed to find proc %p in ProcArray", (void *) &AuxiliaryProcs[0]);
    EXPECT_NE(child.stderr_text().find(expected), std::string::npos) << child.stderr_text();
    // Set in the child and read here through shared memory.
    EXPECT_EQ(ShmemVariableCache->latestCompletedXid, 260u);
    EXPECT_TRUE(IsBackendPid(a.pid()));
    EXPECT_TRUE(IsBackendPid(c.pid()));
    EXPECT_TRUE(IsBackendPid(d.pid()));
}

TEST(ProcArrayCapacity, FullArrayRefusesOneMoreAndStaysUnchanged)
{
    ProcHarnessOptions o;
    o.max_connections = 1; // capacity 3: one backend, the autovacuum slot, one prepared dummy
    o.max_prepared_xacts = 1;
    ProcHarness harness(o);
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        PreparedXactProcs[0].processId = 0;
        ProcArrayAdd(&PreparedXactProcs[0]);
        // The child's own entry and the prepared dummy are the first two; this one takes the third
        // and last place.
        ProcArrayAdd(&AuxiliaryProcs[0]); // the exact capacity
        // Reported before the next add, so that the end of the reports can be pinned on that add
        // and not on an earlier one.
        self.report("full");
        ProcArrayAdd(&AuxiliaryProcs[1]);
        self.report("added");
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "full");
    // The child ended inside the refused add, so "added" was never sent.
    EXPECT_EQ(child.next_report(), "<eof>");
    int status = harness.wait_child(child);
    // Exit status 1 is that of a process ended by a FATAL error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // 53300 is the SQLSTATE for too many connections.
    EXPECT_NE(child.stderr_text().find("53300"), std::string::npos) << child.stderr_text();
    EXPECT_NE(child.stderr_text().find("sorry, too many clients already"), std::string::npos);
    // The refused add left the count alone: the slot the child gave back can be entered again.
    XactPeer again(harness);
    EXPECT_TRUE(IsBackendPid(again.pid()));
}

} // namespace
