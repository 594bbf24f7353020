/*
 * SP-GiST insertion: the descent that lets the operator class's choose
 * procedure match, add or split nodes, and at the leaf level adding to a
 * chain, moving a small chain to another page, or splitting it with the
 * class's picksplit. Pages are locked top-down, the parent held while the
 * child is read; moved tuples leave redirects (placeholders during build)
 * so that scans that read an old downlink still find them.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/spgist_private.h"
#include "miscadmin.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A tuple's place, used both for the tuple being worked on and for its parent. A valid blkno with
// an invalid buffer means the page still has to be read; an invalid blkno means that no page has
// been chosen yet. A valid buffer is one the descent holds pinned and exclusively locked.
struct SPPos {
    BlockNumber blkno;
    Buffer buffer;
    Page page;
    // InvalidOffsetNumber here means that the chain has no head yet, as after following a node
    // without a downlink.
    OffsetNumber offnum;
    // Index of the node the descent took through the tuple at offnum. It has meaning in a parent
    // position; -1 stands for none.
    int node;
};

// Sizes compared with free space count this in, since a newly added tuple takes a line pointer
// besides its own bytes.
inline constexpr Size LP_SIZE = sizeof(ItemIdData);
/* A placeholder's slot the page may reuse: the tuple and its line pointer. */
inline constexpr int PLACEHOLDER_ROOM = int(SGDTSIZE + LP_SIZE);

// With the buffer invalid this also serves as the parent of a root, which is how the later steps
// know that there is no downlink to update.
SPPos emptyPos()
{
    return SPPos{InvalidBlockNumber, InvalidBuffer, nullptr, InvalidOffsetNumber, -1};
}

// The result points into the page itself, so adding, replacing or deleting tuples there can leave
// it stale; callers fetch the item again after such a change.
template <typename T> T *itemAt(Page page, OffsetNumber off)
{
    return reinterpret_cast<T *>(PageGetItem(page, PageGetItemId(page, off)));
}

// One placeholder is counted however many the page has, because a single added tuple can take the
// place of just one. The callers compare the result with the size of one tuple plus its line
// pointer.
int freeSpaceWithPlaceholder(Page page)
{
    return int(PageGetExactFreeSpace(page)) + (SpGistPageGetOpaque(page)->placeholderCount > 0 ? PLACEHOLDER_ROOM : 0);
}

/* Stamps the page with the record's position, or a private one for a relation without WAL. */
void stampBuffer(Buffer buffer, XLogRecPtr recptr)
{
    // Invalid buffers are skipped, so callers can pass an optional page, such as a second leaf
    // page that was not needed, without testing it first.
    if (BufferIsValid(buffer))
        spgStampPage(BufferGetPage(buffer), recptr);
}

// Points the node the descent came through at a new place. The parent must be locked and valid;
// logging and stamping its page is left to the caller, which does both together with the change to
// the child.
void saveNodeLink(SPPos *parent, BlockNumber blkno, OffsetNumber offnum)
{
    SpGistInnerTuple innerTuple = itemAt<SpGistInnerTupleData>(parent->page, parent->offnum);
    spgUpdateNodeLink(innerTuple, parent->node, blkno, offnum);
    MarkBufferDirty(parent->buffer);
}

/* Replaces the tuple at off by item, as deleting it and adding item at the same offset would. */
void replaceTupleInPlace(Page page, OffsetNumber off, const void *item, Size size,
                         const char *routine = __builtin_FUNCTION())
{
    // The default for routine is evaluated where this function is called, so the error carries the
    // name of the calling function. The offset stays the same, which keeps the downlinks and chain
    // links to it valid.
    if (!PageIndexTupleOverwrite(page, off, item, size))
        elog_as(routine, ERROR, "failed to add item of size %u to SPGiST index page", unsigned(size));
}

// Puts a leaf tuple on a page already known to have room, in one of three ways: it starts a chain,
// goes in behind a live head, or takes the place of a dead head. The caller keeps the locks on
// both pages and releases them.
void addLeafTuple(Relation index, SpGistState *state, SpGistLeafTuple leafTuple, SPPos *current, SPPos *parent,
                  bool isNulls, bool isNew)
{
    SpGistAddLeafRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.leafBlock = current->blkno;
    xlrec.newPage = isNew;
    xlrec.storesNulls = isNulls;
    xlrec.parentBlock = InvalidBlockNumber;

    // Tuples on a root leaf page are not chained, and doPickSplit reads them by offset instead.
    // The root test also matters because the descent starts with offnum at FirstOffsetNumber even
    // when the root is empty, so there may be no head to look at.
    bool startsChain = current->offnum == InvalidOffsetNumber || SpGistBlockIsRoot(current->blkno);
    uint32 headState = SPG_TUPLE_LIVE;
    // The head's state is checked before the critical section, so an unexpected one is reported
    // while the page is still unchanged.
    if (!startsChain) {
        headState = itemAt<SpGistLeafTupleData>(current->page, current->offnum)->state();
        if (headState != SPG_TUPLE_LIVE && headState != SPG_TUPLE_DEAD)
            elog(ERROR, "unexpected SPGiST tuple state: %d", int(headState));
    }
    bool linkParent = false;

    CritSectionGuard crit;
    if (startsChain) {
        leafTuple->nextOffset = InvalidOffsetNumber;
        current->offnum = SpGistPageAddNewItem(state, current->page, leafTuple, leafTuple->size(), nullptr, false);
        xlrec.leafOffset = current->offnum;
        // The two offsets tell the cases apart in the record: no head for a new chain, a head that
        // differs from the leaf for an insertion behind it, and equal offsets for a dead head
        // replaced.
        xlrec.headOffset = InvalidOffsetNumber;
        // A root has no parent, so there is no link to set. Otherwise the node had no downlink
        // until now and gets the new tuple as its chain head.
        if (BufferIsValid(parent->buffer)) {
            linkParent = true;
            xlrec.parentBlock = parent->blkno;
            xlrec.parentOffset = parent->offnum;
            xlrec.parentNode = uint16(parent->node);
            saveNodeLink(parent, current->blkno, current->offnum);
        }
    } else if (headState == SPG_TUPLE_LIVE) {
        /* Second in the chain: the head's position is the parent's downlink. */
        leafTuple->nextOffset = itemAt<SpGistLeafTupleData>(current->page, current->offnum)->nextOffset;
        // Example: with head 3 linking to 7 and the new tuple placed at 9, the chain becomes 3, 9,
        // 7. The new tuple takes over the head's link before the head is changed, or the rest of
        // the chain would be lost, and the parent needs no update.
        OffsetNumber offnum =
            SpGistPageAddNewItem(state, current->page, leafTuple, leafTuple->size(), nullptr, false);
        itemAt<SpGistLeafTupleData>(current->page, current->offnum)->nextOffset = offnum;
        xlrec.leafOffset = offnum;
        xlrec.headOffset = current->offnum;
    } else {
        // The dead head is replaced at its own offset, so the parent's downlink already leads to
        // the new tuple.
        leafTuple->nextOffset = InvalidOffsetNumber;
        replaceTupleInPlace(current->page, current->offnum, leafTuple, leafTuple->size());
        xlrec.leafOffset = current->offnum;
        xlrec.headOffset = current->offnum;
    }
    MarkBufferDirty(current->buffer);

    // This value stays in use when the relation writes no WAL; otherwise the position of the
    // inserted record replaces it.
    XLogRecPtr recptr = spgTempLSN();
    if (RelationNeedsWAL(index)) {
        SpGistRecordBuilder rec;
        rec.buffer(current->buffer);
        if (linkParent)
            rec.buffer(parent->buffer);
        rec.data(&xlrec, sizeof(xlrec));
        // The tuple is logged after its nextOffset has been set, so the record carries the link as
        // it stands on the page.
        rec.data(leafTuple, leafTuple->size());
        recptr = rec.insert(SPG_WAL_ADD_LEAF);
    }
    stampBuffer(current->buffer, recptr);
    if (linkParent)
        stampBuffer(parent->buffer, recptr);
}

