/*
 * Connection settings and helpers of the replication client programs.
 */
#include "corvex_fe.h"

#include "streamutil.h"

#include "port/sprompt.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/time.h>
#include <unistd.h>

// Keeps the connection settings in globals, fills them from the command line and opens replication
// connections with them. The option handlers store host, port, user and password mode;
// GetConnection then reads those globals, and after the first success with a typed password it
// leaves that password in dbpassword for the next call. progname has to be set before anything
// else here runs, because the error messages print it. Option parsing must come before the
// leftover-argument check, which relies on the optind that parsing leaves behind. The timestamp
// helpers stand apart and work on plain microsecond counts.
const char *progname;
char *dbhost = nullptr;
char *dbuser = nullptr;
char *dbport = nullptr;
int dbgetpassword = 0;
char *dbpassword = nullptr;
ZQconn *conn = nullptr;

char *xstrdup(const char *s)
{
    char *result = strdup(s);
    if (result == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return result;
}

// A size of zero or less still allocates one byte, because calloc may return null for an empty
// request and that would be mistaken for running out of memory.
void *xmalloc0(int size)
{
    void *result = calloc(1, size_t(size > 0 ? size : 1));
    if (result == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return result;
}

std::vector<fe_options::Option> server_options()
{
    return {
        {"host", 'h', "HOSTNAME", "database server host or socket directory",
         [](const char *arg) { dbhost = xstrdup(arg); }},
        {"port", 'p', "PORT", "database server port number", [](const char *arg) { dbport = xstrdup(arg); }},
        {"username", 'U', "NAME", "connect as specified database user", [](const char *arg) { dbuser = xstrdup(arg); }},
    };
}

// The -s handler keeps a reference to status_interval, so the caller's variable must live at least
// until the table has been parsed. -w and -W write the same global, so the later one on the
// command line wins.
std::vector<fe_options::Option> password_and_status_options(int &status_interval)
{
    return {
        {"no-password", 'w', nullptr, "never prompt for password", [](const char *) { dbgetpassword = -1; }},
        {"password", 'W', nullptr, "force password prompt (should happen automatically)",
         [](const char *) { dbgetpassword = 1; }},
        {"status-interval", 's', "INTERVAL", "time between status packets sent to server (in seconds)",
         [&status_interval](const char *arg) { status_interval = parse_status_interval(arg); }},
    };
}

std::vector<fe_options::HelpRow> connection_help_rows()
{
    using fe_options::show;
    // The rows have an order of their own: --status-interval stands between --port and --username,
    // although its option comes from the second run of the table.
    return {fe_options::text("\nConnection options:\n"),
            show("--host"),
            show("--port"),
            show("--status-interval"),
            show("--username"),
            show("--no-password"),
            show("--password")};
}

void parse_command_line(int argc, char **argv, const std::vector<fe_options::Option> &table)
{
    // optind is getopt's global; check_leftover_arguments_and_directory reads it afterwards to
    // find operands that nobody consumed.
    optind = fe_options::parse_options(argc, argv, table, progname, [] { try_help_and_exit(); });
}

int parse_status_interval(const char *arg)
{
    long secs = strtol(arg, nullptr, 10);
    // The upper bound keeps the multiplication below within int: 2147483 seconds become 2147483000
    // ms, while 2147484 is refused. Zero is accepted and stays zero.
    if (secs < 0 || secs > INT_MAX / 1000) {
        fprintf(stderr, "%s: invalid status interval \"%s\"\n", progname, arg);
        exit(1);
    }
    return int(secs) * 1000;
}

void help_or_version(int argc, char **argv, void (*usage)(), const char *version_line)
{
    fe_options::answer_help_or_version(argc, argv, usage, version_line);
}

void try_help_and_exit()
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

// Leftover arguments are tested first, so a command line with both mistakes gets only that
// message.
void check_leftover_arguments_and_directory(int argc, char **argv, const char *directory)
{
    if (optind < argc) {
        fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, argv[optind]);
        try_help_and_exit();
    }
    if (directory == nullptr) {
        fprintf(stderr, "%s: no target directory specified\n", progname);
        try_help_and_exit();
    }
}

// Builds parallel keyword and value arrays, tries to connect, and goes round again with a prompt
// when the server wants a password. A refused connection returns null so that the caller may try
// again; the exits are for conditions that a retry would not change or that leave no connection
// object.
ZQconn *GetConnection()
{
    /* dbname, replication, fallback_application_name, host, user, port, password and the end. */
    const char *keywords[8];
    const char *values[8];
    int i = 0;
    keywords[i] = "dbname";
    values[i++] = "replication";
    keywords[i] = "replication";
    values[i++] = "true";
    keywords[i] = "fallback_application_name";
    values[i++] = progname;
    if (dbhost != nullptr) {
        keywords[i] = "host";
        values[i++] = dbhost;
    }
    if (dbuser != nullptr) {
        keywords[i] = "user";
        values[i++] = dbuser;
    }
    if (dbport != nullptr) {
        keywords[i] = "port";
        values[i++] = dbport;
    }
    // The password entry comes last so that each pass of the loop can rewrite it in place. With
    // host, user and port all given the slot is 6 and the null terminator 7, the last element of
    // the arrays; another fixed keyword needs larger arrays.
    int password_slot = i;
    keywords[password_slot] = nullptr;
    values[password_slot] = nullptr;
    keywords[password_slot + 1] = nullptr;
    values[password_slot + 1] = nullptr;

    char *prompted = nullptr;
    ZQconn *tmpconn;
    for (;;) {
        if (dbpassword != nullptr) {
            /* A password from an earlier connection: never prompt again. */
            keywords[password_slot] = "password";
            values[password_slot] = dbpassword;
            // With -1 a server that still asks for a password cannot start another round; the
            // failure is reported after the loop instead.
            dbgetpassword = -1;
        } else if (dbgetpassword == 1) {
            // Drops the answer of an earlier pass before asking again; on the first pass the
            // pointer is null and free does nothing.
            free(prompted);
            prompted = simple_prompt("Password: ", 100, false);
            keywords[password_slot] = "password";
            values[password_slot] = prompted;
        }

        tmpconn = ZQconnectdbParams(keywords, values, 1);
        if (tmpconn == nullptr) {
            fprintf(stderr, "%s: could not connect to server\n", progname);
            exit(1);
        }
        // Reached with mode 0 when the server demands a password: the mode becomes 1, the failed
        // connection is released, and the next pass prompts. With -w the mode is -1 and the bad
        // connection falls through to the error below.
        if (ZQstatus(tmpconn) == CONNECTION_BAD && ZQconnectionNeedsPassword(tmpconn) && dbgetpassword != -1) {
            dbgetpassword = 1;
            ZQfinish(tmpconn);
            continue;
        }
        break;
    }

    // The typed password is freed and not remembered here, so a wrong one is not reused by the
    // next call.
    if (ZQstatus(tmpconn) != CONNECTION_OK) {
        fprintf(stderr, "%s: could not connect to server: %s\n", progname, ZQerrorMessage(tmpconn));
        ZQfinish(tmpconn);
        free(prompted);
        return nullptr;
    }

    /* WAL and timestamps are copied raw: the server must count time as we do. */
    const char *tmpparam = ZQparameterStatus(tmpconn, "integer_datetimes");
    if (tmpparam == nullptr) {
        fprintf(stderr, "%s: could not determine server setting for integer_datetimes\n", progname);
        ZQfinish(tmpconn);
        exit(1);
    }
    if (strcmp(tmpparam, "on") != 0) {
        fprintf(stderr, "%s: integer_datetimes compile flag does not match server\n", progname);
        ZQfinish(tmpconn);
        exit(1);
    }

    // Only a password that led to a working connection is kept. dbpassword takes over the
    // allocation, so it must not be freed here.
    if (prompted != nullptr)
        dbpassword = prompted;
    return tmpconn;
}

/* Seconds from the Unix epoch to 2000-01-01. */
static constexpr int64 EPOCH_OFFSET_SECS = 946684800;

int64 localGetCurrentTimestamp()
{
    timeval tp;
    gettimeofday(&tp, nullptr);
    // The epoch shift is done in seconds before scaling: 946684801 s and 500000 us give 1500000,
    // one and a half seconds after the server's epoch.
    return (int64(tp.tv_sec) - EPOCH_OFFSET_SECS) * 1000000 + tp.tv_usec;
}

void localTimestampDifference(int64 start_time, int64 stop_time, long *secs, int *microsecs)
{
    int64 diff = stop_time - start_time;
    // Handles a clock that stood still or was set back, where division and remainder would give
    // negative parts. Otherwise a difference of 2500000 yields 2 seconds and 500000 microseconds.
    if (diff <= 0) {
        *secs = 0;
        *microsecs = 0;
    } else {
        *secs = long(diff / 1000000);
        *microsecs = int(diff % 1000000);
    }
}

bool localTimestampDifferenceExceeds(int64 start_time, int64 stop_time, int msec)
{
    // msec is widened before scaling, since an interval of some 36 minutes already overflows int
    // when counted in microseconds. The bound is inclusive: 10 ms counts as exceeded at exactly
    // 10000 us.
    return stop_time - start_time >= int64(msec) * 1000;
}
