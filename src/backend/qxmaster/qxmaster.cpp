/*
 * The supervisor: start-up, the server loop and admission, the child table,
 * the signal handlers and the shutdown state machine, and the starting of
 * auxiliary children.
 *
 * Signals stay blocked in the supervisor except inside the pselect of the
 * server loop, which unblocks them atomically. The handlers only record
 * that their signal arrived; the loop then does the work of each one with
 * signals blocked, so no work ever runs inside a handler and no signal that
 * arrives before the wait can be lost.
 */
#include "corvex.h"

#include "qxmaster/qxmaster.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"

#include "access/xlog.h"
#include "access/xlogbackup.h"
#include "access/xlogrecovery.h"
#include "lib/dllist.h"
#include "libzq/be-secure.h"
#include "libzq/hba.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/exec.h"
#include "port/getopt.h"
#include "port/path.h"
#include "port/sysutil.h"
#include "qxmaster/backend_startup.h"
#include "qxmaster/qxarch.h"
#include "qxmaster/syslogger.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/proc.h"
#include "storage/ipc.h"
#include "storage/qmsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <vector>

extern char **environ;

// Pipe that lets children notice the supervisor's death: element 0 is the end children read,
// element 1 the write end that CloseQxmasterPorts closes in a child. -1 marks an end that is not
// open.
int qxmaster_alive_fds[2] = {-1, -1};
// Filled from the front; the first -1 ends the list, and the loops in initMasks and ServerLoop
// stop there.
int ListenSocket[MAXLISTEN];
char ExtraOptions[MAXQXPATH];
bool SendStop = false;
// A normal start goes from SUP_STARTUP to SUP_RUN, by way of SUP_RECOVERY and SUP_HOT_STANDBY when
// the start-up process reports replay and readable data. A clean stop goes through SUP_WAIT_BACKUP
// or SUP_WAIT_READONLY, SUP_WAIT_BACKENDS, SUP_SHUTDOWN, SUP_SHUTDOWN_2 and SUP_WAIT_DEAD_END to
// SUP_NO_CHILDREN. A crash jumps to SUP_WAIT_BACKENDS and skips the two shutdown states.
SupervisorState qmState = SUP_INIT;
ShutdownMode Shutdown = SHUTDOWN_NONE;
// Set by the first crash and kept through the restart, until replay begins again or the start-up
// process ends well. While it is set, a further crash neither signals the other children again nor
// logs the exit at LOG level.
bool FatalError = false;
DLList *BackendList = nullptr;

void signal_child(pid_t pid, int signo)
{
    // The signals listed here are meant to end, cancel or freeze work, so they go to the whole
    // process group. Others, such as SIGHUP and SIGUSR1, are private messages to the child and
    // must not reach programs it started, which may not handle them.
    switch (signo) {
    case SIGINT:
    case SIGTERM:
    case SIGQUIT:
    case SIGSTOP:
        /*
         * Every child leads its own process group: reach what it started
         * too, with one signal. Sent to the child and then to its group, a
         * cancel arrived twice, and the second one cancelled what the first
         * one's handling had let go on (the statement after a cancelled
         * wait for a standby). A child that has no group yet gets it alone.
         */
        if (kill(-pid, signo) == 0)
            return;
        elog(DEBUG3, "kill(%ld,%d) failed: %m", (long) (-pid), signo);
        break;
    default:
        break;
    }
    if (kill(pid, signo) < 0)
        elog(DEBUG3, "kill(%ld,%d) failed: %m", (long) pid, signo);
}

