// The sorted build: shapes of built trees (empty, one page, many levels),
// the fill of the leaves under fill factors, uniqueness during the build,
// dead entries, oversized entries, and the WAL images of the built pages
// replayed onto empty files.
#include "nbtbuild/btree_build_index.h"

#include "access/heapam_xlog.h"
#include "access/reloptions.h"
#include "access/xlog.h"
#include "nbtree/btree_index.h"
#include "miscadmin.h"
#include "test_support.h"
#include "utils/tuplesort.h"

#include <algorithm>
#include <functional>
#include <random>

namespace {

using BtreeBuild = BtreeBackendTest;
// Tests whose B-tree code reads the catalog (the key description of a duplicate).
class BtreeBuildOverCatalogs : public BtreeTemplate1Test<BtreeBuildOverCatalogs> {};

std::vector<BuildEntry> random_entries(int n, uint32 seed)
{
    std::vector<BuildEntry> out;
    std::mt19937 rng(seed);
    std::vector<int32> keys(n);
    for (int i = 0; i < n; i++)
        keys[i] = i * 3 - n;
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int i = 0; i < n; i++)
        out.push_back({keys[i], BlockNumber(i / 100 + 1), OffsetNumber(i % 100 + 1)});
    return out;
}

std::vector<int32> keys_of(const std::vector<BuildEntry> &entries)
{
    std::vector<int32> out;
    for (const BuildEntry &e : entries)
        out.push_back(e.key.value_or(INT32_MIN));
    return out;
}

TEST_F(BtreeBuild, EmptyInputGivesOnlyTheMetaPage)
{
    in_backend([] {
        BuildTestIndex idx;
        idx.build({});
        EXPECT_EQ(index_blocks(idx.rel()), 1u);
        TreeShape shape = check_tree(idx.rel());
        EXPECT_EQ(shape.root, BlockNumber(P_NONE));
        Buffer b = ReadBuffer(idx.rel(), BTREE_METAPAGE);
        BTMetaPage m = BTPageGetMeta(BufferGetPage(b));
        EXPECT_EQ(m->btm_level, 0u);
        EXPECT_EQ(m->btm_fastroot, BlockNumber(P_NONE));
        ReleaseBuffer(b);
    });
}

TEST_F(BtreeBuild, FewEntriesGiveOneLeafRootWithoutHighKey)
{
    in_backend([] {
        BuildTestIndex idx;
        idx.build({{5, 1, 1}, {-2, 1, 2}, {9, 1, 3}});
        EXPECT_EQ(index_blocks(idx.rel()), 2u);
        Buffer b = ReadBuffer(idx.rel(), 1);
        Page page = BufferGetPage(b);
        BTPageOpaque o = BTPageGetOpaque(page);
        EXPECT_EQ(o->btpo_flags, BTP_LEAF | BTP_ROOT);
        EXPECT_EQ(o->btpo_prev, BlockNumber(P_NONE));
        EXPECT_EQ(o->btpo_next, BlockNumber(P_NONE));
        // The data start at slot 1 on the only page of its level.
        ASSERT_EQ(PageGetMaxOffsetNumber(page), 3);
        EXPECT_EQ(entry_of(idx.rel(), reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, 1)))).key,
                  -2);
        ReleaseBuffer(b);
        TreeShape shape = check_tree(idx.rel());
        EXPECT_EQ(shape.root, 1u);
        EXPECT_EQ(keys_of(shape.entries), (std::vector<int32>{-2, 5, 9}));
    });
}

TEST_F(BtreeBuild, RandomKeysGiveAValidTreeWithEveryKeyInOrderAndTheLeavesFilled)
{
    in_backend([] {
        BuildTestIndex idx;
        const int n = 200000;
        std::vector<BuildEntry> input = random_entries(n, 7);
        idx.build(input);
        TreeShape shape = check_tree(idx.rel());
        ASSERT_EQ(shape.entries.size(), size_t(n));
        std::vector<int32> expect = keys_of(input);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(keys_of(shape.entries), expect);
        // Three levels: a leaf holds about 400 int4 entries, an internal page about 360 downlinks.
        ASSERT_EQ(shape.levels.size(), 3u);
        EXPECT_EQ(shape.levels[2].size(), 1u);
        // Each finished leaf took entries (16 bytes and a 4-byte slot) until it had less than 819 bytes
        // free; the entry that crossed moved on, giving back only its slot (its data stay as the high key).
        ASSERT_FALSE(shape.leaf_free.empty());
        for (Size free : shape.leaf_free) {
            EXPECT_GE(free, 819u - 16u);
            EXPECT_LT(free, 819u + 4u);
        }
        // Blocks: the meta page and every tree page, no gap left.
        size_t pages = 0;
        for (auto &level : shape.levels)
            pages += level.size();
        EXPECT_EQ(index_blocks(idx.rel()), BlockNumber(pages + 1));
    });
}

