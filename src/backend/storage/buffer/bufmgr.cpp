/*
 * The buffer manager: finding or loading a page in the shared pool, pins,
 * content locks, the cleanup lock, each buffer's I/O state (one process does
 * a page's I/O while others wait on its ioLock), and writing out a victim
 * or dropping a relation's pages.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "miscadmin.h"
#include "executor/instrument.h"
#include "storage/buf_internals.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/procarray.h"
#include "storage/standby.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"

#include <algorithm>

namespace {

/*
 * The most pages one eviction writes in one call: the dirty victim and the
 * dirty pages of the blocks right after it that its access strategy's ring
 * gives up next.
 */
constexpr int kMaxWriteRun = 16;

/*
 * The shared buffers on which this process holds a claimed I/O, and their
 * kind: one read or write, or the pages of one write of consecutive blocks.
 */
BufferDescriptor *InProgressBufs[kMaxWriteRun];
int NumInProgress = 0;
bool IsForInput = false;
/* The buffer for which this process waits to hold the only pin. */
BufferDescriptor *PinCountWaitBuf = nullptr;

/* Sets flags without the header lock; returns the state they were set in. */
uint64 SetBufFlags(BufferDescriptor *buf, uint16 flags)
{
    return UpdateBufState(buf, [flags](uint64 state) { return state | flags; });
}

void AddVacuumCost(int cost)
{
    if (VacuumCostActive)
        VacuumCostBalance += cost;
}

/*
 * Pins buf for this process; the first pin of the process raises the usage
 * count (only from 0 to 1 under a strategy), in the same compare-and-swap.
 * Returns whether the page is valid. The caller reserved room in the
 * resource owner.
 */
bool PinBuffer(BufferDescriptor *buf, AccessStrategy strategy)
{
    int b = buf->bufIndex;
    bool result = true;

    if (PrivateRefCount[b] == 0) {
        uint64 old = UpdateBufState(buf, [strategy](uint64 state) {
            uint16 usage = BUF_STATE_GET_USAGECOUNT(state);
            state += BUF_REFCOUNT_ONE;
            if (strategy == nullptr ? usage < BM_MAX_USAGE_COUNT : usage == 0)
                state += BUF_USAGECOUNT_ONE;
            return state;
        });
        result = (old & BF_VALID) != 0;
    }
    PrivateRefCount[b]++;
    Assert(PrivateRefCount[b] > 0);
    ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
    return result;
}

/* The caller holds the header lock, which this releases; the usage count is left alone. */
void PinBuffer_Locked(BufferDescriptor *buf)
{
    int b = buf->bufIndex;
    /* Nobody else changes a locked word. */
    uint64 state = ReadBufState(buf);

    if (PrivateRefCount[b] == 0)
        state += BUF_REFCOUNT_ONE;
    UnlockBufHdr(buf, state);
    PrivateRefCount[b]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
}

void UnpinBuffer(BufferDescriptor *buf, bool fixOwner)
{
    int b = buf->bufIndex;

    if (fixOwner)
        ResourceOwnerForgetBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
    Assert(PrivateRefCount[b] > 0);
    if (--PrivateRefCount[b] > 0)
        return;

    uint64 old = UpdateBufState(buf, [](uint64 state) { return state - BUF_REFCOUNT_ONE; });
    Assert(BUF_STATE_GET_REFCOUNT(old) > 0);
    uint64 now = old - BUF_REFCOUNT_ONE;

    /* A cleanup waiter now holds the only pin: wake it, once, under the lock that guards waiterPid. */
    if ((now & BF_PIN_COUNT_WAITER) && BUF_STATE_GET_REFCOUNT(now) == 1) {
        uint64 state = LockBufHdr(buf);
        if ((state & BF_PIN_COUNT_WAITER) && BUF_STATE_GET_REFCOUNT(state) == 1) {
            int waiter = buf->waiterPid;
            UnlockBufHdr(buf, state & ~(uint64) BF_PIN_COUNT_WAITER);
            ProcSendSignal(waiter);
        } else {
            UnlockBufHdr(buf, state);
        }
    }
}

/* Waits until no I/O is in progress on buf; the caller holds a pin. */
void WaitIO(BufferDescriptor *buf)
{
    for (;;) {
        if (!(ReadBufState(buf) & BF_IO_IN_PROGRESS))
            return;
        /* Blocks until the process doing the I/O lets go of it. */
        LWLockAcquire(buf->ioLock, LWM_SHARED);
        LWLockRelease(buf->ioLock);
    }
}

/*
 * Claims the I/O on buf. False when the work is already done (a read found
 * the page valid, a write found it clean); true with ioLock held and
 * BF_IO_IN_PROGRESS set until TerminateBufferIO.
 */
bool StartBufferIO(BufferDescriptor *buf, bool forInput)
{
    uint64 state;

    Assert(NumInProgress == 0);
    for (;;) {
        LWLockAcquire(buf->ioLock, LWM_EXCLUSIVE);
        state = LockBufHdr(buf);
        if (!(state & BF_IO_IN_PROGRESS))
            break;
        UnlockBufHdr(buf, state);
        LWLockRelease(buf->ioLock);
        WaitIO(buf);
    }

    if (forInput ? (state & BF_VALID) != 0 : (state & BF_DIRTY) == 0) {
        UnlockBufHdr(buf, state);
        LWLockRelease(buf->ioLock);
        return false;
    }

    UnlockBufHdr(buf, state | BF_IO_IN_PROGRESS);
    InProgressBufs[NumInProgress++] = buf;
    IsForInput = forInput;
    return true;
}

/*
 * Claims the write of one more page beside the one this process is writing
 * now, without waiting: false when another process does I/O on it or it is
 * clean.
 */
bool StartNextWriteIO(BufferDescriptor *buf)
{
    Assert(NumInProgress > 0 && NumInProgress < kMaxWriteRun && !IsForInput);
    if (!LWLockConditionalAcquire(buf->ioLock, LWM_EXCLUSIVE))
        return false;
    uint64 state = LockBufHdr(buf);
    if ((state & (BF_IO_IN_PROGRESS | BF_DIRTY)) != BF_DIRTY) {
        UnlockBufHdr(buf, state);
        LWLockRelease(buf->ioLock);
        return false;
    }
    UnlockBufHdr(buf, state | BF_IO_IN_PROGRESS);
    InProgressBufs[NumInProgress++] = buf;
    return true;
}

void TerminateBufferIO(BufferDescriptor *buf, bool clearDirty, uint16 setFlags)
{
    int i = NumInProgress - 1;
    while (i >= 0 && InProgressBufs[i] != buf)
        i--;
    Assert(i >= 0);
    if (i >= 0)
        InProgressBufs[i] = InProgressBufs[--NumInProgress];
    uint64 state = LockBufHdr(buf);
    Assert(state & BF_IO_IN_PROGRESS);
    state &= ~(uint64) (BF_IO_IN_PROGRESS | BF_IO_ERROR);
    if (clearDirty && !(state & BF_JUST_DIRTIED))
        state &= ~(uint64) (BF_DIRTY | BF_CHECKPOINT_NEEDED);
    UnlockBufHdr(buf, state | setFlags);
    LWLockRelease(buf->ioLock);
}

void FlushVictimBuffers(BufferDescriptor *buf, AccessStrategy strategy);