namespace {

/* Process ids of the singleton children; 0 while one is not running. */
pid_t StartupPID = 0, BgWriterPID = 0, CheckpointerPID = 0, WalWriterPID = 0, WalReceiverPID = 0,
      AutoVacPID = 0, PgArchPID = 0, PgStatPID = 0, SysLoggerPID = 0;

/* The start-up process failed while no crash was being handled: no restart. */
bool RecoveryFailed = false;
/* SUP_RUN was reached at least once. */
bool NormalRunningReached = false;
/* A child asked for the autovacuum launcher; the loop starts it in SUP_RUN. */
bool start_autovac_launcher = false;
/* The launcher is to hear that a worker could not be started. */
bool avlauncher_needs_signal = false;

void StartAutovacuumWorker();

// Setting named by -C. QxmasterMain prints its value and exits instead of starting the server.
const char *output_config_variable = nullptr;

/* Signals that arrived and whose work the loop has not done yet. */
volatile sig_atomic_t pending_sighup = 0;
volatile sig_atomic_t pending_sigterm = 0;
volatile sig_atomic_t pending_sigint = 0;
volatile sig_atomic_t pending_sigquit = 0;
volatile sig_atomic_t pending_sigchld = 0;
volatile sig_atomic_t pending_sigusr1 = 0;

// Exists so that SIGUSR2 is caught and dropped; the default action of that signal would end the
// supervisor.
void dummy_supervisor_handler(int) {}

/* ---- signalling children ---- */

/* Signals the singleton child in slot if it runs. */
void signal_if_running(pid_t slot, int signo)
{
    if (slot != 0)
        signal_child(slot, signo);
}

// Gives exactly one CHILD_ bit, so that callers can test it against a mask. Whether a child is a
// WAL sender is asked through its slot at each call and not kept in the entry, so the answer can
// differ from one call to the next.
int child_kind(const ChildEntry *child)
{
    if (child->is_autovacuum)
        return CHILD_AUTOVACUUM;
    if (IsQxmasterChildWalSender(child->child_slot))
        return CHILD_WALSENDER;
    return CHILD_NORMAL;
}

// Returns true when at least one child matched the mask, even if the signal could not be
// delivered. Dead-end children are passed over here, as in CountChildren, so a wait based on that
// count does not depend on children that were never signalled.
bool SignalSomeChildren(int signo, int mask)
{
    bool signaled = false;
    for (DLElem *e = BackendList->head; e != nullptr; e = e->next) {
        auto *child = (ChildEntry *) e->value;
        if (child->dead_end)
            continue;
        if (mask != CHILD_ALL && (child_kind(child) & mask) == 0)
            continue;
        ereport(DEBUG4, (errmsg_internal("sending signal %d to process %d", signo, (int) child->pid)));
        signal_child(child->pid, signo);
        signaled = true;
    }
    return signaled;
}

void SignalChildren(int signo)
{
    SignalSomeChildren(signo, CHILD_ALL);
}

// Takes the entry out of BackendList and frees it. It does not give back the child slot, so a
// caller has to release child_slot first, while the entry can still be read. The entry must come
// from malloc.
void free_child(ChildEntry *child)
{
    DLRemove(child->elem);
    DLFreeElem(child->elem);
    free(child);
}

/* ---- exits of children ---- */

void LogChildExit(int lev, const char *procname, int pid, int exitstatus)
{
    char activity_buffer[1024];
    // The activity text is looked up for failed exits only; a status of 0 gives none and the
    // detail line is left out.
    const char *activity =
        exitstatus != 0 ? qxstat_get_crashed_backend_activity(pid, activity_buffer, sizeof(activity_buffer)) : nullptr;
    if (WIFEXITED(exitstatus))
        ereport(lev, (errmsg("%s (PID %d) exited with exit code %d", procname, pid, WEXITSTATUS(exitstatus)),
                      activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
    else if (WIFSIGNALED(exitstatus))
        ereport(lev, (errmsg("%s (PID %d) was terminated by signal %d", procname, pid, WTERMSIG(exitstatus)),
                      activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
    else
        ereport(lev, (errmsg("%s (PID %d) exited with unrecognized status %d", procname, pid, exitstatus),
                      activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
}

bool exit_is_clean(int exitstatus)
{
    // Exit code 1 is an orderly end after a fatal error in one session, so it does not force a
    // restart of the others. In the raw status of waitpid that is 256, which is why the code is
    // unpacked first. Death by a signal, or any other code, is a crash.
    return exitstatus == 0 || (WIFEXITED(exitstatus) && WEXITSTATUS(exitstatus) == 1);
}

/* Stops one other child for a crash restart (first crash only). */
void quit_for_crash(pid_t pid, bool allow_stop)
{
    const char *signame = SendStop && allow_stop ? "SIGSTOP" : "SIGQUIT";
    ereport(DEBUG2, (errmsg_internal("sending %s to process %d", signame, (int) pid)));
    signal_child(pid, SendStop && allow_stop ? SIGSTOP : SIGQUIT);
}

// Forgets the dead child and, on the first crash, tells the others to quit, because shared memory
// may be damaged. Nothing is waited for here: the exits come back through do_reaper, and
// QxmasterStateMachine restarts the server or ends it once they are gone. The system logger is
// left running.
void HandleChildCrash(int pid, int exitstatus, const char *procname)
{
    if (!FatalError) {
        LogChildExit(LOG, procname, pid, exitstatus);
        ereport(LOG, (errmsg("terminating any other active server processes")));
    }

    DLElem *next;
    for (DLElem *e = BackendList->head; e != nullptr; e = next) {
        // Read before the entry may be freed, since free_child also destroys the list element that
        // holds the link.
        next = e->next;
        auto *child = (ChildEntry *) e->value;
        if (child->pid == pid) {
            // Dead-end children hold no slot, so there is none to give back. The result does not
            // matter here, as the crash is already being handled.
            if (!child->dead_end)
                (void) ReleaseQxmasterChildSlot(child->child_slot);
            free_child(child);
        } else if (!FatalError) {
            quit_for_crash(child->pid, true);
        }
    }

    pid_t *aux_slots[] = {&StartupPID, &BgWriterPID, &CheckpointerPID, &WalWriterPID, &WalReceiverPID, &AutoVacPID};
    for (pid_t *slot : aux_slots) {
        if (*slot == pid)
            *slot = 0;
        else if (*slot != 0 && !FatalError)
            quit_for_crash(*slot, true);
    }
    /* A collector ended with the rest may start again at once. */
    allow_immediate_qxstat_restart();
    /* These two do not touch shared memory: never stopped, only ended. */
    if (PgArchPID != 0 && !FatalError)
        quit_for_crash(PgArchPID, false);
    if (PgStatPID != 0 && !FatalError)
        quit_for_crash(PgStatPID, false);

    // Set only after the loops above, which read the old value to tell the first crash from later
    // ones. Setting it earlier would leave the other children unsignalled.
    FatalError = true;
    // States that already wait for children to end keep their place. The active ones, and
    // SUP_SHUTDOWN with its checkpoint, fall back to SUP_WAIT_BACKENDS, where FatalError then
    // leads past the shutdown checkpoint.
    switch (qmState) {
    case SUP_RECOVERY:
    case SUP_HOT_STANDBY:
    case SUP_RUN:
    case SUP_WAIT_BACKUP:
    case SUP_WAIT_READONLY:
    case SUP_SHUTDOWN:
        qmState = SUP_WAIT_BACKENDS;
        break;
    default:
        break;
    }
}

// Handles the end of a child that is in BackendList and not in one of the singleton slots. A pid
// that is in neither place and ended cleanly changes nothing.
void CleanupBackend(int pid, int exitstatus)
{
    LogChildExit(DEBUG2, "server process", pid, exitstatus);
    if (!exit_is_clean(exitstatus)) {
        HandleChildCrash(pid, exitstatus, "server process");
        return;
    }
    for (DLElem *e = BackendList->head; e != nullptr; e = e->next) {
        auto *child = (ChildEntry *) e->value;
        if (child->pid != pid)
            continue;
        if (!child->dead_end && !ReleaseQxmasterChildSlot(child->child_slot)) {
            /* It ended without detaching from shared memory: as bad as a crash. */
            HandleChildCrash(pid, exitstatus, "server process");
            // HandleChildCrash has already freed this entry, so neither the entry nor the loop
            // variable may be used again.
            return;
        }
        free_child(child);
        return;
    }
}

/* The singleton children that run after recovery; started when missing. */
void start_missing_run_children()
{
    if (CheckpointerPID == 0)
        CheckpointerPID = StartChildProcess(CheckpointerProcess);
    if (BgWriterPID == 0)
        BgWriterPID = StartChildProcess(BgWriterProcess);
    if (WalWriterPID == 0)
        WalWriterPID = StartChildProcess(WalWriterProcess);
    if (!IsBinaryUpgrade && AutoVacuumingActive() && AutoVacPID == 0)
        AutoVacPID = StartAutoVacLauncher();
    if (PgStatPID == 0)
        PgStatPID = qxstat_start();
    if (PgArchPID == 0)
        PgArchPID = qxarch_start();
}

void do_reaper()
{
    ereport(DEBUG4, (errmsg_internal("reaping dead processes")));
    int exitstatus;
    pid_t pid;
    // Several exits can collapse into one SIGCHLD, so the loop collects children until none is
    // left that has ended. WNOHANG makes waitpid return 0 while the others still run, and -1 when
    // there are no children. As pid is above 0 here, it cannot match an empty slot.
    while ((pid = waitpid(-1, &exitstatus, WNOHANG)) > 0) {
        if (pid == StartupPID) {
            StartupPID = 0;
            // A failure this early, before replay was reported, would most likely come again, so
            // the supervisor gives up with status 1 instead of trying a restart.
            if (qmState == SUP_STARTUP && exitstatus != 0) {
                LogChildExit(LOG, "startup process", pid, exitstatus);
                ereport(LOG, (errmsg("aborting startup due to startup process failure")));
                ExitQxmaster(1);
            }
            // During a shutdown this is the expected answer to the SIGTERM sent to the start-up
            // process, not a crash. The state machine goes on from SUP_WAIT_BACKENDS once the loop
            // is done.
            if (Shutdown > SHUTDOWN_NONE &&
                (exitstatus == 0 ||
                 (qmState != SUP_STARTUP && WIFEXITED(exitstatus) && WEXITSTATUS(exitstatus) == 1))) {
                qmState = SUP_WAIT_BACKENDS;
                continue;
            }
            // The failure counts as RecoveryFailed only when no crash was being handled. Otherwise
            // the start-up process may simply have obeyed the SIGQUIT of HandleChildCrash, and a
            // restart is still wanted.
            if (exitstatus != 0) {
                if (!FatalError)
                    RecoveryFailed = true;
                HandleChildCrash(pid, exitstatus, "startup process");
                continue;
            }
            // Recovery is complete, so a crash that led to this restart is now over. Left set,
            // FatalError would make the next crash look like a repeat, and its other children
            // would not be told to quit.
            FatalError = false;
            NormalRunningReached = true;
            qmState = SUP_RUN;
            if (max_wal_senders > 0 && CountChildren(CHILD_WALSENDER) > 0) {
                ereport(LOG, (errmsg("terminating all walsender processes to force cascaded standby(s) to "
                                     "update timeline and reconnect")));
                SignalSomeChildren(SIGUSR2, CHILD_WALSENDER);
            }
            start_missing_run_children();
            ereport(LOG, (errmsg("database system is ready to accept connections")));
            continue;
        }
        if (pid == BgWriterPID) {
            BgWriterPID = 0;
            if (exitstatus != 0)
                HandleChildCrash(pid, exitstatus, "background writer process");
            continue;
        }
        if (pid == CheckpointerPID) {
            CheckpointerPID = 0;
            // The checkpointer is expected to end only after the shutdown checkpoint that
            // QxmasterStateMachine asked for. An exit at another time counts as a crash, even with
            // status 0.
            if (exitstatus == 0 && qmState == SUP_SHUTDOWN) {
                /* The shutdown checkpoint is written: let WAL senders finish. */
                signal_if_running(PgArchPID, SIGUSR2);
                // The mask is not narrowed, but the move to SUP_SHUTDOWN required that no normal
                // and no autovacuum child was left. The live children still in the list are
                // therefore WAL senders.
                SignalChildren(SIGUSR2);
                qmState = SUP_SHUTDOWN_2;
                // The collector has to go as well, because SUP_WAIT_DEAD_END is not left while
                // PgStatPID is set.
                signal_if_running(PgStatPID, SIGQUIT);
            } else {
                HandleChildCrash(pid, exitstatus, "checkpointer process");
            }
            continue;
        }
        if (pid == WalWriterPID) {
            WalWriterPID = 0;
            if (exitstatus != 0)
                HandleChildCrash(pid, exitstatus, "WAL writer process");
            continue;
        }
        if (pid == WalReceiverPID) {
            WalReceiverPID = 0;
            // Exit code 1 is accepted here, unlike for the writers above. The server loop does not
            // start a new receiver by itself; that takes another QMREQ_RECEIVER_NEEDED.
            if (!exit_is_clean(exitstatus))
                HandleChildCrash(pid, exitstatus, "WAL receiver process");
            continue;
        }
        if (pid == AutoVacPID) {
            AutoVacPID = 0;
            if (exitstatus != 0)
                HandleChildCrash(pid, exitstatus, "autovacuum launcher process");
            continue;
        }
        if (pid == PgArchPID) {
            PgArchPID = 0;
            // The archiver, the collector and the logger are reported but not treated as crashes,
            // so their failure does not make the sessions end.
            if (exitstatus != 0)
                LogChildExit(LOG, "archiver process", pid, exitstatus);
            /* Within the restart throttle the server loop starts it later. */
            if (qmState == SUP_RUN)
                PgArchPID = qxarch_start();
            continue;
        }
        if (pid == PgStatPID) {
            PgStatPID = 0;
            if (exitstatus != 0)
                LogChildExit(LOG, "statistics collector process", pid, exitstatus);
            /* The restart throttle decides whether a new one starts now or later. */
            if (qmState == SUP_RUN || qmState == SUP_HOT_STANDBY)
                PgStatPID = qxstat_start();
            continue;
        }
        if (pid == SysLoggerPID) {
            /* A new collector first, so that the report below has somewhere to go. */
            SysLoggerPID = 0;
            SysLoggerPID = SysLogger_Start();
            if (exitstatus != 0)
                LogChildExit(LOG, "system logger process", pid, exitstatus);
            continue;
        }
        CleanupBackend(pid, exitstatus);
    }
    // Run once after the whole batch, so that the state is judged with all the empty slots in
    // place. One call can then pass through several states.
    QxmasterStateMachine();
}

// Ignored once a fast shutdown has begun. The supervisor reads the files before it signals anyone,
// so a child forked later inherits the new settings, while running children are told to read them
// for themselves.
void do_sighup()
{
    if (Shutdown > SHUTDOWN_SMART)
        return;
    ereport(LOG, (errmsg("received SIGHUP, reloading configuration files")));
    ProcessConfigFile(QXC_SIGHUP);
    SignalChildren(SIGHUP);
    for (pid_t slot : {StartupPID, BgWriterPID, CheckpointerPID, WalWriterPID, WalReceiverPID, AutoVacPID,
                       PgArchPID, SysLoggerPID, PgStatPID})
        signal_if_running(slot, SIGHUP);
    // A file that cannot be loaded is only a warning here and the server goes on, whereas
    // QxmasterMain refuses to start without it.
    if (!load_hba())
        ereport(WARNING, (errmsg("qx_hba.conf not reloaded")));
    load_ident();
}

// Ordinary sessions get no signal and may finish. The checkpointer is left alone because it has to
// write the shutdown checkpoint later. A repeated request, or one that follows a fast shutdown, is
// dropped, so a shutdown never becomes milder.
void do_smart_shutdown()
{
    if (Shutdown >= SHUTDOWN_SMART)
        return;
    Shutdown = SHUTDOWN_SMART;
    ereport(LOG, (errmsg("received smart shutdown request")));
    if (qmState == SUP_STARTUP || qmState == SUP_RECOVERY || qmState == SUP_HOT_STANDBY || qmState == SUP_RUN) {
        SignalSomeChildren(SIGTERM, CHILD_AUTOVACUUM);
        signal_if_running(AutoVacPID, SIGTERM);
        signal_if_running(BgWriterPID, SIGTERM);
        signal_if_running(WalWriterPID, SIGTERM);
        /* The start-up process stays until the read-only sessions have left. */
        qmState = qmState == SUP_RUN ? SUP_WAIT_BACKUP : SUP_WAIT_READONLY;
    }
    // Needed at once and not just after the next exit: with no backup in progress and no child
    // left to wait for, no further signal might come to move the state on.
    QxmasterStateMachine();
}

// Can follow a smart shutdown and make it stricter, since only an equal or higher mode is turned
// away. In SUP_STARTUP the state stays as it is; do_reaper decides when the start-up process has
// ended.
void do_fast_shutdown()
{
    if (Shutdown >= SHUTDOWN_FAST)
        return;
    Shutdown = SHUTDOWN_FAST;
    ereport(LOG, (errmsg("received fast shutdown request")));
    signal_if_running(StartupPID, SIGTERM);
    signal_if_running(BgWriterPID, SIGTERM);
    signal_if_running(WalReceiverPID, SIGTERM);
    if (qmState == SUP_RECOVERY) {
        // In SUP_RECOVERY no sessions have been let in yet, so there are no backends to signal.
        qmState = SUP_WAIT_BACKENDS;
    } else if (qmState == SUP_HOT_STANDBY || qmState == SUP_RUN || qmState == SUP_WAIT_BACKUP ||
               qmState == SUP_WAIT_READONLY || qmState == SUP_WAIT_BACKENDS) {
        ereport(LOG, (errmsg("aborting any active transactions")));
        /* WAL senders stay to send the shutdown checkpoint. */
        SignalSomeChildren(SIGTERM, CHILD_NORMAL | CHILD_AUTOVACUUM);
        signal_if_running(AutoVacPID, SIGTERM);
        signal_if_running(WalWriterPID, SIGTERM);
        qmState = SUP_WAIT_BACKENDS;
    }
    QxmasterStateMachine();
}

// Does not wait for the children and asks for no shutdown checkpoint, so the next start has to
// recover. The system logger gets no signal. As the function does not return, other pending
// signals are left undone.
qx_attribute_noreturn void do_immediate_shutdown()
{
    ereport(LOG, (errmsg("received immediate shutdown request")));
    SignalChildren(SIGQUIT);
    for (pid_t slot : {StartupPID, BgWriterPID, CheckpointerPID, WalWriterPID, WalReceiverPID, AutoVacPID,
                       PgArchPID, PgStatPID})
        signal_if_running(slot, SIGQUIT);
    ExitQxmaster(0);
}

// One SIGUSR1 can stand for several requests, so each is checked in turn. Replay is tested before
// reads: when both have arrived, a single call goes from SUP_STARTUP through SUP_RECOVERY to
// SUP_HOT_STANDBY.
void do_sigusr1()
{
    if (CheckQxmasterSignal(QMREQ_REPLAY_BEGUN) && qmState == SUP_STARTUP) {
        // Replay has begun on freshly made shared memory, so the earlier crash is dealt with and
        // clients are told of a start-up again, not of a recovery.
        FatalError = false;
        CheckpointerPID = StartChildProcess(CheckpointerProcess);
        BgWriterPID = StartChildProcess(BgWriterProcess);
        qmState = SUP_RECOVERY;
    }
    if (CheckQxmasterSignal(QMREQ_READS_ALLOWED) && qmState == SUP_RECOVERY) {
        if (PgStatPID == 0)
            PgStatPID = qxstat_start();
        ereport(LOG, (errmsg("database system is ready to accept read only connections")));
        qmState = SUP_HOT_STANDBY;
    }
    if (CheckQxmasterSignal(QMREQ_ARCHIVE_READY))
        signal_if_running(PgArchPID, SIGUSR1);
    if (CheckQxmasterSignal(QMREQ_LOG_ROTATE))
        signal_if_running(SysLoggerPID, SIGUSR1);
    if (CheckQxmasterSignal(QMREQ_LAUNCHER_NEEDED))
        start_autovac_launcher = true;
    if (CheckQxmasterSignal(QMREQ_WORKER_NEEDED))
        StartAutovacuumWorker();
    // Allowed only in states where the start-up process can still be replaying, and only while no
    // receiver runs, so there are never two. SUP_WAIT_READONLY belongs to them because recovery
    // goes on until the read-only sessions have left.
    if (CheckQxmasterSignal(QMREQ_RECEIVER_NEEDED) && WalReceiverPID == 0 &&
        (qmState == SUP_STARTUP || qmState == SUP_RECOVERY || qmState == SUP_HOT_STANDBY ||
         qmState == SUP_WAIT_READONLY))
        WalReceiverPID = StartChildProcess(WalReceiverProcess);
    // Sent by a child when something the state machine waits for may have changed without an exit,
    // such as the end of a backup.
    if (CheckQxmasterSignal(QMREQ_RECHECK_STATE) && (qmState == SUP_WAIT_BACKUP || qmState == SUP_WAIT_BACKENDS))
        QxmasterStateMachine();
    if (CheckPromoteSignal() && StartupPID != 0 &&
        (qmState == SUP_STARTUP || qmState == SUP_RECOVERY || qmState == SUP_HOT_STANDBY ||
         qmState == SUP_WAIT_READONLY))
        signal_child(StartupPID, SIGUSR2);
}

/* A shutdown signal is logged before its mode decides what it does, also when it changes nothing. */
void shutdown_request(int signo, void (*work)())
{
    ereport(DEBUG2, (errmsg_internal("qxmaster received signal %d", signo)));
    work();
}

/* Does the work of every signal that arrived; runs with signals blocked. */
void process_pending_signals()
{
    struct PendingWork {
        volatile sig_atomic_t *flag;
        void (*work)();
    };
    /* An immediate shutdown wins over everything else that is pending. */
    static const PendingWork order[] = {
        {&pending_sigquit, [] { shutdown_request(SIGQUIT, do_immediate_shutdown); }},
        {&pending_sigchld, do_reaper},
        {&pending_sigusr1, do_sigusr1},
        {&pending_sigterm, [] { shutdown_request(SIGTERM, do_smart_shutdown); }},
        {&pending_sigint, [] { shutdown_request(SIGINT, do_fast_shutdown); }},
        {&pending_sighup, do_sighup},
    };
    // Smart comes before fast in the table, so when both are pending the server ends up in the
    // fast mode. Exits are collected before child requests, which lets do_sigusr1 see slots that
    // are up to date.
    for (const PendingWork &w : order) {
        if (*w.flag) {
            *w.flag = 0;
            w.work();
        }
    }
}

/* ---- the server loop's pieces ---- */

int initMasks(fd_set *rmask)
{
    int maxsock = -1;
    FD_ZERO(rmask);
    for (int i = 0; i < MAXLISTEN; i++) {
        int fd = ListenSocket[i];
        if (fd == -1)
            break;
        FD_SET(fd, rmask);
        if (fd > maxsock)
            maxsock = fd;
    }
    return maxsock + 1;
}

// Frees the memory of a connection but does not close its socket; the callers do that with
// StreamClose beforehand. gss_state may still be null when ConnCreate fails early, which free
// accepts.
void ConnFree(ClientPort *port)
{
    secure_close(port);
    free(port->gss_state);
    free(port);
}

/*
 * Accepts one connection. Running out of memory here drops only this
 * connection: the supervisor goes on serving the others.
 */
ClientPort *ConnCreate(int serverFd)
{
    auto *port = (ClientPort *) calloc(1, sizeof(ClientPort));
    if (port == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        /* Take the connection off the queue, or the next round would find it again. */
        int fd = accept(serverFd, nullptr, nullptr);
        if (fd >= 0)
            StreamClose(fd);
        return nullptr;
    }
    if (StreamConnection(serverFd, port) != 0) {
        if (port->socket_fd >= 0)
            StreamClose(port->socket_fd);
        ConnFree(port);
        return nullptr;
    }
    // Drawn in the supervisor before the fork, so the child finds the salt for its own connection
    // ready in the port.
    RandomSalt(port->md5_salt);
    port->gss_state = (GssAuthState *) calloc(1, sizeof(GssAuthState));
    if (port->gss_state == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        StreamClose(port->socket_fd);
        ConnFree(port);
        return nullptr;
    }
    return port;
}

/* Forks the worker the launcher asked for; on failure tells the launcher through the loop. */
void StartAutovacuumWorker()
{
    if (canAcceptConnections() == AdmitOk) {
        // The entry is allocated before the fork. If memory ran out afterwards, a worker would be
        // running that the child table does not know.
        auto *bn = (ChildEntry *) malloc(sizeof(ChildEntry));
        if (bn == nullptr) {
            ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        } else {
            *bn = ChildEntry{};
            // The key and the slot are put into globals before the fork, so the worker inherits
            // the same values that the supervisor keeps in the entry.
            MyCancelKey = QxmasterRandom();
            bn->cancel_key = MyCancelKey;
            bn->dead_end = false;
            MyQMChildSlot = AssignQxmasterChildSlot();
            bn->child_slot = MyQMChildSlot;
            bn->pid = StartAutoVacWorker();
            if (bn->pid > 0) {
                bn->is_autovacuum = true;
                AddChildEntry(bn);
                return;
            }
            (void) ReleaseQxmasterChildSlot(bn->child_slot);
            free(bn);
        }
    }
    // Reached when the server takes no new children, when memory ran out and when the fork failed.
    // The failure is noted at once, but the signal waits for start_missing_children later in the
    // same round. Without a launcher there is nobody to tell.
    if (AutoVacPID != 0) {
        AutoVacWorkerFailed();
        avlauncher_needs_signal = true;
    }
}

/* Restarts the singleton children that the current state calls for. */
void start_missing_children()
{
    if (SysLoggerPID == 0 && Logging_collector)
        SysLoggerPID = SysLogger_Start();
    if (qmState == SUP_RECOVERY || qmState == SUP_HOT_STANDBY || qmState == SUP_RUN) {
        if (CheckpointerPID == 0)
            CheckpointerPID = StartChildProcess(CheckpointerProcess);
        if (BgWriterPID == 0)
            BgWriterPID = StartChildProcess(BgWriterProcess);
    }
    if (qmState == SUP_RUN && WalWriterPID == 0)
        WalWriterPID = StartChildProcess(WalWriterProcess);
    // A child may ask for the launcher even when autovacuum is switched off. That request is
    // cleared only after a start that worked, so a failed fork does not lose it.
    if (!IsBinaryUpgrade && AutoVacPID == 0 && (AutoVacuumingActive() || start_autovac_launcher) &&
        qmState == SUP_RUN) {
        AutoVacPID = StartAutoVacLauncher();
        if (AutoVacPID != 0)
            start_autovac_launcher = false;
    }
    if (PgStatPID == 0 && (qmState == SUP_RUN || qmState == SUP_HOT_STANDBY))
        PgStatPID = qxstat_start();
    if (PgArchPID == 0 && qmState == SUP_RUN)
        PgArchPID = qxarch_start();
    if (avlauncher_needs_signal) {
        avlauncher_needs_signal = false;
        if (AutoVacPID != 0)
            kill(AutoVacPID, SIGUSR2);
    }
}

/* ---- start-up pieces ---- */

void getInstallationPaths(const char *argv0)
{
    if (find_my_exec(argv0, my_exec_path) < 0)
        elog(FATAL, "%s: could not locate my own executable path", argv0);
    get_pkglib_path(my_exec_path, pkglib_path);
    // Opened only to find out whether the directory is there and can be read; nothing is taken
    // from it.
    DIR *pdir = opendir(pkglib_path);
    if (pdir == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", pkglib_path),
                        errhint("This may indicate an incomplete Corvex installation, or that the file \"%s\" "
                                "has been moved away from its proper location.",
                                my_exec_path)));
    closedir(pdir);
}

// Has the signature that ApplyLongOption expects of its callback. The unused last parameter is the
// null that parse_options passes along.
void set_command_line_option(const char *name, const char *value, void *)
{
    SetConfigOption(name, value, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
}

void set_option(const char *name, const char *value)
{
    SetConfigOption(name, value, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
}

qx_attribute_noreturn void try_help_and_exit()
{
    write_stderr("Try \"%s --help\" for more information.\n", progname);
    ExitQxmaster(1);
}

/* The -o texts, each after a blank, cut to the buffer. */
void append_extra_option(const char *text)
{
    size_t used = strlen(ExtraOptions);
    snprintf(ExtraOptions + used, sizeof(ExtraOptions) - used, " %s", text);
}

// Applies the options in the order given and returns the directory named by -D, or null without
// one. It runs before the configuration files are read, as -D can decide which files those are.
const char *parse_options(int argc, char *argv[])
{
    const char *userDoption = nullptr;
    int opt;
    qx_opterr = 1;
    while ((opt = qx_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:W:-:")) != -1) {
        switch (opt) {
        case 'A': set_option("debug_assertions", qx_optarg); break;
        case 'B': set_option("shared_buffers", qx_optarg); break;
        case 'b': IsBinaryUpgrade = true; break;
        // Copied, like the directory of -D, because the value is used after parsing has moved on.
        case 'C': output_config_variable = strdup(qx_optarg); break;
        case 'D': userDoption = strdup(qx_optarg); break;
        case 'd': set_debug_options(atoi(qx_optarg), QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE); break;
        case 'E': set_option("log_statement", "all"); break;
        case 'e': set_option("datestyle", "euro"); break;
        case 'F': set_option("fsync", "false"); break;
        case 'f':
            if (!set_plan_disabling_options(qx_optarg, QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE)) {
                write_stderr("%s: invalid argument for option -f: \"%s\"\n", progname, qx_optarg);
                ExitQxmaster(1);
            }
            break;
        case 'h': set_option("listen_addresses", qx_optarg); break;
        case 'i': set_option("listen_addresses", "*"); break;
        // These letters are accepted and change nothing, so a command line that has them still
        // starts the server.
        case 'j':
        case 'r':
        case 'n': break;
        case 'k': set_option("unix_socket_directory", qx_optarg); break;
        case 'l': set_option("ssl", "true"); break;
        case 'N': set_option("max_connections", qx_optarg); break;
        case 'O': set_option("allow_system_table_mods", "true"); break;
        case 'o': append_extra_option(qx_optarg); break;
        case 'P': set_option("ignore_system_indexes", "true"); break;
        case 'p': set_option("port", qx_optarg); break;
        case 'S': set_option("work_mem", qx_optarg); break;
        case 's': set_option("log_statement_stats", "true"); break;
        case 'T': SendStop = true; break;
        case 't': {
            const char *name = get_stats_option_name(qx_optarg);
            if (name == nullptr) {
                write_stderr("%s: invalid argument for option -t: \"%s\"\n", progname, qx_optarg);
                ExitQxmaster(1);
            }
            set_option(name, "true");
            break;
        }
        case 'W': set_option("post_authpause", qx_optarg); break;
        case 'c':
        case '-': ApplyLongOption(qx_optarg, opt == '-', set_command_line_option, nullptr); break;
        default: try_help_and_exit();
        }
    }
    // The server takes no plain arguments; a word left over usually means a mistyped option.
    if (qx_optind < argc) {
        write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[qx_optind]);
        try_help_and_exit();
    }
    return userDoption;
}

// The default argument is evaluated at the call, so routine holds the name of the calling function
// and errors are reported under that name, QxmasterMain here. open_listen_sockets does the same.
void check_settings(const char *routine = __builtin_FUNCTION())
{
    // Equal is refused too: with 3 reserved and 3 in all, no connection would be left for ordinary
    // users. With 4 in all, one is.
    if (ReservedBackends >= MaxConnections) {
        write_stderr("%s: superuser_reserved_connections must be less than max_connections\n", progname);
        ExitQxmaster(1);
    }
    if (max_wal_senders >= MaxConnections) {
        write_stderr("%s: max_wal_senders must be less than max_connections\n", progname);
        ExitQxmaster(1);
    }
    if (XLogArchiveMode && wal_level == WAL_LEVEL_MINIMAL)
        ereport_as(routine, ERROR,
                   (errmsg("WAL archival (archive_mode=on) requires wal_level \"archive\" or \"hot_standby\"")));
    if (max_wal_senders > 0 && wal_level == WAL_LEVEL_MINIMAL)
        ereport_as(routine, ERROR,
                   (errmsg("WAL streaming (max_wal_senders > 0) requires wal_level \"archive\" or \"hot_standby\"")));
}

// One address that fails is only a warning, but a list in which none works stops the start. An
// empty list is allowed and means no TCP/IP at all; the Unix-domain socket must then work, or the
// check for a first socket fails. The data directory's lock file must already exist, since a line
// is added to it.
void open_listen_sockets(const char *routine = __builtin_FUNCTION())
{
    for (int &fd : ListenSocket)
        fd = -1;

    bool listen_addr_saved = false;
    if (ListenAddresses != nullptr) {
        char *rawstring = pstrdup(ListenAddresses);
        List *elemlist;
        if (!SplitIdentifierString(rawstring, ',', &elemlist))
            ereport_as(
                routine, FATAL,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid list syntax for \"listen_addresses\"")));
        int success = 0;
        ListItem *l;
        foreach (l, elemlist) {
            char *curhost = (char *) lfirst(l);
            int status = StreamServerPort(AF_UNSPEC, strcmp(curhost, "*") == 0 ? nullptr : curhost,
                                          (unsigned short) PostPortNumber, UnixSocketDir, ListenSocket, MAXLISTEN);
            if (status == 0) {
                success++;
                // Only the first address that could be opened goes into the lock file, as the line
                // has room for one.
                if (!listen_addr_saved) {
                    AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, curhost);
                    listen_addr_saved = true;
                }
            } else {
                ereport(WARNING, (errmsg("could not create listen socket for \"%s\"", curhost)));
            }
        }
        if (elemlist != NIL && success == 0)
            ereport_as(routine, FATAL, (errmsg("could not create any TCP/IP sockets")));
        list_free(elemlist);
        pfree(rawstring);
    }

    if (StreamServerPort(AF_UNIX, nullptr, (unsigned short) PostPortNumber, UnixSocketDir, ListenSocket,
                         MAXLISTEN) != 0)
        ereport(WARNING, (errmsg("could not create Unix-domain socket")));

    if (ListenSocket[0] == -1)
        ereport_as(routine, FATAL, (errmsg("no socket created for listening")));

    if (!listen_addr_saved)
        AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "");
}

// Problems here are reported but do not stop the server, because it does not depend on this file
// itself.
void write_external_pid_file()
{
    if (external_pid_file == nullptr || external_pid_file[0] == '\0')
        return;
    FILE *fpidfile = fopen(external_pid_file, "w");
    if (fpidfile == nullptr) {
        write_stderr("%s: could not write external PID file \"%s\": %s\n", progname, external_pid_file,
                     strerror(errno));
        return;
    }
    fprintf(fpidfile, "%d\n", MyProcPid);
    fclose(fpidfile);
    // The umask set in QxmasterMain creates the file as 0600. It is opened to readers as 0644 so
    // that other accounts can learn the process id.
    if (chmod(external_pid_file, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        write_stderr("%s: could not change permissions of external PID file \"%s\": %s\n", progname,
                     external_pid_file, strerror(errno));
}

void install_handlers()
{
    // The masks have to be prepared before BlockSig is used. Blocking comes before the handlers
    // are installed, so a signal that arrives meanwhile stays pending until the first pselect.
    zqinitmask();
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    qxsignal(SIGHUP, SIGHUP_handler);
    qxsignal(SIGINT, qmdie);
    qxsignal(SIGQUIT, qmdie);
    qxsignal(SIGTERM, qmdie);
    for (int ignored : {SIGALRM, SIGPIPE, SIGTTIN, SIGTTOU, SIGXFSZ})
        qxsignal(ignored, SIG_IGN);
    qxsignal(SIGUSR1, sigusr1_handler);
    qxsignal(SIGUSR2, dummy_supervisor_handler);
    qxsignal(SIGCHLD, reaper);
}

} // namespace

/* ---- exported pieces ---- */

pid_t fork_process()
{
    // Text still in the stdio buffers would be copied by fork and could be written twice, once by
    // each process.
    fflush(stdout);
    fflush(stderr);
    return fork();
}

// Returns 0 both when the last attempt was too recent and when the fork failed, which a caller can
// store as "not running" and try again later. child_main is expected to end the process itself,
// since the code after it belongs to the supervisor.
int StartThrottledChild(time_t *last_start, unsigned interval, const char *what, void (*child_main)(int, char *[]))
{
    time_t curtime = time(nullptr);
    // The unsigned difference also covers a clock that was set back. With an interval of 60 and a
    // last start at 1000, 1030 gives 30 and is refused, while 990 gives 4294967286 and is let
    // through. The time is noted before the fork, so a failed attempt counts as well.
    if (uint32(curtime - *last_start) < interval)
        return 0;
    *last_start = curtime;

    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork %s: %m", what)));
        return 0;
    }
    if (pid == 0) {
        CloseQxmasterPorts(false);
        on_exit_reset();
        QXSharedMemoryDetach();
        child_main(0, nullptr);
    }
    return int(pid);
}

// Counts the live children whose kind is in the mask: CHILD_NORMAL | CHILD_AUTOVACUUM leaves out
// WAL senders. Dead-end children are not counted, so they do not use up the admission limit.
// Before the list exists the count is 0.
int CountChildren(int mask)
{
    int count = 0;
    if (BackendList == nullptr)
        return 0;
    for (DLElem *e = BackendList->head; e != nullptr; e = e->next) {
        auto *child = (ChildEntry *) e->value;
        if (child->dead_end)
            continue;
        if (mask != CHILD_ALL && (child_kind(child) & mask) == 0)
            continue;
        count++;
    }
    return count;
}

// The list takes over the entry, which free_child later releases with free. The entry keeps its
// own list element so that it can be removed without a search.
void AddChildEntry(ChildEntry *entry)
{
    if (BackendList == nullptr)
        BackendList = DLNewList();
    entry->elem = DLNewElem(entry);
    DLAddHead(BackendList, entry->elem);
}

// Decides from the state first and from the number of children last. SUP_WAIT_BACKUP does not
// return at once, so a full server still answers AdmitTooMany there. While FatalError is set,
// start-up and replay are reported as AdmitRecovery.
AdmissionState canAcceptConnections()
{
    AdmissionState result = AdmitOk;
    if (qmState != SUP_RUN) {
        if (qmState == SUP_WAIT_BACKUP)
            result = AdmitWaitBackup;
        else if (Shutdown > SHUTDOWN_NONE)
            return AdmitShutdown;
        else if (!FatalError && (qmState == SUP_STARTUP || qmState == SUP_RECOVERY))
            return AdmitStartup;
        else if (!FatalError && qmState == SUP_HOT_STANDBY)
            result = AdmitOk;
        else
            return AdmitRecovery;
    }
    if (CountChildren(CHILD_ALL) >= MaxLiveQxmasterChildren())
        result = AdmitTooMany;
    return result;
}

void CloseQxmasterPorts(bool am_syslogger)
{
    // A reader sees end of file only when no process holds the write end any more. A child that
    // kept its copy would hide the supervisor's death from the others.
    if (qxmaster_alive_fds[1] >= 0) {
        if (close(qxmaster_alive_fds[1]) != 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not close qxmaster death monitoring pipe in child process: %m")));
        qxmaster_alive_fds[1] = -1;
    }
    for (int &fd : ListenSocket) {
        if (fd != -1) {
            StreamClose(fd);
            fd = -1;
        }
    }
    // The system logger keeps this end because it reads the messages of the other processes from
    // it. Setting each closed descriptor to -1 makes a second call harmless.
    if (!am_syslogger && syslogPipe[0] >= 0) {
        close(syslogPipe[0]);
        syslogPipe[0] = -1;
    }
}

// Replaces the handlers inherited from the supervisor, which would only set flags that no loop in
// the child looks at.
void InstallChildSignals(const ChildSignalHandlers &handlers)
{
    qxsignal(SIGHUP, handlers.hup);
    qxsignal(SIGINT, handlers.intr);
    qxsignal(SIGTERM, handlers.term);
    qxsignal(SIGQUIT, handlers.quit);
    qxsignal(SIGALRM, handlers.alarm);
    qxsignal(SIGPIPE, SIG_IGN);
    qxsignal(SIGUSR1, handlers.usr1);
    qxsignal(SIGUSR2, handlers.usr2);
    qxsignal(SIGCHLD, SIG_DFL);
    qxsignal(SIGTTIN, SIG_DFL);
    qxsignal(SIGTTOU, SIG_DFL);
    qxsignal(SIGCONT, SIG_DFL);
    qxsignal(SIGWINCH, SIG_DFL);
}

long QxmasterRandom()
{
    /* Cancel keys and salts must not be guessable: the kernel's source, not a clock-seeded one. */
    uint32 value = 0;
    if (!qx_strong_random(&value, sizeof(value)))
        ereport(FATAL, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random number")));
    // Clearing the top bit gives 0 to 2147483647, which is never negative, even where long has 32
    // bits.
    return (long) (value & 0x7FFFFFFF);
}

void RandomSalt(char salt[4])
{
    // The remainder plus one gives 1 to 255, so a salt has no zero byte: 254 becomes 255, and 255
    // becomes 1.
    for (int i = 0; i < 4; i++)
        salt[i] = (char) ((QxmasterRandom() % 255) + 1);
}

void ExitQxmaster(int status)
{
    proc_exit(status);
}

void InitQxmasterDeathWatchHandle()
{
    if (pipe(qxmaster_alive_fds) != 0)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not create pipe to monitor qxmaster death: %m")));
    // While the supervisor lives, a read finds no data and returns at once with an error instead
    // of hanging. After its death the read gives end of file.
    if (fcntl(qxmaster_alive_fds[0], F_SETFL, O_NONBLOCK) == -1)
        ereport(FATAL, (errcode_for_socket_access(),
                        errmsg("could not set qxmaster death monitoring pipe to non-blocking mode: %m")));
}

// Used for the first start and again by QxmasterStateMachine after a crash, once the old shared
// memory has been given up.
void reset_shared(int port)
{
    CreateSharedMemoryAndSemaphores(false, port);
}

// Tests existence, kind, owner and permissions in turn, so that the message names the first real
// obstacle. It runs before anything is written to the directory.
void checkDataDir()
{
    struct stat stat_buf;
    Assert(DataDir != nullptr);
    if (stat(DataDir, &stat_buf) != 0) {
        if (errno == ENOENT)
            ereport(FATAL, (errcode_for_file_access(), errmsg("data directory \"%s\" does not exist", DataDir)));
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not read permissions of directory \"%s\": %m", DataDir)));
    }
    if (!S_ISDIR(stat_buf.st_mode))
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("specified data directory \"%s\" is not a directory", DataDir)));
    if (stat_buf.st_uid != geteuid())
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("data directory \"%s\" has wrong ownership", DataDir),
                        errhint("The server must be started by the user that owns the data directory.")));
    // Any right for group or others is refused: 0700 passes, while 0750 leaves 0050 after the mask
    // and stops the start.
    if (stat_buf.st_mode & (S_IRWXG | S_IRWXO))
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("data directory \"%s\" has group or world access", DataDir),
                        errdetail("Permissions should be u=rwx (0700).")));

    ValidateQxVersion(DataDir);

    char path[MAXQXPATH];
    snprintf(path, sizeof(path), "%s/global/qx_control", DataDir);
    // Opened only to show that the directory holds a database; the contents are not read here.
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        write_stderr("%s: could not find the database system\n"
                     "Expected to find it in the directory \"%s\",\n"
                     "but could not open file \"%s\": %s\n",
                     progname, DataDir, path, strerror(errno));
        ExitQxmaster(2);
    }
    fclose(fp);
}

