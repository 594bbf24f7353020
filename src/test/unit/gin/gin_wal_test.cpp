// GIN replay in a backend: a recorded fast-update workload replayed into a
// second file gives the same pages, and replaying it again changes nothing;
// splits of non-root pages stay open until their downlink is placed (and
// refuse restartpoints meanwhile), and the end of replay places the downlinks
// a crash kept from the log.
#include "corvex.h"

#include "heap/heap_table.h"
#include "gin/gin_test_state.h"
#include "support/buffer_relation.h"
#include "support/wal_records.h"
#include "test_support.h"

#include "access/gin_private.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "catalog/storage.h"
#include "nodes/memnodes.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
using namespace gin_test;

constexpr Oid kPrimaryNode = 18300;
constexpr Oid kReplicaNode = 18350;

class GinReplay : public HeapBackendTest, public ::testing::WithParamInterface<bool> {};

/* Identifiers of key 8888 start at block 1000; its posting tree's middle leaf holds numbers 1358 to 2715. */
constexpr BlockNumber kManyFirstBlock = 1000;
constexpr uint32 kMany = 3000;

bool dead_rows(ItemPointer tid, void *)
{
    BlockNumber b = ItemPointerGetBlockNumber(tid);
    uint32 n = b * 100 + ItemPointerGetOffsetNumber(tid);
    if (b >= kManyFirstBlock) {
        uint32 j = (b - kManyFirstBlock) * 100 + ItemPointerGetOffsetNumber(tid) - 1;
        return j >= uint32(GIN_MAX_LEAF_ITEMS) && j < 2 * uint32(GIN_MAX_LEAF_ITEMS);
    }
    return n % 3 == 0;
}

/* Whether some entry of the tree has its identifiers in a posting tree. */
void note_posting_tree(GinState *, IndexTuple itup, void *arg)
{
    *static_cast<bool *>(arg) |= GinIsPostingTree(itup);
}

std::vector<std::vector<char>> pages_of(Relation rel)
{
    std::vector<std::vector<char>> out;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        out.emplace_back(BufferGetPage(buf), BufferGetPage(buf) + BLCKSZ);
        ReleaseBuffer(buf);
    }
    return out;
}

int child_contexts(MemoryContext cxt)
{
    int n = 0;
    for (MemoryContext c = cxt->firstchild; c != nullptr; c = c->nextchild)
        n++;
    return n;
}

/* Replay keeps one working context for all its records and gives it up at its end. */
void replay(std::vector<ReadBackRecord> &records)
{
    int before = child_contexts(CurrentMemoryContext);
    InRecovery = true;
    gin_xlog_startup();
    EXPECT_EQ(child_contexts(CurrentMemoryContext), before + 1);
    for (ReadBackRecord &r : records)
        gin_redo(r.end, r.header());
    EXPECT_EQ(child_contexts(CurrentMemoryContext), before + 1);
    EXPECT_TRUE(gin_safe_restartpoint());
    gin_xlog_cleanup();
    EXPECT_EQ(child_contexts(CurrentMemoryContext), before);
    InRecovery = false;
}

TEST_P(GinReplay, ReplayOfAFastUpdateWorkloadRebuildsThePagesAndASecondReplayChangesNothing)
{
    bool images = GetParam();
    in_backend([images] {
        XLogCtl->Insert.fullPageWrites = images;
        BufferTestRelation primary(kPrimaryNode);
        TestState ts(false);
        ts.state.index = primary.get();
        create_index(primary.get());
        int savedWorkMem = work_mem;
        /* Cleanups start once the list outgrows two pages. */
        work_mem = 16;
        for (uint32 i = 0; i < 500; i++) {
            std::vector<int32> keys;
            if (i == 7) {
                /* A row whose tuples span list pages. */
                for (int32 k = 0; k < 420; k++)
                    keys.push_back(k * 3);
            } else if (i % 13 != 0) {
                /* 7777 is in enough rows to get a posting tree. */
                keys = {int32(i % 40), int32(100 + i % 7), 7777};
            }
            fast_insert(&ts.state, keys, i);
            if (images && i % 100 == 99)
                XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        }
        ginInsertCleanup(&ts.state, false, nullptr);
        Buffer metabuf = ginLockMeta(primary.get(), CONTENT_SHARE);
        EXPECT_EQ(GinPageGetMeta(BufferGetPage(metabuf))->pendingHead, InvalidBlockNumber);
        UnlockReleaseBuffer(metabuf);
        /* Vacuum's first changes of each page after this carry the page's image. */
        if (images)
            XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        /* A key inserted with three leaves' worth of identifiers at once. */
        std::vector<ItemPointerData> many(kMany);
        for (uint32 j = 0; j < kMany; j++)
            ItemPointerSet(&many[j], kManyFirstBlock + j / 100, OffsetNumber(j % 100 + 1));
        GinPageSet set;
        ginPageSetInit(&set, primary.get(), true);
        ginEntryInsert(&ts.state, &set, 1, Int32GetDatum(8888), KEY_ORDINARY, many.data(), kMany);
        /* Vacuum rewrites entry leaves and posting-tree leaves, and deletes the emptied middle leaf. */
        double removed = 0, remaining = 0;
        IndexVacuumResult stats{};
        ginVacuumLeaves(primary.get(), nullptr, &stats, dead_rows, nullptr, &removed, &remaining);
        EXPECT_GT(removed, double(GIN_MAX_LEAF_ITEMS));
        EXPECT_EQ(stats.pages_deleted, 1u);
        /*
         * Identifiers of 7777 added to its posting leaf: two apart (rows 26
         * and 9100), which are not one run; then one in the middle (row 13
         * never had the key) and one past the end, each one run.
         */
        for (const std::vector<uint32> &rows : {std::vector<uint32>{26, 9100}, {13}, {9000}}) {
            std::vector<ItemPointerData> tids(rows.size());
            for (size_t j = 0; j < rows.size(); j++)
                ItemPointerSet(&tids[j], rows[j] / 100 + 1, OffsetNumber(rows[j] % 100 + 1));
            GinPageSet more;
            ginPageSetInit(&more, primary.get(), true);
            ginEntryInsert(&ts.state, &more, 1, Int32GetDatum(7777), KEY_ORDINARY, tids.data(), uint32(tids.size()));
        }
        /* The list again holds rows at the end. */
        for (uint32 i = 500; i < 520; i++)
            fast_insert(&ts.state, {int32(i % 50)}, i);
        ginRecountStats(&ts.state);
        work_mem = savedWorkMem;

        bool postingTree = false;
        ginForEachEntry(&ts.state, note_posting_tree, &postingTree);
        EXPECT_TRUE(postingTree);
        std::vector<std::vector<char>> expected = pages_of(primary.get());
        std::vector<ReadBackRecord> records = read_back_records(RM_GIN_ID);
        std::set<uint8> kinds;
        bool imageSeen = false;
        for (ReadBackRecord &r : records) {
            kinds.insert(r.header()->xl_info & XLR_RMGR_INFO_MASK);
            imageSeen |= (r.header()->xl_info & XLR_SET_BKP_BLOCK(0)) != 0;
            retarget_record(r, kReplicaNode);
        }
        EXPECT_EQ(kinds, (std::set<uint8>{GIN_WAL_NEW_INDEX, GIN_WAL_NEW_POSTING_TREE, GIN_WAL_PLACE_ITEM,
                                          GIN_WAL_SPLIT, GIN_WAL_METAPAGE, GIN_WAL_LIST_PAGE, GIN_WAL_DROP_LIST_PAGES,
                                          GIN_WAL_VACUUM_PAGE, GIN_WAL_DELETE_PAGE}));
        EXPECT_EQ(imageSeen, images);

        BufferTestRelation replica(kReplicaNode);
        replay(records);
        std::vector<std::vector<char>> got = pages_of(replica.get());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b;
        GinMetaContents *meta = reinterpret_cast<GinMetaContents *>(got[0].data() + MAXALIGN(SizeOfPageHeaderData));
        EXPECT_EQ(meta->pendingRowCount, 20);
        EXPECT_NE(meta->entryCount, 0);

        replay(records);
        std::vector<std::vector<char>> again = pages_of(replica.get());
        ASSERT_EQ(again.size(), got.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(again[b] == got[b]) << "block " << b;
    });
}

/* A text key of 1500 bytes: five fit on an entry page, leaf or internal. */
Datum wide_key(uint32 n)
{
    constexpr int kLen = 1500;
    auto *t = static_cast<text *>(palloc(VARHDRSZ + kLen));
    SET_VARSIZE(t, VARHDRSZ + kLen);
    memset(VARDATA(t), 'k', kLen);
    snprintf(VARDATA(t), 16, "%08u", n);
    VARDATA(t)[8] = 'k';
    return PointerGetDatum(t);
}

/* The kinds of split the records describe, and whether every placement above a split names its right half. */
struct SplitCensus {
    std::set<std::pair<bool, bool>> entry;   /* (leaf, root split) */
    std::set<std::pair<bool, bool>> posting; /* (leaf, root split) */
    int completions = 0;
    int pageImages = 0;
    int runsInARow = 0; /* placements on a posting leaf right after one on the same leaf */
    int entryLeafImages = 0;   /* placements on an entry leaf carrying its image */
    int postingLeafImages = 0; /* placements on a posting leaf carrying its image */
    int completionImages = 0;  /* placements completing a split carrying an image: there must be none */
};

SplitCensus census(std::vector<ReadBackRecord> &records)
{
    SplitCensus c;
    BlockNumber lastLeaf = InvalidBlockNumber;
    for (ReadBackRecord &r : records) {
        BlockNumber leaf = InvalidBlockNumber;
        uint8 info = r.header()->xl_info & XLR_RMGR_INFO_MASK;
        if (info == GIN_WAL_SPLIT) {
            auto rec = *reinterpret_cast<GinSplitRecord *>(r.body());
            (rec.isData ? c.posting : c.entry).insert({rec.isLeaf, rec.isRootSplit});
            /* The items, logged rounded up to 8: entry tuples padded to 8 each, plus a line pointer each. */
            size_t items = 0;
            if (rec.isData) {
                items = rec.nitem * (rec.isLeaf ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem));
            } else {
                const char *t = r.body() + sizeof(GinSplitRecord);
                for (uint16 i = 0; i < rec.nitem; i++) {
                    size_t size = MAXALIGN(IndexTupleSize(reinterpret_cast<const IndexTupleData *>(t)));
                    items += size + sizeof(ItemIdData);
                    t += size;
                }
            }
            EXPECT_EQ(r.header()->xl_len, sizeof(GinSplitRecord) + TYPEALIGN(8, items));
        } else if (info == GIN_WAL_PLACE_ITEM) {
            auto rec = *reinterpret_cast<GinPlaceItemRecord *>(r.body());
            c.completions += rec.updateBlkno != InvalidBlockNumber;
            EXPECT_EQ(rec.isLeaf, rec.updateBlkno == InvalidBlockNumber);
            bool image = (r.header()->xl_info & XLR_SET_BKP_BLOCK(0)) != 0;
            if (rec.updateBlkno != InvalidBlockNumber)
                c.completionImages += image;
            else
                (rec.isData ? c.postingLeafImages : c.entryLeafImages) += image;
            if (rec.isData && rec.isLeaf) {
                leaf = rec.blkno;
                c.runsInARow += leaf == lastLeaf;
            }
        } else if (info == XLOG_GIN_PAGES) {
            c.pageImages++;
        }
        lastLeaf = leaf;
    }
    return c;
}

