/*
 * The allocation set, the one memory-context implementation: power-of-two
 * chunks on eleven free lists, carved from blocks that grow geometrically;
 * requests above the chunk limit get a block of their own.
 */
#include "corvex.h"

#include "utils/memutils.h"

#include <sanitizer/asan_interface.h>

struct AllocSetContext;

namespace {

constexpr int ALLOCSET_NUM_FREELISTS = 11;
constexpr Size ALLOC_MINBITS = 3; /* smallest chunk is 8 bytes */
constexpr Size ALLOC_CHUNK_LIMIT = (Size) 1 << (ALLOCSET_NUM_FREELISTS - 1 + ALLOC_MINBITS);
constexpr Size ALLOC_CHUNK_FRACTION = 4;

struct AllocBlockData;
using AllocBlock = AllocBlockData *;

struct AllocBlockData {
    AllocSetContext *aset; /* owning context */
    AllocBlock next;              /* next block in the context's list */
    char *freeptr;                /* start of the space not yet carved */
    char *endptr;                 /* one past the block's last byte */
};

/* The chunk's first word is its owner, or the free-list link while free. */
struct AllocChunkData {
    void *aset;
    Size size;
};
using AllocChunk = AllocChunkData *;

constexpr Size ALLOC_BLOCKHDRSZ = MAXALIGN(sizeof(AllocBlockData));
constexpr Size ALLOC_CHUNKHDRSZ = MAXALIGN(sizeof(AllocChunkData));
static_assert(ALLOC_BLOCKHDRSZ == 32, "block header is four words");
static_assert(ALLOC_CHUNKHDRSZ == 16, "chunk header is two words");
static_assert(ALLOC_CHUNKHDRSZ == STANDARDCHUNKHEADERSIZE, "chunk header must match");

} // namespace

struct AllocSetContext {
    MemoryContextData header;
    AllocBlock blocks;
    AllocChunk freelist[ALLOCSET_NUM_FREELISTS];
    Size initBlockSize;
    Size maxBlockSize;
    Size nextBlockSize;
    Size allocChunkLimit;
    AllocBlock keeper;
};
using AllocSet = AllocSetContext *;

static void *AllocSetAlloc(MemoryContext context, Size size);
static void AllocSetFree(MemoryContext context, void *pointer);
static void *AllocSetRealloc(MemoryContext context, void *pointer, Size size);
static void AllocSetInit(MemoryContext context);
static void AllocSetReset(MemoryContext context);
static void AllocSetDelete(MemoryContext context);
static Size AllocSetGetChunkSpace(MemoryContext context, void *pointer);
static bool AllocSetIsEmpty(MemoryContext context);
static void AllocSetStats(MemoryContext context, int level);

static const MemoryContextOps AllocSetMethods = {
    AllocSetAlloc, AllocSetFree,          AllocSetRealloc, AllocSetInit, AllocSetReset,
    AllocSetDelete, AllocSetGetChunkSpace, AllocSetIsEmpty, AllocSetStats,
};

static inline AllocChunk AllocPointerGetChunk(void *pointer)
{
    return (AllocChunk) ((char *) pointer - ALLOC_CHUNKHDRSZ);
}
static inline void *AllocChunkGetPointer(AllocChunk chunk)
{
    return (void *) ((char *) chunk + ALLOC_CHUNKHDRSZ);
}

/*
 * Free-list class of a size: 0 for <= 8, else ceil(log2 size) - 3, i.e. the
 * bit length of size - 1, found with one count-leading-zeros instruction.
 * Callers pass at most the chunk limit, which maps to the last class.
 */
static constexpr int AllocSetFreeIndex(Size size)
{
    if (size <= ((Size) 1 << ALLOC_MINBITS))
        return 0;
    return (int) (sizeof(unsigned long) * 8) - __builtin_clzl((unsigned long) (size - 1)) -
           (int) ALLOC_MINBITS;
}
static_assert(AllocSetFreeIndex(ALLOC_CHUNK_LIMIT) == ALLOCSET_NUM_FREELISTS - 1);
static_assert(AllocSetFreeIndex(0) == 0 && AllocSetFreeIndex(9) == 1 && AllocSetFreeIndex(16) == 1);

