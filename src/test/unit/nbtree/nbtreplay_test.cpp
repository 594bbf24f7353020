// Replay of the insert and split records: the recorded stream of a primary's
// inserts rebuilds its pages on empty files, and a stream cut right after a
// split (the crash between the split and its downlink) is completed at the
// end of recovery into a valid tree that holds every key inserted before.
#include "nbtree/btree_checker.h"
#include "nbtree/btree_scan.h"

#include "access/xlogutils.h"
#include "catalog/storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace {

using BtreeRedo = BtreeBackendTest;

constexpr Oid kReplicaNode = 16700;

// A page as the tree sees it: special area, log position and the items in order.
struct LogicalPage {
    BtreePageSpecial special;
    XLogRecPtr lsn;
    std::vector<std::vector<char>> items;
    bool operator==(const LogicalPage &o) const
    {
        return memcmp(&special, &o.special, sizeof(special)) == 0 && XLByteEQ(lsn, o.lsn) && items == o.items;
    }
};

std::vector<LogicalPage> logical_pages(Relation rel)
{
    std::vector<LogicalPage> out;
    for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page page = BufferGetPage(buf);
        LogicalPage lp;
        memcpy(&lp.special, BTPageGetOpaque(page), sizeof(lp.special));
        lp.lsn = PageGetLSN(page);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            ItemId id = PageGetItemId(page, off);
            lp.items.emplace_back(PageGetItem(page, id), PageGetItem(page, id) + ItemIdGetLength(id));
        }
        ReleaseBuffer(buf);
        out.push_back(std::move(lp));
    }
    return out;
}

// Every record names the index's file node first, and each page image in its header: moves them to the replica's.
void retarget(BtreeRecord &r, Oid relNode = kReplicaNode)
{
    RelFileNode node;
    memcpy(&node, r.body(), sizeof(node));
    node.relNode = relNode;
    memcpy(r.body(), &node, sizeof(node));
    char *blk = r.body() + r.header()->xl_len;
    for (int i = 0; i < 3; i++) {
        if (!(r.header()->xl_info & XLR_SET_BKP_BLOCK(i)))
            continue;
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        bkpb.relNode = relNode;
        memcpy(blk, &bkpb, sizeof(bkpb));
        blk += sizeof(bkpb) + BLCKSZ - bkpb.hole_length;
    }
}

uint8 info_of(BtreeRecord &r)
{
    return r.header()->xl_info & XLR_RMGR_INFO_MASK;
}

bool is_split(uint8 info)
{
    return info >= XLOG_BTREE_SPLIT_L && info <= XLOG_BTREE_SPLIT_R_ROOT;
}

uint32 split_level(BtreeRecord &r)
{
    xl_btree_split xlrec;
    memcpy(&xlrec, r.body(), SizeOfBtreeSplit);
    return xlrec.level;
}

// Whether the record put a new key on a leaf: a leaf insert, or a leaf split (which carries its new item).
bool adds_leaf_key(BtreeRecord &r)
{
    uint8 info = info_of(r);
    return info == XLOG_BTREE_INSERT_LEAF || (is_split(info) && split_level(r) == 0);
}

/*
 * The primary: random keys into a logged index, or (in_order_twice) every key
 * in order and then each once more, as an UPDATE of every row adds them,
 * which inserts straight into remembered leaves. Without page images replay
 * runs every step itself; with them, a checkpoint's worth of images every
 * 1000 inserts (the redo point moved up) makes records carry their pages.
 */
std::vector<int32> load_primary(BtreeTestIndex &idx, size_t n, bool images = false, bool in_order_twice = false)
{
    XLogCtl->Insert.fullPageWrites = images;
    idx.describe_wide();
    std::mt19937 gen(11);
    std::uniform_int_distribution<int32> dist(0, int32(n / 4));
    std::vector<int32> keys(n);
    for (size_t i = 0; i < n; i++) {
        keys[i] = in_order_twice ? int32(i % (n / 2)) : dist(gen);
        idx.insert_wide(keys[i], test_tid(uint32(i)));
        if (images && i % 1000 == 999)
            XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
    }
    return keys;
}

