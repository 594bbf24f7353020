/*
 * The byte layout of the write-ahead log: pages, record headers, full-page
 * images, continuation headers, segment numbering and the file names in
 * qx_xlog. Everything is in the server's native byte order.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "port/walnames.h"

#include <cstddef>

/* XLOG_BLCKSZ (8192) and XLOG_SEG_SIZE (16 MB) come from the build configuration. */
static_assert(XLOG_BLCKSZ == 8192 && XLOG_SEG_SIZE == 16 * 1024 * 1024);
inline constexpr uint32 XLogSegsPerFile = 255;
inline constexpr uint32 XLogSegSize = XLOG_SEG_SIZE;
inline constexpr uint32 XLR_MAX_BKP_BLOCKS = 4;
static_assert(uint64(XLogSegsPerFile) * XLogSegSize == XLogFileSize);

/* Page header, at the start of every WAL page. */
inline constexpr uint16 XLOG_PAGE_MAGIC = 0xD071;

inline constexpr uint16 WAL_PAGE_CONTINUES_RECORD = 0x0001;
inline constexpr uint16 WAL_PAGE_LONG_HEADER = 0x0002;
inline constexpr uint16 WAL_PAGE_BACKUPS_REMOVABLE = 0x0004;
inline constexpr uint16 WAL_PAGE_ALL_FLAGS = 0x0007;

struct WalPageHeader {
    uint16 xlp_magic;
    uint16 xlp_info;
    TimeLineID xlp_tli;
    XLogRecPtr xlp_pageaddr;
};
static_assert(sizeof(WalPageHeader) == 16);
static_assert(offsetof(WalPageHeader, xlp_pageaddr) == 8);

/* The long form, on the first page of each segment. */
struct WalLongPageHeader {
    WalPageHeader std;
    uint64 xlp_sysid;
    uint32 xlp_seg_size;
    uint32 xlp_xlog_blcksz;
};
static_assert(sizeof(WalLongPageHeader) == 32);
static_assert(offsetof(WalLongPageHeader, xlp_sysid) == 16);
static_assert(offsetof(WalLongPageHeader, xlp_seg_size) == 24);

inline constexpr uint32 SizeOfXLogShortPHD = sizeof(WalPageHeader);
inline constexpr uint32 SizeOfXLogLongPHD = sizeof(WalLongPageHeader);

/* Header size of the page that starts at this position's page. */
inline uint32 XLogPageHeaderSize(const WalPageHeader *hdr)
{
    return (hdr->xlp_info & WAL_PAGE_LONG_HEADER) ? SizeOfXLogLongPHD : SizeOfXLogShortPHD;
}

/* Record header, always whole on one page, at an 8-byte aligned offset. */
struct XLogRecordHeader {
    uint32 xl_crc;
    XLogRecPtr xl_prev;
    TransactionId xl_xid;
    uint32 xl_tot_len;
    uint32 xl_len;
    uint8 xl_info;
    uint8 xl_rmid;
    uint8 xl_pad[6];
};
static_assert(sizeof(XLogRecordHeader) == 32);
static_assert(offsetof(XLogRecordHeader, xl_prev) == 4);
static_assert(offsetof(XLogRecordHeader, xl_xid) == 12);
static_assert(offsetof(XLogRecordHeader, xl_tot_len) == 16);
static_assert(offsetof(XLogRecordHeader, xl_len) == 20);
static_assert(offsetof(XLogRecordHeader, xl_info) == 24);
static_assert(offsetof(XLogRecordHeader, xl_rmid) == 25);

inline constexpr uint32 SizeOfXLogRecord = sizeof(XLogRecordHeader);
inline constexpr uint32 XLOG_RECORD_ALIGN = 8;

/* The info byte: high bits for the resource manager, low bits for full-page images. */
inline constexpr uint8 WAL_INFO_BACKUP_MASK = 0x0F;
inline constexpr uint8 XLR_RMGR_INFO_MASK = 0xF0;

inline constexpr uint8 XLR_SET_BKP_BLOCK(int i)
{
    return uint8(0x08 >> i);
}

