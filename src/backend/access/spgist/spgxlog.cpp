/*
 * SP-GiST WAL records: building them, their replay and their descriptions.
 * Replay places new tuples before the redirects and downlinks that point
 * at them, so that a hot-standby reader never meets a dangling link.
 */
#include "corvex.h"

#include "access/rmgr.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "storage/procarray.h"
#include "storage/standby.h"
#include "utils/memutils.h"

#include <cstring>

namespace {

// Scratch memory for replay. spg_xlog_startup creates it, spg_redo switches to it for each record
// and resets it afterwards, and spg_xlog_cleanup deletes it. This is why the redo functions palloc
// offset arrays and dead-tuple scratch space without freeing them, even when they return early.
// Nothing allocated during one record's replay may be kept for the next.
MemoryContext opCtx = nullptr;

const char zeroPadding[8] = {0};

// Slot numbers are the positions of backup blocks in the record, so each redo function must use
// the same numbering as the code that built the record. A negative slot counts as having no image.
bool has_image(XLogRecordHeader *record, int slot)
{
    return slot >= 0 && (record->xl_info & XLR_SET_BKP_BLOCK(slot)) != 0;
}

// The payload follows the fixed record header directly. Every redo function starts by copying its
// record struct from here.
char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

// Rounds up to a multiple of 8: 0 stays 0, 6 becomes 8, 8 stays 8 and 10 becomes 16. The builder's
// pad() uses the same function, so writer and replay agree on where the next array starts.
Size pad8(Size n)
{
    return (n + 7) & ~Size(7);
}

// Copies the header out before reading the size, because a tuple inside a record follows other
// variable-length data and its address need not be aligned for the struct.
Size leafTupleSize(const char *p)
{
    SpGistLeafTupleData hdr;
    memcpy(&hdr, p, sizeof(hdr));
    return hdr.size();
}

Size innerTupleSize(const char *p)
{
    SpGistInnerTupleData hdr;
    memcpy(&hdr, p, sizeof(hdr));
    return hdr.size;
}

// Gives replay an aligned, writable copy of an offset array packed in the record. At least one
// element is allocated even when n is 0, so callers need no special case for an empty list.
OffsetNumber *offsetArray(const char *array, int n)
{
    auto *out = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * std::max(n, 1)));
    memcpy(out, array, sizeof(OffsetNumber) * n);
    return out;
}

/*
 * The page of a record for replay, exclusively locked: none when it came as
 * an image, no longer exists, or already holds the change.
 */
Buffer readForRedo(XLogRecordHeader *record, int slot, RelFileNode node, BlockNumber blkno, bool init,
                   XLogRecPtr lsn)
{
    // spg_redo has already restored the page from its image, which includes this change, so
    // applying the change again would do it twice.
    if (has_image(record, slot))
        return InvalidBuffer;
    Buffer buffer = XLogReadBuffer(node, blkno, init);
    if (!BufferIsValid(buffer))
        return InvalidBuffer;
    // A page whose LSN is at or past this record already holds the change. The test is skipped
    // with init, since the page is then rebuilt whatever it held before.
    if (!init && XLByteLE(lsn, PageGetLSN(BufferGetPage(buffer)))) {
        UnlockReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    return buffer;
}

// Ends the work on a page taken by readForRedo or XLogReadBuffer: stamps the LSN, marks the buffer
// dirty and drops lock and pin. The LSN is what makes readForRedo skip the page if the same record
// is replayed again. An invalid buffer is ignored, so callers may pass one they never obtained.
void finishPage(Buffer buffer, XLogRecPtr lsn)
{
    if (!BufferIsValid(buffer))
        return;
    spgStampPage(BufferGetPage(buffer), lsn);
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

// Builds just enough state for the dead-tuple helpers to run without opening the index. The
// transaction id and build flag come from the record, so replay forms the same dead tuples as the
// original operation did. The other fields are zero and must not be relied on.
void fillFakeState(SpGistState *state, const SpGistWalState &wal)
{
    memset(state, 0, sizeof(*state));
    state->redirectXid = wal.redirectXid;
    state->inBuild = wal.inBuild != 0;
    state->deadTupleScratch = static_cast<char *>(palloc0(SGDTSIZE));
}

/* Replays one SpGistPageAddNewItem: a placeholder at the offset is replaced. */
void addOrReplaceTuple(Page page, const char *tuple, Size size, OffsetNumber offset)
{
    // An offset within the page's current range must hold a placeholder. With a maximum offset of
    // 9, offset 4 replaces a placeholder, while offset 10 falls through to PageAddItem and extends
    // the page.
    if (offset <= PageGetMaxOffsetNumber(page)) {
        auto *dt = reinterpret_cast<SpGistDeadTuple>(PageGetItem(page, PageGetItemId(page, offset)));
        if (dt->state() != SPG_TUPLE_PLACEHOLDER)
            elog(ERROR, "SPGiST tuple to be replaced is not a placeholder");
        // The placeholder is used up by the new tuple, so the page's count has to drop with it.
        SpGistPageGetOpaque(page)->placeholderCount--;
        if (!PageIndexTupleOverwrite(page, offset, tuple, size))
            elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(size));
        return;
    }
    // The tuple must land at exactly the recorded offset, because chain links, downlinks and
    // redirects in this or later records name it by that number. Landing elsewhere is treated as
    // an error.
    if (PageAddItem(page, tuple, size, offset, false, false) != offset)
        elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(size));
}

