/*
 * The session's side of the activity statistics.
 *
 * TODO(standin:stats): the statistics collector and the shared activity
 * array replace this; until then nothing is recorded or timed.
 */
#include "corvex.h"

#include "qxmaster/qxstat.h"

char *qxstat_stat_tmpname = nullptr;
char *qxstat_stat_filename = nullptr;

/* TODO(standin:stats): qxstat_send_bgwriter sends and clears these once the collector exists. */
QxStatMsgBgWriter BgWriterStats;

/* TODO(standin:stats): send the message to the collector; until it exists the counts only add up. */
void qxstat_send_bgwriter() {}

int64 qxStatBlockReadTime = 0;
int64 qxStatBlockWriteTime = 0;

void qxstat_report_appname(const char *)
{
}

void qxstat_init_function_usage(FunctionCallFrame *, QxStatFunctionCallUsage *fcu)
{
    fcu->tracked = false;
}

void qxstat_end_function_usage(QxStatFunctionCallUsage *, bool)
{
}

/* TODO(standin:stats): the backend status array; until then it takes no shared memory. */
Size BackendStatusShmemSize()
{
    return 0;
}

void CreateSharedBackendStatus() {}

/* TODO(standin:stats): the waiting flag of the process's activity entry. */
void qxstat_report_waiting(bool)
{
}

/* TODO(standin:stats): the recovery-conflict counts of the database's statistics. */
void qxstat_report_recovery_conflict(int)
{
}

/* TODO(standin:stats): the deadlock count of the database's statistics. */
void qxstat_report_deadlock()
{
}

/* TODO(standin:stats): the three vacuum and analyze reports go to the statistics collector. */
void qxstat_vacuum_stat()
{
}

void qxstat_report_vacuum(Oid, bool, int64)
{
}

void qxstat_report_analyze(Relation, int64, int64)
{
}

/* TODO(standin:stats): the relation's counters come with the statistics collector. */
void qxstat_update_heap_dead_tuples(Relation, int)
{
}

/* TODO(standin:stats): the query text from the shared activity array. */
const char *qxstat_get_backend_current_activity(int, bool)
{
    return "<backend information not available>";
}

/*
 * TODO(standin:qxstat): per-relation table counters, built with the
 * statistics collector; until then no counters are ever attached.
 */
void qxstat_initstats(RelationData *)
{
}

void qxstat_count_heap_insert(RelationData *, int)
{
}

void qxstat_count_heap_update(RelationData *, bool)
{
}

void qxstat_count_heap_delete(RelationData *)
{
}

/* TODO(standin:qxstat): the activity entry and per-table counters; until the collector exists, nothing to keep. */
void qxstat_report_xact_timestamp(TimestampMicros) {}
void AtEOXact_QxStat(bool) {}
void AtEOSubXact_QxStat(bool, int) {}

void qxstat_drop_database(Oid)
{
}
