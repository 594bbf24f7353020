/*
 * GiST insertion with the concurrent split protocol, and the one routine
 * that changes the contents of a page, gistplacetopage. A page split marks
 * every piece but the rightmost follow-right until the parent holds its
 * right sibling's downlink; searches follow rightlinks meanwhile, and the
 * next inserter passing by completes a split an error or crash left undone.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "storage/bufmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <cstring>

namespace {

// Declared ahead because gistinserttuples and gistfinishsplit call each other: an insert that
// splits a page has to insert downlinks into the parent, which may split in turn.
bool gistinserttuples(GistInsertContext *state, GistInsertPath *stack, GistState *giststate, IndexTuple *tuples,
                      int ntup, OffsetNumber oldoffnum, Buffer leftchild, Buffer rightchild, bool unlockbuf,
                      bool unlockleftchild);
void gistfinishsplit(GistInsertContext *state, GistInsertPath *stack, GistState *giststate, List *splitinfo,
                     bool unlockbuf);

// Inserts one tuple, or replaces the one at oldoffnum when that is valid. No child split is being
// finished here, and stack->buffer is still exclusively locked on return, split or not, so the
// caller has to unlock it.
bool gistinserttuple(GistInsertContext *state, GistInsertPath *stack, GistState *giststate, IndexTuple tuple,
                     OffsetNumber oldoffnum)
{
    return gistinserttuples(state, stack, giststate, &tuple, 1, oldoffnum, InvalidBuffer, InvalidBuffer, false,
                            false);
}

// Places the tuples on stack->buffer, which must be exclusively locked, and finishes any resulting
// split up the tree before returning. When the tuples are downlinks, leftchild is the page whose
// follow-right flag this insert clears and rightchild the sibling that gains its downlink. The
// result says whether the page split, in which case offsets the caller remembers on it are stale.
bool gistinserttuples(GistInsertContext *state, GistInsertPath *stack, GistState *giststate, IndexTuple *tuples,
                      int ntup, OffsetNumber oldoffnum, Buffer leftchild, Buffer rightchild, bool unlockbuf,
                      bool unlockleftchild)
{
    List *splitinfo;
    bool is_split = gistplacetopage(state->r, state->freespace, giststate, stack->buffer, tuples, ntup, oldoffnum,
                                    nullptr, leftchild, &splitinfo, true);
    // The children are let go before gistfinishsplit climbs further, so their locks are not held
    // during work on higher levels. The right child loses its pin too; the left one keeps it,
    // because its buffer is still in use by the caller.
    if (BufferIsValid(rightchild))
        UnlockReleaseBuffer(rightchild);
    if (BufferIsValid(leftchild) && unlockleftchild)
        LockBuffer(leftchild, CONTENT_UNLOCK);
    // A root split leaves splitinfo empty although is_split is true, so this test, not is_split,
    // decides whether a parent needs downlinks.
    if (splitinfo != NIL)
        gistfinishsplit(state, stack, giststate, splitinfo, unlockbuf);
    else if (unlockbuf)
        LockBuffer(stack->buffer, CONTENT_UNLOCK);
    return is_split;
}

/* Breadth-first from the root to the page holding the downlink of child. */
GistInsertPath *gistFindPath(Relation r, BlockNumber child, OffsetNumber *downlinkoffnum)
{
    auto *top = static_cast<GistInsertPath *>(palloc0(sizeof(GistInsertPath)));
    top->blkno = 0;
    List *fifo = list_make1(top);
    while (fifo != NIL) {
        top = static_cast<GistInsertPath *>(linitial(fifo));
        fifo = list_delete_first(fifo);

        Buffer buffer = ReadBuffer(r, top->blkno);
        LockBuffer(buffer, CONTENT_SHARE);
        gistcheckpage(r, buffer);
        Page page = BufferGetPage(buffer);
        if (GistPageIsLeaf(page)) {
            /* Everything queued behind is a leaf as well. */
            UnlockReleaseBuffer(buffer);
            // The queue is worked off level by level, so the first leaf proves that no inner page
            // is left that could hold the downlink.
            break;
        }
        // Kept so that the children can be checked against it below, and so that
        // gistFindCorrectParent can tell whether the page has changed since.
        top->lsn = PageGetLSN(page);
        if (GistFollowRight(page))
            elog(ERROR, "concurrent GiST page split was incomplete");
        // The page split after its parent was read, so the new sibling may not be among the
        // downlinks queued from that parent. With the parent read at LSN 100 and an NSN of 120
        // here, the right sibling is queued too; with the parent read at 130, its downlink was
        // already seen.
        if (top->parent != nullptr && XLByteLT(top->parent->lsn, GistPageGetNSN(page)) &&
            GistPageGetOpaque(page)->rightlink != InvalidBlockNumber) {
            auto *ptr = static_cast<GistInsertPath *>(palloc0(sizeof(GistInsertPath)));
            ptr->blkno = GistPageGetOpaque(page)->rightlink;
            ptr->parent = top->parent;
            // Put at the front, as the sibling is on the same level as top and must be read before
            // any page of the next level.
            fifo = lcons(ptr, fifo);
        }
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
            BlockNumber blkno = ItemPointerGetBlockNumber(&itup->t_tid);
            if (blkno == child) {
                // The lock is dropped before returning, so the offset is only a hint that holds
                // while the page's LSN equals top->lsn.
                UnlockReleaseBuffer(buffer);
                *downlinkoffnum = i;
                return top;
            }
            auto *ptr = static_cast<GistInsertPath *>(palloc0(sizeof(GistInsertPath)));
            ptr->blkno = blkno;
            ptr->downlinkoffnum = i;
            ptr->parent = top;
            fifo = lappend(fifo, ptr);
        }
        UnlockReleaseBuffer(buffer);
    }
    elog(ERROR, "failed to re-find parent of a page in index \"%s\", block %u", RelationGetRelationName(r), child);
    return nullptr;
}

