/*
 * WAL senders: a replication connection answers the handshake commands, then
 * streams the log to its standby in copy-data messages and takes in the
 * standby's replies. Every sender owns one slot of the shared WalSndCtl area,
 * where its state and the positions its standby confirmed are published.
 *
 * A sender has no error recovery point: every ERROR ends the connection.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/qx_oids.h"
#include "funcapi.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "qxmaster/qxmaster.h"
#include "replication/replnodes.h"
#include "replication/syncrep.h"
#include "replication/walsender.h"
#include "replication/walsender_private.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

extern int replication_timeout;
extern int work_mem;

// Points at the shared area after WalSndShmemInit. WalSndWakeup and WalSndRqstFileReload test it
// for null, so they may be called in a process that has no such area.
WalSndCtlData *WalSndCtl = nullptr;
// The slot this process owns: null until InitWalSnd claims one and null again after WalSndKill.
// The signal handlers test it because they may run outside that span.
WalSnd *MyWalSnd = nullptr;

bool am_walsender = false;
// Set once in WalSenderMain, when the server is still in recovery. It selects the source of the
// send limit, enables the reload check in XLogRead and turns off the release of synchronous
// waiters. If recovery ends later, the flag stays true and the timeline checks end the connection
// instead.
bool am_cascading_walsender = false;

/* WAL sent up to here. */
static XLogRecPtr sentPtr = {0, 0};

/* The segment file being read, and where in it. */
static int sendFile = -1;
// These three describe the open sendFile: log file, segment and current read offset. They persist
// between XLogRead calls, so a sequential reader neither reopens nor seeks. They mean something
// only while sendFile is not negative.
static uint32 sendId = 0;
static uint32 sendSeg = 0;
static uint32 sendOff = 0;

static StringInfoData reply_message;
// Time of the last batch of replies from the standby, or of the start of WalSndLoop before the
// first one. The replication timeout is measured from here.
static TimestampMicros last_reply_timestamp = 0;

static volatile sig_atomic_t walsnd_got_SIGHUP = false;
// Ends the sender at the next turn of WalSndLoop, even if there is log not yet sent. It is set by
// SIGTERM, and by the loop itself once a requested last cycle is complete.
volatile sig_atomic_t walsender_shutdown_requested = false;
// Asks for a gentler end than walsender_shutdown_requested: the loop goes on sending until the
// standby has been sent everything available, and then raises the other flag.
volatile sig_atomic_t walsender_ready_to_stop = false;

static void WalSndKill(int, Datum);
static void WalSndHandshake();
static void IdentifySystem();
static void StartReplication(StartReplicationCommand *cmd);
static qx_attribute_noreturn void WalSndLoop();
static void ProcessStandbyMessage();
static void ProcessStandbyReplyMessage();
static void ProcessStandbyHSFeedbackMessage();

/* ---------------- shared slots ---------------- */

Size WalSndShmemSize()
{
    return add_size(offsetof(WalSndCtlData, walsnds), mul_size(max_wal_senders, sizeof(WalSnd)));
}

void WalSndShmemInit()
{
    bool found;
    WalSndCtl = (WalSndCtlData *) ShmemInitStruct("Wal Sender Ctl", WalSndShmemSize(), &found);
    // An area that already exists belongs to running processes. Clearing it would wipe their slots
    // and reinitialise locks that may be held, so only its creator goes on.
    if (found)
        return;
    memset((void *) WalSndCtl, 0, WalSndShmemSize());
    for (int i = 0; i < NUM_SYNC_REP_WAIT_MODE; i++)
        SHMQueueInit(&WalSndCtl->SyncRepQueue[i]);
    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *walsnd = &WalSndCtl->walsnds[i];
        SpinInit(&walsnd->mutex);
        InitSharedLatch(&walsnd->latch);
    }
}

// Claims the first free slot, where pid 0 means free. Test and claim happen under the same
// spinlock hold, so two starting senders cannot take the same slot. If every slot is taken, the
// connection ends with FATAL, and the exit callback is not registered because there is nothing to
// give back.
void InitWalSnd()
{
    Assert(MyWalSnd == nullptr);
    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *walsnd = &WalSndCtl->walsnds[i];
        SpinAcquire(&walsnd->mutex);
        if (walsnd->pid != 0) {
            SpinRelease(&walsnd->mutex);
            continue;
        }
        walsnd->pid = MyProcPid;
        walsnd->state = WALSNDSTATE_STARTUP;
        walsnd->sentPtr = {0, 0};
        /* A new standby starts with nothing confirmed: the previous owner's positions are not its own. */
        walsnd->write = {0, 0};
        walsnd->flush = {0, 0};
        walsnd->apply = {0, 0};
        walsnd->needreload = false;
        walsnd->keepalive_requested = false;
        SpinRelease(&walsnd->mutex);
        OwnLatch(&walsnd->latch);
        // Set after OwnLatch, so a signal handler that finds MyWalSnd non-null also finds a latch
        // this process owns.
        MyWalSnd = (WalSnd *) walsnd;
        break;
    }
    if (MyWalSnd == nullptr)
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                        errmsg("number of requested standby connections exceeds max_wal_senders (currently %d)",
                               max_wal_senders)));
    on_shmem_exit(WalSndKill, 0);
}

