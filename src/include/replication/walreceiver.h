/*
 * The WAL receiver and its shared state.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/spin.h"
#include "utils/timestamp.h"

#include <sys/types.h>

#include "guc_vars/replication/walreceiver.h"

/* The longest primary_conninfo accepted: it is never cut (a cut would drop trailing options). */
inline constexpr int MAXCONNINFO = 1024;

enum WalRcvState : int32 {
    WALRCV_STOPPED = 0,
    WALRCV_STARTING = 1,
    WALRCV_RUNNING = 2,
    WALRCV_STOPPING = 3,
};

struct WalRcvData {
    int32 pid;
    WalRcvState walRcvState;
    int64 startTime; /* seconds since the Unix epoch at the last request */
    XLogRecPtr receiveStart;
    XLogRecPtr receivedUpto;
    XLogRecPtr latestChunkStart;
    TimestampMicros lastMsgSendTime;
    TimestampMicros lastMsgReceiptTime;
    XLogRecPtr latestWalEnd;
    TimestampMicros latestWalEndTime;
    char conninfo[MAXCONNINFO];
    SpinLockWord mutex; /* guards every field above */
};

extern WalRcvData *WalRcv;

/* The connection module's entry points, set by its _QX_init. */
using walrcv_connect_type = bool (*)(char *conninfo, XLogRecPtr startpoint);
using walrcv_receive_type = bool (*)(int timeout, unsigned char *type, char **buffer, int *len);
using walrcv_send_type = void (*)(const char *buffer, int nbytes);
using walrcv_disconnect_type = void (*)();
extern walrcv_connect_type walrcv_connect;
extern walrcv_receive_type walrcv_receive;
extern walrcv_send_type walrcv_send;
extern walrcv_disconnect_type walrcv_disconnect;

/* Bytes of shared memory this subsystem needs. */
Size WalRcvShmemSize();
/* Creates or attaches its shared structures. */
void WalRcvShmemInit();

/* Stops the WAL receiver and waits until it has stopped (start-up process). */
void ShutdownWalRcv();
/* Whether a WAL receiver is running or starting. */
bool WalRcvInProgress();
/* Asks for a WAL receiver streaming from recptr with the connection string conninfo. */
void RequestXLogStreaming(XLogRecPtr recptr, const char *conninfo);
/* How far the receiver has flushed WAL; *latestChunkStart (when given) gets where its latest chunk began. */
XLogRecPtr GetWalRcvWriteRecPtr(XLogRecPtr *latestChunkStart);
/* Milliseconds replay is behind the latest received chunk's arrival (0 when caught up). */
int GetReplicationApplyDelay();
/* Milliseconds between the primary sending the last message and its receipt. */
int GetReplicationTransferLatency();

/* The WAL receiver process (auxiliary kind 6); never returns. */
qx_attribute_noreturn void WalReceiverMain();
/* Handles one stream message from the primary. */
void XLogWalRcvProcessMsg(unsigned char type, char *buf, Size len);
