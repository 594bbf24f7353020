/*
 * GiST scans: one priority queue of pages to visit and rows found, ordered
 * by the distances of the order-by keys. Without order-by keys every item
 * has the same (empty) distance and the queue is a stack, so the traversal
 * is depth-first. Rows of such a scan are buffered per leaf page.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/gist_private.h"
#include "access/relscan.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "qxmaster/qxstat.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <cmath>
#include <cstring>

namespace {

// Orders queue nodes by comparing the distances key by key, so the first order-by key that differs
// decides: (1, 5) sorts before (2, 0). Equal vectors return 0, which makes the tree merge the
// items into one node through the combiner. With no order-by keys the loop never runs and the
// whole queue is a single node.
int GISTSearchTreeItemComparator(const RedBlackNode *a, const RedBlackNode *b, void *arg)
{
    auto *sa = reinterpret_cast<const GistSearchTreeItem *>(a);
    auto *sb = reinterpret_cast<const GistSearchTreeItem *>(b);
    auto scan = static_cast<IndexScanDesc>(arg);
    for (int i = 0; i < scan->orderby_count; i++) {
        if (sa->distances[i] != sb->distances[i])
            return sa->distances[i] > sb->distances[i] ? 1 : -1;
    }
    return 0;
}

// Called when an item arrives at a distance that already has a node; it links the new item into
// that node's list. The rule kept is that all rows stand before all pages, with lastHeap at the
// last row. Starting from r1 and adding p1, r2, p2 gives r2, r1, p2, p1 with lastHeap still r1.
// Rows first means an equally distant row is returned before another page is read.
void GISTSearchTreeItemCombiner(RedBlackNode *existing, const RedBlackNode *newrb, void *)
{
    auto *scurrent = reinterpret_cast<GistSearchTreeItem *>(existing);
    auto *snew = reinterpret_cast<const GistSearchTreeItem *>(newrb);
    GistSearchItem *newitem = snew->head;

    if (GISTSearchItemIsHeap(*newitem)) {
        /* Rows go first, last in first out. */
        newitem->next = scurrent->head;
        scurrent->head = newitem;
        // Only the first row put in front of a list of pages becomes lastHeap; later rows are
        // pushed before it and leave it the last one.
        if (scurrent->lastHeap == nullptr)
            scurrent->lastHeap = newitem;
    } else if (scurrent->lastHeap == nullptr) {
        newitem->next = scurrent->head;
        scurrent->head = newitem;
    } else {
        // The page goes right behind the last row, ahead of older pages, so pages too are taken
        // last in, first out.
        newitem->next = scurrent->lastHeap->next;
        scurrent->lastHeap->next = newitem;
    }
}

// The size must match the one given to rb_create and the space of tmpTreeItem, because the
// distances follow the node header directly. The memory comes from the current context, which is
// why queueItem's callers switch to queueCxt first.
RedBlackNode *GISTSearchTreeItemAllocator(void *arg)
{
    auto scan = static_cast<IndexScanDesc>(arg);
    return static_cast<RedBlackNode *>(palloc(GSTIHDRSZ + sizeof(double) * scan->orderby_count));
}

// Frees the node alone. The list is already empty when getNextGISTSearchItem deletes a node, and
// the items taken from it are freed by whoever took them.
void GISTSearchTreeItemDeleter(RedBlackNode *rb, void *)
{
    pfree(rb);
}

GistScanState *scan_state(IndexScanDesc scan)
{
    return static_cast<GistScanState *>(scan->am_state);
}

