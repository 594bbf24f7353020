/*
 * The WAL receiver: on a standby it connects to the primary through the
 * connection module, writes the streamed WAL into its own segment files,
 * flushes it, tells the start-up process how far WAL is safely on disk and
 * reports its progress back to the primary.
 *
 * It has no error recovery point: every ERROR ends it, its exit callback
 * marks the shared state stopped, and recovery asks for streaming again.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogrecovery.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "replication/walsender_private.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern bool EnableHotStandby;

// The module loaded in WalReceiverMain has to fill these four pointers. Until then they are null,
// which is why WalRcvDie tests walrcv_disconnect before calling it.
walrcv_connect_type walrcv_connect = nullptr;
walrcv_receive_type walrcv_receive = nullptr;
walrcv_send_type walrcv_send = nullptr;
walrcv_disconnect_type walrcv_disconnect = nullptr;

/* The segment file being written. */
static int recvFile = -1;
// The timeline under which recvFile was opened, kept because the segment's name is built again
// when it is closed.
static TimeLineID recvFileTLI = 0;
static uint32 recvId = 0;
static uint32 recvSeg = 0;
// The descriptor's current file offset; XLogWalRcvWrite seeks only when the next byte belongs
// elsewhere.
static uint32 recvOff = 0;

static struct {
    XLogRecPtr Write; /* written to the segment files up to here */
    XLogRecPtr Flush; /* and fsynced up to here */
} LogstreamResult;

// The last reply sent. XLogWalRcvSendReply compares the current positions and time with it; zeroed
// at start, so the first reply is not held back by the interval.
static struct {
    XLogRecPtr write, flush, apply;
    TimestampMicros sendTime;
} reply_message;

static struct {
    TransactionId xmin;
    uint32 epoch;
    TimestampMicros sendTime;
} feedback_message;

static volatile sig_atomic_t walrcv_got_SIGHUP = false;
static volatile sig_atomic_t walrcv_got_SIGTERM = false;
// True only around the blocking connect. Elsewhere the SIGTERM handler just sets its flag and the
// main loop acts on it, so a write or a flush is not cut short halfway.
static volatile bool WalRcvImmediateInterruptOK = false;

static void WalRcvDie(int, Datum);
static void XLogWalRcvWrite(char *buf, Size nbytes, XLogRecPtr recptr);
static void XLogWalRcvFlush(bool dying);
static void XLogWalRcvSendReply();
static void XLogWalRcvSendHSFeedback();
static void ProcessWalSndrMessage(XLogRecPtr walEnd, TimestampMicros sendTime);

// Ends the process through FATAL, so the exit callbacks still run. The immediate flag is cleared
// first, so that a second SIGTERM during the exit does not enter here again from the handler.
static void ProcessWalRcvInterrupts()
{
    CHECK_FOR_INTERRUPTS();
    if (walrcv_got_SIGTERM) {
        WalRcvImmediateInterruptOK = false;
        ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                        errmsg("terminating walreceiver process due to administrator command")));
    }
}

// The flag is set before the check: a SIGTERM that came earlier is caught by the check, and one
// that comes later is handled in the signal handler. In the opposite order, a signal between the
// two steps would go unnoticed during the blocking call.
static void EnableWalRcvImmediateExit()
{
    WalRcvImmediateInterruptOK = true;
    ProcessWalRcvInterrupts();
}

static void DisableWalRcvImmediateExit()
{
    WalRcvImmediateInterruptOK = false;
    ProcessWalRcvInterrupts();
}

static void WalRcvSigHupHandler(int)
{
    walrcv_got_SIGHUP = true;
}

static void WalRcvShutdownHandler(int)
{
    // The handler may interrupt code that is about to read errno, so the value is put back on
    // return.
    int save_errno = errno;
    walrcv_got_SIGTERM = true;
    /* While the connection module blocks, the request acts at once. */
    if (!proc_exit_inprogress && WalRcvImmediateInterruptOK)
        ProcessWalRcvInterrupts();
    errno = save_errno;
}

// Leaves without any cleanup: the exit callbacks are dropped, so WalRcvDie neither flushes nor
// touches shared memory, and _exit skips the C library's exit handlers too.
static void WalRcvQuickDieHandler(int)
{
    sigaddset(&BlockSig, SIGQUIT);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    on_exit_reset();
    _exit(2);
}

