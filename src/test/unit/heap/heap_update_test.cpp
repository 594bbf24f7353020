// Updates with and without the heap-only path, the chains they leave and
// how fetch, HOT search and latest-version search read them, row locks by
// the own transaction, in-place updates, and the replay of these records.
#include "heap/heap_table.h"

#include "access/heapam_xlog.h"
#include "access/xlog_internal.h"
#include "access/hio.h"
#include "nodes/bitmapset.h"
#include "storage/freespace.h"
#include "storage/lwlock.h"

#include <functional>
#include <memory>

namespace {

using HeapUpdate = HeapBackendTest;

// The description of the last Heap record written.
std::string last_heap_record()
{
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    std::string last;
    for (uint32 off = kAfterBootstrapRecord.xrecoff - XLogSegSize;;) {
        if (read_at<uint32>(seg, off + offsetof(XLogRecordHeader, xl_tot_len)) == 0)
            break;
        DecodedRecord rec = decode_record(seg, off);
        if (rec.header.xl_rmid == RM_HEAP_ID) {
            StringInfoData buf;
            initStringInfo(&buf);
            heap_desc(&buf, rec.header.xl_info, reinterpret_cast<char *>(rec.body.data()));
            last = buf.data;
            pfree(buf.data);
        }
        off = next_record_offset(seg, rec.end);
    }
    return last;
}

HeapTupleHeader stored(Relation rel, ItemPointerData tid, Buffer *buf)
{
    *buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
    Page page = BufferGetPage(*buf);
    return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tid))));
}

TEST_F(HeapUpdate, OnlyUnindexedChangesWithRoomOnThePageAreHeapOnly)
{
    in_backend([] {
        HeapTestTable t;
        t.rel()->rd_indexattr = bms_make_singleton(1 - FirstLowInvalidHeapAttributeNumber);
        HeapTuple v1 = t.row(1, 10);
        simple_heap_insert(t.rel(), v1);

        advance_command_counter_to(1);
        HeapTuple v2 = t.row(1, 20);
        simple_heap_update(t.rel(), &v1->t_self, v2);
        EXPECT_TRUE(HeapTupleHeaderIsHeapOnly(v2->t_data));
        EXPECT_EQ(ItemPointerGetBlockNumber(&v2->t_self), 0u);
        EXPECT_EQ(last_heap_record(), "hot_update: rel 1663/1/16500; tid 0/1; new 0/2");
        Buffer buf;
        HeapTupleHeader old = stored(t.rel(), v1->t_self, &buf);
        EXPECT_TRUE(HeapTupleHeaderIsHotUpdated(old));
        EXPECT_TRUE(ItemPointerEquals(&old->t_ctid, &v2->t_self));
        EXPECT_EQ(HeapTupleHeaderGetXmax(old), HeapTupleHeaderGetXmin(v2->t_data));
        EXPECT_EQ(old->t_infomask & (HEAP_XMAX_INVALID | HEAP_IS_LOCKED), 0);
        ReleaseBuffer(buf);

        // The indexed column changes: an ordinary update, both bits clear.
        advance_command_counter_to(2);
        HeapTuple v3 = t.row(2, 20);
        simple_heap_update(t.rel(), &v2->t_self, v3);
        EXPECT_FALSE(HeapTupleHeaderIsHeapOnly(v3->t_data));
        EXPECT_EQ(last_heap_record(), "update: rel 1663/1/16500; tid 0/2; new 0/3");
        old = stored(t.rel(), v2->t_self, &buf);
        EXPECT_FALSE(HeapTupleHeaderIsHotUpdated(old));
        EXPECT_TRUE(HeapTupleHeaderIsHeapOnly(old)) << "it stays the heap-only member it was";
        ReleaseBuffer(buf);

        // No room on the page: another page, never heap-only, and the old page is flagged full.
        advance_command_counter_to(3);
        HeapTuple v4 = t.row(2, 8000);
        simple_heap_update(t.rel(), &v3->t_self, v4);
        EXPECT_FALSE(HeapTupleHeaderIsHeapOnly(v4->t_data));
        EXPECT_EQ(ItemPointerGetBlockNumber(&v4->t_self), 1u);
        EXPECT_EQ(last_heap_record(), "update(init): rel 1663/1/16500; tid 0/3; new 1/1");
        buf = ReadBuffer(t.rel(), 0);
        EXPECT_TRUE(PageIsFull(BufferGetPage(buf)));
        ReleaseBuffer(buf);
    });
}