/* Free-list class of a small chunk, whose size is always a power of two. */
static inline int AllocSetChunkFreeIndex(Size chunk_size)
{
    return __builtin_ctzl((unsigned long) chunk_size) - (int) ALLOC_MINBITS;
}

/*
 * Fault finding. The chunk layout stays as documented (a chunk records its
 * power-of-two size, not the size asked for), so:
 * - in assert builds a freed chunk's space, and the carved space of a reset
 *   keeper block, is overwritten with 0x7F, so that a use after free reads
 *   garbage rather than the old value;
 * - under the address sanitizer the space of free chunks, the part of a
 *   chunk beyond the size asked for, and the not yet carved space of every
 *   block are poisoned, so that a read or write there is reported although
 *   it lies inside memory the context owns. Chunk headers stay readable.
 * The ASAN_* macros are empty without the sanitizer.
 */
static inline void clobber_freed(void *pointer, Size size)
{
#ifdef USE_ASSERT_CHECKING
    ASAN_UNPOISON_MEMORY_REGION(pointer, size);
    memset(pointer, 0x7F, size);
#endif
    ASAN_POISON_MEMORY_REGION(pointer, size);
    (void) pointer;
    (void) size;
}

/* Makes the first size bytes of a chunk of chunk_size usable, the rest not. */
static inline void *mark_chunk_in_use(AllocChunk chunk, Size size, Size chunk_size)
{
    char *user = (char *) AllocChunkGetPointer(chunk);
    ASAN_UNPOISON_MEMORY_REGION(user, size);
    ASAN_POISON_MEMORY_REGION(user + size, chunk_size - size);
    (void) size;
    (void) chunk_size;
    return user;
}

/* The header of a chunk about to be written in poisoned block space. */
static inline void unpoison_chunk_header(AllocChunk chunk)
{
    ASAN_UNPOISON_MEMORY_REGION(chunk, ALLOC_CHUNKHDRSZ);
    (void) chunk;
}

/* Requests left until the one that fails (0: none fails); see MemoryContextFailNthAllocation. */
static long allocations_until_failure = 0;

void MemoryContextFailNthAllocation(long n)
{
    allocations_until_failure = n > 0 ? n : 0;
}

/* Whether this request is the one a test asked to fail. */
static inline bool injected_failure()
{
    if (likely(allocations_until_failure == 0))
        return false;
    return --allocations_until_failure == 0;
}

/* Out of system memory: statistics of the whole tree, then the report. */
qx_attribute_noreturn static void out_of_memory_on_request(Size size, const char *routine = __builtin_FUNCTION())
{
    MemoryContextStats(TopMemoryContext);
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                errdetail("Failed on request of size %lu.", (unsigned long) size)));
    qx_unreachable();
}

MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name, Size minContextSize,
                                    Size initBlockSize, Size maxBlockSize)
{
    AllocSet set = (AllocSet) MemoryContextCreate(T_AllocSetContext, sizeof(AllocSetContext),
                                                  &AllocSetMethods, parent, name);

    initBlockSize = MAXALIGN(initBlockSize);
    if (initBlockSize < 1024)
        initBlockSize = 1024;
    maxBlockSize = MAXALIGN(maxBlockSize);
    if (maxBlockSize < initBlockSize)
        maxBlockSize = initBlockSize;
    set->initBlockSize = initBlockSize;
    set->maxBlockSize = maxBlockSize;
    set->nextBlockSize = initBlockSize;

    /*
     * A chunk may take at most a quarter of a maximal block's usable space,
     * so that blocks are not wasted on a few large chunks.
     */
    set->allocChunkLimit = ALLOC_CHUNK_LIMIT;
    while ((Size) (set->maxBlockSize - ALLOC_BLOCKHDRSZ) / ALLOC_CHUNK_FRACTION <
           set->allocChunkLimit + ALLOC_CHUNKHDRSZ)
        set->allocChunkLimit >>= 1;

    if (minContextSize > ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ) {
        Size blksize = MAXALIGN(minContextSize);
        AllocBlock block = (AllocBlock) malloc(blksize);
        if (block == nullptr) {
            /*
             * Take the half-made context out of the tree and give its header
             * back to the root; the report keeps a copy of the name, in
             * ErrorContext, whose own block always has room for it.
             */
            MemoryContextSetParent(&set->header, nullptr);
            MemoryContextStats(TopMemoryContext);
            const char *ctxname = set->header.name;
            if (ErrorContext != nullptr) {
                ctxname = MemoryContextStrdup(ErrorContext, ctxname);
                pfree(set);
            }
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                            errdetail("Failed while creating memory context \"%s\".", ctxname)));
        }
        block->aset = set;
        block->freeptr = ((char *) block) + ALLOC_BLOCKHDRSZ;
        block->endptr = ((char *) block) + blksize;
        ASAN_POISON_MEMORY_REGION(block->freeptr, block->endptr - block->freeptr);
        block->next = set->blocks;
        set->blocks = block;
        set->keeper = block;
    }
    return &set->header;
}

