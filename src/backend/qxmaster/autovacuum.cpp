/*
 * The autovacuum launcher and workers.
 *
 * The launcher keeps a schedule of the databases and asks the supervisor for
 * one worker at a time; each worker takes the slot the launcher prepared,
 * connects to that slot's database, chooses its tables by the collected
 * counts and runs them through vacuum. All three sides meet in the shared
 * area "AutoVacuum Data" under AutovacuumDataLock.
 */
#include "corvex.h"

#include "qxmaster/autovacuum.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/vacuum.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "port/sysutil.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timeout.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <unordered_map>

extern int PostAuthpause;

// The control header of the shared area, with the worker slots lying directly after it. It stays
// null until AutoVacuumShmemInit has run.
AutovacShared *AutoVacuumShmem = nullptr;
// Zero until FreeWorkerInfo copies the launcher's pid here as a worker gives its slot back.
int AutovacuumLauncherPid = 0;
// The reference point for wraparound_limit. do_start_worker and AutoVacWorkerMain read the next
// transaction id into it before they judge any age, so new code that calls
// relation_needs_vacanalyze must set it first.
TransactionId recentXid = InvalidTransactionId;

namespace {

constexpr int MIN_AUTOVAC_SLEEPTIME_MS = 100;
/* The least spacing of two databases in the schedule. */
constexpr int MIN_SCHEDULE_SPACING_MS = int(MIN_AUTOVAC_SLEEPTIME_MS * 1.1);
// Room for two names and the fixed text. The longest form, "autovacuum: VACUUM ANALYZE" (26
// characters) with a space, a dot and " (to prevent wraparound)" (24), takes 52 characters and the
// closing null, which fits in the 56.
constexpr int MAX_AUTOVAC_ACTIV_LEN = 2 * NAMEDATALEN + 56;
/* The statistics catalog is never analysed. */
constexpr Oid StatisticRelationOid = 2619;

bool am_autovacuum_launcher = false;
bool am_autovacuum_worker = false;
// The slot this worker owns, set when it claims starting_worker and null again after
// FreeWorkerInfo. It is null in processes that hold no slot, and AutoVacuumUpdateDelay relies on
// that.
AutovacWorkerSlot *MyWorkerInfo = nullptr;
// In the launcher this context is emptied after an error; in a worker it holds the data that must
// outlive the transactions of the single tables, such as the table names.
MemoryContext AutovacMemCxt = nullptr;

volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t got_SIGUSR2 = false;
volatile sig_atomic_t got_SIGTERM = false;

/* The launcher's schedule: front is the head, back the tail (due first). */
std::vector<AutovacScheduleEntry> DatabaseList;

// The freeze ages for tables without their own option. do_autovacuum sets both before it looks at
// any table: 0 for templates and databases closed to connections, otherwise the configured values.
int default_freeze_min_age = 0;
int default_freeze_table_age = 0;

/* One database as the launcher and the worker list them. */
struct AutovacDatabase {
    Oid datid;
    NameData name;
    TransactionId datfrozenxid;
    // Filled in by do_start_worker, and left null for a database that is chosen because of
    // wraparound, since that choice does not look at statistics.
    CollectorDbEntry *entry;
};

/* A TOAST table's main table and, when it has them, the main table's options. */
struct AutovacToastMapEntry {
    Oid main_relid;
    // False when the main table has no options of its own; options then holds just zeroes and must
    // not be used as settings.
    bool has_options;
    AutovacRelOptions options;
};
using ToastMap = std::unordered_map<Oid, AutovacToastMapEntry>;

/* One table a worker is about to process. */
struct AutovacTable {
    Oid relid;
    bool dovacuum;
    bool doanalyze;
    int freeze_min_age;
    int freeze_table_age;
    int vacuum_cost_delay;
    int vacuum_cost_limit;
    bool wraparound;
    // The three names stay null until do_autovacuum looks them up, after the table has been
    // claimed. It also frees them, together with the struct.
    char *relname;
    char *nspname;
    char *datname;
};

/* recentXid less the freeze age, stepping over the special ids below 3. */
TransactionId wraparound_limit(int freeze_max_age)
{
    // The subtraction is unsigned and wraps. With recentXid 1000 and an age of 200 the limit is
    // 800; with recentXid 202 it would be 2, a special id, and subtracting 3 more carries it back
    // to 4294967295, a normal id.
    TransactionId limit = recentXid - TransactionId(freeze_max_age);
    if (limit < FirstNormalTransactionId)
        limit -= FirstNormalTransactionId;
    return limit;
}

/* ---------------- signal handlers of the launcher ---------------- */

void raise_flag(volatile sig_atomic_t &flag)
{
    // The handlers are installed before InitProcess, so a signal may arrive while MyProc is still
    // null; then there is no latch to set and the flag alone records it. Otherwise the latch ends
    // the WaitLatch in the main loop.
    RaiseFlagAndSetLatch(flag, MyProc != nullptr ? &MyProc->wakeLatch : nullptr);
}

void avl_sighup_handler(int)
{
    raise_flag(got_SIGHUP);
}

void avl_sigusr2_handler(int)
{
    raise_flag(got_SIGUSR2);
}

void avl_sigterm_handler(int)
{
    raise_flag(got_SIGTERM);
}

/* The settings an autovacuum process never takes from the configuration. */
void force_autovacuum_settings()
{
    // Set with override priority, so that values from the configuration file or a reload cannot
    // replace them. A statement timeout, for one, would cut off a long vacuum before it finished.
    SetConfigOption("zero_damaged_pages", "false", QXC_SUPERUSER, GUC_SOURCE_OVERRIDE);
    SetConfigOption("statement_timeout", "0", QXC_SUPERUSER, GUC_SOURCE_OVERRIDE);
    SetConfigOption("default_transaction_isolation", "read committed", QXC_SUPERUSER, GUC_SOURCE_OVERRIDE);
}

/* The child's side of a fork by the supervisor: what it must not keep of the supervisor. */
void leave_supervisor()
{
    IsUnderQxmaster = true;
    CloseQxmasterPorts(false);
    // The exit callbacks inherited over the fork belong to the supervisor; if they ran when this
    // child exits, they would tear down state the supervisor still uses.
    on_exit_reset();
    // Steps out of the supervisor's context before deleting it, since the current context must not
    // be one that is being freed.
    MemoryContextSwitchTo(TopMemoryContext);
    if (QxmasterContext != nullptr) {
        MemoryContextDelete(QxmasterContext);
        QxmasterContext = nullptr;
    }
    // The fork copied the supervisor's pid and start time, so both are taken afresh. The launcher
    // later publishes MyProcPid as the address for signals.
    MyProcPid = getpid();
    MyStartTime = time(nullptr);
}

void install_common_signals()
{
    // Shared by the launcher and the workers; SIGHUP, SIGTERM and SIGUSR2 differ between them and
    // are set by their main functions. In a worker, SIGINT cancels the table in hand, and
    // do_autovacuum then goes on with the next one.
    qxsignal(SIGINT, StatementCancelHandler);
    qxsignal(SIGQUIT, quickdie);
    qxsignal(SIGALRM, handle_sig_alarm);
    qxsignal(SIGPIPE, SIG_IGN);
    qxsignal(SIGUSR1, procsignal_sigusr1_handler);
    qxsignal(SIGFPE, FloatExceptionHandler);
    qxsignal(SIGCHLD, SIG_DFL);
    /* The quick exit works even while signals are blocked. */
    sigdelset(&BlockSig, SIGQUIT);
}

/* ---------------- statistics and the database list ---------------- */

/* Drops the statistics snapshot; the launcher reads a new one at most once a second. */
void autovac_refresh_stats()
{
    // last_read starts at 0, so the launcher's first call does clear the snapshot. A worker has no
    // such limit: it clears on each call, because table_recheck_autovac must see what other
    // workers have finished in the meantime.
    if (IsAutoVacuumLauncherProcess()) {
        static TimestampMicros last_read = 0;
        TimestampMicros now = GetCurrentTimestamp();
        if (!TimestampDifferenceExceeds(last_read, now, 1000))
            return;
        last_read = now;
    }
    qxstat_clear_snapshot();
}

/* Every database, in catalog order, allocated in the caller's memory. */
std::vector<AutovacDatabase> get_database_list()
{
    std::vector<AutovacDatabase> dblist;

    // The catalog scan needs a transaction. It is opened and committed here, so the function must
    // be called while none is open, as the launcher does.
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
    Relation rel = heap_open(DatabaseRelationId, AccessShareLock);
    TupleDesc desc = RelationGetDescr(rel);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        AutovacDatabase db{};
        db.datid = HeapTupleGetOid(tuple);
        // The name and the id are copied by value, because the tuple is good only until the next
        // step of the scan.
        db.name = *DatumGetName(heap_getattr(tuple, Anum_qx_database_datname, desc, &isnull));
        db.datfrozenxid = DatumGetTransactionId(heap_getattr(tuple, Anum_qx_database_datfrozenxid, desc, &isnull));
        dblist.push_back(db);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    CommitTransactionCommand();
    return dblist;
}

/* ---------------- the launcher ---------------- */

bool db_comparator(const AutovacScheduleEntry &a, const AutovacScheduleEntry &b)
{
    // Puts high scores first. autovac_assign_schedule gives the earliest times to the front of
    // this order, so a high score means due soon.
    return a.score > b.score;
}

/* Rebuilds the schedule: newdb (or 0) due last, then the old order, then the rest of the catalog. */
void rebuild_database_list(Oid newdb)
{
    autovac_refresh_stats();
    std::vector<AutovacScheduleEntry> entries;
    int32 score = 0;
    // Takes a database once, at its first mention, and passes over one without a statistics entry.
    // The score grows only when an entry is accepted. With newdb 7, an old list of 5, 7 and a
    // catalog of 5, 7, 9, the scores are 7:0, 5:1, 9:2, so 9 is due first and 7 last.
    auto enter = [&](Oid datid) {
        for (const AutovacScheduleEntry &e : entries)
            if (e.datid == datid)
                return;
        if (qxstat_fetch_stat_dbentry(datid) == nullptr)
            return;
        entries.push_back({datid, 0, score++});
    };
    if (OidIsValid(newdb))
        enter(newdb);
    for (const AutovacScheduleEntry &e : DatabaseList)
        enter(e.datid);
    for (const AutovacDatabase &db : get_database_list())
        enter(db.datid);
    DatabaseList = autovac_assign_schedule(std::move(entries), autovacuum_naptime, GetCurrentTimestamp());
}

// Computes the wait until the tail of the schedule is due. With no free slot, or with nothing
// scheduled, it is a full naptime, and a signal can still end it early.
void launcher_determine_sleep(bool canlaunch, bool recursing, long *secs, int *usecs)
{
    if (!canlaunch || DatabaseList.empty()) {
        *secs = autovacuum_naptime;
        *usecs = 0;
    } else {
        TimestampDifference(GetCurrentTimestamp(), DatabaseList.back().next_worker, secs, usecs);
    }
    // A zero wait means that the tail is already due. The schedule is rebuilt from the present
    // time and the wait computed again; recursing limits this to one rebuild per call.
    if (*secs == 0 && *usecs == 0 && !recursing) {
        rebuild_database_list(InvalidOid);
        launcher_determine_sleep(canlaunch, true, secs, usecs);
        return;
    }
    // Keeps the launcher from spinning: a wait of 30 ms, or one still at zero after the rebuild,
    // becomes 100 ms.
    if (*secs <= 0 && *usecs <= MIN_AUTOVAC_SLEEPTIME_MS * 1000) {
        *secs = 0;
        *usecs = MIN_AUTOVAC_SLEEPTIME_MS * 1000;
    }
}

/* Chooses a database and hands a worker slot out for it; its OID, or 0. */
Oid do_start_worker()
{
    // A cheap look first, so that the catalog and the statistics are not read when no slot could
    // be handed out anyway.
    LWLockAcquire(AutovacuumDataLock, LWM_SHARED);
    bool have_free = AutoVacuumShmem->free_workers != nullptr;
    LWLockRelease(AutovacuumDataLock);
    if (!have_free)
        return InvalidOid;

    MemoryContext tmpcxt = AllocSetContextCreate(CurrentMemoryContext, "Start worker tmp cxt", ALLOCSET_DEFAULT_SIZES);
    MemoryContext oldcxt = MemoryContextSwitchTo(tmpcxt);

    autovac_refresh_stats();
    std::vector<AutovacDatabase> dblist = get_database_list();
    recentXid = ReadNewTransactionId();
    TransactionId xidForceLimit = wraparound_limit(autovacuum_freeze_max_age);

    TimestampMicros now = GetCurrentTimestamp();
    const AutovacDatabase *chosen = nullptr;
    bool for_xid_wrap = false;
    bool skipit = false;
    for (AutovacDatabase &db : dblist) {
        // Databases past the freeze limit come before all others, and among them the one with the
        // oldest datfrozenxid wins. Neither missing statistics nor a recent visit holds them back.
        if (TransactionIdPrecedes(db.datfrozenxid, xidForceLimit)) {
            if (chosen == nullptr || TransactionIdPrecedes(db.datfrozenxid, chosen->datfrozenxid))
                chosen = &db;
            for_xid_wrap = true;
            continue;
        }
        // Once one database is in danger of wraparound, the ordinary candidates after it no longer
        // count.
        if (for_xid_wrap)
            continue;
        db.entry = qxstat_fetch_stat_dbentry(db.datid);
        if (db.entry == nullptr)
            continue;
        /* Visited recently (its next time lies within one naptime): leave it for now. */
        skipit = false;
        // With a naptime of 60 s and three databases due in 0, 20 and 40 s, the last two lie
        // within one naptime and are passed over, which leaves the one that is due. A database
        // that is not in the schedule is not held back.
        for (auto it = DatabaseList.rbegin(); it != DatabaseList.rend(); ++it) {
            if (it->datid != db.datid)
                continue;
            if (it->next_worker > now && !TimestampDifferenceExceeds(now, it->next_worker, autovacuum_naptime * 1000))
                skipit = true;
            break;
        }
        if (skipit)
            continue;
        // Among the remaining candidates the one whose last autovacuum lies furthest back is
        // taken.
        if (chosen == nullptr || chosen->entry == nullptr ||
            db.entry->last_autovac_time < chosen->entry->last_autovac_time)
            chosen = &db;
    }

    Oid result = InvalidOid;
    if (chosen != nullptr) {
        LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
        AutovacWorkerSlot *worker = AutoVacuumShmem->free_workers;
        // Only the launcher takes slots off this list, while workers just put them back, so the
        // free slot seen under the shared lock must still be there. An empty list here means
        // damaged shared state.
        if (worker == nullptr)
            elog(FATAL, "no free worker found");
        // Free slots are chained through links.next, which then holds the address of the next slot
        // itself. The same field becomes a true queue link once the worker enters itself in
        // running_workers.
        AutoVacuumShmem->free_workers = reinterpret_cast<AutovacWorkerSlot *>(worker->links.next);
        worker->database = chosen->datid;
        worker->proc = nullptr;
        worker->launch_time = GetCurrentTimestamp();
        // The slot must be complete before the supervisor is signalled, because the new worker
        // learns its database from nothing but starting_worker.
        AutoVacuumShmem->starting_worker = worker;
        LWLockRelease(AutovacuumDataLock);
        SendQxmasterSignal(QMREQ_WORKER_NEEDED);
        result = chosen->datid;
    } else if (skipit) {
        rebuild_database_list(InvalidOid);
    }

    MemoryContextSwitchTo(oldcxt);
    MemoryContextDelete(tmpcxt);
    return result;
}

// Starts a worker and brings the schedule into line with the choice, which need not have been the
// tail entry.
void launch_worker(TimestampMicros now)
{
    Oid dbid = do_start_worker();
    if (!OidIsValid(dbid))
        return;
    for (auto it = DatabaseList.begin(); it != DatabaseList.end(); ++it) {
        if (it->datid != dbid)
            continue;
        // Copied out first, because erase and insert invalidate the iterator. The entry goes to
        // the head as the one due last; with a naptime of 60 its next time is 60000000
        // microseconds from now.
        AutovacScheduleEntry entry = *it;
        entry.next_worker = now + TimestampMicros(autovacuum_naptime) * 1000000;
        DatabaseList.erase(it);
        DatabaseList.insert(DatabaseList.begin(), entry);
        return;
    }
    // The database was not in the schedule, as can happen with one chosen for wraparound. The
    // rebuild enters it with the lowest score if it has statistics.
    rebuild_database_list(dbid);
}

qx_attribute_noreturn void AutoVacLauncherShutdown()
{
    ereport(LOG, (errmsg("autovacuum launcher shutting down")));
    // Workers signal this pid when it is not 0, so it is cleared before the process goes away.
    AutoVacuumShmem->launcher_pid = 0;
    proc_exit(0);
}

/* Cancels the starting worker when it has not attached within min(naptime, 60) s; true when none is pending. */
bool check_starting_worker(TimestampMicros now, bool *can_launch)
{
    LWLockAcquire(AutovacuumDataLock, LWM_SHARED);
    *can_launch = AutoVacuumShmem->free_workers != nullptr;
    AutovacWorkerSlot *starting = AutoVacuumShmem->starting_worker;
    if (starting == nullptr) {
        LWLockRelease(AutovacuumDataLock);
        return true;
    }
    // With a naptime of 10 s a worker has 10 s to attach; with 300 s it has 60 s.
    int waittime = std::min(autovacuum_naptime, 60) * 1000;
    if (!TimestampDifferenceExceeds(starting->launch_time, now, waittime)) {
        LWLockRelease(AutovacuumDataLock);
        return false;
    }
    LWLockRelease(AutovacuumDataLock);
    // The shared lock cannot be turned into an exclusive one, so it is released and taken anew.
    // The worker may have attached in between, and therefore starting_worker is read again; when
    // it is null now, nothing is cancelled.
    LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
    starting = AutoVacuumShmem->starting_worker;
    if (starting != nullptr) {
        starting->database = InvalidOid;
        starting->table = InvalidOid;
        starting->proc = nullptr;
        starting->launch_time = 0;
        starting->links.next = reinterpret_cast<ShmQueue *>(AutoVacuumShmem->free_workers);
        AutoVacuumShmem->free_workers = starting;
        // A worker that arrives after this finds no starting entry and exits without touching the
        // slot, which may by then serve another database.
        AutoVacuumShmem->starting_worker = nullptr;
        *can_launch = true;
        elog(WARNING, "worker took too long to start; canceled");
    }
    LWLockRelease(AutovacuumDataLock);
    return true;
}

void launcher_error_recovery()
{
    // Brings the launcher back to a known state after an error, so that the outer loop can begin
    // again. Interrupts are held off throughout, because a second one in the middle would break
    // the clean-up.
    error_context_stack = nullptr;
    HOLD_INTERRUPTS();
    QueryCancelPending = false;
    disable_sig_alarm(true);
    // Cleared a second time because the timer may still have fired between the first clearing and
    // its being switched off.
    QueryCancelPending = false;
    EmitErrorReport();
    AbortCurrentTransaction();
    // AbortCurrentTransaction can leave another context current. The switch comes before the reset
    // so that the launcher does not go on in memory that is being released.
    MemoryContextSwitchTo(AutovacMemCxt);
    FlushErrorState();
    MemoryContextResetAndDeleteChildren(AutovacMemCxt);
    // The schedule is thrown away whole; the outer loop rebuilds it before it waits again, then in
    // catalog order.
    DatabaseList.clear();
    qxstat_clear_snapshot();
    RESUME_INTERRUPTS();
    /* Not to flood the log when the error repeats at once. */
    qx_usleep(1000000L);
}

qx_attribute_noreturn void AutoVacLauncherMain()
{
    am_autovacuum_launcher = true;
    init_ps_display("autovacuum launcher process", "", "", "");
    ereport(LOG, (errmsg("autovacuum launcher started")));
    if (PostAuthpause > 0)
        sleep((unsigned) PostAuthpause);
    SetProcessingMode(InitProcessing);
    // Gives the process a session and process group of its own, so that signals sent to the
    // supervisor's group, such as an interrupt from the terminal, do not reach it.
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    qxsignal(SIGHUP, avl_sighup_handler);
    qxsignal(SIGTERM, avl_sigterm_handler);
    qxsignal(SIGUSR2, avl_sigusr2_handler);
    install_common_signals();

    BaseInit();
    InitProcess();
    // Connects to no particular database, so the launcher can read only shared catalogs, such as
    // the list of databases.
    InitCorvex(nullptr, InvalidOid, nullptr, nullptr);
    SetProcessingMode(NormalProcessing);

    AutovacMemCxt = AllocSetContextCreate(TopMemoryContext, "Autovacuum Launcher", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(AutovacMemCxt);

    bool started = false;
    for (;;) {
        // One pass of the outer loop runs until an error is thrown. After the recovery the next
        // pass restores the signal mask, the forced settings and the schedule.
        QX_TRY();
        {
            sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
            force_autovacuum_settings();
            if (!started) {
                /* Started only for a database near wraparound: one worker, then done. */
                if (!AutoVacuumingActive()) {
                    do_start_worker();
                    proc_exit(0);
                }
                // Published only now, when the handlers are in place, since workers send SIGUSR2
                // to this pid.
                AutoVacuumShmem->launcher_pid = MyProcPid;
                started = true;
            }
            rebuild_database_list(InvalidOid);

            for (;;) {
                bool can_launch;
                {
                    LWLockAcquire(AutovacuumDataLock, LWM_SHARED);
                    // Read before the wait just to choose its length; check_starting_worker reads
                    // it again afterwards, because a worker may have finished meanwhile.
                    can_launch = AutoVacuumShmem->free_workers != nullptr;
                    LWLockRelease(AutovacuumDataLock);
                }
                long secs;
                int usecs;
                launcher_determine_sleep(can_launch, false, &secs, &usecs);
                int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                                   secs * 1000L + usecs / 1000);
                // Reset before the flags are tested. A handler that runs after this point sets the
                // latch again and the next wait returns at once; with the reset after the tests,
                // such a signal could go unnoticed for a whole naptime.
                ResetLatch(&MyProc->wakeLatch);
                if (rc & WAKE_ON_QXMASTER_DEATH)
                    proc_exit(1);
                if (got_SIGTERM)
                    AutoVacLauncherShutdown();
                if (got_SIGHUP) {
                    got_SIGHUP = false;
                    ProcessConfigFile(QXC_SIGHUP);
                    if (!AutoVacuumingActive())
                        AutoVacLauncherShutdown();
                    // The new configuration may change the cost settings and the naptime, so the
                    // running workers' shares are computed again and the schedule is laid out
                    // afresh.
                    LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
                    autovac_balance_cost();
                    LWLockRelease(AutovacuumDataLock);
                    rebuild_database_list(InvalidOid);
                }
                if (got_SIGUSR2) {
                    got_SIGUSR2 = false;
                    // Set by a worker that gave its slot back. The shares of the others can then
                    // grow, and the launcher computes them under the exclusive lock that
                    // autovac_balance_cost needs.
                    if (AutoVacuumShmem->signals[AutoVacRebalance]) {
                        LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
                        AutoVacuumShmem->signals[AutoVacRebalance] = false;
                        autovac_balance_cost();
                        LWLockRelease(AutovacuumDataLock);
                    }
                    if (AutoVacuumShmem->signals[AutoVacForkFailed]) {
                        /* The slot stays starting: ask again after a pause. */
                        AutoVacuumShmem->signals[AutoVacForkFailed] = false;
                        qx_usleep(1000000L);
                        SendQxmasterSignal(QMREQ_WORKER_NEEDED);
                        continue;
                    }
                }

                TimestampMicros now = GetCurrentTimestamp();
                // While one worker is still starting, no second one is asked for, since the shared
                // area has a single starting_worker entry.
                if (!check_starting_worker(now, &can_launch))
                    continue;
                if (!can_launch)
                    continue;
                // An empty schedule also leads to an attempt, because do_start_worker reads the
                // catalog itself and may find a database near wraparound that has no statistics.
                if (DatabaseList.empty() || now - DatabaseList.back().next_worker >= 0)
                    launch_worker(now);
            }
        }
        QX_CATCH();
        {
            launcher_error_recovery();
        }
        QX_END_TRY();
    }
}

/* ---------------- the worker ---------------- */

void FreeWorkerInfo(int, Datum)
{
    // Runs as an exit callback of the worker and returns its slot to the free list, whether the
    // worker ended normally or by an error.
    if (MyWorkerInfo == nullptr)
        return;
    LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
    /* The process-slot clean-up wakes the launcher with this. */
    AutovacuumLauncherPid = AutoVacuumShmem->launcher_pid;
    // The slot must leave running_workers before links.next is reused for the free list; the other
    // way round, the queue would be cut at this slot.
    SHMQueueDelete(&MyWorkerInfo->links);
    MyWorkerInfo->links.next = reinterpret_cast<ShmQueue *>(AutoVacuumShmem->free_workers);
    AutoVacuumShmem->free_workers = MyWorkerInfo;
    MyWorkerInfo->database = InvalidOid;
    MyWorkerInfo->table = InvalidOid;
    MyWorkerInfo->proc = nullptr;
    MyWorkerInfo->launch_time = 0;
    MyWorkerInfo->cost_delay = 0;
    MyWorkerInfo->cost_limit = 0;
    MyWorkerInfo->cost_limit_base = 0;
    MyWorkerInfo = nullptr;
    // Only a note for the launcher, which reads it when the SIGUSR2 arrives and then shares out
    // the budget this worker gave up.
    AutoVacuumShmem->signals[AutoVacRebalance] = true;
    LWLockRelease(AutovacuumDataLock);
}

/* The table's counts: from the shared relations' entry for a shared table. */
CollectorTableEntry *get_qxstat_tabentry_relid(Oid relid, bool isshared, CollectorDbEntry *shared,
                                              CollectorDbEntry *dbentry)
{
    CollectorDbEntry *entry = isshared ? shared : dbentry;
    // Null means that nothing has been counted for the table, and relation_needs_vacanalyze then
    // leaves wraparound as the sole reason for work.
    if (entry == nullptr || entry->tables == nullptr)
        return nullptr;
    return static_cast<CollectorTableEntry *>(hash_search(entry->tables, &relid, HT_LOOKUP, nullptr));
}

/* A palloc'd copy of the row's autovacuum options, or null when it has none. */
AutovacRelOptions *extract_autovac_opts(HeapTuple tuple, TupleDesc desc)
{
    bytea *parsed = extractRelOptions(tuple, desc, InvalidOid);
    if (parsed == nullptr)
        return nullptr;
    // Copied into the current context, so that the options stay valid after the parsed block and
    // the tuple they came from are gone.
    auto *av = palloc_object<AutovacRelOptions>();
    *av = reinterpret_cast<StandardRelOptions *>(parsed)->autovacuum;
    pfree(parsed);
    return av;
}

// Judges a table again just before the work, with new statistics and the present catalog row,
// because another worker may have finished it since the scan. Returns null when the table is gone
// or needs nothing, otherwise a palloc'd job that the caller frees.
AutovacTable *table_recheck_autovac(Oid relid, const ToastMap &toast_map, TupleDesc desc)
{
    autovac_refresh_stats();
    // Fetched after the refresh, so that the counts come from the new snapshot and not from the
    // one just dropped.
    CollectorDbEntry *shared = qxstat_fetch_stat_dbentry(InvalidOid);
    CollectorDbEntry *dbentry = qxstat_fetch_stat_dbentry(MyDatabaseId);
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return nullptr;
    const FormData_qx_class *classForm = catalog_form<FormData_qx_class>(tuple);

    AutovacRelOptions *avopts = extract_autovac_opts(tuple, desc);
    // A TOAST table without options of its own uses those of its main table. avopts then points
    // into toast_map, so it must be neither changed nor freed here.
    if (classForm->relkind == 't' && avopts == nullptr) {
        auto it = toast_map.find(relid);
        if (it != toast_map.end() && it->second.has_options)
            avopts = const_cast<AutovacRelOptions *>(&it->second.options);
    }
    CollectorTableEntry *tabentry = get_qxstat_tabentry_relid(relid, classForm->relisshared, shared, dbentry);
    bool dovacuum, doanalyze, wraparound;
    relation_needs_vacanalyze(relid, avopts, classForm, tabentry, &dovacuum, &doanalyze, &wraparound);
    if (classForm->relkind == 't')
        doanalyze = false;
    if (!dovacuum && !doanalyze) {
        heap_freetuple(tuple);
        return nullptr;
    }

    auto *tab = palloc_object<AutovacTable>();
    tab->relid = relid;
    tab->dovacuum = dovacuum;
    tab->doanalyze = doanalyze;
    tab->wraparound = wraparound;
    // The table's option comes first, then the autovacuum setting, then the general one; a
    // negative value means not set. A delay of 0 counts as set and keeps the worker out of the
    // cost balancing, whereas a limit must be above 0 to count.
    tab->vacuum_cost_delay = avopts != nullptr && avopts->vacuum_cost_delay >= 0 ? avopts->vacuum_cost_delay
                             : autovacuum_vac_cost_delay >= 0                     ? autovacuum_vac_cost_delay
                                                                                  : VacuumCostDelay;
    tab->vacuum_cost_limit = avopts != nullptr && avopts->vacuum_cost_limit > 0 ? avopts->vacuum_cost_limit
                             : autovacuum_vac_cost_limit > 0                     ? autovacuum_vac_cost_limit
                                                                                 : VacuumCostLimit;
    tab->freeze_min_age = avopts != nullptr && avopts->freeze_min_age >= 0 ? avopts->freeze_min_age
                                                                          : default_freeze_min_age;
    tab->freeze_table_age = avopts != nullptr && avopts->freeze_table_age >= 0 ? avopts->freeze_table_age
                                                                              : default_freeze_table_age;
    tab->relname = tab->nspname = tab->datname = nullptr;
    heap_freetuple(tuple);
    return tab;
}

/* Shows the job as the process's current activity. */
void autovac_report_activity(const AutovacTable *tab)
{
    // Needs the schema and table names, so it may be called only after do_autovacuum has looked
    // them up and found them not null.
    char activity[MAX_AUTOVAC_ACTIV_LEN];
    if (tab->dovacuum)
        snprintf(activity, sizeof(activity), "autovacuum: VACUUM%s", tab->doanalyze ? " ANALYZE" : "");
    else
        snprintf(activity, sizeof(activity), "autovacuum: ANALYZE");
    size_t len = strlen(activity);
    snprintf(activity + len, sizeof(activity) - len, " %s.%s%s", tab->nspname, tab->relname,
             tab->wraparound ? " (to prevent wraparound)" : "");
    SetCurrentStatementStartTimestamp();
    qxstat_report_activity(STATE_RUNNING, activity);
}

void autovacuum_do_vac_analyze(const AutovacTable *tab, AccessStrategy bstrategy)
{
    VacuumStmt *vacstmt = makeNode(VacuumStmt);
    // Builds the same kind of statement a user's command would give. The names serve the message
    // texts, while the OID passed to vacuum names the table.
    vacstmt->options = autovac_vacuum_options(tab->dovacuum, tab->doanalyze, tab->wraparound);
    vacstmt->freeze_min_age = tab->freeze_min_age;
    vacstmt->freeze_table_age = tab->freeze_table_age;
    vacstmt->relation = makeRangeVar(tab->nspname, tab->relname, -1);
    vacstmt->columns = NIL;
    autovac_report_activity(tab);
    vacuum(vacstmt, tab->relid, false, bstrategy, tab->wraparound, true);
}

/* Scans qx_class for rows of one kind, calling visit with each row. */
template <typename Visit>
void scan_class_rows(Relation classRel, char relkind, Visit visit)
{
    HeapScanDesc scan = heap_beginscan(classRel, SnapshotNow, 0, nullptr);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        // The tuple belongs to the scan and is good only during the call, so visit must copy what
        // it wants to keep.
        if (catalog_form<FormData_qx_class>(tuple)->relkind == relkind)
            visit(tuple);
    }
    heap_endscan(scan);
}

