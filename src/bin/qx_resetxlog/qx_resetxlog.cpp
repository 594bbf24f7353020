/*
 * qx_resetxlog: the last-resort repair of a data directory whose control file
 * or write-ahead log is damaged or lost. It writes a fresh shutdown checkpoint
 * into a new WAL segment past every existing one, points the control file at
 * it, and only then removes the old segments and their archive status, so an
 * interrupted run leaves either the old state or the new one, never a
 * directory without a control file.
 */
#include "corvex_fe.h"

#include "access/multixact.h"
#include "access/transam.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"
#include "fe_utils/option_table.h"
#include "port/exec.h"
#include "port/path.h"
#include "utils/qx_crc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

static const char *progname;
static ControlFileData ControlFile;
static bool guessed = false;
static uint32 newXlogId, newXlogSeg;

static constexpr uint32 NEW_SEG_SIZE = 16777216;

#ifdef QX_RESETXLOG_FAULT_HOOK
/*
 * Test builds only: QX_RESETXLOG_FAIL_AT names one step of the rewrite that
 * then fails as if the system call had returned EIO.
 */
static bool injected_fault(const char *step)
{
    const char *at = getenv("QX_RESETXLOG_FAIL_AT");
    if (at != nullptr && strcmp(at, step) == 0) {
        errno = EIO;
        return true;
    }
    return false;
}
#else
static inline bool injected_fault(const char *)
{
    return false;
}
#endif

/* A short write with no error number set means the device is full. */
static const char *write_error()
{
    return strerror(errno != 0 ? errno : ENOSPC);
}

/* What the options ask for; a value is used only when its flag is set. */
struct ResetOptions {
    bool force = false, noupdate = false;
    uint32 set_xid_epoch = 0xFFFFFFFF, set_xid = 0, set_oid = 0, set_mxid = 0, set_mxoff = 0xFFFFFFFF;
    bool have_epoch = false, have_xid = false, have_oid = false, have_mxid = false, have_mxoff = false;
    uint32 minXlogTli = 0, minXlogId = 0, minXlogSeg = 0;
};

static void try_help();
static bool parse_uint32(const char *text, uint32 *value, const char **end = nullptr);

/* An option's argument was not what it takes: the message, the hint, status 1. */
[[noreturn]] static void invalid_argument(char letter)
{
    fprintf(stderr, "%s: invalid argument for option -%c\n", progname, letter);
    try_help();
    exit(1);
}

/* The action of an option that sets a 32-bit value, which must not be forbidden (0 or -1); what names it. */
static fe_options::OptionAction set_value(char letter, uint32 &value, bool &given, uint32 forbidden, const char *what)
{
    return [letter, &value, &given, forbidden, what](const char *arg) {
        if (!parse_uint32(arg, &value))
            invalid_argument(letter);
        if (value == forbidden) {
            fprintf(stderr, "%s: %s (-%c) must not be %s\n", progname, what, letter, forbidden == 0 ? "0" : "-1");
            exit(1);
        }
        given = true;
    };
}

/* The options in the help's order; -V and -? are answered before parsing, as the first argument only. */
static std::vector<fe_options::Option> option_table(ResetOptions &opts)
{
    return {
        {nullptr, 'e', "XIDEPOCH", "set next transaction ID epoch",
         set_value('e', opts.set_xid_epoch, opts.have_epoch, 0xFFFFFFFF, "transaction ID epoch")},
        {nullptr, 'f', nullptr, "force update to be done", [&opts](const char *) { opts.force = true; }},
        {nullptr, 'l', "TLI,FILE,SEG", "force minimum WAL starting location for new transaction log",
         [&opts](const char *arg) {
             const char *p = arg;
             bool ok = parse_uint32(p, &opts.minXlogTli, &p) && *p++ == ',' && parse_uint32(p, &opts.minXlogId, &p) &&
                       *p++ == ',' && parse_uint32(p, &opts.minXlogSeg, &p) && *p == '\0';
             if (!ok)
                 invalid_argument('l');
         }},
        {nullptr, 'm', "XID", "set next multitransaction ID",
         set_value('m', opts.set_mxid, opts.have_mxid, 0, "multitransaction ID")},
        {nullptr, 'n', nullptr, "no update, just show extracted control values (for testing)",
         [&opts](const char *) { opts.noupdate = true; }},
        {nullptr, 'o', "OID", "set next OID", set_value('o', opts.set_oid, opts.have_oid, 0, "OID")},
        {nullptr, 'O', "OFFSET", "set next multitransaction offset",
         set_value('O', opts.set_mxoff, opts.have_mxoff, 0xFFFFFFFF, "multitransaction offset")},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {nullptr, 'x', "XID", "set next transaction ID",
         set_value('x', opts.set_xid, opts.have_xid, 0, "transaction ID")},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
    };
}

