// The Heap and Heap2 records that insert, multi-insert and delete write,
// and their replay: a recorded stream replayed onto empty files gives back
// the same pages (hint bits aside), also when records carry page images,
// and replaying it a second time changes nothing.
#include "heap/heap_table.h"

#include "access/visibilitymap.h"
#include "access/xlog_internal.h"
#include "storage/freespace.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"

namespace {

// Every Heap and Heap2 record after the bootstrap checkpoint, header and body in one piece each.
struct LoggedRecord {
    XLogRecPtr end;
    std::vector<char> bytes;
    XLogRecordHeader *header() { return reinterpret_cast<XLogRecordHeader *>(bytes.data()); }
    std::string describe()
    {
        StringInfoData buf;
        initStringInfo(&buf);
        char *body = bytes.data() + SizeOfXLogRecord;
        (header()->xl_rmid == RM_HEAP_ID ? heap_desc : heap2_desc)(&buf, header()->xl_info, body);
        std::string out(buf.data);
        pfree(buf.data);
        return out;
    }
};

std::vector<LoggedRecord> heap_records()
{
    XLogFlush(GetXLogInsertRecPtr());
    Bytes seg = read_file(segment_path(0, 1));
    std::vector<LoggedRecord> out;
    for (uint32 off = kAfterBootstrapRecord.xrecoff - XLogSegSize;;) {
        if (read_at<uint32>(seg, off + offsetof(XLogRecordHeader, xl_tot_len)) == 0)
            break;
        DecodedRecord rec = decode_record(seg, off);
        EXPECT_TRUE(rec.crc_ok);
        if (rec.header.xl_rmid == RM_HEAP_ID || rec.header.xl_rmid == RM_HEAP2_ID) {
            LoggedRecord r;
            // XLogInsert hands back the aligned end, which the pages carry.
            r.end = XLogRecPtr{0, XLogSegSize + uint32(MAXALIGN(rec.end))};
            r.bytes.resize(SizeOfXLogRecord + rec.body.size() + 8);
            memcpy(r.bytes.data(), &rec.header, SizeOfXLogRecord);
            memcpy(r.bytes.data() + SizeOfXLogRecord, rec.body.data(), rec.body.size());
            out.push_back(std::move(r));
        }
        off = next_record_offset(seg, rec.end);
    }
    return out;
}

// A page with its hints cleared (the tuples' hint bits, the page-full flag),
// and the tuples' command ids (which the log does not carry: replay writes 0
// and no combo flag).
Bytes masked(Page page)
{
    Bytes out(page, page + BLCKSZ);
    Page copy = reinterpret_cast<Page>(out.data());
    PageClearFull(copy);
    for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(copy); off++) {
        ItemId lp = PageGetItemId(copy, off);
        if (!ItemIdIsNormal(lp))
            continue;
        auto *tup = reinterpret_cast<HeapTupleHeader>(PageGetItem(copy, lp));
        tup->t_infomask &= ~(HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID | HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID |
                             HEAP_COMBOCID);
        HeapTupleHeaderSetRawCommandId(tup, 0);
    }
    return out;
}

std::vector<Bytes> masked_pages(Relation rel)
{
    std::vector<Bytes> pages;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        pages.push_back(masked(BufferGetPage(buf)));
        ReleaseBuffer(buf);
    }
    return pages;
}

// The offset of the first byte where two pages differ, -1 when they are equal.
int first_difference(const Bytes &a, const Bytes &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            return int(i);
    return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

void replay(std::vector<LoggedRecord> &records)
{
    for (LoggedRecord &r : records) {
        if (r.header()->xl_rmid == RM_HEAP_ID)
            heap_redo(r.end, r.header());
        else
            heap2_redo(r.end, r.header());
    }
}

// Replays the records onto the relation's (emptied) files, then once more
// onto the result; each time the pages must be those of before, and check
// must pass.
void replay_twice_and_compare(std::vector<LoggedRecord> &records, Relation rel, const std::vector<Bytes> &before,
                              const std::function<void()> &check)
{
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "onto empty files" : "once more onto current pages");
        replay(records);
        std::vector<Bytes> after = masked_pages(rel);
        ASSERT_EQ(after.size(), before.size());
        for (size_t b = 0; b < before.size(); b++)
            EXPECT_EQ(first_difference(after[b], before[b]), -1) << "block " << b;
        check();
    }
}

