/*
 * qx_basebackup's steps around the tar streams: the target checks, the
 * backup command, the progress line, the background WAL streaming child
 * and the backup itself.
 */
#include "corvex_fe.h"

#include "basebackup.h"
#include "receivelog.h"
#include "streamutil.h"

#include "access/xlog_internal.h"
#include "port/checkdir.h"
#include "port/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a base backup over a replication connection: BaseBackup sends the command, then takes its
// results in a fixed order: start position, tablespace header, one COPY stream per header row, end
// position, command completion. The header's row count and sizes feed the progress counters that
// the tar receivers advance. When WAL is streamed alongside, a forked child with its own
// connection writes it; the parent passes it the end position through a pipe and checks its exit
// status. Failures in the parent print a message and exit with status 1, so BaseBackup has no
// failure value to return.
char *basedir = nullptr;
char format = 'p';
char *label = const_cast<char *>("qx_basebackup base backup");
bool showprogress = false;
int verbose = 0;
int compresslevel = 0;
bool includewal = false;
bool streamwal = false;
bool fastcheckpoint = false;
int standby_message_timeout = 10 * 1000;

int64 totalsize;
int64 totaldone;
int tablespacecount;

/* The streaming child and the pipe that tells it the backup's end position. */
static int bgpipe[2] = {-1, -1};
// Stays -1 unless StartLogStreamer forks; BaseBackup takes a positive value to mean there is a
// child to finish.
static pid_t bgchild = -1;
// Set in the child from the pipe's text, so the parent's copy stays unset; it means nothing until
// has_xlogendptr is true.
static XLogRecPtr xlogendptr;
static bool has_xlogendptr = false;

// BaseBackup nulls conn after its own ZQfinish, so the test here cannot close it twice. Exiting
// also closes the parent's write end of the pipe, which a streaming child sees as end of file.
void disconnect_and_exit()
{
    if (conn != nullptr)
        ZQfinish(conn);
    exit(1);
}

void verify_dir_is_empty_or_create(const char *dirname)
{
    // 0 means missing, 1 present but empty, 2 in use; other results are access errors explained by
    // errno.
    switch (qx_check_dir(dirname)) {
        case 0: {
            // The copy gives qx_mkdir_p a writable path and leaves dirname intact for the message.
            char *path = xstrdup(dirname);
            if (qx_mkdir_p(path, S_IRWXU) == -1) {
                fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, dirname, strerror(errno));
                disconnect_and_exit();
            }
            free(path);
            return;
        }
        case 1:
            return;
        case 2:
            fprintf(stderr, "%s: directory \"%s\" exists but is not empty\n", progname, dirname);
            disconnect_and_exit();
        default:
            fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, dirname, strerror(errno));
            disconnect_and_exit();
    }
}

// Mixes units on purpose: totaldone is in bytes and totalsize in kB, so the former is divided by
// 1024 first. With totaldone 1536000 and totalsize 1000, done_kb is 1500, the percentage 150 is
// cut to 100, totalsize becomes 1500 and the line reads 1500/1500 kB.
void progress_report(int tablespacenum, const char *filename)
{
    int64 done_kb = totaldone / 1024;
    /* A header whose sizes sum to zero has nothing to measure against: it shows as done. */
    int percent = totalsize > 0 ? int(done_kb * 100 / totalsize) : 100;
    if (percent > 100)
        percent = 100;
    if (done_kb > totalsize)
        totalsize = done_kb; /* the total grows rather than the done column passing it */

    char totaldone_str[32];
    char totalsize_str[32];
    snprintf(totaldone_str, sizeof(totaldone_str), "%ld", long(done_kb));
    snprintf(totalsize_str, sizeof(totalsize_str), "%ld", long(totalsize));

    const char *plural = tablespacecount == 1 ? "" : "s";
    // A null filename marks the closing call. The verbose form then prints a fixed 100% and pads
    // with blanks, because the line is redrawn in place and the last file name would otherwise
    // remain visible.
    if (verbose) {
        if (filename == nullptr)
            fprintf(stderr, "%s/%s kB (100%%), %d/%d tablespace%s %35s", totaldone_str, totalsize_str,
                    tablespacenum, tablespacecount, plural, "");
        else
            fprintf(stderr, "%s/%s kB (%d%%), %d/%d tablespace%s (%-30.30s)", totaldone_str, totalsize_str, percent,
                    tablespacenum, tablespacecount, plural, filename);
    } else {
        fprintf(stderr, "%s/%s kB (%d%%), %d/%d tablespace%s", totaldone_str, totalsize_str, percent, tablespacenum,
                tablespacecount, plural);
    }
    // Returns the cursor without a new line, so the next report overwrites this one; BaseBackup
    // prints the newline after the last.
    fprintf(stderr, "\r");
}

