/*
 * Replay of B-tree WAL records, their descriptions, and the completion at
 * the end of recovery of the page splits and deletions a crash left half done.
 */
#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/heapam_xlog.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/procarray.h"
#include "storage/standby.h"

#include <cstring>
#include <vector>

namespace {

/* A split waiting for its downlink, or a half-dead page waiting for its own deletion. */
struct bt_incomplete_action {
    RelFileNode node;
    // Decides which block fields hold data: leftblk, rightblk and is_root when true, delblk when
    // false. The unused ones stay zero, because both log functions start from an empty value.
    bool is_split;
    bool is_root;          /* splits: the root was split */
    BlockNumber leftblk;   /* splits */
    BlockNumber rightblk;  /* splits */
    BlockNumber delblk;    /* deletions */
};
// RelFileNode takes 12 bytes, the two flags 2, padding 2 and the three block numbers 12, which
// gives 28. A new field must change this number too.
static_assert(sizeof(bt_incomplete_action) == 28);

/* Lives only in the replaying process, from btree_xlog_startup to btree_xlog_cleanup. */
std::vector<bt_incomplete_action> incomplete_actions;

// Returns a pointer into the record itself, just past the fixed header, so the result lives as
// long as the record does. It need not be aligned for the structs stored there.
char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

// Copies sizeof(T) bytes out instead of casting the pointer, since the body may be unaligned. T
// must be a plain struct with at least that many bytes logged.
template <typename T> T read_record(const char *p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

// Ends a page change. The caller holds the pin and the exclusive lock, and must not touch the page
// afterwards because both are given up here.
void stamp_and_release(Buffer buffer, XLogRecPtr lsn)
{
    Page page = BufferGetPage(buffer);
    // The page now carries the record's own position, so replaying the same record again finds the
    // page up to date in page_to_change and skips it.
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
    // The buffer is marked dirty while still locked, so the change and its log position become
    // visible together.
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

} // namespace

// Called at the end of a split's replay. The entry stays until forget_matching_split sees the
// downlink to rightblk, or until btree_xlog_cleanup writes that downlink itself.
void log_incomplete_split(RelFileNode node, BlockNumber leftblk, BlockNumber rightblk, bool is_root)
{
    bt_incomplete_action action{};
    action.node = node;
    action.is_split = true;
    action.is_root = is_root;
    action.leftblk = leftblk;
    action.rightblk = rightblk;
    incomplete_actions.push_back(action);
}

// A split is recognised by its right half, the block the new downlink points to. If nothing
// matches, the list stays as it is.
void forget_matching_split(RelFileNode node, BlockNumber downlink, bool is_root)
{
    for (auto it = incomplete_actions.begin(); it != incomplete_actions.end(); ++it) {
        if (it->is_split && RelFileNodeEquals(node, it->node) && downlink == it->rightblk) {
            // A differing is_root is just reported. The node and block already identify the split,
            // so the entry is dropped all the same.
            if (is_root != it->is_root)
                elog(LOG, "forget_matching_split: fishy is_root data (expected %d, got %d)", int(it->is_root),
                     int(is_root));
            // Erasing invalidates the iterator, so the function has to return at once. At most one
            // entry goes per call.
            incomplete_actions.erase(it);
            return;
        }
    }
}

// delblk is a parent page that replay has marked half-dead. It stays listed until a deletion
// record names it as the dead page.
void log_incomplete_deletion(RelFileNode node, BlockNumber delblk)
{
    bt_incomplete_action action{};
    action.node = node;
    action.is_split = false;
    action.delblk = delblk;
    incomplete_actions.push_back(action);
}

// Called for the dead page of each replayed deletion. An ordinary page was not listed, so finding
// no match is the normal case there.
void forget_matching_deletion(RelFileNode node, BlockNumber delblk)
{
    for (auto it = incomplete_actions.begin(); it != incomplete_actions.end(); ++it) {
        if (!it->is_split && RelFileNodeEquals(node, it->node) && delblk == it->delblk) {
            incomplete_actions.erase(it);
            return;
        }
    }
}

// Fills a page that the caller has just initialised from the packed tuples in from[0..len). With
// len 0 the page stays empty.
void _bt_restore_page(Page page, char *from, int len)
{
    char *end = from + len;
    while (from < end) {
        /* The header may be unaligned within the record. */
        IndexTupleData itupdata;
        memcpy(&itupdata, from, sizeof(IndexTupleData));
        // The items are packed at aligned sizes, so the step must be rounded as well. With 8-byte
        // alignment a tuple of 20 bytes takes up 24, and the next header starts 24 bytes on.
        Size itemsz = MAXALIGN(IndexTupleSize(&itupdata));
        /* The area holds the highest item number first: adding each at 1 restores the order. */
        if (itemsz == 0 || from + itemsz > end ||
            PageAddItem(page, from, itemsz, FirstOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(PANIC, "_bt_restore_page: cannot add item to page");
        // If the area holds items 3, 2, 1, the page goes from [3] to [2,3] to [1,2,3], since an
        // insertion at the first offset shifts the others up.
        from += itemsz;
    }
}

// Rewrites the meta page in full from the given values, without comparing log positions. Later
// records that move the root rewrite it again, so replay still ends with the newest values.
void _bt_restore_meta(RelFileNode rnode, XLogRecPtr lsn, BlockNumber root, uint32 level, BlockNumber fastroot,
                      uint32 fastlevel)
{
    Buffer metabuf = XLogReadBuffer(rnode, BTREE_METAPAGE, true);
    Assert(BufferIsValid(metabuf));
    Page metapg = BufferGetPage(metabuf);

    // Initialising sets the true root and its level. The fast root may lie lower in the tree, so
    // the two fields below are set separately.
    _bt_initmetapage(metapg, root, level);
    BTMetaPage md = BTPageGetMeta(metapg);
    md->btm_fastroot = fastroot;
    md->btm_fastlevel = fastlevel;

    stamp_and_release(metabuf, lsn);
}

namespace {

// Replays the creation of a root, either for an empty tree, where no items follow the fixed part,
// or above a root that was split.
void btree_xlog_newroot(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    auto xlrec = read_record<xl_btree_newroot>(body);

    /* The root and the meta page are rewritten whole, so the log position test is not needed. */
    Buffer buffer = XLogReadBuffer(xlrec.node, xlrec.rootblk, true);
    Assert(BufferIsValid(buffer));
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BufferGetPageSize(buffer));
    BTPageOpaque pageop = BTPageGetOpaque(page);
    pageop->btpo_flags = BTP_ROOT;
    pageop->btpo_prev = pageop->btpo_next = P_NONE;
    // A root at level 0 is also a leaf and ends up with both flags. At level 1 or above it has
    // BTP_ROOT alone.
    pageop->btpo.level = xlrec.level;
    if (xlrec.level == 0)
        pageop->btpo_flags |= BTP_LEAF;
    pageop->btpo_cycleid = 0;

    // Stays P_NONE when the record carries no items. In that case there is no split to complete at
    // the end.
    BlockNumber downlink = P_NONE;
    if (record->xl_len > SizeOfBtreeNewroot) {
        _bt_restore_page(page, body + SizeOfBtreeNewroot, int(record->xl_len - SizeOfBtreeNewroot));
        /* A root over a split: item 2 points to the split's right half. */
        if (PageGetMaxOffsetNumber(page) >= P_FIRSTKEY) {
            IndexTupleData itup;
            memcpy(&itup, PageGetItem(page, PageGetItemId(page, P_FIRSTKEY)), sizeof(itup));
            downlink = ItemPointerGetBlockNumber(&itup.t_tid);
            Assert(ItemPointerGetOffsetNumber(&itup.t_tid) == P_HIKEY);
        }
    }
    // The downlink was copied out above, so the page can be released before the meta page is
    // locked.
    stamp_and_release(buffer, lsn);

    _bt_restore_meta(xlrec.node, lsn, xlrec.rootblk, xlrec.level, xlrec.rootblk, xlrec.level);

    if (downlink != P_NONE)
        forget_matching_split(xlrec.node, downlink, true);
}

// The numbering depends on the record type. Block 0 is the target of an insertion, the left half
// of a split or the parent in a page deletion. A page with an image was already restored by
// btree_redo, so its step must be skipped.
bool has_image(XLogRecordHeader *record, int block)
{
    return (record->xl_info & XLR_SET_BKP_BLOCK(block)) != 0;
}

/* The page of a step, exclusively locked, when it exists and the record is newer than it; else InvalidBuffer. */
Buffer page_to_change(RelFileNode node, BlockNumber blkno, XLogRecPtr lsn)
{
    Buffer buffer = XLogReadBuffer(node, blkno, false);
    if (!BufferIsValid(buffer))
        return InvalidBuffer;
    // With a record at position 500, a page at 500 or later already holds the change and is
    // released untouched, while a page at 480 is returned for changing. Applying the change twice
    // would add or delete items twice.
    if (XLByteLE(lsn, PageGetLSN(BufferGetPage(buffer)))) {
        UnlockReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    return buffer;
}

// The space a tuple takes up in the record, which is also how far the read position must move past
// it. The header is copied because p may be unaligned.
Size logged_tuple_size(const char *p)
{
    IndexTupleData itup;
    memcpy(&itup, p, sizeof(itup));
    return MAXALIGN(IndexTupleSize(&itup));
}

// After the fixed part come the downlink's block number (not on a leaf), the meta data (if ismeta)
// and the tuple, in that order. Whatever length is left after the first two is the tuple's size.
void btree_xlog_insert(bool isleaf, bool ismeta, XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    xl_btree_insert xlrec;
    // Copies the logged length, not sizeof, because the payload begins right there and the struct
    // may have padding at its end.
    memcpy(&xlrec, body, SizeOfBtreeInsert);
    char *datapos = body + SizeOfBtreeInsert;
    int datalen = int(record->xl_len - SizeOfBtreeInsert);
    BlockNumber downlink = P_NONE;
    xl_btree_metadata md{};
    if (!isleaf) {
        // The block number is needed even when the page comes as an image, since the split it
        // completes must still be forgotten.
        memcpy(&downlink, datapos, sizeof(BlockNumber));
        datapos += sizeof(BlockNumber);
        datalen -= int(sizeof(BlockNumber));
    }
    if (ismeta) {
        memcpy(&md, datapos, sizeof(xl_btree_metadata));
        datapos += sizeof(xl_btree_metadata);
        datalen -= int(sizeof(xl_btree_metadata));
    }

    // The tuple goes back to the offset it had when logged. That is right only if the page is in
    // the state just before this record, which the position test in page_to_change ensures.
    if (!has_image(record, 0)) {
        Buffer buffer = page_to_change(xlrec.target.node, ItemPointerGetBlockNumber(&xlrec.target.tid), lsn);
        if (BufferIsValid(buffer)) {
            if (PageAddItem(BufferGetPage(buffer), datapos, Size(datalen), ItemPointerGetOffsetNumber(&xlrec.target.tid),
                            false, false) == InvalidOffsetNumber)
                elog(PANIC, "btree_insert_redo: failed to add item");
            stamp_and_release(buffer, lsn);
        }
    }

    /* The meta page is rewritten even when the target page came as an image. */
    if (ismeta)
        _bt_restore_meta(xlrec.target.node, lsn, md.root, md.level, md.fastroot, md.fastlevel);
    /* A downlink completes the split whose right half it points to. */
    if (!isleaf)
        forget_matching_split(xlrec.target.node, downlink, false);
}

// The payload holds, in order: above the leaf level, the downlink block and the left page's high
// key; if onleft, the new item's offset and the new item; then the right page's items. The high
// key and the new item are absent when the left page has an image. Each test here must match what
// was logged, or everything after it is read from the wrong place.
void btree_xlog_split(bool onleft, bool isroot, XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    xl_btree_split xlrec;
    memcpy(&xlrec, body, SizeOfBtreeSplit);
    char *datapos = body + SizeOfBtreeSplit;
    int datalen = int(record->xl_len - SizeOfBtreeSplit);
    bool left_image = has_image(record, 0);

    OffsetNumber newitemoff = InvalidOffsetNumber;
    char *newitem = nullptr;
    Size newitemsz = 0;
    char *left_hikey = nullptr;
    Size left_hikeysz = 0;

    if (xlrec.level > 0) {
        BlockIdData downlink;
        memcpy(&downlink, datapos, sizeof(BlockIdData));
        datapos += sizeof(BlockIdData);
        datalen -= int(sizeof(BlockIdData));
        /* This split's new item is the downlink of a split one level down. */
        forget_matching_split(xlrec.node, BlockIdGetBlockNumber(&downlink), false);
        if (!left_image) {
            left_hikey = datapos;
            left_hikeysz = logged_tuple_size(datapos);
            datapos += left_hikeysz;
            datalen -= int(left_hikeysz);
        }
    }
    if (onleft) {
        // The offset is logged even when the left page has an image, so it must be stepped over
        // before the right page's items can be read.
        memcpy(&newitemoff, datapos, sizeof(OffsetNumber));
        datapos += sizeof(OffsetNumber);
        datalen -= int(sizeof(OffsetNumber));
        if (!left_image) {
            newitem = datapos;
            newitemsz = logged_tuple_size(datapos);
            datapos += newitemsz;
            datalen -= int(newitemsz);
        }
    }

    /* The right page is rebuilt whole from its logged items. */
    Buffer rbuf = XLogReadBuffer(xlrec.node, xlrec.rightsib, true);
    Assert(BufferIsValid(rbuf));
    Page rpage = BufferGetPage(rbuf);
    _bt_pageinit(rpage, BufferGetPageSize(rbuf));
    BTPageOpaque ropaque = BTPageGetOpaque(rpage);
    // The new page is linked between the left half and the old right neighbour. An rnext of P_NONE
    // makes it the rightmost page, which also decides below whether its first data item is item 1
    // or item 2.
    ropaque->btpo_prev = xlrec.leftsib;
    ropaque->btpo_next = xlrec.rnext;
    ropaque->btpo.level = xlrec.level;
    ropaque->btpo_flags = xlrec.level == 0 ? BTP_LEAF : 0;
    ropaque->btpo_cycleid = 0;
    _bt_restore_page(rpage, datapos, datalen);

    /* On a leaf the left page's new high key is the right page's first data item. */
    if (xlrec.level == 0) {
        ItemId hiItemId = PageGetItemId(rpage, P_FIRSTDATAKEY(ropaque));
        // This points into the right page's buffer, not to a copy. That is why rbuf stays locked
        // until the left page has taken its high key.
        left_hikey = PageGetItem(rpage, hiItemId);
        left_hikeysz = ItemIdGetLength(hiItemId);
    }

    if (!left_image) {
        Buffer lbuf = page_to_change(xlrec.node, xlrec.leftsib, lsn);
        if (BufferIsValid(lbuf)) {
            Page lpage = BufferGetPage(lbuf);
            BTPageOpaque lopaque = BTPageGetOpaque(lpage);
            OffsetNumber deletable[MaxOffsetNumber];
            int ndeletable = 0;
            // Here btpo_next is still the old link, so this asks whether the page had a high key
            // before the split. The link must not be updated before this test.
            if (!P_RIGHTMOST(lopaque)) {
                deletable[ndeletable++] = P_HIKEY;
                /* Deleting the old high key moves the new item's place down by one. */
                newitemoff = OffsetNumberPrev(newitemoff);
            }
            OffsetNumber maxoff = PageGetMaxOffsetNumber(lpage);
            // The offsets are gathered in ascending order, as PageIndexMultiDelete needs them.
            // With 10 items, an old high key and firstright 6, the list is 1, 6, 7, 8, 9, 10.
            for (OffsetNumber off = xlrec.firstright; off <= maxoff; off = OffsetNumberNext(off))
                deletable[ndeletable++] = off;
            // Everything is deleted before anything is added, so that the freed space is there for
            // the new item and the high key.
            if (ndeletable > 0)
                PageIndexMultiDelete(lpage, deletable, ndeletable);

            // The new item goes in while the page has no high key, which is the numbering
            // newitemoff now follows. In a page with an old high key, a logged offset of 4 becomes
            // 3 here, and adding the new high key at 1 moves the item back to 4.
            if (onleft && PageAddItem(lpage, newitem, newitemsz, newitemoff, false, false) == InvalidOffsetNumber)
                elog(PANIC, "failed to add new item to left page after split");
            if (PageAddItem(lpage, left_hikey, left_hikeysz, P_HIKEY, false, false) == InvalidOffsetNumber)
                elog(PANIC, "failed to add high key to left page after split");

            // Plain assignment also drops any other flag the page had, such as the root flag when
            // a root was split.
            lopaque->btpo_flags = xlrec.level == 0 ? BTP_LEAF : 0;
            lopaque->btpo_next = xlrec.rightsib;
            lopaque->btpo_cycleid = 0;
            stamp_and_release(lbuf, lsn);
        }
    }
    stamp_and_release(rbuf, lsn);

    // The old right neighbour must point back to the new page instead of the left half. There is
    // no such neighbour if the split page was the rightmost one.
    if (xlrec.rnext != P_NONE && !has_image(record, 1)) {
        Buffer buffer = page_to_change(xlrec.node, xlrec.rnext, lsn);
        if (BufferIsValid(buffer)) {
            BTPageGetOpaque(BufferGetPage(buffer))->btpo_prev = xlrec.rightsib;
            stamp_and_release(buffer, lsn);
        }
    }

    /* Until the downlink's record comes, the split is unfinished. */
    log_incomplete_split(xlrec.node, xlrec.leftsib, xlrec.rightsib, isroot);
}

/*
 * The newest deleting transaction among the heap rows the deleted entries
 * point to: queries of a hot standby that may still see them are cancelled.
 */
TransactionId btree_xlog_delete_get_latestRemovedXid(const xl_btree_delete &xlrec, const OffsetNumber *unused)
{
    // With no backend connected to any database there is no query to cancel, so the heap pages
    // need not be read.
    if (CountDBBackends(InvalidOid) == 0)
        return InvalidTransactionId;
    // The logged offsets fit the index page only in its state just before this record. Before
    // consistency is reached the page may already show later changes, and the offsets could name
    // other entries.
    if (!reachedConsistency)
        elog(PANIC, "btree_xlog_delete_get_latestRemovedXid: cannot operate with inconsistent data");

    TransactionId latestRemovedXid = InvalidTransactionId;
    Buffer ibuffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, READ_NORMAL);
    if (!BufferIsValid(ibuffer))
        return InvalidTransactionId;
    LockBuffer(ibuffer, BT_READ);
    Page ipage = BufferGetPage(ibuffer);

    for (int i = 0; i < xlrec.nitems; i++) {
        OffsetNumber offnum;
        // The offsets lie in the record without any promise of alignment, so each is copied out
        // before use.
        memcpy(&offnum, unused + i, sizeof(OffsetNumber));
        auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(ipage, PageGetItemId(ipage, offnum)));
        BlockNumber hblkno = ItemPointerGetBlockNumber(&itup->t_tid);
        Buffer hbuffer = XLogReadBufferExtended(xlrec.hnode, MAIN_FORKNUM, hblkno, READ_NORMAL);
        // A missing heap block ends the whole search, and what earlier rows gave is dropped. The
        // index page has to be released on this way out too.
        if (!BufferIsValid(hbuffer)) {
            UnlockReleaseBuffer(ibuffer);
            return InvalidTransactionId;
        }
        LockBuffer(hbuffer, CONTENT_SHARE);
        Page hpage = BufferGetPage(hbuffer);

        /* Follow redirects to the row version that has storage. */
        ItemId hitemid = PageGetItemId(hpage, ItemPointerGetOffsetNumber(&itup->t_tid));
        // A redirect leads to another item of the same heap page, for example from item 3 to item
        // 7, so the one lock on hbuffer covers the whole walk.
        while (ItemIdIsRedirected(hitemid)) {
            hitemid = PageGetItemId(hpage, OffsetNumber(ItemIdGetRedirect(hitemid)));
            CHECK_FOR_INTERRUPTS();
        }
        // An item without storage has no row header left to read and adds nothing. If all the
        // items are like that, the result is InvalidTransactionId.
        if (ItemIdHasStorage(hitemid)) {
            auto htuphdr = reinterpret_cast<HeapTupleHeader>(PageGetItem(hpage, hitemid));
            HeapTupleHeaderAdvanceLatestRemovedXid(htuphdr, &latestRemovedXid);
        }
        UnlockReleaseBuffer(hbuffer);
    }
    UnlockReleaseBuffer(ibuffer);
    return latestRemovedXid;
}

// Removes the logged entries from one leaf. The conflict with standby queries was handled earlier
// by btree_redo, while the entries were still on the page.
void btree_xlog_delete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    xl_btree_delete xlrec;
    memcpy(&xlrec, body, SizeOfBtreeDelete);
    auto *offsets = reinterpret_cast<OffsetNumber *>(body + SizeOfBtreeDelete);

    if (has_image(record, 0))
        return;
    Buffer buffer = page_to_change(xlrec.node, xlrec.block, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    if (xlrec.nitems > 0) {
        // The offsets follow the fixed part directly and may be unaligned, so PageIndexMultiDelete
        // gets a copy.
        OffsetNumber *aligned = static_cast<OffsetNumber *>(palloc(xlrec.nitems * sizeof(OffsetNumber)));
        memcpy(aligned, offsets, xlrec.nitems * sizeof(OffsetNumber));
        PageIndexMultiDelete(page, aligned, xlrec.nitems);
        pfree(aligned);
    }
    BTPageGetOpaque(page)->btpo_flags &= ~BTP_HAS_GARBAGE;
    stamp_and_release(buffer, lsn);
}

void btree_xlog_reuse_page(XLogRecordHeader *record)
{
    auto xlrec = read_record<xl_btree_reuse_page>(record_data(record));
    /* Queries of a hot standby that could still reach the page are cancelled; no page changes. */
    if (standbyState >= StandbyStatePending)
        ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
}

} // namespace

namespace {

/* Replay of the records of item removal and page deletion. */

/* The logged offsets after a fixed part, copied out for aligned access; *n is their count. */
OffsetNumber *logged_offsets(XLogRecordHeader *record, uint32 fixed, int *n)
{
    // Unlike a deletion record, the count is not stored but follows from the length: 6 bytes after
    // the fixed part make 3 offsets of 2 bytes. A record no longer than the fixed part gives 0.
    uint32 bytes = record->xl_len > fixed ? record->xl_len - fixed : 0;
    *n = int(bytes / sizeof(OffsetNumber));
    // The extra element keeps the request above zero bytes when there are no offsets. The caller
    // frees the array.
    auto *offsets = static_cast<OffsetNumber *>(palloc((*n + 1) * sizeof(OffsetNumber)));
    memcpy(offsets, record_data(record) + fixed, *n * sizeof(OffsetNumber));
    return offsets;
}

void btree_xlog_vacuum(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = read_record<xl_btree_vacuum>(record_data(record));

    /*
     * A standby's scans may stand on any leaf between the last vacuumed
     * block and this one: take each cleanup lock once, as VACUUM did.
     */
    if (standbyState == StandbyStateReady) {
        // With lastBlockVacuumed 4 and block 8, the loop passes over blocks 5, 6 and 7. Block 8
        // gets its cleanup lock later, or had it while its image was restored.
        for (BlockNumber blkno = xlrec.lastBlockVacuumed + 1; blkno < xlrec.block; blkno++) {
            Buffer buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, blkno, READ_NORMAL);
            if (BufferIsValid(buffer)) {
                // Waits until no other pin is left on the page. Nothing is changed, so the lock is
                // given up at once and the page keeps its log position.
                LockBufferForCleanup(buffer);
                UnlockReleaseBuffer(buffer);
            }
        }
    }

    /* Restored under a cleanup lock by the caller. */
    if (has_image(record, 0))
        return;

    Buffer buffer = XLogReadBufferForCleanupRedo(xlrec.node, xlrec.block, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    int n;
    OffsetNumber *offsets = logged_offsets(record, SizeOfBtreeVacuum, &n);
    if (n > 0)
        PageIndexMultiDelete(page, offsets, n);
    pfree(offsets);
    /* As on the primary: nothing a split of the pass could have moved, no known garbage. */
    BTPageOpaque opaque = BTPageGetOpaque(page);
    opaque->btpo_cycleid = 0;
    opaque->btpo_flags &= ~BTP_HAS_GARBAGE;
    stamp_and_release(buffer, lsn);
}

// Unlinks one page from its parent and siblings. Each of the first three pages is changed only if
// it has no image and is older than the record, and is released before the next is locked, so a
// repeated replay can pick up with some of them already done.
void btree_xlog_delete_page(uint8 info, XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    auto xlrec = read_record<xl_btree_delete_page>(body);
    RelFileNode node = xlrec.target.node;
    BlockNumber parent = ItemPointerGetBlockNumber(&xlrec.target.tid);
    OffsetNumber poffset = ItemPointerGetOffsetNumber(&xlrec.target.tid);

    /* The parent. */
    if (!has_image(record, 0)) {
        Buffer buffer = page_to_change(node, parent, lsn);
        if (BufferIsValid(buffer)) {
            Page page = BufferGetPage(buffer);
            BTPageOpaque pageop = BTPageGetOpaque(page);
            // The dead page's downlink is the parent's last item, so no entry to its right could
            // take over. The parent loses its last child and becomes half-dead.
            if (poffset >= PageGetMaxOffsetNumber(page)) {
                Assert(info == XLOG_BTREE_DELETE_PAGE_HALF);
                Assert(poffset == P_FIRSTDATAKEY(pageop));
                PageIndexTupleDelete(page, poffset);
                pageop->btpo_flags |= BTP_HALF_DEAD;
            } else {
                Assert(info != XLOG_BTREE_DELETE_PAGE_HALF);
                IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, poffset)));
                // The entry keeps its key but now leads to the right sibling, which takes over the
                // dead page's key range. If items 3 and 4 point to blocks 6 and 7 and block 6
                // dies, item 3 is set to 7 and the old item 4 is removed.
                ItemPointerSet(&itup->t_tid, xlrec.rightblk, P_HIKEY);
                PageIndexTupleDelete(page, OffsetNumber(poffset + 1));
            }
            stamp_and_release(buffer, lsn);
        }
    }

