// Btree records: their descriptions, replay of the records the page
// services write (first root, new root over a split, page reuse) onto empty
// files, and the list of half-done operations replay keeps.
#include "nbtree/btree_index.h"
#include "support/report_recorder.h"

#include "storage/indexfsm.h"
#include "utils/snapshot.h"

namespace {

using BtreeReplay = BtreeBackendTest;

// The record's file node moved to relNode, so that replay writes files of their own.
void retarget(BtreeRecord &r, Oid relNode)
{
    RelFileNode node;
    memcpy(&node, r.body(), sizeof(node));
    node.relNode = relNode;
    memcpy(r.body(), &node, sizeof(node));
}

TEST_F(BtreeReplay, FirstRootStreamRebuildsThePagesOnEmptyFiles)
{
    in_backend([] {
        BtreeTestIndex idx;
        EXPECT_EQ(block_and_release(idx.rel(), _bt_getroot(idx.rel(), BT_WRITE)), 1u);
        std::vector<Bytes> primary = idx.pages();
        ASSERT_EQ(primary.size(), 2u);

        std::vector<BtreeRecord> records = btree_records();
        ASSERT_EQ(records.size(), 1u);
        retarget(records[0], 16700);
        btree_xlog_startup();
        for (int pass = 0; pass < 2; pass++) {
            for (BtreeRecord &r : records)
                btree_redo(r.end, r.header());
            BtreeTestIndex replica(16700, "replica");
            std::vector<Bytes> replayed = replica.pages();
            ASSERT_EQ(replayed.size(), 2u) << "pass " << pass;
            for (size_t b = 0; b < primary.size(); b++)
                EXPECT_EQ(replayed[b], primary[b]) << "block " << b << ", pass " << pass;
            // The replica is an index the page services read like the original.
            EXPECT_EQ(block_and_release(replica.rel(), _bt_getroot(replica.rel(), BT_READ)), 1u);
        }
        EXPECT_TRUE(btree_safe_restartpoint());
        btree_xlog_cleanup();
    });
}

// An index tuple of size bytes (a multiple of 8) pointing to (block, 1).
std::vector<char> downlink_item(BlockNumber block, uint16 size, char fill)
{
    std::vector<char> item(size, fill);
    IndexTupleData hdr;
    ItemPointerSet(&hdr.t_tid, block, P_HIKEY);
    hdr.t_info = size;
    memcpy(item.data(), &hdr, sizeof(hdr));
    return item;
}

TEST_F(BtreeReplay, NewRootOverASplitReentersItsItemsAndCompletesTheSplit)
{
    in_backend([] {
        RelFileNode node{1663, 1, 16710};
        // The database directory exists before replay writes into it.
        mkdir("base", 0700);
        mkdir("base/1", 0700);
        btree_xlog_startup();
        log_incomplete_split(node, 1, 2, true);
        log_incomplete_split(RelFileNode{1663, 1, 16711}, 1, 2, true);
        EXPECT_FALSE(btree_safe_restartpoint());

        // The root's item area as the writer logs it: highest item number first.
        std::vector<char> minus_infinity = downlink_item(1, 8, 0);
        std::vector<char> second = downlink_item(2, 16, 'k');
        xl_btree_newroot xlrec{node, 3, 1};
        std::vector<char> bytes(SizeOfXLogRecord + SizeOfBtreeNewroot);
        memcpy(bytes.data() + SizeOfXLogRecord, &xlrec, SizeOfBtreeNewroot);
        bytes.insert(bytes.end(), second.begin(), second.end());
        bytes.insert(bytes.end(), minus_infinity.begin(), minus_infinity.end());
        XLogRecordHeader hdr{};
        hdr.xl_rmid = RM_BTREE_ID;
        hdr.xl_info = XLOG_BTREE_NEWROOT;
        hdr.xl_len = uint32(bytes.size() - SizeOfXLogRecord);
        hdr.xl_tot_len = uint32(bytes.size());
        memcpy(bytes.data(), &hdr, sizeof(hdr));
        XLogRecPtr lsn{0, 0x2000000};
        btree_redo(lsn, reinterpret_cast<XLogRecordHeader *>(bytes.data()));

        BtreeTestIndex idx(16710);
        BtreeMetaPage m = idx.meta();
        EXPECT_EQ(m.btm_magic, uint32(BTREE_MAGIC));
        EXPECT_EQ(m.btm_root, 3u);
        EXPECT_EQ(m.btm_fastroot, 3u);
        EXPECT_EQ(m.btm_level, 1u);
        EXPECT_EQ(m.btm_fastlevel, 1u);
        BtreePageSpecial s = idx.special(3);
        EXPECT_EQ(s.btpo_flags, BTP_ROOT);
        EXPECT_EQ(s.btpo.level, 1u);
        EXPECT_EQ(s.btpo_prev | s.btpo_next, 0u);

        Buffer buf = _bt_getroot(idx.rel(), BT_READ);
        ASSERT_TRUE(BufferIsValid(buf));
        Page page = BufferGetPage(buf);
        EXPECT_TRUE(XLByteEQ(PageGetLSN(page), lsn));
        ASSERT_EQ(PageGetMaxOffsetNumber(page), 2);
        auto item = [&](OffsetNumber off) {
            ItemId lp = PageGetItemId(page, off);
            return std::vector<char>(PageGetItem(page, lp), PageGetItem(page, lp) + ItemIdGetLength(lp));
        };
        EXPECT_EQ(item(1), minus_infinity);
        EXPECT_EQ(item(2), second);
        _bt_relbuf(idx.rel(), buf);

        // Only the split of the same index whose right half the new root points to is forgotten.
        EXPECT_FALSE(btree_safe_restartpoint());
        forget_matching_split(RelFileNode{1663, 1, 16711}, 2, true);
        EXPECT_TRUE(btree_safe_restartpoint());

        // A meta rewrite whose fast root lies below the true root keeps both.
        _bt_restore_meta(node, XLogRecPtr{0, 0x2000100}, 3, 1, 2, 0);
        m = idx.meta();
        EXPECT_EQ(m.btm_root, 3u);
        EXPECT_EQ(m.btm_level, 1u);
        EXPECT_EQ(m.btm_fastroot, 2u);
        EXPECT_EQ(m.btm_fastlevel, 0u);
        Buffer metabuf = ReadBuffer(idx.rel(), BTREE_METAPAGE);
        EXPECT_TRUE(XLByteEQ(PageGetLSN(BufferGetPage(metabuf)), XLogRecPtr({0, 0x2000100})));
        EXPECT_EQ(PageGetHeader(BufferGetPage(metabuf))->pd_lower, 48);
        EXPECT_EQ(BTPageGetOpaque(BufferGetPage(metabuf))->btpo_flags, BTP_META);
        ReleaseBuffer(metabuf);
    });
}

TEST_F(BtreeReplay, ReusePageChangesNoPage)
{
    in_backend([] {
        wal_level = WAL_LEVEL_HOT_STANDBY;
        BtreeTestIndex idx;
        idx.tree_page(1, BTP_LEAF | BTP_ROOT, 0);
        idx.tree_page(2, BTP_LEAF | BTP_DELETED, 0);
        idx.edit(2, [](Page p) { BTPageGetOpaque(p)->btpo.xact = 700; });
        RecordFreeIndexPage(idx.rel(), 2);
        IndexFreeSpaceMapVacuum(idx.rel());
        RecentGlobalXmin = 701;
        Buffer buf = _bt_getbuf(idx.rel(), P_NEW, BT_WRITE);
        // Unlogged: the page the caller would fill and log keeps its deleted form for replay.
        _bt_relbuf(idx.rel(), buf);
        idx.tree_page(2, BTP_LEAF | BTP_DELETED, 0);
        std::vector<Bytes> before = idx.pages();

        std::vector<BtreeRecord> records = btree_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].header()->xl_len, 20u);
        btree_redo(records[0].end, records[0].header());
        EXPECT_EQ(idx.pages(), before);
    });
}

