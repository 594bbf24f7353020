/*
 * GiST WAL records: writing page updates and splits, their replay and their
 * descriptions. Replay reproduces the pages exactly, follow-right flags and
 * NSNs included, so an unfinished split stays unfinished until an inserter
 * completes it, as on the primary.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "utils/memutils.h"

#include <cstring>

namespace {

// Memory for the replay of one record, emptied by gist_redo after each. It is null outside
// gist_xlog_startup and gist_xlog_cleanup, and gist_redo then uses the current context.
MemoryContext opCtx = nullptr;

// Blocks count from 0 in the order in which the writer first names their buffers in the chunk
// chain, so replay depends on the chunk order in gistXLogUpdate.
bool has_image(XLogRecordHeader *record, int block)
{
    return (record->xl_info & XLR_SET_BKP_BLOCK(block)) != 0;
}

char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

// The stamp has to be set while the buffer is still locked, because a later replay decides by the
// page LSN whether the change is already there.
void stamp_dirty_release(Buffer buffer, XLogRecPtr lsn)
{
    gistStampPage(BufferGetPage(buffer), lsn);
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

/* The change's record also completes the left child's split; its image, if any, predates that. */
void gistRedoClearFollowRight(RelFileNode node, XLogRecPtr lsn, BlockNumber leftblkno)
{
    Buffer buffer = XLogReadBuffer(node, leftblkno, false);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    // Equality must count as not yet done. A page just restored from this record's image bears
    // exactly this LSN but still has its flag, and a strict comparison would leave it set. A page
    // with a higher LSN has already passed this point and stays as it is.
    if (XLByteLE(PageGetLSN(page), lsn)) {
        // The NSN becomes the LSN of the record that brings the downlink, so a search that read
        // the parent before then still follows the rightlink, and a later one does not.
        GistPageSetNSN(page, lsn);
        GistClearFollowRight(page);
        stamp_dirty_release(buffer, lsn);
    } else {
        UnlockReleaseBuffer(buffer);
    }
}

