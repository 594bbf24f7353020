// The snapshot manager: which snapshot each isolation level gets, the
// active stack, registrations, the advertised xmin's life, and the clean-up
// at subtransaction and transaction end.
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs body inside a backend of a cluster past start-up (outside recovery),
// within a transaction context and resource owner, with a peer transaction
// (xid 150) running that body may end through its slot.
class SnapMgrTest : public ::testing::Test {
  protected:
    // New xids come after the horizon, as in a server.
    SnapMgrTest()
    {
        // A new snapshot's xmax is the latest completed xid plus one, here 200. The peer's xid 150
        // lies below it, so the snapshot has to list it as running.
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }

    // With real, body runs in a transaction the state machine started, so
    // that it can advance the command counter and open subtransactions.
    void in_transaction(int isolation, const std::function<void(QXPROC *peer)> &body, bool real = false)
    {
        // The peer is created outside the backend's body and so outlives it. Its slot is handed to
        // the body, which can end the peer's transaction at a chosen point between two snapshots.
        XactPeer peer(harness_);
        peer.assign(150);
        QXPROC *peer_proc = &ProcGlobal->procSlots[peer.slot()];
        RunInBackend(harness_, [&] {
            if (real) {
                // Without a real transaction the body gets just the memory context and the
                // resource owner that copies and registrations need. Either way nothing here calls
                // AtEOXact_Snapshot, so each body does that itself as its last snapshot step.
                StartTransactionCommand();
            } else {
                TopTransactionContext =
                    AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
                CurrentResourceOwner = ResourceOwnerCreate(nullptr, "TopTransaction");
            }
            // Set after the start, so that the level asked for is in force when the body runs,
            // whatever the start put there.
            XactIsoLevel = isolation;
            body(peer_proc);
        });
    }

    // Members are initialised in the order of their declaration, so cluster_ has to stay ahead of
    // the reference taken from it.
    WalCluster cluster_;
    ProcHarness &harness_ = cluster_.harness();
};

// A peer's commit, as its ProcArrayEndTransaction would publish it.
void commit(QXPROC *peer, TransactionId xid)
{
    // Xid 150 is below the latest completed 199, so ending it takes it off the running list
    // without moving the xmax of later snapshots.
    ProcArrayEndTransaction(peer, xid);
}

TEST_F(SnapMgrTest, ReadCommittedTakesANewSnapshotForEveryStatement)
{
    in_transaction(XACT_READ_COMMITTED, [](QXPROC *peer) {
        Snapshot first = GetTransactionSnapshot();
        EXPECT_TRUE(FirstSnapshotSet);
        // At this level the result is the manager's own storage and not a copy, and a later call
        // may overwrite it. The test therefore does not look at first again once second has been
        // taken.
        EXPECT_FALSE(first->isCopy) << "no allocation per statement";
        EXPECT_TRUE(XidInMVCCSnapshot(150, first));
        commit(peer, 150);
        Snapshot second = GetTransactionSnapshot();
        EXPECT_FALSE(XidInMVCCSnapshot(150, second));
        // Still 199 plus one: the peer's end changed which xids are running, not the upper bound.
        EXPECT_EQ(second->xmax, 200u);
        AtEOXact_Snapshot(true);
        EXPECT_FALSE(FirstSnapshotSet);
    });
}

TEST_F(SnapMgrTest, RepeatableReadReusesTheTransactionSnapshot)
{
    for (int level : {XACT_REPEATABLE_READ, XACT_SERIALIZABLE}) {
        in_transaction(level, [](QXPROC *peer) {
            Snapshot first = GetTransactionSnapshot();
            EXPECT_TRUE(first->isCopy);
            // The manager itself holds this one registration, with no resource owner behind it. It
            // keeps the snapshot alive although nothing is pushed or registered by the body.
            EXPECT_EQ(first->registeredCount, 1u);
            commit(peer, 150);
            Snapshot second = GetTransactionSnapshot();
            EXPECT_EQ(second, first);
            EXPECT_TRUE(XidInMVCCSnapshot(150, second)) << "still running for the transaction";
            // The latest snapshot lives apart from the transaction's. It sees that 150 has ended,
            // and taking it must not replace the transaction snapshot, as the check after it
            // confirms.
            Snapshot latest = GetLatestSnapshot();
            EXPECT_NE(latest, first);
            EXPECT_FALSE(XidInMVCCSnapshot(150, latest));
            EXPECT_EQ(GetTransactionSnapshot(), first);

            // The transaction snapshot keeps the xmin advertised without any stack or owner.
            EXPECT_EQ(MyQxXact->snapshotXmin, 150u);
            // A reset clears the advertised xmin when no snapshot is held, and the transaction
            // snapshot's own registration counts as held. Clearing it here would let rows vanish
            // that the transaction can still see.
            SnapshotResetXmin();
            EXPECT_EQ(MyQxXact->snapshotXmin, 150u);
            // The recorder has to exist before the clean-up in order to catch its warnings. The
            // manager's own registration must be dropped before leaks are counted, or every commit
            // at these levels would warn.
            ReportRecorder rec;
            AtEOXact_Snapshot(true);
            EXPECT_TRUE(rec.messages(WARNING).empty()) << "the transaction snapshot is no leak";
            EXPECT_EQ(MyQxXact->snapshotXmin, 0u);
        });
    }
}

