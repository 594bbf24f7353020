/*
 * qx_controldata: prints the control file of a data directory as labelled
 * lines, one per field. It needs no running server and changes nothing.
 * Other programs parse its output by label, so labels, order and padding are
 * fixed: every value starts in column 39.
 */
#include "corvex_fe.h"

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
#include <fcntl.h>
#include <unistd.h>
#include <vector>

/* The layout this program reads; the server writes the same structure. */
static_assert(sizeof(ControlFileData) == 208);
// The file is read straight into the structure, so a moved field would print other bytes under its
// label. These checks turn such a change into a build failure; a deliberate layout change has to
// update them together with the structure.
static_assert(offsetof(ControlFileData, system_identifier) == 0);
static_assert(offsetof(ControlFileData, qx_control_version) == 8);
static_assert(offsetof(ControlFileData, catalog_version_no) == 12);
static_assert(offsetof(ControlFileData, state) == 16);
static_assert(offsetof(ControlFileData, time) == 24);
static_assert(offsetof(ControlFileData, checkPoint) == 32);
static_assert(offsetof(ControlFileData, prevCheckPoint) == 40);
static_assert(offsetof(ControlFileData, checkPointCopy) == 48);
// Fields of the embedded checkpoint record are pinned by their place in the whole file: the record
// starts at 48, so nextXid, 20 bytes into it, must be at 68.
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, redo) == 48);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, ThisTimeLineID) == 56);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, fullPageWrites) == 60);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, nextXidEpoch) == 64);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, nextXid) == 68);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, nextOid) == 72);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, nextMulti) == 76);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, nextMultiOffset) == 80);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, oldestXid) == 84);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, oldestXidDB) == 88);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, time) == 96);
static_assert(offsetof(ControlFileData, checkPointCopy) + offsetof(CheckPointRecord, oldestActiveXid) == 104);
// Also bounds the embedded checkpoint record: it starts at 48 and must end by 112, so it has 64
// bytes at most.
static_assert(offsetof(ControlFileData, minRecoveryPoint) == 112);
static_assert(offsetof(ControlFileData, backupStartPoint) == 120);
static_assert(offsetof(ControlFileData, backupEndPoint) == 128);
static_assert(offsetof(ControlFileData, backupEndRequired) == 136);
static_assert(offsetof(ControlFileData, wal_level) == 140);
static_assert(offsetof(ControlFileData, MaxConnections) == 144);
static_assert(offsetof(ControlFileData, max_prepared_xacts) == 148);
static_assert(offsetof(ControlFileData, max_locks_per_xact) == 152);
static_assert(offsetof(ControlFileData, maxAlign) == 156);
static_assert(offsetof(ControlFileData, floatFormat) == 160);
static_assert(offsetof(ControlFileData, blcksz) == 168);
static_assert(offsetof(ControlFileData, relseg_size) == 172);
static_assert(offsetof(ControlFileData, xlog_blcksz) == 176);
static_assert(offsetof(ControlFileData, xlog_seg_size) == 180);
static_assert(offsetof(ControlFileData, nameDataLen) == 184);
static_assert(offsetof(ControlFileData, indexMaxKeys) == 188);
static_assert(offsetof(ControlFileData, toast_max_chunk_size) == 192);
// This flag and the two after it sit in adjacent single bytes, 196 to 198. Widening one of them
// would shift its neighbours and trip the checks.
static_assert(offsetof(ControlFileData, enableIntTimes) == 196);
static_assert(offsetof(ControlFileData, float4ByVal) == 197);
static_assert(offsetof(ControlFileData, float8ByVal) == 198);
// The stored checksum, which main compares with one computed from the start of the structure over
// ControlFileCrcLength bytes.
static_assert(offsetof(ControlFileData, crc) == 200);

/* Its options, answered as the first argument only: any other first argument is the data directory. */
static const std::vector<fe_options::Option> kOptions = {
    {"version", 'V', nullptr, "output version information, then exit", nullptr},
    {"help", '?', nullptr, "show this help, then exit", nullptr},
};