// Forks an auxiliary process and hands it its kind as an option, so a kind with the value 3
// becomes "-x3". The supervisor gets the pid, or 0 if the fork failed, which is also what an empty
// slot holds.
int StartChildProcess(AuxProcessKind kind)
{
    char typebuf[32];
    snprintf(typebuf, sizeof(typebuf), "-x%d", (int) kind);
    char progname_arg[] = "corvex";
    char *av[] = {progname_arg, typebuf, nullptr};

    pid_t pid = fork_process();
    if (pid == 0) {
        IsUnderQxmaster = true;
        CloseQxmasterPorts(false);
        on_exit_reset();
        // The child leaves the supervisor's context before deleting it, because the current memory
        // context must not be destroyed while it is in use.
        MemoryContextSwitchTo(TopMemoryContext);
        MemoryContextDelete(QxmasterContext);
        QxmasterContext = nullptr;
        AuxiliaryProcessMain(2, av);
    }
    if (pid < 0) {
        int save_errno = errno;
        errno = save_errno;
        switch (kind) {
        case StartupProcess: ereport(LOG, (errmsg("could not fork startup process: %m"))); break;
        case BgWriterProcess: ereport(LOG, (errmsg("could not fork background writer process: %m"))); break;
        case CheckpointerProcess: ereport(LOG, (errmsg("could not fork checkpointer process: %m"))); break;
        case WalWriterProcess: ereport(LOG, (errmsg("could not fork WAL writer process: %m"))); break;
        case WalReceiverProcess: ereport(LOG, (errmsg("could not fork WAL receiver process: %m"))); break;
        default: ereport(LOG, (errmsg("could not fork process: %m"))); break;
        }
        /* Without a start-up process the server cannot run. */
        if (kind == StartupProcess)
            ExitQxmaster(1);
        return 0;
    }
    return (int) pid;
}

