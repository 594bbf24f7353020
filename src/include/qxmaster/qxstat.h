/*
 * The activity statistics: the datagrams backends and auxiliary processes
 * send to the statistics collector, the collector process and its file, the
 * per-backend counters, and the lookups the monitoring functions use.
 */
#pragma once

#include "c.h"

#include "libzq/libzq-be.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"

#include <sys/time.h>

struct FunctionCallFrame;
struct RelationData;
struct DynaHashTable;
using Relation = RelationData *;

/* ---------------- parameters ---------------- */

#include "guc_vars/qxmaster/qxstat.h"

/* ---------------- the datagrams ---------------- */

/* Every datagram is at most this long, header included. */
inline constexpr int QXSTAT_MAX_MSG_SIZE = 1000;

enum StatsMsgKind : int32 {
    QXSTAT_MTYPE_DUMMY = 0,
    QXSTAT_MTYPE_INQUIRY = 1,
    QXSTAT_MTYPE_TABSTAT = 2,
    QXSTAT_MTYPE_TABPURGE = 3,
    QXSTAT_MTYPE_DROPDB = 4,
    QXSTAT_MTYPE_RESETCOUNTER = 5,
    QXSTAT_MTYPE_RESETSHAREDCOUNTER = 6,
    QXSTAT_MTYPE_RESETSINGLECOUNTER = 7,
    QXSTAT_MTYPE_AUTOVAC_START = 8,
    QXSTAT_MTYPE_VACUUM = 9,
    QXSTAT_MTYPE_ANALYZE = 10,
    QXSTAT_MTYPE_BGWRITER = 11,
    QXSTAT_MTYPE_FUNCSTAT = 12,
    QXSTAT_MTYPE_FUNCPURGE = 13,
    QXSTAT_MTYPE_RECOVERYCONFLICT = 14,
    QXSTAT_MTYPE_TEMPFILE = 15,
    QXSTAT_MTYPE_DEADLOCK = 16,
};

struct StatsMsgHeader {
    int32 m_type; /* StatsMsgKind */
    int32 m_size; /* whole datagram, set by qxstat_send */
};

/* The twelve counters kept per table in a backend, sent, and added up by the collector. */
struct TableCountsEntry {
    int64 t_numscans;
    int64 t_tuples_returned;
    int64 t_tuples_fetched;
    int64 t_tuples_inserted;
    int64 t_tuples_updated;
    int64 t_tuples_deleted;
    int64 t_tuples_hot_updated;
    int64 t_delta_live_tuples;
    int64 t_delta_dead_tuples;
    int64 t_changed_tuples;
    int64 t_blocks_fetched;
    int64 t_blocks_hit;
};
static_assert(sizeof(TableCountsEntry) == 96);

struct StatsMsgInquiry {
    StatsMsgHeader m_hdr;
    TimestampMicros m_cutoff_time;
};

struct StatsMsgTabEntry {
    Oid t_id;
    TableCountsEntry t_counts;
};
static_assert(sizeof(StatsMsgTabEntry) == 104);

inline constexpr int QXSTAT_NUM_TABENTRIES = 9;
struct StatsMsgTabstat {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    int32 m_nentries;
    int32 m_xact_commit;
    int32 m_xact_rollback;
    int64 m_block_read_time;
    int64 m_block_write_time;
    StatsMsgTabEntry m_entry[QXSTAT_NUM_TABENTRIES];
};
static_assert(offsetof(StatsMsgTabstat, m_entry) == 40 && sizeof(StatsMsgTabstat) == 976);

/* Kinds 3 (tables) and 13 (functions). */
inline constexpr int QXSTAT_NUM_PURGE_OIDS = 246;
struct StatsMsgPurge {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    int32 m_nentries;
    Oid m_objectid[QXSTAT_NUM_PURGE_OIDS];
};
static_assert(offsetof(StatsMsgPurge, m_objectid) == 16 && sizeof(StatsMsgPurge) == 1000);

/* Kinds 4 (drop database), 5 (reset database counters) and 16 (deadlock). */
struct StatsMsgDatabase {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
};
static_assert(sizeof(StatsMsgDatabase) == 12);

struct StatsMsgResetShared {
    StatsMsgHeader m_hdr;
    int32 m_resettarget; /* 0: the background writer's and checkpoints' counters */
};
static_assert(sizeof(StatsMsgResetShared) == 12);

enum QxStatSingleKind : int32 { RESET_TABLE = 0, RESET_FUNCTION = 1 };
struct StatsMsgResetSingle {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    int32 m_resettype;
    Oid m_objectid;
};
static_assert(sizeof(StatsMsgResetSingle) == 20);