TEST_F(SnapMgrTest, LatestSnapshotBeforeTheFirstIsTheTransactionSnapshot)
{
    in_transaction(XACT_REPEATABLE_READ, [](QXPROC *) {
        // As the first request of the transaction, this one fixes the transaction snapshot. The
        // later GetTransactionSnapshot returns the same pointer instead of taking a second view.
        Snapshot latest = GetLatestSnapshot();
        EXPECT_TRUE(FirstSnapshotSet);
        EXPECT_EQ(GetTransactionSnapshot(), latest);
        EXPECT_TRUE(latest->isCopy);
        AtEOXact_Snapshot(false);
    });
}

TEST_F(SnapMgrTest, AdvertisedXminClearsAfterTheLastPopAndUnregistration)
{
    in_transaction(XACT_READ_COMMITTED, [](QXPROC *) {
        Snapshot snap = GetTransactionSnapshot();
        EXPECT_EQ(MyQxXact->snapshotXmin, 150u);

        PushActiveSnapshot(snap);
        Snapshot active = GetActiveSnapshot();
        EXPECT_NE(active, snap) << "the statement snapshot is pushed as a copy";
        EXPECT_TRUE(active->isCopy);
        EXPECT_EQ(active->activeCount, 1u);
        // Pushing a copy adds a reference to the same object instead of copying again, so
        // activeCount goes from 1 to 2. Registering it below likewise returns the same pointer.
        PushActiveSnapshot(active); // a copy already: pushed itself
        EXPECT_EQ(GetActiveSnapshot(), active);
        EXPECT_EQ(active->activeCount, 2u);
        Snapshot registered = RegisterSnapshot(active);
        EXPECT_EQ(registered, active);
        EXPECT_EQ(active->registeredCount, 1u);

        // The two pops bring activeCount to 0, but registeredCount is still 1, so the object stays
        // alive and may still be read. After the unregistration below nothing holds it, and active
        // must not be used again.
        PopActiveSnapshot();
        PopActiveSnapshot();
        EXPECT_FALSE(ActiveSnapshotSet());
        EXPECT_EQ(active->activeCount, 0u);
        EXPECT_EQ(MyQxXact->snapshotXmin, 150u) << "still registered";
        UnregisterSnapshot(registered);
        EXPECT_EQ(MyQxXact->snapshotXmin, 0u) << "inside the transaction, once nothing holds a snapshot";

        // The next snapshot advertises again.
        GetTransactionSnapshot();
        EXPECT_EQ(MyQxXact->snapshotXmin, 150u);
        AtEOXact_Snapshot(true);
        EXPECT_EQ(MyQxXact->snapshotXmin, 0u);
    });
}

TEST_F(SnapMgrTest, RegistrationCopiesStaticSnapshotsAndPassesNullThrough)
{
    in_transaction(XACT_READ_COMMITTED, [](QXPROC *) {
        // A null snapshot can be registered and unregistered without the caller testing for it.
        EXPECT_EQ(RegisterSnapshot(InvalidSnapshot), InvalidSnapshot);
        UnregisterSnapshot(InvalidSnapshot);

        Snapshot snap = GetTransactionSnapshot();
        // The statement snapshot can be overwritten by the next one, so registering it has to make
        // a copy for the holder to keep.
        Snapshot registered = RegisterSnapshot(snap);
        EXPECT_NE(registered, snap);
        EXPECT_TRUE(registered->isCopy);
        EXPECT_EQ(registered->registeredCount, 1u);
        PushActiveSnapshot(registered);
        // The two counts are independent: registeredCount drops to 0 while activeCount is 1. The
        // object goes, and the advertised xmin with it, at the pop, which removes the last
        // reference.
        UnregisterSnapshot(registered);
        EXPECT_EQ(GetActiveSnapshot(), registered) << "still active, not freed";
        EXPECT_EQ(registered->activeCount, 1u);
        EXPECT_EQ(MyQxXact->snapshotXmin, 150u);
        PopActiveSnapshot();
        EXPECT_EQ(MyQxXact->snapshotXmin, 0u);

        // An owner that does not hold the snapshot refuses to forget it.
        Snapshot other = RegisterSnapshot(snap);
        ResourceOwner stranger = ResourceOwnerCreate(nullptr, "stranger");
        // The refusal must come before the count is touched. It stays 1, so the regular
        // unregistration after it still finds the reference under the right owner.
        auto err = catch_error([&] { UnregisterSnapshotFromOwner(other, stranger); });
        EXPECT_TRUE(err.has_value());
        EXPECT_EQ(other->registeredCount, 1u);
        UnregisterSnapshot(other);
        AtEOXact_Snapshot(true);
    });
}

