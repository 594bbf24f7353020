/*
 * The catalogue of built-in parameters: group names, the option tables of
 * the enumerations, and the five tables (one per type) from which the
 * registry is built. Each parameter is described by exactly one row here.
 *
 * The variables below belong to the subsystems that read them; they are
 * defined here until those subsystems exist. When a subsystem defines its
 * own variable, the definition here is deleted (the linker reports any
 * variable defined twice).
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/guc_tables.h"

#include <cfloat>

const char *const config_group_names[] = {
    "Ungrouped",
    "File Locations",
    "Connections and Authentication",
    "Connections and Authentication / Connection Settings",
    "Connections and Authentication / Security and Authentication",
    "Resource Usage",
    "Resource Usage / Memory",
    "Resource Usage / Disk",
    "Resource Usage / Kernel Resources",
    "Resource Usage / Cost-Based Vacuum Delay",
    "Resource Usage / Background Writer",
    "Resource Usage / Asynchronous Behavior",
    "Write-Ahead Log",
    "Write-Ahead Log / Settings",
    "Write-Ahead Log / Checkpoints",
    "Write-Ahead Log / Archiving",
    "Replication",
    "Replication / Sending Servers",
    "Replication / Master Server",
    "Replication / Standby Servers",
    "Query Tuning",
    "Query Tuning / Planner Method Configuration",
    "Query Tuning / Planner Cost Constants",
    "Query Tuning / Genetic Query Optimizer",
    "Query Tuning / Other Planner Options",
    "Reporting and Logging",
    "Reporting and Logging / Where to Log",
    "Reporting and Logging / When to Log",
    "Reporting and Logging / What to Log",
    "Statistics",
    "Statistics / Monitoring",
    "Statistics / Query and Index Statistics Collector",
    "Autovacuum",
    "Client Connection Defaults",
    "Client Connection Defaults / Statement Behavior",
    "Client Connection Defaults / Locale and Formatting",
    "Client Connection Defaults / Other Defaults",
    "Lock Management",
    "Version and Platform Compatibility",
    "Version and Platform Compatibility / Previous Corvex Versions",
    "Version and Platform Compatibility / Other Platforms and Clients",
    "Error Handling",
    "Preset Options",
    "Customized Options",
    "Developer Options",
    nullptr,
};
static_assert(lengthof(config_group_names) == DEVELOPER_OPTIONS + 2);

/* ---- variables bound to parameters (see the file header) ---- */

/* boolean */
bool enable_seqscan, enable_indexscan, enable_indexonlyscan, enable_bitmapscan, enable_tidscan,
    enable_sort, enable_hashagg, enable_material, enable_nestloop, enable_mergejoin, enable_hashjoin,
    enable_geqo;
bool session_auth_is_superuser, enable_bonjour, EnableSSL, enableFsync, zero_damaged_pages,
    fullPageWrites, log_checkpoints, Log_connections, Log_disconnections,
    restart_after_crash, log_duration;
bool Debug_print_parse, Debug_print_rewritten, Debug_print_plan, Debug_pretty_print;
bool log_parser_stats, log_planner_stats, log_executor_stats, log_statement_stats;
bool qxstat_track_activities, qxstat_track_counts, track_io_timing, update_process_title,
    autovacuum_start_daemon, Trace_notify, log_lock_waits, log_hostname;
bool SQL_inheritance, Password_encryption, Transform_null_equals, Db_user_namespace,
    phony_autocommit;
bool DefaultXactReadOnly, XactReadOnly, DefaultXactDeferrable, XactDeferrable;
bool check_function_bodies, Array_nulls, default_with_oids, Logging_collector,
    Log_truncate_on_rotation, trace_sort, integer_datetimes, qx_krb_caseins_users;
bool escape_string_warning, standard_conforming_strings, synchronize_seqscans, XLogArchiveMode,
    EnableHotStandby, hot_standby_feedback, allowSystemTableMods, IgnoreSystemIndexes,
    lo_compat_privileges, quote_all_identifiers;

/* integer */
int XLogArchiveTimeout, PostAuthpause, default_statistics_target, from_collapse_limit,
    join_collapse_limit, geqo_threshold, Geqo_effort, Geqo_pool_size, Geqo_generations;
int DeadlockTimeout, max_standby_archive_delay, max_standby_streaming_delay,
    wal_receiver_status_interval;
int MaxConnections, MaxBackends, ReservedBackends, NBuffers, num_temp_buffers, PostPortNumber,
    Unix_socket_permissions, Log_file_mode;
int work_mem, maintenance_work_mem, temp_file_limit;
int VacuumCostPageHit, VacuumCostPageMiss, VacuumCostPageDirty, VacuumCostLimit, VacuumCostDelay,
    autovacuum_vac_cost_delay, autovacuum_vac_cost_limit;
int max_files_per_process, max_prepared_xacts, StatementTimeout, vacuum_freeze_min_age,
    vacuum_freeze_table_age, vacuum_defer_cleanup_age, max_locks_per_xact,
    max_predicate_locks_per_xact;
int AuthenticationTimeout, PreAuthpause, wal_keep_segments, CheckPointSegments, CheckPointTimeout,
    CheckPointWarning, WalWriterDelay, max_wal_senders, replication_timeout;
int CommitDelay, CommitSiblings, extra_float_digits, log_min_duration_statement,
    Log_autovacuum_min_duration, BgWriterDelay, bgwriter_lru_maxpages, effective_io_concurrency,
    Log_RotationAge, Log_RotationSize;
int max_function_args, max_index_keys, max_identifier_length, block_size, segment_size,
    wal_block_size, wal_segment_size, server_version_num;
int autovacuum_naptime, autovacuum_vac_thresh, autovacuum_anl_thresh, autovacuum_freeze_max_age,
    autovacuum_max_workers;
int tcp_keepalives_idle, tcp_keepalives_interval, tcp_keepalives_count, ssl_renegotiation_limit,
    GinFuzzySearchLimit, effective_cache_size, log_temp_files, qxstat_track_activity_query_size;

/* wal_buffers: its check routine keeps -1 while the variable is still -1 at start. */
int XLOGbuffers = -1;

/* real */
double seq_page_cost, random_page_cost, cpu_tuple_cost, cpu_index_tuple_cost, cpu_operator_cost,
    cursor_tuple_fraction, Geqo_selection_bias, Geqo_seed, bgwriter_lru_multiplier,
    phony_random_seed, autovacuum_vac_scale, autovacuum_anl_scale, CheckPointCompletionTarget;

/* string */
char *XLogArchiveCommand, *client_encoding_string, *Log_line_prefix, *log_timezone_string,
    *datestyle_string, *default_tablespace, *temp_tablespaces, *Dynamic_library_path;
char *qx_krb_server_keyfile, *qx_krb_srvnam, *bonjour_name;
char *locale_collate, *locale_ctype, *locale_messages, *locale_monetary, *locale_numeric,
    *locale_time;
char *shared_preload_libraries_string, *local_preload_libraries_string, *namespace_search_path,
    *server_encoding_string, *server_version_string, *role_string, *session_authorization_string;
char *log_destination_string, *Log_directory, *Log_filename, *syslog_ident_str, *event_source;
char *timezone_string, *timezone_abbreviations_string, *XactIsoLevel_string;
char *Unix_socket_group, *UnixSocketDir, *ListenAddresses;
char *data_directory, *ConfigFileName, *HbaFileName, *IdentFileName, *external_pid_file;
char *ssl_cert_file, *ssl_key_file, *ssl_ca_file, *ssl_crl_file, *SSLCipherSuites;
char *qxstat_temp_directory, *SyncRepStandbyNames, *TSCurrentConfig, *application_name;

/* enumeration */
int backslash_quote, bytea_output, constraint_exclusion, DefaultXactIsoLevel, IntervalStyle,
    log_statement, SessionReplicationRole, synchronous_commit, qxstat_track_functions, wal_level, sync_method,
    xmlbinary, xmloption;

/*
 * Read by error reports, which may happen before the registry exists: these
 * start at their boot values, like log_min_messages and client_min_messages.
 * String parameters are null until then.
 */
int Log_error_verbosity = 1;       /* default */
int log_min_error_statement = ERROR;
int syslog_facility = 128;         /* local0 */

/* ---- option tables of the enumerations ---- */

static const GucEnumChoice backslash_quote_options[] = {
    {"safe_encoding", 2, false}, {"on", 1, false}, {"off", 0, false},
    {"true", 1, true}, {"false", 0, true}, {"yes", 1, true}, {"no", 0, true},
    {"1", 1, true}, {"0", 0, true}, {nullptr, 0, false},
};

static const GucEnumChoice bytea_output_options[] = {
    {"escape", 0, false}, {"hex", 1, false}, {nullptr, 0, false},
};