/* Pins the buffer found at position under newLock (held in any mode), releases newLock. */
BufferDescriptor *PinFoundBuffer(int32 position, LWLockId newLock, AccessStrategy strategy, bool *foundPtr)
{
    BufferDescriptor *buf = GetBufferDescriptor(position);
    bool valid = PinBuffer(buf, strategy);
    LWLockRelease(newLock);

    *foundPtr = true;
    /* A read that failed or is still running: claim it, or find it finished. */
    if (!valid && StartBufferIO(buf, true))
        *foundPtr = false;
    return buf;
}

/*
 * BufferAlloc's work for a page that is not in the pool: a victim buffer
 * claimed for newTag (or the buffer someone else entered for it meanwhile).
 * Out of line, so that the hit path around it stays short.
 */
__attribute__((noinline)) BufferDescriptor *AllocVictimBuffer(const PageTag &newTag, uint32 newHash,
                                                              LWLockId newLock, char relpersistence,
                                                              AccessStrategy strategy, bool *foundPtr)
{
    int32 position;

    for (;;) {
        bool lockHeld;
        uint64 victimState;
        BufferDescriptor *buf = StrategyGetBuffer(strategy, &victimState, &lockHeld);
        Assert(BUF_STATE_GET_REFCOUNT(victimState) == 0);
        uint16 oldFlags = BUF_STATE_GET_FLAGS(victimState);
        PinBuffer_Locked(buf);
        if (lockHeld)
            LWLockRelease(BufferFreeListLock);

        if (oldFlags & BF_DIRTY) {
            /* Never wait for a content lock here: its holder may wait for us. */
            if (!LWLockConditionalAcquire(buf->contentLock, LWM_SHARED)) {
                UnpinBuffer(buf, true);
                continue;
            }
            if (strategy != nullptr) {
                XLogRecPtr lsn = PageGetLSN((Page) BufferGetBlock(BufferDescriptorGetBuffer(buf)));
                if (XLogNeedsFlush(lsn) && StrategyRejectBuffer(strategy, buf)) {
                    LWLockRelease(buf->contentLock);
                    UnpinBuffer(buf, true);
                    continue;
                }
            }
            FlushVictimBuffers(buf, strategy);
            LWLockRelease(buf->contentLock);
        }

        PageTag oldTag;
        uint32 oldHash = 0;
        LWLockId oldLock = -1;
        if (oldFlags & BF_TAG_VALID) {
            oldTag = buf->pageTag;
            oldHash = BufTableHashCode(&oldTag);
            oldLock = BufMappingPartitionLock(oldHash);
            if (oldLock < newLock) {
                LWLockAcquire(oldLock, LWM_EXCLUSIVE);
                LWLockAcquire(newLock, LWM_EXCLUSIVE);
            } else if (oldLock > newLock) {
                LWLockAcquire(newLock, LWM_EXCLUSIVE);
                LWLockAcquire(oldLock, LWM_EXCLUSIVE);
            } else {
                LWLockAcquire(newLock, LWM_EXCLUSIVE);
            }
        } else {
            LWLockAcquire(newLock, LWM_EXCLUSIVE);
        }
        bool separateOld = oldLock >= 0 && oldLock != newLock;

        position = BufTableInsert(&newTag, newHash, buf->bufIndex);
        if (position >= 0) {
            /* Someone entered the same page meanwhile: use theirs. */
            UnpinBuffer(buf, true);
            if (separateOld)
                LWLockRelease(oldLock);
            return PinFoundBuffer(position, newLock, strategy, foundPtr);
        }

        uint64 state = LockBufHdr(buf);
        if (BUF_STATE_GET_REFCOUNT(state) == 1 && !(state & BF_DIRTY)) {
            buf->pageTag = newTag;
            state &= ~(BUF_USAGECOUNT_MASK | BF_DIRTY | BF_VALID | BF_IO_ERROR | BF_JUST_DIRTIED |
                       BF_CHECKPOINT_NEEDED | BF_PERMANENT);
            state |= BF_TAG_VALID | BUF_USAGECOUNT_ONE;
            if (relpersistence == 'p')
                state |= BF_PERMANENT;
            UnlockBufHdr(buf, state);

            if (oldFlags & BF_TAG_VALID) {
                BufTableDelete(&oldTag, oldHash);
                if (separateOld)
                    LWLockRelease(oldLock);
            }
            LWLockRelease(newLock);
            *foundPtr = !StartBufferIO(buf, true);
            return buf;
        }

        /* Pinned by another process, or dirtied again: give it up and choose again. */
        UnlockBufHdr(buf, state);
        BufTableDelete(&newTag, newHash);
        if (separateOld)
            LWLockRelease(oldLock);
        LWLockRelease(newLock);
        UnpinBuffer(buf, true);
    }
}

/*
 * The shared buffers this process found its recent pages in, by a hash of
 * the page. A page found here skips the mapping table (its hash, partition
 * lock and probe), which a row-by-row change pays several times a row for
 * the same few pages: the old row's page, the page the new versions go to,
 * an index's upper levels. An entry is only a guess: the buffer is pinned
 * first and its tag compared after, which is sound because a tag changes
 * only under the header lock and only on an unpinned buffer (a victim taken
 * for another page, an invalidation), so that once pinned it stays what the
 * compare saw. A guess gone stale costs a pin and an unpin.
 */
constexpr int kRecentBufferBits = 8;
struct RecentBuffer {
    PageTag tag;
    Buffer buffer; /* InvalidBuffer: empty */
};
RecentBuffer recentBuffers[1 << kRecentBufferBits];

} // namespace

uint64 RecentBufferHits = 0;

