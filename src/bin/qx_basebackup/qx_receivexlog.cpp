/*
 * qx_receivexlog: fills a directory with a server's WAL as the server
 * writes it. Each connection resumes after the last complete segment in the
 * directory; a lost connection is retried every 5 seconds until the
 * program is interrupted.
 */
#include "corvex_fe.h"

#include "receivelog.h"
#include "streamutil.h"

#include "access/xlog_internal.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/sysutil.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>

/* Seconds between reconnection attempts. */
static constexpr int RECONNECT_SLEEP_TIME = 5;

// Null until the -D action stores its copy. FindStreamingStart reads the directory and
// ReceiveXlogStream writes to it.
static char *basedir = nullptr;
static int verbose = 0;
static bool noloop = false;
// In milliseconds, so 10 seconds unless an option changes it. ReceiveXlogStream treats 0 as no
// status messages at all.
static int standby_message_timeout = 10 * 1000;
// Set by the signal handler and read by stop_streaming and main. The type is one that a handler
// may write while the main program reads it.
static volatile sig_atomic_t time_to_abort = false;

/* The options, the long names in the order getopt has always seen them. */
static std::vector<fe_options::Option> option_table()
{
    std::vector<fe_options::Option> table =
        fe_options::first_argument_help_version([](const char *) { try_help_and_exit(); });
    table.push_back({"directory", 'D', "DIR", "receive transaction log files into this directory",
                     [](const char *arg) { basedir = xstrdup(arg); }});
    // Each option is taken by value so that the port's action can be replaced without touching the
    // shared definition. The other server options pass through unchanged.
    for (fe_options::Option o : server_options()) {
        if (o.letter == 'p')
            o.action = [](const char *arg) {
                // atoi gives 0 for text without a leading number, so "abc", "0" and "-1" are all
                // refused.
                if (atoi(arg) <= 0) {
                    fprintf(stderr, "%s: invalid port number \"%s\"\n", progname, arg);
                    exit(1);
                }
                dbport = xstrdup(arg);
            };
        table.push_back(o);
    }
    table.push_back({"no-loop", 'n', nullptr, "do not loop on connection lost", [](const char *) { noloop = true; }});
    for (const fe_options::Option &o : password_and_status_options(standby_message_timeout))
        table.push_back(o);
    table.push_back({"verbose", 'v', nullptr, "output verbose messages", [](const char *) { verbose++; }});
    return table;
}

static void usage()
{
    using fe_options::show;
    std::vector<fe_options::HelpRow> rows = {fe_options::text("\nOptions:\n"),
                                             show("--directory"),
                                             show("--no-loop"),
                                             show("--verbose"),
                                             show("--version"),
                                             show("--help")};
    for (const fe_options::HelpRow &row : connection_help_rows())
        rows.push_back(row);
    printf("%s receives Corvex streaming transaction logs.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]...\n", progname);
    fputs(fe_options::help_text(option_table(), rows, {27, true}).c_str(), stdout);
    printf("\nReport bugs to the Corvex developers.\n");
}

// The stop callback of ReceiveXlogStream, asked at the start of each pass and again after each
// completed segment. Only an interrupt makes it return true; the position and the timeline serve
// the verbose message alone. If the server ends the stream without an interrupt, the false
// returned here makes the receiver report a termination before the stop point.
static bool stop_streaming(XLogRecPtr segendpos, uint32 timeline, bool segment_finished)
{
    if (verbose && segment_finished)
        fprintf(stderr, "%s: finished segment at %X/%X (timeline %u)\n", progname, segendpos.xlogid,
                segendpos.xrecoff, timeline);
    if (time_to_abort) {
        fprintf(stderr, "%s: received interrupt signal, exiting.\n", progname);
        return true;
    }
    return false;
}

/*
 * Where to resume: the segment after the latest complete one of this
 * timeline in the directory, else the server's current position. A
 * complete first segment (0/0) counts like any other: resuming at the
 * server's position would leave a gap after it.
 */
static XLogRecPtr FindStreamingStart(XLogRecPtr currentpos, uint32 currenttimeline)
{
    DIR *dir = opendir(basedir);
    if (dir == nullptr) {
        fprintf(stderr, "%s: could not open directory \"%s\": %s\n", progname, basedir, strerror(errno));
        ZQfinish(conn);
        exit(1);
    }

    bool found = false;
    // These two mean something only once found is true. Zero cannot stand for "none yet", since
    // 0/0 is a real segment.
    uint32 high_log = 0;
    uint32 high_seg = 0;
    struct dirent *dirent;
    while ((dirent = readdir(dir)) != nullptr) {
        if (strcmp(dirent->d_name, ".") == 0 || strcmp(dirent->d_name, "..") == 0)
            continue;
        // A segment still being filled carries the .partial suffix from open_walfile and is no
        // plain segment name, so it is passed over and streamed again from its beginning.
        if (!IsXLogFileName(dirent->d_name))
            continue;

        uint32 tli, log, seg;
        // The reverse of the name built in open_walfile: 000000010000000200000003 gives timeline
        // 1, log 2 and segment 3.
        if (sscanf(dirent->d_name, "%08X%08X%08X", &tli, &log, &seg) != 3) {
            fprintf(stderr, "%s: could not parse transaction log file name \"%s\"\n", progname, dirent->d_name);
            exit(1);
        }
        // A file of another timeline may have higher numbers, but it says nothing about how far
        // this timeline has been received.
        if (tli != currenttimeline)
            continue;

        char fullpath[MAXQXPATH];
        snprintf(fullpath, sizeof(fullpath), "%s/%s", basedir, dirent->d_name);
        struct stat statbuf;
        if (stat(fullpath, &statbuf) != 0) {
            fprintf(stderr, "%s: could not stat file \"%s\": %s\n", progname, fullpath, strerror(errno));
            exit(1);
        }
        // A file of the wrong size is reported but does not end the search. Since it never becomes
        // the highest segment, streaming may resume at or before it.
        if (statbuf.st_size != XLogSegSize) {
            fprintf(stderr, "%s: segment file \"%s\" has incorrect size %d, skipping\n", progname, dirent->d_name,
                    int(statbuf.st_size));
            continue;
        }

        // readdir returns names in no particular order, so every candidate is compared, log first
        // and segment second. Log 1 segment 0 therefore beats log 0 segment 200.
        if (!found || log > high_log || (log == high_log && seg > high_seg)) {
            found = true;
            high_log = log;
            high_seg = seg;
        }
    }
    closedir(dir);

    if (found) {
        // NextLogSeg also takes care of the step from the last segment of a log to the next log.
        // After log 2 segment 3 the result is log 2, offset 4 * XLogSegSize.
        XLogSegNo next = NextLogSeg(XLogSegNo{high_log, high_seg});
        return XLogRecPtr{next.log, next.seg * XLogSegSize};
    }
    return currentpos;
}

