// The proc array's smaller questions across processes: the running-xacts
// summary, the oldest active xid, transactions in commit, virtual xids for
// waits and conflicts, cancellations, and backend counts.
#include "corvex.h"

#include "access/transam.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "support/xact_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Xids = std::vector<TransactionId>;
using Vxids = std::vector<std::pair<int, uint32>>;

// Sorts by backend id and then local xid, so that the comparisons do not depend on the order in
// which the proc array is scanned.
Vxids sorted_vxids(const VirtualXactId *vxids, int count)
{
    Vxids v;
    for (int i = 0; i < count; i++)
        v.emplace_back(vxids[i].backendId, vxids[i].localTransactionId);
    std::sort(v.begin(), v.end());
    return v;
}

// Gives each test a fresh proc array in which 199 is the latest completed xid and 210 the next to
// be assigned. The peers take their xids below 210 by hand, so the counter never moves.
class ProcArrayQueries : public ::testing::Test {
  protected:
    ProcArrayQueries() : harness_(options())
    {
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 210;
    }
    // Static because it runs while harness_ is still being built. Eight connections cover the
    // largest test, six peers and the backend that runs the body; the one prepared transaction
    // provides PreparedXactProcs[0].
    static ProcHarnessOptions options()
    {
        ProcHarnessOptions o;
        o.max_connections = 8;
        o.max_prepared_xacts = 1;
        return o;
    }
    int backend_id(const XactPeer &peer) const { return ProcGlobal->procSlots[peer.slot()].backendNumber; }
    // Refers to the slot in shared memory itself, so a mark set by another backend is visible here
    // afterwards.
    QXPROC &proc(const XactPeer &peer) const { return ProcGlobal->procSlots[peer.slot()]; }

    ProcHarness harness_;
};

TEST_F(ProcArrayQueries, RunningTransactionsCountSubxidsAndTakeOverflowOnlyWithThem)
{
    XactPeer a(harness_), b(harness_), idle(harness_);
    a.assign(150);
    a.add_subxid(151);
    a.add_subxid(152);
    b.assign(160);
    b.mark_overflowed(); // no cached subxid: its flag is not taken over
    RunInBackend(harness_, [] {
        // The call returns with XidCounterLock still held and ProcTableLock already released. The
        // caller must release the first, here and in the second call below.
        RunningTransactions running = GetRunningTransactionData();
        EXPECT_TRUE(LWLockHeldByMe(XidCounterLock));
        EXPECT_FALSE(LWLockHeldByMe(ProcTableLock));
        LWLockRelease(XidCounterLock);
        // Three xids from a and one from b; idle has no xid yet and adds nothing.
        EXPECT_EQ(running->xidCount, 4);
        Xids xids(running->xidList, running->xidList + running->xidCount);
        std::sort(xids.begin(), xids.end());
        EXPECT_EQ(xids, (Xids{150, 151, 152, 160}));
        EXPECT_FALSE(running->subxidOverflow);
        EXPECT_EQ(running->nextXid, 210u);
        EXPECT_EQ(running->oldestRunningXid, 150u);
        EXPECT_EQ(running->latestCompletedXid, 199u);
    });
    // Now idle adds 140 and 141, which makes six. Having a cached subxid, its overflow flag is
    // taken over, unlike that of b.
    idle.assign(140);
    idle.add_subxid(141);
    idle.mark_overflowed();
    RunInBackend(harness_, [] {
        RunningTransactions running = GetRunningTransactionData();
        LWLockRelease(XidCounterLock);
        EXPECT_EQ(running->xidCount, 6);
        EXPECT_TRUE(running->subxidOverflow);
        EXPECT_EQ(running->oldestRunningXid, 140u);
    });
}