// The name is relative, so this has to run after ChangeToDataDir. Each argument is quoted on its
// own, so -p 5433 is stored as "-p" "5433" after the program path, all on one line.
bool CreateOptsFile(int argc, char *argv[], const char *fullprogname)
{
    static const char OPTS_FILE[] = "qxmaster.opts";
    FILE *fp = fopen(OPTS_FILE, "w");
    if (fp == nullptr) {
        elog(LOG, "could not create file \"%s\": %m", OPTS_FILE);
        return false;
    }
    fprintf(fp, "%s", fullprogname);
    for (int i = 1; i < argc; i++)
        fprintf(fp, " \"%s\"", argv[i]);
    fputs("\n", fp);
    // Checked because buffered text may reach the disk only at this point, and a full disk would
    // otherwise go unnoticed.
    if (fclose(fp) != 0) {
        elog(LOG, "could not write file \"%s\": %m", OPTS_FILE);
        return false;
    }
    return true;
}

void SIGHUP_handler(int)
{
    pending_sighup = 1;
}

void qmdie(int signo)
{
    if (signo == SIGTERM)
        pending_sigterm = 1;
    else if (signo == SIGINT)
        pending_sigint = 1;
    else if (signo == SIGQUIT)
        pending_sigquit = 1;
}

void reaper(int)
{
    pending_sigchld = 1;
}

