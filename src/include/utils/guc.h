/*
 * Configuration parameters: the contexts and sources of values, the one
 * routine through which every value changes (set_config_option), the
 * readers, and the protocol of check, assign and show routines.
 *
 * Every parameter is bound to one global variable that code reads
 * directly; nothing but set_config_option (and the nesting code) writes it.
 * The registry itself is in utils/guc_tables.h.
 */
#pragma once

#include "corvex.h"

#include <csetjmp>

/* When and by whom a parameter may change; also the context of a caller. */
enum GucContext : int32 {
    QXC_INTERNAL = 0,
    QXC_QXMASTER = 1,
    QXC_SIGHUP = 2,
    QXC_BACKEND = 3,
    QXC_SUPERUSER = 4,
    QXC_USER = 5,
};

/*
 * Where a value came from. The numeric order is the precedence: a value
 * from source s never replaces a current value whose source is above s.
 */
enum GucSource : int32 {
    GUC_SOURCE_DEFAULT = 0,
    GUC_SOURCE_DYNAMIC_DEFAULT = 1,
    GUC_SOURCE_ENVIRONMENT = 2,
    GUC_SOURCE_FILE = 3,
    GUC_SOURCE_COMMAND_LINE = 4,
    GUC_SOURCE_DATABASE = 5,
    GUC_SOURCE_USER = 6,
    GUC_SOURCE_DATABASE_USER = 7,
    GUC_SOURCE_CLIENT = 8,
    GUC_SOURCE_OVERRIDE = 9,
    GUC_SOURCE_INTERACTIVE = 10,
    GUC_SOURCE_TEST = 11,
    GUC_SOURCE_SESSION = 12,
};

/* How a change is undone at the end of the current nesting level. */
enum GucAction : int32 {
    GUC_APPLY_SET = 0,   /* session change, kept on commit */
    GUC_APPLY_LOCAL = 1, /* until the end of the transaction or level */
    GUC_APPLY_SAVE = 2,  /* function settings: undone at the end of the level */
};

/* Parameter flags. */
#define GUC_FLAG_LIST 0x0001
#define GUC_FLAG_QUOTE_ITEMS 0x0002
#define GUC_FLAG_HIDDEN 0x0004
#define GUC_FLAG_NO_RESET_ALL 0x0008
#define GUC_FLAG_REPORT 0x0010
#define GUC_FLAG_NOT_IN_SAMPLE 0x0020
#define GUC_FLAG_NOT_IN_FILE 0x0040
#define GUC_FLAG_PLACEHOLDER 0x0080
#define GUC_FLAG_SUPERUSER_ONLY 0x0100
#define GUC_FLAG_IS_NAME 0x0200
#define GUC_FLAG_NOT_WHILE_RESTRICTED 0x8000

/* Units of integer parameters: one memory field and one time field. */
#define GUC_UNIT_KILOBYTES 0x0400
#define GUC_UNIT_BLOCKS 0x0800     /* 8 kB data blocks */
#define GUC_UNIT_WAL_BLOCKS 0x0C00 /* 8 kB WAL blocks */
#define GUC_UNIT_MEMORY 0x0C00
#define GUC_UNIT_MILLISECONDS 0x1000
#define GUC_UNIT_SECONDS 0x2000
#define GUC_UNIT_MINUTES 0x4000
#define GUC_UNIT_TIME 0x7000

/* Status bits. */
#define GUC_STATUS_IN_FILE 0x0001

/*
 * Routines of a parameter. A check routine may replace the candidate (a
 * string one frees the old string and stores a new one, both on the
 * process heap) and may leave data for the assign routine in *extra
 * (process heap). It refuses by returning false, optionally after
 * GUC_check_errcode/errmsg/errdetail/errhint. An assign routine must not
 * fail. A show routine returns the text to display (static or long-lived).
 */
using GucBoolCheckHook = bool (*)(bool *newval, void **extra, GucSource source);
using GucIntCheckHook = bool (*)(int *newval, void **extra, GucSource source);
using GucRealCheckHook = bool (*)(double *newval, void **extra, GucSource source);
using GucStringCheckHook = bool (*)(char **newval, void **extra, GucSource source);
using GucEnumCheckHook = bool (*)(int *newval, void **extra, GucSource source);
using GucBoolAssignHook = void (*)(bool newval, void *extra);
using GucIntAssignHook = void (*)(int newval, void *extra);
using GucRealAssignHook = void (*)(double newval, void *extra);
using GucStringAssignHook = void (*)(const char *newval, void *extra);
using GucEnumAssignHook = void (*)(int newval, void *extra);
using GucShowHook = const char *(*) ();

