/*
 * Lightweight locks. The holders are kept in one atomic state word, so that
 * an uncontended acquisition is a single compare-and-swap and a release a
 * single fetch-add; only processes that must wait, and releases that find
 * waiters, take the lock's guard spinlock, under which the FIFO wait queue
 * and the wake-up rule live.
 */
#include "corvex.h"

#include "access/clog.h"
#include "storage/bufmgr.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"

LWLockPadded *LWLockArray = nullptr;

namespace {

int lock_addin_request = 0;
bool lock_addin_request_allowed = true;

int num_held_lwlocks = 0;
LWLockId held_lwlocks[MAX_SIMUL_LWLOCKS];
/* The mode of each hold, so that a release changes the shared word without reading it first. */
bool held_exclusive[MAX_SIMUL_LWLOCKS];

/*
 * Semaphore posts put off until this process next releases a lightweight
 * lock, so that the woken processes do not find the releaser still
 * holding the lock they woke for.
 */
constexpr int MAX_DEFERRED_POSTS = 64;
int num_deferred_posts = 0;
QXPROC *deferred_posts[MAX_DEFERRED_POSTS];

/* Shared counters just before the array. */
int32 *LWLockCounter = nullptr; /* [0] next free id, [1] total */

inline LWLockSlot *lock_slot(LWLockId lockid)
{
    return &LWLockArray[lockid].lock;
}

constexpr uint32 LW_HOLDERS = LW_STATE_EXCLUSIVE | LW_STATE_SHARED_MASK;

/* Free of holders, with somebody queued: the last holder out must wake them. */
inline bool needs_wake(uint32 state)
{
    return (state & LW_STATE_HAS_WAITERS) && (state & LW_HOLDERS) == 0;
}

/* Exclusive: only from no holders at all. */
inline __attribute__((always_inline)) bool attempt_exclusive(LWLockSlot *lock)
{
    /* Guess a free lock: uncontended, that is the single compare-and-swap. */
    uint32 old = 0;

    for (;;) {
        if (old & LW_HOLDERS)
            return false;
        if (qx_atomic_compare_exchange_u32(&lock->state, &old, old | LW_STATE_EXCLUSIVE))
            return true;
    }
}

/*
 * Shared: one fetch-add, so that shared holders never retry on each other;
 * undone when an exclusive holder was there. *after is the state once undone.
 */
inline __attribute__((always_inline)) bool attempt_shared(LWLockSlot *lock, uint32 *after)
{
    uint32 old = qx_atomic_fetch_add_u32(&lock->state, 1);

    if ((old & LW_STATE_EXCLUSIVE) == 0)
        return true;
    *after = qx_atomic_fetch_add_u32(&lock->state, -1) - 1;
    return false;
}

QXPROC *detach_wake_run(LWLockSlot *lock);
void wake_run(QXPROC *proc);

/* The wake-up duty of the last holder out: under the guard, if still due. */
__attribute__((noinline)) void wake_waiters(LWLockSlot *lock)
{
    QXPROC *wake = nullptr;

    SpinAcquire(&lock->guard);
    /*
     * A holder that came meanwhile wakes on its own release; a passing shared
     * increment re-checks after undoing itself.
     */
    if (lock->waitHead != nullptr && (qx_atomic_read_u32(&lock->state) & LW_HOLDERS) == 0 && lock->wakeAllowed)
        wake = detach_wake_run(lock);
    SpinRelease(&lock->guard);
    wake_run(wake);
}

/* Takes the lock in mode if its holders allow it; the guard is not held. Inline: the uncontended acquisition is this alone. */
inline __attribute__((always_inline)) bool attempt_lock(LWLockSlot *lock, LWMode mode)
{
    uint32 after;

    if (mode == LWM_EXCLUSIVE)
        return attempt_exclusive(lock);
    if (attempt_shared(lock, &after))
        return true;
    /* Our passing increment may have kept the exclusive holder's release from waking anybody. */
    if (needs_wake(after))
        wake_waiters(lock);
    return false;
}

/* The same with the guard held, where waking is not possible: retry instead. */
bool attempt_lock_guarded(LWLockSlot *lock, LWMode mode)
{
    uint32 after;

    if (mode == LWM_EXCLUSIVE)
        return attempt_exclusive(lock);
    while (!attempt_shared(lock, &after)) {
        /* Still held exclusively: that holder's release will see the waiter bit. */
        if (after & LW_STATE_EXCLUSIVE)
            return false;
    }
    return true;
}

void remember_held(LWLockId lockid, LWMode mode)
{
    held_exclusive[num_held_lwlocks] = mode == LWM_EXCLUSIVE;
    held_lwlocks[num_held_lwlocks++] = lockid;
}

void check_hold_limit()
{
    if (num_held_lwlocks >= MAX_SIMUL_LWLOCKS)
        elog(ERROR, "too many LWLocks taken");
}

/*
 * With the guard held: announces a waiter, then tries once more, so that a
 * release that happened before the announcement is not missed. True when
 * the lock was taken (the caller then releases the guard); otherwise the
 * process is queued in queuedMode.
 */
bool lock_or_queue(LWLockSlot *lock, LWMode mode, LWMode queuedMode)
{
    __atomic_fetch_or(&lock->state, LW_STATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
    if (attempt_lock_guarded(lock, mode)) {
        if (lock->waitHead == nullptr)
            __atomic_fetch_and(&lock->state, ~LW_STATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
        return true;
    }
    if (MyProc == nullptr) {
        SpinRelease(&lock->guard);
        elog(PANIC, "cannot wait without a QXPROC structure");
    }
    MyProc->lwQueued = true;
    MyProc->lwQueuedMode = (uint8) queuedMode;
    MyProc->lwNextWaiter = nullptr;
    if (lock->waitHead == nullptr)
        lock->waitHead = MyProc;
    else
        lock->waitTail->lwNextWaiter = MyProc;
    lock->waitTail = MyProc;
    return false;
}

__attribute__((noinline)) void post_deferred()
{
    /* Emptied first: a post never raises, but keep the list sane if it did. */
    int n = num_deferred_posts;

    num_deferred_posts = 0;
    for (int i = 0; i < n; i++)
        QXSemaphoreUnlock(&deferred_posts[i]->semaphore);
}

/* Sleeps until a releaser dequeues us; returns how many wake-ups were not ours. */
int sleep_until_dequeued()
{
    int extraWaits = 0;

    /*
     * Wake-ups put off until a release go out now: a process we would wake
     * may hold the lock we are about to sleep for.
     */
    if (num_deferred_posts > 0)
        post_deferred();
    for (;;) {
        QXSemaphoreLock(&MyProc->semaphore, false);
        if (!__atomic_load_n(&MyProc->lwQueued, __ATOMIC_ACQUIRE))
            break;
        extraWaits++;
    }
    return extraWaits;
}

/* Gives back wake-ups that belonged to other kinds of wait on our semaphore. */
void repost_extra_waits(int extraWaits)
{
    while (extraWaits-- > 0)
        QXSemaphoreUnlock(&MyProc->semaphore);
}

/*
 * Takes out of the queue's leading until-free waiters those a release does
 * not wake yet: the ones waiting for progress not reached, except the
 * first of them, who retries. Returns them in queue order (null when none).
 */
QXPROC *take_unready_waiters(LWLockSlot *lock, QXPROC **keptTail)
{
    QXPROC *kept = nullptr;
    QXPROC **link = &lock->waitHead;
    bool retrierChosen = false;

    *keptTail = nullptr;
    while (*link != nullptr && (*link)->lwQueuedMode == LWM_UNTIL_FREE) {
        QXPROC *proc = *link;
        bool unready = proc->lwWaitProgress != nullptr && *proc->lwWaitProgress < proc->lwWaitKey;
        if (unready && retrierChosen) {
            *link = proc->lwNextWaiter;
            proc->lwNextWaiter = nullptr;
            if (kept == nullptr)
                kept = proc;
            else
                (*keptTail)->lwNextWaiter = proc;
            *keptTail = proc;
            continue;
        }
        if (unready)
            retrierChosen = true;
        link = &proc->lwNextWaiter;
    }
    return kept;
}

/*
 * Moves the until-free waiters whose progress was reached from the rest of
 * the queue to the end of the run ending at runTail: they want nothing of
 * the lock, so a waiter queued before them (an exclusive one, woken alone)
 * must not keep them asleep until its own release. A group flush then
 * wakes every committer whose record it made durable, wherever it queued.
 */
void take_reached_waiters(LWLockSlot *lock, QXPROC *runTail)
{
    QXPROC **link = &lock->waitHead;
    QXPROC *last = nullptr;

    while (*link != nullptr) {
        QXPROC *proc = *link;
        if (proc->lwQueuedMode == LWM_UNTIL_FREE && proc->lwWaitProgress != nullptr &&
            *proc->lwWaitProgress >= proc->lwWaitKey) {
            *link = proc->lwNextWaiter;
            proc->lwNextWaiter = nullptr;
            runTail->lwNextWaiter = proc;
            runTail = proc;
            continue;
        }
        last = proc;
        link = &proc->lwNextWaiter;
    }
    if (last != nullptr)
        lock->waitTail = last;
}

/*
 * With the guard held and the lock free: detaches the run of waiters to wake
 * and sets wakeAllowed. An exclusive waiter is woken alone; a shared one
 * with every consecutive shared or until-free waiter behind it; leading
 * until-free waiters are woken in any case, but for those waiting for
 * progress not reached (take_unready_waiters); later ones whose progress
 * was reached too (take_reached_waiters).
 */
QXPROC *detach_wake_run(LWLockSlot *lock)
{
    QXPROC *keptTail;
    QXPROC *kept = take_unready_waiters(lock, &keptTail);
    QXPROC *head = lock->waitHead;
    QXPROC *proc = head;
    bool keepWakeAllowed = true;

    while (proc->lwQueuedMode == LWM_UNTIL_FREE && proc->lwNextWaiter != nullptr)
        proc = proc->lwNextWaiter;
    if (proc->lwQueuedMode != LWM_EXCLUSIVE) {
        while (proc->lwNextWaiter != nullptr && proc->lwNextWaiter->lwQueuedMode != LWM_EXCLUSIVE) {
            if (proc->lwQueuedMode != LWM_UNTIL_FREE)
                keepWakeAllowed = false;
            proc = proc->lwNextWaiter;
        }
    }
    lock->waitHead = proc->lwNextWaiter;
    proc->lwNextWaiter = nullptr;
    if (proc->lwQueuedMode != LWM_UNTIL_FREE)
        keepWakeAllowed = false;
    take_reached_waiters(lock, proc);
    /* Until a woken waiter has retried, later releases wake nobody more. */
    lock->wakeAllowed = keepWakeAllowed;
    /* The waiters not woken keep their places at the front. */
    if (kept != nullptr) {
        keptTail->lwNextWaiter = lock->waitHead;
        if (lock->waitHead == nullptr)
            lock->waitTail = keptTail;
        lock->waitHead = kept;
    }
    if (lock->waitHead == nullptr)
        __atomic_fetch_and(&lock->state, ~LW_STATE_HAS_WAITERS, __ATOMIC_SEQ_CST);
    return head;
}

/* An until-free waiter whose progress was reached: woken, it only returns. */
bool wants_nothing_more(const QXPROC *proc)
{
    return proc->lwQueuedMode == LWM_UNTIL_FREE && proc->lwWaitProgress != nullptr &&
           *proc->lwWaitProgress >= proc->lwWaitKey;
}

/*
 * Posts the run, those who will go for the lock first: under a group flush
 * the next flush starts only once its flusher is awake, and posting every
 * committer the last flush made durable before it (one system call each)
 * would hold up every commit queued behind it.
 */
void wake_run(QXPROC *proc)
{
    QXPROC *done = nullptr;
    QXPROC **doneTail = &done;
    QXPROC **link = &proc;
    while (*link != nullptr) {
        QXPROC *p = *link;
        if (wants_nothing_more(p)) {
            *link = p->lwNextWaiter;
            p->lwNextWaiter = nullptr;
            *doneTail = p;
            doneTail = &p->lwNextWaiter;
        } else {
            link = &p->lwNextWaiter;
        }
    }
    *link = done;
    while (proc != nullptr) {
        if (lwlock_wake_hook != nullptr)
            lwlock_wake_hook(proc);
        QXPROC *next = proc->lwNextWaiter;

        proc->lwNextWaiter = nullptr;
        __atomic_store_n(&proc->lwQueued, false, __ATOMIC_RELEASE);
        QXSemaphoreUnlock(&proc->semaphore);
        proc = next;
    }
}

} // namespace

void (*lwlock_wake_hook)(QXPROC *proc) = nullptr;

int NumLWLocks()
{
    int numLocks = NUM_FIXED_LWLOCKS;

    numLocks += 2 * NBuffers;
    numLocks += MaxBackends + NUM_AUXILIARY_PROCS;
    numLocks += CLOGShmemBuffers();
    numLocks += 32;     /* subtransaction cache */
    numLocks += 8 + 16; /* multixact offsets and members caches */
    numLocks += 8;      /* notification cache */
    numLocks += 16;     /* serializable-history cache */
    numLocks += Max(lock_addin_request, 4);

    lock_addin_request_allowed = false;
    return numLocks;
}

void RequestAddinLWLocks(int n)
{
    if (IsUnderQxmaster || !lock_addin_request_allowed)
        return;
    lock_addin_request += n;
}

Size LWLockShmemSize()
{
    return add_size(mul_size((Size) NumLWLocks(), LWLOCK_PADDED_SIZE), 2 * sizeof(int32) + LWLOCK_PADDED_SIZE);
}

void CreateLWLocks()
{
    int numLocks = NumLWLocks();
    Size spaceLocks = LWLockShmemSize();
    char *ptr = static_cast<char *>(ShmemAlloc(spaceLocks));

    if (ptr == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));

    /* The counters take the 8 bytes just before the 32-byte aligned array. */
    ptr += 2 * sizeof(int32);
    ptr = reinterpret_cast<char *>(TYPEALIGN(LWLOCK_PADDED_SIZE, (uintptr_t) ptr));
    LWLockArray = reinterpret_cast<LWLockPadded *>(ptr);
    for (int id = 0; id < numLocks; id++) {
        LWLockSlot *lock = lock_slot(id);

        lock->state = 0;
        SpinInit(&lock->guard);
        lock->wakeAllowed = true;
        lock->waitHead = nullptr;
        lock->waitTail = nullptr;
    }
    LWLockCounter = reinterpret_cast<int32 *>(ptr - 2 * sizeof(int32));
    LWLockCounter[0] = NUM_FIXED_LWLOCKS;
    LWLockCounter[1] = numLocks;
}

LWLockId LWLockAssign()
{
    LWLockId result;
    int32 *counter = reinterpret_cast<int32 *>(reinterpret_cast<char *>(LWLockArray) - 2 * sizeof(int32));

    SpinAcquire(ShmemLock);
    if (counter[0] >= counter[1]) {
        SpinRelease(ShmemLock);
        elog(ERROR, "no more LWLockIds available");
    }
    result = counter[0]++;
    SpinRelease(ShmemLock);
    return result;
}

namespace {

/*
 * Polls a contended lock a little while before queueing: most holders leave
 * within a microsecond or two, far sooner than a sleep and its wake-up
 * would take. Only when the holders allow the mode is a take attempted.
 */
constexpr int LW_SPIN_TRIES = 100;

bool spin_for_lock(LWLockSlot *lock, LWMode mode)
{
    uint32 blocking = mode == LWM_EXCLUSIVE ? LW_HOLDERS : LW_STATE_EXCLUSIVE;

    for (int i = 0; i < LW_SPIN_TRIES; i++) {
        qx_spin_delay();
        uint32 state = qx_atomic_read_u32(&lock->state);
        /* Others already sleep: the lock is busier than a spin can wait out. */
        if (state & LW_STATE_HAS_WAITERS)
            return false;
        if ((state & blocking) == 0 && attempt_lock(lock, mode))
            return true;
    }
    return false;
}

/* The wait of LWLockAcquire, out of line so that the uncontended path stays short. */
__attribute__((noinline)) void acquire_after_waiting(LWLockId lockid, LWMode mode)
{
    LWLockSlot *lock = lock_slot(lockid);
    int extraWaits = 0;
    bool retry = false;

    if (spin_for_lock(lock, mode)) {
        remember_held(lockid, mode);
        return;
    }
    /* Retries go through the guard to re-allow wake-ups. */
    for (;;) {
        SpinAcquire(&lock->guard);
        if (retry)
            lock->wakeAllowed = true;
        if (lock_or_queue(lock, mode, mode)) {
            SpinRelease(&lock->guard);
            break;
        }
        SpinRelease(&lock->guard);
        extraWaits += sleep_until_dequeued();
        /* Woken: compete again; the lock is not handed over. */
        retry = true;
    }
    remember_held(lockid, mode);
    repost_extra_waits(extraWaits);
}

__attribute__((noinline, cold)) void report_not_held(LWLockId lockid, const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "lock %d is not held", lockid);
}

/* Closes the gap that a release out of order leaves at hold i. */
__attribute__((noinline)) void close_held_gap(int i)
{
    for (; i < num_held_lwlocks; i++) {
        held_lwlocks[i] = held_lwlocks[i + 1];
        held_exclusive[i] = held_exclusive[i + 1];
    }
}

/* Forgets hold i of this process; whether it was exclusive. */
bool forget_held(int i)
{
    bool exclusive = held_exclusive[i];

    /* Locks are mostly released newest first: then nothing moves. */
    if (i != --num_held_lwlocks)
        close_held_gap(i);
    return exclusive;
}

} // namespace

