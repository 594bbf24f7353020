/*
 * The write-ahead log: its shared state, insertion, flushing and recovery.
 */
#pragma once

#include "corvex.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

using Buffer = int32;

/*
 * One piece of a record's resource-manager data, handed to XLogInsert as a
 * singly linked chain. A piece naming a buffer is left out when that buffer's
 * page travels as a full-page image in the same record.
 */
struct XLogRecordChunk {
    char *data;
    uint32 len;
    Buffer buffer;
    bool buffer_std;
    XLogRecordChunk *next;
};

/* The pieces of one record chained in the order they are added; empty pieces are left out. */
template <int N> struct XLogRecordPieces {
    XLogRecordChunk chunks[N];
    int count = 0;

    void add(void *data, Size len)
    {
        if (len == 0)
            return;
        Assert(count < N);
        chunks[count] = {static_cast<char *>(data), uint32(len), 0, false, nullptr};
        if (count > 0)
            chunks[count - 1].next = &chunks[count];
        count++;
    }
};

struct BackupBlockHeader;

/* The settings this subsystem reads (defined with the configuration tables). */
#include "guc_vars/access/xlog.h"

/* Values of wal_sync_method. */
inline constexpr int SYNC_METHOD_FSYNC = 0;
inline constexpr int SYNC_METHOD_FDATASYNC = 1;
inline constexpr int SYNC_METHOD_OPEN = 2;
inline constexpr int SYNC_METHOD_OPEN_DSYNC = 4;

/* Values of wal_level. */
inline constexpr int WAL_LEVEL_MINIMAL = 0;
inline constexpr int WAL_LEVEL_ARCHIVE = 1;
inline constexpr int WAL_LEVEL_HOT_STANDBY = 2;

/* Completed segments are marked for the archiver. */
inline bool XLogArchivingActive()
{
    return XLogArchiveMode && wal_level >= WAL_LEVEL_ARCHIVE;
}

/* The WAL carries what a hot standby needs: running transactions and AccessExclusiveLocks. */
inline bool XLogStandbyInfoActive()
{
    return wal_level >= WAL_LEVEL_HOT_STANDBY;
}

/* The timeline this process writes (and, in recovery, replays). */
extern TimeLineID ThisTimeLineID;
/* End of the last record this process inserted; commit flushes up to it. */
extern XLogRecPtr XactLastRecEnd;
/* Start of the last record this process inserted. */
extern XLogRecPtr LastInsertedRecordStart;
/* The start-up process reached the minimum recovery point with no backup pending. */
extern bool reachedConsistency;

/*
 * Inserts one record and returns the position just past it. The caller holds
 * each named buffer pinned and exclusively locked, inside a critical section.
 */
XLogRecPtr XLogInsert(uint8 rmid, uint8 info, XLogRecordChunk *rdata);
/* Whether rdata's buffer needs a full-page image; always reports the page's LSN. */
bool XLogCheckBuffer(XLogRecordChunk *rdata, bool doPageWrites, XLogRecPtr *lsn, BackupBlockHeader *bkpb);
/* The current insert position (takes WalInsertionLock shared). */
XLogRecPtr GetXLogInsertRecPtr();

/* Returns once WAL is durable at least up to record; in recovery, moves the minimum recovery point. */
void XLogFlush(XLogRecPtr record);
/* Whether XLogFlush(record) would have work to do. */
bool XLogNeedsFlush(XLogRecPtr record);
/* The WAL writer's step: writes completed pages and waiting asynchronous commits; true when it wrote. */
bool XLogBackgroundFlush();
/* An asynchronous commit or abort ended at asyncXactLSN; wakes the WAL writer when needed. */
void XLogSetAsyncXactLSN(XLogRecPtr asyncXactLSN);
/* Raises the control file's minimum recovery point towards lsn (recovery only). */
void UpdateMinRecoveryPoint(XLogRecPtr lsn, bool force);
/* Whether enough segments were filled since the redo position to ask for a checkpoint. */
bool XLogCheckpointNeeded(uint32 logid, uint32 logseg);
/* The WAL writer hibernates (true) or wakes (false). */
void SetWalWriterSleeping(bool sleeping);
/*
 * Whether a backend that has completed WAL pages up to `completed` should
 * wake the WAL writer: a quarter of the ring of ring_bytes is complete but
 * unwritten, and this backend has not woken it since a quarter ago
 * (`woken_for`, where it last did).
 */
bool XLogWriterBehind(XLogRecPtr written, XLogRecPtr completed, XLogRecPtr woken_for, uint64 ring_bytes);

/* Logs the next OID to continue from after a crash (not flushed); caller holds OidCounterLock. */
void XLogPutNextOid(Oid nextOid);