// Overwrites the tuple at an offset whatever its state, and leaves the placeholder count alone.
// Use addOrReplaceTuple when the offset may be new or hold a placeholder.
void replaceInPlace(Page page, const void *tuple, Size size, OffsetNumber offset)
{
    if (!PageIndexTupleOverwrite(page, offset, tuple, size))
        elog(ERROR, "failed to add item of size %u to SPGiST index page", unsigned(size));
}

// Points one node of an inner tuple at a new child. The page must be locked by the caller, who
// also stamps it afterwards through finishPage.
void setNodeLink(Page page, OffsetNumber offset, int nodeN, BlockNumber blkno, OffsetNumber target)
{
    auto *tuple = reinterpret_cast<SpGistInnerTuple>(PageGetItem(page, PageGetItemId(page, offset)));
    spgUpdateNodeLink(tuple, nodeN, blkno, target);
}

uint16 leafFlags(bool nulls)
{
    return SPGIST_PAGE_LEAF | (nulls ? SPGIST_PAGE_NULLS : 0);
}

// Rebuilds the three fixed pages of an empty index: metapage, main root and nulls root. Both roots
// start as leaf pages. All three are read with init set, so their former contents and LSNs don't
// matter.
void redoCreateIndex(XLogRecPtr lsn, XLogRecordHeader *record)
{
    RelFileNode node;
    memcpy(&node, record_data(record), sizeof(node));
    Buffer buffer = XLogReadBuffer(node, SPGIST_METAPAGE_BLKNO, true);
    SpGistInitMetapage(BufferGetPage(buffer));
    finishPage(buffer, lsn);
    buffer = XLogReadBuffer(node, SPGIST_ROOT_BLKNO, true);
    SpGistInitBuffer(buffer, SPGIST_PAGE_LEAF);
    finishPage(buffer, lsn);
    buffer = XLogReadBuffer(node, SPGIST_NULL_BLKNO, true);
    SpGistInitBuffer(buffer, SPGIST_PAGE_LEAF | SPGIST_PAGE_NULLS);
    finishPage(buffer, lsn);
}

void redoAddLeaf(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistAddLeafRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    char *leafTuple = body + sizeof(xlrec);
    Size size = leafTupleSize(leafTuple);

    Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.leafBlock, xlrec.newPage, lsn);
    if (BufferIsValid(buffer)) {
        Page page = BufferGetPage(buffer);
        if (xlrec.newPage)
            SpGistInitBuffer(buffer, leafFlags(xlrec.storesNulls));
        // Different offsets mean a tuple was added; equal offsets mean that the tuple already at
        // that place is overwritten. With leafOffset 7 and headOffset 3, the tuple goes to 7 and
        // the head at 3 is linked to 7. With headOffset invalid, the tuple has no existing head to
        // link from.
        if (xlrec.leafOffset != xlrec.headOffset) {
            addOrReplaceTuple(page, leafTuple, size, xlrec.leafOffset);
            if (xlrec.headOffset != InvalidOffsetNumber) {
                auto *head = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, xlrec.headOffset)));
                head->nextOffset = xlrec.leafOffset;
            }
        } else {
            replaceInPlace(page, leafTuple, size, xlrec.leafOffset);
        }
        finishPage(buffer, lsn);
    }
    // An invalid parent block means that no downlink changed. Otherwise the parent is updated
    // after the leaf page is finished, so the downlink never names a tuple that isn't there yet.
    if (xlrec.parentBlock != InvalidBlockNumber) {
        buffer = readForRedo(record, 1, xlrec.node, xlrec.parentBlock, false, lsn);
        if (BufferIsValid(buffer)) {
            setNodeLink(BufferGetPage(buffer), xlrec.parentOffset, xlrec.parentNode, xlrec.leafBlock,
                        xlrec.leafOffset);
            finishPage(buffer, lsn);
        }
    }
}

