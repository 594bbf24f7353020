/*
 * The autovacuum launcher and workers: the shared area through which the
 * supervisor, the launcher and the workers coordinate, the launcher's
 * database schedule, and the workers' choice of the tables to vacuum and
 * analyse. The supervisor calls the start and set-up routines; vacuum calls
 * AutoVacuumUpdateDelay; everyone may ask the two process-kind tests.
 */
#pragma once

#include "c.h"

#include "storage/shmem.h"
#include "utils/timestamp.h"

#include <csignal>
#include <vector>

struct QXPROC;
struct FormData_qx_class;
struct CollectorTableEntry;
struct AutovacuumRelOptions;

/* The per-table autovacuum options (a negative number: not set). */
using AutovacRelOptions = AutovacuumRelOptions;

/* Settings of the launcher and the workers (defined with the other settings). */
#include "guc_vars/qxmaster/autovacuum.h"

/* Index of the shared request flags. */
enum AutoVacuumSignal : int {
    AutoVacForkFailed = 0, /* the supervisor could not fork a requested worker */
    AutoVacRebalance = 1,  /* a worker exited: the cost shares are to be recomputed */
    AutoVacNumSignals
};

/* One worker's slot; free slots are chained through links.next. */
struct AutovacWorkerSlot {
    ShmQueue links;
    Oid database;
    Oid table;   /* the table being processed now, 0 between tables */
    QXPROC *proc; /* null until the worker attached */
    TimestampMicros launch_time;
    int32 cost_delay;
    int32 cost_limit;
    int32 cost_limit_base;
};

/* The shared area "AutoVacuum Data"; changed under AutovacuumDataLock. */
struct AutovacShared {
    volatile sig_atomic_t signals[AutoVacNumSignals];
    int32 launcher_pid;
    AutovacWorkerSlot *free_workers;
    ShmQueue running_workers;
    AutovacWorkerSlot *starting_worker;
};

extern AutovacShared *AutoVacuumShmem;

/* Bytes of shared memory this subsystem needs. */
Size AutoVacuumShmemSize();
/* Creates or attaches its shared structures (the supervisor fills in the free slots). */
void AutoVacuumShmemInit();
/* The launcher's process id, or 0; sent SIGUSR2 when a backend slot frees. */
extern int AutovacuumLauncherPid;
bool IsAutoVacuumLauncherProcess();
bool IsAutoVacuumWorkerProcess();
/* In an autovacuum worker, takes up the balanced cost delay and limit; nothing elsewhere. */
void AutoVacuumUpdateDelay();
/* Supervisor: a requested worker could not be forked (it then wakes the launcher). */
void AutoVacWorkerFailed();
/* Shares the global cost limit among the attached workers; caller holds AutovacuumDataLock exclusively. */
void autovac_balance_cost();

/* Whether the launcher may run: autovacuum and track_counts both on. */
bool AutoVacuumingActive();
/* Supervisor, once at start-up: warns when autovacuum is on but track_counts is off. */
void autovac_init();
/* Supervisor: forks the launcher; its pid, or 0 when the fork failed. */
int StartAutoVacLauncher();
/* Supervisor: forks a worker (MyQMChildSlot and MyCancelKey already set); its pid, or 0. */
int StartAutoVacWorker();

/* One database in the launcher's schedule. */
struct AutovacScheduleEntry {
    Oid datid;
    TimestampMicros next_worker;
    int32 score;
};

/* Milliseconds between two databases of the schedule: naptime spread over n, at least 110. */
int autovac_schedule_spacing_ms(int naptime_secs, int ndatabases);
/*
 * Gives entries their next-worker times from now on, highest score due
 * first, and returns the schedule head first (its last element is due
 * first).
 */
std::vector<AutovacScheduleEntry> autovac_assign_schedule(std::vector<AutovacScheduleEntry> entries,
                                                          int naptime_secs, TimestampMicros now);

/* The next transaction id, read when the launcher chose a database or the worker started. */
extern TransactionId recentXid;

/*
 * Whether the table needs VACUUM and/or ANALYZE by its options (or none),
 * its catalog row and its collected counts (or none), and whether it is
 * vacuumed to prevent wraparound (against recentXid).
 */
void relation_needs_vacanalyze(Oid relid, const AutovacRelOptions *relopts, const FormData_qx_class *classForm,
                               const CollectorTableEntry *tabentry, bool *dovacuum, bool *doanalyze,
                               bool *wraparound);
/* The VACUUM options bits of one worker's job: NOWAIT unless for wraparound. */
int autovac_vacuum_options(bool dovacuum, bool doanalyze, bool wraparound);