/* A check routine refuses by returning false after setting these. */
extern char *GUC_check_errmsg_string;
extern char *GUC_check_errdetail_string;
extern char *GUC_check_errhint_string;
extern int GUC_check_errcode_value;

#define GUC_check_errcode(sqlerrcode) (GUC_check_errcode_value = (sqlerrcode))
#define GUC_check_errmsg(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errmsg_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errdetail(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errdetail_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errhint(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errhint_string = format_elog_string(__VA_ARGS__))

/* ---- start-up ---- */

/* Builds the registry and sets every parameter to its boot value; once per process. */
void InitializeGUCOptions();
/* Applies the defaults taken from the environment and the stack-size limit. */
void InitializeGUCOptionsFromEnvironment();

/* ---- setting ---- */

/*
 * Sets (value non-null) or resets (value null) a parameter on behalf of a
 * caller in the given context, from the given source. With change false it
 * only tests the value. level 0 picks the report level from the source.
 * Returns 1 when applied, 0 when refused (reported at the level), -1 when
 * not applied without an error (lower-ranked source, restart-only no-op).
 */
/* ---- nesting levels (function settings, subtransactions) ---- */
struct ArrayType;
/* Transaction start: the nesting level becomes 1 (WARNING when it was not 0). */
void AtStart_GUC();
/* Opens a nesting level; returns its number, for AtEOXact_GUC. */
int NewGUCNestLevel();
/* Closes the levels down to nestLevel, restoring what GUC_APPLY_SAVE changed in them. */
void AtEOXact_GUC(bool isCommit, int nestLevel);
/* The same for a subtransaction level at which no setting was changed: only the level closes. */
extern int GUCNestLevel;
inline void AtEOSubXact_GUCUntouched(int nestLevel)
{
    GUCNestLevel = nestLevel - 1;
}
/* Applies the "name=value" elements of a text array (a bad element is a WARNING). */
void ProcessGUCArray(ArrayType *array, GucContext context, GucSource source, GucAction action);

/* ---- settings arrays ("name=value" text arrays of databases, roles, functions) ---- */

/*
 * A new array (current context) with name=value replacing the first element
 * of that name, or appended; array may be null. The pair is validated and
 * the name canonicalised first (errors raised).
 */
ArrayType *GUCArrayAdd(ArrayType *array, const char *name, const char *value);
/* A new array without the elements of name, or null when none remain (or array is null). */
ArrayType *GUCArrayDelete(ArrayType *array, const char *name);
/* The elements the current user may not remove, or null (always null for a superuser). */
ArrayType *GUCArrayReset(ArrayType *array);
/*
 * Whether the current user may store name=value (value null: only the name).
 * With skipIfNoPermissions a refusal returns false; otherwise it is an error.
 */
bool validate_option_array_item(const char *name, const char *value, bool skipIfNoPermissions);

/* ---- SET, RESET, SHOW ---- */

struct List;
struct VariableSetStmt;
struct DestReceiver;
struct tupleDesc;

/* RESET ALL: every user-settable parameter changed in the session goes back to its reset value. */
void ResetAllOptions();
/* Called once the session is ready for queries: reported parameters go to a protocol-3 client. */
void BeginReportingGUCOptions();
/*
 * The text of a SET argument list (A_Const items, possibly under a
 * TypeCast), joined with ", "; null for an empty list. palloc'd.
 */
char *flatten_set_variable_args(const char *name, List *args);
/* The value a SET statement would give its parameter (FROM CURRENT: the current text); palloc'd. */
char *ExtractSetVariableArgs(VariableSetStmt *stmt);
/* SET, SET LOCAL, RESET, RESET ALL and the transaction forms, for the current user. */
void ExecSetVariableStmt(VariableSetStmt *stmt);
/* SET name TO args (null list: reset), for the current user. */
void SetQXVariable(const char *name, List *args, bool is_local);

