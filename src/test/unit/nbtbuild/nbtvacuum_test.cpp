// VACUUM of a B-tree through the generic interface: entries of removed rows
// go, empty pages leave the tree (half-dead parents with them), deleted pages
// are recycled once no snapshot can see them; the cycle-id table; and the
// replay of the records VACUUM writes.
#include "nbtbuild/btree_build_index.h"

#include "access/genam.h"
#include "access/xlog.h"
#include "nbtree/btree_index.h"
#include "storage/indexfsm.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/resowner.h"
#include "test_support.h"
#include "utils/snapshot.h"

#include <memory>
#include <set>

namespace {

using BtreeVacuum = BtreeBackendTest;

// Entries with keys 0 .. n-1, heap position (key / 100 + 1, key % 100 + 1).
std::vector<BuildEntry> sequential_entries(int n)
{
    std::vector<BuildEntry> out;
    for (int i = 0; i < n; i++)
        out.push_back({i, BlockNumber(i / 100 + 1), OffsetNumber(i % 100 + 1)});
    return out;
}

// The callback state: heap positions of keys in [lo, hi) are dead.
struct DeadRange {
    int lo, hi;
    int asked = 0;
};

bool range_is_dead(ItemPointer tid, void *state)
{
    DeadRange *range = static_cast<DeadRange *>(state);
    range->asked++;
    int key = int(ItemPointerGetBlockNumber(tid) - 1) * 100 + ItemPointerGetOffsetNumber(tid) - 1;
    return key >= range->lo && key < range->hi;
}

IndexVacuumParams params_for(Relation rel, double heap_tuples)
{
    IndexVacuumParams params{};
    params.index = rel;
    params.num_heap_tuples = heap_tuples;
    return params;
}

// Blocks whose special area says deleted.
std::set<BlockNumber> deleted_pages(Relation rel)
{
    std::set<BlockNumber> out;
    for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page page = BufferGetPage(buf);
        if (!PageIsNew(page) && P_ISDELETED(BTPageGetOpaque(page)))
            out.insert(b);
        ReleaseBuffer(buf);
    }
    return out;
}

// The first key beyond the first internal page of level 1 (its high key), and that page's child count.
int first_key_past_first_parent(Relation rel, const TreeShape &shape, int *children = nullptr)
{
    Buffer pbuf = ReadBuffer(rel, shape.levels[1][0]);
    Page ppage = BufferGetPage(pbuf);
    if (children != nullptr)
        *children = PageGetMaxOffsetNumber(ppage) - P_FIRSTKEY + 1;
    IndexTuple hikey = reinterpret_cast<IndexTuple>(PageGetItem(ppage, PageGetItemId(ppage, P_HIKEY)));
    int key = *entry_of(rel, hikey).key;
    ReleaseBuffer(pbuf);
    return key;
}

TEST_F(BtreeVacuum, BulkDeleteRemovesTheDeadEntriesAndDeletesEmptiedLeaves)
{
    in_backend([] {
        BuildTestIndex idx;
        const int n = 20000;
        idx.build(sequential_entries(n));
        TreeShape before = check_tree(idx.rel());
        ASSERT_EQ(before.levels.size(), 2u);
        size_t leaves_before = before.levels[0].size();

        DeadRange range{3000, 9000};
        IndexVacuumParams params = params_for(idx.rel(), n - 6000);
        IndexVacuumResult *stats = index_bulk_delete(&params, nullptr, range_is_dead, &range);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(range.asked, n);
        EXPECT_EQ(stats->tuples_removed, 6000.0);
        EXPECT_EQ(stats->num_index_tuples, double(n - 6000));
        EXPECT_EQ(stats->num_pages, RelationGetNumberOfBlocks(idx.rel()));

        TreeShape after = check_tree(idx.rel());
        std::vector<int32> expect;
        for (int i = 0; i < n; i++)
            if (i < 3000 || i >= 9000)
                expect.push_back(i);
        std::vector<int32> got;
        for (const BuildEntry &e : after.entries)
            got.push_back(*e.key);
        EXPECT_EQ(got, expect);

        // The leaves left empty are gone from the tree and marked deleted; the partly emptied stay.
        std::set<BlockNumber> deleted = deleted_pages(idx.rel());
        EXPECT_EQ(after.levels[0].size() + deleted.size(), leaves_before);
        EXPECT_GE(deleted.size(), 6000u / 400u);
        EXPECT_EQ(stats->pages_deleted, BlockNumber(deleted.size()));
        for (BlockNumber b : deleted) {
            Buffer buf = ReadBuffer(idx.rel(), b);
            BTPageOpaque o = BTPageGetOpaque(BufferGetPage(buf));
            // Deleted by the next transaction id to be assigned; scans still on it follow its links.
            EXPECT_NE(o->btpo.xact, InvalidTransactionId);
            EXPECT_NE(o->btpo_next, BlockNumber(P_NONE));
            ReleaseBuffer(buf);
        }
        // No cycle stays registered.
        EXPECT_EQ(_bt_vacuum_cycleid(idx.rel()), 0);
    });
}