/* Tests one tuple against the keys; on a match fills so->distances and *recheck_p. */
bool gistindex_keytest(IndexScanDesc scan, IndexTuple tuple, Page page, OffsetNumber offset, bool *recheck_p)
{
    GistScanState *so = scan_state(scan);
    GistState *giststate = so->giststate;
    Relation r = scan->index_relation;

    *recheck_p = false;

    // An invalid inner tuple has no key that can be tested, so its child is visited whatever the
    // scan keys say. Minus infinity puts that child ahead of every finite distance, so rows
    // beneath it cannot come out too late.
    if (GistTupleIsInvalid(tuple)) {
        if (GistPageIsLeaf(page))
            elog(ERROR, "invalid GiST tuple found on leaf page");
        for (int i = 0; i < scan->orderby_count; i++)
            so->distances[i] = -HUGE_VAL;
        return true;
    }

    ScanKey key = scan->keys;
    // The keys are combined with AND: the first one that fails ends the test, and so->distances is
    // then left unfilled.
    for (int keySize = scan->key_count; keySize > 0; keySize--, key++) {
        bool isNull;
        Datum datum = index_getattr(tuple, key->sk_attno, giststate->tupdesc, &isNull);
        if (key->sk_flags & SK_ISNULL) {
            /* An inner key says nothing about nulls beneath it. */
            if (key->sk_flags & SK_SEARCHNULL) {
                // For IS NULL only a leaf can reject. An inner tuple with a non-null key may still
                // lead to rows with a null in this column.
                if (GistPageIsLeaf(page) && !isNull)
                    return false;
            } else {
                if (isNull)
                    return false;
            }
        } else if (isNull) {
            // An ordinary operator never matches a null column, on leaf or inner pages.
            return false;
        } else {
            GistKeyEntry de;
            gistdentryinit(giststate, key->sk_attno - 1, &de, datum, r, page, offset, false, isNull);
            // Preset to true, so a consistent function that does not set the flag gets its rows
            // rechecked. The flags of all keys are ORed: one lossy key is enough to make the row
            // need a recheck.
            bool recheck = true;
            Datum test = FunctionCall5Coll(&key->sk_func, key->sk_collation, PointerGetDatum(&de),
                                           key->sk_argument, Int32GetDatum(key->sk_strategy),
                                           ObjectIdGetDatum(key->sk_subtype), PointerGetDatum(&recheck));
            if (!DatumGetBool(test))
                return false;
            *recheck_p |= recheck;
        }
    }

    // Distances are computed only for tuples that passed the keys. On an inner tuple the value
    // must not exceed the distance of any row beneath it; otherwise a farther row could be
    // returned before that subtree is opened.
    key = scan->orderby_keys;
    for (int i = 0; i < scan->orderby_count; i++, key++) {
        bool isNull;
        Datum datum = index_getattr(tuple, key->sk_attno, giststate->tupdesc, &isNull);
        if ((key->sk_flags & SK_ISNULL) || isNull) {
            // A null on either side sorts last, as if infinitely far away; the row is still
            // returned.
            so->distances[i] = HUGE_VAL;
        } else {
            GistKeyEntry de;
            gistdentryinit(giststate, key->sk_attno - 1, &de, datum, r, page, offset, false, isNull);
            Datum dist = FunctionCall4Coll(&key->sk_func, key->sk_collation, PointerGetDatum(&de),
                                           key->sk_argument, Int32GetDatum(key->sk_strategy),
                                           ObjectIdGetDatum(key->sk_subtype));
            so->distances[i] = DatumGetFloat8(dist);
        }
    }
    return true;
}

// Puts one item in the queue by way of the scratch node so->tmpTreeItem. That node is reused for
// each insert, while the item itself is linked by pointer, so it must be allocated in queueCxt and
// live until it is taken out.
void queueItem(IndexScanDesc scan, GistSearchItem *item, const double *distances)
{
    GistScanState *so = scan_state(scan);
    GistSearchTreeItem *tmpItem = so->tmpTreeItem;
    tmpItem->head = item;
    tmpItem->lastHeap = GISTSearchItemIsHeap(*item) ? item : nullptr;
    item->next = nullptr;
    if (scan->orderby_count > 0)
        memcpy(tmpItem->distances, distances, sizeof(double) * scan->orderby_count);
    bool isNew;
    // Either a new node is made from the scratch node or, at an equal distance, the combiner links
    // the item into the existing node. Both outcomes are complete, so isNew is not looked at.
    rb_insert(so->queue, &tmpItem->rbnode, &isNew);
}