/* The bytes (with line pointers) and members of the chain at current; a root page counts as one too big to move. */
int checkSplitConditions(SpGistState *, SPPos *current, int *nToSplit)
{
    // BLCKSZ fails the caller's test for less than half a block, so a full root is always split.
    // It could not be moved, having no parent whose downlink could follow it.
    if (SpGistBlockIsRoot(current->blkno)) {
        *nToSplit = BLCKSZ;
        return BLCKSZ;
    }
    // A position without a head skips the loop and gives zero for both results.
    int n = 0, totalSize = 0;
    OffsetNumber i = current->offnum;
    while (i != InvalidOffsetNumber) {
        SpGistLeafTuple it = itemAt<SpGistLeafTupleData>(current->page, i);
        // A dead tuple is passed over without being counted, since it holds no value that would
        // have to move or be split.
        if (it->state() == SPG_TUPLE_LIVE) {
            totalSize += int(it->size() + LP_SIZE);
            n++;
        } else if (it->state() != SPG_TUPLE_DEAD) {
            elog(ERROR, "unexpected SPGiST tuple state: %d", int(it->state()));
        }
        i = it->nextOffset;
    }
    *nToSplit = n;
    return totalSize;
}

// Moves the whole chain and the new tuple to one other page, then turns the parent's downlink to
// the new head. The caller has already checked that they fit together on a page, and it releases
// current and parent afterwards; the destination buffer is obtained and released here.
void moveLeafs(Relation index, SpGistState *state, SPPos *current, SPPos *parent, SpGistLeafTuple newLeafTuple,
               bool isNulls)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(current->page);
    auto *toDelete = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (maxoff + 1)));
    // One entry more than toDelete, because the new tuple is inserted besides the ones that move.
    auto *toInsert = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * (maxoff + 2)));
    int nDelete = 0;
    // Line pointers are included for the page request. The same sum sizes the copy buffer, which
    // therefore has a little more room than the tuple bytes need.
    Size size = newLeafTuple->size() + LP_SIZE;
    bool replaceDead = false;
    OffsetNumber i = current->offnum;
    while (i != InvalidOffsetNumber) {
        SpGistLeafTuple it = itemAt<SpGistLeafTupleData>(current->page, i);
        if (it->state() == SPG_TUPLE_LIVE) {
            // The head is collected first, and spgPageIndexMultiDelete gives the first entry its
            // own state, so the redirect ends up where the old downlink points.
            toDelete[nDelete++] = i;
            size += it->size() + LP_SIZE;
        } else if (it->state() == SPG_TUPLE_DEAD) {
            toDelete[nDelete++] = i;
            // A dead tuple is taken to be the whole chain: it is deleted from the old page, but no
            // tuple is copied and the new one arrives alone.
            replaceDead = true;
        } else {
            elog(ERROR, "unexpected SPGiST tuple state: %d", int(it->state()));
        }
        i = it->nextOffset;
    }

    SpGistMoveLeafsRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    bool newPage;
    // The destination is obtained before the critical section, while current and parent are still
    // held, so a failure here leaves the chain as it was.
    Buffer nbuf = SpGistGetBuffer(index, SPG_REQ_LEAF | (isNulls ? SPG_REQ_NULLS : 0), int(size), &newPage);
    Page npage = BufferGetPage(nbuf);
    BlockNumber nblkno = BufferGetBlockNumber(nbuf);
    xlrec.node = index->rd_node;
    xlrec.srcBlock = current->blkno;
    xlrec.dstBlock = nblkno;
    xlrec.moveCount = uint16(nDelete);
    xlrec.newPage = newPage;
    xlrec.replaceDead = replaceDead;
    xlrec.storesNulls = isNulls;
    xlrec.parentBlock = parent->blkno;
    xlrec.parentOffset = parent->offnum;
    xlrec.parentNode = uint16(parent->node);
    xlrec.state = spgWalState(state);

    /* The tuples as they go onto the new page, copied before the old page changes. */
    char *leafdata = static_cast<char *>(palloc(size));
    char *leafptr = leafdata;
    int nInsert = 0;
    {
        CritSectionGuard crit;
        OffsetNumber startOffset = InvalidOffsetNumber;
        OffsetNumber r = InvalidOffsetNumber;
        if (!replaceDead) {
            /* Each links to the one copied before it: the chain comes out reversed. */
            for (int k = 0; k < nDelete; k++) {
                // Example: a chain A, B, C is written as A with no link, B to A, C to B, and the
                // new tuple then links to C. Parent and redirect both get the new tuple's offset,
                // as it is the new head.
                SpGistLeafTuple it = itemAt<SpGistLeafTupleData>(current->page, toDelete[k]);
                auto *copy = reinterpret_cast<SpGistLeafTuple>(leafptr);
                memcpy(copy, it, it->size());
                copy->nextOffset = r;
                r = SpGistPageAddNewItem(state, npage, copy, copy->size(), &startOffset, false);
                toInsert[nInsert++] = r;
                leafptr += copy->size();
            }
        }
        // When a dead chain was replaced r is still invalid here, so the new tuple ends its own
        // chain.
        newLeafTuple->nextOffset = r;
        memcpy(leafptr, newLeafTuple, newLeafTuple->size());
        leafptr += newLeafTuple->size();
        r = SpGistPageAddNewItem(state, npage, newLeafTuple, newLeafTuple->size(), &startOffset, false);
        toInsert[nInsert++] = r;

        // This must follow the copying, which reads the tuples from the old page, and it needs r,
        // the offset the redirect leads to. Offsets of other chains on the page do not change.
        spgPageIndexMultiDelete(state, current->page, toDelete, nDelete,
                                state->inBuild ? SPG_TUPLE_PLACEHOLDER : SPG_TUPLE_REDIRECT, SPG_TUPLE_PLACEHOLDER,
                                nblkno, r);
        saveNodeLink(parent, nblkno, r);
        MarkBufferDirty(current->buffer);
        MarkBufferDirty(nbuf);

        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.buffer(current->buffer);
            rec.buffer(nbuf);
            rec.buffer(parent->buffer);
            rec.data(&xlrec, sizeof(xlrec));
            // The deleted offsets come before the inserted ones, and moveCount holds the number of
            // deleted ones. Padding after each array evens out an odd number of two-byte offsets
            // before the next part.
            rec.data(toDelete, sizeof(OffsetNumber) * nDelete);
            rec.pad(sizeof(OffsetNumber) * nDelete);
            rec.data(toInsert, sizeof(OffsetNumber) * nInsert);
            rec.pad(sizeof(OffsetNumber) * nInsert);
            // The length is taken from the write pointer, as size also counts line pointers that
            // were never copied into the buffer.
            rec.data(leafdata, Size(leafptr - leafdata));
            recptr = rec.insert(SPG_WAL_MOVE_LEAFS);
        }
        stampBuffer(current->buffer, recptr);
        stampBuffer(nbuf, recptr);
        stampBuffer(parent->buffer, recptr);
    }
    SpGistSetLastUsedPage(index, nbuf);
    UnlockReleaseBuffer(nbuf);
}