static void usage()
{
    printf("%s resets the Corvex transaction log.\n\n", progname);
    printf("Usage:\n  %s [OPTION]... DATADIR\n\n", progname);
    printf("Options:\n");
    ResetOptions unused; /* for the help alone; no action runs */
    for (const fe_options::Option &o : option_table(unused))
        fputs(fe_options::help_line(o, 19).c_str(), stdout);
    printf("\nReport bugs to the Corvex developers.\n");
}

static void try_help()
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
}

/* An option's value: strtoul in base 0, truncated to 32 bits; false when not a whole number. */
static bool parse_uint32(const char *text, uint32 *value, const char **end)
{
    char *endptr;
    errno = 0;
    unsigned long v = strtoul(text, &endptr, 0);
    if (endptr == text)
        return false;
    if (end != nullptr)
        *end = endptr;
    else if (*endptr != '\0')
        return false;
    *value = uint32(v);
    return true;
}

static bool is_segment_name(const char *name, size_t len)
{
    if (strspn(name, "0123456789ABCDEF") < 24)
        return false;
    return strlen(name) == len;
}

static void GuessControlValues()
{
    guessed = true;
    memset(&ControlFile, 0, sizeof(ControlFile));

    ControlFile.qx_control_version = QX_CONTROL_VERSION;
    ControlFile.catalog_version_no = CATALOG_VERSION_NO;

    timeval tv;
    gettimeofday(&tv, nullptr);
    uint64 sysidentifier = uint64(tv.tv_sec) << 32;
    sysidentifier |= uint32(tv.tv_sec | tv.tv_usec);
    ControlFile.system_identifier = sysidentifier;

    ControlFile.checkPointCopy.redo = {0, SizeOfXLogLongPHD};
    ControlFile.checkPointCopy.ThisTimeLineID = 1;
    ControlFile.checkPointCopy.fullPageWrites = false;
    ControlFile.checkPointCopy.nextXidEpoch = 0;
    ControlFile.checkPointCopy.nextXid = FirstNormalTransactionId;
    ControlFile.checkPointCopy.nextOid = FirstBootstrapObjectId;
    ControlFile.checkPointCopy.nextMulti = FirstMultiXactId;
    ControlFile.checkPointCopy.nextMultiOffset = 0;
    ControlFile.checkPointCopy.oldestXid = FirstNormalTransactionId;
    ControlFile.checkPointCopy.oldestXidDB = InvalidOid;
    ControlFile.checkPointCopy.time = int64(time(nullptr));
    ControlFile.checkPointCopy.oldestActiveXid = TransactionId(0);

    ControlFile.state = STATE_SHUT_DOWN;
    ControlFile.time = int64(time(nullptr));
    ControlFile.checkPoint = ControlFile.checkPointCopy.redo;

    ControlFile.wal_level = 0;
    ControlFile.MaxConnections = 100;
    ControlFile.max_prepared_xacts = 0;
    ControlFile.max_locks_per_xact = 64;

    ControlFile.maxAlign = MAXIMUM_ALIGNOF;
    ControlFile.floatFormat = FLOATFORMAT_VALUE;
    ControlFile.blcksz = BLCKSZ;
    ControlFile.relseg_size = RELSEG_SIZE;
    ControlFile.xlog_blcksz = XLOG_BLCKSZ;
    ControlFile.xlog_seg_size = XLOG_SEG_SIZE;
    ControlFile.nameDataLen = NAMEDATALEN;
    ControlFile.indexMaxKeys = INDEX_MAX_KEYS;
    ControlFile.toast_max_chunk_size = 1996;
    ControlFile.enableIntTimes = true;
    ControlFile.float4ByVal = true;
    ControlFile.float8ByVal = true;
}