    /* The right sibling. */
    if (!has_image(record, 1)) {
        Buffer buffer = page_to_change(node, xlrec.rightblk, lsn);
        if (BufferIsValid(buffer)) {
            // With blocks 5, 6 and 7 in a row and 6 dead, block 7 now points back to 5. The next
            // step makes 5 point forward to 7.
            BTPageGetOpaque(BufferGetPage(buffer))->btpo_prev = xlrec.leftblk;
            stamp_and_release(buffer, lsn);
        }
    }

    /* The left sibling, if any. */
    if (xlrec.leftblk != P_NONE && !has_image(record, 2)) {
        Buffer buffer = page_to_change(node, xlrec.leftblk, lsn);
        if (BufferIsValid(buffer)) {
            BTPageGetOpaque(BufferGetPage(buffer))->btpo_next = xlrec.rightblk;
            stamp_and_release(buffer, lsn);
        }
    }

    /* The dead page is rewritten from scratch. */
    Buffer buffer = XLogReadBuffer(node, xlrec.deadblk, true);
    Assert(BufferIsValid(buffer));
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BufferGetPageSize(buffer));
    BTPageOpaque pageop = BTPageGetOpaque(page);
    // The dead page keeps its links to both siblings, so a scan that still arrives here can move
    // on.
    pageop->btpo_prev = xlrec.leftblk;
    pageop->btpo_next = xlrec.rightblk;
    // The transaction id takes the place of the tree level, which a deleted page no longer has. It
    // tells later when the page can be reused.
    pageop->btpo.xact = xlrec.btpo_xact;
    pageop->btpo_flags = BTP_DELETED;
    pageop->btpo_cycleid = 0;
    stamp_and_release(buffer, lsn);

    if (info == XLOG_BTREE_DELETE_PAGE_META) {
        auto md = read_record<xl_btree_metadata>(body + SizeOfBtreeDeletePage);
        _bt_restore_meta(node, lsn, md.root, md.level, md.fastroot, md.fastlevel);
    }

    // If the dead page was itself a half-dead parent from an earlier record, its entry goes now. A
    // parent that became half-dead through this record is added afterwards.
    forget_matching_deletion(node, xlrec.deadblk);
    /* The half-dead parent is deleted by its own record, or at the end of recovery. */
    if (info == XLOG_BTREE_DELETE_PAGE_HALF)
        log_incomplete_deletion(node, parent);
}

} // namespace

