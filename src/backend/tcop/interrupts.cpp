/*
 * Backend signal handlers and the serving of pending interrupts.
 *
 * Handlers only record the request and set the process latch; they never
 * format, allocate, send or unwind. Even in a wait the main line marks as
 * immediate (ImmediateInterruptOK: a client read, a lock wait) the handler
 * acts no further: the wait returns on the signal or the latch and its caller
 * runs CHECK_FOR_INTERRUPTS(), which gives the same reports at a point where
 * raising an error is safe.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

volatile bool ClientConnectionLost = false;
volatile bool RecoveryConflictPending = false;
volatile bool RecoveryConflictRetryable = true;
volatile int RecoveryConflictReason = 0;
volatile bool got_SIGHUP = false;
bool DoingCommandRead = false;

namespace {

/* The crash report of quickdie, formatted at session start so that the handler only writes it. */
char quickdie_message[1024];
size_t quickdie_length = 0;

/* Wakes a latch wait of this process; safe in a handler. */
void wake_process()
{
    if (MyProc != nullptr)
        SetLatch(&MyProc->wakeLatch);
}

/* What a handler does for a terminate or cancel request. */
void note_request(volatile bool *flag)
{
    int save_errno = errno;
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        *flag = true;
    }
    wake_process();
    errno = save_errno;
}

bool reading_command() { return DoingCommandRead; }

/* The steps every report of ProcessInterrupts takes first. */
void leave_immediate_mode()
{
    ImmediateInterruptOK = false;
    DisableNotifyInterrupt();
    DisableCatchupInterrupt();
}

/* During authentication reports must not reach the client. */
void silence_client_during_auth()
{
    if (ClientAuthInProgress && whereToSendOutput == DestRemote)
        whereToSendOutput = DestNone;
}

bool known_conflict(int reason)
{
    return reason >= PSC_CONFLICT_DATABASE && reason <= PSC_CONFLICT_DEADLOCK;
}

} // namespace

int errdetail_recovery_conflict()
{
    switch (RecoveryConflictReason) {
    case PSC_CONFLICT_DATABASE:
        errdetail("User was connected to a database that must be dropped.");
        break;
    case PSC_CONFLICT_TABLESPACE:
        errdetail("User was or might have been using tablespace that must be dropped.");
        break;
    case PSC_CONFLICT_LOCK:
        errdetail("User was holding a relation lock for too long.");
        break;
    case PSC_CONFLICT_SNAPSHOT:
        errdetail("User query might have needed to see row versions that must be removed.");
        break;
    case PSC_CONFLICT_BUFFERPIN:
        errdetail("User was holding shared buffer pin for too long.");
        break;
    case PSC_CONFLICT_DEADLOCK:
        errdetail("User transaction caused buffer deadlock with recovery.");
        break;
    default:
        break;
    }
    return 0;
}

void die(int)
{
    note_request(&ProcDiePending);
}

void StatementCancelHandler(int)
{
    note_request(&QueryCancelPending);
}

void SigHupHandler(int)
{
    int save_errno = errno;
    got_SIGHUP = true;
    wake_process();
    errno = save_errno;
}

void PrepareQuickDieMessage()
{
    int len = snprintf(quickdie_message, sizeof(quickdie_message),
                       "WARNING:  terminating connection because of crash of another server process\n"
                       "DETAIL:  The qxmaster has commanded this server process to roll back the current "
                       "transaction and exit, because another server process exited abnormally and possibly "
                       "corrupted shared memory.\n"
                       "HINT:  In a moment you should be able to reconnect to the database and repeat your "
                       "command.\n");
    quickdie_length = len > 0 ? Min((size_t) len, sizeof(quickdie_message) - 1) : 0;
}

void quickdie(int)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    if (quickdie_length > 0) {
        ssize_t rc = write(STDERR_FILENO, quickdie_message, quickdie_length);
        (void) rc;
    }
    /* No exit callback may run: shared memory is suspect. */
    _exit(2);
}

void FloatExceptionHandler(int)
{
    /* A trap cannot be returned from; arithmetic checks its operands before it could happen. */
    static const char text[] = "floating-point exception: an invalid floating-point operation was signaled\n";
    ssize_t rc = write(STDERR_FILENO, text, sizeof(text) - 1);
    (void) rc;
    abort();
}

