// What a transaction does around its statements: the documented order of
// the end-of-transaction calls at commit and abort (top level and
// subtransaction), the command counter and its limit, callbacks, the
// transaction characteristics and timestamps, and the checks of statements
// that must (not) run inside a block.
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"
#include "utils/memutils.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Drives the transaction code inside a backend started by RunInBackend and compares what happens
// with exact expectations. Step order is seen through XactStepHook, which appends names to a
// shared vector while steps_of runs one call; errors come back through catch_error, and warnings
// or debug lines through a ReportRecorder. Limits too far away to reach by counting are approached
// by writing the transaction code's own variables, declared below, before making the last few real
// calls. Each test body ends the transactions it opens, so its checks start from a known level.
extern XactLevel TopTransactionStateData;
// The limit tests assign this and the subtransaction counter directly; reaching the limits by real
// calls would take about four billion of them.
extern CommandId currentCommandId;
extern SubTransactionId currentSubTransactionId;

namespace
{

using Steps = std::vector<std::string>;

// The hook passes nothing but the step's name, so its destination has to be at file level.
// steps_of empties it before each use.
Steps recorded;
void record_step(const char *step)
{
    recorded.emplace_back(step);
}

// The steps run by fn.
Steps steps_of(const std::function<void()> &fn)
{
    // Clearing first means a caller gets the steps of its own fn only, not those of an earlier
    // call.
    recorded.clear();
    // The hook is set just around fn, so transactions started as mere setup between two calls
    // leave no trace in the lists. fn is expected to return normally, since the hook is removed by
    // the line after it.
    XactStepHook = record_step;
    fn();
    XactStepHook = nullptr;
    // Returned by value: a caller's list stays as it was when a later call clears the shared one.
    return recorded;
}

class TransactionSteps : public ::testing::Test
{
  protected:
    // The result of RunInBackend is checked here, so a test body need not check it and a run
    // reported as failed still fails the test.
    void in_backend(const std::function<void()> &body) { EXPECT_TRUE(RunInBackend(cluster_.harness(), body)); }
    // googletest builds a new fixture object for each test, so counters and transaction ids
    // changed through one cluster do not carry over to the next test's cluster.
    WalCluster cluster_;
};

TEST_F(TransactionSteps, CommitAndAbortRunTheDocumentedSequence)
{
    in_backend([] {
        Steps start = steps_of(StartTransactionCommand);
        // Whole vectors are compared, here and below: a missing, additional or moved step fails
        // the test, not just a wrong pair.
        EXPECT_EQ(start, (Steps{"qxstat_report_xact_timestamp", "AtStart_GUC", "AtStart_Inval",
                                "AcceptInvalidationMessages", "AfterTriggerBeginXact"}));

        // The commit record before the proc array; invalidations before the locks go; the flush after them.
        Steps commit = steps_of(CommitTransactionCommand);
        // ResourceOwnerRelease appears three times under one name, so only position tells the
        // calls apart: the first comes before AtEOXact_Buffers, the other two after
        // AtEOXact_MultiXact. Callbacks run after ProcArrayEndTransaction, so at that point the
        // transaction has already left the proc array.
        EXPECT_EQ(commit, (Steps{"AfterTriggerFireDeferred",
                                 "PreCommit_Portals",
                                 "AfterTriggerEndXact",
                                 "PreCommit_on_commit_actions",
                                 "AtEOXact_LargeObject",
                                 "PreCommit_CheckForSerializationFailure",
                                 "PreCommit_Notify",
                                 "PreCommit_Inval",
                                 "AtEOXact_RelationMap",
                                 "RecordTransactionCommit",
                                 "ProcArrayEndTransaction",
                                 "CallXactCallbacks",
                                 "ResourceOwnerRelease",
                                 "AtEOXact_Buffers",
                                 "AtEOXact_RelationCache",
                                 "AtEOXact_Inval",
                                 "smgrDoPendingDeletes",
                                 "AtEOXact_MultiXact",
                                 "ResourceOwnerRelease",
                                 "ResourceOwnerRelease",
                                 "AtEOXact_CatCache",
                                 "AtCommit_Notify",
                                 "AtEOXact_GUC",
                                 "AtEOXact_SPI",
                                 "AtEOXact_on_commit_actions",
                                 "AtEOXact_Namespace",
                                 "AtEOXact_Files",
                                 "AtEOXact_ComboCid",
                                 "AtEOXact_HashTables",
                                 "AtEOXact_QxStat",
                                 "AtEOXact_Snapshot",
                                 "qxstat_report_xact_timestamp",
                                 "FinishCommitFlush",
                                 "FinishTopLevel"}));

        // Run outside steps_of, so the abort list below does not begin with the start steps.
        StartTransactionCommand();
        Steps abort = steps_of(AbortCurrentTransaction);
        // Abort first lets go of low-level locks and buffer state, because an error can strike
        // while they are held. It has no deferred triggers to fire and none of the PreCommit
        // steps, but the record still precedes ProcArrayEndTransaction. AtEOXact_Snapshot moves
        // too: at commit it comes before the timestamp report, here it belongs to cleanup and
        // comes last.
        EXPECT_EQ(abort, (Steps{"LWLockReleaseAll",
                                "AbortBufferIO",
                                "UnlockBuffers",
                                "LockErrorCleanup",
                                "AfterTriggerEndXact",
                                "AtAbort_Portals",
                                "AtEOXact_LargeObject",
                                "AtAbort_Notify",
                                "AtEOXact_RelationMap",
                                "RecordTransactionAbort",
                                "ProcArrayEndTransaction",
                                "CallXactCallbacks",
                                "ResourceOwnerRelease",
                                "AtEOXact_Buffers",
                                "AtEOXact_RelationCache",
                                "AtEOXact_Inval",
                                "smgrDoPendingDeletes",
                                "AtEOXact_MultiXact",
                                "ResourceOwnerRelease",
                                "ResourceOwnerRelease",
                                "AtEOXact_CatCache",
                                "AtEOXact_GUC",
                                "AtEOXact_SPI",
                                "AtEOXact_on_commit_actions",
                                "AtEOXact_Namespace",
                                "AtEOXact_Files",
                                "AtEOXact_ComboCid",
                                "AtEOXact_HashTables",
                                "AtEOXact_QxStat",
                                "qxstat_report_xact_timestamp",
                                /* cleanup */ "AtCleanup_Portals",
                                "AtEOXact_Snapshot"}));
        // Outside a block a single AbortCurrentTransaction does both abort and cleanup, so nothing
        // is left that would need a second call.
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
    });
}

TEST_F(TransactionSteps, SubtransactionCommitAndAbortRunTheDocumentedSequence)
{
    in_backend([] {
        StartTransactionCommand();
        (void) GetCurrentTransactionId();
        // The top level was given its xid beforehand, so assigning one is not mixed into the
        // recorded start of the subtransaction.
        Steps start = steps_of([] { BeginInternalSubTransaction("s"); });
        EXPECT_EQ(start,
                  (Steps{"AtSubStart_Inval", "AtSubStart_Notify", "AfterTriggerBeginSubXact", "CallSubXactCallbacks"}));
        (void) GetCurrentTransactionId();
        // The own xid lock goes before the level's other locks pass to the enclosing owner.
        Steps commit = steps_of(ReleaseCurrentSubTransaction);
        // The subtransaction took an xid just above, so it has a lock of its own for
        // XactLockTableDelete to release. No step records a commit: whether the work lasts is
        // decided by the enclosing transaction.
        EXPECT_EQ(commit, (Steps{"AfterTriggerEndSubXact",
                                 "AtSubCommit_Portals",
                                 "AtEOSubXact_LargeObject",
                                 "AtSubCommit_Notify",
                                 "CallSubXactCallbacks",
                                 "ResourceOwnerRelease",
                                 "AtEOSubXact_RelationCache",
                                 "AtEOSubXact_Inval",
                                 "AtSubCommit_smgr",
                                 "XactLockTableDelete",
                                 "ResourceOwnerRelease",
                                 "ResourceOwnerRelease",
                                 "AtEOXact_GUC",
                                 "AtEOSubXact_SPI",
                                 "AtEOSubXact_on_commit_actions",
                                 "AtEOSubXact_Namespace",
                                 "AtEOSubXact_Files",
                                 "AtEOSubXact_HashTables",
                                 "AtEOSubXact_QxStat",
                                 "AtSubCommit_Snapshot"}));

        // Unlike "s", this level is given no xid before it ends, and the abort list below has no
        // XactLockTableDelete.
        BeginInternalSubTransaction("t");
        Steps abort = steps_of(RollbackAndReleaseCurrentSubTransaction);
        // Unlike a subtransaction's commit, its abort has a record step, and that step runs before
        // the callbacks. The cleanup of portals follows in the same call, so the level is removed
        // when it returns.
        EXPECT_EQ(abort, (Steps{"LWLockReleaseAll",
                                "AbortBufferIO",
                                "UnlockBuffers",
                                "LockErrorCleanup",
                                "AfterTriggerEndSubXact",
                                "AtSubAbort_Portals",
                                "AtEOSubXact_LargeObject",
                                "AtSubAbort_Notify",
                                "RecordTransactionAbort",
                                "CallSubXactCallbacks",
                                "ResourceOwnerRelease",
                                "AtEOSubXact_RelationCache",
                                "AtEOSubXact_Inval",
                                "AtSubAbort_smgr",
                                "ResourceOwnerRelease",
                                "ResourceOwnerRelease",
                                "AtEOXact_GUC",
                                "AtEOSubXact_SPI",
                                "AtEOSubXact_on_commit_actions",
                                "AtEOSubXact_Namespace",
                                "AtEOSubXact_Files",
                                "AtEOSubXact_HashTables",
                                "AtEOSubXact_QxStat",
                                "AtSubAbort_Snapshot",
                                /* cleanup */ "AtSubCleanup_Portals"}));
        // Both subtransactions have been popped, which leaves the top level as the current one.
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
        AbortCurrentTransaction();
    });
}

TEST_F(TransactionSteps, CommandCounterAdvancesOnlyAfterAUsedCommandUpToItsLimit)
{
    in_backend([] {
        StartTransactionCommand();
        // Passing false only looks at the id; passing true also marks it as used, and that mark
        // decides whether the next increment does anything.
        EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId);
        CommandCounterIncrement();
        EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId) << "nothing used the command";
        // Marks command 0 as used, so the following increment moves the counter to 1.
        EXPECT_EQ(GetCurrentCommandId(true), FirstCommandId);
        CommandCounterIncrement();
        EXPECT_EQ(GetCurrentCommandId(false), 1u);
        CommandCounterIncrement();
        EXPECT_EQ(GetCurrentCommandId(false), 1u) << "the increment clears the mark";

        // The last id a command may get is one below InvalidCommandId.
        currentCommandId = InvalidCommandId - 2;
        (void) GetCurrentCommandId(true);
        // The id InvalidCommandId - 2 was marked as used, so this increment succeeds and yields
        // InvalidCommandId - 1.
        CommandCounterIncrement();
        // Asking with true matters: without the mark the next increment would do nothing and the
        // limit would not be met.
        EXPECT_EQ(GetCurrentCommandId(true), InvalidCommandId - 1);
        auto err = catch_error(CommandCounterIncrement);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
        EXPECT_EQ(err->message, "cannot have more than 2^32-1 commands in a transaction");
        // The failed increment leaves the counter on the last valid id, so InvalidCommandId is not
        // handed out as a command's id.
        EXPECT_EQ(GetCurrentCommandId(false), InvalidCommandId - 1);
        AbortCurrentTransaction();

        // A new transaction counts from the start again.
        StartTransactionCommand();
        EXPECT_EQ(GetCurrentCommandId(false), FirstCommandId);
        AbortCurrentTransaction();
    });
}

