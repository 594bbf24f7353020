// Table rewriting: update chains keep their links whatever order the
// versions come in, waiting rows whose successor never comes point to
// themselves, dead successors drop their predecessors, the fillfactor
// reserve and the row size limit hold, and the new heap is logged page by
// page only when asked but synced whenever it is permanent.
#include "heap/heap_table.h"

#include "access/rewriteheap.h"
#include "storage/fd.h"
#include "support/wal_records.h"

#include <cerrno>
#include <map>

namespace {

using Rewrite = HeapBackendTest;

constexpr TransactionId kOldestXmin = 250;
constexpr TransactionId kFreezeXid = 100;

// An old version as the command reads it: at (0, off), inserted by xmin,
// updated by xmax to (0, next) (next 0: not updated, ctid to itself).
struct OldVersion {
    OffsetNumber off;
    TransactionId xmin;
    TransactionId xmax;
    OffsetNumber next;
    bool is_update_result;
};

HeapTuple make_old(HeapTestTable &t, const OldVersion &v)
{
    HeapTuple tup = t.row(int32(v.off));
    HeapTupleHeader hdr = tup->t_data;
    ItemPointerSet(&tup->t_self, 7, v.off);
    HeapTupleHeaderSetXmin(hdr, v.xmin);
    hdr->t_infomask |= HEAP_XMIN_COMMITTED;
    if (v.next != 0) {
        HeapTupleHeaderSetXmax(hdr, v.xmax);
        ItemPointerSet(&hdr->t_ctid, 7, v.next);
    } else {
        HeapTupleHeaderSetXmax(hdr, InvalidTransactionId);
        hdr->t_infomask |= HEAP_XMAX_INVALID;
        hdr->t_ctid = tup->t_self;
    }
    if (v.is_update_result)
        hdr->t_infomask |= HEAP_UPDATED;
    return tup;
}

// Copies the old version the way CLUSTER does: a new tuple with the same columns.
// Returns it; its t_self is set only when it was placed at once.
HeapTuple copy(RewriteState rw, HeapTestTable &t, HeapTuple old_tup)
{
    HeapTuple new_tup = t.row(HeapTestTable::a_of(old_tup, t.desc()));
    ItemPointerSetInvalid(&new_tup->t_self);
    rewrite_heap_tuple(rw, old_tup, new_tup);
    return new_tup;
}

// Appends n empty pages through the buffer pool.
void extend(Relation rel, int n)
{
    for (int i = 0; i < n; i++) {
        Buffer b = ReadBuffer(rel, P_NEW);
        LockBuffer(b, CONTENT_EXCLUSIVE);
        PageInit(BufferGetPage(b), BLCKSZ, 0);
        MarkBufferDirty(b);
        UnlockReleaseBuffer(b);
    }
}

struct NewRow {
    ItemPointerData self;
    ItemPointerData ctid;
    bool updated;
};

// Every row of the new heap by its column a (the old line pointer).
std::map<int32, NewRow> read_new_heap(HeapTestTable &t)
{
    std::map<int32, NewRow> rows;
    BlockNumber n = RelationGetNumberOfBlocks(t.rel());
    for (BlockNumber blk = 0; blk < n; blk++) {
        Buffer b = ReadBuffer(t.rel(), blk);
        LockBuffer(b, CONTENT_SHARE);
        Page page = BufferGetPage(b);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            HeapTupleData tup;
            tup.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off)));
            tup.t_len = ItemIdGetLength(PageGetItemId(page, off));
            ItemPointerSet(&tup.t_self, blk, off);
            rows[HeapTestTable::a_of(&tup, t.desc())] =
                NewRow{tup.t_self, tup.t_data->t_ctid, (tup.t_data->t_infomask & HEAP_UPDATED) != 0};
        }
        UnlockReleaseBuffer(b);
    }
    return rows;
}

ItemPointerData tid(BlockNumber blk, OffsetNumber off)
{
    ItemPointerData p;
    ItemPointerSet(&p, blk, off);
    return p;
}

// v1 (xmin 300) updated by 301 to v2, v2 updated by 302 to v3 (live).
const OldVersion kChain[3] = {{1, 300, 301, 2, false}, {2, 301, 302, 3, true}, {3, 302, 0, 0, true}};