// The update changes its pages inside critical sections that it closes
// again on every path: the new version on the old page, and on another page
// (where the old row is stamped first, in a section of its own), whether
// the caller is in a critical section or not.
TEST_F(HeapUpdate, EachPathLeavesTheCriticalSectionCountAsItFoundIt)
{
    in_backend([] {
        struct Case {
            int padlen;   // of the new version: 8000 never fits beside the old one
            bool outer;   // the caller holds a critical section of its own
            BlockNumber block;
        } cases[] = {{0, false, 0}, {0, true, 0}, {8000, false, 1}, {8000, true, 2}};
        HeapTestTable t;
        HeapTuple v = t.row(1, 4000);
        simple_heap_insert(t.rel(), v);
        CommandId cid = 1;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.padlen << " " << c.outer);
            advance_command_counter_to(cid++);
            HeapTuple next = t.row(1, c.padlen);
            uint32 before = c.outer ? 1 : 0;
            if (c.outer)
                START_CRIT_SECTION();
            ASSERT_EQ(CritSectionCount, before);
            simple_heap_update(t.rel(), &v->t_self, next);
            EXPECT_EQ(CritSectionCount, before);
            if (c.outer)
                END_CRIT_SECTION();
            EXPECT_EQ(ItemPointerGetBlockNumber(&next->t_self), c.block);
            v = next;
        }
        EXPECT_EQ(CritSectionCount, 0u);
    });
}

// So do an insert and a delete, inside a caller's critical section or not.
TEST_F(HeapUpdate, InsertAndDeleteLeaveTheCriticalSectionCountAsTheyFoundIt)
{
    in_backend([] {
        HeapTestTable t;
        CommandId cid = 1;
        for (bool outer : {false, true}) {
            SCOPED_TRACE(outer);
            uint32 before = outer ? 1 : 0;
            HeapTuple v = t.row(7);
            if (outer)
                START_CRIT_SECTION();
            simple_heap_insert(t.rel(), v);
            EXPECT_EQ(CritSectionCount, before);
            if (outer)
                END_CRIT_SECTION();
            advance_command_counter_to(cid++);
            if (outer)
                START_CRIT_SECTION();
            simple_heap_delete(t.rel(), &v->t_self);
            EXPECT_EQ(CritSectionCount, before);
            if (outer)
                END_CRIT_SECTION();
            advance_command_counter_to(cid++);
        }
        EXPECT_EQ(CritSectionCount, 0u);
    });
}

TEST_F(HeapUpdate, ColumnEqualityIsBytewiseAndSystemColumnsMostlyDiffer)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple a = t.row(1, 5), b = t.row(1, 5), c = t.row(1, -1), d = t.row(1, -1), e = t.row(2, 5);
        TupleDesc desc = t.desc();
        EXPECT_TRUE(heap_tuple_attr_equals(desc, 1, a, b));
        EXPECT_TRUE(heap_tuple_attr_equals(desc, 2, a, b));
        EXPECT_FALSE(heap_tuple_attr_equals(desc, 2, a, c)) << "null against a value";
        EXPECT_TRUE(heap_tuple_attr_equals(desc, 2, c, d)) << "both null";
        EXPECT_FALSE(heap_tuple_attr_equals(desc, 1, a, e));
        EXPECT_FALSE(heap_tuple_attr_equals(desc, 0, a, b)) << "whole row";
        EXPECT_FALSE(heap_tuple_attr_equals(desc, SelfItemPointerAttributeNumber, a, b));
        EXPECT_FALSE(heap_tuple_attr_equals(desc, MinTransactionIdAttributeNumber, a, b)) << "even when equal";
        EXPECT_TRUE(heap_tuple_attr_equals(desc, TableOidAttributeNumber, a, b));

        Bitmapset *cols = bms_make_singleton(2 - FirstLowInvalidHeapAttributeNumber);
        EXPECT_TRUE(HeapSatisfiesHOTUpdate(t.rel(), cols, a, e)) << "only the pad column is indexed";
        cols = bms_add_member(bms_make_singleton(2 - FirstLowInvalidHeapAttributeNumber),
                              1 - FirstLowInvalidHeapAttributeNumber);
        EXPECT_FALSE(HeapSatisfiesHOTUpdate(t.rel(), cols, a, e));
        // The set is read, not consumed: heap_update passes the relation's cached one.
        EXPECT_FALSE(HeapSatisfiesHOTUpdate(t.rel(), cols, a, e)) << "asked again";
        EXPECT_EQ(bms_num_members(cols), 2);
        EXPECT_TRUE(HeapSatisfiesHOTUpdate(t.rel(), nullptr, a, e)) << "no indexed column";
    });
}