static bool ReadControlFile()
{
    int fd = open(XLOG_CONTROL_FILE, O_RDONLY, 0);
    if (fd < 0) {
        int save = errno;
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, XLOG_CONTROL_FILE,
                strerror(save));
        if (save == ENOENT)
            fprintf(stderr,
                    "If you are sure the data directory path is correct, execute\n"
                    "  touch %s\n"
                    "and try again.\n",
                    XLOG_CONTROL_FILE);
        exit(1);
    }
    static char buffer[QX_CONTROL_SIZE];
    ssize_t len = 0;
    while (len < QX_CONTROL_SIZE) {
        ssize_t r = read(fd, buffer + len, size_t(QX_CONTROL_SIZE - len));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "%s: could not read file \"%s\": %s\n", progname, XLOG_CONTROL_FILE, strerror(errno));
            exit(1);
        }
        if (r == 0)
            break;
        len += r;
    }
    close(fd);

    ControlFileData candidate;
    memcpy(&candidate, buffer, sizeof(candidate));
    if (size_t(len) >= sizeof(ControlFileData) && candidate.qx_control_version == QX_CONTROL_VERSION) {
        ControlFile = candidate;
        if (qx_crc32(buffer, ControlFileCrcLength) != candidate.crc) {
            fprintf(stderr, "%s: qx_control exists but has invalid CRC; proceed with caution\n", progname);
            guessed = true;
        }
        /*
         * The stored segment size divides positions below. A file whose checksum
         * failed may hold anything there: take the only size this build writes,
         * and count the values as guessed so that -f is needed.
         */
        if (ControlFile.xlog_seg_size != XLOG_SEG_SIZE) {
            ControlFile.xlog_seg_size = XLOG_SEG_SIZE;
            guessed = true;
        }
        return true;
    }
    fprintf(stderr, "%s: qx_control exists but is broken or unknown version; ignoring it\n", progname);
    return false;
}

/* Calls found(name) for every entry of dir; directory errors end the program. */
template <typename F>
static void scan_directory(const char *dir, F found)
{
    DIR *xldir = opendir(dir);
    if (xldir == nullptr) {
        fprintf(stderr, "%s: could not open directory \"%s\": %s\n", progname, dir, strerror(errno));
        exit(1);
    }
    errno = 0;
    dirent *de;
    while ((de = readdir(xldir)) != nullptr) {
        found(de->d_name);
        errno = 0;
    }
    if (errno != 0) {
        fprintf(stderr, "%s: could not read from directory \"%s\": %s\n", progname, dir, strerror(errno));
        exit(1);
    }
    closedir(xldir);
}

static void FindEndOfXLOG()
{
    newXlogId = ControlFile.checkPointCopy.redo.xlogid;
    newXlogSeg = ControlFile.checkPointCopy.redo.xrecoff / ControlFile.xlog_seg_size;

    scan_directory(XLOGDIR, [](const char *name) {
        if (!is_segment_name(name, 24))
            return;
        unsigned int tli, log, seg;
        sscanf(name, "%08X%08X%08X", &tli, &log, &seg);
        if (log > newXlogId || (log == newXlogId && seg > newXlogSeg)) {
            newXlogId = log;
            newXlogSeg = seg;
        }
    });

    /* In 16 MB segments, one past the last; 32-bit arithmetic as the file positions are. */
    newXlogSeg = (newXlogSeg * ControlFile.xlog_seg_size + (NEW_SEG_SIZE - 1)) / NEW_SEG_SIZE;
    if (newXlogSeg < XLogSegsPerFile - 1)
        newXlogSeg++;
    else {
        newXlogId++;
        newXlogSeg = 0;
    }
}

