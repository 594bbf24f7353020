/*
 * Local buffers: a backend's private pool for the pages of its own temporary
 * relations. Nobody else sees them, so there are no locks, no WAL and no I/O
 * coordination; otherwise they work like shared buffers, numbered -1, -2, ...
 */
#include "corvex.h"

#include <cstdlib>

#include "executor/instrument.h"
#include "miscadmin.h"
#include "storage/buf_internals.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

// Stays zero until InitLocalBuffers has finished, so the loops in the two drop functions find
// nothing to visit in a session that never touched a temporary relation.
int NLocBuffer = 0;
BufferDescriptor *LocalBufferDescriptors = nullptr;
Block *LocalBufferBlockPointers = nullptr;
// Pin counts live outside the descriptors. A non-zero entry keeps the sweep in LocalBufferAlloc
// from reusing the buffer and makes DropLocalBuffer raise an error.
int32 *LocalRefCount = nullptr;

namespace {

// Clock hand of the replacement sweep: the index to examine next, wrapped to 0 at NLocBuffer.
int nextFreeLocalBuf = 0;
// Doubles as the flag that the pool exists: LocalBufferAlloc builds the pool when this is still
// null.
DynaHashTable *LocalBufHash = nullptr;

/* Pages are handed out from chunks that double in size; none is ever returned. */
MemoryContext LocalBufferContext = nullptr;
char *chunkStart = nullptr;
int chunkNextSlot = 0;
int chunkSlots = 0;
int pagesAllocated = 0;

/* The largest number of pages one allocation may hold. */
constexpr int kMaxChunkPages = (int) (MaxAllocSize / BLCKSZ);

// Sets up descriptors, pointers and pin counts but no page memory. calloc leaves each block
// pointer null, which is how LocalBufferAlloc later knows that a buffer still needs its page.
void InitLocalBuffers()
{
    int nbufs = num_temp_buffers;

    LocalBufferDescriptors = static_cast<BufferDescriptor *>(calloc((size_t) nbufs, sizeof(BufferDescriptor)));
    LocalBufferBlockPointers = static_cast<Block *>(calloc((size_t) nbufs, sizeof(Block)));
    LocalRefCount = static_cast<int32 *>(calloc((size_t) nbufs, sizeof(int32)));
    if (LocalBufferDescriptors == nullptr || LocalBufferBlockPointers == nullptr || LocalRefCount == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    nextFreeLocalBuf = 0;
    for (int i = 0; i < nbufs; i++) {
        BufferDescriptor *buf = &LocalBufferDescriptors[i];
        CLEAR_PAGETAG(buf->pageTag);
        // BufferDescriptorGetBuffer must come out as -i - 1, the number MarkLocalBufferDirty turns
        // back into an index. Buffer 0 is therefore stored as -2 and known to callers as -1.
        buf->bufIndex = -i - 2;
    }

    DynaHashControl info;
    memset(&info, 0, sizeof(info));
    info.key_size = sizeof(PageTag);
    info.entry_size = sizeof(BufferMapEntry);
    info.hash = tag_hash;
    LocalBufHash = hash_create("Local Buffer Lookup Table", nbufs, &info, HT_SIZES | HT_HASHFUNC);
    if (LocalBufHash == nullptr)
        elog(ERROR, "could not initialize local buffer hash table");

    // Set last, so that the count never covers arrays or a lookup table that failed to come up.
    NLocBuffer = nbufs;
}

// Called once per buffer, on its first use, so pagesAllocated is below NLocBuffer on entry and a
// new chunk gets at least one page.
Block GetLocalBufferStorage()
{
    if (chunkNextSlot >= chunkSlots) {
        if (LocalBufferContext == nullptr)
            LocalBufferContext = AllocSetContextCreate(TopMemoryContext, "LocalBufferContext", ALLOCSET_DEFAULT_SIZES);
        // With 100 buffers the chunks hold 16, then 32, then 52 pages: doubling would give 64, but
        // only 100 - 48 are still to come.
        int pages = Max(2 * chunkSlots, 16);
        pages = Min(pages, NLocBuffer - pagesAllocated);
        pages = Min(pages, kMaxChunkPages);
        chunkStart = static_cast<char *>(MemoryContextAlloc(LocalBufferContext, (Size) pages * BLCKSZ));
        chunkSlots = pages;
        chunkNextSlot = 0;
    }
    Block page = chunkStart + (Size) chunkNextSlot * BLCKSZ;
    chunkNextSlot++;
    pagesAllocated++;
    return page;
}

// Counts the pin and records it with the current resource owner, which needs the public negative
// number and not the index.
void LocalPin(int i)
{
    LocalRefCount[i]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(&LocalBufferDescriptors[i]));
}

/* Forgets buffer i's page, unwritten; it must be unpinned. */
void DropLocalBuffer(int i, BufferDescriptor *buf, const char *routine = __builtin_FUNCTION())
{
    if (LocalRefCount[i] != 0) {
        char *path = relpathbackend(buf->pageTag.tagNode, MyBackendId, (ForkNumber) buf->pageTag.tagFork);
        elog_as(routine, ERROR, "block %u of %s is still referenced (local %u)", buf->pageTag.tagBlock, path,
                (unsigned) LocalRefCount[i]);
    }
    if (hash_search(LocalBufHash, &buf->pageTag, HT_DELETE, nullptr) == nullptr)
        elog_as(routine, ERROR, "local buffer hash table corrupted");
    CLEAR_PAGETAG(buf->pageTag);
    // Clears the valid, dirty and usage bits in one go. With the dirty bit gone the page is never
    // written, and with a usage count of zero the next sweep can take the buffer at once.
    buf->state = 0;
}

} // namespace

