/*
 * The heap access method and the replay of its WAL records.
 */
#include "corvex.h"

#include "access/commitwait.h"
#include "access/heapam.h"
#include "catalog/catalog.h"
#include "access/tuptoaster.h"
#include "access/hio.h"
#include "access/reloptions.h"
#include "access/syncscan.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/visibilitymap.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "catalog/namespace.h"
#include "qxmaster/qxstat.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/standby.h"
#include "access/multixact.h"
#include "storage/smgr.h"
#include "nodes/bitmapset.h"
#include "storage/procarray.h"
#include "utils/combocid.h"
#include "utils/datum.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/tqual.h"

#include <cstring>

namespace {

/* The record body, which follows the 32-byte header. */
char *XLogRecGetData(XLogRecordHeader *record)
{
    // The cast to char comes first so that the header size is added in bytes rather than in whole
    // header structs.
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

// True when the record carries an image of its i-th page. The writers below change a page before
// they call XLogInsert, so an image already contains the change. Once it has been restored, replay
// must not apply the record to that page again: an insert would find its line pointer taken.
bool HasBkpBlock(const XLogRecordHeader *record, int i)
{
    return (record->xl_info & XLR_SET_BKP_BLOCK(i)) != 0;
}

/* Clears the map bit of a heap block during replay, whatever state the heap page is in. */
void redo_clear_vm_bit(RelFileNode node, BlockNumber blkno)
{
    // The map routines want a Relation, but a WAL record names just the file node, so a temporary
    // entry is built around it and freed at the end.
    Relation reln = CreateFakeRelcacheEntry(node);
    Buffer vmbuffer = InvalidBuffer;
    // The pin call stores its buffer in vmbuffer. The clear below works on that same buffer, and
    // the pin is this function's own to give back.
    visibilitymap_pin(reln, blkno, &vmbuffer);
    visibilitymap_clear(reln, blkno, vmbuffer);
    if (BufferIsValid(vmbuffer))
        ReleaseBuffer(vmbuffer);
    FreeFakeRelcacheEntry(reln);
}

/*
 * The page a record changes, exclusively locked, or InvalidBuffer when there
 * is nothing to do: the page is gone, or (without init) already holds the
 * change by the LSN test.
 */
Buffer redo_read_page(RelFileNode node, BlockNumber blkno, bool init, XLogRecPtr lsn)
{
    // On success the page comes back pinned and locked, and both pass to the caller, who ends with
    // UnlockReleaseBuffer. The two early exits below leave nothing held.
    Buffer buffer = XLogReadBuffer(node, blkno, init);
    if (!BufferIsValid(buffer))
        return InvalidBuffer;
    Page page = BufferGetPage(buffer);
    if (init) {
        // With init the old content is thrown away without an LSN test. The record describes
        // everything the page should hold, so starting from an empty page gives the right result
        // whatever was there before.
        PageInit(page, BufferGetPageSize(buffer), 0);
        return buffer;
    }
    // The page LSN tells whether this change is already present. For a record at 0/500, a page
    // stamped 0/500 or 0/700 has it and is skipped, while a page stamped 0/400 still needs it.
    // This is what lets the same stretch of WAL be replayed twice.
    if (XLByteLE(lsn, PageGetLSN(page))) {
        UnlockReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    return buffer;
}

// Must follow the change and come before the page lock is dropped. The stamp is what makes
// redo_read_page skip this record next time, so a page changed but left unstamped would receive
// the same change twice.
void redo_stamp(Buffer buffer, XLogRecPtr lsn)
{
    Page page = BufferGetPage(buffer);
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
    MarkBufferDirty(buffer);
}

/* A tuple rebuilt for replay: zero fixed header, logged header fields, xmin and own ctid. */
struct RedoTuple {
    // The union gives the byte array the alignment of a tuple header and keeps header and data in
    // one contiguous piece, which is the form PageAddItem is handed.
    union {
        HeapTupleHeaderData hdr;
        char data[MaxHeapTupleSize];
    } u;
    // Header and data together. The bytes of the array beyond this length are left uninitialized
    // and must not be read.
    uint32 len;
};

// A new tuple is logged as three header fields plus the bytes after the fixed header. The rest of
// the header follows from the record: xmin is the record's transaction and the position is the
// target's, so the writers do not spend WAL on them.
void rebuild_tuple(RedoTuple &tup, const xl_heap_header &xlhdr, const char *bytes, uint32 nbytes, TransactionId xid,
                   BlockNumber blkno, OffsetNumber offnum)
{
    // Tested before the copy because the array has a fixed size. A body of exactly the maximum
    // minus the header fills the array to its end and still passes; one byte more stops recovery.
    if (nbytes > MaxHeapTupleSize - SizeofHeapTupleHeader)
        elog(PANIC, "heap redo: tuple of %u bytes is too long", nbytes);
    // Zeroing the fixed header gives the tuple no deleter and no leftover flags; the logged fields
    // are laid over it afterwards.
    memset(&tup.u.hdr, 0, SizeofHeapTupleHeader);
    memcpy(tup.u.data + SizeofHeapTupleHeader, bytes, nbytes);
    HeapTupleHeader htup = &tup.u.hdr;
    htup->t_infomask2 = xlhdr.t_infomask2;
    // A combo command id is an index into the memory of the backend that made it, which does not
    // exist during replay. The flag is dropped and a plain FirstCommandId is stored instead.
    htup->t_infomask = uint16(xlhdr.t_infomask & ~HEAP_COMBOCID);
    htup->t_hoff = xlhdr.t_hoff;
    HeapTupleHeaderSetXmin(htup, xid);
    HeapTupleHeaderSetRawCommandId(htup, FirstCommandId);
    // A tuple whose ctid is its own position has no successor. heap_get_latest_tid relies on this
    // to recognize the end of an update chain.
    ItemPointerSet(&htup->t_ctid, blkno, offnum);
    tup.len = nbytes + SizeofHeapTupleHeader;
}

// With 8192-byte blocks the limit is 8192 / 5 = 1638, so a page with 1600 bytes left is reported
// and one with 1700 is not. Callers measure the space under the page lock and call this after
// releasing it.
void record_free_space_if_low(RelFileNode node, BlockNumber blkno, Size freespace)
{
    /* Only a page that is getting full is worth the map's attention during replay. */
    if (freespace < BLCKSZ / 5)
        XLogRecordPageWithFreeSpace(node, blkno, freespace);
}

/* The normal tuple at a line pointer of a replayed page, or null. */
HeapTupleHeader redo_tuple_at(Page page, OffsetNumber offnum)
{
    // The range is tested before the line pointer is read. On a page with 5 line pointers, offsets
    // 1 to 5 go on to the next test, while 0 and 6 give null. The result points into the page, so
    // it is good just while the caller holds the buffer.
    if (offnum < FirstOffsetNumber || PageGetMaxOffsetNumber(page) < offnum)
        return nullptr;
    ItemId lp = PageGetItemId(page, offnum);
    if (!ItemIdIsNormal(lp))
        return nullptr;
    return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
}

// Keeps the oldest transaction id whose work may have left something to prune. With 900 stored,
// 950 changes nothing and 870 replaces it. Ids wrap around, hence TransactionIdPrecedes rather
// than a plain comparison. Replay and the live delete and update paths share this function.
void set_prune_xid(Page page, TransactionId xid)
{
    PageHeader phdr = PageGetHeader(page);
    if (phdr->pd_prune_xid == InvalidTransactionId || TransactionIdPrecedes(xid, phdr->pd_prune_xid))
        phdr->pd_prune_xid = xid;
}

/*
 * Adds the new tuple whose header piece and bytes are logged at piece to the
 * locked page at offnum, then stamps and releases the page; the free-space
 * map hears of it when asked.
 */
void redo_place_new_tuple(Buffer buffer, const char *piece, uint32 piecelen, XLogRecordHeader *record, XLogRecPtr lsn,
                          RelFileNode node, BlockNumber blkno, OffsetNumber offnum, bool clear_all_visible,
                          const char *routine, bool use_fsm)
{
    Page page = BufferGetPage(buffer);
    // A new tuple may reuse a slot or take the next free one. With 4 line pointers, offsets up to
    // 5 are acceptable; 6 would leave a gap, meaning that the page is not in the state the record
    // was written against, and recovery stops.
    if (PageGetMaxOffsetNumber(page) + 1 < offnum)
        elog(PANIC, "%s: invalid max offset number", routine);
    auto xlhdr = heap_record_read<xl_heap_header>(piece, SizeOfHeapHeader);
    RedoTuple tup;
    // What remains after the header piece is tuple data: a 60-byte piece with a 5-byte header
    // piece gives 55 bytes.
    rebuild_tuple(tup, xlhdr, piece + SizeOfHeapHeader, piecelen - SizeOfHeapHeader, record->xl_xid, blkno, offnum);
    // The tuple must land at exactly the logged offset, because index entries and the ctid links
    // of other versions name this position.
    if (PageAddItem(page, &tup.u.hdr, tup.len, offnum, true, true) == InvalidOffsetNumber)
        elog(PANIC, "%s: failed to add tuple", routine);
    if (clear_all_visible)
        PageClearAllVisible(page);

    // Measured while the page is still locked, but handed to the free-space map after the release,
    // so that the map's own page access does not happen under this lock.
    Size freespace = PageGetHeapFreeSpace(page);
    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
    if (use_fsm)
        record_free_space_if_low(node, blkno, freespace);
}

// Replays one insert. The body is the fixed part followed by the header piece and bytes of the new
// tuple, as heap_insert chained them.
void heap_xlog_insert(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_insert>(body, SizeOfHeapInsert);
    BlockNumber blkno = ItemPointerGetBlockNumber(&xlrec.target.tid);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&xlrec.target.tid);

    // The map bit is cleared before the exits below. The map is a separate page that may lag
    // behind on disk even when the heap page was restored from an image or already has the tuple.
    // A bit left set would claim that the new row is visible to everyone.
    if (xlrec.all_visible_cleared)
        redo_clear_vm_bit(xlrec.target.node, blkno);
    if (HasBkpBlock(record, 0))
        return;

    // The init flag was set by heap_insert when the tuple was alone on its page, so the page can
    // be built from this record with no earlier content.
    Buffer buffer = redo_read_page(xlrec.target.node, blkno, (record->xl_info & XLOG_HEAP_INIT_PAGE) != 0, lsn);
    if (!BufferIsValid(buffer))
        return;
    redo_place_new_tuple(buffer, body + SizeOfHeapInsert, record->xl_len - SizeOfHeapInsert, record, lsn,
                         xlrec.target.node, blkno, offnum, xlrec.all_visible_cleared, "heap_insert_redo", true);
}

// Replays a batch for one page. The body is a fixed part, then an array of offsets (left out when
// the page is initialized), then for each tuple a short-aligned header followed by its data. The
// walk must match the layout heap_multi_insert builds, byte for byte.
void heap_xlog_multi_insert(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    bool init = (record->xl_info & XLOG_HEAP_INIT_PAGE) != 0;
    auto node = heap_record_read<RelFileNode>(body);
    auto blkno = heap_record_read<BlockNumber>(body + offsetof(xl_heap_multi_insert, blkno));
    auto all_visible_cleared = heap_record_read<bool>(body + offsetof(xl_heap_multi_insert, all_visible_cleared));
    auto ntuples = heap_record_read<uint16>(body + offsetof(xl_heap_multi_insert, ntuples));

    // heap2_redo does not restore page images before it dispatches, unlike heap_redo, so it has to
    // happen here, ahead of the image test below.
    RestoreBkpBlocks(lsn, record, false);
    if (all_visible_cleared)
        redo_clear_vm_bit(node, blkno);
    if (HasBkpBlock(record, 0))
        return;

    Buffer buffer = redo_read_page(node, blkno, init, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);

    // pos starts at the first tuple. For three tuples on an existing page it skips the fixed part
    // and 3 two-byte offsets, 6 bytes; on an initialized page it skips the fixed part alone.
    uint32 pos = SizeOfHeapMultiInsert + (init ? 0 : ntuples * sizeof(OffsetNumber));
    for (uint16 i = 0; i < ntuples; i++) {
        // On an initialized page the tuples took slots 1, 2, 3 and so on, which is why the writer
        // could leave the offsets out.
        OffsetNumber offnum =
            init ? OffsetNumber(i + 1) : heap_record_read<OffsetNumber>(body + SizeOfHeapMultiInsert + i * sizeof(OffsetNumber));
        if (PageGetMaxOffsetNumber(page) + 1 < offnum)
            elog(PANIC, "heap_multi_insert_redo: invalid max offset number");
        // The writer aligned to the same boundary, counting from the start of the body. A tuple
        // that ends at 61 is followed by a header at 62; without this step each later header would
        // be read one byte early.
        pos = SHORTALIGN(pos);
        auto xlhdr = heap_record_read<xl_multi_insert_tuple>(body + pos, SizeOfMultiInsertTuple);
        pos += SizeOfMultiInsertTuple;
        xl_heap_header hdr{xlhdr.t_infomask2, xlhdr.t_infomask, xlhdr.t_hoff};
        RedoTuple tup;
        // datalen counts the bytes after the fixed header, so it both bounds the copy and moves
        // pos to the end of this tuple.
        rebuild_tuple(tup, hdr, body + pos, xlhdr.datalen, record->xl_xid, blkno, offnum);
        pos += xlhdr.datalen;
        if (PageAddItem(page, &tup.u.hdr, tup.len, offnum, true, true) == InvalidOffsetNumber)
            elog(PANIC, "heap_multi_insert_redo: failed to add tuple");
    }
    if (all_visible_cleared)
        PageClearAllVisible(page);

    Size freespace = PageGetHeapFreeSpace(page);
    // One stamp for the whole batch, after the loop: the record is applied as a unit, and a stamp
    // set earlier would describe a page still missing tuples.
    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
    record_free_space_if_low(node, blkno, freespace);
}

// Replays a delete. The body holds just the target and the map flag; the deleter is the
// transaction named in the record header.
void heap_xlog_delete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = heap_record_read<xl_heap_delete>(XLogRecGetData(record), SizeOfHeapDelete);
    BlockNumber blkno = ItemPointerGetBlockNumber(&xlrec.target.tid);

    if (xlrec.all_visible_cleared)
        redo_clear_vm_bit(xlrec.target.node, blkno);
    if (HasBkpBlock(record, 0))
        return;

    Buffer buffer = redo_read_page(xlrec.target.node, blkno, false, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    // The row must still be there as a normal tuple, since a page that passed the LSN test is in
    // the state from just before the delete.
    HeapTupleHeader htup = redo_tuple_at(page, ItemPointerGetOffsetNumber(&xlrec.target.tid));
    if (htup == nullptr)
        elog(PANIC, "heap_delete_redo: invalid lp");

    // These bits describe an earlier holder of xmax: its outcome, whether it only locked, whether
    // it was a multixact. Left in place they would be read as statements about the new deleter,
    // whose outcome is not known here.
    htup->t_infomask &= ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_MOVED |
                          HEAP_COMBOCID);
    htup->t_infomask2 &= ~HEAP_HOT_UPDATED;
    HeapTupleHeaderSetXmax(htup, record->xl_xid);
    HeapTupleHeaderSetRawCommandId(htup, FirstCommandId);
    // Pointing the row at itself marks it as deleted with no successor, and also drops a link that
    // an aborted update may have left.
    htup->t_ctid = xlrec.target.tid;
    // Repeats the hint that heap_delete set on the live page, so that the replayed page is pruned
    // in its turn as well.
    set_prune_xid(page, record->xl_xid);
    if (xlrec.all_visible_cleared)
        PageClearAllVisible(page);

    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
}

// Replays an update: the old version is marked first and the new one placed afterwards. Image 0
// belongs to the old page and image 1 to a different new page, in the order log_heap_update chains
// them.
void heap_xlog_update(XLogRecPtr lsn, XLogRecordHeader *record, bool hot_update)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_update>(body, SizeOfHeapUpdate);
    bool init = (record->xl_info & XLOG_HEAP_INIT_PAGE) != 0;
    BlockNumber oldblk = ItemPointerGetBlockNumber(&xlrec.target.tid);
    BlockNumber newblk = ItemPointerGetBlockNumber(&xlrec.newtid);
    bool samepage = oldblk == newblk;
    RelFileNode node = xlrec.target.node;

    if (xlrec.all_visible_cleared)
        redo_clear_vm_bit(node, oldblk);

