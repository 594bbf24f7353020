// A real crash in the middle of a split: a backend splits a leaf into two
// or three pages, its split record reaches the log, and it is killed before
// the parent gets the new downlinks. Crash recovery replays the log; the
// rows are found through the rightlinks before any repair, and the next
// insert that passes by completes the split.
#include "gist/gist_index.h"
#include "recovery/recovery_cluster.h"

#include "access/xact.h"
#include "nodes/list.h"
#include "support/report_recorder.h"

#include <random>
#include <sstream>

namespace {

constexpr Oid kIndexNode = 16900;

std::string join(const std::vector<uint32> &rows)
{
    std::string out;
    for (uint32 r : rows)
        out += std::to_string(r) + " ";
    return out;
}

std::multiset<uint32> split_rows(const std::string &text)
{
    std::multiset<uint32> out;
    std::istringstream in(text);
    for (uint32 r; in >> r;)
        out.insert(r);
    return out;
}

// Fills an index, then splits leaf block 1 with copies of its own keys (so the parent's downlink already
// covers them) and leaves the split without its downlinks. Reports the pieces and every row.
void split_and_die(HarnessChild &self, int copies)
{
    StartTransactionCommand();
    GistTestIndex idx(kIndexNode);
    idx.create();
    std::vector<Box> boxes = random_boxes(2000, 13);
    for (uint32 i = 0; i < boxes.size(); i++)
        idx.insert(boxes[i], tid_of(i));
    CommitTransactionCommand();

    StartTransactionCommand();
    Relation rel = idx.rel();
    GistState *giststate = initGISTstate(rel);
    MemoryContext old = MemoryContextSwitchTo(giststate->scanCxt);
    Buffer buf = ReadBuffer(rel, 1);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    std::vector<IndexTuple> added;
    uint32 next = 10000;
    // Enough copies for the page's contents to take one and a half pages
    // (two pieces) or two and a half (three or more), whatever the leaf's
    // fill after the random inserts: the tree's shape is not fixed.
    Size usable = BLCKSZ - SizeOfPageHeaderData - MAXALIGN(sizeof(GistPageOpaqueData));
    Size want = PageGetFreeSpace(page) + usable * Size(copies - 1) + usable / 2;
    Size bytes = 0;
    for (OffsetNumber off = 1; bytes < want; off = off % PageGetMaxOffsetNumber(page) + 1) {
        IndexTuple t = CopyIndexTuple(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off))));
        t->t_tid = tid_of(next++);
        added.push_back(t);
        bytes += MAXALIGN(IndexTupleSize(t)) + sizeof(ItemIdData);
    }
    List *splitinfo = NIL;
    bool split = gistplacetopage(rel, 0, giststate, buf, added.data(), int(added.size()), InvalidOffsetNumber,
                                 nullptr, InvalidBuffer, &splitinfo, true);
    self.report(split ? std::to_string(list_length(splitinfo)) : "no split");
    std::string blocks;
    ListItem *lc;
    foreach (lc, splitinfo) {
        auto *si = static_cast<GistSplitInfo *>(lfirst(lc));
        blocks += std::to_string(BufferGetBlockNumber(si->buf)) + " ";
        UnlockReleaseBuffer(si->buf);
    }
    self.report(blocks);
    MemoryContextSwitchTo(old);
    // The split is in the log; the parent never hears of it.
    XLogFlush(GetXLogInsertRecPtr());
    GistCheck check = check_gist(rel);
    self.report(check.ok() ? "valid" : check.summary());
    self.report(join(check.rows));
}

class GistCrash : public ::testing::TestWithParam<int> {};

TEST_P(GistCrash, AnUnfinishedSplitIsFollowedBySearchesAndCompletedByTheNextInsert)
{
    int copies = GetParam();
    RecoveryCluster cluster;
    ASSERT_EQ(cluster.start().status, 0);
    std::vector<std::string> reports =
        run_and_kill(cluster.harness(), [copies](HarnessChild &self) { split_and_die(self, copies); });
    ASSERT_EQ(reports.size(), 4u);
    // Two pieces for one batch of copies, three or more for two.
    ASSERT_NE(reports[0], "no split");
    if (copies == 1)
        EXPECT_EQ(reports[0], "2");
    else
        EXPECT_GE(std::stoi(reports[0]), 3);
    int pieces = std::stoi(reports[0]);
    EXPECT_EQ(reports[2], "valid");
    std::multiset<uint32> rows = split_rows(reports[3]);

    cluster.restart();
    auto r = cluster.start([] {
        GistTestIndex idx(kIndexNode);
        std::string out;
        // Before any repair: the flags survived replay and searches still see every row.
        int flagged = 0;
        for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(idx.rel()); b++)
            flagged += (gist_special(idx.rel(), b).flags & F_FOLLOW_RIGHT) != 0;
        out += std::to_string(flagged) + "|";
        GistCheck before = check_gist(idx.rel());
        out += (before.ok() ? std::string("valid") : before.summary()) + "|";
        std::multiset<uint32> found = idx.search(RTOverlapStrategyNumber, make_box(-100, -100, 2000, 2000));
        out += join(std::vector<uint32>(found.begin(), found.end()));
        return out;
    });
    ASSERT_EQ(r.status, 0) << r.log;
    std::vector<std::string> parts;
    std::stringstream ss(r.after);
    for (std::string p; std::getline(ss, p, '|');)
        parts.push_back(p);
    ASSERT_EQ(parts.size(), 3u) << r.after << r.log;
    EXPECT_EQ(parts[0], std::to_string(pieces - 1));
    EXPECT_EQ(parts[1], "valid");
    EXPECT_EQ(split_rows(parts[2]), rows);

    // Inserting the keys of the split page again passes by the flagged pages and completes the split.
    std::vector<std::string> after = run_and_kill(cluster.harness(), [](HarnessChild &self) {
        EnsureFileAccess();
        StartTransactionCommand();
        GistTestIndex idx(kIndexNode);
        ReportRecorder recorder;
        Buffer buf = ReadBuffer(idx.rel(), 1);
        std::vector<Box> keys;
        Page page = BufferGetPage(buf);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            IndexTuple t = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
            bool isnull;
            keys.push_back(*DatumGetBoxP(index_getattr(t, 1, RelationGetDescr(idx.rel()), &isnull)));
        }
        ReleaseBuffer(buf);
        for (size_t i = 0; i < keys.size(); i++)
            idx.insert(keys[i], tid_of(uint32(50000 + i)));
        int fixes = 0;
        for (const auto &rep : recorder.reports())
            if (rep.message.rfind("fixing incomplete split in index \"i\", block ", 0) == 0)
                fixes++;
        self.report(std::to_string(fixes));
        int flagged = 0;
        for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(idx.rel()); b++)
            flagged += (gist_special(idx.rel(), b).flags & F_FOLLOW_RIGHT) != 0;
        self.report(std::to_string(flagged));
        GistCheck check = check_gist(idx.rel());
        self.report(check.ok() ? std::string("valid") : check.summary());
        self.report(std::to_string(check.rows.size() - keys.size()));
        CommitTransactionCommand();
    });
    ASSERT_EQ(after.size(), 4u);
    EXPECT_GE(std::stoi(after[0]), 1);
    EXPECT_EQ(after[1], "0");
    EXPECT_EQ(after[2], "valid");
    EXPECT_EQ(after[3], std::to_string(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(Pieces, GistCrash, ::testing::Values(1, 2));

} // namespace