/* Makes child->parent the exclusively locked page that now holds child's downlink. */
void gistFindCorrectParent(Relation r, GistInsertPath *child)
{
    // The caller must hold parent->buffer exclusively locked. On return child->parent may be
    // another entry or another buffer, so callers have to go through child->parent again instead
    // of keeping a copy.
    GistInsertPath *parent = child->parent;
    gistcheckpage(r, parent->buffer);
    parent->page = BufferGetPage(parent->buffer);

    // An unchanged LSN means that no tuple on the page has moved since the offset was noted, so
    // the scan can be skipped.
    if (child->downlinkoffnum != InvalidOffsetNumber && XLByteEQ(parent->lsn, PageGetLSN(parent->page)))
        return;

    for (;;) {
        OffsetNumber maxoff = PageGetMaxOffsetNumber(parent->page);
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            IndexTuple itup =
                reinterpret_cast<IndexTuple>(PageGetItem(parent->page, PageGetItemId(parent->page, i)));
            if (ItemPointerGetBlockNumber(&itup->t_tid) == child->blkno) {
                child->downlinkoffnum = i;
                // Page and offset now match again, so a later call can take the shortcut above
                // until the page changes.
                parent->lsn = PageGetLSN(parent->page);
                return;
            }
        }
        /* The downlink may have moved right with a split of the parent. */
        parent->blkno = GistPageGetOpaque(parent->page)->rightlink;
        // The entry now stands for a different page, whose own place in the grandparent is
        // unknown. An invalid offset forces a scan when that place is needed.
        parent->downlinkoffnum = InvalidOffsetNumber;
        UnlockReleaseBuffer(parent->buffer);
        if (parent->blkno == InvalidBlockNumber)
            break;
        parent->buffer = ReadBuffer(r, parent->blkno);
        LockBuffer(parent->buffer, CONTENT_EXCLUSIVE);
        gistcheckpage(r, parent->buffer);
        parent->page = BufferGetPage(parent->buffer);
    }

    /* Not on the parent's level any more (a root split moved it down): search from the root. */
    for (GistInsertPath *ptr = child->parent->parent; ptr != nullptr; ptr = ptr->parent)
        ReleaseBuffer(ptr->buffer);
    // The direct parent was already released in the loop above, so only the pins of the entries
    // above it were dropped here. The whole chain is replaced by the new path.
    OffsetNumber downlinkoffnum = InvalidOffsetNumber;
    parent = gistFindPath(r, child->blkno, &downlinkoffnum);
    for (GistInsertPath *ptr = parent; ptr != nullptr; ptr = ptr->parent) {
        // Each ancestor on the path has to be pinned here: gistFindPath set the lsn of these
        // entries, and gistdoinsert reads a buffer only for entries whose lsn is still invalid.
        ptr->buffer = ReadBuffer(r, ptr->blkno);
        ptr->page = BufferGetPage(ptr->buffer);
    }
    child->parent = parent;
    child->downlinkoffnum = downlinkoffnum;
    LockBuffer(child->parent->buffer, CONTENT_EXCLUSIVE);
    // gistFindPath gave up its locks, so the page may have changed before it was locked again. The
    // recursive call compares the LSN and, if needed, scans or moves right once more.
    gistFindCorrectParent(r, child);
}