// Second half of a two-step redirect: doPickSplit creates it with a provisional target before the
// inner tuple has a place, then fills in the real one here. The caller marks the page dirty.
void setRedirectionTuple(SPPos *pos, OffsetNumber position, BlockNumber blkno, OffsetNumber offnum)
{
    SpGistDeadTuple dt = itemAt<SpGistDeadTupleData>(pos->page, position);
    ItemPointerSet(&dt->pointer, blkno, offnum);
}

/*
 * Forces all-the-same mode when picksplit put every value in one node (the
 * new one left out of the test when the values do not fit on a page).
 */
bool checkAllTheSame(SpGistPickSplitInput *in, SpGistPickSplitOutput *out, bool tooBig, bool *includeNew)
{
    *includeNew = true;
    if (in->tupleCount <= 1)
        return false;
    // The class gives one node number for each input value, with the new value last. When the
    // values are too big for a page, the loop stops before that one and the check after it
    // decides.
    int theNode = out->tupleNodes[0];
    int limit = tooBig ? in->tupleCount - 1 : in->tupleCount;
    for (int i = 1; i < limit; i++) {
        if (out->tupleNodes[i] != theNode)
            return false;
    }
    /*
     * The new value bound elsewhere keeps its own node: an all-the-same tuple
     * whose label it does not carry would leave it (and every later value
     * like it) no node to take, and the class would split above that tuple
     * for ever. The old values' node fits a page, as their chain did.
     */
    if (tooBig && out->tupleNodes[in->tupleCount - 1] != theNode)
        return false;

    // Values are dealt out in turn, so ten of them go to nodes 0 to 7 and then 0 and 1. Each node
    // gets a share small enough to place on its own, which one node holding everything might not
    // be.
    out->nodeCount = 8;
    out->tupleNodes = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++)
        out->tupleNodes[i] = i % 8;
    if (out->nodeLabels != nullptr) {
        // The eight nodes all carry the label the class chose for the shared node. It is read
        // before nodeLabels is pointed at the new array.
        Datum theLabel = out->nodeLabels[theNode];
        out->nodeLabels = static_cast<Datum *>(palloc(sizeof(Datum) * 8));
        for (int i = 0; i < 8; i++)
            out->nodeLabels[i] = theLabel;
    }
    return true;
}

/* Whole nodes to the current page while they fit, the others to the second page; false when one overflows. */
bool assignNodesToPages(const int *leafSizes, int nNodes, int currentFreeSpace, int newFreeSpace, uint8 *select)
{
    // Example: with 100 bytes free here, 200 there and nodes of 60, 50 and 40, the first goes here
    // and leaves 40, the second goes there, and the third fills this page exactly. The second page
    // is not tested on the way; a negative rest at the end reports the overflow.
    int curspace = currentFreeSpace, newspace = newFreeSpace;
    for (int i = 0; i < nNodes; i++) {
        if (leafSizes[i] <= curspace) {
            select[i] = 0;
            curspace -= leafSizes[i];
        } else {
            select[i] = 1;
            newspace -= leafSizes[i];
        }
    }
    return curspace >= 0 && newspace >= 0;
}

