/*
 * The memory-context tree: creation, reset and deletion of whole contexts,
 * the process-wide context slots, and the allocation-set implementation.
 */
#pragma once

#include "nodes/memnodes.h"

/* The largest single allocation: one byte under 1 GB. */
#define MaxAllocSize ((Size) 0x3fffffff)
#define AllocSizeIsValid(size) ((Size) (size) <= MaxAllocSize)

/* Every chunk is preceded by this header: owner (or free-list link), size. */
struct StandardChunkHeader {
    MemoryContext context;
    Size size;
};
#define STANDARDCHUNKHEADERSIZE MAXALIGN(sizeof(StandardChunkHeader))
static_assert(sizeof(StandardChunkHeader) == 16, "chunk header is two words");

/* Process-wide contexts. The error machinery works in ErrorContext. */
extern MemoryContext TopMemoryContext;
extern MemoryContext ErrorContext;
extern MemoryContext QxmasterContext;
extern MemoryContext CacheMemoryContext;
extern MemoryContext MessageContext;
extern MemoryContext TopTransactionContext;
extern MemoryContext CurTransactionContext;
extern MemoryContext PortalContext;

/* Creates TopMemoryContext and ErrorContext; called once per process first. */
void MemoryContextInit();

void MemoryContextReset(MemoryContext context);
void MemoryContextDelete(MemoryContext context);
void MemoryContextResetChildren(MemoryContext context);
void MemoryContextDeleteChildren(MemoryContext context);
void MemoryContextResetAndDeleteChildren(MemoryContext context);
void MemoryContextSetParent(MemoryContext context, MemoryContext new_parent);
MemoryContext MemoryContextGetParent(MemoryContext context);
bool MemoryContextIsEmpty(MemoryContext context);
/* Writes one line per context of the subtree to standard error. */
void MemoryContextStats(MemoryContext context);
bool MemoryContextContains(MemoryContext context, void *pointer);

/* Generic constructor for implementations: the header lives in TopMemoryContext. */
MemoryContext MemoryContextCreate(NodeTag tag, Size size, const MemoryContextOps *methods,
                                  MemoryContext parent, const char *name);

MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name, Size minContextSize,
                                    Size initBlockSize, Size maxBlockSize);

/* Block-size presets that most callers pass. */
#define ALLOCSET_DEFAULT_MINSIZE 0
#define ALLOCSET_DEFAULT_INITSIZE (8 * 1024)
#define ALLOCSET_DEFAULT_MAXSIZE (8 * 1024 * 1024)
#define ALLOCSET_DEFAULT_SIZES ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE
#define ALLOCSET_SMALL_MINSIZE 0
#define ALLOCSET_SMALL_INITSIZE (1 * 1024)
#define ALLOCSET_SMALL_MAXSIZE (8 * 1024)
#define ALLOCSET_SMALL_SIZES ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE

/*
 * For tests of out-of-memory paths: the nth allocation request from now on
 * (1: the next; every allocation set's allocations and growing
 * reallocations count) fails with the out-of-memory ERROR, as when the
 * system allocator refuses; 0 switches it off. The count is used up by the
 * failure.
 */
void MemoryContextFailNthAllocation(long n);

/* Introspection for tests and statistics of the allocation set. */
struct AllocSetInfo {
    Size initBlockSize;
    Size maxBlockSize;
    Size nextBlockSize;
    Size allocChunkLimit;
    int nblocks;
    Size totalspace;
    Size freespace;
    long freechunks;
    bool hasKeeper;
};
void AllocSetGetInfo(MemoryContext context, AllocSetInfo *info);