TEST_F(SnapMgrTest, CommandIdsFollowTheCounterOnlyWhereAsked)
{
    // The counter moves on only from a command id that was used, so the id is fetched with true
    // first. Without that the increment would do nothing.
    auto next_command = [] {
        (void) GetCurrentCommandId(true);
        CommandCounterIncrement();
    };
    in_transaction(
        XACT_READ_COMMITTED,
        [&](QXPROC *) {
            // No snapshot exists yet, so the 5 is not remembered: the first snapshot takes its id
            // from the counter, which stands at 2 after two commands.
            SnapshotSetCommandId(5); // before the first snapshot: nothing to follow
            next_command();
            next_command();
            Snapshot current = GetTransactionSnapshot();
            EXPECT_EQ(current->commandId, 2u);
            Snapshot latest = GetLatestSnapshot();
            // The stack gets a private copy made while the id is 2. That is why later changes to
            // current do not reach it.
            PushCopiedSnapshot(current);
            Snapshot active = GetActiveSnapshot();
            EXPECT_NE(active, current);

            // This changes the manager's own snapshots but not the command counter, which is still
            // 2. Two more commands therefore bring current to 4 and not to 5.
            SnapshotSetCommandId(3);
            EXPECT_EQ(current->commandId, 3u);
            EXPECT_EQ(latest->commandId, 3u);
            EXPECT_EQ(active->commandId, 2u) << "copies on the stack keep theirs";
            next_command();
            next_command();
            EXPECT_EQ(current->commandId, 4u);
            EXPECT_EQ(active->commandId, 2u);
            // The entry on top of the stack follows the counter just when asked, here from 2 to 4.
            UpdateActiveSnapshotCommandId();
            EXPECT_EQ(active->commandId, 4u);
            PopActiveSnapshot();
            AtEOXact_Snapshot(true);
        },
        true);
}

TEST_F(SnapMgrTest, SubtransactionCommitHandsEntriesUpAndAbortPopsThem)
{
    in_transaction(
        XACT_READ_COMMITTED,
        [](QXPROC *) {
            Snapshot snap = GetTransactionSnapshot();
            // Each push of the statement snapshot makes a copy of its own, so outer and innermost
            // are different objects and the pointer checks below can tell which entry is on top.
            PushActiveSnapshot(snap);
            Snapshot outer = GetActiveSnapshot();
            BeginInternalSubTransaction(nullptr);
            PushActiveSnapshot(snap);
            BeginInternalSubTransaction(nullptr);
            PushActiveSnapshot(snap);
            Snapshot innermost = GetActiveSnapshot();
            ASSERT_EQ(GetCurrentTransactionNestLevel(), 3);

            ReleaseCurrentSubTransaction(); // level 3 commits: its entry now belongs to level 2
            BeginInternalSubTransaction(nullptr);
            RollbackAndReleaseCurrentSubTransaction(); // so a sibling at level 3 that aborts leaves it
            // Had the entry kept level 3 as its owner, the sibling's abort would have popped it.
            // It survives because the commit relabelled it as level 2.
            EXPECT_EQ(GetActiveSnapshot(), innermost);
            RollbackAndReleaseCurrentSubTransaction(); // level 2 aborts: both its entries go
            EXPECT_EQ(GetActiveSnapshot(), outer);
            // The outermost entry still holds its snapshot, so the aborts must not clear the xmin.
            // The pop below removes the last holder.
            EXPECT_EQ(MyQxXact->snapshotXmin, 150u);
            PopActiveSnapshot();
            EXPECT_EQ(MyQxXact->snapshotXmin, 0u);
            AtEOXact_Snapshot(true);
        },
        true);
}