/* "debug" comes first so that debug2 is shown as "debug". */
static const GucEnumChoice client_message_level_options[] = {
    {"debug", DEBUG2, true}, {"debug5", DEBUG5, false}, {"debug4", DEBUG4, false},
    {"debug3", DEBUG3, false}, {"debug2", DEBUG2, false}, {"debug1", DEBUG1, false},
    {"log", LOG, false}, {"info", INFO, true}, {"notice", NOTICE, false},
    {"warning", WARNING, false}, {"error", ERROR, false}, {"fatal", FATAL, true},
    {"panic", PANIC, true}, {nullptr, 0, false},
};

static const GucEnumChoice server_message_level_options[] = {
    {"debug", DEBUG2, true}, {"debug5", DEBUG5, false}, {"debug4", DEBUG4, false},
    {"debug3", DEBUG3, false}, {"debug2", DEBUG2, false}, {"debug1", DEBUG1, false},
    {"info", INFO, false}, {"notice", NOTICE, false}, {"warning", WARNING, false},
    {"error", ERROR, false}, {"log", LOG, false}, {"fatal", FATAL, false},
    {"panic", PANIC, false}, {nullptr, 0, false},
};

static const GucEnumChoice constraint_exclusion_options[] = {
    {"partition", 2, false}, {"on", 1, false}, {"off", 0, false},
    {"true", 1, true}, {"false", 0, true}, {"yes", 1, true}, {"no", 0, true},
    {"1", 1, true}, {"0", 0, true}, {nullptr, 0, false},
};

static const GucEnumChoice isolation_level_options[] = {
    {"serializable", 3, false}, {"repeatable read", 2, false}, {"read committed", 1, false},
    {"read uncommitted", 0, false}, {nullptr, 0, false},
};

static const GucEnumChoice intervalstyle_options[] = {
    {"corvex", 0, false}, {"corvex_verbose", 1, false}, {"sql_standard", 2, false},
    {"iso_8601", 3, false}, {nullptr, 0, false},
};

static const GucEnumChoice log_error_verbosity_options[] = {
    {"terse", 0, false}, {"default", 1, false}, {"verbose", 2, false}, {nullptr, 0, false},
};

static const GucEnumChoice log_statement_options[] = {
    {"none", 0, false}, {"ddl", 1, false}, {"mod", 2, false}, {"all", 3, false},
    {nullptr, 0, false},
};

/* The operating system's facility codes: local0 is 16 * 8. */
static const GucEnumChoice syslog_facility_options[] = {
    {"local0", 128, false}, {"local1", 136, false}, {"local2", 144, false},
    {"local3", 152, false}, {"local4", 160, false}, {"local5", 168, false},
    {"local6", 176, false}, {"local7", 184, false}, {nullptr, 0, false},
};

static const GucEnumChoice session_replication_role_options[] = {
    {"origin", 0, false}, {"replica", 1, false}, {"local", 2, false}, {nullptr, 0, false},
};

static const GucEnumChoice synchronous_commit_options[] = {
    {"local", 1, false}, {"remote_write", 2, false}, {"on", 3, false}, {"off", 0, false},
    {"true", 3, true}, {"false", 0, true}, {"yes", 3, true}, {"no", 0, true},
    {"1", 3, true}, {"0", 0, true}, {nullptr, 0, false},
};

static const GucEnumChoice track_function_options[] = {
    {"none", 0, false}, {"pl", 1, false}, {"all", 2, false}, {nullptr, 0, false},
};

static const GucEnumChoice wal_level_options[] = {
    {"minimal", 0, false}, {"archive", 1, false}, {"hot_standby", 2, false}, {nullptr, 0, false},
};

/* Code 3 is not offered by this build. */
static const GucEnumChoice sync_method_options[] = {
    {"fsync", 0, false}, {"fdatasync", 1, false}, {"open_sync", 2, false},
    {"open_datasync", 4, false}, {nullptr, 0, false},
};

static const GucEnumChoice xmlbinary_options[] = {
    {"base64", 0, false}, {"hex", 1, false}, {nullptr, 0, false},
};

static const GucEnumChoice xmloption_options[] = {
    {"content", 1, false}, {"document", 0, false}, {nullptr, 0, false},
};

/* ---- row builders ---- */

