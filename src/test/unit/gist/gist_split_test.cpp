// The page split and the build buffers: a failing picksplit falls back to
// the half split, null keys go right, equal first-column unions are split
// again by the second column, an oversized group becomes three or more
// pages, a single tuple too large for any page is refused; node buffers
// give their tuples back in reverse order across pages. And replay refuses
// a record kind it does not know.
#include "gist/gist_index.h"

#include "storage/fd.h"
#include "support/report_recorder.h"

#include <random>

namespace {

using GistSplit = HeapBackendTest;

// A picksplit that puts every entry on the left.
Datum lopsided_picksplit(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    int n = entryvec->n - 1;
    v->spl_left = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (n + 1)));
    v->spl_right = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (n + 1)));
    v->spl_nleft = n;
    v->spl_nright = 0;
    for (int i = 0; i < n; i++)
        v->spl_left[i] = OffsetNumber(i + 1);
    v->spl_ldatum = entryvec->vector[1].key;
    v->spl_rdatum = entryvec->vector[1].key;
    QX_RETURN_POINTER(v);
}

struct Tuples {
    std::vector<Box> boxes;
    std::vector<IndexTuple> tuples;
};

// Leaf tuples of the given boxes (two columns when second is given), row i at tid_of(i).
std::vector<IndexTuple> form(GistState *s, Relation rel, const std::vector<Box> &first,
                             const std::vector<Box> *second = nullptr, const std::vector<bool> *nulls = nullptr)
{
    std::vector<IndexTuple> out;
    for (size_t i = 0; i < first.size(); i++) {
        Datum d[2] = {PointerGetDatum(&first[i]), second != nullptr ? PointerGetDatum(&(*second)[i]) : Datum(0)};
        bool isnull[2] = {nulls != nullptr && (*nulls)[i], false};
        IndexTuple t = gistFormTuple(s, rel, d, isnull, true);
        t->t_tid = tid_of(uint32(i));
        out.push_back(t);
    }
    return out;
}

std::vector<std::vector<uint32>> pages_of(GistSplitPage *dist)
{
    std::vector<std::vector<uint32>> out;
    for (GistSplitPage *p = dist; p != nullptr; p = p->next) {
        std::vector<uint32> rows;
        for (int i = 0; i < p->num; i++)
            rows.push_back(tid_number(p->list[i]->t_tid));
        out.push_back(rows);
    }
    return out;
}

TEST_F(GistSplit, AFailingPicksplitReportsAtDebug1AndSplitsInHalves)
{
    in_backend([] {
        GistTestIndex idx;
        GistState *s = initGISTstate(idx.rel());
        s->picksplitFn[0].entry_point = lopsided_picksplit;
        MemoryContext old = MemoryContextSwitchTo(s->scanCxt);
        std::vector<Box> boxes;
        for (int i = 0; i < 10; i++)
            boxes.push_back(make_box(i, i, i + 1, i + 1));
        std::vector<IndexTuple> t = form(s, idx.rel(), boxes);
        ReportRecorder recorder;
        GistSplitPage *dist = gistSplit(idx.rel(), nullptr, t.data(), int(t.size()), s);
        auto pages = pages_of(dist);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0], (std::vector<uint32>{0, 1, 2, 3, 4}));
        EXPECT_EQ(pages[1], (std::vector<uint32>{5, 6, 7, 8, 9}));
        bool reported = false;
        for (const auto &r : recorder.reports())
            reported |= r.level == DEBUG1 && r.message == "picksplit method for column 1 of index \"i\" failed";
        EXPECT_TRUE(reported);
        MemoryContextSwitchTo(old);
        freeGISTstate(s);
    });
}

TEST_F(GistSplit, NullsGoRightAndEqualFirstColumnUnionsAreSplitByTheSecond)
{
    in_backend([] {
        GistTestIndex idx(16900, "i", 2);
        GistState *s = initGISTstate(idx.rel());
        MemoryContext old = MemoryContextSwitchTo(s->scanCxt);
        // Nulls in column 1: they go right, the others left.
        std::vector<Box> a, b;
        std::vector<bool> nulls;
        for (int i = 0; i < 8; i++) {
            a.push_back(make_box(i, 0, i + 1, 1));
            b.push_back(make_box(0, i, 1, i + 1));
            nulls.push_back(i % 3 == 0);
        }
        std::vector<IndexTuple> t = form(s, idx.rel(), a, &b, &nulls);
        auto pages = pages_of(gistSplit(idx.rel(), nullptr, t.data(), int(t.size()), s));
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0], (std::vector<uint32>{1, 2, 4, 5, 7}));
        EXPECT_EQ(pages[1], (std::vector<uint32>{0, 3, 6}));

        // Identical first-column keys: the second column decides (low y left, high y right).
        a.clear();
        b.clear();
        for (int i = 0; i < 10; i++) {
            a.push_back(make_box(0, 0, 1, 1));
            b.push_back(make_box(0, (i % 2) * 100 + i, 1, (i % 2) * 100 + i + 1));
        }
        t = form(s, idx.rel(), a, &b);
        pages = pages_of(gistSplit(idx.rel(), nullptr, t.data(), int(t.size()), s));
        ASSERT_EQ(pages.size(), 2u);
        std::set<uint32> low, high;
        for (uint32 r : pages[0])
            low.insert(r % 2);
        for (uint32 r : pages[1])
            high.insert(r % 2);
        EXPECT_EQ(low.size(), 1u);
        EXPECT_EQ(high.size(), 1u);
        EXPECT_NE(*low.begin(), *high.begin());
        MemoryContextSwitchTo(old);
        freeGISTstate(s);
    });
}

