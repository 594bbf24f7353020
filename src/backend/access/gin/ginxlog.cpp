/*
 * Replay and description of GIN WAL records. A split of a non-root page and
 * the insertion of its downlink are separate records; replay remembers each
 * split until the placement that completes it, refuses restartpoints while
 * any is open, and at the end of recovery inserts the downlinks a crash kept
 * from being logged. Changes still logged as whole pages (XLOG_GIN_PAGES)
 * are written over their blocks.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "utils/memutils.h"

#include <vector>

namespace {

// One split of a non-root page whose downlink has not yet been replayed. redo_split adds it,
// forget_split removes it, and gin_xlog_cleanup completes whatever is left.
struct GinOpenSplit {
    RelFileNode node;
    BlockNumber splitLeft;
    BlockNumber splitRight;
    // The root of the tree the pages belong to, handed to ginCompleteSplit; forget_split does not
    // compare it.
    BlockNumber splitRoot;
};

// Shared by all the redo functions. The vector's storage is not in recoveryCxt, so entries outlive
// the reset that follows each record.
std::vector<GinOpenSplit> openSplits;
MemoryContext recoveryCxt = nullptr;

// The payload starts right behind the fixed header. gin_desc is handed a pointer to the payload
// itself and does not need this.
char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

// Copies the struct out rather than casting the pointer, as nothing guarantees that p is aligned
// for T.
template <typename T> T read_record(const char *p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

// Rounds up to a multiple of 8, the step between entry tuples in split and vacuum records: 20
// gives 24, and 24 stays 24. It must match the padding used when the record was written, as in
// xlogVacuumPage.
Size pad8(Size n)
{
    return (n + 7) & ~Size(7);
}

// Whether the record carried a full image of the page in this slot. gin_redo restores images
// before it dispatches, so such a page already holds the change and must not get it twice. Slots
// follow the order in which the writer listed the pages.
bool has_image(XLogRecordHeader *record, int slot)
{
    return (record->xl_info & XLR_SET_BKP_BLOCK(slot)) != 0;
}

void remember_split(RelFileNode node, BlockNumber left, BlockNumber right, BlockNumber root)
{
    openSplits.push_back({node, left, right, root});
}

// Removes the first entry that matches index, left and right page. When none matches the list
// stays as it is, which makes a call for an unknown split harmless.
void forget_split(RelFileNode node, BlockNumber left, BlockNumber right)
{
    for (auto it = openSplits.begin(); it != openSplits.end(); ++it) {
        if (RelFileNodeEquals(it->node, node) && it->splitLeft == left && it->splitRight == right) {
            openSplits.erase(it);
            return;
        }
    }
}

/* An existing page to change, exclusively locked; none when it is gone or already holds the change. */
Buffer read_for_change(RelFileNode node, BlockNumber blkno, XLogRecPtr lsn)
{
    // False asks for a page that must already exist. Functions that build a page from nothing pass
    // true and make no LSN test, since the record gives them the whole contents.
    Buffer buf = XLogReadBuffer(node, blkno, false);
    if (!BufferIsValid(buf))
        return InvalidBuffer;
    // A page LSN at or past the record's means the page was written out after this change.
    // Applying an insertion or deletion again would duplicate or lose items.
    if (XLByteLE(lsn, PageGetLSN(BufferGetPage(buf)))) {
        UnlockReleaseBuffer(buf);
        return InvalidBuffer;
    }
    return buf;
}

// Finishes a page change. The new LSN is what makes read_for_change skip this record if it is
// replayed again, so every changed page has to be stamped before its lock goes.
void stamp_and_release(Buffer buf, XLogRecPtr lsn)
{
    Page page = BufferGetPage(buf);
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
    MarkBufferDirty(buf);
    UnlockReleaseBuffer(buf);
}

