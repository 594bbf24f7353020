/*
 * Building a GiST index from its table: a first leaf page logged with a
 * create-index record, then every row inserted down the tree, leaving the
 * fillfactor's share of each page free. Once the index outgrows the cache
 * (or at once with buffering "on") tuples wait in buffers attached to
 * inner pages every few levels and go down a subtree at a time.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "access/reloptions.h"
#include "access/genam.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "nodes/list.h"
#include "optimizer/cost.h"
#include "utils/hsearch.h"
#include "utils/rel.h"

#include <cmath>
#include <cstring>

namespace {

// Modes only move forward: AUTO becomes ACTIVE once the index outgrows the cache, STATS once
// enough tuples have been measured, and either becomes DISABLED when gistInitBuffering finds no
// workable level step. DISABLED and ACTIVE last for the rest of the build.
enum GistBufferingMode { GIST_BUFFERING_DISABLED = 0, GIST_BUFFERING_AUTO = 1, GIST_BUFFERING_STATS = 2,
                         GIST_BUFFERING_ACTIVE = 3 };

/* Tuples between the size checks of the automatic mode, and before the statistics of mode "on" suffice. */
constexpr int BUFFERING_MODE_SWITCH_CHECK_STEP = 256;
constexpr int BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET = 4096;

// State of one build, handed to the heap scan as its callback argument. gfbb and parentMap stay
// null until gistInitBuffering creates them, so code that uses them may run only in mode ACTIVE.
struct GistBuildState {
    Relation indexrel;
    GistState *giststate;
    // Rows indexed so far; with indtuplesSize it gives the average tuple size from which buffers
    // are sized, so the two must advance together.
    int64 indtuples;
    int64 indtuplesSize;
    // Bytes to leave free on a page, derived from the fillfactor.
    Size freespace;
    GistBuildBuffers *gfbb;
    // Maps a child block to its parent block. Lookups are made only for pages above leaf level; a
    // leaf's parent is handed along by gistProcessItup instead.
    DynaHashTable *parentMap;
    GistBufferingMode bufferingMode;
};

// The child block must stay the first field, because the hash table takes its key from the start
// of the entry.
struct ParentMapEntry {
    BlockNumber childblkno;
    BlockNumber parentblkno;
};

void gistInitParentMap(GistBuildState *buildstate)
{
    buildstate->parentMap = gistCreateBlockHash("gistbuild parent map", sizeof(ParentMapEntry));
}

// HT_INSERT finds an existing entry or makes one, so memorizing a known child overwrites its
// parent. Splits rely on this to correct entries that have gone stale.
void gistMemorizeParent(GistBuildState *buildstate, BlockNumber child, BlockNumber parent)
{
    bool found;
    auto *entry = static_cast<ParentMapEntry *>(hash_search(buildstate->parentMap, &child, HT_INSERT, &found));
    entry->parentblkno = parent;
}

// Records the page as parent of everything it points to. It must be an inner page, since on a leaf
// t_tid holds heap positions, not index blocks. The caller holds the lock and releases the buffer
// itself.
void gistMemorizeAllDownlinks(GistBuildState *buildstate, Buffer parentbuf)
{
    BlockNumber parentblkno = BufferGetBlockNumber(parentbuf);
    Page page = BufferGetPage(parentbuf);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        gistMemorizeParent(buildstate, ItemPointerGetBlockNumber(&itup->t_tid), parentblkno);
    }
}

// A missing entry is an error, so an inner page must be memorized, on the way down or at a split
// above it, before it can itself be split.
BlockNumber gistGetParent(GistBuildState *buildstate, BlockNumber child)
{
    bool found;
    auto *entry = static_cast<ParentMapEntry *>(hash_search(buildstate->parentMap, &child, HT_LOOKUP, &found));
    if (!found)
        elog(ERROR, "could not find parent of block %d in lookup table", int(child));
    return entry->parentblkno;
}

