/*
 * Choosing a victim buffer: the free list of never-used or invalidated
 * buffers first, then a clock sweep that skips pinned buffers and spares
 * recently used ones; and the small private rings of the access strategies.
 */
#include "corvex.h"

#include "storage/buf_internals.h"
#include "storage/latch.h"
#include "storage/shmem.h"

// Hands out victim buffers from three sources tried in order: the caller's private ring, the
// shared free list, then a clock sweep over the whole pool. The cursor, list heads, counters and
// writer latch live in one shared struct guarded here by BufferFreeListLock, while a buffer's pin
// and usage counts are read under its header lock. StrategyInitialize must run before the other
// functions that touch StrategyControl. A buffer picked by the shared path is noted in the ring,
// so later calls with that strategy can reuse it.
ClockSweepState *StrategyControl = nullptr;

namespace {

/* Ring sizes by kind; capped at NBuffers / 8. */
constexpr int32 kRingSizes[] = {0, 32, 2048, 32};

void AddBufferToRing(AccessStrategy strategy, BufferDescriptor *buf)
{
    // Relies on GetBufferFromRing having advanced ringPos in the same request, so the new buffer
    // replaces the slot that was just found unusable.
    strategy->ringSlots[strategy->ringPos] = BufferDescriptorGetBuffer(buf);
}

/* A reusable buffer of the ring, header lock held (*buf_state); null when the slot gives none. */
BufferDescriptor *GetBufferFromRing(AccessStrategy strategy, uint64 *buf_state)
{
    if (++strategy->ringPos >= strategy->ringSize)
        strategy->ringPos = 0;

    Buffer bufnum = strategy->ringSlots[strategy->ringPos];
    if (bufnum == InvalidBuffer) {
        strategy->ringHit = false;
        return nullptr;
    }

    BufferDescriptor *buf = GetBufferDescriptor(bufnum - 1);
    uint64 state = LockBufHdr(buf);
    // A usage count of 1 can come from the ring's own last use; 2 or more means the page was
    // touched again, so it is left to the shared pool.
    if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) <= 1) {
        strategy->ringHit = true;
        *buf_state = state;
        return buf;
    }
    UnlockBufHdr(buf, state);
    /* Someone else uses it now; the shared path fills this slot afresh. */
    strategy->ringHit = false;
    return nullptr;
}

} // namespace

// Returns with the victim's header still locked and its state in *buf_state. *lock_held is false
// after a ring hit; otherwise BufferFreeListLock is still held too, and the caller has to release
// it.
BufferDescriptor *StrategyGetBuffer(AccessStrategy strategy, uint64 *buf_state, bool *lock_held)
{
    if (strategy != nullptr) {
        BufferDescriptor *buf = GetBufferFromRing(strategy, buf_state);
        if (buf != nullptr) {
            *lock_held = false;
            return buf;
        }
    }

    *lock_held = true;
    LWLockAcquire(BufferFreeListLock, LWM_EXCLUSIVE);
    StrategyControl->allocCount++;

    /* Wake the background writer outside the lock: SetLatch may signal. */
    Latch *writerLatch = StrategyControl->writerLatch;
    if (writerLatch != nullptr) {
        // Cleared before the lock is dropped, so one registration gives one wakeup.
        StrategyControl->writerLatch = nullptr;
        LWLockRelease(BufferFreeListLock);
        SetLatch(writerLatch);
        LWLockAcquire(BufferFreeListLock, LWM_EXCLUSIVE);
    }

    while (StrategyControl->firstFree >= 0) {
        BufferDescriptor *buf = GetBufferDescriptor(StrategyControl->firstFree);
        Assert(buf->freeLink != FREENEXT_NOT_IN_LIST);

        StrategyControl->firstFree = buf->freeLink;
        buf->freeLink = FREENEXT_NOT_IN_LIST;

        /* A buffer used again since it was freed is simply dropped from the list. */
        uint64 state = LockBufHdr(buf);
        if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) == 0) {
            if (strategy != nullptr)
                AddBufferToRing(strategy, buf);
            *buf_state = state;
            return buf;
        }
        UnlockBufHdr(buf, state);
    }

    // Counts pinned buffers met since a usage count was last lowered. With NBuffers = 4, four
    // pinned buffers in a row raise the error, but lowering a count from 2 to 1 restarts the count
    // at 4, since that buffer may become a victim on a later pass.
    int trycounter = NBuffers;
    for (;;) {
        BufferDescriptor *buf = GetBufferDescriptor(StrategyControl->nextVictim);
        // The hand moves on before the buffer is examined, so the next sweep starts past it
        // whatever the outcome.
        if (++StrategyControl->nextVictim >= NBuffers) {
            StrategyControl->nextVictim = 0;
            StrategyControl->completePasses++;
        }

        uint64 state = LockBufHdr(buf);
        if (BUF_STATE_GET_REFCOUNT(state) == 0) {
            if (BUF_STATE_GET_USAGECOUNT(state) > 0) {
                state -= BUF_USAGECOUNT_ONE;
                trycounter = NBuffers;
            } else {
                if (strategy != nullptr)
                    AddBufferToRing(strategy, buf);
                *buf_state = state;
                return buf;
            }
        } else if (--trycounter == 0) {
            UnlockBufHdr(buf, state);
            elog(ERROR, "no unpinned buffers available");
        }
        UnlockBufHdr(buf, state);
    }
}

