// Savepoints and internal subtransactions: which level ROLLBACK TO and
// RELEASE find, what they leave behind, their errors, and what a level's
// xid, memory and outcome become when it ends.
#include "corvex.h"

#include "access/hash.h"
#include "access/relscan.h"
#include "access/transam.h"
#include "access/xact.h"
#include "nodes/makefuncs.h"
#include "nodes/memnodes.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include "utils/resowner.h"

#include <sys/stat.h>

extern XactLevel *CurrentTransactionState;

namespace
{

// One client statement as the main loop runs it; returns the error it raised, if any.
std::optional<CaughtError> statement(const std::function<void()> &body = [] {})
{
    StartTransactionCommand();
    auto err = catch_error(body);
    if (err)
        AbortCurrentTransaction();
    else
        CommitTransactionCommand();
    return err;
}

List *named(const char *name)
{
    return list_make1(makeDefElem(pstrdup("savepoint_name"), (Node *) makeString(pstrdup(name))));
}

void begin()
{
    statement(BeginTransactionBlock);
}
void savepoint(const char *name)
{
    statement([=] { DefineSavepoint(name); });
}
std::optional<CaughtError> rollback_to(const char *name)
{
    return statement([=] { RollbackToSavepoint(named(name)); });
}
std::optional<CaughtError> release(const char *name)
{
    return statement([=] { ReleaseSavepoint(named(name)); });
}
// The xid of the current level, taken in a statement of its own.
TransactionId take_xid()
{
    TransactionId xid = InvalidTransactionId;
    statement([&] { xid = GetCurrentTransactionId(); });
    return xid;
}
bool commit()
{
    bool committed = false;
    statement([&] { committed = EndTransactionBlock(); });
    return committed;
}

const char *current_block()
{
    return BlockStateAsString(CurrentTransactionState->block);
}

class Savepoints : public ::testing::Test
{
  protected:
    void in_backend(const std::function<void()> &body)
    {
        EXPECT_TRUE(RunInBackend(cluster_.harness(), [&] {
            mkdir("qx_clog", 0700);
            mkdir("qx_subtrans", 0700);
            ShmemVariableCache->xidCounter = 32768; /* makes its log pages in memory */
            body();
        }));
    }
    WalCluster cluster_;
};

TEST_F(Savepoints, RollbackToARepeatedNameUndoesOnlyTheInnerOne)
{
    in_backend([] {
        begin();
        TransactionId top = take_xid();
        savepoint("a");
        TransactionId outer = take_xid();
        savepoint("a");
        TransactionId inner = take_xid();
        ASSERT_FALSE(rollback_to("a"));
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 3) << "a fresh inner a replaces the rolled-back one";
        EXPECT_STREQ(current_block(), "SUB INPROGRS");
        EXPECT_TRUE(TransactionIdDidAbort(inner));
        EXPECT_FALSE(TransactionIdIsCurrentTransactionId(inner));
        EXPECT_TRUE(TransactionIdIsCurrentTransactionId(outer));
        EXPECT_EQ(GetCurrentTransactionIdIfAny(), InvalidTransactionId) << "the fresh level has no xid yet";

        // The savepoint still exists: a second ROLLBACK TO works.
        TransactionId again = take_xid();
        ASSERT_FALSE(rollback_to("a"));
        EXPECT_TRUE(TransactionIdDidAbort(again));
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 3);

        // RELEASE finds the inner a; then the outer one.
        ASSERT_FALSE(release("a"));
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
        ASSERT_FALSE(release("a"));
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
        EXPECT_TRUE(commit());
        EXPECT_TRUE(TransactionIdDidCommit(top));
        EXPECT_TRUE(TransactionIdDidCommit(outer));
        EXPECT_TRUE(TransactionIdDidAbort(inner));
    });
}

