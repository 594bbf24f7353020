/*
 * Inside the WAL sender: the shared slots, the stream message layouts and
 * the routines tests reach directly.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "replication/replnodes.h"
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
/* Bytes after the kind byte of each message. */
inline constexpr int WAL_DATA_HEADER_SIZE = 24;
inline constexpr int PRIMARY_KEEPALIVE_SIZE = 16;
inline constexpr int STANDBY_REPLY_SIZE = 32;
inline constexpr int STANDBY_FEEDBACK_SIZE = 16;

struct WalDataHeader {
    XLogRecPtr dataStart;
    XLogRecPtr walEnd;
    TimestampMicros sendTime;
};

/* Big-endian fields, unaligned. */
inline void stream_put_uint32(char *p, uint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
inline uint32 stream_get_uint32(const char *p)
{
    auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32(u[0]) << 24) | (uint32(u[1]) << 16) | (uint32(u[2]) << 8) | uint32(u[3]);
}
inline void stream_put_recptr(char *p, XLogRecPtr r)
{
    stream_put_uint32(p, r.xlogid);
    stream_put_uint32(p + 4, r.xrecoff);
}
inline XLogRecPtr stream_get_recptr(const char *p)
{
    return {stream_get_uint32(p), stream_get_uint32(p + 4)};
}
inline void stream_put_int64(char *p, int64 v)
{
    stream_put_uint32(p, uint32(uint64(v) >> 32));
    stream_put_uint32(p + 4, uint32(uint64(v)));
}
inline int64 stream_get_int64(const char *p)
{
    return int64((uint64(stream_get_uint32(p)) << 32) | stream_get_uint32(p + 4));
}

inline void WalDataHeaderPack(char *p, const WalDataHeader *h)
{
    stream_put_recptr(p, h->dataStart);
    stream_put_recptr(p + 8, h->walEnd);
    stream_put_int64(p + 16, h->sendTime);
}
inline WalDataHeader WalDataHeaderUnpack(const char *p)
{
    return {stream_get_recptr(p), stream_get_recptr(p + 8), stream_get_int64(p + 16)};
}
inline void PrimaryKeepalivePack(char *p, XLogRecPtr walEnd, TimestampMicros sendTime)
{
    stream_put_recptr(p, walEnd);
    stream_put_int64(p + 8, sendTime);
}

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
void SendBaseBackup(BaseBackupRequest *cmd);
