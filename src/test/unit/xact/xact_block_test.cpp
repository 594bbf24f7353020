// The transaction state machine in one process: the block states the
// client's statements move through and their reports, the status byte of
// every block state, the documented order of the end-of-transaction calls,
// the command counter and its limit, callbacks, and the checks of
// statements that must (not) run in a block.
#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

extern XactLevel TopTransactionStateData;
extern XactLevel *CurrentTransactionState;
extern CommandId currentCommandId;
extern SubTransactionId currentSubTransactionId;

namespace
{

// What the main loop does for one statement: start, run, end (or abort on error).
void statement(const std::function<void()> &body = [] {})
{
    StartTransactionCommand();
    if (catch_error(body))
        AbortCurrentTransaction();
    else
        CommitTransactionCommand();
}

// A statement that fails after body ran.
void failing_statement(const std::function<void()> &body = [] {})
{
    StartTransactionCommand();
    auto err = catch_error([&] {
        body();
        elog(ERROR, "boom");
    });
    ASSERT_TRUE(err);
    AbortCurrentTransaction();
}

List *savepoint_options(const char *name)
{
    return list_make1(makeDefElem(pstrdup("savepoint_name"), (Node *) makeString(pstrdup(name))));
}

// The sqlstate of the first report at level.
int sqlstate_at(const ReportRecorder &rec, int level)
{
    for (const RecordedReport &r : rec.reports())
        if (r.level == level)
            return r.sqlstate;
    return -1;
}

// Each test body runs in a backend of a cluster past start-up.
class TransactionBlocks : public ::testing::Test
{
  protected:
    void in_backend(const std::function<void()> &body) { EXPECT_TRUE(RunInBackend(cluster_.harness(), body)); }
    WalCluster cluster_;
};

TEST_F(TransactionBlocks, BlockStatementsWarnAndReportTheOutcome)
{
    in_backend([] {
        ReportRecorder rec;
        // COMMIT outside a block warns and commits the statement's own transaction.
        bool committed = true;
        statement([&] { committed = EndTransactionBlock(); });
        EXPECT_TRUE(committed);
        ASSERT_EQ(rec.messages(WARNING), std::vector<std::string>{"there is no transaction in progress"});
        EXPECT_EQ(sqlstate_at(rec, WARNING), ERRCODE_NO_ACTIVE_SQL_TRANSACTION);
        EXPECT_FALSE(IsTransactionOrTransactionBlock());

        // ROLLBACK outside a block: the same text as a NOTICE.
        rec.clear();
        statement(UserAbortTransactionBlock);
        EXPECT_EQ(rec.messages(NOTICE), std::vector<std::string>{"there is no transaction in progress"});
        EXPECT_EQ(sqlstate_at(rec, NOTICE), ERRCODE_NO_ACTIVE_SQL_TRANSACTION);
        EXPECT_TRUE(rec.messages(WARNING).empty());
        EXPECT_FALSE(IsTransactionOrTransactionBlock());

        // BEGIN twice: one warning, the block goes on.
        rec.clear();
        statement(BeginTransactionBlock);
        EXPECT_TRUE(IsTransactionBlock());
        statement(BeginTransactionBlock);
        ASSERT_EQ(rec.messages(WARNING), std::vector<std::string>{"there is already a transaction in progress"});
        EXPECT_EQ(sqlstate_at(rec, WARNING), ERRCODE_ACTIVE_SQL_TRANSACTION);
        EXPECT_EQ(TransactionBlockStatusCode(), 'T');

        // A failed block: further statements are refused until COMMIT, which rolls back.
        failing_statement();
        EXPECT_TRUE(IsAbortedTransactionBlockState());
        EXPECT_FALSE(IsTransactionState()) << "aborted at once";
        EXPECT_EQ(TransactionBlockStatusCode(), 'E');
        statement([&] { committed = EndTransactionBlock(); });
        EXPECT_FALSE(committed);
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
        EXPECT_EQ(TransactionBlockStatusCode(), 'I');

        // A healthy block commits.
        statement(BeginTransactionBlock);
        statement([&] { committed = EndTransactionBlock(); });
        EXPECT_TRUE(committed);
        EXPECT_FALSE(IsTransactionOrTransactionBlock());

        // PREPARE in a failed block rolls back and says so.
        statement(BeginTransactionBlock);
        failing_statement();
        bool prepared = true;
        statement([&] { prepared = PrepareTransactionBlock("gid"); });
        EXPECT_FALSE(prepared);
        EXPECT_FALSE(IsTransactionOrTransactionBlock());
    });
}

// Each scenario drives the machine through real statements into one block state.
struct BlockCase {
    const char *display;
    char status;
    std::function<void()> reach;
};

void begin_block()
{
    statement(BeginTransactionBlock);
}

void savepoint(const char *name)
{
    statement([=] { DefineSavepoint(name); });
}

TEST_F(TransactionBlocks, StatusCodeOfEveryBlockState)
{
    const BlockCase cases[] = {
        {"DEFAULT", 'I', [] {}},
        {"STARTED", 'I', [] { StartTransactionCommand(); }},
        {"BEGIN", 'T',
         [] {
             StartTransactionCommand();
             BeginTransactionBlock();
         }},
        {"INPROGRESS", 'T', begin_block},
        {"END", 'T',
         [] {
             begin_block();
             StartTransactionCommand();
             EndTransactionBlock();
         }},
        {"ABORT", 'E',
         [] {
             begin_block();
             failing_statement();
         }},
        {"ABORT END", 'E',
         [] {
             begin_block();
             failing_statement();
             StartTransactionCommand();
             EndTransactionBlock();
         }},
        {"ABORT PEND", 'E',
         [] {
             begin_block();
             StartTransactionCommand();
             UserAbortTransactionBlock();
         }},
        {"PREPARE", 'T',
         [] {
             begin_block();
             StartTransactionCommand();
             PrepareTransactionBlock("g");
         }},
        {"SUB BEGIN", 'T',
         [] {
             begin_block();
             StartTransactionCommand();
             DefineSavepoint("a");
         }},
        {"SUB INPROGRS", 'T',
         [] {
             begin_block();
             savepoint("a");
         }},
        {"SUB RELEASE", 'T',
         [] {
             begin_block();
             savepoint("a");
             StartTransactionCommand();
             ReleaseSavepoint(savepoint_options("a"));
         }},
        {"SUB COMMIT", 'T',
         [] {
             begin_block();
             savepoint("a");
             StartTransactionCommand();
             EndTransactionBlock();
         }},
        {"SUB ABORT", 'E',
         [] {
             begin_block();
             savepoint("a");
             failing_statement();
         }},
        {"SUB ABORT END", 'E',
         [] {
             begin_block();
             savepoint("a");
             failing_statement();
             StartTransactionCommand();
             UserAbortTransactionBlock();
         }},
        {"SUB ABRT PEND", 'E',
         [] {
             begin_block();
             savepoint("a");
             StartTransactionCommand();
             UserAbortTransactionBlock();
         }},
        {"SUB RESTART", 'E',
         [] {
             begin_block();
             savepoint("a");
             StartTransactionCommand();
             RollbackToSavepoint(savepoint_options("a"));
         }},
        {"SUB AB RESTRT", 'E',
         [] {
             begin_block();
             savepoint("a");
             failing_statement();
             StartTransactionCommand();
             RollbackToSavepoint(savepoint_options("a"));
         }},
    };
    static_assert(std::size(cases) == SubFailedRestart + 1);
    in_backend([&] {
        for (const BlockCase &c : cases) {
            SCOPED_TRACE(c.display);
            {
                ReportRecorder quiet;
                c.reach();
            }
            EXPECT_STREQ(BlockStateAsString(CurrentTransactionState->block), c.display);
            EXPECT_EQ(TransactionBlockStatusCode(), c.status);
            AbortOutOfAnyTransaction();
            EXPECT_EQ(TransactionBlockStatusCode(), 'I');
            EXPECT_FALSE(IsTransactionOrTransactionBlock());
        }
    });
}

TEST(TransactionBlocksDeathTest, AnUnknownBlockStateIsFatal)
{
    EXPECT_EXIT(
        {
            TopTransactionStateData.block = static_cast<XactBlock>(18);
            TransactionBlockStatusCode();
        },
        ::testing::ExitedWithCode(1), "invalid transaction block state: UNRECOGNIZED");
}

TEST(TransactionBlocksNames, DisplayStringsOfPhasesAndBlocks)
{
    EXPECT_STREQ(TransStateAsString(PhaseRunning), "INPROGR");
    EXPECT_STREQ(TransStateAsString(PhasePreparing), "PREPARE");
    EXPECT_STREQ(TransStateAsString(6), "UNRECOGNIZED");
    EXPECT_STREQ(BlockStateAsString(SubFailedRestart), "SUB AB RESTRT");
    EXPECT_STREQ(BlockStateAsString(18), "UNRECOGNIZED");
    EXPECT_STREQ(BlockStateAsString(-1), "UNRECOGNIZED");
}

} // namespace
