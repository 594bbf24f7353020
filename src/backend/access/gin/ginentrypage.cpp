/*
 * The entry tree of a GIN index: one leaf tuple per key, in the order of
 * (column, kind, key), holding the key's identifiers inline or the root of
 * its posting tree; internal pages hold a downlink per child carrying the
 * child's highest key. The tree runs on the engine of ginbtree.cpp through
 * the slots below. An insertion changes the key's leaf tuple, or places a
 * new one, and adds what does not fit inline to the key's posting tree after
 * the entry leaf is let go. Walks over the leaves hold one share lock at a
 * time and visit each entry once however the tree splits under them.
 */
#include "corvex.h"

#include "access/ginbtree.h"
#include "miscadmin.h"

#include <algorithm>

namespace {

IndexTuple pageTuple(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

/* The key's order against the leaf or downlink tuple's key: above 0 when the key is greater. */
int compareWithTuple(GinState *state, OffsetNumber keyColumn, Datum keyValue, GinKeyKind keyKind, IndexTuple itup)
{
    GinKeyKind icat;
    Datum ikey = gintuple_get_key(state, itup, &icat);
    return ginCompareAttEntries(state, keyColumn, keyValue, keyKind, gintuple_get_attrnum(state, itup), ikey, icat);
}

int compareSought(GinTreeDescriptor *btree, IndexTuple itup)
{
    return compareWithTuple(btree->state, btree->keyColumn, btree->keyValue, btree->keyKind, itup);
}

bool entryIsMoveRight(GinTreeDescriptor *btree, Page page)
{
    if (GinPageIsRightmost(page))
        return false;
    /* Splits leave a tuple on each half and entries are never removed: only a rightmost page can be empty. */
    Assert(PageGetMaxOffsetNumber(page) >= FirstOffsetNumber);
    return compareSought(btree, pageTuple(page, PageGetMaxOffsetNumber(page))) > 0;
}

BlockNumber entryLocateEntry(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (btree->scanAll) {
        stack->offset = FirstOffsetNumber;
        stack->predictedPages *= maxoff;
        return GinGetDownlink(pageTuple(page, FirstOffsetNumber));
    }
    ginSearchItems(uint16(maxoff - 1), [&](OffsetNumber i) { return compareSought(btree, pageTuple(page, i)); },
                   &stack->offset);
    return GinGetDownlink(pageTuple(page, stack->offset));
}

bool entryLocateLeafEntry(GinTreeDescriptor *btree, GinPathFrame *stack)
{
    Page page = BufferGetPage(stack->buffer);
    /* Walks over every entry start at the leftmost leaf and look for no key there. */
    Assert(!btree->scanAll);
    return ginSearchItems(PageGetMaxOffsetNumber(page),
                          [&](OffsetNumber i) { return compareSought(btree, pageTuple(page, i)); }, &stack->offset);
}

OffsetNumber entryFindChildPtr(GinTreeDescriptor *, Page page, BlockNumber child, OffsetNumber hint)
{
    return ginFindChild(PageGetMaxOffsetNumber(page), hint, child,
                        [page](uint16 i) { return GinGetDownlink(pageTuple(page, OffsetNumber(i))); });
}

BlockNumber entryGetLeftMostPage(GinTreeDescriptor *, Page page)
{
    return GinGetDownlink(pageTuple(page, FirstOffsetNumber));
}

bool entryIsEnoughSpace(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset)
{
    Page page = BufferGetPage(buffer);
    /* The page layer's free space already keeps back one line pointer; the rule asks for another. */
    Size room = PageGetFreeSpace(page);
    if (btree->replaceExisting)
        room += GinTupleRoom(pageTuple(page, offset));
    return room >= GinTupleRoom(btree->newTuple);
}

/*
 * Readies an entry page for the pending tuple at offset: the tuple there goes
 * when it is replaced (a leaf), and above a split the downlink there is
 * re-pointed to the split child's right half, which is returned (else
 * invalid).
 */
BlockNumber entryPreparePage(GinTreeDescriptor *btree, Page page, OffsetNumber offset)
{
    BlockNumber ret = InvalidBlockNumber;
    if (btree->replaceExisting)
        GinPageDeleteTuple(page, offset);
    if (!GinPageIsLeaf(page) && btree->splitRightBlock != InvalidBlockNumber) {
        BlockIdSet(&pageTuple(page, offset)->t_tid.ip_blkid, btree->splitRightBlock);
        ret = btree->splitRightBlock;
    }
    btree->splitRightBlock = InvalidBlockNumber;
    return ret;
}

[[noreturn]] void failedToAdd(Relation index, const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(index));
}

void entryPlaceToPage(GinTreeDescriptor *btree, Buffer buffer, OffsetNumber offset, XLogRecordChunk **rdata)
{
    Page page = BufferGetPage(buffer);
    BlockNumber updated = entryPreparePage(btree, page, offset);
    IndexTuple itup = btree->newTuple;
    if (PageAddItem(page, itup, IndexTupleSize(itup), offset, false, false) != offset)
        failedToAdd(btree->index);
    btree->walPlace = ginFormPlaceRecord(btree->index, BufferGetBlockNumber(buffer), updated, offset,
                                         btree->replaceExisting, false, GinPageIsLeaf(page), 1);
    XLogRecordChunk *c = btree->walChunks;
    int n = 0;
    /* A placement that completes a split carries all it changes: no page image. */
    if (updated == InvalidBlockNumber)
        c[n++] = {nullptr, 0, buffer, true, nullptr};
    c[n++] = {reinterpret_cast<char *>(&btree->walPlace), sizeof(GinPlaceItemRecord), InvalidBuffer, false, nullptr};
    c[n++] = {reinterpret_cast<char *>(itup), uint32(IndexTupleSize(itup)), InvalidBuffer, false, nullptr};
    for (int i = 0; i + 1 < n; i++)
        c[i].next = &c[i + 1];
    *rdata = c;
    btree->newTuple = nullptr;
}

IndexTuple copyTuple(IndexTuple itup)
{
    auto c = static_cast<IndexTuple>(palloc(IndexTupleSize(itup)));
    memcpy(c, itup, IndexTupleSize(itup));
    return c;
}

Page entrySplitPage(GinTreeDescriptor *btree, Buffer lbuffer, Buffer rbuffer, OffsetNumber offset,
                    XLogRecordChunk **rdata)
{
    Page lpage = PageGetTempPageCopy(BufferGetPage(lbuffer));
    bool leaf = GinPageIsLeaf(lpage);
    BlockNumber leftChild = leaf ? 0 : GinGetDownlink(btree->newTuple);
    BlockNumber updated = entryPreparePage(btree, lpage, offset);

    /* The tuples in order, the new one at its place; each takes its size rounded to 8 in the record. */
    auto *scratch = static_cast<char *>(palloc0(2 * BLCKSZ));
    std::vector<IndexTuple> tuples;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(lpage);
    Size at = 0, total = 0;
    auto gather = [&](IndexTuple t) {
        memcpy(scratch + at, t, IndexTupleSize(t));
        tuples.push_back(reinterpret_cast<IndexTuple>(scratch + at));
        at += MAXALIGN(IndexTupleSize(t));
        total += GinTupleRoom(t);
    };
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i = OffsetNumber(i + 1)) {
        if (i == offset)
            gather(btree->newTuple);
        gather(pageTuple(lpage, i));
    }
    if (offset > maxoff)
        gather(btree->newTuple);