TEST(BtreeIncompleteActions, SplitsAndDeletionsAreMatchedByIndexAndBlock)
{
    RelFileNode a{1663, 1, 16720}, b{1663, 1, 16721};
    btree_xlog_startup();
    EXPECT_TRUE(btree_safe_restartpoint());
    // Splits: neither another index nor the left block matches.
    log_incomplete_split(a, 4, 5, false);
    forget_matching_split(b, 5, false);
    forget_matching_split(a, 4, false);
    EXPECT_FALSE(btree_safe_restartpoint());
    forget_matching_split(a, 5, false);
    EXPECT_TRUE(btree_safe_restartpoint());

    // Deletions: each goes by its own index and block, once.
    log_incomplete_deletion(a, 5);
    log_incomplete_deletion(b, 9);
    forget_matching_deletion(b, 5);
    forget_matching_deletion(a, 9);
    forget_matching_deletion(a, 5);
    forget_matching_deletion(a, 5);
    EXPECT_FALSE(btree_safe_restartpoint());
    forget_matching_deletion(b, 9);
    EXPECT_TRUE(btree_safe_restartpoint());

    // A split and a deletion naming the same block are told apart, in either order.
    for (bool split_first : {true, false}) {
        if (split_first)
            log_incomplete_split(a, 4, 5, false);
        log_incomplete_deletion(a, 5);
        if (!split_first)
            log_incomplete_split(a, 4, 5, false);
        forget_matching_deletion(a, 5);
        EXPECT_FALSE(btree_safe_restartpoint()) << split_first;
        forget_matching_split(a, 5, false);
        EXPECT_TRUE(btree_safe_restartpoint()) << split_first;
        log_incomplete_deletion(a, 5);
        log_incomplete_split(a, 4, 5, false);
        forget_matching_split(a, 5, false);
        EXPECT_FALSE(btree_safe_restartpoint()) << split_first;
        forget_matching_deletion(a, 5);
        EXPECT_TRUE(btree_safe_restartpoint()) << split_first;
    }

    // An is-root mismatch is only logged: the split is still forgotten. A match logs nothing.
    {
        ReportRecorder rec;
        log_incomplete_split(a, 4, 5, true);
        forget_matching_split(a, 5, false);
        EXPECT_TRUE(btree_safe_restartpoint());
        EXPECT_EQ(rec.messages(LOG),
                  std::vector<std::string>{"forget_matching_split: fishy is_root data (expected 1, got 0)"});
        rec.clear();
        log_incomplete_split(a, 4, 5, true);
        forget_matching_split(a, 5, true);
        EXPECT_TRUE(btree_safe_restartpoint());
        EXPECT_EQ(rec.messages(LOG), std::vector<std::string>{});
    }

    // Start-up of replay empties the list.
    log_incomplete_split(a, 4, 5, true);
    btree_xlog_startup();
    EXPECT_TRUE(btree_safe_restartpoint());
}