/* SHOW name or SHOW ALL to dest. */
void GetQXVariable(const char *name, DestReceiver *dest);
/* The row descriptor of SHOW name (one text column) or SHOW ALL (name, setting, description). */
tupleDesc *GetQXVariableResultDesc(const char *name);
void ShowGUCConfigOption(const char *name, DestReceiver *dest);
void ShowAllGUCConfig(DestReceiver *dest);

/*
 * The display text with units of a parameter readable by the current user
 * (errors for unknown or superuser-only), palloc'd; *varname, when asked,
 * is the canonical name.
 */
char *GetConfigOptionByName(const char *name, const char **varname);
/* Number of columns of a settings-view row. */
#define NUM_QX_SETTINGS_ATTS 16
/*
 * The settings-view columns of the varnum-th registered parameter (values
 * palloc'd, null for a null column); *noshow when it is not shown to the
 * current user.
 */
void GetConfigOptionByNum(int varnum, char **values, bool *noshow);

/* ---- parameters defined by loadable modules ---- */

void DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
                              bool *valueAddr, bool bootValue, GucContext context, int flags,
                              GucBoolCheckHook check_hook, GucBoolAssignHook assign_hook,
                              GucShowHook show_hook);
void DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
                             int *valueAddr, int bootValue, int minValue, int maxValue, GucContext context,
                             int flags, GucIntCheckHook check_hook, GucIntAssignHook assign_hook,
                             GucShowHook show_hook);
void DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
                              double *valueAddr, double bootValue, double minValue, double maxValue,
                              GucContext context, int flags, GucRealCheckHook check_hook,
                              GucRealAssignHook assign_hook, GucShowHook show_hook);
void DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc,
                                char **valueAddr, const char *bootValue, GucContext context, int flags,
                                GucStringCheckHook check_hook, GucStringAssignHook assign_hook,
                                GucShowHook show_hook);
struct GucEnumChoice;
void DefineCustomEnumVariable(const char *name, const char *short_desc, const char *long_desc,
                              int *valueAddr, int bootValue, const GucEnumChoice *options,
                              GucContext context, int flags, GucEnumCheckHook check_hook,
                              GucEnumAssignHook assign_hook, GucShowHook show_hook);
/* WARNING for every placeholder named prefix.<something>: the module did not define it. */
void EmitWarningsOnPlaceholders(const char *className);

/*
 * For check routines of list-valued parameters: true when value is a valid
 * comma-separated identifier list; otherwise sets the detail "List syntax
 * is invalid." (or runs out of memory) and returns false.
 */
bool check_identifier_list_syntax(const char *value);

int set_config_option(const char *name, const char *value, GucContext context, GucSource source,
                      GucAction action, bool changeVal, int elevel);
/* set_config_option with action SET, change true and level 0. */
void SetConfigOption(const char *name, const char *value, GucContext context, GucSource source);
/*
 * Splits "name=value" at the first "=" into two malloc'd strings, dashes in
 * the name becoming underscores; *value is null when there is no "=".
 */
void ParseLongOption(const char *string, char **name, char **value);
/*
 * A "-c name=value" (dashdash false) or "--name=value" command-line setting:
 * set(name, value), or ERROR 42601 "... requires a value" without an "=".
 */
void ApplyLongOption(const char *arg, bool dashdash, void (*set)(const char *name, const char *value, void *arg),
                     void *set_arg);
/* Records the configuration file and line that last set a parameter. */
void set_config_sourcefile(const char *name, char *sourcefile, int sourceline);

/* ---- reading ---- */

/*
 * The current value as text, without units and without show routines; null
 * for an unknown name when missing_ok. The result is a static buffer for
 * numbers (overwritten by the next call) or the parameter's own string.
 */
const char *GetConfigOption(const char *name, bool missing_ok, bool restrict_superuser);
/* The reset value as text, with the same conventions (second static buffer). */
const char *GetConfigOptionResetString(const char *name);

/* ---- text forms ---- */

/*
 * Reads an integer with an optional unit word for a parameter with these
 * flags. On failure *hintmsg may point at a static hint text.
 */
bool parse_int(const char *value, int *result, int flags, const char **hintmsg);
/* Reads a real; no units. */
bool parse_real(const char *value, double *result);

/* Boot-time routines of the parameter machinery that other start-up code calls. */
void qx_timezone_abbrev_initialize();

