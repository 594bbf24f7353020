// B-tree page services: the sanity check of every page read, the meta page
// and the root (created on first use, found through the cached meta data or
// the meta page, followed right past deleted pages), and fresh pages
// recycled from the free-space map or appended.
#include "nbtree/btree_index.h"

#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/snapshot.h"

namespace {

using BtreePage = BtreeBackendTest;

// Works on a page in local memory, so no index or backend is needed. The magic number, sizes and
// offsets are literals, so a change to the on-disk layout fails here even when writer and reader
// change together.
TEST(BtreeLayout, SizesAndConventions)
{
    alignas(8) char page[BLCKSZ];
    // Root block 7 and level 2 differ, so fields that were swapped would show. The fast root
    // starts out equal to the true root.
    _bt_initmetapage(page, 7, 2);
    EXPECT_EQ(PageGetSpecialSize(page), 16u);
    // pd_lower ends just past the meta data: 24 bytes of page header plus 24 bytes for six 4-byte
    // fields give 48.
    EXPECT_EQ(PageGetHeader(page)->pd_lower, 48);
    EXPECT_EQ(BTPageGetOpaque(page)->btpo_flags, BTP_META);
    // The three fields are ORed together, so a single nonzero bit in one of them fails the check.
    EXPECT_EQ(BTPageGetOpaque(page)->btpo_prev | BTPageGetOpaque(page)->btpo_next | BTPageGetOpaque(page)->btpo.level,
              0u);
    BtreeMetaPage m;
    memcpy(&m, page + 24, sizeof(m));
    EXPECT_EQ(m.btm_magic, 0x053162u);
    EXPECT_EQ(m.btm_version, 2u);
    EXPECT_EQ(m.btm_root, 7u);
    EXPECT_EQ(m.btm_fastroot, 7u);
    EXPECT_EQ(m.btm_level, 2u);
    EXPECT_EQ(m.btm_fastlevel, 2u);
    // Three items must fit on a page: 8192 less 40 (header and three line pointers, aligned) less
    // 16 of special space is 8136, and a third of that is 2712.
    EXPECT_EQ(BTMaxItemSize(page), 2712u);

    BtreePageSpecial o{};
    // With no right sibling the page has no high key, so data starts at item 1. Once btpo_next is
    // set, item 1 is the high key and data starts at 2.
    EXPECT_EQ(P_FIRSTDATAKEY(&o), 1);
    o.btpo_next = 5;
    EXPECT_EQ(P_FIRSTDATAKEY(&o), 2);
    // The comma expression sets the flags and then yields o itself, so the macro sees the new
    // value through its address.
    for (uint16 flags : {BTP_DELETED, BTP_HALF_DEAD, BTP_DELETED | BTP_LEAF})
        EXPECT_TRUE(P_IGNORE(&(o.btpo_flags = flags, o)));
    for (uint16 flags : {0, BTP_LEAF | BTP_ROOT, BTP_SPLIT_END | BTP_HAS_GARBAGE | BTP_META})
        EXPECT_FALSE(P_IGNORE(&(o.btpo_flags = flags, o)));
    struct Predicate {
        bool (*test)(const BtreePageSpecial *);
        uint16 flag;
    } predicates[] = {{P_ISLEAF, BTP_LEAF},           {P_ISROOT, BTP_ROOT},           {P_ISDELETED, BTP_DELETED},
                      {P_ISHALFDEAD, BTP_HALF_DEAD}, {P_HAS_GARBAGE, BTP_HAS_GARBAGE}};
    // Each predicate is tried with its own flag alone, then with the other low flags set and its
    // own clear. For BTP_LEAF, which is 1, the second value is 0x7E. A predicate that tests the
    // wrong bit fails at least one half.
    for (const Predicate &p : predicates) {
        o.btpo_flags = p.flag;
        EXPECT_TRUE(p.test(&o)) << p.flag;
        o.btpo_flags = uint16(0x7F & ~p.flag);
        EXPECT_FALSE(p.test(&o)) << p.flag;
    }
}

// The two messages separate a page that was never initialised from one whose header is set but
// whose special area is not the 16 bytes a B-tree page needs.
TEST_F(BtreePage, CheckpageRefusesZeroAndMisshapenPages)
{
    in_backend([] {
        BtreeTestIndex idx;
        struct Case {
            const char *what;
            Size special; // 0 with zero_page: an all-zero page
            bool zero_page;
            const char *message; // nullptr: accepted
        } cases[] = {
            {"all zero", 0, true, "index \"t_idx\" contains unexpected zero page at block 1"},
            {"no special area", 0, false, "index \"t_idx\" contains corrupted page at block 1"},
            {"special 8 bytes", 8, false, "index \"t_idx\" contains corrupted page at block 1"},
            {"special 24 bytes", 24, false, "index \"t_idx\" contains corrupted page at block 1"},
            {"special 16 bytes", 16, false, nullptr},
        };
        for (const Case &c : cases) {
            // PageInit writes a valid header even with no special area, so that case gets past the
            // zero-page test and must be caught by the special size.
            idx.edit(1, [&](Page page) {
                if (c.zero_page)
                    memset(page, 0, BLCKSZ);
                else
                    PageInit(page, BLCKSZ, c.special);
            });
            // The page is only pinned, not locked, so ReleaseBuffer is enough. It comes before the
            // assertions, which may leave the function early and would keep the pin.
            Buffer buf = ReadBuffer(idx.rel(), 1);
            auto err = catch_error([&] { _bt_checkpage(idx.rel(), buf); });
            ReleaseBuffer(buf);
            if (c.message == nullptr) {
                // An accepted page leaves err empty, so the loop must go on before err is
                // dereferenced below.
                EXPECT_FALSE(err) << c.what;
                continue;
            }
            ASSERT_TRUE(err) << c.what;
            EXPECT_EQ(err->message, c.message) << c.what;
            EXPECT_EQ(err->sqlstate_text(), "XX002") << c.what;
            EXPECT_EQ(err->hint, "Please REINDEX it.") << c.what;
        }
        // _bt_getbuf runs the check on every page it reads.
        idx.edit(1, [](Page page) { memset(page, 0, BLCKSZ); });
        auto err = catch_error([&] { _bt_getbuf(idx.rel(), 1, BT_READ); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "index \"t_idx\" contains unexpected zero page at block 1");
    });
}

TEST_F(BtreePage, FirstWriteCreatesALeafRootAndLogsIt)
{
    in_backend([] {
        BtreeTestIndex idx;
        // An empty index: a reader gets no buffer and nothing is written.
        EXPECT_EQ(_bt_getroot(idx.rel(), BT_READ), InvalidBuffer);
        // Block 0, the meta page, is the only block: a BT_READ caller must not grow the index.
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 1u);
        EXPECT_EQ(idx.rel()->rd_amcache, nullptr);

        Buffer root = _bt_getroot(idx.rel(), BT_WRITE);
        ASSERT_TRUE(BufferIsValid(root));
        EXPECT_EQ(BufferGetBlockNumber(root), 1u);
        // The LSN is read while the root is still locked and pinned. It is compared below with the
        // end of the log record and with the meta page's LSN.
        XLogRecPtr rootlsn = PageGetLSN(BufferGetPage(root));
        _bt_relbuf(idx.rel(), root);
        // The creating path does not fill the cache.
        EXPECT_EQ(idx.rel()->rd_amcache, nullptr);

        BtreePageSpecial s = idx.special(1);
        // The first root is a leaf as well, alone on level 0, so it has no siblings and is also
        // the fast root.
        EXPECT_EQ(s.btpo_flags, BTP_LEAF | BTP_ROOT);
        EXPECT_EQ(s.btpo.level, 0u);
        EXPECT_EQ(s.btpo_prev, P_NONE);
        EXPECT_EQ(s.btpo_next, P_NONE);
        EXPECT_EQ(s.btpo_cycleid, 0);
        BtreeMetaPage m = idx.meta();
        EXPECT_EQ(m.btm_root, 1u);
        EXPECT_EQ(m.btm_fastroot, 1u);
        EXPECT_EQ(m.btm_level, 0u);
        EXPECT_EQ(m.btm_fastlevel, 0u);

        std::vector<BtreeRecord> records = btree_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].describe(), "newroot: rel 1663/1/16600; root 1 lev 0");
        EXPECT_EQ(records[0].header()->xl_info, XLOG_BTREE_NEWROOT);
        // The record body is 12 bytes of relation identity, 4 of root block and 4 of level. An
        // empty root adds no tuples, so the length is exactly 20.
        EXPECT_EQ(records[0].header()->xl_len, 20u);
        // One record covers both changes, so the root and the meta page carry the same LSN, the
        // record's end.
        EXPECT_TRUE(XLByteEQ(records[0].end, rootlsn));
        Buffer metabuf = ReadBuffer(idx.rel(), BTREE_METAPAGE);
        EXPECT_TRUE(XLByteEQ(PageGetLSN(BufferGetPage(metabuf)), rootlsn));
        ReleaseBuffer(metabuf);

        // A second writer finds the root; a reader now caches the meta data.
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE)), 1u);
        // The call above asked for BT_WRITE and still filled the cache: what matters is that a
        // root already existed, not the access mode.
        ASSERT_NE(idx.rel()->rd_amcache, nullptr);
        // m was read before the second lookup, so a match also shows that finding the root left
        // the meta data alone.
        EXPECT_EQ(memcmp(idx.rel()->rd_amcache, &m, sizeof(m)), 0);
        // The copy has to live in the index's own memory context, so that it lasts beyond the call
        // that made it.
        EXPECT_EQ(GetMemoryChunkContext(idx.rel()->rd_amcache), idx.rel()->rd_indexcxt);
        EXPECT_EQ(btree_records().size(), 1u);
    });
}