[[noreturn]] void add_failed(RelFileNode node)
{
    elog(ERROR, "failed to add item to index page in %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

// Adds a tuple at off, or after the last one when off is InvalidOffsetNumber. The size comes from
// the tuple's own header, so the record needs no separate lengths.
void add_entry_tuple(Page page, const char *tuple, OffsetNumber off, RelFileNode node)
{
    auto itup = reinterpret_cast<IndexTuple>(const_cast<char *>(tuple));
    if (PageAddItem(page, itup, IndexTupleSize(itup), off, false, false) == InvalidOffsetNumber)
        add_failed(node);
}

// Posting leaves hold bare row identifiers; internal posting pages hold a child block together
// with an identifier. Every offset into a posting page is a multiple of this width.
Size data_item_size(bool leaf)
{
    return leaf ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem);
}

// The new tree is a single page, root and leaf at once, filled with the nitem identifiers that
// follow the record struct.
void redo_new_posting_tree(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *p = record_data(record);
    auto rec = read_record<GinNewPostingTreeRecord>(p);
    Buffer buf = XLogReadBuffer(rec.node, rec.blkno, true);
    if (!BufferIsValid(buf))
        return;
    Page page = BufferGetPage(buf);
    GinInitPage(page, GIN_PAGE_POSTING | GIN_PAGE_LEAF, BLCKSZ);
    memcpy(GinDataPageItems(page), p + sizeof(rec), rec.nitem * sizeof(ItemPointerData));
    GinPageGetSpecial(page)->itemCount = uint16(rec.nitem);
    GinDataPageSetLower(page);
    stamp_and_release(buf, lsn);
}

// The payload is only the index's file node: an empty metapage and an empty leaf as the entry root
// are built with no further data.
void redo_new_index(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto node = read_record<RelFileNode>(record_data(record));
    Buffer meta = XLogReadBuffer(node, GIN_METAPAGE_BLKNO, true);
    GinInitMetabuffer(meta);
    stamp_and_release(meta, lsn);
    Buffer root = XLogReadBuffer(node, GIN_ROOT_BLKNO, true);
    GinInitBuffer(root, GIN_PAGE_LEAF);
    stamp_and_release(root, lsn);
}

// Replays the insertion of identifiers, a downlink or an entry tuple into one page. On an internal
// page updateBlkno names the right half of the child split being completed, while the payload is
// the downlink of the left half.
void redo_place_item(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *p = record_data(record);
    auto rec = read_record<GinPlaceItemRecord>(p);
    const char *payload = p + sizeof(rec);
    /* The split this placement completes is done whether or not the page still needs the change. */
    if (!rec.isLeaf && rec.updateBlkno != InvalidBlockNumber) {
        // If page 7 split into 7 and 12, the payload's child is 7 and updateBlkno is 12, which is
        // the pair that redo_split remembered.
        BlockNumber child = rec.isData ? BlockIdGetBlockNumber(reinterpret_cast<const BlockIdData *>(payload))
                                       : GinGetDownlink(reinterpret_cast<IndexTuple>(const_cast<char *>(payload)));
        forget_split(rec.node, child, rec.updateBlkno);
    }
    // Tested only after forget_split: a restored page needs no change, but its split would
    // otherwise stay open and be completed a second time at the end of recovery.
    if (has_image(record, 0))
        return;
    Buffer buf = read_for_change(rec.node, rec.blkno, lsn);
    if (!BufferIsValid(buf))
        return;
    Page page = BufferGetPage(buf);
    GinPageSpecial *sp = GinPageGetSpecial(page);
    if (rec.isData) {
        bool leaf = rec.isLeaf;
        Size width = data_item_size(leaf);
        // An internal page takes one downlink per record, so nitem counts only for leaves.
        uint16 nitem = leaf ? rec.nitem : 1;
        // Record offsets start at 1, array positions at 0. A position equal to itemCount appends.
        uint16 at = uint16(rec.offset - 1);
        // Both limits are checked before any byte moves, so a record that does not fit the page
        // raises an error instead of writing beyond the item area.
        if (at > sp->itemCount || size_t(sp->itemCount + nitem) * width > GIN_DATA_PAGE_SPACE)
            add_failed(rec.node);
        char *items = GinDataPageItems(page);
        // The downlink that led to the split page now leads to its right half, and the left half
        // goes in before it. With children 3, 7, 9 and page 7 split into 7 and 12, position 1
        // first becomes 12, then 7 is inserted there: 3, 7, 12, 9.
        if (!leaf && rec.updateBlkno != InvalidBlockNumber && at < sp->itemCount)
            BlockIdSet(&reinterpret_cast<GinDownlinkItem *>(items)[at].childBlock, rec.updateBlkno);
        // Opens a gap for the new items. With 5 items, position 2 and 3 new ones, items 2 to 4
        // move to 5 to 7; memmove is needed because the ranges can overlap.
        memmove(items + (at + nitem) * width, items + at * width, (sp->itemCount - at) * width);
        memcpy(items + at * width, payload, nitem * width);
        sp->itemCount = uint16(sp->itemCount + nitem);
        GinDataPageSetLower(page);
    } else {
        // Same redirection as on posting pages. It must precede the insertion, while the old
        // downlink still stands at rec.offset.
        if (!rec.isLeaf && rec.updateBlkno != InvalidBlockNumber && rec.offset <= PageGetMaxOffsetNumber(page)) {
            auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, rec.offset)));
            BlockIdSet(&itup->t_tid.ip_blkid, rec.updateBlkno);
        }
        // A replacement: the old tuple leaves first, so that the new one takes the same offset and
        // its space can be reused.
        if (rec.isDelete)
            GinPageDeleteTuple(page, rec.offset);
        add_entry_tuple(page, payload, rec.offset, rec.node);
    }
    stamp_and_release(buf, lsn);
}