    Buffer buffer = InvalidBuffer;
    Page page = nullptr;
    // With image 0 restored, buffer stays invalid. If both versions share the page, that image
    // already holds the new tuple too and the replay ends below; otherwise the new page still has
    // to be handled.
    if (!HasBkpBlock(record, 0)) {
        buffer = redo_read_page(node, oldblk, false, lsn);
        if (BufferIsValid(buffer)) {
            page = BufferGetPage(buffer);
            HeapTupleHeader htup = redo_tuple_at(page, ItemPointerGetOffsetNumber(&xlrec.target.tid));
            if (htup == nullptr)
                elog(PANIC, "heap_update_redo: invalid lp");
            htup->t_infomask &=
                ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_MOVED);
            htup->t_infomask &= ~HEAP_COMBOCID;
            // hot_update comes from the op code. The flag tells heap_hot_search_buffer to follow
            // the link on the same page, so setting it for an ordinary update would send index
            // searches to a tuple that has entries of its own.
            if (hot_update)
                htup->t_infomask2 |= HEAP_HOT_UPDATED;
            else
                htup->t_infomask2 &= ~HEAP_HOT_UPDATED;
            HeapTupleHeaderSetXmax(htup, record->xl_xid);
            HeapTupleHeaderSetRawCommandId(htup, FirstCommandId);
            // Links the old version to the new one. Together with the old xmax, which equals the
            // new xmin, it lets a reader check that the successor really belongs to this chain.
            htup->t_ctid = xlrec.newtid;
            set_prune_xid(page, record->xl_xid);
            if (xlrec.all_visible_cleared)
                PageClearAllVisible(page);
        }
    }
    // In the one-page case the page has been changed but not yet stamped. It stays locked until
    // redo_place_new_tuple has added the new version and stamps it once for both halves.
    if (samepage) {
        /* One page: the new tuple goes where the old one was just changed, or nothing is left to do. */
        if (!BufferIsValid(buffer))
            return;
    } else {
        if (BufferIsValid(buffer)) {
            redo_stamp(buffer, lsn);
            UnlockReleaseBuffer(buffer);
            buffer = InvalidBuffer;
        }
        if (xlrec.new_all_visible_cleared)
            redo_clear_vm_bit(node, newblk);
        if (HasBkpBlock(record, 1))
            return;
        // The init flag concerns the new page alone. The old page was read with init false, since
        // it holds at least the row being replaced.
        buffer = redo_read_page(node, newblk, init, lsn);
        if (!BufferIsValid(buffer))
            return;
        page = BufferGetPage(buffer);
    }

    // A heap-only update does not report to the free-space map; other updates do when the page is
    // getting full.
    redo_place_new_tuple(buffer, body + SizeOfHeapUpdate, record->xl_len - SizeOfHeapUpdate, record, lsn, node, newblk,
                         ItemPointerGetOffsetNumber(&xlrec.newtid), xlrec.new_all_visible_cleared, "heap_update_redo",
                         !hot_update);
}

// Replays a whole-page image of any fork. No LSN test is needed because the page is overwritten
// from end to end, and doing so twice gives the same bytes.
void heap_xlog_newpage(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_newpage>(body, SizeOfHeapNewpage);
    // READ_ZERO is used because the old content does not matter: the full block is copied in
    // below.
    Buffer buffer = XLogReadBufferExtended(xlrec.node, ForkNumber(xlrec.forknum), xlrec.blkno, READ_ZERO);
    Assert(BufferIsValid(buffer));
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    memcpy(page, body + SizeOfHeapNewpage, BLCKSZ);
    /* A new page stays all zero: it has no header to carry the LSN. */
    if (!PageIsNew(page)) {
        PageSetLSN(page, lsn);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

// Replays a row lock. Nothing is deleted, but a lock lives in the same xmax field as a deletion,
// so the flags have to tell the two apart.
void heap_xlog_lock(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = heap_record_read<xl_heap_lock>(XLogRecGetData(record), SizeOfHeapLock);
    if (HasBkpBlock(record, 0))
        return;
    Buffer buffer = redo_read_page(xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid), false, lsn);
    if (!BufferIsValid(buffer))
        return;
    HeapTupleHeader htup = redo_tuple_at(BufferGetPage(buffer), ItemPointerGetOffsetNumber(&xlrec.target.tid));
    if (htup == nullptr)
        elog(PANIC, "heap_lock_redo: invalid lp");

    htup->t_infomask &= ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_MOVED);
    // The multixact flag says how the number in xmax is to be read. Without it a multixact id
    // would be looked up as an ordinary transaction id.
    if (xlrec.xid_is_mxact)
        htup->t_infomask |= HEAP_XMAX_IS_MULTI;
    htup->t_infomask |= xlrec.shared_lock ? HEAP_XMAX_SHARED_LOCK : HEAP_XMAX_EXCL_LOCK;
    htup->t_infomask &= ~HEAP_COMBOCID;
    // A locked row is a live row without a successor. This flag and the ctid below are reset
    // together, so that no chain walk follows a link from an earlier failed update.
    htup->t_infomask2 &= ~HEAP_HOT_UPDATED;
    // The locker comes from the body and not from the record header, because it may be a multixact
    // that stands for several transactions.
    HeapTupleHeaderSetXmax(htup, xlrec.locking_xid);
    HeapTupleHeaderSetRawCommandId(htup, FirstCommandId);
    htup->t_ctid = xlrec.target.tid;

    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
}

// Replays an overwrite of a row's data in place. The header is left alone, so the row keeps its
// xmin, xmax and position.
void heap_xlog_inplace(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_inplace>(body, SizeOfHeapInplace);
    if (HasBkpBlock(record, 0))
        return;
    Buffer buffer = redo_read_page(xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid), false, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&xlrec.target.tid);
    HeapTupleHeader htup = redo_tuple_at(page, offnum);
    if (htup == nullptr)
        elog(PANIC, "heap_inplace_redo: invalid lp");
    // Line pointer length minus header length gives the data length: an item of 120 bytes with a
    // t_hoff of 32 holds 88 bytes of data.
    uint32 oldlen = ItemIdGetLength(PageGetItemId(page, offnum)) - htup->t_hoff;
    uint32 newlen = record->xl_len - SizeOfHeapInplace;
    // An in-place change cannot resize the row, as its neighbours on the page lie right beside it.
    // A different length means the record does not fit this tuple.
    if (oldlen != newlen)
        elog(PANIC, "heap_inplace_redo: wrong tuple length");
    memcpy(reinterpret_cast<char *>(htup) + htup->t_hoff, body + SizeOfHeapInplace, newlen);

    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
}

// Replays freezing. The record lists line pointers and a cutoff but not the resulting headers:
// heap_freeze_tuple is run again here, so it must give the same result from the same tuple and
// cutoff as it did when the record was written.
void heap_xlog_freeze(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_freeze>(body, SizeOfHeapFreeze);

    // Standby queries whose snapshots may still care about ids before the cutoff are dealt with
    // first. After the page changes, or its image is restored, they could no longer tell those
    // rows apart.
    ResolveRecoveryConflictWithSnapshot(xlrec.cutoff_xid, xlrec.node);
    RestoreBkpBlocks(lsn, record, false);
    if (HasBkpBlock(record, 0))
        return;

    Buffer buffer = XLogReadBufferForCleanupRedo(xlrec.node, xlrec.block, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    // The number of offsets is not stored but follows from the record length: 12 bytes behind the
    // fixed part are 6 two-byte offsets.
    uint32 count = (record->xl_len - SizeOfHeapFreeze) / sizeof(OffsetNumber);
    for (uint32 i = 0; i < count; i++) {
        // The offsets come from the record one at a time. A slot without a normal tuple is passed
        // over, as it has no header to freeze.
        HeapTupleHeader htup =
            redo_tuple_at(page, heap_record_read<OffsetNumber>(body + SizeOfHeapFreeze + i * sizeof(OffsetNumber)));
        if (htup != nullptr)
            (void) heap_freeze_tuple(htup, xlrec.cutoff_xid);
    }
    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
}

// Replays pruning: line pointers that became redirects, dead or unused, followed by the compaction
// that heap_page_prune_execute performs.
void heap_xlog_clean(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = XLogRecGetData(record);
    auto xlrec = heap_record_read<xl_heap_clean>(body, SizeOfHeapClean);

    // An invalid id means that no removed row could matter to a running query, so there is no
    // conflict to resolve. Otherwise the conflict has to be settled before the rows vanish from
    // the page.
    if (xlrec.latestRemovedXid != InvalidTransactionId)
        ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
    RestoreBkpBlocks(lsn, record, true);
    if (HasBkpBlock(record, 0))
        return;

    Buffer buffer = XLogReadBufferForCleanupRedo(xlrec.node, xlrec.block, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    /* The arrays lie at even offsets of the body; copy them out for aligned access. */
    uint32 nall = (record->xl_len - SizeOfHeapClean) / sizeof(OffsetNumber);
    // The extra element keeps the request above zero bytes when the record has no offsets.
    auto *offsets = static_cast<OffsetNumber *>(palloc((nall + 1) * sizeof(OffsetNumber)));
    memcpy(offsets, body + SizeOfHeapClean, nall * sizeof(OffsetNumber));
    OffsetNumber *redirected = offsets;
    // A redirect takes two entries, from and to, hence the factor of two. The dead and unused
    // lists have one entry per line pointer.
    OffsetNumber *nowdead = redirected + 2 * xlrec.nredirected;
    OffsetNumber *nowunused = nowdead + xlrec.ndead;
    // The unused count is whatever the other lists leave over. With 9 offsets, 2 redirects and 3
    // dead it is 9 - 4 - 3 = 2. A negative result means that the stored counts claim more than the
    // record holds.
    int nunused = int(nall) - 2 * xlrec.nredirected - xlrec.ndead;
    if (nunused < 0)
        elog(PANIC, "heap_clean_redo: record too short");
    heap_page_prune_execute(buffer, redirected, xlrec.nredirected, nowdead, xlrec.ndead, nowunused, nunused);
    pfree(offsets);

    // Taken after the pruning and under the lock, so that it includes the space just won.
    Size freespace = PageGetHeapFreeSpace(page);
    redo_stamp(buffer, lsn);
    UnlockReleaseBuffer(buffer);
    /* Pruning frees space the map should learn of, even when it is plenty. */
    XLogRecordPageWithFreeSpace(xlrec.node, xlrec.block, freespace);
}

// This record changes no page. It carries an id ahead of later removals, so that standby queries
// are settled before the records that take the rows away arrive.
void heap_xlog_cleanup_info(XLogRecordHeader *record)
{
    auto xlrec = heap_record_read<xl_heap_cleanup_info>(XLogRecGetData(record), SizeOfHeapCleanupInfo);
    ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
}

// Replays the marking of a block as visible to everyone. Two pages are involved, each with its own
// LSN test: the heap page gets a flag and the map page gets a bit.
void heap_xlog_visible(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = heap_record_read<xl_heap_visible>(XLogRecGetData(record), SizeOfHeapVisible);
    Buffer buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, READ_NORMAL);
    if (!BufferIsValid(buffer))
        return;
    // Index-only readers trust the map bit without looking at the heap, so snapshots for which
    // some row on the block is still invisible must be gone before the bit appears.
    ResolveRecoveryConflictWithSnapshot(xlrec.cutoff_xid, xlrec.node);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    /* The flag is a hint of the heap page: its LSN stays as it is. */
    if (XLByteLT(PageGetLSN(page), lsn)) {
        // A heap page that carries a later LSN may have been changed after this record was
        // written, and setting the flag again could hide that change. Such a page is left as it
        // is.
        PageSetAllVisible(page);
        MarkBufferDirty(buffer);
    }
    UnlockReleaseBuffer(buffer);

    // The image is of the map page, since log_heap_visible names no other buffer. Restoring it
    // sets the bit, so the explicit set below is not needed.
    if (HasBkpBlock(record, 0)) {
        RestoreBkpBlocks(lsn, record, false);
        return;
    }
    Relation reln = CreateFakeRelcacheEntry(xlrec.node);
    Buffer vmbuffer = InvalidBuffer;
    visibilitymap_pin(reln, xlrec.block, &vmbuffer);
    // The map page covers many heap blocks and may be newer than this record. Setting the bit on a
    // newer page could undo a clear that a later record made.
    if (BufferIsValid(vmbuffer) && XLByteLT(PageGetLSN(BufferGetPage(vmbuffer)), lsn))
        visibilitymap_set(reln, xlrec.block, lsn, vmbuffer, xlrec.cutoff_xid);
    if (BufferIsValid(vmbuffer))
        ReleaseBuffer(vmbuffer);
    FreeFakeRelcacheEntry(reln);
}

} // namespace

// Entry point for the first group of heap records. Page images are restored before the dispatch,
// so the handlers can treat an image that is present as work already done.
void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & ~WAL_INFO_BACKUP_MASK;

    RestoreBkpBlocks(lsn, record, false);
    // The mask removes XLOG_HEAP_INIT_PAGE, which shares the byte with the op code. Handlers that
    // need that flag read it from xl_info themselves.
    switch (info & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP_INSERT:
        heap_xlog_insert(lsn, record);
        break;
    case XLOG_HEAP_DELETE:
        heap_xlog_delete(lsn, record);
        break;
    case XLOG_HEAP_UPDATE:
        heap_xlog_update(lsn, record, false);
        break;
    // Shares its handler with the ordinary update; the flag alone decides the heap-only link and
    // the free-space report.
    case XLOG_HEAP_HOT_UPDATE:
        heap_xlog_update(lsn, record, true);
        break;
    case XLOG_HEAP_NEWPAGE:
        heap_xlog_newpage(lsn, record);
        break;
    case XLOG_HEAP_LOCK:
        heap_xlog_lock(lsn, record);
        break;
    case XLOG_HEAP_INPLACE:
        heap_xlog_inplace(lsn, record);
        break;
    default:
        elog(PANIC, "heap_redo: unknown op code %u", (unsigned) (info & XLR_RMGR_INFO_MASK));
    }
}

// Entry point for the second group of heap records. Images are not restored here because freezing
// and pruning must settle standby conflicts before the old page content is replaced. The handlers
// that use images restore them at the right moment.
void heap2_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & ~WAL_INFO_BACKUP_MASK;

    switch (info & XLOG_HEAP_OPMASK) {
    case XLOG_HEAP2_FREEZE:
        heap_xlog_freeze(lsn, record);
        break;
    case XLOG_HEAP2_CLEAN:
        heap_xlog_clean(lsn, record);
        break;
    case XLOG_HEAP2_CLEANUP_INFO:
        heap_xlog_cleanup_info(record);
        break;
    case XLOG_HEAP2_VISIBLE:
        heap_xlog_visible(lsn, record);
        break;
    case XLOG_HEAP2_MULTI_INSERT:
        heap_xlog_multi_insert(lsn, record);
        break;
    default:
        elog(PANIC, "heap2_redo: unknown op code %u", (unsigned) (info & XLR_RMGR_INFO_MASK));
    }
}

/* ---------------- record writers ---------------- */

namespace {

// Builds one link of a record. The buffer names the page that the data belongs to. Data without a
// buffer is what replay needs in any case, such as the target; tuple bytes name their page,
// because replay leaves them unread when it has an image of that page.
XLogRecordChunk chunk(const void *data, uint32 len, Buffer buffer = InvalidBuffer, XLogRecordChunk *next = nullptr,
                      bool buffer_std = true)
{
    return XLogRecordChunk{const_cast<char *>(static_cast<const char *>(data)), len, buffer, buffer_std, next};
}

} // namespace

// Writes a record that touches no page, so no buffer is named and there is no page LSN to set from
// the result.
XLogRecPtr log_heap_cleanup_info(RelFileNode rnode, TransactionId latestRemovedXid)
{
    xl_heap_cleanup_info xlrec{rnode, latestRemovedXid};
    XLogRecordChunk rdata = chunk(&xlrec, SizeOfHeapCleanupInfo);
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_CLEANUP_INFO, &rdata);
}

// Logs a pruning that the caller carries out on the same page; the caller stamps the page with the
// returned LSN. The number of unused entries is not stored, as replay works it out from the
// length, so the order redirected, dead, unused is part of the format.
XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *redirected, int nredirected,
                          OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
                          TransactionId latestRemovedXid)
{
    Assert(RelationNeedsWAL(reln));
    xl_heap_clean xlrec{};
    xlrec.node = reln->rd_node;
    xlrec.block = BufferGetBlockNumber(buffer);
    xlrec.latestRemovedXid = latestRemovedXid;
    xlrec.nredirected = uint16(nredirected);
    xlrec.ndead = uint16(ndead);

    /* Each array names the page even when empty, so the compaction alone still images it. */
    XLogRecordChunk rdata[4];
    // The chain is built from its tail, since each link needs the address of the one that follows
    // it. The array must outlive the XLogInsert call, as the links point into it.
    rdata[3] = chunk(nowunused, uint32(nunused * sizeof(OffsetNumber)), buffer);
    rdata[2] = chunk(nowdead, uint32(ndead * sizeof(OffsetNumber)), buffer, &rdata[3]);
    // nredirected counts pairs: 2 redirects are 4 offsets, or 8 bytes.
    rdata[1] = chunk(redirected, uint32(nredirected * 2 * sizeof(OffsetNumber)), buffer, &rdata[2]);
    rdata[0] = chunk(&xlrec, SizeOfHeapClean, InvalidBuffer, &rdata[1]);
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_CLEAN, rdata);
}