TEST_F(BtreePage, UnloggedIndexWritesNoRecord)
{
    in_backend([] {
        BtreeTestIndex idx;
        // Persistence is changed on the open relation before the first write, because creating the
        // root is the step that would log.
        idx.rel()->rd_rel->relpersistence = 'u';
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE)), 1u);
        EXPECT_EQ(idx.meta().btm_root, 1u);
        EXPECT_TRUE(btree_records().empty());
    });
}

// A cached fast root is usable only if the page is live, has the cached level and has no sibling
// on either side. Each case after the first breaks one of these and expects the lookup to start
// again from the meta page.
TEST_F(BtreePage, StaleCachedFastRootSendsBackToTheMetaPage)
{
    in_backend([] {
        struct Case {
            const char *what;
            std::function<void(BtreeTestIndex &)> change; // applied after the cache was filled
            BlockNumber expect;
        } cases[] = {
            {"still valid", [](BtreeTestIndex &) {}, 1},
            {"deleted",
             [](BtreeTestIndex &i) {
                 // Walking right from page 1 would also end at 2, so the block number alone proves
                 // little here. The cache comparison at the end of the loop shows that the meta
                 // page was read again.
                 i.tree_page(1, BTP_LEAF | BTP_DELETED, 0, P_NONE, 2);
                 i.tree_page(2, BTP_LEAF | BTP_ROOT, 0);
                 i.set_meta(2, 0, 2, 0);
             },
             2},
            {"split", // now has a right sibling: a new root above both
             [](BtreeTestIndex &i) {
                 // Page 1 is still a live leaf at the cached level 0. Only its right link reveals
                 // that it no longer covers the whole key range.
                 i.tree_page(1, BTP_LEAF, 0, P_NONE, 2);
                 i.tree_page(2, BTP_LEAF, 0, 1, P_NONE);
                 i.tree_page(3, BTP_ROOT, 1);
                 i.set_meta(3, 1, 3, 1);
             },
             3},
            {"has a left sibling",
             [](BtreeTestIndex &i) {
                 // The mirror of the split case: page 1 is rightmost and live, and only its left
                 // link gives it away.
                 i.tree_page(1, BTP_LEAF, 0, 2, P_NONE);
                 i.tree_page(2, BTP_ROOT | BTP_LEAF, 0);
                 i.set_meta(2, 0, 2, 0);
             },
             2},
            {"level changed",
             [](BtreeTestIndex &i) {
                 // The block number stays 1 but the page is now at level 1 while the cache says 0.
                 // The expected block is the same, so the refreshed cache is the real evidence.
                 i.tree_page(1, BTP_ROOT, 1);
                 i.set_meta(1, 1, 1, 1);
             },
             1},
        };
        Oid node = 16610;
        for (Case &c : cases) {
            // A new node number per case gives each one its own index with an empty cache and no
            // pages left from the case before.
            BtreeTestIndex idx(node++);
            idx.tree_page(1, BTP_LEAF | BTP_ROOT, 0);
            // The arguments are root, its level, fast root and its level. They must agree with the
            // level given to tree_page, or the lookup ends in a level error.
            idx.set_meta(1, 0, 1, 0);
            EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_READ)), 1u) << c.what;
            ASSERT_NE(idx.rel()->rd_amcache, nullptr);
            c.change(idx);
            EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_READ)), c.expect) << c.what;
            ASSERT_NE(idx.rel()->rd_amcache, nullptr) << c.what;
            BtreeMetaPage m = idx.meta();
            EXPECT_EQ(memcmp(idx.rel()->rd_amcache, &m, sizeof(m)), 0) << c.what;
        }
    });
}