// Exit callback registered by InitWalSnd. Setting pid to 0 is what returns the slot; the positions
// stay in it until the next owner resets them in InitWalSnd.
static void WalSndKill(int, Datum)
{
    Assert(MyWalSnd != nullptr);
    MyWalSnd->pid = 0;
    DisownLatch(&MyWalSnd->latch);
    MyWalSnd = nullptr;
}

void WalSndSetState(WalSndState state)
{
    WalSnd *walsnd = MyWalSnd;
    // Read without the spinlock because the owner is the one that changes its state. The lock is
    // needed for the store, since qx_stat_get_wal_senders copies the state together with the
    // positions.
    if (walsnd->state == state)
        return;
    SpinAcquire(&walsnd->mutex);
    walsnd->state = state;
    SpinRelease(&walsnd->mutex);
}

const char *WalSndGetStateString(WalSndState state)
{
    switch (state) {
    case WALSNDSTATE_STARTUP: return "startup";
    case WALSNDSTATE_BACKUP: return "backup";
    case WALSNDSTATE_CATCHUP: return "catchup";
    case WALSNDSTATE_STREAMING: return "streaming";
    }
    // Reached only for a value outside the enumeration. There is no default label in the switch,
    // so a compiler can warn when a new state is added without a name.
    return "UNKNOWN";
}

void WalSndWakeup()
{
    if (WalSndCtl == nullptr)
        return;
    // Sets the latch of each slot without looking at pid, so no spinlock is taken here. A sender
    // woken for nothing just makes one more turn of its loop.
    for (int i = 0; i < max_wal_senders; i++)
        SetLatch(&WalSndCtl->walsnds[i].latch);
}

void WalSndRqstFileReload()
{
    if (WalSndCtl == nullptr)
        return;
    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *walsnd = &WalSndCtl->walsnds[i];
        // Tested without the lock. If the owner leaves just after the test, the flag lands in a
        // free slot, and InitWalSnd clears it before the next owner reads any log.
        if (walsnd->pid == 0)
            continue;
        SpinAcquire(&walsnd->mutex);
        walsnd->needreload = true;
        SpinRelease(&walsnd->mutex);
    }
}

/* ---------------- signals ---------------- */

static void WalSndSigHupHandler(int)
{
    RaiseFlagAndSetLatch(walsnd_got_SIGHUP, MyWalSnd != nullptr ? &MyWalSnd->latch : nullptr);
}

static void WalSndShutdownHandler(int)
{
    // A handler can interrupt code between a failed system call and its look at errno, and
    // SetLatch may change errno, so the value is put back on the way out.
    int save_errno = errno;
    walsender_shutdown_requested = true;
    if (MyWalSnd != nullptr)
        SetLatch(&MyWalSnd->latch);
    /* Blocked in a read during the handshake, the general interrupt check ends the process. */
    InterruptPending = true;
    ProcDiePending = true;
    errno = save_errno;
}

// Leaves at once, without touching shared memory. Other signals are blocked first so that no
// handler runs in between, and the exit callbacks are dropped, so WalSndKill does not run and the
// slot keeps its pid.
static void WalSndQuickDieHandler(int)
{
    sigaddset(&BlockSig, SIGQUIT);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    on_exit_reset();
    _exit(2);
}

static void WalSndXLogSendHandler(int)
{
    int save_errno = errno;
    latch_sigusr1_handler();
    errno = save_errno;
}

// Only records the request. WalSndLoop acts on it when it has caught up, and the latch makes sure
// a sleeping loop notices.
static void WalSndLastCycleHandler(int)
{
    RaiseFlagAndSetLatch(walsender_ready_to_stop, MyWalSnd != nullptr ? &MyWalSnd->latch : nullptr);
}

void WalSndSignals()
{
    InstallChildSignals({.hup = WalSndSigHupHandler,
                         .intr = SIG_IGN,
                         .term = WalSndShutdownHandler,
                         .quit = WalSndQuickDieHandler,
                         .alarm = handle_sig_alarm,
                         .usr1 = WalSndXLogSendHandler,
                         .usr2 = WalSndLastCycleHandler});
}

/* ---------------- handshake ---------------- */