static void AllocSetInit(MemoryContext)
{
    /* Everything is set up by AllocSetContextCreate. */
}

static void AllocSetReset(MemoryContext context)
{
    AllocSet set = (AllocSet) context;
    AllocBlock block;

    memset(set->freelist, 0, sizeof(set->freelist));
    block = set->blocks;
    set->blocks = set->keeper;

    while (block != nullptr) {
        AllocBlock next = block->next;
        if (block == set->keeper) {
            char *datastart = ((char *) block) + ALLOC_BLOCKHDRSZ;
            clobber_freed(datastart, block->freeptr - datastart);
            block->freeptr = datastart;
            block->next = nullptr;
        } else {
            free(block);
        }
        block = next;
    }
    set->nextBlockSize = set->initBlockSize;
}

static void AllocSetDelete(MemoryContext context)
{
    AllocSet set = (AllocSet) context;
    AllocBlock block = set->blocks;

    memset(set->freelist, 0, sizeof(set->freelist));
    set->blocks = nullptr;
    set->keeper = nullptr;
    while (block != nullptr) {
        AllocBlock next = block->next;
        free(block);
        block = next;
    }
}

/* Finds the dedicated block of a large chunk and its predecessor in the list. */
static AllocBlock find_dedicated_block(AllocSet set, AllocChunk chunk, AllocBlock *prevblock,
                                       const char *routine = __builtin_FUNCTION())
{
    AllocBlock wanted = (AllocBlock) ((char *) chunk - ALLOC_BLOCKHDRSZ);
    AllocBlock prev = nullptr;
    AllocBlock block = set->blocks;
    while (block != nullptr) {
        if (block == wanted)
            break;
        prev = block;
        block = block->next;
    }
    if (block == nullptr)
        elog_as(routine, ERROR, "could not find block containing chunk %p", (void *) chunk);
    *prevblock = prev;
    return block;
}

/* A request above the chunk limit: a block of its own. */
__attribute__((noinline)) static void *AllocSetAllocLarge(AllocSet set, Size size,
                                                          const char *routine = __builtin_FUNCTION())
{
    AllocBlock block;
    AllocChunk chunk;

    Size chunk_size = MAXALIGN(size);
    Size blksize = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
    block = (AllocBlock) malloc(blksize);
    if (block == nullptr)
        out_of_memory_on_request(size, routine);
    block->aset = set;
    block->freeptr = block->endptr = ((char *) block) + blksize;

    chunk = (AllocChunk) (((char *) block) + ALLOC_BLOCKHDRSZ);
    chunk->aset = set;
    chunk->size = chunk_size;
    mark_chunk_in_use(chunk, size, chunk_size);

    /* Keep the active block at the head of the list. */
    if (set->blocks != nullptr) {
        block->next = set->blocks->next;
        set->blocks->next = block;
    } else {
        block->next = nullptr;
        set->blocks = block;
    }
    return AllocChunkGetPointer(chunk);
}

