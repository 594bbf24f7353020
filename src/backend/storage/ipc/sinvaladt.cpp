/*
 * The shared invalidation queue and its reader slots.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"

// Passes invalidation messages from writers to every reading backend through one shared ring.
// Message numbers grow steadily, and their remainder by the ring size gives the place in the ring;
// each backend owns a slot with its own read position. Writers append under the write lock and
// readers copy under a shared read lock, so the end position has a spin lock of its own. Clean-up
// takes both locks, write before read, finds the oldest message still needed, marks readers that
// are too far behind for a reset and signals at most one laggard per call.
InvalQueueShared *shmInvalBuffer = nullptr;

namespace {

LocalTransactionId nextLocalTransactionId = 0;

void CleanupInvalidationState(int, Datum)
{
    InvalQueueShared *segP = shmInvalBuffer;

    LWLockAcquire(InvalQueueWriteLock, LWM_EXCLUSIVE);
    InvalReaderState *stateP = &segP->readers[MyBackendId - 1];
    // Kept in the slot for its next owner, which resumes the counter from here.
    stateP->savedLocalXid = nextLocalTransactionId;
    stateP->ownerPid = 0;
    stateP->ownerProc = nullptr;
    stateP->readPos = 0;
    stateP->mustReset = false;
    stateP->catchupSent = false;

    /* Shrink the range of slots in use past every free one at its top. */
    int i;
    // With owners in slots 1 and 3 of 3, the exit of slot 3 shrinks the range to 1, as slot 2 is
    // free too.
    for (i = segP->slotsInUse; i > 0; i--) {
        if (segP->readers[i - 1].ownerPid != 0)
            break;
    }
    segP->slotsInUse = i;
    LWLockRelease(InvalQueueWriteLock);
}

} // namespace

Size SInvalShmemSize()
{
    Size size = offsetof(InvalQueueShared, readers);
    // Only the fixed part and MaxBackends slots are counted, whatever length the struct declares
    // for readers.
    return add_size(size, mul_size(sizeof(InvalReaderState), (Size) MaxBackends));
}

void CreateSharedInvalidationState()
{
    bool found;

    shmInvalBuffer = static_cast<InvalQueueShared *>(ShmemInitStruct("shmInvalBuffer", SInvalShmemSize(), &found));
    if (found)
        return;

    shmInvalBuffer->oldestNeeded = 0;
    shmInvalBuffer->nextWrite = 0;
    shmInvalBuffer->cleanupAt = CLEANUP_MIN;
    shmInvalBuffer->slotsInUse = 0;
    shmInvalBuffer->slotCount = MaxBackends;
    SpinInit(&shmInvalBuffer->nextWriteLock);
    for (int i = 0; i < shmInvalBuffer->slotCount; i++) {
        InvalReaderState *r = &shmInvalBuffer->readers[i];
        r->ownerPid = 0;
        r->ownerProc = nullptr;
        r->readPos = 0;
        r->mustReset = false;
        r->catchupSent = false;
        r->pending = false;
        r->writerOnly = false;
        r->savedLocalXid = 0;
    }
}

void SharedInvalBackendInit(bool writerOnly)
{
    InvalQueueShared *segP = shmInvalBuffer;
    InvalReaderState *stateP = nullptr;

    LWLockAcquire(InvalQueueWriteLock, LWM_EXCLUSIVE);
    // Free slots inside the range are reused first, which keeps the scans over slotsInUse short.
    for (int index = 0; index < segP->slotsInUse; index++) {
        if (segP->readers[index].ownerPid == 0) {
            stateP = &segP->readers[index];
            break;
        }
    }
    if (stateP == nullptr) {
        if (segP->slotsInUse < segP->slotCount) {
            stateP = &segP->readers[segP->slotsInUse];
            segP->slotsInUse++;
        } else {
            MyBackendId = InvalidBackendId;
            LWLockRelease(InvalQueueWriteLock);
            ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
        }
    }

    // Backend ids are 1-based: the slot at index 0 gives id 1.
    MyBackendId = (int) (stateP - &segP->readers[0]) + 1;
    if (MyProc != nullptr)
        MyProc->backendNumber = MyBackendId;
    /* Continue the slot's counter, so (backend id, local xid) is not soon reused. */
    nextLocalTransactionId = stateP->savedLocalXid;

    stateP->ownerPid = MyProcPid;
    stateP->ownerProc = MyProc;
    // A new reader starts at the current end, so earlier messages are never delivered to it.
    stateP->readPos = segP->nextWrite;
    stateP->mustReset = false;
    stateP->catchupSent = false;
    stateP->pending = false;
    stateP->writerOnly = writerOnly;
    LWLockRelease(InvalQueueWriteLock);

    // Registered only once the slot is owned, since the clean-up uses MyBackendId as an index.
    on_shmem_exit(CleanupInvalidationState, 0);
    elog(DEBUG4, "my backend ID is %d", MyBackendId);
}