// Rebuilds both halves from the record, which carries all items of the split page, the new one
// included, in order. It may close one split, that of a child whose downlink was being inserted,
// and opens another unless the root itself split.
void redo_split(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *p = record_data(record);
    auto rec = read_record<GinSplitRecord>(p);
    const char *items = p + sizeof(rec);
    // Both halves are of the same kind as the page that split; the new root below takes these
    // flags without the leaf bit.
    uint16 flags = uint16((rec.isLeaf ? GIN_PAGE_LEAF : 0) | (rec.isData ? GIN_PAGE_POSTING : 0));

    Buffer lbuf = XLogReadBuffer(rec.node, rec.lblkno, true);
    Buffer rbuf = XLogReadBuffer(rec.node, rec.rblkno, true);
    Page lpage = BufferGetPage(lbuf), rpage = BufferGetPage(rbuf);
    GinInitPage(lpage, flags, BLCKSZ);
    GinInitPage(rpage, flags, BLCKSZ);
    // The right half goes between the left one and its former neighbour: if page 5 linked to 9 and
    // its right half is 12, the chain becomes 5, 12, 9.
    GinPageGetSpecial(lpage)->rightLink = rec.rblkno;
    GinPageGetSpecial(rpage)->rightLink = rec.rrlink;
    if (rec.isData) {
        Size width = data_item_size(rec.isLeaf);
        // The first test also protects the others: a separator above nitem would make the right
        // half's count negative.
        if (rec.separator > rec.nitem || size_t(rec.separator) * width > GIN_DATA_PAGE_SPACE ||
            size_t(rec.nitem - rec.separator) * width > GIN_DATA_PAGE_SPACE)
            add_failed(rec.node);
        // The separator is the number of items that stay left: with nitem 10 and separator 6,
        // items 0 to 5 go left and 6 to 9 right.
        memcpy(GinDataPageItems(lpage), items, rec.separator * width);
        GinPageGetSpecial(lpage)->itemCount = rec.separator;
        memcpy(GinDataPageItems(rpage), items + rec.separator * width, (rec.nitem - rec.separator) * width);
        GinPageGetSpecial(rpage)->itemCount = uint16(rec.nitem - rec.separator);
        GinDataPageSetLower(lpage);
        GinDataPageSetLower(rpage);
        /* The left page ends at its highest identifier, the right one where the split page ended. */
        if (rec.separator > 0) {
            // A leaf item is itself the identifier that bounds the page. A downlink item starts
            // with its child block, which has to be stepped over to reach the identifier.
            const char *last = GinDataPageItems(lpage) + (rec.separator - 1) * width;
            memcpy(GinDataPageRightBound(lpage), rec.isLeaf ? last : last + sizeof(BlockIdData),
                   sizeof(ItemPointerData));
        }
        *GinDataPageRightBound(rpage) = rec.rightbound;
    } else {
        /* Each half keeps a tuple, the one its downlink is made from. */
        if (rec.separator == 0 || rec.separator >= rec.nitem)
            add_failed(rec.node);
        // Entry tuples vary in length, so the payload can only be walked from the front, each step
        // padded to 8. Appending keeps their order.
        const char *t = items;
        for (uint16 i = 0; i < rec.nitem; i++) {
            add_entry_tuple(i < rec.separator ? lpage : rpage, t, InvalidOffsetNumber, rec.node);
            t += pad8(IndexTupleSize(reinterpret_cast<IndexTuple>(const_cast<char *>(t))));
        }
    }

    // The payload here is the full item list, not a single downlink, so the record names the
    // child's left half separately in leftChildBlkno.
    if (!rec.isLeaf && rec.updateBlkno != InvalidBlockNumber)
        forget_split(rec.node, rec.leftChildBlkno, rec.updateBlkno);

    if (rec.isRootSplit) {
        /* The root keeps its block and gets the two halves as its children. */
        Buffer rootbuf = XLogReadBuffer(rec.node, rec.rootBlkno, true);
        // The halves are still locked and filled at this point, and the root's two downlinks are
        // made from their contents. A root split is therefore complete within one record and
        // leaves nothing open.
        Page root = BufferGetPage(rootbuf);
        GinInitPage(root, uint16(flags & ~GIN_PAGE_LEAF), BLCKSZ);
        if (rec.isData)
            ginDataFillRoot(root, lpage, rec.lblkno, rpage, rec.rblkno);
        else
            ginEntryFillRoot(root, lpage, rec.lblkno, rpage, rec.rblkno);
        stamp_and_release(rootbuf, lsn);
    } else {
        // The parent does not know of the right half yet; the entry stays until a later placement
        // or parent split names the same two pages.
        remember_split(rec.node, rec.lblkno, rec.rblkno, rec.rootBlkno);
    }
    stamp_and_release(lbuf, lsn);
    stamp_and_release(rbuf, lsn);
}