// Logs the freezing of the listed line pointers. The cutoff is stored in place of the new headers,
// so the caller must have frozen the tuples with this same value, or replay would produce a
// different page.
XLogRecPtr log_heap_freeze(Relation reln, Buffer buffer, TransactionId cutoff_xid, OffsetNumber *offsets, int offcnt)
{
    Assert(RelationNeedsWAL(reln));
    Assert(offcnt > 0);
    xl_heap_freeze xlrec{reln->rd_node, BufferGetBlockNumber(buffer), cutoff_xid};
    XLogRecordChunk rdata[2];
    rdata[1] = chunk(offsets, uint32(offcnt * sizeof(OffsetNumber)), buffer);
    rdata[0] = chunk(&xlrec, SizeOfHeapFreeze, InvalidBuffer, &rdata[1]);
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_FREEZE, rdata);
}

XLogRecPtr log_heap_visible(RelFileNode rnode, BlockNumber block, Buffer vm_buffer, TransactionId cutoff_xid)
{
    xl_heap_visible xlrec{rnode, block, cutoff_xid};
    XLogRecordChunk rdata[2];
    // The map page is an array of bits without the free space in the middle of a heap page.
    // Passing false for buffer_std keeps the logging code from treating part of it as an unused
    // gap.
    rdata[1] = chunk(nullptr, 0, vm_buffer, nullptr, false);
    rdata[0] = chunk(&xlrec, SizeOfHeapVisible, InvalidBuffer, &rdata[1]);
    return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_VISIBLE, rdata);
}

// Called after both pages have been changed, inside the caller's critical section. The new tuple
// must already have its position and final flags, because they are copied into the record as they
// stand. Stamping the pages with the returned LSN is left to the caller.
XLogRecPtr log_heap_update(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf, HeapTuple newtup,
                           bool all_visible_cleared, bool new_all_visible_cleared)
{
    Assert(RelationNeedsWAL(reln));
    // heap_update sets the heap-only flag before it puts the tuple on the page; that flag picks
    // the op code, and through it how replay marks the old version.
    uint8 info = HeapTupleHeaderIsHeapOnly(newtup->t_data) ? XLOG_HEAP_HOT_UPDATE : XLOG_HEAP_UPDATE;

    xl_heap_update xlrec{};
    xlrec.target.node = reln->rd_node;
    xlrec.target.tid = from;
    xlrec.newtid = newtup->t_self;
    xlrec.all_visible_cleared = all_visible_cleared;
    xlrec.new_all_visible_cleared = new_all_visible_cleared;

    xl_heap_header xlhdr{newtup->t_data->t_infomask2, newtup->t_data->t_infomask, newtup->t_data->t_hoff};

    /* A new tuple alone on its page rebuilds the page from the record. */
    Buffer newref = newbuf;
    // First slot and highest slot are both 1, so nothing else is on the page. The new page is then
    // not named in the record and no image of it is needed.
    if (ItemPointerGetOffsetNumber(&newtup->t_self) == FirstOffsetNumber &&
        PageGetMaxOffsetNumber(BufferGetPage(newbuf)) == FirstOffsetNumber) {
        info |= XLOG_HEAP_INIT_PAGE;
        newref = InvalidBuffer;
    }

    XLogRecordChunk rdata[4];
    rdata[3] = chunk(reinterpret_cast<char *>(newtup->t_data) + SizeofHeapTupleHeader,
                     newtup->t_len - SizeofHeapTupleHeader, newref);
    rdata[2] = chunk(&xlhdr, SizeOfHeapHeader, newref, &rdata[3]);
    // An empty chunk that serves to name the old page. It comes before the chunks that name the
    // new page, which makes the old page image 0 and a separate new page image 1, as
    // heap_xlog_update expects.
    rdata[1] = chunk(nullptr, 0, oldbuf, &rdata[2]);
    rdata[0] = chunk(&xlrec, SizeOfHeapUpdate, InvalidBuffer, &rdata[1]);
    return XLogInsert(RM_HEAP_ID, info, rdata);
}

// Logs a complete page in one record. It takes a bare page and not a buffer, so locking the page,
// marking it dirty or writing it out is up to the caller.
XLogRecPtr log_newpage(RelFileNode *rnode, ForkNumber forkNum, BlockNumber blkno, Page page)
{
    // Writing the record and stamping the page belong together: an error between the two would
    // leave a logged page without its LSN.
    CritSectionGuard crit;
    xl_heap_newpage xlrec{*rnode, int32(forkNum), blkno};
    XLogRecordChunk rdata[2];
    // The page travels as plain data with no buffer named, so the full block goes into the record,
    // including the free space.
    rdata[1] = chunk(page, BLCKSZ);
    rdata[0] = chunk(&xlrec, SizeOfHeapNewpage, InvalidBuffer, &rdata[1]);
    XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_NEWPAGE, rdata);
    /* A new page must stay all zero: it has no header to carry the LSN. */
    if (!PageIsNew(page)) {
        PageSetLSN(page, recptr);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
    return recptr;
}

// Raises the running maximum that ends up in a cleanup record; call it for each tuple that is
// about to be removed. On a standby, a snapshot old enough to see work of that id still conflicts
// with the removal.
void HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid)
{
    TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    TransactionId xvac = HeapTupleHeaderGetXvac(tuple);

    if (tuple->t_infomask & HEAP_MOVED) {
        if (TransactionIdPrecedes(*latestRemovedXid, xvac))
            *latestRemovedXid = xvac;
    }
    /* Only a committed inserter's deleter can have made the tuple visible to anyone and then removed it. */
    if ((tuple->t_infomask & HEAP_XMIN_COMMITTED) ||
        (!(tuple->t_infomask & HEAP_XMIN_INVALID) && TransactionIdDidCommit(xmin))) {
        // A row inserted and deleted by one transaction was never visible to another, so it does
        // not count. With a running value of 500, a committed xmin of 480 and an xmax of 510 raise
        // it to 510; an xmin and xmax of 510 leave it at 500.
        if (xmax != xmin && TransactionIdFollows(xmax, *latestRemovedXid))
            *latestRemovedXid = xmax;
    }
}

/* ---------------- freezing ---------------- */

bool heap_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid)
{
    // Stays false when the tuple already has nothing older than the cutoff, so a second pass over
    // the same tuple reports no change.
    bool changed = false;

    TransactionId xid = HeapTupleHeaderGetXmin(tuple);
    // With a cutoff of 1000, an xmin of 800 is replaced while 1000 itself stays. The special ids,
    // the frozen one included, are not normal ids and fail the first test, so they are not
    // compared as if they were old.
    if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid)) {
        HeapTupleHeaderSetXmin(tuple, FrozenTransactionId);
        tuple->t_infomask |= HEAP_XMIN_COMMITTED;
        changed = true;
    }
    /* A multixact's members are judged by the multixact machinery, not by a cutoff. */
    if (!(tuple->t_infomask & HEAP_XMAX_IS_MULTI)) {
        xid = HeapTupleHeaderGetXmax(tuple);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid)) {
            // The old xmax is erased, which makes the row live again. That is right for an aborted
            // deleter or a finished locker; a row whose deletion committed has to be removed
            // before it gets here.
            HeapTupleHeaderSetXmax(tuple, InvalidTransactionId);
            tuple->t_infomask &= ~HEAP_XMAX_COMMITTED;
            tuple->t_infomask |= HEAP_XMAX_INVALID;
            // With no updater left there is no successor to follow.
            tuple->t_infomask2 &= ~HEAP_HOT_UPDATED;
            changed = true;
        }
    }
    if (tuple->t_infomask & HEAP_MOVED) {
        xid = HeapTupleHeaderGetXvac(tuple);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid)) {
            // The outcome of an old move is folded into xvac. A row marked as moved off gets an
            // invalid id, so its move counts as not done and it stays; a row that was moved in
            // gets the frozen id, so its move counts as done.
            HeapTupleHeaderSetXvac(tuple, (tuple->t_infomask & HEAP_MOVED_OFF) ? InvalidTransactionId
                                                                                : FrozenTransactionId);
            tuple->t_infomask |= HEAP_XMIN_COMMITTED;
            changed = true;
        }
    }
    return changed;
}

// Asks what heap_freeze_tuple would do without doing it. The tests for xmin, xmax and xvac mirror
// the ones there; a case added to one function must be added to the other, or old ids would be
// overlooked.
bool heap_tuple_needs_freeze(HeapTupleHeader tuple, TransactionId cutoff_xid, Buffer)
{
    TransactionId xid = HeapTupleHeaderGetXmin(tuple);
    if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid))
        return true;
    if (!(tuple->t_infomask & HEAP_XMAX_IS_MULTI)) {
        xid = HeapTupleHeaderGetXmax(tuple);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid))
            return true;
    }
    if (tuple->t_infomask & HEAP_MOVED) {
        xid = HeapTupleHeaderGetXvac(tuple);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, cutoff_xid))
            return true;
    }
    return false;
}

/* ---------------- opening relations ---------------- */

namespace {

// Indexes and composite types are refused here; other kinds pass. The default argument is
// evaluated at the call site, so the error names heap_open or its sibling rather than this helper.
void check_heap_kind(Relation r, const char *routine = __builtin_FUNCTION())
{
    char kind = RelationGetRelkind(r);
    if (kind == 'i')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an index", RelationGetRelationName(r))));
    if (kind == 'c')
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", RelationGetRelationName(r))));
}

// The common tail of the open functions. The lock, if one is wanted, must already be held. A
// missing relation is an error here, so callers that tolerate one have to test for it beforehand.
Relation open_locked(Oid relationId, const char *routine = __builtin_FUNCTION())
{
    Relation r = RelationIdGetRelation(relationId);
    if (r == nullptr)
        elog_as(routine, ERROR, "could not open relation with OID %u", relationId);
    if (RelationUsesLocalBuffers(r))
        MyXactAccessedTempRel = true;
    qxstat_initstats(r);
    return r;
}

} // namespace

Relation relation_open(Oid relationId, LockMode lockmode)
{
    // Locked before the lookup, so that the entry returned below reflects what is true once the
    // lock is held. NoLock is for callers that already hold a lock, such as relation_openrv.
    if (lockmode != NoLock)
        LockRelationOid(relationId, lockmode);
    return open_locked(relationId);
}

// Like relation_open, but a relation that has been dropped gives null instead of an error.
Relation try_relation_open(Oid relationId, LockMode lockmode)
{
    if (lockmode != NoLock)
        LockRelationOid(relationId, lockmode);
    /* Asked after the lock: a concurrent drop has committed or not by then. */
    if (!SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(relationId))) {
        // The lock was taken on a bare number, with no relation behind it. It is given back so
        // that a null result leaves the caller holding nothing.
        if (lockmode != NoLock)
            UnlockRelationOid(relationId, lockmode);
        return nullptr;
    }
    return open_locked(relationId);
}

Relation relation_openrv(const RangeVar *relation, LockMode lockmode)
{
    // Name lookup and locking are one step, so the name cannot come to mean another relation
    // between the two. The open below therefore asks for no further lock.
    Oid relOid = RangeVarGetRelidExtended(relation, lockmode, false, false, nullptr, nullptr);
    return relation_open(relOid, NoLock);
}

Relation relation_openrv_extended(const RangeVar *relation, LockMode lockmode, bool missing_ok)
{
    Oid relOid = RangeVarGetRelidExtended(relation, lockmode, missing_ok, false, nullptr, nullptr);
    // Reached with an invalid id just when missing_ok let the lookup fail quietly; without it a
    // missing name raises an error inside the lookup.
    if (!OidIsValid(relOid))
        return nullptr;
    return relation_open(relOid, NoLock);
}

void relation_close(Relation relation, LockMode lockmode)
{
    // The lock identity is copied out first, since the entry may be gone once RelationClose has
    // dropped the reference. With NoLock the lock stays held, normally until the transaction ends.
    RelationLockId relid{relation->rd_lockInfo.lockRelId.relId, relation->rd_lockInfo.lockRelId.dbId};
    RelationClose(relation);
    if (lockmode != NoLock)
        UnlockRelationId(&relid, lockmode);
}

// relation_open plus the check that the relation is of a kind that can be read as a table.
Relation heap_open(Oid relationId, LockMode lockmode)
{
    Relation r = relation_open(relationId, lockmode);
    check_heap_kind(r);
    return r;
}

Relation heap_openrv(const RangeVar *relation, LockMode lockmode)
{
    Relation r = relation_openrv(relation, lockmode);
    check_heap_kind(r);
    return r;
}

Relation heap_openrv_extended(const RangeVar *relation, LockMode lockmode, bool missing_ok)
{
    Relation r = relation_openrv_extended(relation, lockmode, missing_ok);
    // Null is passed through for a missing table; the kind check would read through the pointer.
    if (r != nullptr)
        check_heap_kind(r);
    return r;
}

/* ---------------- sequential scans ---------------- */

namespace {

// Tells an MVCC snapshot by its test function. Its answers do not change as other transactions
// finish, so a page's visible rows may be collected in one go. With other snapshots the answer can
// differ from one moment to the next, and rows are tested as they are returned.
bool snapshot_is_mvcc(Snapshot snapshot)
{
    return snapshot->visibilityTest == HeapTupleSatisfiesMVCC;
}

// Puts a scan at its starting state, for a new scan and for a rescan alike. It overwrites rs_cbuf
// without releasing it, so a pin from an earlier pass must be gone by now; heap_rescan sees to
// that.
void initscan(HeapScanDesc scan, ScanKey key, bool is_rescan)
{
    // The size is read once per pass. Blocks added later are not visited; for an MVCC snapshot
    // they hold rows it could not see anyway.
    scan->rs_nblocks = RelationGetNumberOfBlocks(scan->rs_rd);

    bool allow_strat, allow_sync;
    /* Only a table bigger than a quarter of the pool would push the rest of the pool out. */
    if (!RelationUsesLocalBuffers(scan->rs_rd) && scan->rs_nblocks > BlockNumber(NBuffers / 4)) {
        // With 1000 buffers the limit is 250: a table of 250 blocks is read the ordinary way, and
        // one of 251 may use the ring and the shared start, if the caller allowed them.
        allow_strat = scan->rs_allow_strat;
        allow_sync = scan->rs_allow_sync;
    } else {
        allow_strat = allow_sync = false;
    }

    if (allow_strat) {
        // A rescan keeps the ring it already has. When the table no longer qualifies, the other
        // branch frees the ring and clears the pointer, so heap_endscan does not free it twice.
        if (scan->rs_strategy == nullptr)
            scan->rs_strategy = GetAccessStrategy(ACCESS_BULKREAD);
    } else {
        if (scan->rs_strategy != nullptr)
            FreeAccessStrategy(scan->rs_strategy);
        scan->rs_strategy = nullptr;
    }

    if (is_rescan) {
        /* Keep the start block, so that a rewound cursor returns rows in the same order. */
        scan->rs_syncscan = allow_sync && synchronize_seqscans;
    } else if (allow_sync && synchronize_seqscans) {
        scan->rs_syncscan = true;
        // Starting where another scan of the table is reading lets both use the same pages in
        // memory. Rows then come back from the middle of the table first, and next_page wraps
        // around to cover the rest.
        scan->rs_startblock = ss_get_location(scan->rs_rd, scan->rs_nblocks);
    } else {
        scan->rs_syncscan = false;
        scan->rs_startblock = 0;
    }

    scan->rs_inited = false;
    scan->rs_ctup.t_data = nullptr;
    ItemPointerSetInvalid(&scan->rs_ctup.t_self);
    scan->rs_cbuf = InvalidBuffer;
    scan->rs_cblock = InvalidBlockNumber;
    ItemPointerSetInvalid(&scan->rs_mctid);

    // On a rescan a null key means that the old keys stay in force. For a new scan with keys the
    // caller must pass them, since the array was just allocated.
    if (key != nullptr && scan->rs_nkeys > 0)
        memcpy(scan->rs_key, key, scan->rs_nkeys * sizeof(ScanKeyData));

    /* A bitmap scan's table visits are counted as fetches, not as scans. */
    if (!scan->rs_bitmapscan)
        qxstat_count_heap_scan(scan->rs_rd);
}

/* Whether the tuple passes every key, in key order. */
bool HeapKeyTest(HeapTuple tuple, TupleDesc tupdesc, int nkeys, ScanKey keys)
{
    // The keys are joined by AND. A null, in the key or in the column, fails the test, as a
    // comparison with null is not true; the comparison function is therefore not called with
    // nulls.
    for (int i = 0; i < nkeys; i++) {
        ScanKey key = &keys[i];
        if (key->sk_flags & SK_ISNULL)
            return false;
        bool isnull;
        Datum atp = heap_getattr(tuple, key->sk_attno, tupdesc, &isnull);
        if (isnull)
            return false;
        Datum test = FunctionCall2Coll(&key->sk_func, key->sk_collation, atp, key->sk_argument);
        if (!DatumGetBool(test))
            return false;
    }
    return true;
}

/* Fills tuple from the normal line pointer lineoff of the pinned page. */
void fill_tuple(HeapTuple tuple, Page page, BlockNumber block, OffsetNumber lineoff)
{
    // Nothing is copied: t_data points into the page and is good while the buffer stays pinned.
    // t_tableOid is left alone, so the caller has to have set it.
    ItemId lpp = PageGetItemId(page, lineoff);
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lpp));
    tuple->t_len = ItemIdGetLength(lpp);
    ItemPointerSet(&tuple->t_self, block, lineoff);
}