// Replaces the chain at current, or all of a root leaf page, by an inner tuple with new chains
// below it. On return current is that inner tuple, and its buffer and the parent's are still held.
// The result is false when the new tuple was not placed; the caller then goes on choosing from the
// inner tuple.
bool doPickSplit(Relation index, SpGistState *state, SPPos *current, SPPos *parent, SpGistLeafTuple newLeafTuple,
                 int level, bool isNulls, bool isNew)
{
    bool isRoot = SpGistBlockIsRoot(current->blkno);
    // Room for each tuple on the page plus the new one, so the arrays suffice whether a chain or a
    // whole root page is split. For an empty page this is one.
    int n = PageGetMaxOffsetNumber(current->page) + 1;
    SpGistPickSplitInput in;
    memset(&in, 0, sizeof(in));
    in.values = static_cast<Datum *>(palloc(sizeof(Datum) * n));
    auto *heapPtrs = static_cast<ItemPointerData *>(palloc(sizeof(ItemPointerData) * n));
    auto *toDelete = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * n));
    auto *toInsert = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * n));
    auto *newLeafs = static_cast<SpGistLeafTuple *>(palloc(sizeof(SpGistLeafTuple) * n));
    auto *leafPageSelect = static_cast<uint8 *>(palloc0(sizeof(uint8) * n));

    int nToInsert = 0, nToDelete = 0, spaceToDelete = 0;
    if (isRoot) {
        // The root is read by offset because its tuples have no chain links.
        for (OffsetNumber i = FirstOffsetNumber; i <= PageGetMaxOffsetNumber(current->page); i++) {
            SpGistLeafTuple it = itemAt<SpGistLeafTupleData>(current->page, i);
            if (it->state() != SPG_TUPLE_LIVE)
                elog(ERROR, "unexpected SPGiST tuple state: %d", int(it->state()));
            in.values[nToInsert] = isNulls ? Datum(0) : SGLTDATUM(it, state);
            heapPtrs[nToInsert] = it->heapPtr;
            nToInsert++;
            toDelete[nToDelete++] = i;
        }
    } else {
        OffsetNumber i = current->offnum;
        while (i != InvalidOffsetNumber) {
            SpGistLeafTuple it = itemAt<SpGistLeafTupleData>(current->page, i);
            if (it->state() == SPG_TUPLE_LIVE) {
                in.values[nToInsert] = isNulls ? Datum(0) : SGLTDATUM(it, state);
                heapPtrs[nToInsert] = it->heapPtr;
                nToInsert++;
                toDelete[nToDelete++] = i;
                /* Each member shrinks to a dead tuple. */
                spaceToDelete += int(it->size() - SGDTSIZE);
            } else if (it->state() == SPG_TUPLE_DEAD) {
                // It has to go from the page too, but it gives no value to split and no space is
                // counted as gained.
                toDelete[nToDelete++] = i;
            } else {
                elog(ERROR, "unexpected SPGiST tuple state: %d", int(it->state()));
            }
            i = it->nextOffset;
        }
    }
    // The new tuple comes after the old ones, so index nOld means it in values, heapPtrs, newLeafs
    // and tupleNodes alike. Leaving it out then just means stopping at nOld.
    int nOld = nToInsert;
    in.values[nOld] = isNulls ? Datum(0) : SGLTDATUM(newLeafTuple, state);
    heapPtrs[nOld] = newLeafTuple->heapPtr;
    in.tupleCount = nOld + 1;
    in.level = level;

    SpGistPickSplitOutput out;
    memset(&out, 0, sizeof(out));
    int totalLeafSizes = 0;
    if (!isNulls) {
        spgCallSupport(index, SPGIST_PICKSPLIT_PROC, &in, &out);
        for (int i = 0; i < in.tupleCount; i++) {
            // The leaf tuples are formed anew from the values the class returned, which may differ
            // from the stored ones, and before the page they came from is changed.
            newLeafs[i] = spgFormLeafTuple(state, &heapPtrs[i], out.leafValues[i], false);
            totalLeafSizes += int(newLeafs[i]->size() + LP_SIZE);
        }
    } else {
        // Nulls have nothing to tell them apart, so the class is not asked: the zeroed array puts
        // them all in node 0. With two or more tuples checkAllTheSame then spreads them over its
        // eight nodes.
        out.hasPrefix = false;
        out.nodeCount = 1;
        out.nodeLabels = nullptr;
        out.tupleNodes = static_cast<int *>(palloc0(sizeof(int) * in.tupleCount));
        for (int i = 0; i < in.tupleCount; i++) {
            newLeafs[i] = spgFormLeafTuple(state, &heapPtrs[i], Datum(0), true);
            totalLeafSizes += int(newLeafs[i]->size() + LP_SIZE);
        }
    }

    bool includeNew;
    // This may replace the node count, the labels and the node numbers, so the node tuples and the
    // sizes per node are worked out after it.
    bool allTheSame = checkAllTheSame(&in, &out, totalLeafSizes > int(SPGIST_PAGE_CAPACITY), &includeNew);
    int nIncluded = includeNew ? in.tupleCount : nOld;
    if (!includeNew)
        totalLeafSizes -= int(newLeafs[nOld]->size() + LP_SIZE);

    auto *nodes = static_cast<SpGistNodeTuple *>(palloc(sizeof(SpGistNodeTuple) * out.nodeCount));
    for (int i = 0; i < out.nodeCount; i++) {
        bool nolabel = out.nodeLabels == nullptr;
        nodes[i] = spgFormNodeTuple(state, nolabel ? Datum(0) : out.nodeLabels[i], nolabel);
    }
    // The nodes have no downlinks yet. They are filled in on this private copy as the leaf tuples
    // get their offsets, before it is put on a page.
    SpGistInnerTuple innerTuple = spgFormInnerTuple(state, out.hasPrefix, out.prefix, out.nodeCount, nodes);
    innerTuple->setAllTheSame(allTheSame);

    auto *leafSizes = static_cast<int *>(palloc0(sizeof(int) * out.nodeCount));
    for (int i = 0; i < nIncluded; i++) {
        int node = out.tupleNodes[i];
        // Node numbers come from the operator class and index leafSizes and the nodes below, so
        // one out of range is refused before any page changes.
        if (node < 0 || node >= out.nodeCount)
            elog(ERROR, "inconsistent result of SPGiST picksplit function");
        leafSizes[node] += int(newLeafs[i]->size() + LP_SIZE);
    }

    SpGistPickSplitRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.srcBlock = current->blkno;
    xlrec.destBlock = InvalidBlockNumber;
    xlrec.storesNulls = isNulls;
    xlrec.parentBlock = InvalidBlockNumber;
    xlrec.state = spgWalState(state);

    /* Where the inner tuple goes. */
    enum { ON_PARENT, ON_NEW_PAGE, ON_ROOT } innerPlace;
    Buffer newInnerBuffer = InvalidBuffer;
    // The parent's page is preferred when it has room, but never a root page, which is left to its
    // one inner tuple. Without a parent the page being split is itself the root and takes the
    // inner tuple.
    if (BufferIsValid(parent->buffer) && !SpGistBlockIsRoot(parent->blkno) &&
        freeSpaceWithPlaceholder(parent->page) >= int(innerTuple->size + LP_SIZE)) {
        innerPlace = ON_PARENT;
    } else if (BufferIsValid(parent->buffer)) {
        innerPlace = ON_NEW_PAGE;
        bool initInner;
        // Asks for a page of the parity class that the block after the parent's has, so that child
        // and parent inner tuples fall in different classes. spgSplitNodeAction does the same for
        // its lower tuple.
        newInnerBuffer = SpGistGetBuffer(index, SpGistParityCode(parent->blkno + 1) + (isNulls ? SPG_REQ_NULLS : 0),
                                         int(innerTuple->size + LP_SIZE), &initInner);
        xlrec.initInner = initInner;
    } else {
        innerPlace = ON_ROOT;
    }

    /* Where the leaf tuples go. */
    int currentFreeSpace = isRoot ? 0 : int(PageGetExactFreeSpace(current->page)) + spaceToDelete;
    Buffer newLeafBuffer = InvalidBuffer;
    bool insertedNew = false;
    // When everything fits here no second page is fetched, and the zeroed leafPageSelect already
    // sends each tuple to the current page. A root has no room counted, since its page is about to
    // become an inner page.
    if (totalLeafSizes <= currentFreeSpace) {
        nToInsert = nIncluded;
        insertedNew = includeNew;
    } else if (in.tupleCount == 1 && totalLeafSizes > int(SPGIST_PAGE_CAPACITY)) {
        /* One value still too long for a page: the insertion goes on into the new inner tuple. */
        nToInsert = 0;
    } else {
        bool initDest;
        // The request is capped at one page's capacity because more than that could not be
        // granted. What does not fit is left to the division between the two pages.
        newLeafBuffer = SpGistGetBuffer(index, SPG_REQ_LEAF | (isNulls ? SPG_REQ_NULLS : 0),
                                        std::min(totalLeafSizes, int(SPGIST_PAGE_CAPACITY)), &initDest);
        xlrec.initDest = initDest;
        xlrec.destBlock = BufferGetBlockNumber(newLeafBuffer);
        int newFreeSpace = int(PageGetExactFreeSpace(BufferGetPage(newLeafBuffer)));
        auto *nodePageSelect = static_cast<uint8 *>(palloc(sizeof(uint8) * out.nodeCount));
        if (assignNodesToPages(leafSizes, out.nodeCount, currentFreeSpace, newFreeSpace, nodePageSelect)) {
            nToInsert = nIncluded;
            insertedNew = includeNew;
        } else if (includeNew) {
            // Second attempt without the new tuple. With 100 and 200 bytes free, nodes of 130 and
            // 110 both go to the second page and overflow it; if 40 of the 130 are the new tuple,
            // the remaining 90 fit here and 110 there. The function then returns false and the
            // insertion goes on.
            leafSizes[out.tupleNodes[nOld]] -= int(newLeafs[nOld]->size() + LP_SIZE);
            if (!assignNodesToPages(leafSizes, out.nodeCount, currentFreeSpace, newFreeSpace, nodePageSelect))
                elog(ERROR, "failed to divide leaf tuple groups across pages");
            nToInsert = nOld;
        } else {
            elog(ERROR, "failed to divide leaf tuple groups across pages");
        }
        // A tuple goes where its node goes, so a chain never spans two pages, which its links,
        // being bare offsets, could not express.
        for (int i = 0; i < nToInsert; i++)
            leafPageSelect[i] = nodePageSelect[out.tupleNodes[i]];
    }

    Size leafdataSize = 0;
    for (int i = 0; i < nToInsert; i++)
        leafdataSize += newLeafs[i]->size();
    // At least one byte is requested because nothing may have to be inserted, as with a single
    // value too long for a page.
    char *leafdata = static_cast<char *>(palloc(std::max(leafdataSize, Size(1))));

    // current is about to be pointed at the inner tuple, but the old leaf page is still needed for
    // the redirect, the record, the stamp and the release.
    SPPos saveCurrent = *current;
    {
        CritSectionGuard crit;
        OffsetNumber redirectTuplePos = InvalidOffsetNumber;
        if (!isRoot) {
            // Example: ten line pointers, seven of them to be deleted and three already
            // placeholders. No other chain would lose its offsets, so the page can be emptied
            // instead of filling up with more placeholders.
            if (state->inBuild && nToDelete + SpGistPageGetOpaque(current->page)->placeholderCount ==
                                      PageGetMaxOffsetNumber(current->page)) {
                /* Nothing else lives on the page: start it afresh. */
                SpGistInitBuffer(current->buffer, SPGIST_PAGE_LEAF | (isNulls ? SPGIST_PAGE_NULLS : 0));
                xlrec.initSrc = true;
            } else if (isNew) {
                // A page just obtained has no chain to delete. As with the other initialized
                // pages, deleteCount stays zero and no offsets go into the record.
                xlrec.initSrc = true;
            } else {
                xlrec.deleteCount = uint16(nToDelete);
                if (!state->inBuild) {
                    /* The target is set once the inner tuple has its place. */
                    spgPageIndexMultiDelete(state, current->page, toDelete, nToDelete, SPG_TUPLE_REDIRECT,
                                            SPG_TUPLE_PLACEHOLDER, SPGIST_METAPAGE_BLKNO, FirstOffsetNumber);
                    // This is the old chain head, the offset the parent's downlink has led to
                    // until now.
                    redirectTuplePos = toDelete[0];
                } else {
                    spgPageIndexMultiDelete(state, current->page, toDelete, nToDelete, SPG_TUPLE_PLACEHOLDER,
                                            SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
                }
            }
        }

        Page newLeafPage = BufferIsValid(newLeafBuffer) ? BufferGetPage(newLeafBuffer) : nullptr;
        BlockNumber newLeafBlock = BufferIsValid(newLeafBuffer) ? BufferGetBlockNumber(newLeafBuffer) : InvalidBlockNumber;
        // One search position for each page, picked by the same selector as the page, so an offset
        // found on one is not used on the other.
        OffsetNumber startOffsets[2] = {InvalidOffsetNumber, InvalidOffsetNumber};
        char *leafptr = leafdata;
        for (int i = 0; i < nToInsert; i++) {
            SpGistLeafTuple it = newLeafs[i];
            int nodeN = out.tupleNodes[i];
            SpGistNodeTuple node = nullptr;
            spgForEachNode(innerTuple, [&](int k, SpGistNodeTuple nt) {
                if (k == nodeN)
                    node = nt;
            });
            // The node's downlink serves as the running head of its chain: the new tuple links to
            // it and then becomes the head itself. The first tuple of a node finds no downlink and
            // so ends the chain.
            it->nextOffset = ItemPointerIsValid(&node->t_tid) ? ItemPointerGetOffsetNumber(&node->t_tid)
                                                              : InvalidOffsetNumber;
            Page page = leafPageSelect[i] ? newLeafPage : current->page;
            BlockNumber blk = leafPageSelect[i] ? newLeafBlock : current->blkno;
            OffsetNumber off = SpGistPageAddNewItem(state, page, it, it->size(), &startOffsets[leafPageSelect[i]], false);
            toInsert[i] = off;
            ItemPointerSet(&node->t_tid, blk, off);
            memcpy(leafptr, it, it->size());
            leafptr += it->size();
        }
        if (BufferIsValid(newLeafBuffer))
            MarkBufferDirty(newLeafBuffer);

        if (innerPlace == ON_PARENT || innerPlace == ON_NEW_PAGE) {
            if (innerPlace == ON_PARENT) {
                current->blkno = parent->blkno;
                current->buffer = parent->buffer;
                current->page = parent->page;
            } else {
                current->blkno = BufferGetBlockNumber(newInnerBuffer);
                current->buffer = newInnerBuffer;
                current->page = BufferGetPage(newInnerBuffer);
            }
            // The inner tuple goes in after its nodes have received their downlinks, so both the
            // page and the record get it complete.
            current->offnum = SpGistPageAddNewItem(state, current->page, innerTuple, innerTuple->size, nullptr, false);
            MarkBufferDirty(current->buffer);
            xlrec.parentBlock = parent->blkno;
            xlrec.parentOffset = parent->offnum;
            xlrec.parentNode = uint16(parent->node);
            // With the inner tuple on the parent's page, current and parent now share one buffer.
            // Later code compares the two buffers before stamping or releasing, so that it is not
            // handled twice.
            saveNodeLink(parent, current->blkno, current->offnum);
            if (redirectTuplePos != InvalidOffsetNumber)
                setRedirectionTuple(&saveCurrent, redirectTuplePos, current->blkno, current->offnum);
            MarkBufferDirty(saveCurrent.buffer);
        } else {
            // The values have already been copied into newLeafs, so the root can be wiped. It
            // keeps its block number and the inner tuple takes its first offset, where each
            // descent starts.
            SpGistInitBuffer(current->buffer, isNulls ? SPGIST_PAGE_NULLS : 0);
            xlrec.initInner = true;
            if (PageAddItem(current->page, innerTuple, innerTuple->size, InvalidOffsetNumber, false, false) !=
                FirstOffsetNumber)
                elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(innerTuple->size));
            current->offnum = FirstOffsetNumber;
            MarkBufferDirty(current->buffer);
        }
        xlrec.innerBlock = current->blkno;
        xlrec.innerOffset = current->offnum;
        xlrec.insertCount = uint16(nToInsert);

        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            // A page flagged as initialized is not registered as a buffer, and neither is a root
            // being split. The others are added in a fixed order: old leaf page, new leaf page,
            // inner page, parent.
            if (!isRoot && !xlrec.initSrc)
                rec.buffer(saveCurrent.buffer);
            if (BufferIsValid(newLeafBuffer) && !xlrec.initDest)
                rec.buffer(newLeafBuffer);
            if (innerPlace == ON_PARENT) {
                rec.buffer(parent->buffer);
            } else if (innerPlace == ON_NEW_PAGE) {
                rec.buffer(newInnerBuffer);
                rec.buffer(parent->buffer);
            }
            rec.data(&xlrec, sizeof(xlrec));
            rec.data(innerTuple, innerTuple->size);
            rec.data(toDelete, sizeof(OffsetNumber) * xlrec.deleteCount);
            rec.pad(sizeof(OffsetNumber) * xlrec.deleteCount);
            rec.data(toInsert, sizeof(OffsetNumber) * nToInsert);
            rec.pad(sizeof(OffsetNumber) * nToInsert);
            rec.data(leafPageSelect, nToInsert);
            rec.pad(nToInsert);
            rec.data(leafdata, Size(leafptr - leafdata));
            recptr = rec.insert(SPG_WAL_PICKSPLIT);
        }
        stampBuffer(saveCurrent.buffer, recptr);
        stampBuffer(newLeafBuffer, recptr);
        // When a root was split, current still is the old page, which has its stamp already.
        if (current->buffer != saveCurrent.buffer)
            stampBuffer(current->buffer, recptr);
        if (innerPlace != ON_ROOT && parent->buffer != current->buffer)
            stampBuffer(parent->buffer, recptr);
    }

    if (BufferIsValid(newLeafBuffer)) {
        SpGistSetLastUsedPage(index, newLeafBuffer);
        UnlockReleaseBuffer(newLeafBuffer);
    }
    // The old leaf page is let go unless it was a root, in which case it now holds the inner tuple
    // that the caller goes on with.
    if (saveCurrent.buffer != current->buffer) {
        SpGistSetLastUsedPage(index, saveCurrent.buffer);
        UnlockReleaseBuffer(saveCurrent.buffer);
    }
    return insertedNew;
}

