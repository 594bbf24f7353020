/*
 * The background writer process: writes dirty shared buffers ahead of the
 * buffer replacement, one BgBufferSync round per bgwriter_delay, and
 * hibernates while the server is idle.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/qxstat.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include <csignal>
#include <unistd.h>

/* The long sleep of an idle writer, in rounds of bgwriter_delay. */
static constexpr int HIBERNATE_FACTOR = 50;

// The handlers set these flags and the loop clears them. A sig_atomic_t is stored in one
// indivisible step, and volatile makes the loop read it afresh each round.
static volatile sig_atomic_t got_SIGHUP = false;
static volatile sig_atomic_t shutdown_requested = false;

static void BgSigHupHandler(int)
{
    AuxProcessRaiseFlag(got_SIGHUP);
}

static void ReqShutdownHandler(int)
{
    AuxProcessRaiseFlag(shutdown_requested);
}

// Common body of the flag handlers here and in the checkpointer. It does no work beyond the flag
// and the latch, because a handler may interrupt code at any point.
void AuxProcessRaiseFlag(volatile sig_atomic_t &flag)
{
    // A signal may come before MyProc is set, so the latch's address is formed only after the
    // test.
    RaiseFlagAndSetLatch(flag, MyProc != nullptr ? &MyProc->wakeLatch : nullptr);
}

// Leaves without any cleanup: the exit callbacks are dropped and _exit skips the atexit handlers,
// so nothing touches shared memory in an unknown state. Status 2 sets this apart from the orderly
// proc_exit(0).
void AuxProcessQuickDie(int)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    on_exit_reset();
    _exit(2);
}

void AuxProcessLatchSigusr1(int)
{
    // The interrupted code may be about to read errno, so the handler must leave it unchanged.
    int save_errno = errno;
    latch_sigusr1_handler();
    errno = save_errno;
}

// Stands in for a transaction abort, which these processes don't have: whatever the failed round
// held is given back by hand. The order matters: before_reset runs once the locks are gone and
// while interrupts are still held, so it may take a spinlock, as the checkpointer's hook does.
void AuxProcessErrorRecovery(MemoryContext context, void (*before_reset)())
{
    error_context_stack = nullptr;
    HOLD_INTERRUPTS();
    EmitErrorReport();
    LWLockReleaseAll();
    AbortBufferIO();
    UnlockBuffers();
    ResourceOwnerRelease(CurrentResourceOwner, RELEASE_BEFORE_LOCKS, false, true);
    AtEOXact_Buffers(false);
    AtEOXact_Files();
    AtEOXact_HashTables(false);
    if (before_reset != nullptr)
        before_reset();
    // The error may have struck in a child context, which the reset below deletes, so the process
    // context is made current first.
    MemoryContextSwitchTo(context);
    FlushErrorState();
    MemoryContextResetAndDeleteChildren(context);
    RESUME_INTERRUPTS();
    /* Not to flood the log when the error repeats at once. */
    qx_usleep(1000000L);
    smgrcloseall();
}

void BackgroundWriterMain()
{
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    InstallChildSignals({.hup = BgSigHupHandler,
                         .intr = SIG_IGN,
                         .term = ReqShutdownHandler,
                         .quit = AuxProcessQuickDie,
                         .alarm = SIG_IGN,
                         .usr1 = AuxProcessLatchSigusr1,
                         .usr2 = SIG_IGN});
    /* The quick exit works even while signals are blocked. */
    sigdelset(&BlockSig, SIGQUIT);

    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Background Writer");
    MemoryContext bgwriter_context =
        AllocSetContextCreate(TopMemoryContext, "Background Writer", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContextSwitchTo(bgwriter_context);

    bool prev_hibernate = false;
    bool started = false;
    for (;;) {
        QX_TRY();
        {
            if (!started) {
                // Signals are let in only now, with the handlers installed and the error block
                // entered.
                sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
                /* Buffers are written for the timeline being replayed. */
                if (RecoveryInProgress())
                    ThisTimeLineID = GetRecoveryTargetTLI();
                started = true;
            }
            for (;;) {
                // The reset comes before the flags are tested. A signal arriving after the test
                // sets the latch again, and WaitLatch then returns at once instead of sleeping
                // over it.
                ResetLatch(&MyProc->wakeLatch);
                if (got_SIGHUP) {
                    got_SIGHUP = false;
                    ProcessConfigFile(QXC_SIGHUP);
                }
                if (shutdown_requested) {
                    // Without this an error during the exit would land in QX_CATCH and the loop
                    // would go on.
                    ExitOnAnyError = true;
                    proc_exit(0);
                }

                bool can_hibernate = BgBufferSync();
                qxstat_send_bgwriter();
                /* Files of relations dropped before the checkpoint are not kept open. */
                if (FirstCallSinceLastCheckpoint())
                    smgrcloseall();

                int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                                   BgWriterDelay);
                /* Two idle rounds in a row make a missed allocation unlikely. */
                if (rc == WAKE_ON_TIMEOUT && can_hibernate && prev_hibernate) {
                    // While hibernating, the latch is registered so that a buffer allocation ends
                    // the long sleep. With BgWriterDelay at 200 ms that sleep is 200 * 50 = 10000
                    // ms.
                    StrategyNotifyBgWriter(&MyProc->wakeLatch);
                    rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                                   (long) BgWriterDelay * HIBERNATE_FACTOR);
                    // The registration is withdrawn whatever ended the sleep, so allocations don't
                    // set the latch during normal rounds.
                    StrategyNotifyBgWriter(nullptr);
                }
                if (rc & WAKE_ON_QXMASTER_DEATH)
                    exit(1);
                prev_hibernate = can_hibernate;
            }
        }
        QX_CATCH();
        {
            AuxProcessErrorRecovery(bgwriter_context, nullptr);
            // After an error two idle rounds are needed again before the long sleep.
            prev_hibernate = false;
        }
        QX_END_TRY();
    }
}