// Height of the tree, counted from the leaves at level 0: a lone leaf root gives 0, and root,
// inner page, leaf gives 2. Following the first downlink of each page is enough because a GiST
// tree is balanced.
int gistGetMaxLevel(Relation index)
{
    int maxLevel = 0;
    BlockNumber blkno = 0;
    for (;;) {
        Buffer buffer = ReadBuffer(index, blkno);
        LockBuffer(buffer, CONTENT_SHARE);
        Page page = BufferGetPage(buffer);
        if (GistPageIsLeaf(page)) {
            UnlockReleaseBuffer(buffer);
            break;
        }
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, FirstOffsetNumber)));
        // The child's number is copied out before the release, as itup points into the shared
        // page.
        blkno = ItemPointerGetBlockNumber(&itup->t_tid);
        UnlockReleaseBuffer(buffer);
        maxLevel++;
    }
    return maxLevel;
}

// Twice the estimated number of lowest-level pages in a subtree levelStep levels deep. With 100
// tuples to a page, step 1 gives 200 pages and step 2 gives 20000. At least one tuple must have
// been counted, as the average divides by indtuples.
int calculatePagesPerBuffer(GistBuildState *buildstate, int levelStep)
{
    double pageFreeSpace = double(BLCKSZ - SizeOfPageHeaderData - sizeof(GistPageOpaqueData) - sizeof(ItemIdData) -
                                  buildstate->freespace);
    double avgIndexTuplesPerPage = pageFreeSpace / (double(buildstate->indtuplesSize) / double(buildstate->indtuples));
    return int(std::rint(2 * std::pow(avgIndexTuplesPerPage, levelStep)));
}

// Picks the level step from the tuple sizes seen so far, then creates the buffers and the parent
// map. It runs in the caller's memory context, which both then live in, so it must not be called
// while the temporary context is current.
void gistInitBuffering(GistBuildState *buildstate)
{
    Relation index = buildstate->indexrel;
    Size pageFreeSpace = BLCKSZ - SizeOfPageHeaderData - sizeof(GistPageOpaqueData) - sizeof(ItemIdData) -
                         buildstate->freespace;
    Size itupAvgSize = Size(buildstate->indtuplesSize / buildstate->indtuples);
    // Lower bound for a tuple's size, which yields the largest possible number of tuples on a
    // page. A variable-length column counts as 4 bytes, so an 8-byte column plus a variable-length
    // one add 12 bytes to the header.
    Size itupMinSize = MAXALIGN(sizeof(IndexTupleData));
    TupleDesc desc = RelationGetDescr(index);
    for (int i = 0; i < desc->natts; i++) {
        if (desc->attrs[i]->attlen < 0)
            itupMinSize += 4;
        else
            itupMinSize += desc->attrs[i]->attlen;
    }
    double avgIndexTuplesPerPage = double(pageFreeSpace / itupAvgSize);
    double maxIndexTuplesPerPage = double(pageFreeSpace / itupMinSize);

    int levelStep = 1;
    // Tries growing steps until one breaks a limit. With 100 tuples to a page on average, a
    // subtree takes 1 + 100 = 101 pages at step 1 and 10101 at step 2. If a quarter of the cache
    // is 4096 pages, step 2 fails and step 1 is kept.
    for (;;) {
        double subtreesize = (1 - std::pow(avgIndexTuplesPerPage, double(levelStep + 1))) / (1 - avgIndexTuplesPerPage);
        if (subtreesize > double(effective_cache_size / 4))
            break;
        // Emptying one buffer may touch a buffer under each lowest-level page, and each of those
        // keeps its last page in memory. The worst case must fit in maintenance_work_mem, which is
        // in kilobytes and is turned into pages here.
        double maxlowestlevelpages = std::pow(maxIndexTuplesPerPage, double(levelStep));
        if (maxlowestlevelpages > double(maintenance_work_mem) * 1024 / BLCKSZ)
            break;
        levelStep++;
    }
    // The loop ends on the first step that failed, so the one before it is the answer.
    levelStep--;

    // Not even one level fits. The build goes on with plain inserts, and since the mode is now
    // DISABLED the callback does not try again.
    if (levelStep <= 0) {
        elog(DEBUG1, "failed to switch to buffered GiST build");
        buildstate->bufferingMode = GIST_BUFFERING_DISABLED;
        return;
    }
    int pagesPerBuffer = calculatePagesPerBuffer(buildstate, levelStep);
    // Rows were already inserted without buffers, so the tree may have inner levels by now; the
    // buffers must start from its real height.
    int maxLevel = gistGetMaxLevel(index);
    buildstate->gfbb = gistInitBuildBuffers(pagesPerBuffer, levelStep, maxLevel);
    gistInitParentMap(buildstate);
    // Set only after the buffers and the map exist, because the callback uses both as soon as it
    // sees this mode.
    buildstate->bufferingMode = GIST_BUFFERING_ACTIVE;
    elog(DEBUG1, "switched to buffered GiST build; level step = %d, pagesPerBuffer = %d", levelStep, pagesPerBuffer);
}