TEST_F(HeapUpdate, FetchAndChainSearchesFindTheVersionASnapshotSees)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple v1 = t.row(1), v2 = t.row(2), v3 = t.row(3);
        simple_heap_insert(t.rel(), v1);
        advance_command_counter_to(1);
        simple_heap_update(t.rel(), &v1->t_self, v2);
        advance_command_counter_to(2);
        simple_heap_update(t.rel(), &v2->t_self, v3);
        ASSERT_TRUE(HeapTupleHeaderIsHeapOnly(v3->t_data));
        ItemPointerData root = v1->t_self;

        // A snapshot of command 2 sees v2: v1 was replaced by command 1, v3 is command 2's own.
        Snapshot sees_v2 = take_mvcc(2);
        HeapTupleData fetched;
        fetched.t_self = root;
        Buffer buf;
        EXPECT_FALSE(heap_fetch(t.rel(), sees_v2, &fetched, &buf, false, nullptr));
        EXPECT_EQ(buf, InvalidBuffer);
        fetched.t_self = v2->t_self;
        EXPECT_TRUE(heap_fetch(t.rel(), sees_v2, &fetched, &buf, false, nullptr));
        EXPECT_EQ(HeapTestTable::a_of(&fetched, t.desc()), 2);
        ReleaseBuffer(buf);

        ItemPointerData tid = root;
        bool all_dead = true;
        EXPECT_TRUE(heap_hot_search(&tid, t.rel(), sees_v2, &all_dead));
        EXPECT_TRUE(ItemPointerEquals(&tid, &v2->t_self));
        EXPECT_FALSE(all_dead);
        // A second call continues past the member found last time.
        buf = ReadBuffer(t.rel(), 0);
        LockBuffer(buf, CONTENT_SHARE);
        HeapTupleData member;
        EXPECT_FALSE(heap_hot_search_buffer(&tid, t.rel(), buf, sees_v2, &member, &all_dead, false));
        // An index entry never points at a heap-only member.
        tid = v2->t_self;
        EXPECT_FALSE(heap_hot_search_buffer(&tid, t.rel(), buf, sees_v2, &member, nullptr, true));
        UnlockReleaseBuffer(buf);

        ItemPointerData latest = root;
        heap_get_latest_tid(t.rel(), take_mvcc(3), &latest);
        EXPECT_TRUE(ItemPointerEquals(&latest, &v3->t_self));
        latest = root;
        heap_get_latest_tid(t.rel(), sees_v2, &latest);
        EXPECT_TRUE(ItemPointerEquals(&latest, &v2->t_self));

        // A member whose xmin is not the previous member's xmax (a reused slot) ends the chain;
        // so does a HOT-updated member whose link names no line pointer.
        buf = ReadBuffer(t.rel(), 0);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(buf);
        auto member_at = [&](const ItemPointerData &at) {
            return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&at))));
        };
        TransactionId xmin2 = HeapTupleHeaderGetXmin(member_at(v2->t_self));
        HeapTupleHeaderSetXmin(member_at(v2->t_self), xmin2 + 1);
        tid = root;
        EXPECT_FALSE(heap_hot_search_buffer(&tid, t.rel(), buf, sees_v2, &member, nullptr, true));
        HeapTupleHeaderSetXmin(member_at(v2->t_self), xmin2);
        ItemPointerData link = member_at(root)->t_ctid;
        ItemPointerSet(&member_at(root)->t_ctid, 0, InvalidOffsetNumber);
        tid = root;
        EXPECT_FALSE(heap_hot_search_buffer(&tid, t.rel(), buf, sees_v2, &member, nullptr, true));
        member_at(root)->t_ctid = link;
        tid = root;
        EXPECT_TRUE(heap_hot_search_buffer(&tid, t.rel(), buf, sees_v2, &member, nullptr, true));
        UnlockReleaseBuffer(buf);

        // Pruning leaves a redirect at the root: fetch refuses it, the chain search follows it.
        buf = ReadBuffer(t.rel(), 0);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        ItemIdSetRedirect(PageGetItemId(BufferGetPage(buf), ItemPointerGetOffsetNumber(&root)),
                          ItemPointerGetOffsetNumber(&v2->t_self));
        UnlockReleaseBuffer(buf);
        fetched.t_self = root;
        EXPECT_FALSE(heap_fetch(t.rel(), take_mvcc(3), &fetched, &buf, false, nullptr));
        EXPECT_EQ(fetched.t_data, nullptr);
        tid = root;
        EXPECT_TRUE(heap_hot_search(&tid, t.rel(), take_mvcc(3), nullptr));
        EXPECT_TRUE(ItemPointerEquals(&tid, &v3->t_self));

        auto err = catch_error([&] {
            ItemPointerData far;
            ItemPointerSet(&far, 9, 1);
            heap_get_latest_tid(t.rel(), sees_v2, &far);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "block number 9 is out of range for relation \"t\"");
    });
}