// Replaces a leaf's items with those that survived, as xlogVacuumPage logged them. The record does
// not say which kind of page it is; that is read from the page's own flags.
void redo_vacuum_page(XLogRecPtr lsn, XLogRecordHeader *record)
{
    if (has_image(record, 0))
        return;
    char *p = record_data(record);
    auto rec = read_record<GinVacuumPageRecord>(p);
    Buffer buf = read_for_change(rec.node, rec.blkno, lsn);
    if (!BufferIsValid(buf))
        return;
    Page page = BufferGetPage(buf);
    const char *items = p + sizeof(rec);
    if (GinPageIsPosting(page)) {
        Size width = data_item_size(GinPageIsLeaf(page));
        if (size_t(rec.nitem) * width > GIN_DATA_PAGE_SPACE)
            add_failed(rec.node);
        // nitem may be 0 for a leaf whose rows all died; the page then stays in the tree with no
        // items.
        memcpy(GinDataPageItems(page), items, rec.nitem * width);
        GinPageGetSpecial(page)->itemCount = rec.nitem;
        GinDataPageSetLower(page);
    } else {
        /* The old tuples go, bytes and all, as on the fresh page the change was made on. */
        PageGetHeader(page)->pd_lower = SizeOfPageHeaderData;
        // Lower bound at the header and upper bound at the special area mean no line pointers and
        // no tuples. The special area is left alone, so flags and right link survive.
        PageGetHeader(page)->pd_upper = PageGetHeader(page)->pd_special;
        memset(page + SizeOfPageHeaderData, 0, PageGetHeader(page)->pd_special - SizeOfPageHeaderData);
        const char *t = items;
        for (uint16 i = 0; i < rec.nitem; i++) {
            add_entry_tuple(page, t, InvalidOffsetNumber, rec.node);
            t += pad8(IndexTupleSize(reinterpret_cast<IndexTuple>(const_cast<char *>(t))));
        }
    }
    stamp_and_release(buf, lsn);
}

