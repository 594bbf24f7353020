// GIN index checks for the regression files: the pending-list fields of the
// metapage, and a checker of the whole structure (the metapage against the
// list pages; keys strictly ascending within pages, along right links and
// within their parents' bounds, each downlink's key bounding its child's
// keys; identifier lists strictly ascending).
#include "corvex.h"

#include "access/genam.h"
#include "access/gin_private.h"
#include "fmgr.h"
#include "storage/lock.h"
#include "utils/dfmgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <algorithm>
#include <optional>
#include <string>

// Gives SQL functions that look into a GIN index from below the access method. The structure check
// holds the metapage locked while it walks the pending list, then the entry tree with its posting
// trees, then the leaf level from left to right, and it reports the first fault as text. The
// smaller functions read or stamp the metapage and count pages by their flags. The last two share
// a per-process maximum: one raises it on each call, the other returns it and starts over.
QX_MODULE_MAGIC;

namespace {

// One index key as the comparison needs it: column, value and category. The value may point into
// the page copy it came from, so that copy must outlive the Key; the checker frees none of its
// copies.
struct Key {
    OffsetNumber attnum;
    Datum key;
    GinKeyKind category;
};

// Checks one index in a single run. The relation is borrowed: the caller opens it, keeps it locked
// and closes it afterwards. Faults are noted by fail() and do not throw.
class Checker {
  public:
    explicit Checker(Relation index) : index_(index) { initGinState(&state_, index); }

    // The order matters: each pass runs only if the ones before it found nothing, and the leaf
    // walk's descent has no depth limit or page-kind test of its own, relying on the tree check
    // for both. The metapage's share lock is kept to the end, so its counters cannot change while
    // the list is compared with them.
    std::string run()
    {
        Buffer metabuf = ginLockMeta(index_, CONTENT_SHARE);
        check_list(metabuf);
        if (problem_.empty())
            check_entry_page(GIN_ROOT_BLKNO, std::nullopt, std::nullopt, 0);
        if (problem_.empty())
            check_leaf_chain();
        UnlockReleaseBuffer(metabuf);
        return problem_.empty() ? "ok" : problem_;
    }

  private:
    // Keeps the first fault and drops later ones. It does not stop the caller, so code that cannot
    // go on after a fault has to return by itself.
    void fail(const std::string &what)
    {
        if (problem_.empty())
            problem_ = what;
    }

    /* A private copy of a page. */
    Page read(BlockNumber blkno)
    {
        // The share lock lasts just for the copy, so the recursive walks hold no tree page locked
        // while they visit its children.
        Buffer buf = ReadBuffer(index_, blkno);
        LockBuffer(buf, CONTENT_SHARE);
        Page copy = static_cast<Page>(palloc(BLCKSZ));
        memcpy(copy, BufferGetPage(buf), BLCKSZ);
        UnlockReleaseBuffer(buf);
        return copy;
    }

    // Expects the metapage already locked by run() and leaves it so.
    void check_list(Buffer metabuf)
    {
        GinMetaContents meta = *GinPageGetMeta(BufferGetPage(metabuf));
        if (meta.formatVersion != GIN_CURRENT_VERSION)
            fail("format version " + std::to_string(meta.formatVersion));
        // An empty list must be empty in all its fields: a tail or a count left behind without a
        // head is a fault.
        if (meta.pendingHead == InvalidBlockNumber) {
            if (meta.pendingTail != InvalidBlockNumber || meta.pendingPageCount != 0 || meta.pendingRowCount != 0)
                fail("empty pending list with a tail or counts");
            return;
        }
        uint32 pages = 0;
        int64 rows = 0;
        BlockNumber last = InvalidBlockNumber;
        Page lastPage = nullptr;
        for (BlockNumber blk = meta.pendingHead; blk != InvalidBlockNumber;) {
            Page page = read(blk);
            GinPageSpecial *sp = GinPageGetSpecial(page);
            if ((sp->flags & GIN_PAGE_PENDING) == 0 || (sp->flags & GIN_PAGE_DELETED) != 0)
                fail("block " + std::to_string(blk) + " in the pending list is no live list page");
            pages++;
            // On a list page itemCount counts rows, so the sum is held against pendingRowCount.
            rows += sp->itemCount;
            last = blk;
            lastPage = page;
            blk = sp->rightLink;
            // A list without repeats cannot have more pages than the index has blocks: with 10
            // blocks, an 11th page proves a cycle. The return skips the totals, which would mean
            // nothing then.
            if (pages > RelationGetNumberOfBlocks(index_)) {
                fail("the pending list loops");
                return;
            }
        }
        if (last != meta.pendingTail)
            fail("pending tail " + std::to_string(meta.pendingTail) + " but the list ends at " + std::to_string(last));
        if (pages != meta.pendingPageCount)
            fail("pending page count " + std::to_string(meta.pendingPageCount) + ", counted " + std::to_string(pages));
        if (rows != meta.pendingRowCount)
            fail("pending row count " + std::to_string(meta.pendingRowCount) + ", counted " + std::to_string(rows));
        // lastPage is set here, since a valid head means the loop above ran at least once.
        if ((GinPageGetSpecial(lastPage)->flags & GIN_PAGE_ROW_END) == 0)
            fail("the tail page does not end a row");
        if (PageGetExactFreeSpace(lastPage) != meta.tailFreeBytes)
            fail("tail free bytes disagree with the tail page");
    }