static void PrintControlValues(bool guessed_values)
{
    printf(guessed_values ? "Guessed qx_control values:\n\n" : "qx_control values:\n\n");
    char sysident_str[32];
    snprintf(sysident_str, sizeof(sysident_str), "%lu", static_cast<unsigned long>(ControlFile.system_identifier));

    printf("First log file ID after reset:        %u\n", newXlogId);
    printf("First log file segment after reset:   %u\n", newXlogSeg);
    printf("qx_control version number:            %u\n", ControlFile.qx_control_version);
    printf("Catalog version number:               %u\n", ControlFile.catalog_version_no);
    printf("Database system identifier:           %s\n", sysident_str);
    printf("Latest checkpoint's TimeLineID:       %u\n", ControlFile.checkPointCopy.ThisTimeLineID);
    printf("Latest checkpoint's full_page_writes: %s\n", ControlFile.checkPointCopy.fullPageWrites ? "on" : "off");
    printf("Latest checkpoint's NextXID:          %u/%u\n", ControlFile.checkPointCopy.nextXidEpoch,
           ControlFile.checkPointCopy.nextXid);
    printf("Latest checkpoint's NextOID:          %u\n", ControlFile.checkPointCopy.nextOid);
    printf("Latest checkpoint's NextMultiXactId:  %u\n", ControlFile.checkPointCopy.nextMulti);
    printf("Latest checkpoint's NextMultiOffset:  %u\n", ControlFile.checkPointCopy.nextMultiOffset);
    printf("Latest checkpoint's oldestXID:        %u\n", ControlFile.checkPointCopy.oldestXid);
    printf("Latest checkpoint's oldestXID's DB:   %u\n", ControlFile.checkPointCopy.oldestXidDB);
    printf("Latest checkpoint's oldestActiveXID:  %u\n", ControlFile.checkPointCopy.oldestActiveXid);
    printf("Maximum data alignment:               %u\n", ControlFile.maxAlign);
    printf("Database block size:                  %u\n", ControlFile.blcksz);
    printf("Blocks per segment of large relation: %u\n", ControlFile.relseg_size);
    printf("WAL block size:                       %u\n", ControlFile.xlog_blcksz);
    printf("Bytes per WAL segment:                %u\n", ControlFile.xlog_seg_size);
    printf("Maximum length of identifiers:        %u\n", ControlFile.nameDataLen);
    printf("Maximum columns in an index:          %u\n", ControlFile.indexMaxKeys);
    printf("Maximum size of a TOAST chunk:        %u\n", ControlFile.toast_max_chunk_size);
    printf("Date/time type storage:               %s\n",
           ControlFile.enableIntTimes ? "64-bit integers" : "floating-point numbers");
    printf("Float4 argument passing:              %s\n", ControlFile.float4ByVal ? "by value" : "by reference");
    printf("Float8 argument passing:              %s\n", ControlFile.float8ByVal ? "by value" : "by reference");
}

/*
 * Writes len bytes of buf (then zeros up to total) into a new file tmp_path,
 * flushes it and renames it over path. On any failure the temporary file is
 * removed and the program ends, leaving path as it was.
 */
