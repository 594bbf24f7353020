/*
 * Inside the buffer manager: the shared buffer descriptors and their flags,
 * the lookup table from page identity to buffer, the replacement strategy
 * and the local-buffer pool. Only the buffer manager's own files use these.
 */
#pragma once

#include "c.h"

#include "storage/bufmgr.h"
#include "storage/lwlock.h"
#include "storage/spin.h"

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

/* stateFlags bits. */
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

/* freeLink values besides a buffer position. */
#define FREENEXT_END_OF_LIST (-1)
#define FREENEXT_NOT_IN_LIST (-2)

/*
 * One per shared buffer. headerLock guards the fields before it whenever they
 * are read for a decision or changed; it is held for a few instructions only.
 */
struct BufferDescriptor {
    PageTag pageTag;
    uint16 stateFlags;
    uint16 usageCount;
    uint32 pinCount;
    int32 waiterPid;
    SpinLockWord headerLock;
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

static inline void LockBufHdr(BufferDescriptor *buf)
{
    SpinAcquire(&buf->headerLock);
}

static inline void UnlockBufHdr(BufferDescriptor *buf)
{
    SpinRelease(&buf->headerLock);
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
 * A victim with its header lock held, unpinned; when *lock_held comes back
 * true the caller also holds BufferFreeListLock and releases it after pinning.
 */
BufferDescriptor *StrategyGetBuffer(AccessStrategy strategy, bool *lock_held);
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
/* Discards the buffer's page; the caller holds its header lock, released inside. */
void InvalidateBuffer(BufferDescriptor *buf);
/* Error-context lines "writing block %u of relation %s"; arg is the descriptor (null adds nothing). */
void shared_buffer_write_error_callback(void *arg);
void local_buffer_write_error_callback(void *arg);

/* Result bits of SyncOneBuffer. */
#define BUF_WRITTEN 0x01  /* the buffer was written */
#define BUF_REUSABLE 0x02 /* unpinned with usage count 0 when examined */

/* Writes the buffer at position if valid and dirty; with skipRecentlyUsed only when reusable. */
int32 SyncOneBuffer(int32 position, bool skipRecentlyUsed);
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