TEST_F(BtreePage, FastRootAndTrueRoot)
{
    in_backend([] {
        BtreeTestIndex idx;
        // A two-level tree whose true root (3) has one child (1) alone on its level.
        idx.tree_page(1, BTP_LEAF, 0);
        idx.tree_page(3, BTP_ROOT, 1);
        // The true root is block 3 at level 1 and the fast root is block 1 at level 0, so the two
        // lookups must return different blocks.
        idx.set_meta(3, 1, 1, 0);
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_READ)), 1u);
        EXPECT_NE(idx.rel()->rd_amcache, nullptr);
        EXPECT_EQ(block_and_release(idx.rel(), _bt_gettrueroot(idx.rel())), 3u);
        // _bt_gettrueroot drops the cached meta data, so the next _bt_getroot has to go through
        // the meta page again.
        EXPECT_EQ(idx.rel()->rd_amcache, nullptr);

        // The fast root is ignorable: its right neighbour serves.
        idx.tree_page(1, BTP_LEAF | BTP_HALF_DEAD, 0, P_NONE, 2);
        // Page 2 has a left sibling, which would rule it out as a cached fast root. On the way
        // from the meta page it is accepted, because only deleted and half-dead pages are stepped
        // over.
        idx.tree_page(2, BTP_LEAF, 0, 1, P_NONE);
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_READ)), 2u);

        // The same walk for the true root; a chain of ignorable pages ends in an error.
        idx.tree_page(3, BTP_ROOT | BTP_DELETED, 1, P_NONE, 4);
        idx.tree_page(4, BTP_ROOT, 1);
        EXPECT_EQ(block_and_release(idx.rel(), _bt_gettrueroot(idx.rel())), 4u);
        // Page 4 is now deleted too and has no right link, so the walk 3, 4 has nowhere left to
        // go.
        idx.tree_page(4, BTP_ROOT | BTP_DELETED, 1);
        auto err = catch_error([&] { _bt_gettrueroot(idx.rel()); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "no live root page found in index \"t_idx\"");
        EXPECT_EQ(idx.rel()->rd_amcache, nullptr);
    });
}

