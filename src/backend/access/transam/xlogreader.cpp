/*
 * The WAL reader: pages are fetched through the reader's callback and every
 * header is checked against where it was read from; records are checked for
 * sane lengths, links and checksums and reassembled across pages. A record
 * that fails a check is reported at the caller's corrupt-record level and
 * ends the read: at the end of valid WAL that is a LOG line, not an error.
 */
#include "corvex.h"

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "access/xlogreader.h"
#include "access/xlogrecovery.h"
#include "access/timeline.h"
#include "nodes/list.h"
#include "port/sysutil.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/startup.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/latch.h"
#include "storage/fd.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/qx_crc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Created by the first ReadRecord call and reused by later ones, so the open segment and the
// buffered page carry over from call to call.
XLogReaderState *xlogreader = nullptr;
// Timeline of the segment XLogFileRead opened last. XLogFileReadAnyTLI stops at timelines below
// it; it goes back to 0 when a random-access read has to open a segment, since that segment may
// belong to an older timeline.
TimeLineID curFileTLI = 0;

/* The largest total length a record with xl_len bytes of data may have: four whole images. */
static constexpr uint64 MaxRecordImageBytes = uint64(XLR_MAX_BKP_BLOCKS) * (sizeof(BackupBlockHeader) + BLCKSZ);

/* The record buffer never shrinks below this, so ordinary records never reallocate it. */
static constexpr uint32 MinRecordBufSize = 4 * XLOG_BLCKSZ;

// The reader and its page buffer live in TopMemoryContext, so they last until XLogReaderFree.
// Zeroed memory gives the right start for the rest: no record buffer, no failed sources and no
// timeline seen yet.
XLogReaderState *XLogReaderAllocate(XLogPageReadCB read_page, void *private_data)
{
    auto *state = static_cast<XLogReaderState *>(MemoryContextAllocZero(TopMemoryContext, sizeof(XLogReaderState)));
    state->read_page = read_page;
    state->private_data = private_data;
    // Zero is a valid descriptor, so the zeroed field can't stand for "no file open".
    state->readFd = -1;
    state->readBuf = static_cast<char *>(MemoryContextAllocZero(TopMemoryContext, XLOG_BLCKSZ));
    return state;
}

// Forgets the open file but keeps readId, readSegNo, readOff and the page bytes. With readFd at
// -1, XLogPageRead can't take its shortcut and has to open a segment again. Calling it with
// nothing open is harmless.
void XLogReaderCloseSegment(XLogReaderState *state)
{
    if (state->readFd >= 0)
        close(state->readFd);
    state->readFd = -1;
    state->readValidLen = 0;
    // This loses which source the file came from, so error paths add readSource to failedSources
    // before they call here.
    state->readSource = 0;
}

// private_data belongs to the caller and is not freed. A record returned by XLogReadRecord lies in
// readRecordBuf and goes away with it.
void XLogReaderFree(XLogReaderState *state)
{
    XLogReaderCloseSegment(state);
    // The record buffer is allocated only when the first record is about to be copied, and stays
    // null after a length that could not be allocated.
    if (state->readRecordBuf != nullptr)
        pfree(state->readRecordBuf);
    pfree(state->readBuf);
    pfree(state);
}

// Picks the report level and, as a side effect, remembers the position. For WAL from the directory
// at level LOG, the first complaint about a position stays LOG and an immediate repeat drops to
// DEBUG1, so a standby polling the end of its WAL does not fill the log. Only one position is
// kept: complaints about A, B and A again all come out at LOG. Call it only when a message is
// really about to be reported.
int emode_for_corrupt_record(XLogReaderState *state, int emode, XLogRecPtr position)
{
    if (state->readSource == WAL_SOURCE_DIRECTORY && emode == LOG) {
        if (XLByteEQ(position, state->lastComplaintPos))
            return DEBUG1;
        state->lastComplaintPos = position;
    }
    return emode;
}