// Takes one step down. The tuple just examined becomes the parent and keeps its lock, and current
// receives the node's downlink with no buffer, which spgdoinsert then reads and locks.
void spgMatchNodeAction(SpGistInnerTuple innerTuple, Relation index, SPPos *current, SPPos *parent, int nodeN)
{
    // The old parent is let go unless it is on the same page as current, whose buffer lives on as
    // the new parent's.
    if (BufferIsValid(parent->buffer) && parent->buffer != current->buffer) {
        SpGistSetLastUsedPage(index, parent->buffer);
        UnlockReleaseBuffer(parent->buffer);
    }
    *parent = *current;
    parent->node = nodeN;

    SpGistNodeTuple node = nullptr;
    spgForEachNode(innerTuple, [&](int i, SpGistNodeTuple nt) {
        if (i == nodeN)
            node = nt;
    });
    if (node == nullptr)
        elog(ERROR, "failed to find requested node %d in SPGiST inner tuple", nodeN);
    if (ItemPointerIsValid(&node->t_tid)) {
        current->blkno = ItemPointerGetBlockNumber(&node->t_tid);
        current->offnum = ItemPointerGetOffsetNumber(&node->t_tid);
    } else {
        /* A new chain starts on some leaf page. */
        current->blkno = InvalidBlockNumber;
        current->offnum = InvalidOffsetNumber;
    }
    current->buffer = InvalidBuffer;
    current->page = nullptr;
}