constexpr uint32 kWideKeys = 160;
constexpr uint32 kTreeIds = 3000;
/*
 * The second pass splits the two full leaves the first one left and puts
 * two runs into the last one, on both sides of its first identifier.
 */
constexpr uint32 kSecondPass = 2 * uint32(GIN_MAX_LEAF_ITEMS) + 1;

/*
 * Wide keys in a scrambled order, so that entry pages split in the middle
 * and at the ends on every level; then a posting tree under the middle key
 * loaded in two interleaved passes, the second splitting leaves in the
 * middle, each with its right bound. With images, checkpoints begin now
 * and then.
 */
void split_workload(GinState *state, Relation rel, bool images)
{
    create_index(rel);
    if (images)
        XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
    for (uint32 i = 0; i < kWideKeys; i++) {
        uint32 n = (i * 37) % kWideKeys;
        ItemPointerData t = tid(1 + n, 1);
        GinPageSet set;
        ginPageSetInit(&set, rel, true);
        ginEntryInsert(state, &set, 1, wide_key(n), KEY_ORDINARY, &t, 1);
        if (images && i % 50 == 49)
            XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
    }
    for (OffsetNumber pass : {OffsetNumber(1), OffsetNumber(2)}) {
        if (images)
            XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        std::vector<ItemPointerData> ids;
        for (uint32 j = 0; j < (pass == 1 ? kTreeIds : kSecondPass); j++)
            ids.push_back(tid(5000 + j, pass));
        GinPageSet set;
        ginPageSetInit(&set, rel, true);
        ginEntryInsert(state, &set, 1, wide_key(kWideKeys / 2), KEY_ORDINARY, ids.data(), uint32(ids.size()));
    }
}

bool ascending(const std::vector<ItemPointerData> &ids)
{
    for (size_t i = 1; i < ids.size(); i++)
        if (ginCompareItemPointers(&ids[i - 1], &ids[i]) >= 0)
            return false;
    return true;
}

/*
 * Splits of entry leaves, entry internal pages and both roots, and of
 * posting leaves in the middle and at the right end of a tree, go to the
 * log as split records and placements in their parents; replay gives the
 * same pages, and again changes nothing.
 */