TEST_F(ProcArrayQueries, OldestActiveXidAndTheBackendOfAnXid)
{
    XactPeer a(harness_), b(harness_);
    // With no xid running, the answer is the next xid to be assigned.
    RunInBackend(harness_, [] { EXPECT_EQ(GetOldestActiveTransactionId(), 210u); });
    a.assign(170);
    a.add_subxid(171);
    b.assign(160);
    // The smallest top-level xid wins, whichever peer came first. A subxid is assigned after its
    // parent, so it can never be the oldest.
    RunInBackend(harness_, [] { EXPECT_EQ(GetOldestActiveTransactionId(), 160u); });
    EXPECT_EQ(BackendXidGetPid(170), a.pid());
    EXPECT_EQ(BackendXidGetPid(160), b.pid());
    EXPECT_EQ(BackendXidGetPid(171), 0) << "a subxid names no backend";
    // 0 is the invalid xid that a slot without a transaction holds, so it must not be matched
    // against the slots.
    EXPECT_EQ(BackendXidGetPid(0), 0);
    EXPECT_EQ(BackendXidGetPid(180), 0);
}

TEST_F(ProcArrayQueries, TransactionsInCommitNeedAnXid)
{
    XactPeer a(harness_), b(harness_), c(harness_);
    a.assign(150);
    a.set_commit_in_progress(true);
    b.set_commit_in_progress(true); // no xid
    c.assign(160);
    RunInBackend(harness_, [] {
        TransactionId *xids;
        int n = GetTransactionsInCommit(&xids);
        EXPECT_EQ(Xids(xids, xids + n), (Xids{150}));
        TransactionId listed[] = {140, 150};
        TransactionId running[] = {160};
        // The match is the second entry, 150. With a count of 1 only 140 is looked at, and 160 is
        // running but not in commit, so both calls below give false.
        EXPECT_TRUE(HaveTransactionsInCommit(listed, 2));
        EXPECT_FALSE(HaveTransactionsInCommit(running, 1));
        EXPECT_FALSE(HaveTransactionsInCommit(listed, 1));
    });
    // The xid 150 stays assigned; clearing the flag alone takes it out of the answer.
    a.set_commit_in_progress(false);
    RunInBackend(harness_, [] {
        TransactionId listed[] = {150};
        EXPECT_FALSE(HaveTransactionsInCommit(listed, 1));
    });
}