// Builds a copy of the inner tuple with one more node. A negative offset appends it, and otherwise
// the nodes from offset on move up by one: adding at 2 to a, b, d gives a, b, new, d.
SpGistInnerTuple addNode(SpGistState *state, SpGistInnerTuple tuple, Datum label, int offset)
{
    int nNodes = int(tuple->nNodes());
    if (offset < 0)
        offset = nNodes;
    else if (offset > nNodes)
        elog(ERROR, "invalid offset for adding node to SPGiST inner tuple");
    auto *nodes = static_cast<SpGistNodeTuple *>(palloc(sizeof(SpGistNodeTuple) * (nNodes + 1)));
    spgForEachNode(tuple, [&](int i, SpGistNodeTuple node) { nodes[i < offset ? i : i + 1] = node; });
    nodes[offset] = spgFormNodeTuple(state, label, false);
    return spgFormInnerTuple(state, tuple->prefixSize() > 0, SGITPREFIX(tuple, state), nNodes + 1, nodes);
}

// Adds a node without descending: current still names the same inner tuple, enlarged and perhaps
// moved, and the caller runs choose on it again. If the tuple has to move, the parent's downlink
// changes and the old place gets a redirect, or a placeholder during build.
void spgAddNodeAction(Relation index, SpGistState *state, SpGistInnerTuple innerTuple, SPPos *current,
                      SPPos *parent, int nodeN, Datum nodeLabel)
{
    SpGistInnerTuple newInnerTuple = addNode(state, innerTuple, nodeLabel, nodeN);

    SpGistAddNodeRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.block = current->blkno;
    xlrec.offset = current->offnum;
    xlrec.parentBlock = InvalidBlockNumber;
    xlrec.newBlock = InvalidBlockNumber;
    xlrec.state = spgWalState(state);

    // Only the growth has to fit, as the old tuple's bytes are reused: going from 96 to 104 bytes
    // takes 8 free ones. Its line pointer exists already.
    if (int(PageGetExactFreeSpace(current->page)) >= int(newInnerTuple->size) - int(innerTuple->size)) {
        CritSectionGuard crit;
        replaceTupleInPlace(current->page, current->offnum, newInnerTuple, newInnerTuple->size);
        MarkBufferDirty(current->buffer);
        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.buffer(current->buffer);
            rec.data(&xlrec, sizeof(xlrec));
            rec.data(newInnerTuple, newInnerTuple->size);
            recptr = rec.insert(SPG_WAL_ADD_NODE);
        }
        stampBuffer(current->buffer, recptr);
        return;
    }

    // A root is found by its fixed block number and has no parent to relink, so its tuple cannot
    // be moved to another page.
    if (SpGistBlockIsRoot(current->blkno))
        elog(ERROR, "cannot enlarge root tuple any more");

    SPPos saveCurrent = *current;
    bool newPage;
    // Parity follows the tuple's own block here, not the one after it, so the moved tuple stays in
    // the class it was in relative to its parent.
    current->buffer = SpGistGetBuffer(index, SpGistParityCode(current->blkno) +
                                                 (SpGistPageStoresNulls(current->page) ? SPG_REQ_NULLS : 0),
                                      int(newInnerTuple->size + sizeof(ItemIdData)), &newPage);
    current->blkno = BufferGetBlockNumber(current->buffer);
    current->page = BufferGetPage(current->buffer);
    if (current->blkno == saveCurrent.blkno)
        elog(ERROR, "SPGiST new buffer shouldn't be same as old buffer");
    xlrec.newBlock = current->blkno;
    xlrec.newPage = newPage;
    xlrec.parentBlock = parent->blkno;
    xlrec.parentOffset = parent->offnum;
    xlrec.parentNode = uint16(parent->node);
    {
        CritSectionGuard crit;
        current->offnum = SpGistPageAddNewItem(state, current->page, newInnerTuple, newInnerTuple->size, nullptr, false);
        xlrec.newOffset = current->offnum;
        MarkBufferDirty(current->buffer);
        saveNodeLink(parent, current->blkno, current->offnum);

        SpGistPageOpaque oldOpaque = SpGistPageGetOpaque(saveCurrent.page);
        SpGistDeadTuple dt;
        if (state->inBuild) {
            dt = spgFormDeadTuple(state, SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
            oldOpaque->placeholderCount++;
        } else {
            dt = spgFormDeadTuple(state, SPG_TUPLE_REDIRECT, current->blkno, current->offnum);
            oldOpaque->redirectCount++;
        }
        // The old tuple is replaced and not removed, so the other tuples on its page keep their
        // offsets.
        replaceTupleInPlace(saveCurrent.page, saveCurrent.offnum, dt, SGDTSIZE);
        MarkBufferDirty(saveCurrent.buffer);

        XLogRecPtr recptr = spgTempLSN();
        // The parent can be on the page the tuple left or on the one it came to. That page is then
        // already registered and stamped, and must not be added again.
        bool parentApart = parent->buffer != current->buffer && parent->buffer != saveCurrent.buffer;
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.buffer(saveCurrent.buffer);
            rec.buffer(current->buffer);
            if (parentApart)
                rec.buffer(parent->buffer);
            rec.data(&xlrec, sizeof(xlrec));
            rec.data(newInnerTuple, newInnerTuple->size);
            recptr = rec.insert(SPG_WAL_ADD_NODE);
        }
        stampBuffer(saveCurrent.buffer, recptr);
        stampBuffer(current->buffer, recptr);
        if (parentApart)
            stampBuffer(parent->buffer, recptr);
    }
    // The old page stays locked if the parent is on it too, since the descent still holds it as
    // the parent.
    if (saveCurrent.buffer != current->buffer && saveCurrent.buffer != parent->buffer) {
        SpGistSetLastUsedPage(index, saveCurrent.buffer);
        UnlockReleaseBuffer(saveCurrent.buffer);
    }
}