void WalSenderMain()
{
    am_cascading_walsender = RecoveryInProgress();
    // The slot comes before signals are unblocked below, so a signal that was held back until then
    // finds a latch to set.
    InitWalSnd();

    MemoryContext walsnd_context = AllocSetContextCreate(TopMemoryContext, "Wal Sender", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(walsnd_context);
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "walsender top-level resource owner");
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    // The timeline names the segment files to open and is the value XLogSend compares with the
    // replay timeline on each call. A standby takes it from its recovery target.
    if (am_cascading_walsender)
        ThisTimeLineID = GetRecoveryTargetTLI();

    ReadyForQuery(DestRemote);
    // Returns only after a start-replication command has been accepted. By then sentPtr holds the
    // requested start, which is published below before the loop begins.
    WalSndHandshake();

    {
        WalSnd *walsnd = MyWalSnd;
        SpinAcquire(&walsnd->mutex);
        walsnd->sentPtr = sentPtr;
        SpinRelease(&walsnd->mutex);
    }
    SyncRepInitConfig();
    WalSndLoop();
}

// Reads one message at a time and answers it, until HandleReplicationCommand reports that
// streaming has started. A base backup or an identify command returns false, so one connection may
// send several commands before it starts to stream.
static void WalSndHandshake()
{
    StringInfoData input_message;
    initStringInfo(&input_message);
    for (;;) {
        WalSndSetState(WALSNDSTATE_STARTUP);
        set_ps_display("idle", false);

        int firstchar = zq_getbyte();
        if (!QxmasterIsAlive())
            _exit(1);
        // The wait for a byte may have lasted long, so the configuration is reloaded after it and
        // before the command is carried out. The command then runs with the new settings.
        if (walsnd_got_SIGHUP) {
            walsnd_got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
        }
        CHECK_FOR_INTERRUPTS();
        if (firstchar != EOF) {
            resetStringInfo(&input_message);
            // A message that breaks off after its type byte is treated like a closed connection
            // and takes the EOF branch below.
            if (zq_getmessage(&input_message, 0))
                firstchar = EOF;
        }
        switch (firstchar) {
        case 'Q': {
            const char *query_string = zq_getmsgstring(&input_message);
            zq_getmsgend(&input_message);
            if (HandleReplicationCommand(query_string))
                return;
            break;
        }
        case 'X': proc_exit(0);
        case EOF:
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unexpected EOF on standby connection")));
            proc_exit(0);
        default:
            ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("invalid standby handshake message type %d", firstchar)));
        }
    }
}

// Parses one command in a memory context of its own and runs it. The return value tells the
// handshake whether to stop reading commands. An ERROR on the way leaves the context undeleted,
// which does not matter because the process ends with the connection.
bool HandleReplicationCommand(const char *cmd_string)
{
    bool replication_started = false;
    elog(DEBUG1, "received replication command: %s", cmd_string);

    MemoryContext cmd_context = AllocSetContextCreate(CurrentMemoryContext, "Replication command context",
                                                      ALLOCSET_DEFAULT_SIZES);
    MemoryContext old_context = MemoryContextSwitchTo(cmd_context);

    replication_scanner_init(cmd_string);
    int parse_rc = replication_yyparse();
    if (parse_rc != 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg_internal("replication command parser returned %d",
                                                                        parse_rc)));
    Node *cmd_node = replication_parse_result;
    switch (nodeTag(cmd_node)) {
    case T_IdentifySystemCommand: IdentifySystem(); break;
    case T_BaseBackupCommand:
        SendBaseBackup((BaseBackupCommand *) cmd_node);
        zq_puttextmessage('C', "SELECT");
        // Tells the client that the next command may come. The start-replication branch has no
        // such call, because the connection switches to copy mode instead.
        ReadyForQuery(DestRemote);
        break;
    case T_StartReplicationCommand:
        StartReplication((StartReplicationCommand *) cmd_node);
        replication_started = true;
        break;
    default:
        ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid standby query string: %s", cmd_string)));
    }
    /* The scanner's copy of the text goes with the command context. */
    replication_scanner_finish();
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(cmd_context);
    return replication_started;
}

// Writes one column of a row description. The zeros say that the column comes from no table, has
// no type modifier and is sent as text; a len of -1 marks a type of variable length. The order and
// widths are fixed by the protocol.
static void send_field(StringInfo buf, const char *name, Oid type, int len)
{
    zq_sendstring(buf, name);
    zq_sendint(buf, 0, 4);
    zq_sendint(buf, 0, 2);
    zq_sendint(buf, (int) type, 4);
    zq_sendint(buf, len, 2);
    zq_sendint(buf, 0, 4);
    zq_sendint(buf, 0, 2);
}