// Moves the scan to a block. The scan holds one pin at a time, so the previous one is dropped
// first. In page mode the offsets of the visible rows are also collected here, which lets
// heapgettup_pagemode run without the page lock.
void heapgetpage(HeapScanDesc scan, BlockNumber page)
{
    Assert(page < scan->rs_nblocks);
    if (BufferIsValid(scan->rs_cbuf)) {
        ReleaseBuffer(scan->rs_cbuf);
        scan->rs_cbuf = InvalidBuffer;
    }
    // Checked between pages, when neither a pin nor a page lock of this scan is held.
    CHECK_FOR_INTERRUPTS();

    scan->rs_cbuf = ReadBufferExtended(scan->rs_rd, MAIN_FORKNUM, page, READ_NORMAL, scan->rs_strategy);
    scan->rs_cblock = page;
    // Without page mode, heapgettup looks at the rows itself, taking the lock each time it is
    // called.
    if (!scan->rs_pageatatime)
        return;

    Buffer buffer = scan->rs_cbuf;
    Snapshot snapshot = scan->rs_snapshot;
    // Pruning comes before the share lock because it needs a stronger lock of its own. It may also
    // shorten the list of rows to look at.
    heap_page_prune_opt(scan->rs_rd, buffer, RecentGlobalXmin);
    LockBuffer(buffer, CONTENT_SHARE);

    Page dp = BufferGetPage(buffer);
    OffsetNumber lines = PageGetMaxOffsetNumber(dp);
    // The page flag saves a test per row. It is not relied on for a snapshot taken during
    // recovery, where rows that are visible to everyone on the primary may still be too new for a
    // standby snapshot.
    bool all_visible = PageIsAllVisible(dp) && !snapshot->takenInRecovery;
    int ntup = 0;
    for (OffsetNumber lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++) {
        if (!ItemIdIsNormal(PageGetItemId(dp, lineoff)))
            continue;
        HeapTupleData loctup;
        loctup.t_tableOid = RelationGetRelid(scan->rs_rd);
        fill_tuple(&loctup, dp, page, lineoff);
        bool valid = all_visible || snapshot->visibilityTest(loctup.t_data, snapshot, buffer);
        // Called for invisible rows too: a row that a concurrent transaction wrote and this
        // snapshot cannot see is just what makes a read-write conflict.
        CheckForSerializableConflictOut(valid, scan->rs_rd, &loctup, buffer, snapshot);
        if (valid)
            scan->rs_vistuples[ntup++] = lineoff;
    }
    // From here the pin is enough. The collected rows stay where they are, since moving tuples
    // within a page requires that nobody else has it pinned.
    LockBuffer(buffer, CONTENT_UNLOCK);
    scan->rs_ntuples = ntup;
}

/* The scan is over: no page, no tuple, and the next fetch starts afresh. */
void end_of_scan(HeapScanDesc scan)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    scan->rs_cbuf = InvalidBuffer;
    scan->rs_cblock = InvalidBlockNumber;
    scan->rs_ctup.t_data = nullptr;
    scan->rs_inited = false;
}

/* The page after this one in the scan's direction, or InvalidBlockNumber at the end. */
BlockNumber next_page(HeapScanDesc scan, BlockNumber page, bool backward)
{
    // With 10 blocks and start block 4, a backward scan visits 3, 2, 1, 0, 9, 8 and so on down to
    // 4, and ends when it would step past 4.
    if (backward) {
        if (page == scan->rs_startblock)
            return InvalidBlockNumber;
        return page == 0 ? scan->rs_nblocks - 1 : page - 1;
    }
    // Forward with the same numbers the order is 4 to 9 and then 0 to 3; the step from 3 reaches 4
    // again and ends the scan.
    page++;
    if (page >= scan->rs_nblocks)
        page = 0;
    /* Report before the end test, so that the list learns the wrap too. */
    if (scan->rs_syncscan)
        ss_report_location(scan->rs_rd, page);
    return page == scan->rs_startblock ? InvalidBlockNumber : page;
}

/* Re-fetches the current tuple for a no-movement call; false when there is none. */
bool refetch_current(HeapScanDesc scan)
{
    if (!scan->rs_inited) {
        Assert(!BufferIsValid(scan->rs_cbuf));
        scan->rs_ctup.t_data = nullptr;
        return false;
    }
    BlockNumber page = ItemPointerGetBlockNumber(&scan->rs_ctup.t_self);
    // After heap_restrpos the marked row may lie on another block than the one now pinned, so that
    // block is read again. In page mode this also rebuilds the list that rs_cindex refers to.
    if (page != scan->rs_cblock)
        heapgetpage(scan, page);
    // No visibility or key test is made: this row was returned before, and the pin keeps it in
    // place.
    fill_tuple(&scan->rs_ctup, BufferGetPage(scan->rs_cbuf), page, ItemPointerGetOffsetNumber(&scan->rs_ctup.t_self));
    return true;
}

/* The start page of a first call, or InvalidBlockNumber for an empty table. */
BlockNumber first_page(HeapScanDesc scan, bool backward)
{
    // Tested first, because heapgetpage insists on a block below the table's size and an empty
    // table has none.
    if (scan->rs_nblocks == 0)
        return InvalidBlockNumber;
    if (!backward)
        return scan->rs_startblock;
    /* A backward scan never reports positions. */
    scan->rs_syncscan = false;
    // One block before the start, so that the start block comes last: start 4 begins at 3, and
    // start 0 of 10 blocks begins at 9.
    return scan->rs_startblock > 0 ? scan->rs_startblock - 1 : scan->rs_nblocks - 1;
}

// Fetches the next row of an MVCC scan from the offsets heapgetpage collected. No content lock is
// taken here, as visibility is already settled; just the keys remain to be tested.
void heapgettup_pagemode(HeapScanDesc scan, ScanDirectionKind dir, int nkeys, ScanKey key)
{
    HeapTuple tuple = &scan->rs_ctup;
    bool backward = dir == ScanDirectionKind::Backward;
    BlockNumber page;
    int lineindex;

    if (dir == ScanDirectionKind::NoMovement) {
        (void) refetch_current(scan);
        return;
    }
    if (!scan->rs_inited) {
        page = first_page(scan, backward);
        if (page == InvalidBlockNumber) {
            tuple->t_data = nullptr;
            return;
        }
        heapgetpage(scan, page);
        // A page without visible rows gives index 0 going forward or -1 going backward. Neither
        // enters the inner loop, so the scan moves straight on to the next page.
        lineindex = backward ? scan->rs_ntuples - 1 : 0;
        scan->rs_inited = true;
    } else {
        page = scan->rs_cblock;
        // Goes on from the row returned last. Since direction is chosen per call, a scan may turn
        // around: after index 5 a backward call looks at 4.
        lineindex = scan->rs_cindex + (backward ? -1 : 1);
    }

    for (;;) {
        while (lineindex >= 0 && lineindex < scan->rs_ntuples) {
            fill_tuple(tuple, BufferGetPage(scan->rs_cbuf), page, scan->rs_vistuples[lineindex]);
            if (nkeys == 0 || HeapKeyTest(tuple, RelationGetDescr(scan->rs_rd), nkeys, key)) {
                // Saved just for a row that is returned; the next call and heap_markpos both start
                // from it.
                scan->rs_cindex = lineindex;
                return;
            }
            lineindex += backward ? -1 : 1;
        }
        page = next_page(scan, page, backward);
        if (page == InvalidBlockNumber) {
            end_of_scan(scan);
            return;
        }
        heapgetpage(scan, page);
        lineindex = backward ? scan->rs_ntuples - 1 : 0;
    }
}

// Fetches the next row when the snapshot is not MVCC. Each row is judged at the moment it is
// reached, under a share lock on the page that is dropped before the row is returned.
void heapgettup(HeapScanDesc scan, ScanDirectionKind dir, int nkeys, ScanKey key)
{
    HeapTuple tuple = &scan->rs_ctup;
    Snapshot snapshot = scan->rs_snapshot;
    bool backward = dir == ScanDirectionKind::Backward;
    BlockNumber page;
    int lineoff; /* signed: a backward walk runs past line pointer 1 */

    if (dir == ScanDirectionKind::NoMovement) {
        (void) refetch_current(scan);
        return;
    }
    if (!scan->rs_inited) {
        page = first_page(scan, backward);
        if (page == InvalidBlockNumber) {
            tuple->t_data = nullptr;
            return;
        }
        heapgetpage(scan, page);
        scan->rs_inited = true;
        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        lineoff = backward ? PageGetMaxOffsetNumber(BufferGetPage(scan->rs_cbuf)) : FirstOffsetNumber;
    } else {
        page = scan->rs_cblock;
        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        // The position comes from the row returned last, as there is no collected list to index
        // into.
        lineoff = ItemPointerGetOffsetNumber(&tuple->t_self) + (backward ? -1 : 1);
    }

    for (;;) {
        Page dp = BufferGetPage(scan->rs_cbuf);
        int lines = PageGetMaxOffsetNumber(dp);
        // The page was unlocked between calls, so its line pointer array may have become shorter.
        // A backward walk that was about to look at 8 on a page now ending at 6 continues from 6.
        if (backward && lineoff > lines)
            lineoff = lines;
        while (lineoff >= FirstOffsetNumber && lineoff <= lines) {
            if (ItemIdIsNormal(PageGetItemId(dp, OffsetNumber(lineoff)))) {
                fill_tuple(tuple, dp, page, OffsetNumber(lineoff));
                bool valid = snapshot->visibilityTest(tuple->t_data, snapshot, scan->rs_cbuf);
                // Comes before the key test, so that a row counts as read even when the keys then
                // reject it. Page mode keeps the same order.
                CheckForSerializableConflictOut(valid, scan->rs_rd, tuple, scan->rs_cbuf, snapshot);
                if (valid && nkeys > 0)
                    valid = HeapKeyTest(tuple, RelationGetDescr(scan->rs_rd), nkeys, key);
                if (valid) {
                    // The lock goes but the pin stays, which keeps the returned row readable until
                    // the scan moves to another page.
                    LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
                    return;
                }
            }
            lineoff += backward ? -1 : 1;
        }
        LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
        page = next_page(scan, page, backward);
        if (page == InvalidBlockNumber) {
            end_of_scan(scan);
            return;
        }
        heapgetpage(scan, page);
        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        lineoff = backward ? PageGetMaxOffsetNumber(BufferGetPage(scan->rs_cbuf)) : FirstOffsetNumber;
    }
}

HeapScanDesc heap_beginscan_internal(Relation relation, Snapshot snapshot, int nkeys, ScanKey key, bool allow_strat,
                                     bool allow_sync, bool is_bitmapscan)
{
    // Keeps the relation entry alive for as long as the scan uses it; heap_endscan gives the
    // reference back.
    RelationIncrementReferenceCount(relation);

    HeapScanDesc scan = palloc0_object<HeapScanHandle>();
    scan->rs_rd = relation;
    scan->rs_snapshot = snapshot;
    scan->rs_nkeys = nkeys;
    scan->rs_bitmapscan = is_bitmapscan;
    scan->rs_strategy = nullptr;
    scan->rs_allow_strat = allow_strat;
    scan->rs_allow_sync = allow_sync;
    // Decided once per scan. The mark and restore functions depend on it too, because the two
    // modes remember a position differently.
    scan->rs_pageatatime = snapshot_is_mvcc(snapshot);

    // An ordinary scan reads the whole table, so one predicate lock on the relation covers it. A
    // bitmap scan reads chosen rows and does not take that broad lock here.
    if (!is_bitmapscan)
        PredicateLockRelation(relation, snapshot);

    scan->rs_ctup.t_tableOid = RelationGetRelid(relation);
    // The scan has its own array of keys, filled by initscan, so the caller's array need not
    // outlive this call.
    scan->rs_key = nkeys > 0 ? palloc_array<ScanKeyData>(nkeys) : nullptr;
    initscan(scan, key, false);
    return scan;
}

} // namespace

HeapScanDesc heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key)
{
    return heap_beginscan_internal(relation, snapshot, nkeys, key, true, true, false);
}

HeapScanDesc heap_beginscan_strat(Relation relation, Snapshot snapshot, int nkeys, ScanKey key, bool allow_strat,
                                  bool allow_sync)
{
    return heap_beginscan_internal(relation, snapshot, nkeys, key, allow_strat, allow_sync, false);
}

// The bitmap decides which blocks are read and in what order, so neither the ring for large scans
// nor the shared start position is asked for.
HeapScanDesc heap_beginscan_bm(Relation relation, Snapshot snapshot, int nkeys, ScanKey key)
{
    return heap_beginscan_internal(relation, snapshot, nkeys, key, false, false, true);
}

// Starts the scan over with the same snapshot and options, and with new keys if given. initscan
// also clears a mark, so heap_restrpos cannot return to a position from the earlier pass.
void heap_rescan(HeapScanDesc scan, ScanKey key)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    initscan(scan, key, true);
}

// Gives back what the scan holds: the page pin, the relation reference, the keys and the ring. The
// snapshot is not released here and remains the caller's concern.
void heap_endscan(HeapScanDesc scan)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    RelationDecrementReferenceCount(scan->rs_rd);
    if (scan->rs_key != nullptr)
        pfree(scan->rs_key);
    if (scan->rs_strategy != nullptr)
        FreeAccessStrategy(scan->rs_strategy);
    pfree(scan);
}

// Returns the next row, or null at the end. The tuple belongs to the scan: the next call
// overwrites it, and its data lies in the page the scan has pinned. After null, another call
// starts from the beginning again.
HeapTuple heap_getnext(HeapScanDesc scan, ScanDirectionKind direction)
{
    if (scan->rs_pageatatime)
        heapgettup_pagemode(scan, direction, scan->rs_nkeys, scan->rs_key);
    else
        heapgettup(scan, direction, scan->rs_nkeys, scan->rs_key);
    if (scan->rs_ctup.t_data == nullptr)
        return nullptr;
    qxstat_count_heap_getnext(scan->rs_rd);
    return &scan->rs_ctup;
}

// Remembers the current row. In page mode its index in the visible list is kept as well, because
// the list is rebuilt on restore and the index is then valid again.
void heap_markpos(HeapScanDesc scan)
{
    if (scan->rs_ctup.t_data != nullptr) {
        scan->rs_mctid = scan->rs_ctup.t_self;
        if (scan->rs_pageatatime)
            scan->rs_mindex = scan->rs_cindex;
    } else {
        // No current row: the mark stands for the position before the first row, and heap_restrpos
        // turns it back into an unstarted scan.
        ItemPointerSetInvalid(&scan->rs_mctid);
    }
}

void heap_restrpos(HeapScanDesc scan)
{
    if (!ItemPointerIsValid(&scan->rs_mctid)) {
        scan->rs_ctup.t_data = nullptr;
        end_of_scan(scan);
        return;
    }
    /* The scan may have reached its end since the mark was set. */
    scan->rs_inited = true;
    // The no-movement fetch takes its position from t_self, so it has to be set before the call.
    // It passes no keys, because the marked row has already met them.
    scan->rs_ctup.t_self = scan->rs_mctid;
    if (scan->rs_pageatatime) {
        scan->rs_cindex = scan->rs_mindex;
        heapgettup_pagemode(scan, ScanDirectionKind::NoMovement, 0, nullptr);
    } else {
        heapgettup(scan, ScanDirectionKind::NoMovement, 0, nullptr);
    }
}

/* ---------------- fetch by position and chains ---------------- */

bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf, bool keep_buf,
                Relation stats_relation)
{
    // The caller gives the position in t_self; the other fields of the tuple are filled in here.
    ItemPointer tid = &tuple->t_self;
    Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
    LockBuffer(buffer, CONTENT_SHARE);

    Page page = BufferGetPage(buffer);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
    // The offset is checked against the page before its line pointer is read. The position may
    // come from an old index entry or from a user, and the row may be gone.
    if (offnum < FirstOffsetNumber || offnum > PageGetMaxOffsetNumber(page) ||
        !ItemIdIsNormal(PageGetItemId(page, offnum))) {
        LockBuffer(buffer, CONTENT_UNLOCK);
        if (keep_buf) {
            *userbuf = buffer;
        } else {
            ReleaseBuffer(buffer);
            *userbuf = InvalidBuffer;
        }
        // Null here tells the caller that there is no row at this position. For a row that is
        // there but invisible, t_data is left set.
        tuple->t_data = nullptr;
        return false;
    }

    ItemId lp = PageGetItemId(page, offnum);
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    tuple->t_len = ItemIdGetLength(lp);
    tuple->t_tableOid = RelationGetRelid(relation);

    bool valid = snapshot->visibilityTest(tuple->t_data, snapshot, buffer);
    // Just a row that was really read needs the predicate lock. It is taken before the page is
    // unlocked, so that no writer can slip in between reading and locking.
    if (valid)
        PredicateLockTuple(relation, tuple, snapshot);
    CheckForSerializableConflictOut(valid, relation, tuple, buffer, snapshot);
    LockBuffer(buffer, CONTENT_UNLOCK);

    if (valid) {
        *userbuf = buffer;
        if (stats_relation != nullptr)
            qxstat_count_heap_fetch(stats_relation);
        return true;
    }
    if (keep_buf) {
        *userbuf = buffer;
    } else {
        ReleaseBuffer(buffer);
        *userbuf = InvalidBuffer;
    }
    return false;
}

bool heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer, Snapshot snapshot,
                            HeapTuple heapTuple, bool *all_dead, bool first_call)
{
    // Walks the versions of one row within one page, starting from the position an index entry
    // names. The caller holds the pin and the content lock throughout. On success tid is moved to
    // the version found, so a later call with first_call false can go on from there.
    Page dp = BufferGetPage(buffer);
    TransactionId prev_xmax = InvalidTransactionId;
    bool at_chain_start = first_call;
    // A repeated call starts at the version returned last time, which is passed over once so that
    // it is not returned again.
    bool skip = !first_call;

    // The answer is used to drop index entries, so it must cover the chain from its root. A search
    // that resumes in the middle cannot vouch for the versions before it and begins with false.
    if (all_dead != nullptr)
        *all_dead = first_call;
    OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
    if (offnum == InvalidOffsetNumber)
        return false;
    BlockNumber blkno = ItemPointerGetBlockNumber(tid);

    for (;;) {
        if (offnum > PageGetMaxOffsetNumber(dp))
            return false;
        ItemId lp = PageGetItemId(dp, offnum);
        if (!ItemIdIsNormal(lp)) {
            /* Pruning leaves a redirect where the chain's root was. */
            if (ItemIdIsRedirected(lp) && at_chain_start) {
                // A redirect is accepted at the start of a chain and not again further on. The
                // flag is cleared because the target is usually heap-only, which the test below
                // refuses at the chain's start.
                offnum = OffsetNumber(ItemIdGetRedirect(lp));
                at_chain_start = false;
                continue;
            }
            return false;
        }
        heapTuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(dp, lp));
        heapTuple->t_len = ItemIdGetLength(lp);
        heapTuple->t_tableOid = RelationGetRelid(relation);
        heapTuple->t_self = *tid;

        /* An index entry never points at a heap-only tuple. */
        if (at_chain_start && HeapTupleHeaderIsHeapOnly(heapTuple->t_data))
            return false;
        // The successor must have been created by the transaction that replaced its predecessor.
        // If version 1 was replaced by transaction 100, slot 4 continues the chain just when its
        // xmin is 100; another value means the slot was pruned and used again.
        if (TransactionIdIsValid(prev_xmax) && HeapTupleHeaderGetXmin(heapTuple->t_data) != prev_xmax)
            return false;

        if (!skip) {
            bool valid = snapshot->visibilityTest(heapTuple->t_data, snapshot, buffer);
            CheckForSerializableConflictOut(valid, relation, heapTuple, buffer, snapshot);
            if (valid) {
                // Lets the caller see which version matched and serves as the starting point of a
                // repeated call.
                ItemPointerSet(tid, blkno, offnum);
                /* The lock names the version read, which is what its next writer checks, not the chain's root. */
                heapTuple->t_self = *tid;
                PredicateLockTuple(relation, heapTuple, snapshot);
                if (all_dead != nullptr)
                    *all_dead = false;
                return true;
            }
        }
        skip = false;
        // One version that some transaction might still see is enough to keep the index entry.
        // Once false, the flag is not computed again.
        if (all_dead != nullptr && *all_dead && !HeapTupleIsSurelyDead(heapTuple->t_data, RecentGlobalXmin))
            *all_dead = false;

        // Without this flag the chain ends here for an index search: a version made by an ordinary
        // update is reached through an index entry of its own.
        if (!HeapTupleHeaderIsHotUpdated(heapTuple->t_data))
            return false;
        // Heap-only successors lie on the same page, so following the link needs no other buffer
        // and no further lock.
        Assert(ItemPointerGetBlockNumber(&heapTuple->t_data->t_ctid) == blkno);
        offnum = ItemPointerGetOffsetNumber(&heapTuple->t_data->t_ctid);
        if (offnum == InvalidOffsetNumber)
            return false;
        at_chain_start = false;
        prev_xmax = HeapTupleHeaderGetXmax(heapTuple->t_data);
    }
}

// Answers whether some version is visible and moves tid to it. The tuple itself is not handed out,
// since it points into a page that is released before the return.
bool heap_hot_search(ItemPointer tid, Relation relation, Snapshot snapshot, bool *all_dead)
{
    Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
    LockBuffer(buffer, CONTENT_SHARE);
    HeapTupleData heapTuple;
    bool result = heap_hot_search_buffer(tid, relation, buffer, snapshot, &heapTuple, all_dead, true);
    UnlockReleaseBuffer(buffer);
    return result;
}

namespace {

/* xmax names a locker only, or nobody. */
bool xmax_is_invalid_or_locker(const HeapTupleHeaderData *tup)
{
    return (tup->t_infomask & (HEAP_XMAX_INVALID | HEAP_IS_LOCKED)) != 0;
}

} // namespace

void heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid)
{
    if (ItemPointerGetOffsetNumber(tid) == InvalidOffsetNumber)
        return;
    BlockNumber blk = ItemPointerGetBlockNumber(tid);
    // Checked before the page is read: the position may come straight from a user, and a block
    // past the end should give a clear error.
    if (blk >= RelationGetNumberOfBlocks(relation))
        elog(ERROR, "block number %u is out of range for relation \"%s\"", blk, RelationGetRelationName(relation));

    // The walk uses its own copy. The caller's tid moves just when a visible version is found, so
    // if none is, it comes back unchanged.
    ItemPointerData ctid = *tid;
    TransactionId priorXmax = InvalidTransactionId;
    for (;;) {
        Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&ctid));
        LockBuffer(buffer, CONTENT_SHARE);
        Page page = BufferGetPage(buffer);
        OffsetNumber offnum = ItemPointerGetOffsetNumber(&ctid);
        // The successor has been removed, which means that its transaction aborted or the version
        // died. The latest visible version found so far stands.
        if (offnum < FirstOffsetNumber || offnum > PageGetMaxOffsetNumber(page) ||
            !ItemIdIsNormal(PageGetItemId(page, offnum))) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        ItemId lp = PageGetItemId(page, offnum);
        HeapTupleData tp;
        tp.t_self = ctid;
        tp.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
        tp.t_len = ItemIdGetLength(lp);
        tp.t_tableOid = RelationGetRelid(relation);

        /* A reused slot is not a member of this chain. */
        if (TransactionIdIsValid(priorXmax) && HeapTupleHeaderGetXmin(tp.t_data) != priorXmax) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        bool valid = snapshot->visibilityTest(tp.t_data, snapshot, buffer);
        CheckForSerializableConflictOut(valid, relation, &tp, buffer, snapshot);
        if (valid)
            *tid = ctid;
        // The chain ends at a version that nobody replaced: its xmax is invalid or a mere locker,
        // or its link points to itself. The walk does not stop at the first visible version,
        // because the snapshot may accept a later one as well.
        if (xmax_is_invalid_or_locker(tp.t_data) || ItemPointerEquals(&tp.t_self, &tp.t_data->t_ctid)) {
            UnlockReleaseBuffer(buffer);
            return;
        }
        // The link and xmax are read before the page is released. One page at a time is locked,
        // and the xmin test at the next stop makes up for the gap.
        ctid = tp.t_data->t_ctid;
        priorXmax = HeapTupleHeaderGetXmax(tp.t_data);
        UnlockReleaseBuffer(buffer);
    }
}

// Records the outcome of an xmax holder after it has been waited for. The page must be locked and
// xid must have ended, since a transaction still running would also fail the commit test and be
// written down as aborted.
void UpdateXmaxHintBits(HeapTupleHeader tuple, Buffer buffer, TransactionId xid)
{
    Assert(HeapTupleHeaderGetXmax(tuple) == xid);
    if (!(tuple->t_infomask & (HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID))) {
        /* The after-check of a lock wait: the holder's commit is built on, not read. */
        CommitDependencyScope building_on;
        if (TransactionIdDidCommit(xid))
            HeapTupleSetHintBits(tuple, buffer, HEAP_XMAX_COMMITTED, xid);
        else
            HeapTupleSetHintBits(tuple, buffer, HEAP_XMAX_INVALID, InvalidTransactionId);
    }
}

/* ---------------- insert ---------------- */

BulkInsertState GetBulkInsertState()
{
    // Holds a ring for bulk writing and the page filled last, so that a large load does not search
    // for a page, or spread over the whole buffer pool, with every row.
    BulkInsertState bistate = palloc_object<BulkInsertStateData>();
    bistate->strategy = GetAccessStrategy(ACCESS_BULKWRITE);
    bistate->current_buf = InvalidBuffer;
    return bistate;
}

// The same kind of state without a ring: pages go through the ordinary buffer pool.
BulkInsertState GetUpdateTargetState()
{
    BulkInsertState bistate = palloc_object<BulkInsertStateData>();
    bistate->strategy = nullptr;
    bistate->current_buf = InvalidBuffer;
    return bistate;
}

// The state owns the pin on its current page, which has to go back before the memory does.
void FreeBulkInsertState(BulkInsertState bistate)
{
    if (bistate->current_buf != InvalidBuffer)
        ReleaseBuffer(bistate->current_buf);
    FreeAccessStrategy(bistate->strategy);
    pfree(bistate);
}

namespace {

/* Rows of ordinary tables that are wide or hold out-of-line values go through the toaster. */
bool needs_toast(Relation relation, HeapTuple newtup, HeapTuple oldtup, int options)
{
    // Other kinds of relation keep their rows as they are. This also stops the storage of a toast
    // table's own rows from calling the toaster again.
    if (relation->rd_rel == nullptr || relation->rd_rel->relkind != 'r')
        return false;
    if ((oldtup != nullptr && HeapTupleHasExternal(oldtup)) || HeapTupleHasExternal(newtup))
        return true;
    // With HEAP_INSERT_KEEP_INLINE a row is left whole as long as it fits on a page at all, even
    // above the usual threshold. A row with out-of-line values has already been sent to the
    // toaster by the test before.
    if ((options & HEAP_INSERT_KEEP_INLINE) && newtup->t_len <= MaxHeapTupleSize)
        return false;
    return newtup->t_len > TOAST_TUPLE_THRESHOLD;
}

} // namespace

// Gives the row its final header and toasts it if necessary. The caller's tuple is changed in
// place, but the result may be a different, toasted tuple. Callers store the returned one and
// compare the two pointers to tell whether they have a copy.
HeapTuple heap_prepare_insert(Relation relation, HeapTuple tup, TransactionId xid, CommandId cid, int options)
{
    (void) options;
    if (RelationGetRelhasoids(relation)) {
        if (!HeapTupleHeaderHasOid(tup->t_data))
            elog(ERROR, "row of relation \"%s\" has no room for its object identifier", RelationGetRelationName(relation));
        // An identifier that the caller has already set is kept; a new one is drawn just for a row
        // without one.
        if (HeapTupleGetOid(tup) == InvalidOid)
            HeapTupleSetOid(tup, GetNewOid(relation));
    }
    // A row copied from elsewhere may bring along flags about old transactions. They are cleared
    // before the new state is set, or the row could look committed or deleted from the start.
    tup->t_data->t_infomask &= ~HEAP_XACT_MASK;
    tup->t_data->t_infomask2 &= ~HEAP2_XACT_MASK;
    tup->t_data->t_infomask |= HEAP_XMAX_INVALID;
    HeapTupleHeaderSetXmin(tup->t_data, xid);
    HeapTupleHeaderSetRawCommandId(tup->t_data, cid);
    HeapTupleHeaderSetXmax(tup->t_data, InvalidTransactionId);
    tup->t_tableOid = RelationGetRelid(relation);

    if (needs_toast(relation, tup, nullptr, options))
        return toast_insert_or_update(relation, tup, nullptr, options);
    return tup;
}