// Builds a downlink for the page in buf by widening a copy of its first tuple with each further
// one; gistgetadjusted returns null when the key already covers the tuple. The page must be locked
// by the caller, and stack must be the entry of the leftmost page of the split.
IndexTuple gistformdownlink(Relation rel, Buffer buf, GistState *giststate, GistInsertPath *stack)
{
    Page page = BufferGetPage(buf);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    IndexTuple downlink = nullptr;
    for (OffsetNumber offset = FirstOffsetNumber; offset <= maxoff; offset++) {
        IndexTuple ituple = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offset)));
        if (downlink == nullptr) {
            downlink = CopyIndexTuple(ituple);
        } else {
            IndexTuple newdownlink = gistgetadjusted(rel, downlink, ituple, giststate);
            if (newdownlink != nullptr)
                downlink = newdownlink;
        }
    }
    if (downlink == nullptr) {
        /* An empty page keeps the downlink it has. */
        LockBuffer(stack->parent->buffer, CONTENT_EXCLUSIVE);
        // May exchange stack->parent, which is why the lines below fetch the page and buffer from
        // stack again.
        gistFindCorrectParent(rel, stack);
        IndexTuple old = reinterpret_cast<IndexTuple>(
            PageGetItem(stack->parent->page, PageGetItemId(stack->parent->page, stack->downlinkoffnum)));
        downlink = CopyIndexTuple(old);
        LockBuffer(stack->parent->buffer, CONTENT_UNLOCK);
    }
    // Needed in both cases: the first tuple carries the pointer it had on the page, and a downlink
    // copied from the parent names the leftmost page even when buf is an empty piece further
    // right.
    GistTupleSetDownlink(downlink, BufferGetBlockNumber(buf));
    return downlink;
}

// Completes a split whose downlinks never reached the parent. The caller holds
// state->stack->buffer exclusively locked with its follow-right flag set, so the loop collects at
// least two pages, as gistfinishsplit requires. The first page is still locked and pinned on
// return.
void gistfixsplit(GistInsertContext *state, GistState *giststate)
{
    GistInsertPath *stack = state->stack;
    ereport(LOG, (errmsg("fixing incomplete split in index \"%s\", block %u", RelationGetRelationName(state->r),
                         stack->blkno)));

    Buffer buf = stack->buffer;
    Page page = BufferGetPage(buf);
    List *splitinfo = NIL;
    for (;;) {
        auto *si = static_cast<GistSplitInfo *>(palloc(sizeof(GistSplitInfo)));
        si->buf = buf;
        si->downlink = gistformdownlink(state->r, buf, giststate, stack);
        splitinfo = lappend(splitinfo, si);
        // The flag is set on all pieces but the last, so the first page without it ends the chain.
        // Its own rightlink leads to a neighbour that was not part of this split.
        if (!GistFollowRight(page))
            break;
        buf = ReadBuffer(state->r, GistPageGetOpaque(page)->rightlink);
        LockBuffer(buf, CONTENT_EXCLUSIVE);
        page = BufferGetPage(buf);
    }
    gistfinishsplit(state, stack, giststate, splitinfo, false);
}