TEST_F(Savepoints, ReleaseOfAnOuterSavepointCommitsTheInnerOnes)
{
    in_backend([] {
        begin();
        savepoint("outer");
        TransactionId a = take_xid();
        savepoint("middle");
        savepoint("inner");
        TransactionId c = take_xid(); /* middle takes its xid first */
        StartTransactionCommand();
        ReleaseSavepoint(named("outer"));
        EXPECT_STREQ(current_block(), "SUB RELEASE");
        EXPECT_EQ(TransactionBlockStatusCode(), 'T');
        CommitTransactionCommand();
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
        EXPECT_STREQ(current_block(), "INPROGRESS");
        // The children's xids moved up, in ascending order, and still count as the transaction's own.
        TransactionId *children = nullptr;
        ASSERT_EQ(xactGetCommittedChildren(&children), 3);
        EXPECT_EQ(children[0], a);
        EXPECT_EQ(children[1], a + 1);
        EXPECT_EQ(children[2], c);
        EXPECT_TRUE(TransactionIdIsCurrentTransactionId(c));
        EXPECT_TRUE(commit());
        EXPECT_TRUE(TransactionIdDidCommit(a));
        EXPECT_TRUE(TransactionIdDidCommit(c));
    });
}

TEST_F(Savepoints, UnknownNamesAreRefusedWithoutChangingTheLevels)
{
    in_backend([] {
        begin();
        // Directly inside the block there is no savepoint at all.
        auto err = release("a");
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate, ERRCODE_S_E_INVALID_SPECIFICATION);
        EXPECT_EQ(err->message, "no such savepoint");
        EXPECT_STREQ(current_block(), "ABORT") << "the failed statement failed the block";
        err = rollback_to("a");
        ASSERT_TRUE(err) << "no savepoint in a failed block either";
        EXPECT_EQ(err->message, "no such savepoint");
        statement(UserAbortTransactionBlock);
        EXPECT_STREQ(current_block(), "DEFAULT");

        begin();
        savepoint("a");
        StartTransactionCommand();
        err = catch_error([] { ReleaseSavepoint(named("b")); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "no such savepoint");
        EXPECT_STREQ(current_block(), "SUB INPROGRS") << "nothing was marked";
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
        err = catch_error([] { RollbackToSavepoint(named("b")); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "no such savepoint");
        EXPECT_STREQ(current_block(), "SUB INPROGRS");
        AbortCurrentTransaction();
        EXPECT_STREQ(current_block(), "SUB ABORT");
        ASSERT_FALSE(rollback_to("a")) << "the failed savepoint restarts";
        EXPECT_STREQ(current_block(), "SUB INPROGRS");
        EXPECT_EQ(TransactionBlockStatusCode(), 'T') << "usable again";
        EXPECT_TRUE(commit());
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
    });
}

TEST_F(Savepoints, ALevelWithoutAnXidWritesAndPassesNothing)
{
    in_backend([] {
        begin();
        savepoint("a");
        XLogRecPtr before = GetXLogInsertRecPtr();
        ASSERT_FALSE(rollback_to("a"));
        ASSERT_FALSE(release("a"));
        EXPECT_EQ(GetXLogInsertRecPtr().xrecoff, before.xrecoff) << "no abort record";
        TransactionId *children = nullptr;
        EXPECT_EQ(xactGetCommittedChildren(&children), 0);
        EXPECT_EQ(children, nullptr);
        EXPECT_EQ(GetTopTransactionIdIfAny(), InvalidTransactionId);
        EXPECT_TRUE(commit());
    });
}

TEST_F(Savepoints, InternalSubtransactionsWhileACommitIsPending)
{
    in_backend([] {
        begin();
        StartTransactionCommand();
        ASSERT_TRUE(EndTransactionBlock());
        // Deferred triggers may run procedural code now.
        BeginInternalSubTransaction("trigger");
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
        TransactionId xid = GetCurrentTransactionId();
        ReleaseCurrentSubTransaction();
        EXPECT_STREQ(current_block(), "END");
        CommitTransactionCommand();
        EXPECT_TRUE(TransactionIdDidCommit(xid));
        EXPECT_FALSE(IsTransactionOrTransactionBlock());

        // Releasing needs a running subtransaction.
        StartTransactionCommand();
        auto err = catch_error(ReleaseCurrentSubTransaction);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "ReleaseCurrentSubTransaction: unexpected state STARTED");
        AbortCurrentTransaction();
    });
}