TEST_F(BtreePage, RootLevelMismatchIsAnError)
{
    in_backend([] {
        BtreeTestIndex idx;
        // A level that disagrees with the cache only causes a retry, but one that disagrees with
        // the meta page is an error, since there is nothing better to consult. The page says 2 and
        // the meta page 1.
        idx.tree_page(1, BTP_ROOT, 2);
        idx.set_meta(1, 1, 1, 1);
        auto err = catch_error([&] { _bt_getroot(idx.rel(), BT_READ); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "root page 1 of index \"t_idx\" has level 2, expected 1");
    });
}

TEST_F(BtreePage, MetaPageChecks)
{
    in_backend([] {
        struct Case {
            const char *what;
            std::function<void(Page)> change;
            const char *message;
        } cases[] = {
            {"no meta flag", [](Page p) { BTPageGetOpaque(p)->btpo_flags = BTP_LEAF; },
             "index \"t_idx\" is not a btree"},
            {"wrong magic", [](Page p) { BTPageGetMeta(p)->btm_magic = 0x053163; }, "index \"t_idx\" is not a btree"},
            {"version 1", [](Page p) { BTPageGetMeta(p)->btm_version = 1; },
             "version mismatch in index \"t_idx\": file version 1, code version 2"},
            {"version 3", [](Page p) { BTPageGetMeta(p)->btm_version = 3; },
             "version mismatch in index \"t_idx\": file version 3, code version 2"},
        };
        Oid node = 16620;
        for (Case &c : cases) {
            // Both ways to a root must check the meta page. Four cases times two lookups use nodes
            // 16620 to 16627, so a damaged page is not shared.
            for (bool trueroot : {false, true}) {
                BtreeTestIndex idx(node++);
                idx.edit(BTREE_METAPAGE, c.change);
                auto err = catch_error([&] {
                    if (trueroot)
                        _bt_gettrueroot(idx.rel());
                    else
                        _bt_getroot(idx.rel(), BT_WRITE);
                });
                ASSERT_TRUE(err) << c.what;
                EXPECT_EQ(err->message, c.message) << c.what;
                EXPECT_EQ(err->sqlstate_text(), "XX002") << c.what;
                // With BT_WRITE an empty index would get its first root. An unchanged btm_root
                // shows that the checks come before that step.
                EXPECT_EQ(idx.meta().btm_root, P_NONE) << c.what;
            }
        }
    });
}

// Records blkno as free as VACUUM does, upper levels of the map included.
void free_page(BtreeTestIndex &idx, BlockNumber blkno)
{
    // The entry is recorded first and then carried up the map; a search starts at the top and
    // would not find it otherwise.
    RecordFreeIndexPage(idx.rel(), blkno);
    IndexFreeSpaceMapVacuum(idx.rel());
}

// The reuse records written so far, described.
std::vector<std::string> reuse_records()
{
    // The mask keeps the bits that name the record type. The other bits of xl_info belong to the
    // log machinery and would spoil a plain comparison.
    std::vector<std::string> out;
    for (BtreeRecord &r : btree_records())
        if ((r.header()->xl_info & XLR_RMGR_INFO_MASK) == XLOG_BTREE_REUSE_PAGE)
            out.push_back(r.describe());
    return out;
}

TEST_F(BtreePage, DeletedPageIsRecycledOnceNoSnapshotCanSeeIt)
{
    in_backend([] {
        // Reuse records are written only from this level up.
        wal_level = WAL_LEVEL_HOT_STANDBY;
        BtreeTestIndex idx;
        idx.tree_page(1, BTP_LEAF | BTP_ROOT, 0);
        idx.set_meta(1, 0, 1, 0);
        idx.tree_page(2, BTP_LEAF | BTP_DELETED, 0);
        // The deleting transaction shares its storage with the level, so it has to be set after
        // tree_page has written level 0 there.
        idx.edit(2, [](Page p) { BTPageGetOpaque(p)->btpo.xact = 500; });
        free_page(idx, 2);

        // The deleting transaction does not precede the horizon: the page waits, the index grows.
        RecentGlobalXmin = 500;
        // Blocks 0 to 2 exist, so growing gives 3. The refused page has also left the map, which
        // is why it is recorded again below.
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getbuf(idx.rel(), P_NEW, BT_WRITE)), 3u);
        EXPECT_EQ(idx.special(2).btpo_flags, BTP_LEAF | BTP_DELETED);
        EXPECT_TRUE(reuse_records().empty());

        // Once it does, the page comes back through the map, initialised, with a reuse record.
        free_page(idx, 2);
        // 500 precedes 501 but not 500: the horizon must be strictly later than the deleting
        // transaction.
        RecentGlobalXmin = 501;
        Buffer buf = _bt_getbuf(idx.rel(), P_NEW, BT_WRITE);
        EXPECT_EQ(BufferGetBlockNumber(buf), 2u);
        Page page = BufferGetPage(buf);
        EXPECT_EQ(PageGetSpecialSize(page), 16u);
        EXPECT_EQ(PageGetMaxOffsetNumber(page), 0);
        // The special area comes back all zero, without flags or links, so the caller must set
        // them before the page joins the tree.
        BtreePageSpecial zero{};
        EXPECT_EQ(memcmp(BTPageGetOpaque(page), &zero, sizeof(zero)), 0);
        _bt_relbuf(idx.rel(), buf);
        EXPECT_EQ(reuse_records(), std::vector<std::string>{"reuse_page: rel 1663/1/16600; latestRemovedXid 500"});
        // The map handed it out once.
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getbuf(idx.rel(), P_NEW, BT_WRITE)), 4u);
    });
}