/* Header of a full-page image; the page bytes around its hole follow. */
struct BackupBlockHeader {
    Oid spcNode;
    Oid dbNode;
    Oid relNode;
    int32 fork;
    uint32 block;
    uint16 hole_offset;
    uint16 hole_length;
};
static_assert(sizeof(BackupBlockHeader) == 24);
static_assert(offsetof(BackupBlockHeader, hole_offset) == 20);

/* Bytes a full-page image adds to a record. */
inline constexpr uint32 BackupBlockSize(uint16 hole_length)
{
    return sizeof(BackupBlockHeader) + XLOG_BLCKSZ - hole_length;
}

/* Count of record bytes still to come, at the start of a continuation page. */
struct WalContinuationHeader {
    uint32 xl_rem_len;
};
static_assert(sizeof(WalContinuationHeader) == 4);

/* Resource-manager ids; the highest valid one is RM_MAX_ID. */
inline constexpr uint8 RM_XLOG_ID = 0;
inline constexpr uint8 RM_MAX_ID = 16;

/* The segment a position falls in, and the one holding the byte before it. */
inline uint32 XLByteToSeg(XLogRecPtr p)
{
    return p.xrecoff / XLogSegSize;
}

inline uint32 XLByteToPrevSeg(XLogRecPtr p)
{
    return (p.xrecoff - 1) / XLogSegSize;
}

/* A segment, by log id and number; next and previous ones wrap across log ids. */
struct XLogSegNo {
    uint32 log;
    uint32 seg;
};

inline XLogSegNo NextLogSeg(XLogSegNo s)
{
    if (s.seg >= XLogSegsPerFile - 1)
        return {s.log + 1, 0};
    return {s.log, s.seg + 1};
}

inline XLogSegNo PrevLogSeg(XLogSegNo s)
{
    if (s.seg == 0)
        return {s.log - 1, XLogSegsPerFile - 1};
    return {s.log, s.seg - 1};
}

inline constexpr const char *XLOGDIR = "qx_xlog";
inline constexpr int MAXFNAMELEN = 64;
inline constexpr int XLOG_FNAME_LEN = 24;

/* "%08X%08X%08X" of timeline, log id and segment into buf (MAXFNAMELEN bytes). */
void XLogFileName(char *buf, TimeLineID tli, uint32 log, uint32 seg);
/* "qx_xlog/" and the segment file name into buf (MAXQXPATH bytes). */
void XLogFilePath(char *buf, TimeLineID tli, uint32 log, uint32 seg);
/* Splits a segment file name; false when it is not one. */
bool XLogFromFileName(const char *name, TimeLineID *tli, uint32 *log, uint32 *seg);
/* "%08X.history" */
void TLHistoryFileName(char *buf, TimeLineID tli);
/* "qx_xlog/archive_status/<xlog>.ready" or ".done" */
void StatusFilePath(char *buf, const char *xlog, const char *suffix);
/* "<segment>.%08X.backup": segment of the backup start, then its offset within it. */
void BackupHistoryFileName(char *buf, TimeLineID tli, XLogRecPtr start);

/*
 * ---- The shared WAL control area ("XLOG Ctl") and the process-local state
 * the WAL modules share; only the WAL modules and their tests use these. ----
 */
#include "catalog/qx_control.h"
#include "storage/latch.h"
#include "storage/spin.h"
#include "utils/timestamp.h"

/* Record kinds of the XLOG resource manager (the info byte's high four bits). */
inline constexpr uint8 WAL_CHECKPOINT_SHUTDOWN = 0x00;
inline constexpr uint8 WAL_CHECKPOINT_ONLINE = 0x10;
inline constexpr uint8 WAL_NOOP = 0x20;
inline constexpr uint8 WAL_NEXT_OID = 0x30;
inline constexpr uint8 WAL_SEGMENT_SWITCH = 0x40;
inline constexpr uint8 WAL_BACKUP_END = 0x50;
inline constexpr uint8 WAL_PARAMETER_CHANGE = 0x60;
inline constexpr uint8 WAL_RESTORE_POINT = 0x70;
inline constexpr uint8 WAL_FULL_PAGE_WRITES = 0x80;

/* The data of WAL_PARAMETER_CHANGE. */
struct WalParameterChange {
    int32 MaxConnections;
    int32 max_prepared_xacts;
    int32 max_locks_per_xact;
    int32 wal_level;
};
static_assert(sizeof(WalParameterChange) == 16);