// Only a redirect at the chain's root is followed: a dead line pointer there,
// or a redirect reached through another, holds no row for the search.
TEST_F(HeapUpdate, ChainSearchFindsNothingAtADeadRootOrASecondRedirect)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple v1 = t.row(1), v2 = t.row(2), v3 = t.row(3);
        simple_heap_insert(t.rel(), v1);
        advance_command_counter_to(1);
        simple_heap_update(t.rel(), &v1->t_self, v2);
        advance_command_counter_to(2);
        simple_heap_update(t.rel(), &v2->t_self, v3);
        ItemPointerData root = v1->t_self;
        auto set_line_pointer = [&](const ItemPointerData &at, const std::function<void(ItemId)> &change) {
            Buffer buf = ReadBuffer(t.rel(), 0);
            LockBuffer(buf, CONTENT_EXCLUSIVE);
            change(PageGetItemId(BufferGetPage(buf), ItemPointerGetOffsetNumber(&at)));
            UnlockReleaseBuffer(buf);
        };
        auto search = [&] {
            ItemPointerData tid = root;
            return heap_hot_search(&tid, t.rel(), take_mvcc(3), nullptr);
        };
        ASSERT_TRUE(search());
        // Root redirected to v2, and v2's slot redirected on to v3.
        set_line_pointer(root, [&](ItemId lp) { ItemIdSetRedirect(lp, ItemPointerGetOffsetNumber(&v2->t_self)); });
        set_line_pointer(v2->t_self, [&](ItemId lp) { ItemIdSetRedirect(lp, ItemPointerGetOffsetNumber(&v3->t_self)); });
        EXPECT_FALSE(search());
        set_line_pointer(root, [](ItemId lp) { ItemIdSetDead(lp); });
        EXPECT_FALSE(search());
    });
}

TEST_F(HeapUpdate, OwnRowLocksAreRecordedOnceAndNeverWeakened)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple row = t.row(1);
        simple_heap_insert(t.rel(), row);
        advance_command_counter_to(1);
        TransactionId own = GetCurrentTransactionId();

        HeapTupleData locked;
        locked.t_self = row->t_self;
        Buffer buf;
        ItemPointerData ctid;
        TransactionId xmax;
        EXPECT_EQ(heap_lock_tuple(t.rel(), &locked, &buf, &ctid, &xmax, 1, LockTupleExclusive, false),
                  HeapTupleMayBeUpdated);
        EXPECT_EQ(HeapTupleHeaderGetXmax(locked.t_data), own);
        EXPECT_EQ(locked.t_data->t_infomask & (HEAP_IS_LOCKED | HEAP_XMAX_INVALID), HEAP_XMAX_EXCL_LOCK);
        ReleaseBuffer(buf);
        EXPECT_EQ(last_heap_record(), "exclusive_lock: xid " + std::to_string(own) + " rel 1663/1/16500; tid 0/1");

        // A share request on our own exclusive lock changes nothing and writes nothing.
        XLogRecPtr before = GetXLogInsertRecPtr();
        EXPECT_EQ(heap_lock_tuple(t.rel(), &locked, &buf, &ctid, &xmax, 1, LockTupleShared, false),
                  HeapTupleMayBeUpdated);
        EXPECT_EQ(locked.t_data->t_infomask & HEAP_IS_LOCKED, HEAP_XMAX_EXCL_LOCK);
        EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), before));
        ReleaseBuffer(buf);

        // A lock leaves the row updatable by its locker.
        HeapTuple next = t.row(2);
        simple_heap_update(t.rel(), &row->t_self, next);
        HeapTupleData gone;
        gone.t_self = row->t_self;
        EXPECT_EQ(heap_lock_tuple(t.rel(), &gone, &buf, &ctid, &xmax, 1, LockTupleShared, false),
                  HeapTupleSelfUpdated);
        EXPECT_TRUE(ItemPointerEquals(&ctid, &next->t_self));
        ReleaseBuffer(buf);
    });
}

TEST_F(HeapUpdate, InPlaceUpdatesOverwriteOnlyDataOfTheSameLength)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple row = t.row(1, 8);
        simple_heap_insert(t.rel(), row);
        HeapTuple same = t.row(42, 8);
        same->t_self = row->t_self;
        heap_inplace_update(t.rel(), same);
        EXPECT_EQ(last_heap_record(), "inplace: rel 1663/1/16500; tid 0/1");

        HeapTupleData fetched;
        fetched.t_self = row->t_self;
        Buffer buf;
        advance_command_counter_to(1);
        ASSERT_TRUE(heap_fetch(t.rel(), take_mvcc(1), &fetched, &buf, false, nullptr));
        EXPECT_EQ(HeapTestTable::a_of(&fetched, t.desc()), 42);
        EXPECT_EQ(HeapTupleHeaderGetXmin(fetched.t_data), GetCurrentTransactionId()) << "the header stays";
        ReleaseBuffer(buf);

        HeapTuple longer = t.row(1, 9);
        longer->t_self = row->t_self;
        auto err = catch_error([&] { heap_inplace_update(t.rel(), longer); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "heap_inplace_update: wrong tuple length");
        // What the transaction's abort would do: give back the page lock the error left held.
        LWLockReleaseAll();
        HeapTuple nowhere = t.row(1, 8);
        ItemPointerSet(&nowhere->t_self, 0, 7);
        err = catch_error([&] { heap_inplace_update(t.rel(), nowhere); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "heap_inplace_update: invalid lp");
    });
}

