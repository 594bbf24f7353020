/*
 * The check, assign and show routines that the parameter machinery itself
 * provides for the built-in parameters (the routines of other subsystems
 * live with those subsystems).
 */
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/path.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "tcop/tcopprot.h"
#include "utils/datetime.h"
#include "utils/guc_tables.h"
#include "utils/plancache.h"
#include "utils/tzparser.h"
#include "utils/varlena.h"

#include <strings.h>

/* Log destinations (bits of Log_destination). */
#define LOG_DESTINATION_STDERR 1
#define LOG_DESTINATION_SYSLOG 2
#define LOG_DESTINATION_CSVLOG 8

/* Where the server log goes: the bit set parsed from log_destination. */
int Log_destination = LOG_DESTINATION_STDERR;

extern char *syslog_ident_str;
extern int syslog_facility;
extern bool XLogArchiveMode;
extern int wal_level;
extern char *XLogArchiveCommand;
// MaxBackends is derived from the other two; the assign routines for both of them recompute it.
extern int MaxConnections, MaxBackends, autovacuum_max_workers;
extern int SessionReplicationRole;
extern int tcp_keepalives_idle, tcp_keepalives_interval, tcp_keepalives_count;
extern int Unix_socket_permissions, Log_file_mode;

/* The largest number of backends the shared structures are sized for. */
static constexpr int MAX_BACKENDS = 8388607;

// Parses the comma-separated list into a bit set and hands it over through extra, so that
// assign_log_destination has no parsing left that could fail. For example, "stderr,csvlog" gives 1
// | 8 = 9. Key words are matched without regard to case, and repeating one changes nothing.
bool check_log_destination(char **newval, void **extra, GucSource)
{
    // The split works on a copy, so the caller's string stays as it was given.
    char *rawstring = guc_strdup(LOG, *newval);
    if (rawstring == nullptr)
        return false;

    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        GUC_check_errdetail("List syntax is invalid.");
        free(rawstring);
        list_free(elemlist);
        return false;
    }

    int newlogdest = 0;
    ListItem *l;
    foreach (l, elemlist) {
        char *tok = (char *) lfirst(l);
        if (strcasecmp(tok, "stderr") == 0)
            newlogdest |= LOG_DESTINATION_STDERR;
        else if (strcasecmp(tok, "csvlog") == 0)
            newlogdest |= LOG_DESTINATION_CSVLOG;
        else if (strcasecmp(tok, "syslog") == 0)
            newlogdest |= LOG_DESTINATION_SYSLOG;
        else {
            // The detail message is built before rawstring is freed, because tok can point into
            // that buffer.
            GUC_check_errdetail("Unrecognized key word: \"%s\".", tok);
            free(rawstring);
            list_free(elemlist);
            return false;
        }
    }
    free(rawstring);
    list_free(elemlist);

    auto *myextra = static_cast<int *>(guc_malloc(ERROR, sizeof(int)));
    *myextra = newlogdest;
    *extra = myextra;
    return true;
}

void assign_log_destination(const char *, void *extra)
{
    // extra must be the int allocated by check_log_destination; it is read without a null test.
    Log_destination = *static_cast<int *>(extra);
}

void assign_syslog_facility(int newval, void *)
{
    // The facility and the identifier are handed over together, so each of the two assign routines
    // combines its new value with the current value of the other. Until an identifier has been
    // set, "corvex" stands in for it.
    set_syslog_parameters(syslog_ident_str ? syslog_ident_str : "corvex", newval);
}

void assign_syslog_ident(const char *newval, void *)
{
    set_syslog_parameters(newval, syslog_facility);
}

// Relies on the variable still holding the old value while the assign routine runs. Assigning the
// same role again therefore keeps the cached plans.
void assign_session_replication_role(int newval, void *)
{
    /* Cached plans depend on which triggers and rules fire. */
    if (SessionReplicationRole != newval)
        ResetPlanCache();
}