    // The category comes back through the pointer argument and has to travel with the value, as
    // comparisons take both.
    Key key_of(IndexTuple itup)
    {
        Key k;
        k.attnum = gintuple_get_attrnum(&state_, itup);
        k.key = gintuple_get_key(&state_, itup, &k.category);
        return k;
    }

    // Both column numbers are passed, so keys of different columns can be compared too.
    int compare(const Key &a, const Key &b)
    {
        return ginCompareAttEntries(&state_, a.attnum, a.key, a.category, b.attnum, b.key, b.category);
    }

    // Returns a pointer into the page, not a copy. Offsets count from FirstOffsetNumber, not from
    // 0.
    static IndexTuple tuple(Page page, OffsetNumber off)
    {
        return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
    }

    // Equal neighbours fail as well as descending ones, so a duplicate identifier is a fault. A
    // list of none or one passes, as the loop starts at the second.
    void check_items(const ItemPointerData *items, uint32 n, const std::string &where)
    {
        for (uint32 i = 1; i < n; i++)
            if (ginCompareItemPointers(&items[i - 1], &items[i]) >= 0)
                fail("identifiers not strictly ascending in " + where);
    }

    /* Keys of the page's subtree lie above lower and at most at upper (none: unbounded). */
    void check_entry_page(BlockNumber blkno, std::optional<Key> lower, std::optional<Key> upper, int depth)
    {
        // Ends the recursion when downlinks form a cycle; depths 0 to 32 are accepted.
        if (depth > 32) {
            fail("entry tree too deep");
            return;
        }
        Page page = read(blkno);
        std::string where = "entry block " + std::to_string(blkno);
        if (GinPageIsPosting(page) || GinPageIsDeleted(page)) {
            fail(where + " is no entry page");
            return;
        }
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        bool leaf = GinPageIsLeaf(page);
        /* The last downlink of a rightmost internal page bounds nothing: its key is not kept up. */
        OffsetNumber lastKeyed = !leaf && GinPageIsRightmost(page) ? OffsetNumber(maxoff - 1) : maxoff;
        // With three tuples on a rightmost internal page, only the first two keys are tested; on a
        // leaf, or on an internal page with a right sibling, all three are.
        for (OffsetNumber i = FirstOffsetNumber; i <= lastKeyed; i = OffsetNumber(i + 1)) {
            Key k = key_of(tuple(page, i));
            if (i > FirstOffsetNumber && compare(key_of(tuple(page, OffsetNumber(i - 1))), k) >= 0)
                fail("keys not strictly ascending in " + where);
            // The lower bound is exclusive and the upper inclusive: under neighbouring parent keys
            // 10 and 20, a child may hold 11 or 20 but not 10.
            if (lower && compare(*lower, k) >= 0)
                fail("a key of " + where + " not above its parent's previous key");
            if (upper && compare(k, *upper) > 0)
                fail("a key of " + where + " above its parent's key");
        }
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff && problem_.empty(); i = OffsetNumber(i + 1)) {
            IndexTuple itup = tuple(page, i);
            // A leaf tuple keeps its identifiers either in a posting tree of their own, walked
            // from its root with no bounds and a fresh depth, or inline in the tuple.
            if (leaf) {
                if (GinIsPostingTree(itup))
                    check_posting_page(GinGetPostingTree(itup), std::nullopt, std::nullopt, 0);
                else
                    check_items(GinGetPosting(itup), GinGetNPosting(itup), where);
                continue;
            }
            // Each child gets the range between its neighbouring keys, and the outer ones inherit
            // the page's own bounds. Keys 10, 20 and an unkept third give (lower, 10], (10, 20]
            // and (20, upper].
            std::optional<Key> clower =
                i == FirstOffsetNumber ? lower : std::optional<Key>(key_of(tuple(page, OffsetNumber(i - 1))));
            std::optional<Key> cupper = i <= lastKeyed ? std::optional<Key>(key_of(itup)) : upper;
            check_entry_page(GinGetDownlink(itup), clower, cupper, depth + 1);
        }
    }