// Replays ginDeletePage's three changes. Slots 0, 1 and 2 are the deleted page, its parent and its
// left neighbour, each tested by itself because a crash may have left some written and others not.
void redo_delete_page(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto rec = read_record<GinDeletePageRecord>(record_data(record));
    if (!has_image(record, 0)) {
        Buffer buf = read_for_change(rec.node, rec.blkno, lsn);
        if (BufferIsValid(buf)) {
            GinPageGetSpecial(BufferGetPage(buf))->flags = GIN_PAGE_DELETED;
            stamp_and_release(buf, lsn);
        }
    }
    if (!has_image(record, 1)) {
        Buffer buf = read_for_change(rec.node, rec.parentBlkno, lsn);
        if (BufferIsValid(buf)) {
            Page page = BufferGetPage(buf);
            if (GinPageIsPosting(page)) {
                // parentOffset counts from 1: ginDeletePage logs idx + 1, so the first downlink is
                // 1.
                if (rec.parentOffset >= FirstOffsetNumber && rec.parentOffset <= GinPageGetSpecial(page)->itemCount)
                    GinPageDeletePostingItem(page, rec.parentOffset);
            } else {
                PageIndexTupleDelete(page, rec.parentOffset);
            }
            stamp_and_release(buf, lsn);
        }
    }
    // The leftmost page of a level has no left neighbour, so there is no right link to mend.
    if (!has_image(record, 2) && rec.leftBlkno != InvalidBlockNumber) {
        Buffer buf = read_for_change(rec.node, rec.leftBlkno, lsn);
        if (BufferIsValid(buf)) {
            GinPageGetSpecial(BufferGetPage(buf))->rightLink = rec.rightLink;
            stamp_and_release(buf, lsn);
        }
    }
}

