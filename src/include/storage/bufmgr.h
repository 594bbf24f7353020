/*
 * The buffer manager: every reader and writer of relation pages asks here
 * for a pinned buffer holding a block, locks its contents, changes it and
 * marks it dirty, then unlocks and releases it. Shared buffers are numbered
 * 1..NBuffers, a session's local buffers (temporary relations) -1..-NLocBuffer.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "storage/bufpage.h"
#include "storage/relfilenode.h"
#include "storage/smgr.h"

struct RelationData;
using Relation = RelationData *;

using Buffer = int32;
#define InvalidBuffer 0

/* The address of a buffer's page. */
using Block = void *;

/* The block number asking for a new page at the end of the fork. */
#define P_NEW InvalidBlockNumber

/* How ReadBufferExtended fills the page. */
enum ReadBufferMode : int {
    READ_NORMAL = 0,        /* read and validate */
    READ_ZERO = 1,          /* no read: a zero page for the caller to fill */
    READ_ZERO_ON_ERROR = 2, /* read; an invalid header becomes zeros with a WARNING */
};

/* Content lock modes of LockBuffer. */
#define CONTENT_UNLOCK 0
#define CONTENT_SHARE 1
#define CONTENT_EXCLUSIVE 2

/* Buffer access strategy kinds (rings that keep a big scan from flushing the pool). */
enum BufferAccessStrategyKind : int32 {
    ACCESS_NORMAL = 0,
    ACCESS_BULKREAD = 1,
    ACCESS_BULKWRITE = 2,
    ACCESS_VACUUM = 3,
};

struct AccessStrategyData;
using AccessStrategy = AccessStrategyData *;

/* Settings. */
#include "guc_vars/storage/bufmgr.h"

/* Number of local buffers the session has set up (0 until it uses any). */
extern int NLocBuffer;
/* Addresses of the local buffers' pages, null until a buffer first holds one. */
extern Block *LocalBufferBlockPointers;
/* This process's pins on each local buffer. */
extern int32 *LocalRefCount;
/* The pages of the shared pool, page i for descriptor i. */
extern char *BufferBlocks;
/* This process's pins on each shared buffer (beyond the one counted in the header). */
extern int32 *PrivateRefCount;

static inline bool BufferIsLocal(Buffer buffer)
{
    return buffer < 0;
}

/* A buffer number that names an existing buffer (it need not be pinned). */
static inline bool BufferIsValid(Buffer buffer)
{
    return buffer != InvalidBuffer && buffer >= -NLocBuffer && buffer <= NBuffers;
}

/* The page of a buffer; the caller holds a pin. */
static inline Block BufferGetBlock(Buffer buffer)
{
    Assert(BufferIsValid(buffer));
    if (BufferIsLocal(buffer))
        return LocalBufferBlockPointers[-buffer - 1];
    return (Block) (BufferBlocks + (Size) (buffer - 1) * BLCKSZ);
}

static inline Page BufferGetPage(Buffer buffer)
{
    return (Page) BufferGetBlock(buffer);
}

static inline Size BufferGetPageSize(Buffer buffer)
{
    Assert(BufferIsValid(buffer));
    (void) buffer;
    return BLCKSZ;
}

/*
 * Reading. Each returns the buffer pinned once more by this process, the pin
 * recorded in CurrentResourceOwner; the caller locks it as it needs.
 */
Buffer ReadBuffer(Relation reln, BlockNumber blockNum);
Buffer ReadBufferExtended(Relation reln, ForkNumber forkNum, BlockNumber blockNum, ReadBufferMode mode,
                          AccessStrategy strategy);
/* For WAL replay: a permanent relation in the shared pool, no relation descriptor. */
Buffer ReadBufferWithoutRelcache(RelFileNode rnode, ForkNumber forkNum, BlockNumber blockNum, ReadBufferMode mode,
                                 AccessStrategy strategy);
/* The same buffer when it already holds that main-fork block, else release it and read. */
Buffer ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber blockNum);
/* Does nothing on this platform. */
void PrefetchBuffer(Relation reln, ForkNumber forkNum, BlockNumber blockNum);
/* Blocks in the fork now (opens the relation's storage handle if needed). */
BlockNumber RelationGetNumberOfBlocksInFork(Relation relation, ForkNumber forkNum);
// Map forks (free space, visibility): empty pages appended up to nblocks under
// the extension lock, and a page read with damage taken as empty.
void ExtendMapFork(Relation rel, ForkNumber forkNum, BlockNumber SMgrRelationData::*cachedBlocks, BlockNumber nblocks);
Buffer ReadMapPage(Relation rel, ForkNumber forkNum, BlockNumber blkno);
static inline BlockNumber RelationGetNumberOfBlocks(Relation relation)
{
    return RelationGetNumberOfBlocksInFork(relation, MAIN_FORKNUM);
}

