/*
 * The write-ahead-log settings: the number of WAL buffers and the sync method.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"
#include "utils/guc.h"
#include "utils/qx_crc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

/* TODO(standin:toast): take the chunk size from the toaster's header once it defines it. */
static constexpr uint32 CONTROL_TOAST_MAX_CHUNK_SIZE = 1996;

extern int XLOGbuffers;
extern int NBuffers;
extern int sync_method;

/* WAL buffers per segment (16 MB of 8 kB pages). */
static constexpr int WAL_BUFFERS_PER_SEGMENT = 2048;

/* The automatic choice: 1/32 of shared buffers, between 8 and one segment. */
int XLOGChooseNumBuffers()
{
    int xbuffers = NBuffers / 32;
    if (xbuffers > WAL_BUFFERS_PER_SEGMENT)
        xbuffers = WAL_BUFFERS_PER_SEGMENT;
    if (xbuffers < 8)
        xbuffers = 8;
    return xbuffers;
}

bool check_wal_buffers(int *newval, void **, GucSource)
{
    if (*newval == -1) {
        /* At start-up shared_buffers may not be final yet: decide later. */
        if (XLOGbuffers == -1)
            return true;
        *newval = XLOGChooseNumBuffers();
    }
    if (*newval < 4)
        *newval = 4;
    return true;
}

void assign_xlog_sync_method(int new_sync_method, void *)
{
    if (sync_method != new_sync_method) {
        /*
         * TODO(standin:xlog): flush the open WAL file (PANIC on failure) and close
         * it when the new method needs different open flags.
         */
    }
}

/* TODO(standin:xact): the WAL control data and buffers; until then they take no shared memory. */
Size XLOGShmemSize()
{
    return 0;
}

void XLOGShmemInit() {}

/* TODO(standin:xlog): the WAL buffers and insertion; until then records are counted, not kept. */
XLogRecPtr XLogInsert(uint8, uint8, XLogRecordChunk *)
{
    static uint32 fake_end = 0;
    fake_end += 8;
    return XLogRecPtr{0, fake_end};
}

/*
 * TODO(standin:xlog): writing and flushing the WAL buffers; nothing is
 * buffered until then, and this process only remembers how far it asked.
 */
namespace {
XLogRecPtr standinFlushedUpTo = {0, 0};
}

void XLogFlush(XLogRecPtr record)
{
    if (XLByteLT(standinFlushedUpTo, record))
        standinFlushedUpTo = record;
}

bool XLogNeedsFlush(XLogRecPtr record)
{
    return XLByteLT(standinFlushedUpTo, record);
}

/* TODO(standin:xact): the shared recovery state; until then no process ever recovers. */
bool RecoveryInProgress()
{
    return false;
}

void XLogFileName(char *buf, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf(buf, MAXFNAMELEN, "%08X%08X%08X", tli, log, seg);
}

void XLogFilePath(char *buf, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf(buf, MAXQXPATH, "%s/%08X%08X%08X", XLOGDIR, tli, log, seg);
}

bool IsXLogFileName(const char *name)
{
    return strlen(name) == XLOG_FNAME_LEN && strspn(name, "0123456789ABCDEF") == XLOG_FNAME_LEN;
}

bool XLogFromFileName(const char *name, TimeLineID *tli, uint32 *log, uint32 *seg)
{
    if (!IsXLogFileName(name))
        return false;
    uint32 parts[3];
    for (Size i = 0; i < std::size(parts); i++) {
        uint32 v = 0;
        for (int j = 0; j < 8; j++) {
            char c = name[i * 8 + j];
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

void StatusFilePath(char *buf, const char *xlog, const char *suffix)
{
    snprintf(buf, MAXQXPATH, "%s/archive_status/%s%s", XLOGDIR, xlog, suffix);
}

void BackupHistoryFileName(char *buf, TimeLineID tli, XLogRecPtr start)
{
    snprintf(buf, MAXFNAMELEN, "%08X%08X%08X.%08X.backup", tli, start.xlogid, XLByteToSeg(start),
             start.xrecoff % XLogSegSize);
}

ControlFileData *ControlFile = nullptr;

/* TODO(standin:xact): set while the start-up process replays WAL; nothing replays yet. */
bool InRecovery = false;

static uint32 ControlFileChecksum(const ControlFileData *cf)
{
    return qx_crc32(cf, ControlFileCrcLength);
}

/* Writes all of buf at the current offset; a short write without errno means a full disk. */
static bool write_all(int fd, const void *buf, Size len)
{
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
    ControlFile->enableIntTimes = true;
    ControlFile->float4ByVal = true;
    ControlFile->float8ByVal = true;
    ControlFile->crc = ControlFileChecksum(ControlFile);

    static char buffer[QX_CONTROL_SIZE];
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, ControlFile, sizeof(ControlFileData));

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
    ereport(FATAL, (errmsg("database files are incompatible with server"),
                    errdetail(detail, file_value, server_value), errhint("%s", hint)));
    qx_unreachable();
}

[[noreturn]] static void incompatible_flag(const char *what, const char *hint)
{
    ereport(FATAL, (errmsg("database files are incompatible with server"),
                    errdetail("The database cluster was initialized without %s but the server was compiled with %s.",
                              what, what),
                    errhint("%s", hint)));
    qx_unreachable();
}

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

void UpdateControlFile()
{
    ControlFile->crc = ControlFileChecksum(ControlFile);
    int fd = open(XLOG_CONTROL_FILE, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not open control file \"%s\": %m", XLOG_CONTROL_FILE)));
    if (!write_all(fd, ControlFile, sizeof(ControlFileData)))
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not write to control file: %m")));
    sync_and_close_control_file(fd);
}

uint64 GetSystemIdentifier()
{
    return ControlFile->system_identifier;
}