TEST_F(BtreeVacuum, DeletedPagesAreRecycledOnceNoSnapshotCanSeeThem)
{
    in_backend([] {
        BuildTestIndex idx;
        const int n = 5000;
        idx.build(sequential_entries(n));
        DeadRange range{400, 4000};
        IndexVacuumParams params = params_for(idx.rel(), n - 3600);
        IndexVacuumResult *stats = index_bulk_delete(&params, nullptr, range_is_dead, &range);
        std::set<BlockNumber> deleted = deleted_pages(idx.rel());
        ASSERT_FALSE(deleted.empty());
        TransactionId xact;
        {
            Buffer buf = ReadBuffer(idx.rel(), *deleted.begin());
            xact = BTPageGetOpaque(BufferGetPage(buf))->btpo.xact;
            ReleaseBuffer(buf);
        }

        // While a snapshot could still stand on them, a cleanup pass only counts them.
        RecentGlobalXmin = xact;
        IndexVacuumResult *clean = index_vacuum_cleanup(&params, nullptr);
        EXPECT_EQ(clean->pages_deleted, BlockNumber(deleted.size()));
        EXPECT_EQ(clean->pages_free, 0u);
        EXPECT_EQ(GetFreeIndexPage(idx.rel()), InvalidBlockNumber);

        // Once their deleting transaction precedes the horizon they go to the free-space map.
        RecentGlobalXmin = xact + 1;
        clean = index_vacuum_cleanup(&params, nullptr);
        EXPECT_EQ(clean->pages_free, BlockNumber(deleted.size()));
        EXPECT_EQ(clean->num_index_tuples, double(n - 3600));
        BlockNumber length = RelationGetNumberOfBlocks(idx.rel());
        Buffer fresh = _bt_getbuf(idx.rel(), P_NEW, BT_WRITE);
        EXPECT_TRUE(deleted.count(BufferGetBlockNumber(fresh))) << BufferGetBlockNumber(fresh);
        _bt_relbuf(idx.rel(), fresh);
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), length);

        // A cleanup after a bulk delete keeps its statistics; an exact heap count bounds the entries.
        IndexVacuumParams low = params_for(idx.rel(), 10);
        EXPECT_EQ(index_vacuum_cleanup(&low, stats), stats);
        EXPECT_EQ(stats->num_index_tuples, 10.0);
        low.estimated_count = true;
        stats->num_index_tuples = 500;
        EXPECT_EQ(index_vacuum_cleanup(&low, stats)->num_index_tuples, 500.0);
        // Analyze only: nothing is done.
        IndexVacuumParams analyze = params_for(idx.rel(), 0);
        analyze.analyze_only = true;
        EXPECT_EQ(index_vacuum_cleanup(&analyze, nullptr), nullptr);
    });
}