Oid heap_insert(Relation relation, HeapTuple tup, CommandId cid, int options, BulkInsertState bistate)
{
    // The id is needed for xmin and is obtained before any buffer is locked. The order from here
    // on is: build the row, pick and lock a page, change and log it in a critical section, and
    // then do the work that can fail or take time.
    TransactionId xid = GetCurrentTransactionId();
    HeapTuple heaptup = heap_prepare_insert(relation, tup, xid, cid, options);

    // With no tuple and no buffer this asks about locks on the whole relation. A new row has no
    // earlier readers, but a scan of the table may have looked for it and found nothing. It runs
    // before the critical section because it may raise an error.
    CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

    Buffer vmbuffer = InvalidBuffer;
    // The page comes back exclusively locked and with room for the row. If it is marked
    // all-visible, its map page is pinned in vmbuffer, since pinning could mean a disk read that
    // must not happen in the critical section.
    Buffer buffer =
        RelationGetBufferForTuple(relation, heaptup->t_len, InvalidBuffer, options, bistate, &vmbuffer, nullptr);
    /* The macros rather than the guard, as in heap_update. */
    START_CRIT_SECTION();
    {
        // Stores the position it chose in heaptup's t_self, which the map, the record and the
        // caller all use below.
        RelationPutHeapTuple(relation, buffer, heaptup);

        bool all_visible_cleared = false;
        Page page = BufferGetPage(buffer);
        // The page flag and the map bit are cleared together, because the new row is not yet
        // visible to others. The record notes it so that replay clears both too.
        if (PageIsAllVisible(page)) {
            all_visible_cleared = true;
            PageClearAllVisible(page);
            visibilitymap_clear(relation, ItemPointerGetBlockNumber(&heaptup->t_self), vmbuffer);
        }
        // Marked dirty before the record is written, so that a checkpoint starting in between
        // cannot miss the page.
        MarkBufferDirty(buffer);

        if (!(options & HEAP_INSERT_SKIP_WAL) && RelationNeedsWAL(relation)) {
            xl_heap_insert xlrec{};
            xlrec.all_visible_cleared = all_visible_cleared;
            xlrec.target.node = relation->rd_node;
            xlrec.target.tid = heaptup->t_self;
            xl_heap_header xlhdr{heaptup->t_data->t_infomask2, heaptup->t_data->t_infomask, heaptup->t_data->t_hoff};

            uint8 info = XLOG_HEAP_INSERT;
            Buffer bufref = buffer;
            /* Alone on its page: replay rebuilds the page from the record. */
            if (ItemPointerGetOffsetNumber(&heaptup->t_self) == FirstOffsetNumber &&
                PageGetMaxOffsetNumber(page) == FirstOffsetNumber) {
                info |= XLOG_HEAP_INIT_PAGE;
                // A page that replay rebuilds from nothing does not need its image in the log, so
                // the chunks stop naming it.
                bufref = InvalidBuffer;
            }
            XLogRecordChunk rdata[3];
            rdata[2] = chunk(reinterpret_cast<char *>(heaptup->t_data) + SizeofHeapTupleHeader,
                             heaptup->t_len - SizeofHeapTupleHeader, bufref);
            rdata[1] = chunk(&xlhdr, SizeOfHeapHeader, bufref, &rdata[2]);
            rdata[0] = chunk(&xlrec, SizeOfHeapInsert, InvalidBuffer, &rdata[1]);
            XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, info, rdata);
            // The LSN keeps the page from being written out before its record and lets replay
            // recognize the change. It is set while the page is still locked.
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    END_CRIT_SECTION();
    UnlockReleaseBuffer(buffer);
    if (vmbuffer != InvalidBuffer)
        ReleaseBuffer(vmbuffer);

    /* A catalog row: caches see it at the next command and other backends at commit. */
    CacheInvalidateHeapTuple(relation, heaptup, nullptr);
    qxstat_count_heap_insert(relation, 1);

    if (heaptup != tup) {
        // The caller knows just its own tuple, so the position is copied back before the toasted
        // copy is freed.
        tup->t_self = heaptup->t_self;
        heap_freetuple(heaptup);
    }
    return HeapTupleHeaderHasOid(tup->t_data) ? HeapTupleGetOid(tup) : InvalidOid;
}

Oid simple_heap_insert(Relation relation, HeapTuple tup)
{
    return heap_insert(relation, tup, GetCurrentCommandId(true), 0, nullptr);
}

// Inserts many rows with one page lock and one WAL record for each page filled. Preparing the
// rows, toasting included, is finished before the first page is locked.
void heap_multi_insert(Relation relation, HeapTuple *tuples, int ntuples, CommandId cid, int options,
                       BulkInsertState bistate)
{
    TransactionId xid = GetCurrentTransactionId();
    bool needwal = !(options & HEAP_INSERT_SKIP_WAL) && RelationNeedsWAL(relation);
    // The space the fill factor reserves on each page for later updates. It is applied by hand
    // below, because rows after the first do not go through the page search.
    Size saveFreeSpace = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);

    // One element more than needed, so that an empty batch does not ask for zero bytes.
    HeapTuple *heaptuples = palloc_array<HeapTuple>(Size(ntuples) + 1);
    for (int i = 0; i < ntuples; i++)
        heaptuples[i] = heap_prepare_insert(relation, tuples[i], xid, cid, options);
    // The record is put together in the critical section, where a failed allocation would bring
    // the server down, so its memory is obtained here. One block is enough, as the record
    // describes rows that fit on one page.
    char *scratch = needwal ? static_cast<char *>(palloc(BLCKSZ)) : nullptr;

    // Once for the whole batch: the question concerns the relation, not single rows.
    CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

    int ndone = 0;
    while (ndone < ntuples) {
        Buffer vmbuffer = InvalidBuffer;
        Buffer buffer = RelationGetBufferForTuple(relation, heaptuples[ndone]->t_len, InvalidBuffer, options,
                                                  bistate, &vmbuffer, nullptr);
        Page page = BufferGetPage(buffer);
        int nthispage;
        {
            CritSectionGuard crit;
            /* The page was chosen with room for the first one. */
            RelationPutHeapTuple(relation, buffer, heaptuples[ndone]);
            // nthispage starts at 1 for the row just placed, so each turn of the outer loop makes
            // progress even if no other row fits.
            for (nthispage = 1; ndone + nthispage < ntuples; nthispage++) {
                HeapTuple heaptup = heaptuples[ndone + nthispage];
                // With 8-byte alignment, a row of 100 bytes counts as 104; if 800 bytes are
                // reserved, the page needs 904 free to take it. Otherwise the row goes to the next
                // page.
                if (PageGetHeapFreeSpace(page) < MAXALIGN(heaptup->t_len) + saveFreeSpace)
                    break;
                RelationPutHeapTuple(relation, buffer, heaptup);
            }

            bool all_visible_cleared = false;
            if (PageIsAllVisible(page)) {
                all_visible_cleared = true;
                PageClearAllVisible(page);
                visibilitymap_clear(relation, BufferGetBlockNumber(buffer), vmbuffer);
            }
            MarkBufferDirty(buffer);

            if (needwal) {
                // The page is rebuilt by replay when this batch filled it from the first slot: 5
                // rows in slots 1 to 5, and 5 is the highest slot in use.
                bool init = ItemPointerGetOffsetNumber(&heaptuples[ndone]->t_self) == FirstOffsetNumber &&
                            PageGetMaxOffsetNumber(page) == nthispage;
                char *p = scratch;
                RelFileNode node = relation->rd_node;
                BlockNumber blkno = BufferGetBlockNumber(buffer);
                uint16 count = uint16(nthispage);
                // The fields are copied one by one, so padding between them would otherwise hold
                // whatever the buffer had before.
                memset(p, 0, SizeOfHeapMultiInsert);
                memcpy(p, &node, sizeof(node));
                memcpy(p + offsetof(xl_heap_multi_insert, blkno), &blkno, sizeof(blkno));
                memcpy(p + offsetof(xl_heap_multi_insert, all_visible_cleared), &all_visible_cleared, sizeof(bool));
                memcpy(p + offsetof(xl_heap_multi_insert, ntuples), &count, sizeof(count));
                uint32 len = SizeOfHeapMultiInsert;
                // On a fresh page the rows have slots 1, 2, 3 and so on, which replay can count
                // for itself.
                if (!init) {
                    for (int i = 0; i < nthispage; i++) {
                        OffsetNumber off = ItemPointerGetOffsetNumber(&heaptuples[ndone + i]->t_self);
                        memcpy(p + len, &off, sizeof(off));
                        len += sizeof(off);
                    }
                }
                // Where the record is split. What lies before this point must survive even when a
                // page image is logged, as replay reads the block number and the map flag; the
                // rows after it are not read then.
                uint32 headlen = len;
                for (int i = 0; i < nthispage; i++) {
                    HeapTuple heaptup = heaptuples[ndone + i];
                    // Aligned relative to the start of the record body, as heap_xlog_multi_insert
                    // does when it reads. The two must stay in step.
                    len = SHORTALIGN(len);
                    uint32 datalen = heaptup->t_len - SizeofHeapTupleHeader;
                    xl_multi_insert_tuple tuphdr{uint16(datalen), heaptup->t_data->t_infomask2,
                                                 heaptup->t_data->t_infomask, heaptup->t_data->t_hoff};
                    memcpy(p + len, &tuphdr, SizeOfMultiInsertTuple);
                    len += SizeOfMultiInsertTuple;
                    memcpy(p + len, reinterpret_cast<char *>(heaptup->t_data) + SizeofHeapTupleHeader, datalen);
                    len += datalen;
                }
                Assert(len <= BLCKSZ);
                XLogRecordChunk rdata[2];
                rdata[1] = chunk(p + headlen, len - headlen, init ? InvalidBuffer : buffer);
                rdata[0] = chunk(p, headlen, InvalidBuffer, &rdata[1]);
                // The flag shares the byte with the op code; heap2_redo masks it out for the
                // dispatch, and the handler reads it again.
                uint8 info = XLOG_HEAP2_MULTI_INSERT | (init ? XLOG_HEAP_INIT_PAGE : 0);
                XLogRecPtr recptr = XLogInsert(RM_HEAP2_ID, info, rdata);
                PageSetLSN(page, recptr);
                PageSetTLI(page, uint16(ThisTimeLineID));
            }
        }
        UnlockReleaseBuffer(buffer);
        if (vmbuffer != InvalidBuffer)
            ReleaseBuffer(vmbuffer);
        ndone += nthispage;
    }

    for (int i = 0; i < ntuples; i++) {
        // Preparation may have made toasted copies, and the positions are known just there. The
        // callers need them in their own tuples, for instance for index entries.
        tuples[i]->t_self = heaptuples[i]->t_self;
        CacheInvalidateHeapTuple(relation, heaptuples[i], nullptr);
    }
    qxstat_count_heap_insert(relation, ntuples);
    if (scratch != nullptr)
        pfree(scratch);
    pfree(heaptuples);
}

/* ---------------- delete ---------------- */

namespace {

/*
 * Decides whether the row may be changed by command cid, waiting for a
 * concurrent holder when asked (the page is exclusively locked on entry and
 * on return). The heavyweight row lock is taken once and kept for the
 * caller to release.
 */
TupleUpdateResult wait_for_updater(Relation relation, Buffer buffer, HeapTuple tp, CommandId cid, Snapshot crosscheck,
                                   bool wait, bool *have_tuple_lock, const char *invisible_message,
                                   const char *routine = __builtin_FUNCTION())
{
    TupleUpdateResult result;
    for (;;) {
        result = TupleUpdateResult(HeapTupleSatisfiesUpdate(tp->t_data, cid, buffer));
        // An invisible row cannot be a proper target. The page is released before the error, and
        // the message and routine name come from the caller.
        if (result == HeapTupleInvisible) {
            UnlockReleaseBuffer(buffer);
            elog_as(routine, ERROR, "%s", invisible_message);
        }
        // Without wait, a row being changed by someone else is reported as HeapTupleBeingUpdated
        // at once, and no lock has been taken.
        if (result != HeapTupleBeingUpdated || !wait)
            break;

        // The holder is noted while the page is locked, because the row can change as soon as it
        // is not. The later comparison shows whether it did.
        TransactionId xwait = HeapTupleHeaderGetXmax(tp->t_data);
        bool was_multi = (tp->t_data->t_infomask & HEAP_XMAX_IS_MULTI) != 0;
        LockBuffer(buffer, CONTENT_UNLOCK);
        /* The first waiter keeps its place in the queue across rechecks. */
        if (!*have_tuple_lock) {
            LockTuple(relation, &tp->t_self, ExclusiveLock);
            *have_tuple_lock = true;
        }
        if (was_multi)
            MultiXactIdWait(MultiXactId(xwait));
        else
            XactLockTableWait(xwait);
        // The wait is done without the page lock: the holder may need this very page in order to
        // finish.
        LockBuffer(buffer, CONTENT_EXCLUSIVE);

        bool is_multi = (tp->t_data->t_infomask & HEAP_XMAX_IS_MULTI) != 0;
        // Somebody else got to the row first, or the lock became a multixact. What was learned
        // from the wait no longer applies, so the decision starts over, with the tuple lock still
        // held.
        if (is_multi != was_multi || HeapTupleHeaderGetXmax(tp->t_data) != xwait)
            continue;
        // Writes down the outcome of the transaction just waited for, which the flags tested next
        // then show. A multixact is not looked up this way, since its number is not a transaction
        // id.
        if (!was_multi)
            UpdateXmaxHintBits(tp->t_data, buffer, xwait);
        /* An aborted holder, or one that only locked the row, leaves it to us. */
        result = (tp->t_data->t_infomask & (HEAP_XMAX_INVALID | HEAP_IS_LOCKED)) ? HeapTupleMayBeUpdated
                                                                                 : HeapTupleUpdated;
        break;
    }
    // A second snapshot may demand that the row also be visible to it. If it is not, the row was
    // changed by a transaction which that snapshot does not know, and this counts as updated.
    if (crosscheck != InvalidSnapshot && result == HeapTupleMayBeUpdated &&
        !crosscheck->visibilityTest(tp->t_data, crosscheck, buffer))
        result = HeapTupleUpdated;
    return result;
}

/* The old row's stamping when this transaction deletes or replaces it. */
void stamp_old_row(HeapTupleHeader tup, TransactionId xid, CommandId cid, bool iscombo)
{
    // The flags of the former xmax go before the new one is stored. The ctid is not touched here:
    // a delete points it to itself and an update to the successor, so each caller sets it.
    tup->t_infomask &= ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_MOVED);
    tup->t_infomask2 &= ~HEAP_HOT_UPDATED;
    HeapTupleHeaderSetXmax(tup, xid);
    HeapTupleHeaderSetRawCommandId(tup, cid);
    // If this transaction also inserted the row, one field has to stand for two command ids. The
    // flag says that the stored number is such a combination, and it must be cleared when it is
    // not.
    if (iscombo)
        tup->t_infomask |= HEAP_COMBOCID;
    else
        tup->t_infomask &= ~HEAP_COMBOCID;
}

/* Pins the map page of an all-visible heap page, relocking the page when it had to be unlocked. */
void pin_vm_for_locked_page(Relation relation, Buffer buffer, BlockNumber block, Buffer *vmbuffer)
{
    // Pinning may read from disk, which should not happen under the page lock. The row may change
    // while the page is unlocked, so this has to come before the caller examines it.
    if (*vmbuffer == InvalidBuffer && PageIsAllVisible(BufferGetPage(buffer))) {
        LockBuffer(buffer, CONTENT_UNLOCK);
        visibilitymap_pin(relation, block, vmbuffer);
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
    }
}

/*
 * Whether the tuple lock a waiter took stays held for its caller: only after
 * an updated result, which a caller given kept_tuple_lock follows along the
 * chain. Holding it keeps the later waiters asleep behind it instead of
 * waking each of them only to find the row updated.
 */
bool keep_tuple_lock(TupleUpdateResult result, bool have_tuple_lock, bool *kept_tuple_lock)
{
    if (kept_tuple_lock == nullptr)
        return false;
    *kept_tuple_lock = have_tuple_lock && result == HeapTupleUpdated;
    return *kept_tuple_lock;
}

} // namespace

