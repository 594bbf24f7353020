// Relation files tied to transactions: a created relation's files go when
// its (sub)transaction aborts, a dropped relation's files when its
// transaction commits; truncation with its WAL record, and the replay and
// description of both Storage records.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xact.h"
#include "access/xlogutils.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "support/buffer_relation.h"
#include "support/wal_records.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/rel.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

RelFileNode node(Oid relNode)
{
    return RelFileNode{DEFAULTTABLESPACE_OID, 1, relNode};
}

/*
 * The fork holds data. A removed permanent main fork keeps its name, empty,
 * until the next checkpoint, so that the file node is not reused before it.
 */
bool file_exists(RelFileNode rnode, ForkNumber fork = MAIN_FORKNUM, int backend = -1)
{
    std::string path = relpathbackend(rnode, backend, fork);
    return fs::exists(path) && fs::file_size(path) > 0;
}

/* Gives the fork one block, so that a kept file is told from an emptied one. */
void fill(RelFileNode rnode, ForkNumber fork = MAIN_FORKNUM, int backend = -1)
{
    SMgrRelation srel = smgropen(rnode, backend);
    if (!smgrexists(srel, fork))
        smgrcreate(srel, fork, false);
    static char block[BLCKSZ];
    smgrextend(srel, fork, smgrnblocks(srel, fork), block, true);
}

void create(RelFileNode rnode, char persistence)
{
    RelationCreateStorage(rnode, persistence);
    fill(rnode, MAIN_FORKNUM, persistence == 't' ? MyBackendId : -1);
}

/* A transaction with an xid, as one that writes catalog rows has. */
void begin()
{
    StartTransactionCommand();
    (void) GetCurrentTransactionId();
}

std::set<Oid> pending(bool forCommit)
{
    RelFileNode *rels;
    int n = smgrGetPendingDeletes(forCommit, &rels);
    std::set<Oid> out;
    for (int i = 0; i < n; i++)
        out.insert(rels[i].relNode);
    if (n == 0) {
        EXPECT_EQ(rels, nullptr);
    }
    return out;
}

class StorageTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body)
    {
        ASSERT_TRUE(RunInBackend(cluster_.harness(), [&] {
            MyDatabaseId = 1;
            EnsureFileAccess();
            fs::create_directories("base/1");
            body();
            AbortOutOfAnyTransaction();
        }));
    }
    WalCluster cluster_;
};