// NLocBuffer is zero until the local buffers exist, and until then any value passes. Afterwards
// only the size already in use is accepted, so repeating the current setting is not an error.
bool check_temp_buffers(int *newval, void **, GucSource)
{
    /* The local buffers are sized once, when the session first uses them. */
    if (NLocBuffer && NLocBuffer != *newval) {
        GUC_check_errdetail("\"temp_buffers\" cannot be changed after any temporary tables have "
                            "been accessed in the session.");
        return false;
    }
    return true;
}

// Only turning the parameter on is accepted; turning it off fails with its own error code and
// message.
bool check_phony_autocommit(bool *newval, void **, GucSource)
{
    if (!*newval) {
        GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
        GUC_check_errmsg("SET AUTOCOMMIT TO OFF is no longer supported");
        return false;
    }
    return true;
}

bool check_debug_assertions(bool *newval, void **, GucSource)
{
    if (*newval && !assert_checking_build) {
        GUC_check_errmsg("assertion checking is not supported by this build");
        return false;
    }
    return true;
}

bool check_bonjour(bool *newval, void **, GucSource)
{
    if (*newval) {
        GUC_check_errmsg("Bonjour is not supported by this build");
        return false;
    }
    return true;
}

bool check_ssl(bool *, void **, GucSource)
{
    return true;
}

// Together with check_log_stats this keeps the per-stage statistics and the whole-statement
// statistics from being enabled at once. Switching a parameter off is accepted in either routine,
// so a user can change over by disabling one side first.
bool check_stage_log_stats(bool *newval, void **, GucSource)
{
    if (*newval && log_statement_stats) {
        GUC_check_errdetail("Cannot enable parameter when \"log_statement_stats\" is true.");
        return false;
    }
    return true;
}

bool check_log_stats(bool *newval, void **, GucSource)
{
    if (*newval && (log_parser_stats || log_planner_stats || log_executor_stats)) {
        GUC_check_errdetail("Cannot enable \"log_statement_stats\" when "
                            "\"log_parser_stats\", \"log_planner_stats\", "
                            "or \"log_executor_stats\" is true.");
        return false;
    }
    return true;
}

// Rewrites the path in place, so the registry goes on to store the cleaned-up form. A null path is
// accepted unchanged.
bool check_canonical_path(char **newval, void **, GucSource)
{
    if (*newval)
        canonicalize_path(*newval);
    return true;
}

bool check_timezone_abbreviations(char **newval, void **extra, GucSource)
{
    /* The boot value is null so that no file is read while the registry is set up. */
    if (*newval == nullptr)
        return true;
    /* The table is malloc'd, as extras must be; the registry owns it from here. */
    TimeZoneAbbrevTable *table = load_tzoffsets(*newval);
    if (table == nullptr)
        return false;
    *extra = table;
    return true;
}

// A null extra comes from the null boot value, for which the check routine loads no table;
// whatever table is installed then stays in place.
void assign_timezone_abbreviations(const char *, void *extra)
{
    if (extra == nullptr)
        return;
    InstallTimeZoneAbbrevs(static_cast<TimeZoneAbbrevTable *>(extra));
}

// Supplies the real default that the null boot value leaves open. This is the point where the
// check routine first gets a name and loads a table, so it has to run after the registry is set
// up.
void qx_timezone_abbrev_initialize()
{
    SetConfigOption("timezone_abbreviations", "Default", QXC_QXMASTER,
                    GUC_SOURCE_DYNAMIC_DEFAULT);
}

const char *show_archive_command()
{
    /* Archiving needs both the switch and WAL that carries enough to archive. */
    if (XLogArchiveMode && wal_level != 0)
        return XLogArchiveCommand;
    return "(disabled)";
}

void assign_tcp_keepalives_idle(int newval, void *)
{
    (void) zq_setkeepalivesidle(newval, MyProcPort);
}

void assign_tcp_keepalives_interval(int newval, void *)
{
    (void) zq_setkeepalivesinterval(newval, MyProcPort);
}