    // The same walk as for entry pages, with identifiers in place of keys: above lower, at most
    // upper.
    void check_posting_page(BlockNumber blkno, std::optional<ItemPointerData> lower,
                            std::optional<ItemPointerData> upper, int depth)
    {
        if (depth > 32) {
            fail("posting tree too deep");
            return;
        }
        Page page = read(blkno);
        std::string where = "posting block " + std::to_string(blkno);
        if (!GinPageIsPosting(page)) {
            fail(where + " is no posting page");
            return;
        }
        uint16 n = GinPageGetSpecial(page)->itemCount;
        std::optional<ItemPointerData> bound;
        // A rightmost page has no right bound to test against, so bound stays empty there.
        if (!GinPageIsRightmost(page))
            bound = *GinDataPageRightBound(page);
        // Holds an identifier against up to three limits: the two handed down from the parent and
        // the page's own right bound. An absent limit is skipped.
        auto inside = [&](const ItemPointerData &id) {
            if (lower && ginCompareItemPointers(&id, &*lower) <= 0)
                fail("an identifier of " + where + " not above its parent's previous key");
            if (upper && ginCompareItemPointers(&id, &*upper) > 0)
                fail("an identifier of " + where + " above its parent's key");
            if (bound && ginCompareItemPointers(&id, &*bound) > 0)
                fail("an identifier of " + where + " above the page's right bound");
        };
        // The same data area holds bare identifiers on a leaf and child-and-key pairs on an
        // internal page, so the flag must be tested before the cast.
        if (GinPageIsLeaf(page)) {
            auto *items = reinterpret_cast<ItemPointerData *>(GinDataPageItems(page));
            check_items(items, n, where);
            for (uint16 i = 0; i < n; i++)
                inside(items[i]);
            return;
        }
        /* The last child of an internal page bounds nothing. */
        auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
        // Leaves out the last key on every internal page, not just on a rightmost one as in the
        // entry tree. With n = 3, items 0 and 1 are tested.
        for (uint16 i = 0; i + 1 < n; i++) {
            if (i > 0 && ginCompareItemPointers(&items[i - 1].key, &items[i].key) >= 0)
                fail("child keys not strictly ascending in " + where);
            inside(items[i].key);
        }
        for (uint16 i = 0; i < n && problem_.empty(); i++) {
            // With keys 100, 200 and an ignored third, the children get (lower, 100], (100, 200]
            // and (200, upper].
            std::optional<ItemPointerData> clower = i == 0 ? lower : std::optional<ItemPointerData>(items[i - 1].key);
            std::optional<ItemPointerData> cupper = i + 1 < n ? std::optional<ItemPointerData>(items[i].key) : upper;
            check_posting_page(BlockIdGetBlockNumber(&items[i].childBlock), clower, cupper, depth + 1);
        }
    }

    // Goes down the first downlinks to the leftmost leaf, then follows right links. This tests the
    // sibling chain itself, which the walk through the parents does not follow.
    void check_leaf_chain()
    {
        BlockNumber blkno = GIN_ROOT_BLKNO;
        for (;;) {
            Page page = read(blkno);
            if (GinPageIsLeaf(page))
                break;
            blkno = GinGetDownlink(tuple(page, FirstOffsetNumber));
        }
        // Carried from page to page, so the last key of one leaf must lie below the first key of
        // the next; an empty leaf leaves it as it was.
        std::optional<Key> prev;
        BlockNumber pages = 0;
        while (blkno != InvalidBlockNumber && problem_.empty()) {
            Page page = read(blkno);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i = OffsetNumber(i + 1)) {
                Key k = key_of(tuple(page, i));
                if (prev && compare(*prev, k) >= 0)
                    fail("keys not strictly ascending along the leaf level at block " + std::to_string(blkno));
                prev = k;
            }
            blkno = GinPageGetSpecial(page)->rightLink;
            // The same limit as for the pending list: more pages than blocks means a right link
            // leads back.
            if (++pages > RelationGetNumberOfBlocks(index_)) {
                fail("the leaf level loops");
                return;
            }
        }
    }

    Relation index_;
    GinState state_;
    // Empty as long as no fault is found; run() turns that into "ok".
    std::string problem_;
};

text *text_result(const std::string &s)
{
    return cstring_to_text(s.c_str());
}

} // namespace

/* "ok", or the first fault found in the index. */
QX_FUNCTION_INFO_V1(gin_index_check);
extern "C" Datum gin_index_check(QX_FUNCTION_ARGS)
{
    Relation index = index_open(QX_GETARG_OID(0), AccessShareLock);
    // The verdict is a string of its own, so the index can be closed before the result is built.
    std::string verdict = Checker(index).run();
    index_close(index, AccessShareLock);
    QX_RETURN_POINTER(text_result(verdict));
}