TEST_F(ProcArrayQueries, CurrentVirtualXidsFilterByXminDatabaseAndFlags)
{
    XactPeer old_xmin(harness_), new_xmin(harness_), no_xmin(harness_), other_db(harness_), vacuum(harness_),
        no_vxid(harness_);
    // Each peer differs from old_xmin in one property besides its local xid, so a wrong result
    // points to the filter that failed.
    struct Setup {
        XactPeer *peer;
        LocalTransactionId lxid;
        TransactionId xmin;
        Oid db;
        uint8 flags;
    } setups[] = {{&old_xmin, 11, 130, 5, 0},      {&new_xmin, 12, 180, 5, 0}, {&no_xmin, 13, 0, 5, 0},
                  {&other_db, 14, 130, 6, 0},      {&vacuum, 15, 130, 5, PROC_IN_VACUUM},
                  {&no_vxid, 0, 130, 5, 0}};
    for (const Setup &s : setups) {
        s.peer->set_local_xid(s.lxid);
        s.peer->set_xmin(s.xmin);
        s.peer->set_database(s.db);
        s.peer->set_vacuum_flags(s.flags);
    }
    auto v = [this](XactPeer &p, uint32 lxid) { return std::make_pair(backend_id(p), lxid); };
    Vxids all_db5 = {v(old_xmin, 11), v(new_xmin, 12), v(no_xmin, 13), v(vacuum, 15)};
    std::sort(all_db5.begin(), all_db5.end());
    // 180 is past the limit of 150, while an xmin of 0 passes unless the call excludes it. The
    // vacuum peer drops out through the flag mask, not through its xmin.
    Vxids up_to_150 = {v(old_xmin, 11), v(no_xmin, 13)};
    std::sort(up_to_150.begin(), up_to_150.end());
    Vxids up_to_150_with_xmin = {v(old_xmin, 11)};
    Vxids all_dbs_up_to_150 = {v(old_xmin, 11), v(no_xmin, 13), v(other_db, 14)};
    std::sort(all_dbs_up_to_150.begin(), all_dbs_up_to_150.end());

    RunInBackend(harness_, [=] {
        MyDatabaseId = 5;
        MyProc->databaseOid = 5;
        // The own slot gets a local xid, an xmin and the right database, so that only the rule
        // against listing oneself can keep it out.
        MyProc->localXid = 99;
        MyQxXact->snapshotXmin = 100;
        int n;
        // A limit of 0 means no xmin limit, so even 180 is listed, and a flag mask of 0 lets the
        // vacuum peer in.
        VirtualXactId *vxids = GetCurrentVirtualXIDs(0, false, false, 0, &n);
        EXPECT_EQ(sorted_vxids(vxids, n), all_db5) << "never the own, never one without a vxid";
        vxids = GetCurrentVirtualXIDs(150, false, false, PROC_IN_VACUUM, &n);
        EXPECT_EQ(sorted_vxids(vxids, n), up_to_150);
        // The second argument drops the backends without an xmin.
        vxids = GetCurrentVirtualXIDs(150, true, false, PROC_IN_VACUUM, &n);
        EXPECT_EQ(sorted_vxids(vxids, n), up_to_150_with_xmin);
        // The third argument lifts the database filter, which adds the peer in database 6.
        vxids = GetCurrentVirtualXIDs(150, false, true, PROC_IN_VACUUM, &n);
        EXPECT_EQ(sorted_vxids(vxids, n), all_dbs_up_to_150);
        // The vacuum peer has just one of the two flags in the mask and is still left out: one
        // common bit is enough.
        vxids = GetCurrentVirtualXIDs(130, true, false, PROC_IN_VACUUM | PROC_IN_ANALYZE, &n);
        EXPECT_EQ(sorted_vxids(vxids, n), up_to_150_with_xmin) << "an xmin equal to the limit counts";
        // One below the xmin of 130, so nobody qualifies, although the mask of 0 no longer
        // excludes the vacuum peer.
        vxids = GetCurrentVirtualXIDs(129, true, false, 0, &n);
        EXPECT_EQ(n, 0);
    });
}

TEST_F(ProcArrayQueries, ConflictingVirtualXidsEndWithAnInvalidEntry)
{
    XactPeer holding(harness_), newer(harness_), without(harness_), other_db(harness_);
    struct Setup {
        XactPeer *peer;
        LocalTransactionId lxid;
        TransactionId xmin;
        Oid db;
    } setups[] = {{&holding, 21, 130, 5}, {&newer, 22, 180, 5}, {&without, 23, 0, 5}, {&other_db, 24, 130, 6}};
    for (const Setup &s : setups) {
        s.peer->set_local_xid(s.lxid);
        s.peer->set_xmin(s.xmin);
        s.peer->set_database(s.db);
    }
    auto v = [this](XactPeer &p, uint32 lxid) { return std::make_pair(backend_id(p), lxid); };
    Vxids db5 = {v(holding, 21), v(newer, 22), v(without, 23)};
    std::sort(db5.begin(), db5.end());
    Vxids every = {v(holding, 21), v(newer, 22), v(without, 23), v(other_db, 24)};
    std::sort(every.begin(), every.end());
    Vxids limited = {v(holding, 21)};
    Vxids limited_all = {v(holding, 21), v(other_db, 24)};
    std::sort(limited_all.begin(), limited_all.end());

    RunInBackend(harness_, [=] {
        // No count is returned, so the list is walked up to its invalid entry, which must hold
        // backend id -1 and local xid 0.
        auto listed = [](VirtualXactId *vxids) {
            int n = 0;
            while (VirtualTransactionIdIsValid(vxids[n]))
                n++;
            EXPECT_EQ(vxids[n].backendId, -1);
            EXPECT_EQ(vxids[n].localTransactionId, 0u);
            return sorted_vxids(vxids, n);
        };
        // The first argument is the xmin limit and the second the database; 0 turns either filter
        // off.
        EXPECT_EQ(listed(GetConflictingVirtualXIDs(0, 5)), db5);
        EXPECT_EQ(listed(GetConflictingVirtualXIDs(0, 0)), every) << "the own one has no vxid";
        // With a limit set, a backend without an xmin is left out, while with a limit of 0 it is
        // listed.
        EXPECT_EQ(listed(GetConflictingVirtualXIDs(130, 5)), limited) << "no xmin: no conflict";
        EXPECT_EQ(listed(GetConflictingVirtualXIDs(150, 0)), limited_all);
        // Both xmins of 130 are past 129, so the list consists of the invalid entry alone.
        EXPECT_EQ(listed(GetConflictingVirtualXIDs(129, 0)), Vxids{});
    });
}