/* Pins. ERROR "bad buffer ID: %d" for buffer 0. */
void ReleaseBuffer(Buffer buffer);
/* Unlocks the content lock, then releases the pin. */
void UnlockReleaseBuffer(Buffer buffer);
/* One more pin on a buffer this process already pins. */
void IncrBufferRefCount(Buffer buffer);

/* Identity of a pinned buffer's page; no lock taken (the pin keeps it). */
BlockNumber BufferGetBlockNumber(Buffer buffer);
void BufferGetTag(Buffer buffer, RelFileNode *rnode, ForkNumber *forknum, BlockNumber *blknum);
/* False for local buffers; for shared ones whether the page is WAL-logged. */
bool BufferIsPermanent(Buffer buffer);

/* The caller holds a pin and the exclusive content lock. */
void MarkBufferDirty(Buffer buffer);
/* A hint-only change (no WAL); the caller holds a pin and at least the share lock. */
void SetBufferCommitInfoNeedsSave(Buffer buffer);

/* Content locks of a pinned buffer; local buffers are never locked. */
void LockBuffer(Buffer buffer, int mode);
/* The exclusive content lock if it can be had without waiting. */
bool ConditionalLockBuffer(Buffer buffer);
/* The exclusive lock and the only pin; the caller holds exactly one pin. */
void LockBufferForCleanup(Buffer buffer);
bool ConditionalLockBufferForCleanup(Buffer buffer);
/* In hot standby: whether this backend pins the buffer the start-up process waits for. */
bool HoldingBufferPinThatDelaysRecovery();

/* Access strategies, allocated in the current memory context; null for ACCESS_NORMAL. */
AccessStrategy GetAccessStrategy(int32 kind);
void FreeAccessStrategy(AccessStrategy strategy);

/* Start-up and life cycle. */
Size BufferShmemSize();
/* Creates or attaches the buffer descriptors, pages and lookup table. */
void InitBufferPool();
/* Per process: the private pin counts (FATAL 53200 when they cannot be had). */
void InitBufferPoolAccess();
/* Drops this process's guesses of where its recent pages are (the pool was made anew). */
void ForgetRecentBuffers();
/* Per process, after InitBufferPoolAccess: the exit callback that gives back I/O and waits. */
void InitBufferPoolBackend();
/* Error clean-up: forget a pending pin-count wait; fail an I/O left in progress. */
void UnlockBuffers();
void AbortBufferIO();
/* End-of-transaction hooks; they do nothing. */
void AtEOXact_Buffers(bool isCommit);
void BufmgrCommit();
/* WARNING naming the buffer and its pin counts; for pins left at the end of an owner. */
void PrintBufferLeakWarning(Buffer buffer);

/* Discards, unwritten, a fork's buffers from firstDelBlock on, or all of a relation's. */
void DropRelFileNodeBuffers(SmgrKey rnode, ForkNumber forkNum, BlockNumber firstDelBlock);
void DropRelFileNodeAllBuffers(SmgrKey rnode);

/* Discards, unwritten, every shared page of a database (DROP DATABASE). */
void DropDatabaseBuffers(Oid dbid);
/* Writes out a relation's dirty pages (local ones for a temporary relation) or a database's. */
void FlushRelationBuffers(Relation rel);
void FlushDatabaseBuffers(Oid dbid);

/* The checkpoint's buffer work: write the pages it must, then sync the files. */
void CheckPointBuffers(int flags);
/* One round of the background writer's cleaning; true when it may sleep long. */
bool BgBufferSync();

/* Local buffers (temporary relations of this backend). */
void DropRelFileNodeLocalBuffers(RelFileNode rnode, ForkNumber forkNum, BlockNumber firstDelBlock);
void DropRelFileNodeAllLocalBuffers(RelFileNode rnode);
void AtEOXact_LocalBuffers(bool isCommit);
void AtProcExit_LocalBuffers();