TEST_F(BtreeVacuum, EmptyingAParentsChildrenDeletesTheParentThroughTheHalfDeadState)
{
    in_backend([] {
        BuildTestIndex idx;
        const int n = 200000;
        idx.build(sequential_entries(n));
        TreeShape before = check_tree(idx.rel());
        ASSERT_EQ(before.levels.size(), 3u);
        ASSERT_GE(before.levels[1].size(), 2u);

        // Every entry under the first internal page: its leaves, then the page itself, leave the tree.
        int children;
        int first_kept = first_key_past_first_parent(idx.rel(), before, &children);

        wal_level = WAL_LEVEL_ARCHIVE;
        DeadRange range{0, first_kept};
        IndexVacuumParams params = params_for(idx.rel(), n - first_kept);
        IndexVacuumResult *stats = index_bulk_delete(&params, nullptr, range_is_dead, &range);
        EXPECT_EQ(stats->tuples_removed, double(first_kept));

        TreeShape after = check_tree(idx.rel());
        ASSERT_EQ(after.levels.size(), 3u);
        EXPECT_EQ(after.levels[1].size(), before.levels[1].size() - 1);
        EXPECT_EQ(after.levels[0].size(), before.levels[0].size() - size_t(children));
        EXPECT_EQ(*after.entries.front().key, first_kept);
        std::set<BlockNumber> deleted = deleted_pages(idx.rel());
        EXPECT_EQ(deleted.size(), size_t(children) + 1);
        EXPECT_TRUE(deleted.count(before.levels[1][0]));

        // The last child's deletion left its parent half-dead and deleted it in the same call.
        std::vector<std::string> kinds;
        for (BtreeRecord &r : btree_records()) {
            uint8 info = r.header()->xl_info & XLR_RMGR_INFO_MASK;
            if (info == XLOG_BTREE_DELETE_PAGE_HALF || info == XLOG_BTREE_DELETE_PAGE_META ||
                info == XLOG_BTREE_DELETE_PAGE)
                kinds.push_back(info == XLOG_BTREE_DELETE_PAGE_HALF   ? "half"
                                : info == XLOG_BTREE_DELETE_PAGE_META ? "meta"
                                                                      : "plain");
        }
        ASSERT_EQ(kinds.size(), size_t(children) + 1);
        EXPECT_EQ(kinds[kinds.size() - 2], "half");
        // With two internal pages, the survivor is alone on its level and becomes the fast root.
        if (before.levels[1].size() == 2) {
            EXPECT_EQ(kinds.back(), "meta");
            Buffer mbuf = ReadBuffer(idx.rel(), BTREE_METAPAGE);
            BTMetaPage m = BTPageGetMeta(BufferGetPage(mbuf));
            EXPECT_EQ(m->btm_fastroot, before.levels[1][1]);
            EXPECT_EQ(m->btm_fastlevel, 1u);
            EXPECT_EQ(m->btm_root, before.levels[2][0]);
            ReleaseBuffer(mbuf);
        }
    });
}

TEST_F(BtreeVacuum, TheRightmostLeafAndTheRootStay)
{
    in_backend([] {
        {
            // Every entry gone: each leaf but the rightmost is deleted.
            BuildTestIndex idx(16900);
            idx.build(sequential_entries(3000));
            TreeShape before = check_tree(idx.rel());
            DeadRange range{0, 3000};
            IndexVacuumParams params = params_for(idx.rel(), 0);
            index_bulk_delete(&params, nullptr, range_is_dead, &range);
            TreeShape after = check_tree(idx.rel());
            EXPECT_TRUE(after.entries.empty());
            ASSERT_EQ(after.levels[0].size(), 1u);
            EXPECT_EQ(after.levels[0][0], before.levels[0].back());
            EXPECT_EQ(deleted_pages(idx.rel()).size(), before.levels[0].size() - 1);
        }
        {
            // A leaf root emptied stays the root.
            BuildTestIndex idx(16901);
            idx.build(sequential_entries(50));
            DeadRange range{0, 50};
            IndexVacuumParams params = params_for(idx.rel(), 0);
            IndexVacuumResult *stats = index_bulk_delete(&params, nullptr, range_is_dead, &range);
            EXPECT_EQ(stats->pages_deleted, 0u);
            EXPECT_EQ(check_tree(idx.rel()).root, 1u);
        }
    });
}