namespace {

inline RecentBuffer &RecentBufferSlot(const PageTag &tag)
{
    uint32 h = (tag.tagNode.relNode * 0x9E3779B1u) ^ ((tag.tagBlock + uint32(tag.tagFork) * 0x632BE5ABu) * 0x85EBCA77u);
    return recentBuffers[h >> (32 - kRecentBufferBits)];
}

inline bool RecentSlotNames(const RecentBuffer &recent, const PageTag &tag)
{
    return recent.buffer != InvalidBuffer && recent.buffer <= NBuffers && PAGETAGS_EQUAL(recent.tag, tag);
}

/* The buffer of a slot that names tag, pinned and valid, or null (nothing pinned) when it holds another page now. */
inline BufferDescriptor *PinNamedRecentBuffer(const RecentBuffer &recent, const PageTag &tag, AccessStrategy strategy)
{
    BufferDescriptor *buf = GetBufferDescriptor(recent.buffer - 1);
    bool valid = PinBuffer(buf, strategy);
    if (likely(valid && PAGETAGS_EQUAL(buf->pageTag, tag)))
        return buf;
    UnpinBuffer(buf, true);
    return nullptr;
}

/* The buffer remembered for tag, pinned and valid, or null (nothing pinned). */
inline BufferDescriptor *PinRecentBuffer(const RecentBuffer &recent, const PageTag &tag, AccessStrategy strategy)
{
    return RecentSlotNames(recent, tag) ? PinNamedRecentBuffer(recent, tag, strategy) : nullptr;
}

/*
 * The buffer for a block, pinned by this process: found says the page is
 * valid; otherwise this process holds the I/O on it and must fill it.
 */
inline BufferDescriptor *BufferAlloc(SMgrRelation smgr, char relpersistence, ForkNumber forkNum,
                                     BlockNumber blockNum, AccessStrategy strategy, bool *foundPtr)
{
    PageTag newTag;
    INIT_PAGETAG(newTag, smgr->smgrNode.node, forkNum, blockNum);
    RecentBuffer &recent = RecentBufferSlot(newTag);
    if (BufferDescriptor *buf = PinRecentBuffer(recent, newTag, strategy); buf != nullptr) {
        RecentBufferHits++;
        *foundPtr = true;
        return buf;
    }

    uint32 newHash = BufTableHashCode(&newTag);
    LWLockId newLock = BufMappingPartitionLock(newHash);
    BufferDescriptor *buf;
    LWLockAcquire(newLock, LWM_SHARED);
    int32 position = BufTableLookup(&newTag, newHash);
    if (likely(position >= 0)) {
        buf = PinFoundBuffer(position, newLock, strategy, foundPtr);
    } else {
        LWLockRelease(newLock);
        buf = AllocVictimBuffer(newTag, newHash, newLock, relpersistence, strategy, foundPtr);
    }
    recent.tag = newTag;
    recent.buffer = BufferDescriptorGetBuffer(buf);
    return buf;
}

/*
 * ReadBuffer_common's work when the page must be filled: the buffer (bufHdr,
 * pinned) was not found valid, or the block is new. Out of line, so that the
 * hit path stays short.
 */
__attribute__((noinline)) Buffer FillBuffer(SMgrRelation smgr, ForkNumber forkNum, BlockNumber blockNum,
                                            ReadBufferMode mode, BufferDescriptor *bufHdr, bool found, bool isExtend,
                                            bool isLocal, const char *routine = __builtin_FUNCTION())
{
    Buffer buffer = BufferDescriptorGetBuffer(bufHdr);
    Block bufBlock = BufferGetBlock(buffer);

    if (found) {
        /* A valid buffer for the block just past the end: only a zero page may be there. */
        if (!PageIsNew((Page) bufBlock))
            ereport_as(routine, ERROR,
                       (errmsg("unexpected data beyond EOF in block %u of relation %s", blockNum,
                               relpathbackend(smgr->smgrNode.node, smgr->smgrNode.backend, forkNum)),
                        errhint("This has been seen to occur with buggy kernels; consider updating your "
                                "system.")));
        if (isLocal) {
            bufHdr->state &= ~(uint64) BF_VALID;
        } else {
            do {
                uint64 state = LockBufHdr(bufHdr);
                UnlockBufHdr(bufHdr, state & ~(uint64) BF_VALID);
            } while (!StartBufferIO(bufHdr, true));
        }
    }

    if (isExtend) {
        memset(bufBlock, 0, BLCKSZ);
        smgrextend(smgr, forkNum, blockNum, (char *) bufBlock, false);
    } else if (mode == READ_ZERO) {
        memset(bufBlock, 0, BLCKSZ);
    } else {
        InstrTime io_start{0, 0};
        if (track_io_timing)
            InstrTimeSetCurrent(&io_start);
        smgrread(smgr, forkNum, blockNum, (char *) bufBlock);
        if (track_io_timing) {
            InstrTime io_end;
            InstrTimeSetCurrent(&io_end);
            InstrTimeAccumDiff(&qxBufferUsage.blk_read_time, io_end, io_start);
        }
        if (!PageHeaderIsValid((PageHeader) bufBlock)) {
            char *path = relpathbackend(smgr->smgrNode.node, smgr->smgrNode.backend, forkNum);
            if (mode == READ_ZERO_ON_ERROR || zero_damaged_pages) {
                ereport(WARNING, (errcode(ERRCODE_DATA_CORRUPTED),
                                  errmsg("invalid page header in block %u of relation %s; zeroing out page", blockNum,
                                         path)));
                memset(bufBlock, 0, BLCKSZ);
            } else {
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_DATA_CORRUPTED),
                            errmsg("invalid page header in block %u of relation %s", blockNum, path)));
            }
            pfree(path);
        }
    }

    if (isLocal)
        bufHdr->state |= BF_VALID;
    else
        TerminateBufferIO(bufHdr, false, BF_VALID);

    VacuumPageMiss++;
    AddVacuumCost(VacuumCostPageMiss);
    return buffer;
}

inline void CountBufferHit(bool isLocal)
{
    if (isLocal)
        qxBufferUsage.local_blks_hit++;
    else
        qxBufferUsage.shared_blks_hit++;
    VacuumPageHit++;
    AddVacuumCost(VacuumCostPageHit);
}

/*
 * The shared buffer remembered for an existing block, pinned, or null when
 * the slot names another page (nothing pinned then): ReadBufferExtended's
 * hit path, which spares the general path's frames for the pages a
 * row-by-row change reads again and again.
 */
inline BufferDescriptor *PinRecentSharedBuffer(SMgrRelation smgr, ForkNumber forkNum, BlockNumber blockNum,
                                               AccessStrategy strategy)
{
    PageTag tag;
    INIT_PAGETAG(tag, smgr->smgrNode.node, forkNum, blockNum);
    const RecentBuffer &recent = RecentBufferSlot(tag);
    /* A page not remembered (a scan's next page) costs only this look before the general path. */
    if (!RecentSlotNames(recent, tag))
        return nullptr;
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    BufferDescriptor *buf = PinNamedRecentBuffer(recent, tag, strategy);
    if (buf != nullptr)
        RecentBufferHits++;
    return buf;
}

Buffer ReadBuffer_common(SMgrRelation smgr, char relpersistence, ForkNumber forkNum, BlockNumber blockNum,
                         ReadBufferMode mode, AccessStrategy strategy, bool *hit)
{
    BufferDescriptor *bufHdr;
    bool found;
    bool isLocal = SmgrIsTemp(smgr);

    *hit = false;
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

    bool isExtend = blockNum == P_NEW;
    if (isExtend)
        blockNum = smgrnblocks(smgr, forkNum);

    if (isLocal)
        bufHdr = LocalBufferAlloc(smgr, forkNum, blockNum, &found);
    else
        bufHdr = BufferAlloc(smgr, relpersistence, forkNum, blockNum, strategy, &found);

    if (likely(found && !isExtend)) {
        *hit = true;
        CountBufferHit(isLocal);
        return BufferDescriptorGetBuffer(bufHdr);
    }
    if (isLocal)
        qxBufferUsage.local_blks_read++;
    else
        qxBufferUsage.shared_blks_read++;
    return FillBuffer(smgr, forkNum, blockNum, mode, bufHdr, found, isExtend, isLocal);
}

/* In line: every release and every change of a pinned page asks for it. */
inline BufferDescriptor *PinnedSharedDescriptor(Buffer buffer)
{
    Assert(BufferIsValid(buffer) && !BufferIsLocal(buffer));
    Assert(PrivateRefCount[buffer - 1] > 0);
    return GetBufferDescriptor(buffer - 1);
}

inline BufferDescriptor *DescriptorOf(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return &LocalBufferDescriptors[-buffer - 1];
    return GetBufferDescriptor(buffer - 1);
}

__attribute__((noinline, cold)) void BadBufferId(Buffer buffer, const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "bad buffer ID: %d", buffer);
}

/* On every pin, unpin, lock and tag read: the test in line, the error out of it. */
inline void CheckBufferId(Buffer buffer, const char *routine = __builtin_FUNCTION())
{
    if (unlikely(!BufferIsValid(buffer)))
        BadBufferId(buffer, routine);
}

void AtProcExit_Buffers(int, Datum)
{
    AbortBufferIO();
    UnlockBuffers();
    AtProcExit_LocalBuffers();
}

} // namespace

uint64 LockBufHdrSlow(BufferDescriptor *buf)
{
    SpinDelayStatus delay = init_spin_delay(&buf->state, __FILE__, __LINE__);

    for (;;) {
        /* Wait with plain reads; only a free-looking word is worth another locked instruction. */
        while (qx_atomic_read_u64(&buf->state) & BM_LOCKED)
            perform_spin_delay(&delay);
        uint64 old = qx_atomic_fetch_or_u64(&buf->state, BM_LOCKED);
        if (!(old & BM_LOCKED)) {
            finish_spin_delay(&delay);
            return old | BM_LOCKED;
        }
    }
}