// An update whose new version goes to another page that already exists: both
// pages are locked in order and both stay consistent.
TEST_F(HeapUpdate, ANewVersionMayGoToAnotherExistingPage)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple filler = t.row(0, 7000);
        simple_heap_insert(t.rel(), filler); // block 0, 1128 bytes left
        Buffer vm = InvalidBuffer;
        UnlockReleaseBuffer(RelationGetBufferForTuple(t.rel(), 8000, InvalidBuffer, 0, nullptr, &vm, nullptr));
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u); // block 1, empty, the cached target

        // Old page below the new one.
        advance_command_counter_to(1);
        HeapTuple bigger = t.row(0, 7100);
        simple_heap_update(t.rel(), &filler->t_self, bigger);
        EXPECT_EQ(ItemPointerGetBlockNumber(&bigger->t_self), 1u);
        EXPECT_EQ(last_heap_record(), "update(init): rel 1663/1/16500; tid 0/1; new 1/1") << "alone on its page";

        // Old page above the new one, which the free-space map offers.
        advance_command_counter_to(2);
        RecordPageWithFreeSpace(t.rel(), 0, 1128);
        HeapTuple smaller = t.row(0, 1050);
        simple_heap_update(t.rel(), &bigger->t_self, smaller);
        EXPECT_EQ(ItemPointerGetBlockNumber(&smaller->t_self), 0u);
        EXPECT_EQ(last_heap_record(), "update: rel 1663/1/16500; tid 1/1; new 0/2");

        HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(3), 0, nullptr);
        HeapTuple seen = heap_getnext(scan, ScanDirectionKind::Forward);
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(ItemPointerEquals(&seen->t_self, &smaller->t_self));
        EXPECT_EQ(heap_getnext(scan, ScanDirectionKind::Forward), nullptr);
        heap_endscan(scan);
    });
}

// A new version that exactly fills what its page has left stays on it, also
// when a later page with room is the relation's target; one aligned step more
// and it goes to that page.
TEST_F(HeapUpdate, AVersionThatExactlyFitsItsPageStaysThere)
{
    in_backend([] {
        CommandId cid = 0;
        for (int extra : {0, MAXIMUM_ALIGNOF}) {
            SCOPED_TRACE(extra);
            if (cid > 0)
                advance_command_counter_to(++cid);
            HeapTestTable t(extra == 0 ? 16542 : 16543);
            HeapTuple filler = t.row(0, 7000);
            simple_heap_insert(t.rel(), filler);
            Buffer vm = InvalidBuffer;
            UnlockReleaseBuffer(RelationGetBufferForTuple(t.rel(), 8000, InvalidBuffer, 0, nullptr, &vm, nullptr));
            ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 2u); // block 1, empty, the cached target

            Buffer page0 = ReadBuffer(t.rel(), 0);
            Size room = PageGetHeapFreeSpace(BufferGetPage(page0));
            ReleaseBuffer(page0);
            HeapTuple next = nullptr;
            for (int pad = 0; pad < 1200 && next == nullptr; pad++) {
                HeapTuple candidate = t.row(0, pad);
                if (MAXALIGN(candidate->t_len) == room + Size(extra))
                    next = candidate;
            }
            ASSERT_NE(next, nullptr) << "no row of " << room + Size(extra) << " aligned bytes";

            advance_command_counter_to(++cid);
            simple_heap_update(t.rel(), &filler->t_self, next);
            EXPECT_EQ(ItemPointerGetBlockNumber(&next->t_self), extra == 0 ? 0u : 1u);
        }
    });
}