void sigusr1_handler(int)
{
    pending_sigusr1 = 1;
}

// Moves qmState on as far as the remaining children allow. The tests follow the order of the
// states, so one call can pass through several of them. It has to be called after each change that
// it waits for; otherwise the shutdown would stand still.
void QxmasterStateMachine()
{
    /* A smart shutdown waits for an exclusive online backup to be stopped. */
    if (qmState == SUP_WAIT_BACKUP && !BackupInProgress())
        qmState = SUP_WAIT_BACKENDS;
    // The start-up process and the receiver are stopped only after the last read-only session has
    // left, as those sessions rely on recovery going on.
    if (qmState == SUP_WAIT_READONLY && CountChildren(CHILD_NORMAL) == 0) {
        signal_if_running(StartupPID, SIGTERM);
        signal_if_running(WalReceiverPID, SIGTERM);
        qmState = SUP_WAIT_BACKENDS;
    }
    // WAL senders and the archiver may still run, since they have work to do after the checkpoint.
    // The checkpointer may stay as well, unless there was a crash; then it must be gone too,
    // because shared memory will be thrown away.
    if (qmState == SUP_WAIT_BACKENDS && CountChildren(CHILD_NORMAL | CHILD_AUTOVACUUM) == 0 && StartupPID == 0 &&
        WalReceiverPID == 0 && BgWriterPID == 0 && WalWriterPID == 0 && AutoVacPID == 0 &&
        (CheckpointerPID == 0 || !FatalError)) {
        if (FatalError) {
            qmState = SUP_WAIT_DEAD_END;
        } else {
            if (CheckpointerPID == 0)
                CheckpointerPID = StartChildProcess(CheckpointerProcess);
            if (CheckpointerPID != 0) {
                // Asks for the shutdown checkpoint. Its exit with status 0 in SUP_SHUTDOWN is what
                // do_reaper takes as proof that it was written.
                signal_child(CheckpointerPID, SIGUSR2);
                qmState = SUP_SHUTDOWN;
            } else {
                /* No shutdown checkpoint is possible: stop everything, the next start recovers. */
                FatalError = true;
                qmState = SUP_WAIT_DEAD_END;
                SignalChildren(SIGQUIT);
                signal_if_running(PgArchPID, SIGQUIT);
                signal_if_running(PgStatPID, SIGQUIT);
            }
        }
    }
    if (qmState == SUP_SHUTDOWN_2 && PgArchPID == 0 && CountChildren(CHILD_ALL) == 0 && WalReceiverPID == 0)
        qmState = SUP_WAIT_DEAD_END;
    // The whole list must be empty, including the dead-end children that CountChildren passes
    // over. The system logger is not waited for, so it can still take the last messages.
    if (qmState == SUP_WAIT_DEAD_END && BackendList->head == nullptr && PgArchPID == 0 && PgStatPID == 0)
        qmState = SUP_NO_CHILDREN;

    if (qmState != SUP_NO_CHILDREN)
        return;
    if (Shutdown > SHUTDOWN_NONE) {
        if (FatalError) {
            ereport(LOG, (errmsg("abnormal database system shutdown")));
            ExitQxmaster(1);
        }
        /* A label left behind would make the next start restore from the backup's checkpoint. */
        if (NormalRunningReached)
            CancelBackup();
        ExitQxmaster(0);
    }
    // A failed recovery would probably fail again, and a restart could go round in circles, so the
    // server ends instead.
    if (RecoveryFailed || !restart_after_crash)
        ExitQxmaster(1);
    if (FatalError) {
        ereport(LOG, (errmsg("all server processes terminated; reinitializing")));
        // The old shared memory is released before a new one is made. FatalError stays set on
        // purpose of the later steps: clients are told of a recovery until replay starts or the
        // start-up process finishes.
        shmem_exit(1);
        reset_shared(PostPortNumber);
        StartupPID = StartChildProcess(StartupProcess);
        qmState = SUP_STARTUP;
    }
}