/* No free chunk of the class: carve one from the active block or a new block. */
__attribute__((noinline)) static void *AllocSetAllocFromBlock(AllocSet set, Size size, int fidx,
                                                              const char *routine = __builtin_FUNCTION())
{
    AllocBlock block;
    AllocChunk chunk;

    Size chunk_size = (Size) 1 << (fidx + ALLOC_MINBITS);
    Assert(chunk_size >= size);

    block = set->blocks;
    if (block != nullptr) {
        Size availspace = block->endptr - block->freeptr;
        if (availspace < chunk_size + ALLOC_CHUNKHDRSZ) {
            /*
             * The active block is too small for this chunk: cut what is left
             * into free chunks before a new block becomes the active one.
             */
            while (availspace >= ((Size) 1 << ALLOC_MINBITS) + ALLOC_CHUNKHDRSZ) {
                Size availchunk = availspace - ALLOC_CHUNKHDRSZ;
                int a_fidx = AllocSetFreeIndex(availchunk);
                if (availchunk != ((Size) 1 << (a_fidx + ALLOC_MINBITS))) {
                    a_fidx--;
                    Assert(a_fidx >= 0);
                    availchunk = ((Size) 1 << (a_fidx + ALLOC_MINBITS));
                }
                chunk = (AllocChunk) (block->freeptr);
                unpoison_chunk_header(chunk);
                block->freeptr += (availchunk + ALLOC_CHUNKHDRSZ);
                availspace -= (availchunk + ALLOC_CHUNKHDRSZ);
                chunk->size = availchunk;
                chunk->aset = (void *) set->freelist[a_fidx];
                set->freelist[a_fidx] = chunk;
            }
            block = nullptr;
        }
    }

    if (block == nullptr) {
        Size blksize = set->nextBlockSize;
        set->nextBlockSize <<= 1;
        if (set->nextBlockSize > set->maxBlockSize)
            set->nextBlockSize = set->maxBlockSize;

        Size required_size = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
        while (blksize < required_size)
            blksize <<= 1;

        /* Under memory pressure, settle for smaller blocks down to 1 MB. */
        block = (AllocBlock) malloc(blksize);
        while (block == nullptr && blksize > 1024 * 1024) {
            blksize >>= 1;
            if (blksize < required_size)
                break;
            block = (AllocBlock) malloc(blksize);
        }
        if (block == nullptr)
            out_of_memory_on_request(size, routine);

        block->aset = set;
        block->freeptr = ((char *) block) + ALLOC_BLOCKHDRSZ;
        block->endptr = ((char *) block) + blksize;
        ASAN_POISON_MEMORY_REGION(block->freeptr, block->endptr - block->freeptr);

        if (set->keeper == nullptr && blksize == set->initBlockSize)
            set->keeper = block;

        block->next = set->blocks;
        set->blocks = block;
    }

    chunk = (AllocChunk) (block->freeptr);
    unpoison_chunk_header(chunk);
    block->freeptr += (chunk_size + ALLOC_CHUNKHDRSZ);
    Assert(block->freeptr <= block->endptr);
    chunk->aset = (void *) set;
    chunk->size = chunk_size;
    return mark_chunk_in_use(chunk, size, chunk_size);
}

static void *AllocSetAlloc(MemoryContext context, Size size)
{
    AllocSet set = (AllocSet) context;

    if (unlikely(injected_failure()))
        out_of_memory_on_request(size);
    if (unlikely(size > set->allocChunkLimit))
        return AllocSetAllocLarge(set, size);

    /* The common case, kept free of the slow paths' register saves: reuse a free chunk. */
    int fidx = AllocSetFreeIndex(size);
    AllocChunk chunk = set->freelist[fidx];
    if (unlikely(chunk == nullptr))
        return AllocSetAllocFromBlock(set, size, fidx);
    set->freelist[fidx] = (AllocChunk) chunk->aset;
    chunk->aset = (void *) set;
    return mark_chunk_in_use(chunk, size, chunk->size);
}

