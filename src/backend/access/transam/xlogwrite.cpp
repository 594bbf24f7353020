/*
 * WAL writing and flushing: copying filled WAL buffers into the segment
 * files, the end-of-segment work, group flushing for committers, the WAL
 * writer's background step, and (in recovery) the minimum recovery point.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "utils/guc.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

void (*xlog_fsync_hook)(int fd, uint32 log, uint32 seg) = nullptr;
bool xlog_plain_writes = false;
bool xlog_plain_flush_check = false;
bool xlog_plain_flush_wait = false;

XLogRecPtr minRecoveryPoint = {0, 0};

namespace {

/* Turned off for good once the minimum recovery point is found to be 0/0 (crash recovery). */
bool updateMinRecoveryPoint = true;

int NextBufIdx(int idx)
{
    return idx == XLogCtl->XLogCacheBlck ? 0 : idx + 1;
}

/* Makes the segment holding the byte before pos the open one, opening it with XLogFileOpen. */
void open_segment_before(XLogRecPtr pos)
{
    if (openLogFile >= 0 && !XLByteInPrevSeg(pos, openLogId, openLogSeg))
        XLogFileClose();
    if (openLogFile < 0) {
        XLogSegNo s = XLByteToPrevSegNo(pos);
        openLogId = s.log;
        openLogSeg = s.seg;
        openLogFile = XLogFileOpen(openLogId, openLogSeg);
        openLogOff = 0;
    }
}

/*
 * The unit a commit's write of its partial page is cut to: the page cache's
 * page and most disks' physical block. A commit that adds a few hundred bytes
 * to the page the last flush wrote writes only the blocks that changed, half
 * the bytes of the page and a shorter wait for the disk.
 */
constexpr uint32 kWalWriteUnit = XLOG_BLCKSZ % 4096 == 0 ? 4096 : XLOG_BLCKSZ;

/*
 * Writes a group of npages pages starting at buffer startidx, at the given
 * offset of the open segment, but for the first head bytes of its first page
 * (already in the file) and the last tail bytes of its last page (nothing
 * inserted there yet); PANIC when it cannot. A group that runs past the last
 * buffer continues at the first one: the two stretches go out in one
 * vectored write, so a group costs one write call (and, with the synchronous
 * methods, one wait for the disk) wherever the ring wraps.
 */
void write_group(int startidx, int npages, uint32 startoffset, uint32 head, uint32 tail)
{
    XLogCtlData *ctl = XLogCtl;
    char path[MAXQXPATH];
    XLogFilePath(path, ThisTimeLineID, openLogId, openLogSeg);
    int first = std::min(npages, ctl->XLogCacheBlck + 1 - startidx);
    iovec spans[2] = {{ctl->pages + Size(startidx) * XLOG_BLCKSZ + head, Size(first) * XLOG_BLCKSZ - head},
                      {ctl->pages, Size(npages - first) * XLOG_BLCKSZ}};
    int nspans = first < npages ? 2 : 1;
    spans[nspans - 1].iov_len -= tail;
    Size nbytes = Size(npages) * XLOG_BLCKSZ - head - tail;
    startoffset += head;
    /* Positioned writes: a page written again (a commit's partial page) costs no seek call. */
    errno = 0;
    bool ok = !FileFaultInjected(FileFaultOp::Write, path);
    if (ok && xlog_plain_writes) {
        ok = openLogOff == startoffset || lseek(openLogFile, off_t(startoffset), SEEK_SET) >= 0;
        for (int i = 0; ok && i < nspans; i++)
            ok = write(openLogFile, spans[i].iov_base, spans[i].iov_len) == ssize_t(spans[i].iov_len);
    } else if (ok) {
        ok = (nspans == 1 ? pwrite(openLogFile, spans[0].iov_base, nbytes, off_t(startoffset))
                          : pwritev(openLogFile, spans, nspans, off_t(startoffset))) == ssize_t(nbytes);
    }
    if (!ok) {
        if (errno == 0)
            errno = ENOSPC;
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not write to log file %u, segment %u at offset %u, length %lu: %m", openLogId,
                               openLogSeg, startoffset, (unsigned long) nbytes)));
    }
    openLogOff = startoffset + uint32(nbytes);
}