// Each round waits, does the work of the signals, accepts connections and then starts missing
// children. It returns only when pselect fails for a reason other than a signal.
int ServerLoop()
{
    fd_set readmask;
    // Built once, since the listening sockets do not change while the loop runs.
    int nSockets = initMasks(&readmask);
    time_t last_touch_time = time(nullptr);

    for (;;) {
        fd_set rmask;
        int selres;

        if (qmState == SUP_WAIT_DEAD_END) {
            /* No new connections now: they wait in the kernel's queue. */
            struct timespec pause = {0, 100 * 1000 * 1000};
            selres = pselect(0, nullptr, nullptr, nullptr, &pause, &UnBlockSig);
            if (selres > 0)
                selres = 0;
        } else {
            // pselect overwrites the set it is given, so each round works on a copy.
            memcpy(&rmask, &readmask, sizeof(fd_set));
            struct timespec timeout = {60, 0};
            selres = pselect(nSockets, &rmask, nullptr, nullptr, &timeout, &UnBlockSig);
        }
        // Saved at once, because the work done for the signals may change errno before the result
        // is examined.
        int select_errno = errno;

        process_pending_signals();

        if (selres < 0) {
            if (select_errno != EINTR && select_errno != EWOULDBLOCK) {
                errno = select_errno;
                ereport(LOG, (errcode_for_socket_access(), errmsg("select() failed in qxmaster: %m")));
                return -1;
            }
        }

        // The state is tested again because the signal work above may just have moved it to
        // SUP_WAIT_DEAD_END. The connection then stays in the queue. After an interrupted wait
        // selres is negative, and rmask is not looked at.
        if (selres > 0 && qmState != SUP_WAIT_DEAD_END) {
            for (int i = 0; i < MAXLISTEN && ListenSocket[i] != -1; i++) {
                if (!FD_ISSET(ListenSocket[i], &rmask))
                    continue;
                ClientPort *port = ConnCreate(ListenSocket[i]);
                if (port != nullptr) {
                    BackendStartup(port);
                    /* The child has its own copy of the connection. */
                    StreamClose(port->socket_fd);
                    ConnFree(port);
                }
            }
        }

        start_missing_children();

        time_t now = time(nullptr);
        // Keeps the socket and its lock file looking recently used, so that programs which clear
        // old files from temporary directories leave them alone.
        if (now - last_touch_time >= 58 * SECS_PER_MINUTE) {
            TouchSocketFile();
            TouchSocketLockFile();
            last_touch_time = now;
        }
    }
}