static void AllocSetFree(MemoryContext context, void *pointer)
{
    AllocSet set = (AllocSet) context;
    AllocChunk chunk = AllocPointerGetChunk(pointer);

    if (unlikely(chunk->size > set->allocChunkLimit)) {
        AllocBlock prevblock;
        AllocBlock block = find_dedicated_block(set, chunk, &prevblock);
        if (prevblock == nullptr)
            set->blocks = block->next;
        else
            prevblock->next = block->next;
        free(block);
    } else {
        int fidx = AllocSetChunkFreeIndex(chunk->size);
        clobber_freed(pointer, chunk->size);
        chunk->aset = (void *) set->freelist[fidx];
        set->freelist[fidx] = chunk;
    }
}

static void *AllocSetRealloc(MemoryContext context, void *pointer, Size size)
{
    AllocSet set = (AllocSet) context;
    AllocChunk chunk = AllocPointerGetChunk(pointer);
    Size oldsize = chunk->size;

    /* Chunks never shrink. */
    if (oldsize >= size) {
        ASAN_UNPOISON_MEMORY_REGION(pointer, size);
        ASAN_POISON_MEMORY_REGION((char *) pointer + size, oldsize - size);
        return pointer;
    }
    if (oldsize > set->allocChunkLimit) {
        if (unlikely(injected_failure()))
            out_of_memory_on_request(size);
        AllocBlock prevblock;
        AllocBlock block = find_dedicated_block(set, chunk, &prevblock);
        Size chksize = MAXALIGN(size);
        Size blksize = chksize + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
        /* The copy below the old size is the caller's; realloc may read all of it. */
        ASAN_UNPOISON_MEMORY_REGION(pointer, oldsize);
        block = (AllocBlock) realloc(block, blksize);
        if (block == nullptr)
            out_of_memory_on_request(size);
        block->freeptr = block->endptr = ((char *) block) + blksize;

        chunk = (AllocChunk) (((char *) block) + ALLOC_BLOCKHDRSZ);
        if (prevblock == nullptr)
            set->blocks = block;
        else
            prevblock->next = block;
        chunk->size = chksize;
        return mark_chunk_in_use(chunk, size, chksize);
    }

    void *newPointer = AllocSetAlloc(&set->header, size);
    /* Only the caller's bytes are copied; the chunk's tail may be poisoned. */
    ASAN_UNPOISON_MEMORY_REGION(pointer, oldsize);
    memcpy(newPointer, pointer, oldsize);
    AllocSetFree(&set->header, pointer);
    return newPointer;
}

static Size AllocSetGetChunkSpace(MemoryContext, void *pointer)
{
    AllocChunk chunk = AllocPointerGetChunk(pointer);
    return chunk->size + ALLOC_CHUNKHDRSZ;
}

static bool AllocSetIsEmpty(MemoryContext context)
{
    /* Anything allocated since the last reset counts, even if it was freed. */
    return context->isReset;
}

void AllocSetGetInfo(MemoryContext context, AllocSetInfo *info)
{
    AllocSet set = (AllocSet) context;
    memset(info, 0, sizeof(*info));
    info->initBlockSize = set->initBlockSize;
    info->maxBlockSize = set->maxBlockSize;
    info->nextBlockSize = set->nextBlockSize;
    info->allocChunkLimit = set->allocChunkLimit;
    info->hasKeeper = set->keeper != nullptr;
    for (AllocBlock block = set->blocks; block != nullptr; block = block->next) {
        info->nblocks++;
        info->totalspace += block->endptr - ((char *) block);
        info->freespace += block->endptr - block->freeptr;
    }
    for (int fidx = 0; fidx < ALLOCSET_NUM_FREELISTS; fidx++) {
        for (AllocChunk chunk = set->freelist[fidx]; chunk != nullptr;
             chunk = (AllocChunk) chunk->aset) {
            info->freechunks++;
            info->freespace += chunk->size + ALLOC_CHUNKHDRSZ;
        }
    }
}

static void AllocSetStats(MemoryContext context, int level)
{
    AllocSetInfo info;
    AllocSetGetInfo(context, &info);
    for (int i = 0; i < level; i++)
        fprintf(stderr, "  ");
    fprintf(stderr, "%s: %lu total in %ld blocks; %lu free (%ld chunks); %lu used\n", context->name,
            (unsigned long) info.totalspace, (long) info.nblocks, (unsigned long) info.freespace,
            info.freechunks, (unsigned long) (info.totalspace - info.freespace));
}