/* The data of WAL_RESTORE_POINT: its time, then the name, zero-filled (no terminator at 64 bytes). */
inline constexpr int MAXRESTOREPOINTNAMELEN = 64;
struct WalRestorePoint {
    TimestampMicros rp_time;
    char rp_name[MAXRESTOREPOINTNAMELEN];
};
static_assert(sizeof(WalRestorePoint) == 72);

/* The checkpoint record is always its header and the checkpoint data. */
inline constexpr uint32 SizeOfCheckpointRecord = SizeOfXLogRecord + sizeof(CheckPointRecord);
static_assert(SizeOfCheckpointRecord == 96);

/* The furthest positions anyone asked to have written and flushed. */
struct WalWriteRequest {
    XLogRecPtr Write;
    XLogRecPtr Flush;
};

/* The positions actually written and flushed. */
struct WalWriteResult {
    XLogRecPtr Write;
    XLogRecPtr Flush;
};

/* Insertion state: WalInsertionLock (the redo position also needs infoLock to change). */
struct XLogCtlInsert {
    XLogRecPtr PrevRecord;     /* start of the last record inserted by anyone */
    int curridx;               /* buffer receiving data */
    WalPageHeader *currpage;   /* that buffer's page */
    char *currpos;             /* next free byte in it */
    XLogRecPtr RedoRecPtr;     /* redo position of the latest checkpoint */
    bool forcePageWrites;      /* an online backup runs */
    bool fullPageWrites;       /* the effective full_page_writes */
    bool exclusiveBackup;      /* online-backup bookkeeping */
    int nonExclusiveBackups;
    XLogRecPtr lastBackupStart;
};

struct XLogCtlData {
    XLogCtlInsert Insert;
    WalWriteRequest LogwrtRqst;     /* infoLock */
    uint32 ckptXidEpoch;            /* infoLock: the latest checkpoint's epoch and next xid */
    TransactionId ckptXid;
    XLogRecPtr asyncXactLSN;        /* infoLock: end of the newest asynchronous commit */
    uint32 lastRemovedLog;          /* infoLock: newest segment removed or recycled */
    uint32 lastRemovedSeg;
    int writeidx;                   /* WalWritingLock: next buffer to write */
    int64 lastSegSwitchTime;        /* WalWritingLock */
    XLogSegNo nextSegReadyAfter;    /* WAL writer only: the segment whose successor it made sure exists */
    WalWriteResult LogwrtResult;    /* written under WalWritingLock and infoLock */
    /*
     * LogwrtResult.Flush as one 64-bit word (log id high), stored after each
     * publication and read without infoLock: it never runs ahead of the
     * truth, so a stale read only costs another look.
     */
    alignas(8) uint64 flushedUpTo;
    char *pages;                    /* XLOGbuffers pages, ALIGNOF_XLOG_BUFFER aligned */
    XLogRecPtr *xlblocks;           /* end position of the page each buffer holds */
    int XLogCacheBlck;              /* highest buffer index */
    TimeLineID ThisTimeLineID;
    char cleanupCommand[1024];
    bool recoveryActive;            /* infoLock */
    bool readsAllowed;              /* infoLock */
    bool WalWriterSleeping;         /* infoLock */
    Latch recoveryLatch;
    XLogRecPtr lastCheckPointRecPtr; /* infoLock: last replayed checkpoint usable as a restartpoint */
    CheckPointRecord lastCheckPoint;
    XLogRecPtr replayingEnd;        /* infoLock: replay positions and state */
    XLogRecPtr replayedEnd;
    TimestampMicros lastXactTime;
    TimeLineID followedTimeline;
    TimestampMicros chunkStartTime;
    bool pauseRequested;
    XLogRecPtr lastFpwOffPos;
    SpinLockWord infoLock;
};

/* A WAL position as one ordered 64-bit word (log id high), the form of flushedUpTo. */
inline uint64 wal_position_word(XLogRecPtr p)
{
    return (uint64(p.xlogid) << 32) | p.xrecoff;
}

/* The shared area; set by XLOGShmemInit, inherited by children. */
extern XLogCtlData *XLogCtl;