// The tree checker the build, insert and vacuum tests rely on: a sound tree
// passes; each planted fault is reported.
TEST_F(BtreeBuild, TheCheckerReportsEachPlantedFault)
{
    in_backend([] {
        struct Case {
            const char *what;
            std::function<void(Relation, const TreeShape &)> plant;
        };
        auto edit = [](Relation rel, BlockNumber blk, const std::function<void(Page)> &change) {
            Buffer buf = ReadBuffer(rel, blk);
            LockBuffer(buf, BT_WRITE);
            change(BufferGetPage(buf));
            MarkBufferDirty(buf);
            UnlockReleaseBuffer(buf);
        };
        auto key_of = [](Page page, OffsetNumber off) -> int32 * {
            auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
            return reinterpret_cast<int32 *>(reinterpret_cast<char *>(itup) + IndexInfoFindDataOffset(itup->t_info));
        };
        const Case cases[] = {
            {"none", [](Relation, const TreeShape &) {}},
            {"two leaf keys swapped",
             [&](Relation rel, const TreeShape &s) {
                 edit(rel, s.levels[0][0], [&](Page page) {
                     std::swap(*key_of(page, P_FIRSTDATAKEY(BTPageGetOpaque(page))),
                               *key_of(page, P_FIRSTDATAKEY(BTPageGetOpaque(page)) + 1));
                 });
             }},
            {"a leaf key above its high key",
             [&](Relation rel, const TreeShape &s) {
                 edit(rel, s.levels[0][0], [&](Page page) { *key_of(page, PageGetMaxOffsetNumber(page)) = INT32_MAX; });
             }},
            {"a wrong left link",
             [&](Relation rel, const TreeShape &s) {
                 edit(rel, s.levels[0][2], [&](Page page) { BTPageGetOpaque(page)->btpo_prev = s.levels[0][0]; });
             }},
            {"a wrong level",
             [&](Relation rel, const TreeShape &s) {
                 edit(rel, s.levels[0][1], [&](Page page) { BTPageGetOpaque(page)->btpo.level = 1; });
             }},
            {"a parent key differing from the child's high key",
             [&](Relation rel, const TreeShape &s) {
                 edit(rel, s.levels[0][0], [&](Page page) { *key_of(page, P_HIKEY) -= 1; });
             }},
        };
        Oid relnode = 16900;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            BuildTestIndex idx(relnode += 10); // a fresh file each: the last case's pages stay buffered
            idx.build(random_entries(2000, 3));
            TreeCheck before = check_btree(idx.rel());
            ASSERT_TRUE(before.ok()) << before.summary();
            TreeShape shape = check_tree(idx.rel());
            ASSERT_GE(shape.levels.size(), 2u);
            ASSERT_GE(shape.levels[0].size(), 3u);
            c.plant(idx.rel(), shape);
            EXPECT_EQ(check_btree(idx.rel()).ok(), std::string(c.what) == "none");
        }
    });
}

TEST_F(BtreeBuild, FillFactorOptionSetsTheLeafThreshold)
{
    in_backend([] {
        struct Case {
            int fillfactor;
            Size threshold;
        };
        for (Case c : {Case{50, 4096}, Case{100, 0}}) {
            BuildTestIndex idx(16810 + c.fillfactor);
            StandardRelOptions opts{};
            opts.fillfactor = c.fillfactor;
            idx.rel()->rd_options = reinterpret_cast<varlena *>(&opts);
            idx.build(random_entries(5000, 3));
            TreeShape shape = check_tree(idx.rel());
            EXPECT_EQ(shape.entries.size(), 5000u);
            ASSERT_FALSE(shape.leaf_free.empty());
            // At 100 a page is full only when the next entry (16 bytes) does not fit at all.
            Size limit = std::max<Size>(c.threshold, 16);
            for (Size free : shape.leaf_free) {
                EXPECT_GE(free, limit - 16u) << c.fillfactor;
                EXPECT_LT(free, limit + 4u) << c.fillfactor;
            }
            idx.rel()->rd_options = nullptr;
        }
    });
}