/*
 * Once the log is past the middle of a segment, makes sure the next segment
 * exists, creating and filling it when it does not. Creating a segment takes
 * as long as writing a few megabytes of WAL; done here, outside
 * WalWritingLock and while the current segment still has room, it no longer
 * holds up a writer that reaches the new segment (under that lock) nor the
 * bulk inserter waiting for a free buffer behind it. Not earlier: a
 * checkpoint's recycling usually supplies the next segment by then, and a
 * segment made before it would cost a zero fill that a renamed old segment
 * saves. Once per segment.
 */
void prepare_next_segment(XLogRecPtr written)
{
    XLogSegNo current = XLByteToPrevSegNo(written);
    XLogSegNo &done = XLogCtl->nextSegReadyAfter;
    if ((current.log == done.log && current.seg == done.seg) || (written.xrecoff - 1) % XLogSegSize < XLogSegSize / 2)
        return;
    done = current;
    XLogSegNo next = NextLogSeg(current);
    bool use_existent = true;
    int fd = XLogFileInit(next.log, next.seg, &use_existent, true);
    close(fd);
}

/*
 * Whether the flushed position published last covers record, read without
 * the spinlock; when it does, the local copy of the result catches up.
 */
bool flush_covered_by_shared_result(XLogCtlData *ctl, XLogRecPtr record)
{
    if (xlog_plain_flush_check)
        return false;
    uint64 flushed = qx_atomic_read_u64(&ctl->flushedUpTo);
    XLogRecPtr upto = {uint32(flushed >> 32), uint32(flushed)};
    if (!XLByteLE(record, upto))
        return false;
    if (XLByteLT(LogwrtResult.Write, upto))
        LogwrtResult.Write = upto;
    if (XLByteLT(LogwrtResult.Flush, upto))
        LogwrtResult.Flush = upto;
    return true;
}

} // namespace

void XLogPublishWriteResult()
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    xlogctl->LogwrtResult = LogwrtResult;
    if (XLByteLT(xlogctl->LogwrtRqst.Write, LogwrtResult.Write))
        xlogctl->LogwrtRqst.Write = LogwrtResult.Write;
    if (XLByteLT(xlogctl->LogwrtRqst.Flush, LogwrtResult.Flush))
        xlogctl->LogwrtRqst.Flush = LogwrtResult.Flush;
    qx_atomic_release_u64(&xlogctl->flushedUpTo, wal_position_word(LogwrtResult.Flush));
    SpinRelease(&xlogctl->infoLock);
}