void redoMoveLeafs(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistMoveLeafsRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    SpGistState state;
    fillFakeState(&state, xlrec.state);
    // Without replaceDead the record carries the moved tuples plus one new one: a moveCount of 3
    // gives 4 insertions. With replaceDead only one tuple is inserted, though moveCount offsets
    // are still deleted from the source.
    int nInsert = xlrec.replaceDead ? 1 : xlrec.moveCount + 1;
    char *ptr = body + sizeof(xlrec);
    OffsetNumber *toDelete = offsetArray(ptr, xlrec.moveCount);
    // The step must match the padding used when the record was built. Three offsets take 6 bytes,
    // so the insert array starts 8 bytes on.
    ptr += pad8(sizeof(OffsetNumber) * xlrec.moveCount);
    OffsetNumber *toInsert = offsetArray(ptr, nInsert);
    ptr += pad8(sizeof(OffsetNumber) * nInsert);
    // The last inserted tuple is the head of the chain at its new place. Both the redirect left on
    // the source page and the parent's downlink point to it.
    OffsetNumber head = toInsert[nInsert - 1];

    /* The destination first, so that the redirect made next never dangles. */
    Buffer buffer = readForRedo(record, 1, xlrec.node, xlrec.dstBlock, xlrec.newPage, lsn);
    if (BufferIsValid(buffer)) {
        Page page = BufferGetPage(buffer);
        if (xlrec.newPage)
            SpGistInitBuffer(buffer, leafFlags(xlrec.storesNulls));
        for (int i = 0; i < nInsert; i++) {
            // Leaf tuples lie back to back with no separate length, so each one's own size leads
            // to the next.
            Size size = leafTupleSize(ptr);
            addOrReplaceTuple(page, ptr, size, toInsert[i]);
            ptr += size;
        }
        finishPage(buffer, lsn);
    }
    buffer = readForRedo(record, 0, xlrec.node, xlrec.srcBlock, false, lsn);
    if (BufferIsValid(buffer)) {
        // During an index build the moved tuples leave only placeholders. Otherwise a redirect to
        // the new head is asked for as well, so that a scan arriving through the old downlink can
        // still find the chain.
        spgPageIndexMultiDelete(&state, BufferGetPage(buffer), toDelete, xlrec.moveCount,
                                state.inBuild ? SPG_TUPLE_PLACEHOLDER : SPG_TUPLE_REDIRECT, SPG_TUPLE_PLACEHOLDER,
                                xlrec.dstBlock, head);
        finishPage(buffer, lsn);
    }
    buffer = readForRedo(record, 2, xlrec.node, xlrec.parentBlock, false, lsn);
    if (BufferIsValid(buffer)) {
        setNodeLink(BufferGetPage(buffer), xlrec.parentOffset, xlrec.parentNode, xlrec.dstBlock, head);
        finishPage(buffer, lsn);
    }
}

