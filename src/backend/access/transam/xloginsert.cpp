/*
 * WAL insertion: assembling a record from the caller's pieces, deciding the
 * full-page images, and copying it into the shared WAL buffers across as
 * many pages as it needs.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/qx_crc.h"

#include <cstring>

namespace {

/* A piece naming no buffer is always part of the record. */
constexpr Buffer NoBuffer = 0;

/* One buffer a record names: whether its page travels whole, and what that takes. */
struct ImageSlot {
    Buffer buffer;
    bool image;
    XLogRecPtr lsn;
    BackupBlockHeader header;
    char *page;
};

/* The slots of one record, filled in order of first mention: the first `used` are taken. */
struct ImageSlots {
    ImageSlot slot[XLR_MAX_BKP_BLOCKS];
    int used;

    const ImageSlot *begin() const { return slot; }
    const ImageSlot *end() const { return slot + used; }

    /* Whether a piece naming this buffer is left out (its page travels as an image). */
    bool dropped(Buffer buf) const
    {
        for (const ImageSlot &s : *this) {
            if (s.buffer == buf)
                return s.image;
        }
        return false;
    }
};

/*
 * Calls fn(data, len) for every byte range of the record body in order: the
 * kept pieces of the chain, then each image's header and the page bytes
 * around its hole.
 */
template <typename F> void for_each_range(XLogRecordChunk *rdata, const ImageSlots &slots, F fn)
{
    for (XLogRecordChunk *rdt = rdata; rdt != nullptr; rdt = rdt->next) {
        if (rdt->buffer != NoBuffer && slots.dropped(rdt->buffer))
            continue;
        if (rdt->data != nullptr && rdt->len > 0)
            fn(rdt->data, rdt->len);
    }
    for (const ImageSlot &s : slots) {
        if (!s.image)
            continue;
        const BackupBlockHeader &bkpb = s.header;
        fn(reinterpret_cast<const char *>(&bkpb), uint32(sizeof(BackupBlockHeader)));
        if (bkpb.hole_length == 0) {
            fn(s.page, uint32(BLCKSZ));
        } else {
            fn(s.page, uint32(bkpb.hole_offset));
            fn(s.page + bkpb.hole_offset + bkpb.hole_length,
               uint32(BLCKSZ - (bkpb.hole_offset + bkpb.hole_length)));
        }
    }
}

/* Whether the page needs an image in the record: unchanged since the redo position, with page writes on. */
inline bool page_needs_image(Page page, bool doPageWrites, XLogRecPtr *lsn)
{
    *lsn = PageGetHeader(page)->pd_lsn;
    /* A page changed after the redo position already has an image in the log since then. */
    return doPageWrites && XLByteLE(*lsn, RedoRecPtr);
}

/* The header of the image of rdata's buffer, page its page. */
void fill_image_header(const XLogRecordChunk *rdata, Page page, BackupBlockHeader *bkpb)
{
    RelFileNode rnode;
    ForkNumber fork;
    BlockNumber block;
    BufferGetTag(rdata->buffer, &rnode, &fork, &block);
    bkpb->spcNode = rnode.spcNode;
    bkpb->dbNode = rnode.dbNode;
    bkpb->relNode = rnode.relNode;
    bkpb->fork = int32(fork);
    bkpb->block = block;

    bkpb->hole_offset = 0;
    bkpb->hole_length = 0;
    if (rdata->buffer_std) {
        /* The free space between lower and upper is left out, when the bounds make sense. */
        uint16 lower = PageGetHeader(page)->pd_lower;
        uint16 upper = PageGetHeader(page)->pd_upper;
        if (lower >= SizeOfPageHeaderData && upper > lower && upper <= BLCKSZ) {
            bkpb->hole_offset = lower;
            bkpb->hole_length = uint16(upper - lower);
        }
    }
}

int NextBufIdx(int idx)
{
    return idx == XLogCtl->XLogCacheBlck ? 0 : idx + 1;
}