// Splits an inner tuple into an upper one with a single node and a lower one that keeps the old
// nodes. The upper takes over the old offset, so the parent's downlink stays right, and the caller
// chooses again from it.
void spgSplitNodeAction(Relation index, SpGistState *state, SpGistInnerTuple innerTuple, SPPos *current,
                        SpGistChooseOutput *out)
{
    SpGistNodeTuple upperNode = spgFormNodeTuple(state, out->split.upperNodeLabel, false);
    SpGistInnerTuple upperTuple =
        spgFormInnerTuple(state, out->split.upperHasPrefix, out->split.upperPrefix, 1, &upperNode);
    // Since the upper tuple is no larger than the one it replaces, overwriting in place needs no
    // extra room, even on a full root page.
    if (upperTuple->size > innerTuple->size)
        elog(ERROR, "SPGiST inner-tuple split must not produce longer prefix");

    auto *nodes = static_cast<SpGistNodeTuple *>(palloc(sizeof(SpGistNodeTuple) * innerTuple->nNodes()));
    spgForEachNode(innerTuple, [&](int i, SpGistNodeTuple node) { nodes[i] = node; });
    SpGistInnerTuple lowerTuple = spgFormInnerTuple(state, out->split.lowerHasPrefix, out->split.lowerPrefix,
                                                    int(innerTuple->nNodes()), nodes);
    // The old nodes live on in the lower tuple, so the flag that describes them goes there.
    lowerTuple->setAllTheSame(innerTuple->allTheSame());

    SpGistSplitTupleRecord xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = index->rd_node;
    xlrec.upperBlock = current->blkno;
    xlrec.upperOffset = current->offnum;

    Buffer newBuffer = InvalidBuffer;
    // On a root page the lower tuple always goes elsewhere. On other pages the old tuple's bytes
    // count as free: with 50 free, an old tuple of 100, an upper of 40, a lower of 90 and a 4-byte
    // line pointer, 150 covers 134 and both stay.
    if (SpGistBlockIsRoot(current->blkno) ||
        freeSpaceWithPlaceholder(current->page) + int(innerTuple->size) <
            int(upperTuple->size + lowerTuple->size + LP_SIZE)) {
        bool newPage;
        newBuffer = SpGistGetBuffer(index, SpGistParityCode(current->blkno + 1) +
                                               (SpGistPageStoresNulls(current->page) ? SPG_REQ_NULLS : 0),
                                    int(lowerTuple->size + LP_SIZE), &newPage);
        xlrec.newPage = newPage;
    }
    {
        CritSectionGuard crit;
        // The upper tuple goes in first, because the room it frees was counted on for the lower
        // one.
        replaceTupleInPlace(current->page, current->offnum, upperTuple, upperTuple->size);
        BlockNumber lowerBlock;
        OffsetNumber lowerOffset;
        if (!BufferIsValid(newBuffer)) {
            lowerBlock = current->blkno;
            lowerOffset = SpGistPageAddNewItem(state, current->page, lowerTuple, lowerTuple->size, nullptr, false);
        } else {
            lowerBlock = BufferGetBlockNumber(newBuffer);
            lowerOffset =
                SpGistPageAddNewItem(state, BufferGetPage(newBuffer), lowerTuple, lowerTuple->size, nullptr, false);
            MarkBufferDirty(newBuffer);
        }
        xlrec.lowerBlock = lowerBlock;
        xlrec.lowerOffset = lowerOffset;
        // The lower tuple's place is known only after the upper one is on the page, so the link is
        // set in the page's copy and again in the private copy, which is the one that gets logged.
        spgUpdateNodeLink(itemAt<SpGistInnerTupleData>(current->page, current->offnum), 0, lowerBlock, lowerOffset);
        spgUpdateNodeLink(upperTuple, 0, lowerBlock, lowerOffset);
        MarkBufferDirty(current->buffer);

        XLogRecPtr recptr = spgTempLSN();
        if (RelationNeedsWAL(index)) {
            SpGistRecordBuilder rec;
            rec.buffer(current->buffer);
            if (BufferIsValid(newBuffer))
                rec.buffer(newBuffer);
            rec.data(&xlrec, sizeof(xlrec));
            rec.data(upperTuple, upperTuple->size);
            rec.data(lowerTuple, lowerTuple->size);
            recptr = rec.insert(SPG_WAL_SPLIT_TUPLE);
        }
        stampBuffer(current->buffer, recptr);
        stampBuffer(newBuffer, recptr);
    }
    if (BufferIsValid(newBuffer)) {
        SpGistSetLastUsedPage(index, newBuffer);
        UnlockReleaseBuffer(newBuffer);
    }
}

// Size of a leaf tuple with its line pointer, worked out without forming it. A null takes no value
// bytes.
int leafSizeOf(SpGistState *state, Datum leafDatum, bool isnull)
{
    return int(SGLTHDRSZ + LP_SIZE + (isnull ? 0 : SpGistGetTypeSize(&state->valueType, leafDatum)));
}

} // namespace

// Changes the tuple it is given, on a page or in private memory; logging and marking a page dirty
// are up to the caller. A node number that is not there raises an error.
void spgUpdateNodeLink(SpGistInnerTuple tup, int nodeN, BlockNumber blkno, OffsetNumber offset)
{
    bool found = false;
    spgForEachNode(tup, [&](int i, SpGistNodeTuple node) {
        if (i == nodeN) {
            ItemPointerSet(&node->t_tid, blkno, offset);
            found = true;
        }
    });
    if (!found)
        elog(ERROR, "failed to find requested node %d in SPGiST inner tuple", nodeN);
}

// Deletes tuples and puts a dead tuple of fixed size at each of their offsets, so that the other
// tuples keep theirs. The first entry of itemnos gets firststate, the rest reststate, so the order
// of the input matters: callers put the chain head first.
void spgPageIndexMultiDelete(SpGistState *state, Page page, const OffsetNumber *itemnos, int nitems,
                             uint32 firststate, uint32 reststate, BlockNumber blkno, OffsetNumber offnum)
{
    if (nitems == 0)
        return;
    // Remembered before sorting, after which the chain head may be anywhere in the list.
    OffsetNumber firstItem = itemnos[0];
    auto *sorted = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * nitems));
    memcpy(sorted, itemnos, sizeof(OffsetNumber) * nitems);
    std::sort(sorted, sorted + nitems);
    // Deletion closes the gaps, and adding back in ascending order opens them again. Taking 2 and
    // 5 out of six leaves old 1, 3, 4, 6 at 1 to 4; inserting at 2 and then at 5 returns 3, 4 and
    // 6 to their offsets.
    PageIndexMultiDelete(page, sorted, nitems);

    SpGistPageOpaque opaque = SpGistPageGetOpaque(page);
    for (int i = 0; i < nitems; i++) {
        uint32 tupstate = sorted[i] == firstItem ? firststate : reststate;
        SpGistDeadTuple dt = spgFormDeadTuple(state, tupstate, blkno, offnum);
        if (PageAddItem(page, dt, SGDTSIZE, sorted[i], false, false) != sorted[i])
            elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(SGDTSIZE));
        // The page's counters have to match the tuples on it; freeSpaceWithPlaceholder and the
        // test for an emptied page in doPickSplit rely on them.
        if (tupstate == SPG_TUPLE_REDIRECT)
            opaque->redirectCount++;
        else if (tupstate == SPG_TUPLE_PLACEHOLDER)
            opaque->placeholderCount++;
    }
    pfree(sorted);
}