struct StatsMsgAutovacStart {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    TimestampMicros m_start_time;
};
static_assert(sizeof(StatsMsgAutovacStart) == 24);

struct StatsMsgVacuum {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    Oid m_tableoid;
    bool m_autovacuum;
    TimestampMicros m_vacuumtime;
    int64 m_tuples;
};
static_assert(offsetof(StatsMsgVacuum, m_vacuumtime) == 24 && sizeof(StatsMsgVacuum) == 40);

struct StatsMsgAnalyze {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    Oid m_tableoid;
    bool m_autovacuum;
    TimestampMicros m_analyzetime;
    int64 m_live_tuples;
    int64 m_dead_tuples;
};
static_assert(offsetof(StatsMsgAnalyze, m_live_tuples) == 32 && sizeof(StatsMsgAnalyze) == 48);

/*
 * The background writer's and checkpointer's statistics message, laid out as
 * the datagram it is sent as: a header, then counts since the last message.
 */
struct QxStatMsgBgWriter {
    StatsMsgHeader m_hdr;
    int64 timedCheckpoints;
    int64 requestedCheckpoints;
    int64 bufWrittenCheckpoints;
    int64 bufWrittenClean;
    int64 maxWrittenClean; /* times the cleaning scan stopped at bgwriter_lru_maxpages */
    int64 bufWrittenBackend;
    int64 bufFsyncBackend;
    int64 bufAlloc;
    int64 checkpointWriteTime; /* milliseconds */
    int64 checkpointSyncTime;  /* milliseconds */
};
static_assert(sizeof(QxStatMsgBgWriter) == 88, "the background-writer message is 88 bytes");

struct StatsMsgFuncEntry {
    Oid f_id;
    int64 f_numcalls;
    int64 f_total_time; /* microseconds */
    int64 f_self_time;  /* microseconds */
};
static_assert(sizeof(StatsMsgFuncEntry) == 32);

inline constexpr int QXSTAT_NUM_FUNCENTRIES = 30;
struct StatsMsgFuncstat {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    int32 m_nentries;
    StatsMsgFuncEntry m_entry[QXSTAT_NUM_FUNCENTRIES];
};
static_assert(offsetof(StatsMsgFuncstat, m_entry) == 16 && sizeof(StatsMsgFuncstat) == 976);

struct StatsMsgRecoveryConflict {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    int32 m_reason;
};
static_assert(sizeof(StatsMsgRecoveryConflict) == 16);

struct StatsMsgTempFile {
    StatsMsgHeader m_hdr;
    Oid m_databaseid;
    uint64 m_filesize;
};
static_assert(sizeof(StatsMsgTempFile) == 24);

/* The collector's socket, -1 when there is none; inherited from the supervisor. */
extern int qxStatSock;

/* Stores the kind; qxstat_send fills the length. */
void qxstat_setheader(StatsMsgHeader *hdr, StatsMsgKind kind);
/* Sends len bytes on the socket; drops the datagram silently on any failure. */
void qxstat_send(void *msg, int len);
void qxstat_ping();
void qxstat_send_inquiry(TimestampMicros cutoff);

extern QxStatMsgBgWriter BgWriterStats;
/* Sends BgWriterStats to the collector and clears them when anything was counted. */
void qxstat_send_bgwriter();

/* Sends purge messages of that kind (3 or 13) for n identifiers, 246 per datagram. */
void qxstat_send_purges(StatsMsgKind kind, Oid databaseid, const Oid *oids, int n);

/* ---------------- the collector's records ---------------- */

struct CollectorDbEntry {
    Oid databaseid;
    int64 n_xact_commit;
    int64 n_xact_rollback;
    int64 n_blocks_fetched;
    int64 n_blocks_hit;
    int64 n_tuples_returned;
    int64 n_tuples_fetched;
    int64 n_tuples_inserted;
    int64 n_tuples_updated;
    int64 n_tuples_deleted;
    TimestampMicros last_autovac_time;
    int64 n_conflict_tablespace;
    int64 n_conflict_lock;
    int64 n_conflict_snapshot;
    int64 n_conflict_bufferpin;
    int64 n_conflict_startup_deadlock;
    int64 n_temp_files;
    int64 n_temp_bytes;
    int64 n_deadlocks;
    int64 n_block_read_time;  /* microseconds */
    int64 n_block_write_time; /* microseconds */
    TimestampMicros stat_reset_timestamp;
    DynaHashTable *tables;    /* CollectorTableEntry by relation oid */
    DynaHashTable *functions; /* CollectorFunctionEntry by function oid */
};
/* The file holds the record up to its two table references. */
inline constexpr size_t QXSTAT_DB_BODY_SIZE = offsetof(CollectorDbEntry, tables);
static_assert(QXSTAT_DB_BODY_SIZE == 176);

