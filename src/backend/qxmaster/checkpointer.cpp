/*
 * The checkpointer process and its shared record: checkpoint requests, the
 * fsync-request queue and the pacing of a checkpoint's buffer writes.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "bootstrap/bootstrap.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "replication/syncrep.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

// Points into shared memory once CheckpointerShmemInit has run. ckpt_lck guards the checkpoint
// counters and flags, while CheckpointerQueueLock guards the request queue and the backend write
// counts.
CheckpointerShared *CheckpointerShmem = nullptr;

/* Flags set by the handlers. */
static volatile sig_atomic_t got_SIGHUP = false;
// Says only that a request was signalled. Its kind is in the shared ckpt_flags, which the
// requester fills in before it sends the signal.
static volatile sig_atomic_t checkpoint_requested = false;
static volatile sig_atomic_t shutdown_requested = false;

/* State of the checkpoint in progress, for its pacing. */
static bool ckpt_active = false;
// Set at the start of each checkpoint and read by IsCheckpointOnSchedule, in whole seconds.
// ckpt_start_recptr is left alone by a restartpoint, as the WAL test is skipped during recovery.
static int64 ckpt_start_time;
static XLogRecPtr ckpt_start_recptr;
static double ckpt_cached_elapsed;

// Changed only when a checkpoint or restartpoint returns without an error. After a failed timed
// checkpoint the timeout is therefore still exceeded, and the next round tries again.
static int64 last_checkpoint_time;
static int64 last_xlog_switch_time;

/* Calls of CheckpointWriteDelay without absorbing the queue before it is absorbed anyway. */
static constexpr int ABSORB_EVERY = 1000;
// Counts down the calls that neither sleep nor absorb: starting from 1000, the 1000th such call in
// a row empties the queue.
static int absorb_counter = ABSORB_EVERY;

/* Retries (100 ms apart) of a checkpoint request before giving up. */
static constexpr int REQUEST_RETRIES = 20;

static bool am_checkpointer()
{
    return MyAuxProcType == CheckpointerProcess;
}

/* ---- shared memory ---- */

Size CheckpointerShmemSize()
{
    /* Only the queue grows with shared_buffers. */
    return add_size(offsetof(CheckpointerShared, requests), mul_size(NBuffers, sizeof(FsyncRequest)));
}

// The first process to get here zeroes the whole area, and later ones only attach to it. A zero
// checkpointer_pid is what RequestCheckpoint and ForwardFsyncRequest take as "no checkpointer
// yet".
void CheckpointerShmemInit()
{
    Size size = CheckpointerShmemSize();
    bool found;
    CheckpointerShmem = (CheckpointerShared *) ShmemInitStruct("Checkpointer Data", size, &found);
    if (!found) {
        memset((void *) CheckpointerShmem, 0, size);
        SpinInit(&CheckpointerShmem->ckpt_lck);
        CheckpointerShmem->max_requests = NBuffers;
    }
}

/* ---- signal handlers: flags and the latch only ---- */

static void ChkptSigHupHandler(int)
{
    AuxProcessRaiseFlag(got_SIGHUP);
}

static void ReqCheckpointHandler(int)
{
    AuxProcessRaiseFlag(checkpoint_requested);
}


static void ReqShutdownHandler(int)
{
    AuxProcessRaiseFlag(shutdown_requested);
}


/* ---- the spacing warning ---- */

void CheckpointWarnIfTooFrequent(int flags, int elapsed_secs)
{
    // Only checkpoints caused by WAL volume are reported. With CheckPointWarning at 30, one after
    // 12 seconds is logged and one after exactly 30 is not.
    if ((flags & CKPT_CAUSE_WAL) && elapsed_secs < CheckPointWarning)
        ereport(LOG, (errmsg_plural("checkpoints are occurring too frequently (%d second apart)",
                                    "checkpoints are occurring too frequently (%d seconds apart)", elapsed_secs,
                                    elapsed_secs),
                      errhint("Consider increasing the configuration parameter \"checkpoint_segments\".")));
}

/* ---- the process ---- */