void do_autovacuum()
{

    // Works in two stages: two scans of qx_class collect the OIDs of the tables that need work,
    // then the list is processed table by table. The main tables are scanned first, because a
    // TOAST table may take its options from them.
    AutovacMemCxt = AllocSetContextCreate(TopMemoryContext, "AV worker", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(AutovacMemCxt);
    CollectorDbEntry *dbentry = qxstat_fetch_stat_dbentry(MyDatabaseId);
    StartTransactionCommand();
    /* Once per worker, so that dropped objects leave the statistics even when nothing is vacuumed. */
    qxstat_vacuum_stat();

    HeapTuple dbtuple = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (dbtuple == nullptr)
        elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
    bool isnull;
    bool istemplate = DatumGetBool(SysCacheGetAttr(DATABASE_BY_OID, dbtuple, Anum_qx_database_datistemplate, &isnull));
    bool allowconn = DatumGetBool(SysCacheGetAttr(DATABASE_BY_OID, dbtuple, Anum_qx_database_datallowconn, &isnull));
    ReleaseSysCache(dbtuple);
    /* Nobody vacuums a template later: freeze every row now. */
    if (istemplate || !allowconn) {
        default_freeze_min_age = 0;
        default_freeze_table_age = 0;
    } else {
        default_freeze_min_age = vacuum_freeze_min_age;
        default_freeze_table_age = vacuum_freeze_table_age;
    }
    // The transaction start and the catalog reads can leave another context current; what follows
    // has to last until the worker ends.
    MemoryContextSwitchTo(AutovacMemCxt);

    CollectorDbEntry *shared = qxstat_fetch_stat_dbentry(InvalidOid);
    Relation classRel = heap_open(RelationRelationId, AccessShareLock);
    // A copy, because table_recheck_autovac still parses rows with it long after classRel has been
    // closed.
    TupleDesc classDesc = CreateTupleDescCopy(RelationGetDescr(classRel));
    ToastMap toast_map;
    std::vector<Oid> table_oids;
    std::vector<Oid> orphans_to_drop;
    char *datname = get_database_name(MyDatabaseId);

    scan_class_rows(classRel, 'r', [&](HeapTuple tuple) {
        const FormData_qx_class *classForm = catalog_form<FormData_qx_class>(tuple);
        Oid relid = HeapTupleGetOid(tuple);
        AutovacRelOptions *relopts = extract_autovac_opts(tuple, classDesc);
        CollectorTableEntry *tabentry = get_qxstat_tabentry_relid(relid, classForm->relisshared, shared, dbentry);
        bool dovacuum, doanalyze, wraparound;
        relation_needs_vacanalyze(relid, relopts, classForm, tabentry, &dovacuum, &doanalyze, &wraparound);
        if (classForm->relpersistence == 't') {
            int backendID = GetTempNamespaceBackendId(classForm->relnamespace);
            // The table is an orphan when no backend holds the number its schema is named for. The
            // worker's own number counts too: it has made no temporary tables, so they must come
            // from an earlier holder. Orphans are dropped only when they threaten wraparound, and
            // otherwise just logged.
            if (backendID == MyBackendId || BackendIdGetProc(backendID) == nullptr) {
                char *nspname = get_namespace_name(classForm->relnamespace);
                if (wraparound) {
                    ereport(LOG, (errmsg("autovacuum: dropping orphan temp table \"%s\".\"%s\" in database \"%s\"",
                                         nspname, NameStr(classForm->relname), datname)));
                    orphans_to_drop.push_back(relid);
                } else {
                    ereport(LOG, (errmsg("autovacuum: found orphan temp table \"%s\".\"%s\" in database \"%s\"",
                                         nspname, NameStr(classForm->relname), datname)));
                }
            }
            // Temporary tables never reach the work list, even when their backend is alive.
            return;
        }
        if (dovacuum || doanalyze)
            table_oids.push_back(relid);
        if (OidIsValid(classForm->reltoastrelid) && toast_map.find(classForm->reltoastrelid) == toast_map.end()) {
            AutovacToastMapEntry entry{};
            entry.main_relid = relid;
            entry.has_options = relopts != nullptr;
            if (relopts != nullptr)
                entry.options = *relopts;
            toast_map.emplace(classForm->reltoastrelid, entry);
        }
    });

    scan_class_rows(classRel, 't', [&](HeapTuple tuple) {
        const FormData_qx_class *classForm = catalog_form<FormData_qx_class>(tuple);
        if (classForm->relpersistence == 't')
            return;
        Oid relid = HeapTupleGetOid(tuple);
        AutovacRelOptions *relopts = extract_autovac_opts(tuple, classDesc);
        if (relopts == nullptr) {
            auto it = toast_map.find(relid);
            if (it != toast_map.end() && it->second.has_options)
                relopts = &it->second.options;
        }
        CollectorTableEntry *tabentry = get_qxstat_tabentry_relid(relid, classForm->relisshared, shared, dbentry);
        bool dovacuum, doanalyze, wraparound;
        relation_needs_vacanalyze(relid, relopts, classForm, tabentry, &dovacuum, &doanalyze, &wraparound);
        /* TOAST tables are vacuumed, never analysed. */
        if (dovacuum)
            table_oids.push_back(relid);
    });
    heap_close(classRel, AccessShareLock);

    /* Dropped after the scan, which must not see its own catalog change under it. */
    for (Oid relid : orphans_to_drop) {
        ObjectAddress object{RelationRelationId, relid, 0};
        performDeletion(&object, DROP_CASCADE, PERFORM_DELETION_INTERNAL);
    }

    AccessStrategy bstrategy = GetAccessStrategy(ACCESS_VACUUM);
    // Working memory of the vacuum, emptied before each table so that one table's leftovers do not
    // pile up over a long list.
    PortalContext = AllocSetContextCreate(AutovacMemCxt, "Autovacuum Portal", ALLOCSET_DEFAULT_SIZES);

    for (Oid relid : table_oids) {
        CHECK_FOR_INTERRUPTS();

        /* The scheduling lock covers the check and the claim, so two workers never take one table. */
        LWLockAcquire(AutovacuumPlanLock, LWM_EXCLUSIVE);
        LWLockAcquire(AutovacuumDataLock, LWM_SHARED);
        bool taken = false;
        for (auto *worker = static_cast<AutovacWorkerSlot *>(
                 SHMQueueNext(&AutoVacuumShmem->running_workers, &AutoVacuumShmem->running_workers,
                              offsetof(AutovacWorkerSlot, links)));
             worker != nullptr;
             worker = static_cast<AutovacWorkerSlot *>(SHMQueueNext(&AutoVacuumShmem->running_workers, &worker->links,
                                                                    offsetof(AutovacWorkerSlot, links)))) {
            // The claim is the table field of a running slot. OIDs of ordinary tables are unique
            // only within a database, so the database must match as well.
            if (worker != MyWorkerInfo && worker->database == MyDatabaseId && worker->table == relid) {
                taken = true;
                break;
            }
        }
        LWLockRelease(AutovacuumDataLock);
        if (taken) {
            LWLockRelease(AutovacuumPlanLock);
            continue;
        }

        MemoryContextSwitchTo(AutovacMemCxt);
        AutovacTable *tab = table_recheck_autovac(relid, toast_map, classDesc);
        // The table was dropped or no longer needs work, for instance because another worker
        // finished it after the scan.
        if (tab == nullptr) {
            LWLockRelease(AutovacuumPlanLock);
            continue;
        }
        // Made while the scheduling lock is still held; from its release on, other workers in this
        // database see the claim and pass over the table.
        MyWorkerInfo->table = relid;
        LWLockRelease(AutovacuumPlanLock);

        // Saved because the job overwrites these globals. They are also the fallback in
        // table_recheck_autovac and autovac_balance_cost, so without restoring them one table's
        // values would carry over to the next.
        int stdVacuumCostDelay = VacuumCostDelay;
        int stdVacuumCostLimit = VacuumCostLimit;
        LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
        MyWorkerInfo->cost_delay = tab->vacuum_cost_delay;
        MyWorkerInfo->cost_limit = tab->vacuum_cost_limit;
        // The base keeps the table's full limit, while cost_limit is the share that balancing may
        // lower. The balance must come after these three assignments, so that it counts this
        // worker, and before AutoVacuumUpdateDelay, which loads the result.
        MyWorkerInfo->cost_limit_base = tab->vacuum_cost_limit;
        autovac_balance_cost();
        AutoVacuumUpdateDelay();
        LWLockRelease(AutovacuumDataLock);

        MemoryContextResetAndDeleteChildren(PortalContext);
        // Looked up beforehand in the long-lived context, because the error report below needs the
        // names when the transaction has already failed. A null name means that the table or its
        // schema has just been dropped, and the work is skipped.
        tab->relname = get_rel_name(relid);
        tab->nspname = tab->relname != nullptr ? get_namespace_name(get_rel_namespace(relid)) : nullptr;
        tab->datname = get_database_name(MyDatabaseId);
        if (tab->relname != nullptr && tab->nspname != nullptr && tab->datname != nullptr) {
            QX_TRY();
            {
                MemoryContextSwitchTo(TopTransactionContext);
                autovacuum_do_vac_analyze(tab, bstrategy);
                // A cancel that arrives as the table is finished was meant for that table and must
                // not hit the next one.
                QueryCancelPending = false;
            }
            QX_CATCH();
            {
                // An error or a cancel costs only this table. It is reported with the table's
                // name, the transaction is rolled back and a new one is opened, because the loop
                // and the commit at the end expect one.
                HOLD_INTERRUPTS();
                if (tab->dovacuum)
                    errcontext("automatic vacuum of table \"%s.%s.%s\"", tab->datname, tab->nspname, tab->relname);
                else
                    errcontext("automatic analyze of table \"%s.%s.%s\"", tab->datname, tab->nspname, tab->relname);
                EmitErrorReport();
                AbortOutOfAnyTransaction();
                FlushErrorState();
                MemoryContextResetAndDeleteChildren(PortalContext);
                StartTransactionCommand();
                RESUME_INTERRUPTS();
            }
            QX_END_TRY();
        }

        // Whether the job succeeded or failed, the current context may have been changed and its
        // memory released, so the long-lived one is chosen again.
        MemoryContextSwitchTo(AutovacMemCxt);
        if (tab->relname != nullptr)
            pfree(tab->relname);
        if (tab->nspname != nullptr)
            pfree(tab->nspname);
        if (tab->datname != nullptr)
            pfree(tab->datname);
        pfree(tab);
        LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
        // Lifts the claim, so that other workers may consider the table again.
        MyWorkerInfo->table = InvalidOid;
        LWLockRelease(AutovacuumDataLock);
        VacuumCostDelay = stdVacuumCostDelay;
        VacuumCostLimit = stdVacuumCostLimit;
    }

    // Runs even when no table needed work. It brings the database's datfrozenxid up to date, the
    // value by which the launcher judges the danger of wraparound.
    vac_update_datfrozenxid();
    CommitTransactionCommand();
}

qx_attribute_noreturn void AutoVacWorkerMain()
{
    am_autovacuum_worker = true;
    init_ps_display("autovacuum worker process", "", "", "");
    SetProcessingMode(InitProcessing);
    // As in the launcher, a session of its own keeps signals for the supervisor's group away.
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    /* A worker lives for one database and never re-reads the configuration. */
    qxsignal(SIGHUP, SIG_IGN);
    qxsignal(SIGTERM, die);
    qxsignal(SIGUSR2, SIG_IGN);
    install_common_signals();

    BaseInit();
    InitProcess();

    QX_TRY();
    {
        sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
        force_autovacuum_settings();
        // With local, a commit does not wait for a standby, so maintenance goes on even when no
        // standby answers. Lower settings stay as they are.
        if (synchronous_commit > 1)
            SetConfigOption("synchronous_commit", "local", QXC_SUPERUSER, GUC_SOURCE_OVERRIDE);

        Oid dbid = InvalidOid;
        LWLockAcquire(AutovacuumDataLock, LWM_EXCLUSIVE);
        // The entry can be missing when the launcher has cancelled a start that took too long; the
        // worker then leaves without having changed anything.
        if (AutoVacuumShmem->starting_worker != nullptr) {
            MyWorkerInfo = AutoVacuumShmem->starting_worker;
            dbid = MyWorkerInfo->database;
            MyWorkerInfo->proc = MyProc;
            // Filling proc, entering the running queue and clearing starting_worker happen under
            // one lock, so the others see the slot either as starting or as running.
            SHMQueueInsertBefore(&AutoVacuumShmem->running_workers, &MyWorkerInfo->links);
            AutoVacuumShmem->starting_worker = nullptr;
            LWLockRelease(AutovacuumDataLock);
            // Registered only once the slot is owned; from here on any orderly exit gives it back.
            on_shmem_exit(FreeWorkerInfo, 0);
            /* The launcher may start the next worker now. */
            if (AutoVacuumShmem->launcher_pid != 0)
                kill(AutoVacuumShmem->launcher_pid, SIGUSR2);
        } else {
            elog(WARNING, "autovacuum worker started without a worker entry");
            LWLockRelease(AutovacuumDataLock);
            proc_exit(0);
        }

        if (OidIsValid(dbid)) {
            char dbname[NAMEDATALEN];
            /* Before connecting, so that this database is not chosen again at once. */
            qxstat_report_autovac(dbid);
            InitCorvex(nullptr, dbid, nullptr, dbname);
            SetProcessingMode(NormalProcessing);
            /* InitCorvex has entered the worker in the backend status array. */
            set_ps_display(dbname, false);
            ereport(DEBUG1, (errmsg("autovacuum: processing database \"%s\"", dbname)));
            recentXid = ReadNewTransactionId();
            do_autovacuum();
        }
    }
    QX_CATCH();
    {
        /* The process-slot exit callbacks clean up; an error here is no crash. */
        HOLD_INTERRUPTS();
        EmitErrorReport();
        proc_exit(0);
    }
    QX_END_TRY();
    proc_exit(0);
}

} // namespace

