/*
 * Inside the WAL sender: the shared slots, the stream message layouts and
 * the routines tests reach directly.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "replication/replnodes.h"
#include "replication/stream_messages.h"
#include "storage/latch.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/timestamp.h"

#include <csignal>

enum WalSndState : int32 {
    WALSNDSTATE_STARTUP = 0,
    WALSNDSTATE_BACKUP = 1,
    WALSNDSTATE_CATCHUP = 2,
    WALSNDSTATE_STREAMING = 3,
};

/* One sender's slot. */
struct WalSnd {
    int32 pid; /* 0 while free */
    WalSndState state;
    XLogRecPtr sentPtr;
    bool needreload;
    bool keepalive_requested;
    /* What the standby last reported; 0/0 until its first reply. */
    XLogRecPtr write;
    XLogRecPtr flush;
    XLogRecPtr apply;
    SpinLockWord mutex; /* guards the fields above */
    Latch latch;
    /* 0: not a synchronous candidate; else its place in synchronous_standby_names. */
    int32 sync_standby_priority;
};

#define NUM_SYNC_REP_WAIT_MODE 2

struct WalSndCtlData {
    ShmQueue SyncRepQueue[NUM_SYNC_REP_WAIT_MODE];
    XLogRecPtr lsn[NUM_SYNC_REP_WAIT_MODE];
    bool sync_standbys_defined;
    WalSnd walsnds[1]; /* max_wal_senders of them */
};

extern WalSndCtlData *WalSndCtl;
extern WalSnd *MyWalSnd;
extern bool am_cascading_walsender;
extern volatile sig_atomic_t walsender_shutdown_requested;
extern volatile sig_atomic_t walsender_ready_to_stop;

/* Largest WAL payload of one 'w' message. */
inline constexpr uint32 MAX_SEND_SIZE = 131072;
/* Where one 'w' message starts and ends, and whether it reaches the send-request position. */
struct XLogSendCut {
    XLogRecPtr start;
    XLogRecPtr end;
    bool caughtup;
};
/* The cut rules of a send from sent towards sendRqst (sendRqst beyond sent). */
XLogSendCut XLogSendRange(XLogRecPtr sent, XLogRecPtr sendRqst);

/* Whether hot-standby feedback of xmin and epoch may hold back this server's oldest xmin. */
bool HotStandbyFeedbackAcceptable(TransactionId xmin, uint32 epoch, TransactionId nextXid, uint32 nextEpoch);

/* Copies count bytes of WAL from startptr on (timeline ThisTimeLineID) into buf. */
void XLogRead(char *buf, XLogRecPtr startptr, Size count);

void InitWalSnd();
void WalSndSetState(WalSndState state);
const char *WalSndGetStateString(WalSndState state);
bool HandleReplicationCommand(const char *cmd_string);
/* BASE_BACKUP; the caller sends the closing command-complete and ReadyForQuery. */
void SendBaseBackup(BaseBackupCommand *cmd);
