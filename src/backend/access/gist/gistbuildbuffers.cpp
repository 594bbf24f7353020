/*
 * Node buffers of the buffering GiST build: stacks of 8 KiB pages, of which
 * at most the last is in memory, the rest in one temporary file shared by
 * all buffers; the queue of buffers to empty; and the relocation of a
 * buffer's tuples when its index page splits.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "nodes/list.h"
#include "storage/buffile.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <cstring>

namespace {

// Zeroed page in the buffers' long-lived context, with no predecessor and all its space free.
GistNodeBufferPage *gistAllocateNewPageBuffer(GistBuildBuffers *gfbb)
{
    auto *page = static_cast<GistNodeBufferPage *>(MemoryContextAllocZero(gfbb->context, BLCKSZ));
    page->prev = InvalidBlockNumber;
    page->freespace = GIST_BUFFER_PAGE_EMPTY;
    return page;
}

// Remembers which buffers have a page in memory, for gistUnloadNodeBuffers. A buffer drained and
// filled again can be listed twice; that does no harm, as unloading skips one whose page is
// already gone.
void gistAddLoadedBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer)
{
    // A temporary buffer is a local copy on the stack, and a pointer to it would dangle after the
    // split is done.
    if (nodeBuffer->isTemp)
        return;
    if (gfbb->loadedBuffersCount >= gfbb->loadedBuffersLen) {
        gfbb->loadedBuffersLen *= 2;
        gfbb->loadedBuffers = static_cast<GistNodeBuffer **>(
            repalloc(gfbb->loadedBuffers, gfbb->loadedBuffersLen * sizeof(GistNodeBuffer *)));
    }
    gfbb->loadedBuffers[gfbb->loadedBuffersCount++] = nodeBuffer;
}

void ReadTempFileBlock(BufFile *file, long blknum, void *ptr)
{
    if (BufFileSeekBlock(file, blknum) != 0)
        elog(ERROR, "could not seek temporary file: %m");
    if (BufFileRead(file, ptr, BLCKSZ) != BLCKSZ)
        elog(ERROR, "could not read temporary file: %m");
}

void WriteTempFileBlock(BufFile *file, long blknum, const void *ptr)
{
    if (BufFileSeekBlock(file, blknum) != 0)
        elog(ERROR, "could not seek temporary file: %m");
    if (BufFileWrite(file, ptr, BLCKSZ) != BLCKSZ)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write block %ld of temporary file: %m", blknum)));
}

// Reuses the block released last, or else extends the file by one. With blocks 0 to 2 handed out
// and 1 released, the next calls return 1 and then 3.
long gistBuffersGetFreeBlock(GistBuildBuffers *gfbb)
{
    if (gfbb->nFreeBlocks > 0)
        return gfbb->freeBlocks[--gfbb->nFreeBlocks];
    return gfbb->nFileBlocks++;
}

void gistBuffersReleaseBlock(GistBuildBuffers *gfbb, long blocknum)
{
    if (gfbb->nFreeBlocks >= gfbb->freeBlocksLen) {
        gfbb->freeBlocksLen *= 2;
        gfbb->freeBlocks = static_cast<long *>(repalloc(gfbb->freeBlocks, gfbb->freeBlocksLen * sizeof(long)));
    }
    gfbb->freeBlocks[gfbb->nFreeBlocks++] = blocknum;
}

// Brings the last page back into memory. Does nothing if it is already there or the buffer is
// empty.
void gistLoadNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer)
{
    if (nodeBuffer->pageBuffer != nullptr || nodeBuffer->blocksCount <= 0)
        return;
    nodeBuffer->pageBuffer = gistAllocateNewPageBuffer(gfbb);
    ReadTempFileBlock(gfbb->pfile, nodeBuffer->pageBlocknum, nodeBuffer->pageBuffer);
    // The copy in memory is now the only valid one, so its block can be reused at once; unloading
    // will pick a new block.
    gistBuffersReleaseBlock(gfbb, nodeBuffer->pageBlocknum);
    gistAddLoadedBuffer(gfbb, nodeBuffer);
    nodeBuffer->pageBlocknum = InvalidBlockNumber;
}

// Writes the last page out and frees its memory. blocksCount is unchanged, as it counts pages in
// memory and in the file alike, and the link to the previous page travels inside the page.
void gistUnloadNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer)
{
    if (nodeBuffer->pageBuffer == nullptr)
        return;
    long blkno = gistBuffersGetFreeBlock(gfbb);
    WriteTempFileBlock(gfbb->pfile, blkno, nodeBuffer->pageBuffer);
    pfree(nodeBuffer->pageBuffer);
    nodeBuffer->pageBuffer = nullptr;
    nodeBuffer->pageBlocknum = BlockNumber(blkno);
}

// Fills the page from its end towards the start, so freespace is both the room left and the offset
// of the newest tuple. With 8-byte alignment a 30-byte tuple takes 32: freespace 1000 becomes 968,
// and the tuple starts there. The caller must have checked that it fits.
void gistPlaceItupToPage(GistNodeBufferPage *pageBuffer, IndexTuple itup)
{
    Size itupsz = MAXALIGN(IndexTupleSize(itup));
    pageBuffer->freespace -= uint32(itupsz);
    memcpy(pageBuffer->tupledata + pageBuffer->freespace, itup, IndexTupleSize(itup));
}

// Takes the newest tuple off the page, undoing gistPlaceItupToPage. The copy is allocated in the
// current memory context and belongs to the caller.
void gistGetItupFromPage(GistNodeBufferPage *pageBuffer, IndexTuple *itup)
{
    IndexTuple ptr = reinterpret_cast<IndexTuple>(pageBuffer->tupledata + pageBuffer->freespace);
    Size itupsz = IndexTupleSize(ptr);
    *itup = static_cast<IndexTuple>(palloc(itupsz));
    memcpy(*itup, ptr, itupsz);
    pageBuffer->freespace += uint32(MAXALIGN(itupsz));
}

// oid_hash serves here because a block number, like an Oid, is a 4-byte unsigned integer.
uint32 block_hash(const void *key, Size keysize)
{
    return oid_hash(key, keysize);
}

// Follows memcmp in returning 0 for equal keys, as the hash table expects.
int block_match(const void *a, const void *b, Size)
{
    BlockNumber x = *static_cast<const BlockNumber *>(a), y = *static_cast<const BlockNumber *>(b);
    return x == y ? 0 : 1;
}

// One page of a split as a target for buffered tuples: its downlink's key in decompressed form,
// the split entry that holds the downlink, and the page's node buffer.
struct RelocationBufferInfo {
    GistKeyEntry entry[GIST_MAX_COLUMNS];
    bool isnull[GIST_MAX_COLUMNS];
    GistSplitInfo *splitinfo;
    GistNodeBuffer *nodeBuffer;
};

// Callback through which gistChooseCandidate gets the keys of target i; arg is the array built in
// gistRelocateBuildBuffersOnSplit.
void relocationKeys(void *arg, int i, GistKeyEntry *entries, bool *isnull)
{
    RelocationBufferInfo &target = static_cast<RelocationBufferInfo *>(arg)[i];
    memcpy(entries, target.entry, sizeof(target.entry));
    memcpy(isnull, target.isnull, sizeof(target.isnull));
}

} // namespace

// Hash table keyed by block number, living in the current memory context. The entry type must
// begin with its BlockNumber key.
DynaHashTable *gistCreateBlockHash(const char *name, Size entrysize)
{
    DynaHashControl hashCtl;
    memset(&hashCtl, 0, sizeof(hashCtl));
    hashCtl.key_size = sizeof(BlockNumber);
    hashCtl.entry_size = entrysize;
    hashCtl.context = CurrentMemoryContext;
    hashCtl.hash = block_hash;
    hashCtl.match = block_match;
    return hash_create(name, 1024, &hashCtl, HT_SIZES | HT_CONTEXT | HT_HASHFUNC | HT_COMPARE);
}

// maxLevel is the present height of the tree and becomes rootlevel, which later root splits raise.
// Buffers themselves are created on first use by gistGetNodeBuffer.
GistBuildBuffers *gistInitBuildBuffers(int pagesPerBuffer, int levelStep, int maxLevel)
{
    auto *gfbb = static_cast<GistBuildBuffers *>(palloc0(sizeof(GistBuildBuffers)));
    gfbb->pagesPerBuffer = pagesPerBuffer;
    gfbb->levelStep = levelStep;
    gfbb->pfile = BufFileCreateTemp(false);
    gfbb->nFileBlocks = 0;
    gfbb->nFreeBlocks = 0;
    gfbb->freeBlocksLen = 32;
    gfbb->freeBlocks = static_cast<long *>(palloc(gfbb->freeBlocksLen * sizeof(long)));

    gfbb->nodeBuffersTab = gistCreateBlockHash("gistbuildbuffers", sizeof(GistNodeBuffer));
    gfbb->bufferEmptyingQueue = NIL;
    gfbb->buffersOnLevelsLen = 1;
    gfbb->buffersOnLevels = static_cast<List **>(palloc(sizeof(List *) * gfbb->buffersOnLevelsLen));
    gfbb->buffersOnLevels[0] = NIL;
    gfbb->loadedBuffersLen = 32;
    gfbb->loadedBuffers = static_cast<GistNodeBuffer **>(palloc(gfbb->loadedBuffersLen * sizeof(GistNodeBuffer *)));
    gfbb->loadedBuffersCount = 0;
    gfbb->rootlevel = maxLevel;
    // Later allocations for the buffers are made in this context, so it must last until the build
    // ends.
    gfbb->context = CurrentMemoryContext;
    return gfbb;
}

// Finds the buffer of an index page, or creates an empty one. level is used only on creation.
GistNodeBuffer *gistGetNodeBuffer(GistBuildBuffers *gfbb, GistState *, BlockNumber nodeBlocknum, int level)
{
    bool found;
    auto *nodeBuffer = static_cast<GistNodeBuffer *>(hash_search(gfbb->nodeBuffersTab, &nodeBlocknum, HT_INSERT, &found));
    // hash_search fills in only the key of a new entry, so the other fields must be set here.
    if (!found) {
        MemoryContext oldcxt = MemoryContextSwitchTo(gfbb->context);
        nodeBuffer->blocksCount = 0;
        nodeBuffer->pageBlocknum = InvalidBlockNumber;
        nodeBuffer->pageBuffer = nullptr;
        nodeBuffer->queuedForEmptying = false;
        nodeBuffer->isTemp = false;
        nodeBuffer->level = level;
        // The array grows as the tree gains levels. New slots must be set to NIL, since repalloc
        // leaves them undefined.
        if (level >= gfbb->buffersOnLevelsLen) {
            int newLen = level + 1;
            gfbb->buffersOnLevels =
                static_cast<List **>(repalloc(gfbb->buffersOnLevels, sizeof(List *) * newLen));
            for (int i = gfbb->buffersOnLevelsLen; i < newLen; i++)
                gfbb->buffersOnLevels[i] = NIL;
            gfbb->buffersOnLevelsLen = newLen;
        }
        gfbb->buffersOnLevels[level] = lcons(nodeBuffer, gfbb->buffersOnLevels[level]);
        MemoryContextSwitchTo(oldcxt);
    }
    return nodeBuffer;
}

// Copies the tuple in, so the caller keeps its own. Works in the buffers' context, because pages
// and queue cells must outlive the caller's temporary one.
void gistPushItupToNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer, IndexTuple itup)
{
    MemoryContext oldcxt = MemoryContextSwitchTo(gfbb->context);
    if (nodeBuffer->blocksCount == 0) {
        nodeBuffer->pageBuffer = gistAllocateNewPageBuffer(gfbb);
        nodeBuffer->blocksCount = 1;
        gistAddLoadedBuffer(gfbb, nodeBuffer);
    }
    if (nodeBuffer->pageBuffer == nullptr)
        gistLoadNodeBuffer(gfbb, nodeBuffer);

    if (nodeBuffer->pageBuffer->freespace < MAXALIGN(IndexTupleSize(itup))) {
        /* The full page goes to the file; the memory serves as the new last page. */
        long blkno = gistBuffersGetFreeBlock(gfbb);
        WriteTempFileBlock(gfbb->pfile, blkno, nodeBuffer->pageBuffer);
        nodeBuffer->pageBuffer->freespace = GIST_BUFFER_PAGE_EMPTY;
        // Links the new page to the one just written. Pages form a chain from newest to oldest,
        // which popping follows backwards.
        nodeBuffer->pageBuffer->prev = BlockNumber(blkno);
        nodeBuffer->blocksCount++;
    }
    gistPlaceItupToPage(nodeBuffer->pageBuffer, itup);

    // Queued already when half full, and the flag keeps a buffer from being queued twice. The
    // front position makes it the next one to be emptied.
    if (BUFFER_HALF_FILLED(nodeBuffer, gfbb) && !nodeBuffer->queuedForEmptying) {
        gfbb->bufferEmptyingQueue = lcons(nodeBuffer, gfbb->bufferEmptyingQueue);
        nodeBuffer->queuedForEmptying = true;
    }
    MemoryContextSwitchTo(oldcxt);
}