TEST_P(GinReplay, SplitsOfEveryLevelReplayToTheSamePages)
{
    bool images = GetParam();
    in_backend([images] {
        XLogCtl->Insert.fullPageWrites = images;
        BufferTestRelation primary(kPrimaryNode);
        TestState ts(true);
        ts.state.index = primary.get();
        split_workload(&ts.state, primary.get(), images);
        std::vector<ItemPointerData> found = ginEntryLookup(&ts.state, 1, wide_key(kWideKeys / 2), KEY_ORDINARY);
        EXPECT_EQ(found.size(), size_t(kTreeIds + kSecondPass + 1));
        EXPECT_TRUE(ascending(found));
        for (uint32 n = 0; n < kWideKeys; n++)
            EXPECT_FALSE(ginEntryLookup(&ts.state, 1, wide_key(n), KEY_ORDINARY).empty()) << n;

        std::vector<std::vector<char>> expected = pages_of(primary.get());
        std::vector<ReadBackRecord> records = read_back_records(RM_GIN_ID);
        SplitCensus c = census(records);
        using Kinds = std::set<std::pair<bool, bool>>;
        EXPECT_EQ(c.entry, (Kinds{{true, true}, {true, false}, {false, true}, {false, false}}));
        EXPECT_EQ(c.posting, (Kinds{{true, true}, {true, false}}));
        EXPECT_GT(c.completions, 0);
        EXPECT_EQ(c.pageImages, 0);
        EXPECT_GT(c.runsInARow, 0);
        /* A leaf's first change after a checkpoint carries its image; one completing a split never does. */
        EXPECT_EQ(c.entryLeafImages > 0, images);
        EXPECT_EQ(c.postingLeafImages > 0, images);
        EXPECT_EQ(c.completionImages, 0);
        for (ReadBackRecord &r : records)
            retarget_record(r, kReplicaNode);

        BufferTestRelation replica(kReplicaNode);
        replay(records);
        std::vector<std::vector<char>> got = pages_of(replica.get());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b;
        replay(records);
        std::vector<std::vector<char>> again = pages_of(replica.get());
        ASSERT_EQ(again.size(), got.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(again[b] == got[b]) << "block " << b;
    });
}

/* A text key of len bytes of c. */
Datum filled_key(char c, int len)
{
    auto *t = static_cast<text *>(palloc(VARHDRSZ + len));
    SET_VARSIZE(t, VARHDRSZ + len);
    memset(VARDATA(t), c, size_t(len));
    return PointerGetDatum(t);
}

/*
 * Three entry tuples of 2712 bytes fill a page; with a fourth the left page
 * takes tuples while it holds at most half of the total, so three of them,
 * whichever of the four is the new one. The root keeps block 1 with two
 * downlinks, and replay gives the same pages.
 */
TEST_F(HeapBackendTest, FourEqualTuplesSplitThreeToOne)
{
    in_backend([] {
        XLogCtl->Insert.fullPageWrites = false;
        Oid node = 0;
        for (char last : {'d', 'a', 'b'}) {
            SCOPED_TRACE(last);
            node++;
            BufferTestRelation primary(kPrimaryNode + 10 + node);
            TestState ts(true);
            ts.state.index = primary.get();
            XLogRecPtr start = GetXLogInsertRecPtr();
            create_index(primary.get());
            std::string keys = std::string("abcd").erase(std::string("abcd").find(last), 1) + last;
            for (char c : keys) {
                ItemPointerData t = tid(1, OffsetNumber(c));
                GinPageSet set;
                ginPageSetInit(&set, primary.get(), true);
                ginEntryInsert(&ts.state, &set, 1, filled_key(c, 2690), KEY_ORDINARY, &t, 1);
            }
            Buffer buf = ReadBuffer(primary.get(), GIN_ROOT_BLKNO);
            Page root = BufferGetPage(buf);
            EXPECT_FALSE(GinPageIsLeaf(root));
            ASSERT_EQ(PageGetMaxOffsetNumber(root), 2);
            auto child = [&](OffsetNumber o) {
                return GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, o))));
            };
            std::vector<OffsetNumber> counts;
            for (OffsetNumber o : {OffsetNumber(1), OffsetNumber(2)}) {
                Buffer cbuf = ReadBuffer(primary.get(), child(o));
                counts.push_back(PageGetMaxOffsetNumber(BufferGetPage(cbuf)));
                IndexTuple lastTuple = reinterpret_cast<IndexTuple>(
                    PageGetItem(BufferGetPage(cbuf), PageGetItemId(BufferGetPage(cbuf), counts.back())));
                ASSERT_EQ(IndexTupleSize(lastTuple), GIN_MAX_ITEM_SIZE);
                ReleaseBuffer(cbuf);
            }
            ReleaseBuffer(buf);
            EXPECT_EQ(counts, (std::vector<OffsetNumber>{3, 1}));
            for (char c : std::string("abcd"))
                EXPECT_EQ(ginEntryLookup(&ts.state, 1, filled_key(c, 2690), KEY_ORDINARY).size(), 1u) << c;

            std::vector<std::vector<char>> expected = pages_of(primary.get());
            std::vector<ReadBackRecord> records;
            for (ReadBackRecord &r : read_back_records(RM_GIN_ID))
                if (XLByteLT(start, r.end))
                    records.push_back(std::move(r));
            for (ReadBackRecord &r : records)
                retarget_record(r, kReplicaNode + 10 + node);
            BufferTestRelation replica(kReplicaNode + 10 + node);
            replay(records);
            EXPECT_TRUE(pages_of(replica.get()) == expected);
        }
    });
}

/* A posting leaf takes identifiers up to exactly 1358 in place; one more splits it. */
TEST_F(HeapBackendTest, APostingLeafFillsToItsLimitAndSplitsOnePast)
{
    in_backend([] {
        BufferTestRelation rel(kPrimaryNode + 40);
        TestState ts(false);
        ts.state.index = rel.get();
        create_index(rel.get(), false);
        auto insert = [&](uint32 from, uint32 to) {
            std::vector<ItemPointerData> ids;
            for (uint32 j = from; j < to; j++)
                ids.push_back(tid(10 + j / 100, OffsetNumber(j % 100 + 1)));
            insert_entry(&ts.state, Int32GetDatum(5), KEY_ORDINARY, ids.data(), uint32(ids.size()));
        };
        auto root_of_tree = [&] {
            Buffer buf = ReadBuffer(rel.get(), GIN_ROOT_BLKNO);
            Page page = BufferGetPage(buf);
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));
            EXPECT_TRUE(GinIsPostingTree(itup));
            BlockNumber root = GinGetPostingTree(itup);
            ReleaseBuffer(buf);
            return root;
        };
        const uint32 full = uint32(GIN_MAX_LEAF_ITEMS);
        insert(0, 1000);
        insert(1000, full);
        Buffer buf = ReadBuffer(rel.get(), root_of_tree());
        EXPECT_TRUE(GinPageIsLeaf(BufferGetPage(buf)));
        EXPECT_EQ(GinPageGetSpecial(BufferGetPage(buf))->itemCount, full);
        ReleaseBuffer(buf);
        insert(full, full + 1);
        buf = ReadBuffer(rel.get(), root_of_tree());
        EXPECT_FALSE(GinPageIsLeaf(BufferGetPage(buf)));
        EXPECT_EQ(GinPageGetSpecial(BufferGetPage(buf))->itemCount, 2);
        ReleaseBuffer(buf);
        EXPECT_EQ(ginEntryLookup(&ts.state, 1, Int32GetDatum(5), KEY_ORDINARY).size(), size_t(full + 1));
    });
}

/* Every block some internal page of the tree at root points to. */
void collect_children(Relation rel, BlockNumber blkno, std::set<BlockNumber> *out)
{
    Buffer buf = ReadBuffer(rel, blkno);
    Page page = BufferGetPage(buf);
    std::vector<BlockNumber> children;
    if (!GinPageIsLeaf(page)) {
        if (GinPageIsPosting(page)) {
            auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
            for (uint16 i = 0; i < GinPageGetSpecial(page)->itemCount; i++)
                children.push_back(BlockIdGetBlockNumber(&items[i].childBlock));
        } else {
            for (OffsetNumber o = FirstOffsetNumber; o <= PageGetMaxOffsetNumber(page); o = OffsetNumber(o + 1))
                children.push_back(
                    GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, o)))));
        }
    }
    ReleaseBuffer(buf);
    for (BlockNumber c : children) {
        out->insert(c);
        collect_children(rel, c, out);
    }
}

/* Every wide key along the entry leaf level is found by a search from the root. */
void expect_leaf_keys_found(GinState *state)
{
    std::vector<uint32> keys;
    ginForEachEntry(
        state,
        [](GinState *st, IndexTuple itup, void *arg) {
            GinKeyKind cat;
            auto *t = reinterpret_cast<text *>(DatumGetPointer(gintuple_get_key(st, itup, &cat)));
            static_cast<std::vector<uint32> *>(arg)->push_back(uint32(atoi(std::string(VARDATA(t), 8).c_str())));
        },
        &keys);
    EXPECT_FALSE(keys.empty());
    for (uint32 n : keys) {
        std::vector<ItemPointerData> ids = ginEntryLookup(state, 1, wide_key(n), KEY_ORDINARY);
        EXPECT_FALSE(ids.empty()) << n;
        EXPECT_TRUE(ascending(ids)) << n;
    }
}