/* The parent of a page split during the buffering build, exclusively locked; *downlinkoffnum finds the child. */
Buffer gistBufferingFindCorrectParent(GistBuildState *buildstate, BlockNumber childblkno, int level,
                                      BlockNumber *parentblkno, OffsetNumber *downlinkoffnum)
{
    BlockNumber parent;
    // Above leaf level the map knows the parent. For a leaf the caller must name it, and the page
    // it names has to be the one now holding the downlink.
    if (level > 0) {
        parent = gistGetParent(buildstate, childblkno);
    } else {
        if (*parentblkno == InvalidBlockNumber)
            elog(ERROR, "no parent buffer provided of child %d", int(childblkno));
        parent = *parentblkno;
    }
    Buffer buffer = ReadBuffer(buildstate->indexrel, parent);
    Page page = BufferGetPage(buffer);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    gistcheckpage(buildstate->indexrel, buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

    // The caller's offset is only a hint: an insert or split on the parent may have moved the
    // downlink since. It is used only if it belongs to this same parent, lies on the page and
    // still points to the child; otherwise the whole page is searched.
    if (parent == *parentblkno && *parentblkno != InvalidBlockNumber && *downlinkoffnum != InvalidOffsetNumber &&
        *downlinkoffnum <= maxoff) {
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, *downlinkoffnum)));
        if (ItemPointerGetBlockNumber(&itup->t_tid) == childblkno)
            return buffer;
    }
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        if (ItemPointerGetBlockNumber(&itup->t_tid) == childblkno) {
            *downlinkoffnum = off;
            *parentblkno = parent;
            return buffer;
        }
    }
    elog(ERROR, "failed to re-find parent for block %u", childblkno);
    // Not reached, as elog with ERROR does not return.
    return InvalidBuffer;
}