TEST_F(BtreeBuild, DescendingAndNullsFirstColumnsOrderTheLeaves)
{
    in_backend([] {
        std::vector<BuildEntry> input{{3, 1, 1}, {std::nullopt, 1, 2}, {-7, 1, 3}, {10, 1, 4}};
        struct Case {
            int16 option;
            std::vector<int32> order; // INT32_MIN stands for the null
        };
        for (const Case &c : {Case{0, {-7, 3, 10, INT32_MIN}}, Case{INDOPTION_NULLS_FIRST, {INT32_MIN, -7, 3, 10}},
                              Case{INDOPTION_DESC, {10, 3, -7, INT32_MIN}},
                              Case{INDOPTION_DESC | INDOPTION_NULLS_FIRST, {INT32_MIN, 10, 3, -7}}}) {
            BuildTestIndex idx(16820 + c.option, c.option);
            idx.build(input);
            EXPECT_EQ(keys_of(check_tree(idx.rel()).entries), c.order) << "option " << c.option;
        }
    });
}

TEST_F(BtreeBuild, EqualKeysComeInHeapOrder)
{
    in_backend([] {
        BuildTestIndex idx;
        idx.build({{4, 9, 2}, {4, 2, 7}, {4, 9, 1}, {1, 5, 5}});
        TreeShape shape = check_tree(idx.rel());
        ASSERT_EQ(shape.entries.size(), 4u);
        std::vector<std::pair<BlockNumber, OffsetNumber>> tids;
        for (const BuildEntry &e : shape.entries)
            tids.emplace_back(e.block, e.offset);
        EXPECT_EQ(tids, (std::vector<std::pair<BlockNumber, OffsetNumber>>{{5, 5}, {2, 7}, {9, 1}, {9, 2}}));
    });
}

TEST_F(BtreeBuildOverCatalogs, UniqueBuildRefusesADuplicateButNotNullsOrDeadEntries)
{
    in_backend([] {
        {
            BuildTestIndex idx(16830);
            auto err = catch_error([&] { idx.build({{1, 1, 1}, {42, 1, 2}, {7, 1, 3}, {42, 2, 1}}, true); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "23505");
            EXPECT_EQ(err->message, "could not create unique index \"b_idx\"");
            EXPECT_EQ(err->detail, "Key (a)=(42) is duplicated.");
        }
        {
            // Nulls never conflict; a dead row's equal key goes after the live one.
            BuildTestIndex idx(16831);
            auto err = catch_error([&] {
                idx.build({{std::nullopt, 1, 1}, {std::nullopt, 1, 2}, {42, 3, 1}, {8, 1, 3}}, true,
                          {{42, 1, 9}, {50, 2, 2}});
            });
            EXPECT_FALSE(err.has_value()) << err->message;
            TreeShape shape = check_tree(idx.rel());
            std::vector<int32> keys = keys_of(shape.entries);
            EXPECT_EQ(keys, (std::vector<int32>{8, 42, 42, 50, INT32_MIN, INT32_MIN}));
            // The live entry (3,1) precedes the dead one (1,9) although its heap position is higher.
            EXPECT_EQ(shape.entries[1].block, 3u);
            EXPECT_EQ(shape.entries[2].block, 1u);
        }
        {
            // Without the unique flag the same duplicate is accepted.
            BuildTestIndex idx(16832);
            EXPECT_FALSE(catch_error([&] { idx.build({{42, 1, 2}, {42, 2, 1}}); }).has_value());
        }
    });
}

TEST_F(BtreeBuild, EntryAboveTheMaximumItemSizeIsRefused)
{
    in_backend([] {
        // A text column: an entry of exactly the maximum size is taken, 8 bytes more is refused.
        for (int extra : {0, 8}) {
            BuildTestIndex idx(16840 + extra);
            MemoryContext old = MemoryContextSwitchTo(idx.rel()->rd_indexcxt);
            idx.rel()->rd_att = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(idx.rel()->rd_att, 1, "t", TEXTOID, -1, 0);
            MemoryContextSwitchTo(old);
            idx.fixture().set_support(1, 1, 360); // bttextcmp

            const Size max_item = 2712;
            Size datalen = max_item + extra - sizeof(IndexTupleData) - 4;
            // Random letters, so that the entry is not compressed below the limit.
            std::vector<char> v(4 + datalen);
            std::mt19937 rng(1);
            for (char &ch : v)
                ch = char('a' + rng() % 26);
            SET_VARSIZE(reinterpret_cast<varlena *>(v.data()), 4 + datalen);
            Datum value = PointerGetDatum(v.data());
            bool isnull = false;
            auto err = catch_error([&] {
                BTSpool *spool = _bt_spoolinit(idx.rel(), false, false);
                IndexTuple itup = index_form_tuple(idx.rel()->rd_att, &value, &isnull);
                ItemPointerSet(&itup->t_tid, 1, 1);
                _bt_spool(itup, spool);
                _bt_leafbuild(spool, nullptr);
                _bt_spooldestroy(spool);
            });
            if (extra == 0) {
                EXPECT_FALSE(err.has_value()) << err->message;
            } else {
                ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->sqlstate_text(), "54000");
                EXPECT_EQ(err->message, "index row size 2720 exceeds maximum 2712 for index \"b_idx\"");
                EXPECT_EQ(err->hint, "Values larger than 1/3 of a buffer page cannot be indexed.\n"
                                     "Consider a function index of an MD5 hash of the value, or use full text "
                                     "indexing.");
            }
        }
    });
}