TEST_F(ProcArrayQueries, CancellationsMarkTheConflictAndSignal)
{
    XactPeer target(harness_), bystander(harness_), other_db(harness_);
    target.set_local_xid(31);
    target.set_database(5);
    bystander.set_local_xid(32);
    bystander.set_database(5);
    other_db.set_database(6);
    VirtualXactId vxid{backend_id(target), 31};
    // The right backend with an earlier local xid. That transaction is over, so the call must
    // return 0 and leave the backend's current one alone.
    VirtualXactId stale{backend_id(target), 30};
    RunInBackend(harness_, [vxid, stale, pid = target.pid()] {
        EXPECT_EQ(CancelVirtualTransaction(stale, PSC_CONFLICT_SNAPSHOT), 0);
        EXPECT_EQ(CancelVirtualTransaction(vxid, PSC_CONFLICT_SNAPSHOT), pid);
    });
    EXPECT_TRUE(proc(target).conflictPending);
    EXPECT_FALSE(proc(bystander).conflictPending);
    EXPECT_GE(target.signals_received(1), 1);
    EXPECT_EQ(bystander.signals_received(0), 0);

    // With false as the last argument the backends are signalled but their conflict mark is
    // cleared: target still had it set from the single cancellation.
    RunInBackend(harness_, [] { CancelDBBackends(5, PSC_CONFLICT_DATABASE, false); });
    EXPECT_FALSE(proc(target).conflictPending);
    // Each signal is counted before the next goes out: two of one kind still pending are delivered once.
    EXPECT_GE(target.signals_received(2), 2);
    EXPECT_GE(bystander.signals_received(1), 1);
    RunInBackend(harness_, [] { CancelDBBackends(5, PSC_CONFLICT_DATABASE, true); });
    EXPECT_TRUE(proc(target).conflictPending);
    EXPECT_TRUE(proc(bystander).conflictPending);
    EXPECT_FALSE(proc(other_db).conflictPending);
    // The counts add up over the whole test: target got one single cancellation and two for its
    // database, bystander only the latter two.
    EXPECT_GE(target.signals_received(3), 3);
    EXPECT_GE(bystander.signals_received(2), 2);
    EXPECT_EQ(other_db.signals_received(0), 0);
    // Database 0 means every database, so other_db is reached for the first time.
    RunInBackend(harness_, [] { CancelDBBackends(0, PSC_CONFLICT_DATABASE, true); });
    EXPECT_TRUE(proc(other_db).conflictPending);
    EXPECT_GE(other_db.signals_received(1), 1);
}