static void IdentifySystem()
{
    char sysid[32];
    // Room for the ten digits of the largest 32-bit number, 4294967295, and the terminating null.
    char tli[11];
    char xpos[MAXFNAMELEN];
    snprintf(sysid, sizeof(sysid), "%lu", (unsigned long) GetSystemIdentifier());
    snprintf(tli, sizeof(tli), "%u", ThisTimeLineID);
    // A standby inserts no log of its own, so it reports how far the log has been flushed there; a
    // primary reports its insert position.
    XLogRecPtr logptr = am_cascading_walsender ? GetStandbyFlushRecPtr() : GetInsertRecPtr();
    snprintf(xpos, sizeof(xpos), "%X/%X", logptr.xlogid, logptr.xrecoff);

    StringInfoData buf;
    zq_beginmessage(&buf, 'T');
    zq_sendint(&buf, 3, 2);
    send_field(&buf, "systemid", TEXTOID, -1);
    send_field(&buf, "timeline", INT4OID, 4);
    send_field(&buf, "xlogpos", TEXTOID, -1);
    zq_endmessage(&buf);

    zq_beginmessage(&buf, 'D');
    zq_sendint(&buf, 3, 2);
    // The values go in the order of the three columns described above, each as a length without
    // the terminating null, followed by its text. The timeline is text too, although its column is
    // declared as an integer.
    for (const char *v : {(const char *) sysid, (const char *) tli, (const char *) xpos}) {
        int len = (int) strlen(v);
        zq_sendint(&buf, len, 4);
        zq_sendbytes(&buf, v, len);
    }
    zq_endmessage(&buf);

    zq_puttextmessage('C', "SELECT");
    ReadyForQuery(DestRemote);
}

static void StartReplication(StartReplicationCommand *cmd)
{
    MarkQxmasterChildWalSender();
    SendQxmasterSignal(QMREQ_RECHECK_STATE);

    // Recovery ended between the start of this process and the command, so the timeline taken in
    // WalSenderMain may be out of date. The copy mode is still entered; the flag then makes
    // WalSndLoop finish, and the standby can connect again.
    if (am_cascading_walsender && !RecoveryInProgress()) {
        ereport(LOG, (errmsg("terminating walsender process to force cascaded standby to update timeline and reconnect")));
        walsender_ready_to_stop = true;
    }
    WalSndSetState(WALSNDSTATE_CATCHUP);

    StringInfoData buf;
    zq_beginmessage(&buf, 'W');
    zq_sendbyte(&buf, 0);
    zq_sendint(&buf, 0, 2);
    zq_endmessage(&buf);
    // Flushed now so that the standby sees the switch to copy mode without waiting for the first
    // log data.
    zq_flush();

    sentPtr = cmd->startpoint;
}

/* ---------------- reading the log ---------------- */

void XLogRead(char *buf, XLogRecPtr startptr, Size count)
{
// Fills buf with count bytes from startptr, crossing segment files where needed. The loop works on
// copies of the arguments, so a jump back here repeats the whole read. The checks on removal and
// reload come after the loop, because the file can change while it is being read; checked before,
// such a change would go unnoticed.
retry:
    char *p = buf;
    XLogRecPtr recptr = startptr;
    Size nbytes = count;
    while (nbytes > 0) {
        uint32 startoff = recptr.xrecoff % XLogSegSize;
        uint32 seg = recptr.xrecoff / XLogSegSize;
        // Also true right after a reload, which sets sendFile to -1 so that the same segment is
        // opened again by name.
        if (sendFile < 0 || recptr.xlogid != sendId || seg != sendSeg) {
            if (sendFile >= 0)
                close(sendFile);
            sendId = recptr.xlogid;
            sendSeg = seg;
            char path[MAXQXPATH];
            XLogFilePath(path, ThisTimeLineID, sendId, sendSeg);
            sendFile = BasicOpenFile(path, O_RDONLY, 0);
            if (sendFile < 0) {
                if (errno == ENOENT) {
                    char filename[MAXFNAMELEN];
                    XLogFileName(filename, ThisTimeLineID, sendId, sendSeg);
                    ereport(ERROR, (errcode_for_file_access(),
                                    errmsg("requested WAL segment %s has already been removed", filename)));
                }
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, sendId,
                                       sendSeg)));
            }
            sendOff = 0;
        }
        if (sendOff != startoff) {
            if (lseek(sendFile, (off_t) startoff, SEEK_SET) < 0)
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not seek in log file %u, segment %u to offset %u: %m", sendId, sendSeg,
                                       startoff)));
            sendOff = startoff;
        }
        // Never reads past the end of the segment. With 16 MB segments, a request for 8192 bytes
        // that starts 4096 bytes before the end takes two reads: the first stops at the boundary,
        // the second opens the next file at offset 0.
        Size segbytes = Min(nbytes, (Size) (XLogSegSize - startoff));
        ssize_t readbytes = read(sendFile, p, segbytes);
        // Zero is an error as well: the caller asks only for log that is already flushed, so the
        // end of the file must not come early. A short read is fine, and the loop asks for the
        // rest.
        if (readbytes <= 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not read from log file %u, segment %u, offset %u, length %lu: %m", sendId,
                                   sendSeg, sendOff, (unsigned long) segbytes)));
        recptr = XLogRecPtrAdvance(recptr, (uint32) readbytes);
        sendOff += (uint32) readbytes;
        nbytes -= (Size) readbytes;
        p += readbytes;
    }

    /* The file may have been recycled and overwritten while it was read: then the data is not trusted. */
    uint32 lastRemovedLog, lastRemovedSeg;
    XLogGetLastRemoved(&lastRemovedLog, &lastRemovedSeg);
    uint32 log = startptr.xlogid;
    uint32 seg = startptr.xrecoff / XLogSegSize;
    // Compares the segment in which the read began. If the last removed segment is 5 of the same
    // log file, a start in segment 5 fails and a start in segment 6 passes. Failing here keeps
    // bytes of a reused file from reaching the standby.
    if (log < lastRemovedLog || (log == lastRemovedLog && seg <= lastRemovedSeg)) {
        char filename[MAXFNAMELEN];
        XLogFileName(filename, ThisTimeLineID, log, seg);
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("requested WAL segment %s has already been removed", filename)));
    }

    if (am_cascading_walsender) {
        WalSnd *walsnd = MyWalSnd;
        SpinAcquire(&walsnd->mutex);
        // Test and clear are one step under the lock. A request that arrives during the second
        // read sets the flag again and causes a third, so no replacement is missed.
        bool reload = walsnd->needreload;
        walsnd->needreload = false;
        SpinRelease(&walsnd->mutex);
        if (reload && sendFile >= 0) {
            /* Recovery put a restored copy in place of the segment: read it again from the new file. */
            close(sendFile);
            sendFile = -1;
            goto retry;
        }
    }
}