// Returns the buffer for the page, pinned. When *foundPtr is false the contents are not valid and
// the caller has to fill the page. A miss picks a victim, writes it out if dirty, removes its old
// mapping and enters the new one.
BufferDescriptor *LocalBufferAlloc(SMgrRelation smgr, ForkNumber forkNum, BlockNumber blockNum, bool *foundPtr)
{
    PageTag newTag;
    INIT_PAGETAG(newTag, smgr->smgrNode.node, forkNum, blockNum);

    if (LocalBufHash == nullptr)
        InitLocalBuffers();

    auto *hresult = static_cast<BufferMapEntry *>(hash_search(LocalBufHash, &newTag, HT_LOOKUP, nullptr));
    if (hresult != nullptr) {
        int i = hresult->id;
        BufferDescriptor *buf = &LocalBufferDescriptors[i];
        Assert(PAGETAGS_EQUAL(buf->pageTag, newTag));
        // Usage rises only on the first pin, so repeated pins of an already pinned buffer do not
        // inflate it. The cap bounds how many sweep passes a buffer can survive.
        if (LocalRefCount[i] == 0 && BUF_STATE_GET_USAGECOUNT(buf->state) < BM_MAX_USAGE_COUNT)
            buf->state += BUF_USAGECOUNT_ONE;
        LocalPin(i);
        *foundPtr = (buf->state & BF_VALID) != 0;
        return buf;
    }

    int i;
    BufferDescriptor *buf;
    // Counts pinned buffers met in a row. An unpinned buffer with usage left resets it, so the
    // error below comes only after a full turn in which every buffer was pinned.
    int trycounter = NLocBuffer;
    for (;;) {
        i = nextFreeLocalBuf;
        if (++nextFreeLocalBuf >= NLocBuffer)
            nextFreeLocalBuf = 0;
        buf = &LocalBufferDescriptors[i];
        if (LocalRefCount[i] == 0) {
            if (BUF_STATE_GET_USAGECOUNT(buf->state) > 0) {
                // Each pass costs an unpinned buffer one usage point: with a count of 2 it
                // survives two visits of the hand and is taken on the third.
                buf->state -= BUF_USAGECOUNT_ONE;
                trycounter = NLocBuffer;
            } else {
                break;
            }
        } else if (--trycounter == 0) {
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_RESOURCES), errmsg("no empty local buffer available")));
        }
    }
    // Pinned before the write and the table changes, so that the resource owner already knows of
    // the pin if one of them raises an error.
    LocalPin(i);

    if (buf->state & BF_DIRTY) {
        SMgrRelation oreln = smgropen(buf->pageTag.tagNode, MyBackendId);
        smgrwrite(oreln, (ForkNumber) buf->pageTag.tagFork, buf->pageTag.tagBlock,
                  static_cast<char *>(LocalBufferBlockPointers[i]), false);
        // Cleared only after smgrwrite has returned; an error there leaves the old page mapped and
        // still dirty.
        buf->state &= ~(uint64) BF_DIRTY;
        qxBufferUsage.local_blks_written++;
    }

    if (LocalBufferBlockPointers[i] == nullptr)
        LocalBufferBlockPointers[i] = GetLocalBufferStorage();

    if (buf->state & BF_TAG_VALID) {
        // The old mapping has to go before the tag is overwritten, since the tag is the key to
        // find it by. Left in place, it would lead a later lookup to a buffer holding another
        // page.
        if (hash_search(LocalBufHash, &buf->pageTag, HT_DELETE, nullptr) == nullptr)
            elog(ERROR, "local buffer hash table corrupted");
        CLEAR_PAGETAG(buf->pageTag);
        buf->state &= ~(uint64) (BF_VALID | BF_TAG_VALID);
    }

    bool found;
    hresult = static_cast<BufferMapEntry *>(hash_search(LocalBufHash, &newTag, HT_INSERT, &found));
    if (found)
        elog(ERROR, "local buffer hash table corrupted");
    hresult->id = i;

    buf->pageTag = newTag;
    // BF_VALID stays off because the memory still holds the previous page or nothing at all; only
    // the tag is valid now.
    buf->state &= ~(BUF_USAGECOUNT_MASK | BF_DIRTY | BF_VALID | BF_JUST_DIRTIED | BF_IO_ERROR);
    buf->state |= BF_TAG_VALID | BUF_USAGECOUNT_ONE;
    *foundPtr = false;
    return buf;
}