TEST_F(BtreeVacuum, CycleIdsAreOnePerIndexAndWrapBelowTheReservedRange)
{
    in_backend([] {
        BuildTestIndex a(16910), b(16911);
        BTCycleId ida = _bt_start_vacuum(a.rel());
        EXPECT_EQ(_bt_vacuum_cycleid(a.rel()), ida);
        EXPECT_EQ(_bt_vacuum_cycleid(b.rel()), 0);
        auto err = catch_error([&] { _bt_start_vacuum(a.rel()); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "multiple active vacuums for index \"b_idx\"");
        BTCycleId idb = _bt_start_vacuum(b.rel());
        EXPECT_NE(idb, ida);
        _bt_end_vacuum(a.rel());
        EXPECT_EQ(_bt_vacuum_cycleid(a.rel()), 0);
        EXPECT_EQ(_bt_vacuum_cycleid(b.rel()), idb);
        _bt_end_vacuum(a.rel()); // no entry: no error
        _bt_end_vacuum(b.rel());

        // Ids run 1 .. 65407; the one after 65407 is 1.
        BTCycleId prev = idb;
        bool wrapped = false;
        for (int i = 0; i < 65410; i++) {
            BTCycleId id = _bt_start_vacuum(a.rel());
            _bt_end_vacuum(a.rel());
            ASSERT_GE(id, 1);
            ASSERT_LE(id, MAX_BT_CYCLE_ID);
            if (prev == MAX_BT_CYCLE_ID) {
                EXPECT_EQ(id, 1);
                wrapped = true;
            } else {
                ASSERT_EQ(id, prev + 1);
            }
            prev = id;
        }
        EXPECT_TRUE(wrapped);
    });
}

TEST_F(BtreeVacuum, TheTableIsFullAtMaxBackendsEntries)
{
    in_backend([] {
        std::vector<std::unique_ptr<BuildTestIndex>> indexes;
        for (int i = 0; i <= MaxBackends; i++)
            indexes.push_back(std::make_unique<BuildTestIndex>(Oid(17000 + i)));
        for (int i = 0; i < MaxBackends; i++)
            EXPECT_FALSE(catch_error([&] { _bt_start_vacuum(indexes[size_t(i)]->rel()); }).has_value()) << i;
        auto err = catch_error([&] { _bt_start_vacuum(indexes.back()->rel()); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "out of btvacinfo slots");
        for (auto &idx : indexes)
            _bt_end_vacuum(idx->rel());
        EXPECT_FALSE(catch_error([&] {
                         _bt_start_vacuum(indexes.back()->rel());
                         _bt_end_vacuum(indexes.back()->rel());
                     }).has_value());
    });
}

bool fail_on_first(ItemPointer, void *)
{
    elog(ERROR, "callback failed");
    return false;
}

TEST_F(BtreeVacuum, AnErrorDuringBulkDeleteEndsTheCycle)
{
    in_backend([] {
        BuildTestIndex idx;
        idx.build(sequential_entries(100));
        IndexVacuumParams params = params_for(idx.rel(), 100);
        auto err = catch_error([&] { index_bulk_delete(&params, nullptr, fail_on_first, nullptr); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "callback failed");
        EXPECT_EQ(_bt_vacuum_cycleid(idx.rel()), 0);
        // What aborting the transaction does: the leaf's lock and pin go.
        LWLockReleaseAll();
        UnlockBuffers();
        ResourceOwnerRelease(CurrentResourceOwner, RELEASE_BEFORE_LOCKS, false, true);
        DeadRange none{0, 0};
        EXPECT_NE(index_bulk_delete(&params, nullptr, range_is_dead, &none), nullptr);
    });
}

// The record's index file node (at the start of every record here) moved to relNode.
void retarget(BtreeRecord &r, Oid relNode)
{
    RelFileNode node;
    memcpy(&node, r.body(), sizeof(node));
    node.relNode = relNode;
    memcpy(r.body(), &node, sizeof(node));
}

// Copies every page of from over the (empty) replica's file through its buffers.
void copy_pages(Relation from, Relation to)
{
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(from); b++) {
        Buffer src = ReadBuffer(from, b);
        Buffer dst = ReadBuffer(to, P_NEW);
        LockBuffer(dst, BT_WRITE);
        memcpy(BufferGetPage(dst), BufferGetPage(src), BLCKSZ);
        MarkBufferDirty(dst);
        UnlockReleaseBuffer(dst);
        ReleaseBuffer(src);
    }
}

// For a standby's cleanup locks a pass ends with an empty vacuum record for
// the last block, unless that block already had one of its own.
TEST_F(BtreeVacuum, ATrailingEmptyRecordCoversTheLastBlockOnlyWhenItHadNone)
{
    in_backend([] {
        wal_level = WAL_LEVEL_HOT_STANDBY;
        BuildTestIndex idx(16930);
        idx.build(sequential_entries(10));
        ASSERT_EQ(RelationGetNumberOfBlocks(idx.rel()), 2u) << "the metapage and one leaf";
        auto vacuum_records = [&](DeadRange range) {
            size_t skip = btree_records().size();
            IndexVacuumParams params = params_for(idx.rel(), 10);
            index_bulk_delete(&params, nullptr, range_is_dead, &range);
            std::vector<std::string> out;
            std::vector<BtreeRecord> records = btree_records();
            for (size_t i = skip; i < records.size(); i++)
                out.push_back(records[i].describe());
            return out;
        };
        // Entries removed from the leaf, the last block: its record is the only one.
        EXPECT_EQ(vacuum_records(DeadRange{0, 5}),
                  std::vector<std::string>{"vacuum: rel 1663/1/16930; blk 1, lastBlockVacuumed 0"});
        // Nothing removed: the empty record for the last block.
        EXPECT_EQ(vacuum_records(DeadRange{0, 0}),
                  std::vector<std::string>{"vacuum: rel 1663/1/16930; blk 1, lastBlockVacuumed 0"});
    });
}

TEST_F(BtreeVacuum, ReplayOfVacuumAndPageDeletionRecordsReproducesThePages)
{
    in_backend([] {
        wal_level = WAL_LEVEL_ARCHIVE;
        BuildTestIndex idx(16920);
        const int n = 200000;
        idx.build(sequential_entries(n));
        TreeShape before = check_tree(idx.rel());
        BuildTestIndex replica(16921, 0, 'p', "replica");
        copy_pages(idx.rel(), replica.rel());
        size_t skip = btree_records().size();

        // Entries under the first internal page and a range in the middle.
        int first_kept = first_key_past_first_parent(idx.rel(), before);
        DeadRange range{0, first_kept};
        IndexVacuumParams params = params_for(idx.rel(), n);
        index_bulk_delete(&params, nullptr, range_is_dead, &range);
        DeadRange middle{150000, 150500};
        index_bulk_delete(&params, nullptr, range_is_dead, &middle);

        std::vector<BtreeRecord> records = btree_records();
        records.erase(records.begin(), records.begin() + long(skip));
        ASSERT_GT(records.size(), 3u);
        btree_xlog_startup();
        for (BtreeRecord &r : records) {
            retarget(r, 16921);
            btree_redo(r.end, r.header());
        }
        EXPECT_TRUE(btree_safe_restartpoint());
        btree_xlog_cleanup();

        std::set<BlockNumber> deleted = deleted_pages(idx.rel());
        EXPECT_EQ(deleted_pages(replica.rel()), deleted);
        ASSERT_EQ(RelationGetNumberOfBlocks(replica.rel()), RelationGetNumberOfBlocks(idx.rel()));
        for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(idx.rel()); b++) {
            Buffer pb = ReadBuffer(idx.rel(), b), rb = ReadBuffer(replica.rel(), b);
            Page p = BufferGetPage(pb), r = BufferGetPage(rb);
            if (deleted.count(b)) {
                // A deleted page is rewritten bare: its links and deleting transaction carry over.
                BTPageOpaque po = BTPageGetOpaque(p), ro = BTPageGetOpaque(r);
                EXPECT_EQ(ro->btpo_prev, po->btpo_prev) << b;
                EXPECT_EQ(ro->btpo_next, po->btpo_next) << b;
                EXPECT_EQ(ro->btpo.xact, po->btpo.xact) << b;
                EXPECT_EQ(ro->btpo_flags, BTP_DELETED) << b;
            } else {
                EXPECT_EQ(memcmp(p, r, BLCKSZ), 0) << "block " << b;
            }
            ReleaseBuffer(pb);
            ReleaseBuffer(rb);
        }
        TreeShape replayed = check_tree(replica.rel());
        TreeShape primary = check_tree(idx.rel());
        EXPECT_EQ(replayed.entries.size(), primary.entries.size());
        EXPECT_EQ(replayed.levels, primary.levels);
    });
}

} // namespace