// Puts tuples on a page and carries any split upward by calling itself on the parent. It takes
// over the locked buffer and releases it on both paths, so callers must not touch it afterwards.
// oldoffnum names a tuple to replace, or is invalid for a plain insert. Returns the block the
// tuple landed on, which after a split may differ from the one passed in.
BlockNumber gistbufferinginserttuples(GistBuildState *buildstate, Buffer buffer, int level, IndexTuple *itup,
                                      int ntup, OffsetNumber oldoffnum, BlockNumber parentblk,
                                      OffsetNumber downlinkoffnum)
{
    GistBuildBuffers *gfbb = buildstate->gfbb;
    List *splitinfo;
    BlockNumber placed_to_blk = InvalidBlockNumber;
    bool is_split = gistplacetopage(buildstate->indexrel, buildstate->freespace, buildstate->giststate, buffer, itup,
                                    ntup, oldoffnum, &placed_to_blk, InvalidBuffer, &splitinfo, false);

    // The root stays at block 0 when it splits, so the tree has grown by one level and the page
    // now holds downlinks to the new halves.
    if (is_split && BufferGetBlockNumber(buffer) == 0) {
        Page page = BufferGetPage(buffer);
        gfbb->rootlevel++;
        elog(DEBUG2, "splitting GiST root page, now %d levels deep", gfbb->rootlevel);
        /* The old root's downlinks now sit one level lower, under new parents. */
        if (gfbb->rootlevel > 1) {
            // Needed only when the root's children are inner pages. At rootlevel 1 they are
            // leaves, whose parents are never looked up in the map.
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
                IndexTuple ituple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
                BlockNumber childblkno = ItemPointerGetBlockNumber(&ituple->t_tid);
                Buffer childbuf = ReadBuffer(buildstate->indexrel, childblkno);
                LockBuffer(childbuf, CONTENT_SHARE);
                gistMemorizeAllDownlinks(buildstate, childbuf);
                UnlockReleaseBuffer(childbuf);
                gistMemorizeParent(buildstate, childblkno, 0);
            }
        }
    }

    if (splitinfo != NIL) {
        /* Needs the split list with its downlinks, before the parent hears of them. */
        Buffer parentBuffer = gistBufferingFindCorrectParent(buildstate, BufferGetBlockNumber(buffer), level,
                                                             &parentblk, &downlinkoffnum);
        gistRelocateBuildBuffersOnSplit(gfbb, buildstate->giststate, buildstate->indexrel, level, buffer, splitinfo);

        int ndownlinks = list_length(splitinfo);
        auto *downlinks = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * ndownlinks));
        int i = 0;
        ListItem *lc;
        foreach (lc, splitinfo) {
            auto *si = static_cast<GistSplitInfo *>(lfirst(lc));
            // At level 0 the split pages are leaves, which need no map entry.
            if (level > 0)
                gistMemorizeParent(buildstate, BufferGetBlockNumber(si->buf), BufferGetBlockNumber(parentBuffer));
            // Children of a split inner page may now hang under a new sibling, so they are
            // memorized again. At level 1 those children are leaves and are skipped.
            if (level > 1)
                gistMemorizeAllDownlinks(buildstate, si->buf);
            UnlockReleaseBuffer(si->buf);
            si->buf = InvalidBuffer;
            downlinks[i++] = si->downlink;
        }
        // Replaces the child's old downlink by those of all halves. No parent is passed, as level
        // + 1 is above the leaves and the map will supply it. If the parent splits in turn, that
        // call corrects the entries just written for its inner children.
        gistbufferinginserttuples(buildstate, parentBuffer, level + 1, downlinks, ndownlinks, downlinkoffnum,
                                  InvalidBlockNumber, InvalidOffsetNumber);
        list_free_deep(splitinfo);
    } else {
        UnlockReleaseBuffer(buffer);
    }
    return placed_to_blk;
}