TEST_F(Savepoints, ANonEmptyLevelMemoryLivesOnWithTheEnclosingLevel)
{
    in_backend([] {
        ReportRecorder rec; /* with the debug display on, which must not use the levels' memory */
        StartTransactionCommand();
        MemoryContext top = CurTransactionContext;
        BeginInternalSubTransaction(nullptr);
        MemoryContext empty = CurTransactionContext;
        EXPECT_NE(empty, top);
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(CurTransactionContext, top);
        EXPECT_EQ(top->firstchild, empty) << "an empty level's context waits for the next level";
        EXPECT_EQ(empty->nextchild, nullptr);

        BeginInternalSubTransaction(nullptr);
        MemoryContext sub = CurTransactionContext;
        EXPECT_EQ(sub, empty);
        char *kept = pstrdup("still here");
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(top->firstchild, sub);
        EXPECT_EQ(sub->nextchild, nullptr);
        EXPECT_STREQ(kept, "still here");

        BeginInternalSubTransaction(nullptr);
        MemoryContext aborted = CurTransactionContext;
        EXPECT_NE(aborted, sub) << "a context with live memory serves no other level";
        EXPECT_EQ(aborted->parent, top);
        (void) pstrdup("gone with the abort");
        RollbackAndReleaseCurrentSubTransaction();
        // The aborted level's memory goes; its emptied context waits for the next level.
        EXPECT_EQ(top->firstchild, aborted);
        EXPECT_TRUE(MemoryContextIsEmpty(aborted));
        EXPECT_EQ(aborted->nextchild, sub);
        EXPECT_EQ(sub->nextchild, nullptr);
        EXPECT_STREQ(kept, "still here");
        CommitTransactionCommand();
    });
}

TEST_F(Savepoints, AnEndedLevelsContextServesTheNextLevelEmpty)
{
    in_backend([] {
        StartTransactionCommand();
        MemoryContext top = CurTransactionContext;
        BeginInternalSubTransaction(nullptr);
        MemoryContext kept = CurTransactionContext;
        ReleaseCurrentSubTransaction();

        // The next level, committed or aborted, takes it where it waits under the parent, empty.
        MemoryContext nested = nullptr;
        for (bool abort : {true, false}) {
            BeginInternalSubTransaction(nullptr);
            MemoryContext level = CurTransactionContext;
            EXPECT_EQ(level, kept);
            EXPECT_EQ(level->parent, top);
            EXPECT_EQ(top->firstchild, level);
            EXPECT_TRUE(MemoryContextIsEmpty(level));
            EXPECT_STREQ(level->name, "CurTransactionContext");
            (void) pstrdup("the level's");
            // A nested level gets one under this one: a new one first, then the one the first left.
            BeginInternalSubTransaction(nullptr);
            if (nested != nullptr) {
                EXPECT_EQ(CurTransactionContext, nested);
            }
            nested = CurTransactionContext;
            EXPECT_NE(nested, level);
            EXPECT_EQ(nested->parent, level);
            EXPECT_TRUE(MemoryContextIsEmpty(nested));
            (void) pstrdup("the nested level's");
            RollbackAndReleaseCurrentSubTransaction();
            EXPECT_EQ(level->firstchild, nested);
            EXPECT_TRUE(MemoryContextIsEmpty(nested));
            if (abort)
                RollbackAndReleaseCurrentSubTransaction();
            else
                ReleaseCurrentSubTransaction();
            // The level's end takes the nested one out of it; the aborted level's context is
            // emptied and waits, the committed one's lives on, not being empty.
            EXPECT_EQ(nested->parent, nullptr);
            EXPECT_EQ(level->firstchild, nullptr);
            EXPECT_EQ(top->firstchild, level);
            EXPECT_EQ(level->nextchild, nullptr);
            EXPECT_EQ(MemoryContextIsEmpty(level), abort);
        }
        CommitTransactionCommand();

        // The one taken out outlives the transaction, and the next one's first level starts in it, empty;
        // and so does one left waiting under the top level when the transaction ends.
        for (int round = 0; round < 2; round++) {
            StartTransactionCommand();
            BeginInternalSubTransaction(nullptr);
            EXPECT_EQ(CurTransactionContext, nested) << round;
            EXPECT_EQ(nested->parent, TopTransactionContext);
            EXPECT_TRUE(MemoryContextIsEmpty(nested));
            (void) pstrdup("the level's");
            RollbackAndReleaseCurrentSubTransaction();
            EXPECT_EQ(TopTransactionContext->firstchild, nested);
            CommitTransactionCommand();
        }
    });
}