struct CollectorTableEntry {
    Oid tableid;
    int64 numscans;
    int64 tuples_returned;
    int64 tuples_fetched;
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    int64 tuples_hot_updated;
    int64 n_live_tuples;
    int64 n_dead_tuples;
    int64 changes_since_analyze;
    int64 blocks_fetched;
    int64 blocks_hit;
    TimestampMicros vacuum_timestamp;
    int64 vacuum_count;
    TimestampMicros autovac_vacuum_timestamp;
    int64 autovac_vacuum_count;
    TimestampMicros analyze_timestamp;
    int64 analyze_count;
    TimestampMicros autovac_analyze_timestamp;
    int64 autovac_analyze_count;
};
static_assert(sizeof(CollectorTableEntry) == 168);

struct CollectorFunctionEntry {
    Oid functionid;
    int64 f_numcalls;
    int64 f_total_time; /* microseconds */
    int64 f_self_time;  /* microseconds */
};
static_assert(sizeof(CollectorFunctionEntry) == 32);

struct CollectorGlobalStats {
    TimestampMicros stats_timestamp;
    int64 timed_checkpoints;
    int64 requested_checkpoints;
    int64 checkpoint_write_time; /* milliseconds */
    int64 checkpoint_sync_time;  /* milliseconds */
    int64 buf_written_checkpoints;
    int64 buf_written_clean;
    int64 maxwritten_clean;
    int64 buf_written_backend;
    int64 buf_fsync_backend;
    int64 buf_alloc;
    TimestampMicros stat_reset_timestamp;
};
static_assert(sizeof(CollectorGlobalStats) == 96);

/* In the collector its tables; in a backend its snapshot (null when none is loaded). */
extern DynaHashTable *qxStatDBHash;
extern CollectorGlobalStats globalStats;
extern bool qxStatRunningInCollector;

/* ---------------- the collector process (supervisor side) ---------------- */

/* Loopback host the socket is bound to; tests point it at a name that does not resolve. */
extern const char *qxstat_collector_host;
/* Creates and tests the socket (supervisor, before any child); on failure disables collection. */
void qxstat_init();
/* Forks the collector unless throttled or disabled; its pid or 0. */
int qxstat_start();
/* Lets the next qxstat_start fork at once (after a crash). */
void allow_immediate_qxstat_restart();
qx_attribute_noreturn void QxstatCollectorMain(int argc, char *argv[]);

/*
 * Applies one received datagram of len bytes to the collector's tables when
 * it passes the acceptance rules; otherwise drops it. The tables must exist
 * (qxstat_read_statsfile made them).
 */
void qxstat_accept_message(const void *buf, int len);
/* The collector's record of a database or table; created when create, else null when missing. */
CollectorDbEntry *qxstat_get_db_entry(Oid databaseid, bool create);
CollectorTableEntry *qxstat_get_tab_entry(CollectorDbEntry *dbentry, Oid tableoid, bool create);
/* The collector's last statistics request and last file write. */
extern TimestampMicros last_statrequest;
extern TimestampMicros last_statwrite;

/* ---------------- the statistics file ---------------- */

/* The collector's temporary and permanent working file names (malloc'd). */
extern char *qxstat_stat_tmpname;
extern char *qxstat_stat_filename;
inline constexpr int32 QXSTAT_FILE_FORMAT_ID = 0x01A5BC9A;
#define QXSTAT_STAT_PERMANENT_FILENAME "global/qxstat.stat"
#define QXSTAT_STAT_PERMANENT_TMPFILE "global/qxstat.tmp"

/* The session's snapshot context ("Statistics snapshot"), made by qxstat_setup_memcxt; null when none. */
extern MemoryContext qxStatLocalContext;
void qxstat_setup_memcxt();
/* A new empty table of table or function records (entry_size bytes, oid first) in the snapshot context. */
DynaHashTable *qxstat_new_record_table(const char *name, Size entry_size);
/* Collector only: writes the working (or at stop the permanent) file from its tables. */
void qxstat_write_statsfile(bool permanent);
/* Reads a file into the snapshot context; returns its database table and sets globalStats. */
DynaHashTable *qxstat_read_statsfile(Oid onlydb, bool permanent);
/* The file's time stamp, when it exists and its head can be read. */
bool qxstat_read_statsfile_timestamp(bool permanent, TimestampMicros *ts);
/* Loads a fresh enough snapshot unless one is loaded. */
void backend_read_statsfile();
/* Removes the working and the permanent file (crash recovery). */
void qxstat_reset_all();
void qxstat_clear_snapshot();

