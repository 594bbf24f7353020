/*
 * The start-up process: the shell around recovery (StartupXLOG), its
 * signals, the interrupt check the replay code calls, and the interlock
 * that lets a shutdown request end a running restore command at once.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlogrecovery.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/startup.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/qmsignal.h"
#include "utils/guc.h"
#include "utils/timeout.h"

#include <csignal>
#include <unistd.h>

static volatile sig_atomic_t got_SIGHUP = false;
static volatile sig_atomic_t shutdown_requested = false;
static volatile sig_atomic_t promote_triggered = false;
/* Set while restore_command runs: a SIGTERM then ends the process from the handler. */
static volatile sig_atomic_t in_restore_command = false;

static void startupproc_quickdie(int)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    /* Shared memory may be corrupt: no exit callbacks; the supervisor counts it as a crash. */
    on_exit_reset();
    _exit(2);
}

static void StartupProcSigUsr1Handler(int)
{
    int save_errno = errno;
    latch_sigusr1_handler();
    errno = save_errno;
}

static void StartupProcTriggerHandler(int)
{
    int save_errno = errno;
    promote_triggered = true;
    WakeupRecovery();
    errno = save_errno;
}

static void StartupProcSigHupHandler(int)
{
    int save_errno = errno;
    got_SIGHUP = true;
    WakeupRecovery();
    errno = save_errno;
}

static void StartupProcShutdownHandler(int)
{
    int save_errno = errno;
    /* The restore command may wait long; nothing of ours is half done while it runs. */
    if (in_restore_command)
        proc_exit(1);
    shutdown_requested = true;
    WakeupRecovery();
    errno = save_errno;
}

void HandleStartupProcInterrupts()
{
    if (got_SIGHUP) {
        got_SIGHUP = false;
        ProcessConfigFile(QXC_SIGHUP);
    }
    /* The supervisor asked for it and takes exit code 1 as a normal end. */
    if (shutdown_requested)
        proc_exit(1);
    /* No orphan keeps replaying after the supervisor is gone. */
    if (IsUnderQxmaster && !QxmasterIsAlive())
        exit(1);
}

void StartupProcessMain()
{
    /* Its own process group, so that the supervisor can signal it with its children. */
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    /* The conflict timer of the wait for a cleanup lock; inert until armed. */
    InstallChildSignals({.hup = StartupProcSigHupHandler,
                         .intr = SIG_IGN,
                         .term = StartupProcShutdownHandler,
                         .quit = startupproc_quickdie,
                         .alarm = handle_standby_sig_alarm,
                         .usr1 = StartupProcSigUsr1Handler,
                         .usr2 = StartupProcTriggerHandler});

    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    StartupXLOG();

    /* Exit status 0 tells the supervisor that recovery is complete. */
    proc_exit(0);
}

void PreRestoreCommand()
{
    /* The flag goes up before the test, so that no SIGTERM slips between the two. */
    in_restore_command = true;
    if (shutdown_requested)
        proc_exit(1);
}

void PostRestoreCommand()
{
    in_restore_command = false;
}

bool IsPromoteTriggered()
{
    return promote_triggered;
}

void ResetPromoteTriggered()
{
    promote_triggered = false;
}