// Inserts one value by walking down from the root until a leaf page takes it. Each round of the
// outer loop gets and locks one page, and the inner loop changes or follows inner tuples until it
// has a downlink to take.
void spgdoinsert(Relation index, SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull)
{
    if (!isnull && state->valueType.length == -1)
        datum = PointerGetDatum(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(datum))));
    // leafDatum is the part still to be stored and is replaced at each level by what the class
    // leaves over, while datum stays the full value that choose is also shown.
    Datum leafDatum = isnull ? Datum(0) : datum;
    int level = 0;
    int leafSize = leafSizeOf(state, leafDatum, isnull);
    // A value too long for a page is accepted only if the class says it can cope with such values,
    // relying on the descent to shorten it.
    if (leafSize > int(SPGIST_PAGE_CAPACITY) && !state->config.longValuesAllowed)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds maximum %lu for index \"%s\"",
                               (unsigned long) (leafSize - LP_SIZE), (unsigned long) SPGIST_MAX_TUPLE_SIZE,
                               RelationGetRelationName(index)),
                        errhint("Values larger than a buffer page cannot be indexed.")));
    /* Levels passed in a row without the (too long) leaf value getting shorter. */
    int unshortenedLevels = 0;

    SPPos current = emptyPos();
    // Nulls have a tree of their own with a separate root, so choose and picksplit never see them.
    current.blkno = isnull ? SPGIST_NULL_BLKNO : SPGIST_ROOT_BLKNO;
    current.offnum = FirstOffsetNumber;
    SPPos parent = emptyPos();

    for (;;) {
        bool isNew = false;
        CHECK_FOR_INTERRUPTS();
        if (current.blkno == InvalidBlockNumber) {
            // The node taken has no chain yet. The request is capped because a value still too
            // long cannot fit any page; it then goes through doPickSplit, which puts an inner
            // tuple above it.
            current.buffer = SpGistGetBuffer(index, SPG_REQ_LEAF | (isnull ? SPG_REQ_NULLS : 0),
                                             std::min(leafSize, int(SPGIST_PAGE_CAPACITY)), &isNew);
            current.blkno = BufferGetBlockNumber(current.buffer);
        } else if (BufferIsValid(parent.buffer) && current.blkno == parent.blkno) {
            // The child is on the parent's page, which is locked already. Locking it again would
            // make the insertion wait for itself.
            current.buffer = parent.buffer;
        } else {
            current.buffer = ReadBuffer(index, current.blkno);
            LockBuffer(current.buffer, CONTENT_EXCLUSIVE);
        }
        current.page = BufferGetPage(current.buffer);
        if (isnull != SpGistPageStoresNulls(current.page))
            elog(ERROR, "SPGiST index page %u has wrong nulls flag", current.blkno);

        if (SpGistPageIsLeaf(current.page)) {
            SpGistLeafTuple leafTuple = spgFormLeafTuple(state, heapPtr, leafDatum, isnull);
            if (int(leafTuple->size() + LP_SIZE) <= freeSpaceWithPlaceholder(current.page)) {
                addLeafTuple(index, state, leafTuple, &current, &parent, isnull, isNew);
                break;
            }
            int nToSplit;
            int sizeToSplit = checkSplitConditions(state, &current, &nToSplit);
            // A move needs a small chain that fits on one page together with the new tuple. With
            // 8192-byte blocks, twenty members of 40 bytes make 800 and are moved, while
            // sixty-four make 2560, under half a block, but are split because of their number.
            if (sizeToSplit < BLCKSZ / 2 && nToSplit < 64 &&
                int(leafTuple->size() + LP_SIZE) + sizeToSplit <= int(SPGIST_PAGE_CAPACITY)) {
                moveLeafs(index, state, &current, &parent, leafTuple, isnull);
                break;
            }
            if (doPickSplit(index, state, &current, &parent, leafTuple, level, isnull, isNew))
                break;
            pfree(leafTuple);
            /* current is the split's new inner tuple: choose again there. */
        }

        bool descended = false;
        while (!descended) {
            CHECK_FOR_INTERRUPTS();
            // Fetched anew in each round, because adding a node or splitting replaces the tuple
            // and may change current.
            SpGistInnerTuple innerTuple = itemAt<SpGistInnerTupleData>(current.page, current.offnum);
            SpGistChooseInput in;
            in.value = datum;
            in.leafValue = leafDatum;
            in.level = level;
            in.allTheSame = innerTuple->allTheSame();
            in.hasPrefix = innerTuple->prefixSize() > 0;
            in.prefix = SGITPREFIX(innerTuple, state);
            in.nodeCount = int(innerTuple->nNodes());
            in.nodeLabels = spgExtractNodeLabels(state, innerTuple);
            SpGistChooseOutput out;
            memset(&out, 0, sizeof(out));
            if (!isnull) {
                spgCallSupport(index, SPGIST_CHOOSE_PROC, &in, &out);
            } else {
                // Nulls go to node 0 with no class involved. If the tuple is all-the-same, the
                // random pick below replaces that choice.
                out.result = SPG_CHOOSE_MATCH_NODE;
                out.match.matchNodeIndex = 0;
                out.match.levelAdd = 0;
            }
            if (innerTuple->allTheSame()) {
                // The nodes of such a tuple are interchangeable, so a random one replaces the
                // class's choice and spreads the values among them. Adding a differently labelled
                // node would break that equality.
                if (out.result == SPG_CHOOSE_ADD_NODE)
                    elog(ERROR, "cannot add a node to an allTheSame inner tuple");
                else if (out.result == SPG_CHOOSE_MATCH_NODE)
                    out.match.matchNodeIndex = int(random() % innerTuple->nNodes());
            }
            switch (out.result) {
            case SPG_CHOOSE_MATCH_NODE: {
                spgMatchNodeAction(innerTuple, index, &current, &parent, out.match.matchNodeIndex);
                level += out.match.levelAdd;
                if (!isnull) {
                    // What remains to be stored can differ in size, so leafSize follows it for the
                    // next page request and the next comparison.
                    leafDatum = out.match.restValue;
                    int newSize = leafSizeOf(state, leafDatum, false);
                    /* A class that never shortens a value too long for a page would descend for ever. */
                    if (newSize > int(SPGIST_PAGE_CAPACITY) && newSize >= leafSize) {
                        if (++unshortenedLevels >= SPGIST_MAX_UNSHORTENED_LEVELS)
                            ereport(ERROR,
                                    (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                                     errmsg("operator class of index \"%s\" did not shorten a value of %lu bytes "
                                            "in %d consecutive levels",
                                            RelationGetRelationName(index), (unsigned long) (newSize - LP_SIZE),
                                            SPGIST_MAX_UNSHORTENED_LEVELS),
                                     errhint("Values larger than a buffer page cannot be indexed.")));
                    } else {
                        unshortenedLevels = 0;
                    }
                    leafSize = newSize;
                }
                descended = true;
                break;
            }
            case SPG_CHOOSE_ADD_NODE:
                if (in.nodeLabels == nullptr)
                    elog(ERROR, "cannot add a node to an inner tuple without node labels");
                // This case and the split do not set descended, so choose is called again on the
                // changed tuple.
                spgAddNodeAction(index, state, innerTuple, &current, &parent, out.addNode.addNodeIndex,
                                 out.addNode.addLabel);
                break;
            case SPG_CHOOSE_SPLIT_TUPLE:
                spgSplitNodeAction(index, state, innerTuple, &current, &out);
                break;
            default:
                elog(ERROR, "unrecognized SPGiST choose result: %d", out.result);
            }
        }
    }

    // Both positions can name one buffer, for example when doPickSplit put the inner tuple on the
    // parent's page. It is then released once, through current.
    if (BufferIsValid(current.buffer)) {
        SpGistSetLastUsedPage(index, current.buffer);
        UnlockReleaseBuffer(current.buffer);
    }
    if (BufferIsValid(parent.buffer) && parent.buffer != current.buffer) {
        SpGistSetLastUsedPage(index, parent.buffer);
        UnlockReleaseBuffer(parent.buffer);
    }
}