// Checks the page in readBuf against readId, readSegNo and readOff, so the caller must set these
// to where the page was read from before calling. Success also moves lastPageTLI forward, which
// makes the order in which pages are checked matter.
bool ValidXLOGHeader(XLogReaderState *state, const WalPageHeader *hdr, int emode)
{
    // The address this page should carry. With 16 MB segments, segment 3 and offset 0x2000 give
    // xrecoff 0x03002000.
    XLogRecPtr recaddr = {state->readId, state->readSegNo * XLogSegSize + state->readOff};
    /* Asked only when complaining: asking records the position complained about. */
    auto level = [&] { return emode_for_corrupt_record(state, emode, recaddr); };

    // Tested first because the other fields mean something only if the page has the expected
    // format.
    if (hdr->xlp_magic != XLOG_PAGE_MAGIC) {
        ereport(level(), (errmsg("invalid magic number %04X in log file %u, segment %u, offset %u", hdr->xlp_magic,
                               state->readId, state->readSegNo, state->readOff)));
        return false;
    }
    if ((hdr->xlp_info & ~WAL_PAGE_ALL_FLAGS) != 0) {
        ereport(level(), (errmsg("invalid info bits %04X in log file %u, segment %u, offset %u", hdr->xlp_info,
                               state->readId, state->readSegNo, state->readOff)));
        return false;
    }
    // Only pages flagged with the long header have the system identifier and the two sizes; on
    // other pages these bytes are already record data and must not be read as such.
    if (hdr->xlp_info & WAL_PAGE_LONG_HEADER) {
        const auto *longhdr = reinterpret_cast<const WalLongPageHeader *>(hdr);
        uint64 sysid = GetSystemIdentifier();
        if (longhdr->xlp_sysid != sysid) {
            ereport(level(), (errmsg("WAL file is from different database system"),
                            errdetail("WAL file database system identifier is %llu, qx_control database system "
                                      "identifier is %llu.",
                                      (unsigned long long) longhdr->xlp_sysid, (unsigned long long) sysid)));
            return false;
        }
        if (longhdr->xlp_seg_size != XLogSegSize) {
            ereport(level(), (errmsg("WAL file is from different database system"),
                            errdetail("Incorrect XLOG_SEG_SIZE in page header.")));
            return false;
        }
        if (longhdr->xlp_xlog_blcksz != XLOG_BLCKSZ) {
            ereport(level(), (errmsg("WAL file is from different database system"),
                            errdetail("Incorrect XLOG_BLCKSZ in page header.")));
            return false;
        }
    } else if (state->readOff == 0) {
        /* The first page of a segment must carry the long header. */
        ereport(level(), (errmsg("invalid info bits %04X in log file %u, segment %u, offset %u", hdr->xlp_info,
                               state->readId, state->readSegNo, state->readOff)));
        return false;
    }
    // A well-formed page can still have been written for another place, for instance one left over
    // in a reused segment file. Its own address gives it away.
    if (!XLByteEQ(hdr->xlp_pageaddr, recaddr)) {
        ereport(level(), (errmsg("unexpected pageaddr %X/%X in log file %u, segment %u, offset %u",
                               hdr->xlp_pageaddr.xlogid, hdr->xlp_pageaddr.xrecoff, state->readId, state->readSegNo,
                               state->readOff)));
        return false;
    }
    // expectedTLIs holds the timelines this recovery may read; a page from another one belongs to
    // a different history.
    if (!list_member_int(expectedTLIs, int32(hdr->xlp_tli))) {
        ereport(level(), (errmsg("unexpected timeline ID %u in log file %u, segment %u, offset %u", hdr->xlp_tli,
                               state->readId, state->readSegNo, state->readOff)));
        return false;
    }
    /* A timeline never goes back while reading forward (random access resets lastPageTLI). */
    if (hdr->xlp_tli < state->lastPageTLI) {
        ereport(level(), (errmsg("out-of-sequence timeline ID %u (after %u) in log file %u, segment %u, offset %u",
                               hdr->xlp_tli, state->lastPageTLI, state->readId, state->readSegNo, state->readOff)));
        return false;
    }
    // Set only after every test has passed, so a rejected page can't raise the floor for the pages
    // that follow.
    state->lastPageTLI = hdr->xlp_tli;
    return true;
}

// Needs the whole record contiguous in memory, and xl_tot_len already checked to be at least
// xl_len plus the header. It walks the backup blocks to prove that their sizes add up exactly to
// the total length, summing the checksum on the way.
bool RecordIsValid(XLogReaderState *state, const XLogRecordHeader *record, XLogRecPtr position, int emode)
{
    const char *base = reinterpret_cast<const char *>(record);
    // The checksum runs over the data first, then the backup blocks, then part of the header. The
    // order is part of the format: the same bytes taken in another order give a different sum.
    uint32 crc = qx_crc32_update(QX_CRC32_INIT, base + SizeOfXLogRecord, record->xl_len);

    /* The length test already holds: xl_len + 32 <= xl_tot_len. */
    const char *blk = base + SizeOfXLogRecord + record->xl_len;
    // What the backup blocks must fill exactly. It can't wrap below zero, because the caller has
    // checked the total length against xl_len.
    uint32 remaining = record->xl_tot_len - SizeOfXLogRecord - record->xl_len;
    for (uint32 i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        if (!(record->xl_info & XLR_SET_BKP_BLOCK(int(i))))
            continue;
        // Without this test, the copy of the block header could run past the end of the record.
        if (remaining < sizeof(BackupBlockHeader)) {
            ereport(emode_for_corrupt_record(state, emode, position),
                    (errmsg("incorrect total length in record at %X/%X", position.xlogid, position.xrecoff)));
            return false;
        }
        // Copied out because blocks follow data of arbitrary length, so the header may not be
        // aligned for direct access.
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        // The hole has to lie inside the block, since the stored size computed next depends on its
        // length.
        if (uint32(bkpb.hole_offset) + bkpb.hole_length > BLCKSZ) {
            ereport(emode_for_corrupt_record(state, emode, position),
                    (errmsg("incorrect hole size in record at %X/%X", position.xlogid, position.xrecoff)));
            return false;
        }
        uint32 blen = BackupBlockSize(bkpb.hole_length);
        // Tested before the checksum reads the block, so a bad size can't lead it beyond the
        // record.
        if (blen > remaining) {
            ereport(emode_for_corrupt_record(state, emode, position),
                    (errmsg("incorrect total length in record at %X/%X", position.xlogid, position.xrecoff)));
            return false;
        }
        crc = qx_crc32_update(crc, blk, blen);
        blk += blen;
        remaining -= blen;
    }
    // Bytes left over mean that the total length claims more than the flagged blocks account for.
    if (remaining != 0) {
        ereport(emode_for_corrupt_record(state, emode, position),
                (errmsg("incorrect total length in record at %X/%X", position.xlogid, position.xrecoff)));
        return false;
    }
    // The header comes last and only from xl_prev on, so fields placed before xl_prev are not
    // covered by the checksum.
    crc = qx_crc32_update(crc, base + offsetof(XLogRecordHeader, xl_prev),
                          SizeOfXLogRecord - offsetof(XLogRecordHeader, xl_prev));
    if (qx_crc32_final(crc) != record->xl_crc) {
        ereport(emode_for_corrupt_record(state, emode, position),
                (errmsg("incorrect resource manager data checksum in record at %X/%X", position.xlogid,
                        position.xrecoff)));
        return false;
    }
    return true;
}