// Inserts the downlinks for the pieces of a split page, listed left to right and all exclusively
// locked, with stack->buffer as the first. For pieces A, B and C, the loop inserts C's downlink,
// clears B's flag and releases C; the final call replaces A's old downlink by new ones for A and
// B, clears A's flag and releases B. A stays pinned, and locked unless unlockbuf is set.
void gistfinishsplit(GistInsertContext *state, GistInsertPath *stack, GistState *giststate, List *splitinfo,
                     bool unlockbuf)
{
    // The parent is locked while the child's lock is still held. Locks are taken upwards here, so
    // code walking down must not hold a parent's lock while it waits for a child.
    LockBuffer(stack->parent->buffer, CONTENT_EXCLUSIVE);
    gistFindCorrectParent(state->r, stack);

    /* Right to left: each insert clears the follow-right flag of the piece to its left. */
    while (list_length(splitinfo) > 2) {
        auto *right = static_cast<GistSplitInfo *>(llast(splitinfo));
        auto *left = static_cast<GistSplitInfo *>(list_nth(splitinfo, list_length(splitinfo) - 2));
        // A split of the parent may have moved the downlink of stack's page to a new right
        // sibling, so it has to be located again before the next insert.
        if (gistinserttuples(state, stack->parent, giststate, &right->downlink, 1, InvalidOffsetNumber, left->buf,
                             right->buf, false, false))
            gistFindCorrectParent(state->r, stack);
        splitinfo = list_truncate(splitinfo, list_length(splitinfo) - 1);
    }

    auto *left = static_cast<GistSplitInfo *>(linitial(splitinfo));
    auto *right = static_cast<GistSplitInfo *>(lsecond(splitinfo));
    IndexTuple tuples[2] = {left->downlink, right->downlink};
    // The old downlink described the page before it was split, so it is replaced together with
    // adding the new one. Both go in with a single call, so the left page's key shrinks in the
    // same change that makes the right page reachable from the parent.
    gistinserttuples(state, stack->parent, giststate, tuples, 2, stack->downlinkoffnum, left->buf, right->buf, true,
                     unlockbuf);
}

/* One split page's tuples copied back to back, so that they outlive the page they came from. */
void packSplitPage(GistSplitPage *ptr)
{
    // gistfillitupvec lays the tuples out in list order, so stepping by each tuple's size finds
    // the start of the next one.
    char *data = gistfillitupvec(ptr->list, ptr->num, &ptr->lenlist);
    char *p = data;
    for (int i = 0; i < ptr->num; i++) {
        ptr->list[i] = reinterpret_cast<IndexTuple>(p);
        p += IndexTupleSize(ptr->list[i]);
    }
}

} // namespace