/* Runs a tuple down from startblkno at startlevel; true when a lower buffer overflowed. */
bool gistProcessItup(GistBuildState *buildstate, IndexTuple itup, BlockNumber startblkno, int startlevel)
{
    GistState *giststate = buildstate->giststate;
    GistBuildBuffers *gfbb = buildstate->gfbb;
    Relation indexrel = buildstate->indexrel;

    // Checked per tuple, so that a long emptying run can be cancelled.
    CHECK_FOR_INTERRUPTS();
    BlockNumber blkno = startblkno;
    int level = startlevel;
    BlockNumber parentblkno = InvalidBlockNumber;
    OffsetNumber downlinkoffnum = InvalidOffsetNumber;

    for (;;) {
        if (level == 0)
            break;
        // The buffer at the starting level is passed over, because the tuple has just come from
        // it; stopping there would push it straight back. A lower level with buffers ends the
        // descent.
        if (level != startlevel && LEVEL_HAS_BUFFERS(level, gfbb))
            break;

        Buffer buffer = ReadBuffer(indexrel, blkno);
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        Page page = BufferGetPage(buffer);
        OffsetNumber childoffnum = gistchoose(indexrel, page, itup, giststate);
        IndexTuple idxtuple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, childoffnum)));
        BlockNumber childblkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);
        // Done before the insert below. If that insert splits this page, it writes the child's new
        // parent over this entry; memorizing afterwards with the old block would undo the
        // correction.
        if (level > 1)
            gistMemorizeParent(buildstate, childblkno, blkno);

        // Null means the downlink's key already covers the new tuple, and the page is left
        // unchanged. Otherwise the enlarged key replaces the old downlink, so that searches will
        // find the tuple below it.
        IndexTuple newtup = gistgetadjusted(indexrel, idxtuple, itup, giststate);
        if (newtup != nullptr)
            blkno = gistbufferinginserttuples(buildstate, buffer, level, &newtup, 1, childoffnum, InvalidBlockNumber,
                                              InvalidOffsetNumber);
        else
            UnlockReleaseBuffer(buffer);

        // blkno is now the page where the downlink ended up, even after a split. The offset kept
        // below may be out of date then, which gistBufferingFindCorrectParent allows for.
        parentblkno = blkno;
        blkno = childblkno;
        downlinkoffnum = childoffnum;
        level--;
    }

    if (LEVEL_HAS_BUFFERS(level, gfbb)) {
        GistNodeBuffer *childNodeBuffer = gistGetNodeBuffer(gfbb, giststate, blkno, level);
        gistPushItupToNodeBuffer(gfbb, childNodeBuffer, itup);
        return BUFFER_OVERFLOWED(childNodeBuffer, gfbb);
    }

    Buffer buffer = ReadBuffer(indexrel, blkno);
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    // A leaf's parent is not looked up in the map, so the one seen on the way down is passed in
    // case this leaf splits.
    gistbufferinginserttuples(buildstate, buffer, 0, &itup, 1, InvalidOffsetNumber, parentblkno, downlinkoffnum);
    return false;
}

// Empties queued buffers until none is left, including those that fill up meanwhile. Newly filled
// buffers join at the front, so lower ones are handled before older entries. The caller must have
// tempCxt current: popped tuples are allocated there and freed by the resets.
void gistProcessEmptyingQueue(GistBuildState *buildstate)
{
    GistBuildBuffers *gfbb = buildstate->gfbb;
    while (gfbb->bufferEmptyingQueue != NIL) {
        auto *emptyingNodeBuffer = static_cast<GistNodeBuffer *>(linitial(gfbb->bufferEmptyingQueue));
        gfbb->bufferEmptyingQueue = list_delete_first(gfbb->bufferEmptyingQueue);
        // Cleared before the emptying starts, so that pushes during it, such as those of a split,
        // can queue the buffer again.
        emptyingNodeBuffer->queuedForEmptying = false;

        /* Only the pages of this subtree stay in memory. */
        gistUnloadNodeBuffers(gfbb);
        MemoryContextReset(buildstate->giststate->tempCxt);
        for (;;) {
            IndexTuple itup;
            if (!gistPopItupFromNodeBuffer(gfbb, emptyingNodeBuffer, &itup))
                break;
            MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->giststate->tempCxt);
            bool overflowed = gistProcessItup(buildstate, itup, emptyingNodeBuffer->nodeBlocknum,
                                              emptyingNodeBuffer->level);
            MemoryContextSwitchTo(oldCtx);
            MemoryContextReset(buildstate->giststate->tempCxt);
            // A full lower buffer must be emptied before more is sent down. Tuples left here stay
            // in this buffer until a later push queues it again or gistEmptyAllBuffers reaches it.
            if (overflowed)
                break;
        }
    }
}

void gistBufferingBuildInsert(GistBuildState *buildstate, IndexTuple itup)
{
    gistProcessItup(buildstate, itup, 0, buildstate->gfbb->rootlevel);
    gistProcessEmptyingQueue(buildstate);
}

