/*
 * The write-ahead log's shared state: the control area with the WAL buffers,
 * the control file, the creation of a new cluster's WAL, the recovery-state
 * flags and the accessors through which other subsystems read positions.
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "replication/walreceiver.h"
#include "access/multixact.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "qxtime.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/qx_crc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

// Two structures in shared memory, ControlFile and XLogCtl, carry the state here, and each process
// keeps local copies that it refreshes from them. XLOGShmemInit lays them out to the size
// XLOGShmemSize computes, then loads and checks the control file, except in bootstrap mode, where
// BootStrapXLOG builds the first checkpoint by hand and has WriteControlFile store it. Later,
// accessors copy fields out under a lock, and RecoveryInProgress prepares a process for inserting
// WAL the first time it sees recovery finished. Control records are written through
// insert_control_record, replayed by xlog_redo and printed by xlog_desc, so these must agree on
// the layout of each payload.
static constexpr uint32 CONTROL_TOAST_MAX_CHUNK_SIZE = uint32(TOAST_MAX_CHUNK_SIZE);

extern int NBuffers;
extern int max_locks_per_xact;

/* WAL buffers per segment (16 MB of 8 kB pages). */
static constexpr int WAL_BUFFERS_PER_SEGMENT = 2048;

/* The automatic choice: 1/32 of shared buffers, between 8 and one segment. */
int XLOGChooseNumBuffers()
{
    // With 16384 shared buffers this gives 512. With 128 it gives 4, which is raised to 8, and
    // with 1000000 it gives 31250, which is cut to 2048.
    int xbuffers = NBuffers / 32;
    if (xbuffers > WAL_BUFFERS_PER_SEGMENT)
        xbuffers = WAL_BUFFERS_PER_SEGMENT;
    if (xbuffers < 8)
        xbuffers = 8;
    return xbuffers;
}

// Adjusts the proposed value and accepts it in every case. An undecided -1 may pass through
// unchanged, and XLOGShmemSize then replaces it before memory is sized.
bool check_wal_buffers(int *newval, void **, GucSource)
{
    if (*newval == -1) {
        /* At start-up shared_buffers may not be final yet: decide later. */
        if (XLOGbuffers == -1)
            return true;
        *newval = XLOGChooseNumBuffers();
    }
    // An explicit setting has a lower floor than the automatic choice: a requested 1 becomes 4,
    // while XLOGChooseNumBuffers does not go below 8.
    if (*newval < 4)
        *newval = 4;
    return true;
}

// Timeline 1, log 0, segment 1 gives "000000010000000000000001". The fixed width of 24 upper-case
// digits makes plain string order equal WAL order within a timeline, and lets XLogFromFileName cut
// the name at fixed offsets. buf must hold MAXFNAMELEN bytes.
void XLogFileName(char *buf, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf(buf, MAXFNAMELEN, "%08X%08X%08X", tli, log, seg);
}

// Puts the same 24 digits as XLogFileName behind the WAL directory, so the two formats must change
// together. buf must hold MAXQXPATH bytes here, not MAXFNAMELEN.
void XLogFilePath(char *buf, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf(buf, MAXQXPATH, "%s/%08X%08X%08X", XLOGDIR, tli, log, seg);
}

// The inverse of XLogFileName. When the name is rejected, the three outputs stay untouched, so a
// caller must test the result before using them.
bool XLogFromFileName(const char *name, TimeLineID *tli, uint32 *log, uint32 *seg)
{
    if (!IsXLogFileName(name))
        return false;
    uint32 parts[3];
    for (Size i = 0; i < std::size(parts); i++) {
        uint32 v = 0;
        for (int j = 0; j < 8; j++) {
            char c = name[i * 8 + j];
            // Each digit shifts the earlier ones up by four bits, so "0000001C" ends as 1 * 16 +
            // 12 = 28. The arithmetic holds for 0-9 and upper-case A-F, the digits that
            // XLogFileName prints.
            v = (v << 4) | uint32(c <= '9' ? c - '0' : c - 'A' + 10);
        }
        parts[i] = v;
    }
    *tli = parts[0];
    *log = parts[1];
    *seg = parts[2];
    return true;
}

void TLHistoryFileName(char *buf, TimeLineID tli)
{
    snprintf(buf, MAXFNAMELEN, "%08X.history", tli);
}

// The suffix is appended without a separator, so a dot has to be part of it.
void StatusFilePath(char *buf, const char *xlog, const char *suffix)
{
    snprintf(buf, MAXQXPATH, "%s/archive_status/%s%s", XLOGDIR, xlog, suffix);
}

// Names the segment that holds the start position and then the offset inside it. With 16 MB
// segments, a start at 0/1000020 on timeline 1 gives "000000010000000000000001.00000020.backup".
void BackupHistoryFileName(char *buf, TimeLineID tli, XLogRecPtr start)
{
    snprintf(buf, MAXFNAMELEN, "%08X%08X%08X.%08X.backup", tli, start.xlogid, XLByteToSeg(start),
             start.xrecoff % XLogSegSize);
}

// Null until XLOGShmemInit has run. It then points into shared memory, so a change made through it
// is visible to other processes before UpdateControlFile puts it on disk.
ControlFileData *ControlFile = nullptr;

/* Set by StartupXLOG from the decision to replay until the end of recovery. */
bool InRecovery = false;

// The covered length must leave out the crc field itself: the writer computes the sum before
// storing it and the reader computes it with the stored value in place, and both must get the same
// result.
static uint32 ControlFileChecksum(const ControlFileData *cf)
{
    return qx_crc32(cf, ControlFileCrcLength);
}

/* Writes all of buf at the current offset; a short write without errno means a full disk. */
static bool write_all(int fd, const void *buf, Size len)
{
    // A partial write does not set errno, so without this reset a value left by an earlier call
    // would be taken as the cause and show up in the caller's %m message.
    errno = 0;
    ssize_t n = write(fd, buf, len);
    if (n != ssize_t(len)) {
        if (errno == 0)
            errno = ENOSPC;
        return false;
    }
    return true;
}