/* ---------------- shared state and balancing ---------------- */

Size AutoVacuumShmemSize()
{
    // The header is rounded up to the alignment boundary, and AutoVacuumShmemInit finds the first
    // slot by the same rounding; the two must stay in step.
    return add_size(MAXALIGN(sizeof(AutovacShared)), mul_size((Size) autovacuum_max_workers, sizeof(AutovacWorkerSlot)));
}

void AutoVacuumShmemInit()
{
    bool found;
    AutoVacuumShmem = static_cast<AutovacShared *>(ShmemInitStruct("AutoVacuum Data", AutoVacuumShmemSize(), &found));
    /* A child inherits the area as the supervisor made it. */
    if (IsUnderQxmaster || found)
        return;
    AutoVacuumShmem->launcher_pid = 0;
    AutoVacuumShmem->free_workers = nullptr;
    SHMQueueInit(&AutoVacuumShmem->running_workers);
    AutoVacuumShmem->starting_worker = nullptr;
    auto *slots = reinterpret_cast<AutovacWorkerSlot *>(reinterpret_cast<char *>(AutoVacuumShmem) +
                                                        MAXALIGN(sizeof(AutovacShared)));
    // Each slot is pushed at the head, so with three slots the list runs 2, 1, 0.
    // autovacuum_max_workers thereby limits how many workers can run at once.
    for (int i = 0; i < autovacuum_max_workers; i++) {
        slots[i].links.next = reinterpret_cast<ShmQueue *>(AutoVacuumShmem->free_workers);
        AutoVacuumShmem->free_workers = &slots[i];
    }
}