// Chooses the next piece to send: at most MAX_SEND_SIZE bytes, within one log file, ending at the
// request or on a page boundary. If pages were 8192 bytes and the maximum 131072, a start at 4096
// with far more to send would give 135168, cut back to 131072; later pieces then start on a page.
// The caller makes sure that sendRqst is past sent.
XLogSendCut XLogSendRange(XLogRecPtr sent, XLogRecPtr sendRqst)
{
    XLogSendCut cut;
    cut.caughtup = false;
    cut.start = sent;
    // The previous piece may have ended exactly at the end of a log file. That position is the
    // same as offset 0 of the next one, and the file to read is found from this second form.
    if (cut.start.xrecoff >= XLogFileSize) {
        cut.start.xlogid++;
        cut.start.xrecoff = 0;
    }
    cut.end = cut.start;
    // Added in 64 bits, because near the end of a log file the sum might not fit in 32.
    if ((uint64) cut.start.xrecoff + MAX_SEND_SIZE >= XLogFileSize)
        cut.end.xrecoff = XLogFileSize;
    else
        cut.end.xrecoff = cut.start.xrecoff + MAX_SEND_SIZE;
    // The request itself may lie in the middle of a page. It is not rounded down, or the last
    // bytes would stay unsent until more log was written.
    if (XLByteLE(sendRqst, cut.end)) {
        cut.end = sendRqst;
        cut.caughtup = true;
    } else {
        cut.end.xrecoff -= cut.end.xrecoff % XLOG_BLCKSZ;
    }
    return cut;
}

/* Sends at most one 'w' message; *caughtup when nothing more is there now. */
static void XLogSend(char *msgbuf, bool *caughtup)
{
    XLogRecPtr sendRqst;
    if (am_cascading_walsender) {
        TimeLineID replayTLI;
        sendRqst = GetStandbyFlushRecPtr(&replayTLI);
        // Recovery has moved to another timeline, and this process would go on opening files of
        // the old one. Nothing more is sent; reporting caught up lets WalSndLoop reach its
        // stopping branch. The message is logged once, since the flag is already set on later
        // calls.
        if (replayTLI != ThisTimeLineID) {
            if (!walsender_ready_to_stop)
                ereport(LOG, (errmsg("terminating walsender process to force cascaded standby to update timeline "
                                     "and reconnect")));
            walsender_ready_to_stop = true;
            *caughtup = true;
            return;
        }
    } else {
        sendRqst = GetFlushRecPtr();
    }
    if (XLByteLE(sendRqst, sentPtr)) {
        *caughtup = true;
        return;
    }

    XLogSendCut cut = XLogSendRange(sentPtr, sendRqst);
    *caughtup = cut.caughtup;

    // Both ends are turned into plain byte counts first, so the difference is right even if they
    // lie in different log files. It cannot exceed MAX_SEND_SIZE, the room left in msgbuf.
    uint32 nbytes = (uint32) ((uint64) cut.end.xlogid * XLogFileSize + cut.end.xrecoff -
                              ((uint64) cut.start.xlogid * XLogFileSize + cut.start.xrecoff));
    msgbuf[0] = 'w';
    // Read straight to its final place behind the type byte and the header, which saves a copy.
    // The header is filled in afterwards, so its send time does not include the time spent
    // reading.
    XLogRead(msgbuf + 1 + WAL_DATA_HEADER_SIZE, cut.start, nbytes);

    WalDataHeader hdr;
    hdr.dataStart = cut.start;
    hdr.walEnd = sendRqst;
    hdr.sendTime = GetCurrentTimestamp();
    WalDataHeaderPack(msgbuf + 1, &hdr);
    zq_putmessage_noblock('d', msgbuf, 1 + WAL_DATA_HEADER_SIZE + nbytes);

    sentPtr = cut.end;
    {
        WalSnd *walsnd = MyWalSnd;
        SpinAcquire(&walsnd->mutex);
        walsnd->sentPtr = sentPtr;
        SpinRelease(&walsnd->mutex);
    }
    if (update_process_title) {
        char activitymsg[50];
        snprintf(activitymsg, sizeof(activitymsg), "streaming %X/%X", sentPtr.xlogid, sentPtr.xrecoff);
        set_ps_display(activitymsg, false);
    }
}