// A record body of the given parts, in order.
template <typename... Parts> std::vector<char> body_of(const Parts &...parts)
{
    std::vector<char> out;
    auto add = [&](const auto &part) {
        const char *p = reinterpret_cast<const char *>(&part);
        out.insert(out.end(), p, p + sizeof(part));
    };
    (add(parts), ...);
    out.resize(out.size() + 64);
    return out;
}

std::string describe(uint8 info, std::vector<char> body)
{
    StringInfoData buf;
    initStringInfo(&buf);
    btree_desc(&buf, info, body.data());
    std::string out(buf.data);
    pfree(buf.data);
    return out;
}

TEST(BtreeDesc, EveryRecordType)
{
    ScratchContext scratch;
    RelFileNode n{1663, 5, 16730};
    xl_btreetid target{n, {}};
    ItemPointerSet(&target.tid, 70000, 12);
    xl_btree_split split{};
    split.node = n;
    split.leftsib = 3;
    split.rightsib = 9;
    split.rnext = 4;
    split.level = 1;
    split.firstright = 57;
    xl_btree_delete del{n, 6, RelFileNode{1663, 5, 16000}, 2};
    xl_btree_delete_page dp{};
    dp.target = target;
    dp.deadblk = 8;
    dp.leftblk = 7;
    dp.rightblk = 10;
    dp.btpo_xact = 900;
    xl_btree_newroot nr{n, 11, 2};
    xl_btree_vacuum vac{n, 13, 12};
    xl_btree_reuse_page reuse{n, 14, 901};

    const std::string t = "rel 1663/5/16730; tid 70000/12";
    const std::string s = "rel 1663/5/16730 left 3, right 9, next 4, level 1, firstright 57";
    struct Case {
        uint8 info;
        std::vector<char> body;
        std::string text;
    } cases[] = {
        {0x00, body_of(target), "insert: " + t},
        {0x10, body_of(target), "insert_upper: " + t},
        {0x20, body_of(target), "insert_meta: " + t},
        {0x30, body_of(split), "split_l: " + s},
        {0x40, body_of(split), "split_r: " + s},
        {0x50, body_of(split), "split_l_root: " + s},
        {0x60, body_of(split), "split_r_root: " + s},
        {0x70, body_of(del), "delete: index 1663/5/16730; iblk 6, heap 1663/5/16000;"},
        {0x80, body_of(dp), "delete_page: " + t + "; dead 8; left 7; right 10"},
        {0x90, body_of(dp), "delete_page: " + t + "; dead 8; left 7; right 10"},
        {0xA0, body_of(nr), "newroot: rel 1663/5/16730; root 11 lev 2"},
        {0xB0, body_of(dp), "delete_page: " + t + "; dead 8; left 7; right 10"},
        {0xC0, body_of(vac), "vacuum: rel 1663/5/16730; blk 13, lastBlockVacuumed 12"},
        {0xD0, body_of(reuse), "reuse_page: rel 1663/5/16730; latestRemovedXid 901"},
        {0xE0, body_of(n), "UNKNOWN"},
        {0xF0, body_of(n), "UNKNOWN"},
    };
    for (Case &c : cases) {
        EXPECT_EQ(describe(c.info, c.body), c.text) << int(c.info);
        // The image flags in the low bits do not change the description.
        EXPECT_EQ(describe(uint8(c.info | 0x0C), c.body), c.text) << int(c.info);
    }
}

} // namespace