// The option lines are generated from kOptions, so their wording is changed there. The name comes
// in as a parameter because main holds it in a local variable.
static void usage(const char *progname)
{
    printf("%s displays control information of a Corvex database cluster.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION] [DATADIR]\n", progname);
    printf("\nOptions:\n");
    fputs(fe_options::help_text(kOptions, {17, false}).c_str(), stdout);
    printf("\nIf no data directory (DATADIR) is specified, the environment variable QXDATA\nis used.\n\n");
    printf("Report bugs to the Corvex developers.\n");
}

// Takes the raw number from the file, which after a failed checksum may be anything. Values
// outside the known states therefore reach the last return and still give a printable line.
static const char *dbState(uint32 state)
{
    switch (state) {
    case STATE_STARTING_UP:
        return "starting up";
    case STATE_SHUT_DOWN:
        return "shut down";
    case STATE_SHUT_DOWN_IN_RECOVERY:
        return "shut down in recovery";
    case STATE_SHUTTING_DOWN:
        return "shutting down";
    case STATE_IN_CRASH_RECOVERY:
        return "in crash recovery";
    case STATE_IN_ARCHIVE_RECOVERY:
        return "in archive recovery";
    case STATE_IN_PRODUCTION:
        return "in production";
    }
    return "unrecognized status code";
}

// Translates the stored number, 0 to 2, into the name of the setting. Anything else, such as 3 or
// -1 from a damaged file, gives the fallback text, so the output line is never left without a
// value.
static const char *wal_level_str(int32 level)
{
    switch (level) {
    case 0:
        return "minimal";
    case 1:
        return "archive";
    case 2:
        return "hot_standby";
    }
    return "unrecognized wal_level";
}