/* The metapage's pending-list fields. */
QX_FUNCTION_INFO_V1(gin_pending_info);
extern "C" Datum gin_pending_info(QX_FUNCTION_ARGS)
{
    Relation index = index_open(QX_GETARG_OID(0), AccessShareLock);
    Buffer metabuf = ginLockMeta(index, CONTENT_SHARE);
    // Copied by value, so the lock and the relation can go before the text is put together. An
    // empty list shows InvalidBlockNumber as a plain number.
    GinMetaContents meta = *GinPageGetMeta(BufferGetPage(metabuf));
    UnlockReleaseBuffer(metabuf);
    index_close(index, AccessShareLock);
    std::string out = "head=" + std::to_string(meta.pendingHead) + " tail=" + std::to_string(meta.pendingTail) +
                      " pages=" + std::to_string(meta.pendingPageCount) +
                      " rows=" + std::to_string(meta.pendingRowCount);
    QX_RETURN_POINTER(text_result(out));
}

/* Stamps the metapage with another format version (not logged: for the regression files only). */
QX_FUNCTION_INFO_V1(gin_set_format_version);
extern "C" Datum gin_set_format_version(QX_FUNCTION_ARGS)
{
    Relation index = index_open(QX_GETARG_OID(0), AccessExclusiveLock);
    Buffer metabuf = ginLockMeta(index, CONTENT_EXCLUSIVE);
    // A value other than GIN_CURRENT_VERSION makes gin_index_check report the format version. The
    // page is changed and marked dirty under the exclusive buffer lock.
    GinPageGetMeta(BufferGetPage(metabuf))->formatVersion = QX_GETARG_INT32(1);
    MarkBufferDirty(metabuf);
    UnlockReleaseBuffer(metabuf);
    index_close(index, AccessExclusiveLock);
    QX_RETURN_VOID();
}

/* The index's pages by kind: "entry=N posting=N pending=N deleted=N". */
QX_FUNCTION_INFO_V1(gin_page_counts);
extern "C" Datum gin_page_counts(QX_FUNCTION_ARGS)
{
    Relation index = index_open(QX_GETARG_OID(0), AccessShareLock);
    uint32 entry = 0, posting = 0, pending = 0, deleted = 0;
    BlockNumber nblocks = RelationGetNumberOfBlocks(index);
    // Starts at the root, so the metapage is in none of the counts.
    for (BlockNumber blk = GIN_ROOT_BLKNO; blk < nblocks; blk++) {
        Buffer buf = ReadBuffer(index, blk);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        // A new page has no initialized special area, so its flags must not be read; it is counted
        // with the deleted ones.
        uint16 flags = PageIsNew(page) ? 0 : GinPageGetSpecial(page)->flags;
        // Deleted is tested first, so a page flagged both deleted and posting counts once, as
        // deleted.
        if (PageIsNew(page) || (flags & GIN_PAGE_DELETED))
            deleted++;
        else if (flags & GIN_PAGE_POSTING)
            posting++;
        else if (flags & GIN_PAGE_PENDING)
            pending++;
        else
            entry++;
        UnlockReleaseBuffer(buf);
    }
    index_close(index, AccessShareLock);
    std::string out = "entry=" + std::to_string(entry) + " posting=" + std::to_string(posting) +
                      " pending=" + std::to_string(pending) + " deleted=" + std::to_string(deleted);
    QX_RETURN_POINTER(text_result(out));
}

/*
 * A consistent procedure for int4 arrays that answers as the array class
 * does, notes how much memory its calling context holds on entry, and leaves
 * a block behind: a scan that empties the context after each call keeps the
 * note small however many rows it judges.
 */
namespace {
int64 g_probe_max_bytes = -1; /* -1: not called */
} // namespace

QX_FUNCTION_INFO_V1(gin_probe_consistent);
extern "C" Datum gin_probe_consistent(QX_FUNCTION_ARGS)
{
    AllocSetInfo info;
    // Measured before this call's own block is allocated, so the block shows only in a later call,
    // and only if the context was not emptied in between. Without emptying, 100 calls would leave
    // 1,638,400 bytes of such blocks.
    AllocSetGetInfo(CurrentMemoryContext, &info);
    g_probe_max_bytes = std::max(g_probe_max_bytes, int64(info.totalspace));
    (void) palloc(16384);
    return ginarrayconsistent(fcinfo);
}

/* The most the consistent procedure above saw since the last call (-1 when not called); starts over. */
QX_FUNCTION_INFO_V1(gin_probe_max_bytes);
extern "C" Datum gin_probe_max_bytes(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Saved before the reset; a second call with no probe in between returns -1.
    int64 seen = g_probe_max_bytes;
    g_probe_max_bytes = -1;
    QX_RETURN_INT64(seen);
}
