/*
 * The WAL writer process: flushes completed WAL pages in the background
 * (XLogBackgroundFlush) and hibernates, telling the WAL code so, when the
 * server is idle.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/walwriter.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include <csignal>
#include <unistd.h>

/* Idle rounds before the long sleep, and how much longer it is. */
static constexpr int LOOPS_UNTIL_HIBERNATE = 50;
// Multiplies WalWriterDelay once the idle countdown is at 0: a delay of 200 becomes a wait of
// 5000.
static constexpr int HIBERNATE_FACTOR = 25;

// Set in signal handlers and examined in the main loop, hence volatile sig_atomic_t.
static volatile sig_atomic_t got_SIGHUP = false;
static volatile sig_atomic_t shutdown_requested = false;

static void WalSigHupHandler(int)
{
    AuxProcessRaiseFlag(got_SIGHUP);
}

static void WalShutdownHandler(int)
{
    AuxProcessRaiseFlag(shutdown_requested);
}


void WalWriterMain()
{
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    // SIGINT and SIGTERM share a handler, so both lead to the same orderly exit from the loop.
    InstallChildSignals({.hup = WalSigHupHandler,
                         .intr = WalShutdownHandler,
                         .term = WalShutdownHandler,
                         .quit = AuxProcessQuickDie,
                         .alarm = SIG_IGN,
                         .usr1 = AuxProcessLatchSigusr1,
                         .usr2 = SIG_IGN});
    sigdelset(&BlockSig, SIGQUIT);

    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "Wal Writer");
    MemoryContext walwriter_context =
        AllocSetContextCreate(TopMemoryContext, "Wal Writer", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContextSwitchTo(walwriter_context);

    // These three live outside the try block because the outer loop enters it again after an
    // error.
    int left_till_hibernate = LOOPS_UNTIL_HIBERNATE;
    bool hibernating = false;
    bool started = false;
    for (;;) {
        QX_TRY();
        {
            // One-time setup sits inside the try block so that an error in it reaches the catch
            // below. started is set last, so a setup that failed half way is run again.
            if (!started) {
                sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
                SetWalWriterSleeping(false);
                /* Where the WAL code finds the writer to wake it. */
                ProcGlobal->walWriterLatchRef = &MyProc->wakeLatch;
                started = true;
            }
            for (;;) {
                /* Published before the latch is reset, so that a committer's wake-up cannot be lost. */
                if (hibernating != (left_till_hibernate <= 1)) {
                    // The flag goes up at a countdown of 1, one round before the long sleep at 0.
                    // XLogBackgroundFlush therefore runs once more after committers can see the
                    // flag.
                    hibernating = !hibernating;
                    SetWalWriterSleeping(hibernating);
                }
                // Flags and WAL are examined after the reset: a latch set from here on makes
                // WaitLatch return at once.
                ResetLatch(&MyProc->wakeLatch);
                if (got_SIGHUP) {
                    // Cleared before the reload, so a SIGHUP arriving during it causes another
                    // one.
                    got_SIGHUP = false;
                    ProcessConfigFile(QXC_SIGHUP);
                }
                if (shutdown_requested)
                    proc_exit(0);

                if (XLogBackgroundFlush())
                    left_till_hibernate = LOOPS_UNTIL_HIBERNATE;
                else if (left_till_hibernate > 0)
                    left_till_hibernate--;

                long timeout = left_till_hibernate > 0 ? WalWriterDelay : (long) WalWriterDelay * HIBERNATE_FACTOR;
                int rc = WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                                   timeout);
                if (rc & WAKE_ON_QXMASTER_DEATH)
                    exit(1);
            }
        }
        QX_CATCH();
        {
            AuxProcessErrorRecovery(walwriter_context, nullptr);
            // Countdown, local flag and published flag go back together. If the two flags
            // disagreed, the comparison at the loop top would miss a change.
            left_till_hibernate = LOOPS_UNTIL_HIBERNATE;
            hibernating = false;
            SetWalWriterSleeping(false);
        }
        QX_END_TRY();
    }
}
