/*
 * What qx_basebackup and qx_receivexlog share around their replication
 * connections: the connection settings, a connection routine that prompts
 * for a password once and reuses it, allocators that exit when memory runs
 * out, and timestamps computed locally in the server's representation.
 */
#pragma once

#include "c.h"

#include "fe_utils/option_table.h"
#include "libzq/libzq-fe.h"

#include <vector>

extern const char *progname;
extern char *dbhost;
extern char *dbuser;
extern char *dbport;
/* 0 prompt when the server asks, 1 prompt before connecting, -1 never prompt. */
extern int dbgetpassword;
/* The password typed for the first connection that needed one; later connections reuse it. */
extern char *dbpassword;
/* The program's main connection; error exits close it when it is set. */
extern ZQconn *conn;

char *xstrdup(const char *s);

/*
 * The options both programs take the same way, in two runs (each
 * program's table has options of its own between them): -h, -p and -U,
 * then -w, -W and -s (the interval in milliseconds into *status_interval).
 */
std::vector<fe_options::Option> server_options();
std::vector<fe_options::Option> password_and_status_options(int &status_interval);
/* The help's "Connection options:" part. */
std::vector<fe_options::HelpRow> connection_help_rows();
/*
 * Parses argv by the table, leaving optind at the first operand; an
 * unknown option, or --help or --version after the first argument, ends
 * the program with try_help_and_exit.
 */
void parse_command_line(int argc, char **argv, const std::vector<fe_options::Option> &table);
/* The -s value in milliseconds; a negative (or overlong) one is refused and ends the program. */
int parse_status_interval(const char *arg);
/* "--help"/"-?" and "--version"/"-V" as the first argument: the help or the version line, then exit 0. */
void help_or_version(int argc, char **argv, void (*usage)(), const char *version_line);
/* "Try \"<program> --help\" for more information." on standard error, then exit 1. */
[[noreturn]] void try_help_and_exit();
/*
 * The checks both programs make once the options are read: no argument
 * may be left over (argv[optind] on) and a target directory (-D) must be
 * given; otherwise the reason, then try_help_and_exit.
 */
void check_leftover_arguments_and_directory(int argc, char **argv, const char *directory);
void *xmalloc0(int size);

/*
 * A replication connection with the settings above, or null after printing
 * why. Exits with status 1 when no connection object can be made or the
 * server's date/time representation differs from ours.
 */
ZQconn *GetConnection();

/* Microseconds since 2000-01-01 00:00:00 UTC, as the server counts them. */
int64 localGetCurrentTimestamp();
/* stop - start in whole seconds and microseconds; both 0 when stop <= start. */
void localTimestampDifference(int64 start_time, int64 stop_time, long *secs, int *microsecs);
/* Whether stop - start is at least msec milliseconds. */
bool localTimestampDifferenceExceeds(int64 start_time, int64 stop_time, int msec);