TEST_F(Savepoints, AnEndedLevelsOwnerAndRecordServeTheNextLevelLinkedWhereItStarts)
{
    in_backend([] {
        StartTransactionCommand();
        ResourceOwner top = CurTransactionResourceOwner;
        BeginInternalSubTransaction(nullptr);
        ResourceOwner kept = CurTransactionResourceOwner;
        XactLevel *record = CurrentTransactionState;
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(top->first_child, kept) << "an emptied owner waits under the parent for the next level";
        EXPECT_EQ(kept->next_sibling, nullptr);

        ResourceOwner nested = nullptr;
        for (bool abort : {true, false}) {
            BeginInternalSubTransaction("outer");
            ResourceOwner level = CurTransactionResourceOwner;
            EXPECT_EQ(level, kept);
            EXPECT_EQ(CurrentTransactionState, record);
            EXPECT_EQ(ResourceOwnerGetParent(level), top);
            EXPECT_EQ(top->first_child, level);
            EXPECT_EQ(level->next_sibling, nullptr);
            EXPECT_FALSE(level->mayHoldLocks);
            EXPECT_EQ(level->nlocks, 0);
            EXPECT_EQ(CurrentTransactionState->xid, InvalidTransactionId);
            EXPECT_STREQ(CurrentTransactionState->savepointName, "outer");
            EXPECT_EQ(CurrentTransactionState->depth, 2);
            // A level that took an xid and its lock: its owner may hold locks when it ends.
            (void) GetCurrentTransactionId();
            EXPECT_TRUE(level->mayHoldLocks);
            // A nested level gets an owner under this one: a new one first, then the one the first left.
            BeginInternalSubTransaction(nullptr);
            if (nested != nullptr) {
                EXPECT_EQ(CurTransactionResourceOwner, nested);
            }
            nested = CurTransactionResourceOwner;
            EXPECT_NE(nested, level);
            EXPECT_EQ(ResourceOwnerGetParent(nested), level);
            EXPECT_EQ(CurrentTransactionState->enclosing, record);
            EXPECT_EQ(CurrentTransactionState->savepointName, nullptr);
            EXPECT_EQ(CurrentTransactionState->depth, 3);
            record = CurrentTransactionState;
            RollbackAndReleaseCurrentSubTransaction();
            EXPECT_EQ(level->first_child, nested);
            if (abort)
                RollbackAndReleaseCurrentSubTransaction();
            else
                ReleaseCurrentSubTransaction();
            // The level's end unlinks the nested one; its own owner, its locks gone, waits under top.
            EXPECT_EQ(ResourceOwnerGetParent(nested), nullptr);
            EXPECT_EQ(level->first_child, nullptr);
            EXPECT_EQ(top->first_child, level);
            EXPECT_FALSE(level->mayHoldLocks);
            EXPECT_EQ(CurTransactionResourceOwner, top);
            EXPECT_EQ(CurrentResourceOwner, top);
        }
        CommitTransactionCommand();

        // The unlinked owner outlives the transaction; the record goes with it.
        StartTransactionCommand();
        BeginInternalSubTransaction(nullptr);
        EXPECT_EQ(CurTransactionResourceOwner, nested);
        EXPECT_EQ(ResourceOwnerGetParent(nested), TopTransactionResourceOwner);
        EXPECT_EQ(CurrentTransactionState->depth, 2);
        EXPECT_EQ(CurrentTransactionState->xid, InvalidTransactionId);
        RollbackAndReleaseCurrentSubTransaction();
        CommitTransactionCommand();
    });
}