TEST_F(GistSplit, AnOversizedGroupIsSplitAgainAndOneTupleTooLargeIsRefused)
{
    in_backend([] {
        GistTestIndex idx;
        GistState *s = initGISTstate(idx.rel());
        MemoryContext old = MemoryContextSwitchTo(s->scanCxt);
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> pos(0, 1000);
        std::vector<Box> boxes;
        for (int i = 0; i < 700; i++) {
            double x = pos(gen), y = pos(gen);
            boxes.push_back(make_box(x, y, x + 1, y + 1));
        }
        std::vector<IndexTuple> t = form(s, idx.rel(), boxes);
        GistSplitPage *dist = gistSplit(idx.rel(), nullptr, t.data(), int(t.size()), s);
        auto pages = pages_of(dist);
        EXPECT_GE(pages.size(), 3u);
        size_t total = 0;
        for (GistSplitPage *p = dist; p != nullptr; p = p->next) {
            EXPECT_TRUE(gistfitpage(p->list, p->num));
            total += size_t(p->num);
        }
        EXPECT_EQ(total, boxes.size());

        // One tuple whose space exceeds a page: refused, never split again.
        IndexTuple big = static_cast<IndexTuple>(palloc0(8152));
        big->t_info = 8152;
        auto err = catch_error([&] { gistSplit(idx.rel(), nullptr, &big, 1, s); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "index row size 8156 exceeds maximum 8152 for index \"i\"");
        MemoryContextSwitchTo(old);
        freeGISTstate(s);
    });
}

TEST_F(GistSplit, NodeBuffersGiveTuplesBackInReverseOrderAcrossPages)
{
    in_backend([] {
        GistTestIndex idx;
        GistState *s = initGISTstate(idx.rel());
        MemoryContext old = MemoryContextSwitchTo(s->scanCxt);
        // No settings are loaded in these backends: no limit, as the server's default.
        temp_file_limit = -1;
        GistBuildBuffers *gfbb = gistInitBuildBuffers(4, 1, 3);
        GistNodeBuffer *nb = gistGetNodeBuffer(gfbb, s, 7, 1);
        EXPECT_EQ(nb->blocksCount, 0);
        std::vector<Box> boxes;
        for (int i = 0; i < 600; i++)
            boxes.push_back(make_box(i, i, i + 1, i + 1));
        std::vector<IndexTuple> t = form(s, idx.rel(), boxes);
        for (IndexTuple tup : t) {
            gistPushItupToNodeBuffer(gfbb, nb, tup);
            // Unloading between pushes sends pages to the file and back.
            if (tup == t[300])
                gistUnloadNodeBuffers(gfbb);
        }
        // 40-byte tuples, 203 to a page of 8184 bytes.
        EXPECT_EQ(nb->blocksCount, 3);
        EXPECT_EQ(list_length(gfbb->bufferEmptyingQueue), 1);
        EXPECT_TRUE(nb->queuedForEmptying);
        std::vector<uint32> popped;
        IndexTuple item;
        while (gistPopItupFromNodeBuffer(gfbb, nb, &item))
            popped.push_back(tid_number(item->t_tid));
        ASSERT_EQ(popped.size(), 600u);
        for (uint32 i = 0; i < 600; i++)
            ASSERT_EQ(popped[i], 599 - i);
        EXPECT_EQ(nb->blocksCount, 0);
        EXPECT_EQ(nb->pageBuffer, nullptr);
        // Still known, and still on its level's list.
        EXPECT_EQ(gistGetNodeBuffer(gfbb, s, 7, 1), nb);
        EXPECT_EQ(list_length(gfbb->buffersOnLevels[1]), 1);
        gistFreeBuildBuffers(gfbb);
        MemoryContextSwitchTo(old);
        freeGISTstate(s);
    });
}

TEST_F(GistSplit, ReplayOfAnUnknownRecordKindIsAPanic)
{
    HarnessChild &child = cluster_.harness().fork_child(ChildKind::Backend, [](HarnessChild &self) {
        EnsureFileAccess();
        self.report("go");
        char record[SizeOfXLogRecord + 16];
        memset(record, 0, sizeof(record));
        auto *hdr = reinterpret_cast<XLogRecordHeader *>(record);
        hdr->xl_info = 0x70;
        hdr->xl_rmid = RM_GIST_ID;
        gist_redo(XLogRecPtr{0, 100}, hdr);
        self.report("survived");
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "go");
    EXPECT_NE(child.next_report(), "survived");
    EXPECT_NE(cluster_.harness().wait_child(child), 0);
    EXPECT_NE(child.stderr_text().find("PANIC:  XX000: gist_redo: unknown op code 112"), std::string::npos)
        << child.stderr_text();
}

} // namespace