TEST_F(Rewrite, ThreeVersionsKeepTheirLinksInEitherOrder)
{
    struct Case {
        const char *name;
        int order[3];
    };
    const Case cases[] = {{"oldest first", {0, 1, 2}}, {"newest first", {2, 1, 0}}, {"middle first", {1, 2, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        in_backend([&] {
            HeapTestTable t(Oid(16530 + c.order[0]));
            RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, true);
            for (int i = 0; i < 3; i++) {
                HeapTuple placed = copy(rw, t, make_old(t, kChain[c.order[i]]));
                // Oldest first, the two older versions wait for their successors.
                if (c.order[0] == 0) {
                    EXPECT_EQ(ItemPointerIsValid(&placed->t_self), i == 2) << i;
                }
            }
            end_heap_rewrite(rw);
            auto rows = read_new_heap(t);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_TRUE(ItemPointerEquals(&rows[3].ctid, &rows[3].self)) << "the newest points to itself";
            EXPECT_TRUE(ItemPointerEquals(&rows[2].ctid, &rows[3].self)) << "the middle points to the newest";
            EXPECT_TRUE(ItemPointerEquals(&rows[1].ctid, &rows[2].self)) << "the oldest points to the middle";
            EXPECT_TRUE(rows[2].updated && rows[3].updated && !rows[1].updated);
            if (c.order[0] == 0) {
                // Written when the newest came: newest, then middle, then oldest.
                ItemPointerData first = tid(0, 1);
                EXPECT_TRUE(ItemPointerEquals(&rows[3].self, &first));
                EXPECT_EQ(rows[2].self.ip_posid, 2);
                EXPECT_EQ(rows[1].self.ip_posid, 3);
            }
        });
    }
}

TEST_F(Rewrite, OldestFirstWritesNothingUntilTheNewestArrives)
{
    in_backend([] {
        HeapTestTable t;
        RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, false);
        copy(rw, t, make_old(t, kChain[0]));
        copy(rw, t, make_old(t, kChain[1]));
        // Dropping the newest as dead instead shows both were waiting: the middle one is dropped.
        HeapTuple dead = make_old(t, kChain[2]);
        EXPECT_TRUE(rewrite_heap_dead_tuple(rw, dead));
        EXPECT_FALSE(rewrite_heap_dead_tuple(rw, dead)) << "nothing waits any more";
        end_heap_rewrite(rw);
        auto rows = read_new_heap(t);
        // The middle one was dropped, so the oldest (waiting for it) is written at the end, pointing to itself.
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows.count(1), 1u);
        EXPECT_TRUE(ItemPointerEquals(&rows[1].ctid, &rows[1].self));
    });
}

TEST_F(Rewrite, UnresolvedRowsAreWrittenPointingToThemselves)
{
    in_backend([] {
        HeapTestTable t;
        RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, false);
        copy(rw, t, make_old(t, {1, 300, 301, 5, false})); // its successor is never copied
        copy(rw, t, make_old(t, {2, 300, 0, 0, false}));   // an ordinary live row
        end_heap_rewrite(rw);
        auto rows = read_new_heap(t);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[2].self.ip_posid, 1) << "the live row is placed at once";
        EXPECT_EQ(rows[1].self.ip_posid, 2) << "the waiting row is placed at the end";
        EXPECT_TRUE(ItemPointerEquals(&rows[1].ctid, &rows[1].self));
    });
}

TEST_F(Rewrite, ASuccessorOlderThanTheHorizonLeavesNoMapping)
{
    in_backend([] {
        HeapTestTable t;
        // With the horizon past 301 the middle version is not remembered when written first...
        RewriteState rw = begin_heap_rewrite(t.rel(), 400, kFreezeXid, false);
        copy(rw, t, make_old(t, {2, 301, 0, 0, true}));
        // ...so its predecessor, coming later, cannot be linked and waits until the end.
        copy(rw, t, make_old(t, {1, 300, 301, 2, false}));
        end_heap_rewrite(rw);
        auto rows = read_new_heap(t);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(ItemPointerEquals(&rows[1].ctid, &rows[1].self));
        EXPECT_TRUE(ItemPointerEquals(&rows[2].ctid, &rows[2].self));
    });
}

TEST_F(Rewrite, LockedRowsAndHotBitsAreNotChains)
{
    in_backend([] {
        HeapTestTable t;
        RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, false);
        // A row only locked by 301 (xmax set, lock bit) is written at once even though its ctid differs.
        HeapTuple locked = make_old(t, {1, 300, 301, 4, false});
        locked->t_data->t_infomask |= HEAP_XMAX_EXCL_LOCK;
        locked->t_data->t_infomask2 |= HEAP_HOT_UPDATED | HEAP_ONLY_TUPLE;
        HeapTuple new_tup = t.row(1);
        rewrite_heap_tuple(rw, locked, new_tup);
        EXPECT_EQ(new_tup->t_self.ip_posid, 1) << "placed at once";
        EXPECT_EQ(new_tup->t_data->t_infomask2 & (HEAP_HOT_UPDATED | HEAP_ONLY_TUPLE), 0)
            << "copied rows are ordinary tuples";
        EXPECT_EQ(HeapTupleHeaderGetXmax(new_tup->t_data), 301u);
        EXPECT_NE(new_tup->t_data->t_infomask & HEAP_XMAX_EXCL_LOCK, 0);
        end_heap_rewrite(rw);
    });
}