    uint16 flags = GinPageGetSpecial(lpage)->flags;
    Page rpage = BufferGetPage(rbuffer);
    GinInitPage(rpage, flags, BufferGetPageSize(rbuffer));
    GinInitPage(lpage, flags, BufferGetPageSize(lbuffer));
    size_t separator = 0;
    Size leftsize = 0;
    while (separator < tuples.size() && leftsize <= total / 2) {
        leftsize += GinTupleRoom(tuples[separator]);
        separator++;
    }
    /* Each half keeps a tuple: its downlink is made from its last one. */
    separator = std::clamp<size_t>(separator, 1, tuples.size() - 1);
    for (size_t i = 0; i < tuples.size(); i++) {
        Page p = i < separator ? lpage : rpage;
        if (PageAddItem(p, tuples[i], IndexTupleSize(tuples[i]), InvalidOffsetNumber, false, false) ==
            InvalidOffsetNumber)
            failedToAdd(btree->index);
    }

    BlockNumber lblkno = BufferGetBlockNumber(lbuffer), rblkno = BufferGetBlockNumber(rbuffer);
    btree->newTuple = ginPageGetLinkItup(lpage, lblkno);
    btree->splitRightBlock = rblkno;

    btree->walSplit = ginFormSplitRecord(btree->index, lblkno, InvalidBlockNumber, rblkno, InvalidBlockNumber,
                                         uint16(separator), uint16(tuples.size()), false, leaf, false, leftChild,
                                         updated);
    btree->walScratch = scratch;
    XLogRecordChunk *c = btree->walChunks;
    c[0] = {reinterpret_cast<char *>(&btree->walSplit), sizeof(GinSplitRecord), InvalidBuffer, false, &c[1]};
    c[1] = {scratch, uint32(TYPEALIGN(8, total)), InvalidBuffer, false, nullptr};
    *rdata = c;
    return lpage;
}

} // namespace