namespace {

TEST_F(BtreeVacuum, OnlyAnEmptyPageThatIsNeitherRightmostNorRootIsDeleted)
{
    in_backend([] {
        BuildTestIndex idx;
        idx.build(sequential_entries(3000));
        TreeShape shape = check_tree(idx.rel());
        ASSERT_GE(shape.levels[0].size(), 3u);
        BlockNumber leaf = shape.levels[0][1];

        // Down to one entry (the high key aside): the page stays.
        Buffer buf = _bt_getbuf(idx.rel(), leaf, BT_WRITE);
        Page page = BufferGetPage(buf);
        std::vector<OffsetNumber> all;
        for (OffsetNumber off = P_FIRSTKEY + 1; off <= PageGetMaxOffsetNumber(page); off++)
            all.push_back(off);
        _bt_delitems_vacuum(idx.rel(), buf, all.data(), int(all.size()), 0);
        ASSERT_EQ(PageGetMaxOffsetNumber(page), P_FIRSTKEY);
        EXPECT_EQ(_bt_pagedel(idx.rel(), buf, nullptr), 0);
        EXPECT_EQ(check_tree(idx.rel()).levels[0].size(), shape.levels[0].size());

        // Without it the page goes.
        buf = _bt_getbuf(idx.rel(), leaf, BT_WRITE);
        OffsetNumber last = P_FIRSTKEY;
        _bt_delitems_vacuum(idx.rel(), buf, &last, 1, 0);
        EXPECT_EQ(_bt_pagedel(idx.rel(), buf, nullptr), 1);
        EXPECT_EQ(check_tree(idx.rel()).levels[0].size(), shape.levels[0].size() - 1);
        EXPECT_EQ(deleted_pages(idx.rel()), std::set<BlockNumber>{leaf});
    });
}

} // namespace