/* The kind of split (posting, leaf) after which the recorded log is cut. */
class GinCutAfterSplit : public HeapBackendTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(GinCutAfterSplit, ALogEndingAfterASplitLeavesItOpenAndTheEndOfReplayGivesTheParentItsDownlink)
{
    bool posting = GetParam().first, leaf = GetParam().second;
    in_backend([posting, leaf] {
        XLogCtl->Insert.fullPageWrites = false;
        BufferTestRelation primary(kPrimaryNode);
        TestState ts(true);
        ts.state.index = primary.get();
        split_workload(&ts.state, primary.get(), false);
        std::vector<ReadBackRecord> records = read_back_records(RM_GIN_ID);
        size_t cut = records.size();
        for (size_t i = 0; i < records.size() && cut == records.size(); i++) {
            ReadBackRecord &r = records[i];
            if ((r.header()->xl_info & XLR_RMGR_INFO_MASK) != GIN_WAL_SPLIT)
                continue;
            auto rec = *reinterpret_cast<GinSplitRecord *>(r.body());
            if (rec.isData == posting && rec.isLeaf == leaf && !rec.isRootSplit)
                cut = i;
        }
        ASSERT_LT(cut, records.size());
        GinSplitRecord split = *reinterpret_cast<GinSplitRecord *>(records[cut].body());
        records.resize(cut + 1);
        for (ReadBackRecord &r : records)
            retarget_record(r, kReplicaNode);

        BufferTestRelation replica(kReplicaNode);
        InRecovery = true;
        gin_xlog_startup();
        for (ReadBackRecord &r : records)
            gin_redo(r.end, r.header());
        EXPECT_FALSE(gin_safe_restartpoint());
        /* Before the end of replay a reader reaches the right half through the left one. */
        TestState rs(true);
        rs.state.index = replica.get();
        expect_leaf_keys_found(&rs.state);
        gin_xlog_cleanup();
        EXPECT_TRUE(gin_safe_restartpoint());
        InRecovery = false;

        /* Both halves hang in the tree, and every key on the leaf level is found from the root. */
        std::set<BlockNumber> children;
        collect_children(replica.get(), split.rootBlkno, &children);
        EXPECT_TRUE(children.count(split.lblkno)) << split.lblkno;
        EXPECT_TRUE(children.count(split.rblkno)) << split.rblkno;
        expect_leaf_keys_found(&rs.state);
        if (posting) {
            /* The tree's leaves, followed along the level, hold what a lookup returns. */
            std::vector<ItemPointerData> ids = ginEntryLookup(&rs.state, 1, wide_key(kWideKeys / 2), KEY_ORDINARY);
            EXPECT_GT(ids.size(), size_t(kTreeIds));
        }
    });
}

