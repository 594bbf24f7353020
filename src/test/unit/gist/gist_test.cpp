// The GiST access method: the shared helpers (penalties, the choice of
// subtree, space tests, page checks, the fake log positions), splits of the
// root and of inner pages, searches, bulk delete and cleanup, the WAL
// records' replay and descriptions, and the box and point procedures.
#include "gist/gist_index.h"

#include "access/xact.h"
#include "support/report_recorder.h"
#include "support/wal_records.h"

#include <sys/stat.h>

#include <cmath>
#include <random>

namespace {

using Gist = HeapBackendTest;

// Node number the replayed records are redirected to. It has to differ from the primary's, or
// replay would write into the very pages it is compared with.
constexpr Oid kReplicaNode = 16950;

// A tuple header claiming size bytes, for the space tests that read only the size.
IndexTuple sized_tuple(Size size)
{
    // Only the header is allocated, whatever size is claimed, so these tuples must never be copied
    // or have their key data read.
    auto *t = static_cast<IndexTuple>(palloc0(sizeof(IndexTupleData)));
    t->t_info = uint16(size);
    return t;
}

// The expected answer without any index: the operator is called on each box in turn. Rows are
// named by their position in the vector, the same number the tests pass to tid_of, so the result
// compares directly with a search. The stored box is the left operand, which matters for operators
// such as box_left.
std::multiset<uint32> brute(const std::vector<Box> &boxes, QxFunction op, const Box &q)
{
    std::multiset<uint32> out;
    for (uint32 i = 0; i < boxes.size(); i++)
        if (DatumGetBool(DirectFunctionCall2(op, PointerGetDatum(&boxes[i]), PointerGetDatum(&q))))
            out.insert(i);
    return out;
}

TEST(GistSpace, FitPageTakesExactly8152BytesAndRefuses8153)
{
    // Each tuple's space is its size plus a 4-byte line pointer.
    struct Case {
        // 4072 + 4 + 4072 + 4 is exactly 8152, and one byte more is refused. A single tuple
        // reaches the same limit at 8148 + 4.
        Size a, b;
        bool fits;
    } cases[] = {{4072, 4072, true}, {4072, 4073, false}, {8148, 0, true}, {8149, 0, false}};
    for (const Case &c : cases) {
        IndexTuple tuples[2] = {sized_tuple(c.a), sized_tuple(c.b)};
        // A zero b means one tuple, not an empty second one: that would still cost a line pointer,
        // and 8148 + 4 + 0 + 4 = 8156 would no longer fit.
        int n = c.b == 0 ? 1 : 2;
        EXPECT_EQ(gistfitpage(tuples, n), c.fits) << c.a << "+" << c.b;
    }
}

TEST(GistSpace, FakeLogPositionsNeverHaveAZeroLowHalfAndGrow)
{
    XLogRecPtr prev = GetXLogRecPtrForTemp();
    for (int i = 0; i < 10000; i++) {
        XLogRecPtr p = GetXLogRecPtrForTemp();
        ASSERT_NE(p.xrecoff, 0u);
        // The comparison is strict, so a repeated position fails just as a falling one does.
        ASSERT_TRUE(XLByteLT(prev, p));
        prev = p;
    }
}

// Passed through a global because a penalty procedure has a fixed argument list with no room for
// the value a test wants returned.
float fixed_penalty_value;
// Follows the penalty calling convention: the result is written through the third argument and
// that same pointer is returned. The two keys are never looked at, so callers may pass a Datum
// that points nowhere.
Datum fixed_penalty(QX_FUNCTION_ARGS)
{
    *reinterpret_cast<float *>(QX_GETARG_POINTER(2)) = fixed_penalty_value;
    QX_RETURN_POINTER(QX_GETARG_POINTER(2));
}

TEST(GistPenalty, NaNAndNegativePenaltiesCountZeroAndNullsAreKeptApart)
{
    GistState state;
    memset(&state, 0, sizeof(state));
    state.penaltyFn[0].entry_point = fixed_penalty;
    // Strictness decides the null rows of the table below. With one null key the expected penalty
    // is infinite and with two it is 0, although the procedure would have answered 7 in both
    // cases.
    state.penaltyFn[0].is_strict = true;
    state.supportCollation[0] = DEFAULT_COLLATION_OID;
    GistKeyEntry a, b;
    gistentryinit(a, Datum(1), nullptr, nullptr, 0, false);
    gistentryinit(b, Datum(1), nullptr, nullptr, 0, false);
    struct Case {
        float returned;
        bool nullOrig, nullAdd;
        float expected;
    } cases[] = {
        {std::nanf(""), false, false, 0.0f}, {-3.0f, false, false, 0.0f}, {2.5f, false, false, 2.5f},
        {7.0f, false, true, HUGE_VALF},      {7.0f, true, false, HUGE_VALF}, {7.0f, true, true, 0.0f},
    };
    for (const Case &c : cases) {
        fixed_penalty_value = c.returned;
        // Exact equality also catches a NaN that slips through, since NaN equals nothing, not even
        // itself.
        EXPECT_EQ(gistpenalty(&state, 0, &a, c.nullOrig, &b, c.nullAdd), c.expected)
            << c.returned << " " << c.nullOrig << c.nullAdd;
    }
}

TEST_F(Gist, ThirtyThreeColumnsAreRefusedAndThirtyTwoAccepted)
{
    in_backend([] {
        {
            // The inner scope ends the first index before the second is made. Acceptance is shown
            // by initGISTstate simply returning, as an error here is not caught and would fail the
            // test.
            GistTestIndex idx(16900, "i", 32);
            GistState *s = initGISTstate(idx.rel());
            freeGISTstate(s);
        }
        GistTestIndex idx(16901, "i", 33);
        auto err = catch_error([&] { initGISTstate(idx.rel()); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "numberOfAttributes 33 > 32");
    });
}

TEST_F(Gist, PageCheckRefusesZeroPagesAndAWrongSpecialSize)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        // Block 0 is the root that create() made, so these become blocks 1 to 3. They are extended
        // but never initialised, which leaves them all zeros.
        for (int i = 0; i < 3; i++) {
            Buffer b = ReadBuffer(idx.rel(), P_NEW);
            ReleaseBuffer(b);
        }
        // This one pin is held to the end of the test while the same page passes through three
        // states: zeros, a header with the wrong special size, and a proper leaf.
        Buffer b = ReadBuffer(idx.rel(), 3);
        auto err = catch_error([&] { gistcheckpage(idx.rel(), b); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX002");
        EXPECT_EQ(err->message, "index \"i\" contains unexpected zero page at block 3");
        EXPECT_EQ(err->hint, "Please REINDEX it.");

        LockBuffer(b, CONTENT_EXCLUSIVE);
        // After PageInit the page is no longer all zeros, so it gets past the first check. The
        // special area of 8 bytes is what the second check must notice, as it cannot hold the four
        // fields read back below.
        PageInit(BufferGetPage(b), BLCKSZ, 8);
        LockBuffer(b, CONTENT_UNLOCK);
        err = catch_error([&] { gistcheckpage(idx.rel(), b); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX002");
        EXPECT_EQ(err->message, "index \"i\" contains corrupted page at block 3");

        LockBuffer(b, CONTENT_EXCLUSIVE);
        GISTInitBuffer(b, F_LEAF);
        LockBuffer(b, CONTENT_UNLOCK);
        EXPECT_FALSE(catch_error([&] { gistcheckpage(idx.rel(), b); }).has_value());
        GistPageOpaqueData o = *GistPageGetOpaque(BufferGetPage(b));
        EXPECT_EQ(o.gist_page_id, 0xFF81);
        // All bits set is InvalidBlockNumber: a fresh page has no right sibling.
        EXPECT_EQ(o.rightlink, 0xFFFFFFFFu);
        EXPECT_EQ(o.flags, F_LEAF);
        EXPECT_TRUE(XLogRecPtrIsInvalid(o.nsn));
        ReleaseBuffer(b);
    });
}

TEST_F(Gist, ChooseStopsAtTheFirstDownlinkWithZeroPenaltyAndOtherwiseTakesTheCheapest)
{
    in_backend([] {
        GistTestIndex idx;
        GistState *s = initGISTstate(idx.rel());
        // The page and the tuples are allocated in the state's own context. The old context must
        // be current again before freeGISTstate, so that the current context is not one belonging
        // to the state being freed.
        MemoryContext old = MemoryContextSwitchTo(s->scanCxt);
        Page page = static_cast<Page>(palloc(BLCKSZ));
        GISTInitPage(page, 0, BLCKSZ);
        // With growth in area as the penalty, the far box (150,150)-(151,151) costs 151*151 - 100
        // = 22701 under the first key, 151*151 - 10000 = 12801 under the second and fourth, and
        // 101*101 - 100 = 10101 under the third. The box (20,20)-(30,30) costs 800, 0, 1500 and 0.
        const Box keys[] = {make_box(0, 0, 10, 10), make_box(0, 0, 100, 100), make_box(50, 50, 60, 60),
                            make_box(0, 0, 100, 100)};
        for (const Box &k : keys) {
            Datum d = PointerGetDatum(&k);
            bool isnull = false;
            IndexTuple t = gistFormTuple(s, idx.rel(), &d, &isnull, false);
            // An invalid offset means append, so the keys get offsets 1 to 4 in array order. The
            // expected choices below are those offsets.
            gistfillbuffer(page, &t, 1, InvalidOffsetNumber);
        }
        auto choose = [&](const Box &b) {
            Datum d = PointerGetDatum(&b);
            bool isnull = false;
            return gistchoose(idx.rel(), page, gistFormTuple(s, idx.rel(), &d, &isnull, true), s);
        };
        // Inside the first and the second: the first (all zero) wins.
        EXPECT_EQ(choose(make_box(1, 1, 2, 2)), 1);
        // Only the second and the fourth hold it: the earlier of the two ties.
        EXPECT_EQ(choose(make_box(20, 20, 30, 30)), 2);
        // Nothing holds it: the one that grows least (the third).
        EXPECT_EQ(choose(make_box(150, 150, 151, 151)), 3);
        // A null key goes under a null downlink (0) rather than non-null ones (infinite).
        Datum d = 0;
        bool isnull = true;
        // Appended as item 5, the one null downlink on the page. The scan has to go past four
        // infinite penalties to reach it.
        IndexTuple nulltup = gistFormTuple(s, idx.rel(), &d, &isnull, false);
        gistfillbuffer(page, &nulltup, 1, InvalidOffsetNumber);
        EXPECT_EQ(gistchoose(idx.rel(), page, gistFormTuple(s, idx.rel(), &d, &isnull, true), s), 5);
        MemoryContextSwitchTo(old);
        freeGISTstate(s);
    });
}

TEST_F(Gist, AFullRootLeafSplitsIntoAnInnerRootOverLeavesWithoutFollowRight)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(400, 5);
        uint32 n = 0;
        // Stops right after the insert that splits the root. A box row takes 8 bytes of header, 32
        // of key and 4 of line pointer, so at most 185 rows of 44 bytes fit in 8152 and 400 boxes
        // are more than enough. Afterwards n is the number of rows inserted.
        while (RelationGetNumberOfBlocks(idx.rel()) == 1) {
            idx.insert(boxes[n], tid_of(n));
            n++;
        }
        // The root keeps block 0 when it splits: its contents move to new blocks and it is
        // rewritten as their parent.
        GistPageOpaqueData root = gist_special(idx.rel(), 0);
        EXPECT_EQ(root.flags & F_LEAF, 0);
        EXPECT_EQ(root.rightlink, InvalidBlockNumber);
        EXPECT_GE(gist_page_tuples(idx.rel(), 0), 2);
        // With a single split behind us, all other blocks are leaves under the root. Comparing the
        // whole flags field with F_LEAF also proves that the follow-right flag is clear; the new
        // root already holds the downlinks, so no child is waiting for one.
        for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(idx.rel()); b++) {
            GistPageOpaqueData o = gist_special(idx.rel(), b);
            EXPECT_EQ(o.flags, F_LEAF) << b;
            EXPECT_TRUE(XLogRecPtrIsInvalid(o.nsn)) << b;
        }
        GistCheck check = check_gist(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        // Depth counts the levels below the root, so a root directly above leaves gives 1.
        EXPECT_EQ(check.depth, 1);
        EXPECT_EQ(check.rows.size(), n);
    });
}

