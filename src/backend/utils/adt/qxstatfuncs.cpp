/*
 * The SQL functions that read the collected statistics (from the session's
 * snapshot of the statistics file), the session's own counts not yet sent,
 * and the ones that discard the snapshot or reset counters.
 */
#include "corvex.h"

#include "fmgr.h"
#include "qxmaster/qxstat.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

/* A time of day, or null for 0 (never). */
#define RETURN_TIME_OR_NULL(t)       \
    do {                             \
        TimestampMicros t_ = (t);    \
        if (t_ == 0)                 \
            QX_RETURN_NULL();        \
        return TimestampGetDatum(t_); \
    } while (0)

// A missing entry reads as 0, so a table the collector has no counts for looks the same as an
// unused one. The member pointer selects the counter, so each generated function is only a name
// and a field.
int64 table_value(FunctionCallFrame *fcinfo, int64 CollectorTableEntry::*field)
{
    CollectorTableEntry *tabentry = qxstat_fetch_stat_tabentry(QX_GETARG_OID(0));
    return tabentry == nullptr ? 0 : tabentry->*field;
}

// This follows table_value: no entry gives 0 and not null. The block-time functions also go
// through it and so give 0.0 for an unknown database.
int64 db_value(FunctionCallFrame *fcinfo, int64 CollectorDbEntry::*field)
{
    CollectorDbEntry *dbentry = qxstat_fetch_stat_dbentry(QX_GETARG_OID(0));
    return dbentry == nullptr ? 0 : dbentry->*field;
}

// This reads only the counts in t_counts. What open transaction levels still hold is left out, so
// a counter with a level field needs pending_with_levels instead.
int64 pending_value(FunctionCallFrame *fcinfo, int64 TableCountsEntry::*field)
{
    PendingTableStatus *entry = find_tabstat_entry(QX_GETARG_OID(0));
    return entry == nullptr ? 0 : entry->t_counts.*field;
}

/* The pending count plus what every open (sub)transaction level holds. */
int64 pending_with_levels(FunctionCallFrame *fcinfo, int64 TableCountsEntry::*field, int64 TableXactCounts::*level_field)
{
    PendingTableStatus *entry = find_tabstat_entry(QX_GETARG_OID(0));
    if (entry == nullptr)
        return 0;
    int64 result = entry->t_counts.*field;
    // The chain runs from entry->trans through upper to null. With 10 in the pending count and two
    // levels holding 3 and 2, the result is 15; with no open level the loop does not run and the
    // result is 10.
    for (TableXactCounts *trans = entry->trans; trans != nullptr; trans = trans->upper)
        result += trans->*level_field;
    return result;
}

} // namespace

// Each use defines a whole SQL function. The field must be an int64 member of CollectorTableEntry,
// because table_value takes a pointer to such a member.
#define TABLE_COUNTER(name, field) \
    Datum name(QX_FUNCTION_ARGS) { QX_RETURN_INT64(table_value(fcinfo, &CollectorTableEntry::field)); }
// Some SQL names differ from their fields: live_tuples reads n_live_tuples, and the autovacuum and
// autoanalyze counts read the autovac_ fields, so the second argument decides what is returned.
TABLE_COUNTER(qx_stat_get_numscans, numscans)
TABLE_COUNTER(qx_stat_get_tuples_returned, tuples_returned)
TABLE_COUNTER(qx_stat_get_tuples_fetched, tuples_fetched)
TABLE_COUNTER(qx_stat_get_tuples_inserted, tuples_inserted)
TABLE_COUNTER(qx_stat_get_tuples_updated, tuples_updated)
TABLE_COUNTER(qx_stat_get_tuples_deleted, tuples_deleted)
TABLE_COUNTER(qx_stat_get_tuples_hot_updated, tuples_hot_updated)
TABLE_COUNTER(qx_stat_get_live_tuples, n_live_tuples)
TABLE_COUNTER(qx_stat_get_dead_tuples, n_dead_tuples)
TABLE_COUNTER(qx_stat_get_blocks_fetched, blocks_fetched)
TABLE_COUNTER(qx_stat_get_blocks_hit, blocks_hit)
TABLE_COUNTER(qx_stat_get_vacuum_count, vacuum_count)
TABLE_COUNTER(qx_stat_get_autovacuum_count, autovac_vacuum_count)
TABLE_COUNTER(qx_stat_get_analyze_count, analyze_count)
TABLE_COUNTER(qx_stat_get_autoanalyze_count, autovac_analyze_count)