// Claims the shared slot, loads the connection module, connects, then loops receiving until an
// error, a signal or the end of recovery terminates the process. It never returns.
void WalReceiverMain()
{
    WalRcvData *walrcv = WalRcv;
    char conninfo[MAXCONNINFO];
    XLogRecPtr startpoint;

    SpinAcquire(&walrcv->mutex);
    switch (walrcv->walRcvState) {
    case WALRCV_STOPPING:
        /* Stopped before it began. */
        walrcv->walRcvState = WALRCV_STOPPED;
        /* fallthrough */
    case WALRCV_STOPPED:
        // The spinlock is released before leaving, since neither process exit nor error reporting
        // may run while it is held.
        SpinRelease(&walrcv->mutex);
        proc_exit(1);
    case WALRCV_RUNNING:
        SpinRelease(&walrcv->mutex);
        elog(PANIC, "walreceiver still running according to shared memory state");
    case WALRCV_STARTING: break;
    }
    // The pid, the running state and the copies of the request are handled under one hold of the
    // spinlock, so the connection string and the start position belong to the same request.
    walrcv->pid = MyProcPid;
    walrcv->walRcvState = WALRCV_RUNNING;
    memcpy(conninfo, walrcv->conninfo, MAXCONNINFO);
    startpoint = walrcv->receiveStart;
    TimestampMicros now = GetCurrentTimestamp();
    walrcv->lastMsgSendTime = now;
    walrcv->lastMsgReceiptTime = now;
    walrcv->latestWalEndTime = now;
    SpinRelease(&walrcv->mutex);

    // Registered only after the state became WALRCV_RUNNING: WalRcvDie asserts running or
    // stopping, and the early exits above must not go through it.
    on_shmem_exit(WalRcvDie, 0);
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    InstallChildSignals({.hup = WalRcvSigHupHandler,
                         .intr = SIG_IGN,
                         .term = WalRcvShutdownHandler,
                         .quit = WalRcvQuickDieHandler,
                         .alarm = SIG_IGN,
                         .usr1 = SIG_IGN,
                         .usr2 = SIG_IGN});
    // SIGQUIT stays deliverable even where the other signals are blocked.
    sigdelset(&BlockSig, SIGQUIT);

    load_file("libzqwalreceiver", false);
    if (walrcv_connect == nullptr || walrcv_receive == nullptr || walrcv_send == nullptr ||
        walrcv_disconnect == nullptr)
        elog(ERROR, "libzqwalreceiver didn't initialize correctly");

    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Wal Receiver");
    // Signals are let in only now, with the handlers installed and the module's pointers checked.
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    EnableWalRcvImmediateExit();
    walrcv_connect(conninfo, startpoint);
    DisableWalRcvImmediateExit();
    /* The connection string may hold a password: it lives no longer than needed. */
    explicit_bzero(conninfo, sizeof(conninfo));

    // Write and Flush start out equal, so XLogWalRcvFlush does nothing until the first WAL data
    // has been written; recvFile is still -1 until then.
    LogstreamResult.Write = LogstreamResult.Flush = GetXLogReplayRecPtr(nullptr);
    memset(&reply_message, 0, sizeof(reply_message));
    memset(&feedback_message, 0, sizeof(feedback_message));

    for (;;) {
        if (!QxmasterIsAlive())
            _exit(1);
        // After recovery ends the server produces WAL of its own, and streamed WAL must no longer
        // be written over it.
        if (!RecoveryInProgress())
            ereport(FATAL, (errmsg("cannot continue WAL streaming, recovery has already ended")));
        ProcessWalRcvInterrupts();
        if (walrcv_got_SIGHUP) {
            walrcv_got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
        }

        unsigned char type;
        char *buf;
        int len;
        // Further messages are drained before anything is flushed, so one fsync can serve a whole
        // batch.
        if (walrcv_receive(100, &type, &buf, &len)) {
            do {
                XLogWalRcvProcessMsg(type, buf, (Size) len);
            } while (walrcv_receive(0, &type, &buf, &len));
            // This reply goes out before the fsync on purpose: it reports the new write position
            // at once, which is all a remote_write commit on the primary waits for. The flush then
            // sends a second reply with the new flush position.
            XLogWalRcvSendReply();
            XLogWalRcvFlush(false);
        } else {
            // With nothing received, both calls still run, so status and feedback keep going out
            // at their interval on an idle stream.
            XLogWalRcvSendReply();
            XLogWalRcvSendHSFeedback();
        }
    }
}