void AutoVacWorkerFailed()
{
    // Sets the flag and nothing more. The launcher looks at it only after a SIGUSR2, so the notice
    // takes effect when that signal arrives.
    AutoVacuumShmem->signals[AutoVacForkFailed] = true;
}

void autovac_balance_cost()
{
    // Divides one cost budget among the running workers, so that together they cause about the
    // load allowed for one. The caller must hold AutovacuumDataLock exclusively, because the queue
    // is walked and other workers' slots are written.
    int vac_cost_limit = autovacuum_vac_cost_limit > 0 ? autovacuum_vac_cost_limit : VacuumCostLimit;
    int vac_cost_delay = autovacuum_vac_cost_delay >= 0 ? autovacuum_vac_cost_delay : VacuumCostDelay;
    if (vac_cost_limit <= 0 || vac_cost_delay <= 0)
        return;

    ShmQueue *queue = &AutoVacuumShmem->running_workers;
    auto next = [queue](ShmQueue *from) {
        return static_cast<AutovacWorkerSlot *>(SHMQueueNext(queue, from, offsetof(AutovacWorkerSlot, links)));
    };
    auto balanced = [](const AutovacWorkerSlot *w) {
        // A worker without a delay runs unthrottled and takes no part, so its limit is left alone.
        // The test also keeps the division by cost_delay below from meeting a zero.
        return w->proc != nullptr && w->cost_limit_base > 0 && w->cost_delay > 0;
    };

    double cost_total = 0.0;
    // The rate a worker would use at its full limit. Two workers with limit 200 and delay 20 add
    // 10 each, 20 in all.
    for (AutovacWorkerSlot *w = next(queue); w != nullptr; w = next(&w->links))
        if (balanced(w))
            cost_total += double(w->cost_limit_base) / w->cost_delay;
    if (cost_total <= 0)
        return;

    double cost_avail = double(vac_cost_limit) / vac_cost_delay;
    for (AutovacWorkerSlot *w = next(queue); w != nullptr; w = next(&w->links)) {
        if (!balanced(w))
            continue;
        // With 200 and 20 configured, cost_avail is 10, so each of those two workers gets 10 * 200
        // / 20 = 100, half its base. A worker running alone gets 200; the share never rises above
        // the base, even when the budget would allow more.
        int limit = int(cost_avail * w->cost_limit_base / cost_total);
        /* A share that rounds down to nothing would stop the worker for good. */
        w->cost_limit = std::max(std::min(limit, w->cost_limit_base), 1);
        elog(DEBUG2, "autovac_balance_cost(pid=%u db=%u, rel=%u, cost_limit=%d, cost_limit_base=%d, cost_delay=%d)",
             w->proc->processId, w->database, w->table, w->cost_limit, w->cost_limit_base, w->cost_delay);
    }
}