// Runs the start-up steps in an order where each relies on earlier ones, then stays in ServerLoop.
// Before the lock file is taken, a failure leaves a server already running in the same directory
// undisturbed.
void QxmasterMain(int argc, char *argv[])
{
    // The array starts out as zeros, and 0 is a valid descriptor, so it has to be marked empty
    // before any code looks at it.
    for (int &fd : ListenSocket)
        fd = -1;
    MyProcPid = QxmasterPid = getpid();
    IsQxmasterEnvironment = true;
    MyStartTime = time(nullptr);
    /* Everything the server creates is private to its owner. */
    umask(S_IRWXG | S_IRWXO);

    MemoryContextInit();
    QxmasterContext = AllocSetContextCreate(TopMemoryContext, "Qxmaster", 0, 8192, 8 * 1024 * 1024);
    MemoryContextSwitchTo(QxmasterContext);

    getInstallationPaths(argv[0]);
    InitializeGUCOptions();

    const char *userDoption = parse_options(argc, argv);

    if (!SelectConfigFiles(userDoption, progname))
        ExitQxmaster(2);

    // Answered before the lock file is taken, so a setting can be asked for while a server runs on
    // the same directory.
    if (output_config_variable != nullptr) {
        const char *value = GetConfigOption(output_config_variable, false, false);
        puts(value != nullptr ? value : "");
        ExitQxmaster(0);
    }

    checkDataDir();
    ChangeToDataDir();

    check_settings();

    if (!CheckDateTokenTables()) {
        write_stderr("%s: invalid datetoken tables, please fix\n", progname);
        ExitQxmaster(1);
    }

    // parse_options left this behind the last argument. It goes back to the first one so that a
    // later parse, also in a forked child, starts afresh.
    qx_optind = 1;

    ereport(DEBUG3, (errmsg_internal("%s: QxmasterMain: initial environment dump:", progname)));
    ereport(DEBUG3, (errmsg_internal("-----------------------------------------")));
    for (char **p = environ; *p != nullptr; p++)
        ereport(DEBUG3, (errmsg_internal("\t%s", *p)));
    ereport(DEBUG3, (errmsg_internal("-----------------------------------------")));

    // Taken before the sockets and shared memory are created, so that two servers cannot work on
    // one directory. open_listen_sockets adds its line to this file.
    CreateDataDirLockFile(true);

    if (EnableSSL)
        secure_initialize();

    process_shared_preload_libraries();

    open_listen_sockets();

    reset_shared(PostPortNumber);

    set_max_safe_fds();
    set_stack_base();

    // Has to exist before the loop runs, because the signalling and crash code reads the head of
    // the list without a null test.
    BackendList = DLNewList();

    // Made before the first fork, so that the children inherit the pipe.
    InitQxmasterDeathWatchHandle();

    if (!CreateOptsFile(argc, argv, my_exec_path))
        ExitQxmaster(1);

    write_external_pid_file();

    // Done before the first child is started, so an early exit of that child is recorded and
    // handled in the first round of the loop.
    install_handlers();

    SysLoggerPID = SysLogger_Start();

    whereToSendOutput = DestNone;

    /* Before any child: every child inherits the statistics socket. */
    qxstat_init();
    autovac_init();

    if (!load_hba())
        ereport(FATAL, (errmsg("could not load qx_hba.conf")));
    load_ident();

    RemoveQxTempFiles();

    QxStartTime = GetCurrentTimestamp();

    // A failed fork of this kind ends the supervisor inside StartChildProcess, so the pid is not 0
    // afterwards.
    StartupPID = StartChildProcess(StartupProcess);
    Assert(StartupPID != 0);
    qmState = SUP_STARTUP;

    int status = ServerLoop();
    ExitQxmaster(status != 0 ? 1 : 0);
}