uint64 WaitBufHdrUnlocked(BufferDescriptor *buf)
{
    SpinDelayStatus delay = init_spin_delay(&buf->state, __FILE__, __LINE__);
    uint64 state;

    while ((state = qx_atomic_read_u64(&buf->state)) & BM_LOCKED)
        perform_spin_delay(&delay);
    finish_spin_delay(&delay);
    return state;
}

Buffer ReadBuffer(Relation reln, BlockNumber blockNum)
{
    return ReadBufferExtended(reln, MAIN_FORKNUM, blockNum, READ_NORMAL, nullptr);
}

Buffer ReadBufferExtended(Relation reln, ForkNumber forkNum, BlockNumber blockNum, ReadBufferMode mode,
                          AccessStrategy strategy)
{
    bool hit;

    SMgrRelation smgr = RelationOpenSmgr(reln);
    if (reln->rd_rel->relpersistence == 't' && reln->rd_backend != MyBackendId)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot access temporary tables of other sessions")));
    qxstat_count_buffer_read(reln);
    if (likely(blockNum != P_NEW && !SmgrIsTemp(smgr))) {
        if (BufferDescriptor *bufHdr = PinRecentSharedBuffer(smgr, forkNum, blockNum, strategy); bufHdr != nullptr) {
            CountBufferHit(false);
            qxstat_count_buffer_hit(reln);
            return BufferDescriptorGetBuffer(bufHdr);
        }
    }
    Buffer buf = ReadBuffer_common(smgr, reln->rd_rel->relpersistence, forkNum, blockNum, mode, strategy, &hit);
    if (hit)
        qxstat_count_buffer_hit(reln);
    return buf;
}

Buffer ReadBufferWithoutRelcache(RelFileNode rnode, ForkNumber forkNum, BlockNumber blockNum, ReadBufferMode mode,
                                 AccessStrategy strategy)
{
    bool hit;

    SMgrRelation smgr = smgropen(rnode, -1);
    return ReadBuffer_common(smgr, 'p', forkNum, blockNum, mode, strategy, &hit);
}

Buffer ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber blockNum)
{
    if (BufferIsValid(buffer)) {
        /* The pin keeps the tag from changing; no lock needed. */
        const PageTag &tag = DescriptorOf(buffer)->pageTag;
        if (tag.tagBlock == blockNum && RelFileNodeEquals(tag.tagNode, relation->rd_node) &&
            tag.tagFork == MAIN_FORKNUM)
            return buffer;
        if (BufferIsLocal(buffer)) {
            Assert(LocalRefCount[-buffer - 1] > 0);
            ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
            LocalRefCount[-buffer - 1]--;
        } else {
            UnpinBuffer(PinnedSharedDescriptor(buffer), true);
        }
    }
    return ReadBuffer(relation, blockNum);
}

void PrefetchBuffer(Relation, ForkNumber, BlockNumber) {}

/*
 * Appends empty pages to one of the relation's map forks (free space,
 * visibility) until it has nblocks of them, creating the fork first.
 * cachedBlocks names the storage handle's cached length of that fork, which
 * is set to the new length. Not logged: a map page is only a hint.
 */
void ExtendMapFork(Relation rel, ForkNumber forkNum, BlockNumber SMgrRelationData::*cachedBlocks, BlockNumber nblocks)
{
    alignas(8) char pg[BLCKSZ];
    memset(pg, 0, BLCKSZ);
    PageInit(pg, BLCKSZ, 0);

    /* The same lock as heap extension; the fork's real length is read under it. */
    LockRelationForExtension(rel, ExclusiveLock);

    SMgrRelation smgr = RelationOpenSmgr(rel);
    BlockNumber cached = smgr->*cachedBlocks;
    if ((cached == 0 || cached == InvalidBlockNumber) && !smgrexists(smgr, forkNum))
        smgrcreate(smgr, forkNum, false);

    BlockNumber nblocks_now = smgrnblocks(smgr, forkNum);
    while (nblocks_now < nblocks) {
        smgrextend(smgr, forkNum, nblocks_now, pg, false);
        nblocks_now++;
    }
    /* Other backends drop their cached sizes of the visibility map. */
    if (forkNum == VISIBILITYMAP_FORKNUM)
        CacheInvalidateSmgr(smgr->smgrNode.node, smgr->smgrNode.backend);
    smgr->*cachedBlocks = nblocks_now;

    UnlockRelationForExtension(rel, ExclusiveLock);
}

/*
 * The pinned map-fork page blkno. A damaged page only loses hints: it reads
 * as zeros, and an all-zero page is returned initialised.
 */
Buffer ReadMapPage(Relation rel, ForkNumber forkNum, BlockNumber blkno)
{
    Buffer buf = ReadBufferExtended(rel, forkNum, blkno, READ_ZERO_ON_ERROR, nullptr);
    if (PageIsNew(BufferGetPage(buf))) {
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        if (PageIsNew(BufferGetPage(buf)))
            PageInit(BufferGetPage(buf), BLCKSZ, 0);
        LockBuffer(buf, CONTENT_UNLOCK);
    }
    return buf;
}

BlockNumber RelationGetNumberOfBlocksInFork(Relation relation, ForkNumber forkNum)
{
    return smgrnblocks(RelationOpenSmgr(relation), forkNum);
}

void ReleaseBuffer(Buffer buffer)
{
    CheckBufferId(buffer);

    ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
    if (BufferIsLocal(buffer)) {
        Assert(LocalRefCount[-buffer - 1] > 0);
        LocalRefCount[-buffer - 1]--;
        return;
    }
    BufferDescriptor *bufHdr = PinnedSharedDescriptor(buffer);
    if (PrivateRefCount[buffer - 1] > 1)
        PrivateRefCount[buffer - 1]--;
    else
        UnpinBuffer(bufHdr, false);
}

void UnlockReleaseBuffer(Buffer buffer)
{
    LockBuffer(buffer, CONTENT_UNLOCK);
    ReleaseBuffer(buffer);
}

void IncrBufferRefCount(Buffer buffer)
{
    CheckBufferId(buffer);
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    ResourceOwnerRememberBuffer(CurrentResourceOwner, buffer);
    if (BufferIsLocal(buffer)) {
        Assert(LocalRefCount[-buffer - 1] > 0);
        LocalRefCount[-buffer - 1]++;
    } else {
        Assert(PrivateRefCount[buffer - 1] > 0);
        PrivateRefCount[buffer - 1]++;
    }
}

BlockNumber BufferGetBlockNumber(Buffer buffer)
{
    CheckBufferId(buffer);
    return DescriptorOf(buffer)->pageTag.tagBlock;
}

void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkNumber *forknum, BlockNumber *blknum)
{
    CheckBufferId(buffer);
    const BufferDescriptor *bufHdr = DescriptorOf(buffer);
    *rnode = bufHdr->pageTag.tagNode;
    *forknum = (ForkNumber) bufHdr->pageTag.tagFork;
    *blknum = bufHdr->pageTag.tagBlock;
}

bool BufferIsPermanent(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer))
        return false;
    return (ReadBufState(DescriptorOf(buffer)) & BF_PERMANENT) != 0;
}