void XLogWrite(WalWriteRequest WriteRqst, bool flexible, bool xlog_switch)
{
    XLogCtlData *ctl = XLogCtl;
    Assert(CritSectionCount > 0);

    /* WalWritingLock is held, so the shared result cannot change under us. */
    LogwrtResult = ctl->LogwrtResult;

    int npages = 0;
    int startidx = 0;
    uint32 startoffset = 0;
    uint32 head = 0;
    int curridx = ctl->writeidx;

    while (XLByteLT(LogwrtResult.Write, WriteRqst.Write)) {
        XLogRecPtr pageEnd = ctl->xlblocks[curridx];
        if (!XLByteLT(LogwrtResult.Write, pageEnd))
            elog(PANIC, "xlog write request %X/%X is past end of log %X/%X", LogwrtResult.Write.xlogid,
                 LogwrtResult.Write.xrecoff, pageEnd.xlogid, pageEnd.xrecoff);

        XLogRecPtr prior = LogwrtResult.Write;
        LogwrtResult.Write = pageEnd;
        bool ispartialpage = XLByteLT(WriteRqst.Write, LogwrtResult.Write);

        if (!XLByteInPrevSeg(LogwrtResult.Write, openLogId, openLogSeg)) {
            Assert(npages == 0);
            if (openLogFile >= 0)
                XLogFileClose();
            XLogSegNo s = XLByteToPrevSegNo(LogwrtResult.Write);
            openLogId = s.log;
            openLogSeg = s.seg;
            bool use_existent = true;
            openLogFile = XLogFileInit(openLogId, openLogSeg, &use_existent, true);
            openLogOff = 0;
        }
        if (openLogFile < 0) {
            XLogSegNo s = XLByteToPrevSegNo(LogwrtResult.Write);
            openLogId = s.log;
            openLogSeg = s.seg;
            openLogFile = XLogFileOpen(openLogId, openLogSeg);
            openLogOff = 0;
        }

        if (npages == 0) {
            startidx = curridx;
            startoffset = (LogwrtResult.Write.xrecoff - XLOG_BLCKSZ) % XLogSegSize;
            /* The page the last write ended in: its blocks before that point are in the file already. */
            head = xlog_plain_writes ? 0 : prior.xrecoff % XLOG_BLCKSZ / kWalWriteUnit * kWalWriteUnit;
        }
        npages++;

        bool last_iteration = XLByteLE(WriteRqst.Write, LogwrtResult.Write);
        bool finishing_seg = !ispartialpage && startoffset + uint32(npages) * XLOG_BLCKSZ >= XLogSegSize;

        /* One write per run of consecutive pages; a run ends at a segment's end or the request. */
        if (last_iteration || finishing_seg) {
            /*
             * Of a partial last page, the blocks up to the end of what is
             * written, and of the next record's header: a reader that looks
             * for a record there finds what the buffer holds, not what an
             * earlier use of the segment left.
             */
            uint32 tail = 0;
            if (ispartialpage && !xlog_plain_writes) {
                uint32 used = WriteRqst.Write.xrecoff % XLOG_BLCKSZ + SizeOfXLogRecord;
                tail = XLOG_BLCKSZ - std::min<uint32>(XLOG_BLCKSZ, (used + kWalWriteUnit - 1) / kWalWriteUnit * kWalWriteUnit);
            }
            write_group(startidx, npages, startoffset, head, tail);
            ctl->writeidx = ispartialpage ? curridx : NextBufIdx(curridx);
            npages = 0;

            if (finishing_seg || (xlog_switch && last_iteration)) {
                issue_xlog_fsync(openLogFile, openLogId, openLogSeg);
                LogwrtResult.Flush = LogwrtResult.Write;
                if (XLogArchivingActive())
                    XLogArchiveNotifySeg(openLogId, openLogSeg);
                ctl->lastSegSwitchTime = int64(time(nullptr));
                if (IsUnderQxmaster && XLogCheckpointNeeded(openLogId, openLogSeg)) {
                    /* The redo pointer may be stale: look again with the current one. */
                    (void) GetRedoRecPtr();
                    if (XLogCheckpointNeeded(openLogId, openLogSeg))
                        RequestCheckpoint(CKPT_CAUSE_WAL);
                }
            }
        }

        if (ispartialpage) {
            /* The page is written whole but counts as written only up to the request. */
            LogwrtResult.Write = WriteRqst.Write;
            break;
        }
        curridx = NextBufIdx(curridx);
        if (flexible && npages == 0)
            break;
    }
    Assert(npages == 0);

    /*
     * The open_ methods' writes are synchronous: whatever was written is
     * flushed, asked for or not, so that a later flush request (a page
     * written out by the buffer manager, a commit) does not write it again.
     */
    bool synchronous_writes = sync_method == SYNC_METHOD_OPEN || sync_method == SYNC_METHOD_OPEN_DSYNC;
    if (XLByteLT(LogwrtResult.Flush, LogwrtResult.Write) &&
        (synchronous_writes || XLByteLT(LogwrtResult.Flush, WriteRqst.Flush))) {
        if (!synchronous_writes) {
            open_segment_before(LogwrtResult.Write);
            issue_xlog_fsync(openLogFile, openLogId, openLogSeg);
        }
        LogwrtResult.Flush = LogwrtResult.Write;
    }

    XLogPublishWriteResult();
}