TEST_F(Gist, ManyInsertsGrowABalancedTreeThatSearchesAnswerExactly)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        // Enough rows for inner pages to split too.
        std::vector<Box> boxes = random_boxes(45000, 17);
        for (uint32 i = 0; i < boxes.size(); i++)
            idx.insert(boxes[i], tid_of(i));
        GistCheck check = check_gist(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        // At 185 rows to a page, 45000 rows need at least 244 leaves. That is more downlinks than
        // one root page can hold, so there must be a level of inner pages between the root and the
        // leaves.
        EXPECT_GE(check.depth, 2);
        // The right total together with the right number of distinct values means that no row was
        // lost and none is stored twice.
        std::multiset<uint32> rows(check.rows.begin(), check.rows.end());
        EXPECT_EQ(rows.size(), boxes.size());
        EXPECT_EQ(std::set<uint32>(rows.begin(), rows.end()).size(), boxes.size());

        // The seed is fixed so that a failing query number can be reproduced.
        std::mt19937 gen(99);
        std::uniform_real_distribution<double> pos(0, 1000), ext(0, 150);
        for (int q = 0; q < 12; q++) {
            double x = pos(gen), y = pos(gen);
            double h = ext(gen), w = ext(gen); /* in a fixed order, unlike a call's arguments */
            Box query = make_box(x, y, x + w, y + h);
            // Kept because two searches are checked against it, one for each way of fetching. Both
            // sides are multisets, so a row returned twice fails as surely as a missing one.
            auto want_overlap = brute(boxes, box_overlap, query);
            EXPECT_EQ(idx.search(RTOverlapStrategyNumber, query), want_overlap) << q;
            EXPECT_EQ(idx.search(RTOverlapStrategyNumber, query, true), want_overlap) << q;
            EXPECT_EQ(idx.search(RTContainedByStrategyNumber, query), brute(boxes, box_contained, query)) << q;
            // For this operator a downlink's box need not satisfy the condition itself. A subtree
            // spanning x from 0 to 500 is not left of a query starting at 300, yet a box from 0 to
            // 10 beneath it is, so the descent needs a looser test than the leaves.
            EXPECT_EQ(idx.search(RTLeftStrategyNumber, query), brute(boxes, box_left, query)) << q;
            EXPECT_EQ(idx.search(RTAboveStrategyNumber, query, true), brute(boxes, box_above, query)) << q;
        }
    });
}