void UpdateSharedMemoryConfig()
{
    // Run at startup and after each configuration reload, since other processes see these settings
    // through shared memory and not through this process's own variables.
    SyncRepUpdateSyncStandbysDefined();
    UpdateFullPageWrites();
    elog(DEBUG2, "checkpointer updated shared memory configuration values");
}

static int64 now_seconds()
{
    return (int64) time(nullptr);
}

/* One checkpoint or restartpoint with the flags decided by the loop. */
static void perform_checkpoint(int flags, int elapsed_secs)
{
    CheckpointerShared *cps = CheckpointerShmem;
    bool do_restartpoint = RecoveryInProgress();

    // Taking the flags and advancing ckpt_started under one hold of the lock is what
    // RequestCheckpoint relies on: flags posted before this point belong to this checkpoint, and
    // flags posted later wait for the next one.
    SpinAcquire(&cps->ckpt_lck);
    flags |= cps->ckpt_flags;
    cps->ckpt_flags = 0;
    cps->ckpt_started++;
    SpinRelease(&cps->ckpt_lck);

    // The checkpoint that ends recovery is a full one, although RecoveryInProgress() still returns
    // true at that time.
    if (flags & CKPT_END_OF_RECOVERY)
        do_restartpoint = false;

    if (!do_restartpoint)
        CheckpointWarnIfTooFrequent(flags, elapsed_secs);

    // From here until it is cleared, an error makes fail_active_checkpoint report the failure to
    // the waiters.
    ckpt_active = true;
    ckpt_start_time = now_seconds();
    ckpt_cached_elapsed = 0;
    if (!do_restartpoint)
        ckpt_start_recptr = GetInsertRecPtr();

    bool made = true;
    if (!do_restartpoint)
        CreateCheckPoint(flags);
    else
        made = CreateRestartPoint(flags);

    // Done before ckpt_done is advanced, so that a waiter who is released doesn't find this
    // process still holding files of dropped relations open.
    smgrcloseall();

    SpinAcquire(&cps->ckpt_lck);
    cps->ckpt_done = cps->ckpt_started;
    SpinRelease(&cps->ckpt_lck);

    /* A restartpoint with nothing new replayed is tried again 15 s later. */
    last_checkpoint_time = made ? now_seconds() : now_seconds() - CheckPointTimeout + 15;
    ckpt_active = false;
}

/* After an error: a checkpoint in progress counts as failed, and its waiters see that. */
static void fail_active_checkpoint()
{
    // Errors outside a checkpoint, such as one from reloading the configuration, must not change
    // the counters.
    if (!ckpt_active)
        return;
    CheckpointerShared *cps = CheckpointerShmem;
    SpinAcquire(&cps->ckpt_lck);
    // The failure is counted under the same lock hold that advances ckpt_done. A waiter who sees
    // the checkpoint finished therefore sees the failure too.
    cps->ckpt_failed++;
    cps->ckpt_done = cps->ckpt_started;
    SpinRelease(&cps->ckpt_lck);
    ckpt_active = false;
}