namespace {

/* Flag letters of the catalogue. */
constexpr int L = GUC_FLAG_LIST;
constexpr int Q = GUC_FLAG_QUOTE_ITEMS;
constexpr int H = GUC_FLAG_HIDDEN;
constexpr int N = GUC_FLAG_NO_RESET_ALL;
constexpr int R = GUC_FLAG_REPORT;
constexpr int S = GUC_FLAG_NOT_IN_SAMPLE;
constexpr int F = GUC_FLAG_NOT_IN_FILE;
constexpr int U = GUC_FLAG_SUPERUSER_ONLY;
constexpr int I = GUC_FLAG_IS_NAME;
constexpr int X = GUC_FLAG_NOT_WHILE_RESTRICTED;

/* Units. */
constexpr int KB = GUC_UNIT_KILOBYTES;
constexpr int BLK = GUC_UNIT_BLOCKS;
constexpr int WALBLK = GUC_UNIT_WAL_BLOCKS;
constexpr int MS = GUC_UNIT_MILLISECONDS;
constexpr int SEC = GUC_UNIT_SECONDS;
constexpr int MIN = GUC_UNIT_MINUTES;

constexpr int INTMAX = 2147483647;
/* The largest number of backends the shared structures are sized for. */
constexpr int MAX_BACKENDS = 8388607;

constexpr GucVariable G(const char *name, GucContext context, config_group group,
                        const char *short_desc, const char *long_desc, int flags)
{
    GucVariable g{};
    g.name = name;
    g.context = context;
    g.group = group;
    g.short_desc = short_desc;
    g.long_desc = long_desc;
    g.flags = flags;
    return g;
}

constexpr GucBoolVariable B(GucVariable gen, bool *variable, bool boot_val,
                            GucBoolCheckHook check = nullptr, GucBoolAssignHook assign = nullptr,
                            GucShowHook show = nullptr)
{
    GucBoolVariable r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

constexpr GucIntVariable I4(GucVariable gen, int *variable, int boot_val, int min, int max,
                            GucIntCheckHook check = nullptr, GucIntAssignHook assign = nullptr,
                            GucShowHook show = nullptr)
{
    GucIntVariable r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.min = min;
    r.max = max;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

constexpr GucRealVariable R8(GucVariable gen, double *variable, double boot_val, double min,
                             double max, GucRealCheckHook check = nullptr,
                             GucRealAssignHook assign = nullptr, GucShowHook show = nullptr)
{
    GucRealVariable r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.min = min;
    r.max = max;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

constexpr GucStringVariable STR(GucVariable gen, char **variable, const char *boot_val,
                                GucStringCheckHook check = nullptr,
                                GucStringAssignHook assign = nullptr, GucShowHook show = nullptr)
{
    GucStringVariable r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

constexpr GucEnumVariable E(GucVariable gen, int *variable, int boot_val,
                            const GucEnumChoice *options, GucEnumCheckHook check = nullptr,
                            GucEnumAssignHook assign = nullptr, GucShowHook show = nullptr)
{
    GucEnumVariable r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.options = options;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

constexpr GucVariable END = G(nullptr, QXC_INTERNAL, UNGROUPED, nullptr, nullptr, 0);

constexpr const char *LEVELS_DESC =
    "Each level includes all the levels that follow it. The later the level, the fewer messages "
    "are sent.";
constexpr const char *OCTAL_MODE_DESC =
    "The parameter value is expected to be a numeric mode specification in the form accepted by "
    "the chmod and umask system calls. (To use the customary octal format the number must start "
    "with a 0 (zero).)";

} // namespace

/* ---- boolean parameters ---- */

constinit GucBoolVariable ConfigureNamesBool[] = {
    B(G("enable_seqscan", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of sequential-scan plans.", nullptr, 0),
      &enable_seqscan, true),
    B(G("enable_indexscan", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of index-scan plans.", nullptr, 0),
      &enable_indexscan, true),
    B(G("enable_indexonlyscan", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of index-only-scan plans.", nullptr, 0),
      &enable_indexonlyscan, true),
    B(G("enable_bitmapscan", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of bitmap-scan plans.", nullptr, 0),
      &enable_bitmapscan, true),
    B(G("enable_tidscan", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of TID scan plans.", nullptr, 0),
      &enable_tidscan, true),
    B(G("enable_sort", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of explicit sort steps.", nullptr, 0),
      &enable_sort, true),
    B(G("enable_hashagg", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of hashed aggregation plans.", nullptr, 0),
      &enable_hashagg, true),
    B(G("enable_material", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of materialization.", nullptr, 0),
      &enable_material, true),
    B(G("enable_nestloop", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of nested-loop join plans.", nullptr, 0),
      &enable_nestloop, true),
    B(G("enable_mergejoin", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of merge join plans.", nullptr, 0),
      &enable_mergejoin, true),
    B(G("enable_hashjoin", QXC_USER, QUERY_TUNING_METHOD,
        "Enables the planner's use of hash join plans.", nullptr, 0),
      &enable_hashjoin, true),
    B(G("geqo", QXC_USER, QUERY_TUNING_GEQO, "Enables genetic query optimization.",
        "This algorithm attempts to do planning without exhaustive searching.", 0),
      &enable_geqo, true),
    B(G("is_superuser", QXC_INTERNAL, UNGROUPED,
        "Shows whether the current user is a superuser.", nullptr, H | N | R | S | F),
      &session_auth_is_superuser, false),
    B(G("bonjour", QXC_QXMASTER, CONN_AUTH_SETTINGS,
        "Enables advertising the server via Bonjour.", nullptr, 0),
      &enable_bonjour, false, check_bonjour),
    B(G("ssl", QXC_QXMASTER, CONN_AUTH_SECURITY, "Enables SSL connections.", nullptr, 0),
      &EnableSSL, false, check_ssl),
    B(G("fsync", QXC_SIGHUP, WAL_SETTINGS, "Forces synchronization of updates to disk.",
        "The server will use the fsync() system call in several places to make sure that updates "
        "are physically written to disk. This insures that a database cluster will recover to a "
        "consistent state after an operating system or hardware crash.",
        0),
      &enableFsync, true),
    B(G("zero_damaged_pages", QXC_SUPERUSER, DEVELOPER_OPTIONS,
        "Continues processing past damaged page headers.",
        "Detection of a damaged page header normally causes Corvex to report an error, aborting "
        "the current transaction. Setting zero_damaged_pages to true causes the system to instead "
        "report a warning, zero out the damaged page, and continue processing. This behavior will "
        "destroy data, namely all the rows on the damaged page.",
        S),
      &zero_damaged_pages, false),
    B(G("full_page_writes", QXC_SIGHUP, WAL_SETTINGS,
        "Writes full pages to WAL when first modified after a checkpoint.",
        "A page write in process during an operating system crash might be only partially written "
        "to disk.  During recovery, the row changes stored in WAL are not enough to recover.  This "
        "option writes pages when first modified after a checkpoint to WAL so full recovery is "
        "possible.",
        0),
      &fullPageWrites, true),
    B(G("log_checkpoints", QXC_SIGHUP, LOGGING_WHAT, "Logs each checkpoint.", nullptr, 0),
      &log_checkpoints, false),
    B(G("log_connections", QXC_BACKEND, LOGGING_WHAT, "Logs each successful connection.",
        nullptr, 0),
      &Log_connections, false),
    B(G("log_disconnections", QXC_BACKEND, LOGGING_WHAT,
        "Logs end of a session, including duration.", nullptr, 0),
      &Log_disconnections, false),
    B(G("debug_assertions", QXC_USER, DEVELOPER_OPTIONS, "Turns on various assertion checks.",
        "This is a debugging aid.", S),
      &assert_enabled, assert_checking_build, check_debug_assertions),
    B(G("exit_on_error", QXC_USER, ERROR_HANDLING_OPTIONS, "Terminate session on any error.",
        nullptr, 0),
      &ExitOnAnyError, false),
    B(G("restart_after_crash", QXC_SIGHUP, ERROR_HANDLING_OPTIONS,
        "Reinitialize server after backend crash.", nullptr, 0),
      &restart_after_crash, true),
    B(G("log_duration", QXC_SUPERUSER, LOGGING_WHAT,
        "Logs the duration of each completed SQL statement.", nullptr, 0),
      &log_duration, false),
    B(G("debug_print_parse", QXC_USER, LOGGING_WHAT, "Logs each query's parse tree.", nullptr, 0),
      &Debug_print_parse, false),
    B(G("debug_print_rewritten", QXC_USER, LOGGING_WHAT, "Logs each query's rewritten parse tree.",
        nullptr, 0),
      &Debug_print_rewritten, false),
    B(G("debug_print_plan", QXC_USER, LOGGING_WHAT, "Logs each query's execution plan.", nullptr,
        0),
      &Debug_print_plan, false),
    B(G("debug_pretty_print", QXC_USER, LOGGING_WHAT, "Indents parse and plan tree displays.",
        nullptr, 0),
      &Debug_pretty_print, true),
    B(G("log_parser_stats", QXC_SUPERUSER, STATS_MONITORING,
        "Writes parser performance statistics to the server log.", nullptr, 0),
      &log_parser_stats, false, check_stage_log_stats),
    B(G("log_planner_stats", QXC_SUPERUSER, STATS_MONITORING,
        "Writes planner performance statistics to the server log.", nullptr, 0),
      &log_planner_stats, false, check_stage_log_stats),
    B(G("log_executor_stats", QXC_SUPERUSER, STATS_MONITORING,
        "Writes executor performance statistics to the server log.", nullptr, 0),
      &log_executor_stats, false, check_stage_log_stats),
    B(G("log_statement_stats", QXC_SUPERUSER, STATS_MONITORING,
        "Writes cumulative performance statistics to the server log.", nullptr, 0),
      &log_statement_stats, false, check_log_stats),
    B(G("track_activities", QXC_SUPERUSER, STATS_COLLECTOR,
        "Collects information about executing commands.",
        "Enables the collection of information on the currently executing command of each "
        "session, along with the time at which that command began execution.",
        0),
      &qxstat_track_activities, true),
    B(G("track_counts", QXC_SUPERUSER, STATS_COLLECTOR,
        "Collects statistics on database activity.", nullptr, 0),
      &qxstat_track_counts, true),
    B(G("track_io_timing", QXC_SUPERUSER, STATS_COLLECTOR,
        "Collects timing statistics for database I/O activity.", nullptr, 0),
      &track_io_timing, false),
    B(G("update_process_title", QXC_SUPERUSER, STATS_COLLECTOR,
        "Updates the process title to show the active SQL command.",
        "Enables updating of the process title every time a new SQL command is received by the "
        "server.",
        0),
      &update_process_title, true),
    B(G("autovacuum", QXC_SIGHUP, AUTOVACUUM, "Starts the autovacuum subprocess.", nullptr, 0),
      &autovacuum_start_daemon, true),
    B(G("trace_notify", QXC_USER, DEVELOPER_OPTIONS,
        "Generates debugging output for LISTEN and NOTIFY.", nullptr, S),
      &Trace_notify, false),
    B(G("log_lock_waits", QXC_SUPERUSER, LOGGING_WHAT, "Logs long lock waits.", nullptr, 0),
      &log_lock_waits, false),
    B(G("log_hostname", QXC_SIGHUP, LOGGING_WHAT, "Logs the host name in the connection logs.",
        "By default, connection logs only show the IP address of the connecting host. If you want "
        "them to show the host name you can turn this on, but depending on your host name "
        "resolution setup it might impose a non-negligible performance penalty.",
        0),
      &log_hostname, false),
    B(G("sql_inheritance", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Causes subtables to be included by default in various commands.", nullptr, 0),
      &SQL_inheritance, true),
    B(G("password_encryption", QXC_USER, CONN_AUTH_SECURITY, "Encrypt passwords.",
        "When a password is specified in CREATE USER or ALTER USER without writing either "
        "ENCRYPTED or UNENCRYPTED, this parameter determines whether the password is to be "
        "encrypted.",
        0),
      &Password_encryption, true),
    B(G("transform_null_equals", QXC_USER, COMPAT_OPTIONS_CLIENT,
        "Treats \"expr=NULL\" as \"expr IS NULL\".",
        "When turned on, expressions of the form expr = NULL (or NULL = expr) are treated as expr "
        "IS NULL, that is, they return true if expr evaluates to the null value, and false "
        "otherwise. The correct behavior of expr = NULL is to always return null (unknown).",
        0),
      &Transform_null_equals, false),
    B(G("db_user_namespace", QXC_SIGHUP, CONN_AUTH_SECURITY,
        "Enables per-database user names.", nullptr, 0),
      &Db_user_namespace, false),
    B(G("autocommit", QXC_USER, CLIENT_CONN_STATEMENT, "This parameter doesn't do anything.",
        "It's just here so that we won't choke on SET AUTOCOMMIT TO ON from 7.3-vintage clients.",
        H | S),
      &phony_autocommit, true, check_phony_autocommit),
    B(G("default_transaction_read_only", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets the default read-only status of new transactions.", nullptr, 0),
      &DefaultXactReadOnly, false),
    B(G("transaction_read_only", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets the current transaction's read-only status.", nullptr, N | S | F),
      &XactReadOnly, false, check_transaction_read_only),
    B(G("default_transaction_deferrable", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets the default deferrable status of new transactions.", nullptr, 0),
      &DefaultXactDeferrable, false),
    B(G("transaction_deferrable", QXC_USER, CLIENT_CONN_STATEMENT,
        "Whether to defer a read-only serializable transaction until it can be executed with no "
        "possible serialization failures.",
        nullptr, N | S | F),
      &XactDeferrable, false, check_transaction_deferrable),
    B(G("check_function_bodies", QXC_USER, CLIENT_CONN_STATEMENT,
        "Check function bodies during CREATE FUNCTION.", nullptr, 0),
      &check_function_bodies, true),
    B(G("array_nulls", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Enable input of NULL elements in arrays.",
        "When turned on, unquoted NULL in an array input value means a null value; otherwise it "
        "is taken literally.",
        0),
      &Array_nulls, true),
    B(G("default_with_oids", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Create new tables with OIDs by default.", nullptr, 0),
      &default_with_oids, false),
    B(G("logging_collector", QXC_QXMASTER, LOGGING_WHERE,
        "Start a subprocess to capture stderr output and/or csvlogs into log files.", nullptr, 0),
      &Logging_collector, false),
    B(G("log_truncate_on_rotation", QXC_SIGHUP, LOGGING_WHERE,
        "Truncate existing log files of same name during log rotation.", nullptr, 0),
      &Log_truncate_on_rotation, false),
    B(G("trace_sort", QXC_USER, DEVELOPER_OPTIONS, "Emit information about resource usage in sorting.",
        nullptr, S),
      &trace_sort, false),
    B(G("integer_datetimes", QXC_INTERNAL, PRESET_OPTIONS, "Datetimes are integer based.",
        nullptr, R | S | F),
      &integer_datetimes, true),
    B(G("krb_caseins_users", QXC_SIGHUP, CONN_AUTH_SECURITY,
        "Sets whether Kerberos and GSSAPI user names should be treated as case-insensitive.",
        nullptr, 0),
      &qx_krb_caseins_users, false),
    B(G("escape_string_warning", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Warn about backslash escapes in ordinary string literals.", nullptr, 0),
      &escape_string_warning, true),
    B(G("standard_conforming_strings", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Causes '...' strings to treat backslashes literally.", nullptr, R),
      &standard_conforming_strings, true),
    B(G("synchronize_seqscans", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Enable synchronized sequential scans.", nullptr, 0),
      &synchronize_seqscans, true),
    B(G("archive_mode", QXC_QXMASTER, WAL_ARCHIVING,
        "Allows archiving of WAL files using archive_command.", nullptr, 0),
      &XLogArchiveMode, false),
    B(G("hot_standby", QXC_QXMASTER, REPLICATION_STANDBY,
        "Allows connections and queries during recovery.", nullptr, 0),
      &EnableHotStandby, false),
    B(G("hot_standby_feedback", QXC_SIGHUP, REPLICATION_STANDBY,
        "Allows feedback from a hot standby to the primary that will avoid query conflicts.",
        nullptr, 0),
      &hot_standby_feedback, false),
    B(G("allow_system_table_mods", QXC_QXMASTER, DEVELOPER_OPTIONS,
        "Allows modifications of the structure of system tables.", nullptr, S),
      &allowSystemTableMods, false),
    B(G("ignore_system_indexes", QXC_BACKEND, DEVELOPER_OPTIONS,
        "Disables reading from system indexes.",
        "It does not prevent updating the indexes, so it is safe to use.  The worst consequence "
        "is slowness.",
        S),
      &IgnoreSystemIndexes, false),
    B(G("lo_compat_privileges", QXC_SUPERUSER, COMPAT_OPTIONS_PREVIOUS,
        "Enables backward compatibility mode for privilege checks on large objects.",
        "Skips privilege checks when reading or modifying large objects, for compatibility with "
        "Corvex releases prior to 9.0.",
        0),
      &lo_compat_privileges, false),
    B(G("quote_all_identifiers", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "When generating SQL fragments, quote all identifiers.", nullptr, 0),
      &quote_all_identifiers, false),
    B(END, nullptr, false),
};

/* ---- integer parameters ---- */

constinit GucIntVariable ConfigureNamesInt[] = {
    I4(G("archive_timeout", QXC_SIGHUP, WAL_ARCHIVING,
         "Forces a switch to the next xlog file if a new file has not been started within N "
         "seconds.",
         nullptr, SEC),
       &XLogArchiveTimeout, 0, 0, INTMAX),
    I4(G("post_authpause", QXC_BACKEND, DEVELOPER_OPTIONS,
         "Waits N seconds on connection startup after authentication.",
         "This allows attaching a debugger to the process.", S | SEC),
       &PostAuthpause, 0, 0, INTMAX),
    I4(G("default_statistics_target", QXC_USER, QUERY_TUNING_OTHER,
         "Sets the default statistics target.",
         "This applies to table columns that have not had a column-specific target set via ALTER "
         "TABLE SET STATISTICS.",
         0),
       &default_statistics_target, 100, 1, 10000),
    I4(G("from_collapse_limit", QXC_USER, QUERY_TUNING_OTHER,
         "Sets the FROM-list size beyond which subqueries are not collapsed.",
         "The planner will merge subqueries into upper queries if the resulting FROM list would "
         "have no more than this many items.",
         0),
       &from_collapse_limit, 8, 1, INTMAX),
    I4(G("join_collapse_limit", QXC_USER, QUERY_TUNING_OTHER,
         "Sets the FROM-list size beyond which JOIN constructs are not flattened.",
         "The planner will flatten explicit JOIN constructs into lists of FROM items whenever a "
         "list of no more than this many items would result.",
         0),
       &join_collapse_limit, 8, 1, INTMAX),
    I4(G("geqo_threshold", QXC_USER, QUERY_TUNING_GEQO,
         "Sets the threshold of FROM items beyond which GEQO is used.", nullptr, 0),
       &geqo_threshold, 12, 2, INTMAX),
    I4(G("geqo_effort", QXC_USER, QUERY_TUNING_GEQO,
         "GEQO: effort is used to set the default for other GEQO parameters.", nullptr, 0),
       &Geqo_effort, 5, 1, 10),
    I4(G("geqo_pool_size", QXC_USER, QUERY_TUNING_GEQO,
         "GEQO: number of individuals in the population.", "Zero selects a suitable default value.",
         0),
       &Geqo_pool_size, 0, 0, INTMAX),
    I4(G("geqo_generations", QXC_USER, QUERY_TUNING_GEQO,
         "GEQO: number of iterations of the algorithm.", "Zero selects a suitable default value.",
         0),
       &Geqo_generations, 0, 0, INTMAX),
    I4(G("deadlock_timeout", QXC_SUPERUSER, LOCK_MANAGEMENT,
         "Sets the time to wait on a lock before checking for deadlock.", nullptr, MS),
       &DeadlockTimeout, 1000, 1, INTMAX),
    I4(G("max_standby_archive_delay", QXC_SIGHUP, REPLICATION_STANDBY,
         "Sets the maximum delay before canceling queries when a hot standby server is processing "
         "archived WAL data.",
         nullptr, MS),
       &max_standby_archive_delay, 30000, -1, INTMAX),
    I4(G("max_standby_streaming_delay", QXC_SIGHUP, REPLICATION_STANDBY,
         "Sets the maximum delay before canceling queries when a hot standby server is processing "
         "streamed WAL data.",
         nullptr, MS),
       &max_standby_streaming_delay, 30000, -1, INTMAX),
    I4(G("wal_receiver_status_interval", QXC_SIGHUP, REPLICATION_STANDBY,
         "Sets the maximum interval between WAL receiver status reports to the primary.", nullptr,
         SEC),
       &wal_receiver_status_interval, 10, 0, INTMAX / 1000),
    I4(G("max_connections", QXC_QXMASTER, CONN_AUTH_SETTINGS,
         "Sets the maximum number of concurrent connections.", nullptr, 0),
       &MaxConnections, 100, 1, MAX_BACKENDS, check_maxconnections, assign_maxconnections),
    I4(G("superuser_reserved_connections", QXC_QXMASTER, CONN_AUTH_SETTINGS,
         "Sets the number of connection slots reserved for superusers.", nullptr, 0),
       &ReservedBackends, 3, 0, MAX_BACKENDS),
    I4(G("shared_buffers", QXC_QXMASTER, RESOURCES_MEM,
         "Sets the number of shared memory buffers used by the server.", nullptr, BLK),
       &NBuffers, 1024, 16, INTMAX / 2),
    I4(G("temp_buffers", QXC_USER, RESOURCES_MEM,
         "Sets the maximum number of temporary buffers used by each session.", nullptr, BLK),
       &num_temp_buffers, 1024, 100, INTMAX / 2, check_temp_buffers),
    I4(G("port", QXC_QXMASTER, CONN_AUTH_SETTINGS, "Sets the TCP port the server listens on.",
         nullptr, 0),
       &PostPortNumber, 5432, 1, 65535),
    I4(G("unix_socket_permissions", QXC_QXMASTER, CONN_AUTH_SETTINGS,
         "Sets the access permissions of the Unix-domain socket.",
         "Unix-domain sockets use the usual Unix file system permission set. The parameter value "
         "is expected to be a numeric mode specification in the form accepted by the chmod and "
         "umask system calls. (To use the customary octal format the number must start with a 0 "
         "(zero).)",
         0),
       &Unix_socket_permissions, 0777, 0000, 0777, nullptr, nullptr, show_unix_socket_permissions),
    I4(G("log_file_mode", QXC_SIGHUP, LOGGING_WHERE, "Sets the file permissions for log files.",
         OCTAL_MODE_DESC, 0),
       &Log_file_mode, 0600, 0000, 0777, nullptr, nullptr, show_log_file_mode),
    I4(G("work_mem", QXC_USER, RESOURCES_MEM,
         "Sets the maximum memory to be used for query workspaces.",
         "This much memory can be used by each internal sort operation and hash table before "
         "switching to temporary disk files.",
         KB),
       &work_mem, 1024, 64, INTMAX),
    I4(G("maintenance_work_mem", QXC_USER, RESOURCES_MEM,
         "Sets the maximum memory to be used for maintenance operations.",
         "This includes operations such as VACUUM and CREATE INDEX.", KB),
       &maintenance_work_mem, 16384, 1024, INTMAX),
    I4(G("max_stack_depth", QXC_SUPERUSER, RESOURCES_MEM,
         "Sets the maximum stack depth, in kilobytes.", nullptr, KB),
       &max_stack_depth, 100, 100, INTMAX, check_max_stack_depth, assign_max_stack_depth),
    I4(G("temp_file_limit", QXC_SUPERUSER, RESOURCES_DISK,
         "Limits the total size of all temporary files used by each session.",
         "-1 means no limit.", KB),
       &temp_file_limit, -1, -1, INTMAX),
    I4(G("vacuum_cost_page_hit", QXC_USER, RESOURCES_VACUUM_DELAY,
         "Vacuum cost for a page found in the buffer cache.", nullptr, 0),
       &VacuumCostPageHit, 1, 0, 10000),
    I4(G("vacuum_cost_page_miss", QXC_USER, RESOURCES_VACUUM_DELAY,
         "Vacuum cost for a page not found in the buffer cache.", nullptr, 0),
       &VacuumCostPageMiss, 10, 0, 10000),
    I4(G("vacuum_cost_page_dirty", QXC_USER, RESOURCES_VACUUM_DELAY,
         "Vacuum cost for a page dirtied by vacuum.", nullptr, 0),
       &VacuumCostPageDirty, 20, 0, 10000),
    I4(G("vacuum_cost_limit", QXC_USER, RESOURCES_VACUUM_DELAY,
         "Vacuum cost amount available before napping.", nullptr, 0),
       &VacuumCostLimit, 200, 1, 10000),
    I4(G("vacuum_cost_delay", QXC_USER, RESOURCES_VACUUM_DELAY,
         "Vacuum cost delay in milliseconds.", nullptr, MS),
       &VacuumCostDelay, 0, 0, 100),
    I4(G("autovacuum_vacuum_cost_delay", QXC_SIGHUP, AUTOVACUUM,
         "Vacuum cost delay in milliseconds, for autovacuum.", nullptr, MS),
       &autovacuum_vac_cost_delay, 20, -1, 100),
    I4(G("autovacuum_vacuum_cost_limit", QXC_SIGHUP, AUTOVACUUM,
         "Vacuum cost amount available before napping, for autovacuum.", nullptr, 0),
       &autovacuum_vac_cost_limit, -1, -1, 10000),
    I4(G("max_files_per_process", QXC_QXMASTER, RESOURCES_KERNEL,
         "Sets the maximum number of simultaneously open files for each server process.", nullptr,
         0),
       &max_files_per_process, 1000, 25, INTMAX),
    I4(G("max_prepared_transactions", QXC_QXMASTER, RESOURCES_MEM,
         "Sets the maximum number of simultaneously prepared transactions.", nullptr, 0),
       &max_prepared_xacts, 0, 0, MAX_BACKENDS),
    I4(G("statement_timeout", QXC_USER, CLIENT_CONN_STATEMENT,
         "Sets the maximum allowed duration of any statement.",
         "A value of 0 turns off the timeout.", MS),
       &StatementTimeout, 0, 0, INTMAX),
    I4(G("vacuum_freeze_min_age", QXC_USER, CLIENT_CONN_STATEMENT,
         "Minimum age at which VACUUM should freeze a table row.", nullptr, 0),
       &vacuum_freeze_min_age, 50000000, 0, 1000000000),
    I4(G("vacuum_freeze_table_age", QXC_USER, CLIENT_CONN_STATEMENT,
         "Age at which VACUUM should scan whole table to freeze tuples.", nullptr, 0),
       &vacuum_freeze_table_age, 150000000, 0, 2000000000),
    I4(G("vacuum_defer_cleanup_age", QXC_SIGHUP, REPLICATION_MASTER,
         "Number of transactions by which VACUUM and HOT cleanup should be deferred, if any.",
         nullptr, 0),
       &vacuum_defer_cleanup_age, 0, 0, 1000000),
    I4(G("max_locks_per_transaction", QXC_QXMASTER, LOCK_MANAGEMENT,
         "Sets the maximum number of locks per transaction.",
         "The shared lock table is sized on the assumption that at most "
         "max_locks_per_transaction * max_connections distinct objects will need to be locked at "
         "any one time.",
         0),
       &max_locks_per_xact, 64, 10, INTMAX),
    I4(G("max_pred_locks_per_transaction", QXC_QXMASTER, LOCK_MANAGEMENT,
         "Sets the maximum number of predicate locks per transaction.",
         "The shared predicate lock table is sized on the assumption that at most "
         "max_pred_locks_per_transaction * max_connections distinct objects will need to be "
         "locked at any one time.",
         0),
       &max_predicate_locks_per_xact, 64, 10, INTMAX),
    I4(G("authentication_timeout", QXC_SIGHUP, CONN_AUTH_SECURITY,
         "Sets the maximum allowed time to complete client authentication.", nullptr, SEC),
       &AuthenticationTimeout, 60, 1, 600),
    I4(G("pre_authpause", QXC_SIGHUP, DEVELOPER_OPTIONS,
         "Waits N seconds on connection startup before authentication.",
         "This allows attaching a debugger to the process.", S | SEC),
       &PreAuthpause, 0, 0, 60),
    I4(G("wal_keep_segments", QXC_SIGHUP, REPLICATION_SENDING,
         "Sets the number of WAL files held for standby servers.", nullptr, 0),
       &wal_keep_segments, 0, 0, INTMAX),
    I4(G("checkpoint_segments", QXC_SIGHUP, WAL_CHECKPOINTS,
         "Sets the maximum distance in log segments between automatic WAL checkpoints.", nullptr,
         0),
       &CheckPointSegments, 3, 1, INTMAX),
    I4(G("checkpoint_timeout", QXC_SIGHUP, WAL_CHECKPOINTS,
         "Sets the maximum time between automatic WAL checkpoints.", nullptr, SEC),
       &CheckPointTimeout, 300, 30, 3600),
    I4(G("checkpoint_warning", QXC_SIGHUP, WAL_CHECKPOINTS,
         "Enables warnings if checkpoint segments are filled more frequently than this.",
         "Write a message to the server log if checkpoints caused by the filling of checkpoint "
         "segment files happens more frequently than this number of seconds. Zero turns off the "
         "warning.",
         SEC),
       &CheckPointWarning, 30, 0, INTMAX),
    I4(G("wal_buffers", QXC_QXMASTER, WAL_SETTINGS,
         "Sets the number of disk-page buffers in shared memory for WAL.", nullptr, WALBLK),
       &XLOGbuffers, -1, -1, INTMAX, check_wal_buffers),
    I4(G("wal_writer_delay", QXC_SIGHUP, WAL_SETTINGS,
         "WAL writer sleep time between WAL flushes.", nullptr, MS),
       &WalWriterDelay, 200, 1, 10000),
    I4(G("max_wal_senders", QXC_QXMASTER, REPLICATION_SENDING,
         "Sets the maximum number of simultaneously running WAL sender processes.", nullptr, 0),
       &max_wal_senders, 0, 0, MAX_BACKENDS),
    I4(G("replication_timeout", QXC_SIGHUP, REPLICATION_SENDING,
         "Sets the maximum time to wait for WAL replication.", nullptr, MS),
       &replication_timeout, 60000, 0, INTMAX),
    I4(G("commit_delay", QXC_USER, WAL_SETTINGS,
         "Sets the delay in microseconds between transaction commit and flushing WAL to disk.",
         nullptr, 0),
       &CommitDelay, 0, 0, 100000),
    I4(G("commit_siblings", QXC_USER, WAL_SETTINGS,
         "Sets the minimum concurrent open transactions before performing commit_delay.", nullptr,
         0),
       &CommitSiblings, 5, 0, 1000),
    I4(G("extra_float_digits", QXC_USER, CLIENT_CONN_LOCALE,
         "Sets the number of digits displayed for floating-point values.",
         "This affects real, double precision, and geometric data types. The parameter value is "
         "added to the standard number of digits (FLT_DIG or DBL_DIG as appropriate).",
         0),
       &extra_float_digits, 0, -15, 3),
    I4(G("log_min_duration_statement", QXC_SUPERUSER, LOGGING_WHEN,
         "Sets the minimum execution time above which statements will be logged.",
         "Zero prints all queries. -1 turns this feature off.", MS),
       &log_min_duration_statement, -1, -1, INTMAX),
    I4(G("log_autovacuum_min_duration", QXC_SIGHUP, LOGGING_WHAT,
         "Sets the minimum execution time above which autovacuum actions will be logged.",
         "Zero prints all actions. -1 turns autovacuum logging off.", MS),
       &Log_autovacuum_min_duration, -1, -1, INTMAX),
    I4(G("bgwriter_delay", QXC_SIGHUP, RESOURCES_BGWRITER,
         "Background writer sleep time between rounds.", nullptr, MS),
       &BgWriterDelay, 200, 10, 10000),
    I4(G("bgwriter_lru_maxpages", QXC_SIGHUP, RESOURCES_BGWRITER,
         "Background writer maximum number of LRU pages to flush per round.", nullptr, 0),
       &bgwriter_lru_maxpages, 100, 0, 1000),
    I4(G("effective_io_concurrency", QXC_INTERNAL, RESOURCES_ASYNCHRONOUS,
         "Number of simultaneous requests that can be handled efficiently by the disk subsystem.",
         "For RAID arrays, this should be approximately the number of drive spindles in the "
         "array.",
         0),
       &effective_io_concurrency, 0, 0, 0, check_effective_io_concurrency,
       assign_effective_io_concurrency),
    I4(G("log_rotation_age", QXC_SIGHUP, LOGGING_WHERE,
         "Automatic log file rotation will occur after N minutes.", nullptr, MIN),
       &Log_RotationAge, 1440, 0, INTMAX / 60),
    I4(G("log_rotation_size", QXC_SIGHUP, LOGGING_WHERE,
         "Automatic log file rotation will occur after N kilobytes.", nullptr, KB),
       &Log_RotationSize, 10240, 0, INTMAX / 1024),
    I4(G("max_function_args", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the maximum number of function arguments.", nullptr, S | F),
       &max_function_args, 100, 100, 100),
    I4(G("max_index_keys", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the maximum number of index keys.", nullptr, S | F),
       &max_index_keys, 32, 32, 32),
    I4(G("max_identifier_length", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the maximum identifier length.", nullptr, S | F),
       &max_identifier_length, NAMEDATALEN - 1, NAMEDATALEN - 1, NAMEDATALEN - 1),
    I4(G("block_size", QXC_INTERNAL, PRESET_OPTIONS, "Shows the size of a disk block.", nullptr,
         S | F),
       &block_size, 8192, 8192, 8192),
    I4(G("segment_size", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the number of pages per disk file.", nullptr, BLK | S | F),
       &segment_size, 131072, 131072, 131072),
    I4(G("wal_block_size", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the block size in the write ahead log.", nullptr, S | F),
       &wal_block_size, 8192, 8192, 8192),
    I4(G("wal_segment_size", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the number of pages per write ahead log segment.", nullptr, WALBLK | S | F),
       &wal_segment_size, 2048, 2048, 2048),
    I4(G("autovacuum_naptime", QXC_SIGHUP, AUTOVACUUM,
         "Time to sleep between autovacuum runs.", nullptr, SEC),
       &autovacuum_naptime, 60, 1, INTMAX / 1000),
    I4(G("autovacuum_vacuum_threshold", QXC_SIGHUP, AUTOVACUUM,
         "Minimum number of tuple updates or deletes prior to vacuum.", nullptr, 0),
       &autovacuum_vac_thresh, 50, 0, INTMAX),
    I4(G("autovacuum_analyze_threshold", QXC_SIGHUP, AUTOVACUUM,
         "Minimum number of tuple inserts, updates, or deletes prior to analyze.", nullptr, 0),
       &autovacuum_anl_thresh, 50, 0, INTMAX),
    I4(G("autovacuum_freeze_max_age", QXC_QXMASTER, AUTOVACUUM,
         "Age at which to autovacuum a table to prevent transaction ID wraparound.", nullptr, 0),
       &autovacuum_freeze_max_age, 200000000, 100000000, 2000000000),
    I4(G("autovacuum_max_workers", QXC_QXMASTER, AUTOVACUUM,
         "Sets the maximum number of simultaneously running autovacuum worker processes.",
         nullptr, 0),
       &autovacuum_max_workers, 3, 1, MAX_BACKENDS, check_autovacuum_max_workers,
       assign_autovacuum_max_workers),
    I4(G("tcp_keepalives_idle", QXC_USER, CLIENT_CONN_OTHER,
         "Time between issuing TCP keepalives.", "A value of 0 uses the system default.", SEC),
       &tcp_keepalives_idle, 0, 0, INTMAX, nullptr, assign_tcp_keepalives_idle,
       show_tcp_keepalives_idle),
    I4(G("tcp_keepalives_interval", QXC_USER, CLIENT_CONN_OTHER,
         "Time between TCP keepalive retransmits.", "A value of 0 uses the system default.", SEC),
       &tcp_keepalives_interval, 0, 0, INTMAX, nullptr, assign_tcp_keepalives_interval,
       show_tcp_keepalives_interval),
    I4(G("ssl_renegotiation_limit", QXC_USER, CONN_AUTH_SECURITY,
         "Set the amount of traffic to send and receive before renegotiating the encryption "
         "keys.",
         nullptr, KB),
       &ssl_renegotiation_limit, 0, 0, INTMAX),
    I4(G("tcp_keepalives_count", QXC_USER, CLIENT_CONN_OTHER,
         "Maximum number of TCP keepalive retransmits.",
         "This controls the number of consecutive keepalive retransmits that can be lost before a "
         "connection is considered dead. A value of 0 uses the system default.",
         0),
       &tcp_keepalives_count, 0, 0, INTMAX, nullptr, assign_tcp_keepalives_count,
       show_tcp_keepalives_count),
    I4(G("gin_fuzzy_search_limit", QXC_USER, CLIENT_CONN_OTHER,
         "Sets the maximum allowed result for exact search by GIN.", nullptr, 0),
       &GinFuzzySearchLimit, 0, 0, INTMAX),
    I4(G("effective_cache_size", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's assumption about the size of the disk cache.",
         "That is, the portion of the kernel's disk cache that will be used for Corvex data "
         "files. This is measured in disk pages, which are normally 8 kB each.",
         BLK),
       &effective_cache_size, 16384, 1, INTMAX),
    I4(G("server_version_num", QXC_INTERNAL, PRESET_OPTIONS,
         "Shows the server version as an integer.", nullptr, S | F),
       &server_version_num, 90200, 90200, 90200),
    I4(G("log_temp_files", QXC_SUPERUSER, LOGGING_WHAT,
         "Log the use of temporary files larger than this number of kilobytes.",
         "Zero logs all files. The default is -1 (turning this feature off).", KB),
       &log_temp_files, -1, -1, INTMAX),
    I4(G("track_activity_query_size", QXC_QXMASTER, RESOURCES_MEM,
         "Sets the size reserved for the current command of each session, in bytes.", nullptr, 0),
       &qxstat_track_activity_query_size, 1024, 100, 102400),
    I4(END, nullptr, 0, 0, 0),
};

/* ---- real parameters ---- */

constinit GucRealVariable ConfigureNamesReal[] = {
    R8(G("seq_page_cost", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's estimate of the cost of a sequentially fetched disk page.", nullptr,
         0),
       &seq_page_cost, 1.0, 0, DBL_MAX),
    R8(G("random_page_cost", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's estimate of the cost of a nonsequentially fetched disk page.",
         nullptr, 0),
       &random_page_cost, 4.0, 0, DBL_MAX),
    R8(G("cpu_tuple_cost", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's estimate of the cost of processing each tuple (row).", nullptr, 0),
       &cpu_tuple_cost, 0.01, 0, DBL_MAX),
    R8(G("cpu_index_tuple_cost", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's estimate of the cost of processing each index entry during an index "
         "scan.",
         nullptr, 0),
       &cpu_index_tuple_cost, 0.005, 0, DBL_MAX),
    R8(G("cpu_operator_cost", QXC_USER, QUERY_TUNING_COST,
         "Sets the planner's estimate of the cost of processing each operator or function call.",
         nullptr, 0),
       &cpu_operator_cost, 0.0025, 0, DBL_MAX),
    R8(G("cursor_tuple_fraction", QXC_USER, QUERY_TUNING_OTHER,
         "Sets the planner's estimate of the fraction of a cursor's rows that will be retrieved.",
         nullptr, 0),
       &cursor_tuple_fraction, 0.1, 0.0, 1.0),
    R8(G("geqo_selection_bias", QXC_USER, QUERY_TUNING_GEQO,
         "GEQO: selective pressure within the population.", nullptr, 0),
       &Geqo_selection_bias, 2.0, 1.5, 2.0),
    R8(G("geqo_seed", QXC_USER, QUERY_TUNING_GEQO,
         "GEQO: seed for random path selection.", nullptr, 0),
       &Geqo_seed, 0.0, 0.0, 1.0),
    R8(G("bgwriter_lru_multiplier", QXC_SIGHUP, RESOURCES_BGWRITER,
         "Multiple of the average buffer usage to free per round.", nullptr, 0),
       &bgwriter_lru_multiplier, 2.0, 0.0, 10.0),
    R8(G("seed", QXC_USER, UNGROUPED, "Sets the seed for random-number generation.", nullptr,
         H | N | S | F),
       &phony_random_seed, 0.0, -1.0, 1.0, check_random_seed, assign_random_seed,
       show_random_seed),
    R8(G("autovacuum_vacuum_scale_factor", QXC_SIGHUP, AUTOVACUUM,
         "Number of tuple updates or deletes prior to vacuum as a fraction of reltuples.",
         nullptr, 0),
       &autovacuum_vac_scale, 0.2, 0.0, 100.0),
    R8(G("autovacuum_analyze_scale_factor", QXC_SIGHUP, AUTOVACUUM,
         "Number of tuple inserts, updates, or deletes prior to analyze as a fraction of "
         "reltuples.",
         nullptr, 0),
       &autovacuum_anl_scale, 0.1, 0.0, 100.0),
    R8(G("checkpoint_completion_target", QXC_SIGHUP, WAL_CHECKPOINTS,
         "Time spent flushing dirty buffers during checkpoint, as fraction of checkpoint "
         "interval.",
         nullptr, 0),
       &CheckPointCompletionTarget, 0.5, 0.0, 1.0),
    R8(END, nullptr, 0, 0, 0),
};

/* ---- string parameters ---- */

constinit GucStringVariable ConfigureNamesString[] = {
    STR(G("archive_command", QXC_SIGHUP, WAL_ARCHIVING,
          "Sets the shell command that will be called to archive a WAL file.", nullptr, 0),
        &XLogArchiveCommand, "", nullptr, nullptr, show_archive_command),
    STR(G("client_encoding", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the client's character set encoding.", nullptr, R | I),
        &client_encoding_string, "SQL_ASCII", check_client_encoding, assign_client_encoding),
    STR(G("log_line_prefix", QXC_SIGHUP, LOGGING_WHAT,
          "Controls information prefixed to each log line.", "If blank, no prefix is used.", 0),
        &Log_line_prefix, ""),
    STR(G("log_timezone", QXC_SIGHUP, LOGGING_WHAT,
          "Sets the time zone to use in log messages.", nullptr, 0),
        &log_timezone_string, "GMT", check_log_timezone, assign_log_timezone, show_log_timezone),
    STR(G("DateStyle", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the display format for date and time values.",
          "Also controls interpretation of ambiguous date inputs.", L | R),
        &datestyle_string, "ISO, MDY", check_datestyle, assign_datestyle),
    STR(G("default_tablespace", QXC_USER, CLIENT_CONN_STATEMENT,
          "Sets the default tablespace to create tables and indexes in.",
          "An empty string selects the database's default tablespace.", I),
        &default_tablespace, "", check_default_tablespace),
    STR(G("temp_tablespaces", QXC_USER, CLIENT_CONN_STATEMENT,
          "Sets the tablespace(s) to use for temporary tables and sort files.", nullptr, L | Q),
        &temp_tablespaces, "", check_temp_tablespaces, assign_temp_tablespaces),
    STR(G("dynamic_library_path", QXC_SUPERUSER, CLIENT_CONN_OTHER,
          "Sets the path for dynamically loadable modules.",
          "If a dynamically loadable module needs to be opened and the specified name does not "
          "have a directory component (i.e., the name does not contain a slash), the system will "
          "search this path for the specified file.",
          U),
        &Dynamic_library_path, "$libdir"),
    STR(G("krb_server_keyfile", QXC_SIGHUP, CONN_AUTH_SECURITY,
          "Sets the location of the Kerberos server key file.", nullptr, U),
        &qx_krb_server_keyfile, "FILE:/usr/local/etc/corvex/krb5.keytab"),
    STR(G("krb_srvname", QXC_SIGHUP, CONN_AUTH_SECURITY, "Sets the name of the Kerberos service.",
          nullptr, 0),
        &qx_krb_srvnam, "corvex"),
    STR(G("bonjour_name", QXC_QXMASTER, CONN_AUTH_SETTINGS, "Sets the Bonjour service name.",
          nullptr, 0),
        &bonjour_name, ""),
    STR(G("lc_collate", QXC_INTERNAL, CLIENT_CONN_LOCALE,
          "Shows the collation order locale.", nullptr, S | F),
        &locale_collate, "C"),
    STR(G("lc_ctype", QXC_INTERNAL, CLIENT_CONN_LOCALE,
          "Shows the character classification and case conversion locale.", nullptr, S | F),
        &locale_ctype, "C"),
    STR(G("lc_messages", QXC_SUPERUSER, CLIENT_CONN_LOCALE,
          "Sets the language in which messages are displayed.", nullptr, 0),
        &locale_messages, "", check_locale_messages, assign_locale_messages),
    STR(G("lc_monetary", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the locale for formatting monetary amounts.", nullptr, 0),
        &locale_monetary, "C", check_locale_monetary, assign_locale_monetary),
    STR(G("lc_numeric", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the locale for formatting numbers.", nullptr, 0),
        &locale_numeric, "C", check_locale_numeric, assign_locale_numeric),
    STR(G("lc_time", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the locale for formatting date and time values.", nullptr, 0),
        &locale_time, "C", check_locale_time, assign_locale_time),
    STR(G("shared_preload_libraries", QXC_QXMASTER, RESOURCES_KERNEL,
          "Lists shared libraries to preload into server.", nullptr, L | Q | U),
        &shared_preload_libraries_string, ""),
    STR(G("local_preload_libraries", QXC_BACKEND, CLIENT_CONN_OTHER,
          "Lists shared libraries to preload into each backend.", nullptr, L | Q),
        &local_preload_libraries_string, ""),
    STR(G("search_path", QXC_USER, CLIENT_CONN_STATEMENT,
          "Sets the schema search order for names that are not schema-qualified.", nullptr, L | Q),
        &namespace_search_path, "\"$user\",public", check_search_path, assign_search_path),
    STR(G("server_encoding", QXC_INTERNAL, CLIENT_CONN_LOCALE,
          "Sets the server (database) character set encoding.", nullptr, R | S | F | I),
        &server_encoding_string, "SQL_ASCII"),
    STR(G("server_version", QXC_INTERNAL, PRESET_OPTIONS, "Shows the server version.", nullptr,
          R | S | F),
        &server_version_string, "9.2.0"),
    STR(G("role", QXC_USER, UNGROUPED, "Sets the current role.", nullptr, H | N | S | F | I | X),
        &role_string, "none", check_role, assign_role, show_role),
    STR(G("session_authorization", QXC_USER, UNGROUPED, "Sets the session user name.", nullptr,
          H | N | R | S | F | I | X),
        &session_authorization_string, nullptr, check_session_authorization,
        assign_session_authorization),
    STR(G("log_destination", QXC_SIGHUP, LOGGING_WHERE,
          "Sets the destination for server log output.",
          "Valid values are combinations of \"stderr\", \"syslog\", \"csvlog\", and \"eventlog\", "
          "depending on the platform.",
          L),
        &log_destination_string, "stderr", check_log_destination, assign_log_destination),
    STR(G("log_directory", QXC_SIGHUP, LOGGING_WHERE, "Sets the destination directory for log files.",
          "Can be specified as relative to the data directory or as absolute path.", U),
        &Log_directory, "qx_log", check_canonical_path),
    STR(G("log_filename", QXC_SIGHUP, LOGGING_WHERE, "Sets the file name pattern for log files.",
          nullptr, U),
        &Log_filename, "corvex-%Y-%m-%d_%H%M%S.log"),
    STR(G("syslog_ident", QXC_SIGHUP, LOGGING_WHERE,
          "Sets the program name used to identify Corvex messages in syslog.", nullptr, 0),
        &syslog_ident_str, "corvex", nullptr, assign_syslog_ident),
    STR(G("event_source", QXC_QXMASTER, LOGGING_WHERE,
          "Sets the application name used to identify Corvex messages in the event log.", nullptr,
          0),
        &event_source, "Corvex"),
    STR(G("TimeZone", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets the time zone for displaying and interpreting time stamps.", nullptr, R),
        &timezone_string, "GMT", check_timezone, assign_timezone, show_timezone),
    STR(G("timezone_abbreviations", QXC_USER, CLIENT_CONN_LOCALE,
          "Selects a file of time zone abbreviations.", nullptr, 0),
        &timezone_abbreviations_string, nullptr, check_timezone_abbreviations,
        assign_timezone_abbreviations),
    STR(G("transaction_isolation", QXC_USER, CLIENT_CONN_STATEMENT,
          "Sets the current transaction's isolation level.", nullptr, N | S | F),
        &XactIsoLevel_string, "default", check_XactIsoLevel, assign_XactIsoLevel,
        show_XactIsoLevel),
    STR(G("unix_socket_group", QXC_QXMASTER, CONN_AUTH_SETTINGS,
          "Sets the owning group of the Unix-domain socket.",
          "The owning user of the socket is always the user that starts the server.", 0),
        &Unix_socket_group, ""),
    STR(G("unix_socket_directory", QXC_QXMASTER, CONN_AUTH_SETTINGS,
          "Sets the directory where the Unix-domain socket will be created.", nullptr, U),
        &UnixSocketDir, "", check_canonical_path),
    STR(G("listen_addresses", QXC_QXMASTER, CONN_AUTH_SETTINGS,
          "Sets the host name or IP address(es) to listen to.", nullptr, L),
        &ListenAddresses, "localhost"),
    STR(G("data_directory", QXC_QXMASTER, FILE_LOCATIONS, "Sets the server's data directory.",
          nullptr, U),
        &data_directory, nullptr),
    STR(G("config_file", QXC_QXMASTER, FILE_LOCATIONS, "Sets the server's main configuration file.",
          nullptr, F | U),
        &ConfigFileName, nullptr),
    STR(G("hba_file", QXC_QXMASTER, FILE_LOCATIONS,
          "Sets the server's \"hba\" configuration file.", nullptr, U),
        &HbaFileName, nullptr),
    STR(G("ident_file", QXC_QXMASTER, FILE_LOCATIONS,
          "Sets the server's \"ident\" configuration file.", nullptr, U),
        &IdentFileName, nullptr),
    STR(G("external_pid_file", QXC_QXMASTER, FILE_LOCATIONS,
          "Writes the supervisor PID to the specified file.", nullptr, U),
        &external_pid_file, nullptr, check_canonical_path),
    STR(G("ssl_cert_file", QXC_QXMASTER, CONN_AUTH_SECURITY,
          "Location of the SSL server certificate file.", nullptr, 0),
        &ssl_cert_file, "server.crt"),
    STR(G("ssl_key_file", QXC_QXMASTER, CONN_AUTH_SECURITY,
          "Location of the SSL server private key file.", nullptr, 0),
        &ssl_key_file, "server.key"),
    STR(G("ssl_ca_file", QXC_QXMASTER, CONN_AUTH_SECURITY,
          "Location of the SSL certificate authority file.", nullptr, 0),
        &ssl_ca_file, ""),
    STR(G("ssl_crl_file", QXC_QXMASTER, CONN_AUTH_SECURITY,
          "Location of the SSL certificate revocation list file.", nullptr, 0),
        &ssl_crl_file, ""),
    STR(G("stats_temp_directory", QXC_SIGHUP, STATS_COLLECTOR,
          "Writes temporary statistics files to the specified directory.", nullptr, U),
        &qxstat_temp_directory, "qx_stat_tmp", check_canonical_path, assign_qxstat_temp_directory),
    STR(G("synchronous_standby_names", QXC_SIGHUP, REPLICATION_MASTER,
          "List of names of potential synchronous standbys.", nullptr, L),
        &SyncRepStandbyNames, "", check_synchronous_standby_names),
    STR(G("default_text_search_config", QXC_USER, CLIENT_CONN_LOCALE,
          "Sets default text search configuration.", nullptr, 0),
        &TSCurrentConfig, "qx_catalog.simple", check_TSCurrentConfig, assign_TSCurrentConfig),
    STR(G("ssl_ciphers", QXC_QXMASTER, CONN_AUTH_SECURITY, "Sets the list of allowed SSL ciphers.",
          nullptr, U),
        &SSLCipherSuites, "DEFAULT"),
    STR(G("application_name", QXC_USER, LOGGING_WHAT,
          "Sets the application name to be reported in statistics and logs.", nullptr, R | S | I),
        &application_name, "", check_application_name, assign_application_name),
    STR(END, nullptr, nullptr),
};

/* ---- enumeration parameters ---- */

constinit GucEnumVariable ConfigureNamesEnum[] = {
    E(G("backslash_quote", QXC_USER, COMPAT_OPTIONS_PREVIOUS,
        "Sets whether \"\\'\" is allowed in string literals.", nullptr, 0),
      &backslash_quote, 2, backslash_quote_options),
    E(G("bytea_output", QXC_USER, CLIENT_CONN_STATEMENT, "Sets the output format for bytea.",
        nullptr, 0),
      &bytea_output, 1, bytea_output_options),
    E(G("client_min_messages", QXC_USER, LOGGING_WHEN,
        "Sets the message levels that are sent to the client.", LEVELS_DESC, 0),
      &client_min_messages, NOTICE, client_message_level_options),
    E(G("constraint_exclusion", QXC_USER, QUERY_TUNING_OTHER,
        "Enables the planner to use constraints to optimize queries.",
        "Table scans will be skipped if their constraints guarantee that no rows match the "
        "query.",
        0),
      &constraint_exclusion, 2, constraint_exclusion_options),
    E(G("default_transaction_isolation", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets the transaction isolation level of each new transaction.", nullptr, 0),
      &DefaultXactIsoLevel, 1, isolation_level_options),
    E(G("IntervalStyle", QXC_USER, CLIENT_CONN_LOCALE, "Sets the display format for interval values.",
        nullptr, R),
      &IntervalStyle, 0, intervalstyle_options),
    E(G("log_error_verbosity", QXC_SUPERUSER, LOGGING_WHAT,
        "Sets the verbosity of logged messages.", nullptr, 0),
      &Log_error_verbosity, 1, log_error_verbosity_options),
    E(G("log_min_messages", QXC_SUPERUSER, LOGGING_WHEN,
        "Sets the message levels that are logged.", LEVELS_DESC, 0),
      &log_min_messages, WARNING, server_message_level_options),
    E(G("log_min_error_statement", QXC_SUPERUSER, LOGGING_WHEN,
        "Causes all statements generating error at or above this level to be logged.",
        LEVELS_DESC, 0),
      &log_min_error_statement, ERROR, server_message_level_options),
    E(G("log_statement", QXC_SUPERUSER, LOGGING_WHAT, "Sets the type of statements logged.",
        nullptr, 0),
      &log_statement, 0, log_statement_options),
    E(G("syslog_facility", QXC_SIGHUP, LOGGING_WHERE,
        "Sets the syslog \"facility\" to be used when syslog enabled.", nullptr, 0),
      &syslog_facility, 128, syslog_facility_options, nullptr, assign_syslog_facility),
    E(G("session_replication_role", QXC_SUPERUSER, CLIENT_CONN_STATEMENT,
        "Sets the session's behavior for triggers and rewrite rules.", nullptr, 0),
      &SessionReplicationRole, 0, session_replication_role_options, nullptr,
      assign_session_replication_role),
    E(G("synchronous_commit", QXC_USER, WAL_SETTINGS,
        "Sets the current transaction's synchronization level.", nullptr, 0),
      &synchronous_commit, 3, synchronous_commit_options, nullptr, assign_synchronous_commit),
    E(G("trace_recovery_messages", QXC_SIGHUP, DEVELOPER_OPTIONS,
        "Enables logging of recovery-related debugging information.", LEVELS_DESC, 0),
      &trace_recovery_messages, LOG, client_message_level_options),
    E(G("track_functions", QXC_SUPERUSER, STATS_COLLECTOR,
        "Collects function-level statistics on database activity.", nullptr, 0),
      &qxstat_track_functions, 0, track_function_options),
    E(G("wal_level", QXC_QXMASTER, WAL_SETTINGS, "Set the level of information written to the WAL.",
        nullptr, 0),
      &wal_level, 0, wal_level_options),
    E(G("wal_sync_method", QXC_SIGHUP, WAL_SETTINGS,
        "Selects the method used for forcing WAL updates to disk.", nullptr, 0),
      &sync_method, 4, sync_method_options, nullptr, assign_xlog_sync_method),
    E(G("xmlbinary", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets how binary values are to be encoded in XML.", nullptr, 0),
      &xmlbinary, 0, xmlbinary_options),
    E(G("xmloption", QXC_USER, CLIENT_CONN_STATEMENT,
        "Sets whether XML data in implicit parsing and serialization operations is to be "
        "considered as documents or content fragments.",
        nullptr, 0),
      &xmloption, 1, xmloption_options),
    E(END, nullptr, 0, nullptr),
};