// Appends the packed tuples between begin and end, taking the length of each from its own header.
void addTuplesToPage(Page page, char *begin, char *end)
{
    OffsetNumber off = PageIsEmpty(page) ? FirstOffsetNumber : OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    while (begin < end) {
        // The bytes in a record need not be aligned for a tuple, so the header is copied out
        // before its fields are read.
        IndexTupleData hdr;
        memcpy(&hdr, begin, sizeof(hdr));
        Size sz = IndexTupleSize(&hdr);
        // A size of zero would keep the loop in place forever, and one that reaches past the end
        // would read foreign bytes. Both stop the replay with an error.
        if (sz == 0 || begin + sz > end || PageAddItem(page, begin, sz, off, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to GiST index page, size %d bytes", int(sz));
        begin += sz;
        off++;
    }
}

void gistRedoPageUpdateRecord(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    GistUpdateRecord xldata;
    memcpy(&xldata, body, sizeof(xldata));

    // This comes before the image test below, since the left child needs its flag cleared even if
    // the changed page itself was restored from an image.
    if (xldata.leftchild != InvalidBlockNumber)
        gistRedoClearFollowRight(xldata.node, lsn, xldata.leftchild);

    // The image was taken after the change and already contains it. In that case the offsets and
    // tuples may also be absent from the record, as their chunks are tied to the same buffer.
    if (has_image(record, 0))
        return;

    Buffer buffer = XLogReadBuffer(xldata.node, xldata.blkno, false);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    // The page already contains this change or a later one. Applying it again would delete the
    // wrong offsets and add tuples twice.
    if (XLByteLE(lsn, PageGetLSN(page))) {
        UnlockReleaseBuffer(buffer);
        return;
    }

    char *data = body + sizeof(GistUpdateRecord);
    char *end = body + record->xl_len;
    // The offsets are applied in the order logged, each allowing for the removals before it, as
    // gistbulkdelete computed them.
    if (xldata.ntodelete > 0) {
        for (int i = 0; i < xldata.ntodelete; i++) {
            OffsetNumber off;
            memcpy(&off, data + i * sizeof(OffsetNumber), sizeof(off));
            PageIndexTupleDelete(page, off);
        }
        if (GistPageIsLeaf(page))
            GistMarkTuplesDeleted(page);
    }
    // Whatever follows the offsets up to the end of the record is tuples; their number is not
    // stored. A record with neither offsets nor tuples on a leaf means that the deletion mark is
    // to be cleared.
    data += xldata.ntodelete * sizeof(OffsetNumber);
    if (data < end)
        addTuplesToPage(page, data, end);
    else if (xldata.ntodelete == 0 && GistPageIsLeaf(page))
        GistClearTuplesDeleted(page);

    /* The root lost its last downlink: it is a leaf again. */
    if (!GistPageIsLeaf(page) && PageGetMaxOffsetNumber(page) == InvalidOffsetNumber && xldata.blkno == 0)
        GistPageGetOpaque(page)->flags = F_LEAF;

    /*
     * The rightlink stays: the primary keeps it, and a search that read the
     * parent before the page split still needs it to reach the right sibling.
     */
    stamp_dirty_release(buffer, lsn);
}

// Rebuilds each page of the split from the record alone: a header with block and tuple count, then
// its tuples, page after page. The old contents do not matter, so unlike an update it needs no LSN
// test on these pages.
void gistRedoPageSplitRecord(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    GistSplitRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));

    if (xlrec.leftchild != InvalidBlockNumber)
        gistRedoClearFollowRight(xlrec.node, lsn, xlrec.leftchild);

    char *ptr = body + sizeof(GistSplitRecord);
    bool isrootsplit = false;
    for (int i = 0; i < xlrec.npage; i++) {
        GistSplitPageHeader hdr;
        memcpy(&hdr, ptr, sizeof(hdr));
        ptr += sizeof(hdr);
        char *tuples = ptr;
        // The header gives the number of tuples but not their length, so they are walked to find
        // where the next page's header begins.
        for (int j = 0; j < hdr.num; j++) {
            IndexTupleData t;
            memcpy(&t, ptr, sizeof(t));
            ptr += IndexTupleSize(&t);
        }

        Buffer buffer = XLogReadBuffer(xlrec.node, hdr.blkno, true);
        Assert(BufferIsValid(buffer));
        Page page = BufferGetPage(buffer);
        // After a split the root holds downlinks, even if it was a leaf before. The other pages
        // keep the level of the page that was split.
        uint16 flags = (xlrec.origleaf && hdr.blkno != 0) ? F_LEAF : 0;
        GISTInitBuffer(buffer, flags);
        addTuplesToPage(page, tuples, ptr);

        // The root's entry must come before those of its children, because isrootsplit affects
        // only the pages handled after it.
        if (hdr.blkno == 0) {
            GistPageGetOpaque(page)->rightlink = InvalidBlockNumber;
            GistPageSetNSN(page, xlrec.orignsn);
            GistClearFollowRight(page);
            isrootsplit = true;
        } else {
            bool last = (i == xlrec.npage - 1);
            // The next header is read ahead for its block number. Pages 7, 12 and 15 split from a
            // page whose rightlink was 9 are chained 7, 12, 15, 9.
            if (!last) {
                GistSplitPageHeader next;
                memcpy(&next, ptr, sizeof(next));
                GistPageGetOpaque(page)->rightlink = next.blkno;
            } else {
                GistPageGetOpaque(page)->rightlink = xlrec.origrlink;
            }
            // The pages keep the NSN from before the split. Until the downlinks are in the parent,
            // the follow-right flag alone tells searches to go right, and gistRedoClearFollowRight
            // later swaps it for a new NSN.
            GistPageSetNSN(page, xlrec.orignsn);
            // The last page is not marked, as its right neighbour did not come from this split.
            // After a root split no page is marked, because the new root in the same record
            // already has the downlinks.
            if (!last && !isrootsplit && xlrec.markfollowright)
                GistMarkFollowRight(page);
            else
                GistClearFollowRight(page);
        }
        stamp_dirty_release(buffer, lsn);
    }
}

// A new index is a single empty leaf at block 0, so the record needs to carry just the file node.
void gistRedoCreateIndex(XLogRecPtr lsn, XLogRecordHeader *record)
{
    RelFileNode node;
    memcpy(&node, record_data(record), sizeof(node));
    Buffer buffer = XLogReadBuffer(node, 0, true);
    Assert(BufferIsValid(buffer));
    GISTInitBuffer(buffer, F_LEAF);
    stamp_dirty_release(buffer, lsn);
}