// Reads one page under a share lock and sends each matching tuple to one of three places: leaf
// rows to the bitmap if there is one, leaf rows of an unordered scan to so->pageData, and
// everything else to the queue. It returns with the buffer unlocked and released. The caller keeps
// ownership of pageItem.
void gistScanPage(IndexScanDesc scan, GistSearchItem *pageItem, const double *myDistances, TIDBitmap *tbm,
                  int64 *ntids)
{
    GistScanState *so = scan_state(scan);
    GistState *giststate = so->giststate;
    Relation r = scan->index_relation;

    Buffer buffer = ReadBuffer(r, pageItem->blkno);
    LockBuffer(buffer, CONTENT_SHARE);
    gistcheckpage(r, buffer);
    Page page = BufferGetPage(buffer);
    GistPageOpaque opaque = GistPageGetOpaque(page);

    /* Split since the parent was read: the right sibling holds keys this page lost. */
    if (!XLogRecPtrIsInvalid(pageItem->data.parentlsn) &&
        (GistFollowRight(page) || XLByteLT(pageItem->data.parentlsn, opaque->nsn)) &&
        opaque->rightlink != InvalidBlockNumber) {
        MemoryContext oldcxt = MemoryContextSwitchTo(so->queueCxt);
        auto *item = static_cast<GistSearchItem *>(palloc(sizeof(GistSearchItem)));
        // The sibling is queued with the same parentlsn, so a page split several times is followed
        // link by link. It also gets this page's distances, since the parent's key covered both
        // halves. With parentlsn 100 and a page nsn of 120 the link is followed; with nsn 90 the
        // parent already showed the split.
        item->blkno = opaque->rightlink;
        item->data.parentlsn = pageItem->data.parentlsn;
        queueItem(scan, item, myDistances);
        MemoryContextSwitchTo(oldcxt);
    }

    // Drops what pageData held, so an unordered scan must have returned all buffered rows before
    // it reads another page.
    so->nPageData = so->curPageData = 0;

    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        IndexTuple it = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
        MemoryContext oldcxt = MemoryContextSwitchTo(giststate->tempCxt);
        bool recheck;
        bool match = gistindex_keytest(scan, it, page, i, &recheck);
        // The test's result survives the reset because distances, match and recheck are plain
        // values outside tempCxt. Resetting after each tuple keeps memory bounded by one tuple's
        // work.
        MemoryContextSwitchTo(oldcxt);
        MemoryContextReset(giststate->tempCxt);
        if (!match)
            continue;

        if (tbm != nullptr && GistPageIsLeaf(page)) {
            tbm_add_tuples(tbm, &it->t_tid, 1, recheck);
            (*ntids)++;
        } else if (scan->orderby_count == 0 && GistPageIsLeaf(page)) {
            so->pageData[so->nPageData].heapPtr = it->t_tid;
            so->pageData[so->nPageData].recheck = recheck;
            so->nPageData++;
        } else {
            oldcxt = MemoryContextSwitchTo(so->queueCxt);
            auto *item = static_cast<GistSearchItem *>(palloc(sizeof(GistSearchItem)));
            if (GistPageIsLeaf(page)) {
                // An invalid block number marks the item as a row; that is how rows and pages are
                // told apart in the queue.
                item->blkno = InvalidBlockNumber;
                item->data.heap.heapPtr = it->t_tid;
                item->data.heap.recheck = recheck;
            } else {
                item->blkno = ItemPointerGetBlockNumber(&it->t_tid);
                // This page's LSN, read under the lock, tells the later visit to the child whether
                // the child was split after this downlink was read.
                item->data.parentlsn = PageGetLSN(page);
            }
            queueItem(scan, item, so->distances);
            MemoryContextSwitchTo(oldcxt);
        }
    }
    UnlockReleaseBuffer(buffer);
}

// Takes the next item from the node with the smallest distances, or returns null when the queue is
// empty. The node stays in the tree as curTreeItem even after its last item is taken, so callers
// can still read its distances and children at the same distance can join it. It is deleted on the
// next call that finds it empty. The caller must pfree the item.
GistSearchItem *getNextGISTSearchItem(GistScanState *so)
{
    for (;;) {
        if (so->curTreeItem == nullptr) {
            so->curTreeItem = reinterpret_cast<GistSearchTreeItem *>(rb_leftmost(so->queue));
            if (so->curTreeItem == nullptr)
                return nullptr;
        }
        GistSearchItem *item = so->curTreeItem->head;
        if (item != nullptr) {
            so->curTreeItem->head = item->next;
            if (item == so->curTreeItem->lastHeap)
                so->curTreeItem->lastHeap = nullptr;
            return item;
        }
        /* The leftmost node has no left child, so deleting it moves no other node's data into it. */
        rb_delete(so->queue, &so->curTreeItem->rbnode);
        so->curTreeItem = nullptr;
    }
}

// Returns one row per call in distance order. Pages are opened until a row is at the front; by
// then each unopened page has a distance at least as large, so no nearer row can be waiting in
// one.
bool getNextNearest(IndexScanDesc scan)
{
    GistScanState *so = scan_state(scan);
    for (;;) {
        GistSearchItem *item = getNextGISTSearchItem(so);
        if (item == nullptr)
            return false;
        if (GISTSearchItemIsHeap(*item)) {
            scan->heap_tuple.t_self = item->data.heap.heapPtr;
            scan->recheck = item->data.heap.recheck;
            pfree(item);
            return true;
        }
        // No page lock of this scan is held here, since gistScanPage releases its buffer before it
        // returns.
        CHECK_FOR_INTERRUPTS();
        gistScanPage(scan, item, so->curTreeItem->distances, nullptr, nullptr);
        pfree(item);
    }
}