// A build killed after a split: the index goes with its uncommitted creator before the open splits are finished.
TEST_F(HeapBackendTest, AnOpenSplitOfAnIndexRemovedAtTheEndOfReplayIsLeftAlone)
{
    in_backend([] {
        XLogCtl->Insert.fullPageWrites = false;
        BufferTestRelation primary(kPrimaryNode);
        TestState ts(true);
        ts.state.index = primary.get();
        split_workload(&ts.state, primary.get(), false);
        std::vector<ReadBackRecord> records = read_back_records(RM_GIN_ID);
        size_t cut = records.size();
        for (size_t i = 0; i < records.size() && cut == records.size(); i++)
            if ((records[i].header()->xl_info & XLR_RMGR_INFO_MASK) == GIN_WAL_SPLIT &&
                !reinterpret_cast<GinSplitRecord *>(records[i].body())->isRootSplit)
                cut = i;
        ASSERT_LT(cut, records.size());
        records.resize(cut + 1);
        for (ReadBackRecord &r : records)
            retarget_record(r, kReplicaNode);

        RelFileNode replica{1663, 1, kReplicaNode};
        InRecovery = true;
        gin_xlog_startup();
        for (ReadBackRecord &r : records)
            gin_redo(r.end, r.header());
        EXPECT_FALSE(gin_safe_restartpoint());
        ASSERT_TRUE(XLogRelationExists(replica));
        DropRelationFiles(&replica, 1);
        gin_xlog_cleanup();
        EXPECT_TRUE(gin_safe_restartpoint());
        InRecovery = false;
        EXPECT_FALSE(XLogRelationExists(replica));
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, GinCutAfterSplit,
                         ::testing::Values(std::make_pair(false, true), std::make_pair(false, false),
                                           std::make_pair(true, true)));

/* Rows up to g_keepFrom and past g_keepTo are dead. */
ItemPointerData g_keepFrom, g_keepTo;
bool dead_outside(ItemPointer t, void *)
{
    return ginCompareItemPointers(t, &g_keepFrom) < 0 || ginCompareItemPointers(t, &g_keepTo) > 0;
}

Page copy_of(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    Page copy = static_cast<Page>(palloc(BLCKSZ));
    memcpy(copy, BufferGetPage(buf), BLCKSZ);
    ReleaseBuffer(buf);
    return copy;
}

const GinDownlinkItem *downlinks(Page page)
{
    return reinterpret_cast<const GinDownlinkItem *>(GinDataPageItems(page));
}

BlockNumber downlink(Page page, uint16 i)
{
    return BlockIdGetBlockNumber(&downlinks(page)[i].childBlock);
}

/* The identifiers of key 9, read by a scan of its posting tree. */
std::vector<ItemPointerData> rows_of_nine(GinState *state)
{
    std::vector<ItemPointerData> got;
    ginEntryItems(state->index, ginEntryFind(state, 1, Int32GetDatum(9), KEY_ORDINARY), &got);
    return got;
}

void insert_nine(GinState *state, std::vector<ItemPointerData> ids)
{
    GinPageSet set;
    ginPageSetInit(&set, state->index, true);
    ginEntryInsert(state, &set, 1, Int32GetDatum(9), KEY_ORDINARY, ids.data(), uint32(ids.size()));
}

void expect_rows_of_nine(GinState *state, const std::vector<ItemPointerData> &want)
{
    std::vector<ItemPointerData> got = rows_of_nine(state);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(ginCompareItemPointers(&got[i], &want[i]), 0) << i;
}

/*
 * A posting tree three levels deep (root, internal pages, 900 full leaves).
 * Vacuum killing the rows of the first internal page's subtree and of the
 * rightmost leaf deletes those leaves (the first without a left neighbour,
 * the last one a parent's last child), then the internal page they emptied;
 * killing every row leaves one page per level. Each time the tree answers
 * as the rows that are left, and takes rows again; replay gives the same
 * pages.
 */
TEST_F(HeapBackendTest, VacuumDeletesEmptiedPostingPagesOnEveryLevelAndReplayGivesTheSamePages)
{
    in_backend([] {
        /* Without page images, so that the records fit the one segment the test reads back. */
        XLogCtl->Insert.fullPageWrites = false;
        BufferTestRelation primary(kPrimaryNode);
        TestState ts(false);
        ts.state.index = primary.get();
        create_index(primary.get());
        const uint32 n = 900 * uint32(GIN_MAX_LEAF_ITEMS);
        std::vector<ItemPointerData> ids(n);
        for (uint32 j = 0; j < n; j++)
            ids[j] = tid(1 + j / 100, OffsetNumber(j % 100 + 1));
        insert_nine(&ts.state, ids);
        BlockNumber root = GinGetPostingTree(ginEntryFind(&ts.state, 1, Int32GetDatum(9), KEY_ORDINARY));
        Page rootPage = copy_of(primary.get(), root);
        ASSERT_FALSE(GinPageIsLeaf(rootPage));
        uint16 inner = GinPageGetSpecial(rootPage)->itemCount;
        ASSERT_GE(inner, 2);
        BlockNumber first = downlink(rootPage, 0);
        Page firstPage = copy_of(primary.get(), first);
        ASSERT_FALSE(GinPageIsLeaf(firstPage));
        uint16 firstLeaves = GinPageGetSpecial(firstPage)->itemCount;
        std::vector<BlockNumber> firstChildren;
        for (uint16 i = 0; i < firstLeaves; i++)
            firstChildren.push_back(downlink(firstPage, i));
        Page lastPage = copy_of(primary.get(), downlink(rootPage, uint16(inner - 1)));
        uint16 lastLeaves = GinPageGetSpecial(lastPage)->itemCount;
        ASSERT_GE(lastLeaves, 2);
        BlockNumber rightmost = downlink(lastPage, uint16(lastLeaves - 1));
        BlockNumber beforeRightmost = downlink(lastPage, uint16(lastLeaves - 2));

        /* Alive: the rows after the first internal page's bound up to the bound of the leaf before the rightmost. */
        g_keepFrom = downlinks(rootPage)[0].key;
        g_keepFrom.ip_posid++;
        g_keepTo = downlinks(lastPage)[lastLeaves - 2].key;
        std::vector<ItemPointerData> want;
        for (const ItemPointerData &t : ids)
            if (!dead_outside(const_cast<ItemPointerData *>(&t), nullptr))
                want.push_back(t);
        IndexVacuumResult stats{};
        double removed = 0, remaining = 0;
        ginVacuumLeaves(primary.get(), nullptr, &stats, dead_outside, nullptr, &removed, &remaining);
        EXPECT_EQ(stats.pages_deleted, uint32(firstLeaves) + 2);
        EXPECT_EQ(remaining, double(want.size()));
        EXPECT_EQ(removed, double(n - want.size()));
        Page after = copy_of(primary.get(), root);
        EXPECT_EQ(GinPageGetSpecial(after)->itemCount, inner - 1);
        EXPECT_EQ(downlink(after, 0), downlink(rootPage, 1));
        EXPECT_EQ(GinPageGetSpecial(copy_of(primary.get(), first))->flags, GIN_PAGE_DELETED);
        for (BlockNumber b : firstChildren)
            EXPECT_EQ(GinPageGetSpecial(copy_of(primary.get(), b))->flags, GIN_PAGE_DELETED) << b;
        Page gone = copy_of(primary.get(), rightmost);
        EXPECT_EQ(GinPageGetSpecial(gone)->flags, GIN_PAGE_DELETED);
        /* A deleted page keeps its right link for the scans standing on it. */
        EXPECT_EQ(GinPageGetSpecial(gone)->rightLink, InvalidBlockNumber);
        EXPECT_TRUE(GinPageIsRightmost(copy_of(primary.get(), beforeRightmost)));
        EXPECT_EQ(GinPageGetSpecial(copy_of(primary.get(), downlink(rootPage, uint16(inner - 1))))->itemCount,
                  lastLeaves - 1);
        ASSERT_NO_FATAL_FAILURE(expect_rows_of_nine(&ts.state, want));

        /* Rows come back into the ranges of the deleted pages: before the first leaf left and past the last. */
        std::vector<ItemPointerData> back{tid(1, 1), tid(2, 50), ids[n - 1], tid(900000, 1)};
        insert_nine(&ts.state, back);
        want.insert(want.end(), back.begin(), back.end());
        std::sort(want.begin(), want.end(),
                  [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
        ASSERT_NO_FATAL_FAILURE(expect_rows_of_nine(&ts.state, want));

        /* Every row dead: each level keeps its one page, the leaf empty. */
        g_keepFrom = tid(InvalidBlockNumber - 1, 1);
        g_keepTo = tid(0, 1);
        IndexVacuumResult all{};
        ginVacuumLeaves(primary.get(), nullptr, &all, dead_outside, nullptr, &removed, &remaining);
        EXPECT_EQ(remaining, 0.0);
        after = copy_of(primary.get(), root);
        ASSERT_EQ(GinPageGetSpecial(after)->itemCount, 1);
        Page only = copy_of(primary.get(), downlink(after, 0));
        ASSERT_EQ(GinPageGetSpecial(only)->itemCount, 1);
        EXPECT_TRUE(GinPageIsRightmost(only));
        Page leaf = copy_of(primary.get(), downlink(only, 0));
        EXPECT_TRUE(GinPageIsLeaf(leaf));
        EXPECT_TRUE(GinPageIsRightmost(leaf));
        EXPECT_EQ(GinPageGetSpecial(leaf)->itemCount, 0);
        EXPECT_TRUE(rows_of_nine(&ts.state).empty());
        insert_nine(&ts.state, back);
        std::sort(back.begin(), back.end(),
                  [](const ItemPointerData &a, const ItemPointerData &b) { return ginCompareItemPointers(&a, &b) < 0; });
        ASSERT_NO_FATAL_FAILURE(expect_rows_of_nine(&ts.state, back));

        std::vector<std::vector<char>> expected = pages_of(primary.get());
        std::vector<ReadBackRecord> records = read_back_records(RM_GIN_ID);
        for (ReadBackRecord &r : records)
            retarget_record(r, kReplicaNode);
        BufferTestRelation replica(kReplicaNode);
        replay(records);
        std::vector<std::vector<char>> replayed = pages_of(replica.get());
        ASSERT_EQ(replayed.size(), expected.size());
        for (size_t b = 0; b < replayed.size(); b++)
            EXPECT_TRUE(replayed[b] == expected[b]) << "block " << b;
    });
}

INSTANTIATE_TEST_SUITE_P(FullPageWrites, GinReplay, ::testing::Values(false, true));

/* Records made by hand, replayed one by one at rising positions. */
struct RecordMaker {
    uint32 pos = 0x100000;
    XLogRecPtr redo(uint8 info, const std::vector<char> &body)
    {
        std::vector<char> whole(SizeOfXLogRecord + body.size());
        auto *hdr = reinterpret_cast<XLogRecordHeader *>(whole.data());
        memset(hdr, 0, SizeOfXLogRecord);
        hdr->xl_info = info;
        hdr->xl_rmid = RM_GIN_ID;
        hdr->xl_len = uint32(body.size());
        memcpy(whole.data() + SizeOfXLogRecord, body.data(), body.size());
        pos += 0x100;
        XLogRecPtr lsn{1, pos};
        gin_redo(lsn, hdr);
        return lsn;
    }
};

template <typename T> std::vector<char> bytes_of(const T &fixed, const std::vector<char> &tail = {})
{
    std::vector<char> out(reinterpret_cast<const char *>(&fixed), reinterpret_cast<const char *>(&fixed) + sizeof(T));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

/* Entry-leaf tuples of the keys, each with one identifier, padded to 8 as split records carry them. */
std::vector<char> entry_tuples(GinState *state, std::initializer_list<int32> keys)
{
    std::vector<char> out;
    for (int32 k : keys) {
        ItemPointerData tid;
        ItemPointerSet(&tid, 1, OffsetNumber(k));
        IndexTuple itup = GinFormTuple(state, 1, Int32GetDatum(k), KEY_ORDINARY, &tid, 1, true);
        size_t at = out.size();
        out.resize(at + MAXALIGN(IndexTupleSize(itup)), 0);
        memcpy(out.data() + at, itup, IndexTupleSize(itup));
    }
    return out;
}

/* A leaf split record, of a posting (isData) or entry leaf, in the tree whose root is rootBlkno. */
GinSplitRecord leaf_split(RelFileNode node, BlockNumber left, BlockNumber right, BlockNumber rootBlkno, bool root,
                          uint16 separator, uint16 nitem, bool isData)
{
    GinSplitRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = node;
    rec.lblkno = left;
    rec.rblkno = right;
    rec.rootBlkno = rootBlkno;
    rec.rrlink = InvalidBlockNumber;
    rec.separator = separator;
    rec.nitem = nitem;
    rec.isData = isData;
    rec.isLeaf = true;
    rec.isRootSplit = root;
    rec.updateBlkno = InvalidBlockNumber;
    return rec;
}

GinSplitRecord entry_split(RelFileNode node, BlockNumber left, BlockNumber right, bool root, uint16 separator,
                           uint16 nitem)
{
    return leaf_split(node, left, right, GIN_ROOT_BLKNO, root, separator, nitem, false);
}

/* A placement record: posting (isData) or entry, leaf or internal. */
GinPlaceItemRecord place_record(RelFileNode node, BlockNumber blkno, OffsetNumber offset, uint16 nitem, bool isData,
                                bool isLeaf, BlockNumber updateBlkno = InvalidBlockNumber)
{
    GinPlaceItemRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.node = node;
    rec.blkno = blkno;
    rec.updateBlkno = updateBlkno;
    rec.offset = offset;
    rec.nitem = nitem;
    rec.isData = isData;
    rec.isLeaf = isLeaf;
    return rec;
}

int32 first_key(GinState *state, Page page)
{
    GinKeyKind cat;
    auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));
    return DatumGetInt32(gintuple_get_key(state, itup, &cat));
}

/* The bytes of the downlink an internal entry page gets for a child. */
std::vector<char> downlink_bytes(Relation rel, BlockNumber child)
{
    Buffer buf = ReadBuffer(rel, child);
    IndexTuple down = ginPageGetLinkItup(BufferGetPage(buf), child);
    ReleaseBuffer(buf);
    return std::vector<char>(reinterpret_cast<char *>(down), reinterpret_cast<char *>(down) + IndexTupleSize(down));
}

/* The keys of an entry page, in page order. */
std::vector<int32> page_keys(GinState *state, Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    Page page = BufferGetPage(buf);
    std::vector<int32> keys;
    for (OffsetNumber o = FirstOffsetNumber; o <= PageGetMaxOffsetNumber(page); o = OffsetNumber(o + 1)) {
        GinKeyKind cat;
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, o)));
        keys.push_back(DatumGetInt32(gintuple_get_key(state, itup, &cat)));
    }
    ReleaseBuffer(buf);
    return keys;
}