TupleUpdateResult heap_delete(Relation relation, ItemPointer tid, ItemPointer ctid, TransactionId *update_xmax,
                              CommandId cid, Snapshot crosscheck, bool wait, bool *kept_tuple_lock)
{
    if (kept_tuple_lock != nullptr)
        *kept_tuple_lock = false;
    TransactionId xid = GetCurrentTransactionId();
    BlockNumber block = ItemPointerGetBlockNumber(tid);
    Buffer buffer = ReadBuffer(relation, block);
    Buffer vmbuffer = InvalidBuffer;
    Page page = BufferGetPage(buffer);

    /* The map page is pinned before the heap page is locked, never while it is. */
    if (PageIsAllVisible(page))
        visibilitymap_pin(relation, block, &vmbuffer);
    // The flag may have been set between the unlocked look above and this lock, which is why the
    // next call checks it again.
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    pin_vm_for_locked_page(relation, buffer, block, &vmbuffer);

    ItemId lp = PageGetItemId(page, ItemPointerGetOffsetNumber(tid));
    Assert(ItemIdIsNormal(lp));
    HeapTupleData tp;
    tp.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    tp.t_len = ItemIdGetLength(lp);
    tp.t_self = *tid;
    tp.t_tableOid = RelationGetRelid(relation);

    bool have_tuple_lock = false;
    // From this call on the page is locked and the row's fate is decided. Any result but
    // HeapTupleMayBeUpdated is handed to the caller with the row unchanged.
    TupleUpdateResult result =
        wait_for_updater(relation, buffer, &tp, cid, crosscheck, wait, &have_tuple_lock, "attempted to delete invisible tuple");

    if (result != HeapTupleMayBeUpdated) {
        *ctid = tp.t_data->t_ctid;
        *update_xmax = HeapTupleHeaderGetXmax(tp.t_data);
        // The successor and xmax were read just before, while the page was still locked, so they
        // belong together and the caller can use them to follow the chain.
        UnlockReleaseBuffer(buffer);
        if (have_tuple_lock && !keep_tuple_lock(result, have_tuple_lock, kept_tuple_lock))
            UnlockTuple(relation, &tp.t_self, ExclusiveLock);
        if (vmbuffer != InvalidBuffer)
            ReleaseBuffer(vmbuffer);
        return result;
    }

    // Looks for readers of this row or its page, which the page lock keeps from changing. It may
    // raise an error, so it stands before the row is touched.
    CheckForSerializableConflictIn(relation, &tp, buffer);
    CommandId stored_cid = cid;
    bool iscombo = false;
    // Works out the command id to store, which may need memory for a combined id. That could fail,
    // so it is done before the critical section.
    HeapTupleHeaderAdjustCmax(tp.t_data, &stored_cid, &iscombo);

    /* The macros rather than the guard, as in heap_update. */
    START_CRIT_SECTION();
    {
        set_prune_xid(page, xid);
        bool all_visible_cleared = false;
        if (PageIsAllVisible(page)) {
            all_visible_cleared = true;
            PageClearAllVisible(page);
            visibilitymap_clear(relation, block, vmbuffer);
        }
        stamp_old_row(tp.t_data, xid, stored_cid, iscombo);
        // Its own position marks a deleted row without a successor, which tells those who waited
        // that there is nothing to follow.
        tp.t_data->t_ctid = tp.t_self;
        MarkBufferDirty(buffer);

        if (RelationNeedsWAL(relation)) {
            xl_heap_delete xlrec{};
            xlrec.all_visible_cleared = all_visible_cleared;
            xlrec.target.node = relation->rd_node;
            xlrec.target.tid = tp.t_self;
            XLogRecordChunk rdata[2];
            // A delete logs no data from the page, but naming the page lets its image be included
            // when one is due.
            rdata[1] = chunk(nullptr, 0, buffer);
            rdata[0] = chunk(&xlrec, SizeOfHeapDelete, InvalidBuffer, &rdata[1]);
            XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_DELETE, rdata);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    END_CRIT_SECTION();
    // The page is unlocked but stays pinned, because tp still points into it for the cache message
    // and for the toaster below.
    LockBuffer(buffer, CONTENT_UNLOCK);
    if (vmbuffer != InvalidBuffer)
        ReleaseBuffer(vmbuffer);
    CacheInvalidateHeapTuple(relation, &tp, nullptr);
    // Removes the out-of-line values of the row. This writes to another table, so it waits until
    // the page lock is gone.
    if (relation->rd_rel != nullptr && relation->rd_rel->relkind == 'r' && HeapTupleHasExternal(&tp))
        toast_delete(relation, &tp);
    ReleaseBuffer(buffer);
    // Released last: those queued behind it now wake and find the row already marked with our
    // xmax, on which they wait next.
    if (have_tuple_lock)
        UnlockTuple(relation, &tp.t_self, ExclusiveLock);
    qxstat_count_heap_delete(relation);
    return HeapTupleMayBeUpdated;
}

// For callers who expect no competition, such as catalog changes. A row that someone else has
// changed is an error here and not a result to handle.
void simple_heap_delete(Relation relation, ItemPointer tid)
{
    ItemPointerData update_ctid;
    TransactionId update_xmax;
    TupleUpdateResult result = heap_delete(relation, tid, &update_ctid, &update_xmax, GetCurrentCommandId(true),
                                           InvalidSnapshot, true);
    switch (result) {
    case HeapTupleMayBeUpdated:
        break;
    // The error calls do not return, so the cases below do not run into one another.
    case HeapTupleSelfUpdated:
        elog(ERROR, "tuple already updated by self");
    case HeapTupleUpdated:
        elog(ERROR, "tuple concurrently updated");
    default:
        elog(ERROR, "unrecognized heap_delete status: %u", unsigned(result));
    }
}

// Puts a table on disk whose rows were inserted without WAL. Nothing in the log could restore them
// after a crash, so this has to be done before the transaction commits.
void heap_sync(Relation relation)
{
    // A relation that writes no WAL in the first place is not expected to survive a crash, so
    // there is nothing to make durable.
    if (!RelationNeedsWAL(relation))
        return;
    // The order matters: the pages first go from shared buffers to the operating system, and then
    // the sync forces them to disk. A sync done first would miss them.
    FlushRelationBuffers(relation);
    smgrimmedsync(RelationOpenSmgr(relation), MAIN_FORKNUM);
    // Out-of-line values live in a table of their own, which was loaded along with this one and
    // needs the same treatment.
    if (relation->rd_rel != nullptr && OidIsValid(relation->rd_rel->reltoastrelid)) {
        Relation toastrel = heap_open(relation->rd_rel->reltoastrelid, AccessShareLock);
        FlushRelationBuffers(toastrel);
        smgrimmedsync(RelationOpenSmgr(toastrel), MAIN_FORKNUM);
        heap_close(toastrel, AccessShareLock);
    }
}

/* ---------------- update ---------------- */

bool heap_tuple_attr_equals(TupleDesc tupdesc, int attrnum, HeapTuple tup1, HeapTuple tup2)
{
    /* A whole-row reference is never taken as unchanged. */
    if (attrnum == 0)
        return false;
    bool isnull1, isnull2;
    // Of the system columns, just the row's identifier and the table's are compared. The others,
    // such as xmin, differ between versions by nature and are reported as changed.
    if (attrnum < 0) {
        if (attrnum != ObjectIdAttributeNumber && attrnum != TableOidAttributeNumber)
            return false;
        Datum v1 = heap_getsysattr(tup1, attrnum, tupdesc, &isnull1);
        Datum v2 = heap_getsysattr(tup2, attrnum, tupdesc, &isnull2);
        return DatumGetObjectId(v1) == DatumGetObjectId(v2);
    }
    Datum v1 = heap_getattr(tup1, attrnum, tupdesc, &isnull1);
    Datum v2 = heap_getattr(tup2, attrnum, tupdesc, &isnull2);
    // A null in one version and a value in the other is a change; two nulls count as equal, which
    // the test below decides without looking at the values.
    if (isnull1 != isnull2)
        return false;
    if (isnull1)
        return true;
    /* Bytewise: no type's equality function runs under the page lock. */
    const FormData_qx_attribute *att = tupdesc->attrs[attrnum - 1];
    return datumIsEqual(v1, v2, att->attbyval, att->attlen);
}

bool HeapSatisfiesHOTUpdate(Relation relation, const Bitmapset *interesting_cols, HeapTuple oldtup, HeapTuple newtup)
{
    // No column is of interest, so nothing can rule out a heap-only update.
    if (interesting_cols == nullptr)
        return true;
    /* Read in place: the set may be the relation's cached one. */
    for (int w = 0; w < interesting_cols->word_count; w++) {
        // Takes the set bits from the lowest up; word &= word - 1 removes the lowest one, so
        // binary 1100 becomes 1000 and then 0. The first changed column ends the search.
        for (bitmapword word = interesting_cols->words[w]; word != 0; word &= word - 1) {
            // Bits are shifted so that system columns, whose numbers are negative, fit into the
            // set. If the constant were -8, bit 9 of word 0 would stand for column 1.
            int attrnum = w * BITS_PER_BITMAPWORD + __builtin_ctz(word) + FirstLowInvalidHeapAttributeNumber;
            if (!heap_tuple_attr_equals(RelationGetDescr(relation), attrnum, oldtup, newtup))
                return false;
        }
    }
    return true;
}

// Lets heap_update place a version that leaves its page directly on a later page. When false, it
// goes through the slower path that unlocks the old page first.
bool heap_update_fast_pages = true;
// Lets heap_update read the relation's cached set of indexed columns in place. When false, a copy
// is made for each update.
bool heap_update_cached_index_attrs = true;

namespace {

/* The old version the last heap_update replaced, unless heap-only, for the unique checks of the new entries. */
struct ReplacedVersion {
    // A row position means something just within one table, so the table's file is part of the
    // identity.
    RelFileNode node;
    ItemPointerData tid;
    TransactionId xid; /* the (sub)transaction that replaced it; invalid: none */
};
// One slot for the whole backend, overwritten by each heap_update that succeeds. It is not cleared
// when a transaction ends; the xid comparison in the function below makes old content harmless.
ReplacedVersion last_replaced{};

} // namespace

bool heap_tid_replaced_by_current_xact(Relation relation, ItemPointer tid)
{
    // All three must agree: the position, the table and the replacing transaction. The xid test
    // comes to false after the transaction or subtransaction has changed, so a leftover entry
    // cannot match by its position alone.
    return TransactionIdIsValid(last_replaced.xid) && ItemPointerEquals(&last_replaced.tid, tid) &&
           RelFileNodeEquals(last_replaced.node, relation->rd_node) &&
           last_replaced.xid == GetCurrentTransactionIdIfAny();
}

TupleUpdateResult heap_update(Relation relation, ItemPointer otid, HeapTuple newtup, ItemPointer ctid,
                              TransactionId *update_xmax, CommandId cid, Snapshot crosscheck, bool wait, int options,
                              bool *kept_tuple_lock, BulkInsertState bistate)
{
    if (kept_tuple_lock != nullptr)
        *kept_tuple_lock = false;
    /*
     * No page stays pinned from one row to the next: the page that took the
     * last new version lies ahead of the statement's own scan, and a second
     * pin of ours there keeps the scan from pruning it when it gets there, so
     * rows that pruning would have kept on that page (heap-only) moved off it
     * with new index entries instead.
     */
    (void) bistate;
    bistate = nullptr;
    // Obtained before any page is locked, like the column set below.
    TransactionId xid = GetCurrentTransactionId();
    /*
     * The indexed columns are computed before any buffer lock (that may read
     * catalogs); once the relation caches them, the cached set is read where
     * it is needed instead of copied for every row. hot_attrs_copy is the
     * copy made when the cache was empty here.
     */
    const Bitmapset *hot_attrs_cached = heap_update_cached_index_attrs ? relation->rd_indexattr : nullptr;
    // Null when the cached set is used. Then the choice further down reads the relation's field
    // again, as an invalidation may have emptied it in between.
    Bitmapset *hot_attrs_copy = hot_attrs_cached == nullptr ? RelationGetIndexAttrBitmap(relation) : nullptr;

    BlockNumber block = ItemPointerGetBlockNumber(otid);
    Buffer buffer = ReadBuffer(relation, block);
    Buffer vmbuffer = InvalidBuffer, vmbuffer_new = InvalidBuffer;
    Page page = BufferGetPage(buffer);
    if (PageIsAllVisible(page))
        visibilitymap_pin(relation, block, &vmbuffer);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);

    ItemId lp = PageGetItemId(page, ItemPointerGetOffsetNumber(otid));
    Assert(ItemIdIsNormal(lp));
    HeapTupleData oldtup;
    oldtup.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    oldtup.t_len = ItemIdGetLength(lp);
    oldtup.t_self = *otid;
    oldtup.t_tableOid = RelationGetRelid(relation);

    bool have_tuple_lock = false;
    TupleUpdateResult result;
    for (;;) {
        result = wait_for_updater(relation, buffer, &oldtup, cid, crosscheck, wait, &have_tuple_lock,
                                  "attempted to update invisible tuple");
        // Leaves the loop with the page locked and, if the page is all-visible, with its map page
        // pinned. The critical section needs that pin to clear the bit.
        if (result != HeapTupleMayBeUpdated || vmbuffer != InvalidBuffer || !PageIsAllVisible(page))
            break;
        /* The page became all-visible meanwhile: pin its map page unlocked, then decide again. */
        LockBuffer(buffer, CONTENT_UNLOCK);
        visibilitymap_pin(relation, block, &vmbuffer);
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
    }
    if (result != HeapTupleMayBeUpdated) {
        *ctid = oldtup.t_data->t_ctid;
        *update_xmax = HeapTupleHeaderGetXmax(oldtup.t_data);
        // Nothing has been changed at this point, so giving back the lock, the pins and the copied
        // set is enough.
        UnlockReleaseBuffer(buffer);
        if (have_tuple_lock && !keep_tuple_lock(result, have_tuple_lock, kept_tuple_lock))
            UnlockTuple(relation, &oldtup.t_self, ExclusiveLock);
        if (vmbuffer != InvalidBuffer)
            ReleaseBuffer(vmbuffer);
        bms_free(hot_attrs_copy);
        return result;
    }

    CheckForSerializableConflictIn(relation, &oldtup, buffer);

    /* The new version's stamping. */
    if (RelationGetRelhasoids(relation)) {
        Oid oid = HeapTupleHeaderHasOid(oldtup.t_data) ? HeapTupleGetOid(&oldtup) : InvalidOid;
        // The new version keeps the identifier of the old one: it is the same row to those who
        // refer to it.
        HeapTupleSetOid(newtup, oid);
    }
    newtup->t_data->t_infomask &= ~HEAP_XACT_MASK;
    newtup->t_data->t_infomask2 &= ~HEAP2_XACT_MASK;
    // HEAP_UPDATED tells that this version came from an update and not from an insert.
    newtup->t_data->t_infomask |= HEAP_XMAX_INVALID | HEAP_UPDATED;
    HeapTupleHeaderSetXmin(newtup->t_data, xid);
    HeapTupleHeaderSetRawCommandId(newtup->t_data, cid);
    HeapTupleHeaderSetXmax(newtup->t_data, InvalidTransactionId);
    newtup->t_tableOid = RelationGetRelid(relation);

    CommandId old_cid = cid;
    bool iscombo = false;
    // May need memory for a combined id, so it is done before a critical section begins. Both
    // places that stamp the old row use this result.
    HeapTupleHeaderAdjustCmax(oldtup.t_data, &old_cid, &iscombo);

    bool need_toast = needs_toast(relation, newtup, &oldtup, options);
    HeapTuple heaptup = newtup;
    Size newtupsize = MAXALIGN(heaptup->t_len);
    // Measured under the page lock and used for the choice of path; once the page has been
    // unlocked it is just a first guess and is measured again.
    Size pagefree = PageGetHeapFreeSpace(page);

    Buffer newbuf = InvalidBuffer;
    bool newbuf_pinned = false; /* whether newbuf, when another page, has a pin of this call's to release */
    bool already_marked = false;
    /*
     * A version that leaves the page goes where the relation's new tuples
     * go: when that page lies after this one, its lock is free at once, it
     * has room and needs no map pin, it is locked with this one held, and
     * this page is never unlocked.
     */
    if (!need_toast && newtupsize > pagefree && heap_update_fast_pages)
        newbuf = RelationGetLaterBufferForUpdate(relation, heaptup->t_len, block, bistate, &vmbuffer_new,
                                                 &newbuf_pinned);
    if (newbuf != InvalidBuffer) {
        /* Both pages are locked: the old row is stamped with the rest below. */
    } else if (need_toast || newtupsize > pagefree) {
        /*
         * The old page is unlocked while another page is found: mark the row
         * as being changed by us first, so that others wait for us. (The
         * update's critical sections are the macros, not the guard: nothing
         * in them unwinds, an error being a PANIC there, so the guard's
         * look at the unwinds in flight on entry and exit, a call into the
         * C++ runtime each, would be paid twice a row for nothing.)
         */
        START_CRIT_SECTION();
        stamp_old_row(oldtup.t_data, xid, old_cid, iscombo);
        // There is no successor yet, so the row points to itself. Somebody who looks now sees a
        // row being changed by us and waits, and does not follow an old link.
        oldtup.t_data->t_ctid = oldtup.t_self;
        END_CRIT_SECTION();
        // Keeps the final critical section from stamping a second time; it just has to add the
        // link to the new version.
        already_marked = true;
        LockBuffer(buffer, CONTENT_UNLOCK);
        /* The toaster writes other pages (and may read this one), so it runs with the page unlocked. */
        if (need_toast) {
            // May return a new, smaller tuple. From here on heaptup is what gets stored, while
            // newtup remains the caller's.
            heaptup = toast_insert_or_update(relation, newtup, &oldtup, 0);
            newtupsize = MAXALIGN(heaptup->t_len);
        }
        newbuf = InvalidBuffer;
        newbuf_pinned = true;
        // Toasting may have made the row small enough to stay: with 500 bytes free, a row of 3000
        // that shrinks to 400 gets another chance on its old page.
        if (newtupsize <= pagefree) {
            LockBuffer(buffer, CONTENT_EXCLUSIVE);
            // Others may have used the space while the page was unlocked, so it is measured again
            // under the lock before the page is chosen.
            if (newtupsize <= PageGetHeapFreeSpace(page))
                newbuf = buffer;
            else
                LockBuffer(buffer, CONTENT_UNLOCK);
        }
        // The old buffer is passed along so that both pages can be locked in an agreed order; two
        // updates moving rows in opposite directions could otherwise block each other.
        if (newbuf == InvalidBuffer)
            newbuf = RelationGetBufferForTuple(relation, heaptup->t_len, buffer, 0, bistate, &vmbuffer_new, &vmbuffer);
    } else {
        newbuf = buffer;
    }

    CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

    bool use_hot_update = false;
    if (newbuf == buffer) {
        /*
         * A cache emptied meanwhile (an invalidation taken while waiting or
         * toasting) cannot be rebuilt under the lock: then the update is not
         * heap-only, which is always safe. A set cached anew is current.
         */
        const Bitmapset *hot_attrs = hot_attrs_cached == nullptr ? hot_attrs_copy : relation->rd_indexattr;
        // A null set means two things. As the fresh copy it means no indexed columns, and
        // HeapSatisfiesHOTUpdate answers true. As a cache emptied in the meantime it means
        // unknown, and the update stays an ordinary one.
        if (hot_attrs_cached == nullptr || hot_attrs != nullptr)
            use_hot_update = HeapSatisfiesHOTUpdate(relation, hot_attrs, &oldtup, heaptup);
    } else {
        /* Pruning should look at a page that could not take an update. */
        PageSetFull(page);
    }

    bool all_visible_cleared = false, all_visible_cleared_new = false;
    START_CRIT_SECTION();
    {
        // The old version is garbage once this transaction commits; the hint lets a later visitor
        // know from when pruning may pay off.
        set_prune_xid(page, xid);
        if (!already_marked)
            stamp_old_row(oldtup.t_data, xid, old_cid, iscombo);
        // The two flags go together: the old version says that its successor is on this page
        // without index entries, and the new one says that it has none. If this update is not
        // heap-only, both are cleared, since the tuple may bring the flag along.
        if (use_hot_update) {
            oldtup.t_data->t_infomask2 |= HEAP_HOT_UPDATED;
            heaptup->t_data->t_infomask2 |= HEAP_ONLY_TUPLE;
        } else {
            oldtup.t_data->t_infomask2 &= ~HEAP_HOT_UPDATED;
            heaptup->t_data->t_infomask2 &= ~HEAP_ONLY_TUPLE;
        }
        // The flags above must be final by now because the tuple is copied onto the page here.
        // This also sets its t_self, which the old version's link takes over next.
        RelationPutHeapTuple(relation, newbuf, heaptup);
        oldtup.t_data->t_ctid = heaptup->t_self;

        if (PageIsAllVisible(page)) {
            all_visible_cleared = true;
            PageClearAllVisible(page);
            visibilitymap_clear(relation, block, vmbuffer);
        }
        Page newpage = BufferGetPage(newbuf);
        // The new page has its own flag and map bit. When both versions share a page, the block
        // above has already dealt with it.
        if (newbuf != buffer && PageIsAllVisible(newpage)) {
            all_visible_cleared_new = true;
            PageClearAllVisible(newpage);
            visibilitymap_clear(relation, BufferGetBlockNumber(newbuf), vmbuffer_new);
        }
        if (newbuf != buffer)
            MarkBufferDirty(newbuf);
        MarkBufferDirty(buffer);

        if (RelationNeedsWAL(relation)) {
            // One record covers both versions, so replay cannot end up with the old row marked and
            // the new one missing.
            XLogRecPtr recptr = log_heap_update(relation, buffer, oldtup.t_self, newbuf, heaptup, all_visible_cleared,
                                                all_visible_cleared_new);
            if (newbuf != buffer) {
                PageSetLSN(newpage, recptr);
                PageSetTLI(newpage, uint16(ThisTimeLineID));
            }
            // Both pages get the same LSN, as one record describes them both.
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    END_CRIT_SECTION();

    if (newbuf != buffer)
        LockBuffer(newbuf, CONTENT_UNLOCK);
    LockBuffer(buffer, CONTENT_UNLOCK);
    /* The old row is read from the still-pinned page. */
    CacheInvalidateHeapTuple(relation, &oldtup, heaptup);
    // The fast path may return a page on which this call holds no extra pin; releasing it here
    // would take away somebody else's.
    if (newbuf != buffer && newbuf_pinned)
        ReleaseBuffer(newbuf);
    // The last use of oldtup's data was the cache message above; from here on just its copied
    // position is used.
    ReleaseBuffer(buffer);
    if (vmbuffer_new != InvalidBuffer)
        ReleaseBuffer(vmbuffer_new);
    if (vmbuffer != InvalidBuffer)
        ReleaseBuffer(vmbuffer);
    if (have_tuple_lock)
        UnlockTuple(relation, &oldtup.t_self, ExclusiveLock);
    qxstat_count_heap_update(relation, use_hot_update);
    /*
     * Only a version whose successor got entries of its own ends its chain
     * there: after a heap-only update the old version's entries lead on to
     * the live new one, so the unique check must look at them.
     */
    last_replaced = use_hot_update ? ReplacedVersion{} : ReplacedVersion{relation->rd_node, oldtup.t_self, xid};

    /* The caller's tuple tells where the new version went and whether indexes need it. */
    if (heaptup != newtup) {
        // The caller needs the position for index entries, and the toasted copy is about to go.
        newtup->t_self = heaptup->t_self;
        heap_freetuple(heaptup);
    }
    // heaptup may have been a copy, so the flag is repeated on the caller's tuple. It tells the
    // caller whether the new version needs index entries.
    if (use_hot_update)
        newtup->t_data->t_infomask2 |= HEAP_ONLY_TUPLE;
    else
        newtup->t_data->t_infomask2 &= ~HEAP_ONLY_TUPLE;
    bms_free(hot_attrs_copy);
    return HeapTupleMayBeUpdated;
}

// For callers who expect no competition: like simple_heap_delete, it waits for a running holder
// and turns every outcome but success into an error.
void simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup, int options)
{
    ItemPointerData update_ctid;
    TransactionId update_xmax;
    TupleUpdateResult result = heap_update(relation, otid, tup, &update_ctid, &update_xmax,
                                           GetCurrentCommandId(true), InvalidSnapshot, true, options);
    switch (result) {
    case HeapTupleMayBeUpdated:
        break;
    case HeapTupleSelfUpdated:
        elog(ERROR, "tuple already updated by self");
    case HeapTupleUpdated:
        elog(ERROR, "tuple concurrently updated");
    default:
        elog(ERROR, "unrecognized heap_update status: %u", unsigned(result));
    }
}

/* ---------------- row locks ---------------- */

namespace {

// Common error for the three places that may not wait: the tuple lock, a multixact and a single
// transaction.
[[noreturn]] void row_lock_not_available(Relation relation, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                errmsg("could not obtain lock on row in relation \"%s\"", RelationGetRelationName(relation))));
}

} // namespace