// Updates of every row of full pages given an update state: each version
// lands where the relation's own choice puts it without the state (the same
// blocks, the same WAL), and no pin is left after any row, the state's
// included.
TEST_F(HeapUpdate, AKeptTargetPageTakesTheVersionsTheRelationsChoiceGivesThem)
{
    in_backend([] {
        constexpr int kRows = 15; // seven 1000-byte rows fill a page: pages 0 to 2, the last with one row
        std::vector<std::string> placed[2], records[2];
        std::vector<int32> pins_before(static_cast<size_t>(NBuffers));
        memcpy(pins_before.data(), PrivateRefCount, size_t(NBuffers) * sizeof(int32));
        for (int kept = 0; kept < 2; kept++) {
            HeapTestTable t(Oid(16500 + kept));
            std::vector<ItemPointerData> tids;
            for (int i = 0; i < kRows; i++) {
                HeapTuple row = t.row(i, 1000);
                simple_heap_insert(t.rel(), row);
                tids.push_back(row->t_self);
            }
            ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 3u);
            BulkInsertState state = kept ? GetUpdateTargetState() : nullptr;
            // The rows go in at command 2 * kept, the rounds are the two commands after it.
            CommandId first = CommandId(2 * kept);
            advance_command_counter_to(first);
            for (int round = 1; round <= 2; round++) {
                advance_command_counter_to(first + CommandId(round));
                for (int i = 0; i < kRows; i++) {
                    HeapTuple row = t.row(i + 100 * round, 1000);
                    ItemPointerData ctid;
                    TransactionId xmax;
                    ASSERT_EQ(heap_update(t.rel(), &tids[size_t(i)], row, &ctid, &xmax, first + CommandId(round),
                                          InvalidSnapshot, true, 0, nullptr, state),
                              HeapTupleMayBeUpdated);
                    tids[size_t(i)] = row->t_self;
                    placed[kept].push_back(std::to_string(ItemPointerGetBlockNumber(&row->t_self)) + "/" +
                                           std::to_string(ItemPointerGetOffsetNumber(&row->t_self)));
                    // The record without the relation's file number, which differs between the two tables.
                    std::string rec = last_heap_record();
                    std::string node = "rel 1663/1/" + std::to_string(16500 + kept);
                    if (size_t at = rec.find(node); at != std::string::npos)
                        rec.replace(at, node.size(), "rel");
                    records[kept].push_back(rec);
                    // No pin is kept between rows: the statement's scan must be able to prune that page.
                    if (state != nullptr) {
                        EXPECT_EQ(state->current_buf, InvalidBuffer);
                    }
                    EXPECT_EQ(memcmp(pins_before.data(), PrivateRefCount, size_t(NBuffers) * sizeof(int32)), 0)
                        << "a pin was left behind";
                }
            }
            if (state != nullptr)
                FreeBulkInsertState(state);
            EXPECT_EQ(memcmp(pins_before.data(), PrivateRefCount, size_t(NBuffers) * sizeof(int32)), 0)
                << "a pin was left behind";

            HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(first + 3), 0, nullptr);
            int64 sum = 0, n = 0;
            while (HeapTuple seen = heap_getnext(scan, ScanDirectionKind::Forward)) {
                sum += HeapTestTable::a_of(seen, t.desc());
                n++;
            }
            heap_endscan(scan);
            EXPECT_EQ(n, kRows);
            EXPECT_EQ(sum, int64(kRows) * (kRows - 1) / 2 + 200 * kRows);
        }
        EXPECT_EQ(placed[1], placed[0]);
        EXPECT_EQ(records[1], records[0]);
        // Page 2's room, then new pages 3 and 4; the second round goes on on page 4, the relation's target.
        EXPECT_EQ(placed[0][0], "2/2");
        EXPECT_EQ(placed[0][6], "3/1");
        EXPECT_EQ(placed[0][kRows - 1], "4/2");
        EXPECT_EQ(placed[0][kRows], "4/3");
    });
}

// The update records of relation relNode in the segment, in order, as info
// byte and body, with what differs between two relations doing the same
// things masked: the file number in the record and in its images' headers,
// and the LSN each imaged page had.
std::vector<Bytes> update_records_of(Oid relNode)
{
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    std::vector<Bytes> out;
    for (uint32 off = kAfterBootstrapRecord.xrecoff - XLogSegSize;;) {
        if (read_at<uint32>(seg, off + offsetof(XLogRecordHeader, xl_tot_len)) == 0)
            break;
        DecodedRecord rec = decode_record(seg, off);
        off = next_record_offset(seg, rec.end);
        EXPECT_TRUE(rec.crc_ok) << "record at " << rec.start;
        uint8 op = rec.header.xl_info & XLOG_HEAP_OPMASK;
        if (rec.header.xl_rmid != RM_HEAP_ID || (op != XLOG_HEAP_UPDATE && op != XLOG_HEAP_HOT_UPDATE))
            continue;
        Bytes body = rec.body;
        constexpr size_t kRelNode = offsetof(xl_heap_update, target) + offsetof(xl_heaptid, node) +
                                    offsetof(RelFileNode, relNode);
        if (read_at<Oid>(body, kRelNode) != relNode)
            continue;
        memset(body.data() + kRelNode, 0, sizeof(Oid));
        size_t pos = rec.header.xl_len;
        for (int i = 0; i < int(XLR_MAX_BKP_BLOCKS); i++) {
            if (!(rec.header.xl_info & XLR_SET_BKP_BLOCK(i)))
                continue;
            BackupBlockHeader bkp;
            memcpy(&bkp, body.data() + pos, sizeof(bkp));
            memset(body.data() + pos + offsetof(BackupBlockHeader, relNode), 0, sizeof(Oid));
            memset(body.data() + pos + sizeof(bkp) + offsetof(PageHeaderData, pd_lsn), 0, sizeof(XLogRecPtr));
            pos += BackupBlockSize(bkp.hole_length);
        }
        EXPECT_EQ(pos, body.size());
        body.insert(body.begin(), rec.header.xl_info);
        out.push_back(std::move(body));
    }
    return out;
}