/* ---- routines of the parameter machinery (utils/misc/guc_hooks.cpp) ---- */
bool check_log_destination(char **newval, void **extra, GucSource source);
void assign_log_destination(const char *newval, void *extra);
void assign_syslog_facility(int newval, void *extra);
void assign_syslog_ident(const char *newval, void *extra);
void assign_session_replication_role(int newval, void *extra);
bool check_temp_buffers(int *newval, void **extra, GucSource source);
bool check_phony_autocommit(bool *newval, void **extra, GucSource source);
bool check_debug_assertions(bool *newval, void **extra, GucSource source);
bool check_bonjour(bool *newval, void **extra, GucSource source);
bool check_ssl(bool *newval, void **extra, GucSource source);
bool check_stage_log_stats(bool *newval, void **extra, GucSource source);
bool check_log_stats(bool *newval, void **extra, GucSource source);
bool check_canonical_path(char **newval, void **extra, GucSource source);
bool check_timezone_abbreviations(char **newval, void **extra, GucSource source);
void assign_timezone_abbreviations(const char *newval, void *extra);
const char *show_archive_command();
void assign_tcp_keepalives_idle(int newval, void *extra);
void assign_tcp_keepalives_interval(int newval, void *extra);
void assign_tcp_keepalives_count(int newval, void *extra);
const char *show_tcp_keepalives_idle();
const char *show_tcp_keepalives_interval();
const char *show_tcp_keepalives_count();
bool check_maxconnections(int *newval, void **extra, GucSource source);
void assign_maxconnections(int newval, void *extra);
bool check_autovacuum_max_workers(int *newval, void **extra, GucSource source);
void assign_autovacuum_max_workers(int newval, void *extra);
bool check_effective_io_concurrency(int *newval, void **extra, GucSource source);
void assign_effective_io_concurrency(int newval, void *extra);
void assign_qxstat_temp_directory(const char *newval, void *extra);
bool check_application_name(char **newval, void **extra, GucSource source);
void assign_application_name(const char *newval, void *extra);
const char *show_unix_socket_permissions();
const char *show_log_file_mode();

/* ---- routines of other subsystems that the catalogue binds ---- */

/* Session commands (commands/variable.cpp). */
bool check_datestyle(char **newval, void **extra, GucSource source);
void assign_datestyle(const char *newval, void *extra);
bool check_timezone(char **newval, void **extra, GucSource source);
void assign_timezone(const char *newval, void *extra);
const char *show_timezone();
bool check_log_timezone(char **newval, void **extra, GucSource source);
void assign_log_timezone(const char *newval, void *extra);
const char *show_log_timezone();
bool check_XactIsoLevel(char **newval, void **extra, GucSource source);
void assign_XactIsoLevel(const char *newval, void *extra);
const char *show_XactIsoLevel();
bool check_transaction_read_only(bool *newval, void **extra, GucSource source);
bool check_transaction_deferrable(bool *newval, void **extra, GucSource source);
bool check_random_seed(double *newval, void **extra, GucSource source);
void assign_random_seed(double newval, void *extra);
const char *show_random_seed();
bool check_client_encoding(char **newval, void **extra, GucSource source);
void assign_client_encoding(const char *newval, void *extra);
bool check_session_authorization(char **newval, void **extra, GucSource source);
void assign_session_authorization(const char *newval, void *extra);
bool check_role(char **newval, void **extra, GucSource source);
void assign_role(const char *newval, void *extra);
const char *show_role();

/* Locale categories (utils/adt/qx_locale.cpp). */
bool check_locale_messages(char **newval, void **extra, GucSource source);
void assign_locale_messages(const char *newval, void *extra);
bool check_locale_monetary(char **newval, void **extra, GucSource source);
void assign_locale_monetary(const char *newval, void *extra);
bool check_locale_numeric(char **newval, void **extra, GucSource source);
void assign_locale_numeric(const char *newval, void *extra);
bool check_locale_time(char **newval, void **extra, GucSource source);
void assign_locale_time(const char *newval, void *extra);

/* Schema search path (catalog/namespace.cpp). */
bool check_search_path(char **newval, void **extra, GucSource source);
void assign_search_path(const char *newval, void *extra);