static void WalRcvDie(int, Datum)
{
    WalRcvData *walrcv = WalRcv;
    // Flushed while the state is still running, so that receivedUpto covers all the written WAL
    // before anyone can see the receiver stopped.
    XLogWalRcvFlush(true);
    SpinAcquire(&walrcv->mutex);
    Assert(walrcv->walRcvState == WALRCV_RUNNING || walrcv->walRcvState == WALRCV_STOPPING);
    walrcv->walRcvState = WALRCV_STOPPED;
    walrcv->pid = 0;
    SpinRelease(&walrcv->mutex);
    if (walrcv_disconnect != nullptr)
        walrcv_disconnect();
}

void XLogWalRcvProcessMsg(unsigned char type, char *buf, Size len)
{
    switch (type) {
    case 'w': {
        // The length is checked before the header is unpacked. A message of exactly the header
        // size passes: it updates the sender's progress and the write loop then has nothing to do.
        if (len < (Size) WAL_DATA_HEADER_SIZE)
            ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg_internal("invalid WAL message received from primary")));
        WalDataHeader hdr = WalDataHeaderUnpack(buf);
        ProcessWalSndrMessage(hdr.walEnd, hdr.sendTime);
        XLogWalRcvWrite(buf + WAL_DATA_HEADER_SIZE, len - WAL_DATA_HEADER_SIZE, hdr.dataStart);
        break;
    }
    case 'k': {
        if (len != (Size) PRIMARY_KEEPALIVE_SIZE)
            ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg_internal("invalid keepalive message received from primary")));
        // The payload is the sender's WAL end in bytes 0 to 7 and its clock from byte 8.
        ProcessWalSndrMessage(stream_get_recptr(buf), stream_get_int64(buf + 8));
        break;
    }
    default:
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg_internal("invalid replication message type %d", type)));
    }
}

// Writes the data at its WAL position, one segment at a time. With 16 MB segments, 0x3000 bytes at
// offset 0x1FFF000 give segment 1 and startoff 0xFFF000: 0x1000 bytes fill that segment, and the
// loop opens segment 2 for the other 0x2000.
static void XLogWalRcvWrite(char *buf, Size nbytes, XLogRecPtr recptr)
{
    while (nbytes > 0) {
        uint32 seg = recptr.xrecoff / XLogSegSize;
        if (recvFile < 0 || recptr.xlogid != recvId || seg != recvSeg) {
            if (recvFile >= 0) {
                // The flush syncs through recvFile, so it has to come before the close; afterwards
                // the old segment's unsynced bytes could no longer be reached through it.
                XLogWalRcvFlush(false);
                if (close(recvFile) != 0)
                    ereport(PANIC, (errcode_for_file_access(),
                                    errmsg("could not close log file %u, segment %u: %m", recvId, recvSeg)));
                /* A standby does not archive the WAL it receives. */
                char xlogfname[MAXFNAMELEN];
                XLogFileName(xlogfname, recvFileTLI, recvId, recvSeg);
                XLogArchiveForceDone(xlogfname);
            }
            recvFile = -1;
            recvId = recptr.xlogid;
            recvSeg = seg;
            bool use_existent = true;
            recvFile = XLogFileInit(recvId, recvSeg, &use_existent, true);
            recvFileTLI = ThisTimeLineID;
            // A freshly opened descriptor stands at the start of the file, which also holds after
            // the reopening below. A stream that starts in mid-segment is placed by the lseek.
            recvOff = 0;
            /*
             * Opened with the open_ methods' synchronous flag, every write
             * would wait for the disk and the write position reported to
             * the primary would mean flushed: a remote_write commit would
             * wait as long as one that asks for the flush. The file is
             * written without it; the flush syncs it.
             */
            if (get_sync_bit(sync_method) != 0) {
                if (close(recvFile) != 0)
                    ereport(PANIC, (errcode_for_file_access(),
                                    errmsg("could not close log file %u, segment %u: %m", recvId, recvSeg)));
                char path[MAXQXPATH];
                XLogFilePath(path, recvFileTLI, recvId, recvSeg);
                recvFile = BasicOpenFile(path, O_RDWR, S_IRUSR | S_IWUSR);
                if (recvFile < 0)
                    ereport(PANIC, (errcode_for_file_access(),
                                    errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, recvId,
                                           recvSeg)));
            }
        }
        uint32 startoff = recptr.xrecoff % XLogSegSize;
        if (recvOff != startoff) {
            if (lseek(recvFile, (off_t) startoff, SEEK_SET) < 0)
                ereport(PANIC, (errcode_for_file_access(),
                                errmsg("could not seek in log file %u, segment %u to offset %u: %m", recvId, recvSeg,
                                       startoff)));
            recvOff = startoff;
        }
        Size segbytes = Min(nbytes, (Size) (XLogSegSize - startoff));
        errno = 0;
        // A short write is no error: the position, offset and buffer advance by what was written,
        // and the loop goes on with the rest.
        ssize_t byteswritten = write(recvFile, buf, segbytes);
        if (byteswritten <= 0) {
            // A write can return 0 without setting errno; a full disk is then assumed so that %m
            // has something to say.
            if (errno == 0)
                errno = ENOSPC;
            ereport(PANIC, (errcode_for_file_access(),
                            errmsg("could not write to log file %u, segment %u at offset %u, length %lu: %m", recvId,
                                   recvSeg, recvOff, (unsigned long) segbytes)));
        }
        recptr = XLogRecPtrAdvance(recptr, (uint32) byteswritten);
        recvOff += (uint32) byteswritten;
        nbytes -= (Size) byteswritten;
        buf += byteswritten;
        // Advanced after each write, not once per message, because the flush at a segment switch
        // within the message relies on it.
        LogstreamResult.Write = recptr;
    }
}