/* An entry tree replayed from records: the root leaf split into 2 and 3, then 3 split into 3 and 4, still open. */
void replay_split_tree(RecordMaker &rm, GinState *state, RelFileNode node)
{
    rm.redo(GIN_WAL_NEW_INDEX, bytes_of(node));
    /* The root leaf splits: its contents go to blocks 2 and 3, and the root stays at block 1. */
    rm.redo(GIN_WAL_SPLIT, bytes_of(entry_split(node, 2, 3, true, 2, 4), entry_tuples(state, {10, 20, 30, 40})));
    EXPECT_TRUE(gin_safe_restartpoint());
    rm.redo(GIN_WAL_SPLIT, bytes_of(entry_split(node, 3, 4, false, 1, 2), entry_tuples(state, {30, 40})));
}

TEST_F(HeapBackendTest, SplitsStayOpenUntilTheirDownlinkAndTheEndOfReplayPlacesIt)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        TestState ts(false);
        ts.state.index = replica.get();
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        replay_split_tree(rm, &ts.state, node);
        /* Each half holds exactly the tuples of its side of the separator. */
        EXPECT_EQ(page_keys(&ts.state, replica.get(), 2), (std::vector<int32>{10, 20}));
        EXPECT_EQ(page_keys(&ts.state, replica.get(), 3), (std::vector<int32>{30}));
        EXPECT_EQ(page_keys(&ts.state, replica.get(), 4), (std::vector<int32>{40}));
        /* Block 3's split is open until the root gets the downlink to 4. */
        EXPECT_FALSE(gin_safe_restartpoint());
        /* Meanwhile a reader finds 40 by moving right from 3, which the root still names for it. */
        for (int32 k : {10, 20, 30, 40}) {
            std::vector<ItemPointerData> ids = ginEntryLookup(&ts.state, 1, Int32GetDatum(k), KEY_ORDINARY);
            ASSERT_EQ(ids.size(), 1u) << k;
            EXPECT_EQ(ItemPointerGetOffsetNumber(&ids[0]), OffsetNumber(k));
        }
        {
            Buffer buf = ReadBuffer(replica.get(), GIN_ROOT_BLKNO);
            Page root = BufferGetPage(buf);
            EXPECT_FALSE(GinPageIsLeaf(root));
            ASSERT_EQ(PageGetMaxOffsetNumber(root), 2);
            auto down = [&](OffsetNumber o) {
                return GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, o))));
            };
            EXPECT_EQ(down(1), 2u);
            EXPECT_EQ(down(2), 3u);
            ReleaseBuffer(buf);
        }

        /* The end of replay places the missing downlink and logs it. */
        XLogRecPtr before = GetXLogInsertRecPtr();
        gin_xlog_cleanup();
        EXPECT_TRUE(gin_safe_restartpoint());
        InRecovery = false;
        EXPECT_TRUE(XLByteLT(before, GetXLogInsertRecPtr()));
        Buffer buf = ReadBuffer(replica.get(), GIN_ROOT_BLKNO);
        Page root = BufferGetPage(buf);
        ASSERT_EQ(PageGetMaxOffsetNumber(root), 3);
        auto third = reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, 3)));
        EXPECT_EQ(GinGetDownlink(third), 4u);
        GinKeyKind cat;
        EXPECT_EQ(DatumGetInt32(gintuple_get_key(&ts.state, third, &cat)), 40);
        ReleaseBuffer(buf);
        Buffer lbuf = ReadBuffer(replica.get(), 3);
        EXPECT_EQ(first_key(&ts.state, BufferGetPage(lbuf)), 30);
        EXPECT_EQ(GinPageGetSpecial(BufferGetPage(lbuf))->rightLink, 4u);
        ReleaseBuffer(lbuf);
    });
}

TEST_F(HeapBackendTest, APlacementCompletesItsSplitEvenWhenItsPageIsAlreadyNewer)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        TestState ts(false);
        ts.state.index = replica.get();
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        replay_split_tree(rm, &ts.state, node);
        EXPECT_FALSE(gin_safe_restartpoint());

        GinPlaceItemRecord place = place_record(node, GIN_ROOT_BLKNO, 3, 1, false, false, 4);
        std::vector<char> payload = downlink_bytes(replica.get(), 3);
        /* The record's position lies below the root's: the root is left alone. */
        rm.pos = 0x100000;
        rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, payload));
        EXPECT_TRUE(gin_safe_restartpoint());
        Buffer buf = ReadBuffer(replica.get(), GIN_ROOT_BLKNO);
        EXPECT_EQ(PageGetMaxOffsetNumber(BufferGetPage(buf)), 2);
        ReleaseBuffer(buf);
        gin_xlog_cleanup();
        InRecovery = false;
    });
}

/* The downlinks of an internal entry page, in page order. */
std::vector<BlockNumber> page_downlinks(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    Page page = BufferGetPage(buf);
    std::vector<BlockNumber> out;
    for (OffsetNumber o = FirstOffsetNumber; o <= PageGetMaxOffsetNumber(page); o = OffsetNumber(o + 1))
        out.push_back(GinGetDownlink(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, o)))));
    ReleaseBuffer(buf);
    return out;
}