void LWLockAcquire(LWLockId lockid, LWMode mode)
{
    check_hold_limit();
    HOLD_INTERRUPTS();

    /* The first try needs no guard. */
    if (likely(attempt_lock(lock_slot(lockid), mode)))
        remember_held(lockid, mode);
    else
        acquire_after_waiting(lockid, mode);
}

bool LWLockConditionalAcquire(LWLockId lockid, LWMode mode)
{
    check_hold_limit();
    HOLD_INTERRUPTS();
    if (!attempt_lock(lock_slot(lockid), mode)) {
        RESUME_INTERRUPTS();
        return false;
    }
    remember_held(lockid, mode);
    return true;
}

bool LWLockAcquireOrWait(LWLockId lockid, LWMode mode)
{
    return LWLockAcquireOrWaitFor(lockid, mode, nullptr, 0);
}

bool LWLockAcquireOrWaitFor(LWLockId lockid, LWMode mode, const volatile uint64 *progress, uint64 key)
{
    LWLockSlot *lock = lock_slot(lockid);

    check_hold_limit();
    HOLD_INTERRUPTS();
    if (!attempt_lock(lock, mode)) {
        SpinAcquire(&lock->guard);
        bool taken = lock_or_queue(lock, mode, LWM_UNTIL_FREE);
        if (!taken) {
            MyProc->lwWaitProgress = progress;
            MyProc->lwWaitKey = key;
        }
        SpinRelease(&lock->guard);
        if (!taken) {
            repost_extra_waits(sleep_until_dequeued());
            RESUME_INTERRUPTS();
            return false;
        }
    }
    remember_held(lockid, mode);
    return true;
}