/* ---------------- lookups (backend snapshot) ---------------- */

CollectorDbEntry *qxstat_fetch_stat_dbentry(Oid dbid);
/* Current database's record, else the shared relations' one, else null. */
CollectorTableEntry *qxstat_fetch_stat_tabentry(Oid relid);
CollectorFunctionEntry *qxstat_fetch_stat_funcentry(Oid funcid);
CollectorGlobalStats *qxstat_fetch_global();

/* ---------------- per-backend counters ---------------- */

struct TableXactCounts;

/* One relation's counts not yet sent; a relation's pgstat_info points at it. */
struct PendingTableStatus {
    Oid t_id;
    bool t_shared;
    TableXactCounts *trans; /* innermost (sub)transaction level's counts, or null */
    TableCountsEntry t_counts;
};

/* One (sub)transaction level's changes to one relation. */
struct TableXactCounts {
    int64 tuples_inserted;
    int64 tuples_updated;
    int64 tuples_deleted;
    int nest_level;
    TableXactCounts *upper;
    PendingTableStatus *parent;
    TableXactCounts *next;
};

/* A tracked function's counts not yet sent. */
struct PendingFunctionCounts {
    Oid f_id;
    int64 f_numcalls;
    struct timeval f_time;      /* total, nested tracked calls included */
    struct timeval f_time_self; /* without them */
};

/* Attaches the relation's per-session counters when statistics collection is on. */
void qxstat_initstats(RelationData *rel);
/* The pending counters of a relation or function, or null. */
PendingTableStatus *find_tabstat_entry(Oid rel_id);
PendingFunctionCounts *find_funcstat_entry(Oid func_id);

/* Counts at the current (sub)transaction level; nothing without attached counters. */
void qxstat_count_heap_insert(RelationData *rel, int n);
void qxstat_count_heap_update(RelationData *rel, bool hot);
void qxstat_count_heap_delete(RelationData *rel);
/* Lowers the relation's pending dead-tuple count by delta (tuples removed by pruning). */
void qxstat_update_heap_dead_tuples(Relation rel, int delta);

/* Scan, tuple and block counters of the relation's pending entry (nothing without one). */
static inline TableCountsEntry *qxstat_rel_counts(void *pgstat_info)
{
    return pgstat_info != nullptr ? &static_cast<PendingTableStatus *>(pgstat_info)->t_counts : nullptr;
}
#define QXSTAT_COUNT(rel, field, n)                                              \
    do {                                                                         \
        if (TableCountsEntry *qxstat_c_ = qxstat_rel_counts((rel)->pgstat_info)) \
            qxstat_c_->field += (n);                                             \
    } while (0)
#define qxstat_count_heap_scan(rel) QXSTAT_COUNT(rel, t_numscans, 1)
#define qxstat_count_heap_getnext(rel) QXSTAT_COUNT(rel, t_tuples_returned, 1)
#define qxstat_count_heap_fetch(rel) QXSTAT_COUNT(rel, t_tuples_fetched, 1)
#define qxstat_count_index_scan(rel) QXSTAT_COUNT(rel, t_numscans, 1)
#define qxstat_count_index_tuples(rel, n) QXSTAT_COUNT(rel, t_tuples_returned, n)
#define qxstat_count_buffer_read(rel) QXSTAT_COUNT(rel, t_blocks_fetched, 1)
#define qxstat_count_buffer_hit(rel) QXSTAT_COUNT(rel, t_blocks_hit, 1)

/* Publishes the transaction start time (0: none) in the activity entry. */
void qxstat_report_xact_timestamp(TimestampMicros tstamp);
/* End-of-transaction handling of the per-table counters. */
void AtEOXact_QxStat(bool isCommit);
void AtEOSubXact_QxStat(bool isCommit, int nestDepth);
/* PREPARE TRANSACTION: the counts travel in two-phase records. */
void AtPrepare_QxStat();
void PostPrepare_QxStat();
/*
 * The current transaction finished a prepared one: its own end is counted
 * as that transaction's commit or rollback instead of as a further one.
 */
void qxstat_count_finished_prepared(bool isCommit);
void qxstat_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void qxstat_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Sends the pending counts; at most every 500 ms unless forced. Only between transactions. */
void qxstat_report_stat(bool force);
/* Registers the forced report at backend exit (once per backend, after the database is known). */
void qxstat_initialize();