// Replays the replacement of an inner tuple by a larger one, either in place or on another page.
// The parent may share a page with the old or the new tuple, or have its own. Its link is then
// changed in whichever step has that page locked, because a second pass would find the page
// already stamped with this LSN and skip it.
void redoAddNode(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistAddNodeRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    char *innerTuple = body + sizeof(xlrec);
    Size size = innerTupleSize(innerTuple);
    SpGistState state;
    fillFakeState(&state, xlrec.state);

    // No new block means the enlarged tuple still fitted on its page. Its offset is unchanged, so
    // the parent needs no update.
    if (xlrec.newBlock == InvalidBlockNumber) {
        Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.block, false, lsn);
        if (BufferIsValid(buffer)) {
            replaceInPlace(BufferGetPage(buffer), innerTuple, size, xlrec.offset);
            finishPage(buffer, lsn);
        }
        return;
    }

    Buffer buffer = readForRedo(record, 1, xlrec.node, xlrec.newBlock, xlrec.newPage, lsn);
    if (BufferIsValid(buffer)) {
        Page page = BufferGetPage(buffer);
        if (xlrec.newPage)
            SpGistInitBuffer(buffer, 0);
        addOrReplaceTuple(page, innerTuple, size, xlrec.newOffset);
        if (xlrec.parentBlock == xlrec.newBlock)
            setNodeLink(page, xlrec.parentOffset, xlrec.parentNode, xlrec.newBlock, xlrec.newOffset);
        finishPage(buffer, lsn);
    }
    buffer = readForRedo(record, 0, xlrec.node, xlrec.block, false, lsn);
    if (BufferIsValid(buffer)) {
        Page page = BufferGetPage(buffer);
        SpGistDeadTuple dt;
        // The old tuple's slot is kept, not removed, so other offsets on the page stay valid. In a
        // build it becomes a placeholder; otherwise it becomes a redirect to the new location. The
        // matching counter in the page's opaque area must go up in each case.
        if (state.inBuild) {
            dt = spgFormDeadTuple(&state, SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
            SpGistPageGetOpaque(page)->placeholderCount++;
        } else {
            dt = spgFormDeadTuple(&state, SPG_TUPLE_REDIRECT, xlrec.newBlock, xlrec.newOffset);
            SpGistPageGetOpaque(page)->redirectCount++;
        }
        replaceInPlace(page, dt, SGDTSIZE, xlrec.offset);
        if (xlrec.parentBlock == xlrec.block)
            setNodeLink(page, xlrec.parentOffset, xlrec.parentNode, xlrec.newBlock, xlrec.newOffset);
        finishPage(buffer, lsn);
    }
    // Reached with a parent on a third page only; the other two cases were handled above.
    if (xlrec.parentBlock != xlrec.block && xlrec.parentBlock != xlrec.newBlock) {
        buffer = readForRedo(record, 2, xlrec.node, xlrec.parentBlock, false, lsn);
        if (BufferIsValid(buffer)) {
            setNodeLink(BufferGetPage(buffer), xlrec.parentOffset, xlrec.parentNode, xlrec.newBlock,
                        xlrec.newOffset);
            finishPage(buffer, lsn);
        }
    }
}

// Replaces one inner tuple by an upper and a lower one. The record holds the upper tuple followed
// directly by the lower, so the upper's size is needed to find the lower.
void redoSplitTuple(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistSplitTupleRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    char *upper = body + sizeof(xlrec);
    Size upperSize = innerTupleSize(upper);
    char *lower = upper + upperSize;
    Size lowerSize = innerTupleSize(lower);

    // When the lower tuple goes to another page, that page is finished first, since the upper
    // tuple links down to it.
    if (xlrec.lowerBlock != xlrec.upperBlock) {
        Buffer buffer = readForRedo(record, 1, xlrec.node, xlrec.lowerBlock, xlrec.newPage, lsn);
        if (BufferIsValid(buffer)) {
            if (xlrec.newPage)
                SpGistInitBuffer(buffer, 0);
            addOrReplaceTuple(BufferGetPage(buffer), lower, lowerSize, xlrec.lowerOffset);
            finishPage(buffer, lsn);
        }
    }
    Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.upperBlock, false, lsn);
    if (BufferIsValid(buffer)) {
        Page page = BufferGetPage(buffer);
        replaceInPlace(page, upper, upperSize, xlrec.upperOffset);
        // On a shared page both changes are made under one lock, so the order between them is not
        // visible to readers.
        if (xlrec.lowerBlock == xlrec.upperBlock)
            addOrReplaceTuple(page, lower, lowerSize, xlrec.lowerOffset);
        finishPage(buffer, lsn);
    }
}