TEST_F(HeapBackendTest, TheEndOfReplayFindsTheParentOfAnOpenSplitBelowTheRootsLastChild)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        TestState ts(false);
        ts.state.index = replica.get();
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        replay_split_tree(rm, &ts.state, node);
        /* The root gets the downlink to 4: the item for 3 now leads to 4 and 3's own goes before it. */
        GinPlaceItemRecord place = place_record(node, GIN_ROOT_BLKNO, 2, 1, false, false, 4);
        rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, downlink_bytes(replica.get(), 3)));
        EXPECT_TRUE(gin_safe_restartpoint());
        ASSERT_EQ(page_downlinks(replica.get(), GIN_ROOT_BLKNO), (std::vector<BlockNumber>{2, 3, 4}));

        /* The root splits: 5 leads to 2 and 3, 6 to 4, and the root to 5 and 6. */
        std::vector<char> rootItems;
        Buffer buf = ReadBuffer(replica.get(), GIN_ROOT_BLKNO);
        Page root = BufferGetPage(buf);
        for (OffsetNumber o = FirstOffsetNumber; o <= PageGetMaxOffsetNumber(root); o = OffsetNumber(o + 1)) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(root, PageGetItemId(root, o)));
            size_t at = rootItems.size();
            rootItems.resize(at + MAXALIGN(IndexTupleSize(itup)), 0);
            memcpy(rootItems.data() + at, itup, IndexTupleSize(itup));
        }
        ReleaseBuffer(buf);
        GinSplitRecord split = entry_split(node, 5, 6, true, 2, 3);
        split.isLeaf = false;
        rm.redo(GIN_WAL_SPLIT, bytes_of(split, rootItems));
        ASSERT_EQ(page_downlinks(replica.get(), GIN_ROOT_BLKNO), (std::vector<BlockNumber>{5, 6}));

        /* Leaf 4, under the root's last child, splits into 4 and 7 and stays open. */
        rm.redo(GIN_WAL_SPLIT, bytes_of(entry_split(node, 4, 7, false, 1, 2), entry_tuples(&ts.state, {40, 50})));
        EXPECT_FALSE(gin_safe_restartpoint());
        gin_xlog_cleanup();
        InRecovery = false;
        /* The downlink goes to 4's parent, past the first child's subtree that does not hold 4. */
        EXPECT_EQ(page_downlinks(replica.get(), 5), (std::vector<BlockNumber>{2, 3}));
        EXPECT_EQ(page_downlinks(replica.get(), 6), (std::vector<BlockNumber>{4, 7}));
        EXPECT_EQ(page_downlinks(replica.get(), GIN_ROOT_BLKNO), (std::vector<BlockNumber>{5, 6}));
        EXPECT_EQ(page_keys(&ts.state, replica.get(), 7), (std::vector<int32>{50}));
    });
}

std::vector<char> tids_bytes(std::initializer_list<OffsetNumber> offsets)
{
    std::vector<char> out;
    for (OffsetNumber o : offsets) {
        ItemPointerData t;
        ItemPointerSet(&t, 1, o);
        const char *p = reinterpret_cast<const char *>(&t);
        out.insert(out.end(), p, p + sizeof(t));
    }
    out.resize(TYPEALIGN(8, out.size()), 0);
    return out;
}

std::vector<OffsetNumber> leaf_offsets(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    Page page = BufferGetPage(buf);
    auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
    std::vector<OffsetNumber> out;
    for (uint16 i = 0; i < GinPageGetSpecial(page)->itemCount; i++)
        out.push_back(ItemPointerGetOffsetNumber(&items[i]));
    ReleaseBuffer(buf);
    return out;
}

/*
 * A posting tree replayed from records: created at block 5, a placement, the
 * root leaf split into 6 and 7, then 7 split into 7 and 8, still open.
 */
void replay_posting_tree(RecordMaker &rm, Relation replica, RelFileNode node)
{
    GinNewPostingTreeRecord tree{node, 5, 4};
    rm.redo(GIN_WAL_NEW_POSTING_TREE, bytes_of(tree, tids_bytes({1, 2, 5, 6})));
    EXPECT_EQ(leaf_offsets(replica, 5), (std::vector<OffsetNumber>{1, 2, 5, 6}));

    /* Two identifiers placed at the third position. */
    GinPlaceItemRecord place = place_record(node, 5, 3, 2, true, true);
    rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, tids_bytes({3, 4})));
    EXPECT_EQ(leaf_offsets(replica, 5), (std::vector<OffsetNumber>{1, 2, 3, 4, 5, 6}));

    /* The root leaf splits 3/3 into blocks 6 and 7 and stays at block 5. */
    GinSplitRecord split = leaf_split(node, 6, 7, 5, true, 3, 6, true);
    rm.redo(GIN_WAL_SPLIT, bytes_of(split, tids_bytes({1, 2, 3, 4, 5, 6})));
    EXPECT_TRUE(gin_safe_restartpoint());
    EXPECT_EQ(leaf_offsets(replica, 6), (std::vector<OffsetNumber>{1, 2, 3}));
    EXPECT_EQ(leaf_offsets(replica, 7), (std::vector<OffsetNumber>{4, 5, 6}));

    /* Block 7 splits 1/2 into 7 and 8: open until the end of replay gives the root a third child. */
    split.lblkno = 7;
    split.rblkno = 8;
    split.separator = 1;
    split.nitem = 3;
    split.isRootSplit = false;
    rm.redo(GIN_WAL_SPLIT, bytes_of(split, tids_bytes({4, 5, 6})));
    EXPECT_FALSE(gin_safe_restartpoint());
}

TEST_F(HeapBackendTest, PostingTreePlacementsSplitsAndTheirCompletionReplay)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        replay_posting_tree(rm, replica.get(), node);
        gin_xlog_cleanup();
        InRecovery = false;
        EXPECT_TRUE(gin_safe_restartpoint());

        Buffer buf = ReadBuffer(replica.get(), 5);
        Page root = BufferGetPage(buf);
        EXPECT_FALSE(GinPageIsLeaf(root));
        ASSERT_EQ(GinPageGetSpecial(root)->itemCount, 3);
        auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root));
        /* Each child's key is its highest identifier; the last child bounds nothing. */
        const BlockNumber children[] = {6, 7, 8};
        const OffsetNumber keys[] = {3, 4};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(BlockIdGetBlockNumber(&items[i].childBlock), children[i]) << i;
            if (i < 2) {
                EXPECT_EQ(ItemPointerGetOffsetNumber(&items[i].key), keys[i]) << i;
            }
        }
        ReleaseBuffer(buf);
        EXPECT_EQ(leaf_offsets(replica.get(), 8), (std::vector<OffsetNumber>{5, 6}));
        for (BlockNumber b : {6u, 7u}) {
            Buffer lbuf = ReadBuffer(replica.get(), b);
            EXPECT_EQ(ItemPointerGetOffsetNumber(GinDataPageRightBound(BufferGetPage(lbuf))), keys[b - 6]) << b;
            ReleaseBuffer(lbuf);
        }
    });
}

TEST_F(HeapBackendTest, APostingPlacementMayAppendToTheLeafButLeavesNoGap)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        GinNewPostingTreeRecord tree{node, 5, 2};
        rm.redo(GIN_WAL_NEW_POSTING_TREE, bytes_of(tree, tids_bytes({1, 2})));
        /* Right after the last item: appended. */
        rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place_record(node, 5, 3, 1, true, true), tids_bytes({3})));
        EXPECT_EQ(leaf_offsets(replica.get(), 5), (std::vector<OffsetNumber>{1, 2, 3}));
        /* One further would leave a hole: refused. */
        std::optional<CaughtError> err = catch_error(
            [&] { rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place_record(node, 5, 5, 1, true, true), tids_bytes({4}))); });
        LWLockReleaseAll();
        ASSERT_TRUE(err.has_value());
        EXPECT_NE(err->message.find("failed to add item to index page"), std::string::npos) << err->message;
    });
}