/* ---------------- replies ---------------- */

static void ProcessRepliesIfAny()
{
    bool received = false;
    for (;;) {
        unsigned char firstchar;
        int r = zq_getbyte_if_available(&firstchar);
        if (r < 0) {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unexpected EOF on standby connection")));
            proc_exit(0);
        }
        // Zero means that no byte is waiting. The loop takes in whatever has arrived and returns
        // without waiting for a new message to begin.
        if (r == 0)
            break;
        switch (firstchar) {
        case 'd':
            ProcessStandbyMessage();
            received = true;
            break;
        case 'X': proc_exit(0);
        default:
            ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("invalid standby message type \"%c\"", firstchar)));
        }
    }
    // One clock reading serves the whole batch. Both kinds of standby message count as a sign of
    // life for the timeout.
    if (received)
        last_reply_timestamp = GetCurrentTimestamp();
}

static void ProcessStandbyMessage()
{
    resetStringInfo(&reply_message);
    if (zq_getmessage(&reply_message, 0)) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unexpected EOF on standby connection")));
        proc_exit(0);
    }
    char msgtype = (char) zq_getmsgbyte(&reply_message);
    switch (msgtype) {
    case 'r': ProcessStandbyReplyMessage(); break;
    case 'h': ProcessStandbyHSFeedbackMessage(); break;
    default:
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unexpected message type \"%c\"", msgtype)));
        proc_exit(0);
    }
}

static XLogRecPtr getmsg_recptr(StringInfo msg)
{
    XLogRecPtr p;
    p.xlogid = zq_getmsgint(msg, 4);
    p.xrecoff = zq_getmsgint(msg, 4);
    return p;
}

// Takes the fields in wire order: write, flush, apply, then a 64-bit value that is read and
// dropped. The three positions are stored under one lock hold, so a reader never sees a mix of two
// replies.
static void ProcessStandbyReplyMessage()
{
    XLogRecPtr write = getmsg_recptr(&reply_message);
    XLogRecPtr flush = getmsg_recptr(&reply_message);
    XLogRecPtr apply = getmsg_recptr(&reply_message);
    (void) zq_getmsgint64(&reply_message);
    elog(DEBUG2, "write %X/%X flush %X/%X apply %X/%X", write.xlogid, write.xrecoff, flush.xlogid, flush.xrecoff,
         apply.xlogid, apply.xrecoff);
    {
        WalSnd *walsnd = MyWalSnd;
        SpinAcquire(&walsnd->mutex);
        walsnd->write = write;
        walsnd->flush = flush;
        walsnd->apply = apply;
        SpinRelease(&walsnd->mutex);
    }
    // Called after the new positions are published and the spinlock is released. A cascading
    // sender skips it, since a server in recovery has no commits of its own waiting for a standby.
    if (!am_cascading_walsender)
        SyncRepReleaseWaiters();
}

// Decides whether a reported xmin can be a recent one. With the next id 100 in epoch 5, xmin 90
// needs epoch 5, while 4294967000 is from before the wraparound and needs epoch 4. The last test
// also refuses what is too old to compare: 2000000000 in epoch 4 has the right epoch but lies more
// than two billion ids back.
bool HotStandbyFeedbackAcceptable(TransactionId xmin, uint32 epoch, TransactionId nextXid, uint32 nextEpoch)
{
    if (!TransactionIdIsNormal(xmin))
        return false;
    if (xmin <= nextXid) {
        if (epoch != nextEpoch)
            return false;
    } else if (epoch + 1 != nextEpoch) {
        return false;
    }
    return TransactionIdPrecedesOrEquals(xmin, nextXid);
}

