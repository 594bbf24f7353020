/*
 * Replay of GIN WAL records. Every record carries whole pages: replay writes
 * each one over its block. A split and the insert of its downlink travel in
 * one record, so replay never leaves a split open and a restartpoint is
 * always safe.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"

#include <vector>

namespace {

char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

} // namespace

void gin_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    if (info != XLOG_GIN_PAGES)
        elog(PANIC, "gin_redo: unknown op code %u", info);

    char *p = record_data(record);
    char *end = p + record->xl_len;
    RelFileNode node;
    memcpy(&node, p, sizeof(RelFileNode));
    p += sizeof(RelFileNode);
    struct Image {
        BlockNumber blkno;
        const char *page;
    };
    std::vector<Image> images;
    while (p + sizeof(BlockNumber) + BLCKSZ <= end) {
        BlockNumber blkno;
        memcpy(&blkno, p, sizeof(BlockNumber));
        images.push_back({blkno, p + sizeof(BlockNumber)});
        p += sizeof(BlockNumber) + BLCKSZ;
    }
    if (p != end)
        elog(PANIC, "gin_redo: record of %u bytes does not hold whole pages", record->xl_len);

    /*
     * As a change does, replay holds the metapage exclusively and every page
     * of the record at once, so that a scan on a standby sees the change
     * whole or not at all.
     */
    bool metaInRecord = false;
    for (const Image &im : images)
        metaInRecord |= im.blkno == GIN_METAPAGE_BLKNO;
    Buffer metabuf = metaInRecord ? InvalidBuffer : XLogReadBuffer(node, GIN_METAPAGE_BLKNO, false);
    std::vector<Buffer> buffers;
    for (const Image &im : images)
        buffers.push_back(XLogReadBuffer(node, im.blkno, true));
    for (size_t i = 0; i < images.size(); i++) {
        if (!BufferIsValid(buffers[i]))
            continue;
        Page page = BufferGetPage(buffers[i]);
        memcpy(page, images[i].page, BLCKSZ);
        PageSetLSN(page, lsn);
        PageSetTLI(page, uint16(ThisTimeLineID));
        MarkBufferDirty(buffers[i]);
    }
    for (Buffer b : buffers)
        if (BufferIsValid(b))
            UnlockReleaseBuffer(b);
    if (BufferIsValid(metabuf))
        UnlockReleaseBuffer(metabuf);
}

void gin_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info != XLOG_GIN_PAGES) {
        appendStringInfo(buf, "unknown gin op code %u", info);
        return;
    }
    RelFileNode node;
    memcpy(&node, rec, sizeof(RelFileNode));
    BlockNumber first;
    memcpy(&first, rec + sizeof(RelFileNode), sizeof(BlockNumber));
    appendStringInfo(buf, "pages: rel %u/%u/%u; first blk %u", node.spcNode, node.dbNode, node.relNode, first);
}

void gin_xlog_startup()
{
}

void gin_xlog_cleanup()
{
}

bool gin_safe_restartpoint()
{
    return true;
}