TEST_F(ProcArrayQueries, BackendCountsSkipPreparedTransactions)
{
    XactPeer a(harness_), b(harness_), c(harness_);
    a.set_database(5);
    a.set_role(10);
    b.set_database(5);
    b.set_role(11);
    c.set_database(6);
    c.set_role(10);
    RunInBackend(harness_, [] {
        QXPROC *dummy = &PreparedXactProcs[0];
        // A process id of 0 is what tells a prepared transaction from a backend. Database and role
        // match those of a, so counting it by mistake would give 3 instead of 2 below.
        dummy->processId = 0;
        dummy->databaseOid = 5;
        dummy->roleOid = 10;
        ProcArrayAdd(dummy);
        EXPECT_EQ(CountDBBackends(5), 2);
        EXPECT_EQ(CountDBBackends(6), 1);
        // The three peers and the backend running this body.
        EXPECT_EQ(CountDBBackends(0), 4) << "all, the own one too";
        // Roles are counted across databases: a is in 5 and c in 6.
        EXPECT_EQ(CountUserBackends(10), 2);
        EXPECT_EQ(CountUserBackends(11), 1);
        // Starting at -1 shows that the call writes both counts even when it finds nobody.
        int backends = -1, prepared = -1;
        EXPECT_FALSE(CountOtherDBBackends(7, &backends, &prepared));
        EXPECT_EQ(backends, 0);
        EXPECT_EQ(prepared, 0);
        ProcArrayRemove(dummy, 0);
    });
}

TEST_F(ProcArrayQueries, OtherBackendsOfADatabaseAreWaitedForAndAutovacuumIsAskedToEnd)
{
    XactPeer user(harness_), autovac(harness_);
    user.set_database(7);
    autovac.set_database(7);
    autovac.set_vacuum_flags(PROC_IS_AUTOVACUUM);
    // Both peers count SIGTERM instead of ending on it, so they can report afterwards how often
    // they were asked.
    user.count_sigterm();
    autovac.count_sigterm(); // stays, so every pass finds it
    RunInBackend(harness_, [] {
        MyProc->databaseOid = 7; // the own slot never counts
        QXPROC *dummy = &PreparedXactProcs[0];
        dummy->processId = 0;
        dummy->databaseOid = 7;
        ProcArrayAdd(dummy);
        int backends = 0, prepared = 0;
        // True means that others were still there after the last pass. The prepared transaction is
        // reported in its own count, not among the backends.
        EXPECT_TRUE(CountOtherDBBackends(7, &backends, &prepared));
        EXPECT_EQ(backends, 2);
        EXPECT_EQ(prepared, 1);
        ProcArrayRemove(dummy, 0);
    });
    // The worker is asked once per pass, fifty times (two signals may merge); the user backend never.
    int asked = autovac.sigterms_received();
    // One signal per pass gives at most 50; the lower bound leaves room for signals that merged
    // while one was pending.
    EXPECT_LE(asked, 50);
    EXPECT_GE(asked, 40);
    EXPECT_EQ(user.sigterms_received(), 0);
}

TEST_F(ProcArrayQueries, MinimumActiveBackendsCountsOnlyRunningUnblockedOthers)
{
    XactPeer running(harness_), waiting(harness_), idle(harness_);
    running.assign(150);
    waiting.assign(160);
    waiting.set_waiting(true);
    RunInBackend(harness_, [] {
        // An xid makes the own backend look active, so only the rule against counting oneself
        // leaves it out.
        MyQxXact->topXid = 170;
        QXPROC *dummy = &PreparedXactProcs[0];
        dummy->processId = 0;
        // The xid lives in a separate array under the same slot index. With it set, the dummy can
        // be skipped only for its process id of 0.
        ProcGlobal->xactRecords[dummy->slotIndex].topXid = 175;
        ProcArrayAdd(dummy);
        EXPECT_TRUE(MinimumActiveBackends(0));
        EXPECT_TRUE(MinimumActiveBackends(1));
        // Only running counts: waiting has an xid but is blocked, and idle has none.
        EXPECT_FALSE(MinimumActiveBackends(2));
        ProcArrayRemove(dummy, 0);
    });
    waiting.set_waiting(false);
    // Once unblocked, waiting counts as the second active backend.
    RunInBackend(harness_, [] { EXPECT_TRUE(MinimumActiveBackends(2)); });
}

} // namespace