// Puts ntup tuples on the exclusively locked page, replacing the one at oldoffnum if valid, and
// splits the page if they don't fit. After a split below the root, splitinfo returns the pieces,
// still locked, with the downlinks the caller must insert in the parent. A valid leftchildbuf has
// its follow-right flag cleared in the same critical section that adds its sibling's downlink. If
// newblkno is given, it receives the block that took the first new tuple.
bool gistplacetopage(Relation rel, Size freespace, GistState *giststate, Buffer buffer, IndexTuple *itup,
                     int ntup, OffsetNumber oldoffnum, BlockNumber *newblkno, Buffer leftchildbuf,
                     List **splitinfo, bool markfollowright)
{
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    Page page = BufferGetPage(buffer);
    bool is_leaf = GistPageIsLeaf(page);
    XLogRecPtr recptr;
    bool is_split;

    // A second split would mix its chain with the unfinished one, so the earlier split has to be
    // completed first.
    if (GistFollowRight(page))
        elog(ERROR, "concurrent GiST page split was incomplete");

    *splitinfo = NIL;
    is_split = gistnospace(page, itup, ntup, oldoffnum, freespace);
    if (is_split) {
        int tlen;
        IndexTuple *itvec = gistextractpage(page, &tlen);
        if (oldoffnum != InvalidOffsetNumber) {
            // Offsets start at 1 and the vector at 0. With five tuples and oldoffnum 2, pos is 1,
            // three pointers move down and four remain; two new tuples then make six to
            // distribute.
            int pos = oldoffnum - FirstOffsetNumber;
            memmove(itvec + pos, itvec + pos + 1, sizeof(IndexTuple) * (tlen - pos - 1));
            tlen--;
        }
        itvec = gistjoinvector(itvec, &tlen, itup, ntup);
        GistSplitPage *dist = gistSplit(rel, page, itvec, tlen, giststate);
        // Must happen before the page is overwritten: the lists are still handed to gistXLogSplit
        // after that.
        for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
            packSplitPage(ptr);

        bool is_rootsplit = (blkno == 0);
        BlockNumber oldrlink = GistPageGetOpaque(page)->rightlink;
        XLogRecPtr oldnsn = GistPageGetNSN(page);
        uint16 pageflags = is_leaf ? F_LEAF : 0;

        if (is_rootsplit) {
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
                ptr->buffer = gistNewBuffer(rel);
                GISTInitBuffer(ptr->buffer, pageflags);
                ptr->page = BufferGetPage(ptr->buffer);
                ptr->blkno = BufferGetBlockNumber(ptr->buffer);
            }
            /* The root keeps block 0 and holds only the downlinks of the new pages. */
            int ndownlinks = 0;
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
                ndownlinks++;
            auto *downlinks = static_cast<IndexTuple *>(palloc(sizeof(IndexTuple) * ndownlinks));
            int i = 0;
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
                // The block number has to be set before packSplitPage copies these tuples into the
                // root's list; a later change to ptr->itup would not reach the copy.
                GistTupleSetDownlink(ptr->itup, ptr->blkno);
                downlinks[i++] = ptr->itup;
            }
            auto *rootpg = static_cast<GistSplitPage *>(palloc0(sizeof(GistSplitPage)));
            rootpg->buffer = buffer;
            rootpg->blkno = 0;
            rootpg->page = PageGetTempPageCopySpecial(page);
            // The root is an inner page from now on, even if it was a leaf. That is how an
            // inserter waiting for its lock notices the split.
            GistPageGetOpaque(rootpg->page)->flags = 0;
            rootpg->list = downlinks;
            rootpg->num = ndownlinks;
            packSplitPage(rootpg);
            rootpg->next = dist;
            dist = rootpg;
        } else {
            dist->buffer = buffer;
            dist->blkno = blkno;
            // The new contents are built in a working copy, so an error before the critical
            // section leaves the old page as it was.
            dist->page = PageGetTempPageCopySpecial(page);
            GistPageGetOpaque(dist->page)->flags = pageflags;
            for (GistSplitPage *ptr = dist->next; ptr != nullptr; ptr = ptr->next) {
                ptr->buffer = gistNewBuffer(rel);
                GISTInitBuffer(ptr->buffer, pageflags);
                ptr->page = BufferGetPage(ptr->buffer);
                ptr->blkno = BufferGetBlockNumber(ptr->buffer);
            }
        }

        // The added root entry has no itup, since nothing points to the root, and is skipped.
        for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
            if (ptr->itup != nullptr)
                GistTupleSetDownlink(ptr->itup, ptr->blkno);

        for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
            for (int i = 0; i < ptr->num; i++) {
                IndexTuple thistup = ptr->list[i];
                if (PageAddItem(ptr->page, thistup, IndexTupleSize(thistup), OffsetNumber(i + FirstOffsetNumber),
                                false, false) == InvalidOffsetNumber)
                    elog(ERROR, "failed to add item to index page in \"%s\"", RelationGetRelationName(rel));
                if (newblkno != nullptr && ItemPointerEquals(&thistup->t_tid, &itup[0]->t_tid))
                    *newblkno = ptr->blkno;
            }
            GistPageOpaque opaque = GistPageGetOpaque(ptr->page);
            if (is_rootsplit && ptr == dist) {
                opaque->rightlink = InvalidBlockNumber;
            } else {
                // The new pages are linked in between the old page and its former right neighbour.
                // If page 7 with rightlink 9 splits into 7, 20 and 21, the chain becomes 7, 20,
                // 21, 9, and the flag goes on 7 and 20.
                opaque->rightlink = ptr->next != nullptr ? ptr->next->blkno : oldrlink;
            }
            // A root split needs no flag, because the new root brings all the downlinks in the
            // same change.
            if (ptr->next != nullptr && !is_rootsplit && markfollowright)
                GistMarkFollowRight(ptr->page);
            else
                GistClearFollowRight(ptr->page);
            // The pieces keep the old NSN for now; until the downlinks are in, the follow-right
            // flag is what sends searches to the right. A left piece gets its newer NSN when its
            // sibling's downlink is inserted.
            GistPageSetNSN(ptr->page, oldnsn);
        }

        {
            // The steps that can raise an ordinary error, such as getting new buffers and adding
            // the items, are done by now. From here the page changes and their WAL record must go
            // through as a unit.
            CritSectionGuard crit;
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
                MarkBufferDirty(ptr->buffer);
            if (BufferIsValid(leftchildbuf))
                MarkBufferDirty(leftchildbuf);

            /* The working copy of the split page becomes the page itself. */
            PageRestoreTempPage(dist->page, BufferGetPage(dist->buffer));
            // Without this the LSN below would be stamped on the working copy instead of the page
            // in the buffer.
            dist->page = BufferGetPage(dist->buffer);

            if (RelationNeedsWAL(rel))
                recptr = gistXLogSplit(rel->rd_node, blkno, is_leaf, dist, oldrlink, oldnsn, leftchildbuf,
                                       markfollowright);
            else
                recptr = GetXLogRecPtrForTemp();
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
                gistStampPage(ptr->page, recptr);

            if (BufferIsValid(leftchildbuf)) {
                Page leftpg = BufferGetPage(leftchildbuf);
                // The NSN is the LSN of the record that added the downlink, so this can only
                // follow the writing of that record. A search that read the parent earlier sees a
                // larger NSN and goes right; one that read it later finds the downlink there and
                // does not.
                GistPageSetNSN(leftpg, recptr);
                GistClearFollowRight(leftpg);
                gistStampPage(leftpg, recptr);
            }
        }

        // The new root already holds the downlinks, so the children can be released at once and
        // splitinfo stays empty. The root itself stays locked for the caller.
        if (is_rootsplit) {
            for (GistSplitPage *ptr = dist->next; ptr != nullptr; ptr = ptr->next)
                UnlockReleaseBuffer(ptr->buffer);
        } else {
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
                auto *si = static_cast<GistSplitInfo *>(palloc(sizeof(GistSplitInfo)));
                si->buf = ptr->buffer;
                si->downlink = ptr->itup;
                *splitinfo = lappend(*splitinfo, si);
            }
        }
    } else {
        CritSectionGuard crit;
        // Deleting first frees the old tuple's space for the new ones. It also shifts the later
        // tuples down by one, which makes offsets noted by others stale; they notice it by the
        // changed LSN.
        if (oldoffnum != InvalidOffsetNumber)
            PageIndexTupleDelete(page, oldoffnum);
        gistfillbuffer(page, itup, ntup, InvalidOffsetNumber);
        MarkBufferDirty(buffer);
        if (BufferIsValid(leftchildbuf))
            MarkBufferDirty(leftchildbuf);

        if (RelationNeedsWAL(rel)) {
            OffsetNumber ndeloffs = 0, deloffs[1];
            if (oldoffnum != InvalidOffsetNumber) {
                deloffs[0] = oldoffnum;
                ndeloffs = 1;
            }
            recptr = gistXLogUpdate(rel->rd_node, buffer, deloffs, ndeloffs, itup, ntup, leftchildbuf);
        } else {
            recptr = GetXLogRecPtrForTemp();
        }
        gistStampPage(page, recptr);
        if (newblkno != nullptr)
            *newblkno = blkno;

        // Same step as after a split: the flag gives way to an NSN equal to the LSN of the record
        // that inserted the sibling's downlink.
        if (BufferIsValid(leftchildbuf)) {
            Page leftpg = BufferGetPage(leftchildbuf);
            GistPageSetNSN(leftpg, recptr);
            GistClearFollowRight(leftpg);
            gistStampPage(leftpg, recptr);
        }
    }
    return is_split;
}