TEST_F(Gist, NullKeysGoToPagesOfTheirOwnAndOnlyNullLeavesAnswerIsNull)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(600, 3);
        // Odd rows are null and even rows are not, 600 of each. Since 600 is even, i % 600 keeps
        // the parity of i, and the non-null rows use each even-numbered box twice.
        for (uint32 i = 0; i < 1200; i++)
            idx.insert(boxes[i % 600], tid_of(i), i % 2 == 1);
        GistCheck check = check_gist(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        // No leaf mixes null and non-null keys.
        for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(idx.rel()); b++) {
            Buffer buf = ReadBuffer(idx.rel(), b);
            Page page = BufferGetPage(buf);
            if (GistPageIsLeaf(page)) {
                int nulls = 0, n = PageGetMaxOffsetNumber(page);
                for (OffsetNumber off = 1; off <= n; off++)
                    nulls += IndexTupleHasNulls(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off))));
                // Separation is judged page by page: a leaf may be all null or free of nulls,
                // whichever it is.
                EXPECT_TRUE(nulls == 0 || nulls == n) << "block " << b << ": " << nulls << " of " << n;
            }
            ReleaseBuffer(buf);
        }
        IndexScanHandle *scan = idx.begin_scan(1, 0);
        ScanKeyData key;
        // An IS NULL test has no operator and no argument, hence the zero strategy, the invalid
        // procedure and the zero Datum. The search flag is what sets it apart from an ordinary key
        // whose argument happens to be null, which matches nothing.
        ScanKeyEntryInitialize(&key, SK_ISNULL | SK_SEARCHNULL, 1, 0, InvalidOid, InvalidOid, 0, 0);
        GistTestIndex::rescan(scan, &key);
        std::set<uint32> found;
        while (GistTestIndex::next(scan))
            found.insert(tid_number(scan->heap_tuple.t_self));
        GistTestIndex::end_scan(scan);
        // Exactly 600 odd numbers exist below 1200, so 600 distinct rows that are all odd are the
        // complete set of null rows.
        EXPECT_EQ(found.size(), 600u);
        for (uint32 r : found)
            EXPECT_EQ(r % 2, 1u);
    });
}