/* Bytes of shared memory this subsystem needs. */
Size XLOGShmemSize();
/* Creates or attaches its shared structures; reads the control file unless bootstrapping. */
void XLOGShmemInit();
/* Creates the first WAL segment and the control file of a new cluster (bootstrap mode). */
void BootStrapXLOG();
/* Prepares this process to insert WAL once recovery is over. */
void InitXLOGAccess();
/* The automatic wal_buffers: 1/32 of shared_buffers, between 8 and one segment's pages. */
int XLOGChooseNumBuffers();

/* Recovery (crash, archive or standby replay) is still running. */
bool RecoveryInProgress();
/* Read-only connections are allowed during recovery. */
bool HotStandbyActive();
/* Whether this process may insert WAL now. */
bool XLogInsertAllowed();
/* Lets this process insert WAL although recovery is still marked in progress. */
void LocalSetXLogInsertAllowed();
/* The timeline recovery follows. */
TimeLineID GetRecoveryTargetTLI();
/* End of the last replayed record, and (when timeline is not null) the followed timeline. */
XLogRecPtr GetXLogReplayRecPtr(TimeLineID *timeline);

/* Positions and times read from the shared state. */
XLogRecPtr GetRedoRecPtr();
XLogRecPtr GetInsertRecPtr();
XLogRecPtr GetFlushRecPtr();
XLogRecPtr GetXLogWriteRecPtr();
int64 GetLastSegSwitchTime();
void GetNextXidAndEpoch(TransactionId *xid, uint32 *epoch);
/* The time as "%Y-%m-%d %H:%M:%S %Z"; a static buffer overwritten by the next call. */
const char *str_time(int64 tnow);

/* ---- Segment files and archive status (qx_xlog) ---- */

/* Opens (creating when needed) a segment of this timeline; *use_existent false on return when created. */
int XLogFileInit(uint32 log, uint32 seg, bool *use_existent, bool use_lock);
/* Makes a segment of this timeline a copy of one of another timeline. */
void XLogFileCopy(uint32 log, uint32 seg, TimeLineID srcTLI, uint32 srclog, uint32 srcseg);
/* Links tmppath in as the segment (or the next free one with find_free); never overwrites a file. */
bool InstallXLogFileSegment(uint32 *log, uint32 *seg, const char *tmppath, bool find_free, int *max_advance,
                            bool use_lock);
/* Opens a segment of this timeline for writing; PANIC when it cannot. */
int XLogFileOpen(uint32 log, uint32 seg);
/* Closes the segment open for writing. */
void XLogFileClose();
/* Creates the next segment ahead of need when endptr lies in the last quarter of its own. */
void PreallocXlogFiles(XLogRecPtr endptr);
/* Recycles or removes segments at or before (log, seg). */
void RemoveOldXlogFiles(uint32 log, uint32 seg, XLogRecPtr endptr);
void XLogGetLastRemoved(uint32 *log, uint32 *seg);
void UpdateLastRemovedPtr(const char *filename);
/* Start-up check of qx_xlog and qx_xlog/archive_status. */
void ValidateXLOGDirectoryStructure();
/* Removes archived backup history files. */
void CleanupBackupHistory();
void XLogArchiveNotify(const char *xlog);
void XLogArchiveNotifySeg(uint32 log, uint32 seg);
void XLogArchiveForceDone(const char *xlog);
/* The file may be removed (archived, or archiving is off). */
bool XLogArchiveCheckDone(const char *xlog);
/* The file still has to be archived. */
bool XLogArchiveIsBusy(const char *xlog);
void XLogArchiveCleanup(const char *xlog);

/* Checkpoint flags, shared with the checkpointer's request interface. */
#define CKPT_SHUTDOWN 0x01
#define CKPT_END_OF_RECOVERY 0x02
#define CKPT_IMMEDIATE 0x04
#define CKPT_FORCE 0x08
#define CKPT_WAIT 0x10
#define CKPT_CAUSE_WAL 0x20
#define CKPT_CAUSE_TIME 0x40

/* The checkpoint in progress, for its report; times are TimestampMicros. */
struct CheckpointStatsData {
    int64 ckpt_start_t;
    int64 ckpt_write_t;    /* buffer writing began */
    int64 ckpt_sync_t;     /* file syncing began */
    int64 ckpt_sync_end_t; /* file syncing ended */
    int64 ckpt_end_t;
    int ckpt_bufs_written;
    int ckpt_segs_added;
    int ckpt_segs_removed;
    int ckpt_segs_recycled;
    int ckpt_sync_rels;        /* relation segment files synced */
    uint64 ckpt_longest_sync;  /* microseconds */
    uint64 ckpt_agg_sync_time; /* microseconds */
};
extern CheckpointStatsData CheckpointStats;