void StrategyFreeBuffer(BufferDescriptor *buf)
{
    LWLockAcquire(BufferFreeListLock, LWM_EXCLUSIVE);
    // A buffer already on the list is left alone; linking it twice would corrupt the chain.
    if (buf->freeLink == FREENEXT_NOT_IN_LIST) {
        buf->freeLink = StrategyControl->firstFree;
        if (buf->freeLink < 0)
            StrategyControl->lastFree = buf->bufIndex;
        StrategyControl->firstFree = buf->bufIndex;
    }
    LWLockRelease(BufferFreeListLock);
}

int32 StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc)
{
    LWLockAcquire(BufferFreeListLock, LWM_EXCLUSIVE);
    int32 result = StrategyControl->nextVictim;
    if (complete_passes != nullptr)
        *complete_passes = StrategyControl->completePasses;
    // Asking for the count also resets it, so each such call gets the allocations since the
    // previous one.
    if (num_buf_alloc != nullptr) {
        *num_buf_alloc = StrategyControl->allocCount;
        StrategyControl->allocCount = 0;
    }
    LWLockRelease(BufferFreeListLock);
    return result;
}

void StrategyNotifyBgWriter(Latch *bgwriterLatch)
{
    LWLockAcquire(BufferFreeListLock, LWM_EXCLUSIVE);
    StrategyControl->writerLatch = bgwriterLatch;
    LWLockRelease(BufferFreeListLock);
}

Size StrategyShmemSize()
{
    Size size = BufTableShmemSize(NBuffers + NUM_BUFFER_PARTITIONS);
    return add_size(size, MAXALIGN(sizeof(ClockSweepState)));
}

void StrategyInitialize(bool init QX_USED_FOR_ASSERTS_ONLY)
{
    bool found;

    /* Entered-before-removed retagging needs room for one extra entry per partition. */
    InitBufTable(NBuffers + NUM_BUFFER_PARTITIONS);

    StrategyControl = static_cast<ClockSweepState *>(
        ShmemInitStruct("Buffer Strategy Status", sizeof(ClockSweepState), &found));
    // Only the process that creates the struct fills it in; one that finds it existing must leave
    // the live state untouched.
    if (!found) {
        Assert(init);
        StrategyControl->firstFree = 0;
        StrategyControl->lastFree = NBuffers - 1;
        StrategyControl->nextVictim = 0;
        StrategyControl->completePasses = 0;
        StrategyControl->allocCount = 0;
        StrategyControl->writerLatch = nullptr;
    } else {
        Assert(!init);
    }
}

AccessStrategy GetAccessStrategy(int32 kind)
{
    if (kind == ACCESS_NORMAL)
        return nullptr;
    if (kind < ACCESS_NORMAL || kind > ACCESS_VACUUM)
        elog(ERROR, "unrecognized buffer access strategy: %d", kind);

    // With NBuffers = 1024 the cap is 128, so the 2048 entry shrinks to 128 while 32 stays as it
    // is.
    int32 ringSize = Min(kRingSizes[kind], NBuffers / 8);
    // Header and slots share one allocation, which is why FreeAccessStrategy needs a single pfree.
    Size header = MAXALIGN(sizeof(AccessStrategyData));
    auto *strategy = static_cast<AccessStrategy>(palloc0(header + (Size) ringSize * sizeof(Buffer)));
    strategy->strategyKind = kind;
    strategy->ringSize = ringSize;
    strategy->ringSlots = reinterpret_cast<Buffer *>(reinterpret_cast<char *>(strategy) + header);
    return strategy;
}

void FreeAccessStrategy(AccessStrategy strategy)
{
    if (strategy != nullptr)
        pfree(strategy);
}

bool StrategyRejectBuffer(AccessStrategy strategy, BufferDescriptor *buf)
{
    if (strategy->strategyKind != ACCESS_BULKREAD)
        return false;
    // Only a buffer that came from the current ring slot can be rejected. Emptying that slot makes
    // the next pass over it take a buffer from the shared path instead of meeting the same one
    // again.
    if (!strategy->ringHit || strategy->ringSlots[strategy->ringPos] != BufferDescriptorGetBuffer(buf))
        return false;
    strategy->ringSlots[strategy->ringPos] = InvalidBuffer;
    return true;
}