void assign_tcp_keepalives_count(int newval, void *)
{
    (void) zq_setkeepalivescount(newval, MyProcPort);
}

// Asks the connection for the value in effect instead of printing the variable. The result lives
// in a static buffer that the next call overwrites, so a caller that wants to keep it must copy
// it. Sixteen bytes hold any 32-bit int, which needs at most 11 characters and the terminator.
const char *show_tcp_keepalives_idle()
{
    static char nbuf[16];
    snprintf(nbuf, sizeof(nbuf), "%d", zq_getkeepalivesidle(MyProcPort));
    return nbuf;
}

const char *show_tcp_keepalives_interval()
{
    static char nbuf[16];
    snprintf(nbuf, sizeof(nbuf), "%d", zq_getkeepalivesinterval(MyProcPort));
    return nbuf;
}

const char *show_tcp_keepalives_count()
{
    static char nbuf[16];
    snprintf(nbuf, sizeof(nbuf), "%d", zq_getkeepalivescount(MyProcPort));
    return nbuf;
}

// Tests the same sum that assign_maxconnections stores, with the current worker count. For 100
// connections and 3 workers that is 100 + 3 + 1 = 104 backends. The check and assign formulas must
// stay alike, or the limit would be tested against a different number than the one used.
bool check_maxconnections(int *newval, void **, GucSource)
{
    return *newval + autovacuum_max_workers + 1 <= MAX_BACKENDS;
}

void assign_maxconnections(int newval, void *)
{
    MaxBackends = newval + autovacuum_max_workers + 1;
}

bool check_autovacuum_max_workers(int *newval, void **, GucSource)
{
    return MaxConnections + *newval + 1 <= MAX_BACKENDS;
}

// Mirrors assign_maxconnections with the roles swapped: here the worker count is new and
// MaxConnections is the current value. Whichever parameter is assigned last leaves a total that
// reflects both.
void assign_autovacuum_max_workers(int newval, void *)
{
    MaxBackends = MaxConnections + newval + 1;
}

bool check_effective_io_concurrency(int *, void **, GucSource)
{
    /* No prefetching of disk blocks in this build. */
    return true;
}

void assign_effective_io_concurrency(int, void *)
{
}

// Derives both file names from the directory. Each allocation is the directory length plus the
// fixed suffix and its terminator: "/qxstat.tmp" has 11 characters, hence 12, and "/qxstat.stat"
// has 12, hence 13. Both new strings are complete before the old ones are freed.
void assign_qxstat_temp_directory(const char *newval, void *)
{
    char *tname = static_cast<char *>(guc_malloc(ERROR, strlen(newval) + 12)); /* /qxstat.tmp */
    char *fname = static_cast<char *>(guc_malloc(ERROR, strlen(newval) + 13)); /* /qxstat.stat */
    sprintf(tname, "%s/qxstat.tmp", newval);
    sprintf(fname, "%s/qxstat.stat", newval);

    free(qxstat_stat_tmpname);
    qxstat_stat_tmpname = tname;
    free(qxstat_stat_filename);
    qxstat_stat_filename = fname;
}

bool check_application_name(char **newval, void **, GucSource)
{
    /* Only printable ASCII: the name goes into logs and other sessions' views. */
    for (char *p = *newval; *p; p++) {
        if (*p < 32 || *p > 126)
            *p = '?';
    }
    return true;
}

void assign_application_name(const char *newval, void *)
{
    qxstat_report_appname(newval);
}

const char *show_unix_socket_permissions()
{
    static char buf[8];
    // File modes are read in octal, so the value is printed that way with at least four digits:
    // decimal 448 appears as 0700. The static buffer is reused by the next call.
    snprintf(buf, sizeof(buf), "%04o", Unix_socket_permissions);
    return buf;
}

const char *show_log_file_mode()
{
    static char buf[8];
    snprintf(buf, sizeof(buf), "%04o", Log_file_mode);
    return buf;
}
