/*
 * Requests from children to the supervisor, the supervisor's child slots,
 * and the children's test whether the supervisor lives.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/shmem.h"

#include <signal.h>
#include <unistd.h>

namespace {

// Carries requests from child processes to the supervisor and tracks the children in slots. A
// child raises its request flag and then sends SIGUSR1, and the supervisor tests and clears the
// flags one by one. A slot is assigned when handed out, and the child itself marks it active, then
// possibly WAL sender, and back to assigned before it is released. Slot numbers are 1-based for
// callers and 0-based in the array. The liveness test stands apart and uses a pipe instead of the
// shared state.
struct QMSignalData {
    volatile sig_atomic_t requestFlags[NUM_QMREQUESTS];
    int32 slotCount;
    int32 lastAssigned; /* 0-based */
    volatile int32 childFlags[1]; /* slotCount entries */
};

QMSignalData *QMSignalState = nullptr;

} // namespace

int MaxLiveQxmasterChildren()
{
    // The size, the slot count and the array all follow from this value, so MaxBackends must not
    // change once the memory has been sized.
    return 2 * MaxBackends;
}

Size QMSignalShmemSize()
{
    // offsetof leaves out the one declared childFlags element: with MaxBackends at 100, the array
    // adds 200 * 4 = 800 bytes.
    return add_size(offsetof(QMSignalData, childFlags), mul_size((Size) MaxLiveQxmasterChildren(), sizeof(int32)));
}

void QMSignalShmemInit()
{
    bool found;

    QMSignalState = static_cast<QMSignalData *>(ShmemInitStruct("QMSignalState", QMSignalShmemSize(), &found));
    if (!found) {
        // No slot gets an explicit state here, so the zero fill has to mean CHILDSLOT_FREE.
        memset(QMSignalState, 0, QMSignalShmemSize());
        QMSignalState->slotCount = MaxLiveQxmasterChildren();
    }
}

void SendQxmasterSignal(QmRequest reason)
{
    if (!IsUnderQxmaster)
        return;
    // Raised before the signal, or the supervisor could wake and find nothing.
    QMSignalState->requestFlags[reason] = 1;
    kill(QxmasterPid, SIGUSR1);
}

bool CheckQxmasterSignal(QmRequest reason)
{
    if (QMSignalState->requestFlags[reason]) {
        // One flag per reason: several sends before this test count as one request.
        QMSignalState->requestFlags[reason] = 0;
        return true;
    }
    return false;
}

int AssignQxmasterChildSlot()
{
    int slot = QMSignalState->lastAssigned;

    /* Downward from the last one given out, so a freed slot rests a while. */
    for (int n = QMSignalState->slotCount; n > 0; n--) {
        // With 200 slots and lastAssigned 0, the first slot tried is 199, returned as 200.
        if (--slot < 0)
            slot = QMSignalState->slotCount - 1;
        if (QMSignalState->childFlags[slot] == CHILDSLOT_FREE) {
            QMSignalState->childFlags[slot] = CHILDSLOT_ASSIGNED;
            QMSignalState->lastAssigned = slot;
            return slot + 1;
        }
    }
    elog(FATAL, "no free slots in QMChildFlags array");
    return 0; /* not reached */
}

bool ReleaseQxmasterChildSlot(int slot)
{
    Assert(slot > 0 && slot <= QMSignalState->slotCount);
    slot--;
    // False for a child that ended while still active or WAL sender; the slot is freed either way.
    bool clean = QMSignalState->childFlags[slot] == CHILDSLOT_ASSIGNED;
    QMSignalState->childFlags[slot] = CHILDSLOT_FREE;
    return clean;
}

bool IsQxmasterChildWalSender(int slot)
{
    Assert(slot > 0 && slot <= QMSignalState->slotCount);
    return QMSignalState->childFlags[slot - 1] == CHILDSLOT_WALSENDER;
}

void MarkQxmasterChildActive()
{
    int slot = MyQMChildSlot;

    Assert(slot > 0 && slot <= QMSignalState->slotCount);
    Assert(QMSignalState->childFlags[slot - 1] == CHILDSLOT_ASSIGNED);
    QMSignalState->childFlags[slot - 1] = CHILDSLOT_ACTIVE;
}

void MarkQxmasterChildWalSender()
{
    int slot = MyQMChildSlot;

    Assert(slot > 0 && slot <= QMSignalState->slotCount);
    Assert(QMSignalState->childFlags[slot - 1] == CHILDSLOT_ACTIVE);
    QMSignalState->childFlags[slot - 1] = CHILDSLOT_WALSENDER;
}

void MarkQxmasterChildInactive()
{
    int slot = MyQMChildSlot;

    Assert(slot > 0 && slot <= QMSignalState->slotCount);
    Assert(QMSignalState->childFlags[slot - 1] == CHILDSLOT_ACTIVE ||
           QMSignalState->childFlags[slot - 1] == CHILDSLOT_WALSENDER);
    QMSignalState->childFlags[slot - 1] = CHILDSLOT_ASSIGNED;
}

bool QxmasterIsAlive()
{
    char c;
    // Zero bytes mean end of file, which a pipe reports once every write end is closed. An empty
    // pipe that is still open must fail with EAGAIN, so the descriptor has to be non-blocking.
    ssize_t rc = read(qxmaster_alive_fds[0], &c, 1);

    if (rc < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        elog(FATAL, "read on qxmaster death monitoring pipe failed: %m");
    } else if (rc > 0) {
        elog(FATAL, "unexpected data in qxmaster death monitoring pipe");
    }
    return false;
}