TEST_F(HeapBackendTest, InternalPostingRecordsNamingTheSplitRightHalfCompleteTheSplit)
{
    in_backend([] {
        BufferTestRelation replica(kReplicaNode);
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        replay_posting_tree(rm, replica.get(), node);
        /* The placement re-points the item at its offset to the right half and puts the left half's item before it. */
        GinPlaceItemRecord place = place_record(node, 5, 2, 1, true, false, 8);
        GinDownlinkItem left;
        BlockIdSet(&left.childBlock, 7);
        ItemPointerSet(&left.key, 1, 4);
        std::vector<char> payload(reinterpret_cast<char *>(&left), reinterpret_cast<char *>(&left) + sizeof(left));
        rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, payload));
        EXPECT_TRUE(gin_safe_restartpoint());
        {
            Buffer buf = ReadBuffer(replica.get(), 5);
            Page root = BufferGetPage(buf);
            ASSERT_EQ(GinPageGetSpecial(root)->itemCount, 3);
            auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(root));
            EXPECT_EQ(BlockIdGetBlockNumber(&items[0].childBlock), 6u);
            EXPECT_EQ(BlockIdGetBlockNumber(&items[1].childBlock), 7u);
            EXPECT_EQ(BlockIdGetBlockNumber(&items[2].childBlock), 8u);
            ReleaseBuffer(buf);
        }

        /* Another open split of 8 into 8 and 9; an internal split naming it as its child completes it. */
        GinSplitRecord split = leaf_split(node, 8, 9, 5, false, 1, 2, true);
        rm.redo(GIN_WAL_SPLIT, bytes_of(split, tids_bytes({5, 6})));
        EXPECT_FALSE(gin_safe_restartpoint());
        std::vector<char> items;
        for (BlockNumber child : {6u, 7u, 8u, 9u}) {
            GinDownlinkItem it;
            BlockIdSet(&it.childBlock, child);
            ItemPointerSet(&it.key, 1, OffsetNumber(child - 5));
            items.insert(items.end(), reinterpret_cast<char *>(&it), reinterpret_cast<char *>(&it) + sizeof(it));
        }
        items.resize(TYPEALIGN(8, items.size()), 0);
        split.lblkno = 10;
        split.rblkno = 11;
        split.separator = 2;
        split.nitem = 4;
        split.isLeaf = false;
        split.isRootSplit = true;
        split.leftChildBlkno = 8;
        split.updateBlkno = 9;
        rm.redo(GIN_WAL_SPLIT, bytes_of(split, items));
        EXPECT_TRUE(gin_safe_restartpoint());
        Buffer buf = ReadBuffer(replica.get(), 11);
        EXPECT_FALSE(GinPageIsLeaf(BufferGetPage(buf)));
        EXPECT_EQ(GinPageGetSpecial(BufferGetPage(buf))->itemCount, 2);
        ReleaseBuffer(buf);
        gin_xlog_cleanup();
        InRecovery = false;
    });
}

class GinReplayLimit : public HeapBackendTest, public ::testing::WithParamInterface<uint8> {};

/* The page's end is checked before anything is written. */
TEST_P(GinReplayLimit, PostingRecordsFillingThePageExactlyReplayAndOneMoreIdentifierIsRefused)
{
    uint8 refused = GetParam();
    in_backend([refused] {
        BufferTestRelation replica(kReplicaNode);
        RelFileNode node = replica.get()->rd_node;
        InRecovery = true;
        gin_xlog_startup();
        RecordMaker rm;
        auto ids = [](uint32 n) {
            std::vector<char> out(TYPEALIGN(8, n * sizeof(ItemPointerData)), 0);
            for (uint32 i = 0; i < n; i++) {
                ItemPointerData t;
                ItemPointerSet(&t, i / 100 + 1, OffsetNumber(i % 100 + 1));
                memcpy(out.data() + i * sizeof(t), &t, sizeof(t));
            }
            return out;
        };
        const uint32 full = uint32(GIN_MAX_LEAF_ITEMS);
        ASSERT_LE(full * sizeof(ItemPointerData), GIN_DATA_PAGE_SPACE);
        ASSERT_GT((full + 1) * sizeof(ItemPointerData), GIN_DATA_PAGE_SPACE);
        GinNewPostingTreeRecord tree{node, 5, full - 1};
        rm.redo(GIN_WAL_NEW_POSTING_TREE, bytes_of(tree, ids(full - 1)));
        GinPlaceItemRecord place = place_record(node, 5, OffsetNumber(full), 1, true, true);
        rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, ids(1)));
        EXPECT_EQ(leaf_offsets(replica.get(), 5).size(), full);
        GinVacuumPageRecord vac{node, 5, uint16(full), 0};
        rm.redo(GIN_WAL_VACUUM_PAGE, bytes_of(vac, ids(full)));
        EXPECT_EQ(leaf_offsets(replica.get(), 5).size(), full);

        std::optional<CaughtError> err;
        if (refused == GIN_WAL_PLACE_ITEM) {
            place.offset = uint16(full + 1);
            err = catch_error([&] { rm.redo(GIN_WAL_PLACE_ITEM, bytes_of(place, ids(1))); });
        } else {
            vac.nitem = uint16(full + 1);
            err = catch_error([&] { rm.redo(GIN_WAL_VACUUM_PAGE, bytes_of(vac, ids(full + 1))); });
        }
        /* As a failed transaction would, give up the page lock the error left. */
        LWLockReleaseAll();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "failed to add item to index page in 1663/1/" + std::to_string(kReplicaNode));
        EXPECT_EQ(leaf_offsets(replica.get(), 5).size(), full);
        gin_xlog_cleanup();
        InRecovery = false;
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, GinReplayLimit, ::testing::Values(GIN_WAL_PLACE_ITEM, GIN_WAL_VACUUM_PAGE));

/* A posting-leaf split whose halves fill their pages exactly replays; one identifier more on either side is refused. */
TEST_F(HeapBackendTest, PostingSplitHalvesUpToAFullPageReplayAndOneMoreIsRefused)
{
    in_backend([] {
        const uint16 full = uint16(GIN_MAX_LEAF_ITEMS);
        struct Case {
            uint16 separator, nitem;
            bool accepted;
        } cases[] = {
            {full, uint16(2 * full), true},          // both halves exactly full
            {1, uint16(full + 1), true},             // the right half exactly full
            {uint16(full + 1), uint16(full + 2), false}, // the left half one past
            {1, uint16(full + 2), false},            // the right half one past
            {3, 2, false},                           // the separator past the items
        };
        for (const Case &c : cases) {
            SCOPED_TRACE("separator " + std::to_string(c.separator) + " nitem " + std::to_string(c.nitem));
            BufferTestRelation replica(kReplicaNode);
            RelFileNode node = replica.get()->rd_node;
            InRecovery = true;
            gin_xlog_startup();
            RecordMaker rm;
            std::vector<char> ids(TYPEALIGN(8, c.nitem * sizeof(ItemPointerData)), 0);
            for (uint32 i = 0; i < c.nitem; i++) {
                ItemPointerData t;
                ItemPointerSet(&t, i / 100 + 1, OffsetNumber(i % 100 + 1));
                memcpy(ids.data() + i * sizeof(t), &t, sizeof(t));
            }
            GinSplitRecord split = leaf_split(node, 6, 7, 5, true, c.separator, c.nitem, true);
            std::optional<CaughtError> err = catch_error([&] { rm.redo(GIN_WAL_SPLIT, bytes_of(split, ids)); });
            LWLockReleaseAll();
            if (c.accepted) {
                EXPECT_FALSE(err.has_value()) << err->message;
                EXPECT_EQ(leaf_offsets(replica.get(), 6).size(), c.separator);
                EXPECT_EQ(leaf_offsets(replica.get(), 7).size(), size_t(c.nitem - c.separator));
            } else {
                ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->message, "failed to add item to index page in 1663/1/" + std::to_string(kReplicaNode));
            }
            gin_xlog_cleanup();
            InRecovery = false;
        }
    });
}

} // namespace
