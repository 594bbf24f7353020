/*
 * The activity statistics: what the session reports about itself
 * (application name, function calls) and the collector's file names.
 */
#pragma once

#include "c.h"

#include "utils/timestamp.h"

struct FunctionCallFrame;
struct RelationData;
using Relation = RelationData *;

/* Sets or clears the waiting-for-a-lock flag of the process's activity entry. */
void qxstat_report_waiting(bool waiting);
/* Counts a recovery conflict of that reason in the current database's statistics. */
void qxstat_report_recovery_conflict(int reason);
/* Counts a deadlock in the current database's statistics. */
void qxstat_report_deadlock();
/* Tells the collector to forget a dropped database. */
void qxstat_drop_database(Oid databaseid);
/* The current query text of the process with that pid (static or palloc'd). */
const char *qxstat_get_backend_current_activity(int pid, bool checkUser);

/* Tells the collector to forget dropped tables and functions (VACUUM). */
void qxstat_vacuum_stat();
/* Reports a finished vacuum of a table: its remaining live rows. */
void qxstat_report_vacuum(Oid tableoid, bool shared, int64 tuples);
/* Reports a finished analyze: live and dead rows of the table. */
void qxstat_report_analyze(Relation rel, int64 livetuples, int64 deadtuples);

/* Lowers the relation's pending dead-tuple count by delta (tuples removed by pruning). */
void qxstat_update_heap_dead_tuples(Relation rel, int delta);

/* Records the session's application name for the activity view. */
void qxstat_report_appname(const char *appname);

/* Timing of one function call, started before and ended after the call. */
struct QxStatFunctionCallUsage {
    bool tracked;
};
void qxstat_init_function_usage(FunctionCallFrame *fcinfo, QxStatFunctionCallUsage *fcu);
void qxstat_end_function_usage(QxStatFunctionCallUsage *fcu, bool finalize);

/* The collector's temporary and permanent statistics file names (malloc'd). */
extern char *qxstat_stat_tmpname;
extern char *qxstat_stat_filename;

/* Bytes of the per-backend status array and its text buffers. */
Size BackendStatusShmemSize();
/* Creates or attaches the backend status array and its buffers. */
void CreateSharedBackendStatus();

/*
 * The background writer's and checkpointer's statistics message, laid out as
 * the datagram it is sent as: a header, then counts since the last message.
 */
struct QxStatMsgBgWriter {
    char hdr[8];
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
extern QxStatMsgBgWriter BgWriterStats;
/* Sends BgWriterStats to the collector and clears them when anything was counted. */
void qxstat_send_bgwriter();

/* Microseconds this process spent reading and writing data blocks. */
extern int64 qxStatBlockReadTime;
extern int64 qxStatBlockWriteTime;

struct RelationData;
/* Attaches the relation's per-session counters when statistics collection is on. */
void qxstat_initstats(RelationData *rel);
/* Counts at the current (sub)transaction level; nothing without attached counters. */
void qxstat_count_heap_insert(RelationData *rel, int n);
void qxstat_count_heap_update(RelationData *rel, bool hot);
void qxstat_count_heap_delete(RelationData *rel);

/* Publishes the transaction start time (0: none) in the activity entry. */
void qxstat_report_xact_timestamp(TimestampMicros tstamp);
/* End-of-transaction handling of the per-table counters. */
void AtEOXact_QxStat(bool isCommit);
void AtEOSubXact_QxStat(bool isCommit, int nestDepth);