TEST_F(BtreePage, ZeroPageFromTheMapIsReusedAtOnce)
{
    in_backend([] {
        // The order matters: reuse_records returns everything written so far, so the level that
        // logs nothing must run first to see an empty list.
        for (int level : {WAL_LEVEL_ARCHIVE, WAL_LEVEL_HOT_STANDBY}) {
            wal_level = level;
            BtreeTestIndex idx(level == WAL_LEVEL_ARCHIVE ? 16630 : 16631);
            idx.edit(2, [](Page p) { memset(p, 0, BLCKSZ); });
            // A horizon at the lowest normal transaction id shows that a zero page does not depend
            // on it: it holds no deleting transaction to wait for.
            RecentGlobalXmin = TransactionId(3);
            free_page(idx, 2);
            EXPECT_EQ(block_and_release(idx.rel(), _bt_getbuf(idx.rel(), P_NEW, BT_WRITE)), 2u);
            EXPECT_EQ(idx.special(2).btpo_flags, 0);
            // Below hot_standby no reuse record; at it one that names no transaction.
            std::vector<std::string> want;
            if (level == WAL_LEVEL_HOT_STANDBY)
                want.push_back("reuse_page: rel 1663/1/16631; latestRemovedXid 0");
            EXPECT_EQ(reuse_records(), want);
        }
    });
}

