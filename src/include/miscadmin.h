/*
 * Process-wide flags and services that many subsystems touch: pending
 * interrupts and their hold-off counts, critical sections, the stack-depth
 * check, and the process's identity.
 */
#pragma once

#include "c.h"

#include "utils/elog.h"

/* Set by signal handlers; acted on at CHECK_FOR_INTERRUPTS(). */
extern volatile bool InterruptPending;
extern volatile bool QueryCancelPending;
extern volatile bool ProcDiePending;
extern volatile bool ImmediateInterruptOK;
extern volatile uint32 InterruptHoldoffCount;
extern volatile uint32 CritSectionCount;
/* The socket layer found the client connection broken while sending. */
extern volatile bool ClientConnectionLost;

/* Serves pending cancel and terminate requests; may raise ERROR or FATAL. */
void ProcessInterrupts();

#define CHECK_FOR_INTERRUPTS()        \
    do {                              \
        if (unlikely(InterruptPending)) \
            ProcessInterrupts();      \
    } while (0)

#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
#define RESUME_INTERRUPTS()                  \
    do {                                     \
        Assert(InterruptHoldoffCount > 0);   \
        InterruptHoldoffCount = InterruptHoldoffCount - 1; \
    } while (0)

/* A region that must not fail half-way: an ERROR inside becomes PANIC. */
#define START_CRIT_SECTION() (CritSectionCount = CritSectionCount + 1)
#define END_CRIT_SECTION()               \
    do {                                 \
        Assert(CritSectionCount > 0);    \
        CritSectionCount = CritSectionCount - 1; \
    } while (0)

/*
 * RAII form of a critical section. An ERROR inside one is a PANIC, but the
 * ERROR path resets the count itself, so during an unwind the guard leaves
 * the count alone (see utils/elog.h).
 */
class CritSectionGuard {
  public:
    CritSectionGuard() : unwinds_at_entry_(qx_unwinds_in_flight()) { START_CRIT_SECTION(); }
    ~CritSectionGuard()
    {
        if (qx_unwinds_in_flight() <= unwinds_at_entry_)
            END_CRIT_SECTION();
    }
    CritSectionGuard(const CritSectionGuard &) = delete;
    CritSectionGuard &operator=(const CritSectionGuard &) = delete;

  private:
    int unwinds_at_entry_;
};

/* True while running under or as the supervisor rather than stand-alone. */
extern bool IsQxmasterEnvironment;
extern bool IsUnderQxmaster;
/* Client authentication not yet finished. */
extern bool ClientAuthInProgress;

/* Settings: work_mem and maintenance_work_mem (kilobytes a sort, tuple store, index build or
 * VACUUM may use before it spills), the vacuum page costs, ignore_system_indexes and
 * allow_system_table_mods. */
#include "guc_vars/miscadmin.h"

/* ---- stack depth ---- */
/* The parameter max_stack_depth, in kilobytes. */
extern int max_stack_depth;
/* Records the stack position at process start; returns the previous one. */
char *set_stack_base();
void restore_stack_base(char *base);
/* Raises 54001 "stack depth limit exceeded" when the stack has grown too deep. */
void check_stack_depth();
/* The process's stack-size limit in bytes (LONG_MAX when unlimited), or -1 when unknown. */
long get_stack_depth_rlimit();
enum GucSource : int32;
bool check_max_stack_depth(int *newval, void **extra, GucSource source);
void assign_max_stack_depth(int newval, void *extra);

/* ---- process identity ---- */
extern int MyProcPid;
extern long MyCancelKey;
extern char my_exec_path[MAXQXPATH];
extern char pkglib_path[MAXQXPATH];
extern char *DataDir;
extern Oid MyDatabaseId;
extern int64 MyStartTime;
extern int QxmasterPid;
extern bool IsBinaryUpgrade;
extern int MyQMChildSlot;
extern int MyBackendId;
extern Oid MyDatabaseTableSpace;
extern char *DatabasePath;
/* The file named by the -r option: standard output and error go there. */
extern char OutputFileName[MAXQXPATH];
/* The program name, without directories, for messages. */
extern const char *progname;

/* ---- vacuum cost accounting (the buffer manager counts, vacuum reads) ---- */
extern int VacuumPageHit, VacuumPageMiss, VacuumPageDirty;
extern int VacuumCostBalance;
extern bool VacuumCostActive;

/* ---- processing mode ---- */
enum ProcessingMode : int {
    BootstrapProcessing = 0,  /* bootstrap creation of the template database */
    InitProcessing = 1,       /* initialising for normal processing */
    NormalProcessing = 2,     /* normal processing */
};
extern ProcessingMode Mode;
#define IsBootstrapProcessingMode() (Mode == BootstrapProcessing)
#define IsInitProcessingMode() (Mode == InitProcessing)
#define IsNormalProcessingMode() (Mode == NormalProcessing)
#define SetProcessingMode(mode) (Mode = (mode))
#define GetProcessingMode() Mode

/* ---- data directory (miscinit.cpp) ---- */
/* DataDir := the absolute, canonical form of dir. */
void SetDataDir(const char *dir);
/* Makes DataDir the working directory; FATAL when that fails. */
void ChangeToDataDir();
/* Newly malloc'ed absolute, canonical form of path; null for null. FATAL on failure. */
char *make_absolute_path(const char *path);
/* Remembers the current database's directory (copied into TopMemoryContext). */
void SetDatabasePath(const char *path);
/* FATAL unless path/QX_VERSION names this server's major version. */
void ValidateQxVersion(const char *path);

/* ---- role identity and security context (miscinit.cpp) ---- */
#define SECURITY_LOCAL_USERID_CHANGE 0x0001
#define SECURITY_RESTRICTED_OPERATION 0x0002