void AutoVacuumUpdateDelay()
{
    // Copies the slot's values into the settings of this process, which is how a share changed by
    // the launcher or another worker takes effect. In a process without a slot the settings stay
    // as they are.
    if (MyWorkerInfo == nullptr)
        return;
    VacuumCostDelay = MyWorkerInfo->cost_delay;
    VacuumCostLimit = MyWorkerInfo->cost_limit;
}

bool IsAutoVacuumLauncherProcess()
{
    return am_autovacuum_launcher;
}

bool IsAutoVacuumWorkerProcess()
{
    return am_autovacuum_worker;
}

/* ---------------- the supervisor's side ---------------- */

bool AutoVacuumingActive()
{
    // Both settings are needed, since without the collected counts there would be nothing to
    // measure tables by. A launcher started while this is false handles one database and exits.
    return autovacuum_start_daemon && qxstat_track_counts;
}

void autovac_init()
{
    if (autovacuum_start_daemon && !qxstat_track_counts)
        ereport(WARNING, (errmsg("autovacuum not started because of misconfiguration"),
                          errhint("Enable the \"track_counts\" option.")));
}

int StartAutoVacLauncher()
{
    // Returns the child's pid to the supervisor, or 0 when the fork failed. The child does not
    // come back from here, because its main function never returns.
    pid_t pid = fork_process();
    if (pid == 0) {
        leave_supervisor();
        AutoVacLauncherMain();
    }
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork autovacuum launcher process: %m")));
        return 0;
    }
    return int(pid);
}