// Replays the split of a leaf chain into a new inner tuple and redistributed leaves. The record
// holds the struct, the inner tuple, the padded delete offsets, the padded insert offsets, one
// padded page-select byte per leaf, and then the leaf tuples. The inner tuple must be measured
// first, as everything else is found from its end.
void redoPickSplit(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistPickSplitRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    SpGistState state;
    fillFakeState(&state, xlrec.state);
    char *innerTuple = body + sizeof(xlrec);
    Size innerSize = innerTupleSize(innerTuple);
    char *ptr = innerTuple + innerSize;
    OffsetNumber *toDelete = offsetArray(ptr, xlrec.deleteCount);
    ptr += pad8(sizeof(OffsetNumber) * xlrec.deleteCount);
    OffsetNumber *toInsert = offsetArray(ptr, xlrec.insertCount);
    ptr += pad8(sizeof(OffsetNumber) * xlrec.insertCount);
    const uint8 *pageSelect = reinterpret_cast<const uint8 *>(ptr);
    ptr += pad8(xlrec.insertCount);

    bool isRoot = SpGistBlockIsRoot(xlrec.srcBlock);
    // Advances only when a source or destination page is modified rather than initialised. If both
    // are modified they take slots 0 and 1, the inner page 2 and the parent 3. If neither is, the
    // inner page has slot 0 and the parent slot 1.
    int slot = 0;
    Buffer srcBuffer = InvalidBuffer;
    if (isRoot) {
        /* Rebuilt from scratch below as the inner page. */
    } else if (xlrec.initSrc) {
        // An initialised source page is emptied, so the delete list isn't needed. The leaves that
        // stay on it are put back by the loop below.
        srcBuffer = XLogReadBuffer(xlrec.node, xlrec.srcBlock, true);
        SpGistInitBuffer(srcBuffer, leafFlags(xlrec.storesNulls));
    } else {
        srcBuffer = readForRedo(record, slot++, xlrec.node, xlrec.srcBlock, false, lsn);
        if (BufferIsValid(srcBuffer))
            spgPageIndexMultiDelete(&state, BufferGetPage(srcBuffer), toDelete, xlrec.deleteCount,
                                    state.inBuild ? SPG_TUPLE_PLACEHOLDER : SPG_TUPLE_REDIRECT,
                                    SPG_TUPLE_PLACEHOLDER, xlrec.innerBlock, xlrec.innerOffset);
    }
    Buffer destBuffer = InvalidBuffer;
    if (xlrec.destBlock != InvalidBlockNumber) {
        if (xlrec.initDest) {
            destBuffer = XLogReadBuffer(xlrec.node, xlrec.destBlock, true);
            SpGistInitBuffer(destBuffer, leafFlags(xlrec.storesNulls));
        } else {
            destBuffer = readForRedo(record, slot++, xlrec.node, xlrec.destBlock, false, lsn);
        }
    }
    // A zero select byte sends a leaf to the source page, any other value to the destination. The
    // pointer moves on even when the target buffer is invalid, because the next tuple may belong
    // to the other page.
    for (int i = 0; i < xlrec.insertCount; i++) {
        Size size = leafTupleSize(ptr);
        Buffer target = pageSelect[i] ? destBuffer : srcBuffer;
        if (BufferIsValid(target))
            addOrReplaceTuple(BufferGetPage(target), ptr, size, toInsert[i]);
        ptr += size;
    }
    finishPage(srcBuffer, lsn);
    finishPage(destBuffer, lsn);

    /* The inner tuple after the leaves its downlinks name. */
    Buffer innerBuffer = isRoot ? XLogReadBuffer(xlrec.node, xlrec.innerBlock, true)
                                : readForRedo(record, slot, xlrec.node, xlrec.innerBlock, xlrec.initInner, lsn);
    if (BufferIsValid(innerBuffer)) {
        Page page = BufferGetPage(innerBuffer);
        if (xlrec.initInner || isRoot)
            SpGistInitBuffer(innerBuffer, xlrec.storesNulls ? SPGIST_PAGE_NULLS : 0);
        addOrReplaceTuple(page, innerTuple, innerSize, xlrec.innerOffset);
        // A parent on the inner page is linked here under the same lock. Once stamped, the page
        // would be skipped by a later readForRedo.
        if (xlrec.parentBlock == xlrec.innerBlock)
            setNodeLink(page, xlrec.parentOffset, xlrec.parentNode, xlrec.innerBlock, xlrec.innerOffset);
        finishPage(innerBuffer, lsn);
    }
    if (xlrec.parentBlock != InvalidBlockNumber && xlrec.parentBlock != xlrec.innerBlock) {
        Buffer buffer = readForRedo(record, slot + 1, xlrec.node, xlrec.parentBlock, false, lsn);
        if (BufferIsValid(buffer)) {
            setNodeLink(BufferGetPage(buffer), xlrec.parentOffset, xlrec.parentNode, xlrec.innerBlock,
                        xlrec.innerOffset);
            finishPage(buffer, lsn);
        }
    }
}