// Applies one record in a fixed order: conflicts with standby queries, then page images, then the
// changes to pages without an image. The later steps rely on the images being in place.
void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;

    // Returns before the images and the switch, which has no case for this record.
    if (info == XLOG_BTREE_REUSE_PAGE) {
        btree_xlog_reuse_page(record);
        return;
    }

    if (info == XLOG_BTREE_DELETE && standbyState >= StandbyStatePending) {
        /* Before the page changes: queries that may still need the rows are cancelled first. */
        char *body = record_data(record);
        xl_btree_delete xlrec;
        memcpy(&xlrec, body, SizeOfBtreeDelete);
        // Must run before RestoreBkpBlocks. An image shows the page with the entries already gone,
        // and the offsets would then name the wrong ones.
        TransactionId latestRemovedXid = btree_xlog_delete_get_latestRemovedXid(
            xlrec, reinterpret_cast<const OffsetNumber *>(body + SizeOfBtreeDelete));
        ResolveRecoveryConflictWithSnapshot(latestRemovedXid, xlrec.node);
    }

    // The last argument asks for a cleanup lock while restoring. Vacuum records need it, and
    // btree_xlog_vacuum relies on it when its page has an image.
    RestoreBkpBlocks(lsn, record, info == XLOG_BTREE_VACUUM);

    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
        btree_xlog_insert(true, false, lsn, record);
        break;
    case XLOG_BTREE_INSERT_UPPER:
        btree_xlog_insert(false, false, lsn, record);
        break;
    case XLOG_BTREE_INSERT_META:
        btree_xlog_insert(false, true, lsn, record);
        break;
    // In the four split cases the first flag says that the new item went to the left page, the
    // second that the split page was the root.
    case XLOG_BTREE_SPLIT_L:
        btree_xlog_split(true, false, lsn, record);
        break;
    case XLOG_BTREE_SPLIT_R:
        btree_xlog_split(false, false, lsn, record);
        break;
    case XLOG_BTREE_SPLIT_L_ROOT:
        btree_xlog_split(true, true, lsn, record);
        break;
    case XLOG_BTREE_SPLIT_R_ROOT:
        btree_xlog_split(false, true, lsn, record);
        break;
    case XLOG_BTREE_DELETE:
        btree_xlog_delete(lsn, record);
        break;
    case XLOG_BTREE_NEWROOT:
        btree_xlog_newroot(lsn, record);
        break;
    case XLOG_BTREE_VACUUM:
        btree_xlog_vacuum(lsn, record);
        break;
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META:
    case XLOG_BTREE_DELETE_PAGE_HALF:
        btree_xlog_delete_page(info, lsn, record);
        break;
    // An unknown code stops recovery, since going on without its change would leave the index
    // behind the log.
    default:
        elog(PANIC, "btree_redo: unknown op code %u", unsigned(info));
    }
}