int PrevBufIdx(int idx)
{
    return idx == 0 ? XLogCtl->XLogCacheBlck : idx - 1;
}

/* The start of a segment whose first record position is p; offset 0 is the previous log id's end. */
XLogRecPtr segment_start_before(XLogRecPtr p, uint32 header_size)
{
    p.xrecoff -= header_size;
    if (p.xrecoff == 0) {
        p.xlogid -= 1;
        p.xrecoff = XLogFileSize;
    }
    return p;
}

/* Raises the shared write request to rqst and refreshes LogwrtResult. */
void request_write(XLogRecPtr rqst)
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    if (XLByteLT(xlogctl->LogwrtRqst.Write, rqst))
        xlogctl->LogwrtRqst.Write = rqst;
    LogwrtResult = xlogctl->LogwrtResult;
    SpinRelease(&xlogctl->infoLock);
}

/* Bytes from a to b, b not before a. */
uint64 wal_bytes_between(XLogRecPtr a, XLogRecPtr b)
{
    return (uint64(b.xlogid) - uint64(a.xlogid)) * XLogFileSize + b.xrecoff - a.xrecoff;
}

/* Where this backend last woke the WAL writer for the pages it completed. */
XLogRecPtr writer_woken_for = {0, 0};

/*
 * A bulk writer completes pages far faster than the WAL writer's rounds come:
 * woken early, the writer writes them while this backend goes on, instead of
 * this backend finding the ring full and writing them itself.
 */
void wake_writer_if_behind(XLogRecPtr completed)
{
    if (ProcGlobal == nullptr || ProcGlobal->walWriterLatchRef == nullptr)
        return;
    uint64 ring = uint64(XLogCtl->XLogCacheBlck + 1) * XLOG_BLCKSZ;
    if (!XLogWriterBehind(LogwrtResult.Write, completed, writer_woken_for, ring))
        return;
    writer_woken_for = completed;
    SetLatch(ProcGlobal->walWriterLatchRef);
}

} // namespace

bool XLogWriterBehind(XLogRecPtr written, XLogRecPtr completed, XLogRecPtr woken_for, uint64 ring_bytes)
{
    uint64 quarter = ring_bytes / 4;
    if (!XLByteLT(written, completed) || wal_bytes_between(written, completed) < quarter)
        return false;
    return XLByteLT(completed, woken_for) || wal_bytes_between(woken_for, completed) >= quarter;
}