/* A control file that may not be on disk must stop the server. */
static void sync_and_close_control_file(int fd)
{
    if (fsync(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not fsync control file: %m")));
    if (close(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not close control file: %m")));
}

// Creates the control file of a new cluster. The caller fills in the cluster's own fields first,
// as BootStrapXLOG does. This adds the build constants that ReadControlFile later compares with
// those of the running server.
void WriteControlFile()
{
    ControlFile->qx_control_version = QX_CONTROL_VERSION;
    ControlFile->catalog_version_no = CATALOG_VERSION_NO;
    ControlFile->maxAlign = MAXIMUM_ALIGNOF;
    ControlFile->floatFormat = FLOATFORMAT_VALUE;
    ControlFile->blcksz = BLCKSZ;
    ControlFile->relseg_size = RELSEG_SIZE;
    ControlFile->xlog_blcksz = XLOG_BLCKSZ;
    ControlFile->xlog_seg_size = XLOG_SEG_SIZE;
    ControlFile->nameDataLen = NAMEDATALEN;
    ControlFile->indexMaxKeys = INDEX_MAX_KEYS;
    ControlFile->toast_max_chunk_size = CONTROL_TOAST_MAX_CHUNK_SIZE;
    // These three are stored as true unconditionally, which is why ReadControlFile tests them for
    // being set instead of comparing them with a server value.
    ControlFile->enableIntTimes = true;
    ControlFile->float4ByVal = true;
    ControlFile->float8ByVal = true;
    // Must follow the last field assignment, because a field changed afterwards would make the
    // next start fail with a checksum error.
    ControlFile->crc = ControlFileChecksum(ControlFile);

    // The file is padded with zeros to QX_CONTROL_SIZE. ReadControlFile and UpdateControlFile
    // touch just the leading sizeof(ControlFileData) bytes, so the padding stays as written here.
    static char buffer[QX_CONTROL_SIZE];
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, ControlFile, sizeof(ControlFileData));

    // O_EXCL makes the call fail if the file exists, so the control file of an existing cluster
    // cannot be overwritten by creating a new one.
    int fd = open(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not create control file \"%s\": %m", XLOG_CONTROL_FILE)));
    if (!write_all(fd, buffer, sizeof(buffer)))
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not write to control file: %m")));
    sync_and_close_control_file(fd);
}

/* FATAL for a control file this server cannot use. */
[[noreturn]] static void incompatible(const char *detail, int file_value, int server_value, const char *hint)
{
    // detail is used as the format string itself, so it must contain exactly two %d conversions,
    // the file's value first and the server's second.
    ereport(FATAL, (errmsg("database files are incompatible with server"),
                    errdetail(detail, file_value, server_value), errhint("%s", hint)));
    qx_unreachable();
}

// One name fills both places in the message. It covers a flag that is off in the file and on in
// the server, the one mismatch possible when WriteControlFile stores the flags as true.
[[noreturn]] static void incompatible_flag(const char *what, const char *hint)
{
    ereport(FATAL, (errmsg("database files are incompatible with server"),
                    errdetail("The database cluster was initialized without %s but the server was compiled with %s.",
                              what, what),
                    errhint("%s", hint)));
    qx_unreachable();
}

// Reads the record straight into shared memory and ends the process at the first mismatch. The
// order matters: the version decides whether the layout is understood, the checksum whether the
// bytes are intact, and after both the individual fields mean something.
void ReadControlFile()
{
    int fd = open(XLOG_CONTROL_FILE, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
    errno = 0;
    if (read(fd, ControlFile, sizeof(ControlFileData)) != ssize_t(sizeof(ControlFileData))) {
        /* A file too short to hold the record reads as an I/O failure, not as zeros. */
        if (errno == 0)
            errno = EIO;
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not read from control file: %m")));
    }
    close(fd);

    const char *mkcluster = "It looks like you need to mkcluster.";
    const char *recompile = "It looks like you need to recompile or mkcluster.";
    uint32 version = ControlFile->qx_control_version;
    // A small version number written with the other byte order turns up in the upper half:
    // 0x00000387 would read as 0x87030000, whose low 16 bits are zero. Zero itself also divides
    // evenly but says nothing about byte order, so it falls through to the plain version message.
    if (version != QX_CONTROL_VERSION && version % 65536 == 0 && version != 0)
        ereport(FATAL,
                (errmsg("database files are incompatible with server"),
                 errdetail("The database cluster was initialized with QX_CONTROL_VERSION %d (0x%08x), but the "
                           "server was compiled with QX_CONTROL_VERSION %d (0x%08x).",
                           int(version), version, int(QX_CONTROL_VERSION), QX_CONTROL_VERSION),
                 errhint("This could be a problem of mismatched byte ordering.  It looks like you need to mkcluster.")));
    if (version != QX_CONTROL_VERSION)
        incompatible("The database cluster was initialized with QX_CONTROL_VERSION %d, but the server was "
                     "compiled with QX_CONTROL_VERSION %d.",
                     int(version), int(QX_CONTROL_VERSION), mkcluster);
    // Tested after the version, because another version may place or cover the crc differently and
    // would then be reported as corruption instead of as a version mismatch.
    if (ControlFileChecksum(ControlFile) != ControlFile->crc)
        ereport(FATAL, (errmsg("incorrect checksum in control file")));
    if (ControlFile->catalog_version_no != CATALOG_VERSION_NO)
        incompatible("The database cluster was initialized with CATALOG_VERSION_NO %d, but the server was "
                     "compiled with CATALOG_VERSION_NO %d.",
                     int(ControlFile->catalog_version_no), int(CATALOG_VERSION_NO), mkcluster);
    if (ControlFile->maxAlign != MAXIMUM_ALIGNOF)
        incompatible("The database cluster was initialized with MAXALIGN %d, but the server was compiled with "
                     "MAXALIGN %d.",
                     int(ControlFile->maxAlign), MAXIMUM_ALIGNOF, mkcluster);
    if (ControlFile->floatFormat != FLOATFORMAT_VALUE)
        ereport(FATAL, (errmsg("database files are incompatible with server"),
                        errdetail("The database cluster appears to use a different floating-point number "
                                  "format than the server executable."),
                        errhint("%s", mkcluster)));
    // One row for each compile-time size. A new size field needs a row here and an assignment in
    // WriteControlFile, or a mismatch goes unnoticed.
    struct SizeCheck {
        const char *name;
        uint32 file_value;
        uint32 server_value;
    };
    const SizeCheck sizes[] = {
        {"BLCKSZ", ControlFile->blcksz, BLCKSZ},
        {"RELSEG_SIZE", ControlFile->relseg_size, RELSEG_SIZE},
        {"XLOG_BLCKSZ", ControlFile->xlog_blcksz, XLOG_BLCKSZ},
        {"XLOG_SEG_SIZE", ControlFile->xlog_seg_size, XLOG_SEG_SIZE},
        {"NAMEDATALEN", ControlFile->nameDataLen, NAMEDATALEN},
        {"INDEX_MAX_KEYS", ControlFile->indexMaxKeys, INDEX_MAX_KEYS},
        {"TOAST_MAX_CHUNK_SIZE", ControlFile->toast_max_chunk_size, CONTROL_TOAST_MAX_CHUNK_SIZE},
    };
    // Rows are checked in table order and FATAL ends the process, so the message names the first
    // mismatch even if several sizes differ.
    for (const SizeCheck &c : sizes) {
        if (c.file_value != c.server_value)
            ereport(FATAL, (errmsg("database files are incompatible with server"),
                            errdetail("The database cluster was initialized with %s %d, but the server was "
                                      "compiled with %s %d.",
                                      c.name, int(c.file_value), c.name, int(c.server_value)),
                            errhint("%s", recompile)));
    }
    if (!ControlFile->enableIntTimes)
        incompatible_flag("HAVE_INT64_TIMESTAMP", recompile);
    if (!ControlFile->float4ByVal)
        incompatible_flag("USE_FLOAT4_BYVAL", recompile);
    if (!ControlFile->float8ByVal)
        incompatible_flag("USE_FLOAT8_BYVAL", recompile);
}

// Writes the shared copy back over the existing file. The redo handlers change their fields and
// call this within one hold of ControlDataLock, so that a half-changed set of fields is not given
// a valid checksum.
void UpdateControlFile()
{
    ControlFile->crc = ControlFileChecksum(ControlFile);
    // There is no O_CREAT, so a missing file is a PANIC and is not silently replaced by a new one.
    // There is no O_TRUNC either, which keeps the zero padding in place.
    int fd = open(XLOG_CONTROL_FILE, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
    if (!write_all(fd, ControlFile, sizeof(ControlFileData)))
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not write to control file: %m")));
    sync_and_close_control_file(fd);
}

// Reads without a lock. The identifier is set by BootStrapXLOG or loaded by ReadControlFile at
// start-up, and the field updates during replay leave it alone.
uint64 GetSystemIdentifier()
{
    return ControlFile->system_identifier;
}

/* ---- The shared control area and the process-local state around it ---- */

XLogCtlData *XLogCtl = nullptr;
// Zero means not yet known. InitXLOGAccess fills it from shared memory, and replay moves it
// forward when a shutdown checkpoint starts a new timeline.
TimeLineID ThisTimeLineID = 0;
// This process's copy, as fresh as the last GetRedoRecPtr call. The shared value may have moved on
// since.
XLogRecPtr RedoRecPtr = {0, 0};
// A local copy as well. GetXLogWriteRecPtr refreshes it, while GetFlushRecPtr reads shared memory
// and leaves this copy as it was.
WalWriteResult LogwrtResult = {{0, 0}, {0, 0}};
XLogRecPtr XactLastRecEnd = {0, 0};
XLogRecPtr LastInsertedRecordStart = {0, 0};
bool reachedConsistency = false;
CheckpointStatsData CheckpointStats;

// Starts as true so that a process has to look at shared memory before it believes recovery is
// over. Once false it is taken as final.
bool LocalRecoveryInProgress = true;
// The mirror image of the flag above: it starts as false, and true is the answer that gets kept.
bool LocalHotStandbyActive = false;
// Three states: -1 means undecided, so XLogInsertAllowed asks RecoveryInProgress; 0 means
// forbidden; 1 means allowed.
int LocalXLogInsertAllowed = -1;

namespace {

/* Runs body with the control area's spinlock held; body only copies fields. */
template <typename F> void with_info_lock(F body)
{
    XLogCtlData *xlogctl = XLogCtl;
    SpinAcquire(&xlogctl->infoLock);
    // Nothing releases the spinlock if body leaves by an error, so body must not raise one,
    // allocate or wait.
    body();
    SpinRelease(&xlogctl->infoLock);
}

} // namespace

// Adds up the parts in the order XLOGShmemInit lays them out: control struct, one position per
// buffer, alignment slack, pages. A part added in one function must be added in the other, or the
// pages run past the end of the allocation.
Size XLOGShmemSize()
{
    if (XLOGbuffers == -1) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%d", XLOGChooseNumBuffers());
        // The choice is stored through the setting, so the assertion and the sizes below, and
        // later XLOGShmemInit, see the same number in XLOGbuffers.
        SetConfigOption("wal_buffers", buf, QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    }
    Assert(XLOGbuffers > 0);

    Size size = sizeof(XLogCtlData);
    size = add_size(size, mul_size(sizeof(XLogRecPtr), XLOGbuffers));
    // Rounding the start of the pages up to the alignment skips at most one byte less than this.
    // With an alignment of 8192, a start 100 bytes past a boundary moves up by 8092.
    size = add_size(size, ALIGNOF_XLOG_BUFFER);
    size = add_size(size, mul_size(XLOG_BLCKSZ, XLOGbuffers));
    return size;
}

// The process that creates the structures initialises them. One that finds them already there just
// sets its two pointers and returns, and must not clear memory that is in use.
void XLOGShmemInit()
{
    bool foundCFile;
    bool foundXLog;
    ControlFile = static_cast<ControlFileData *>(ShmemInitStruct("Control File", sizeof(ControlFileData), &foundCFile));
    XLogCtl = static_cast<XLogCtlData *>(ShmemInitStruct("XLOG Ctl", XLOGShmemSize(), &foundXLog));
    if (foundCFile || foundXLog) {
        // The two areas are created together, so finding one without the other means that an
        // earlier initialisation did not complete.
        Assert(foundCFile && foundXLog);
        return;
    }

    memset(XLogCtl, 0, sizeof(XLogCtlData));
    char *allocptr = reinterpret_cast<char *>(XLogCtl) + sizeof(XLogCtlData);
    // The array of positions directly follows the struct, one entry per page buffer. Zeroed
    // entries mark the buffers as holding no WAL page yet.
    XLogCtl->xlblocks = reinterpret_cast<XLogRecPtr *>(allocptr);
    memset(XLogCtl->xlblocks, 0, sizeof(XLogRecPtr) * XLOGbuffers);
    allocptr += sizeof(XLogRecPtr) * XLOGbuffers;
    /* Page writes go straight from here to the kernel; keep them aligned for direct I/O. */
    allocptr = reinterpret_cast<char *>(TYPEALIGN(ALIGNOF_XLOG_BUFFER, allocptr));
    XLogCtl->pages = allocptr;
    memset(XLogCtl->pages, 0, Size(XLOG_BLCKSZ) * XLOGbuffers);

    // This is the highest valid buffer index, not the count: 512 buffers give 511.
    XLogCtl->XLogCacheBlck = XLOGbuffers - 1;
    // Shared state starts as being in recovery, also for a cluster that was shut down cleanly.
    // RecoveryInProgress therefore answers true until this flag is cleared.
    XLogCtl->recoveryActive = true;
    XLogCtl->readsAllowed = false;
    XLogCtl->WalWriterSleeping = false;
    XLogCtl->Insert.currpage = reinterpret_cast<WalPageHeader *>(XLogCtl->pages);
    SpinInit(&XLogCtl->infoLock);
    InitSharedLatch(&XLogCtl->recoveryLatch);

    /* A new cluster has no control file yet: BootStrapXLOG writes it. */
    if (!IsBootstrapProcessingMode())
        ReadControlFile();
}

// Order is what keeps a new cluster consistent: the page with the checkpoint reaches disk first
// and the control file that points to it is written afterwards. A failure in between leaves no
// control file that names a missing checkpoint.
void BootStrapXLOG()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    /* Seconds in the high half, seconds mixed with microseconds in the low half: unique per creation. */
    uint64 sysidentifier = (uint64(tv.tv_sec) << 32) | uint32(uint64(tv.tv_sec) | uint64(tv.tv_usec));

    ThisTimeLineID = 1;

    // The extra bytes leave room to round the page start up to the buffer alignment. The unrounded
    // pointer is kept because that is the one pfree needs at the end.
    char *buffer = static_cast<char *>(palloc(XLOG_BLCKSZ + ALIGNOF_XLOG_BUFFER));
    char *page = reinterpret_cast<char *>(TYPEALIGN(ALIGNOF_XLOG_BUFFER, buffer));
    memset(page, 0, XLOG_BLCKSZ);

    CheckPointRecord checkPoint;
    // Clears the padding between fields too. The struct is checksummed and written as raw bytes,
    // so stray memory contents would otherwise end up in the WAL.
    memset(&checkPoint, 0, sizeof(checkPoint));
    // The checkpoint's redo position is its own address: the start of segment 1 plus the long page
    // header. Starting in segment 1 leaves 0/0 free to stand for no position, as in xl_prev below.
    checkPoint.redo = {0, XLogSegSize + SizeOfXLogLongPHD};
    checkPoint.ThisTimeLineID = ThisTimeLineID;
    checkPoint.fullPageWrites = fullPageWrites;
    checkPoint.nextXidEpoch = 0;
    checkPoint.nextXid = FirstNormalTransactionId;
    checkPoint.nextOid = FirstBootstrapObjectId;
    checkPoint.nextMulti = 1;
    checkPoint.nextMultiOffset = 0;
    // Equal to nextXid, since no normal transaction has run in the new cluster.
    checkPoint.oldestXid = FirstNormalTransactionId;
    checkPoint.oldestXidDB = 1;
    checkPoint.time = int64(time(nullptr));
    checkPoint.oldestActiveXid = InvalidTransactionId;

    // The running process needs the same starting values as the record, because bootstrap
    // continues from these counters without replaying the checkpoint.
    ShmemVariableCache->xidCounter = checkPoint.nextXid;
    ShmemVariableCache->oidCounter = checkPoint.nextOid;
    ShmemVariableCache->oidsPrelogged = 0;
    MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
    SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);

    // The first page of a segment carries the long header, which adds the system identifier and
    // the sizes to the standard one. Its page address must be the segment's start, the same base
    // used for checkPoint.redo.
    auto *longpage = reinterpret_cast<WalLongPageHeader *>(page);
    longpage->std.xlp_magic = XLOG_PAGE_MAGIC;
    longpage->std.xlp_info = WAL_PAGE_LONG_HEADER;
    longpage->std.xlp_tli = ThisTimeLineID;
    longpage->std.xlp_pageaddr = {0, XLogSegSize};
    longpage->xlp_sysid = sysidentifier;
    longpage->xlp_seg_size = XLogSegSize;
    longpage->xlp_xlog_blcksz = XLOG_BLCKSZ;

    // The record begins right behind the header, exactly where checkPoint.redo points. That is why
    // redo can also serve as the checkpoint's location in the control file.
    auto *record = reinterpret_cast<XLogRecordHeader *>(page + SizeOfXLogLongPHD);
    record->xl_prev = {0, 0};
    record->xl_xid = InvalidTransactionId;
    // The total length includes the record header, while xl_len below counts the payload alone.
    record->xl_tot_len = SizeOfXLogRecord + sizeof(checkPoint);
    record->xl_len = sizeof(checkPoint);
    record->xl_info = WAL_CHECKPOINT_SHUTDOWN;
    record->xl_rmid = RM_XLOG_ID;
    char *data = reinterpret_cast<char *>(record) + SizeOfXLogRecord;
    memcpy(data, &checkPoint, sizeof(checkPoint));

    // The payload goes into the checksum first, then the header without its leading four bytes,
    // which hold xl_crc itself. This has to come after the other header fields are set, and a
    // reader must use the same order.
    uint32 crc = qx_crc32_update(QX_CRC32_INIT, data, sizeof(checkPoint));
    crc = qx_crc32_update(crc, reinterpret_cast<char *>(record) + sizeof(uint32), SizeOfXLogRecord - sizeof(uint32));
    record->xl_crc = qx_crc32_final(crc);

    bool use_existent = false;
    // Log 0, segment 1 has to match the page address stored in the header above.
    int fd = XLogFileInit(0, 1, &use_existent, false);
    errno = 0;
    if (write(fd, page, XLOG_BLCKSZ) != XLOG_BLCKSZ) {
        if (errno == 0)
            errno = ENOSPC;
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not write bootstrap transaction log file: %m")));
    }
    if (qx_fsync(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not fsync bootstrap transaction log file: %m")));
    if (close(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not close bootstrap transaction log file: %m")));

    memset(ControlFile, 0, sizeof(ControlFileData));
    ControlFile->system_identifier = sysidentifier;
    // Agrees with the shutdown checkpoint just written, so the first start sees a cluster that was
    // stopped cleanly.
    ControlFile->state = STATE_SHUT_DOWN;
    ControlFile->time = checkPoint.time;
    ControlFile->checkPoint = checkPoint.redo;
    ControlFile->checkPointCopy = checkPoint;
    // Recording the current settings gives XLogReportParameters a base to compare with, so it
    // stays quiet until one of them changes.
    ControlFile->wal_level = wal_level;
    ControlFile->MaxConnections = MaxConnections;
    ControlFile->max_prepared_xacts = max_prepared_xacts;
    ControlFile->max_locks_per_xact = max_locks_per_xact;
    WriteControlFile();

    BootStrapCLOG();
    BootStrapSUBTRANS();
    BootStrapMultiXact();
    pfree(buffer);
}

// Loads the timeline and the redo pointer that a process needs before it inserts WAL.
// RecoveryInProgress calls it when it first sees recovery over, and LocalSetXLogInsertAllowed
// calls it for a process that may insert earlier.
void InitXLOGAccess()
{
    ThisTimeLineID = XLogCtl->ThisTimeLineID;
    Assert(ThisTimeLineID != 0 || IsBootstrapProcessingMode());
    (void) GetRedoRecPtr();
}

// Refreshes the process-wide RedoRecPtr as a side effect, and InitXLOGAccess calls it for that
// effect alone.
XLogRecPtr GetRedoRecPtr()
{
    with_info_lock([] { RedoRecPtr = XLogCtl->Insert.RedoRecPtr; });
    return RedoRecPtr;
}

// Returns the position up to which writing has been requested, not the exact insertion point. This
// needs just the short infoLock and does not compete with inserters for WalInsertionLock.
XLogRecPtr GetInsertRecPtr()
{
    XLogRecPtr recptr;
    with_info_lock([&] { recptr = XLogCtl->LogwrtRqst.Write; });
    return recptr;
}

XLogRecPtr GetFlushRecPtr()
{
    XLogRecPtr recptr;
    with_info_lock([&] { recptr = XLogCtl->LogwrtResult.Flush; });
    return recptr;
}

// Copies write and flush positions together, so the local LogwrtResult holds a pair from one
// moment even though only the write part is returned.
XLogRecPtr GetXLogWriteRecPtr()
{
    with_info_lock([] { LogwrtResult = XLogCtl->LogwrtResult; });
    return LogwrtResult.Write;
}

// This field belongs to WalWritingLock, not to infoLock as in the accessors above. Shared mode is
// enough for a read.
int64 GetLastSegSwitchTime()
{
    LWLockAcquire(WalWritingLock, LWM_SHARED);
    int64 result = XLogCtl->lastSegSwitchTime;
    LWLockRelease(WalWritingLock);
    return result;
}

// Extends the 32-bit xid with the epoch of the last checkpoint. If that checkpoint had epoch 2 and
// xid 4294967000 and the next xid is now 500, the counter has wrapped and the epoch is 3. The
// result holds as long as the counter wrapped at most once since the checkpoint.
void GetNextXidAndEpoch(TransactionId *xid, uint32 *epoch)
{
    uint32 ckptXidEpoch;
    TransactionId ckptXid;
    with_info_lock([&] {
        ckptXidEpoch = XLogCtl->ckptXidEpoch;
        ckptXid = XLogCtl->ckptXid;
    });

    // Read after the checkpoint values on purpose. In the other order a checkpoint finishing in
    // between could supply an xid above the one already read, which would look like a wrap and
    // raise the epoch by mistake.
    TransactionId nextXid = ReadNewTransactionId();

    /* A next xid below the checkpoint's means the counter wrapped since then. */
    if (nextXid < ckptXid)
        ckptXidEpoch++;
    *xid = nextXid;
    *epoch = ckptXidEpoch;
}

const char *str_time(int64 tnow)
{
    // Shared by all calls in the process, so the next call overwrites the previous result. Two
    // times in one message need a copy of the first.
    static char buf[128];
    EpochSeconds t = tnow;
    qx_strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S %Z", qx_localtime(&t, log_timezone));
    return buf;
}

/* ---- Recovery state ---- */

bool RecoveryInProgress()
{
    // Recovery does not start again in a running process, so after the first false answer the
    // spinlock is no longer needed.
    if (!LocalRecoveryInProgress)
        return false;
    with_info_lock([] { LocalRecoveryInProgress = XLogCtl->recoveryActive; });
    /* The first time this process sees recovery over it sets up its insertion state. */
    if (!LocalRecoveryInProgress)
        InitXLOGAccess();
    return LocalRecoveryInProgress;
}

bool HotStandbyActive()
{
    // Just the true answer is kept. While it is false, each call looks at shared memory again, so
    // a waiting process notices when reads become allowed.
    if (LocalHotStandbyActive)
        return true;
    with_info_lock([] { LocalHotStandbyActive = XLogCtl->readsAllowed; });
    return LocalHotStandbyActive;
}

bool XLogInsertAllowed()
{
    // A decided value wins over the shared recovery state, so a process that called
    // LocalSetXLogInsertAllowed gets true even while recovery is still marked as active.
    if (LocalXLogInsertAllowed >= 0)
        return LocalXLogInsertAllowed != 0;
    /* Not cached while recovery runs: the answer changes when it ends. */
    if (RecoveryInProgress())
        return false;
    LocalXLogInsertAllowed = 1;
    return true;
}

// Lets this one process insert WAL before the shared flag says recovery is over.
// RecoveryInProgress has not yet loaded the timeline and redo pointer in that case, so it is done
// here.
void LocalSetXLogInsertAllowed()
{
    LocalXLogInsertAllowed = 1;
    InitXLOGAccess();
}

TimeLineID GetRecoveryTargetTLI()
{
    TimeLineID tli;
    with_info_lock([&] { tli = XLogCtl->followedTimeline; });
    return tli;
}

// Position and timeline are copied under one hold of the lock, so they belong together. Pass null
// if the timeline is not wanted.
XLogRecPtr GetXLogReplayRecPtr(TimeLineID *timeline)
{
    XLogRecPtr recptr;
    TimeLineID tli;
    with_info_lock([&] {
        recptr = XLogCtl->replayedEnd;
        tli = XLogCtl->followedTimeline;
    });
    if (timeline != nullptr)
        *timeline = tli;
    return recptr;
}

/* ---- The recovery driver's state ---- */

bool InArchiveRecovery = false;
bool StandbyMode = false;
bool InRedo = false;
XLogRecPtr ReadRecPtr = {0, 0};
XLogRecPtr EndRecPtr = {0, 0};
XLogRecPtr RedoStartLSN = {0, 0};
TimeLineID recoveryTargetTLI = 0;
// The timelines that replay may move to. xlog_redo stops at a shutdown checkpoint whose new
// timeline is not in this list.
List *expectedTLIs = NIL;
bool lastFullPageWrites = false;

XLogRecPtr GetStandbyFlushRecPtr(TimeLineID *targetTLI)
{
    /* Replay never passes what the receiver flushed, but WAL restored from the archive is ahead of it. */
    XLogRecPtr receivePtr = GetWalRcvWriteRecPtr(nullptr);
    XLogRecPtr replayPtr = GetXLogReplayRecPtr(nullptr);
    if (targetTLI != nullptr)
        *targetTLI = GetRecoveryTargetTLI();
    // Takes the later position: received up to 0/3000000 and replayed up to 0/5000000 gives
    // 0/5000000. With nothing received, a zero position loses to any replayed one.
    return XLByteLT(receivePtr, replayPtr) ? replayPtr : receivePtr;
}

// Compares this server's settings with the master's values in the control file. Replay of a
// parameter change stores the new values first and then calls this, so a change on the master is
// checked as soon as it is replayed.
void CheckRequiredParameterValues()
{
    if (!InArchiveRecovery)
        return;
    if (ControlFile->wal_level == WAL_LEVEL_MINIMAL)
        ereport(WARNING, (errmsg("WAL was generated with wal_level=minimal, data may be missing"),
                          errhint("This happens if you temporarily set wal_level=minimal without taking a new base "
                                  "backup.")));
    // The remaining checks concern a standby that serves queries. Without hot standby, lower
    // limits do not stop replay.
    if (!EnableHotStandby)
        return;
    // Relies on the level constants being ordered by how much WAL they produce, as the >= tests
    // elsewhere do.
    if (ControlFile->wal_level < WAL_LEVEL_HOT_STANDBY)
        ereport(ERROR, (errmsg("hot standby is not possible because wal_level was not set to \"hot_standby\" on the "
                               "master server"),
                        errhint("Either set wal_level to \"hot_standby\" on the master, or turn off hot_standby "
                                "here.")));
    struct Limit {
        const char *name;
        int local;
        int master;
    };
    const Limit limits[] = {
        {"max_connections", MaxConnections, ControlFile->MaxConnections},
        {"max_prepared_transactions", max_prepared_xacts, ControlFile->max_prepared_xacts},
        {"max_locks_per_transaction", max_locks_per_xact, ControlFile->max_locks_per_xact},
    };
    for (const Limit &l : limits) {
        // Equal or higher is accepted. A local max_connections of 100 against 200 on the master is
        // an error, while 200 or 300 passes.
        if (l.local < l.master)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("hot standby is not possible because %s = %d is a lower setting than on the "
                                   "master server (its value was %d)",
                                   l.name, l.local, l.master)));
    }
}

/* ---- The WAL control records (resource manager XLOG) ---- */

namespace {

// Wraps the payload in a single chunk tied to no data page. The chunk lives on this stack frame,
// so it is valid just for the duration of the XLogInsert call. The returned position is what
// XLogReportParameters passes to XLogFlush.
XLogRecPtr insert_control_record(uint8 info, const void *data, uint32 len)
{
    XLogRecordChunk rdata{const_cast<char *>(static_cast<const char *>(data)), len, 0, false, nullptr};
    return XLogInsert(RM_XLOG_ID, info, &rdata);
}

/* Replay sets the OID counter from a record, with nothing handed out ahead. */
void set_next_oid(Oid nextOid)
{
    // The counter and its prelogged count change under one lock hold, so an allocator cannot
    // combine the new counter with the old count.
    LWLockAcquire(OidCounterLock, LWM_EXCLUSIVE);
    ShmemVariableCache->oidCounter = nextOid;
    ShmemVariableCache->oidsPrelogged = 0;
    LWLockRelease(OidCounterLock);
}

/* The epoch and next xid of a replayed checkpoint, for GetNextXidAndEpoch. */
void remember_checkpoint_xid(const CheckPointRecord &checkPoint)
{
    // Changes the copy in shared memory without writing the file. The values reach disk with the
    // next UpdateControlFile.
    ControlFile->checkPointCopy.nextXidEpoch = checkPoint.nextXidEpoch;
    ControlFile->checkPointCopy.nextXid = checkPoint.nextXid;
    SpinAcquire(&XLogCtl->infoLock);
    // Epoch and xid are stored under one hold of the lock, because GetNextXidAndEpoch compares
    // them as a pair.
    XLogCtl->ckptXidEpoch = checkPoint.nextXidEpoch;
    XLogCtl->ckptXid = checkPoint.nextXid;
    SpinRelease(&XLogCtl->infoLock);
}

const char *wal_level_name(int level)
{
    // Indexed by the numeric level, so the order must follow the WAL_LEVEL constants. The number
    // comes from a WAL record, hence the range check and "?" for values outside the table.
    static constexpr const char *names[] = {"minimal", "archive", "hot_standby"};
    return level >= 0 && level < int(std::size(names)) ? names[level] : "?";
}

} // namespace

void XLogPutNextOid(Oid nextOid)
{
    (void) insert_control_record(WAL_NEXT_OID, &nextOid, sizeof(Oid));
}

// The record has no payload, and its replay does nothing; its presence in the WAL is the whole
// message.
XLogRecPtr RequestXLogSwitch()
{
    return insert_control_record(WAL_SEGMENT_SWITCH, nullptr, 0);
}

XLogRecPtr XLogRestorePoint(const char *rpName)
{
    WalRestorePoint xlrec;
    // Clears the padding as well as the name, since the struct is logged byte for byte.
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.rp_time = GetCurrentTimestamp();
    /* Zero-filled after the name; a name of 64 bytes or more is stored without terminator. */
    memcpy(xlrec.rp_name, rpName, std::min(strlen(rpName), Size(MAXRESTOREPOINTNAMELEN)));
    XLogRecPtr recptr = insert_control_record(WAL_RESTORE_POINT, &xlrec, sizeof(xlrec));
    ereport(LOG, (errmsg("restore point \"%s\" created at %X/%X", rpName, recptr.xlogid, recptr.xrecoff)));
    return recptr;
}

void XLogReportParameters()
{
    // When nothing differs, neither a record nor a control file write is needed, which is the
    // usual case on a restart with unchanged settings.
    if (wal_level == ControlFile->wal_level && MaxConnections == ControlFile->MaxConnections &&
        max_prepared_xacts == ControlFile->max_prepared_xacts && max_locks_per_xact == ControlFile->max_locks_per_xact)
        return;
    /* Under wal_level minimal no standby reads the limits: only a change of the level itself is logged. */
    if (wal_level != ControlFile->wal_level || wal_level >= WAL_LEVEL_ARCHIVE) {
        // The values are given by position, so their order must match the member order of
        // WalParameterChange. Three of the four are plain counts, and a swap would compile without
        // complaint.
        WalParameterChange xlrec{MaxConnections, max_prepared_xacts, max_locks_per_xact, wal_level};
        XLogRecPtr recptr = insert_control_record(WAL_PARAMETER_CHANGE, &xlrec, sizeof(xlrec));
        /* The control file must not run ahead of the WAL that explains it. */
        XLogFlush(recptr);
    }
    // Runs even if no record was written. With the level staying at minimal and max_connections
    // going from 100 to 200, nothing is logged, but the file still takes the new value and the
    // next call returns early.
    ControlFile->MaxConnections = MaxConnections;
    ControlFile->max_prepared_xacts = max_prepared_xacts;
    ControlFile->max_locks_per_xact = max_locks_per_xact;
    ControlFile->wal_level = wal_level;
    UpdateControlFile();
}

void UpdateFullPageWrites()
{
    XLogCtlInsert *Insert = &XLogCtl->Insert;
    if (fullPageWrites == Insert->fullPageWrites)
        return;

    /* Every record between the two flag changes is inserted with full-page writes on. */
    START_CRIT_SECTION();
    // Switching on raises the flag before the record is inserted, and switching off lowers it
    // after, so the two halves must stay on their own sides of the insert.
    if (fullPageWrites) {
        LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
        Insert->fullPageWrites = true;
        LWLockRelease(WalInsertionLock);
    }
    // The record serves standbys, so lower levels skip it, and during recovery this process may
    // not insert WAL. The shared flag changes in either case.
    if (wal_level >= WAL_LEVEL_HOT_STANDBY && !RecoveryInProgress())
        (void) insert_control_record(WAL_FULL_PAGE_WRITES, &fullPageWrites, sizeof(bool));
    if (!fullPageWrites) {
        LWLockAcquire(WalInsertionLock, LWM_EXCLUSIVE);
        Insert->fullPageWrites = false;
        LWLockRelease(WalInsertionLock);
    }
    END_CRIT_SECTION();
}

// Applies one control record during replay. Payloads are copied out with memcpy because nothing
// guarantees that the bytes behind the header are aligned for the struct.
void xlog_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    const char *data = reinterpret_cast<const char *>(record) + SizeOfXLogRecord;

    switch (info) {
    case WAL_NEXT_OID: {
        Oid nextOid;
        memcpy(&nextOid, data, sizeof(Oid));
        set_next_oid(nextOid);
        break;
    }
    case WAL_CHECKPOINT_SHUTDOWN: {
        CheckPointRecord checkPoint;
        memcpy(&checkPoint, data, sizeof(checkPoint));
        // At a shutdown checkpoint no transaction was running, so the counters are set outright.
        // The online case below has to compare first.
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ShmemVariableCache->xidCounter = checkPoint.nextXid;
        LWLockRelease(XidCounterLock);
        set_next_oid(checkPoint.nextOid);
        MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
        SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);

        /* A clean shutdown in the middle of an online backup means the backup never ended. */
        if (InArchiveRecovery && !XLogRecPtrIsInvalid(ControlFile->backupStartPoint) &&
            XLogRecPtrIsInvalid(ControlFile->backupEndPoint))
            ereport(PANIC, (errmsg("online backup was canceled, recovery cannot continue")));

        /* After a clean shutdown nothing but the prepared transactions can still run. */
        if (standbyState >= StandbyStateTracking) {
            TransactionId *xids = nullptr;
            int nxids = 0;
            // Prepared transactions survive a shutdown, so their xids are gathered and handed on
            // as the complete set of what is still running.
            TransactionId oldestActive = PrescanPreparedTransactions(&xids, &nxids);
            ApplyPreparedRunningXacts(checkPoint.nextXid, oldestActive, xids, nxids, true);
        }
        remember_checkpoint_xid(checkPoint);

        // Only a shutdown checkpoint may change the timeline, and only forward to an expected one.
        // From timeline 2 a record with 3 is accepted if 3 is in the list, while a record with 1
        // stops recovery.
        if (checkPoint.ThisTimeLineID != ThisTimeLineID) {
            if (checkPoint.ThisTimeLineID < ThisTimeLineID ||
                !list_member_int(expectedTLIs, int(checkPoint.ThisTimeLineID)))
                ereport(PANIC, (errmsg("unexpected timeline ID %u (after %u) in checkpoint record",
                                       checkPoint.ThisTimeLineID, ThisTimeLineID)));
            /* The following records belong to the new timeline. */
            ThisTimeLineID = checkPoint.ThisTimeLineID;
        }
        RecoveryRestartPoint(&checkPoint);
        break;
    }
    case WAL_CHECKPOINT_ONLINE: {
        CheckPointRecord checkPoint;
        memcpy(&checkPoint, data, sizeof(checkPoint));
        /* Transactions may have started after the redo position: never move the xid counter back. */
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        // With the counter at 1050 and a checkpoint that recorded 1000, the counter stays at 1050.
        // TransactionIdPrecedes is used instead of < because xids wrap around.
        if (TransactionIdPrecedes(ShmemVariableCache->xidCounter, checkPoint.nextXid))
            ShmemVariableCache->xidCounter = checkPoint.nextXid;
        LWLockRelease(XidCounterLock);
        set_next_oid(checkPoint.nextOid);
        MultiXactAdvanceNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
        // The limit moves forward only. A checkpoint carrying an older horizon than the one
        // already known is ignored here.
        if (TransactionIdPrecedes(ShmemVariableCache->frozenHorizonXid, checkPoint.oldestXid))
            SetTransactionIdLimit(checkPoint.oldestXid, checkPoint.oldestXidDB);
        remember_checkpoint_xid(checkPoint);
        // An online checkpoint cannot begin a timeline, so a difference here means the WAL does
        // not belong to the history being replayed.
        if (checkPoint.ThisTimeLineID != ThisTimeLineID)
            ereport(PANIC, (errmsg("unexpected timeline ID %u (should be %u) in checkpoint record",
                                   checkPoint.ThisTimeLineID, ThisTimeLineID)));
        RecoveryRestartPoint(&checkPoint);
        break;
    }
    case WAL_NOOP:
    case WAL_SEGMENT_SWITCH:
    case WAL_RESTORE_POINT:
        break;
    case WAL_BACKUP_END: {
        XLogRecPtr startpoint;
        memcpy(&startpoint, data, sizeof(startpoint));
        /* Another backup's end changes nothing. */
        if (XLByteEQ(ControlFile->backupStartPoint, startpoint)) {
            elog(DEBUG1, "end of backup reached");
            LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
            // Replay must reach the end of the backup before the data is consistent. Raising the
            // minimum keeps a restarted recovery from stopping short of it, and an already higher
            // value is kept.
            if (XLByteLT(ControlFile->minRecoveryPoint, lsn))
                ControlFile->minRecoveryPoint = lsn;
            // Clearing the start position marks the backup as finished, so a later shutdown
            // checkpoint no longer triggers the canceled backup PANIC.
            ControlFile->backupStartPoint = {0, 0};
            ControlFile->backupEndRequired = false;
            UpdateControlFile();
            LWLockRelease(ControlDataLock);
        }
        break;
    }
    case WAL_PARAMETER_CHANGE: {
        WalParameterChange xlrec;
        memcpy(&xlrec, data, sizeof(xlrec));
        LWLockAcquire(ControlDataLock, LWM_EXCLUSIVE);
        ControlFile->MaxConnections = xlrec.MaxConnections;
        ControlFile->max_prepared_xacts = xlrec.max_prepared_xacts;
        ControlFile->max_locks_per_xact = xlrec.max_locks_per_xact;
        ControlFile->wal_level = xlrec.wal_level;
        /* Crash recovery (no minimum recovery point) keeps none. */
        minRecoveryPoint = ControlFile->minRecoveryPoint;
        // Recovery must not end before this record if it restarts, because the control file
        // already holds the settings the record brought in.
        if (!XLogRecPtrIsInvalid(minRecoveryPoint) && XLByteLT(minRecoveryPoint, lsn))
            ControlFile->minRecoveryPoint = lsn;
        UpdateControlFile();
        LWLockRelease(ControlDataLock);
        // Called after the new values are stored, because it reads them from the control file, and
        // after the lock is released, because it can raise an error.
        CheckRequiredParameterValues();
        break;
    }
    case WAL_FULL_PAGE_WRITES: {
        bool fpw;
        memcpy(&fpw, data, sizeof(bool));
        // Remembers the latest record that switched full-page writes off. The position moves
        // forward only, and it is shared under infoLock, whereas lastFullPageWrites below is a
        // plain variable of the replaying process.
        if (!fpw) {
            SpinAcquire(&XLogCtl->infoLock);
            if (XLByteLT(XLogCtl->lastFpwOffPos, ReadRecPtr))
                XLogCtl->lastFpwOffPos = ReadRecPtr;
            SpinRelease(&XLogCtl->infoLock);
        }
        lastFullPageWrites = fpw;
        break;
    }
    default:
        break;
    }
}

// Appends a readable form of one control record to buf. Unlike xlog_redo, which gets the record
// header and steps over it, this takes rec as a pointer to the payload itself.
void xlog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    switch (info) {
    case WAL_CHECKPOINT_SHUTDOWN:
    case WAL_CHECKPOINT_ONLINE: {
        CheckPointRecord c;
        memcpy(&c, rec, sizeof(c));
        // Both checkpoint kinds share one layout and differ in the last word. The xid is printed
        // as epoch/xid, so 2/500 is xid 500 after two wraps.
        appendStringInfo(buf,
                         "checkpoint: redo %X/%X; tli %u; fpw %s; xid %u/%u; oid %u; multi %u; offset %u; oldest xid "
                         "%u in DB %u; oldest running xid %u; %s",
                         c.redo.xlogid, c.redo.xrecoff, c.ThisTimeLineID, c.fullPageWrites ? "true" : "false",
                         c.nextXidEpoch, c.nextXid, c.nextOid, c.nextMulti, c.nextMultiOffset, c.oldestXid,
                         c.oldestXidDB, c.oldestActiveXid, info == WAL_CHECKPOINT_SHUTDOWN ? "shutdown" : "online");
        break;
    }
    case WAL_NOOP:
        appendStringInfoString(buf, "xlog no-op");
        break;
    case WAL_NEXT_OID: {
        Oid nextOid;
        memcpy(&nextOid, rec, sizeof(Oid));
        appendStringInfo(buf, "nextOid: %u", nextOid);
        break;
    }
    case WAL_SEGMENT_SWITCH:
        appendStringInfoString(buf, "xlog switch");
        break;
    case WAL_BACKUP_END: {
        XLogRecPtr startpoint;
        memcpy(&startpoint, rec, sizeof(startpoint));
        appendStringInfo(buf, "backup end: %X/%X", startpoint.xlogid, startpoint.xrecoff);
        break;
    }
    case WAL_PARAMETER_CHANGE: {
        WalParameterChange xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf,
                         "parameter change: max_connections=%d max_prepared_xacts=%d max_locks_per_xact=%d "
                         "wal_level=%s",
                         xlrec.MaxConnections, xlrec.max_prepared_xacts, xlrec.max_locks_per_xact,
                         wal_level_name(xlrec.wal_level));
        break;
    }
    case WAL_RESTORE_POINT: {
        WalRestorePoint xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        /* A name of 64 bytes is stored without its terminator. */
        appendStringInfo(buf, "restore point: %.*s", MAXRESTOREPOINTNAMELEN, xlrec.rp_name);
        break;
    }
    case WAL_FULL_PAGE_WRITES: {
        bool fpw;
        memcpy(&fpw, rec, sizeof(bool));
        appendStringInfo(buf, "full_page_writes: %s", fpw ? "true" : "false");
        break;
    }
    // An unknown type is named in the output and does not raise an error, matching xlog_redo,
    // which passes over it.
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}