void MarkLocalBufferDirty(Buffer buffer)
{
    // Buffer -1 is index 0 and buffer -3 is index 2. The caller must hold a pin, or the sweep
    // could hand the buffer to another page.
    int i = -buffer - 1;
    Assert(LocalRefCount[i] > 0);
    BufferDescriptor *buf = &LocalBufferDescriptors[i];
    if (!(buf->state & BF_DIRTY))
        qxBufferUsage.local_blks_dirtied++;
    buf->state |= BF_DIRTY;
}

void DropRelFileNodeLocalBuffers(RelFileNode rnode, ForkNumber forkNum, BlockNumber firstDelBlock)
{
    for (int i = 0; i < NLocBuffer; i++) {
        BufferDescriptor *buf = &LocalBufferDescriptors[i];
        // The tag of an unused descriptor means nothing, so BF_TAG_VALID is tested first. Blocks
        // below firstDelBlock stay, as a truncation needs; a matching buffer that is still pinned
        // raises an error.
        if ((buf->state & BF_TAG_VALID) && RelFileNodeEquals(buf->pageTag.tagNode, rnode) &&
            buf->pageTag.tagFork == forkNum && buf->pageTag.tagBlock >= firstDelBlock)
            DropLocalBuffer(i, buf);
    }
}

void DropRelFileNodeAllLocalBuffers(RelFileNode rnode)
{
    for (int i = 0; i < NLocBuffer; i++) {
        BufferDescriptor *buf = &LocalBufferDescriptors[i];
        if ((buf->state & BF_TAG_VALID) && RelFileNodeEquals(buf->pageTag.tagNode, rnode))
            DropLocalBuffer(i, buf);
    }
}

void LocalPrefetchBuffer(SMgrRelation, ForkNumber, BlockNumber) {}

void AtEOXact_LocalBuffers(bool) {}

void AtProcExit_LocalBuffers() {}