#define TABLE_TIME(name, field)                                                        \
    Datum name(QX_FUNCTION_ARGS)                                                       \
    {                                                                                  \
        CollectorTableEntry *tabentry = qxstat_fetch_stat_tabentry(QX_GETARG_OID(0)); \
        RETURN_TIME_OR_NULL(tabentry == nullptr ? 0 : tabentry->field);                \
    }
TABLE_TIME(qx_stat_get_last_vacuum_time, vacuum_timestamp)
TABLE_TIME(qx_stat_get_last_autovacuum_time, autovac_vacuum_timestamp)
TABLE_TIME(qx_stat_get_last_analyze_time, analyze_timestamp)
TABLE_TIME(qx_stat_get_last_autoanalyze_time, autovac_analyze_timestamp)

Datum qx_stat_get_function_calls(QX_FUNCTION_ARGS)
{
    // Unlike the table counters, a function without an entry gives null, so having no statistics
    // can be told apart from zero calls.
    CollectorFunctionEntry *funcentry = qxstat_fetch_stat_funcentry(QX_GETARG_OID(0));
    if (funcentry == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_INT64(funcentry->f_numcalls);
}

Datum qx_stat_get_function_total_time(QX_FUNCTION_ARGS)
{
    CollectorFunctionEntry *funcentry = qxstat_fetch_stat_funcentry(QX_GETARG_OID(0));
    if (funcentry == nullptr)
        QX_RETURN_NULL();
    // The stored integer is made double before the division, so the fraction survives: 1500 gives
    // 1.5.
    QX_RETURN_FLOAT8(double(funcentry->f_total_time) / 1000.0);
}

Datum qx_stat_get_function_self_time(QX_FUNCTION_ARGS)
{
    CollectorFunctionEntry *funcentry = qxstat_fetch_stat_funcentry(QX_GETARG_OID(0));
    if (funcentry == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(double(funcentry->f_self_time) / 1000.0);
}

// These counters come from t_counts alone. The inserted, updated and deleted counts use
// PENDING_WITH_LEVELS instead, because open levels hold a part of them.
#define PENDING_COUNTER(name, field) \
    Datum name(QX_FUNCTION_ARGS) { QX_RETURN_INT64(pending_value(fcinfo, &TableCountsEntry::field)); }
PENDING_COUNTER(qx_stat_get_xact_numscans, t_numscans)
PENDING_COUNTER(qx_stat_get_xact_tuples_returned, t_tuples_returned)
PENDING_COUNTER(qx_stat_get_xact_tuples_fetched, t_tuples_fetched)
PENDING_COUNTER(qx_stat_get_xact_tuples_hot_updated, t_tuples_hot_updated)
PENDING_COUNTER(qx_stat_get_xact_blocks_fetched, t_blocks_fetched)
PENDING_COUNTER(qx_stat_get_xact_blocks_hit, t_blocks_hit)

#define PENDING_WITH_LEVELS(name, field, level_field)                                                    \
    Datum name(QX_FUNCTION_ARGS)                                                                         \
    {                                                                                                    \
        QX_RETURN_INT64(pending_with_levels(fcinfo, &TableCountsEntry::field, &TableXactCounts::level_field)); \
    }
PENDING_WITH_LEVELS(qx_stat_get_xact_tuples_inserted, t_tuples_inserted, tuples_inserted)
PENDING_WITH_LEVELS(qx_stat_get_xact_tuples_updated, t_tuples_updated, tuples_updated)
PENDING_WITH_LEVELS(qx_stat_get_xact_tuples_deleted, t_tuples_deleted, tuples_deleted)

Datum qx_stat_get_xact_function_calls(QX_FUNCTION_ARGS)
{
    // This looks in the session's own pending counts, not in the collected statistics, and gives
    // null when the session has no entry for the function.
    PendingFunctionCounts *fs = find_funcstat_entry(QX_GETARG_OID(0));
    if (fs == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_INT64(fs->f_numcalls);
}

Datum qx_stat_get_xact_function_total_time(QX_FUNCTION_ARGS)
{
    PendingFunctionCounts *fs = find_funcstat_entry(QX_GETARG_OID(0));
    if (fs == nullptr)
        QX_RETURN_NULL();
    // Seconds and microseconds are joined into milliseconds: 2 s and 500000 us give 2000.0 + 500.0
    // = 2500.0. Each part is made double first, so the multiplication cannot overflow an integer.
    QX_RETURN_FLOAT8(double(fs->f_time.tv_sec) * 1000.0 + double(fs->f_time.tv_usec) / 1000.0);
}

Datum qx_stat_get_xact_function_self_time(QX_FUNCTION_ARGS)
{
    PendingFunctionCounts *fs = find_funcstat_entry(QX_GETARG_OID(0));
    if (fs == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(double(fs->f_time_self.tv_sec) * 1000.0 + double(fs->f_time_self.tv_usec) / 1000.0);
}

#define DB_COUNTER(name, field) \
    Datum name(QX_FUNCTION_ARGS) { QX_RETURN_INT64(db_value(fcinfo, &CollectorDbEntry::field)); }
// The five conflict counters in this list are added up in qx_stat_get_db_conflict_all, so a new
// kind of conflict needs a line here and a term there.
DB_COUNTER(qx_stat_get_db_xact_commit, n_xact_commit)
DB_COUNTER(qx_stat_get_db_xact_rollback, n_xact_rollback)
DB_COUNTER(qx_stat_get_db_blocks_fetched, n_blocks_fetched)
DB_COUNTER(qx_stat_get_db_blocks_hit, n_blocks_hit)
DB_COUNTER(qx_stat_get_db_tuples_returned, n_tuples_returned)
DB_COUNTER(qx_stat_get_db_tuples_fetched, n_tuples_fetched)
DB_COUNTER(qx_stat_get_db_tuples_inserted, n_tuples_inserted)
DB_COUNTER(qx_stat_get_db_tuples_updated, n_tuples_updated)
DB_COUNTER(qx_stat_get_db_tuples_deleted, n_tuples_deleted)
DB_COUNTER(qx_stat_get_db_conflict_tablespace, n_conflict_tablespace)
DB_COUNTER(qx_stat_get_db_conflict_lock, n_conflict_lock)
DB_COUNTER(qx_stat_get_db_conflict_snapshot, n_conflict_snapshot)
DB_COUNTER(qx_stat_get_db_conflict_bufferpin, n_conflict_bufferpin)
DB_COUNTER(qx_stat_get_db_conflict_startup_deadlock, n_conflict_startup_deadlock)
DB_COUNTER(qx_stat_get_db_temp_files, n_temp_files)
DB_COUNTER(qx_stat_get_db_temp_bytes, n_temp_bytes)
DB_COUNTER(qx_stat_get_db_deadlocks, n_deadlocks)

Datum qx_stat_get_db_blk_read_time(QX_FUNCTION_ARGS)
{
    // Converting before dividing keeps the fraction: 2500 gives 2.5.
    QX_RETURN_FLOAT8(double(db_value(fcinfo, &CollectorDbEntry::n_block_read_time)) / 1000.0);
}

Datum qx_stat_get_db_blk_write_time(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(double(db_value(fcinfo, &CollectorDbEntry::n_block_write_time)) / 1000.0);
}

Datum qx_stat_get_db_conflict_all(QX_FUNCTION_ARGS)
{
    // The entry is fetched once, so that the five terms come from the same entry.
    CollectorDbEntry *dbentry = qxstat_fetch_stat_dbentry(QX_GETARG_OID(0));
    if (dbentry == nullptr)
        QX_RETURN_INT64(0);
    QX_RETURN_INT64(dbentry->n_conflict_tablespace + dbentry->n_conflict_lock + dbentry->n_conflict_snapshot +
                    dbentry->n_conflict_bufferpin + dbentry->n_conflict_startup_deadlock);
}

Datum qx_stat_get_db_stat_reset_time(QX_FUNCTION_ARGS)
{
    CollectorDbEntry *dbentry = qxstat_fetch_stat_dbentry(QX_GETARG_OID(0));
    // Null covers both a database without an entry and one whose reset time is 0. The macro
    // returns from this function on both paths, so a statement placed after it would not run.
    RETURN_TIME_OR_NULL(dbentry == nullptr ? 0 : dbentry->stat_reset_timestamp);
}

// These counters are global and take no OID, so fcinfo is unused and the cast to void keeps the
// compiler quiet about it. The body relies on qxstat_fetch_global returning an entry, as it makes
// no null test.
#define GLOBAL_COUNTER(name, field)       \
    Datum name(QX_FUNCTION_ARGS)          \
    {                                     \
        (void) fcinfo;                    \
        QX_RETURN_INT64(qxstat_fetch_global()->field); \
    }
GLOBAL_COUNTER(qx_stat_get_bgwriter_timed_checkpoints, timed_checkpoints)
GLOBAL_COUNTER(qx_stat_get_bgwriter_requested_checkpoints, requested_checkpoints)
GLOBAL_COUNTER(qx_stat_get_bgwriter_buf_written_checkpoints, buf_written_checkpoints)
GLOBAL_COUNTER(qx_stat_get_bgwriter_buf_written_clean, buf_written_clean)
GLOBAL_COUNTER(qx_stat_get_bgwriter_maxwritten_clean, maxwritten_clean)
GLOBAL_COUNTER(qx_stat_get_buf_written_backend, buf_written_backend)
GLOBAL_COUNTER(qx_stat_get_buf_alloc, buf_alloc)
GLOBAL_COUNTER(qx_stat_get_buf_fsync_backend, buf_fsync_backend)

Datum qx_stat_get_bgwriter_stat_reset_time(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    return TimestampGetDatum(qxstat_fetch_global()->stat_reset_timestamp);
}

Datum qx_stat_get_checkpoint_write_time(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // The value is returned as stored, only widened to double; there is no division by 1000 as for
    // the database block times.
    QX_RETURN_FLOAT8(double(qxstat_fetch_global()->checkpoint_write_time));
}

Datum qx_stat_get_checkpoint_sync_time(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(double(qxstat_fetch_global()->checkpoint_sync_time));
}

Datum qx_stat_clear_snapshot(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    qxstat_clear_snapshot();
    QX_RETURN_VOID();
}

Datum qx_stat_reset(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    qxstat_reset_counters();
    QX_RETURN_VOID();
}

Datum qx_stat_reset_shared(QX_FUNCTION_ARGS)
{
    // The text argument is turned into a C string and passed on as given; this function makes no
    // check of the name.
    char *target = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    qxstat_reset_shared_counters(target);
    QX_RETURN_VOID();
}

Datum qx_stat_reset_single_table_counters(QX_FUNCTION_ARGS)
{
    // RESET_TABLE tells the shared reset routine which kind of object the OID names, since the
    // number alone does not say.
    qxstat_reset_single_counter(QX_GETARG_OID(0), RESET_TABLE);
    QX_RETURN_VOID();
}

Datum qx_stat_reset_single_function_counters(QX_FUNCTION_ARGS)
{
    // Only the kind differs from the table reset; with the wrong one the OID would be taken for
    // another sort of object.
    qxstat_reset_single_counter(QX_GETARG_OID(0), RESET_FUNCTION);
    QX_RETURN_VOID();
}