// Syncs what has been written, publishes the position, then wakes those who wait for it. When
// dying it sends nothing, as the connection may be the very thing that failed.
static void XLogWalRcvFlush(bool dying)
{
    if (!XLByteLT(LogstreamResult.Flush, LogstreamResult.Write))
        return;
    WalRcvData *walrcv = WalRcv;
    /* The segment is written without the open_ methods' flag: those sync it as their fsync counterparts. */
    if (sync_method == SYNC_METHOD_OPEN)
        issue_xlog_fsync_method(recvFile, recvId, recvSeg, SYNC_METHOD_FSYNC);
    else if (sync_method == SYNC_METHOD_OPEN_DSYNC)
        issue_xlog_fsync_method(recvFile, recvId, recvSeg, SYNC_METHOD_FDATASYNC);
    else
        issue_xlog_fsync(recvFile, recvId, recvSeg);
    LogstreamResult.Flush = LogstreamResult.Write;

    SpinAcquire(&walrcv->mutex);
    // The shared position only moves forward. Streaming may restart at WAL already received, and
    // flushing that again must not pull receivedUpto back.
    if (XLByteLT(walrcv->receivedUpto, LogstreamResult.Flush)) {
        walrcv->latestChunkStart = walrcv->receivedUpto;
        walrcv->receivedUpto = LogstreamResult.Flush;
    }
    SpinRelease(&walrcv->mutex);

    // The wakeups follow the update of receivedUpto, so a woken process finds the new position.
    // Cascading WAL senders are woken as well, to pass the WAL on.
    WakeupRecovery();
    if (EnableHotStandby && max_wal_senders > 0)
        WalSndWakeup();
    if (update_process_title) {
        char activitymsg[50];
        snprintf(activitymsg, sizeof(activitymsg), "streaming %X/%X", LogstreamResult.Write.xlogid,
                 LogstreamResult.Write.xrecoff);
        set_ps_display(activitymsg, false);
    }
    if (!dying) {
        XLogWalRcvSendReply();
        XLogWalRcvSendHSFeedback();
    }
}