void CheckpointerMain()
{
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    // SIGINT must stay the checkpoint request, because RequestCheckpoint sends it. SIGTERM is
    // ignored here, and the shutdown checkpoint is started by SIGUSR2.
    InstallChildSignals({.hup = ChkptSigHupHandler,
                         .intr = ReqCheckpointHandler,
                         .term = SIG_IGN,
                         .quit = AuxProcessQuickDie,
                         .alarm = SIG_IGN,
                         .usr1 = AuxProcessLatchSigusr1,
                         .usr2 = ReqShutdownHandler});
    sigdelset(&BlockSig, SIGQUIT);
    /* Requesters signal this pid: only once the handlers are in place. */
    CheckpointerShmem->checkpointer_pid = MyProcPid;

    // Both timeouts are counted from the start of this process.
    last_checkpoint_time = last_xlog_switch_time = now_seconds();

    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Checkpointer");
    MemoryContext checkpointer_context =
        AllocSetContextCreate(TopMemoryContext, "Checkpointer", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContextSwitchTo(checkpointer_context);

    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    if (RecoveryInProgress())
        ThisTimeLineID = GetRecoveryTargetTLI();

    bool initialised = false;
    for (;;) {
        QX_TRY();
        {
            // If the setup itself fails, the flag is still false and the next pass repeats it
            // after the recovery.
            if (!initialised) {
                UpdateSharedMemoryConfig();
                // From now on ForwardFsyncRequest can wake this process when the queue fills up.
                ProcGlobal->checkpointerLatchRef = &MyProc->wakeLatch;
                initialised = true;
            }
            for (;;) {
                bool do_checkpoint = false;
                int flags = 0;

                ResetLatch(&MyProc->wakeLatch);
                AbsorbFsyncRequests();

                if (got_SIGHUP) {
                    // Cleared before the file is read, so a SIGHUP that arrives during the reload
                    // causes another one instead of being lost.
                    got_SIGHUP = false;
                    ProcessConfigFile(QXC_SIGHUP);
                    UpdateSharedMemoryConfig();
                }
                if (checkpoint_requested) {
                    checkpoint_requested = false;
                    do_checkpoint = true;
                    BgWriterStats.requestedCheckpoints++;
                }
                // Tested before the checkpoint is run, so a request picked up in the same round
                // gets no checkpoint of its own ahead of the shutdown.
                if (shutdown_requested) {
                    /* The shutdown checkpoint; an error now ends the process. */
                    ExitOnAnyError = true;
                    ShutdownXLOG(0, 0);
                    proc_exit(0);
                }

                int64 now = now_seconds();
                int elapsed_secs = (int) (now - last_checkpoint_time);
                // A checkpoint that was requested and is also due by time is counted as requested
                // only, yet it still carries CKPT_CAUSE_TIME.
                if (elapsed_secs >= CheckPointTimeout) {
                    if (!do_checkpoint)
                        BgWriterStats.timedCheckpoints++;
                    do_checkpoint = true;
                    flags |= CKPT_CAUSE_TIME;
                }
                if (do_checkpoint)
                    perform_checkpoint(flags, elapsed_secs);

                CheckArchiveTimeout();
                qxstat_send_bgwriter();

                // The clock is read again because the checkpoint may have taken long. If the next
                // one is already due, the loop starts over without sleeping.
                now = now_seconds();
                elapsed_secs = (int) (now - last_checkpoint_time);
                if (elapsed_secs >= CheckPointTimeout)
                    continue;
                long timeout_secs = CheckPointTimeout - elapsed_secs;
                if (XLogArchiveTimeout > 0 && !RecoveryInProgress()) {
                    int64 since_switch = now - last_xlog_switch_time;
                    if (since_switch >= XLogArchiveTimeout)
                        continue;
                    // Sleeps until the nearer deadline. With 300 s between checkpoints and 100
                    // elapsed, 200 remain; an archive timeout of 60 s with 20 elapsed leaves 40,
                    // so the sleep is 40 s.
                    timeout_secs = Min(timeout_secs, (long) (XLogArchiveTimeout - since_switch));
                }
                int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                                   timeout_secs * 1000L);
                if (rc & WAKE_ON_QXMASTER_DEATH)
                    exit(1);
            }
        }
        QX_CATCH();
        {
            AuxProcessErrorRecovery(checkpointer_context, fail_active_checkpoint);
        }
        QX_END_TRY();
    }
}

// Forces a WAL segment switch when none has happened for XLogArchiveTimeout seconds. It is also
// called from CheckpointWriteDelay, so a long paced checkpoint doesn't hold the switch back.
void CheckArchiveTimeout()
{
    if (XLogArchiveTimeout <= 0 || RecoveryInProgress())
        return;
    int64 now = now_seconds();
    if (now - last_xlog_switch_time < XLogArchiveTimeout)
        return;
    // The local time may be stale, as a segment can have been switched without this process. The
    // shared time is looked up only when the local one says a switch is due.
    last_xlog_switch_time = Max(last_xlog_switch_time, GetLastSegSwitchTime());
    if (now - last_xlog_switch_time >= XLogArchiveTimeout) {
        XLogRecPtr switchpoint = RequestXLogSwitch();
        if (switchpoint.xrecoff % XLogSegSize != 0)
            ereport(DEBUG1, (errmsg("transaction log switch forced (archive_timeout=%d)", XLogArchiveTimeout)));
        /* An idle system is not switched again at once. */
        last_xlog_switch_time = now;
    }
}