// Chooses the data directory, reads the control file in one piece, checks it and prints the
// fields. The exit status is 1 when no directory is known and 2 when the file cannot be opened or
// fully read. Doubts about the content only print a warning, and the status stays 0.
int main(int argc, char *argv[])
{
    set_qxlocale_qxservice(argv[0], "qx_controldata-" QX_MAJORVERSION);
    const char *progname = get_progname(argv[0]);
    // Has to come before the directory is chosen, or --help would be taken for the name of a data
    // directory.
    fe_options::answer_help_or_version(
        argc, argv, [progname] { usage(progname); }, fe_options::version_line("qx_controldata"));

    const char *DataDir = nullptr;
    /* Further arguments are ignored. */
    if (argc > 1)
        DataDir = argv[1];
    else
        DataDir = getenv("QXDATA");
    // Reached only without an argument and with QXDATA unset; an argument takes precedence over
    // the variable.
    if (DataDir == nullptr) {
        fprintf(stderr, "%s: no data directory specified\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }

    char ControlFilePath[MAXQXPATH];
    /* A cut path would name another file: refuse it instead. */
    if (snprintf(ControlFilePath, sizeof(ControlFilePath), "%s/%s", DataDir, XLOG_CONTROL_FILE) >=
        int(sizeof(ControlFilePath))) {
        // snprintf reports a cut result by its return value, not through errno, so the matching
        // error text is chosen by hand. The message is put together from the two parts because
        // ControlFilePath holds the shortened path.
        fprintf(stderr, "%s: could not open file \"%s/%s\" for reading: %s\n", progname, DataDir, XLOG_CONTROL_FILE,
                strerror(ENAMETOOLONG));
        exit(2);
    }

    int fd = open(ControlFilePath, O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, ControlFilePath,
                strerror(errno));
        exit(2);
    }
    ControlFileData ControlFile;
    memset(&ControlFile, 0, sizeof(ControlFile));
    /* A short file is reported with its byte count, not some unrelated error text. */
    size_t got = 0;
    while (got < sizeof(ControlFile)) {
        // read may deliver less than requested, so each call continues behind the bytes already
        // stored: after 100 bytes the next request is for the remaining 108 at offset 100.
        ssize_t r = read(fd, reinterpret_cast<char *>(&ControlFile) + got, sizeof(ControlFile) - got);
        if (r < 0) {
            // A signal interrupted the call before any data came. got is unchanged, so the same
            // request is simply repeated.
            if (errno == EINTR)
                continue;
            fprintf(stderr, "%s: could not read file \"%s\": %s\n", progname, ControlFilePath, strerror(errno));
            exit(2);
        }
        // End of file before the structure is full. The loop stops here, and the size check below
        // reports it.
        if (r == 0)
            break;
        got += size_t(r);
    }
    // A file of 120 bytes ends with "read 120 of 208 bytes". A longer file passes, because the
    // loop stops once the structure is full and does not look at what follows.
    if (got != sizeof(ControlFile)) {
        fprintf(stderr, "%s: could not read file \"%s\": read %zu of %zu bytes\n", progname, ControlFilePath, got,
                sizeof(ControlFile));
        exit(2);
    }
    close(fd);

    // Computed over the bytes exactly as they were read, so nothing may modify ControlFile before
    // this point.
    uint32 crc = qx_crc32(&ControlFile, ControlFileCrcLength);
    // A mismatch does not stop the program, as the fields may still help in judging a damaged
    // file. The warning goes to standard output ahead of them, so programs that parse the output
    // must be prepared for lines without a label.
    if (crc != ControlFile.crc)
        printf("WARNING: Calculated CRC checksum does not match value stored in file.\n"
               "Either the file is corrupt, or it has a different layout than this program\n"
               "is expecting.  The results below are untrustworthy.\n\n");

    char qxctime_str[128];
    char ckpttime_str[128];
    char sysident_str[32];
    time_t time_tmp = time_t(ControlFile.time);
    // localtime returns a pointer to storage that the next call overwrites, so the first time is
    // turned into text before the second is converted. The result is in the local time zone, and
    // %c follows the current locale, so its form can differ between environments.
    strftime(qxctime_str, sizeof(qxctime_str), "%c", localtime(&time_tmp));
    time_tmp = time_t(ControlFile.checkPointCopy.time);
    strftime(ckpttime_str, sizeof(ckpttime_str), "%c", localtime(&time_tmp));
    // The largest 64-bit value has 20 digits, so 32 bytes leave room for it and the terminator.
    // The cast matches the argument to %lu.
    snprintf(sysident_str, sizeof(sysident_str), "%lu", static_cast<unsigned long>(ControlFile.system_identifier));

    printf("qx_control version number:            %u\n", ControlFile.qx_control_version);
    // A small version number stored in the opposite byte order shows up with its low 16 bits zero
    // and its high bits set. For example 900, 0x00000384, would read as 0x84030000: the remainder
    // by 65536 is 0 and the quotient 33795. The second test keeps a plain zero from raising the
    // warning.
    if (ControlFile.qx_control_version % 65536 == 0 && ControlFile.qx_control_version / 65536 != 0)
        printf("WARNING: possible byte ordering mismatch\n"
               "The byte ordering used to store the qx_control file might not match the one\n"
               "used by this program.  In that case the results below would be incorrect, and\n"
               "the Corvex installation would be incompatible with this data directory.\n");
    printf("Catalog version number:               %u\n", ControlFile.catalog_version_no);
    printf("Database system identifier:           %s\n", sysident_str);
    printf("Database cluster state:               %s\n", dbState(ControlFile.state));
    printf("qx_control last modified:             %s\n", qxctime_str);
    // WAL positions are printed as two hexadecimal halves without leading zeros: xlogid 1 and
    // xrecoff 0x2000020 appear as 1/2000020. The other positions below use the same form.
    printf("Latest checkpoint location:           %X/%X\n", ControlFile.checkPoint.xlogid,
           ControlFile.checkPoint.xrecoff);
    printf("Prior checkpoint location:            %X/%X\n", ControlFile.prevCheckPoint.xlogid,
           ControlFile.prevCheckPoint.xrecoff);
    printf("Latest checkpoint's REDO location:    %X/%X\n", ControlFile.checkPointCopy.redo.xlogid,
           ControlFile.checkPointCopy.redo.xrecoff);
    printf("Latest checkpoint's TimeLineID:       %u\n", ControlFile.checkPointCopy.ThisTimeLineID);
    // This label and its colon take 37 characters, so a single space already reaches the value
    // column. A longer label would push its value out of line.
    printf("Latest checkpoint's full_page_writes: %s\n", ControlFile.checkPointCopy.fullPageWrites ? "on" : "off");
    // The epoch comes before the slash and the transaction number after it. Both are decimal,
    // unlike the WAL positions, which look similar but are hexadecimal.
    printf("Latest checkpoint's NextXID:          %u/%u\n", ControlFile.checkPointCopy.nextXidEpoch,
           ControlFile.checkPointCopy.nextXid);
    printf("Latest checkpoint's NextOID:          %u\n", ControlFile.checkPointCopy.nextOid);
    printf("Latest checkpoint's NextMultiXactId:  %u\n", ControlFile.checkPointCopy.nextMulti);
    printf("Latest checkpoint's NextMultiOffset:  %u\n", ControlFile.checkPointCopy.nextMultiOffset);
    printf("Latest checkpoint's oldestXID:        %u\n", ControlFile.checkPointCopy.oldestXid);
    printf("Latest checkpoint's oldestXID's DB:   %u\n", ControlFile.checkPointCopy.oldestXidDB);
    printf("Latest checkpoint's oldestActiveXID:  %u\n", ControlFile.checkPointCopy.oldestActiveXid);
    printf("Time of latest checkpoint:            %s\n", ckpttime_str);
    // A position whose halves are both zero is printed as 0/0; the line is not left out, so the
    // number of labelled lines stays the same. That holds for the two backup positions as well.
    printf("Minimum recovery ending location:     %X/%X\n", ControlFile.minRecoveryPoint.xlogid,
           ControlFile.minRecoveryPoint.xrecoff);
    printf("Backup start location:                %X/%X\n", ControlFile.backupStartPoint.xlogid,
           ControlFile.backupStartPoint.xrecoff);
    printf("Backup end location:                  %X/%X\n", ControlFile.backupEndPoint.xlogid,
           ControlFile.backupEndPoint.xrecoff);
    printf("End-of-backup record required:        %s\n", ControlFile.backupEndRequired ? "yes" : "no");
    printf("Current wal_level setting:            %s\n", wal_level_str(ControlFile.wal_level));
    // This and the next two settings are printed as signed numbers, so a negative value in a
    // damaged file shows as such.
    printf("Current max_connections setting:      %d\n", ControlFile.MaxConnections);
    printf("Current max_prepared_xacts setting:   %d\n", ControlFile.max_prepared_xacts);
    printf("Current max_locks_per_xact setting:   %d\n", ControlFile.max_locks_per_xact);
    // The sizes and limits from here on are those recorded in the file. They are not compared with
    // the values this program was built with, so a difference shows only in the output.
    printf("Maximum data alignment:               %u\n", ControlFile.maxAlign);
    printf("Database block size:                  %u\n", ControlFile.blcksz);
    printf("Blocks per segment of large relation: %u\n", ControlFile.relseg_size);
    printf("WAL block size:                       %u\n", ControlFile.xlog_blcksz);
    printf("Bytes per WAL segment:                %u\n", ControlFile.xlog_seg_size);
    printf("Maximum length of identifiers:        %u\n", ControlFile.nameDataLen);
    printf("Maximum columns in an index:          %u\n", ControlFile.indexMaxKeys);
    printf("Maximum size of a TOAST chunk:        %u\n", ControlFile.toast_max_chunk_size);
    // The three storage flags are spelled out as words. Their texts are part of the output that
    // other programs read, so rewording them has the same effect as changing a label.
    printf("Date/time type storage:               %s\n",
           ControlFile.enableIntTimes ? "64-bit integers" : "floating-point numbers");
    printf("Float4 argument passing:              %s\n", ControlFile.float4ByVal ? "by value" : "by reference");
    printf("Float8 argument passing:              %s\n", ControlFile.float8ByVal ? "by value" : "by reference");
    // Also reached after a checksum or byte-order warning, so a caller that needs to know about
    // those has to look for the WARNING text.
    return 0;
}