TEST_F(BtreePage, LockedOrLiveMapPagesAreSkipped)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.tree_page(1, BTP_LEAF | BTP_ROOT, 0);
        // Level 0 also reads as transaction 0, which precedes the horizon of 13 set below. Page 2
        // is therefore recyclable, and only the lock keeps it from being taken.
        idx.tree_page(2, BTP_LEAF | BTP_DELETED, 0);
        // A live page (a stale map entry) and one another holder has locked are both passed over.
        free_page(idx, 1);
        free_page(idx, 2);
        RecentGlobalXmin = TransactionId(3) + 10;
        Buffer held = ReadBuffer(idx.rel(), 2);
        // The lock is held by this same backend, so _bt_getbuf must only try the lock on a page
        // from the map. Waiting for it would never end.
        LockBuffer(held, BT_READ);
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getbuf(idx.rel(), P_NEW, BT_WRITE)), 3u);
        _bt_relbuf(idx.rel(), held);
        EXPECT_EQ(idx.special(2).btpo_flags, BTP_LEAF | BTP_DELETED);
        EXPECT_EQ(idx.special(1).btpo_flags, BTP_LEAF | BTP_ROOT);
    });
}

// A page the index grows by (as a split's new right page is got) is, byte for
// byte, the empty page _bt_pageinit makes over whatever the memory held; and
// a page recycled from the map is still cleared of its old contents.
TEST_F(BtreePage, AnAppendedPageIsTheEmptyPageThatPageinitMakes)
{
    in_backend([] {
        // The memory is filled with a nonzero byte first, so the comparison page is right only if
        // _bt_pageinit clears all of it.
        std::vector<char> expected(BLCKSZ, 'x');
        _bt_pageinit(expected.data(), BLCKSZ);
        BtreeTestIndex idx;
        BlockNumber first = RelationGetNumberOfBlocks(idx.rel());
        // Two pages in a row show that each call adds exactly one block. The comparison covers the
        // header too, so its LSN must still be zero.
        for (BlockNumber i = 0; i < 2; i++) {
            Buffer buf = _bt_getbuf(idx.rel(), P_NEW, BT_WRITE);
            EXPECT_EQ(BufferGetBlockNumber(buf), first + i);
            EXPECT_EQ(memcmp(BufferGetPage(buf), expected.data(), BLCKSZ), 0) << "block " << first + i;
            _bt_relbuf(idx.rel(), buf);
        }
        idx.tree_page(first, BTP_LEAF | BTP_DELETED, 0);
        idx.edit(first, [](Page p) {
            // Only the space between the header and the 16-byte special area is overwritten. The
            // header must stay valid and the deleted flag readable for the page to be recognised
            // as recyclable.
            memset(p + SizeOfPageHeaderData, 0x5A, BLCKSZ - SizeOfPageHeaderData - 16);
            // 5 precedes the horizon of 13 set below, so the page can be taken at once.
            BTPageGetOpaque(p)->btpo.xact = 5;
        });
        free_page(idx, first);
        RecentGlobalXmin = TransactionId(3) + 10;
        Buffer buf = _bt_getbuf(idx.rel(), P_NEW, BT_WRITE);
        EXPECT_EQ(BufferGetBlockNumber(buf), first);
        EXPECT_EQ(memcmp(BufferGetPage(buf), expected.data(), BLCKSZ), 0);
        _bt_relbuf(idx.rel(), buf);
    });
}