// Reads the page and leaves the work to the pinned variant. The pin stays with the caller in
// *buffer after a normal return, whatever the result, because the tuple points into that page.
TupleUpdateResult heap_lock_tuple(Relation relation, HeapTuple tuple, Buffer *buffer, ItemPointer ctid,
                                  TransactionId *update_xmax, CommandId cid, LockTupleMode mode, bool nowait,
                                  bool *kept_tuple_lock)
{
    *buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&tuple->t_self));
    return heap_lock_tuple_pinned(relation, tuple, buffer, ctid, update_xmax, cid, mode, nowait, kept_tuple_lock);
}

// Locks a row by writing the locker into its xmax. It first decides, waiting if need be, whether
// the row can be locked; then it works out the new xmax and flags; then it stores and logs them. A
// normal return leaves the page unlocked and still pinned.
TupleUpdateResult heap_lock_tuple_pinned(Relation relation, HeapTuple tuple, Buffer *buffer, ItemPointer ctid,
                                         TransactionId *update_xmax, CommandId cid, LockTupleMode mode, bool nowait,
                                         bool *kept_tuple_lock, const char *routine)
{
    ItemPointer tid = &tuple->t_self;
    Assert(BufferGetBlockNumber(*buffer) == ItemPointerGetBlockNumber(tid));
    LockMode tuple_lock_type = heap_tuple_lock_mode(mode);
    if (kept_tuple_lock != nullptr)
        *kept_tuple_lock = false;

    LockBuffer(*buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(*buffer);
    ItemId lp = PageGetItemId(page, ItemPointerGetOffsetNumber(tid));
    Assert(ItemIdIsNormal(lp));
    // The tuple is filled in again from the page, so the caller has to supply just the position.
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    tuple->t_len = ItemIdGetLength(lp);
    tuple->t_tableOid = RelationGetRelid(relation);

    bool have_tuple_lock = false;
    TupleUpdateResult result;
    for (;;) {
        result = TupleUpdateResult(HeapTupleSatisfiesUpdate(tuple->t_data, cid, *buffer));
        if (result == HeapTupleInvisible) {
            UnlockReleaseBuffer(*buffer);
            elog_as(routine, ERROR, "attempted to lock invisible tuple");
        }
        if (result != HeapTupleBeingUpdated)
            break;

        // Both values are copied under the page lock. They decide whom to wait for, and are
        // compared with the row again after the wait.
        TransactionId xwait = HeapTupleHeaderGetXmax(tuple->t_data);
        uint16 infomask = tuple->t_data->t_infomask;
        LockBuffer(*buffer, CONTENT_UNLOCK);

        /* Our own share lock through a multixact is already held. */
        if (mode == LockTupleShared && (infomask & HEAP_XMAX_IS_MULTI) && MultiXactIdIsCurrent(MultiXactId(xwait))) {
            Assert(infomask & HEAP_XMAX_SHARED_LOCK);
            // An earlier round may have taken the tuple lock before this was noticed, so it has to
            // be given back on this exit too.
            if (have_tuple_lock)
                UnlockTuple(relation, tid, tuple_lock_type);
            return HeapTupleMayBeUpdated;
        }
        if (!have_tuple_lock) {
            // With nowait no step may block, so each of the waits below has a conditional form.
            // The first one that would have to wait ends in the error.
            if (nowait) {
                if (!ConditionalLockTuple(relation, tid, tuple_lock_type))
                    row_lock_not_available(relation, routine);
            } else {
                LockTuple(relation, tid, tuple_lock_type);
            }
            // Kept across rounds of the loop, so that a waiter who has to look again does not go
            // to the back of the queue.
            have_tuple_lock = true;
        }

        if (mode == LockTupleShared && (infomask & HEAP_XMAX_SHARED_LOCK)) {
            /* Sharers do not wait for sharers; a changed set of them does not matter. */
            LockBuffer(*buffer, CONTENT_EXCLUSIVE);
            // The page was unlocked, and the sharers may have gone or an updater may have come. If
            // the row is no longer share-locked, the decision starts over.
            if (!(tuple->t_data->t_infomask & HEAP_XMAX_SHARED_LOCK))
                continue;
        } else if (infomask & HEAP_XMAX_IS_MULTI) {
            if (nowait) {
                if (!ConditionalMultiXactIdWait(MultiXactId(xwait)))
                    row_lock_not_available(relation, routine);
            } else {
                MultiXactIdWait(MultiXactId(xwait));
            }
            LockBuffer(*buffer, CONTENT_EXCLUSIVE);
            // Continue if this is still the multixact that was waited for. Another number, or an
            // ordinary xmax, means the row has changed hands.
            if (!(tuple->t_data->t_infomask & HEAP_XMAX_IS_MULTI) || HeapTupleHeaderGetXmax(tuple->t_data) != xwait)
                continue;
        } else {
            if (nowait) {
                if (!ConditionalXactLockTableWait(xwait))
                    row_lock_not_available(relation, routine);
            } else {
                XactLockTableWait(xwait);
            }
            LockBuffer(*buffer, CONTENT_EXCLUSIVE);
            if ((tuple->t_data->t_infomask & HEAP_XMAX_IS_MULTI) || HeapTupleHeaderGetXmax(tuple->t_data) != xwait)
                continue;
            // The holder has ended. Its outcome is written into the flags, and the test below
            // reads them to tell an aborted updater from a committed one.
            UpdateXmaxHintBits(tuple->t_data, *buffer, xwait);
        }
        // An invalid xmax or a mere lock leaves the row as it is and free for us; otherwise a
        // committed update or delete has come first.
        result = (tuple->t_data->t_infomask & (HEAP_XMAX_INVALID | HEAP_IS_LOCKED)) ? HeapTupleMayBeUpdated
                                                                                     : HeapTupleUpdated;
        break;
    }

    if (result != HeapTupleMayBeUpdated) {
        *ctid = tuple->t_data->t_ctid;
        *update_xmax = HeapTupleHeaderGetXmax(tuple->t_data);
        // The page lock is dropped after the successor and xmax have been read, so that the two
        // belong to the same state of the row.
        LockBuffer(*buffer, CONTENT_UNLOCK);
        if (have_tuple_lock && !keep_tuple_lock(result, have_tuple_lock, kept_tuple_lock))
            UnlockTuple(relation, tid, tuple_lock_type);
        return result;
    }

    /* Already held by us, as strongly as asked: nothing to change (an exclusive lock is never weakened). */
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple->t_data);
    uint16 old_infomask = tuple->t_data->t_infomask;
    // The first test makes sure that xmax is a plain id with an open outcome. Asking for a share
    // is satisfied by either kind of lock, asking for an exclusive one just by an exclusive one,
    // so a share held by us is upgraded below.
    if (!(old_infomask & (HEAP_XMAX_INVALID | HEAP_XMAX_COMMITTED | HEAP_XMAX_IS_MULTI)) &&
        (mode == LockTupleShared ? (old_infomask & HEAP_IS_LOCKED) : (old_infomask & HEAP_XMAX_EXCL_LOCK)) &&
        TransactionIdIsCurrentTransactionId(xmax)) {
        LockBuffer(*buffer, CONTENT_UNLOCK);
        if (have_tuple_lock)
            UnlockTuple(relation, tid, tuple_lock_type);
        return HeapTupleMayBeUpdated;
    }

    /* The new state is computed before the row changes: a multixact error leaves it as it was. */
    uint16 new_infomask =
        old_infomask & ~(HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI | HEAP_IS_LOCKED | HEAP_MOVED);
    TransactionId xid = GetCurrentTransactionId();
    TransactionId new_xmax = xid;
    if (mode == LockTupleShared) {
        // Announces, before this transaction enters a multixact, that it may be a member of one,
        // so that multixacts it still needs are not discarded as too old.
        MultiXactIdSetOldestMember();
        new_infomask |= HEAP_XMAX_SHARED_LOCK;
        // Just a holder whose outcome is open has to be kept. With an invalid or committed-flagged
        // xmax, our id alone replaces it.
        if (!(old_infomask & (HEAP_XMAX_INVALID | HEAP_XMAX_COMMITTED))) {
            if (old_infomask & HEAP_XMAX_IS_MULTI) {
                new_xmax = MultiXactIdExpand(MultiXactId(xmax), xid);
                new_infomask |= HEAP_XMAX_IS_MULTI;
            } else if (TransactionIdIsInProgress(xmax)) {
                // Two sharers do not fit into one field, so a multixact stands for both. If 700
                // still holds a share and we are 705, xmax becomes a new multixact of 700 and 705;
                // if 700 has just ended, xmax is simply 705.
                new_xmax = MultiXactIdCreate(xmax, xid);
                new_infomask |= HEAP_XMAX_IS_MULTI;
            }
            /* A holder that has just ended is dropped. */
        }
    } else {
        new_infomask |= HEAP_XMAX_EXCL_LOCK;
    }

    {
        CritSectionGuard crit;
        // All flags change in one assignment to the value computed above. xmax must change in the
        // same critical section, since the multixact flag decides how it is read.
        tuple->t_data->t_infomask = new_infomask;
        tuple->t_data->t_infomask2 &= ~HEAP_HOT_UPDATED;
        HeapTupleHeaderSetXmax(tuple->t_data, new_xmax);
        // A locked row has no successor. A link left by an aborted update would otherwise lead
        // chain walkers to a dead version.
        tuple->t_data->t_ctid = *tid;
        MarkBufferDirty(*buffer);

        if (RelationNeedsWAL(relation)) {
            xl_heap_lock xlrec{};
            xlrec.target.node = relation->rd_node;
            xlrec.target.tid = tuple->t_self;
            // The value actually stored, which may be a multixact; replay copies it and cannot
            // derive it from the record's own transaction id.
            xlrec.locking_xid = new_xmax;
            xlrec.xid_is_mxact = (new_infomask & HEAP_XMAX_IS_MULTI) != 0;
            xlrec.shared_lock = mode == LockTupleShared;
            XLogRecordChunk rdata[2];
            rdata[1] = chunk(nullptr, 0, *buffer);
            rdata[0] = chunk(&xlrec, SizeOfHeapLock, InvalidBuffer, &rdata[1]);
            XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_LOCK, rdata);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    LockBuffer(*buffer, CONTENT_UNLOCK);
    // The tuple lock just settled the order among the waiters. From now on the row's xmax shows
    // who holds it, so the heavier lock is not kept.
    if (have_tuple_lock)
        UnlockTuple(relation, tid, tuple_lock_type);
    return HeapTupleMayBeUpdated;
}

// Overwrites a row's data where it lies, without a new version. The change is not tied to the
// transaction: others can see it at once, and an abort does not undo it. It suits values that are
// right regardless of who commits.
void heap_inplace_update(Relation relation, HeapTuple tuple)
{
    Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&tuple->t_self));
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);

    OffsetNumber offnum = ItemPointerGetOffsetNumber(&tuple->t_self);
    // The position is tested before the line pointer is used, and the offset before that. These
    // errors are raised ahead of the critical section, where they would stop the server.
    if (offnum < FirstOffsetNumber || PageGetMaxOffsetNumber(page) < offnum ||
        !ItemIdIsNormal(PageGetItemId(page, offnum)))
        elog(ERROR, "heap_inplace_update: invalid lp");
    ItemId lp = PageGetItemId(page, offnum);
    auto *htup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    uint32 oldlen = ItemIdGetLength(lp) - htup->t_hoff;
    uint32 newlen = tuple->t_len - tuple->t_data->t_hoff;
    // Both lengths and both header sizes must match, because just the bytes after the header are
    // copied. A row with an added null bitmap, for example, could have a longer header and would
    // not fit.
    if (oldlen != newlen || htup->t_hoff != tuple->t_data->t_hoff)
        elog(ERROR, "heap_inplace_update: wrong tuple length");

    {
        CritSectionGuard crit;
        // The header on the page stays as it is, so transaction fields that others set in the
        // meantime are not overwritten by the caller's older copy.
        memcpy(reinterpret_cast<char *>(htup) + htup->t_hoff,
               reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff, newlen);
        MarkBufferDirty(buffer);
        if (RelationNeedsWAL(relation)) {
            xl_heap_inplace xlrec{};
            xlrec.target.node = relation->rd_node;
            xlrec.target.tid = tuple->t_self;
            XLogRecordChunk rdata[2];
            // Points into the page after the copy, so the record holds the bytes now stored there.
            // Its length is what heap_xlog_inplace checks against the row.
            rdata[1] = chunk(reinterpret_cast<char *>(htup) + htup->t_hoff, newlen, buffer);
            rdata[0] = chunk(&xlrec, SizeOfHeapInplace, InvalidBuffer, &rdata[1]);
            XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_INPLACE, rdata);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    UnlockReleaseBuffer(buffer);
    // The row kept its position and its xmin, so cached copies cannot notice the change by
    // themselves; they are told to reload it.
    CacheInvalidateHeapTuple(relation, tuple, nullptr);
}