int StartAutoVacWorker()
{
    // Works like the launcher's start. The pid says nothing about which database the worker will
    // serve; it finds that out in the shared area.
    pid_t pid = fork_process();
    if (pid == 0) {
        leave_supervisor();
        AutoVacWorkerMain();
    }
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork autovacuum worker process: %m")));
        return 0;
    }
    return int(pid);
}

/* ---------------- schedule and thresholds ---------------- */

int autovac_schedule_spacing_ms(int naptime_secs, int ndatabases)
{
    Assert(ndatabases > 0);
    // With a naptime of 60 s, 3 databases are 20000 ms apart. With 1000 databases it would be 60
    // ms, less than the launcher's shortest sleep, so 110 ms is used and a full round takes longer
    // than the naptime.
    int millis = int(1000.0 * naptime_secs / ndatabases);
    return millis <= MIN_AUTOVAC_SLEEPTIME_MS ? MIN_SCHEDULE_SPACING_MS : millis;
}

std::vector<AutovacScheduleEntry> autovac_assign_schedule(std::vector<AutovacScheduleEntry> entries,
                                                          int naptime_secs, TimestampMicros now)
{
    std::vector<AutovacScheduleEntry> schedule;
    if (entries.empty())
        return schedule;
    // Three databases with scores 0, 1 and 2 and a naptime of 60 s: score 2 is due after 20 s,
    // score 1 after 40 s and score 0 after 60 s. No entry is due at once, so a rebuild always puts
    // off the next start by one spacing.
    std::stable_sort(entries.begin(), entries.end(), db_comparator);
    TimestampMicros spacing = TimestampMicros(autovac_schedule_spacing_ms(naptime_secs, int(entries.size()))) * 1000;
    TimestampMicros t = now;
    for (AutovacScheduleEntry &e : entries) {
        t += spacing;
        e.next_worker = t;
    }
    /* Each one went in at the head: the first (highest score) ends as the tail. */
    schedule.assign(entries.rbegin(), entries.rend());
    return schedule;
}

