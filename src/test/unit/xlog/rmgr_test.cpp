// The resource-manager table: one row per id with its name and routines,
// the reader's refusal of an id past the table, and the placeholder rows of
// managers whose replay is not built yet.
#include "corvex.h"

#include "access/clog.h"
#include "access/gin.h"
#include "access/gist_private.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/spgist.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "commands/dbcommands.h"
#include "commands/sequence.h"
#include "commands/tablespace.h"
#include "lib/stringinfo.h"
#include "storage/standby.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/relmapper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <string>

namespace {

struct ExpectedRow {
    RmgrId id;
    const char *name;
    decltype(RmgrData::rm_redo) redo;
    decltype(RmgrData::rm_desc) desc;
    decltype(RmgrData::rm_startup) startup;
    decltype(RmgrData::rm_cleanup) cleanup;
    decltype(RmgrData::rm_safe_restartpoint) safe_restartpoint;
    const char *redo_name; // routine named by the PANIC of a placeholder replay; null for built rows
};

const ExpectedRow kRows[] = {
    {RM_XLOG_ID, "XLOG", xlog_redo, xlog_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_XACT_ID, "Transaction", xact_redo, xact_desc, nullptr, nullptr, nullptr, nullptr},
    // The end of recovery removes what creations of unfinished transactions made.
    {RM_SMGR_ID, "Storage", smgr_redo, smgr_desc, nullptr, RemoveUncommittedCreations, nullptr, nullptr},
    {RM_CLOG_ID, "CLOG", clog_redo, clog_desc, nullptr, nullptr, nullptr, nullptr},
    // ... and the database directories they copied.
    {RM_DBASE_ID, "Database", dbase_redo, dbase_desc, nullptr, dbase_xlog_cleanup, nullptr, nullptr},
    {RM_TBLSPC_ID, "Tablespace", tblspc_redo, tblspc_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_MULTIXACT_ID, "MultiXact", multixact_redo, multixact_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_RELMAP_ID, "RelMap", relmap_redo, relmap_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_STANDBY_ID, "Standby", standby_redo, standby_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_HEAP2_ID, "Heap2", heap2_redo, heap2_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_HEAP_ID, "Heap", heap_redo, heap_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_BTREE_ID, "Btree", btree_redo, btree_desc, btree_xlog_startup, btree_xlog_cleanup, btree_safe_restartpoint,
     nullptr},
    {RM_HASH_ID, "Hash", hash_redo, hash_desc, hash_xlog_startup, nullptr, nullptr, "hash_redo"},
    {RM_GIN_ID, "Gin", gin_redo, gin_desc, gin_xlog_startup, gin_xlog_cleanup, gin_safe_restartpoint, nullptr},
    {RM_GIST_ID, "Gist", gist_redo, gist_desc, gist_xlog_startup, gist_xlog_cleanup, nullptr, nullptr},
    {RM_SEQ_ID, "Sequence", seq_redo, seq_desc, nullptr, nullptr, nullptr, nullptr},
    {RM_SPGIST_ID, "SPGist", spg_redo, spg_desc, spg_xlog_startup, spg_xlog_cleanup, nullptr, nullptr},
};

TEST(RmgrTable, EveryIdHasItsDocumentedRow)
{
    ASSERT_EQ(std::size(kRows), RmgrTable.size());
    ASSERT_EQ(RmgrTable.size(), size_t(RM_MAX_ID) + 1);
    for (size_t i = 0; i < std::size(kRows); i++) {
        const ExpectedRow &want = kRows[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(want.id, i);
        const RmgrData &row = RmgrTable[want.id];
        ASSERT_NE(row.rm_name, nullptr);
        EXPECT_STREQ(row.rm_name, want.name);
        EXPECT_EQ(row.rm_redo, want.redo);
        EXPECT_EQ(row.rm_desc, want.desc);
        EXPECT_EQ(row.rm_startup, want.startup);
        EXPECT_EQ(row.rm_cleanup, want.cleanup);
        EXPECT_EQ(row.rm_safe_restartpoint, want.safe_restartpoint);
    }
}

TEST(RmgrTable, ReaderAcceptsTheHighestIdAndRefusesOnePast)
{
    const XLogRecPtr pos = {0, 0x1000020};
    ReportRecorder recorder;
    for (uint32 rmid : {uint32(RM_XLOG_ID), uint32(RM_MAX_ID)}) {
        EXPECT_TRUE(RmgrIdIsValid(rmid)) << rmid;
        EXPECT_TRUE(CheckRecordRmgrId(rmid, pos, LOG)) << rmid;
    }
    EXPECT_TRUE(recorder.reports().empty());

    for (uint32 rmid : {uint32(RM_MAX_ID) + 1, 255u}) {
        recorder.clear();
        EXPECT_FALSE(RmgrIdIsValid(rmid)) << rmid;
        EXPECT_FALSE(CheckRecordRmgrId(rmid, pos, LOG)) << rmid;
        EXPECT_EQ(recorder.messages(LOG),
                  std::vector<std::string>{"invalid resource manager ID " + std::to_string(rmid) + " at 0/1000020"});
    }
}

TEST(RmgrTable, RefusalAtErrorLevelUnwinds)
{
    auto err = catch_error([] { CheckRecordRmgrId(17, XLogRecPtr{1, 0x2A0}, ERROR); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->level, ERROR);
    EXPECT_EQ(err->message, "invalid resource manager ID 17 at 1/2A0");
}

// Until a manager's owner builds its replay, replaying one of its records
// must stop the server rather than skip the change; hash indexes write no
// records at all, so theirs always does.
TEST(RmgrTableDeathTest, PlaceholderReplayPanicsNamingTheRoutine)
{
    XLogRecordHeader record;
    memset(&record, 0, sizeof(record));
    record.xl_tot_len = SizeOfXLogRecord;
    for (const ExpectedRow &want : kRows) {
        if (want.redo_name == nullptr)
            continue;
        SCOPED_TRACE(want.name);
        record.xl_rmid = want.id;
        std::string expected = std::string("PANIC:  ") + want.redo_name + ": ";
        EXPECT_EXIT(RmgrTable[want.id].rm_redo(XLogRecPtr{0, 0x1000080}, &record),
                    ::testing::KilledBySignal(SIGABRT), expected);
    }
}

TEST(RmgrTable, PlaceholderDescriptionsAppendNothing)
{
    char data[8] = {};
    for (const ExpectedRow &want : kRows) {
        if (want.redo_name == nullptr)
            continue;
        SCOPED_TRACE(want.name);
        StringInfoData buf;
        initStringInfo(&buf);
        appendStringInfoString(&buf, "context: ");
        for (uint8 info : {uint8(0x00), uint8(0x10), uint8(0xF0)})
            RmgrTable[want.id].rm_desc(&buf, info, data);
        EXPECT_STREQ(buf.data, "context: ");
        EXPECT_EQ(buf.len, 9);
        pfree(buf.data);
    }
}

// With nothing replayed between start-up and clean-up, no manager holds
// half-done state, so every restartpoint test allows a restartpoint.
TEST(RmgrTable, RestartpointAllowedAfterAnEmptyReplay)
{
    // Start-up routines may write under the data directory (the hash crash generation).
    ScratchDir data_dir;
    ChangeDir in_data_dir(data_dir.path());
    std::filesystem::create_directory(data_dir / "global");
    for (const RmgrData &row : RmgrTable)
        if (row.rm_startup != nullptr)
            row.rm_startup();
    for (const RmgrData &row : RmgrTable) {
        if (row.rm_safe_restartpoint != nullptr) {
            EXPECT_TRUE(row.rm_safe_restartpoint()) << row.rm_name;
        }
    }
    for (const RmgrData &row : RmgrTable)
        if (row.rm_cleanup != nullptr)
            row.rm_cleanup();
}

// A sequence record names the file it rewrites; another info value is unknown.
TEST(RmgrTable, SequenceRecordDescriptionNamesTheFile)
{
    const uint32 node[3] = {1663, 16384, 24576};
    char data[sizeof(node)];
    memcpy(data, node, sizeof(node));
    StringInfoData buf;
    initStringInfo(&buf);
    seq_desc(&buf, 0x00, data);
    EXPECT_STREQ(buf.data, "log: rel 1663/16384/24576");
    resetStringInfo(&buf);
    /* The low four bits belong to the full-page images, not to the record kind. */
    seq_desc(&buf, 0x08, data);
    EXPECT_STREQ(buf.data, "log: rel 1663/16384/24576");
    resetStringInfo(&buf);
    seq_desc(&buf, 0x10, data);
    EXPECT_STREQ(buf.data, "UNKNOWN");
    pfree(buf.data);
}

} // namespace