static void ProcessStandbyHSFeedbackMessage()
{
    TransactionId xmin = zq_getmsgint(&reply_message, 4);
    uint32 epoch = zq_getmsgint(&reply_message, 4);
    (void) zq_getmsgint64(&reply_message);
    elog(DEBUG2, "hot standby feedback xmin %u epoch %u", xmin, epoch);

    TransactionId nextXid;
    uint32 nextEpoch;
    GetNextXidAndEpoch(&nextXid, &nextEpoch);
    // A refused report changes nothing: the xmin stored from an earlier message stays in force.
    if (!HotStandbyFeedbackAcceptable(xmin, epoch, nextXid, nextEpoch))
        return;
    /* A single store: the oldest-xmin computation of other processes keeps what the standby still reads. */
    MyQxXact->snapshotXmin = xmin;
}

static void WalSndKeepalive(char *msgbuf)
{
    msgbuf[0] = 'k';
    PrimaryKeepalivePack(msgbuf + 1, sentPtr, GetCurrentTimestamp());
    elog(DEBUG2, "sending replication keepalive");
    zq_putmessage_noblock('d', msgbuf, 1 + PRIMARY_KEEPALIVE_SIZE);
}

/* ---------------- the streaming loop ---------------- */

static qx_attribute_noreturn void WalSndExit()
{
    /* Nothing more goes to a connection that failed or timed out. */
    if (whereToSendOutput == DestRemote)
        whereToSendOutput = DestNone;
    proc_exit(0);
}

// Each turn takes in replies, sends at most a little log, and sleeps only when there is nothing to
// do or the socket is full. It never returns; the ways out are a shutdown request, a lost
// connection, the timeout and the death of the supervisor.
static void WalSndLoop()
{
    // One buffer for the whole life of the sender, sized for the largest log message: type byte,
    // header and payload. Keepalives are built in it too.
    char *output_message = (char *) palloc(1 + WAL_DATA_HEADER_SIZE + MAX_SEND_SIZE);
    initStringInfo(&reply_message);
    last_reply_timestamp = GetCurrentTimestamp();

    for (;;) {
        // Reset before the flags and the log position are looked at. A signal that comes after the
        // reset leaves the latch set, so the wait below returns at once; with the reset after the
        // checks, that wakeup would be lost.
        ResetLatch(&MyWalSnd->latch);
        if (!QxmasterIsAlive())
            _exit(1);
        if (walsnd_got_SIGHUP) {
            walsnd_got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
            SyncRepInitConfig();
        }
        if (walsender_shutdown_requested) {
            /* The general interrupt flags were set too; the orderly end below is what a sender does. */
            InterruptPending = false;
            ProcDiePending = false;
            zq_puttextmessage('C', "COPY 0");
            zq_flush();
            proc_exit(0);
        }

        ProcessRepliesIfAny();

        bool caughtup;
        // New log is added only when the previous message has left the output buffer, so a slow
        // standby cannot make the buffer grow without limit. While data is pending, the sender
        // does not count as caught up.
        if (!zq_is_send_pending())
            XLogSend(output_message, &caughtup);
        else
            caughtup = false;

        if (zq_flush_if_writable() != 0)
            WalSndExit();

        if (caughtup && !zq_is_send_pending()) {
            if (MyWalSnd->state == WALSNDSTATE_CATCHUP) {
                ereport(DEBUG1, (errmsg("standby \"%s\" has now caught up with primary", application_name)));
                WalSndSetState(WALSNDSTATE_STREAMING);
            }
            if (walsender_ready_to_stop) {
                // Looks once more, since log may have been flushed after the first call. Only if
                // that also finds nothing left to send does the sender stop, and it does so
                // through the shutdown branch at the top, which ends the copy in an orderly way.
                XLogSend(output_message, &caughtup);
                if (caughtup && !zq_is_send_pending()) {
                    walsender_shutdown_requested = true;
                    continue;
                }
            }
        }

        // There is more log and room to send it, so the loop goes round again without waiting.
        if (!caughtup && !zq_is_send_pending())
            continue;

        int wakeEvents = WAKE_ON_LATCH | WAKE_ON_READABLE | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH;
        // Waiting for a writable socket makes sense only with data to write; otherwise the wait
        // would return at once each time. A keepalive is likewise sent only when nothing is queued
        // ahead of it.
        if (zq_is_send_pending()) {
            wakeEvents |= WAKE_ON_WRITABLE;
        } else if (MyWalSnd->keepalive_requested) {
            WalSndKeepalive(output_message);
            if (zq_flush_if_writable() != 0)
                WalSndExit();
        }
        // A tenth of the timeout, so that its expiry is noticed soon: 60000 ms gives waits of at
        // most 6001 ms. The added 1 keeps the wait above zero for timeouts under 10 ms. With the
        // timeout off, the loop wakes every ten seconds.
        long sleeptime = replication_timeout > 0 ? replication_timeout / 10 + 1 : 10000L;
        WaitLatchOrSocket(&MyWalSnd->latch, wakeEvents, MyProcPort->socket_fd, sleeptime);

        // The setting is in milliseconds and the timestamps are in microseconds, hence the factor
        // 1000; the cast keeps the product from overflowing an int.
        if (replication_timeout > 0 &&
            GetCurrentTimestamp() >= last_reply_timestamp + (TimestampMicros) replication_timeout * 1000) {
            ereport(COMMERROR, (errmsg("terminating walsender process due to replication timeout")));
            WalSndExit();
        }
    }
}

