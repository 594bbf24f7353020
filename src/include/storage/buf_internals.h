/*
 * Inside the buffer manager: the shared buffer descriptors and their flags,
 * the lookup table from page identity to buffer, the replacement strategy
 * and the local-buffer pool. Only the buffer manager's own files use these.
 */
#pragma once

#include "c.h"

#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "port/atomics.h"

struct Latch;

/* A page's identity: the lookup key, hashed and compared as 20 raw bytes. */
struct PageTag {
    RelFileNode tagNode;
    int32 tagFork; /* -1 in an empty tag */
    BlockNumber tagBlock;
};
static_assert(sizeof(PageTag) == 20, "page tags have no padding");

static inline void CLEAR_PAGETAG(PageTag &tag)
{
    tag.tagNode.spcNode = 0;
    tag.tagNode.dbNode = 0;
    tag.tagNode.relNode = 0;
    tag.tagFork = InvalidForkNumber;
    tag.tagBlock = InvalidBlockNumber;
}

static inline void INIT_PAGETAG(PageTag &tag, RelFileNode node, ForkNumber fork, BlockNumber block)
{
    tag.tagNode = node;
    tag.tagFork = fork;
    tag.tagBlock = block;
}

static inline bool PAGETAGS_EQUAL(const PageTag &a, const PageTag &b)
{
    return RelFileNodeEquals(a.tagNode, b.tagNode) && a.tagFork == b.tagFork && a.tagBlock == b.tagBlock;
}

/* Flag bits of a buffer's state (the low bits of its state word). */
#define BF_DIRTY 0x01
#define BF_VALID 0x02
#define BF_TAG_VALID 0x04
#define BF_IO_IN_PROGRESS 0x08
#define BF_IO_ERROR 0x10
#define BF_JUST_DIRTIED 0x20
#define BF_PIN_COUNT_WAITER 0x40
#define BF_CHECKPOINT_NEEDED 0x80
#define BF_PERMANENT 0x100

#define BM_MAX_USAGE_COUNT 5

/*
 * The state word of a shared buffer: the flags in bits 0-8, the header lock
 * in bit 15, the usage count in bits 16-23 and the pin count (processes
 * pinning the buffer) in the high 32 bits, so that a pin with its usage bump
 * or an unpin is one compare-and-swap. The header lock is taken only for the
 * rare changes that must look at more than this word (the tag, waiterPid)
 * or decide on several fields at once; while it is held nobody else changes
 * the word, and its holder writes the whole word back when it lets go.
 */
#define BUF_FLAG_MASK ((uint64) 0x1FF)
#define BM_LOCKED ((uint64) 1 << 15)
#define BUF_USAGECOUNT_SHIFT 16
#define BUF_USAGECOUNT_ONE ((uint64) 1 << BUF_USAGECOUNT_SHIFT)
#define BUF_USAGECOUNT_MASK ((uint64) 0xFF << BUF_USAGECOUNT_SHIFT)
#define BUF_REFCOUNT_SHIFT 32
#define BUF_REFCOUNT_ONE ((uint64) 1 << BUF_REFCOUNT_SHIFT)
#define BUF_REFCOUNT_MASK (~(uint64) 0 << BUF_REFCOUNT_SHIFT)

static inline uint16 BUF_STATE_GET_FLAGS(uint64 state)
{
    return (uint16) (state & BUF_FLAG_MASK);
}

static inline uint16 BUF_STATE_GET_USAGECOUNT(uint64 state)
{
    return (uint16) ((state & BUF_USAGECOUNT_MASK) >> BUF_USAGECOUNT_SHIFT);
}

static inline uint32 BUF_STATE_GET_REFCOUNT(uint64 state)
{
    return (uint32) (state >> BUF_REFCOUNT_SHIFT);
}

/* freeLink values besides a buffer position. */
#define FREENEXT_END_OF_LIST (-1)
#define FREENEXT_NOT_IN_LIST (-2)

/*
 * One per buffer. The header lock bit of `state` guards pageTag and
 * waiterPid. A local buffer's word is private: read and written plainly,
 * its pins counted in LocalRefCount only.
 */