// Final pass, from the top level down. Emptying a buffer only adds tuples to lower levels or,
// through a split, to siblings put on the same list, so one pass over the levels is enough.
void gistEmptyAllBuffers(GistBuildState *buildstate)
{
    GistBuildBuffers *gfbb = buildstate->gfbb;
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->giststate->tempCxt);
    for (int i = gfbb->buffersOnLevelsLen - 1; i >= 0; i--) {
        // The head is read afresh each round, since splits may add buffers in front of it. A
        // buffer leaves the list only when found empty, so one whose emptying was cut short is
        // simply queued again.
        while (gfbb->buffersOnLevels[i] != NIL) {
            auto *nodeBuffer = static_cast<GistNodeBuffer *>(linitial(gfbb->buffersOnLevels[i]));
            if (nodeBuffer->blocksCount != 0) {
                if (!nodeBuffer->queuedForEmptying) {
                    // The queue must outlive the resets of tempCxt, so its cells are allocated in
                    // the buffers' own context.
                    MemoryContextSwitchTo(gfbb->context);
                    nodeBuffer->queuedForEmptying = true;
                    gfbb->bufferEmptyingQueue = lcons(nodeBuffer, gfbb->bufferEmptyingQueue);
                    MemoryContextSwitchTo(buildstate->giststate->tempCxt);
                }
                gistProcessEmptyingQueue(buildstate);
            } else {
                gfbb->buffersOnLevels[i] = list_delete_first(gfbb->buffersOnLevels[i]);
            }
        }
        elog(DEBUG2, "emptied all buffers at level %d", i);
    }
    MemoryContextSwitchTo(oldCtx);
}

// Called for each row of the heap scan: forms the index tuple in tempCxt, inserts it by the
// current mode, updates the statistics, then decides whether to start buffering.
void gistBuildCallback(Relation index, HeapTupleData *htup, Datum *values, bool *isnull, bool, void *state)
{
    auto *buildstate = static_cast<GistBuildState *>(state);
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->giststate->tempCxt);

    IndexTuple itup = gistFormTuple(buildstate->giststate, index, values, isnull, true);
    itup->t_tid = htup->t_self;
    /* Read before the insert: the buffered insert may empty buffers and reset the context the tuple is in. */
    int64 itupSize = int64(IndexTupleSize(itup));
    if (buildstate->bufferingMode == GIST_BUFFERING_ACTIVE)
        gistBufferingBuildInsert(buildstate, itup);
    else
        gistdoinsert(index, itup, buildstate->freespace, buildstate->giststate);

    buildstate->indtuples += 1;
    buildstate->indtuplesSize += itupSize;
    // The caller's context is restored before gistInitBuffering can run, because what that
    // allocates must survive the resets of tempCxt.
    MemoryContextSwitchTo(oldCtx);
    MemoryContextReset(buildstate->giststate->tempCxt);

    // Every 4096 tuples the buffer size is worked out again from the newer average; the level step
    // stays fixed.
    if (buildstate->bufferingMode == GIST_BUFFERING_ACTIVE &&
        buildstate->indtuples % BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET == 0)
        buildstate->gfbb->pagesPerBuffer = calculatePagesPerBuffer(buildstate, buildstate->gfbb->levelStep);

    // In AUTO the index size is asked for only at every 256th tuple: 256, 512 and so on. STATS
    // switches at tuple 4096 whatever the size.
    if ((buildstate->bufferingMode == GIST_BUFFERING_AUTO &&
         buildstate->indtuples % BUFFERING_MODE_SWITCH_CHECK_STEP == 0 &&
         double(RelationGetNumberOfBlocks(index)) > double(effective_cache_size)) ||
        (buildstate->bufferingMode == GIST_BUFFERING_STATS &&
         buildstate->indtuples >= BUFFERING_MODE_TUPLE_SIZE_STATS_TARGET))
        gistInitBuffering(buildstate);
}

} // namespace

// Accepts exactly these lower-case words; a null value is rejected too.
void gistValidateBufferingOption(const char *value)
{
    if (value == nullptr || (strcmp(value, "on") != 0 && strcmp(value, "off") != 0 && strcmp(value, "auto") != 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid value for \"buffering\" option"),
                        errdetail("Valid values are \"on\", \"off\", and \"auto\".")));
}