/* The start of the page after the one holding position, across the end of a log id. */
static XLogRecPtr next_page(XLogRecPtr position)
{
    // Rounds down to the page start, then goes one page on. With 8192-byte pages, 10000 becomes
    // 8192 and then 16384; a position exactly on a page start also gives the following page.
    XLogRecPtr page = {position.xlogid, position.xrecoff - position.xrecoff % XLOG_BLCKSZ};
    return XLogRecPtrAdvance(page, XLOG_BLCKSZ);
}

// Compares all of xl_info, so a switch record with backup-block bits set doesn't count as one;
// with no data it is then refused as a zero-length record.
static bool is_segment_switch(const XLogRecordHeader *record)
{
    return record->xl_rmid == RM_XLOG_ID && record->xl_info == WAL_SEGMENT_SWITCH;
}

/* Makes room for a record of total_len bytes; false when it cannot be had. */
static bool grow_record_buffer(XLogReaderState *state, uint32 total_len)
{
    // recordBufSize is 0 while there is no buffer, so the first record always goes on to allocate.
    if (total_len <= state->recordBufSize)
        return true;
    /* Whole pages, a full one more even at a multiple, so the buffer is not regrown for a few bytes. */
    uint64 size = uint64(total_len) + (XLOG_BLCKSZ - total_len % XLOG_BLCKSZ);
    // With 8192-byte pages, a length of 100 rounds up to 8192 and is raised to 32768, while 40000
    // rounds up to 40960.
    size = std::max<uint64>(size, MinRecordBufSize);
    // Old contents are not carried over, so this must run before any part of the new record is
    // copied in. It also ends the life of the record returned by the previous call.
    if (state->readRecordBuf != nullptr)
        pfree(state->readRecordBuf);
    // Cleared before the size test, so that after a refusal a later call neither frees the old
    // buffer twice nor trusts its old size.
    state->readRecordBuf = nullptr;
    state->recordBufSize = 0;
    if (!AllocSizeIsValid(size))
        return false;
    state->readRecordBuf = static_cast<char *>(MemoryContextAlloc(TopMemoryContext, Size(size)));
    state->recordBufSize = uint32(size);
    return true;
}