// Applies a vacuum of one leaf page in a fixed order: mark dead, make placeholders, move tuples,
// clear the places they left, then relink the chains. The later steps use offsets that are right
// only after the earlier ones.
void redoVacuumLeaf(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistVacuumLeafRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    SpGistState state;
    fillFakeState(&state, xlrec.state);
    char *ptr = body + sizeof(xlrec);
    // Takes the next n offsets and moves past them. These six arrays are packed without padding,
    // unlike those of the move and split records, so they must be read in exactly this order.
    auto take = [&](int n) {
        OffsetNumber *a = offsetArray(ptr, n);
        ptr += sizeof(OffsetNumber) * n;
        return a;
    };
    OffsetNumber *toDead = take(xlrec.toDeadCount);
    OffsetNumber *toPlaceholder = take(xlrec.toPlaceholderCount);
    OffsetNumber *moveSrc = take(xlrec.moveCount);
    OffsetNumber *moveDest = take(xlrec.moveCount);
    OffsetNumber *chainSrc = take(xlrec.chainCount);
    OffsetNumber *chainDest = take(xlrec.chainCount);

    Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.block, false, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    spgPageIndexMultiDelete(&state, page, toDead, xlrec.toDeadCount, SPG_TUPLE_DEAD, SPG_TUPLE_DEAD,
                            InvalidBlockNumber, InvalidOffsetNumber);
    spgPageIndexMultiDelete(&state, page, toPlaceholder, xlrec.toPlaceholderCount, SPG_TUPLE_PLACEHOLDER,
                            SPG_TUPLE_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
    for (int i = 0; i < xlrec.moveCount; i++) {
        // Moves a tuple by swapping line pointers, without copying its data. For source 5 and
        // destination 2, item 2 now refers to the tuple that was at 5, and item 5 to what was at
        // 2. The call after the loop then turns item 5 into a placeholder.
        ItemIdData tmp = *PageGetItemId(page, moveSrc[i]);
        *PageGetItemId(page, moveSrc[i]) = *PageGetItemId(page, moveDest[i]);
        *PageGetItemId(page, moveDest[i]) = tmp;
    }
    spgPageIndexMultiDelete(&state, page, moveSrc, xlrec.moveCount, SPG_TUPLE_PLACEHOLDER, SPG_TUPLE_PLACEHOLDER,
                            InvalidBlockNumber, InvalidOffsetNumber);
    // Runs last, since the offsets in both chain arrays describe the page after the moves.
    for (int i = 0; i < xlrec.chainCount; i++) {
        auto *lt = reinterpret_cast<SpGistLeafTuple>(PageGetItem(page, PageGetItemId(page, chainSrc[i])));
        lt->nextOffset = chainDest[i];
    }
    finishPage(buffer, lsn);
}

// Deletes the listed tuples outright and leaves no dead tuples or placeholders behind, so the
// remaining offsets may shift.
void redoVacuumRoot(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistVacuumRootRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    OffsetNumber *toDelete = offsetArray(body + sizeof(xlrec), xlrec.deleteCount);
    Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.block, false, lsn);
    if (!BufferIsValid(buffer))
        return;
    PageIndexMultiDelete(BufferGetPage(buffer), toDelete, xlrec.deleteCount);
    finishPage(buffer, lsn);
}