// Adds n tuples at consecutive offsets: first 4 and n 3 fill 4, 5 and 6. Unlike split and vacuum
// records, these tuples follow each other with no padding added, so the step is the bare tuple
// size.
void add_list_tuples(Page page, const char *tuples, int32 n, OffsetNumber first)
{
    const char *t = tuples;
    for (int32 i = 0; i < n; i++) {
        auto itup = reinterpret_cast<IndexTuple>(const_cast<char *>(t));
        if (PageAddItem(page, itup, IndexTupleSize(itup), OffsetNumber(first + i), false, false) ==
            InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index page");
        t += IndexTupleSize(itup);
    }
}

// Writes the new metapage contents and then, depending on the record, appends tuples to the tail
// page of the pending list, links the old tail to newly added pages, or does nothing more.
void redo_metapage(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *p = record_data(record);
    auto rec = read_record<GinMetaRecord>(p);
    Buffer metabuf = XLogReadBuffer(rec.node, GIN_METAPAGE_BLKNO, false);
    if (!BufferIsValid(metabuf))
        return;
    /* The contents are copied whole, so applying them again changes nothing. */
    *GinPageGetMeta(BufferGetPage(metabuf)) = rec.metadata;
    stamp_and_release(metabuf, lsn);

    if (rec.ntuples > 0) {
        // Slot 0 stands for the tail page here; the metapage above is written without consulting
        // it.
        if (has_image(record, 0))
            return;
        Buffer buf = read_for_change(rec.node, rec.metadata.pendingTail, lsn);
        if (!BufferIsValid(buf))
            return;
        Page page = BufferGetPage(buf);
        add_list_tuples(page, p + sizeof(rec), rec.ntuples, OffsetNumber(PageGetMaxOffsetNumber(page) + 1));
        // Up by one per record, however many tuples it brought: three tuples added together still
        // count once.
        GinPageGetSpecial(page)->itemCount++;
        stamp_and_release(buf, lsn);
    } else if (rec.prevTail != InvalidBlockNumber) {
        Buffer buf = read_for_change(rec.node, rec.prevTail, lsn);
        if (!BufferIsValid(buf))
            return;
        GinPageGetSpecial(BufferGetPage(buf))->rightLink = rec.newRightlink;
        stamp_and_release(buf, lsn);
    }
}

// Builds a page of the pending list from nothing. The page without a right link is the last of its
// chain: it alone gets the row-end flag and a count of 1, again regardless of its number of
// tuples.
void redo_list_page(XLogRecPtr lsn, XLogRecordHeader *record)
{
    if (has_image(record, 0))
        return;
    char *p = record_data(record);
    auto rec = read_record<GinListPageRecord>(p);
    Buffer buf = XLogReadBuffer(rec.node, rec.blkno, true);
    Page page = BufferGetPage(buf);
    GinInitPage(page, GIN_PAGE_PENDING, BLCKSZ);
    GinPageSpecial *sp = GinPageGetSpecial(page);
    sp->rightLink = rec.rightlink;
    if (rec.rightlink == InvalidBlockNumber) {
        sp->flags |= GIN_PAGE_ROW_END;
        sp->itemCount = 1;
    } else {
        sp->itemCount = 0;
    }
    add_list_tuples(page, p + sizeof(rec), rec.ntuples, FirstOffsetNumber);
    stamp_and_release(buf, lsn);
}

// Takes pages off the pending list: the metapage gets its new contents first, then the listed
// pages are marked deleted with their right links untouched.
void redo_drop_list_pages(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto rec = read_record<GinDropListRecord>(record_data(record));
    Buffer metabuf = XLogReadBuffer(rec.node, GIN_METAPAGE_BLKNO, false);
    if (!BufferIsValid(metabuf))
        return;
    *GinPageGetMeta(BufferGetPage(metabuf)) = rec.metadata;
    stamp_and_release(metabuf, lsn);
    // Clamped at both ends: a negative count visits nothing, and one above GIN_NDELETE_AT_ONCE
    // stops at that limit.
    int32 n = std::min<int32>(std::max<int32>(rec.ndeleted, 0), GIN_NDELETE_AT_ONCE);
    for (int32 i = 0; i < n; i++) {
        Buffer buf = read_for_change(rec.node, rec.toDelete[i], lsn);
        // A page that is gone or already marked says nothing about the rest, so the loop goes on.
        if (!BufferIsValid(buf))
            continue;
        GinPageGetSpecial(BufferGetPage(buf))->flags = GIN_PAGE_DELETED;
        stamp_and_release(buf, lsn);
    }
}

/* Tree steps logged as the whole new contents of every page they changed. */
void redo_pages(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The payload is the file node followed by pairs of block number and full page. With 8192-byte
    // blocks and a 12-byte node, two pages make 12 + 2 * 8196 = 16404 bytes.
    char *p = record_data(record);
    char *end = p + record->xl_len;
    auto node = read_record<RelFileNode>(p);
    p += sizeof(RelFileNode);
    struct Image {
        BlockNumber blkno;
        const char *page;
    };
    std::vector<Image> images;
    // Takes only complete pairs, so any leftover bytes show up as p short of end. The images point
    // into the record and are not copied here.
    while (p + sizeof(BlockNumber) + BLCKSZ <= end) {
        images.push_back({read_record<BlockNumber>(p), p + sizeof(BlockNumber)});
        p += sizeof(BlockNumber) + BLCKSZ;
    }
    if (p != end)
        elog(PANIC, "gin_redo: record of %u bytes does not hold whole pages", record->xl_len);

    /*
     * As a change does, replay holds every page of the record at once, so
     * that a scan on a standby, which locks one page at a time, finds no
     * page of the change applied before another is.
     */
    std::vector<Buffer> buffers;
    // Invalid buffers are kept in the vector too, so that buffers[i] always belongs to images[i].
    for (const Image &im : images)
        buffers.push_back(XLogReadBuffer(node, im.blkno, true));
    for (size_t i = 0; i < images.size(); i++) {
        if (!BufferIsValid(buffers[i]))
            continue;
        Page page = BufferGetPage(buffers[i]);
        memcpy(page, images[i].page, BLCKSZ);
        // Stamped after the copy, which overwrote the page header along with its LSN.
        PageSetLSN(page, lsn);
        PageSetTLI(page, uint16(ThisTimeLineID));
        MarkBufferDirty(buffers[i]);
    }
    for (Buffer b : buffers)
        if (BufferIsValid(b))
            UnlockReleaseBuffer(b);
}

/* Inserts the downlink of one split whose parent insertion never reached the log. */
void ginContinueSplit(const GinOpenSplit &split)
{
    /* An index whose creator never committed (a killed build) is gone by now, and its splits with it. */
    if (!XLogRelationExists(split.node))
        return;
    // Only checks that the left half exists. It is let go again at once, because the completion
    // gets its pages through its own page set.
    Buffer lbuf = XLogReadBuffer(split.node, split.splitLeft, false);
    if (!BufferIsValid(lbuf))
        elog(PANIC, "ginContinueSplit: left block %u not found", split.splitLeft);
    UnlockReleaseBuffer(lbuf);
    // Recovery cannot look the index up in the catalogs, so a stand-alone relation entry is made
    // from the file node and freed afterwards.
    Relation reln = CreateFakeRelcacheEntry(split.node);
    GinState state;
    // Everything but the index stays zero, so the completion must not rely on any other field,
    // such as the key comparison functions.
    memset(&state, 0, sizeof(state));
    state.index = reln;
    GinPageSet set;
    ginPageSetInit(&set, reln, true);
    ginCompleteSplit(&state, &set, split.splitRoot, split.splitLeft, split.splitRight);
    FreeFakeRelcacheEntry(reln);
}

} // namespace