/* Timing of one function call, started before and ended after the call. */
struct QxStatFunctionCallUsage {
    PendingFunctionCounts *fs; /* null when the call is not tracked */
    struct timeval save_f_time;
    struct timeval save_total;
    struct timeval f_start;
};
void qxstat_init_function_usage(FunctionCallFrame *fcinfo, QxStatFunctionCallUsage *fcu);
void qxstat_end_function_usage(QxStatFunctionCallUsage *fcu, bool finalize);

/* Microseconds this process spent reading and writing data blocks. */
extern int64 qxStatBlockReadTime;
extern int64 qxStatBlockWriteTime;

/* ---------------- one-shot reports, resets, purges ---------------- */

void qxstat_report_autovac(Oid dboid);
/* Reports a finished vacuum of a table: its remaining live rows. */
void qxstat_report_vacuum(Oid tableoid, bool shared, int64 tuples);
/* Reports a finished analyze: live and dead rows of the table, corrected by pending counts. */
void qxstat_report_analyze(Relation rel, int64 livetuples, int64 deadtuples);
/* Counts a recovery conflict of that reason in the current database's statistics. */
void qxstat_report_recovery_conflict(int reason);
/* Counts a deadlock in the current database's statistics. */
void qxstat_report_deadlock();
/* Counts a temporary file of that size. */
void qxstat_report_tempfile(size_t filesize);
/* Tells the collector to forget a dropped database. */
void qxstat_drop_database(Oid databaseid);
/* Tells the collector to forget dropped databases, tables and functions (VACUUM). */
void qxstat_vacuum_stat();

/* Superuser only (ERROR 42501); nothing without a collector socket. */
void qxstat_reset_counters();
void qxstat_reset_shared_counters(const char *target);
void qxstat_reset_single_counter(Oid objectid, QxStatSingleKind type);

/* ---------------- the backend status array ---------------- */

/* Bytes of each slot's application name and client host name, terminator included. */
inline constexpr int BACKEND_NAME_LEN = 64;

enum BackendState : int32 {
    STATE_UNDEFINED = 0,
    STATE_IDLE = 1,
    STATE_RUNNING = 2,
    STATE_IDLEINTRANSACTION = 3,
    STATE_FASTPATH = 4,
    STATE_IDLEINTRANSACTION_ABORTED = 5,
    STATE_DISABLED = 6,
};

/*
 * One backend's published status. Written only by its backend, read by
 * anyone: the writer makes st_changecount odd while it changes the slot, so
 * a reader that sees the same even count before and after its copy has a
 * consistent one. The string references point into the shared text areas.
 */
struct BackendStatusEntry {
    int32 st_changecount;
    int32 st_procpid; /* 0: the slot is free */
    TimestampMicros st_proc_start_timestamp;
    TimestampMicros st_xact_start_timestamp; /* 0: no transaction */
    TimestampMicros st_activity_start_timestamp;
    TimestampMicros st_state_start_timestamp;
    Oid st_databaseid;
    Oid st_userid;
    SockAddr st_clientaddr; /* all zero without a client connection */
    char *st_clienthostname;
    bool st_waiting;
    BackendState st_state;
    char *st_appname;
    char *st_activity;
};

/* Bytes of the status array and its three text areas. */
Size BackendStatusShmemSize();
/* Creates or attaches the status array and its text areas (shared-memory creation). */
void CreateSharedBackendStatus();

/* At backend start, once MyBackendId is set: takes the slot and registers the exit hook. */
void qxstat_initialize();
/*
 * Publishes the session in its slot: pid, start time, database, session
 * user, client address. Callable from any process that went through
 * qxstat_initialize; without a client connection the address stays zero.
 */
void qxstat_bestart();
/* Publishes a state change, with the query text (cut to fit) or none. */
void qxstat_report_activity(BackendState state, const char *cmd_str);
/* Records the session's application name for the activity view. */
void qxstat_report_appname(const char *appname);
/* Sets or clears the waiting-for-a-lock flag of the process's activity entry. */
void qxstat_report_waiting(bool waiting);

/* The snapshot (taken once per transaction): entries 1..count, null out of range. */
BackendStatusEntry *qxstat_fetch_stat_beentry(int beid);
int qxstat_fetch_stat_numbackends();
/* Drops the snapshot of the status array (end of transaction, qx_stat_clear_snapshot). */
void qxstat_clear_backend_snapshot();

/* The live query text of the process with that pid, or a fixed text; use it at once. */
const char *qxstat_get_backend_current_activity(int pid, bool checkUser);
/*
 * Supervisor: the query text of a process that just died, copied into buffer
 * with non-ASCII bytes replaced, or null. Trusts nothing in shared memory.
 */
const char *qxstat_get_crashed_backend_activity(int pid, char *buffer, int buflen);