void RecoveryConflictInterrupt(ProcSignalCause reason)
{
    int save_errno = errno;
    if (proc_exit_inprogress) {
        errno = save_errno;
        return;
    }
    RecoveryConflictReason = reason;
    bool terminate = false;
    bool cancel = false;
    switch (reason) {
    case PSC_CONFLICT_DEADLOCK:
    case PSC_CONFLICT_BUFFERPIN:
        if (reason == PSC_CONFLICT_DEADLOCK && !IsWaitingForLock())
            break;
        if (!HoldingBufferPinThatDelaysRecovery())
            break;
        if (MyProc != nullptr)
            MyProc->conflictPending = true;
        [[fallthrough]];
    case PSC_CONFLICT_TABLESPACE:
    case PSC_CONFLICT_LOCK:
    case PSC_CONFLICT_SNAPSHOT:
        if (!IsTransactionOrTransactionBlock())
            break;
        if (GetCurrentTransactionNestLevel() > 1)
            terminate = true;
        else if (!IsAbortedTransactionBlockState())
            cancel = true;
        break;
    case PSC_CONFLICT_DATABASE:
        terminate = true;
        RecoveryConflictRetryable = false;
        break;
    default:
        /* ProcessInterrupts reports the unknown kind; a handler formats nothing. */
        terminate = true;
        break;
    }
    if (terminate || cancel) {
        RecoveryConflictPending = true;
        if (terminate)
            ProcDiePending = true;
        else
            QueryCancelPending = true;
        InterruptPending = true;
        wake_process();
    }
    errno = save_errno;
}

void ProcessInterrupts()
{
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;

    if (ProcDiePending) {
        ProcDiePending = false;
        QueryCancelPending = false;
        leave_immediate_mode();
        silence_client_during_auth();
        if (IsAutoVacuumWorkerProcess())
            ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                            errmsg("terminating autovacuum process due to administrator command")));
        if (RecoveryConflictPending) {
            if (!known_conflict(RecoveryConflictReason))
                ereport(FATAL, (errmsg_internal("unrecognized conflict mode: %d", (int) RecoveryConflictReason)));
            qxstat_report_recovery_conflict(RecoveryConflictReason);
            ereport(FATAL, (errcode(RecoveryConflictRetryable ? ERRCODE_T_R_SERIALIZATION_FAILURE
                                                               : ERRCODE_DATABASE_DROPPED),
                            errmsg("terminating connection due to conflict with recovery"),
                            errdetail_recovery_conflict()));
        }
        ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                        errmsg("terminating connection due to administrator command")));
    }

    if (ClientConnectionLost) {
        QueryCancelPending = false;
        leave_immediate_mode();
        whereToSendOutput = DestNone;
        ereport(FATAL, (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("connection to client lost")));
    }

    if (QueryCancelPending) {
        QueryCancelPending = false;
        if (ClientAuthInProgress) {
            leave_immediate_mode();
            silence_client_during_auth();
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling authentication due to timeout")));
        }
        if (cancel_from_timeout) {
            leave_immediate_mode();
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling statement due to statement timeout")));
        }
        if (IsAutoVacuumWorkerProcess()) {
            leave_immediate_mode();
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling autovacuum task")));
        }
        if (RecoveryConflictPending) {
            ImmediateInterruptOK = false;
            RecoveryConflictPending = false;
            DisableNotifyInterrupt();
            DisableCatchupInterrupt();
            qxstat_report_recovery_conflict(RecoveryConflictReason);
            if (reading_command())
                ereport(FATAL, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                                errmsg("terminating connection due to conflict with recovery"),
                                errdetail_recovery_conflict(),
                                errhint("In a moment you should be able to reconnect to the database and repeat "
                                        "your command.")));
            ereport(ERROR, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                            errmsg("canceling statement due to conflict with recovery"),
                            errdetail_recovery_conflict()));
        }
        /* A user cancel that arrives while waiting for a command is dropped. */
        if (!reading_command()) {
            leave_immediate_mode();
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("canceling statement due to user request")));
        }
    }
}

void prepare_for_client_read()
{
    if (DoingCommandRead) {
        EnableNotifyInterrupt();
        EnableCatchupInterrupt();
        ImmediateInterruptOK = true;
        CHECK_FOR_INTERRUPTS();
    }
}

void client_read_ended()
{
    if (DoingCommandRead) {
        ImmediateInterruptOK = false;
        DisableNotifyInterrupt();
        DisableCatchupInterrupt();
    }
}