void gin_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The bits masked off include the image flags that has_image reads from the header.
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    RestoreBkpBlocks(lsn, record, false);
    if (recoveryCxt == nullptr)
        recoveryCxt = ginTempContext("GIN recovery temporary context");
    // Whatever a redo function allocates with palloc is dropped by the reset at the end, so the
    // functions need not free it.
    MemoryContext old = MemoryContextSwitchTo(recoveryCxt);
    switch (info) {
    case GIN_WAL_NEW_INDEX:
        redo_new_index(lsn, record);
        break;
    case GIN_WAL_NEW_POSTING_TREE:
        redo_new_posting_tree(lsn, record);
        break;
    case GIN_WAL_PLACE_ITEM:
        redo_place_item(lsn, record);
        break;
    case GIN_WAL_SPLIT:
        redo_split(lsn, record);
        break;
    case GIN_WAL_VACUUM_PAGE:
        redo_vacuum_page(lsn, record);
        break;
    case GIN_WAL_DELETE_PAGE:
        redo_delete_page(lsn, record);
        break;
    case GIN_WAL_METAPAGE:
        redo_metapage(lsn, record);
        break;
    case GIN_WAL_LIST_PAGE:
        redo_list_page(lsn, record);
        break;
    case GIN_WAL_DROP_LIST_PAGES:
        redo_drop_list_pages(lsn, record);
        break;
    case XLOG_GIN_PAGES:
        redo_pages(lsn, record);
        break;
    default:
        elog(PANIC, "gin_redo: unknown op code %u", info);
    }
    MemoryContextSwitchTo(old);
    MemoryContextReset(recoveryCxt);
}