Oid GetUserId();
Oid GetOuterUserId();
Oid GetSessionUserId();
Oid GetAuthenticatedUserId();
void SetOuterUserId(Oid userid);
void SetSessionUserId(Oid userid, bool is_superuser);
void GetUserIdAndSecContext(Oid *userid, int *sec_context);
void SetUserIdAndSecContext(Oid userid, int sec_context);
bool InLocalUserIdChange();
bool InSecurityRestrictedOperation();
void GetUserIdAndContext(Oid *userid, bool *sec_def_context);
/* ERROR 42501 inside a security-restricted operation. */
void SetUserIdAndContext(Oid userid, bool sec_def_context);
/* The session's role from a client connection: FATAL when it does not exist or may not log in. */
void InitializeSessionUserId(const char *rolename);
void InitializeSessionUserIdStandalone();
/* A copy of the role's name; ERROR 42704 when no role has that identifier. */
char *GetUserNameFromId(Oid roleid);
/* ERROR 42501 unless the authenticated role may become userid. */
void SetSessionAuthorization(Oid userid, bool is_superuser);
Oid GetCurrentRoleId();
void SetCurrentRoleId(Oid roleid, bool is_superuser);

/* ---- lock files (miscinit.cpp) ---- */
/* Creates qxmaster.pid in the working directory (the data directory); FATAL on failure. */
void CreateDataDirLockFile(bool amQxmaster);
/* Creates socketfile.lock; FATAL on failure. */
void CreateSocketLockFile(const char *socketfile, bool amQxmaster);
void TouchSocketLockFile();
/* Rewrites line target_line of qxmaster.pid; failures are only logged. */
void AddToDataDirLockFile(int target_line, const char *str);
#define LOCK_FILE_LINE_PID 1
#define LOCK_FILE_LINE_DATA_DIR 2
#define LOCK_FILE_LINE_START_TIME 3
#define LOCK_FILE_LINE_PORT 4
#define LOCK_FILE_LINE_SOCKET_DIR 5
#define LOCK_FILE_LINE_LISTEN_ADDR 6
#define LOCK_FILE_LINE_SHMEM_KEY 7

/* ---- preload libraries (miscinit.cpp) ---- */
extern bool process_shared_preload_libraries_in_progress;
void process_shared_preload_libraries();
void process_local_preload_libraries();
/* Message domains are not translated: does nothing. */
void qx_bindtextdomain(const char *domain);

/* ---- superuser test (superuser.cpp) ---- */
bool superuser();
bool superuser_arg(Oid roleid);
/* The role's replication attribute; false for a role without a catalog row. */
bool has_rolreplication(Oid roleid);

/* ---- date/time output settings (DateStyle) ---- */
#define USE_CORVEX_DATES 0
#define USE_ISO_DATES 1
#define USE_SQL_DATES 2
#define USE_GERMAN_DATES 3
#define USE_XSD_DATES 4
#define DATEORDER_YMD 0
#define DATEORDER_DMY 1
#define DATEORDER_MDY 2
extern int DateStyle;
extern int DateOrder;
/* A fixed session time-zone offset in seconds (west positive), in force when HasCTZSet. */
extern int CTimeZone;
extern bool HasCTZSet;

/* ---- transaction isolation levels ---- */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3
/* The isolation level of the current transaction. */
extern int XactIsoLevel;

/* ---- backend initialisation (postinit.cpp) ---- */
struct ClientPort;
struct HeapTupleData;
/*
 * The database-independent part of process start-up: shared memory when
 * stand-alone, the debug file, file access, the storage manager and the
 * buffer pins. Called once, after the process's own preparation.
 */
void BaseInit();
/*
 * Makes a process that holds a process slot able to run queries in a
 * database: invalidation and signal slots, caches, the role, admission
 * checks, the database (by name in_dbname, else by dboid; bootstrap mode
 * takes template1), its settings. out_dbname, when given, receives the
 * database's name (64 bytes). Every refusal is FATAL.
 */
void InitCorvex(const char *in_dbname, Oid dboid, const char *username, char *out_dbname);
/* Client authentication under the time limit; returns only once the client is authenticated. */
void PerformAuthentication(ClientPort *port);
/* Checks and settings of the database MyDatabaseId, expected to be named name; FATAL on refusal. */
void CheckMyDatabase(const char *name, bool am_superuser);
/* A copy of the qx_database row of the database named dbname (or of OID dboid), or null; palloc'd. */
HeapTupleData *GetDatabaseTuple(const char *dbname);
HeapTupleData *GetDatabaseTupleByOid(Oid dboid);
/* Splits optstr in place at white space, appending each word to argv at *argcp. */
void qx_split_opts(char **argv, int *argcp, char *optstr);
/*
 * Applies the client's start-up options (switches and parameter pairs),
 * with the superuser context only when am_superuser.
 */
void process_startup_options(ClientPort *port, bool am_superuser);
enum GucContext : int32;
enum GucSource : int32;
/*
 * Sets a parameter from a client's start-up options or a backend switch:
 * from an ordinary role's client (backend context, client source) the
 * parameters that act before any check (log_connections,
 * log_disconnections, post_authpause) are refused with FATAL.
 */
void SetStartupOption(const char *name, const char *value, GucContext ctx, GucSource source);
/* Applies the stored settings of the database and role (under the supervisor only). */
void process_settings(Oid databaseid, Oid roleid);
/* At shared-memory exit: abort what is left of a transaction, release session advisory locks. */
void ShutdownCorvex(int code, uintptr_t arg); /* arg: a Datum, unused */
/* True when qx_authid holds at least one row. */
bool ThereIsAtLeastOneRole();