void XLogFlush(XLogRecPtr record)
{
    if (!XLogInsertAllowed()) {
        UpdateMinRecoveryPoint(record, false);
        return;
    }
    if (XLByteLE(record, LogwrtResult.Flush))
        return;

    XLogCtlData *ctl = XLogCtl;
    /*
     * Flushed by another committer meanwhile (the usual case under a group
     * flush): the published position says so without the spinlock, which
     * every committer would otherwise take, or any wait.
     */
    if (flush_covered_by_shared_result(ctl, record))
        return;
    START_CRIT_SECTION();
    XLogRecPtr WriteRqstPtr = record;
    for (;;) {
        {
            XLogCtlData *xlogctl = ctl;
            SpinAcquire(&xlogctl->infoLock);
            if (XLByteLT(WriteRqstPtr, xlogctl->LogwrtRqst.Write))
                WriteRqstPtr = xlogctl->LogwrtRqst.Write;
            LogwrtResult = xlogctl->LogwrtResult;
            SpinRelease(&xlogctl->infoLock);
        }
        if (XLByteLE(record, LogwrtResult.Flush))
            break;

        /*
         * A busy lock means someone is flushing: wait for it to finish and look
         * again, since that flush may cover this record too (group flush). A
         * release that leaves the record unflushed wakes only the first such
         * waiter, to flush for the rest, who sleep on until a flush covers them.
         */
        const volatile uint64 *flushed = xlog_plain_flush_wait ? nullptr : &ctl->flushedUpTo;
        if (!LWLockAcquireOrWaitFor(WalWritingLock, LWM_EXCLUSIVE, flushed, wal_position_word(record))) {
            /*
             * The flush we waited for usually covers this record: see so
             * without the spinlock, which every waiter woken by that flush
             * would otherwise take at once.
             */
            if (flush_covered_by_shared_result(ctl, record))
                break;
            continue;
        }

        LogwrtResult = ctl->LogwrtResult;
        if (!XLByteLE(record, LogwrtResult.Flush)) {
            WalWriteRequest WriteRqst;
            /* Flushing as far as the log goes now covers the records of those who queue behind us. */
            if (LWLockConditionalAcquire(WalInsertionLock, LWM_EXCLUSIVE)) {
                XLogCtlInsert *Insert = &ctl->Insert;
                if (INSERT_FREESPACE(Insert) < SizeOfXLogRecord)
                    WriteRqstPtr = ctl->xlblocks[Insert->curridx];
                else
                    WriteRqstPtr = XLogInsertPosition(Insert);
                LWLockRelease(WalInsertionLock);
                WriteRqst.Write = WriteRqstPtr;
                WriteRqst.Flush = WriteRqstPtr;
            } else {
                WriteRqst.Write = WriteRqstPtr;
                WriteRqst.Flush = record;
            }
            XLogWrite(WriteRqst, false, false);
        }
        LWLockRelease(WalWritingLock);
        break;
    }
    END_CRIT_SECTION();

    if (XLByteLT(LogwrtResult.Flush, record))
        elog(ERROR, "xlog flush request %X/%X is not satisfied --- flushed only to %X/%X", record.xlogid,
             record.xrecoff, LogwrtResult.Flush.xlogid, LogwrtResult.Flush.xrecoff);
}

bool XLogBackgroundFlush()
{
    if (RecoveryInProgress())
        return false;

    XLogCtlData *ctl = XLogCtl;
    WalWriteRequest WriteRqst;
    bool flexible = true;
    XLogRecPtr asyncXactLSN;
    {
        XLogCtlData *xlogctl = ctl;
        SpinAcquire(&xlogctl->infoLock);
        LogwrtResult = xlogctl->LogwrtResult;
        WriteRqst.Write = xlogctl->LogwrtRqst.Write;
        asyncXactLSN = xlogctl->asyncXactLSN;
        SpinRelease(&xlogctl->infoLock);
    }

    /* Completed pages only, unless an asynchronous commit waits. */
    WriteRqst.Write.xrecoff -= WriteRqst.Write.xrecoff % XLOG_BLCKSZ;
    if (XLByteLE(WriteRqst.Write, LogwrtResult.Flush)) {
        if (XLByteLE(asyncXactLSN, LogwrtResult.Flush)) {
            /* Idle: let go of a segment we will not write again. */
            if (openLogFile >= 0 && !XLByteInPrevSeg(LogwrtResult.Write, openLogId, openLogSeg))
                XLogFileClose();
            return false;
        }
        WriteRqst.Write = asyncXactLSN;
        flexible = false;
    }

    bool wrote = false;
    START_CRIT_SECTION();
    LWLockAcquire(WalWritingLock, LWM_EXCLUSIVE);
    LogwrtResult = ctl->LogwrtResult;
    if (!XLByteLE(WriteRqst.Write, LogwrtResult.Flush)) {
        WriteRqst.Flush = WriteRqst.Write;
        XLogWrite(WriteRqst, flexible, false);
        wrote = true;
    }
    LWLockRelease(WalWritingLock);
    END_CRIT_SECTION();

    /* Senders stream only what is flushed: tell them there is more. */
    if (wrote && max_wal_senders > 0)
        WalSndWakeup();
    if (wrote)
        prepare_next_segment(LogwrtResult.Write);
    return wrote;
}