void relation_needs_vacanalyze(Oid relid, const AutovacRelOptions *relopts, const FormData_qx_class *classForm,
                               const CollectorTableEntry *tabentry, bool *dovacuum, bool *doanalyze,
                               bool *wraparound)
{
    // For each value the table's option is used when it is 0 or more, and otherwise the general
    // setting.
    int vac_base_thresh = relopts != nullptr && relopts->vacuum_threshold >= 0 ? relopts->vacuum_threshold
                                                                                 : autovacuum_vac_thresh;
    int anl_base_thresh = relopts != nullptr && relopts->analyze_threshold >= 0 ? relopts->analyze_threshold
                                                                                  : autovacuum_anl_thresh;
    float4 vac_scale_factor = float4(relopts != nullptr && relopts->vacuum_scale_factor >= 0
                                         ? relopts->vacuum_scale_factor
                                         : autovacuum_vac_scale);
    float4 anl_scale_factor = float4(relopts != nullptr && relopts->analyze_scale_factor >= 0
                                         ? relopts->analyze_scale_factor
                                         : autovacuum_anl_scale);
    // A table may lower the general freeze age but not raise it: with 200 million configured, an
    // option of 100 million applies and one of 500 million does not.
    int freeze_max_age = relopts != nullptr && relopts->freeze_max_age >= 0
                             ? std::min(relopts->freeze_max_age, autovacuum_freeze_max_age)
                             : autovacuum_freeze_max_age;
    bool av_enabled = relopts != nullptr ? relopts->enabled : true;

    TransactionId xidForceLimit = wraparound_limit(freeze_max_age);
    // Rows without a normal relfrozenxid have no age to compare and are never forced.
    bool force_vacuum = TransactionIdIsNormal(classForm->relfrozenxid) &&
                        TransactionIdPrecedes(classForm->relfrozenxid, xidForceLimit);
    *wraparound = force_vacuum;

    // Switching autovacuum off for a table stops the ordinary work, but not a vacuum against
    // wraparound.
    if (!force_vacuum && !av_enabled) {
        *dovacuum = false;
        *doanalyze = false;
        return;
    }
    if (tabentry != nullptr) {
        float4 reltuples = classForm->reltuples;
        float4 vactuples = float4(tabentry->n_dead_tuples);
        float4 anltuples = float4(tabentry->changes_since_analyze);
        // The threshold grows with the table. With a base of 50, a scale factor of 0.2 and 1000
        // rows it is 250, and because the comparison is strict, the vacuum comes with the 251st
        // dead row.
        float4 vacthresh = float4(vac_base_thresh) + vac_scale_factor * reltuples;
        float4 anlthresh = float4(anl_base_thresh) + anl_scale_factor * reltuples;
        elog(DEBUG3, "%s: vac: %.0f (threshold %.0f), anl: %.0f (threshold %.0f)", NameStr(classForm->relname),
             vactuples, vacthresh, anltuples, anlthresh);
        *dovacuum = force_vacuum || vactuples > vacthresh;
        *doanalyze = anltuples > anlthresh;
    } else {
        *dovacuum = force_vacuum;
        *doanalyze = false;
    }
    if (relid == StatisticRelationOid)
        *doanalyze = false;
}

int autovac_vacuum_options(bool dovacuum, bool doanalyze, bool wraparound)
{
    /* A vacuum against wraparound must not give up on a busy table. */
    int options = wraparound ? 0 : VACOPT_NOWAIT;
    // The two bits are independent: a table that has passed both thresholds is vacuumed and
    // analysed in one job.
    if (dovacuum)
        options |= VACOPT_VACUUM;
    if (doanalyze)
        options |= VACOPT_ANALYZE;
    return options;
}
