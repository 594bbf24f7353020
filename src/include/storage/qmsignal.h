/*
 * Signals to the supervisor: a child raises a request flag in shared memory
 * and sends SIGUSR1 to the supervisor. The same area holds the supervisor's
 * child slots, from which it learns whether a child ended cleanly.
 */
#pragma once

#include "c.h"

enum QmRequest : int {
    QMREQ_REPLAY_BEGUN = 0,
    QMREQ_READS_ALLOWED,
    QMREQ_ARCHIVE_READY,
    QMREQ_LOG_ROTATE,
    QMREQ_LAUNCHER_NEEDED,
    QMREQ_WORKER_NEEDED,
    QMREQ_RECEIVER_NEEDED,
    QMREQ_RECHECK_STATE,
    NUM_QMREQUESTS
};

enum ChildSlotState : int32 {
    CHILDSLOT_FREE = 0,
    CHILDSLOT_ASSIGNED = 1, /* starting, or detached cleanly */
    CHILDSLOT_ACTIVE = 2,   /* attached to shared memory */
    CHILDSLOT_WALSENDER = 3,
};

/* Supervisor child slots: 2 × MaxBackends. */
int MaxLiveQxmasterChildren();

Size QMSignalShmemSize();
void QMSignalShmemInit();
/* Raises the flag and signals the supervisor; nothing outside the supervisor's children. */
void SendQxmasterSignal(QmRequest reason);
/* Supervisor: whether the flag was raised, clearing it. */
bool CheckQxmasterSignal(QmRequest reason);
/* Supervisor, before forking a child; FATAL when every slot is taken. */
int AssignQxmasterChildSlot();
/* Supervisor, after the child exited: false when it did not detach cleanly. */
bool ReleaseQxmasterChildSlot(int slot);
bool IsQxmasterChildWalSender(int slot);
/* Child side, on MyQMChildSlot. */
void MarkQxmasterChildActive();
void MarkQxmasterChildWalSender();
void MarkQxmasterChildInactive();
/* The supervisor still lives (its death-watch pipe is open). */
bool QxmasterIsAlive();