/* ---------------- the status function ---------------- */

Datum qx_stat_get_wal_senders(QX_FUNCTION_ARGS)
{
    // Returns one row per active sender through a tuplestore handed over in rsinfo, so the caller
    // must accept a materialized set. Two passes are made over the slots: the first finds the
    // synchronous standby, the second builds the rows.
    auto *rsinfo = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if (!(rsinfo->allowedModes & SFRM_Materialize))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog(ERROR, "return type must be a row type");

    // The row store must outlive this call, because the caller reads it afterwards; it is
    // therefore created in the memory of the query.
    MemoryContext oldcontext = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    Tuplestorestate *tupstore = tuplestore_begin_heap(true, false, work_mem);
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;
    MemoryContextSwitchTo(oldcontext);

    // Zeroed, so a slot that is taken only after the first pass appears as async in the second. At
    // least one element is allocated even when max_wal_senders is 0.
    int *sync_priority = (int *) palloc0(sizeof(int) * (max_wal_senders > 0 ? max_wal_senders : 1));
    int sync_standby = -1;
    int lowest = 0;
    LWLockAcquire(SyncRepQueueLock, LWM_SHARED);
    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *walsnd = &WalSndCtl->walsnds[i];
        if (walsnd->pid == 0)
            continue;
        /* A client that never reports flushing (a base backup) counts as asynchronous. */
        sync_priority[i] = walsnd->flush.xrecoff == 0 ? 0 : walsnd->sync_standby_priority;
        // Picks the streaming sender with the lowest priority number above zero. The comparison is
        // strict, so the earlier slot wins a tie: priorities 2, 1, 1 choose the second slot, and
        // the other two are shown as potential.
        if (walsnd->state == WALSNDSTATE_STREAMING && walsnd->sync_standby_priority > 0 &&
            walsnd->flush.xrecoff != 0 && (lowest == 0 || lowest > walsnd->sync_standby_priority)) {
            lowest = walsnd->sync_standby_priority;
            sync_standby = i;
        }
    }
    LWLockRelease(SyncRepQueueLock);

    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *walsnd = &WalSndCtl->walsnds[i];
        if (walsnd->pid == 0)
            continue;
        // Copies the fields under the spinlock and formats them after its release, so the row is
        // consistent and the lock is not held during memory allocation.
        SpinAcquire(&walsnd->mutex);
        int pid = walsnd->pid;
        XLogRecPtr sent = walsnd->sentPtr;
        XLogRecPtr write = walsnd->write;
        XLogRecPtr flush = walsnd->flush;
        XLogRecPtr apply = walsnd->apply;
        WalSndState state = walsnd->state;
        SpinRelease(&walsnd->mutex);

        Datum values[8];
        bool nulls[8];
        memset(nulls, 0, sizeof(nulls));
        values[0] = Int32GetDatum(pid);
        if (!superuser()) {
            /* Only the process id is shown to others: positions tell about the standbys. */
            for (int c = 1; c < 8; c++)
                nulls[c] = true;
        } else {
            char buf[MAXFNAMELEN];
            values[1] = PointerGetDatum(cstring_to_text(WalSndGetStateString(state)));
            snprintf(buf, sizeof(buf), "%X/%X", sent.xlogid, sent.xrecoff);
            values[2] = PointerGetDatum(cstring_to_text(buf));
            XLogRecPtr confirmed[3] = {write, flush, apply};
            for (int c = 0; c < 3; c++) {
                // A position of 0/0 means that the standby has confirmed nothing since InitWalSnd
                // reset the slot. It is shown as null, not as a real place in the log.
                if (confirmed[c].xlogid == 0 && confirmed[c].xrecoff == 0) {
                    nulls[3 + c] = true;
                } else {
                    snprintf(buf, sizeof(buf), "%X/%X", confirmed[c].xlogid, confirmed[c].xrecoff);
                    values[3 + c] = PointerGetDatum(cstring_to_text(buf));
                }
            }
            values[6] = Int32GetDatum(sync_priority[i]);
            values[7] = PointerGetDatum(cstring_to_text(sync_priority[i] == 0 ? "async" : i == sync_standby ? "sync" : "potential"));
        }
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
    }
    return (Datum) 0;
}