TEST_F(Rewrite, OldXidsAreFrozenOnTheWay)
{
    in_backend([] {
        HeapTestTable t;
        RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, 350, false);
        HeapTuple new_tup = t.row(1);
        rewrite_heap_tuple(rw, make_old(t, {1, 300, 0, 0, false}), new_tup);
        EXPECT_EQ(HeapTupleHeaderGetXmin(new_tup->t_data), FrozenTransactionId);
        end_heap_rewrite(rw);
    });
}

TEST_F(Rewrite, TheFillfactorReserveStartsANewPage)
{
    for (int ff : {100, 50}) {
        SCOPED_TRACE(ff);
        in_backend([&] {
            HeapTestTable t(Oid(16520 + ff));
            if (ff != 100)
                t.set_fillfactor(ff);
            RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, false);
            const int padlen = 400;
            Size len = 0;
            for (int i = 1; i <= 40; i++) {
                HeapTuple old_tup = make_old(t, {OffsetNumber(i), 300, 0, 0, false});
                HeapTuple new_tup = t.row(i, padlen);
                len = MAXALIGN(new_tup->t_len);
                rewrite_heap_tuple(rw, old_tup, new_tup);
            }
            end_heap_rewrite(rw);
            Size reserve = Size(BLCKSZ) * (100 - ff) / 100;
            Buffer b = ReadBuffer(t.rel(), 0);
            Size free_space = PageGetHeapFreeSpace(BufferGetPage(b));
            int on_first = PageGetMaxOffsetNumber(BufferGetPage(b));
            ReleaseBuffer(b);
            EXPECT_LT(free_space, len + reserve) << "the next row did not fit under the reserve";
            EXPECT_GE(free_space + len + sizeof(ItemIdData), len + reserve) << "the last row did";
            EXPECT_EQ(on_first, ff == 100 ? 18 : 9);
        });
    }
}

TEST_F(Rewrite, RowsUpToTheLimitAreWrittenLongerOnesRefused)
{
    in_backend([] {
        HeapTestTable t;
        RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, false);
        HeapTuple at_limit = t.row(1, 8160 - 32);
        ASSERT_EQ(at_limit->t_len, 8160u);
        rewrite_heap_tuple(rw, make_old(t, {1, 300, 0, 0, false}), at_limit);
        HeapTuple past = t.row(2, 8160 - 32 + 1);
        auto err = catch_error([&] { rewrite_heap_tuple(rw, make_old(t, {2, 300, 0, 0, false}), past); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54000");
        EXPECT_EQ(err->message, "row is too big: size 8168, maximum size 8160");
        end_heap_rewrite(rw);
        EXPECT_EQ(read_new_heap(t).size(), 1u);
    });
}

TEST_F(Rewrite, PagesAreLoggedOnlyWithWalAndAppendedAfterExistingOnes)
{
    for (bool use_wal : {true, false}) {
        SCOPED_TRACE(use_wal);
        in_backend([&] {
            HeapTestTable t(use_wal ? 16501 : 16502);
            extend(t.rel(), 2);
            RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, use_wal);
            for (int i = 1; i <= 30; i++)
                copy(rw, t, make_old(t, {OffsetNumber(i), 300, 0, 0, false}));
            end_heap_rewrite(rw);
            auto recs = read_back_records(RM_HEAP_ID);
            std::vector<BlockNumber> logged;
            for (auto &r : recs)
                if ((r.header()->xl_info & 0x70) == XLOG_HEAP_NEWPAGE) {
                    xl_heap_newpage xl = heap_record_read<xl_heap_newpage>(r.body(), SizeOfHeapNewpage);
                    if (xl.node.relNode == t.rel()->rd_node.relNode)
                        logged.push_back(xl.blkno);
                }
            EXPECT_EQ(RelationGetNumberOfBlocks(t.rel()), 3u) << "one new page after the two there were";
            if (use_wal) {
                EXPECT_EQ(logged, std::vector<BlockNumber>{2});
            } else {
                EXPECT_TRUE(logged.empty());
            }
        });
    }
}

TEST_F(Rewrite, APermanentHeapIsSyncedEvenWithoutWal)
{
    struct Case {
        char persistence;
        bool use_wal;
        bool synced;
    };
    const Case cases[] = {{'p', false, true}, {'p', true, true}, {'u', false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.persistence) + (c.use_wal ? " wal" : " no wal"));
        in_backend([&] {
            HeapTestTable t(16510);
            t.rel()->rd_rel->relpersistence = c.persistence;
            RewriteState rw = begin_heap_rewrite(t.rel(), kOldestXmin, kFreezeXid, c.use_wal);
            copy(rw, t, make_old(t, {1, 300, 0, 0, false}));
            // A sync of the new heap's file fails: only a rewrite that syncs sees it.
            FileInjectFault(FileFaultOp::Sync, "*16510", 1, EIO);
            auto err = catch_error([&] { end_heap_rewrite(rw); });
            FileClearFaults();
            EXPECT_EQ(err.has_value(), c.synced);
            if (err.has_value()) {
                EXPECT_NE(err->message.find("could not fsync file"), std::string::npos) << err->message;
            }
        });
    }
}

} // namespace