/* Tablespaces (commands/tablespace.cpp). */
bool check_default_tablespace(char **newval, void **extra, GucSource source);
bool check_temp_tablespaces(char **newval, void **extra, GucSource source);
void assign_temp_tablespaces(const char *newval, void *extra);

/* Text search (utils/cache/ts_cache.cpp). */
bool check_TSCurrentConfig(char **newval, void **extra, GucSource source);
void assign_TSCurrentConfig(const char *newval, void *extra);

/* Write-ahead log (access/transam/xlog.cpp). */
bool check_wal_buffers(int *newval, void **extra, GucSource source);
void assign_xlog_sync_method(int new_sync_method, void *extra);

/* Synchronous replication (replication/syncrep.cpp). */
bool check_synchronous_standby_names(char **newval, void **extra, GucSource source);
void assign_synchronous_commit(int newval, void *extra);

/* Stack depth (tcop/stack_depth.cpp). */
bool check_max_stack_depth(int *newval, void **extra, GucSource source);
void assign_max_stack_depth(int newval, void *extra);

/* Settings: the logging of the trees a statement passes through (debug_print_*,
 * debug_pretty_print), the file locations (config_file, data_directory, hba_file,
 * ident_file; null until set). */
#include "guc_vars/utils/guc.h"

/* ---- The configuration file (utils/misc/guc-file.cpp) ---- */

/* One "name = value" line of a configuration file, in file order. */
struct ConfigVariable {
    char *name;
    char *value; /* quotes and escapes removed */
    char *filename; /* absolute path of the file that holds the line */
    int32 sourceline; /* from 1 */
    ConfigVariable *next;
};

/*
 * Finds the configuration file and the data directory at start (supervisor,
 * single-user and bootstrap mode), reads the file and installs data_directory,
 * hba_file and ident_file. On failure writes the reason to standard error and
 * returns false. userDoption is the -D option or null.
 */
bool SelectConfigFiles(const char *userDoption, const char *progname);

/*
 * Reads config_file and applies it: QXC_QXMASTER for the first read (any
 * error is an ERROR), QXC_SIGHUP for a reload (errors are reported and the
 * file is applied only when every name is known and the syntax is sound).
 */
void ProcessConfigFile(GucContext context);

/*
 * Reads the file at config_file (relative to the directory of calling_file,
 * or to the data directory when that is null) and appends its entries, and
 * those of the files it includes, at *tail_p (*head_p set when empty).
 * depth is the include depth (0 for the main file); a missing file is an
 * error only when strict. Problems are reported at elevel; false when one
 * was found. Entries are allocated in the current memory context.
 */
bool ParseConfigFile(const char *config_file, const char *calling_file, bool strict, int depth, int elevel,
                     ConfigVariable **head_p, ConfigVariable **tail_p);
/* ParseConfigFile on an open file, read from config_file (its absolute path). */
bool ParseConfigFp(FILE *fp, const char *config_file, int depth, int elevel, ConfigVariable **head_p,
                   ConfigVariable **tail_p);
/* Frees a list of entries with their strings. */
void FreeConfigVariables(ConfigVariable *list);

/* A quoted token's value with quotes and escapes removed, newly allocated in the current context. */
char *GUC_scanstr(const char *s);

/* Token codes of the configuration-file scanner. */
enum GucFileToken : int {
    GUC_EOF = 0,
    GUC_ID = 1,
    GUC_STRING = 2,
    GUC_INTEGER = 3,
    GUC_REAL = 4,
    GUC_EQUALS = 5,
    GUC_UNQUOTED_STRING = 6,
    GUC_QUALIFIED_ID = 7,
    GUC_EOL = 99,
    GUC_ERROR = 100,
};

/* The line of the file being read, from 1. */
extern unsigned int ConfigFileLineno;
/* The text of the last token GUC_yylex returned (NUL-terminated, overwritten by the next call). */
extern char *GUC_yytext;
/* The scanner's fatal-error message and the recovery point GUC_flex_fatal returns to. */
extern const char *GUC_flex_fatal_errmsg;
extern sigjmp_buf *GUC_flex_fatal_jmp;

/* The next token of the file ParseConfigFp is reading. */
int GUC_yylex();
/* The scanner's fatal error: records msg and jumps to GUC_flex_fatal_jmp. */
[[noreturn]] void GUC_flex_fatal(const char *msg);