// Compares the share of buffers written with the share of WAL and of time used up, and returns
// false when the writes lag behind either. With progress 0.5 and a completion target of 0.9 the
// target is 0.45. At a timeout of 300 s, 120 s give 0.4, which is on schedule, and 150 s give 0.5,
// which is late.
bool IsCheckpointOnSchedule(double progress)
{
    double target = progress * CheckPointCompletionTarget;
    // Elapsed shares normally only grow, so a target below the last one measured is late without
    // reading the WAL position or the clock.
    if (target < ckpt_cached_elapsed)
        return false;

    if (!RecoveryInProgress()) {
        XLogRecPtr recptr = GetInsertRecPtr();
        // The xlogid difference is cast to a signed type before it is scaled. With equal xlogids
        // and xrecoff advanced by 33554432, the sum is 2.0, and CheckPointSegments of 4 makes it
        // 0.5.
        double wal_progress = ((double) (int32) (recptr.xlogid - ckpt_start_recptr.xlogid) * 255.0 +
                               ((double) recptr.xrecoff - (double) ckpt_start_recptr.xrecoff) / 16777216.0) /
                              CheckPointSegments;
        if (target < wal_progress) {
            ckpt_cached_elapsed = wal_progress;
            return false;
        }
    }

    struct timeval now;
    gettimeofday(&now, nullptr);
    double time_progress =
        ((double) (now.tv_sec - ckpt_start_time) + now.tv_usec / 1000000.0) / CheckPointTimeout;
    if (target < time_progress) {
        ckpt_cached_elapsed = time_progress;
        return false;
    }
    return true;
}

// Called between buffer writes to spread them out: it sleeps while the checkpoint is ahead of
// schedule and returns quickly otherwise. In a process other than the checkpointer it does
// nothing.
void CheckpointWriteDelay(int flags, double progress)
{
    if (!am_checkpointer())
        return;
    if (!(flags & CKPT_IMMEDIATE) && !shutdown_requested && !ImmediateCheckpointRequested() &&
        IsCheckpointOnSchedule(progress)) {
        // The main loop isn't reached during a checkpoint, so its regular duties are done here. A
        // changed completion target or timeout thus affects the checkpoint already running.
        if (got_SIGHUP) {
            got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
            UpdateSharedMemoryConfig();
        }
        AbsorbFsyncRequests();
        absorb_counter = ABSORB_EVERY;
        CheckArchiveTimeout();
        qxstat_send_bgwriter();
        /* A backend that finds the fsync queue half full cuts this short by setting the latch. */
        LatchSleep(&MyProc->wakeLatch, 100);
    } else if (--absorb_counter <= 0) {
        /* Behind schedule: still keep the queue from overflowing. */
        AbsorbFsyncRequests();
        absorb_counter = ABSORB_EVERY;
    }
}

/* ---- requests ---- */