TEST(BtreeRecyclable, ByHorizon)
{
    alignas(8) char page[BLCKSZ];
    memset(page, 0, BLCKSZ);
    // A zero page is accepted before the horizon is even set. After _bt_pageinit the page no
    // longer counts as new, and its flags decide.
    EXPECT_TRUE(_bt_page_recyclable(page));
    _bt_pageinit(page, BLCKSZ);
    BTPageOpaque o = BTPageGetOpaque(page);
    RecentGlobalXmin = 1000;
    o->btpo_flags = BTP_LEAF;
    o->btpo.level = 0;
    EXPECT_FALSE(_bt_page_recyclable(page));
    o->btpo_flags = BTP_HALF_DEAD;
    // 999 precedes the horizon of 1000, yet the page is refused: half-dead is not deleted.
    // Changing only the flag below makes the same page recyclable.
    o->btpo.xact = 999;
    EXPECT_FALSE(_bt_page_recyclable(page));
    o->btpo_flags = BTP_DELETED;
    EXPECT_TRUE(_bt_page_recyclable(page));
    // An id equal to the horizon is not before it, so 1000 against 1000 is refused.
    o->btpo.xact = 1000;
    EXPECT_FALSE(_bt_page_recyclable(page));
}

} // namespace

namespace {

// Backends that all write to new, empty indexes at once create one root per
// index: the one that loses the race for the meta page finds the other's root.
TEST_F(BtreePage, ConcurrentFirstWritersCreateOneRoot)
{
    constexpr int kIndexes = 40, kWriters = 4;
    constexpr Oid kFirstNode = 16800;
    in_backend([] {
        for (int i = 0; i < kIndexes; i++) {
            BtreeTestIndex idx(kFirstNode + Oid(i));
            // The empty meta pages are written out to their files before the writers are forked.
            FlushRelationBuffers(idx.rel());
        }
    });
    ProcHarness &harness = cluster_.harness();
    std::vector<HarnessChild *> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.push_back(&harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
            EnsureFileAccess();
            // Buffer pins are charged to the current resource owner, so each child needs one
            // before it reads a page.
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "writer");
            ScratchContext scratch;
            EXPECT_EQ(self.await(), "go");
            // All writers go through the indexes in the same order, so they tend to meet on the
            // same empty one. Forty indexes give the race many chances to happen.
            for (int i = 0; i < kIndexes; i++) {
                BtreeTestIndex idx(kFirstNode + Oid(i));
                EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE)), 1u);
            }
            self.report("done");
        }));
    }
    // Every child has started before the first "go" is sent; otherwise an early one could finish
    // before the others begin.
    for (HarnessChild *w : writers)
        ASSERT_EQ(w->next_report(), "ready");
    for (HarnessChild *w : writers)
        w->send("go");
    for (HarnessChild *w : writers) {
        EXPECT_EQ(w->next_report(30000), "done") << w->stderr_text();
        EXPECT_EQ(harness.wait_child(*w), 0) << w->stderr_text();
    }
    in_backend([] {
        std::vector<int> newroots(kIndexes, 0);
        for (BtreeRecord &r : btree_records()) {
            xl_btree_newroot xlrec;
            // The body is copied out because its address in the log buffer need not be aligned for
            // the struct. Each record is taken as a new root, since creating roots is all the
            // writers do.
            memcpy(&xlrec, r.body(), SizeOfBtreeNewroot);
            newroots[xlrec.node.relNode - kFirstNode]++;
        }
        for (int i = 0; i < kIndexes; i++) {
            BtreeTestIndex idx(kFirstNode + Oid(i));
            // The meta page and one root make two blocks. A writer that took a page before finding
            // it had lost the race would leave a third.
            EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 2u) << i;
            EXPECT_EQ(idx.meta().btm_root, 1u) << i;
            EXPECT_EQ(newroots[i], 1) << i;
        }
    });
}

} // namespace