void LWLockRelease(LWLockId lockid)
{
    LWLockSlot *lock = lock_slot(lockid);
    int i = num_held_lwlocks - 1;

    /* Usually the newest hold; otherwise search back for it. */
    while (i >= 0 && held_lwlocks[i] != lockid)
        i--;
    if (unlikely(i < 0))
        report_not_held(lockid);
    bool exclusive = forget_held(i);

    uint32 delta = exclusive ? LW_STATE_EXCLUSIVE : 1;
    uint32 now = qx_atomic_fetch_sub_u32(&lock->state, delta) - delta;

    RESUME_INTERRUPTS();
    /* The last holder out wakes the next run, if anybody waits (a call at the very end: no frame on the fast path). */
    if (unlikely(needs_wake(now)))
        wake_waiters(lock);
    if (unlikely(num_deferred_posts > 0))
        post_deferred();
}

void LWLockPostAfterRelease(QXPROC *proc)
{
    if (num_held_lwlocks == 0 || num_deferred_posts >= MAX_DEFERRED_POSTS) {
        QXSemaphoreUnlock(&proc->semaphore);
        return;
    }
    deferred_posts[num_deferred_posts++] = proc;
}

void LWLockReleaseAll()
{
    while (num_held_lwlocks > 0) {
        HOLD_INTERRUPTS(); /* each release resumes once */
        LWLockRelease(held_lwlocks[num_held_lwlocks - 1]);
    }
}

bool LWLockHeldByMe(LWLockId lockid)
{
    for (int i = 0; i < num_held_lwlocks; i++) {
        if (held_lwlocks[i] == lockid)
            return true;
    }
    return false;
}

int LWLocksHeldCount()
{
    return num_held_lwlocks;
}

LWLockId LWLockHeldAt(int i)
{
    Assert(i >= 0 && i < num_held_lwlocks);
    return held_lwlocks[i];
}