// Updates of every row of full pages, three ways: with the relation's target
// page forgotten before each (the new page is found with the old one
// unlocked), with it cached, and with a state keeping it pinned (the new page
// is locked with the old one held whenever it lies after it, has room and
// needs no map pin). All three place every version alike and leave the same
// pages and the same update records (images included), with no lock and no
// pin left behind.
TEST_F(HeapUpdate, AVersionLeavingItsPageLandsAndIsLoggedAlikeWithTheOldPageHeldOrNot)
{
    in_backend([] {
        constexpr int kRows = 15; // seven 1000-byte rows fill a page: pages 0 to 2, the last with one row
        constexpr int kWays = 3;
        std::vector<int32> pins_before(static_cast<size_t>(NBuffers));
        memcpy(pins_before.data(), PrivateRefCount, size_t(NBuffers) * sizeof(int32));
        std::vector<std::unique_ptr<HeapTestTable>> t;
        std::vector<std::vector<ItemPointerData>> tids(kWays);
        std::vector<std::string> placed[kWays];
        for (int w = 0; w < kWays; w++) {
            t.push_back(std::make_unique<HeapTestTable>(Oid(16500 + w)));
            for (int i = 0; i < kRows; i++) {
                HeapTuple row = t[size_t(w)]->row(i, 1000);
                simple_heap_insert(t[size_t(w)]->rel(), row);
                tids[size_t(w)].push_back(row->t_self);
            }
            ASSERT_EQ(RelationGetNumberOfBlocks(t[size_t(w)]->rel()), 3u);
        }
        BulkInsertState state = GetUpdateTargetState();
        for (int round = 1; round <= 3; round++) {
            advance_command_counter_to(CommandId(round));
            // A checkpoint's redo position here: the first change of every page in the round images it.
            LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
            XLogCtl->Insert.RedoRecPtr = XLogInsertPosition(&XLogCtl->Insert);
            LWLockRelease(WalInsertionLock);
            for (int i = 0; i < kRows; i++) {
                // The last round's rows are shorter: those on the last page fit beside their old version.
                int padlen = round == 3 ? 200 : 1000;
                for (int w = 0; w < kWays; w++) {
                    Relation rel = t[size_t(w)]->rel();
                    if (w == 0)
                        RelationOpenSmgr(rel)->targetBlock = InvalidBlockNumber;
                    HeapTuple row = t[size_t(w)]->row(i + 100 * round, padlen);
                    ItemPointerData ctid;
                    TransactionId xmax;
                    ASSERT_EQ(heap_update(rel, &tids[size_t(w)][size_t(i)], row, &ctid, &xmax, CommandId(round),
                                          InvalidSnapshot, true, 0, nullptr, w == 2 ? state : nullptr),
                              HeapTupleMayBeUpdated);
                    EXPECT_EQ(LWLocksHeldCount(), 0) << "way " << w << " round " << round << " row " << i;
                    tids[size_t(w)][size_t(i)] = row->t_self;
                    placed[w].push_back(std::to_string(ItemPointerGetBlockNumber(&row->t_self)) + "/" +
                                        std::to_string(ItemPointerGetOffsetNumber(&row->t_self)));
                }
            }
        }
        FreeBulkInsertState(state);
        EXPECT_EQ(memcmp(pins_before.data(), PrivateRefCount, size_t(NBuffers) * sizeof(int32)), 0)
            << "a pin was left behind";

        // Pages 3 and 4 come new in the first round, 5 and 6 in the second; the third's short rows
        // fill page 6, then go on to page 7 and stay on their own page once they are there.
        EXPECT_EQ(placed[0][0], "2/2");
        EXPECT_EQ(placed[0][6], "3/1");
        EXPECT_EQ(placed[0][kRows - 1], "4/2");
        EXPECT_EQ(placed[0][kRows], "4/3");
        for (int w = 1; w < kWays; w++)
            EXPECT_EQ(placed[w], placed[0]) << "way " << w;

        std::vector<Bytes> records[kWays];
        for (int w = 0; w < kWays; w++)
            records[w] = update_records_of(Oid(16500 + w));
        ASSERT_EQ(records[0].size(), size_t(3 * kRows));
        int images = 0, heap_only = 0;
        for (const Bytes &r : records[0]) {
            images += (r[0] & WAL_INFO_BACKUP_MASK) != 0;
            heap_only += (r[0] & XLOG_HEAP_OPMASK) == XLOG_HEAP_HOT_UPDATE;
        }
        EXPECT_GT(images, 0);
        EXPECT_GT(heap_only, 0);
        for (int w = 1; w < kWays; w++) {
            ASSERT_EQ(records[w].size(), records[0].size()) << "way " << w;
            for (size_t r = 0; r < records[0].size(); r++)
                EXPECT_TRUE(records[w][r] == records[0][r]) << "way " << w << " record " << r;
        }

        BlockNumber nblocks = RelationGetNumberOfBlocks(t[0]->rel());
        for (int w = 1; w < kWays; w++) {
            ASSERT_EQ(RelationGetNumberOfBlocks(t[size_t(w)]->rel()), nblocks);
            for (BlockNumber b = 0; b < nblocks; b++) {
                Buffer b0 = ReadBuffer(t[0]->rel(), b), bw = ReadBuffer(t[size_t(w)]->rel(), b);
                const char *p0 = BufferGetPage(b0), *pw = BufferGetPage(bw);
                size_t from = offsetof(PageHeaderData, pd_lsn) + sizeof(XLogRecPtr);
                EXPECT_EQ(memcmp(p0 + from, pw + from, BLCKSZ - from), 0) << "way " << w << " block " << b;
                ReleaseBuffer(b0);
                ReleaseBuffer(bw);
            }
        }
    });
}