// Returns tuples in the reverse order of pushing, or false once the buffer is empty.
bool gistPopItupFromNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer, IndexTuple *itup)
{
    if (nodeBuffer->blocksCount <= 0)
        return false;
    if (nodeBuffer->pageBuffer == nullptr)
        gistLoadNodeBuffer(gfbb, nodeBuffer);

    gistGetItupFromPage(nodeBuffer->pageBuffer, itup);

    // The page has just given up its last tuple. The previous page, if there is one, is read into
    // the same memory and its block released, so a non-empty buffer never ends in an empty page.
    if (nodeBuffer->pageBuffer->freespace == GIST_BUFFER_PAGE_EMPTY) {
        nodeBuffer->blocksCount--;
        BlockNumber prevblkno = nodeBuffer->pageBuffer->prev;
        if (prevblkno != InvalidBlockNumber) {
            ReadTempFileBlock(gfbb->pfile, prevblkno, nodeBuffer->pageBuffer);
            gistBuffersReleaseBlock(gfbb, prevblkno);
        } else {
            pfree(nodeBuffer->pageBuffer);
            nodeBuffer->pageBuffer = nullptr;
        }
    }
    return true;
}

// Closing removes the temporary file; the memory goes with the context it was allocated in.
void gistFreeBuildBuffers(GistBuildBuffers *gfbb)
{
    BufFileClose(gfbb->pfile);
}