TEST_F(BtreeBuild, SortedTuplesComeBackForwardThenBackward)
{
    in_backend([] {
        BuildTestIndex idx;
        TuplesortState *sort = tuplesort_begin_index_btree(idx.rel(), false, work_mem, true);
        for (int32 k : {20, 10, 30})
            tuplesort_putindextuple(sort, idx.tuple({k, 1, 1}));
        tuplesort_performsort(sort);
        bool should_free;
        std::vector<int32> seen;
        IndexTuple itup;
        while ((itup = tuplesort_getindextuple(sort, true, &should_free)) != nullptr)
            seen.push_back(*entry_of(idx.rel(), itup).key);
        // Past the end, backwards starts again from the last tuple.
        while ((itup = tuplesort_getindextuple(sort, false, &should_free)) != nullptr)
            seen.push_back(*entry_of(idx.rel(), itup).key);
        EXPECT_FALSE(should_free);
        EXPECT_EQ(seen, (std::vector<int32>{10, 20, 30, 30, 20, 10}));
        tuplesort_end(sort);
    });
}

// The record's file node moved to relNode.
void retarget_newpage(ReadBackRecord &r, Oid relNode)
{
    xl_heap_newpage xlrec;
    memcpy(&xlrec, r.body(), SizeOfHeapNewpage);
    xlrec.node.relNode = relNode;
    memcpy(r.body(), &xlrec, SizeOfHeapNewpage);
}

std::vector<Bytes> pages_of(Relation rel)
{
    std::vector<Bytes> out;
    for (BlockNumber b = 0; b < index_blocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page p = BufferGetPage(buf);
        out.emplace_back(p, p + BLCKSZ);
        ReleaseBuffer(buf);
    }
    return out;
}

TEST_F(BtreeBuild, LoggedBuildImagesEveryPageAndReplayReproducesThem)
{
    in_backend([] {
        wal_level = WAL_LEVEL_ARCHIVE;
        BuildTestIndex idx(16850);
        idx.build(random_entries(3000, 11));
        std::vector<Bytes> primary = pages_of(idx.rel());
        ASSERT_GT(primary.size(), 3u);

        std::vector<ReadBackRecord> records;
        for (ReadBackRecord &r : read_back_records(RM_HEAP_ID))
            if ((r.header()->xl_info & XLOG_HEAP_OPMASK) == XLOG_HEAP_NEWPAGE)
                records.push_back(std::move(r));
        // One image per page; the meta page comes last.
        ASSERT_EQ(records.size(), primary.size());
        xl_heap_newpage last;
        memcpy(&last, records.back().body(), SizeOfHeapNewpage);
        EXPECT_EQ(last.blkno, BlockNumber(BTREE_METAPAGE));
        for (size_t b = 0; b < primary.size(); b++) {
            XLogRecPtr lsn = PageGetLSN(reinterpret_cast<Page>(primary[b].data()));
            EXPECT_FALSE(XLogRecPtrIsInvalid(lsn)) << "block " << b;
        }

        for (ReadBackRecord &r : records) {
            retarget_newpage(r, 16851);
            heap_redo(r.end, r.header());
        }
        BuildTestIndex replica(16851, 0, 'p', "replica");
        std::vector<Bytes> replayed = pages_of(replica.rel());
        ASSERT_EQ(replayed.size(), primary.size());
        for (size_t b = 0; b < primary.size(); b++)
            EXPECT_EQ(replayed[b], primary[b]) << "block " << b;
        EXPECT_EQ(keys_of(check_tree(replica.rel()).entries), keys_of(check_tree(idx.rel()).entries));
    });
}