// Replays records [0, count) onto the replica's files as the start-up process does, then ends recovery.
void replay(std::vector<BtreeRecord> &records, size_t count, bool expect_incomplete)
{
    // The database directory exists before replay writes into it.
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    InRecovery = true;
    btree_xlog_startup();
    for (size_t i = 0; i < count; i++)
        btree_redo(records[i].end, records[i].header());
    EXPECT_EQ(btree_safe_restartpoint(), !expect_incomplete);
    btree_xlog_cleanup();
    EXPECT_TRUE(btree_safe_restartpoint());
    InRecovery = false;
}

class BtreeRedoStream : public BtreeBackendTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(BtreeRedoStream, ReplayOfTheStreamRebuildsThePrimarysPages)
{
    bool images = std::get<0>(GetParam());
    bool in_order_twice = std::get<1>(GetParam());
    in_backend([images, in_order_twice] {
        BtreeTestIndex primary;
        std::vector<int32> keys = load_primary(primary, 4000, images, in_order_twice);
        ASSERT_TRUE(check_btree(primary.rel()).ok());
        std::vector<BtreeRecord> records = btree_records();
        std::vector<LogicalPage> expected = logical_pages(primary.rel());
        BtreeMetaPage expected_meta = primary.meta();
        EXPECT_GE(expected_meta.btm_level, 2u);

        for (BtreeRecord &r : records)
            retarget(r);
        replay(records, records.size(), false);
        BtreeTestIndex replica(kReplicaNode, "replica");
        replica.describe_wide();
        std::vector<LogicalPage> got = logical_pages(replica.rel());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b + 1;
        BtreeMetaPage m = replica.meta();
        EXPECT_EQ(memcmp(&m, &expected_meta, sizeof(m)), 0);
        TreeCheck check = check_btree(replica.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(check.keys, keys);
    });
}

TEST_F(BtreeRedo, KilledEntriesAreSkippedThenRemovedInsteadOfASplitAndTheRemovalReplays)
{
    in_backend([] {
        XLogCtl->Insert.fullPageWrites = false;
        BufferTestRelation heap(16500);
        BtreeTestIndex primary;
        primary.describe({{INT4OID}});
        for (uint32 k = 0; k < 300; k++)
            primary.insert(int32(k), test_tid(k), heap.get());
        ASSERT_EQ(RelationGetNumberOfBlocks(primary.rel()), 2u) << "one leaf, the root";

        // A scan reports the even keys' rows dead; leaving the page marks their entries.
        BtreeTestScan first(primary.rel(), {});
        EXPECT_EQ(first.keys(ScanDirectionKind::Forward, [](int32 k) { return k % 2 == 0; }).size(), 300u);
        Buffer buf = ReadBuffer(primary.rel(), 1);
        Page page = BufferGetPage(buf);
        int dead = 0;
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
            dead += ItemIdIsDead(PageGetItemId(page, off));
        EXPECT_EQ(dead, 150);
        EXPECT_TRUE(P_HAS_GARBAGE(BTPageGetOpaque(page)));
        ReleaseBuffer(buf);

        // Later scans skip them, in both directions.
        std::vector<int32> odd;
        for (int32 k = 1; k < 300; k += 2)
            odd.push_back(k);
        EXPECT_EQ(BtreeTestScan(primary.rel(), {}).keys(ScanDirectionKind::Forward), odd);
        std::vector<int32> odd_back(odd.rbegin(), odd.rend());
        EXPECT_EQ(BtreeTestScan(primary.rel(), {}).keys(ScanDirectionKind::Backward), odd_back);

        // Filling the page removes the dead entries (a delete record) instead of splitting it.
        uint32 k = 300;
        for (; k < 500; k++)
            primary.insert(int32(k), test_tid(k), heap.get());
        EXPECT_EQ(RelationGetNumberOfBlocks(primary.rel()), 2u);
        TreeCheck check = check_btree(primary.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.keys.size(), 150u + 200u);
        BtreePageSpecial leaf = primary.special(1);
        EXPECT_FALSE(P_HAS_GARBAGE(&leaf));

        std::vector<BtreeRecord> records = btree_records();
        size_t deletes = 0;
        for (BtreeRecord &r : records) {
            deletes += info_of(r) == XLOG_BTREE_DELETE;
            retarget(r);
        }
        EXPECT_EQ(deletes, 1u);
        replay(records, records.size(), false);
        BtreeTestIndex replica(kReplicaNode, "replica");
        replica.describe({{INT4OID}});
        std::vector<LogicalPage> expected = logical_pages(primary.rel());
        std::vector<LogicalPage> got = logical_pages(replica.rel());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b + 1;
    });
}

INSTANTIATE_TEST_SUITE_P(PageImagesAndKeyOrder, BtreeRedoStream, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// An index made by a transaction that never committed: its files go before the unfinished split is looked at.
TEST_F(BtreeRedo, AnUnfinishedSplitOfAnIndexRemovedAtTheEndOfRecoveryIsLeftAlone)
{
    in_backend([] {
        BtreeTestIndex primary;
        load_primary(primary, 4000);
        std::vector<BtreeRecord> records = btree_records();
        size_t cut = 0;
        for (size_t i = 0; i < records.size() && cut == 0; i++) {
            uint8 info = info_of(records[i]);
            if (is_split(info) && info != XLOG_BTREE_SPLIT_L_ROOT && info != XLOG_BTREE_SPLIT_R_ROOT)
                cut = i + 1;
        }
        ASSERT_GT(cut, 0u);
        Oid node = kReplicaNode + 10;
        for (BtreeRecord &r : records)
            retarget(r, node);
        mkdir("base", 0700);
        mkdir("base/1", 0700);
        RelFileNode replica;
        memcpy(&replica, records[0].body(), sizeof(replica));
        InRecovery = true;
        btree_xlog_startup();
        for (size_t i = 0; i < cut; i++)
            btree_redo(records[i].end, records[i].header());
        EXPECT_FALSE(btree_safe_restartpoint());
        ASSERT_TRUE(XLogRelationExists(replica));
        DropRelationFiles(&replica, 1);
        btree_xlog_cleanup();
        EXPECT_TRUE(btree_safe_restartpoint());
        InRecovery = false;
        EXPECT_FALSE(XLogRelationExists(replica));
    });
}

TEST_F(BtreeRedo, ACrashBetweenASplitAndItsDownlinkIsCompletedAtTheEndOfRecovery)
{
    in_backend([] {
        BtreeTestIndex primary;
        std::vector<int32> keys = load_primary(primary, 4000);
        std::vector<BtreeRecord> records = btree_records();

        // Cut points: right after the first root split, after a later leaf split, after an internal split.
        std::vector<size_t> cuts;
        bool leaf_cut = false, internal_cut = false;
        for (size_t i = 0; i < records.size(); i++) {
            uint8 info = info_of(records[i]);
            if (!is_split(info))
                continue;
            bool root = info == XLOG_BTREE_SPLIT_L_ROOT || info == XLOG_BTREE_SPLIT_R_ROOT;
            uint32 level = split_level(records[i]);
            if (root && cuts.empty())
                cuts.push_back(i + 1);
            else if (!root && level == 0 && !leaf_cut && i > records.size() / 2)
                cuts.push_back(i + 1), leaf_cut = true;
            else if (!root && level > 0 && !internal_cut)
                cuts.push_back(i + 1), internal_cut = true;
        }
        ASSERT_EQ(cuts.size(), 3u);

        int round = 0;
        for (size_t cut : cuts) {
            SCOPED_TRACE("cut after record " + std::to_string(cut));
            // A replica of its own per cut.
            Oid node = kReplicaNode + Oid(round);
            for (BtreeRecord &r : records)
                retarget(r, node);

            size_t inserted = 0;
            for (size_t i = 0; i < cut; i++)
                inserted += adds_leaf_key(records[i]);
            // The last record (the split) has no downlink yet.
            replay(records, cut, true);

            BtreeTestIndex replica(node, "replica");
            replica.describe_wide();
            TreeCheck check = check_btree(replica.rel());
            ASSERT_TRUE(check.ok()) << check.summary();
            std::vector<int32> expect(keys.begin(), keys.begin() + long(inserted));
            std::sort(expect.begin(), expect.end());
            EXPECT_EQ(check.keys, expect);
            // The completed tree takes more inserts like any other.
            for (uint32 k = 0; k < 500; k++)
                replica.insert_wide(int32(k), test_tid(100000 + k));
            check = check_btree(replica.rel());
            EXPECT_TRUE(check.ok()) << check.summary();
            EXPECT_EQ(check.keys.size(), expect.size() + 500);
            round++;
        }
        EXPECT_EQ(round, 3);
    });
}

} // namespace
