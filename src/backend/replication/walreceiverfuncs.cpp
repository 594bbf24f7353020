/*
 * The WAL receiver's shared state, as the start-up process drives it: a
 * request starts a receiver through the supervisor, a shutdown stops it, and
 * the received position tells recovery how far it may replay.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogrecovery.h"
#include "port/sysutil.h"
#include "qxmaster/startup.h"
#include "replication/walreceiver.h"
#include "storage/qmsignal.h"
#include "storage/shmem.h"

#include <csignal>
#include <ctime>

WalRcvData *WalRcv = nullptr;

/* A request the supervisor did not serve within this many seconds is given up. */
static constexpr int64 WALRCV_STARTUP_TIMEOUT = 10;

Size WalRcvShmemSize()
{
    return sizeof(WalRcvData);
}

void WalRcvShmemInit()
{
    bool found;
    WalRcv = (WalRcvData *) ShmemInitStruct("Wal Receiver Ctl", WalRcvShmemSize(), &found);
    if (found)
        return;
    memset((void *) WalRcv, 0, WalRcvShmemSize());
    WalRcv->walRcvState = WALRCV_STOPPED;
    SpinInit(&WalRcv->mutex);
}

bool WalRcvInProgress()
{
    WalRcvData *walrcv = WalRcv;
    /* Without the shared record (a process outside a server) no receiver can run. */
    if (walrcv == nullptr)
        return false;
    SpinAcquire(&walrcv->mutex);
    WalRcvState state = walrcv->walRcvState;
    int64 startTime = walrcv->startTime;
    SpinRelease(&walrcv->mutex);

    if (state == WALRCV_STARTING && int64(time(nullptr)) - startTime > WALRCV_STARTUP_TIMEOUT) {
        /* The supervisor never started one: let recovery ask again. */
        SpinAcquire(&walrcv->mutex);
        state = walrcv->walRcvState;
        if (state == WALRCV_STARTING)
            {
            walrcv->walRcvState = WALRCV_STOPPED;
            state = WALRCV_STOPPED;
        }
        SpinRelease(&walrcv->mutex);
    }
    return state != WALRCV_STOPPED;
}

void ShutdownWalRcv()
{
    WalRcvData *walrcv = WalRcv;
    if (walrcv == nullptr)
        return;
    pid_t walrcvpid = 0;
    SpinAcquire(&walrcv->mutex);
    switch (walrcv->walRcvState) {
    case WALRCV_STOPPED: break;
    case WALRCV_STARTING: walrcv->walRcvState = WALRCV_STOPPED; break;
    case WALRCV_RUNNING:
        walrcv->walRcvState = WALRCV_STOPPING;
        walrcvpid = walrcv->pid;
        break;
    case WALRCV_STOPPING: walrcvpid = walrcv->pid; break;
    }
    SpinRelease(&walrcv->mutex);

    if (walrcvpid != 0)
        kill(walrcvpid, SIGTERM);
    while (WalRcvInProgress()) {
        HandleStartupProcInterrupts();
        qx_usleep(100000);
    }
}

void RequestXLogStreaming(XLogRecPtr recptr, const char *conninfo)
{
    WalRcvData *walrcv = WalRcv;
    /* A cut string would silently lose its trailing options (sslmode, say): refused whole instead. */
    if (conninfo != nullptr && strlen(conninfo) >= (size_t) MAXCONNINFO)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("primary_conninfo is too long (maximum %d characters)", MAXCONNINFO - 1)));
    /* Streaming starts at a segment boundary: the receiver writes whole segment files. */
    recptr.xrecoff -= recptr.xrecoff % XLogSegSize;

    SpinAcquire(&walrcv->mutex);
    Assert(walrcv->walRcvState == WALRCV_STOPPED);
    if (conninfo != nullptr)
        snprintf(walrcv->conninfo, MAXCONNINFO, "%s", conninfo);
    else
        walrcv->conninfo[0] = '\0';
    walrcv->walRcvState = WALRCV_STARTING;
    walrcv->startTime = int64(time(nullptr));
    if (walrcv->receiveStart.xlogid == 0 && walrcv->receiveStart.xrecoff == 0) {
        walrcv->receivedUpto = recptr;
        walrcv->latestChunkStart = recptr;
    }
    walrcv->receiveStart = recptr;
    SpinRelease(&walrcv->mutex);

    SendQxmasterSignal(QMREQ_RECEIVER_NEEDED);
}

XLogRecPtr GetWalRcvWriteRecPtr(XLogRecPtr *latestChunkStart)
{
    WalRcvData *walrcv = WalRcv;
    if (walrcv == nullptr) {
        if (latestChunkStart != nullptr)
            *latestChunkStart = {0, 0};
        return {0, 0};
    }
    SpinAcquire(&walrcv->mutex);
    XLogRecPtr recptr = walrcv->receivedUpto;
    if (latestChunkStart != nullptr)
        *latestChunkStart = walrcv->latestChunkStart;
    SpinRelease(&walrcv->mutex);
    return recptr;
}

/* Whole seconds times 1000 plus microseconds over 1000; a negative span counts as 0. */
static int span_ms(TimestampMicros from, TimestampMicros to)
{
    long secs;
    int usecs;
    TimestampDifference(from, to, &secs, &usecs);
    return (int) (secs * 1000 + usecs / 1000);
}

int GetReplicationApplyDelay()
{
    WalRcvData *walrcv = WalRcv;
    SpinAcquire(&walrcv->mutex);
    XLogRecPtr receivePtr = walrcv->receivedUpto;
    SpinRelease(&walrcv->mutex);
    XLogRecPtr replayPtr = GetXLogReplayRecPtr(nullptr);
    if (XLByteEQ(replayPtr, receivePtr))
        return 0;
    return span_ms(GetCurrentChunkReplayStartTime(), GetCurrentTimestamp());
}

int GetReplicationTransferLatency()
{
    WalRcvData *walrcv = WalRcv;
    SpinAcquire(&walrcv->mutex);
    TimestampMicros lastMsgSendTime = walrcv->lastMsgSendTime;
    TimestampMicros lastMsgReceiptTime = walrcv->lastMsgReceiptTime;
    SpinRelease(&walrcv->mutex);
    return span_ms(lastMsgSendTime, lastMsgReceiptTime);
}