using HeapWal = HeapBackendTest;

TEST_F(HeapWal, InsertsMultiInsertsAndDeletesWriteTheirRecords)
{
    in_backend([] {
        HeapTestTable t;
        HeapTuple first = t.row(1, 10), second = t.row(2, 10);
        simple_heap_insert(t.rel(), first);
        simple_heap_insert(t.rel(), second);
        // A row is deleted by a later command than the one that inserted it.
        advance_command_counter_to(1);
        simple_heap_delete(t.rel(), &first->t_self);

        HeapTestTable u(16501);
        HeapTuple batch[3] = {u.row(1), u.row(2), u.row(3)};
        heap_multi_insert(u.rel(), batch, 3, 0, 0, nullptr);
        heap_multi_insert(u.rel(), batch, 2, 0, 0, nullptr);
        EXPECT_EQ(ItemPointerGetOffsetNumber(&batch[1]->t_self), 5);

        std::vector<LoggedRecord> records = heap_records();
        std::vector<std::string> seen;
        for (LoggedRecord &r : records)
            seen.push_back(r.describe());
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "insert(init): rel 1663/1/16500; tid 0/1",
                            "insert: rel 1663/1/16500; tid 0/2",
                            "delete: rel 1663/1/16500; tid 0/1",
                            "multi-insert (init): rel 1663/1/16501; blk 0; 3 tuples",
                            "multi-insert: rel 1663/1/16501; blk 0; 2 tuples",
                        }));
        ASSERT_EQ(records.size(), 5u);
        // insert: 21 bytes, the 5-byte header piece, the tuple from its bitmap on.
        EXPECT_EQ(records[1].header()->xl_len, 21 + 5 + (second->t_len - 23));
        EXPECT_EQ(records[1].header()->xl_xid, HeapTupleHeaderGetXmin(second->t_data));
        EXPECT_EQ(records[2].header()->xl_len, 21u);
        // multi-insert with init: no line-pointer numbers, tuples at even offsets.
        uint32 tuple_part = 0;
        for (int i = 0; i < 3; i++)
            tuple_part = SHORTALIGN(tuple_part) + 7 + (batch[i]->t_len - 23);
        EXPECT_EQ(records[3].header()->xl_len, 20 + tuple_part);
        // Without init the line-pointer numbers (4 and 5) come first; the tuple part then starts at 24.
        tuple_part = 20 + 2 * 2;
        for (int i = 0; i < 2; i++)
            tuple_part = SHORTALIGN(tuple_part) + 7 + (batch[i]->t_len - 23);
        EXPECT_EQ(records[4].header()->xl_len, tuple_part);
        uint16 offsets[2];
        memcpy(offsets, records[4].bytes.data() + SizeOfXLogRecord + 20, sizeof(offsets));
        EXPECT_EQ(offsets[0], 4);
        EXPECT_EQ(offsets[1], 5);
    });
}