bool build_base_backup_command(ZQconn *c, const char *backup_label, char *buf, size_t buflen)
{
    size_t len = strlen(backup_label);
    // Worst case is every byte escaped to two, plus the NUL: a 4-byte label gets 9 bytes.
    char *escaped = static_cast<char *>(xmalloc0(int(len * 2 + 1)));
    ZQescapeStringConn(c, escaped, backup_label, len, nullptr);
    // Unset options leave empty strings, so only extra spaces. WAL is requested in the tar stream
    // only when no child fetches it; NOWAIT goes with either way of including WAL.
    int n = snprintf(buf, buflen, "BASE_BACKUP LABEL '%s' %s %s %s %s", escaped, showprogress ? "PROGRESS" : "",
                     includewal && !streamwal ? "WAL" : "", fastcheckpoint ? "FAST" : "",
                     includewal ? "NOWAIT" : "");
    free(escaped);
    /* A cut command would silently lose its options. */
    return n >= 0 && size_t(n) < buflen;
}

/* The streaming child's stop callback: true once it has all WAL up to the end position. */
static bool reached_end_position(XLogRecPtr segendpos, uint32, bool)
{
    if (!has_xlogendptr) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(bgpipe[0], &fds);
        // A zero timeout makes this a poll, so streaming is not held up while the backup is still
        // running.
        timeval tv = {0, 0};
        if (select(bgpipe[0] + 1, &fds, nullptr, nullptr, &tv) <= 0)
            return false; /* not told yet */

        char xlogend[64] = {};
        // The position is read once and kept, since the parent sends it once. If the parent exits
        // without sending it, read returns 0, the empty text fails to parse and the child ends
        // with status 1.
        ssize_t r = read(bgpipe[0], xlogend, sizeof(xlogend) - 1);
        if (r < 0) {
            fprintf(stderr, "%s: could not read from ready pipe: %s\n", progname, strerror(errno));
            exit(1);
        }
        xlogend[r] = '\0';
        if (sscanf(xlogend, "%X/%X", &xlogendptr.xlogid, &xlogendptr.xrecoff) != 2) {
            fprintf(stderr, "%s: could not parse transaction log location \"%s\"\n", progname, xlogend);
            exit(1);
        }
        has_xlogendptr = true;
    }
    // With the end at 0/3000100, a segment ending at 0/3000000 is not enough, but one ending at
    // 0/4000000 is.
    return XLByteLE(xlogendptr, segendpos);
}