// Begins the traversal by scanning the root, block 0. It runs at the first fetch and not at
// rescan, so a scan that is never fetched from is not counted.
void startScan(IndexScanDesc scan, TIDBitmap *tbm, int64 *ntids)
{
    GistScanState *so = scan_state(scan);
    qxstat_count_index_scan(scan->index_relation);
    so->firstCall = false;
    so->curTreeItem = nullptr;
    so->curPageData = so->nPageData = 0;

    GistSearchItem fakeItem;
    fakeItem.blkno = 0;
    // A zero LSN turns off the split check for the root, which has no parent. The right-link
    // branch is the sole reader of myDistances, so passing null for it here is fine.
    fakeItem.data.parentlsn = XLogRecPtr{0, 0};
    gistScanPage(scan, &fakeItem, nullptr, tbm, ntids);
}

// Writes each old key's extra pointer into its column's function entry. If several keys use one
// column, the last one wins. It reads the old keys, so it has to run before the memmove that
// overwrites them.
void copyKeyFunctions(ScanKey keys, int nkeys, ResolvedFunction *fns, GistState *giststate, bool saveCache)
{
    (void) giststate;
    for (int i = 0; i < nkeys; i++) {
        ScanKey skey = keys + i;
        if (saveCache)
            fns[skey->sk_attno - 1].extra = skey->sk_func.extra;
    }
}

} // namespace

// Allocates everything that lasts for the whole scan in the giststate's scanCxt. No queue is made
// here: the null queue tells gistrescan that it runs for the first time, so gistrescan must be
// called before any fetch.
Datum gistbeginscan(QX_FUNCTION_ARGS)
{
    Relation r = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    int nkeys = QX_GETARG_INT32(1);
    int norderbys = QX_GETARG_INT32(2);

    IndexScanDesc scan = RelationGetIndexScan(r, nkeys, norderbys);
    GistState *giststate = initGISTstate(r);
    MemoryContext oldCxt = MemoryContextSwitchTo(giststate->scanCxt);

    auto *so = static_cast<GistScanState *>(palloc0(sizeof(GistScanState)));
    so->giststate = giststate;
    giststate->tempCxt = createTempGistContext();
    so->queue = nullptr;
    so->queueCxt = giststate->scanCxt;
    // The extra double keeps the arrays from being empty when there are no order-by keys.
    so->tmpTreeItem = static_cast<GistSearchTreeItem *>(palloc(GSTIHDRSZ + sizeof(double) * (norderbys + 1)));
    so->distances = static_cast<double *>(palloc(sizeof(double) * (norderbys + 1)));
    so->qual_ok = true;
    scan->am_state = so;
    scan->index_tuple_desc = RelationGetDescr(r);

    MemoryContextSwitchTo(oldCxt);
    QX_RETURN_POINTER(scan);
}

// Prepares a fresh queue and installs new keys. The first call builds the queue in scanCxt, the
// second creates a separate queue context, and from the third on that context is reset, which
// frees the old queue with any items left in it. A null key array leaves the previous keys and
// qual_ok as they are.
Datum gistrescan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanKey key = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(1));
    ScanKey orderbys = reinterpret_cast<ScanKey>(QX_GETARG_POINTER(3));
    GistScanState *so = scan_state(scan);
    GistState *giststate = so->giststate;

    bool first_time;
    if (so->queue == nullptr) {
        /* The first queue stays in the scan context until the scan ends. */
        Assert(so->queueCxt == giststate->scanCxt);
        first_time = true;
    } else if (so->queueCxt == giststate->scanCxt) {
        so->queueCxt = AllocSetContextCreate(giststate->scanCxt, "GiST queue context", ALLOCSET_DEFAULT_SIZES);
        first_time = false;
    } else {
        MemoryContextReset(so->queueCxt);
        first_time = false;
    }

    MemoryContext oldCxt = MemoryContextSwitchTo(so->queueCxt);
    so->queue = rb_create(GSTIHDRSZ + sizeof(double) * scan->orderby_count, GISTSearchTreeItemComparator,
                          GISTSearchTreeItemCombiner, GISTSearchTreeItemAllocator, GISTSearchTreeItemDeleter, scan);
    MemoryContextSwitchTo(oldCxt);
    so->curTreeItem = nullptr;
    so->firstCall = true;

    if (key != nullptr && scan->key_count > 0) {
        /* Keep the function caches of the previous keys: their procedures are the same. */
        if (!first_time)
            copyKeyFunctions(scan->keys, scan->key_count, giststate->consistentFn, giststate, true);
        memmove(scan->keys, key, scan->key_count * sizeof(ScanKeyData));
        so->qual_ok = true;
        for (int i = 0; i < scan->key_count; i++) {
            ScanKey skey = scan->keys + i;
            // Replaces the caller's function in the key with the column's consistent function,
            // which gistindex_keytest calls. Attribute numbers start at 1, the function array at
            // 0.
            fmgr_info_copy(&skey->sk_func, &giststate->consistentFn[skey->sk_attno - 1], giststate->scanCxt);
            // A null argument to an ordinary operator can match no row, so the whole scan is
            // marked empty and no page is read. IS NULL and IS NOT NULL keys also carry SK_ISNULL
            // and are exempt.
            if ((skey->sk_flags & SK_ISNULL) && !(skey->sk_flags & (SK_SEARCHNULL | SK_SEARCHNOTNULL)))
                so->qual_ok = false;
        }
    }

    if (orderbys != nullptr && scan->orderby_count > 0) {
        if (!first_time)
            copyKeyFunctions(scan->orderby_keys, scan->orderby_count, giststate->distanceFn, giststate, true);
        memmove(scan->orderby_keys, orderbys, scan->orderby_count * sizeof(ScanKeyData));
        for (int i = 0; i < scan->orderby_count; i++) {
            ScanKey skey = scan->orderby_keys + i;
            ResolvedFunction *finfo = &giststate->distanceFn[skey->sk_attno - 1];
            // Distance support is optional per column, so its absence is reported here, before any
            // page is read.
            if (!OidIsValid(finfo->function_oid))
                elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", GIST_DISTANCE_PROC,
                     skey->sk_attno, RelationGetRelationName(scan->index_relation));
            fmgr_info_copy(&skey->sk_func, finfo, giststate->scanCxt);
        }
    }
    QX_RETURN_VOID();
}