void XLogSetAsyncXactLSN(XLogRecPtr asyncXactLSN)
{
    bool sleeping;
    {
        XLogCtlData *xlogctl = XLogCtl;
        SpinAcquire(&xlogctl->infoLock);
        LogwrtResult = xlogctl->LogwrtResult;
        sleeping = xlogctl->WalWriterSleeping;
        if (XLByteLT(xlogctl->asyncXactLSN, asyncXactLSN))
            xlogctl->asyncXactLSN = asyncXactLSN;
        SpinRelease(&xlogctl->infoLock);
    }

    /* An awake writer flushes completed pages on its next cycle anyway. */
    if (!sleeping) {
        XLogRecPtr WriteRqstPtr = asyncXactLSN;
        WriteRqstPtr.xrecoff -= WriteRqstPtr.xrecoff % XLOG_BLCKSZ;
        if (XLByteLE(WriteRqstPtr, LogwrtResult.Flush))
            return;
    }
    if (ProcGlobal != nullptr && ProcGlobal->walWriterLatchRef != nullptr)
        SetLatch(ProcGlobal->walWriterLatchRef);
}

bool XLogNeedsFlush(XLogRecPtr record)
{
    if (RecoveryInProgress()) {
        if (XLByteLE(record, minRecoveryPoint) || !updateMinRecoveryPoint)
            return false;
        /* Never wait for the lock here: the caller only wants a hint. */
        if (!LWLockConditionalAcquire(ControlDataLock, LWM_SHARED))
            return true;
        minRecoveryPoint = ControlFile->minRecoveryPoint;
        LWLockRelease(ControlDataLock);
        if (XLogRecPtrIsInvalid(minRecoveryPoint))
            updateMinRecoveryPoint = false;
        return updateMinRecoveryPoint && XLByteLT(minRecoveryPoint, record);
    }

    if (XLByteLE(record, LogwrtResult.Flush))
        return false;
    XLogRefreshWriteResult();
    return XLByteLT(LogwrtResult.Flush, record);
}

void UpdateMinRecoveryPoint(XLogRecPtr lsn, bool force)
{
    if (!updateMinRecoveryPoint || (!force && XLByteLE(lsn, minRecoveryPoint)))
        return;

    LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
    minRecoveryPoint = ControlFile->minRecoveryPoint;
    if (XLogRecPtrIsInvalid(minRecoveryPoint)) {
        /* Crash recovery replays to the end of WAL: there is no point to move. */
        updateMinRecoveryPoint = false;
    } else if (force || XLByteLT(minRecoveryPoint, lsn)) {
        /* Only as far as replay has come: a page cannot be ahead of the record being replayed. */
        XLogRecPtr newMinRecoveryPoint;
        {
            XLogCtlData *xlogctl = XLogCtl;
            SpinAcquire(&xlogctl->infoLock);
            newMinRecoveryPoint = xlogctl->replayingEnd;
            SpinRelease(&xlogctl->infoLock);
        }
        if (!force && XLByteLT(newMinRecoveryPoint, lsn))
            elog(WARNING, "xlog min recovery request %X/%X is past current point %X/%X", lsn.xlogid, lsn.xrecoff,
                 newMinRecoveryPoint.xlogid, newMinRecoveryPoint.xrecoff);
        if (XLByteLT(ControlFile->minRecoveryPoint, newMinRecoveryPoint)) {
            ControlFile->minRecoveryPoint = newMinRecoveryPoint;
            UpdateControlFile();
            minRecoveryPoint = newMinRecoveryPoint;
            ereport(DEBUG2, (errmsg("updated min recovery point to %X/%X", minRecoveryPoint.xlogid,
                                    minRecoveryPoint.xrecoff)));
        }
    }
    LWLockRelease(ControlDataLock);
}