// Frees the memory of the last pages but loses no tuples; each buffer loads its page again when
// next used.
void gistUnloadNodeBuffers(GistBuildBuffers *gfbb)
{
    for (int i = 0; i < gfbb->loadedBuffersCount; i++)
        gistUnloadNodeBuffer(gfbb, gfbb->loadedBuffers[i]);
    gfbb->loadedBuffersCount = 0;
}

// Deals the tuples waiting at a split page out to the buffers of the resulting pages. It may
// replace downlinks in splitinfo, so the caller must collect them only afterwards. Without a
// buffer for the page there is nothing to do.
void gistRelocateBuildBuffersOnSplit(GistBuildBuffers *gfbb, GistState *giststate, Relation r, int level,
                                     Buffer buffer, List *splitinfo)
{
    if (!LEVEL_HAS_BUFFERS(level, gfbb))
        return;
    BlockNumber blocknum = BufferGetBlockNumber(buffer);
    bool found;
    auto *nodeBuffer = static_cast<GistNodeBuffer *>(hash_search(gfbb->nodeBuffersTab, &blocknum, HT_LOOKUP, &found));
    if (!found)
        return;

    /* The left page keeps the block and so the entry; its tuples move to a temporary copy first. */
    GistNodeBuffer oldBuf = *nodeBuffer;
    // Keeps the copy out of the list of loaded buffers when popping from it loads a page.
    oldBuf.isTemp = true;
    // The copy now owns the pages, so the entry must let go of them; otherwise both would free the
    // same memory and blocks.
    nodeBuffer->blocksCount = 0;
    nodeBuffer->pageBuffer = nullptr;
    nodeBuffer->pageBlocknum = InvalidBlockNumber;

    int splitPagesCount = list_length(splitinfo);
    auto *relocationBuffersInfos =
        static_cast<RelocationBufferInfo *>(palloc(sizeof(RelocationBufferInfo) * splitPagesCount));
    int i = 0;
    ListItem *lc;
    foreach (lc, splitinfo) {
        auto *si = static_cast<GistSplitInfo *>(lfirst(lc));
        RelocationBufferInfo &target = relocationBuffersInfos[i];
        gistDeCompressAtt(giststate, r, si->downlink, nullptr, 0, target.entry, target.isnull);
        // For the page that kept its block this returns the entry just emptied; the others get new
        // buffers.
        target.nodeBuffer = gistGetNodeBuffer(gfbb, giststate, BufferGetBlockNumber(si->buf), level);
        target.splitinfo = si;
        i++;
    }

    int natts = r->rd_att->natts;
    IndexTuple itup;
    // Popping releases file blocks as it goes, and the pushes below can reuse them, so the file
    // need not hold the tuples twice.
    while (gistPopItupFromNodeBuffer(gfbb, &oldBuf, &itup)) {
        GistKeyEntry entry[GIST_MAX_COLUMNS];
        bool isnull[GIST_MAX_COLUMNS];
        gistDeCompressAtt(giststate, r, itup, nullptr, 0, entry, isnull);

        int which = gistChooseCandidate(giststate, natts, splitPagesCount, entry, isnull, relocationKeys,
                                        relocationBuffersInfos);
        RelocationBufferInfo &target = relocationBuffersInfos[which];
        gistPushItupToNodeBuffer(gfbb, target.nodeBuffer, itup);

        /* The downlink must cover the buffered tuples as well. */
        IndexTuple newtup = gistgetadjusted(r, target.splitinfo->downlink, itup, giststate);
        if (newtup != nullptr) {
            // The target's keys are refreshed as well, so that the next tuple is compared with the
            // enlarged key.
            gistDeCompressAtt(giststate, r, newtup, nullptr, 0, target.entry, target.isnull);
            target.splitinfo->downlink = newtup;
        }
        // The push stored its own copy. Freeing each tuple keeps memory flat however large the
        // buffer is.
        pfree(itup);
    }
    pfree(relocationBuffersInfos);
}