void MarkBufferDirty(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer)) {
        MarkLocalBufferDirty(buffer);
        return;
    }
    BufferDescriptor *bufHdr = PinnedSharedDescriptor(buffer);
    Assert(LWLockHeldByMe(bufHdr->contentLock));

    /*
     * A plain read first: a write clears these flags only while holding the
     * content lock, which our exclusive hold keeps out, so both set means
     * there is nothing to change (the usual case for every row after a
     * page's first).
     */
    constexpr uint16 both = BF_DIRTY | BF_JUST_DIRTIED;
    if ((ReadBufState(bufHdr) & both) == both)
        return;
    if (!(SetBufFlags(bufHdr, both) & BF_DIRTY)) {
        VacuumPageDirty++;
        qxBufferUsage.shared_blks_dirtied++;
        AddVacuumCost(VacuumCostPageDirty);
    }
}

void SetBufferCommitInfoNeedsSave(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer)) {
        MarkLocalBufferDirty(buffer);
        return;
    }
    BufferDescriptor *bufHdr = PinnedSharedDescriptor(buffer);

    /* A plain read first: the usual case changes nothing and need not own the cache line. */
    constexpr uint16 both = BF_DIRTY | BF_JUST_DIRTIED;
    if ((ReadBufState(bufHdr) & both) == both)
        return;
    if (!(SetBufFlags(bufHdr, both) & BF_DIRTY)) {
        VacuumPageDirty++;
        AddVacuumCost(VacuumCostPageDirty);
    }
}

void LockBuffer(Buffer buffer, int mode)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer))
        return;
    BufferDescriptor *buf = GetBufferDescriptor(buffer - 1);
    if (mode == CONTENT_UNLOCK)
        LWLockRelease(buf->contentLock);
    else if (mode == CONTENT_SHARE)
        LWLockAcquire(buf->contentLock, LWM_SHARED);
    else if (mode == CONTENT_EXCLUSIVE)
        LWLockAcquire(buf->contentLock, LWM_EXCLUSIVE);
    else
        elog(ERROR, "unrecognized buffer lock mode: %d", mode);
}

bool ConditionalLockBuffer(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer))
        return true;
    return LWLockConditionalAcquire(GetBufferDescriptor(buffer - 1)->contentLock, LWM_EXCLUSIVE);
}

void LockBufferForCleanup(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer)) {
        if (LocalRefCount[-buffer - 1] != 1)
            elog(ERROR, "incorrect local pin count: %d", LocalRefCount[-buffer - 1]);
        return;
    }
    if (PrivateRefCount[buffer - 1] != 1)
        elog(ERROR, "incorrect local pin count: %d", PrivateRefCount[buffer - 1]);

    BufferDescriptor *bufHdr = GetBufferDescriptor(buffer - 1);
    for (;;) {
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        uint64 state = LockBufHdr(bufHdr);
        Assert(BUF_STATE_GET_REFCOUNT(state) > 0);
        if (BUF_STATE_GET_REFCOUNT(state) == 1) {
            UnlockBufHdr(bufHdr, state);
            return;
        }
        if (state & BF_PIN_COUNT_WAITER) {
            UnlockBufHdr(bufHdr, state);
            LockBuffer(buffer, CONTENT_UNLOCK);
            elog(ERROR, "multiple backends attempting to wait for pincount 1");
        }
        bufHdr->waiterPid = MyProcPid;
        PinCountWaitBuf = bufHdr;
        UnlockBufHdr(bufHdr, state | BF_PIN_COUNT_WAITER);
        LockBuffer(buffer, CONTENT_UNLOCK);

        /* In hot standby the startup process resolves the conflict with the pin holders instead of sleeping. */
        if (InHotStandby()) {
            SetStartupBufferPinWaitBufId(buffer - 1);
            ResolveRecoveryConflictWithBufferPin();
            SetStartupBufferPinWaitBufId(-1);
        } else {
            ProcWaitForSignal();
        }
        /* A wake-up other than the last unpin (the conflict timer, say) leaves our flag set: the next round sets it anew. */
        UnlockBuffers();
    }
}

bool ConditionalLockBufferForCleanup(Buffer buffer)
{
    CheckBufferId(buffer);
    if (BufferIsLocal(buffer))
        return LocalRefCount[-buffer - 1] == 1;
    if (PrivateRefCount[buffer - 1] != 1)
        return false;
    if (!ConditionalLockBuffer(buffer))
        return false;

    /* With the exclusive content lock and our pin, only other pins can change the count; one read decides. */
    uint32 pins = BUF_STATE_GET_REFCOUNT(ReadBufState(GetBufferDescriptor(buffer - 1)));
    Assert(pins > 0);
    if (pins == 1)
        return true;
    LockBuffer(buffer, CONTENT_UNLOCK);
    return false;
}

bool HoldingBufferPinThatDelaysRecovery()
{
    int bufid = GetStartupBufferPinWaitBufId();
    if (bufid < 0)
        return false;
    return PrivateRefCount[bufid] > 0;
}

void ForgetRecentBuffers()
{
    for (RecentBuffer &recent : recentBuffers)
        recent.buffer = InvalidBuffer;
}

void InitBufferPoolBackend()
{
    on_shmem_exit(AtProcExit_Buffers, 0);
}

void UnlockBuffers()
{
    BufferDescriptor *buf = PinCountWaitBuf;
    if (buf == nullptr)
        return;
    uint64 state = LockBufHdr(buf);
    if ((state & BF_PIN_COUNT_WAITER) && buf->waiterPid == MyProcPid)
        state &= ~(uint64) BF_PIN_COUNT_WAITER;
    UnlockBufHdr(buf, state);
    PinCountWaitBuf = nullptr;
}

namespace {

void AbortOneBufferIO(BufferDescriptor *buf)
{
    /* Error recovery released every lightweight lock; take the I/O lock back to end the I/O. */
    LWLockAcquire(buf->ioLock, LWM_EXCLUSIVE);
    uint64 state = LockBufHdr(buf);
    Assert(state & BF_IO_IN_PROGRESS);
    bool repeatedWriteFailure = !IsForInput && (state & BF_IO_ERROR) != 0;
    PageTag tag = buf->pageTag;
    UnlockBufHdr(buf, state);
    if (repeatedWriteFailure) {
        char *path = relpathperm(tag.tagNode, (ForkNumber) tag.tagFork);
        ereport(WARNING, (errcode(ERRCODE_IO_ERROR), errmsg("could not write block %u of %s", tag.tagBlock, path),
                          errdetail("Multiple failures --- write error might be permanent.")));
        pfree(path);
    }
    TerminateBufferIO(buf, false, BF_IO_ERROR);
}

} // namespace

void AbortBufferIO()
{
    while (NumInProgress > 0)
        AbortOneBufferIO(InProgressBufs[NumInProgress - 1]);
}

void AtEOXact_Buffers(bool) {}

void BufmgrCommit() {}

void PrintBufferLeakWarning(Buffer buffer)
{
    BufferDescriptor *buf = DescriptorOf(buffer);
    int32 loccount;
    int backend;
    if (BufferIsLocal(buffer)) {
        loccount = LocalRefCount[-buffer - 1];
        backend = MyBackendId;
    } else {
        loccount = PrivateRefCount[buffer - 1];
        backend = -1;
    }
    uint64 state = BufferIsLocal(buffer) ? buf->state : ReadBufState(buf);
    char *path = relpathbackend(buf->pageTag.tagNode, backend, (ForkNumber) buf->pageTag.tagFork);
    ereport(WARNING, (errmsg("buffer refcount leak: [%03d] (rel=%s, blockNum=%u, flags=0x%x, refcount=%u %d)", buffer,
                             path, buf->pageTag.tagBlock, (unsigned) BUF_STATE_GET_FLAGS(state),
                             BUF_STATE_GET_REFCOUNT(state), loccount)));
    pfree(path);
}