/* Starts the child that streams WAL into the target's qx_xlog from the backup's start. */
static void StartLogStreamer(const char *startpos, uint32 timeline, const char *sysidentifier)
{
    XLogRecPtr start;
    if (sscanf(startpos, "%X/%X", &start.xlogid, &start.xrecoff) != 2) {
        fprintf(stderr, "%s: could not parse transaction log location \"%s\"\n", progname, startpos);
        disconnect_and_exit();
    }
    // Rounds down to the start of the segment so that the first file is whole: with 16 MB
    // segments, 0/2000020 becomes 0/2000000.
    start.xrecoff -= start.xrecoff % XLogSegSize;

    if (pipe(bgpipe) < 0) {
        fprintf(stderr, "%s: could not create pipe for background process: %s\n", progname, strerror(errno));
        disconnect_and_exit();
    }

    // Connecting before the fork lets the parent report a failure and stop before any child
    // exists.
    ZQconn *bgconn = GetConnection();
    if (bgconn == nullptr)
        disconnect_and_exit();

    char xlogdir[MAXQXPATH];
    snprintf(xlogdir, sizeof(xlogdir), "%s/qx_xlog", basedir);
    // Done before any tar stream is unpacked; unpack_header accepts an existing qx_xlog directory
    // when streamwal is set.
    verify_dir_is_empty_or_create(xlogdir);

    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    bgchild = fork();
    if (bgchild == 0) {
        /* The child: its own connection; the parent's is never touched here. */
        close(bgpipe[1]);
        if (!ReceiveXlogStream(bgconn, start, timeline, sysidentifier, xlogdir, reached_end_position,
                               standby_message_timeout, true))
            _exit(1);
        ZQfinish(bgconn);
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    if (bgchild < 0) {
        fprintf(stderr, "%s: could not create background process: %s\n", progname, strerror(errno));
        disconnect_and_exit();
    }
    /* bgconn stays open here: closing it would end the child's session on the shared socket. */
    close(bgpipe[0]);
    bgpipe[0] = -1;
}

/* Tells the child where the backup ended and waits for it to stream that far. */
static void FinishLogStreamer(const char *xlogend)
{
    if (verbose)
        fprintf(stderr, "%s: waiting for background process to finish streaming...\n", progname);
    size_t len = strlen(xlogend);
    // The text carries no terminator; the child adds one. BaseBackup's 64-byte buffer limits it to
    // 63 bytes, exactly what the child reads at most.
    if (write(bgpipe[1], xlogend, len) != ssize_t(len)) {
        fprintf(stderr, "%s: could not send command to background pipe: %s\n", progname, strerror(errno));
        disconnect_and_exit();
    }
    int status;
    pid_t r = waitpid(bgchild, &status, 0);
    if (r == -1) {
        fprintf(stderr, "%s: could not wait for child process: %s\n", progname, strerror(errno));
        disconnect_and_exit();
    }
    if (r != bgchild) {
        fprintf(stderr, "%s: child %d died, expected %d\n", progname, int(r), int(bgchild));
        disconnect_and_exit();
    }
    // A child killed by a signal has no exit code, so this test must come before WEXITSTATUS.
    if (!WIFEXITED(status)) {
        fprintf(stderr, "%s: child process did not exit normally\n", progname);
        disconnect_and_exit();
    }
    if (WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: child process exited with error %d\n", progname, WEXITSTATUS(status));
        disconnect_and_exit();
    }
}

void BaseBackup()
{
    conn = GetConnection();
    if (conn == nullptr)
        exit(1);

    ZQresult *res = ZQexec(conn, "IDENTIFY_SYSTEM");
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not send replication command \"%s\": %s", progname, "IDENTIFY_SYSTEM",
                ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    if (ZQntuples(res) != 1 || ZQnfields(res) != 3) {
        fprintf(stderr, "%s: could not identify system: got %d rows and %d fields, expected %d rows and %d fields\n",
                progname, ZQntuples(res), ZQnfields(res), 1, 3);
        disconnect_and_exit();
    }
    // Copied because the result that owns the text is cleared just below, while the streamer needs
    // it later.
    char *sysidentifier = xstrdup(ZQgetvalue(res, 0, 0));
    uint32 timeline = uint32(strtoul(ZQgetvalue(res, 0, 1), nullptr, 10));
    ZQclear(res);

    // Holds the command text; its 1024 bytes, NUL included, bound the length of the escaped label.
    char current_path[1024];
    if (!build_base_backup_command(conn, label, current_path, sizeof(current_path))) {
        fprintf(stderr, "%s: backup label too long\n", progname);
        disconnect_and_exit();
    }
    // Sent without waiting, because the command yields several results that ZQgetResult must take
    // one at a time.
    if (ZQsendQuery(conn, current_path) == 0) {
        fprintf(stderr, "%s: could not send replication command \"%s\": %s", progname, "BASE_BACKUP",
                ZQerrorMessage(conn));
        disconnect_and_exit();
    }

    /* The start position. */
    res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not initiate base backup: %s", progname, ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    if (ZQntuples(res) != 1) {
        fprintf(stderr, "%s: no start point returned from server\n", progname);
        disconnect_and_exit();
    }
    char xlogstart[64];
    snprintf(xlogstart, sizeof(xlogstart), "%s", ZQgetvalue(res, 0, 0));
    if (verbose && includewal)
        fprintf(stderr, "transaction log start point: %s\n", xlogstart);
    ZQclear(res);

    /* One row per tablespace, in the order their streams follow. */
    res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not get backup header: %s", progname, ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    if (ZQntuples(res) < 1) {
        fprintf(stderr, "%s: no data returned from server\n", progname);
        disconnect_and_exit();
    }
    totalsize = totaldone = 0;
    tablespacecount = ZQntuples(res);
    for (int i = 0; i < ZQntuples(res); i++) {
        // Sizes are summed only with showprogress, the same flag that puts PROGRESS in the
        // command.
        if (showprogress)
            totalsize += strtoll(ZQgetvalue(res, i, 2), nullptr, 10);
        // Column 1 is a tablespace's own location. Checking them all here stops the backup before
        // any stream is written if one is in use.
        if (format == 'p' && !ZQgetisnull(res, i, 1))
            verify_dir_is_empty_or_create(ZQgetvalue(res, i, 1));
    }
    // Each tablespace becomes a separate archive, and standard output can carry just one.
    if (format == 't' && strcmp(basedir, "-") == 0 && ZQntuples(res) > 1) {
        fprintf(stderr, "%s: can only write single tablespace to stdout, database has %d\n", progname,
                ZQntuples(res));
        disconnect_and_exit();
    }

    if (includewal && streamwal) {
        if (verbose)
            fprintf(stderr, "%s: starting background WAL receiver\n", progname);
        StartLogStreamer(xlogstart, timeline, sysidentifier);
    }

    // Rows must be taken in order, as each receiver reads the next stream on the connection. The
    // header result stays alive until the loop ends because the receivers look up their row in it.
    for (int i = 0; i < ZQntuples(res); i++) {
        if (format == 't')
            ReceiveTarFile(conn, res, i);
        else
            ReceiveAndUnpackTarFile(conn, res, i);
    }
    if (showprogress) {
        // The receivers report the row index from 0, so passing the row count brings the last line
        // to, say, 3/3.
        progress_report(ZQntuples(res), nullptr);
        fprintf(stderr, "\n");
    }
    ZQclear(res);

    /* The end position. */
    res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not get transaction log end position from server: %s", progname,
                ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    if (ZQntuples(res) != 1) {
        fprintf(stderr, "%s: no transaction log end position returned from server\n", progname);
        disconnect_and_exit();
    }
    char xlogend[64];
    snprintf(xlogend, sizeof(xlogend), "%s", ZQgetvalue(res, 0, 0));
    if (verbose && includewal)
        fprintf(stderr, "transaction log end point: %s\n", xlogend);
    ZQclear(res);

    // The streams alone do not prove success: the server can still report an error here.
    res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: final receive failed: %s", progname, ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    ZQclear(res);

    // The child is told the end only after the server has confirmed the backup, and completion is
    // announced only once the child has exited with status 0.
    if (bgchild > 0)
        FinishLogStreamer(xlogend);

    ZQfinish(conn);
    conn = nullptr;
    free(sysidentifier);
    if (verbose)
        fprintf(stderr, "%s: base backup completed\n", progname);
}