namespace {

// Replay that cannot go on stops the server: each case runs in a child that must die with its message.
TEST_F(BtreeReplay, UnreplayableRecordsPanic)
{
    struct Case {
        const char *what;
        uint8 info;
        std::vector<char> area; // after the newroot part
        const char *message;
    } cases[] = {
        {"unused op code", 0xE0, {}, "PANIC:  XX000: btree_redo: unknown op code 224"},
        // An item whose size claims more than the area holds.
        {"bad item area", XLOG_BTREE_NEWROOT, downlink_item(1, 16, 'k'),
         "PANIC:  XX000: _bt_restore_page: cannot add item to page"},
    };
    cases[1].area.resize(8);
    for (Case &c : cases) {
        HarnessChild &child = cluster_.harness().fork_child(ChildKind::Backend, [&](HarnessChild &self) {
            EnsureFileAccess();
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "replay");
            ScratchContext scratch;
            mkdir("base", 0700);
            mkdir("base/1", 0700);
            xl_btree_newroot xlrec{RelFileNode{1663, 1, 16740}, 1, 1};
            std::vector<char> bytes(SizeOfXLogRecord + SizeOfBtreeNewroot);
            memcpy(bytes.data() + SizeOfXLogRecord, &xlrec, SizeOfBtreeNewroot);
            bytes.insert(bytes.end(), c.area.begin(), c.area.end());
            XLogRecordHeader hdr{};
            hdr.xl_rmid = RM_BTREE_ID;
            hdr.xl_info = c.info;
            hdr.xl_len = uint32(bytes.size() - SizeOfXLogRecord);
            hdr.xl_tot_len = uint32(bytes.size());
            memcpy(bytes.data(), &hdr, sizeof(hdr));
            btree_redo(XLogRecPtr{0, 0x2000000}, reinterpret_cast<XLogRecordHeader *>(bytes.data()));
            self.report("replayed");
        });
        EXPECT_EQ(child.next_report(), "ready") << c.what;
        EXPECT_EQ(child.next_report(), "<eof>") << c.what;
        EXPECT_NE(cluster_.harness().wait_child(child), 0) << c.what;
        EXPECT_NE(child.stderr_text().find(c.message), std::string::npos) << c.what << ": " << child.stderr_text();
    }
}

} // namespace