TEST_F(Gist, AnInvalidDownlinkIsRefusedOnTheWayDown)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(400, 5);
        for (uint32 i = 0; i < boxes.size(); i++)
            idx.insert(boxes[i], tid_of(i));
        Buffer b = ReadBuffer(idx.rel(), 0);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(b);
        // Every downlink in the root is marked, so it does not matter which one the insert
        // chooses. The block number is kept and only the offset half changes, which is why a
        // search can still reach the children.
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            IndexTuple t = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
            ItemPointerSet(&t->t_tid, ItemPointerGetBlockNumber(&t->t_tid), TUPLE_IS_INVALID);
        }
        UnlockReleaseBuffer(b);
        auto err = catch_error([&] { idx.insert(boxes[0], tid_of(9999)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"i\" contains an inner tuple marked as invalid");
        EXPECT_EQ(err->detail,
                  "This is caused by an incomplete page split at crash recovery before upgrading to Corvex 9.1.");
        EXPECT_EQ(err->hint, "Please REINDEX it.");
        // Searches still follow it.
        EXPECT_EQ(idx.search(RTOverlapStrategyNumber, boxes[7]).count(7), 1u);
    });
}

TEST_F(Gist, ScanRefusalsAndKeysThatCanNeverMatch)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(100, 1);
        for (uint32 i = 0; i < boxes.size(); i++)
            idx.insert(boxes[i], tid_of(i));
        Box q = make_box(0, 0, 1000, 1000);
        // A control for the null cases that follow: the same query does find every row when its
        // argument is not null, so an empty result there comes from the null and not from the box.
        EXPECT_EQ(idx.search(RTOverlapStrategyNumber, q).size(), 100u);
        // A null argument without a null test matches nothing, through both fetch kinds.
        EXPECT_TRUE(idx.search(RTOverlapStrategyNumber, q, false, true).empty());
        EXPECT_TRUE(idx.search(RTOverlapStrategyNumber, q, true, true).empty());

        // This scan is used on purpose after each refusal. The backward fetch, the mark and the
        // restore must all leave it where it started, because the loop further down still expects
        // the full 100 rows.
        IndexScanHandle *scan = idx.begin_scan(0, 0);
        GistTestIndex::rescan(scan, nullptr);
        auto err = catch_error([&] { GistTestIndex::next(scan, ScanDirectionKind::Backward); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "GiST only supports forward scan direction");
        for (QxFunction fn : {gistmarkpos, gistrestrpos}) {
            err = catch_error([&] { gist_call(fn, PointerGetDatum(scan)); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, "GiST does not support mark/restore");
        }
        // Without keys every row comes back once.
        std::multiset<uint32> all;
        while (GistTestIndex::next(scan))
            all.insert(tid_number(scan->heap_tuple.t_self));
        EXPECT_EQ(all.size(), 100u);
        EXPECT_EQ(std::set<uint32>(all.begin(), all.end()).size(), 100u);
        GistTestIndex::end_scan(scan);

        // Ordering by a column whose class has no distance procedure.
        scan = idx.begin_scan(0, 1);
        ScanKeyData order;
        // The scan was opened with room for one ordering key and no search key. The missing
        // distance procedure is noticed when rescan receives the key, before any row is fetched.
        ScanKeyEntryInitialize(&order, SK_ORDER_BY, 1, 15, InvalidOid, InvalidOid, 0, PointerGetDatum(&q));
        err = catch_error([&] { GistTestIndex::rescan(scan, nullptr, &order); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "missing support function 8 for attribute 1 of index \"i\"");
    });
}