namespace {

void AddWriteErrorContext(const void *arg, int backend)
{
    const auto *buf = static_cast<const BufferDescriptor *>(arg);
    if (buf == nullptr)
        return;
    char *path = relpathbackend(buf->pageTag.tagNode, backend, (ForkNumber) buf->pageTag.tagFork);
    errcontext("writing block %u of relation %s", buf->pageTag.tagBlock, path);
    pfree(path);
}

} // namespace

void shared_buffer_write_error_callback(void *arg)
{
    AddWriteErrorContext(arg, -1);
}

void local_buffer_write_error_callback(void *arg)
{
    AddWriteErrorContext(arg, MyBackendId);
}

namespace {

/* Adds the time since io_start to the statement's and the statistics' write time. */
void count_write_time(const InstrTime &io_start)
{
    InstrTime io_end;
    InstrTimeSetCurrent(&io_end);
    InstrTimeAccumDiff(&qxBufferUsage.blk_write_time, io_end, io_start);
    qxStatBlockWriteTime += (io_end.tv_sec - io_start.tv_sec) * 1000000 + (io_end.tv_usec - io_start.tv_usec);
}

} // namespace

void FlushBuffer(BufferDescriptor *buf, SMgrRelation reln)
{
    if (!StartBufferIO(buf, false))
        return;

    ErrorContextScope errcallback(shared_buffer_write_error_callback, buf);

    if (reln == nullptr) {
        reln = smgropen(buf->pageTag.tagNode, -1);
        smgrsettransient(reln);
    }

    Block block = BufferGetBlock(BufferDescriptorGetBuffer(buf));
    /* WAL before data: the log reaches disk up to this page's last change first. */
    XLogFlush(PageGetLSN((Page) block));

    /* From here a change by a share-lock holder (a hint) sets the flag again and keeps the page dirty. */
    UpdateBufState(buf, [](uint64 state) { return state & ~(uint64) BF_JUST_DIRTIED; });

    InstrTime io_start{0, 0};
    if (track_io_timing)
        InstrTimeSetCurrent(&io_start);
    smgrwrite(reln, (ForkNumber) buf->pageTag.tagFork, buf->pageTag.tagBlock, (char *) block, false);
    if (track_io_timing)
        count_write_time(io_start);
    qxBufferUsage.shared_blks_written++;

    TerminateBufferIO(buf, true, 0);
    errcallback.pop();
}

WritebackContext BackendWritebackContext;
WritebackContext BgWriterWritebackContext;

namespace {

/*
 * The page of the block offset blocks after first's (the victim's, in the
 * ring's current slot), claimed for writing (pinned, content lock shared,
 * its I/O held), when it is as good as a victim itself: the buffer the ring
 * gives up offset evictions from now, valid, dirty, unpinned and no more
 * used than the ring takes, with its WAL already flushed, so that writing it
 * now costs no log flush. Null (nothing held) otherwise, and at the end of
 * first's segment file. Never waits for a lock.
 */
BufferDescriptor *ClaimFollowingPage(const PageTag &first, BlockNumber offset, AccessStrategy strategy)
{
    PageTag tag = first;
    tag.tagBlock = first.tagBlock + offset;
    if (tag.tagBlock == InvalidBlockNumber || tag.tagBlock % (BlockNumber) RELSEG_SIZE == 0 ||
        offset >= (BlockNumber) strategy->ringSize)
        return nullptr;
    int32 slot = strategy->ringPos + (int32) offset;
    if (slot >= strategy->ringSize)
        slot -= strategy->ringSize;
    Buffer next = strategy->ringSlots[slot];
    if (next == InvalidBuffer)
        return nullptr;

    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    /* A tag changes only under the header lock, and not once pinned. */
    BufferDescriptor *buf = GetBufferDescriptor(next - 1);
    uint64 state = LockBufHdr(buf);
    constexpr uint64 wanted = BF_VALID | BF_DIRTY;
    if (!PAGETAGS_EQUAL(buf->pageTag, tag) || (state & (wanted | BF_IO_IN_PROGRESS)) != wanted ||
        BUF_STATE_GET_REFCOUNT(state) != 0 || BUF_STATE_GET_USAGECOUNT(state) > 1) {
        UnlockBufHdr(buf, state);
        return nullptr;
    }
    /* No usage for this pin: the page stays as ready to be given up as it was. */
    PinBuffer_Locked(buf);

    if (!LWLockConditionalAcquire(buf->contentLock, LWM_SHARED)) {
        UnpinBuffer(buf, true);
        return nullptr;
    }
    if (XLogNeedsFlush(PageGetLSN((Page) BufferGetBlock(BufferDescriptorGetBuffer(buf)))) ||
        !StartNextWriteIO(buf)) {
        LWLockRelease(buf->contentLock);
        UnpinBuffer(buf, true);
        return nullptr;
    }
    UpdateBufState(buf, [](uint64 s) { return s & ~(uint64) BF_JUST_DIRTIED; });
    return buf;
}

/*
 * Writes the dirty victim buf (pinned, content lock shared) to free its
 * buffer, as FlushBuffer. A victim of a strategy's ring goes together with
 * the following blocks' pages that ClaimFollowingPage gives, in one call;
 * those stay in the ring, clean, so that their own eviction writes nothing.
 * A write cut short finishes page by page, each page named in its own
 * report. Every page written is scheduled for writeback.
 */
void FlushVictimBuffers(BufferDescriptor *buf, AccessStrategy strategy)
{
    const PageTag first = buf->pageTag;
    if (strategy == nullptr) {
        FlushBuffer(buf, nullptr);
        /* Still pinned: the tag is the page just written. */
        ScheduleBufferTagForWriteback(&BackendWritebackContext, first);
        return;
    }
    int n = 0;
    if (StartBufferIO(buf, false)) {
        ErrorContextScope errcallback(shared_buffer_write_error_callback, buf);
        SMgrRelation reln = smgropen(first.tagNode, -1);
        smgrsettransient(reln);

        BufferDescriptor *run[kMaxWriteRun];
        char *pages[kMaxWriteRun];
        run[0] = buf;
        pages[0] = (char *) BufferGetBlock(BufferDescriptorGetBuffer(buf));
        /* WAL before data; the pages that join the run need no more of it than this. */
        XLogFlush(PageGetLSN((Page) pages[0]));
        UpdateBufState(buf, [](uint64 state) { return state & ~(uint64) BF_JUST_DIRTIED; });
        for (n = 1; n < kMaxWriteRun; n++) {
            run[n] = ClaimFollowingPage(first, (BlockNumber) n, strategy);
            if (run[n] == nullptr)
                break;
            pages[n] = (char *) BufferGetBlock(BufferDescriptorGetBuffer(run[n]));
        }

        InstrTime io_start{0, 0};
        if (track_io_timing)
            InstrTimeSetCurrent(&io_start);
        ForkNumber fork = (ForkNumber) first.tagFork;
        int done = n > 1 ? smgrwritev(reln, fork, first.tagBlock, pages, n, false) : 0;
        for (int i = done; i < n; i++) {
            errcallback.set_arg(run[i]);
            smgrwrite(reln, fork, first.tagBlock + (BlockNumber) i, pages[i], false);
        }
        if (track_io_timing)
            count_write_time(io_start);
        qxBufferUsage.shared_blks_written += n;

        for (int i = 0; i < n; i++)
            TerminateBufferIO(run[i], true, 0);
        errcallback.pop();
        for (int i = 1; i < n; i++) {
            LWLockRelease(run[i]->contentLock);
            UnpinBuffer(run[i], true);
        }
    }
    /* As after a single write, also when someone else wrote the victim first. */
    PageTag tag = first;
    for (int i = 0; i < std::max(n, 1); i++) {
        tag.tagBlock = first.tagBlock + (BlockNumber) i;
        ScheduleBufferTagForWriteback(&BackendWritebackContext, tag);
    }
}

} // namespace