// Descends from the root, at each inner page choosing a child and widening its downlink before
// going down, so that the parents already cover the new tuple when it reaches the leaf. Pages are
// share-locked first and relocked exclusively only for a change. The path stays pinned but not
// locked, and the LSN noted for each page shows whether a child has split since.
void gistdoinsert(Relation r, IndexTuple itup, Size freespace, GistState *giststate)
{
    GistInsertContext state;
    state.r = r;
    state.freespace = freespace;

    GistInsertPath firststack;
    // A zeroed entry has an invalid lsn, no parent and no downlink offset, which is the state of a
    // root not visited yet.
    memset(&firststack, 0, sizeof(firststack));
    firststack.blkno = 0;
    GistInsertPath *stack = &firststack;
    state.stack = stack;
    bool xlocked = false;

    for (;;) {
        // An invalid lsn marks a first visit. On coming back up to an entry, its buffer is still
        // pinned and must not be read again, or a pin would be left over.
        if (XLogRecPtrIsInvalid(stack->lsn))
            stack->buffer = ReadBuffer(state.r, stack->blkno);

        // When xlocked is true, the exclusive lock was carried over from the previous round and
        // taking a share lock as well would be wrong.
        if (!xlocked) {
            LockBuffer(stack->buffer, CONTENT_SHARE);
            gistcheckpage(state.r, stack->buffer);
        }
        stack->page = BufferGetPage(stack->buffer);
        stack->lsn = PageGetLSN(stack->page);

        if (GistFollowRight(stack->page)) {
            if (!xlocked) {
                LockBuffer(stack->buffer, CONTENT_UNLOCK);
                LockBuffer(stack->buffer, CONTENT_EXCLUSIVE);
                xlocked = true;
                // Another backend may have completed the split while the page was unlocked. The
                // next round then looks at it afresh under the exclusive lock.
                if (!GistFollowRight(stack->page))
                    continue;
            }
            // The tuple may now belong on one of the right siblings, so the descent resumes from
            // the parent. There always is one, because the root is never marked follow-right.
            gistfixsplit(&state, giststate);
            UnlockReleaseBuffer(stack->buffer);
            xlocked = false;
            state.stack = stack = stack->parent;
            continue;
        }

        if (stack->blkno != 0 && XLByteLT(stack->parent->lsn, GistPageGetNSN(stack->page))) {
            /* Split after its downlink was read: choose again in the parent. */
            UnlockReleaseBuffer(stack->buffer);
            xlocked = false;
            state.stack = stack = stack->parent;
            continue;
        }

        if (!GistPageIsLeaf(stack->page)) {
            OffsetNumber downlinkoffnum = gistchoose(state.r, stack->page, itup, giststate);
            IndexTuple idxtuple = reinterpret_cast<IndexTuple>(
                PageGetItem(stack->page, PageGetItemId(stack->page, downlinkoffnum)));
            BlockNumber childblkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);

            if (GistTupleIsInvalid(idxtuple))
                ereport(ERROR,
                        (errmsg("index \"%s\" contains an inner tuple marked as invalid", RelationGetRelationName(r)),
                         errdetail("This is caused by an incomplete page split at crash recovery before upgrading "
                                   "to Corvex 9.1."),
                         errhint("Please REINDEX it.")));

            // Null means the downlink already covers the new tuple, and the page can be left
            // without an exclusive lock.
            IndexTuple newtup = gistgetadjusted(state.r, idxtuple, itup, giststate);
            if (newtup != nullptr) {
                if (!xlocked) {
                    LockBuffer(stack->buffer, CONTENT_UNLOCK);
                    LockBuffer(stack->buffer, CONTENT_EXCLUSIVE);
                    xlocked = true;
                    stack->page = BufferGetPage(stack->buffer);
                    // The offset and the widened key were worked out from the earlier contents. If
                    // the LSN differs, the child is chosen again, with the exclusive lock kept so
                    // that nobody can interfere a second time.
                    if (!XLByteEQ(PageGetLSN(stack->page), stack->lsn))
                        continue;
                }
                if (gistinserttuple(&state, stack, giststate, newtup, downlinkoffnum)) {
                    /* The page split: go back up, or start again at the (still locked) root. */
                    if (stack->blkno != 0) {
                        UnlockReleaseBuffer(stack->buffer);
                        xlocked = false;
                        state.stack = stack = stack->parent;
                    }
                    continue;
                }
            }
            // Dropped before the child is locked, because an inserter finishing a split waits for
            // the parent while holding the child. A child that splits in this gap gets an NSN
            // above stack->lsn, which the check near the top of the loop detects.
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            xlocked = false;

            auto *item = static_cast<GistInsertPath *>(palloc0(sizeof(GistInsertPath)));
            item->blkno = childblkno;
            item->parent = stack;
            item->downlinkoffnum = downlinkoffnum;
            state.stack = stack = item;
        } else {
            if (!xlocked) {
                LockBuffer(stack->buffer, CONTENT_UNLOCK);
                LockBuffer(stack->buffer, CONTENT_EXCLUSIVE);
                xlocked = true;
                stack->page = BufferGetPage(stack->buffer);
                stack->lsn = PageGetLSN(stack->page);
                // The root has no parent to compare with, and its splits set neither flag nor NSN.
                // What shows a split is that it has turned from a leaf into an inner page.
                if (stack->blkno == 0) {
                    if (!GistPageIsLeaf(stack->page)) {
                        LockBuffer(stack->buffer, CONTENT_UNLOCK);
                        xlocked = false;
                        continue;
                    }
                } else if (GistFollowRight(stack->page) ||
                           XLByteLT(stack->parent->lsn, GistPageGetNSN(stack->page))) {
                    // The leaf was split while it was unlocked, so its sibling may now be the
                    // better place; the parent decides again, or the next visit completes the
                    // split.
                    UnlockReleaseBuffer(stack->buffer);
                    xlocked = false;
                    state.stack = stack = stack->parent;
                    continue;
                }
            }
            // The result can be ignored: if the leaf split, the downlinks are already in the
            // parents, and there is nothing left to descend to.
            gistinserttuple(&state, stack, giststate, itup, InvalidOffsetNumber);
            LockBuffer(stack->buffer, CONTENT_UNLOCK);
            // Drops one pin for each entry of the path. If gistFindCorrectParent replaced the
            // ancestors, these are the new entries with the pins it took for them.
            for (; stack != nullptr; stack = stack->parent)
                ReleaseBuffer(stack->buffer);
            break;
        }
    }
}

Datum gistinsert(QX_FUNCTION_ARGS)
{
    Relation r = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Datum *values = reinterpret_cast<Datum *>(QX_GETARG_POINTER(1));
    bool *isnull = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(QX_GETARG_POINTER(3));

    GistState *giststate = initGISTstate(r);
    /* Everything of this one insert goes with the working state. */
    MemoryContext oldCxt = MemoryContextSwitchTo(giststate->tempCxt);
    IndexTuple itup = gistFormTuple(giststate, r, values, isnull, true);
    // The leaf tuple points at the heap row, in the same field that holds the child's block number
    // on inner pages.
    itup->t_tid = *ht_ctid;
    // A freespace of 0 asks gistnospace to keep no extra room on the page.
    gistdoinsert(r, itup, 0, giststate);
    MemoryContextSwitchTo(oldCxt);
    // Comes after switching back, since the current context must not be one that is about to be
    // freed. The tuple, path entries and split lists are not freed one by one for this reason.
    freeGISTstate(giststate);
    QX_RETURN_BOOL(false);
}