// A page with its log position cleared: the one byte range in which a build's two ways of writing may differ.
Bytes without_lsn(Bytes page)
{
    memset(page.data() + offsetof(PageHeaderData, pd_lsn), 0, sizeof(PageHeaderData::pd_lsn));
    return page;
}

// Restores the limit of the buffered build when a test leaves.
struct BufferedBuildLimit {
    int saved = btree_buffered_build_pages;
    ~BufferedBuildLimit() { btree_buffered_build_pages = saved; }
};

TEST_F(BtreeBuild, BuildsWithinTheBufferedLimitGiveTheDirectBuildsPages)
{
    in_backend([] {
        BufferedBuildLimit restore;
        Oid node = 17000;
        // The blocks of the build's page images in log order: the direct way writes the meta page last, the
        // buffered way first, which tells the two apart for any index of more than one page.
        // Reading the log back is what costs: only the builds that check their images do.
        std::vector<BlockNumber> imaged;
        auto pages_built = [&](int n, int limit, char persistence, bool read_log = false) {
            btree_buffered_build_pages = limit;
            size_t before = read_log ? read_back_records(RM_HEAP_ID).size() : 0;
            BuildTestIndex idx(node++, 0, persistence, "limit_idx");
            idx.build(random_entries(n, uint32(n) + 7));
            std::vector<ReadBackRecord> all;
            if (read_log)
                all = read_back_records(RM_HEAP_ID);
            imaged.clear();
            for (size_t i = before; i < all.size(); i++) {
                if ((all[i].header()->xl_info & XLOG_HEAP_OPMASK) != XLOG_HEAP_NEWPAGE)
                    continue;
                xl_heap_newpage xlrec;
                memcpy(&xlrec, all[i].body(), SizeOfHeapNewpage);
                imaged.push_back(xlrec.blkno);
            }
            std::vector<Bytes> out;
            for (Bytes &p : pages_of(idx.rel()))
                out.push_back(without_lsn(p));
            return out;
        };
        // The most entries the one leaf under the meta page holds, found through the direct path.
        int lo = 1, hi = 1000;
        while (lo < hi) {
            int mid = (lo + hi + 1) / 2;
            if (pages_built(mid, 0, 'p').size() == 2)
                lo = mid;
            else
                hi = mid - 1;
        }
        const int fits = lo;
        ASSERT_GT(fits, 100);
        ASSERT_EQ(pages_built(fits + 1, 0, 'p').size(), 4u); // two leaves and their root

        struct Mode {
            int level;
            char persistence;
        };
        for (Mode m : {Mode{WAL_LEVEL_MINIMAL, 'p'}, Mode{WAL_LEVEL_ARCHIVE, 'p'}, Mode{WAL_LEVEL_MINIMAL, 'u'}}) {
            wal_level = m.level;
            for (int n : {0, 1, fits, fits + 1, 1200}) {
                std::vector<Bytes> direct = pages_built(n, 0, m.persistence);
                for (int limit : {1, 2, 3, 4, 100}) {
                    // Every build at the archive level; below it, the one most likely to be buffered by mistake.
                    bool read_log = m.level == WAL_LEVEL_ARCHIVE || (limit == 100 && m.persistence == 'p');
                    std::vector<Bytes> built = pages_built(n, limit, m.persistence, read_log);
                    ASSERT_EQ(built.size(), direct.size()) << n << " entries, limit " << limit;
                    if (m.level == WAL_LEVEL_ARCHIVE) {
                        // Every page imaged once, the meta page first exactly when the build fit the limit.
                        ASSERT_EQ(imaged.size(), built.size()) << n << " entries, limit " << limit;
                        if (built.size() > 1) {
                            EXPECT_EQ(imaged.front() == BTREE_METAPAGE, built.size() <= size_t(limit))
                                << n << " entries, limit " << limit;
                        }
                    } else if (read_log) {
                        // Below the archive level nothing is imaged: small builds stay direct and synced.
                        EXPECT_TRUE(imaged.empty()) << n << " entries, limit " << limit;
                    }
                    for (size_t b = 0; b < built.size(); b++)
                        EXPECT_EQ(built[b], direct[b])
                            << n << " entries, limit " << limit << ", block " << b << ", level " << m.level;
                }
            }
        }
    });
}