TEST_F(Gist, BulkDeleteRemovesTheNamedRowsAndCleanupCountsOnlyFreePages)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(3000, 8);
        for (uint32 i = 0; i < boxes.size(); i++)
            idx.insert(boxes[i], tid_of(i));
        // Two zero pages past the end count as free; block 0 never does.
        for (int i = 0; i < 2; i++)
            ReleaseBuffer(ReadBuffer(idx.rel(), P_NEW));
        BlockNumber nblocks = RelationGetNumberOfBlocks(idx.rel());

        IndexVacuumParams info;
        memset(&info, 0, sizeof(info));
        info.index = idx.rel();
        // Deliberately far from the 3000 rows in the index, so that a count copied from the caller
        // can be told from one made by reading pages.
        info.num_heap_tuples = 1234;
        info.estimated_count = true;
        // Cleanup without a bulk delete reports the table's count.
        auto *stats = reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
            gist_call(gistvacuumcleanup, PointerGetDatum(&info), PointerGetDatum(nullptr))));
        EXPECT_EQ(stats->num_index_tuples, 1234);
        EXPECT_TRUE(stats->estimated_count);
        EXPECT_EQ(stats->pages_free, 2u);
        EXPECT_EQ(stats->num_pages, nblocks);

        // The callback must be a lambda without captures to convert to a plain function pointer,
        // so it reaches the set through a static pointer. The set itself is local and has to
        // outlive both bulk deletes.
        static std::set<uint32> *dead;
        std::set<uint32> deadset;
        // Rows 0, 3, 6 up to 2997 are dead: 1000 to remove and 2000 to keep.
        for (uint32 i = 0; i < boxes.size(); i += 3)
            deadset.insert(i);
        dead = &deadset;
        IndexBulkDeleteCallback cb = [](ItemPointer t, void *) { return dead->count(tid_number(*t)) > 0; };
        stats = reinterpret_cast<IndexVacuumResult *>(
            DatumGetPointer(gist_call(gistbulkdelete, PointerGetDatum(&info), PointerGetDatum(nullptr),
                                      PointerGetDatum(reinterpret_cast<void *>(cb)), PointerGetDatum(nullptr))));
        EXPECT_EQ(stats->tuples_removed, double(deadset.size()));
        EXPECT_EQ(stats->num_index_tuples, double(boxes.size() - deadset.size()));
        // Bulk delete has read the leaves and counted for itself, so the result is exact even
        // though the caller's figure was marked as an estimate.
        EXPECT_FALSE(stats->estimated_count);
        GistCheck check = check_gist(idx.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.rows.size(), boxes.size() - deadset.size());
        for (uint32 r : check.rows)
            EXPECT_EQ(deadset.count(r), 0u);

        // A second pass finds nothing dead and changes no page.
        std::vector<XLogRecPtr> lsns;
        // The log position moves with every logged change to a page, so comparing positions before
        // and after shows whether a page was written without comparing contents.
        for (BlockNumber b = 0; b < nblocks; b++) {
            Buffer buf = ReadBuffer(idx.rel(), b);
            lsns.push_back(PageGetLSN(BufferGetPage(buf)));
            ReleaseBuffer(buf);
        }
        gist_call(gistbulkdelete, PointerGetDatum(&info), PointerGetDatum(nullptr),
                  PointerGetDatum(reinterpret_cast<void *>(cb)), PointerGetDatum(nullptr));
        for (BlockNumber b = 0; b < nblocks; b++) {
            Buffer buf = ReadBuffer(idx.rel(), b);
            EXPECT_TRUE(XLByteEQ(lsns[b], PageGetLSN(BufferGetPage(buf)))) << b;
            ReleaseBuffer(buf);
        }
    });
}

TEST_F(Gist, DeletingOffsetsTwoAndFiveRecordsTwoAndFour)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        for (uint32 i = 0; i < 8; i++)
            idx.insert(make_box(i, i, i + 1, i + 1), tid_of(i));
        IndexVacuumParams info;
        memset(&info, 0, sizeof(info));
        info.index = idx.rel();
        // The eight rows sit on the root leaf in insertion order, row n at offset n + 1, so these
        // are offsets 2 and 5. The record holds offsets as they stand when the items are removed
        // one after another: once 2 is gone, the old 5 has become 4. Replay therefore has to
        // delete in the recorded order.
        IndexBulkDeleteCallback cb = [](ItemPointer t, void *) {
            uint32 n = tid_number(*t);
            return n == 1 || n == 4;
        };
        // Creating the index and inserting rows also write records, so the test counts from here
        // and expects exactly one more for the whole page.
        size_t before = read_back_records(RM_GIST_ID).size();
        gist_call(gistbulkdelete, PointerGetDatum(&info), PointerGetDatum(nullptr),
                  PointerGetDatum(reinterpret_cast<void *>(cb)), PointerGetDatum(nullptr));
        std::vector<ReadBackRecord> records = read_back_records(RM_GIST_ID);
        ASSERT_EQ(records.size(), before + 1);
        ReadBackRecord &r = records.back();
        // The mask is needed because xl_info also carries the flags that tell which pages
        // travelled as images.
        EXPECT_EQ(r.header()->xl_info & XLR_RMGR_INFO_MASK, XLOG_GIST_PAGE_UPDATE);
        GistUpdateRecord xlrec;
        // Copied out rather than cast, since the body lies in a byte buffer that need not be
        // aligned for the struct.
        memcpy(&xlrec, r.body(), sizeof(xlrec));
        EXPECT_EQ(xlrec.blkno, 0u);
        EXPECT_EQ(xlrec.leftchild, InvalidBlockNumber);
        ASSERT_EQ(xlrec.ntodelete, 2);
        // Unless the page travelled as an image, the offsets follow the header.
        if (!(r.header()->xl_info & XLR_SET_BKP_BLOCK(0))) {
            OffsetNumber offs[2];
            memcpy(offs, r.body() + sizeof(xlrec), sizeof(offs));
            EXPECT_EQ(offs[0], 2);
            EXPECT_EQ(offs[1], 4);
        }
        EXPECT_TRUE(GistPageGetOpaque(BufferGetPage(ReadBuffer(idx.rel(), 0)))->flags & F_TUPLES_DELETED);
    });
}