QXPROC *BackendIdGetProc(int backendID)
{
    QXPROC *result = nullptr;
    InvalQueueShared *segP = shmInvalBuffer;

    LWLockAcquire(InvalQueueWriteLock, LWM_SHARED);
    // An id outside the range in use, or a free slot within it, gives null.
    if (backendID > 0 && backendID <= segP->slotsInUse)
        result = segP->readers[backendID - 1].ownerProc;
    LWLockRelease(InvalQueueWriteLock);
    return result;
}

LocalTransactionId GetNextLocalTransactionId()
{
    LocalTransactionId result;

    /* 0 is the invalid local xid. */
    do
        result = nextLocalTransactionId++;
    while (result == 0);
    return result;
}

void SIInsertDataEntries(const InvalidationMessage *data, int n)
{
    InvalQueueShared *segP = shmInvalBuffer;

    while (n > 0) {
        // Long lists go in batches, so that the write lock is released between them and a batch
        // never asks for more than WRITE_QUANTUM places.
        int nthistime = Min(n, WRITE_QUANTUM);
        int numMsgs;
        int max;

        n -= nthistime;
        LWLockAcquire(InvalQueueWriteLock, LWM_EXCLUSIVE);

        /* Make room, and keep clean-up going as the queue grows. */
        for (;;) {
            // Computed anew each round, because clean-up can move oldestNeeded and may drop the
            // write lock to send a signal, letting other writers in.
            numMsgs = segP->nextWrite - segP->oldestNeeded;
            if (numMsgs + nthistime > MAXNUMMESSAGES || numMsgs >= segP->cleanupAt)
                SICleanupQueue(true, nthistime);
            else
                break;
        }

        max = segP->nextWrite;
        while (nthistime-- > 0) {
            segP->ring[max % MAXNUMMESSAGES] = *data++;
            max++;
        }

        // Published after the messages are in the ring: readers do not take the write lock and
        // trust everything below nextWrite. The spin lock also orders these writes for them.
        SpinAcquire(&segP->nextWriteLock);
        segP->nextWrite = max;
        SpinRelease(&segP->nextWriteLock);

        /* Set after nextWrite moved: a reader that clears it then sees the new end. */
        for (int i = 0; i < segP->slotsInUse; i++)
            segP->readers[i].pending = true;

        LWLockRelease(InvalQueueWriteLock);
    }
}

// Returns the number of messages copied, 0 when there are none, or -1 when messages were missed
// and the caller must discard all its cached state. A full buffer may mean that more are waiting.
int SIGetDataEntries(InvalidationMessage *data, int datasize)
{
    InvalQueueShared *segP = shmInvalBuffer;
    InvalReaderState *stateP = &segP->readers[MyBackendId - 1];
    int max;
    int n;

    /* The common case costs one unlocked test. */
    if (!stateP->pending)
        return 0;

    LWLockAcquire(InvalQueueReadLock, LWM_SHARED);

    /* Cleared before reading the end: a later append sets it again. */
    stateP->pending = false;
    SpinAcquire(&segP->nextWriteLock);
    max = segP->nextWrite;
    SpinRelease(&segP->nextWriteLock);

    if (stateP->mustReset) {
        // The unread messages may be overwritten, so the reader skips to the end; the full reset
        // covers everything before it.
        stateP->readPos = max;
        stateP->mustReset = false;
        stateP->catchupSent = false;
        LWLockRelease(InvalQueueReadLock);
        return -1;
    }

    n = 0;
    while (n < datasize && stateP->readPos < max) {
        data[n++] = segP->ring[stateP->readPos % MAXNUMMESSAGES];
        // Advancing under the shared lock is enough, since each backend moves only its own
        // position, and clean-up excludes readers with the exclusive lock.
        stateP->readPos++;
    }

    if (stateP->readPos < max)
        stateP->pending = true;
    else
        stateP->catchupSent = false;

    LWLockRelease(InvalQueueReadLock);
    return n;
}