namespace {

void out_target(StringInfo buf, const xl_btreetid &target)
{
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", target.node.spcNode, target.node.dbNode, target.node.relNode,
                     ItemPointerGetBlockNumber(&target.tid), unsigned(ItemPointerGetOffsetNumber(&target.tid)));
}

} // namespace

// Takes the record's body without the header, unlike btree_redo. It only reads the fixed parts, so
// page images and logged items do not show up in the text.
void btree_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;

    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
    case XLOG_BTREE_INSERT_UPPER:
    case XLOG_BTREE_INSERT_META: {
        const char *name = info == XLOG_BTREE_INSERT_LEAF    ? "insert: "
                           : info == XLOG_BTREE_INSERT_UPPER ? "insert_upper: "
                                                             : "insert_meta: ";
        appendStringInfoString(buf, name);
        out_target(buf, read_record<xl_btreetid>(rec));
        break;
    }
    case XLOG_BTREE_SPLIT_L:
    case XLOG_BTREE_SPLIT_R:
    case XLOG_BTREE_SPLIT_L_ROOT:
    case XLOG_BTREE_SPLIT_R_ROOT: {
        const char *name = info == XLOG_BTREE_SPLIT_L        ? "split_l"
                           : info == XLOG_BTREE_SPLIT_R      ? "split_r"
                           : info == XLOG_BTREE_SPLIT_L_ROOT ? "split_l_root"
                                                             : "split_r_root";
        xl_btree_split xlrec;
        // The fixed part is copied by its logged length, as in replay.
        memcpy(&xlrec, rec, SizeOfBtreeSplit);
        appendStringInfo(buf, "%s: rel %u/%u/%u ", name, xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode);
        appendStringInfo(buf, "left %u, right %u, next %u, level %u, firstright %d", xlrec.leftsib, xlrec.rightsib,
                         xlrec.rnext, xlrec.level, int(xlrec.firstright));
        break;
    }
    case XLOG_BTREE_DELETE: {
        auto xlrec = read_record<xl_btree_delete>(rec);
        appendStringInfo(buf, "delete: index %u/%u/%u; iblk %u, heap %u/%u/%u;", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.block, xlrec.hnode.spcNode, xlrec.hnode.dbNode,
                         xlrec.hnode.relNode);
        break;
    }
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META:
    case XLOG_BTREE_DELETE_PAGE_HALF: {
        auto xlrec = read_record<xl_btree_delete_page>(rec);
        appendStringInfoString(buf, "delete_page: ");
        out_target(buf, xlrec.target);
        appendStringInfo(buf, "; dead %u; left %u; right %u", xlrec.deadblk, xlrec.leftblk, xlrec.rightblk);
        break;
    }
    case XLOG_BTREE_NEWROOT: {
        xl_btree_newroot xlrec;
        memcpy(&xlrec, rec, SizeOfBtreeNewroot);
        appendStringInfo(buf, "newroot: rel %u/%u/%u; root %u lev %u", xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode, xlrec.rootblk, xlrec.level);
        break;
    }
    case XLOG_BTREE_VACUUM: {
        xl_btree_vacuum xlrec;
        memcpy(&xlrec, rec, SizeOfBtreeVacuum);
        appendStringInfo(buf, "vacuum: rel %u/%u/%u; blk %u, lastBlockVacuumed %u", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.block, xlrec.lastBlockVacuumed);
        break;
    }
    case XLOG_BTREE_REUSE_PAGE: {
        auto xlrec = read_record<xl_btree_reuse_page>(rec);
        appendStringInfo(buf, "reuse_page: rel %u/%u/%u; latestRemovedXid %u", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.latestRemovedXid);
        break;
    }
    // Describing a record must not stop the server, so an unknown code gives a word here where
    // btree_redo would panic.
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}