// A lock taken in a level that is released passes to the parent; the level's owner then serves
// the next level, whose abort must give back its own locks only.
TEST_F(Savepoints, AReleasedLevelsLockStaysWithTheParentWhenItsOwnerServesAgain)
{
    in_backend([] {
        StartTransactionCommand();
        ResourceOwner top = CurTransactionResourceOwner;
        int32 before = top->nlocks;
        BeginInternalSubTransaction(nullptr);
        ResourceOwner level = CurTransactionResourceOwner;
        LockRelationOid(424242, AccessShareLock);
        EXPECT_EQ(level->nlocks, 1);
        ReleaseCurrentSubTransaction();
        ASSERT_EQ(top->nlocks, before + 1);
        LOCALLOCK *held = top->locks[before];

        for (bool abort : {true, false}) {
            BeginInternalSubTransaction(nullptr);
            ASSERT_EQ(CurTransactionResourceOwner, level);
            EXPECT_EQ(level->nlocks, 0);
            LockRelationOid(424243, AccessShareLock);
            EXPECT_EQ(level->nlocks, 1);
            if (abort) {
                RollbackAndReleaseCurrentSubTransaction();
                EXPECT_EQ(top->nlocks, before + 1) << "the parent's lock is kept, the level's goes";
            } else {
                ReleaseCurrentSubTransaction();
                EXPECT_EQ(top->nlocks, before + 2);
            }
            EXPECT_EQ(top->locks[before], held);
        }
        CommitTransactionCommand();
    });
}

// An owner waiting for the next level is no part of its parent's release: the parent's release
// callbacks see the parent's owner only, at a level's end and at the transaction's.
TEST_F(Savepoints, AWaitingOwnerIsNoPartOfItsParentsRelease)
{
    in_backend([] {
        static std::vector<ResourceOwner> seen;
        ResourceReleaseCallback note = [](ResourceReleasePhase phase, bool, bool, void *) {
            if (phase == RELEASE_BEFORE_LOCKS)
                seen.push_back(CurrentResourceOwner);
        };
        RegisterResourceReleaseCallback(note, nullptr);
        StartTransactionCommand();
        ResourceOwner top = CurTransactionResourceOwner;
        for (bool abort : {false, true}) {
            BeginInternalSubTransaction(nullptr);
            ResourceOwner level = CurTransactionResourceOwner;
            BeginInternalSubTransaction(nullptr);
            ReleaseCurrentSubTransaction();
            ASSERT_NE(level->first_child, nullptr) << "the nested level's owner waits under this one";
            seen.clear();
            if (abort)
                RollbackAndReleaseCurrentSubTransaction();
            else
                ReleaseCurrentSubTransaction();
            EXPECT_EQ(seen, std::vector<ResourceOwner>{level}) << (abort ? "rolled back" : "released");
        }
        ASSERT_NE(top->first_child, nullptr);
        seen.clear();
        CommitTransactionCommand();
        EXPECT_EQ(seen, std::vector<ResourceOwner>{top});
        UnregisterResourceReleaseCallback(note, nullptr);
    });
}