/* One connection: find the start, stream until the connection ends or we are told to stop. */
static void StreamLog()
{
    // conn is shared with FindStreamingStart, which closes it before exiting when the directory
    // cannot be opened.
    conn = GetConnection();
    if (conn == nullptr)
        return; /* the main loop reports the disconnection */

    // The reply is one row whose columns are the system identifier, the timeline and the current
    // WAL position. The last two are used here. A failure from here on ends the program instead of
    // going back to the retry loop.
    ZQresult *res = ZQexec(conn, "IDENTIFY_SYSTEM");
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        fprintf(stderr, "%s: could not send replication command \"%s\": %s", progname, "IDENTIFY_SYSTEM",
                ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    if (ZQntuples(res) != 1 || ZQnfields(res) != 3) {
        fprintf(stderr, "%s: could not identify system: got %d rows and %d fields, expected %d rows and %d fields\n",
                progname, ZQntuples(res), ZQnfields(res), 1, 3);
        ZQfinish(conn);
        exit(1);
    }
    uint32 timeline = uint32(strtoul(ZQgetvalue(res, 0, 1), nullptr, 10));
    XLogRecPtr startpos;
    // The position is written as two hexadecimal halves: "2/3000000" gives xlogid 2 and xrecoff
    // 0x3000000. The timeline above is decimal.
    if (sscanf(ZQgetvalue(res, 0, 2), "%X/%X", &startpos.xlogid, &startpos.xrecoff) != 2) {
        fprintf(stderr, "%s: could not parse transaction log location \"%s\"\n", progname, ZQgetvalue(res, 0, 2));
        ZQfinish(conn);
        exit(1);
    }
    // Freed only now, because ZQgetvalue points into the result while the fields are being parsed.
    ZQclear(res);

    // With no complete segment on disk the server's own position comes back, which may lie in the
    // middle of a segment. The rounding below is needed then, as write_wal_data refuses a stream
    // whose first data does not start a segment.
    startpos = FindStreamingStart(startpos, timeline);
    /* Streaming always begins at a segment boundary. */
    startpos.xrecoff -= startpos.xrecoff % XLogSegSize;

    if (verbose)
        fprintf(stderr, "%s: starting log streaming at %X/%X (timeline %u)\n", progname, startpos.xlogid,
                startpos.xrecoff, timeline);

    // The null identifier skips check_system, since the timeline was just read over this same
    // connection. The final false keeps an interrupted segment under its .partial name, so the
    // next run fetches it again from the start. The result is not looked at: main decides what
    // follows from time_to_abort and noloop.
    ReceiveXlogStream(conn, startpos, timeline, nullptr, basedir, stop_streaming, standby_message_timeout, false);
    ZQfinish(conn);
    conn = nullptr;
}

// Nothing but the flag is set here, as little else is permitted in a signal handler. A select()
// cut short by the signal lets the receive loop come round to stop_streaming.
static void sigint_handler(int)
{
    time_to_abort = true;
}

int main(int argc, char **argv)
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_receivexlog-9.2");

    help_or_version(argc, argv, usage, "qx_receivexlog (Corvex) " QX_VERSION);

    parse_command_line(argc, argv, option_table());
    check_leftover_arguments_and_directory(argc, argv, basedir);

    zqsignal(SIGINT, sigint_handler);

    for (;;) {
        StreamLog();
        // Tested before noloop so that an interrupt ends with status 0, even with --no-loop, and
        // is not reported as a disconnection.
        if (time_to_abort)
            exit(0);
        if (noloop) {
            fprintf(stderr, "%s: disconnected.\n", progname);
            exit(1);
        }
        fprintf(stderr, "%s: disconnected. Waiting %d seconds to try again.\n", progname, RECONNECT_SLEEP_TIME);
        // The argument is in microseconds: 5 * 1000000 makes 5 seconds. The next StreamLog looks
        // at the directory anew, so segments completed over the last connection are not requested
        // again.
        qx_usleep(RECONNECT_SLEEP_TIME * 1000000L);
    }
}