bool XLogCheckpointNeeded(uint32 logid, uint32 logseg)
{
    uint32 old_segno = (RedoRecPtr.xlogid & 0xFFFFFF) * XLogSegsPerFile + RedoRecPtr.xrecoff / XLogSegSize;
    uint32 new_segno = (logid & 0xFFFFFF) * XLogSegsPerFile + logseg;
    uint32 old_highbits = RedoRecPtr.xlogid >> 24;
    uint32 new_highbits = logid >> 24;
    return new_highbits != old_highbits || new_segno >= old_segno + uint32(CheckPointSegments - 1);
}

int get_sync_bit(int method)
{
    if (!enableFsync)
        return 0;
    switch (method) {
        case SYNC_METHOD_FSYNC:
        case SYNC_METHOD_FDATASYNC:
        case 3:
            return 0;
        case SYNC_METHOD_OPEN:
            return O_SYNC;
        case SYNC_METHOD_OPEN_DSYNC:
            return O_DSYNC;
        default:
            elog(ERROR, "unrecognized wal_sync_method: %d", method);
            return 0;
    }
}

int wal_direct_io_bit(int method)
{
    /*
     * Synchronous writes reach the disk during the write call anyway; when no
     * archiver or sender reads the segments back, going around the kernel's
     * page cache saves the copy into it and its writeback, a shorter wait for
     * every commit. XLogWrite writes whole pages of the aligned buffers at page
     * offsets, as direct I/O needs; the WAL receiver writes what the network
     * brings, so it never gets the flag.
     */
    if (get_sync_bit(method) == 0 || wal_level != WAL_LEVEL_MINIMAL || XLogArchivingActive() || max_wal_senders > 0 ||
        MyAuxProcType == WalReceiverProcess)
        return 0;
    return O_DIRECT;
}

void issue_xlog_fsync(int fd, uint32 log, uint32 seg)
{
    issue_xlog_fsync_method(fd, log, seg, sync_method);
}

void issue_xlog_fsync_method(int fd, uint32 log, uint32 seg, int method)
{
    if (xlog_fsync_hook != nullptr)
        xlog_fsync_hook(fd, log, seg);
    char path[MAXQXPATH];
    XLogFilePath(path, ThisTimeLineID, log, seg);
    switch (method) {
        case SYNC_METHOD_FSYNC:
            if (FileFaultInjected(FileFaultOp::Sync, path) || qx_fsync_no_writethrough(fd) != 0)
                ereport(PANIC, (errcode_for_file_access(), errmsg("could not fsync log file %u, segment %u: %m", log, seg)));
            break;
        case SYNC_METHOD_FDATASYNC:
            if (FileFaultInjected(FileFaultOp::Sync, path) || qx_fdatasync(fd) != 0)
                ereport(PANIC,
                        (errcode_for_file_access(), errmsg("could not fdatasync log file %u, segment %u: %m", log, seg)));
            break;
        case SYNC_METHOD_OPEN:
        case SYNC_METHOD_OPEN_DSYNC:
            break;
        default:
            elog(PANIC, "unrecognized wal_sync_method: %d", method);
    }
}

void assign_xlog_sync_method(int new_sync_method, void *)
{
    if (sync_method == new_sync_method || openLogFile < 0)
        return;
    /* Blocks written under the old method must not escape unsynced. */
    if (qx_fsync(openLogFile) != 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not fsync log file %u, segment %u: %m", openLogId, openLogSeg)));
    /* Direct I/O comes and goes only with a change of the synchronous-write flag. */
    if (get_sync_bit(sync_method) != get_sync_bit(new_sync_method))
        XLogFileClose();
}

void SetWalWriterSleeping(bool sleeping)
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    xlogctl->WalWriterSleeping = sleeping;
    SpinRelease(&xlogctl->infoLock);
}