struct BufferDescriptor {
    PageTag pageTag;
    int32 waiterPid; /* valid while BF_PIN_COUNT_WAITER is set */
    uint64 state; /* shared: touched only through the atomics below */
    int32 bufIndex;
    int32 freeLink;
    LWLockId ioLock;
    LWLockId contentLock;
};

/*
 * Shared descriptors each fill a cache line of their own, so that pinning
 * one buffer never stalls a process working on its neighbour.
 */
#define BUFFERDESC_PAD_TO_SIZE 64

union BufferDescPadded {
    BufferDescriptor desc;
    char pad[BUFFERDESC_PAD_TO_SIZE];
};
static_assert(sizeof(BufferDescPadded) == BUFFERDESC_PAD_TO_SIZE);

extern BufferDescPadded *BufferDescriptors;
extern BufferDescriptor *LocalBufferDescriptors;

static inline BufferDescriptor *GetBufferDescriptor(int32 position)
{
    return &BufferDescriptors[position].desc;
}

static inline Buffer BufferDescriptorGetBuffer(const BufferDescriptor *buf)
{
    return buf->bufIndex + 1;
}

/* The state word as it is now; a decision on it holds only as long as nothing changes it. */
static inline uint64 ReadBufState(const BufferDescriptor *buf)
{
    return __atomic_load_n(&buf->state, __ATOMIC_ACQUIRE);
}

/* The contended paths of the two below (bufmgr.cpp). */
uint64 LockBufHdrSlow(BufferDescriptor *buf);
uint64 WaitBufHdrUnlocked(BufferDescriptor *buf);

/*
 * Takes the header lock: returns the state with BM_LOCKED set, which the
 * caller changes and hands to UnlockBufHdr. Held for a few instructions
 * only, never across another lock, I/O or an error report.
 */
static inline uint64 LockBufHdr(BufferDescriptor *buf)
{
    uint64 old = qx_atomic_fetch_or_u64(&buf->state, BM_LOCKED);
    if (likely(!(old & BM_LOCKED)))
        return old | BM_LOCKED;
    return LockBufHdrSlow(buf);
}

/* Stores state (without the lock bit) and so releases the header lock. */
static inline void UnlockBufHdr(BufferDescriptor *buf, uint64 state)
{
    Assert(ReadBufState(buf) & BM_LOCKED);
    qx_atomic_release_u64(&buf->state, state & ~BM_LOCKED);
}

/*
 * Changes the state word without the header lock: change(old) gives the new
 * word, tried with a compare-and-swap until it sticks, waiting while a header
 * lock is held. Returns the old word the change was made to.
 */
template <typename Change> static inline uint64 UpdateBufState(BufferDescriptor *buf, Change change)
{
    uint64 old = qx_atomic_read_u64(&buf->state);
    for (;;) {
        if (unlikely(old & BM_LOCKED))
            old = WaitBufHdrUnlocked(buf);
        if (qx_atomic_compare_exchange_u64(&buf->state, &old, change(old)))
            return old;
    }
}

/* The clock-sweep and free-list state ("Buffer Strategy Status"), under BufferFreeListLock. */
struct ClockSweepState {
    int32 nextVictim;
    int32 firstFree;
    int32 lastFree;
    uint32 completePasses;
    uint32 allocCount;
    Latch *writerLatch;
};

extern ClockSweepState *StrategyControl;

/* A ring of buffers private to one scan; ringSlots holds ringSize buffer numbers. */
struct AccessStrategyData {
    int32 strategyKind;
    int32 ringSize;
    int32 ringPos;
    bool ringHit;
    Buffer *ringSlots; /* ringSize slots, in the same allocation; 0 for empty */
};

/* An entry of a buffer lookup table. */
struct BufferMapEntry {
    PageTag key;
    int32 id;
};

/* Replacement (freelist.cpp). */
/*
 * A victim with its header lock held (*buf_state is its locked state word),
 * unpinned; when *lock_held comes back true the caller also holds
 * BufferFreeListLock and releases it after pinning.
 */