// Seeded random builds, each made the direct way (limit 0) and under a random buffered limit:
// entry counts mostly about one leaf's worth (the edge of the buffered way), fill factors,
// descending and nulls-first columns, nulls, equal keys, dead entries, unique builds with and
// without a duplicate, logged at either level or unlogged. Both ways answer alike (the same
// error or none) and leave the same pages, log positions aside, and the same entries.
TEST_F(BtreeBuildOverCatalogs, RandomBuildsGiveTheSamePagesBufferedOrDirect)
{
    in_backend([] {
        BufferedBuildLimit restore;
        std::mt19937 rng(7891);
        auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32(hi - lo + 1)); };
        const int16 options[] = {0, INDOPTION_DESC, INDOPTION_NULLS_FIRST, INDOPTION_DESC | INDOPTION_NULLS_FIRST};
        Oid node = 18000;
        int buffered = 0, past_limit = 0, refused = 0; // rounds of each kind the draws gave
        for (int round = 0; round < 40; round++) {
            int n = pick(0, 3) == 0 ? pick(0, 1500) : pick(0, 700);
            int fillfactor = pick(0, 1) == 0 ? 90 : pick(10, 100);
            int16 option = options[pick(0, 3)];
            bool unique = pick(0, 2) == 0;
            int limit = std::vector<int>{1, 2, 3, 4, 100}[size_t(pick(0, 4))];
            char persistence = pick(0, 3) == 0 ? 'u' : 'p';
            wal_level = pick(0, 1) == 0 ? WAL_LEVEL_MINIMAL : WAL_LEVEL_ARCHIVE;
            int range = std::max(1, pick(0, 1) == 0 ? n : n / 4 + 1);
            bool distinct = unique && pick(0, 1) == 0;
            std::vector<BuildEntry> live, dead;
            for (int i = 0; i < n; i++) {
                std::optional<int32> key;
                if (distinct)
                    key = i * 2 - n;
                else if (pick(0, 9) != 0)
                    key = pick(-range, range);
                BuildEntry e{key, BlockNumber(pick(1, 50)), OffsetNumber(pick(1, 200))};
                (pick(0, 9) == 0 ? dead : live).push_back(e);
            }
            std::shuffle(live.begin(), live.end(), rng);
            const std::string what = "round " + std::to_string(round) + ": " + std::to_string(n) + " entries, limit " +
                                     std::to_string(limit) + ", fill " + std::to_string(fillfactor) + ", option " +
                                     std::to_string(option) + (unique ? ", unique" : "") + ", " + persistence;

            std::string error[2];
            std::vector<Bytes> pages[2];
            std::vector<BuildEntry> entries[2];
            for (int way = 0; way < 2; way++) {
                btree_buffered_build_pages = way == 0 ? 0 : limit;
                BuildTestIndex idx(node++, option, persistence, "random_idx");
                StandardRelOptions opts{};
                opts.fillfactor = fillfactor;
                idx.rel()->rd_options = reinterpret_cast<varlena *>(&opts);
                auto err = catch_error([&] { idx.build(live, unique, dead); });
                LWLockReleaseAll();
                error[way] = err ? err->sqlstate_text() + " " + err->message + " / " + err->detail : "";
                if (!err) {
                    for (Bytes &p : pages_of(idx.rel()))
                        pages[way].push_back(without_lsn(p));
                    entries[way] = check_tree(idx.rel()).entries;
                }
                idx.rel()->rd_options = nullptr;
            }
            EXPECT_EQ(error[1], error[0]) << what;
            if (!error[0].empty())
                refused++;
            else if (persistence == 'p' && wal_level >= WAL_LEVEL_ARCHIVE)
                (pages[0].size() <= size_t(limit) ? buffered : past_limit)++;
            if (!unique || distinct) {
                EXPECT_EQ(error[0], "") << what << ": a duplicate only where keys may repeat";
            }
            ASSERT_EQ(pages[1].size(), pages[0].size()) << what;
            for (size_t b = 0; b < pages[0].size(); b++)
                EXPECT_EQ(pages[1][b], pages[0][b]) << what << ", block " << b;
            ASSERT_EQ(entries[1].size(), entries[0].size()) << what;
            if (error[0].empty()) {
                EXPECT_EQ(entries[0].size(), live.size() + dead.size()) << what;
            }
            for (size_t i = 0; i < entries[0].size(); i++) {
                EXPECT_EQ(entries[1][i].key, entries[0][i].key) << what << ", entry " << i;
                EXPECT_EQ(entries[1][i].block, entries[0][i].block) << what << ", entry " << i;
                EXPECT_EQ(entries[1][i].offset, entries[0][i].offset) << what << ", entry " << i;
            }
        }
        EXPECT_GT(buffered, 0);
        EXPECT_GT(past_limit, 0);
        EXPECT_GT(refused, 0);
    });
}