/* The WAL buffer pages start at this alignment inside the area: a page is a unit of direct I/O (wal_direct_io_bit). */
inline constexpr Size ALIGNOF_XLOG_BUFFER = 4096;

/*
 * Cached recovery answers: once recovery is seen over (or reads allowed)
 * shared memory is not asked again. LocalXLogInsertAllowed is -1 (ask
 * RecoveryInProgress), 0 (never) or 1 (allowed).
 */
extern bool LocalRecoveryInProgress;
extern bool LocalHotStandbyActive;
extern int LocalXLogInsertAllowed;

/* Process-local copies and the segment open for writing. */
extern XLogRecPtr RedoRecPtr;
extern WalWriteResult LogwrtResult;
/* This process's copy of the minimum recovery point (recovery only). */
extern XLogRecPtr minRecoveryPoint;
extern int openLogFile;
extern uint32 openLogId;
extern uint32 openLogSeg;
extern uint32 openLogOff;

/* The insertion, writing and segment-file steps the WAL modules call in each other. */
bool AdvanceXLInsertBuffer(bool new_segment);
void XLogWrite(WalWriteRequest WriteRqst, bool flexible, bool xlog_switch);
/* Publishes LogwrtResult as the shared write result, raising the requests behind it (WalWritingLock held). */
void XLogPublishWriteResult();
int get_sync_bit(int method);
int wal_direct_io_bit(int method);
void issue_xlog_fsync(int fd, uint32 log, uint32 seg);
/* The same with the given method instead of wal_sync_method. */
void issue_xlog_fsync_method(int fd, uint32 log, uint32 seg, int method);
/* Tests watch segment fsyncs through this; null in the server. */
extern void (*xlog_fsync_hook)(int fd, uint32 log, uint32 seg);
/*
 * The plain forms of the writing and flushing shortcuts, which tests turn on
 * to compare the shortcuts with; never set in the server.
 * xlog_plain_writes: a seek when the file is elsewhere and one write call
 * for each stretch of the buffer ring, instead of one positioned write; and
 * whole pages, where the shortcut writes only the blocks of a partial page
 * that changed.
 * xlog_plain_flush_check: whether a record is flushed is read under the
 * spinlock only, never from the published flushed position.
 * xlog_plain_flush_wait: a committer waiting for the writing lock is woken
 * by every release, whatever that release flushed.
 */
extern bool xlog_plain_writes;
extern bool xlog_plain_flush_check;
extern bool xlog_plain_flush_wait;

/* Free bytes left on the current insert page. */
inline uint32 INSERT_FREESPACE(const XLogCtlInsert *Insert)
{
    return uint32(XLOG_BLCKSZ - (Insert->currpos - reinterpret_cast<char *>(Insert->currpage)));
}

/* The position of the next free byte on the current insert page (caller holds WalInsertionLock). */
inline XLogRecPtr XLogInsertPosition(const XLogCtlInsert *Insert)
{
    XLogRecPtr p = XLogCtl->xlblocks[Insert->curridx];
    p.xrecoff = p.xrecoff - XLOG_BLCKSZ + uint32(Insert->currpos - reinterpret_cast<char *>(Insert->currpage));
    return p;
}

/* Copies the shared write result into LogwrtResult under the spinlock. */
inline void XLogRefreshWriteResult()
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    LogwrtResult = xlogctl->LogwrtResult;
    SpinRelease(&xlogctl->infoLock);
}

/* Whether a position lies in the given segment, or its previous byte does. */
inline bool XLByteInSeg(XLogRecPtr p, uint32 log, uint32 seg)
{
    return p.xlogid == log && p.xrecoff / XLogSegSize == seg;
}

inline bool XLByteInPrevSeg(XLogRecPtr p, uint32 log, uint32 seg)
{
    if (p.xrecoff == 0)
        return p.xlogid - 1 == log && XLogSegsPerFile - 1 == seg;
    return p.xlogid == log && (p.xrecoff - 1) / XLogSegSize == seg;
}

/* The segment holding the byte before a position (the previous log id's last one at offset 0). */
inline XLogSegNo XLByteToPrevSegNo(XLogRecPtr p)
{
    if (p.xrecoff == 0)
        return {p.xlogid - 1, XLogSegsPerFile - 1};
    return {p.xlogid, (p.xrecoff - 1) / XLogSegSize};
}