static void write_file_atomically(const std::string &path, const std::string &tmp_path, const char *buf, size_t len,
                                  size_t total, const char *step, bool is_control)
{
    std::string create_step = std::string(step) + "-create", write_step = std::string(step) + "-write",
                fsync_step = std::string(step) + "-fsync", rename_step = std::string(step) + "-rename";
    unlink(tmp_path.c_str());
    int fd = injected_fault(create_step.c_str()) ? -1
                                                   : open(tmp_path.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (is_control)
            fprintf(stderr, "%s: could not create qx_control file: %s\n", progname, strerror(errno));
        else
            fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, tmp_path.c_str(), strerror(errno));
        exit(1);
    }
    auto fail = [&](const char *what) {
        fprintf(stderr, "%s", what);
        close(fd);
        unlink(tmp_path.c_str());
        exit(1);
    };
    static char zeros[XLOG_BLCKSZ];
    size_t written = 0;
    while (written < total) {
        const char *chunk = written < len ? buf + written : zeros;
        size_t n = written < len ? len - written : std::min(sizeof(zeros), total - written);
        errno = 0;
        ssize_t w = injected_fault(write_step.c_str()) ? -1 : write(fd, chunk, n);
        if (w != ssize_t(n)) {
            char msg[MAXQXPATH * 2];
            if (is_control)
                snprintf(msg, sizeof(msg), "%s: could not write qx_control file: %s\n", progname, write_error());
            else
                snprintf(msg, sizeof(msg), "%s: could not write file \"%s\": %s\n", progname, tmp_path.c_str(),
                         write_error());
            fail(msg);
        }
        written += n;
    }
    if (injected_fault(fsync_step.c_str()) || fsync(fd) != 0) {
        char msg[256];
        snprintf(msg, sizeof(msg), "%s: fsync error: %s\n", progname, strerror(errno));
        fail(msg);
    }
    if (close(fd) != 0) {
        char msg[MAXQXPATH * 2];
        snprintf(msg, sizeof(msg), "%s: could not close file \"%s\": %s\n", progname, tmp_path.c_str(),
                 strerror(errno));
        unlink(tmp_path.c_str());
        fprintf(stderr, "%s", msg);
        exit(1);
    }
    if (injected_fault(rename_step.c_str()) || rename(tmp_path.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "%s: could not rename file \"%s\" to \"%s\": %s\n", progname, tmp_path.c_str(), path.c_str(),
                strerror(errno));
        unlink(tmp_path.c_str());
        exit(1);
    }
}

/* Makes a rename inside dir durable. */
static void fsync_directory(const char *dir, const char *step)
{
    int fd = open(dir, O_RDONLY, 0);
    if (fd < 0 || injected_fault(step) || fsync(fd) != 0) {
        fprintf(stderr, "%s: fsync error: %s\n", progname, strerror(errno));
        exit(1);
    }
    close(fd);
}

static void RewriteControlFile()
{
    ControlFile.checkPointCopy.redo = {newXlogId, newXlogSeg * NEW_SEG_SIZE + SizeOfXLogLongPHD};
    ControlFile.checkPointCopy.time = int64(time(nullptr));

    ControlFile.state = STATE_SHUT_DOWN;
    ControlFile.time = int64(time(nullptr));
    ControlFile.checkPoint = ControlFile.checkPointCopy.redo;
    ControlFile.prevCheckPoint = {0, 0};
    ControlFile.minRecoveryPoint = {0, 0};
    ControlFile.backupStartPoint = {0, 0};
    ControlFile.backupEndPoint = {0, 0};
    ControlFile.backupEndRequired = false;

    /* The settings the server checks at start-up get their defaults again. */
    ControlFile.wal_level = 0;
    ControlFile.MaxConnections = 100;
    ControlFile.max_prepared_xacts = 0;
    ControlFile.max_locks_per_xact = 64;
    ControlFile.xlog_seg_size = NEW_SEG_SIZE;

    ControlFile.crc = qx_crc32(&ControlFile, ControlFileCrcLength);
}

static std::string segment_path(uint32 tli, uint32 log, uint32 seg)
{
    char name[32];
    snprintf(name, sizeof(name), "%08X%08X%08X", tli, log, seg);
    return std::string(XLOGDIR) + "/" + name;
}