TEST_F(BtreeBuild, ABufferedBuildIsImagedInTheLogAndReplayReproducesIt)
{
    in_backend([] {
        BufferedBuildLimit restore;
        btree_buffered_build_pages = 2;
        Oid node = 17600;
        for (int level : {WAL_LEVEL_ARCHIVE, WAL_LEVEL_HOT_STANDBY}) {
            for (int n : {0, 5}) {
                wal_level = level;
                size_t before = read_back_records(RM_HEAP_ID).size();
                BuildTestIndex idx(node, 0, 'p', "imaged_idx");
                idx.build(random_entries(n, 3));
                std::vector<Bytes> primary = pages_of(idx.rel());
                ASSERT_EQ(primary.size(), n == 0 ? 1u : 2u);

                std::vector<ReadBackRecord> records;
                std::vector<ReadBackRecord> all = read_back_records(RM_HEAP_ID);
                for (size_t i = before; i < all.size(); i++)
                    if ((all[i].header()->xl_info & XLOG_HEAP_OPMASK) == XLOG_HEAP_NEWPAGE)
                        records.push_back(std::move(all[i]));
                // Nothing but the log makes these pages durable: the build synced no file.
                ASSERT_EQ(records.size(), primary.size()) << "level " << level << ", " << n << " entries";
                for (ReadBackRecord &r : records) {
                    retarget_newpage(r, node + 1);
                    heap_redo(r.end, r.header());
                }
                BuildTestIndex replica(node + 1, 0, 'p', "imaged_replica");
                std::vector<Bytes> replayed = pages_of(replica.rel());
                ASSERT_EQ(replayed.size(), primary.size());
                for (size_t b = 0; b < primary.size(); b++) {
                    EXPECT_FALSE(XLogRecPtrIsInvalid(PageGetLSN(reinterpret_cast<Page>(primary[b].data()))));
                    EXPECT_EQ(replayed[b], primary[b]) << "block " << b;
                }
                EXPECT_EQ(keys_of(check_tree(replica.rel()).entries), keys_of(check_tree(idx.rel()).entries));
                node += 2;
            }
        }
    });
}

TEST_F(BtreeBuild, UnloggedBuildsWriteNoRecord)
{
    in_backend([] {
        struct Case {
            int level;
            char persistence;
        };
        for (Case c : {Case{WAL_LEVEL_MINIMAL, 'p'}, Case{WAL_LEVEL_ARCHIVE, 'u'}}) {
            wal_level = c.level;
            size_t before = read_back_records(RM_HEAP_ID).size();
            BuildTestIndex idx(16860 + c.level, 0, c.persistence);
            idx.build(random_entries(2000, 5));
            EXPECT_EQ(read_back_records(RM_HEAP_ID).size(), before) << c.persistence;
            std::vector<Bytes> pages = pages_of(idx.rel());
            for (Bytes &p : pages) {
                EXPECT_TRUE(XLogRecPtrIsInvalid(PageGetLSN(reinterpret_cast<Page>(p.data()))));
                EXPECT_EQ(PageGetHeader(reinterpret_cast<Page>(p.data()))->pd_tli, uint16(ThisTimeLineID));
            }
            EXPECT_EQ(check_tree(idx.rel()).entries.size(), 2000u);
        }
    });
}

} // namespace