void gistRedoPageDelete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    GistDeleteRecord xldata;
    memcpy(&xldata, record_data(record), sizeof(xldata));
    if (has_image(record, 0))
        return;
    Buffer buffer = XLogReadBuffer(xldata.node, xldata.deleteBlkno, false);
    if (!BufferIsValid(buffer))
        return;
    // The assignment replaces all flags, so the page no longer counts as a leaf either, and
    // gistvacuumcleanup can report it as free.
    GistPageGetOpaque(BufferGetPage(buffer))->flags = F_DELETED;
    stamp_dirty_release(buffer, lsn);
}

void out_target(StringInfo buf, const RelFileNode &node)
{
    appendStringInfo(buf, "rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

} // namespace

// Logs deletions and additions on one page, and with leftchildbuf also the end of that child's
// split. It returns the record's LSN, with which the caller must stamp the pages while they are
// still locked.
XLogRecPtr gistXLogUpdate(RelFileNode node, Buffer buffer, OffsetNumber *todelete, int ntodelete,
                          IndexTuple *itup, int ituplen, Buffer leftchildbuf)
{
    GistUpdateRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = node;
    xlrec.blkno = BufferGetBlockNumber(buffer);
    xlrec.ntodelete = uint16(ntodelete);
    // The block number goes into the fixed part because replay must find the left child even when
    // the record has no image of it.
    xlrec.leftchild = BufferIsValid(leftchildbuf) ? BufferGetBlockNumber(leftchildbuf) : InvalidBlockNumber;

    // Up to four chunks besides the tuples: the page, the fixed part, the offsets and the left
    // child.
    auto *rdata = static_cast<XLogRecordChunk *>(palloc(sizeof(XLogRecordChunk) * (4 + ituplen)));
    int n = 0;
    /* The changed page first, so that its image is image 1. */
    rdata[n++] = XLogRecordChunk{nullptr, 0, buffer, true, nullptr};
    rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), sizeof(xlrec), InvalidBuffer, false, nullptr};
    // These chunks name the changed page, so they can be left out when its full image is logged.
    // Offsets come before tuples, the order in which replay reads them.
    if (ntodelete > 0)
        rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(todelete), uint32(sizeof(OffsetNumber) * ntodelete),
                                     buffer, true, nullptr};
    for (int i = 0; i < ituplen; i++)
        rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(itup[i]), uint32(IndexTupleSize(itup[i])), buffer,
                                     true, nullptr};
    // An empty chunk that merely lets the log take an image of the left child if one is due. It
    // comes last, so the changed page remains the first block.
    if (BufferIsValid(leftchildbuf))
        rdata[n++] = XLogRecordChunk{nullptr, 0, leftchildbuf, true, nullptr};
    for (int i = 0; i < n - 1; i++)
        rdata[i].next = &rdata[i + 1];

    XLogRecPtr recptr = XLogInsert(RM_GIST_ID, XLOG_GIST_PAGE_UPDATE, rdata);
    pfree(rdata);
    return recptr;
}

