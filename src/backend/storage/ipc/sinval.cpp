/*
 * Sending and receiving invalidation messages, and the catch-up interrupt.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/inval.h"

#include <csignal>

uint64 SharedInvalidMessageCounter = 0;

namespace {

constexpr int MAXINVALMSGS = 32;

/* Written by the signal handler. */
volatile sig_atomic_t catchupInterruptEnabled = 0;
volatile sig_atomic_t catchupInterruptOccurred = 0;

/* Kept across calls, so that messages left by an error are applied next time. */
InvalidationMessage messages[MAXINVALMSGS];
int nextmsg = 0;
int nummsgs = 0;

/* Reads the queue: inside a transaction directly, else through an empty one. */
void ProcessCatchupEvent()
{
    bool notify_enabled = DisableNotifyInterrupt();

    if (IsTransactionOrTransactionBlock()) {
        elog(DEBUG4, "ProcessCatchupEvent inside transaction");
        AcceptInvalidationMessages();
    } else {
        elog(DEBUG4, "ProcessCatchupEvent outside transaction");
        StartTransactionCommand();
        CommitTransactionCommand();
    }
    if (notify_enabled)
        EnableNotifyInterrupt();
}

/* Serves catch-up events until none is left, leaving the interrupt enabled. */
void serve_catchup_events()
{
    for (;;) {
        catchupInterruptEnabled = 1;
        if (!catchupInterruptOccurred)
            break;
        catchupInterruptEnabled = 0;
        ProcessCatchupEvent();
    }
}

} // namespace

void SendSharedInvalidMessages(const InvalidationMessage *msgs, int n)
{
    SIInsertDataEntries(msgs, n);
}

void ReceiveSharedInvalidMessages(void (*invalFunction)(const InvalidationMessage *msg),
                                  void (*resetFunction)())
{
    /* Left over from a call that an error or a recursive call cut short. */
    while (nextmsg < nummsgs) {
        InvalidationMessage msg = messages[nextmsg++];
        SharedInvalidMessageCounter++;
        invalFunction(&msg);
    }

    do {
        int getResult;

        nextmsg = nummsgs = 0;
        getResult = SIGetDataEntries(messages, MAXINVALMSGS);
        if (getResult < 0) {
            elog(DEBUG4, "cache state reset");
            SharedInvalidMessageCounter++;
            resetFunction();
            break;
        }
        nummsgs = getResult;
        while (nextmsg < nummsgs) {
            InvalidationMessage msg = messages[nextmsg++];
            SharedInvalidMessageCounter++;
            invalFunction(&msg);
        }
    } while (nummsgs == MAXINVALMSGS);

    if (catchupInterruptOccurred) {
        catchupInterruptOccurred = 0;
        elog(DEBUG4, "sinval catchup complete, cleaning queue");
        SICleanupQueue(false, 0);
    }
}

void HandleCatchupInterrupt()
{
    if (proc_exit_inprogress)
        return;
    /*
     * Signal context: only note the event. An idle backend (interrupt
     * enabled) is woken through its latch and serves the event after its
     * wait returns, by enabling the interrupt again; a busy one serves it at
     * its next read of the queue or its next enable.
     */
    catchupInterruptOccurred = 1;
    if (catchupInterruptEnabled && MyProc != nullptr)
        SetLatch(&MyProc->wakeLatch);
}

void EnableCatchupInterrupt()
{
    serve_catchup_events();
}

bool DisableCatchupInterrupt()
{
    bool result = catchupInterruptEnabled != 0;

    catchupInterruptEnabled = 0;
    return result;
}