TEST_F(HeapWal, ReplayOntoEmptyFilesReproducesThePages)
{
    in_backend([] {
        HeapTestTable t;
        std::vector<HeapTuple> rows;
        for (int i = 0; i < 20; i++) {
            rows.push_back(t.row(i, 700 + i));
            simple_heap_insert(t.rel(), rows.back());
        }
        std::vector<HeapTuple> batch;
        for (int i = 0; i < 30; i++)
            batch.push_back(t.row(100 + i, i % 5 == 0 ? -1 : 300));
        heap_multi_insert(t.rel(), batch.data(), int(batch.size()), 0, 0, nullptr);
        // A checkpoint's redo pointer moves on: the next change of each page carries its image.
        XLogCtl->Insert.RedoRecPtr = GetXLogInsertRecPtr();
        advance_command_counter_to(1);
        for (int i = 0; i < 20; i += 3)
            simple_heap_delete(t.rel(), &rows[i]->t_self);
        simple_heap_delete(t.rel(), &batch[7]->t_self);

        std::vector<LoggedRecord> records = heap_records();
        int with_images = 0;
        for (LoggedRecord &r : records)
            with_images += (r.header()->xl_info & WAL_INFO_BACKUP_MASK) != 0;
        EXPECT_GT(with_images, 0);

        FlushRelationBuffers(t.rel());
        std::vector<Bytes> before = masked_pages(t.rel());
        ASSERT_GE(before.size(), 3u);
        smgrtruncate(smgropen(t.rel()->rd_node, -1), MAIN_FORKNUM, 0);
        ASSERT_EQ(RelationGetNumberOfBlocks(t.rel()), 0u);

        replay_twice_and_compare(records, t.rel(), before, [] {});
    });
}

// Replay tells the free-space map of a page only once it has less than a
// fifth of a page free (1638 bytes).
TEST_F(HeapWal, ReplayReportsOnlyLowFreeSpace)
{
    in_backend([] {
        HeapTestTable t;
        for (int i = 0; i < 6; i++)
            simple_heap_insert(t.rel(), t.row(i, 1000));
        std::vector<LoggedRecord> six = heap_records();
        HeapTuple last = t.row(7, 400);
        simple_heap_insert(t.rel(), last);
        std::vector<LoggedRecord> seven = heap_records();

        auto replayed_free = [&](std::vector<LoggedRecord> &records, Size *page_free) {
            smgrtruncate(smgropen(t.rel()->rd_node, -1), MAIN_FORKNUM, 0);
            if (smgrexists(smgropen(t.rel()->rd_node, -1), FSM_FORKNUM))
                smgrtruncate(smgropen(t.rel()->rd_node, -1), FSM_FORKNUM, 0);
            replay(records);
            Buffer buf = ReadBuffer(t.rel(), 0);
            *page_free = PageGetHeapFreeSpace(BufferGetPage(buf));
            ReleaseBuffer(buf);
            return GetRecordedFreeSpace(t.rel(), 0);
        };
        Size page_free;
        EXPECT_EQ(replayed_free(six, &page_free), 0u);
        EXPECT_EQ(page_free, 8164u - 6 * 1036) << "1948 bytes: not reported";
        Size recorded = replayed_free(seven, &page_free);
        EXPECT_EQ(page_free, 8164u - 6 * 1036 - 436) << "1512 bytes: reported";
        EXPECT_GT(recorded, 1400u);
        EXPECT_LE(recorded, page_free);
    });
}