namespace {

bool PageTagPrecedes(const PageTag &a, const PageTag &b)
{
    if (a.tagNode.spcNode != b.tagNode.spcNode)
        return a.tagNode.spcNode < b.tagNode.spcNode;
    if (a.tagNode.dbNode != b.tagNode.dbNode)
        return a.tagNode.dbNode < b.tagNode.dbNode;
    if (a.tagNode.relNode != b.tagNode.relNode)
        return a.tagNode.relNode < b.tagNode.relNode;
    if (a.tagFork != b.tagFork)
        return a.tagFork < b.tagFork;
    return a.tagBlock < b.tagBlock;
}

bool SameFork(const PageTag &a, const PageTag &b)
{
    return RelFileNodeEquals(a.tagNode, b.tagNode) && a.tagFork == b.tagFork;
}

} // namespace

void ScheduleBufferTagForWriteback(WritebackContext *context, const PageTag &tag)
{
    context->pending[context->nrPending++] = tag;
    if (context->nrPending >= WRITEBACK_BATCH_PAGES)
        IssuePendingWritebacks(context);
}

void IssuePendingWritebacks(WritebackContext *context)
{
    PageTag *pending = context->pending;
    int n = context->nrPending;
    /* Emptied first: an error below must not leave the batch to be issued again. */
    context->nrPending = 0;
    std::sort(pending, pending + n, PageTagPrecedes);
    for (int i = 0; i < n;) {
        const PageTag &first = pending[i];
        BlockNumber nblocks = 1;
        /* A page written twice is one block of the range. */
        for (i++; i < n && SameFork(pending[i], first) && pending[i].tagBlock <= first.tagBlock + nblocks; i++)
            nblocks = pending[i].tagBlock - first.tagBlock + 1;
        /* Opened as for the write itself (FlushBuffer). */
        SMgrRelation reln = smgropen(first.tagNode, -1);
        smgrsettransient(reln);
        smgrwriteback(reln, (ForkNumber) first.tagFork, first.tagBlock, nblocks);
    }
}

int32 SyncOneBuffer(int32 position, bool skipRecentlyUsed, WritebackContext *wbContext)
{
    BufferDescriptor *buf = GetBufferDescriptor(position);
    int32 result = 0;

    uint64 state = LockBufHdr(buf);
    if (BUF_STATE_GET_REFCOUNT(state) == 0 && BUF_STATE_GET_USAGECOUNT(state) == 0) {
        result |= BUF_REUSABLE;
    } else if (skipRecentlyUsed) {
        UnlockBufHdr(buf, state);
        return result;
    }
    if ((state & (BF_VALID | BF_DIRTY)) != (BF_VALID | BF_DIRTY)) {
        UnlockBufHdr(buf, state);
        return result;
    }

    PinBuffer_Locked(buf);
    LWLockAcquire(buf->contentLock, LWM_SHARED);
    FlushBuffer(buf, nullptr);
    LWLockRelease(buf->contentLock);
    if (wbContext != nullptr)
        ScheduleBufferTagForWriteback(wbContext, buf->pageTag);
    UnpinBuffer(buf, true);
    return result | BUF_WRITTEN;
}

void BufferSync(int flags)
{
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

    /* An ordinary checkpoint leaves unlogged pages alone; a shutdown checkpoint writes them too. */
    uint16 mask = BF_DIRTY;
    if (!(flags & CKPT_SHUTDOWN))
        mask |= BF_PERMANENT;

    /* Only the pages dirty now are this checkpoint's duty; later ones go to the next. */
    int toWrite = 0;
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *buf = GetBufferDescriptor(i);
        uint64 state = LockBufHdr(buf);
        if ((state & mask) == mask) {
            state |= BF_CHECKPOINT_NEEDED;
            toWrite++;
        }
        UnlockBufHdr(buf, state);
    }
    if (toWrite == 0)
        return;

    /* In clock order from the hand, so the pages about to be reused go first. */
    int32 position = StrategySyncStart(nullptr, nullptr);
    int written = 0;
    WritebackContext wbContext;
    for (int left = NBuffers; left > 0; left--) {
        BufferDescriptor *buf = GetBufferDescriptor(position);
        /* An unlocked peek; SyncOneBuffer looks again under the lock. */
        if (ReadBufState(buf) & BF_CHECKPOINT_NEEDED) {
            if (SyncOneBuffer(position, false, &wbContext) & BUF_WRITTEN) {
                BgWriterStats.bufWrittenCheckpoints++;
                if (++written >= toWrite)
                    break;
                CheckpointWriteDelay(flags, (double) written / (double) toWrite);
            }
        }
        if (++position >= NBuffers)
            position = 0;
    }
    IssuePendingWritebacks(&wbContext);
    CheckpointStats.ckpt_bufs_written += written;
}

void CheckPointBuffers(int flags)
{
    CheckpointStats.ckpt_write_t = GetCurrentTimestamp();
    BufferSync(flags);
    CheckpointStats.ckpt_sync_t = GetCurrentTimestamp();
    smgrsync();
    CheckpointStats.ckpt_sync_end_t = GetCurrentTimestamp();
}

LruScanState BgWriterScan;

bool BgBufferSync()
{
    LruScanState &st = BgWriterScan;
    uint32 passes;
    uint32 recentAlloc;
    int32 hand = StrategySyncStart(&passes, &recentAlloc);
    BgWriterStats.bufAlloc += recentAlloc;

    if (bgwriter_lru_maxpages <= 0) {
        st.stateValid = false;
        return true;
    }

    int64 strategyDelta;
    int bufsToLap;
    if (st.stateValid) {
        strategyDelta = (int64) hand - st.prevHand + (int64) (passes - st.prevPasses) * NBuffers;
        if ((int32) (st.nextPasses - passes) > 0) {
            /* A whole lap ahead of the hand. */
            bufsToLap = hand - st.nextToClean;
        } else if (st.nextPasses == passes && st.nextToClean >= hand) {
            bufsToLap = NBuffers - (st.nextToClean - hand);
        } else {
            /* Fallen behind the hand: start again from it. */
            st.nextToClean = hand;
            st.nextPasses = passes;
            bufsToLap = NBuffers;
        }
    } else {
        strategyDelta = 0;
        st.nextToClean = hand;
        st.nextPasses = passes;
        bufsToLap = NBuffers;
    }
    st.prevHand = hand;
    st.prevPasses = passes;
    st.stateValid = true;

    constexpr float kSmoothingSamples = 16;
    if (strategyDelta > 0 && recentAlloc > 0) {
        float scansPerAlloc = (float) strategyDelta / (float) recentAlloc;
        st.smoothedDensity += (scansPerAlloc - st.smoothedDensity) / kSmoothingSamples;
    }

    int bufsAhead = NBuffers - bufsToLap;
    int reusableEst = (int) ((float) bufsAhead / st.smoothedDensity);

    /* Follow a rise in demand at once, a fall slowly. */
    if (st.smoothedAlloc <= (float) recentAlloc)
        st.smoothedAlloc = (float) recentAlloc;
    else
        st.smoothedAlloc += ((float) recentAlloc - st.smoothedAlloc) / kSmoothingSamples;

    int upcomingAlloc = (int) ((double) st.smoothedAlloc * bgwriter_lru_multiplier);
    if (upcomingAlloc == 0)
        st.smoothedAlloc = 0;

    /* Even when idle, cover the whole pool every two minutes. */
    constexpr float kScanWholePoolMilliseconds = 120000.0f;
    int minScan = (int) ((float) NBuffers / (kScanWholePoolMilliseconds / (float) BgWriterDelay));
    if (upcomingAlloc < minScan + reusableEst)
        upcomingAlloc = minScan + reusableEst;

    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

    int toScan = bufsToLap;
    int written = 0;
    int reusable = reusableEst;
    while (toScan > 0 && reusable < upcomingAlloc) {
        int32 state = SyncOneBuffer(st.nextToClean, true, &BgWriterWritebackContext);
        if (++st.nextToClean >= NBuffers) {
            st.nextToClean = 0;
            st.nextPasses++;
        }
        toScan--;
        if (state & BUF_WRITTEN) {
            reusable++;
            if (++written >= bgwriter_lru_maxpages) {
                BgWriterStats.maxWrittenClean++;
                break;
            }
        } else if (state & BUF_REUSABLE) {
            reusable++;
        }
    }
    BgWriterStats.bufWrittenClean += written;

    /* The scan itself is one more observation of the density. */
    int newDelta = bufsToLap - toScan;
    int newAlloc = reusable - reusableEst;
    if (newDelta > 0 && newAlloc > 0) {
        float scansPerAlloc = (float) newDelta / (float) newAlloc;
        st.smoothedDensity += (scansPerAlloc - st.smoothedDensity) / kSmoothingSamples;
    }

    return bufsToLap == 0 && recentAlloc == 0;
}