TEST_F(TransactionSteps, SubtransactionIdsStopAtTheirLimit)
{
    in_backend([] {
        StartTransactionCommand();
        // One below the largest 32-bit value: the next subtransaction gets 0xFFFFFFFF, and one
        // more would wrap round to 0.
        currentSubTransactionId = 0xFFFFFFFEu;
        BeginInternalSubTransaction("last");
        EXPECT_EQ(GetCurrentSubTransactionId(), 0xFFFFFFFFu);
        auto err = catch_error([] { BeginInternalSubTransaction("one too many"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
        EXPECT_EQ(err->message, "cannot have more than 2^32-1 subtransactions in a transaction");
        EXPECT_EQ(GetCurrentSubTransactionId(), 0xFFFFFFFFu) << "the stack is unchanged";
        // The top level and "last" are both still open; this call unwinds however many levels
        // there are.
        AbortOutOfAnyTransaction();
    });
}

TEST_F(TransactionSteps, PhaseWarningsOnlyForLevelsInTheWrongPhase)
{
    in_backend([] {
        // One recorder covers both halves of the test. The first half must leave no warning, so
        // the full comparison at the end sees only what the second half produced.
        ReportRecorder rec;
        StartTransactionCommand();
        BeginInternalSubTransaction(nullptr);
        ReleaseCurrentSubTransaction();
        BeginInternalSubTransaction(nullptr);
        RollbackAndReleaseCurrentSubTransaction();
        CommitTransactionCommand();
        StartTransactionCommand();
        AbortCurrentTransaction();
        EXPECT_TRUE(rec.messages(WARNING).empty()) << "every level was in its expected phase";

        // A savepoint whose level never started is aborted from its idle phase.
        StartTransactionCommand();
        BeginTransactionBlock();
        // Ends the BEGIN statement, not the transaction: the block stays open for the next
        // StartTransactionCommand.
        CommitTransactionCommand();
        StartTransactionCommand();
        // Only pushes the new level. The CommitTransactionCommand that would start it is left out
        // on purpose, so the level is still in its DEFAULT state when the abort reaches it.
        DefineSavepoint("never started");
        AbortOutOfAnyTransaction();
        EXPECT_EQ(rec.messages(WARNING), std::vector<std::string>{"AbortSubTransaction while in DEFAULT state"});
    });
}

TEST_F(TransactionSteps, TheDebugDisplayShowsEveryLevel)
{
    in_backend([] {
        StartTransactionCommand();
        TransactionId top = GetCurrentTransactionId();
        // Each round commits one subtransaction that has an xid, which gives the top level the
        // children top + 1 and top + 2. The rounds also use up subtransaction ids 2 and 3, so "sp"
        // gets 4.
        for (int i = 0; i < 2; i++) {
            BeginInternalSubTransaction(nullptr);
            (void) GetCurrentTransactionId();
            ReleaseCurrentSubTransaction();
        }
        (void) GetCurrentCommandId(true);
        // Created only now, so that the displays of the two earlier subtransactions are not among
        // the recorded lines.
        ReportRecorder rec; /* records DEBUG3 too, which turns the display on */
        BeginInternalSubTransaction("sp");
        std::vector<std::string> lines = rec.messages(DEBUG3);
        // One heading and one line for each of the two levels, outermost first.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "StartSubTransaction");
        EXPECT_EQ(lines[1],
                  "name: unnamed; blockState:       STARTED; state: INPROGR, xid/subid/cid: " + std::to_string(top) +
                      "/1/0 (used), nestlvl: 1, children: " + std::to_string(top + 1) + " " + std::to_string(top + 2));
        // No xid has been assigned to this level, hence the 0. The command id and its "used" mark
        // show the same values as at the top level, since the counter is not restarted for a
        // subtransaction.
        EXPECT_EQ(lines[2], "name: sp; blockState:     SUB BEGIN; state: INPROGR, xid/subid/cid: 0/4/0 (used), "
                            "nestlvl: 2, children: ");
        AbortOutOfAnyTransaction();
    });
}

TEST_F(TransactionSteps, CommittedChildrenStopAtTheirLimit)
{
    in_backend([] {
        StartTransactionCommand();
        (void) GetCurrentTransactionId();
        // The xid taken by this level is what its commit must add to the parent's children, one
        // more than the limit allows.
        BeginInternalSubTransaction(nullptr);
        (void) GetCurrentTransactionId();
        // The top level already holds the most committed children there may be.
        TransactionId *saved = TopTransactionStateData.committedChildren;
        // A tiny array stands behind a huge claimed count, so the limit has to be noticed before
        // any element at that count is touched.
        TopTransactionStateData.committedChildren =
            static_cast<TransactionId *>(MemoryContextAlloc(TopTransactionContext, 16));
        TopTransactionStateData.committedChildCount = 268435455;
        // Capacity equals count, so there is no room left and the release must try to grow the
        // array, which is where the limit is checked.
        TopTransactionStateData.committedChildCapacity = 268435455;
        auto err = catch_error(ReleaseCurrentSubTransaction);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
        EXPECT_EQ(err->message, "maximum number of committed subtransactions (268435455) exceeded");
        // The real array and a count of 0 go back before the abort; otherwise it could follow the
        // false count far past the 16 bytes. Zero is right because no subtransaction has committed
        // here.
        TopTransactionStateData.committedChildren = saved;
        TopTransactionStateData.committedChildCount = 0;
        TopTransactionStateData.committedChildCapacity = 0;
        // Takes whatever the abort reports after a release that stopped partway; nothing here
        // depends on those messages.
        ReportRecorder quiet;
        AbortOutOfAnyTransaction();
    });
}

// One log is handed to all three callbacks through arg, so the order between them shows as well as
// the order within each.
struct CallbackLog {
    std::vector<std::string> events;
};

void xact_callback_a(XactCallbackEvent event, void *arg)
{
    // The letter names the callback and the number is the event's enum value, as in "a0".
    static_cast<CallbackLog *>(arg)->events.push_back("a" + std::to_string(event));
}

void xact_callback_b(XactCallbackEvent event, void *arg)
{
    static_cast<CallbackLog *>(arg)->events.push_back("b" + std::to_string(event));
}

void subxact_callback(SubXactCallbackEvent event, SubTransactionId mySubid, SubTransactionId parentSubid, void *arg)
{
    // Gives event, own id and parent id: "s0:2/1" is event 0 for subtransaction 2 under level 1.
    static_cast<CallbackLog *>(arg)->events.push_back("s" + std::to_string(event) + ":" + std::to_string(mySubid) +
                                                      "/" + std::to_string(parentSubid));
}

TEST_F(TransactionSteps, CallbacksRunNewestFirstOncePerEvent)
{
    in_backend([] {
        CallbackLog log;
        RegisterXactCallback(xact_callback_a, &log);
        RegisterXactCallback(xact_callback_b, &log);
        RegisterSubXactCallback(subxact_callback, &log);
        // Function and argument must both match. These two calls remove nothing, as the events of
        // "a" and "s" further down prove.
        UnregisterXactCallback(xact_callback_a, nullptr); // never registered with that argument
        UnregisterSubXactCallback(subxact_callback, nullptr);
        StartTransactionCommand();
        BeginInternalSubTransaction(nullptr);
        ReleaseCurrentSubTransaction();
        BeginInternalSubTransaction(nullptr);
        RollbackAndReleaseCurrentSubTransaction();
        CommitTransactionCommand();
        StartTransactionCommand();
        AbortCurrentTransaction();
        // Subtransaction 2 starts (s0) and commits (s1), 3 starts and aborts (s2), then the top
        // level commits (0) and the next transaction aborts (1). "b" was registered after "a" and
        // so runs first. The start of a top-level transaction calls no callback.
        EXPECT_EQ(log.events,
                  (std::vector<std::string>{"s0:2/1", "s1:2/1", "s0:3/1", "s2:3/1", "b0", "a0", "b1", "a1"}));

        log.events.clear();
        // With the argument used at registration the removal takes effect, leaving only "a" to
        // report the next commit.
        UnregisterXactCallback(xact_callback_b, &log);
        UnregisterSubXactCallback(subxact_callback, &log);
        StartTransactionCommand();
        CommitTransactionCommand();
        EXPECT_EQ(log.events, std::vector<std::string>{"a0"});
        // The log is a local variable, so no registration may keep a pointer to it once this body
        // returns.
        UnregisterXactCallback(xact_callback_a, &log);
    });
}

TEST_F(TransactionSteps, CharacteristicsAndTimestampsAreFixedAtTheStart)
{
    in_backend([] {
        DefaultXactIsoLevel = XACT_REPEATABLE_READ;
        DefaultXactReadOnly = true;
        DefaultXactDeferrable = true;
        // Deliberately different from the default, so the check below shows that starting a
        // transaction overwrites the current value.
        XactIsoLevel = XACT_READ_COMMITTED;
        // Must come before StartTransactionCommand, which takes the transaction's start time from
        // the statement's.
        SetCurrentStatementStartTimestamp();
        TimestampMicros statement_start = GetCurrentStatementStartTimestamp();
        StartTransactionCommand();
        EXPECT_EQ(XactIsoLevel, XACT_REPEATABLE_READ);
        EXPECT_TRUE(XactReadOnly);
        EXPECT_TRUE(XactDeferrable);
        EXPECT_FALSE(TransactionStartedDuringRecovery());
        EXPECT_EQ(GetCurrentTransactionStartTimestamp(), statement_start) << "now() is the first statement's arrival";
        TimestampMicros before = GetCurrentTimestamp();
        EXPECT_GE(GetCurrentTransactionStopTimestamp(), before) << "not stamped yet: the current time";
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
        EXPECT_EQ(GetCurrentSubTransactionId(), TopSubTransactionId);

        // Inside a subtransaction the read-only setting is restored at its end.
        BeginInternalSubTransaction(nullptr);
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 2);
        // Assigned directly, without the checks a SET would make, to show that the end of the
        // subtransaction brings back the value from its beginning.
        XactReadOnly = false;
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_TRUE(XactReadOnly);
        CommitTransactionCommand();
        // Level 0 means that there is no transaction at all; the top level counts as 1.
        EXPECT_EQ(GetCurrentTransactionNestLevel(), 0);
        EXPECT_FALSE(IsTransactionState());
    });
}

// now() is the arrival of the statement that began the transaction, for
// every transaction that statement runs; before any statement has arrived
// (as in bootstrap) it is unset, not the clock.
TEST_F(TransactionSteps, StartTimestampIsTheStatementsNeverTheClock)
{
    in_backend([] {
        // A precondition for the zero expected below: it holds only while nothing in this backend
        // has called SetCurrentStatementStartTimestamp.
        ASSERT_EQ(GetCurrentStatementStartTimestamp(), 0) << "no statement has arrived in this process";
        StartTransactionCommand();
        EXPECT_EQ(GetCurrentTransactionStartTimestamp(), 0);
        CommitTransactionCommand();

        SetCurrentStatementStartTimestamp();
        TimestampMicros statement_start = GetCurrentStatementStartTimestamp();
        for (int i = 0; i < 2; i++) {
            // Waits until the clock has moved on. Otherwise a start time read from the clock could
            // equal the statement's by chance and the check would prove nothing.
            while (GetCurrentTimestamp() == statement_start) {
            }
            StartTransactionCommand();
            EXPECT_EQ(GetCurrentTransactionStartTimestamp(), statement_start) << "transaction " << i;
            CommitTransactionCommand();
        }
    });
}

// SET TRANSACTION: the characteristics may change only before the transaction's first query, at its top level.
std::string set_transaction(const char *name, const char *value)
{
    // The ERROR level turns a refusal into an error that catch_error can return.
    auto err = catch_error(
        [&] { (void) set_config_option(name, value, QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, ERROR); });
    // Puts the outcome in one string: SQLSTATE, message and, if there is one, " / " and the hint;
    // "ok" if nothing was raised.
    return err ? err->sqlstate_text() + " " + err->message + (err->hint.empty() ? "" : " / " + err->hint) : "ok";
}

TEST_F(TransactionSteps, TransactionCharacteristicsChangeOnlyBeforeTheFirstQuery)
{
    in_backend([] {
        // Has to come first, since set_transaction looks the settings up by name.
        InitializeGUCOptions();
        // The transaction starts read-only, so switching to read-write is a real change, and that
        // is the direction with restrictions.
        DefaultXactReadOnly = true;
        StartTransactionCommand();
        EXPECT_EQ(set_transaction("transaction_isolation", "repeatable read"), "ok");
        EXPECT_EQ(XactIsoLevel, XACT_REPEATABLE_READ);
        EXPECT_EQ(set_transaction("transaction_deferrable", "on"), "ok");
        BeginInternalSubTransaction(nullptr);
        EXPECT_EQ(set_transaction("transaction_read_only", "off"),
                  "25001 cannot set transaction read-write mode inside a read-only transaction");
        EXPECT_EQ(set_transaction("transaction_isolation", "serializable"),
                  "25001 SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
        EXPECT_EQ(set_transaction("transaction_deferrable", "off"),
                  "25001 SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
        EXPECT_EQ(set_transaction("transaction_isolation", "repeatable read"), "ok") << "no change is no refusal";
        RollbackAndReleaseCurrentSubTransaction();
        // Back at the top level and before any snapshot, the same change that was refused in the
        // subtransaction goes through.
        EXPECT_EQ(set_transaction("transaction_read_only", "off"), "ok");
        EXPECT_FALSE(XactReadOnly);
        (void) GetTransactionSnapshot();
        // The snapshot taken just above counts as the first query; no statement has to be run for
        // the limit to apply.
        EXPECT_EQ(set_transaction("transaction_isolation", "read committed"),
                  "25001 SET TRANSACTION ISOLATION LEVEL must be called before any query");
        EXPECT_EQ(set_transaction("transaction_deferrable", "off"),
                  "25001 SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
        EXPECT_EQ(set_transaction("transaction_read_only", "on"), "ok") << "read-only may always be chosen";
        // Read-only was chosen again one step earlier, so this is a true change and not the
        // harmless repetition of the current value.
        EXPECT_EQ(set_transaction("transaction_read_only", "off"),
                  "25001 transaction read-write mode must be set before any query");
        AbortCurrentTransaction();
        DefaultXactReadOnly = false;
    });
}

// A plain TEST, since the fixture would bring in a cluster with its WAL.
TEST(TransactionsDuringRecovery, AreReadOnlyAndNeverSerializable)
{
    ProcHarness harness; /* without a cluster's WAL: recovery has not ended */
    EXPECT_TRUE(RunInBackend(harness, [] {
        InitializeGUCOptions();
        StartTransactionCommand();
        EXPECT_TRUE(TransactionStartedDuringRecovery());
        // Nothing in this test asks for read-only; starting during recovery is enough to impose
        // it.
        EXPECT_TRUE(XactReadOnly);
        // The state is 0A000 here, not the 25001 of the cases above: the refusal comes from
        // recovery, not from the moment or level at which the setting is changed.
        EXPECT_EQ(set_transaction("transaction_read_only", "off"),
                  "0A000 cannot set transaction read-write mode during recovery");
        EXPECT_EQ(set_transaction("transaction_isolation", "serializable"),
                  "0A000 cannot use serializable mode in a hot standby / You can use REPEATABLE READ instead.");
        EXPECT_EQ(set_transaction("transaction_isolation", "repeatable read"), "ok");
        BeginInternalSubTransaction(nullptr);
        // The flag is kept per level and is false for the new one although recovery goes on. Code
        // that needs the answer for the transaction must not ask from inside a subtransaction.
        EXPECT_FALSE(TransactionStartedDuringRecovery()) << "the subtransaction level's own flag";
        AbortOutOfAnyTransaction();
    }));
}

TEST_F(TransactionSteps, StableXidStaysForTheWholeTransaction)
{
    in_backend([] {
        StartTransactionCommand();
        // Reads the next xid without taking it. With no xid assigned yet, the stable value is this
        // one.
        TransactionId next = ReadNewTransactionId();
        EXPECT_EQ(GetStableLatestTransactionId(), next);
        TransactionId own = GetCurrentTransactionId();
        EXPECT_EQ(own, next);
        // Moves the shared counter as if five other transactions had taken ids. A fresh reading
        // would now give next + 6, so getting next shows that the first answer was kept.
        ShmemVariableCache->xidCounter += 5;
        EXPECT_EQ(GetStableLatestTransactionId(), next) << "the same value after the xid was taken";
        CommitTransactionCommand();
        StartTransactionCommand();
        EXPECT_EQ(GetStableLatestTransactionId(), ReadNewTransactionId()) << "a new local transaction asks again";
        CommitTransactionCommand();
    });
}

// Statements that must not, or must, run in a block.
struct ChainCase {
    const char *where;
    // Leaves its transaction open in the state to be checked; the loop ends it after the checks.
    std::function<void()> enter;
    // Handed to all three checks; false stands for a call that does not come directly from the
    // client, as from a function.
    bool isTopLevel;
    const char *prevent_error; // null: allowed
    const char *require_error; // null: allowed
    // Expected from IsInTransactionChain: true in just those cases where prevent_error is set and
    // require_error is null.
    bool in_chain;
};

TEST_F(TransactionSteps, TransactionChainChecks)
{
    // The first two cases enter the same state and differ only in isTopLevel, which alone turns a
    // refusal by one check into a refusal by the other.
    const ChainCase cases[] = {
        {"single statement", [] { StartTransactionCommand(); }, true, nullptr,
         "VACUUM can only be used in transaction blocks", false},
        {"from a function", [] { StartTransactionCommand(); }, false,
         "VACUUM cannot be executed from a function or multi-command string", nullptr, true},
        {"in a block",
         [] {
             // BEGIN takes a full start and commit of its own statement; the second start then
             // stands for the next statement inside the block.
             StartTransactionCommand();
             BeginTransactionBlock();
             CommitTransactionCommand();
             StartTransactionCommand();
         },
         true, "VACUUM cannot run inside a transaction block", nullptr, true},
        {"in an internal subtransaction",
         [] {
             StartTransactionCommand();
             BeginInternalSubTransaction(nullptr);
         },
         true, "VACUUM cannot run inside a transaction block", nullptr, true}, /* a subtransaction is a block state */
    };
    in_backend([&] {
        for (const ChainCase &c : cases) {
            SCOPED_TRACE(c.where);
            c.enter();
            // "VACUUM" is only the name put into the message; nothing is vacuumed. Errors are
            // caught, so all three checks run in the state that enter set up.
            auto prevented = catch_error([&] { PreventTransactionChain(c.isTopLevel, "VACUUM"); });
            if (c.prevent_error) {
                ASSERT_TRUE(prevented);
                EXPECT_EQ(prevented->message, c.prevent_error);
                EXPECT_EQ(prevented->sqlstate, ERRCODE_ACTIVE_SQL_TRANSACTION);
            } else {
                EXPECT_FALSE(prevented);
            }
            auto required = catch_error([&] { RequireTransactionChain(c.isTopLevel, "VACUUM"); });
            if (c.require_error) {
                ASSERT_TRUE(required);
                EXPECT_EQ(required->message, c.require_error);
                EXPECT_EQ(required->sqlstate, ERRCODE_NO_ACTIVE_SQL_TRANSACTION);
            } else {
                EXPECT_FALSE(required);
            }
            EXPECT_EQ(IsInTransactionChain(c.isTopLevel), c.in_chain);
            // Ends each of the prepared states, a block or an open subtransaction included, so the
            // next case starts outside any transaction.
            AbortOutOfAnyTransaction();
        }
    });
}

} // namespace