void RequestCheckpoint(int flags)
{
    if (!IsUnderQxmaster) {
        /* A stand-alone backend has no checkpointer: it does the work itself, at once. */
        CreateCheckPoint(flags | CKPT_IMMEDIATE);
        // Matches what perform_checkpoint does after its checkpoint.
        smgrcloseall();
        return;
    }

    CheckpointerShared *cps = CheckpointerShmem;
    SpinAcquire(&cps->ckpt_lck);
    // Both counters are read under the same lock hold that posts the flags. A later change of
    // ckpt_started then proves that a checkpoint began after the flags were visible.
    int old_failed = cps->ckpt_failed;
    int old_started = cps->ckpt_started;
    cps->ckpt_flags |= flags;
    SpinRelease(&cps->ckpt_lck);

    // The checkpointer may be just starting, so a missing pid or a failed signal is retried for
    // about 2 seconds (20 waits of 100 ms). After that a waiting caller gets an error and another
    // only a log entry. The posted flags stay in shared memory for the next checkpoint.
    for (int ntries = 0;; ntries++) {
        pid_t pid = cps->checkpointer_pid;
        if (pid == 0) {
            if (ntries >= REQUEST_RETRIES) {
                ereport((flags & CKPT_WAIT) ? ERROR : LOG,
                        (errmsg("could not request checkpoint because checkpointer not running")));
                return;
            }
        } else if (kill(pid, SIGINT) != 0) {
            if (ntries >= REQUEST_RETRIES) {
                ereport((flags & CKPT_WAIT) ? ERROR : LOG, (errmsg("could not signal for checkpoint: %m")));
                return;
            }
        } else
            break;
        CHECK_FOR_INTERRUPTS();
        qx_usleep(100000L);
    }

    if (!(flags & CKPT_WAIT))
        return;

    int new_started;
    // A checkpoint already running doesn't satisfy the request, since it may have passed over
    // recent changes. With ckpt_started at 7 and number 7 still running, the caller waits for 8 to
    // start and then for ckpt_done to reach 8.
    for (;;) {
        SpinAcquire(&cps->ckpt_lck);
        new_started = cps->ckpt_started;
        SpinRelease(&cps->ckpt_lck);
        if (new_started != old_started)
            break;
        CHECK_FOR_INTERRUPTS();
        qx_usleep(100000L);
    }
    int new_failed;
    for (;;) {
        SpinAcquire(&cps->ckpt_lck);
        int new_done = cps->ckpt_done;
        new_failed = cps->ckpt_failed;
        SpinRelease(&cps->ckpt_lck);
        /* Counters may wrap: compare by difference. */
        if (new_done - new_started >= 0)
            break;
        CHECK_FOR_INTERRUPTS();
        qx_usleep(100000L);
    }
    // The failure count covers the whole wait, so a failure of the checkpoint already running when
    // the request was made is reported as well.
    if (new_failed != old_failed)
        ereport(ERROR, (errmsg("checkpoint request failed"),
                        errhint("Consult recent messages in the server log for details.")));
}

// Lets a paced checkpoint hurry when someone waits for an immediate one. The flags are read
// without the lock because a single bit is tested and nothing is changed.
bool ImmediateCheckpointRequested()
{
    if (checkpoint_requested) {
        CheckpointerShared *cps = CheckpointerShmem;
        if (cps->ckpt_flags & CKPT_IMMEDIATE)
            return true;
    }
    return false;
}

bool FirstCallSinceLastCheckpoint()
{
    // Kept per process, so each process that calls this gets its own "first" answer after a
    // checkpoint. Several checkpoints between two calls give one true.
    static int ckpt_done_seen = 0;
    CheckpointerShared *cps = CheckpointerShmem;
    SpinAcquire(&cps->ckpt_lck);
    int new_done = cps->ckpt_done;
    SpinRelease(&cps->ckpt_lck);
    bool first = new_done != ckpt_done_seen;
    ckpt_done_seen = new_done;
    return first;
}

/* ---- the fsync queue ---- */

bool ForwardFsyncRequest(RelFileNode rnode, ForkNumber forknum, BlockNumber segno)
{
    if (!IsUnderQxmaster)
        return false;
    // The checkpointer is the one that empties the queue, through AbsorbFsyncRequests, so it must
    // not be a sender too.
    if (am_checkpointer())
        elog(ERROR, "ForwardFsyncRequest must not be called in checkpointer");

    CheckpointerShared *cps = CheckpointerShmem;
    bool am_bgwriter = MyAuxProcType == BgWriterProcess;
    LWLockAcquire(CheckpointerQueueLock, LWM_EXCLUSIVE);
    if (!am_bgwriter)
        cps->num_backend_writes++;
    // Compaction is tried only when the queue is full, and the request is refused only if that
    // frees no slot. A false result means nothing was queued, so the caller still has the fsync on
    // its hands.
    if (cps->checkpointer_pid == 0 ||
        (cps->num_requests >= cps->max_requests && !CompactCheckpointerRequestQueue())) {
        if (!am_bgwriter)
            cps->num_backend_fsync++;
        LWLockRelease(CheckpointerQueueLock);
        return false;
    }
    FsyncRequest *request = &cps->requests[cps->num_requests++];
    /* Whole records are compared: no stray bytes. */
    memset(request, 0, sizeof(*request));
    request->rnode = rnode;
    request->forknum = forknum;
    request->segno = segno;
    // Computed under the lock but acted on after its release, to keep the hold short. With
    // max_requests at 1000, the 500th entry already wakes the checkpointer.
    bool too_full = cps->num_requests >= cps->max_requests / 2;
    LWLockRelease(CheckpointerQueueLock);

    if (too_full && ProcGlobal->checkpointerLatchRef != nullptr)
        SetLatch(ProcGlobal->checkpointerLatchRef);
    return true;
}