// Turns expired redirects into placeholders, then removes the run of placeholders at the end of
// the page. With 5 redirects, 2 placeholders and 3 conversions the counts become 2 and 5. Removing
// a tail of 3 brings the placeholders back to 2.
void redoVacuumRedirect(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    SpGistVacuumRedirectRecord xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    OffsetNumber *converted = offsetArray(body + sizeof(xlrec), xlrec.convertedCount);
    Buffer buffer = readForRedo(record, 0, xlrec.node, xlrec.block, false, lsn);
    if (!BufferIsValid(buffer))
        return;
    Page page = BufferGetPage(buffer);
    SpGistPageOpaque opaque = SpGistPageGetOpaque(page);
    for (int i = 0; i < xlrec.convertedCount; i++) {
        auto *dt = reinterpret_cast<SpGistDeadTuple>(PageGetItem(page, PageGetItemId(page, converted[i])));
        dt->set(SPG_TUPLE_PLACEHOLDER);
        ItemPointerSetInvalid(&dt->pointer);
    }
    opaque->redirectCount = uint16(opaque->redirectCount - xlrec.convertedCount);
    opaque->placeholderCount = uint16(opaque->placeholderCount + xlrec.convertedCount);
    if (xlrec.firstPlaceholder != InvalidOffsetNumber) {
        OffsetNumber max = PageGetMaxOffsetNumber(page);
        // Everything from firstPlaceholder to the last item goes: with firstPlaceholder 10 and a
        // maximum of 12, n is 3 and items 10, 11 and 12 are deleted. Only the tail is removed, so
        // no surviving tuple changes its offset.
        int n = max - xlrec.firstPlaceholder + 1;
        if (n > 0) {
            auto *itemnos = static_cast<OffsetNumber *>(palloc(sizeof(OffsetNumber) * n));
            for (int k = 0; k < n; k++)
                itemnos[k] = OffsetNumber(xlrec.firstPlaceholder + k);
            PageIndexMultiDelete(page, itemnos, n);
            opaque->placeholderCount = uint16(opaque->placeholderCount - n);
        }
    }
    finishPage(buffer, lsn);
}

void out_node(StringInfo buf, const RelFileNode &node)
{
    appendStringInfo(buf, "rel %u/%u/%u ", node.spcNode, node.dbNode, node.relNode);
}

} // namespace

// Appends a piece of payload to the chain. Only the pointer is stored, so the memory must stay
// valid and unchanged until insert() is called. Empty pieces are dropped and use no entry.
void SpGistRecordBuilder::data(const void *p, Size len)
{
    if (len == 0)
        return;
    Assert(count < MaxPieces);
    chunks[count] = XLogRecordChunk{const_cast<char *>(static_cast<const char *>(p)), uint32(len), InvalidBuffer,
                                    false, nullptr};
    if (count > 0)
        chunks[count - 1].next = &chunks[count];
    count++;
}

// Adds the zero bytes that bring a piece of the given length to a multiple of 8; call it right
// after the data() for that piece. A length of 10 adds 6 bytes, and a length of 16 adds none.
void SpGistRecordBuilder::pad(Size len)
{
    data(zeroPadding, pad8(len) - len);
}

// Adds an entry that names a page and carries no payload, in the same chain as the data pieces.
// Replay looks pages up by slot number, so the order of these calls matters.
void SpGistRecordBuilder::buffer(Buffer b)
{
    Assert(count < MaxPieces);
    chunks[count] = XLogRecordChunk{nullptr, 0, b, true, nullptr};
    if (count > 0)
        chunks[count - 1].next = &chunks[count];
    count++;
}

// Called, when set, after each record has been inserted. It receives the op code and a pointer to
// the first data piece only, not to the whole assembled record.
void (*spg_record_inserted_hook)(uint8 info, const char *record) = nullptr;

XLogRecPtr SpGistRecordBuilder::insert(uint8 info)
{
    XLogRecPtr recptr = XLogInsert(RM_SPGIST_ID, info, chunks);
    if (spg_record_inserted_hook != nullptr) {
        const XLogRecordChunk *first = chunks;
        // Entries made by buffer() have no data and are passed over. The loop has no other end, so
        // with the hook set a record needs at least one data piece.
        while (first->data == nullptr)
            first++;
        spg_record_inserted_hook(info, first->data);
    }
    return recptr;
}