// Returns the next row, or false at the end. Ordered scans take rows from the queue; others empty
// pageData first and then read pages.
Datum gistgettuple(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    ScanDirectionKind dir = ScanDirectionKind(QX_GETARG_INT32(1));
    GistScanState *so = scan_state(scan);

    if (dir != ScanDirectionKind::Forward)
        elog(ERROR, "GiST only supports forward scan direction");
    if (!so->qual_ok)
        QX_RETURN_BOOL(false);

    if (so->firstCall)
        startScan(scan, nullptr, nullptr);

    if (scan->orderby_count > 0)
        QX_RETURN_BOOL(getNextNearest(scan));

    for (;;) {
        if (so->curPageData < so->nPageData) {
            scan->heap_tuple.t_self = so->pageData[so->curPageData].heapPtr;
            scan->recheck = so->pageData[so->curPageData].recheck;
            so->curPageData++;
            QX_RETURN_BOOL(true);
        }
        /* Visit pages until one gives a hit. */
        for (;;) {
            // A page may yield no rows, either because it is an inner page that only queued
            // children or because nothing on the leaf matched, so reading goes on until the buffer
            // has something or the queue is empty.
            GistSearchItem *item = getNextGISTSearchItem(so);
            if (item == nullptr)
                QX_RETURN_BOOL(false);
            CHECK_FOR_INTERRUPTS();
            gistScanPage(scan, item, so->curTreeItem->distances, nullptr, nullptr);
            pfree(item);
            if (so->nPageData > 0)
                break;
        }
    }
}

// Runs the whole scan in one call. Leaf rows go straight into the bitmap, so the queue holds
// nothing but pages and the order of the visits does not matter. The result is the number of rows
// added.
Datum gistgetbitmap(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    TIDBitmap *tbm = reinterpret_cast<TIDBitmap *>(QX_GETARG_POINTER(1));
    GistScanState *so = scan_state(scan);
    int64 ntids = 0;

    if (!so->qual_ok)
        QX_RETURN_INT64(0);

    startScan(scan, tbm, &ntids);
    for (;;) {
        GistSearchItem *item = getNextGISTSearchItem(so);
        if (item == nullptr)
            break;
        CHECK_FOR_INTERRUPTS();
        gistScanPage(scan, item, so->curTreeItem->distances, tbm, &ntids);
        pfree(item);
    }
    QX_RETURN_INT64(ntids);
}

Datum gistendscan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = reinterpret_cast<IndexScanDesc>(QX_GETARG_POINTER(0));
    GistScanState *so = scan_state(scan);
    /* The working state's scan context holds the queue and every item. */
    freeGISTstate(so->giststate);
    QX_RETURN_VOID();
}

// Raises an error on every call; a scan can only be started over through gistrescan.
Datum gistmarkpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "GiST does not support mark/restore");
    QX_RETURN_VOID();
}

Datum gistrestrpos(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    elog(ERROR, "GiST does not support mark/restore");
    QX_RETURN_VOID();
}