// Runs before the first record is replayed, so that no entry from before is taken for a split or
// deletion of this recovery.
void btree_xlog_startup()
{
    incomplete_actions.clear();
}

// Runs after the last record has been replayed. Entries still in the list had no completing record
// in the log, so the normal insertion and deletion code does that work now.
void btree_xlog_cleanup()
{
    for (const bt_incomplete_action &action : incomplete_actions) {
        /* An index whose creator never committed is gone by now, and what it left unfinished with it. */
        if (!XLogRelationExists(action.node))
            continue;
        if (!action.is_split) {
            /* The half-dead page whose own deletion the crash kept from being logged goes now. */
            Buffer buf = XLogReadBuffer(action.node, action.delblk, false);
            // If the page is no longer there, nothing is left to delete. For a split, a missing
            // half is an error instead, because both pages are needed to write the downlink.
            if (BufferIsValid(buf)) {
                Relation reln = CreateFakeRelcacheEntry(action.node);
                if (_bt_pagedel(reln, buf, nullptr) == 0)
                    elog(PANIC, "btree_xlog_cleanup: _bt_pagedel failed");
                FreeFakeRelcacheEntry(reln);
            }
            continue;
        }
        Buffer lbuf = XLogReadBuffer(action.node, action.leftblk, false);
        if (!BufferIsValid(lbuf))
            elog(PANIC, "btree_xlog_cleanup: left block unfound");
        Buffer rbuf = XLogReadBuffer(action.node, action.rightblk, false);
        if (!BufferIsValid(rbuf))
            elog(PANIC, "btree_xlog_cleanup: right block unfound");
        BTPageOpaque lpageop = BTPageGetOpaque(BufferGetPage(lbuf));
        BTPageOpaque rpageop = BTPageGetOpaque(BufferGetPage(rbuf));
        // True when nothing stands to the left of the left half or to the right of the right half,
        // which means the page was alone on its level before the split.
        bool is_only = P_LEFTMOST(lpageop) && P_RIGHTMOST(rpageop);

        /* The downlink (or the new root) that the crash kept from being logged is written now. */
        Relation reln = CreateFakeRelcacheEntry(action.node);
        // Both pages are handed over locked, and _bt_insert_parent releases them, so there is no
        // release here.
        _bt_insert_parent(reln, lbuf, rbuf, nullptr, action.is_root, is_only);
        FreeFakeRelcacheEntry(reln);
    }
    // Clearing the list lets btree_safe_restartpoint return true again.
    incomplete_actions.clear();
}

// The list exists only in memory. A recovery restarted from a point between a split and its
// downlink would not replay the split's record and so would not know that it is unfinished. No
// restartpoint is allowed until the list is empty.
bool btree_safe_restartpoint()
{
    return incomplete_actions.empty();
}