// Many levels' starts and ends, at two depths and now and then twenty-five, aborted with memory in them or released empty,
// leave the memory of the process as it was: the levels' contexts and owners are used again.
TEST_F(Savepoints, AMillionLevelsLeaveTheProcessMemoryAsItWas)
{
    in_backend([] {
        struct Tree {
            int contexts = 0;
            Size space = 0;
            bool operator==(const Tree &) const = default;
        };
        std::function<void(MemoryContext, Tree &)> walk = [&](MemoryContext cxt, Tree &tree) {
            tree.contexts++;
            if (cxt->type == T_AllocSetContext) {
                AllocSetInfo info;
                AllocSetGetInfo(cxt, &info);
                tree.space += info.totalspace;
            }
            for (MemoryContext child = cxt->firstchild; child != nullptr; child = child->nextchild)
                walk(child, tree);
        };
        auto levels = [](int n) {
            for (int i = 0; i < n; i++) {
                BeginInternalSubTransaction(nullptr);
                if (i % 3 == 0) {
                    BeginInternalSubTransaction(nullptr);
                    (void) palloc(i % 2 == 0 ? 100 : 20000);
                    RollbackAndReleaseCurrentSubTransaction();
                }
                if (i % 1000 == 0) {
                    // deeper than the levels whose ended children wait for the next
                    for (int depth = 0; depth < 24; depth++)
                        BeginInternalSubTransaction(nullptr);
                    for (int depth = 0; depth < 24; depth++) {
                        if (depth % 2 == 0)
                            RollbackAndReleaseCurrentSubTransaction();
                        else
                            ReleaseCurrentSubTransaction();
                    }
                }
                if (i % 2 == 0) {
                    (void) palloc(64);
                    RollbackAndReleaseCurrentSubTransaction();
                } else {
                    ReleaseCurrentSubTransaction();
                }
            }
        };
        StartTransactionCommand();
        levels(10);
        Tree before, after;
        walk(TopMemoryContext, before);
        auto next_id = [] {
            BeginInternalSubTransaction(nullptr);
            SubTransactionId id = GetCurrentSubTransactionId();
            ReleaseCurrentSubTransaction();
            return id;
        };
        SubTransactionId first = next_id();
        levels(1000000);
        EXPECT_EQ(next_id() - first, 1000000u + 333334u + 1000u * 24u + 1u);
        walk(TopMemoryContext, after);
        EXPECT_EQ(after.contexts, before.contexts);
        EXPECT_EQ(after.space, before.space);
        CommitTransactionCommand();
    });
}

// A hash index scan recorded for a level that holds nothing else: the level's end, committed or
// rolled back, forgets it with the level's owner.
TEST_F(Savepoints, AnOtherwiseEmptyLevelsEndForgetsItsHashScans)
{
    in_backend([] {
        StartTransactionCommand();
        RelationData index{};
        index.rd_id = 4242;
        HashScanState state{};
        state.hashso_bucket = 7;
        state.hashso_bucket_valid = true;
        IndexScanHandle scan{};
        scan.index_relation = &index;
        scan.am_state = &state;
        for (bool abort : {false, true}) {
            BeginInternalSubTransaction(nullptr);
            _hash_regscan(&scan);
            EXPECT_TRUE(_hash_has_active_scan(&index, 7));
            if (abort)
                RollbackAndReleaseCurrentSubTransaction();
            else
                ReleaseCurrentSubTransaction();
            EXPECT_FALSE(_hash_has_active_scan(&index, 7)) << (abort ? "rolled back" : "committed");
        }
        CommitTransactionCommand();
    });
}

TEST_F(Savepoints, CommitInsideSavepointsCommitsEverythingAndRollbackAbortsEverything)
{
    in_backend([] {
        begin();
        savepoint("a");
        TransactionId a = take_xid();
        savepoint("b");
        TransactionId b = take_xid();
        StartTransactionCommand();
        ASSERT_TRUE(EndTransactionBlock());
        EXPECT_STREQ(current_block(), "SUB COMMIT");
        CommitTransactionCommand();
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
        EXPECT_TRUE(TransactionIdDidCommit(a));
        EXPECT_TRUE(TransactionIdDidCommit(b));

        begin();
        TransactionId top = take_xid();
        savepoint("a");
        TransactionId c = take_xid();
        savepoint("b");
        statement([] { elog(ERROR, "fails inside b"); });
        EXPECT_STREQ(current_block(), "SUB ABORT");
        EXPECT_FALSE(commit()) << "COMMIT of a failed subtransaction rolls back";
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
        EXPECT_TRUE(TransactionIdDidAbort(top));
        EXPECT_TRUE(TransactionIdDidAbort(c));
    });
}

} // namespace