// Returns the next record, or with a position the record found there, and null when no valid one
// can be had. The result points into readRecordBuf and lasts until the next call. ReadRecPtr and
// EndRecPtr move only on success, so a failed read can be repeated from the same place. Reading
// forward relies on ReadRecPtr naming the record before, because the prev-link is compared with
// it.
XLogRecordHeader *XLogReadRecord(XLogReaderState *state, XLogRecPtr *position, int emode, bool fetching_ckpt)
{
    XLogRecPtr RecPtr;
    bool randAccess;

    if (position == nullptr) {
        RecPtr = state->EndRecPtr;
        /* A record header never straddles a page: too little room left means the next page. */
        if (XLOG_BLCKSZ - RecPtr.xrecoff % XLOG_BLCKSZ < SizeOfXLogRecord)
            RecPtr = next_page(RecPtr);
        // EndRecPtr is built by plain addition and can land exactly on the end of a log id; the
        // next record then starts in the following one.
        if (RecPtr.xrecoff >= XLogFileSize) {
            RecPtr.xlogid++;
            RecPtr.xrecoff = 0;
        }
        randAccess = false;
    } else {
        RecPtr = *position;
        // A given position has to leave room for a page header before it and a whole record header
        // after it. With 8192-byte pages and the 32-byte record header, the last offset allowed is
        // 8160. A violation is the caller's mistake rather than the end of WAL, hence the PANIC.
        uint32 off = RecPtr.xrecoff % XLOG_BLCKSZ;
        if (off < SizeOfXLogShortPHD || off > XLOG_BLCKSZ - SizeOfXLogRecord)
            ereport(PANIC, (errmsg("invalid record offset at %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
        /* The checkpoint record may lie on an older timeline than pages read before. */
        state->lastPageTLI = 0;
        randAccess = true;
    }

    // Each record starts with all sources allowed. This stands before the retry label on purpose:
    // clearing it on a retry would go straight back to the source that just delivered bad data.
    state->failedSources = 0;
retry:
    // No jump to the error label here: the callback does its own retries, so false means that
    // nothing more can be read.
    if (!state->read_page(state, RecPtr, emode, fetching_ckpt, randAccess))
        return nullptr;
    {
        const auto *page = reinterpret_cast<const WalPageHeader *>(state->readBuf);
        uint32 pageHeaderSize = XLogPageHeaderSize(page);
        uint32 targetRecOff = RecPtr.xrecoff % XLOG_BLCKSZ;
        // RecPtr itself is moved, so that ReadRecPtr, the messages and the next record's prev-link
        // test all use the true start of the record.
        if (targetRecOff == 0) {
            /* Only reached reading forward: the record starts after the page header. */
            RecPtr.xrecoff += pageHeaderSize;
            targetRecOff = pageHeaderSize;
        } else if (targetRecOff < pageHeaderSize) {
            // The earlier offset test allowed for the short header only. Whether this page has the
            // long one is known only once it has been read.
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("invalid record offset at %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }
        // Right after the header of such a page comes the tail of an earlier record, so no record
        // can start there. Positions further into the page are fine.
        if ((page->xlp_info & WAL_PAGE_CONTINUES_RECORD) && targetRecOff == pageHeaderSize) {
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("contrecord is requested by %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }

        // Points straight into the page buffer, which the next read_page call overwrites. Whatever
        // is needed after that has to be copied first.
        auto *record = reinterpret_cast<XLogRecordHeader *>(state->readBuf + targetRecOff);
        if (is_segment_switch(record)) {
            // A switch record carries no data and every other record must carry some, so a zero
            // length elsewhere is taken as the end of usable WAL.
            if (record->xl_len != 0) {
                ereport(emode_for_corrupt_record(state, emode, RecPtr),
                        (errmsg("invalid xlog switch record at %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
                goto next_record_is_invalid;
            }
        } else if (record->xl_len == 0) {
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("record with zero length at %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }
        // Added in 64 bits because xl_len is not yet trusted: 0xFFFFFFF0 plus 32 would wrap to 16
        // in 32 bits and let a tiny total length pass.
        uint64 minLen = uint64(record->xl_len) + SizeOfXLogRecord;
        if (record->xl_tot_len < minLen || record->xl_tot_len > minLen + MaxRecordImageBytes) {
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("invalid record length at %X/%X", RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }
        /* The level is asked for only when there is a complaint: asking records the position. */
        if (!RmgrIdIsValid(record->xl_rmid)) {
            (void) CheckRecordRmgrId(record->xl_rmid, RecPtr, emode_for_corrupt_record(state, emode, RecPtr));
            goto next_record_is_invalid;
        }
        // Reading forward, the link must name exactly the record just read, which stops leftover
        // records from older WAL. After a jump the predecessor is unknown, so the link is only
        // required to point backwards.
        if (randAccess ? !XLByteLT(record->xl_prev, RecPtr) : !XLByteEQ(record->xl_prev, state->ReadRecPtr)) {
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("record with incorrect prev-link %X/%X at %X/%X", record->xl_prev.xlogid,
                            record->xl_prev.xrecoff, RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }

        // Kept in a local because the record header in the page buffer is gone once a continuation
        // page is read.
        uint32 total_len = record->xl_tot_len;
        // Needed for records within one page too, since both paths return a copy in this buffer.
        if (!grow_record_buffer(state, total_len)) {
            ereport(emode_for_corrupt_record(state, emode, RecPtr),
                    (errmsg("record length %u at %X/%X too long", total_len, RecPtr.xlogid, RecPtr.xrecoff)));
            goto next_record_is_invalid;
        }
        // Bytes left on this page. With 8192-byte pages, a 20000-byte record at offset 8000 finds
        // 192 here and has 19808 to come.
        uint32 len = XLOG_BLCKSZ - targetRecOff;
        if (total_len > len) {
            /* The record continues on following pages, each starting with the count still to come. */
            char *buffer = state->readRecordBuf;
            memcpy(buffer, record, len);
            uint32 gotlen = len;
            XLogRecPtr pagelsn = RecPtr;
            uint32 rem_len;
            for (;;) {
                // pagelsn walks the pages while RecPtr stays on the start of the record, which
                // complaints and the retry refer to.
                pagelsn = next_page(pagelsn);
                // Continuation pages are read as forward access, so lastPageTLI and curFileTLI
                // stay in force. In standby mode this call can wait until the rest of the record
                // arrives.
                if (!state->read_page(state, pagelsn, emode, false, false))
                    return nullptr;
                const auto *cont = reinterpret_cast<const WalPageHeader *>(state->readBuf);
                if (!(cont->xlp_info & WAL_PAGE_CONTINUES_RECORD)) {
                    ereport(emode_for_corrupt_record(state, emode, RecPtr),
                            (errmsg("there is no contrecord flag in log file %u, segment %u, offset %u",
                                    state->readId, state->readSegNo, state->readOff)));
                    goto next_record_is_invalid;
                }
                pageHeaderSize = XLogPageHeaderSize(cont);
                WalContinuationHeader contrecord;
                memcpy(&contrecord, state->readBuf + pageHeaderSize, sizeof(contrecord));
                rem_len = contrecord.xl_rem_len;
                // The count must match exactly what is missing. This also bounds the copies below:
                // what has been copied plus what is to come equals total_len, which the buffer is
                // known to hold.
                if (rem_len == 0 || uint64(rem_len) + gotlen != total_len) {
                    ereport(emode_for_corrupt_record(state, emode, RecPtr),
                            (errmsg("invalid contrecord length %u in log file %u, segment %u, offset %u", rem_len,
                                    state->readId, state->readSegNo, state->readOff)));
                    goto next_record_is_invalid;
                }
                const char *data = state->readBuf + pageHeaderSize + sizeof(WalContinuationHeader);
                // The count takes up space on each continuation page, so room is less than the
                // page without its header.
                uint32 room = XLOG_BLCKSZ - pageHeaderSize - sizeof(WalContinuationHeader);
                // More than one page is still to come: take all of this one and go on. The next
                // page's count must then be smaller by exactly room.
                if (rem_len > room) {
                    memcpy(buffer + gotlen, data, room);
                    gotlen += room;
                    continue;
                }
                memcpy(buffer + gotlen, data, rem_len);
                break;
            }
            // Checked only now because the checksum needs the whole record in one piece.
            if (!RecordIsValid(state, reinterpret_cast<XLogRecordHeader *>(buffer), RecPtr, emode))
                goto next_record_is_invalid;
            // The end lies on the last page read, so it is computed from that page's address, its
            // header and the count plus tail, aligned together. A segment switch needs no handling
            // here: its valid length is the bare header, which always fits on one page.
            state->EndRecPtr.xlogid = state->readId;
            state->EndRecPtr.xrecoff = state->readSegNo * XLogSegSize + state->readOff + pageHeaderSize +
                                       uint32(MAXALIGN(sizeof(WalContinuationHeader) + rem_len));
            state->ReadRecPtr = RecPtr;
            return reinterpret_cast<XLogRecordHeader *>(buffer);
        }

        // Checked in place in the page buffer; EndRecPtr, ReadRecPtr and the record buffer change
        // only if it passes.
        if (!RecordIsValid(state, record, RecPtr, emode))
            goto next_record_is_invalid;
        state->EndRecPtr.xlogid = RecPtr.xlogid;
        state->EndRecPtr.xrecoff = RecPtr.xrecoff + uint32(MAXALIGN(total_len));
        state->ReadRecPtr = RecPtr;
        // The caller gets a copy, so the record survives later page reads that overwrite readBuf.
        memcpy(state->readRecordBuf, record, total_len);
        if (is_segment_switch(record)) {
            /* The rest of the segment is unused: the next record starts the next segment. */
            uint32 end = state->EndRecPtr.xrecoff;
            // With 16 MB segments, an end at 0x01000080 moves to 0x02000000. An end already on a
            // boundary stays, or a whole segment would be skipped.
            if (end % XLogSegSize != 0)
                state->EndRecPtr.xrecoff = end + (XLogSegSize - end % XLogSegSize);
            state->readOff = XLogSegSize - XLOG_BLCKSZ;
        }
        return reinterpret_cast<XLogRecordHeader *>(state->readRecordBuf);
    }

next_record_is_invalid:
    // Must come before the close, which resets readSource to 0. The next attempt then leaves this
    // source out.
    state->failedSources |= state->readSource;
    // Closing forces the retry to open the segment afresh, possibly from another source, instead
    // of reusing the bad page.
    XLogReaderCloseSegment(state);
    /* A standby waits for good data at the same place, from the sources that did not fail. */
    if (StandbyMode)
        goto retry;
    return nullptr;
}

// Runs the shared reader on the global ReadRecPtr and EndRecPtr. They are copied in before and
// back out after each call, so a change made to the globals between calls decides where reading
// goes on. After a failed read the same values are written back.
XLogRecordHeader *ReadRecord(XLogRecPtr *position, int emode, bool fetching_ckpt)
{
    if (xlogreader == nullptr)
        xlogreader = XLogReaderAllocate(XLogPageRead, nullptr);
    xlogreader->ReadRecPtr = ReadRecPtr;
    xlogreader->EndRecPtr = EndRecPtr;
    XLogRecordHeader *record = XLogReadRecord(xlogreader, position, emode, fetching_ckpt);
    ReadRecPtr = xlogreader->ReadRecPtr;
    EndRecPtr = xlogreader->EndRecPtr;
    return record;
}

// Opens one segment of one timeline from a single source and returns the descriptor, which the
// caller must store in readFd. It returns -1 if the archive has no such file, or if the file does
// not exist and notfoundOk is set; other failures to open end in PANIC. Only a successful open
// changes curFileTLI and readSource.
int XLogFileRead(XLogReaderState *state, uint32 log, uint32 seg, TimeLineID tli, int source, bool notfoundOk)
{
    char xlogfname[MAXFNAMELEN];
    char activitymsg[MAXFNAMELEN + 16];
    char path[MAXQXPATH];
    bool restoredFromArchive = false;

    XLogFileName(xlogfname, tli, log, seg);
    switch (source) {
    case WAL_SOURCE_ARCHIVE:
        snprintf(activitymsg, sizeof(activitymsg), "waiting for %s", xlogfname);
        set_ps_display(activitymsg, false);
        // The archive copy arrives under a temporary name, and path is set to it. It gets the
        // segment's own name only after the restore has succeeded.
        restoredFromArchive = RestoreArchivedFile(path, xlogfname, "RECOVERYXLOG", XLogSegSize);
        if (!restoredFromArchive)
            return -1;
        break;
    case WAL_SOURCE_DIRECTORY:
    case WAL_SOURCE_STREAM:
        XLogFilePath(path, tli, log, seg);
        break;
    default:
        elog(ERROR, "invalid XLogFileRead source %d", source);
    }

    if (restoredFromArchive) {
        /* The restored copy replaces whatever qx_xlog had under the segment's own name. */
        char xlogfpath[MAXQXPATH];
        XLogFilePath(xlogfpath, tli, log, seg);
        struct stat st;
        if (stat(xlogfpath, &st) == 0 && unlink(xlogfpath) != 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", xlogfpath)));
        if (rename(path, xlogfpath) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not rename file \"%s\" to \"%s\": %m", path, xlogfpath)));
        // From here on, the open and its error message must use the new name, as the temporary one
        // no longer exists.
        snprintf(path, sizeof(path), "%s", xlogfpath);
        /* It came from the archive: never archive it again. */
        XLogArchiveForceDone(xlogfname);
        /* Cascading senders may have the replaced file open; they reopen it, and there is new WAL to send. */
        if (max_wal_senders > 0) {
            // The reload is requested before the wakeup, so that woken senders find the request
            // already made.
            WalSndRqstFileReload();
            WalSndWakeup();
        }
    }

    // A plain descriptor, which XLogReaderCloseSegment gives back with close().
    int fd = BasicOpenFile(path, O_RDONLY, 0);
    if (fd >= 0) {
        curFileTLI = tli;
        snprintf(activitymsg, sizeof(activitymsg), "recovering %s", xlogfname);
        set_ps_display(activitymsg, false);
        state->readSource = XLogReceiptSource = source;
        // For streamed WAL, wait_for_wal sets the receipt time when a new chunk arrives; opening
        // the file must not overwrite it.
        if (source != WAL_SOURCE_STREAM)
            XLogReceiptTime = GetCurrentTimestamp();
        return fd;
    }
    // A missing file is tolerated only if the caller said so. The streaming caller does not,
    // because the receiver has reported the WAL as written.
    if (errno != ENOENT || !notfoundOk)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log, seg)));
    return -1;
}

// sources is a bit mask, and for each timeline the archive is tried before the directory. With
// expectedTLIs 3, 2, 1 and curFileTLI 2, it tries 3 and 2 and stops at 1. If nothing opens, it
// reports at emode and returns -1.
int XLogFileReadAnyTLI(XLogReaderState *state, uint32 log, uint32 seg, int emode, int sources)
{
    /* Newest timeline first; never one older than the segment read last. */
    ListItem *cell;
    foreach (cell, expectedTLIs) {
        TimeLineID tli = TimeLineID(lfirst_int(cell));
        if (tli < curFileTLI)
            break;
        if (sources & WAL_SOURCE_ARCHIVE) {
            int fd = XLogFileRead(state, log, seg, tli, WAL_SOURCE_ARCHIVE, true);
            if (fd != -1) {
                elog(DEBUG1, "got WAL segment from archive");
                return fd;
            }
        }
        if (sources & WAL_SOURCE_DIRECTORY) {
            int fd = XLogFileRead(state, log, seg, tli, WAL_SOURCE_DIRECTORY, true);
            if (fd != -1)
                return fd;
        }
    }

    // For the message only: it names the file on the target timeline, though several timelines may
    // have been tried.
    char path[MAXQXPATH];
    XLogFilePath(path, recoveryTargetTLI, log, seg);
    // Calls made since the failed open may have changed errno, which both the error code and %m
    // read.
    errno = ENOENT;
    ereport(emode, (errcode_for_file_access(),
                    errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log, seg)));
    return -1;
}

/*
 * Standby mode: loops until the segment of position is open from some source,
 * or promotion is requested (false). Streamed WAL is used while a receiver
 * runs; otherwise the archive and qx_xlog are tried, those that failed at this
 * position last, and at most once every five seconds when all have failed.
 */
static bool wait_for_wal(XLogReaderState *state, XLogRecPtr position, bool fetching_ckpt, bool randAccess,
                         bool *switched)
{
    constexpr int AllFileSources = WAL_SOURCE_ARCHIVE | WAL_SOURCE_DIRECTORY;
    for (;;) {
        if (WalRcvInProgress()) {
            /* Streamed WAL that proved bad is not streamed again. */
            if (state->failedSources & WAL_SOURCE_STREAM) {
                // The next pass finds out again whether a receiver is running, and once it has
                // stopped goes on to the files.
                ShutdownWalRcv();
                continue;
            }
            // The remembered write position is tried first, so the receiver is asked only once
            // replay has caught up with it. The test is strict because the byte at position itself
            // must have been written.
            bool havedata = XLByteLT(position, state->streamedUpTo);
            if (!havedata) {
                XLogRecPtr latestChunkStart;
                state->streamedUpTo = GetWalRcvWriteRecPtr(&latestChunkStart);
                havedata = XLByteLT(position, state->streamedUpTo);
                // The receipt time is renewed only when replay has reached the latest chunk. While
                // it is still working through older ones, the earlier time stands.
                if (havedata && !XLByteLT(position, latestChunkStart)) {
                    XLogReceiptTime = GetCurrentTimestamp();
                    SetCurrentChunkStartTime(XLogReceiptTime);
                }
            }
            if (havedata) {
                // A new descriptor sets switched, so the caller also checks the first page of the
                // segment. A file that is already open only has its source confirmed.
                if (state->readFd < 0) {
                    state->readFd = XLogFileRead(state, state->readId, state->readSegNo, recoveryTargetTLI,
                                                 WAL_SOURCE_STREAM, false);
                    *switched = true;
                } else {
                    state->readSource = XLogReceiptSource = WAL_SOURCE_STREAM;
                }
                return true;
            }
            // Promotion is not reported from here: the loop starts over, and false is returned
            // only after the file sources have been tried as well.
            if (CheckForStandbyTrigger())
                continue;
            WaitLatch(&XLogCtl->recoveryLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT, 5000L);
            // Reset before the loop tests its conditions again, so a wakeup that comes after the
            // reset ends the next wait at once and is not lost.
            ResetLatch(&XLogCtl->recoveryLatch);
        } else {
            XLogReaderCloseSegment(state);
            if (randAccess)
                curFileTLI = 0;
            // If only the archive has failed, just the directory is left for this pass; if both
            // have, the result is 0 and a new round begins.
            int sources = AllFileSources & ~state->failedSources;
            if (sources == 0) {
                // A new round gives all sources another chance, streaming included.
                state->failedSources = 0;
                // If the rescan finds a newer timeline, the files are tried again at once, without
                // the pause.
                if (recoveryTargetIsLatest && rescanLatestTimeLine())
                    continue;
                /* Every source failed: poll them again at most once every five seconds. */
                int64 now = int64(time(nullptr));
                if (now - state->lastSourceFailTime < 5) {
                    // Sleeps only for what is left of the five seconds: a last failure at 100 and
                    // a time of 102 give 3 seconds.
                    qx_usleep(long(5 - (now - state->lastSourceFailTime)) * 1000000L);
                    now = int64(time(nullptr));
                }
                state->lastSourceFailTime = now;
                if (PrimaryConnInfo != nullptr) {
                    /* Fetching the checkpoint, stream from its redo position. */
                    RequestXLogStreaming(fetching_ckpt ? RedoStartLSN : position, PrimaryConnInfo);
                    continue;
                }
                sources = AllFileSources;
            }
            // DEBUG2 because a segment that is not there yet is normal while a standby waits.
            state->readFd = XLogFileReadAnyTLI(state, state->readId, state->readSegNo, DEBUG2, sources);
            *switched = true;
            if (state->readFd >= 0)
                return true;
            // Marks what was just tried, so the next pass uses the remaining sources or, with none
            // left, pauses and starts a new round.
            state->failedSources |= sources;
            /* Promotion is noticed only now, so everything still available is replayed first. */
            if (CheckForStandbyTrigger()) {
                XLogReaderCloseSegment(state);
                return false;
            }
        }
        // Lets a long wait react to interrupts; passes that end in continue skip this.
        HandleStartupProcInterrupts();
    }
}

// The page callback ReadRecord installs. On success readBuf holds the checked page containing
// position, and readOff and readValidLen describe it. False means no more WAL outside standby
// mode, and a requested promotion within it.
bool XLogPageRead(XLogReaderState *state, XLogRecPtr position, int emode, bool fetching_ckpt, bool randAccess)
{
    // The mask works because the page size is a power of two. With 16 MB segments and 8192-byte
    // pages, xrecoff 0x01003456 gives page offset 0x2000 and record offset 0x1456.
    uint32 targetPageOff = (position.xrecoff % XLogSegSize) & ~uint32(XLOG_BLCKSZ - 1);
    // Compared with readValidLen: if streaming had reached 0x456 bytes into the buffered page,
    // offset 0x400 is served from the buffer while 0x456 needs a new read.
    uint32 targetRecOff = position.xrecoff % XLOG_BLCKSZ;
    bool switched = false;

    /* The page is already here: no system call. */
    if (state->failedSources == 0 && state->readFd >= 0 &&
        XLByteInSeg(position, state->readId, state->readSegNo) && targetPageOff == state->readOff &&
        targetRecOff < state->readValidLen)
        return true;

    if (state->readFd >= 0 && !XLByteInSeg(position, state->readId, state->readSegNo)) {
        /* A standby keeps the WAL since its last restartpoint bounded as a primary does. */
        if (StandbyMode && bgwriterLaunched && XLogCheckpointNeeded(state->readId, state->readSegNo)) {
            (void) GetRedoRecPtr();
            // The first test may rest on an older redo position; testing again after GetRedoRecPtr
            // avoids asking for a checkpoint that is no longer needed.
            if (XLogCheckpointNeeded(state->readId, state->readSegNo))
                RequestCheckpoint(CKPT_CAUSE_WAL);
        }
        XLogReaderCloseSegment(state);
    }
    // Set before any open or check: the file name, the expected page address and the messages are
    // all built from these two.
    state->readId = position.xlogid;
    state->readSegNo = position.xrecoff / XLogSegSize;

retry:
    if (state->readFd < 0 ||
        (state->readSource == WAL_SOURCE_STREAM && !XLByteLT(position, state->streamedUpTo))) {
        if (StandbyMode) {
            // Waits inside until position can be read, so false here can only mean promotion.
            if (!wait_for_wal(state, position, fetching_ckpt, randAccess, &switched))
                return false;
        } else if (state->readFd < 0) {
            if (randAccess)
                curFileTLI = 0;
            // Plain crash recovery reads only the directory; the archive is added in archive
            // recovery.
            int sources = WAL_SOURCE_DIRECTORY | (InArchiveRecovery ? WAL_SOURCE_ARCHIVE : 0);
            state->readFd = XLogFileReadAnyTLI(state, state->readId, state->readSegNo, emode, sources);
            if (state->readFd < 0)
                return false;
            switched = true;
        }
    }

    /* A page still being streamed is valid only up to where the receiver wrote. */
    if (state->readSource == WAL_SOURCE_STREAM && state->streamedUpTo.xlogid == state->readId &&
        state->streamedUpTo.xrecoff / XLOG_BLCKSZ == position.xrecoff / XLOG_BLCKSZ)
        state->readValidLen = state->streamedUpTo.xrecoff % XLogSegSize - targetPageOff;
    else
        state->readValidLen = XLOG_BLCKSZ;

    /* Every newly opened segment's long header goes through the identity checks. */
    if (switched && targetPageOff != 0) {
        // ValidXLOGHeader works out the expected address from readOff, so it has to name the first
        // page during this check. The file was just opened and stands at offset 0, so no seek is
        // needed. If the target is the first page itself, the normal read below does the same
        // check.
        state->readOff = 0;
        if (read(state->readFd, state->readBuf, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
            ereport(emode_for_corrupt_record(state, emode, position),
                    (errcode_for_file_access(), errmsg("could not read from log file %u, segment %u, offset %u: %m",
                                                       state->readId, state->readSegNo, state->readOff)));
            goto next_record_is_invalid;
        }
        if (!ValidXLOGHeader(state, reinterpret_cast<const WalPageHeader *>(state->readBuf), emode))
            goto next_record_is_invalid;
    }

    // Set before the seek and read, so that the messages and the header check refer to the page
    // wanted.
    state->readOff = targetPageOff;
    if (lseek(state->readFd, off_t(state->readOff), SEEK_SET) < 0) {
        ereport(emode_for_corrupt_record(state, emode, position),
                (errcode_for_file_access(), errmsg("could not seek in log file %u, segment %u to offset %u: %m",
                                                   state->readId, state->readSegNo, state->readOff)));
        goto next_record_is_invalid;
    }
    // A full page is read even when streaming has filled only part of it; readValidLen records how
    // much of it counts. A short read is treated as a failure.
    if (read(state->readFd, state->readBuf, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
        ereport(emode_for_corrupt_record(state, emode, position),
                (errcode_for_file_access(), errmsg("could not read from log file %u, segment %u, offset %u: %m",
                                                   state->readId, state->readSegNo, state->readOff)));
        goto next_record_is_invalid;
    }
    if (!ValidXLOGHeader(state, reinterpret_cast<const WalPageHeader *>(state->readBuf), emode))
        goto next_record_is_invalid;
    return true;

next_record_is_invalid:
    // As in XLogReadRecord, the source has to be noted before the close wipes it.
    state->failedSources |= state->readSource;
    XLogReaderCloseSegment(state);
    if (StandbyMode) {
        // Only a segment opened during the retry should trigger the first-page check; wait_for_wal
        // sets this again when it tries to open one.
        switched = false;
        goto retry;
    }
    return false;
}