// A delete that a cross-check snapshot cannot see the row for reports it updated and changes nothing.
TEST_F(HeapUpdate, ACrossCheckSnapshotThatMissesTheRowRefusesTheChange)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple row = t.row(1);
        simple_heap_insert(t.rel(), row);
        ItemPointerData ctid;
        TransactionId xmax;
        // Command 1 may delete the row, but a snapshot of command 0 does not see it.
        EXPECT_EQ(heap_delete(t.rel(), &row->t_self, &ctid, &xmax, 1, take_mvcc(0), true), HeapTupleUpdated);
        EXPECT_TRUE(ItemPointerEquals(&ctid, &row->t_self));
        EXPECT_EQ(heap_delete(t.rel(), &row->t_self, &ctid, &xmax, 1, take_mvcc(1), true), HeapTupleMayBeUpdated);
    });
}

// The latest removed xid rises only for rows whose inserter committed and whose deleter is another transaction.
TEST(HeapLatestRemovedXid, OnlyCommittedRowsDeletedByOthersCount)
{
    struct Case {
        const char *what;
        TransactionId xmin, xmax;
        uint16 mask;
        TransactionId start, want;
    } cases[] = {
        {"deleted by another", 100, 150, HEAP_XMIN_COMMITTED, 120, 150},
        {"older deleter", 100, 110, HEAP_XMIN_COMMITTED, 120, 120},
        {"deleted by its inserter", 150, 150, HEAP_XMIN_COMMITTED, 120, 120},
        {"inserter aborted", 100, 150, HEAP_XMIN_INVALID, 120, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeapTupleHeaderData tup{};
        HeapTupleHeaderSetXmin(&tup, c.xmin);
        HeapTupleHeaderSetXmax(&tup, c.xmax);
        tup.t_infomask = c.mask;
        TransactionId latest = c.start;
        HeapTupleHeaderAdvanceLatestRemovedXid(&tup, &latest);
        EXPECT_EQ(latest, c.want);
    }
}

// Freezing replaces normal xids older than the cutoff; permanent xids, newer
// ones and multixacts stay.
TEST(HeapFreeze, OnlyNormalXidsBeforeTheCutoffAreFrozen)
{
    struct Case {
        const char *what;
        TransactionId xmin, xmax;
        uint16 mask;
        TransactionId xvac;
        bool changed;
        TransactionId want_xmin, want_xmax, want_xvac;
        uint16 want_mask;
    } cases[] = {
        {"old xmin", 100, 0, HEAP_XMAX_INVALID, 0, true, 2, 0, 0, HEAP_XMAX_INVALID | HEAP_XMIN_COMMITTED},
        {"xmin at the cutoff", 200, 0, HEAP_XMAX_INVALID, 0, false, 200, 0, 0, HEAP_XMAX_INVALID},
        {"bootstrap xmin", 1, 0, HEAP_XMAX_INVALID, 0, false, 1, 0, 0, HEAP_XMAX_INVALID},
        {"frozen xmin", 2, 0, HEAP_XMAX_INVALID, 0, false, 2, 0, 0, HEAP_XMAX_INVALID},
        {"old xmax", 250, 150, HEAP_XMAX_COMMITTED, 0, true, 250, 0, 0, HEAP_XMAX_INVALID},
        {"multixact xmax", 250, 150, HEAP_XMAX_IS_MULTI, 0, false, 250, 150, 0, HEAP_XMAX_IS_MULTI},
        {"moved off", 250, 0, HEAP_MOVED_OFF, 120, true, 250, 0, 0, HEAP_MOVED_OFF | HEAP_XMIN_COMMITTED},
        {"moved in", 250, 0, HEAP_MOVED_IN, 120, true, 250, 0, 2, HEAP_MOVED_IN | HEAP_XMIN_COMMITTED},
        {"moved in lately", 250, 0, HEAP_MOVED_IN, 220, false, 250, 0, 220, HEAP_MOVED_IN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeapTupleHeaderData tup{};
        HeapTupleHeaderSetXmin(&tup, c.xmin);
        HeapTupleHeaderSetXmax(&tup, c.xmax);
        tup.t_infomask = c.mask;
        if (c.xvac != 0)
            HeapTupleHeaderSetXvac(&tup, c.xvac);
        EXPECT_EQ(heap_tuple_needs_freeze(&tup, 200, InvalidBuffer), c.changed);
        EXPECT_EQ(heap_freeze_tuple(&tup, 200), c.changed);
        EXPECT_EQ(HeapTupleHeaderGetXmin(&tup), c.want_xmin);
        EXPECT_EQ(HeapTupleHeaderGetXmax(&tup), c.want_xmax);
        if (c.mask & HEAP_MOVED) {
            EXPECT_EQ(HeapTupleHeaderGetXvac(&tup), c.want_xvac);
        }
        EXPECT_EQ(tup.t_infomask, c.want_mask);
    }
}

} // namespace