namespace {

/*
 * A body that fits is gathered here whole: one checksum call over it, and
 * under the lock one copy instead of a walk over the pieces again.
 */
using GatherBuffer = char[256];

/* What the walk over a record's pieces found. */
struct RecordBody {
    /* The kept pieces' bytes, and those with the images. */
    uint32 len;
    uint32 write_len;
    /* Bytes of kept pieces gathered while they fitted. */
    uint32 held;
    bool any_image;
    /* The body is all in the gather buffer. */
    bool whole;
};

/*
 * Takes a slot for each buffer the pieces name, in order of first mention,
 * deciding whether its page travels whole, and adds up the kept pieces,
 * gathering them on the same walk while they fit.
 */
inline RecordBody plan_body(XLogRecordChunk *rdata, bool doPageWrites, ImageSlots &slots, GatherBuffer &gathered)
{
    RecordBody body = {0, 0, 0, false, false};
    auto gather = [&](const XLogRecordChunk *rdt) {
        if (rdt->data == nullptr || rdt->len == 0)
            return;
        if (body.held + rdt->len <= sizeof(gathered))
            memcpy(gathered + body.held, rdt->data, rdt->len);
        body.held += rdt->len;
    };
    for (XLogRecordChunk *rdt = rdata; rdt != nullptr; rdt = rdt->next) {
        if (rdt->buffer == NoBuffer) {
            body.len += rdt->len;
            gather(rdt);
            continue;
        }
        ImageSlot *found = nullptr;
        for (int i = 0; i < slots.used; i++) {
            if (slots.slot[i].buffer == rdt->buffer) {
                found = &slots.slot[i];
                break;
            }
        }
        if (found == nullptr) {
            if (slots.used == int(XLR_MAX_BKP_BLOCKS))
                elog_as("XLogInsert", PANIC, "can backup at most %d blocks per xlog record", int(XLR_MAX_BKP_BLOCKS));
            found = &slots.slot[slots.used++];
            found->buffer = rdt->buffer;
            found->image = false;
            Page page = BufferGetPage(rdt->buffer);
            if (page_needs_image(page, doPageWrites, &found->lsn)) {
                fill_image_header(rdt, page, &found->header);
                found->image = true;
                found->page = page;
                body.any_image = true;
            }
        }
        if (!found->image && rdt->data != nullptr) {
            body.len += rdt->len;
            gather(rdt);
        }
    }
    return body;
}

/* Sets the record's bit for each image and counts the images' bytes into the body. */
inline void add_images(const ImageSlots &slots, uint8 &info, RecordBody &body)
{
    body.write_len = body.len;
    /* Images are not gathered. */
    body.whole = !body.any_image && body.held == body.len && body.len <= sizeof(GatherBuffer);
    for (int i = 0; body.any_image && i < slots.used; i++) {
        if (!slots.slot[i].image)
            continue;
        info |= XLR_SET_BKP_BLOCK(i);
        body.write_len += BackupBlockSize(slots.slot[i].header.hole_length);
    }
}

/*
 * The checksum over the body, computed before the lock is taken. Short
 * pieces are gathered first: one pass over a record's few small pieces
 * costs what one pass over each of them does. A body gathered whole needs
 * no second walk.
 */
inline uint32 body_checksum(XLogRecordChunk *rdata, const ImageSlots &slots, GatherBuffer &gathered,
                            const RecordBody &body)
{
    uint32 rdata_crc = QX_CRC32_INIT;
    if (body.whole)
        return qx_crc32_update(rdata_crc, gathered, body.len);
    uint32 held = 0;
    for_each_range(rdata, slots, [&](const char *data, uint32 n) {
        bool large = n > sizeof(gathered) / 2;
        if (large || held + n > sizeof(gathered)) {
            rdata_crc = qx_crc32_update(rdata_crc, gathered, held);
            held = 0;
        }
        if (large) {
            rdata_crc = qx_crc32_update(rdata_crc, data, n);
            return;
        }
        memcpy(gathered + held, data, n);
        held += n;
    });
    return qx_crc32_update(rdata_crc, gathered, held);
}

/*
 * Under the insertion lock: whether the images must be decided again. A
 * checkpoint may have moved the redo position since they were decided: a
 * page last changed before the new redo position needs an image now.
 */
inline bool images_need_redeciding(const XLogCtlInsert *Insert, const ImageSlots &slots, bool doPageWrites)
{
    bool again = false;
    if (!XLByteEQ(RedoRecPtr, Insert->RedoRecPtr)) {
        RedoRecPtr = Insert->RedoRecPtr;
        if (doPageWrites) {
            for (const ImageSlot &s : slots) {
                if (!s.image && XLByteLE(s.lsn, RedoRecPtr))
                    again = true;
            }
        }
    }
    if (!doPageWrites && (Insert->fullPageWrites || Insert->forcePageWrites))
        again = true;
    return again;
}

/*
 * A switch at the very start of a segment has nothing to end: the segment
 * is empty. Flushes up to the segment's start and leaves the lock and the
 * critical section.
 */
XLogRecPtr switch_at_segment_start(XLogRecPtr RecPtr)
{
    LWLockRelease(WalInsertionLock);
    RecPtr = segment_start_before(RecPtr, SizeOfXLogLongPHD);
    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
    XLogRefreshWriteResult();
    if (!XLByteLE(RecPtr, LogwrtResult.Flush))
        XLogWrite(WalWriteRequest{RecPtr, RecPtr}, false, false);
    LWLockRelease(WalWritingLock);
    END_CRIT_SECTION();
    return RecPtr;
}

/* Writes the record's header at the insertion point, its checksum completed, and steps past it. */
inline void place_header(XLogCtlInsert *Insert, XLogRecPtr RecPtr, uint8 rmid, uint8 info, const RecordBody &body,
                         uint32 rdata_crc, uint32 &freespace)
{
    auto *record = reinterpret_cast<XLogRecordHeader *>(Insert->currpos);
    record->xl_prev = Insert->PrevRecord;
    record->xl_xid = GetCurrentTransactionIdIfAny();
    record->xl_tot_len = SizeOfXLogRecord + body.write_len;
    record->xl_len = body.len;
    record->xl_info = info;
    record->xl_rmid = rmid;
    memset(record->xl_pad, 0, sizeof(record->xl_pad));
    rdata_crc = qx_crc32_update(rdata_crc, reinterpret_cast<char *>(record) + sizeof(uint32),
                                SizeOfXLogRecord - sizeof(uint32));
    record->xl_crc = qx_crc32_final(rdata_crc);

    LastInsertedRecordStart = RecPtr;
    Insert->PrevRecord = RecPtr;
    Insert->currpos += SizeOfXLogRecord;
    freespace -= SizeOfXLogRecord;
}

/* The body, continued on as many pages as it needs; updrqst is set when a page was completed. */
inline void copy_body(XLogCtlInsert *Insert, XLogRecordChunk *rdata, const ImageSlots &slots,
                      GatherBuffer &gathered, const RecordBody &body, uint32 &freespace, bool &updrqst)
{
    uint32 remaining = body.write_len;
    auto copy_range = [&](const char *data, uint32 n) {
        while (n > freespace) {
            if (freespace > 0) {
                memcpy(Insert->currpos, data, freespace);
                data += freespace;
                n -= freespace;
                remaining -= freespace;
            }
            updrqst = AdvanceXLInsertBuffer(false);
            Insert->currpage->xlp_info |= WAL_PAGE_CONTINUES_RECORD;
            auto *contrecord = reinterpret_cast<WalContinuationHeader *>(Insert->currpos);
            contrecord->xl_rem_len = remaining;
            Insert->currpos += sizeof(WalContinuationHeader);
            freespace = INSERT_FREESPACE(Insert);
        }
        memcpy(Insert->currpos, data, n);
        Insert->currpos += n;
        freespace -= n;
        remaining -= n;
    };
    if (body.whole)
        copy_range(gathered, body.write_len);
    else
        for_each_range(rdata, slots, copy_range);
    Assert(remaining == 0);
}

/*
 * After a segment switch record: the rest of its segment is skipped and
 * everything before it written. Leaves both locks.
 */
void finish_segment_switch(XLogCtlInsert *Insert)
{
    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
    /* Through the end of this page, with the end-of-segment work. */
    XLogRecPtr pageEnd = XLogCtl->xlblocks[Insert->curridx];
    XLogWrite(WalWriteRequest{pageEnd, pageEnd}, false, true);
    /* Everything is written, so this cannot need I/O. */
    (void) AdvanceXLInsertBuffer(true);
    Assert(Insert->curridx == XLogCtl->writeidx);
    XLogRecPtr oldSegEnd = segment_start_before(XLogCtl->xlblocks[Insert->curridx], XLOG_BLCKSZ);
    /* The rest of the old segment is never written; it counts as written and flushed. */
    LogwrtResult.Write = oldSegEnd;
    LogwrtResult.Flush = oldSegEnd;
    XLogPublishWriteResult();
    LWLockRelease(WalWritingLock);
    LWLockRelease(WalInsertionLock);
}

/* Leaves the insertion lock and asks for the pages this record completed to be written. */
inline void release_and_request_write(XLogCtlInsert *Insert, uint32 freespace, bool updrqst)
{
    XLogRecPtr WriteRqst = {0, 0};
    if (freespace < SizeOfXLogRecord) {
        /* This page is full and can be written out. */
        updrqst = true;
        WriteRqst = XLogCtl->xlblocks[Insert->curridx];
    } else if (updrqst) {
        /* The pages before this one are complete. */
        WriteRqst = XLogCtl->xlblocks[PrevBufIdx(Insert->curridx)];
    }
    LWLockRelease(WalInsertionLock);
    if (updrqst) {
        request_write(WriteRqst);
        wake_writer_if_behind(WriteRqst);
    }
}

} // namespace