void spg_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The same byte also carries the backup-block bits that has_image tests, so they are masked
    // off before the op code is compared.
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    if (info > SPG_WAL_VACUUM_REDIRECT)
        elog(PANIC, "spg_redo: unknown op code %u", unsigned(info));

    /* Queries that may still follow the redirects about to go are cancelled before any page changes. */
    if (info == SPG_WAL_VACUUM_REDIRECT && InHotStandby()) {
        SpGistVacuumRedirectRecord xlrec;
        memcpy(&xlrec, record_data(record), sizeof(xlrec));
        // An invalid id means the record names no transaction that standby queries could conflict
        // with, so none are cancelled.
        if (TransactionIdIsValid(xlrec.newestRedirectXid))
            ResolveRecoveryConflictWithSnapshot(xlrec.newestRedirectXid, xlrec.node);
    }

    // Must come before the dispatch: the redo functions skip any page that has an image, on the
    // footing that it is already restored.
    RestoreBkpBlocks(lsn, record, false);
    MemoryContext oldCxt = MemoryContextSwitchTo(opCtx != nullptr ? opCtx : CurrentMemoryContext);
    switch (info) {
    case SPG_WAL_CREATE_INDEX: redoCreateIndex(lsn, record); break;
    case SPG_WAL_ADD_LEAF: redoAddLeaf(lsn, record); break;
    case SPG_WAL_MOVE_LEAFS: redoMoveLeafs(lsn, record); break;
    case SPG_WAL_ADD_NODE: redoAddNode(lsn, record); break;
    case SPG_WAL_SPLIT_TUPLE: redoSplitTuple(lsn, record); break;
    case SPG_WAL_PICKSPLIT: redoPickSplit(lsn, record); break;
    case SPG_WAL_VACUUM_LEAF: redoVacuumLeaf(lsn, record); break;
    case SPG_WAL_VACUUM_ROOT: redoVacuumRoot(lsn, record); break;
    case SPG_WAL_VACUUM_REDIRECT: redoVacuumRedirect(lsn, record); break;
    default: break;
    }
    MemoryContextSwitchTo(oldCxt);
    if (opCtx != nullptr)
        MemoryContextReset(opCtx);
}

// Describes a record from its payload alone, without touching any page. The relation is read from
// the first bytes for every op code, so each record struct has to begin with its RelFileNode.
void spg_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    RelFileNode node;
    memcpy(&node, rec, sizeof(node));
    switch (info) {
    case SPG_WAL_CREATE_INDEX:
        appendStringInfo(buf, "create_index: rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
        break;
    case SPG_WAL_ADD_LEAF: {
        SpGistAddLeafRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "add leaf to page: %u", x.leafBlock);
        break;
    }
    case SPG_WAL_MOVE_LEAFS: {
        SpGistMoveLeafsRecord x;
        // Copies only the part of the struct before padding2, which covers all the fields printed
        // below; the rest of x stays unset.
        memcpy(&x, rec, offsetof(SpGistMoveLeafsRecord, padding2));
        out_node(buf, node);
        appendStringInfo(buf, "move %u leafs from page %u to page %u", unsigned(x.moveCount), x.srcBlock,
                         x.dstBlock);
        break;
    }
    case SPG_WAL_ADD_NODE: {
        SpGistAddNodeRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "add node to %u:%u", x.block, unsigned(x.offset));
        break;
    }
    case SPG_WAL_SPLIT_TUPLE: {
        SpGistSplitTupleRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "split node %u:%u to %u:%u", x.upperBlock, unsigned(x.upperOffset), x.lowerBlock,
                         unsigned(x.lowerOffset));
        break;
    }
    case SPG_WAL_PICKSPLIT:
        out_node(buf, node);
        appendStringInfoString(buf, "split leaf page");
        break;
    case SPG_WAL_VACUUM_LEAF: {
        SpGistVacuumLeafRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "vacuum leaf tuples on page %u", x.block);
        break;
    }
    case SPG_WAL_VACUUM_ROOT: {
        SpGistVacuumRootRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "vacuum leaf tuples on root page %u", x.block);
        break;
    }
    case SPG_WAL_VACUUM_REDIRECT: {
        SpGistVacuumRedirectRecord x;
        memcpy(&x, rec, sizeof(x));
        out_node(buf, node);
        appendStringInfo(buf, "vacuum redirect tuples on page %u, newest XID %u", x.block, x.newestRedirectXid);
        break;
    }
    default:
        appendStringInfo(buf, "unknown spgist op code %u", unsigned(info));
        break;
    }
}

// Has to run before replay for the per-record reset in spg_redo to take effect. Without it, redo
// allocates in the caller's current context.
void spg_xlog_startup()
{
    opCtx = AllocSetContextCreate(CurrentMemoryContext, "SP-GiST temporary context", ALLOCSET_DEFAULT_SIZES);
}

void spg_xlog_cleanup()
{
    if (opCtx != nullptr)
        MemoryContextDelete(opCtx);
    // Clearing the pointer makes a second call harmless and keeps spg_redo from switching to a
    // deleted context.
    opCtx = nullptr;
}