// Describes a record for log output. Every GIN payload begins with the file node, so that is read
// before the kind is known; a kind that sets no block number is printed with 0.
void gin_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    auto node = read_record<RelFileNode>(rec);
    BlockNumber blkno = 0;
    switch (info) {
    case GIN_WAL_NEW_INDEX:
        appendStringInfoString(buf, "Create index, ");
        blkno = GIN_ROOT_BLKNO;
        break;
    case GIN_WAL_NEW_POSTING_TREE:
        appendStringInfoString(buf, "Create posting tree, ");
        blkno = read_record<GinNewPostingTreeRecord>(rec).blkno;
        break;
    case GIN_WAL_PLACE_ITEM:
        appendStringInfoString(buf, "Insert item, ");
        blkno = read_record<GinPlaceItemRecord>(rec).blkno;
        break;
    case GIN_WAL_SPLIT:
        appendStringInfoString(buf, "Page split, ");
        blkno = read_record<GinSplitRecord>(rec).lblkno;
        break;
    case GIN_WAL_VACUUM_PAGE:
        appendStringInfoString(buf, "Vacuum page, ");
        blkno = read_record<GinVacuumPageRecord>(rec).blkno;
        break;
    case GIN_WAL_DELETE_PAGE:
        appendStringInfoString(buf, "Delete page, ");
        blkno = read_record<GinDeletePageRecord>(rec).blkno;
        break;
    case GIN_WAL_METAPAGE:
        appendStringInfoString(buf, "Update metapage, ");
        break;
    case GIN_WAL_LIST_PAGE:
        appendStringInfoString(buf, "Insert new list page, ");
        blkno = read_record<GinListPageRecord>(rec).blkno;
        break;
    case GIN_WAL_DROP_LIST_PAGES:
        appendStringInfo(buf, "Delete list pages (%d), ", read_record<GinDropListRecord>(rec).ndeleted);
        break;
    case XLOG_GIN_PAGES:
        appendStringInfoString(buf, "Write pages, ");
        // Only the first page of the record is named, however many it holds.
        blkno = read_record<BlockNumber>(rec + sizeof(RelFileNode));
        break;
    default:
        elog(PANIC, "gin_desc: unknown op code %u", info);
    }
    appendStringInfo(buf, "node: %u/%u/%u blkno: %u", node.spcNode, node.dbNode, node.relNode, blkno);
    auto flag = [](bool b) { return b ? 'T' : 'F'; };
    if (info == GIN_WAL_PLACE_ITEM) {
        auto r = read_record<GinPlaceItemRecord>(rec);
        appendStringInfo(buf, " offset: %u nitem: %u isdata: %c isleaf %c isdelete %c updateBlkno:%u", r.offset,
                         r.nitem, flag(r.isData), flag(r.isLeaf), flag(r.isDelete), r.updateBlkno);
    } else if (info == GIN_WAL_SPLIT) {
        appendStringInfo(buf, " isrootsplit: %c", flag(read_record<GinSplitRecord>(rec).isRootSplit));
    }
}

// Starts recovery with no open splits. gin_redo and gin_xlog_cleanup create the context themselves
// if it is absent.
void gin_xlog_startup()
{
    openSplits.clear();
    recoveryCxt = ginTempContext("GIN recovery temporary context");
}

void gin_xlog_cleanup()
{
    if (recoveryCxt == nullptr)
        recoveryCxt = ginTempContext("GIN recovery temporary context");
    MemoryContext old = MemoryContextSwitchTo(recoveryCxt);
    /* Completing a split may not add to the list: its own records are not replayed. */
    std::vector<GinOpenSplit> splits = openSplits;
    // Each split is completed on its own, and its memory is released before the next.
    for (const GinOpenSplit &split : splits) {
        ginContinueSplit(split);
        MemoryContextReset(recoveryCxt);
    }
    // The context must not be current when it is deleted. The null pointer then tells a later call
    // to make a new one.
    MemoryContextSwitchTo(old);
    MemoryContextDelete(recoveryCxt);
    recoveryCxt = nullptr;
    openSplits.clear();
}

// Recovery restarted from a restartpoint replays only what follows it. If a split came before that
// point and its placement never reached the log, the restarted replay would not know of it, and
// its downlink would stay missing.
bool gin_safe_restartpoint()
{
    return openSplits.empty();
}