XLogRecPtr XLogInsert(uint8 rmid, uint8 info, XLogRecordChunk *rdata)
{
    XLogCtlInsert *Insert = &XLogCtl->Insert;

    /* Bootstrap writes only the XLOG manager's records; the rest is rebuilt from scratch anyway. */
    if (IsBootstrapProcessingMode() && rmid != RM_XLOG_ID)
        return XLogRecPtr{0, SizeOfXLogLongPHD};

    if (!XLogInsertAllowed())
        elog(ERROR, "cannot make new WAL entries during recovery");
    if (info & WAL_INFO_BACKUP_MASK)
        elog(PANIC, "invalid xlog info mask %02X", info);
    bool isLogSwitch = rmid == RM_XLOG_ID && info == WAL_SEGMENT_SWITCH;

    ImageSlots slots;
    GatherBuffer gathered;
    RecordBody body;
    uint32 rdata_crc;
    for (;;) {
        /* A slot is filled when it is taken. */
        slots.used = 0;
        /* Read without the lock: checked again under it. */
        bool doPageWrites = Insert->fullPageWrites || Insert->forcePageWrites;
        body = plan_body(rdata, doPageWrites, slots, gathered);
        if (body.len == 0 && !isLogSwitch)
            elog(PANIC, "invalid xlog record length %u", body.len);
        add_images(slots, info, body);
        rdata_crc = body_checksum(rdata, slots, gathered, body);

        START_CRIT_SECTION();
        LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
        if (!images_need_redeciding(Insert, slots, doPageWrites))
            break;
        LWLockRelease(WalInsertionLock);
        END_CRIT_SECTION();
        info &= XLR_RMGR_INFO_MASK;
    }

    bool updrqst = false;
    uint32 freespace = INSERT_FREESPACE(Insert);
    if (freespace < SizeOfXLogRecord) {
        updrqst = AdvanceXLInsertBuffer(false);
        freespace = INSERT_FREESPACE(Insert);
    }

    XLogRecPtr RecPtr = XLogInsertPosition(Insert);
    if (isLogSwitch && RecPtr.xrecoff % XLogSegSize == SizeOfXLogLongPHD)
        return switch_at_segment_start(RecPtr);

    place_header(Insert, RecPtr, rmid, info, body, rdata_crc, freespace);
    copy_body(Insert, rdata, slots, gathered, body, freespace, updrqst);

    Insert->currpos = reinterpret_cast<char *>(Insert->currpage) +
                      MAXALIGN(Insert->currpos - reinterpret_cast<char *>(Insert->currpage));
    freespace = INSERT_FREESPACE(Insert);
    RecPtr = XLogInsertPosition(Insert);

    if (isLogSwitch)
        finish_segment_switch(Insert);
    else
        release_and_request_write(Insert, freespace, updrqst);

    XactLastRecEnd = RecPtr;
    END_CRIT_SECTION();
    return RecPtr;
}