// Logs all pages that result from a split, in the order of dist. Replay links the pages in that
// same order, and a new root has to come first.
XLogRecPtr gistXLogSplit(RelFileNode node, BlockNumber blkno, bool page_is_leaf, GistSplitPage *dist,
                         BlockNumber origrlink, XLogRecPtr orignsn, Buffer leftchildbuf, bool markfollowright)
{
    int npage = 0;
    for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
        npage++;

    GistSplitRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = node;
    xlrec.origblkno = blkno;
    xlrec.origrlink = origrlink;
    xlrec.orignsn = orignsn;
    xlrec.origleaf = page_is_leaf;
    xlrec.leftchild = BufferIsValid(leftchildbuf) ? BufferGetBlockNumber(leftchildbuf) : InvalidBlockNumber;
    xlrec.npage = uint16(npage);
    xlrec.markfollowright = markfollowright;

    auto *rdata = static_cast<XLogRecordChunk *>(palloc(sizeof(XLogRecordChunk) * (2 + npage * 2)));
    // The chunks point into this array, so it must keep its place until XLogInsert has copied the
    // data.
    auto *hdrs = static_cast<GistSplitPageHeader *>(palloc(sizeof(GistSplitPageHeader) * npage));
    int n = 0;
    rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), sizeof(xlrec), InvalidBuffer, false, nullptr};
    if (BufferIsValid(leftchildbuf))
        rdata[n++] = XLogRecordChunk{nullptr, 0, leftchildbuf, true, nullptr};
    int i = 0;
    // The headers and tuples name no buffer, so they are logged in full whether or not images are
    // taken. Replay relies on that when it rebuilds the pages from scratch.
    for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next, i++) {
        hdrs[i].blkno = ptr->blkno;
        hdrs[i].num = ptr->num;
        rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(&hdrs[i]), sizeof(GistSplitPageHeader), InvalidBuffer,
                                     false, nullptr};
        /* The tuples of a page lie back to back from the first one on. */
        if (ptr->lenlist > 0)
            rdata[n++] = XLogRecordChunk{reinterpret_cast<char *>(ptr->list[0]), uint32(ptr->lenlist), InvalidBuffer,
                                         false, nullptr};
    }
    for (int k = 0; k < n - 1; k++)
        rdata[k].next = &rdata[k + 1];

    XLogRecPtr recptr = XLogInsert(RM_GIST_ID, XLOG_GIST_PAGE_SPLIT, rdata);
    pfree(rdata);
    pfree(hdrs);
    return recptr;
}

// Replays one record. The images are restored before the handlers run, which therefore find the
// restored pages in place and use has_image to skip work already done.
void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;

    RestoreBkpBlocks(lsn, record, false);
    MemoryContext oldCxt = MemoryContextSwitchTo(opCtx != nullptr ? opCtx : CurrentMemoryContext);
    switch (info) {
    case XLOG_GIST_PAGE_UPDATE:
        gistRedoPageUpdateRecord(lsn, record);
        break;
    case XLOG_GIST_PAGE_SPLIT:
        gistRedoPageSplitRecord(lsn, record);
        break;
    case XLOG_GIST_CREATE_INDEX:
        gistRedoCreateIndex(lsn, record);
        break;
    case XLOG_GIST_PAGE_DELETE:
        gistRedoPageDelete(lsn, record);
        break;
    default:
        // The change of an unknown record cannot be skipped without leaving the index
        // inconsistent, so recovery stops here.
        elog(PANIC, "gist_redo: unknown op code %u", unsigned(info));
    }
    MemoryContextSwitchTo(oldCxt);
    // Frees whatever the handler allocated, so memory does not pile up over a long recovery.
    if (opCtx != nullptr)
        MemoryContextReset(opCtx);
}

// Here rec points to the payload itself, without the record header that the replay functions step
// over. The structs are copied out, as the bytes need not be aligned.
void gist_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    switch (info) {
    case XLOG_GIST_PAGE_UPDATE: {
        GistUpdateRecord xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfoString(buf, "page_update: ");
        out_target(buf, xlrec.node);
        appendStringInfo(buf, "; block number %u", xlrec.blkno);
        break;
    }
    case XLOG_GIST_PAGE_SPLIT: {
        GistSplitRecord xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfoString(buf, "page_split: ");
        out_target(buf, xlrec.node);
        appendStringInfo(buf, "; block number %u splits to %d pages", xlrec.origblkno, int(xlrec.npage));
        break;
    }
    case XLOG_GIST_CREATE_INDEX: {
        RelFileNode node;
        memcpy(&node, rec, sizeof(node));
        appendStringInfo(buf, "create_index: rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
        break;
    }
    case XLOG_GIST_PAGE_DELETE: {
        GistDeleteRecord xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "page_delete: rel %u/%u/%u; blkno %u", xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode, xlrec.deleteBlkno);
        break;
    }
    default:
        appendStringInfo(buf, "unknown gist op code %u", unsigned(info));
        break;
    }
}

void gist_xlog_startup()
{
    opCtx = AllocSetContextCreate(CurrentMemoryContext, "GiST temporary context", ALLOCSET_DEFAULT_SIZES);
}

// Setting the pointer to null makes a second call harmless and sends any later gist_redo to the
// current context instead of freed memory.
void gist_xlog_cleanup()
{
    if (opCtx != nullptr)
        MemoryContextDelete(opCtx);
    opCtx = nullptr;
}