void ginPrepareEntryScan(GinTreeDescriptor *btree, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinState *state)
{
    memset(btree, 0, sizeof(*btree));
    btree->index = state->index;
    btree->state = state;
    btree->descendTo = entryLocateEntry;
    btree->mustMoveRight = entryIsMoveRight;
    btree->locateInLeaf = entryLocateLeafEntry;
    btree->findDownlink = entryFindChildPtr;
    btree->leftmostChild = entryGetLeftMostPage;
    btree->hasRoom = entryIsEnoughSpace;
    btree->placeItem = entryPlaceToPage;
    btree->splitInto = entrySplitPage;
    btree->fillNewRoot = ginEntryFillRoot;
    btree->isPostingTree = false;
    btree->splitRightBlock = InvalidBlockNumber;
    btree->keyColumn = attnum;
    btree->keyValue = key;
    btree->keyKind = category;
    btree->needWal = state->index != nullptr && RelationNeedsWAL(state->index);
}

IndexTuple ginPageGetLinkItup(Page page, BlockNumber blkno)
{
    IndexTuple last = pageTuple(page, PageGetMaxOffsetNumber(page));
    if (GinPageIsLeaf(page))
        return GinFormInteriorTuple(last, blkno);
    IndexTuple d = copyTuple(last);
    BlockIdSet(&d->t_tid.ip_blkid, blkno);
    d->t_tid.ip_posid = 0;
    return d;
}

IndexTuple ginPageGetLinkItup(Buffer buf)
{
    return ginPageGetLinkItup(BufferGetPage(buf), BufferGetBlockNumber(buf));
}

void ginEntryFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno)
{
    for (IndexTuple down : {ginPageGetLinkItup(left, lblkno), ginPageGetLinkItup(right, rblkno)})
        if (PageAddItem(root, down, IndexTupleSize(down), InvalidOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(ERROR, "failed to add item to index root page");
}

void ginEntryFillRoot(GinTreeDescriptor *, Buffer root, Buffer lbuf, Buffer rbuf)
{
    ginEntryFillRoot(BufferGetPage(root), BufferGetPage(lbuf), BufferGetBlockNumber(lbuf), BufferGetPage(rbuf),
                     BufferGetBlockNumber(rbuf));
}

namespace {

/* How one key's insertion logs and counts: a build passes its statistics, which also marks the build. */
struct EntryInsertMode {
    bool needWal;
    GinIndexCounts *stats;
};

/* Adds identifiers (ascending) to the posting tree at root. */
void insertIntoPostingTree(GinState *state, BlockNumber root, const ItemPointerData *items, uint32 nitems,
                              EntryInsertMode mode)
{
    GinPostingTreeCursor *cursor = ginPrepareScanPostingTree(state->index, root, false);
    cursor->btree.needWal = mode.needWal;
    cursor->btree.duringBuild = mode.stats != nullptr;
    ginInsertItemPointers(cursor, items, nitems, mode.stats);
    pfree(cursor);
}

/*
 * The leaf tuple of a key that is not in the tree yet, holding the
 * identifiers (ascending) inline, or, when they do not fit, a new posting
 * tree (*treeRoot) holding the first leaf's worth of them. *placed is how
 * many of them the tuple or the tree holds; the caller adds the rest to the
 * tree once the tuple is in place.
 */
IndexTuple buildFreshLeafTuple(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key,
                               GinKeyKind category, const ItemPointerData *items, uint32 nitems,
                               BlockNumber *treeRoot, uint32 *placed)
{
    *placed = nitems;
    IndexTuple itup = GinFormTuple(state, attnum, key, category, items, nitems, false);
    if (itup == nullptr) {
        /* A key too big even alone fails here, before a tree page exists that nothing would point to. */
        itup = GinFormTuple(state, attnum, key, category, nullptr, 0, true);
        *placed = std::min<uint32>(nitems, uint32(GIN_MAX_LEAF_ITEMS));
        GinPageSet set;
        ginPageSetInit(&set, state->index, mode.needWal);
        *treeRoot = createPostingTree(&set, items, *placed);
        if (mode.stats != nullptr)
            mode.stats->postingPageCount++;
        BlockIdSet(&itup->t_tid.ip_blkid, *treeRoot);
        itup->t_tid.ip_posid = GIN_TREE_POSTING;
    }
    return itup;
}

/*
 * The replacement of a leaf tuple with an inline list (old) that also holds
 * the identifiers (ascending), as buildFreshLeafTuple makes it from the
 * merged list; the merged identifiers past what it holds go to *rest. None
 * when old holds every identifier already.
 */
IndexTuple addItemPointersToLeafTuple(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key,
                                      GinKeyKind category, IndexTuple old, const ItemPointerData *items,
                                      uint32 nitems, BlockNumber *treeRoot, std::vector<ItemPointerData> *rest)
{
    uint32 nold = GinGetNPosting(old);
    std::vector<ItemPointerData> merged(nold + nitems);
    uint32 nm = ginMergeItemPointers(merged.data(), GinGetPosting(old), nold, items, nitems);
    if (nm == nold)
        return nullptr;
    uint32 placed;
    IndexTuple itup = buildFreshLeafTuple(state, mode, attnum, key, category, merged.data(), nm, treeRoot, &placed);
    rest->assign(merged.begin() + placed, merged.begin() + nm);
    return itup;
}

/* Makes the key's entry hold the identifiers (ascending). */
void entryInsert(GinState *state, EntryInsertMode mode, OffsetNumber attnum, Datum key, GinKeyKind category,
                  const ItemPointerData *items, uint32 nitems)
{
    if (mode.stats != nullptr)
        mode.stats->entryCount++;
    GinTreeDescriptor btree;
    ginPrepareEntryScan(&btree, attnum, key, category, state);
    btree.needWal = mode.needWal;
    GinPathFrame *stack = ginFindLeafPage(&btree, nullptr);
    ginTreeTestPoint(GinTestPoint::LeafLocked, state->index, stack->block);
    Page page = BufferGetPage(stack->buffer);

    BlockNumber treeRoot = InvalidBlockNumber;
    uint32 rest = 0; /* identifiers left for the posting tree after the page change */
    const ItemPointerData *restItems = nullptr;
    std::vector<ItemPointerData> restBuf;
    IndexTuple itup;
    if (btree.locateInLeaf(&btree, stack)) {
        IndexTuple old = pageTuple(page, stack->offset);
        if (GinIsPostingTree(old)) {
            /* The entry leaf is let go before the posting tree is entered. */
            BlockNumber root = GinGetPostingTree(old);
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            freeGinBtreeStack(stack);
            insertIntoPostingTree(state, root, items, nitems, mode);
            return;
        }
        itup = addItemPointersToLeafTuple(state, mode, attnum, key, category, old, items, nitems, &treeRoot,
                                          &restBuf);
        if (itup == nullptr) {
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            freeGinBtreeStack(stack);
            return;
        }
        rest = uint32(restBuf.size());
        restItems = restBuf.data();
        btree.replaceExisting = true;
    } else {
        uint32 placed;
        itup = buildFreshLeafTuple(state, mode, attnum, key, category, items, nitems, &treeRoot, &placed);
        rest = nitems - placed;
        restItems = items + placed;
    }
    btree.newTuple = itup;
    ginInsertValue(&btree, stack, mode.stats);
    pfree(itup);
    if (rest > 0)
        insertIntoPostingTree(state, treeRoot, restItems, rest, mode);
}

} // namespace

void ginEntryInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems)
{
    entryInsert(state, {set->log, nullptr}, attnum, key, category, items, nitems);
}

void ginEntryInsert(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems, GinIndexCounts *buildStats)
{
    entryInsert(state, {state->index != nullptr && RelationNeedsWAL(state->index), buildStats}, attnum, key,
                 category, items, nitems);
}

IndexTuple ginEntryFind(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    GinTreeDescriptor btree;
    ginPrepareEntryScan(&btree, attnum, key, category, state);
    btree.forReading = true;
    GinPathFrame *stack = ginFindLeafPage(&btree, nullptr);
    IndexTuple itup = nullptr;
    if (btree.locateInLeaf(&btree, stack))
        itup = copyTuple(pageTuple(BufferGetPage(stack->buffer), stack->offset));
    LockBuffer(stack->buffer, CONTENT_UNLOCK);
    freeGinBtreeStack(stack);
    return itup;
}

std::vector<ItemPointerData> ginEntryLookup(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category)
{
    std::vector<ItemPointerData> result;
    if (IndexTuple itup = ginEntryFind(state, attnum, key, category)) {
        ginEntryItems(state->index, itup, &result);
        pfree(itup);
    }
    return result;
}

BlockNumber ginEntryLeftmostLeaf(Relation index, AccessStrategy strategy)
{
    /* Down the first downlinks, one share lock at a time, as a read-only descent over every entry goes. */
    BlockNumber blkno = GIN_ROOT_BLKNO;
    for (;;) {
        Buffer buf = ReadBufferExtended(index, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool leaf = GinPageIsLeaf(page);
        BlockNumber child = leaf ? blkno : entryGetLeftMostPage(nullptr, page);
        UnlockReleaseBuffer(buf);
        if (leaf)
            return blkno;
        blkno = child;
    }
}

namespace {

/* Where a ranged walk over the entry leaves begins: the first entry not below this key. */
struct EntryStart {
    OffsetNumber attnum;
    Datum key;
    GinKeyKind category;
};

/*
 * The leaf holding the walk's first entry, share-locked, as a read-only
 * path: the leftmost leaf without a start key. The descriptor stays set up
 * for the key.
 */
GinPathFrame *entryWalkLeaf(GinState *state, const EntryStart *from, GinTreeDescriptor *btree)
{
    if (from != nullptr)
        ginPrepareEntryScan(btree, from->attnum, from->key, from->category, state);
    else
        ginPrepareEntryScan(btree, 0, Datum(0), KEY_ORDINARY, state);
    btree->forReading = true;
    btree->scanAll = from == nullptr;
    return ginFindLeafPage(btree, nullptr);
}

/*
 * Hands private copies of the leaf entries from the start key on (every
 * entry without one), in key order, each once however the tree splits
 * meanwhile, to visit until it returns false. Only the pages up to the one
 * where the walk stops are read.
 */
template <typename Visit> void walkEntries(GinState *state, const EntryStart *from, Visit visit)
{
    Relation index = state->index;
    GinTreeDescriptor btree;
    GinPathFrame *stack = entryWalkLeaf(state, from, &btree);
    Buffer buf = stack->buffer;
    pfree(stack);
    IndexTuple last = nullptr; /* the last entry visited: where the walk stands */
    bool more = true;
    while (buf != InvalidBuffer) {
        CHECK_FOR_INTERRUPTS();
        std::vector<IndexTuple> tuples = ginPageCopyTuples(BufferGetPage(buf));
        /* Visited with the page pinned but unlocked: the visitor may read posting trees. */
        LockBuffer(buf, CONTENT_UNLOCK);
        for (IndexTuple t : tuples) {
            GinKeyKind cat;
            Datum key = gintuple_get_key(state, t, &cat);
            /* Entries split off to the right while the page was unlocked come again: passed over. */
            bool skip = !more || (last != nullptr
                                      ? compareWithTuple(state, gintuple_get_attrnum(state, t), key, cat, last) <= 0
                                      : from != nullptr &&
                                            compareWithTuple(state, from->attnum, from->key, from->category, t) > 0);
            if (skip) {
                pfree(t);
                continue;
            }
            if (last != nullptr)
                pfree(last);
            last = t;
            more = visit(t);
        }
        if (!more) {
            ReleaseBuffer(buf);
            break;
        }
        LockBuffer(buf, CONTENT_SHARE);
        if (GinPageIsLeaf(BufferGetPage(buf))) {
            buf = ginStepRight(index, buf);
            continue;
        }
        /* The tree changed under the walk (the root leaf split): find the point reached again from the top. */
        UnlockReleaseBuffer(buf);
        if (last == nullptr) {
            stack = entryWalkLeaf(state, from, &btree);
            buf = stack->buffer;
            pfree(stack);
            continue;
        }
        GinKeyKind cat;
        Datum key = gintuple_get_key(state, last, &cat);
        EntryStart at{gintuple_get_attrnum(state, last), key, cat};
        stack = entryWalkLeaf(state, &at, &btree);
        buf = stack->buffer;
        bool found = btree.locateInLeaf(&btree, stack);
        pfree(stack);
        /* Entries are never removed: the one visited last must be there. */
        if (!found) {
            UnlockReleaseBuffer(buf);
            elog(ERROR, "lost saved point in index");
        }
    }
    if (last != nullptr)
        pfree(last);
}

} // namespace

void ginForEachEntry(GinState *state, GinEntryVisitor visitor, void *arg)
{
    walkEntries(state, nullptr, [&](IndexTuple t) {
        visitor(state, t, arg);
        return true;
    });
}

void ginForEachEntryFrom(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinEntryRangeVisitor visitor, void *arg)
{
    EntryStart from{attnum, key, category};
    walkEntries(state, &from, [&](IndexTuple t) { return visitor(state, t, arg); });
}