void InvalidateBuffer(BufferDescriptor *buf, uint64 state)
{
    PageTag oldTag = buf->pageTag;
    UnlockBufHdr(buf, state);

    uint32 oldHash = BufTableHashCode(&oldTag);
    LWLockId oldLock = BufMappingPartitionLock(oldHash);

    for (;;) {
        LWLockAcquire(oldLock, LWM_EXCLUSIVE);
        state = LockBufHdr(buf);
        if (!PAGETAGS_EQUAL(buf->pageTag, oldTag)) {
            UnlockBufHdr(buf, state);
            LWLockRelease(oldLock);
            return;
        }
        if (BUF_STATE_GET_REFCOUNT(state) == 0)
            break;
        UnlockBufHdr(buf, state);
        LWLockRelease(oldLock);
        if (PrivateRefCount[buf->bufIndex] > 0)
            elog(ERROR, "buffer is pinned in InvalidateBuffer");
        WaitIO(buf);
    }

    uint16 oldFlags = BUF_STATE_GET_FLAGS(state);
    CLEAR_PAGETAG(buf->pageTag);
    /* No flags, no usage, no pins. */
    UnlockBufHdr(buf, 0);

    if (oldFlags & BF_TAG_VALID)
        BufTableDelete(&oldTag, oldHash);
    LWLockRelease(oldLock);
    StrategyFreeBuffer(buf);
}

namespace {

/* Invalidates the shared buffers of node, of one fork from firstDelBlock on or (allForks) all of them. */
void DropSharedBuffers(RelFileNode node, bool allForks, ForkNumber forkNum, BlockNumber firstDelBlock)
{
    /* A process without shared memory (a stand-alone tool) holds no pages. */
    if (BufferDescriptors == nullptr)
        return;
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *buf = GetBufferDescriptor(i);
        /* An unlocked look first: most buffers are someone else's. */
        if (!RelFileNodeEquals(buf->pageTag.tagNode, node))
            continue;
        uint64 state = LockBufHdr(buf);
        if (RelFileNodeEquals(buf->pageTag.tagNode, node) &&
            (allForks || (buf->pageTag.tagFork == forkNum && buf->pageTag.tagBlock >= firstDelBlock)))
            InvalidateBuffer(buf, state);
        else
            UnlockBufHdr(buf, state);
    }
}

} // namespace

void DropRelFileNodeBuffers(SmgrKey rnode, ForkNumber forkNum, BlockNumber firstDelBlock)
{
    if (rnode.backend != -1) {
        if (rnode.backend == MyBackendId)
            DropRelFileNodeLocalBuffers(rnode.node, forkNum, firstDelBlock);
        return;
    }
    DropSharedBuffers(rnode.node, false, forkNum, firstDelBlock);
}

void DropRelFileNodeAllBuffers(SmgrKey rnode)
{
    if (rnode.backend != -1) {
        if (rnode.backend == MyBackendId)
            DropRelFileNodeAllLocalBuffers(rnode.node);
        return;
    }
    DropSharedBuffers(rnode.node, true, InvalidForkNumber, 0);
}

void DropDatabaseBuffers(Oid dbid)
{
    if (BufferDescriptors == nullptr)
        return;
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *buf = GetBufferDescriptor(i);
        if (buf->pageTag.tagNode.dbNode != dbid)
            continue;
        uint64 state = LockBufHdr(buf);
        if (buf->pageTag.tagNode.dbNode == dbid)
            InvalidateBuffer(buf, state);
        else
            UnlockBufHdr(buf, state);
    }
}

namespace {

/*
 * Writes every valid dirty shared buffer that matches (compared without and
 * then with the header lock), through reln or a transient handle when null.
 */
template <typename Match> void FlushMatchingSharedBuffers(Match matches, SMgrRelation reln)
{
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    for (int i = 0; i < NBuffers; i++) {
        BufferDescriptor *buf = GetBufferDescriptor(i);
        if (!matches(buf->pageTag))
            continue;
        uint64 state = LockBufHdr(buf);
        if (matches(buf->pageTag) && (state & (BF_VALID | BF_DIRTY)) == (BF_VALID | BF_DIRTY)) {
            PinBuffer_Locked(buf);
            LWLockAcquire(buf->contentLock, LWM_SHARED);
            FlushBuffer(buf, reln);
            LWLockRelease(buf->contentLock);
            UnpinBuffer(buf, true);
        } else {
            UnlockBufHdr(buf, state);
        }
    }
}

} // namespace

void FlushRelationBuffers(Relation rel)
{
    SMgrRelation smgr = RelationOpenSmgr(rel);

    if (SmgrIsTemp(smgr)) {
        /* Private pages: no locks and no WAL. */
        for (int i = 0; i < NLocBuffer; i++) {
            BufferDescriptor *buf = &LocalBufferDescriptors[i];
            if (!RelFileNodeEquals(buf->pageTag.tagNode, rel->rd_node) ||
                (buf->state & (BF_VALID | BF_DIRTY)) != (BF_VALID | BF_DIRTY))
                continue;
            ErrorContextScope errcallback(local_buffer_write_error_callback, buf);
            smgrwrite(smgr, (ForkNumber) buf->pageTag.tagFork, buf->pageTag.tagBlock,
                      static_cast<char *>(LocalBufferBlockPointers[i]), false);
            buf->state &= ~(uint64) (BF_DIRTY | BF_JUST_DIRTIED);
            errcallback.pop();
        }
        return;
    }

    RelFileNode node = rel->rd_node;
    FlushMatchingSharedBuffers([node](const PageTag &tag) { return RelFileNodeEquals(tag.tagNode, node); }, smgr);
}

void FlushDatabaseBuffers(Oid dbid)
{
    if (BufferDescriptors == nullptr)
        return;
    FlushMatchingSharedBuffers([dbid](const PageTag &tag) { return tag.tagNode.dbNode == dbid; }, nullptr);
}