bool XLogCheckBuffer(XLogRecordChunk *rdata, bool doPageWrites, XLogRecPtr *lsn, BackupBlockHeader *bkpb)
{
    Page page = BufferGetPage(rdata->buffer);
    if (!page_needs_image(page, doPageWrites, lsn))
        return false;
    fill_image_header(rdata, page, bkpb);
    return true;
}

bool AdvanceXLInsertBuffer(bool new_segment)
{
    XLogCtlInsert *Insert = &XLogCtl->Insert;
    int nextidx = NextBufIdx(Insert->curridx);
    bool update_needed = true;

    /* The buffer to reuse may still hold WAL not yet written. */
    XLogRecPtr OldPageRqstPtr = XLogCtl->xlblocks[nextidx];
    if (!XLByteLE(OldPageRqstPtr, LogwrtResult.Write)) {
        /* Every page up to the end of the current one is complete. */
        XLogRecPtr FinishedPageRqstPtr = XLogCtl->xlblocks[Insert->curridx];
        request_write(FinishedPageRqstPtr);
        update_needed = false;
        if (!XLByteLE(OldPageRqstPtr, LogwrtResult.Write)) {
            LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
            XLogRefreshWriteResult();
            /*
             * The ring is full. Writing all its complete pages, not only the
             * one reused here, frees the buffers of the next advances too:
             * one write instead of one per page, which is what counts when
             * every write waits for the disk (open_datasync, open_sync).
             */
            if (!XLByteLE(OldPageRqstPtr, LogwrtResult.Write))
                XLogWrite(WalWriteRequest{FinishedPageRqstPtr, {0, 0}}, false, false);
            LWLockRelease(WalWritingLock);
        }
    }

    XLogRecPtr NewPageEndPtr = XLogCtl->xlblocks[Insert->curridx];
    if (new_segment) {
        uint32 rest = NewPageEndPtr.xrecoff % XLogSegSize;
        if (rest != 0)
            NewPageEndPtr.xrecoff += XLogSegSize - rest;
    }
    if (NewPageEndPtr.xrecoff >= XLogFileSize) {
        NewPageEndPtr.xlogid += 1;
        NewPageEndPtr.xrecoff = XLOG_BLCKSZ;
    } else {
        NewPageEndPtr.xrecoff += XLOG_BLCKSZ;
    }

    XLogCtl->xlblocks[nextidx] = NewPageEndPtr;
    auto *NewPage = reinterpret_cast<WalPageHeader *>(XLogCtl->pages + Size(nextidx) * XLOG_BLCKSZ);
    Insert->curridx = nextidx;
    Insert->currpage = NewPage;
    Insert->currpos = reinterpret_cast<char *>(NewPage) + SizeOfXLogShortPHD;
    memset(NewPage, 0, XLOG_BLCKSZ);

    NewPage->xlp_magic = XLOG_PAGE_MAGIC;
    NewPage->xlp_tli = ThisTimeLineID;
    NewPage->xlp_pageaddr = {NewPageEndPtr.xlogid, NewPageEndPtr.xrecoff - XLOG_BLCKSZ};
    if (!Insert->forcePageWrites)
        NewPage->xlp_info |= WAL_PAGE_BACKUPS_REMOVABLE;

    if (NewPage->xlp_pageaddr.xrecoff % XLogSegSize == 0) {
        auto *NewLongPage = reinterpret_cast<WalLongPageHeader *>(NewPage);
        NewLongPage->xlp_sysid = ControlFile->system_identifier;
        NewLongPage->xlp_seg_size = XLogSegSize;
        NewLongPage->xlp_xlog_blcksz = XLOG_BLCKSZ;
        NewPage->xlp_info |= WAL_PAGE_LONG_HEADER;
        Insert->currpos = reinterpret_cast<char *>(NewPage) + SizeOfXLogLongPHD;
    }
    return update_needed;
}

XLogRecPtr GetXLogInsertRecPtr()
{
    LWLockAcquire(WalInsertionLock, LWM_SHARED);
    XLogRecPtr current = XLogInsertPosition(&XLogCtl->Insert);
    LWLockRelease(WalInsertionLock);
    return current;
}