TEST_F(Gist, EqualDistancesReturnTheLaterFoundRowFirst)
{
    in_backend([] {
        GistTestIndex idx(16900, "i", 1, true);
        idx.create();
        Point same{3, 4};
        for (uint32 i = 0; i < 5; i++)
            idx.insert(same, tid_of(i));
        idx.insert(Point{10, 10}, tid_of(5));
        idx.insert(Point{3, 4.5}, tid_of(6));
        // The five equal points lie at distance 5 and come back last inserted first. Row 6 follows
        // at sqrt(9 + 20.25), about 5.41, and row 5 at about 14.14 comes last although it was
        // inserted earlier.
        EXPECT_EQ(idx.nearest(Point{0, 0}), (std::vector<uint32>{4, 3, 2, 1, 0, 6, 5}));
    });
}

TEST_F(Gist, ABuildIntoAnIndexThatHasPagesIsRefused)
{
    in_backend([] {
        GistTestIndex idx;
        idx.create();
        auto err = catch_error([&] {
            // The index is also passed in the table's place. That does no harm here because the
            // build is refused on finding the root page create() made, before any row is read.
            gist_call(gistbuild, PointerGetDatum(idx.rel()), PointerGetDatum(idx.rel()), PointerGetDatum(nullptr));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "index \"i\" already contains data");
    });
}

TEST(GistDesc, RecordsAreDescribedByKind)
{
    char rec[64];
    memset(rec, 0, sizeof(rec));
    GistSplitRecord split;
    memset(&split, 0, sizeof(split));
    split.node = RelFileNode{1663, 1, 16384};
    split.origblkno = 0;
    split.npage = 2;
    memcpy(rec, &split, sizeof(split));
    StringInfoData buf;
    initStringInfo(&buf);
    gist_desc(&buf, XLOG_GIST_PAGE_SPLIT, rec);
    EXPECT_STREQ(buf.data, "page_split: rel 1663/1/16384; block number 0 splits to 2 pages");

    GistUpdateRecord upd;
    memset(&upd, 0, sizeof(upd));
    upd.node = RelFileNode{1663, 1, 16384};
    upd.blkno = 7;
    memcpy(rec, &upd, sizeof(upd));
    resetStringInfo(&buf);
    // The extra low bit is outside the operation code and must not change the description.
    gist_desc(&buf, XLOG_GIST_PAGE_UPDATE | 0x08, rec);
    EXPECT_STREQ(buf.data, "page_update: rel 1663/1/16384; block number 7");

    resetStringInfo(&buf);
    // rec still holds the update record. This works because the description reads just the
    // relation identifier, which stands at the start of both.
    gist_desc(&buf, XLOG_GIST_CREATE_INDEX, rec);
    EXPECT_STREQ(buf.data, "create_index: rel 1663/1/16384");

    GistDeleteRecord del{RelFileNode{1663, 1, 16384}, 5};
    memcpy(rec, &del, sizeof(del));
    resetStringInfo(&buf);
    gist_desc(&buf, XLOG_GIST_PAGE_DELETE, rec);
    EXPECT_STREQ(buf.data, "page_delete: rel 1663/1/16384; blkno 5");

    resetStringInfo(&buf);
    // A code that belongs to no record kind is printed in decimal: 0x70 is 112.
    gist_desc(&buf, 0x70, rec);
    EXPECT_STREQ(buf.data, "unknown gist op code 112");
}

// A page as replay must reproduce it: special area, log position and the items in order.
struct LogicalPage {
    GistPageOpaqueData special;
    XLogRecPtr lsn;
    std::vector<std::vector<char>> items;
    // Items are compared by content and order, not by where their bytes lie on the page, and
    // unused space is ignored. The log position is part of equality, so replay must also stamp
    // each page as the primary did.
    bool operator==(const LogicalPage &o) const
    {
        return memcmp(&special, &o.special, sizeof(special)) == 0 && XLByteEQ(lsn, o.lsn) && items == o.items;
    }
};

std::vector<LogicalPage> logical_pages(Relation rel)
{
    std::vector<LogicalPage> out;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        Page page = BufferGetPage(buf);
        LogicalPage lp;
        memcpy(&lp.special, GistPageGetOpaque(page), sizeof(lp.special));
        lp.lsn = PageGetLSN(page);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            ItemId id = PageGetItemId(page, off);
            // The bytes are copied out, so the result stays valid after the buffer is released and
            // the page changes.
            lp.items.emplace_back(PageGetItem(page, id), PageGetItem(page, id) + ItemIdGetLength(id));
        }
        ReleaseBuffer(buf);
        out.push_back(std::move(lp));
    }
    return out;
}

// Applies the records in the order given, which must be log order because later ones build on the
// pages left by earlier ones. It may be called repeatedly: the directories then exist already and
// the failing mkdir is ignored.
void replay(std::vector<ReadBackRecord> &records)
{
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    InRecovery = true;
    gist_xlog_startup();
    // The end position of a record is what replay stamps on the pages it changes, and what it
    // compares with a page to see whether the change is already there.
    for (ReadBackRecord &r : records)
        gist_redo(r.end, r.header());
    gist_xlog_cleanup();
    InRecovery = false;
}