TEST_F(StorageTest, CreatedFilesGoAtAbortAndStayAtCommit)
{
    in_backend([] {
        begin();
        create(node(70001), 'p');
        EXPECT_TRUE(file_exists(node(70001)));
        EXPECT_EQ(pending(false), std::set<Oid>{70001});
        EXPECT_TRUE(pending(true).empty());
        AbortCurrentTransaction();
        EXPECT_FALSE(file_exists(node(70001)));

        begin();
        create(node(70002), 'p');
        CommitTransactionCommand();
        EXPECT_TRUE(file_exists(node(70002)));

        /* The commit forgot the entry: a later abort leaves the file alone. */
        begin();
        AbortCurrentTransaction();
        EXPECT_TRUE(file_exists(node(70002)));

        /* The creation is logged for permanent relations only. */
        std::vector<ReadBackRecord> records = read_back_records(RM_SMGR_ID);
        ASSERT_EQ(records.size(), 2u);
        for (size_t i = 0; i < records.size(); i++) {
            EXPECT_EQ(records[i].header()->xl_info & 0xF0, XLOG_SMGR_CREATE);
            EXPECT_EQ(records[i].header()->xl_len, 16u);
            xl_smgr_create rec;
            memcpy(&rec, records[i].body(), sizeof(rec));
            EXPECT_EQ(rec.rnode.relNode, i == 0 ? 70001u : 70002u);
            EXPECT_EQ(rec.forkNum, MAIN_FORKNUM);
        }

        begin();
        create(node(70003), 'u');
        create(node(70004), 't');
        EXPECT_TRUE(file_exists(node(70004), MAIN_FORKNUM, MyBackendId));
        /* Temporary relations are never listed for the abort record, but their files still go. */
        EXPECT_EQ(pending(false), std::set<Oid>{70003});
        AbortCurrentTransaction();
        EXPECT_FALSE(file_exists(node(70003)));
        EXPECT_FALSE(file_exists(node(70004), MAIN_FORKNUM, MyBackendId));
        EXPECT_EQ(read_back_records(RM_SMGR_ID).size(), 2u);

        begin();
        auto err = catch_error([] { RelationCreateStorage(node(70005), 'x'); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "invalid relpersistence: x");
        AbortCurrentTransaction();
    });
}

TEST_F(StorageTest, DroppedFilesGoWithEveryForkAtCommitOnly)
{
    in_backend([] {
        RelFileNode rnode = node(70010);
        SMgrRelation srel = smgropen(rnode, -1);
        for (ForkNumber fork : {MAIN_FORKNUM, FSM_FORKNUM, VISIBILITYMAP_FORKNUM, INIT_FORKNUM})
            fill(rnode, fork);
        (void) srel;

        begin();
        Relation rel = CreateFakeRelcacheEntry(rnode);
        RelationOpenSmgr(rel);
        RelationDropStorage(rel);
        /* The descriptor's handle is closed; nothing is removed yet. */
        EXPECT_EQ(rel->rd_smgr, nullptr);
        EXPECT_TRUE(file_exists(rnode));
        EXPECT_EQ(pending(true), std::set<Oid>{70010});
        AbortCurrentTransaction();
        for (ForkNumber fork : {MAIN_FORKNUM, FSM_FORKNUM, VISIBILITYMAP_FORKNUM, INIT_FORKNUM})
            EXPECT_TRUE(file_exists(rnode, fork)) << fork;

        begin();
        rel = CreateFakeRelcacheEntry(rnode);
        RelationDropStorage(rel);
        CommitTransactionCommand();
        for (ForkNumber fork : {MAIN_FORKNUM, FSM_FORKNUM, VISIBILITYMAP_FORKNUM, INIT_FORKNUM})
            EXPECT_FALSE(file_exists(rnode, fork)) << fork;
    });
}

TEST_F(StorageTest, SubtransactionsOwnTheirEntriesUntilTheyEnd)
{
    in_backend([] {
        begin();
        create(node(70020), 'p');
        BeginInternalSubTransaction(nullptr);
        create(node(70021), 'p');
        /* Only this level and deeper are listed for the subtransaction's own records. */
        EXPECT_EQ(pending(false), std::set<Oid>{70021});
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_FALSE(file_exists(node(70021)));
        EXPECT_TRUE(file_exists(node(70020)));
        EXPECT_EQ(pending(false), std::set<Oid>{70020});

        BeginInternalSubTransaction(nullptr);
        create(node(70022), 'p');
        ReleaseCurrentSubTransaction();
        /* Handed to the parent: the top level lists and removes it. */
        EXPECT_EQ(pending(false), (std::set<Oid>{70020, 70022}));
        EXPECT_TRUE(file_exists(node(70022)));
        /* A sibling subtransaction at the same depth that rolls back leaves the parent's file alone. */
        BeginInternalSubTransaction(nullptr);
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_TRUE(file_exists(node(70022)));
        AbortCurrentTransaction();
        EXPECT_FALSE(file_exists(node(70020)));
        EXPECT_FALSE(file_exists(node(70022)));
    });
}

TEST_F(StorageTest, PreservingCancelsOnlyTheEntriesOfThatNodeAndFlag)
{
    in_backend([] {
        begin();
        create(node(70030), 'p');
        create(node(70031), 'p');
        Relation rel = CreateFakeRelcacheEntry(node(70030));
        RelationDropStorage(rel);

        RelationPreserveStorage(node(70030), false);
        EXPECT_EQ(pending(false), std::set<Oid>{70031});
        EXPECT_EQ(pending(true), std::set<Oid>{70030});
        AbortCurrentTransaction();
        EXPECT_TRUE(file_exists(node(70030)));
        EXPECT_FALSE(file_exists(node(70031)));

        begin();
        rel = CreateFakeRelcacheEntry(node(70030));
        RelationDropStorage(rel);
        RelationPreserveStorage(node(70030), true);
        EXPECT_TRUE(pending(true).empty());
        CommitTransactionCommand();
        EXPECT_TRUE(file_exists(node(70030)));

        /* After PREPARE the prepared state carries the lists; the process forgets them. */
        begin();
        create(node(70032), 'p');
        PostPrepare_smgr();
        EXPECT_TRUE(pending(false).empty());
        AbortCurrentTransaction();
        EXPECT_TRUE(file_exists(node(70032)));
    });
}

TEST_F(StorageTest, TruncationLogsPermanentRelationsAndReplaysOnAMissingFile)
{
    in_backend([] {
        begin();
        {
            BufferTestRelation table(70040);
            table.extend(5);
            FlushRelationBuffers(table.get());
            RelationTruncate(table.get(), 2);
            EXPECT_EQ(smgrnblocks(RelationOpenSmgr(table.get()), MAIN_FORKNUM), 2u);
        }
        {
            BufferTestRelation unlogged(70041, -1, 'u');
            unlogged.extend(3);
            RelationTruncate(unlogged.get(), 0);
            EXPECT_EQ(smgrnblocks(RelationOpenSmgr(unlogged.get()), MAIN_FORKNUM), 0u);
        }
        std::vector<ReadBackRecord> records = read_back_records(RM_SMGR_ID);
        ASSERT_EQ(records.size(), 1u);
        ReadBackRecord &rec = records[0];
        EXPECT_EQ(rec.header()->xl_info & 0xF0, XLOG_SMGR_TRUNCATE);
        ASSERT_EQ(rec.header()->xl_len, 16u);
        uint32 words[4];
        memcpy(words, rec.body(), sizeof(words));
        EXPECT_EQ(words[0], 2u);
        EXPECT_EQ(words[1], uint32(DEFAULTTABLESPACE_OID));
        EXPECT_EQ(words[2], 1u);
        EXPECT_EQ(words[3], 70040u);

        StringInfoData buf;
        initStringInfo(&buf);
        smgr_desc(&buf, rec.header()->xl_info, rec.body());
        EXPECT_STREQ(buf.data, "file truncate: base/1/70040 to 2 blocks");

        /* Replay of the record for a relation whose file is gone makes an empty main fork first. */
        SMgrRelation srel = smgropen(node(70040), -1);
        smgrdounlink(srel, true);
        EXPECT_FALSE(fs::exists(relpathperm(node(70040), MAIN_FORKNUM)));
        InRecovery = true;
        smgr_redo(rec.end, rec.header());
        InRecovery = false;
        EXPECT_TRUE(fs::exists(relpathperm(node(70040), MAIN_FORKNUM)));
        EXPECT_EQ(smgrnblocks(smgropen(node(70040), -1), MAIN_FORKNUM), 0u);
        AbortCurrentTransaction();
    });
}

TEST(StorageRecords, DescriptionsAndReplayOfCreate)
{
    ScratchContext scratch;
    StringInfoData buf;
    initStringInfo(&buf);
    xl_smgr_create create{{DEFAULTTABLESPACE_OID, 5, 16384}, FSM_FORKNUM};
    smgr_desc(&buf, XLOG_SMGR_CREATE, reinterpret_cast<char *>(&create));
    EXPECT_STREQ(buf.data, "file create: base/5/16384_fsm");

    resetStringInfo(&buf);
    xl_smgr_truncate truncate{7, {GLOBALTABLESPACE_OID, 0, 1262}};
    /* The low bits of the info byte belong to the WAL, not to the record kind. */
    smgr_desc(&buf, XLOG_SMGR_TRUNCATE | 0x01, reinterpret_cast<char *>(&truncate));
    EXPECT_STREQ(buf.data, "file truncate: global/1262 to 7 blocks");

    for (uint8 info : {uint8(0x00), uint8(0x30), uint8(0xF0)}) {
        resetStringInfo(&buf);
        smgr_desc(&buf, info, reinterpret_cast<char *>(&create));
        EXPECT_STREQ(buf.data, "UNKNOWN") << int(info);
    }
}

TEST_F(StorageTest, ReplayOfCreateAcceptsAnExistingFile)
{
    in_backend([] {
        struct {
            XLogRecordHeader header;
            xl_smgr_create body;
        } record{};
        record.header.xl_rmid = RM_SMGR_ID;
        record.header.xl_info = XLOG_SMGR_CREATE;
        record.header.xl_len = sizeof(xl_smgr_create);
        record.body = {node(70050), VISIBILITYMAP_FORKNUM};
        std::string path = relpathperm(node(70050), VISIBILITYMAP_FORKNUM);
        smgr_redo(XLogRecPtr{0, 0x1000100}, &record.header);
        EXPECT_TRUE(fs::exists(path));
        smgr_redo(XLogRecPtr{0, 0x1000100}, &record.header);
        EXPECT_TRUE(fs::exists(path));
    });
}

TEST(StorageRecordsDeathTest, UnknownKindPanicsInReplay)
{
    struct {
        XLogRecordHeader header;
        char body[16];
    } record{};
    record.header.xl_rmid = RM_SMGR_ID;
    record.header.xl_info = 0x30;
    EXPECT_DEATH(smgr_redo(XLogRecPtr{0, 0x1000100}, &record.header), "smgr_redo: unknown op code 48");
}

} // namespace