// Every kind of page-changing record in one stream: updates on one page and
// across pages, heap-only updates, a row lock, an in-place update, a freeze,
// a clean that only compacts, a visible record, a whole-page image. Replayed
// onto empty files, and again onto the result, it gives back the same pages.
TEST_F(HeapWal, EveryKindOfRecordReplays)
{
    in_backend([] {
        HeapTestTable t;
        t.rel()->rd_indexattr = bms_make_singleton(1 - FirstLowInvalidHeapAttributeNumber);
        std::vector<HeapTuple> rows;
        for (int i = 0; i < 6; i++) {
            rows.push_back(t.row(i, 200));
            simple_heap_insert(t.rel(), rows.back());
        }
        advance_command_counter_to(1);
        simple_heap_update(t.rel(), &rows[0]->t_self, t.row(0, 210));  // heap-only
        simple_heap_update(t.rel(), &rows[1]->t_self, t.row(99, 200)); // indexed column
        simple_heap_update(t.rel(), &rows[2]->t_self, t.row(2, 7000)); // to a new page
        HeapTupleData locked;
        locked.t_self = rows[3]->t_self;
        Buffer buf;
        ItemPointerData ctid;
        TransactionId xmax;
        ASSERT_EQ(heap_lock_tuple(t.rel(), &locked, &buf, &ctid, &xmax, 1, LockTupleExclusive, false),
                  HeapTupleMayBeUpdated);
        ReleaseBuffer(buf);
        HeapTuple inplace = t.row(44, 200);
        inplace->t_self = rows[4]->t_self;
        heap_inplace_update(t.rel(), inplace);
        simple_heap_delete(t.rel(), &rows[5]->t_self);

        TransactionId cutoff = GetCurrentTransactionId() + 1;
        buf = ReadBuffer(t.rel(), 0);
        LockBufferForCleanup(buf);
        {
            CritSectionGuard crit;
            Page page = BufferGetPage(buf);
            OffsetNumber frozen[2] = {4, 5};
            for (OffsetNumber off : frozen)
                heap_freeze_tuple(reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off))),
                                  cutoff);
            MarkBufferDirty(buf);
            XLogRecPtr recptr = log_heap_freeze(t.rel(), buf, cutoff, frozen, 2);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
        UnlockReleaseBuffer(buf);

        // A clean with nothing to remove still compacts the page.
        buf = ReadBuffer(t.rel(), 0);
        LockBufferForCleanup(buf);
        {
            CritSectionGuard crit;
            heap_page_prune_execute(buf, nullptr, 0, nullptr, 0, nullptr, 0);
            MarkBufferDirty(buf);
            XLogRecPtr recptr = log_heap_clean(t.rel(), buf, nullptr, 0, nullptr, 0, nullptr, 0, InvalidTransactionId);
            PageSetLSN(BufferGetPage(buf), recptr);
            PageSetTLI(BufferGetPage(buf), uint16(ThisTimeLineID));
        }
        UnlockReleaseBuffer(buf);

        Buffer vmbuf = InvalidBuffer;
        visibilitymap_pin(t.rel(), 1, &vmbuf);
        buf = ReadBuffer(t.rel(), 1);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        PageSetAllVisible(BufferGetPage(buf));
        MarkBufferDirty(buf);
        visibilitymap_set(t.rel(), 1, XLogRecPtr{0, 0}, vmbuf, cutoff);
        UnlockReleaseBuffer(buf);
        ReleaseBuffer(vmbuf);
        vmbuf = InvalidBuffer;

        HeapTestTable copy(16520);
        alignas(8) char image[BLCKSZ];
        PageInit(image, BLCKSZ, 0);
        HeapTuple lone = copy.row(5, 50);
        ASSERT_NE(PageAddItem(image, lone->t_data, lone->t_len, 0, false, true), InvalidOffsetNumber);
        log_newpage(&copy.rel()->rd_node, MAIN_FORKNUM, 0, image);

        std::vector<LoggedRecord> records = heap_records();
        std::vector<std::string> kinds;
        for (LoggedRecord &r : records) {
            std::string d = r.describe();
            kinds.push_back(d.substr(0, d.find_first_of(":( ")));
        }
        for (const char *kind : {"hot_update", "update", "exclusive_lock", "inplace", "delete", "freeze", "clean",
                                 "visible", "newpage"})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;

        FlushRelationBuffers(t.rel());
        std::vector<Bytes> before = masked_pages(t.rel());
        ASSERT_EQ(before.size(), 2u);
        smgrtruncate(smgropen(t.rel()->rd_node, -1), MAIN_FORKNUM, 0);
        smgrtruncate(smgropen(t.rel()->rd_node, -1), VISIBILITYMAP_FORKNUM, 0);

        replay_twice_and_compare(records, t.rel(), before, [&] {
            EXPECT_TRUE(visibilitymap_test(t.rel(), 1, &vmbuf));
            buf = ReadBuffer(copy.rel(), 0);
            EXPECT_EQ(first_difference(masked(BufferGetPage(buf)), masked(image)), -1);
            ReleaseBuffer(buf);
        });
        if (vmbuf != InvalidBuffer)
            ReleaseBuffer(vmbuf);
    });
}

} // namespace