// The parameter says whether the primary writes full page images, so both ways of replaying a
// change are covered.
class GistRedoStream : public HeapBackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GistRedoStream, ReplayOfTheStreamRebuildsThePrimarysPagesAndASecondReplayChangesNothing)
{
    bool images = GetParam();
    in_backend([images] {
        XLogCtl->Insert.fullPageWrites = images;
        GistTestIndex primary;
        primary.create();
        std::vector<Box> boxes = random_boxes(4000, 31);
        for (uint32 i = 0; i < boxes.size(); i++) {
            primary.insert(boxes[i], tid_of(i));
            // Moving the redo pointer acts like a checkpoint: the next change to each page carries
            // its image again. Doing so after rows 999, 1999 and 2999 mixes images with ordinary
            // records throughout the stream.
            if (images && i % 1000 == 999)
                XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        }
        ASSERT_TRUE(check_gist(primary.rel()).ok());
        // Taken before any replay. The records are then redirected once, and the same redirected
        // list serves both replays.
        std::vector<LogicalPage> expected = logical_pages(primary.rel());
        std::vector<ReadBackRecord> records = read_back_records(RM_GIST_ID);
        for (ReadBackRecord &r : records)
            retarget_record(r, kReplicaNode);
        replay(records);
        GistTestIndex replica(kReplicaNode, "replica");
        std::vector<LogicalPage> got = logical_pages(replica.rel());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b;
        GistCheck check = check_gist(replica.rel());
        ASSERT_TRUE(check.ok()) << check.summary();
        EXPECT_EQ(check.rows.size(), boxes.size());

        // Every page already holds each record's change.
        replay(records);
        // Since log positions and items are both compared, an insert applied a second time would
        // show up as an extra item.
        got = logical_pages(replica.rel());
        for (size_t b = 0; b < got.size(); b++)
            EXPECT_TRUE(got[b] == expected[b]) << "block " << b;
    });
}

INSTANTIATE_TEST_SUITE_P(Images, GistRedoStream, ::testing::Bool());

TEST_F(Gist, AnImagedUpdateStillClearsTheLeftChildsFollowRight)
{
    in_backend([] {
        XLogCtl->Insert.fullPageWrites = true;
        GistTestIndex idx;
        idx.create();
        std::vector<Box> boxes = random_boxes(2000, 4);
        for (uint32 i = 0; i < boxes.size(); i++)
            idx.insert(boxes[i], tid_of(i));
        // The next update of every page carries its image.
        XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        // The same boxes again under new row numbers, so the inserts spread over the whole tree
        // and split leaves. A parent whose first change since the redo pointer moved is the
        // downlink of such a split yields the record looked for below: imaged, with a left child.
        for (uint32 i = 0; i < 2000; i++)
            idx.insert(boxes[i], tid_of(3000 + i));
        std::vector<ReadBackRecord> records = read_back_records(RM_GIST_ID);
        bool seen = false;
        for (ReadBackRecord &r : records) {
            if ((r.header()->xl_info & XLR_RMGR_INFO_MASK) != XLOG_GIST_PAGE_UPDATE ||
                !(r.header()->xl_info & XLR_SET_BKP_BLOCK(0)))
                continue;
            GistUpdateRecord xlrec;
            memcpy(&xlrec, r.body(), sizeof(xlrec));
            if (xlrec.leftchild == InvalidBlockNumber || XLByteLT(r.end, kAfterBootstrapRecord))
                continue;
            // Put the flag back on the child and make the page older than the record, then replay it.
            Buffer child = ReadBuffer(idx.rel(), xlrec.leftchild);
            LockBuffer(child, CONTENT_EXCLUSIVE);
            Page page = BufferGetPage(child);
            GistMarkFollowRight(page);
            // Older than any record, so replay cannot take the child as already up to date and
            // skip it.
            PageSetLSN(page, XLogRecPtr{0, 1});
            MarkBufferDirty(child);
            // The lock must be given up here because gist_redo locks the child itself.
            UnlockReleaseBuffer(child);
            InRecovery = true;
            gist_xlog_startup();
            // The image restores the parent alone. The child is not part of it and has to be
            // handled separately, or its flag would stay set after recovery.
            gist_redo(r.end, r.header());
            gist_xlog_cleanup();
            InRecovery = false;
            GistPageOpaqueData o = gist_special(idx.rel(), xlrec.leftchild);
            EXPECT_FALSE(o.flags & F_FOLLOW_RIGHT);
            // Clearing the flag goes with stamping the child with the record's end position, by
            // which a scan holding an older view of the parent can tell that the page was split.
            EXPECT_TRUE(XLByteEQ(o.nsn, r.end));
            seen = true;
            // One such record proves the point; seen guards against passing because none turned
            // up.
            break;
        }
        EXPECT_TRUE(seen) << "no imaged update completed a split";
    });
}