BufferDescriptor *StrategyGetBuffer(AccessStrategy strategy, uint64 *buf_state, bool *lock_held);
/* Puts a buffer that no longer holds a page at the head of the free list. */
void StrategyFreeBuffer(BufferDescriptor *buf);
/* The clock hand; passes and allocations (reset) when asked for. */
int32 StrategySyncStart(uint32 *complete_passes, uint32 *num_buf_alloc);
void StrategyNotifyBgWriter(Latch *bgwriterLatch);
Size StrategyShmemSize();
void StrategyInitialize(bool init);
/* A bulk-read ring gives up its own dirty buffer rather than flush WAL for it. */
bool StrategyRejectBuffer(AccessStrategy strategy, BufferDescriptor *buf);

/* The shared lookup table (buf_table.cpp); callers hold the partition lock. */
Size BufTableShmemSize(int32 size);
void InitBufTable(int32 size);
uint32 BufTableHashCode(const PageTag *tagPtr);
int32 BufTableLookup(const PageTag *tagPtr, uint32 hashcode);
int32 BufTableInsert(const PageTag *tagPtr, uint32 hashcode, int32 buf_id);
void BufTableDelete(const PageTag *tagPtr, uint32 hashcode);

static inline LWLockId BufMappingPartitionLock(uint32 hashcode)
{
    return (LWLockId) (FirstBufferMappingPartitionLock + (hashcode % NUM_BUFFER_PARTITIONS));
}

/* Local buffers (localbuf.cpp). */
BufferDescriptor *LocalBufferAlloc(SMgrRelation smgr, ForkNumber forkNum, BlockNumber blockNum, bool *foundPtr);
void MarkLocalBufferDirty(Buffer buffer);
void LocalPrefetchBuffer(SMgrRelation smgr, ForkNumber forkNum, BlockNumber blockNum);

/* Writing (bufmgr.cpp): the caller holds a pin and at least the share content lock. */
void FlushBuffer(BufferDescriptor *buf, SMgrRelation reln);
/* Discards the buffer's page; the caller holds its header lock (state: the locked word), released inside. */
void InvalidateBuffer(BufferDescriptor *buf, uint64 state);
/* Error-context lines "writing block %u of relation %s"; arg is the descriptor (null adds nothing). */
void shared_buffer_write_error_callback(void *arg);
void local_buffer_write_error_callback(void *arg);

/* Result bits of SyncOneBuffer. */
#define BUF_WRITTEN 0x01  /* the buffer was written */
#define BUF_REUSABLE 0x02 /* unpinned with usage count 0 when examined */

/*
 * Pages written out whose kernel writeback is still to be started. Once
 * WRITEBACK_BATCH_PAGES are pending they are sorted, runs of adjacent
 * blocks of one fork coalesced into ranges, and each range's writeback
 * started (smgrwriteback), so that the checkpoint's fsync finds little left
 * to flush. Per process; a hint only, no durability rests on it.
 */
constexpr int WRITEBACK_BATCH_PAGES = 32;
struct WritebackContext {
    int nrPending = 0;
    PageTag pending[WRITEBACK_BATCH_PAGES];
};
/* The pages this process wrote out to free a buffer, and those of the background writer's cleaning scan. */
extern WritebackContext BackendWritebackContext;
extern WritebackContext BgWriterWritebackContext;
/* Remembers a page just written; starts the batch's writeback when it is full. */
void ScheduleBufferTagForWriteback(WritebackContext *context, const PageTag &tag);
/* Starts the writeback of what is pending and empties the context. */
void IssuePendingWritebacks(WritebackContext *context);

/*
 * Writes the buffer at position if valid and dirty; with skipRecentlyUsed
 * only when reusable. A page written goes to wbContext when one is given.
 */
int32 SyncOneBuffer(int32 position, bool skipRecentlyUsed, WritebackContext *wbContext = nullptr);
/* The checkpoint's pass: writes every permanent page dirty at its start (all of them at shutdown). */
void BufferSync(int flags);

/* The background writer's cleaning scan, kept from one call of BgBufferSync to the next. */
struct LruScanState {
    bool stateValid = false;
    int32 prevHand = 0;
    uint32 prevPasses = 0;
    int32 nextToClean = 0;
    uint32 nextPasses = 0;
    float smoothedAlloc = 0;
    float smoothedDensity = 10.0f;
};
/* This process's scan state. */
extern LruScanState BgWriterScan;

/* Reads of a shared page this process found through its recent-buffer guess, without the mapping table. */
extern uint64 RecentBufferHits;