/* The first page of the new segment: its long header and the shutdown checkpoint record. */
static void build_checkpoint_page(char *page)
{
    memset(page, 0, XLOG_BLCKSZ);
    auto *longhdr = reinterpret_cast<WalLongPageHeader *>(page);
    longhdr->std.xlp_magic = XLOG_PAGE_MAGIC;
    longhdr->std.xlp_info = WAL_PAGE_LONG_HEADER;
    longhdr->std.xlp_tli = ControlFile.checkPointCopy.ThisTimeLineID;
    longhdr->std.xlp_pageaddr = ControlFile.checkPointCopy.redo;
    longhdr->std.xlp_pageaddr.xrecoff -= SizeOfXLogLongPHD;
    longhdr->xlp_sysid = ControlFile.system_identifier;
    longhdr->xlp_seg_size = NEW_SEG_SIZE;
    longhdr->xlp_xlog_blcksz = XLOG_BLCKSZ;

    auto *record = reinterpret_cast<XLogRecordHeader *>(page + SizeOfXLogLongPHD);
    record->xl_prev = {0, 0};
    record->xl_xid = TransactionId(0);
    record->xl_tot_len = SizeOfXLogRecord + sizeof(CheckPointRecord);
    record->xl_len = sizeof(CheckPointRecord);
    record->xl_info = WAL_CHECKPOINT_SHUTDOWN;
    record->xl_rmid = RM_XLOG_ID;
    char *data = page + SizeOfXLogLongPHD + SizeOfXLogRecord;
    memcpy(data, &ControlFile.checkPointCopy, sizeof(CheckPointRecord));

    uint32 crc = qx_crc32_update(QX_CRC32_INIT, data, sizeof(CheckPointRecord));
    crc = qx_crc32_update(crc, reinterpret_cast<char *>(record) + offsetof(XLogRecordHeader, xl_prev),
                          SizeOfXLogRecord - offsetof(XLogRecordHeader, xl_prev));
    record->xl_crc = qx_crc32_final(crc);
}

/* Parses the options into opts and returns the data directory; a bad command line ends the program. */
static const char *parse_command_line(int argc, char *argv[], ResetOptions &opts)
{
    int first = fe_options::parse_options(argc, argv, option_table(opts), progname);
    if (first == argc) {
        fprintf(stderr, "%s: no data directory specified\n", progname);
        try_help();
        exit(1);
    }
    return argv[first];
}

/* Refuses root, enters the data directory and refuses it while its server's lock file exists. */
static void enter_data_directory(const char *DataDir)
{
    /* Files written as root could not be read by the server afterwards. */
    if (geteuid() == 0) {
        fprintf(stderr, "%s: cannot be executed by \"root\"\n", progname);
        fprintf(stderr, "You must run %s as the Corvex superuser.\n", progname);
        exit(1);
    }
    if (chdir(DataDir) < 0) {
        fprintf(stderr, "%s: could not change directory to \"%s\": %s\n", progname, DataDir, strerror(errno));
        exit(1);
    }

    /* A running server would go on writing the log this program removes. */
    int lockfd = open("qxmaster.pid", O_RDONLY, 0);
    if (lockfd < 0) {
        if (errno != ENOENT) {
            fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, "qxmaster.pid",
                    strerror(errno));
            exit(1);
        }
    } else {
        fprintf(stderr,
                "%s: lock file \"%s/qxmaster.pid\" exists\n"
                "Is a server running?  If not, delete the lock file and try again.\n",
                progname, DataDir);
        exit(1);
    }
}

/* Puts the values the options set into the control file and moves the new log's start past the minimum asked. */
static void apply_options(const ResetOptions &opts)
{
    if (opts.have_epoch)
        ControlFile.checkPointCopy.nextXidEpoch = opts.set_xid_epoch;
    if (opts.have_xid) {
        ControlFile.checkPointCopy.nextXid = opts.set_xid;
        /* The oldest possible transaction then is the wraparound horizon behind it. */
        ControlFile.checkPointCopy.oldestXid = opts.set_xid - 2000000000u;
        if (ControlFile.checkPointCopy.oldestXid < FirstNormalTransactionId)
            ControlFile.checkPointCopy.oldestXid += FirstNormalTransactionId;
        ControlFile.checkPointCopy.oldestXidDB = InvalidOid;
    }
    if (opts.have_oid)
        ControlFile.checkPointCopy.nextOid = opts.set_oid;
    if (opts.have_mxid)
        ControlFile.checkPointCopy.nextMulti = opts.set_mxid;
    if (opts.have_mxoff)
        ControlFile.checkPointCopy.nextMultiOffset = opts.set_mxoff;
    if (opts.minXlogTli > ControlFile.checkPointCopy.ThisTimeLineID)
        ControlFile.checkPointCopy.ThisTimeLineID = opts.minXlogTli;
    if (opts.minXlogId > newXlogId || (opts.minXlogId == newXlogId && opts.minXlogSeg > newXlogSeg)) {
        newXlogId = opts.minXlogId;
        newXlogSeg = opts.minXlogSeg;
    }
}