TEST_F(SnapMgrTest, LeaksAreWarnedAtCommitOnlyAndEverythingIsReset)
{
    for (bool commit_it : {true, false}) {
        in_transaction(XACT_READ_COMMITTED, [commit_it](QXPROC *) {
            Snapshot snap = GetTransactionSnapshot();
            // Two registrations of the statement snapshot give two copies, and the push gives a
            // third. Nothing releases them before the end of the transaction, so the clean-up
            // finds two registered and one active.
            RegisterSnapshot(snap);
            RegisterSnapshot(snap);
            PushActiveSnapshot(snap);
            ReportRecorder rec;
            AtEOXact_Snapshot(commit_it);
            std::vector<std::string> warnings = rec.messages(WARNING);
            if (commit_it) {
                // ASSERT leaves the body at once, so the indexing below cannot run past a shorter
                // list.
                ASSERT_EQ(warnings.size(), 2u);
                EXPECT_EQ(warnings[0], "2 registered snapshots seem to remain after cleanup");
                // The message contains the snapshot's address, which differs from run to run, so
                // only its beginning and a later part are compared.
                EXPECT_EQ(warnings[1].rfind("snapshot 0x", 0), 0u);
                EXPECT_NE(warnings[1].find(" still active"), std::string::npos);
            } else {
                EXPECT_TRUE(warnings.empty());
            }
            // The state has to be reset on both paths, because the backend's next transaction
            // starts from it.
            EXPECT_FALSE(ActiveSnapshotSet());
            EXPECT_FALSE(FirstSnapshotSet);
            EXPECT_EQ(MyQxXact->snapshotXmin, 0u);
        });
    }
}

// Copies need no shared memory.
class SnapshotCopy : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Copies are allocated in the transaction's memory context, so one has to exist even
        // though no transaction is started.
        TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
    }
    void TearDown() override
    {
        MemoryContextDelete(TopTransactionContext);
        // Clearing the pointer keeps later code in the same process from using the deleted
        // context.
        TopTransactionContext = nullptr;
    }
};

TEST_F(SnapshotCopy, OverflowedSubxidsAreDroppedOutsideRecoveryOnly)
{
    TransactionId xips[] = {10, 11};
    TransactionId subxips[] = {12, 13, 14};
    // The rows show that overflow alone drops the subxids: {true, false} loses them, while {true,
    // true} keeps them because the snapshot was taken in recovery.
    struct Case {
        bool overflowed, recovery, subxids_kept;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const Case &c : cases) {
        // The source starts with non-zero reference counts, 4 and 5, so the zeros expected below
        // prove that the copy resets them and does not inherit them.
        SnapshotData snap{HeapTupleSatisfiesMVCC, 10, 20, xips, 2, 3, subxips, c.overflowed, c.recovery, false, 7, 4, 5};
        Snapshot copy = CopySnapshot(&snap);
        EXPECT_TRUE(copy->isCopy);
        EXPECT_EQ(copy->activeCount, 0u);
        EXPECT_EQ(copy->registeredCount, 0u);
        EXPECT_EQ(copy->xmin, 10u);
        EXPECT_EQ(copy->xmax, 20u);
        EXPECT_EQ(copy->commandId, 7u);
        ASSERT_NE(copy->runningXids, nullptr);
        // The pointer must differ while the contents agree: the copy owns its array and does not
        // depend on the source's.
        EXPECT_NE(copy->runningXids, xips);
        EXPECT_EQ(copy->runningXids[1], 11u);
        // With the subxids dropped the count is still 3 while the array is null, so a reader must
        // look at the overflow flag before walking the array.
        EXPECT_EQ(copy->runningSubxidCount, 3) << "the count stays";
        if (c.subxids_kept) {
            ASSERT_NE(copy->runningSubxids, nullptr);
            EXPECT_NE(copy->runningSubxids, subxips);
            EXPECT_EQ(copy->runningSubxids[2], 14u);
        } else {
            EXPECT_EQ(copy->runningSubxids, nullptr);
        }
        FreeSnapshot(copy);
    }
    // Both source arrays are non-null but their counts are 0. The copy's pointers are therefore
    // null because of the counts, and must not be taken over from the source.
    SnapshotData empty{HeapTupleSatisfiesMVCC, 10, 10, xips, 0, 0, subxips, false, false, false, 0, 0, 0};
    Snapshot copy = CopySnapshot(&empty);
    EXPECT_EQ(copy->runningXids, nullptr);
    EXPECT_EQ(copy->runningSubxids, nullptr);
    FreeSnapshot(copy);
}

} // namespace