// Sends when the write or flush position has changed, or when the interval has run out; an
// interval of 0 turns replies off. Replay progress alone does not trigger a reply, so the reported
// apply position can lag by up to an interval.
static void XLogWalRcvSendReply()
{
    if (wal_receiver_status_interval <= 0)
        return;
    TimestampMicros now = GetCurrentTimestamp();
    if (XLByteEQ(reply_message.write, LogstreamResult.Write) && XLByteEQ(reply_message.flush, LogstreamResult.Flush) &&
        !TimestampDifferenceExceeds(reply_message.sendTime, now, wal_receiver_status_interval * 1000))
        return;
    reply_message.write = LogstreamResult.Write;
    reply_message.flush = LogstreamResult.Flush;
    reply_message.apply = GetXLogReplayRecPtr(nullptr);
    reply_message.sendTime = now;
    elog(DEBUG2, "sending write %X/%X flush %X/%X apply %X/%X", reply_message.write.xlogid,
         reply_message.write.xrecoff, reply_message.flush.xlogid, reply_message.flush.xrecoff,
         reply_message.apply.xlogid, reply_message.apply.xrecoff);
    char buf[1 + STANDBY_REPLY_SIZE];
    // Layout: the type byte, write at 1, flush at 9, apply at 17 and the time at 25, each 8 bytes
    // long, 33 bytes in all.
    buf[0] = 'r';
    stream_put_recptr(buf + 1, reply_message.write);
    stream_put_recptr(buf + 9, reply_message.flush);
    stream_put_recptr(buf + 17, reply_message.apply);
    stream_put_int64(buf + 25, reply_message.sendTime);
    walrcv_send(buf, sizeof(buf));
}

// Unlike the status reply, feedback goes by time alone: a changed xmin waits for the interval to
// pass.
static void XLogWalRcvSendHSFeedback()
{
    if (wal_receiver_status_interval <= 0 || !hot_standby_feedback)
        return;
    TimestampMicros now = GetCurrentTimestamp();
    if (!TimestampDifferenceExceeds(feedback_message.sendTime, now, wal_receiver_status_interval * 1000))
        return;
    // Returning here leaves sendTime untouched, so the first call after hot standby becomes active
    // can send at once.
    if (!HotStandbyActive())
        return;
    TransactionId xmin = GetOldestXmin(true, false);
    TransactionId nextXid;
    uint32 nextEpoch;
    GetNextXidAndEpoch(&nextXid, &nextEpoch);
    // The epoch belongs to nextXid; an xmin that is numerically larger dates from before the
    // counter wrapped. With nextXid 100 in epoch 5 and xmin 4294967000, the epoch sent is 4.
    if (nextXid < xmin)
        nextEpoch--;
    feedback_message.xmin = xmin;
    feedback_message.epoch = nextEpoch;
    feedback_message.sendTime = now;
    elog(DEBUG2, "sending hot standby feedback xmin %u epoch %u", xmin, nextEpoch);
    char buf[1 + STANDBY_FEEDBACK_SIZE];
    buf[0] = 'h';
    stream_put_uint32(buf + 1, xmin);
    stream_put_uint32(buf + 5, nextEpoch);
    stream_put_int64(buf + 9, now);
    walrcv_send(buf, sizeof(buf));
}

static void ProcessWalSndrMessage(XLogRecPtr walEnd, TimestampMicros sendTime)
{
    WalRcvData *walrcv = WalRcv;
    // The clock is read before the spinlock is taken, to keep the time it is held short.
    TimestampMicros lastMsgReceiptTime = GetCurrentTimestamp();
    SpinAcquire(&walrcv->mutex);
    // The time is renewed only when the sender's WAL end advances. Repeated keepalives with the
    // same end leave it alone, so it tells when that end was first reported.
    if (XLByteLT(walrcv->latestWalEnd, walEnd))
        walrcv->latestWalEndTime = sendTime;
    walrcv->latestWalEnd = walEnd;
    walrcv->lastMsgSendTime = sendTime;
    walrcv->lastMsgReceiptTime = lastMsgReceiptTime;
    SpinRelease(&walrcv->mutex);

    // The level is tested first to spare the formatting on every message. Each string is copied
    // before the other is made, so both can stand in one log line even if the function reuses its
    // buffer.
    if (log_min_messages <= DEBUG2) {
        char *sendtime = pstrdup(timestamptz_to_str(sendTime));
        char *receipttime = pstrdup(timestamptz_to_str(lastMsgReceiptTime));
        elog(DEBUG2, "sendtime %s receipttime %s replication apply delay %d ms transfer latency %d ms", sendtime,
             receipttime, GetReplicationApplyDelay(), GetReplicationTransferLatency());
        pfree(sendtime);
        pfree(receipttime);
    }
}