/*
 * Ends the program unless the reset may go on: -n only shows the values;
 * guessed values, or a server not shut down cleanly, need -f.
 */
static void require_go_ahead(const ResetOptions &opts)
{
    if ((guessed && !opts.force) || opts.noupdate) {
        PrintControlValues(guessed);
        if (!opts.noupdate) {
            printf("\nIf these values seem acceptable, use -f to force reset.\n");
            exit(1);
        }
        exit(0);
    }

    if (ControlFile.state != STATE_SHUT_DOWN && !opts.force) {
        printf("The database server was not shut down cleanly.\n"
               "Resetting the transaction log might cause data to be lost.\n"
               "If you want to proceed anyway, use -f to force reset.\n");
        exit(1);
    }
}

/*
 * Writes the new segment first, then the control file pointing at it, each
 * under a temporary name made durable before the rename. Returns the new
 * segment's file name.
 */
static std::string write_new_state()
{
    RewriteControlFile();
    static char page[XLOG_BLCKSZ];
    build_checkpoint_page(page);
    std::string newseg = segment_path(ControlFile.checkPointCopy.ThisTimeLineID, newXlogId, newXlogSeg);
    write_file_atomically(newseg, newseg + ".tmp", page, sizeof(page), NEW_SEG_SIZE, "segment", false);
    fsync_directory(XLOGDIR, "segment-dirsync");

    static char control[QX_CONTROL_SIZE];
    memcpy(control, &ControlFile, sizeof(ControlFile));
    write_file_atomically(XLOG_CONTROL_FILE, std::string(XLOG_CONTROL_FILE) + ".tmp", control, sizeof(control),
                          sizeof(control), "control", true);
    fsync_directory("global", "control-dirsync");
    return newseg.substr(strlen(XLOGDIR) + 1);
}

/* Removes every segment but the new one, then the archive status files of the old ones. */
static void remove_old_log(const std::string &newname)
{
    scan_directory(XLOGDIR, [&](const char *name) {
        if (!is_segment_name(name, 24) || newname == name)
            return;
        std::string path = std::string(XLOGDIR) + "/" + name;
        if (injected_fault("remove-segment") || unlink(path.c_str()) < 0) {
            fprintf(stderr, "%s: could not delete file \"%s\": %s\n", progname, path.c_str(), strerror(errno));
            exit(1);
        }
    });

    const std::string statusdir = std::string(XLOGDIR) + "/archive_status";
    scan_directory(statusdir.c_str(), [&](const char *name) {
        if (!is_segment_name(name, 24 + strlen(".ready")) && !is_segment_name(name, 24 + strlen(".done")))
            return;
        if (strcmp(name + 24, ".ready") != 0 && strcmp(name + 24, ".done") != 0)
            return;
        std::string path = statusdir + "/" + name;
        if (injected_fault("remove-status") || unlink(path.c_str()) < 0) {
            fprintf(stderr, "%s: could not delete file \"%s\": %s\n", progname, path.c_str(), strerror(errno));
            exit(1);
        }
    });
}

int main(int argc, char *argv[])
{
    set_qxlocale_qxservice(argv[0], "qx_resetxlog-9.2");
    progname = get_progname(argv[0]);
    fe_options::answer_help_or_version(argc, argv, usage, "qx_resetxlog (Corvex) " QX_VERSION);

    ResetOptions opts;
    const char *DataDir = parse_command_line(argc, argv, opts);
    enter_data_directory(DataDir);

    if (!ReadControlFile())
        GuessControlValues();
    FindEndOfXLOG();
    apply_options(opts);
    require_go_ahead(opts);

    /* The old segments go only once the new state is in place. */
    remove_old_log(write_new_state());
    printf("Transaction log reset\n");
    return 0;
}