namespace {

// Extending an index others can see waits for the extension lock; one created
// in the current transaction (which no one else can see yet) does not take it.
TEST_F(BtreePage, ExtensionLockIsSkippedOnlyForLocalIndexes)
{
    in_backend([] {
        BtreeTestIndex idx;
        FlushRelationBuffers(idx.rel());
    });
    ProcHarness &harness = cluster_.harness();
    // Setup shared by the three children. Each opens the same default index, so they compete for
    // one extension lock.
    auto child = [](HarnessChild &self, const std::function<void(BtreeTestIndex &)> &body) {
        EnsureFileAccess();
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "child");
        ScratchContext scratch;
        BtreeTestIndex idx;
        body(idx);
        (void) self;
    };
    HarnessChild &holder = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        child(self, [&](BtreeTestIndex &idx) {
            LockRelationForExtension(idx.rel(), ExclusiveLock);
            self.report("held");
            EXPECT_EQ(self.await(), "release");
            UnlockRelationForExtension(idx.rel(), ExclusiveLock);
        });
    });
    auto extender = [&](SubTransactionId createSubid) -> HarnessChild & {
        // createSubid is copied because it is a parameter of extender and ends with that call; the
        // rest is captured by reference.
        return harness.fork_child(ChildKind::Backend, [&, createSubid](HarnessChild &self) {
            child(self, [&](BtreeTestIndex &idx) {
                // Set only in this process's own relation entry: a valid id marks the index as
                // created in the current transaction, the invalid one as visible to others.
                idx.rel()->rd_createSubid = createSubid;
                EXPECT_EQ(self.await(), "go");
                block_and_release(idx.rel(), _bt_getbuf(idx.rel(), P_NEW, BT_WRITE));
                self.report("extended");
            });
        });
    };
    HarnessChild &shared = extender(InvalidSubTransactionId);
    HarnessChild &local = extender(1);
    ASSERT_EQ(holder.next_report(), "ready");
    ASSERT_EQ(shared.next_report(), "ready");
    ASSERT_EQ(local.next_report(), "ready");
    // The lock must be known to be held before an extender is let go, or the result would say
    // nothing about waiting.
    ASSERT_EQ(holder.next_report(), "held") << holder.stderr_text();

    // The local extender runs while the lock is still held, so its finishing shows that it did not
    // ask for it.
    local.send("go");
    EXPECT_EQ(local.next_report(5000), "extended") << local.stderr_text();
    shared.send("go");
    // A timeout is the expected result here, so the limit is short. The same child finishing after
    // the release shows that the lock was what held it up.
    EXPECT_EQ(shared.next_report(500), "<timeout>") << "an index others see waits for the extension lock";
    holder.send("release");
    EXPECT_EQ(shared.next_report(5000), "extended") << shared.stderr_text();
    for (HarnessChild *c : {&holder, &shared, &local})
        EXPECT_EQ(harness.wait_child(*c), 0) << c->stderr_text();
}

} // namespace

namespace {

TEST_F(BtreePage, FirstRootMayTakeARecycledPage)
{
    in_backend([] {
        BtreeTestIndex idx;
        idx.tree_page(2, BTP_LEAF | BTP_DELETED, 0);
        idx.edit(2, [](Page p) { BTPageGetOpaque(p)->btpo.xact = 600; });
        // Page 3 makes the outcomes distinct: a recycled page is block 2, while an appended one
        // would be block 4.
        idx.tree_page(3, BTP_LEAF, 0);
        free_page(idx, 2);
        // The page was deleted by 600, which precedes 601, so the map's offer is accepted.
        RecentGlobalXmin = 601;
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE)), 2u);
        EXPECT_EQ(idx.special(2).btpo_flags, BTP_LEAF | BTP_ROOT);
        BtreeMetaPage m = idx.meta();
        EXPECT_EQ(m.btm_root, 2u);
        EXPECT_EQ(m.btm_fastroot, 2u);
        // Still blocks 0 to 3: the root took the recycled page and nothing was appended.
        EXPECT_EQ(RelationGetNumberOfBlocks(idx.rel()), 4u);
    });
}

} // namespace