TEST_F(Gist, BoxAndPointProcedures)
{
    in_backend([] {
        // Picksplit over identical boxes finds no division and falls back to halves.
        GistKeyVector *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + 11 * sizeof(GistKeyEntry)));
        // Slot 0 of the vector is unused, so ten entries in slots 1 to 10 give a count of 11. The
        // offsets returned start at 1 for the same reason.
        vec->n = 11;
        Box same = make_box(1, 1, 2, 2);
        for (int i = 1; i <= 10; i++)
            gistentryinit(vec->vector[i], PointerGetDatum(&same), nullptr, nullptr, OffsetNumber(i), false);
        GistSplitVector sv;
        memset(&sv, 0, sizeof(sv));
        DirectFunctionCall2(gist_box_picksplit, PointerGetDatum(vec), PointerGetDatum(&sv));
        ASSERT_EQ(sv.spl_nleft, 5);
        ASSERT_EQ(sv.spl_nright, 5);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(sv.spl_left[i], i + 1);
            EXPECT_EQ(sv.spl_right[i], i + 6);
        }

        // Point distance: a diagonal box is measured to its nearest corner; a leaf to its point.
        GistTestIndex idx;
        idx.create();
        // Pinned until the end of the test, since leaf points into this buffer. The root of an
        // empty index is a leaf, which is all that is needed from it.
        Buffer b = ReadBuffer(idx.rel(), 0);
        Page leaf = BufferGetPage(b);
        Page inner = static_cast<Page>(palloc(BLCKSZ));
        GISTInitPage(inner, 0, BLCKSZ);
        Box key = make_box(10, 10, 20, 30);
        // Right of and above the box (10,10)-(20,30), so the nearest corner is (20,30) and the
        // distances along the axes are 5 and 10.
        Point q{25, 40};
        GistKeyEntry e;
        gistentryinit(e, PointerGetDatum(&key), idx.rel(), inner, 1, false);
        double d = DatumGetFloat8(DirectFunctionCall4Coll(gist_point_distance, InvalidOid, PointerGetDatum(&e),
                                                          PointerGetDatum(&q), Int32GetDatum(15), Datum(0)));
        EXPECT_DOUBLE_EQ(d, std::hypot(5.0, 10.0));
        // On the right edge of the box, level with its side: both axis distances are 0.
        Point border{20, 15};
        d = DatumGetFloat8(DirectFunctionCall4Coll(gist_point_distance, InvalidOid, PointerGetDatum(&e),
                                                   PointerGetDatum(&border), Int32GetDatum(15), Datum(0)));
        EXPECT_EQ(d, 0.0);
        // The same key on a leaf page is taken as a stored point, read from its low corner
        // (10,10). The distances become 25 - 10 = 15 and 40 - 10 = 30.
        gistentryinit(e, PointerGetDatum(&key), idx.rel(), leaf, 1, false);
        d = DatumGetFloat8(DirectFunctionCall4Coll(gist_point_distance, InvalidOid, PointerGetDatum(&e),
                                                   PointerGetDatum(&q), Int32GetDatum(15), Datum(0)));
        EXPECT_DOUBLE_EQ(d, std::hypot(15.0, 30.0));

        // Point "same": exact containment inside, 1e-6 tolerance on leaves.
        Box pt = make_box(5, 5, 5, 5);
        // 5e-7 beside the stored point: within the tolerance of 1e-6, but outside the box when
        // compared exactly.
        Point near{5 + 5e-7, 5};
        // Starts as true so that the later check shows the procedure really cleared it.
        bool recheck = true;
        // The page passed in makes the difference between the two rules, as the procedure learns
        // from it whether the key is a leaf key or a bounding box.
        auto consistent = [&](Page page, int strategy, const Point &p) {
            GistKeyEntry ent;
            gistentryinit(ent, PointerGetDatum(&pt), idx.rel(), page, 1, false);
            return DatumGetBool(DirectFunctionCall5Coll(gist_point_consistent, InvalidOid, PointerGetDatum(&ent),
                                                        PointerGetDatum(&p), Int32GetDatum(strategy), Datum(0),
                                                        PointerGetDatum(&recheck)));
        };
        EXPECT_TRUE(consistent(leaf, RTSameStrategyNumber, near));
        EXPECT_FALSE(consistent(inner, RTSameStrategyNumber, near));
        EXPECT_FALSE(recheck);
        auto err = catch_error([&] { consistent(leaf, 7, near); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unknown strategy number: 7");
        ReleaseBuffer(b);
    });
}

// Picksplit over two clusters far apart on the x axis, n boxes in all and
// `small` of them in the left cluster: the groups it returns, smaller first.
std::pair<int, int> cluster_split(int n, int small)
{
    GistKeyVector *vec =
        static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + (n + 1) * sizeof(GistKeyEntry)));
    vec->n = n + 1;
    // The vector holds pointers into this array, so it must stay alive and unmoved until the
    // picksplit returns.
    std::vector<Box> boxes;
    boxes.reserve(size_t(n));
    for (int i = 0; i < n; i++) {
        // For n = 10 and small = 3 the boxes start at 0, 1, 2 and then at 1003 to 1009. All share
        // the same y range, so only the x axis offers a division.
        double x = i < small ? i : 1000 + i;
        boxes.push_back(make_box(x, 0, x + 0.5, 1));
    }
    for (int i = 1; i <= n; i++)
        gistentryinit(vec->vector[i], PointerGetDatum(&boxes[size_t(i - 1)]), nullptr, nullptr, OffsetNumber(i),
                      false);
    GistSplitVector sv;
    memset(&sv, 0, sizeof(sv));
    DirectFunctionCall2(gist_box_picksplit, PointerGetDatum(vec), PointerGetDatum(&sv));
    // Ordered by size because which cluster ends up on the left is not part of what the callers
    // check.
    return {std::min(sv.spl_nleft, sv.spl_nright), std::max(sv.spl_nleft, sv.spl_nright)};
}

TEST_F(Gist, BoxSplitsKeepTheirMinimumRatioInSinglePrecision)
{
    in_backend([] {
        // 3 of 10 as a 4-byte float is just above 0.3: the gap between the clusters is taken.
        EXPECT_EQ(cluster_split(10, 3), std::make_pair(3, 7));
        // 2 of 7 is under it: the split goes through the larger cluster instead.
        std::pair<int, int> seven = cluster_split(7, 2);
        EXPECT_NE(seven, std::make_pair(2, 5));
        EXPECT_EQ(seven.first + seven.second, 7);
        // 2 of 7 is about 0.286, while 3 of 7 is about 0.43 and passes, so the smaller group must
        // have at least 3.
        EXPECT_GE(seven.first, 3);
    });
}

} // namespace