// Must run on an empty index, as the root has to be block 0. It starts out as an empty leaf.
void gistInitRootPage(Relation index)
{
    Buffer buffer = gistNewBuffer(index);
    Assert(BufferGetBlockNumber(buffer) == 0);
    {
        // The page is changed, marked dirty, logged and stamped with the log position under one
        // lock, so it cannot reach disk ahead of its log record. The new buffer is obtained before
        // the critical section starts.
        CritSectionGuard crit;
        GISTInitBuffer(buffer, F_LEAF);
        MarkBufferDirty(buffer);
        Page page = BufferGetPage(buffer);
        if (RelationNeedsWAL(index)) {
            XLogRecordChunk rdata{reinterpret_cast<char *>(&index->rd_node), sizeof(RelFileNode), InvalidBuffer,
                                  false, nullptr};
            XLogRecPtr recptr = XLogInsert(RM_GIST_ID, XLOG_GIST_CREATE_INDEX, &rdata);
            gistStampPage(page, recptr);
        } else {
            // Without WAL there is no record to point to, so the page gets a made-up position
            // instead.
            PageSetLSN(page, GetXLogRecPtrForTemp());
        }
    }
    UnlockReleaseBuffer(buffer);
}

Datum gistbuild(QX_FUNCTION_ARGS)
{
    Relation heap = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Relation index = reinterpret_cast<Relation>(QX_GETARG_POINTER(1));
    IndexInfo *indexInfo = reinterpret_cast<IndexInfo *>(QX_GETARG_POINTER(2));

    GistBuildState buildstate;
    buildstate.indexrel = index;
    int fillfactor = 90;
    buildstate.bufferingMode = GIST_BUFFERING_AUTO;
    if (index->rd_options != nullptr) {
        auto *options = reinterpret_cast<GistRelOptions *>(index->rd_options);
        fillfactor = options->fillfactor;
        // The option's text lies inside the options block at this byte offset, and 0 means it was
        // not set. The value "auto" leaves the default in place.
        if (options->bufferingModeOffset > 0) {
            const char *mode = reinterpret_cast<const char *>(options) + options->bufferingModeOffset;
            if (strcmp(mode, "on") == 0)
                buildstate.bufferingMode = GIST_BUFFERING_STATS;
            else if (strcmp(mode, "off") == 0)
                buildstate.bufferingMode = GIST_BUFFERING_DISABLED;
        }
    }
    // Fillfactor 90 on 8192-byte pages gives 8192 * 10 / 100 = 819 bytes.
    buildstate.freespace = Size(BLCKSZ * (100 - fillfactor) / 100);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));
    if (heap->rd_rel->relpersistence == 'u')
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged GiST indexes are not supported")));

    buildstate.giststate = initGISTstate(index);
    buildstate.giststate->tempCxt = createTempGistContext();

    gistInitRootPage(index);

    buildstate.indtuples = 0;
    buildstate.indtuplesSize = 0;
    buildstate.gfbb = nullptr;
    buildstate.parentMap = nullptr;
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, true, gistBuildCallback, &buildstate);

    // Tuples may still wait in buffers after the scan; the index is complete only once they have
    // all reached leaves. The mode is tested after the scan because the callback may have changed
    // it.
    if (buildstate.bufferingMode == GIST_BUFFERING_ACTIVE) {
        elog(DEBUG1, "all tuples processed, emptying buffers");
        gistEmptyAllBuffers(&buildstate);
        gistFreeBuildBuffers(buildstate.gfbb);
    }

    // Deleted first, as the pointer to it is kept in the state that is freed next.
    MemoryContextDelete(buildstate.giststate->tempCxt);
    freeGISTstate(buildstate.giststate);

    auto *result = static_cast<IndexBuildCounts *>(palloc(sizeof(IndexBuildCounts)));
    result->heap_tuples = reltuples;
    result->index_tuples = double(buildstate.indtuples);
    QX_RETURN_POINTER(result);
}

Datum gistbuildempty(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged GiST indexes are not supported")));
    QX_RETURN_VOID();
}