// Frees ring space by recomputing oldestNeeded. With callerHasWriteLock the write lock is held
// again on return, but may have been released meanwhile, so the caller must recheck its numbers.
void SICleanupQueue(bool callerHasWriteLock, int minFree)
{
    InvalQueueShared *segP = shmInvalBuffer;
    int min, minsig, lowbound, numMsgs;
    InvalReaderState *needSig = nullptr;

    if (!callerHasWriteLock)
        LWLockAcquire(InvalQueueWriteLock, LWM_EXCLUSIVE);
    LWLockAcquire(InvalQueueReadLock, LWM_EXCLUSIVE);

    min = segP->nextWrite;
    minsig = min - SIG_THRESHOLD;
    // With a ring of 4096, nextWrite 5000 and minFree 64, lowbound is 968: a reader at 967 is
    // reset, one at 968 keeps all it needs.
    lowbound = min - MAXNUMMESSAGES + minFree;

    for (int i = 0; i < segP->slotsInUse; i++) {
        InvalReaderState *stateP = &segP->readers[i];
        int n = stateP->readPos;

        // These need nothing from the ring, so they must not hold oldestNeeded back.
        if (stateP->ownerPid == 0 || stateP->mustReset || stateP->writerOnly)
            continue;
        /* The coming batch would overwrite what it has not read: reset it. */
        if (n < lowbound) {
            stateP->mustReset = true;
            continue;
        }
        if (n < min)
            min = n;
        /* The furthest behind that has not been signalled yet. */
        if (n < minsig && !stateP->catchupSent) {
            minsig = n;
            needSig = stateP;
        }
    }
    segP->oldestNeeded = min;

    // Shifts all numbers down together before they can overflow. Differences stay the same; ring
    // places do too only if MSGNUMWRAPAROUND is a multiple of MAXNUMMESSAGES.
    if (min >= MSGNUMWRAPAROUND) {
        segP->oldestNeeded -= MSGNUMWRAPAROUND;
        segP->nextWrite -= MSGNUMWRAPAROUND;
        for (int i = 0; i < segP->slotsInUse; i++)
            segP->readers[i].readPos -= MSGNUMWRAPAROUND;
    }

    numMsgs = segP->nextWrite - segP->oldestNeeded;
    // The next clean-up comes at the next full quantum: with a quantum of 256, 600 messages left
    // give (2 + 1) * 256 = 768.
    if (numMsgs < CLEANUP_MIN)
        segP->cleanupAt = CLEANUP_MIN;
    else
        segP->cleanupAt = (numMsgs / CLEANUP_QUANTUM + 1) * CLEANUP_QUANTUM;

    if (needSig != nullptr) {
        // Read before the locks go, as the slot may change hands afterwards.
        int his_pid = needSig->ownerPid;
        int his_backendId = (int) (needSig - &segP->readers[0]) + 1;

        // Stops further signals to this reader until it has caught up, been reset or left its
        // slot.
        needSig->catchupSent = true;
        LWLockRelease(InvalQueueReadLock);
        LWLockRelease(InvalQueueWriteLock);
        /* Signalled after both locks are gone, so the reader can get them at once. */
        elog(DEBUG4, "sending sinval catchup signal to PID %d", his_pid);
        SendProcSignal(his_pid, PSC_CATCHUP, his_backendId);
        if (callerHasWriteLock)
            LWLockAcquire(InvalQueueWriteLock, LWM_EXCLUSIVE);
    } else {
        LWLockRelease(InvalQueueReadLock);
        if (!callerHasWriteLock)
            LWLockRelease(InvalQueueWriteLock);
    }
}