// Drops duplicate requests in place; the caller must hold CheckpointerQueueLock exclusively. The
// queue A B A C B marks slots 0 and 1 and becomes A C B, so the count falls from 5 to 3. It
// returns false when there were no duplicates.
bool CompactCheckpointerRequestQueue()
{
    struct SlotEntry {
        FsyncRequest request; /* the key */
        int slot;             /* latest position of this request in the queue */
    };
    CheckpointerShared *cps = CheckpointerShmem;

    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(FsyncRequest);
    ctl.entry_size = sizeof(SlotEntry);
    ctl.hash = tag_hash;
    ctl.context = CurrentMemoryContext;
    DynaHashTable *htab = hash_create("CompactCheckpointerRequestQueue", cps->num_requests, &ctl,
                                      HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    bool *skip_slot = (bool *) palloc0(sizeof(bool) * Max(cps->num_requests, 1));

    /* An entry goes only when an identical one follows it; nothing moves past a forget request. */
    int num_skipped = 0;
    for (int n = 0; n < cps->num_requests; n++) {
        bool found;
        SlotEntry *entry = (SlotEntry *) hash_search(htab, &cps->requests[n], HT_INSERT, &found);
        if (found) {
            skip_slot[entry->slot] = true;
            num_skipped++;
        }
        // Moved on to the newest copy, so that a third identical request marks the second one as
        // well.
        entry->slot = n;
    }
    hash_destroy(htab);

    if (num_skipped == 0) {
        pfree(skip_slot);
        return false;
    }
    int preserve = 0;
    for (int n = 0; n < cps->num_requests; n++) {
        if (skip_slot[n])
            continue;
        // preserve never exceeds n, so no entry is overwritten before it has been read.
        cps->requests[preserve++] = cps->requests[n];
    }
    ereport(DEBUG1,
            (errmsg("compacted fsync request queue from %d entries to %d entries", cps->num_requests, preserve)));
    cps->num_requests = preserve;
    pfree(skip_slot);
    return true;
}

// Moves the queue into the checkpointer's own memory of pending fsyncs and adds the backend counts
// to the statistics. Other processes return at once.
void AbsorbFsyncRequests()
{
    if (!am_checkpointer())
        return;

    CheckpointerShared *cps = CheckpointerShmem;
    /* Losing requests would lose fsyncs: any failure here is PANIC. */
    START_CRIT_SECTION();
    LWLockAcquire(CheckpointerQueueLock, LWM_EXCLUSIVE);
    BgWriterStats.bufWrittenBackend += cps->num_backend_writes;
    BgWriterStats.bufFsyncBackend += cps->num_backend_fsync;
    cps->num_backend_writes = 0;
    cps->num_backend_fsync = 0;
    int n = cps->num_requests;
    FsyncRequest *requests = nullptr;
    if (n > 0) {
        requests = (FsyncRequest *) palloc(n * sizeof(FsyncRequest));
        // The requests are copied out so that RememberFsyncRequest runs without the lock and
        // backends can go on queueing meanwhile.
        memcpy(requests, cps->requests, n * sizeof(FsyncRequest));
    }
    cps->num_requests = 0;
    LWLockRelease(CheckpointerQueueLock);

    for (int i = 0; i < n; i++)
        RememberFsyncRequest(requests[i].rnode, (ForkNumber) requests[i].forknum, requests[i].segno);
    // The critical section ends only after the last request is remembered, since the shared queue
    // was emptied earlier and the local copy is the only one left.
    END_CRIT_SECTION();
    if (requests)
        pfree(requests);
}