/*
 * A checkpoint (flags CKPT_*): fixes the redo position, flushes every shared
 * cache, writes the checkpoint record, updates the control file and removes
 * or recycles old segments. ERROR during recovery unless CKPT_END_OF_RECOVERY.
 * Callers hold no LWLock; the process may insert WAL.
 */
void CreateCheckPoint(int flags);
/* The flush work of checkpoints and restartpoints, in its fixed order. */
void CheckPointGuts(XLogRecPtr checkPointRedo, int flags);
/* Replay of a checkpoint record offers it as the next restartpoint (start-up process). */
struct CheckPointRecord;
void RecoveryRestartPoint(const CheckPointRecord *checkPoint);
/* A restartpoint at the last offered checkpoint record; false when skipped. */
bool CreateRestartPoint(int flags);
/* Lowers the removal cut-off (*logId, *logSeg) so that wal_keep_segments before recptr stay. */
void KeepLogSeg(XLogRecPtr recptr, uint32 *logId, uint32 *logSeg);
/* The "checkpoint starting" and "checkpoint complete" lines (or restartpoint ones). */
void LogCheckpointStart(int flags, bool restartpoint);
void LogCheckpointEnd(bool restartpoint);
/* The shutdown checkpoint (or restartpoint) and the page caches' shutdown; an exit callback. */
void ShutdownXLOG(int code, Datum arg);

/* Inserts a segment switch; returns the end of the switch record (or the segment start when already there). */
XLogRecPtr RequestXLogSwitch();
/* Inserts a named restore point and returns the end of its record. */
XLogRecPtr XLogRestorePoint(const char *rpName);
/* Logs the settings a standby depends on when they changed, and stores them in the control file. */
void XLogReportParameters();
/* Makes the shared full-page-writes flag follow full_page_writes (with its WAL record). */
void UpdateFullPageWrites();
/* During replay: the full_page_writes in force in the WAL being replayed. */
extern bool lastFullPageWrites;

/* Refuses hot standby when the primary ran with a lower wal_level or larger limits (archive recovery). */
void CheckRequiredParameterValues();

/*
 * Turns whatever the data directory holds into a running database: reports
 * how the server stopped, replays WAL when needed (crash or archive
 * recovery), ends recovery with a checkpoint and marks the cluster in
 * production. Runs once per start, before any other process writes WAL;
 * every unrecoverable condition is FATAL or PANIC.
 */
void StartupXLOG();
/*
 * The checkpoint record at position (header and body), or null after a LOG
 * message; which (0 backup label, 1 primary, 2 secondary) picks the wording.
 */
struct XLogRecordHeader;
XLogRecordHeader *ReadCheckpointRecord(XLogRecPtr position, int which);
/* Error-context callback during replay: adds "xlog redo <description>" of the record arg. */
void rm_redo_error_callback(void *arg);
/* Before replay and before each record: notices the minimum recovery point being reached. */
void CheckRecoveryConsistency();
/* Start of the last record applied (the checkpoint record's before the first). */
extern XLogRecPtr LastRec;
/* The checkpointer runs: the end-of-recovery checkpoint is asked of it. */
extern bool bgwriterLaunched;

/* The newest WAL this standby has on disk: the later of received and replayed. */
XLogRecPtr GetStandbyFlushRecPtr(TimeLineID *targetTLI = nullptr);

/*
 * The recovery driver's process-local state (start-up process), shared with
 * the WAL reader and the replay routines.
 */
extern bool InArchiveRecovery; /* recovery.conf asks for archive recovery */
extern bool StandbyMode;       /* standby_mode is on */
extern bool InRedo;            /* the redo loop runs */
extern XLogRecPtr ReadRecPtr;  /* start of the record read last */
extern XLogRecPtr EndRecPtr;   /* just past its end */
extern XLogRecPtr RedoStartLSN; /* redo position of the checkpoint recovery started from */
extern TimeLineID recoveryTargetTLI;
struct List;
extern List *expectedTLIs;     /* recoveryTargetTLI and its ancestors, newest first */

struct ControlFileData;
/* The shared copy of the control file. */
extern ControlFileData *ControlFile;
/* Completes the copy with the compile-time fields and creates the control file (cluster creation). */
void WriteControlFile();
/* Reads the control file into the copy and checks it against this server; FATAL when unusable. */
void ReadControlFile();
/* Rewrites the control file from the copy; callers hold ControlDataLock exclusive. */
void UpdateControlFile();
uint64 GetSystemIdentifier();
/* This process is replaying WAL (the start-up process during recovery). */
extern bool InRecovery;

struct XLogRecordHeader;
/* Replay of one XLOG record (resource manager 0), given the position past its end. */
void xlog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a XLOG record to buf. */
void xlog_desc(StringInfo buf, uint8 xl_info, char *rec);
