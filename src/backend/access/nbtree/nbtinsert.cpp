/*
 * B-tree insertion: the descent to the leaf, the uniqueness check against
 * the heap, the choice of page and position, page splits with the choice of
 * split point, the downlink insertion into the parent level and new roots,
 * with their WAL records.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"
#include "utils/tqual.h"

#include <cstdlib>
#include <cstring>

uint64 BtUniqueReplacedSkips = 0;
bool bt_unique_skips_replaced = true;
bool bt_insert_remembers_leaf = true;
uint64 BtLeafHintHits = 0;
uint64 BtLeafHighKeySkips = 0;

namespace {

/* The split-point search of one page split. */
struct FindSplitData {
    Size newitemsz;        /* with its line pointer */
    bool is_leaf;
    bool is_rightmost;
    int fillfactor;
    OffsetNumber newitemoff;
    int leftspace;
    int rightspace;
    int olddataitemstotal;
    bool have_split;
    bool newitemonleft;
    OffsetNumber firstright;
    int best_delta;
};

/* Leaves keep the index's fillfactor on a rightmost split; internal pages 70 %. */
constexpr int BTREE_DEFAULT_FILLFACTOR = 90;
constexpr int BTREE_NONLEAF_FILLFACTOR = 70;

void stamp_page(Page page, XLogRecPtr recptr)
{
    PageSetLSN(page, recptr);
    PageSetTLI(page, uint16(ThisTimeLineID));
}

XLogRecordChunk *chain(XLogRecordChunk *&last, char *data, uint32 len, Buffer buffer)
{
    last->next = last + 1;
    last++;
    *last = XLogRecordChunk{data, len, buffer, BufferIsValid(buffer), nullptr};
    return last;
}

/*
 * The first data item of an internal page is minus infinity: only its header
 * (the downlink) is stored. Points itup and itemsize at that header, copied
 * into trunctuple, when itup_off is that item's place.
 */
inline void truncate_first_internal(Page page, OffsetNumber itup_off, IndexTuple &itup, Size &itemsize,
                                    IndexTupleData &trunctuple)
{
    BTPageOpaque opaque = BTPageGetOpaque(page);
    if (!P_ISLEAF(opaque) && itup_off == P_FIRSTDATAKEY(opaque)) {
        trunctuple = *itup;
        trunctuple.t_info = sizeof(IndexTupleData);
        itup = &trunctuple;
        itemsize = sizeof(IndexTupleData);
    }
}

/* Adds an item at itup_off (the first item of an internal page as its header alone). */
bool _bt_pgaddtup(Page page, Size itemsize, IndexTuple itup, OffsetNumber itup_off)
{
    IndexTupleData trunctuple;
    truncate_first_internal(page, itup_off, itup, itemsize, trunctuple);
    return PageAddItem(page, itup, itemsize, itup_off, false, false) != InvalidOffsetNumber;
}

/*
 * _bt_pgaddtup for the halves of a split, which are filled in offset order:
 * an item at the offset after the last one goes in without PageAddItem's
 * look for a place and line-pointer shuffle, the page coming out byte for
 * byte the same. Any other offset takes the general way.
 */
inline bool append_to_half(Page page, Size itemsize, IndexTuple itup, OffsetNumber itup_off)
{
    PageHeader p = PageGetHeader(page);
    if (unlikely(itup_off != OffsetNumberNext(PageGetMaxOffsetNumber(page))))
        return _bt_pgaddtup(page, itemsize, itup, itup_off);
    IndexTupleData trunctuple;
    truncate_first_internal(page, itup_off, itup, itemsize, trunctuple);
    int lower = int(p->pd_lower) + int(sizeof(ItemIdData));
    int upper = int(p->pd_upper) - int(MAXALIGN(itemsize));
    if (upper < lower)
        return false;
    ItemIdSetNormal(PageGetItemId(page, itup_off), uint32(upper), uint32(itemsize));
    memcpy(page + upper, itup, itemsize);
    p->pd_lower = uint16(lower);
    p->pd_upper = uint16(upper);
    return true;
}

/* Whether the entry at offnum equals the key in every column; a null on either side is never equal. */
bool _bt_isequal(TupleDesc itupdesc, Page page, OffsetNumber offnum, int keysz, ScanKey scankey)
{
    auto *itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
    for (int i = 1; i <= keysz; i++, scankey++) {
        Assert(scankey->sk_attno == i);
        if (scankey->sk_flags & SK_ISNULL)
            return false;
        bool isNull;
        Datum datum = index_getattr(itup, i, itupdesc, &isNull);
        if (isNull)
            return false;
        if (_bt_order_proc(scankey, datum) != 0)
            return false;
    }
    return true;
}

/* Removes the items marked dead from a leaf flagged as having garbage. */
void _bt_vacuum_one_page(Relation rel, Buffer buffer, Relation heapRel)
{
    OffsetNumber deletable[MaxIndexTuplesPerPage];
    int ndeletable = 0;
    Page page = BufferGetPage(buffer);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = P_FIRSTDATAKEY(opaque); offnum <= maxoff; offnum = OffsetNumberNext(offnum))
        if (ItemIdIsDead(PageGetItemId(page, offnum)))
            deletable[ndeletable++] = offnum;
    /* With nothing found the flag stays: the next split clears it. */
    if (ndeletable > 0)
        _bt_delitems_delete(rel, buffer, deletable, ndeletable, heapRel);
}

/* Inlined for the frame it would add to a unique violation on its way out. */
[[noreturn]] __attribute__((always_inline)) inline void report_duplicate(Relation rel, IndexTuple itup,
                                                                         const char *routine = __builtin_FUNCTION())
{
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    index_deform_tuple(itup, RelationGetDescr(rel), values, isnull);
    /* The existing row's key is not shown to a user who could not read it. */
    if (!IndexKeyColumnsReadable(rel))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNIQUE_VIOLATION),
                    errmsg("duplicate key value violates unique constraint \"%s\"", RelationGetRelationName(rel))));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_UNIQUE_VIOLATION),
                errmsg("duplicate key value violates unique constraint \"%s\"", RelationGetRelationName(rel)),
                errdetail("Key %s already exists.", BuildIndexValueDescription(rel, values, isnull))));
}

/*
 * Looks for live duplicates of itup from offset on (buf locked exclusively,
 * and kept). Returns the transaction to wait for, or InvalidTransactionId.
 * *offset_equal: on entry, whether the entry at offset is known to equal the
 * key in every column (its comparison is then not repeated); on return,
 * whether it does.
 */
/* Inlined into the insertion (one call site): a unique violation then leaves one frame fewer. */
__attribute__((always_inline)) inline TransactionId _bt_check_unique(Relation rel, IndexTuple itup, Relation heapRel, Buffer buf, OffsetNumber offset,
                           ScanKey itup_scankey, UniqueCheckMode checkUnique, bool *is_unique, bool *offset_equal)
{
    TupleDesc itupdesc = RelationGetDescr(rel);
    int natts = IndexRelationGetNumberOfAttributes(rel);
    /* Sees uncommitted rows and reports who is inserting or deleting them. */
    SnapshotData SnapshotDirty{};
    SnapshotDirty.visibilityTest = HeapTupleSatisfiesDirty;
    Buffer nbuf = InvalidBuffer;
    bool found = false;

    *is_unique = true;
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    bool known_equal = *offset_equal;
    bool at_first = true; /* the entry at the offset given */
    *offset_equal = false;

    auto release_stepped = [&] {
        if (BufferIsValid(nbuf))
            _bt_relbuf(rel, nbuf);
        nbuf = InvalidBuffer;
    };

    for (;;) {
        if (offset <= maxoff) {
            ItemId curitemid = PageGetItemId(page, offset);
            /* Dead entries are skipped without a look at their keys. */
            if (!ItemIdIsDead(curitemid)) {
                if (!(at_first && known_equal) && !_bt_isequal(itupdesc, page, offset, natts, itup_scankey))
                    break;
                *offset_equal = *offset_equal || at_first;
                auto *curitup = reinterpret_cast<IndexTuple>(PageGetItem(page, curitemid));
                ItemPointerData htid = curitup->t_tid;
                if (checkUnique == UNIQUE_CHECK_EXISTING && ItemPointerEquals(&htid, &itup->t_tid)) {
                    found = true;
                } else if (bt_unique_skips_replaced && heap_tid_replaced_by_current_xact(heapRel, &htid)) {
                    /* The row whose new version has entries of its own: deleted by us, its chain ending there. */
                    BtUniqueReplacedSkips++;
                } else {
                    bool all_dead = false;
                    if (heap_hot_search(&htid, heapRel, &SnapshotDirty, &all_dead)) {
                        if (checkUnique == UNIQUE_CHECK_PARTIAL) {
                            release_stepped();
                            *is_unique = false;
                            return InvalidTransactionId;
                        }
                        TransactionId xwait =
                            TransactionIdIsValid(SnapshotDirty.xmin) ? SnapshotDirty.xmin : SnapshotDirty.xmax;
                        if (TransactionIdIsValid(xwait)) {
                            release_stepped();
                            return xwait;
                        }
                        /* A settled duplicate: unless our own row is already gone (nothing then to protect). */
                        htid = itup->t_tid;
                        if (!heap_hot_search(&htid, heapRel, SnapshotSelf, nullptr))
                            break;
                        release_stepped();
                        _bt_relbuf(rel, buf);
                        report_duplicate(rel, itup);
                    } else if (all_dead) {
                        /* Dead to everybody: a hint for later searches, never logged. */
                        ItemIdMarkDead(curitemid);
                        opaque->btpo_flags |= BTP_HAS_GARBAGE;
                        SetBufferCommitInfoNeedsSave(BufferIsValid(nbuf) ? nbuf : buf);
                    }
                }
            }
        }

        at_first = false;
        if (offset < maxoff) {
            offset = OffsetNumberNext(offset);
            continue;
        }
        /* Equal keys may continue on the right neighbours while their high keys equal the key. */
        if (P_RIGHTMOST(opaque) || !_bt_isequal(itupdesc, page, P_HIKEY, natts, itup_scankey))
            break;
        for (;;) {
            nbuf = _bt_relandgetbuf(rel, nbuf, opaque->btpo_next, BT_READ);
            page = BufferGetPage(nbuf);
            opaque = BTPageGetOpaque(page);
            if (!P_IGNORE(opaque))
                break;
            if (P_RIGHTMOST(opaque))
                elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
        }
        maxoff = PageGetMaxOffsetNumber(page);
        offset = P_FIRSTDATAKEY(opaque);
    }

    if (checkUnique == UNIQUE_CHECK_EXISTING && !found) {
        release_stepped();
        _bt_relbuf(rel, buf);
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("failed to re-find tuple within index \"%s\"", RelationGetRelationName(rel)),
                        errhint("This may be because of a non-immutable index expression.")));
    }
    release_stepped();
    return InvalidTransactionId;
}

/*
 * Chooses the page (buf or, among equal keys, a right neighbour) and the
 * offset for newtup; *bufptr is locked exclusively on entry and exit.
 * Returns whether the place is the one given, on the page as it was.
 */
bool _bt_findinsertloc(Relation rel, Buffer *bufptr, OffsetNumber *offsetptr, int keysz, ScanKey scankey,
                   IndexTuple newtup, Relation heapRel)
{
    Buffer buf = *bufptr;
    Page page = BufferGetPage(buf);
    BTPageOpaque lpageop = BTPageGetOpaque(page);
    OffsetNumber firstlegaloff = *offsetptr;

    Size itemsz = MAXALIGN(IndexTupleSize(newtup));
    if (itemsz > BTMaxItemSize(page))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds maximum %lu for index \"%s\"", (unsigned long) itemsz,
                               (unsigned long) BTMaxItemSize(page), RelationGetRelationName(rel)),
                        errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
                                "Consider a function index of an MD5 hash of the value, or use full text indexing.")));

    bool movedright = false;
    bool vacuumed = false;
    while (PageGetFreeSpace(page) < itemsz) {
        if (P_ISLEAF(lpageop) && P_HAS_GARBAGE(lpageop)) {
            _bt_vacuum_one_page(rel, buf, heapRel);
            vacuumed = true;
            if (PageGetFreeSpace(page) >= itemsz)
                break;
        }
        /* Among equal keys, stop now and then rather than walk to the end of the run. */
        if (P_RIGHTMOST(lpageop) || _bt_compare(rel, keysz, scankey, page, P_HIKEY) != 0 ||
            random() <= 2147483647 / 100)
            break;

        /* The right page is locked before this one is released. */
        Buffer rbuf = InvalidBuffer;
        BlockNumber rblkno = lpageop->btpo_next;
        for (;;) {
            rbuf = _bt_relandgetbuf(rel, rbuf, rblkno, BT_WRITE);
            page = BufferGetPage(rbuf);
            lpageop = BTPageGetOpaque(page);
            if (!P_IGNORE(lpageop))
                break;
            if (P_RIGHTMOST(lpageop))
                elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
            rblkno = lpageop->btpo_next;
        }
        _bt_relbuf(rel, buf);
        buf = rbuf;
        movedright = true;
        vacuumed = false;
    }

    OffsetNumber newitemoff;
    bool kept = false;
    if (movedright) {
        newitemoff = P_FIRSTDATAKEY(lpageop);
    } else if (firstlegaloff != InvalidOffsetNumber && !vacuumed) {
        newitemoff = firstlegaloff;
        kept = true;
    } else {
        newitemoff = _bt_binsrch(rel, buf, keysz, scankey, false);
    }

    *bufptr = buf;
    *offsetptr = newitemoff;
    return kept;
}

void _bt_checksplitloc(FindSplitData *state, OffsetNumber firstoldonright, bool newitemonleft, int olddataitemstoleft,
                   Size firstoldonrightsz)
{
    bool newitemisfirstonright = firstoldonright == state->newitemoff && !newitemonleft;
    int firstrightitemsz = int(newitemisfirstonright ? state->newitemsz : firstoldonrightsz);

    /* The first item on the right is copied to the left as its high key. */
    int leftfree = state->leftspace - olddataitemstoleft - firstrightitemsz;
    int rightfree = state->rightspace - (state->olddataitemstotal - olddataitemstoleft);
    if (newitemonleft)
        leftfree -= int(state->newitemsz);
    else
        rightfree -= int(state->newitemsz);

    /* On an internal page the first item on the right keeps only its downlink. */
    if (!state->is_leaf)
        rightfree += firstrightitemsz - int(MAXALIGN(sizeof(IndexTupleData)) + sizeof(ItemIdData));

    if (leftfree < 0 || rightfree < 0)
        return;
    int delta;
    if (state->is_rightmost)
        delta = state->fillfactor * leftfree - (100 - state->fillfactor) * rightfree;
    else
        delta = leftfree - rightfree;
    if (delta < 0)
        delta = -delta;
    if (!state->have_split || delta < state->best_delta) {
        state->have_split = true;
        state->newitemonleft = newitemonleft;
        state->firstright = firstoldonright;
        state->best_delta = delta;
    }
}

/* The first offset of the old page that goes right; *newitemonleft says where the new item goes. */
OffsetNumber _bt_findsplitloc(Relation rel, Page page, OffsetNumber newitemoff, Size newitemsz, bool *newitemonleft)
{
    BTPageOpaque opaque = BTPageGetOpaque(page);
    FindSplitData state{};
    state.newitemsz = newitemsz + sizeof(ItemIdData);
    state.is_leaf = P_ISLEAF(opaque);
    state.is_rightmost = P_RIGHTMOST(opaque);
    state.newitemoff = newitemoff;
    state.leftspace = state.rightspace =
        int(PageGetPageSize(page) - SizeOfPageHeaderData - MAXALIGN(sizeof(BtreePageSpecial)));
    if (!state.is_rightmost) {
        /* The right page inherits the old high key. */
        ItemId itemid = PageGetItemId(page, P_HIKEY);
        state.rightspace -= int(MAXALIGN(ItemIdGetLength(itemid)) + sizeof(ItemIdData));
    }
    state.olddataitemstotal = state.rightspace - int(PageGetExactFreeSpace(page));
    state.fillfactor = state.is_leaf ? RelationGetFillFactor(rel, BTREE_DEFAULT_FILLFACTOR) : BTREE_NONLEAF_FILLFACTOR;
    int goodenough = state.leftspace / 16;

    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    int olddataitemstoleft = 0;
    bool goodenoughfound = false;
    for (OffsetNumber offnum = P_FIRSTDATAKEY(opaque); offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
        Size itemsz = MAXALIGN(ItemIdGetLength(PageGetItemId(page, offnum))) + sizeof(ItemIdData);
        if (offnum > newitemoff) {
            _bt_checksplitloc(&state, offnum, true, olddataitemstoleft, itemsz);
        } else if (offnum < newitemoff) {
            _bt_checksplitloc(&state, offnum, false, olddataitemstoleft, itemsz);
        } else {
            _bt_checksplitloc(&state, offnum, true, olddataitemstoleft, itemsz);
            _bt_checksplitloc(&state, offnum, false, olddataitemstoleft, itemsz);
        }
        if (state.have_split && state.best_delta <= goodenough) {
            goodenoughfound = true;
            break;
        }
        olddataitemstoleft += int(itemsz);
    }

    /* The new item last: every old item may stay left, the new one alone on the right. */
    if (newitemoff > maxoff && !goodenoughfound)
        _bt_checksplitloc(&state, newitemoff, false, state.olddataitemstotal, 0);

    if (!state.have_split)
        elog(ERROR, "could not find a feasible split point for index \"%s\"", RelationGetRelationName(rel));
    *newitemonleft = state.newitemonleft;
    return state.firstright;
}

/* Zeroes the new right page (it can be recycled) and raises the split error. */
[[noreturn]] void split_failed(Relation rel, Page rightpage, Page leftpage, const char *what, BlockNumber origblk,
                               const char *routine = __builtin_FUNCTION())
{
    memset(rightpage, 0, BLCKSZ);
    pfree(leftpage);
    elog_as(routine, ERROR, "failed to add %s while splitting block %u of index \"%s\"", what, origblk,
            RelationGetRelationName(rel));
}

/*
 * Splits buf's page (write-locked) around newitem; returns the new right
 * page, write-locked, and buf becomes the left half, still locked.
 */
Buffer _bt_split(Relation rel, Buffer buf, OffsetNumber firstright, OffsetNumber newitemoff, Size newitemsz,
             IndexTuple newitem, bool newitemonleft)
{
    Buffer rbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    Page origpage = BufferGetPage(buf);
    Page leftpage = PageGetTempPage(origpage);
    Page rightpage = BufferGetPage(rbuf);
    BlockNumber origpagenumber = BufferGetBlockNumber(buf);
    BlockNumber rightpagenumber = BufferGetBlockNumber(rbuf);

    _bt_pageinit(leftpage, BufferGetPageSize(buf));
    /* The left half is the old page: it keeps its log position until the record is written. */
    PageSetLSN(leftpage, PageGetLSN(origpage));
    PageSetTLI(leftpage, PageGetTLI(origpage));

    BTPageOpaque oopaque = BTPageGetOpaque(origpage);
    BTPageOpaque lopaque = BTPageGetOpaque(leftpage);
    BTPageOpaque ropaque = BTPageGetOpaque(rightpage);
    bool isroot = P_ISROOT(oopaque);

    lopaque->btpo_flags = oopaque->btpo_flags & ~(BTP_ROOT | BTP_SPLIT_END | BTP_HAS_GARBAGE);
    ropaque->btpo_flags = lopaque->btpo_flags;
    lopaque->btpo_prev = oopaque->btpo_prev;
    lopaque->btpo_next = rightpagenumber;
    ropaque->btpo_prev = origpagenumber;
    ropaque->btpo_next = oopaque->btpo_next;
    lopaque->btpo.level = ropaque->btpo.level = oopaque->btpo.level;
    /* A VACUUM running now must learn that entries moved to a page it may have passed. */
    lopaque->btpo_cycleid = ropaque->btpo_cycleid = _bt_vacuum_cycleid(rel);

    OffsetNumber rightoff = P_HIKEY;
    if (!P_RIGHTMOST(oopaque)) {
        ItemId itemid = PageGetItemId(origpage, P_HIKEY);
        if (PageAddItem(rightpage, PageGetItem(origpage, itemid), ItemIdGetLength(itemid), rightoff, false, false) ==
            InvalidOffsetNumber)
            split_failed(rel, rightpage, leftpage, "hikey to the right sibling", origpagenumber);
        rightoff = OffsetNumberNext(rightoff);
    }

    /* The left page's high key: the first item that goes right. */
    OffsetNumber leftoff = P_HIKEY;
    {
        char *item;
        Size itemsz;
        if (!newitemonleft && newitemoff == firstright) {
            item = reinterpret_cast<char *>(newitem);
            itemsz = newitemsz;
        } else {
            ItemId itemid = PageGetItemId(origpage, firstright);
            item = PageGetItem(origpage, itemid);
            itemsz = ItemIdGetLength(itemid);
        }
        if (PageAddItem(leftpage, item, itemsz, leftoff, false, false) == InvalidOffsetNumber)
            split_failed(rel, rightpage, leftpage, "hikey to the left sibling", origpagenumber);
        leftoff = OffsetNumberNext(leftoff);
    }

    OffsetNumber maxoff = PageGetMaxOffsetNumber(origpage);
    OffsetNumber i;
    for (i = P_FIRSTDATAKEY(oopaque); i <= maxoff; i = OffsetNumberNext(i)) {
        ItemId itemid = PageGetItemId(origpage, i);
        Size itemsz = ItemIdGetLength(itemid);
        auto *item = reinterpret_cast<IndexTuple>(PageGetItem(origpage, itemid));

        if (i == newitemoff) {
            if (newitemonleft) {
                if (!append_to_half(leftpage, newitemsz, newitem, leftoff))
                    split_failed(rel, rightpage, leftpage, "new item to the left sibling", origpagenumber);
                leftoff = OffsetNumberNext(leftoff);
            } else {
                if (!append_to_half(rightpage, newitemsz, newitem, rightoff))
                    split_failed(rel, rightpage, leftpage, "new item to the right sibling", origpagenumber);
                rightoff = OffsetNumberNext(rightoff);
            }
        }
        if (i < firstright) {
            if (!append_to_half(leftpage, itemsz, item, leftoff))
                split_failed(rel, rightpage, leftpage, "old item to the left sibling", origpagenumber);
            leftoff = OffsetNumberNext(leftoff);
        } else {
            if (!append_to_half(rightpage, itemsz, item, rightoff))
                split_failed(rel, rightpage, leftpage, "old item to the right sibling", origpagenumber);
            rightoff = OffsetNumberNext(rightoff);
        }
    }
    if (i <= newitemoff) {
        /* The new item sorts after every old one. */
        Assert(!newitemonleft);
        if (!append_to_half(rightpage, newitemsz, newitem, rightoff))
            split_failed(rel, rightpage, leftpage, "new item to the right sibling", origpagenumber);
    }

    /* The old right neighbour's left link will name the new page. */
    Buffer sbuf = InvalidBuffer;
    BTPageOpaque sopaque = nullptr;
    if (!P_RIGHTMOST(oopaque)) {
        sbuf = _bt_getbuf(rel, oopaque->btpo_next, BT_WRITE);
        sopaque = BTPageGetOpaque(BufferGetPage(sbuf));
        if (sopaque->btpo_prev != origpagenumber) {
            BlockNumber linked = sopaque->btpo_prev;
            _bt_relbuf(rel, sbuf);
            memset(rightpage, 0, BLCKSZ);
            pfree(leftpage);
            elog(ERROR, "right sibling's left-link doesn't match: block %u links to %u instead of expected %u in index \"%s\"",
                 oopaque->btpo_next, linked, origpagenumber, RelationGetRelationName(rel));
        }
        /* A VACUUM that passed the neighbour must not stop at the new page. */
        if (sopaque->btpo_cycleid != ropaque->btpo_cycleid)
            ropaque->btpo_flags |= BTP_SPLIT_END;
    }

    {
        CritSectionGuard crit;
        PageRestoreTempPage(leftpage, origpage);
        MarkBufferDirty(buf);
        MarkBufferDirty(rbuf);
        if (BufferIsValid(sbuf)) {
            sopaque->btpo_prev = rightpagenumber;
            MarkBufferDirty(sbuf);
        }

        if (RelationNeedsWAL(rel)) {
            xl_btree_split xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.node = rel->rd_node;
            xlrec.leftsib = origpagenumber;
            xlrec.rightsib = rightpagenumber;
            xlrec.rnext = ropaque->btpo_next;
            xlrec.level = ropaque->btpo.level;
            xlrec.firstright = firstright;

            XLogRecordChunk rdata[7];
            rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeSplit, InvalidBuffer, false,
                                       nullptr};
            XLogRecordChunk *last = &rdata[0];
            if (ropaque->btpo.level > 0) {
                /* The downlink of the new item, and the left page's new high key. */
                chain(last, reinterpret_cast<char *>(&newitem->t_tid.ip_blkid), sizeof(BlockIdData), InvalidBuffer);
                auto *hikey = reinterpret_cast<IndexTuple>(PageGetItem(origpage, PageGetItemId(origpage, P_HIKEY)));
                chain(last, reinterpret_cast<char *>(hikey), uint32(MAXALIGN(IndexTupleSize(hikey))), buf);
            }
            if (newitemonleft) {
                chain(last, reinterpret_cast<char *>(&newitemoff), sizeof(OffsetNumber), InvalidBuffer);
                chain(last, reinterpret_cast<char *>(newitem), uint32(MAXALIGN(newitemsz)), buf);
            } else if (ropaque->btpo.level == 0) {
                /* Makes the left page the first backup block even when nothing else names it. */
                chain(last, nullptr, 0, buf);
            }
            PageHeader rhdr = PageGetHeader(rightpage);
            chain(last, rightpage + rhdr->pd_upper, uint32(rhdr->pd_special - rhdr->pd_upper), InvalidBuffer);
            if (BufferIsValid(sbuf))
                chain(last, nullptr, 0, sbuf);

            uint8 xlinfo = isroot ? (newitemonleft ? XLOG_BTREE_SPLIT_L_ROOT : XLOG_BTREE_SPLIT_R_ROOT)
                                  : (newitemonleft ? XLOG_BTREE_SPLIT_L : XLOG_BTREE_SPLIT_R);
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, xlinfo, rdata);
            stamp_page(origpage, recptr);
            stamp_page(rightpage, recptr);
            if (BufferIsValid(sbuf))
                stamp_page(BufferGetPage(sbuf), recptr);
        }
    }

    if (BufferIsValid(sbuf))
        _bt_relbuf(rel, sbuf);
    return rbuf;
}

/* A new root over the two halves of the old root's split; returned write-locked. */
Buffer _bt_newroot(Relation rel, Buffer lbuf, Buffer rbuf)
{
    BlockNumber lbkno = BufferGetBlockNumber(lbuf);
    BlockNumber rbkno = BufferGetBlockNumber(rbuf);
    Page lpage = BufferGetPage(lbuf);
    BTPageOpaque lopaque = BTPageGetOpaque(lpage);

    Buffer rootbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    Page rootpage = BufferGetPage(rootbuf);
    BlockNumber rootblknum = BufferGetBlockNumber(rootbuf);
    Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
    Page metapg = BufferGetPage(metabuf);
    BTMetaPage metad = BTPageGetMeta(metapg);

    /* Item 1 is minus infinity (a bare downlink to the left half); item 2 the left half's high key. */
    IndexTupleData left_item;
    left_item.t_info = sizeof(IndexTupleData);
    ItemPointerSet(&left_item.t_tid, lbkno, P_HIKEY);
    ItemId itemid = PageGetItemId(lpage, P_HIKEY);
    Size right_item_sz = ItemIdGetLength(itemid);
    IndexTuple right_item = CopyIndexTuple(reinterpret_cast<IndexTuple>(PageGetItem(lpage, itemid)));
    ItemPointerSet(&right_item->t_tid, rbkno, P_HIKEY);

    {
        CritSectionGuard crit;
        BTPageOpaque rootopaque = BTPageGetOpaque(rootpage);
        rootopaque->btpo_prev = rootopaque->btpo_next = P_NONE;
        rootopaque->btpo_flags = BTP_ROOT;
        rootopaque->btpo.level = lopaque->btpo.level + 1;
        rootopaque->btpo_cycleid = 0;

        metad->btm_root = rootblknum;
        metad->btm_level = rootopaque->btpo.level;
        metad->btm_fastroot = rootblknum;
        metad->btm_fastlevel = rootopaque->btpo.level;

        if (PageAddItem(rootpage, &left_item, sizeof(IndexTupleData), P_HIKEY, false, false) == InvalidOffsetNumber)
            elog(PANIC, "failed to add leftkey to new root page while splitting block %u of index \"%s\"", lbkno,
                 RelationGetRelationName(rel));
        if (PageAddItem(rootpage, right_item, right_item_sz, P_FIRSTKEY, false, false) == InvalidOffsetNumber)
            elog(PANIC, "failed to add rightkey to new root page while splitting block %u of index \"%s\"", lbkno,
                 RelationGetRelationName(rel));

        MarkBufferDirty(rootbuf);
        MarkBufferDirty(metabuf);

        if (RelationNeedsWAL(rel)) {
            xl_btree_newroot xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.node = rel->rd_node;
            xlrec.rootblk = rootblknum;
            xlrec.level = metad->btm_level;
            PageHeader rhdr = PageGetHeader(rootpage);
            XLogRecordChunk rdata[2];
            rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeNewroot, InvalidBuffer, false,
                                       &rdata[1]};
            rdata[1] = XLogRecordChunk{rootpage + rhdr->pd_upper, uint32(rhdr->pd_special - rhdr->pd_upper),
                                       InvalidBuffer, false, nullptr};
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_NEWROOT, rdata);
            stamp_page(rootpage, recptr);
            stamp_page(metapg, recptr);
        }
    }

    /* Other backends' cached meta data must learn of the new root. */
    if (!InRecovery)
        CacheInvalidateRelcache(rel);
    _bt_relbuf(rel, metabuf);
    pfree(right_item);
    return rootbuf;
}

/*
 * Inserts itup at newitemoff of buf's page (write-locked), splitting it when
 * full, and releases buf. split_only_page: itup is the downlink of a split of
 * a page alone on its level, so this page may become the fast root.
 */
void _bt_insertonpg(Relation rel, Buffer buf, BTreeStack stack, IndexTuple itup, OffsetNumber newitemoff,
                bool split_only_page)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque lpageop = BTPageGetOpaque(page);
    Size itemsz = MAXALIGN(IndexTupleSize(itup));

    if (PageGetFreeSpace(page) < itemsz) {
        bool is_root = P_ISROOT(lpageop);
        bool is_only = P_LEFTMOST(lpageop) && P_RIGHTMOST(lpageop);
        bool newitemonleft;
        OffsetNumber firstright = _bt_findsplitloc(rel, page, newitemoff, itemsz, &newitemonleft);
        Buffer rbuf = _bt_split(rel, buf, firstright, newitemoff, itemsz, itup, newitemonleft);
        PredicateLockPageSplit(rel, BufferGetBlockNumber(buf), BufferGetBlockNumber(rbuf));
        _bt_insert_parent(rel, buf, rbuf, stack, is_root, is_only);
        return;
    }

    Buffer metabuf = InvalidBuffer;
    BTMetaPage metad = nullptr;
    BlockNumber itup_blkno = BufferGetBlockNumber(buf);
    if (split_only_page) {
        metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
        metad = BTPageGetMeta(BufferGetPage(metabuf));
        if (metad->btm_fastlevel >= lpageop->btpo.level) {
            _bt_relbuf(rel, metabuf);
            metabuf = InvalidBuffer;
        }
    }

    /*
     * The macros, not the guard: nothing in the section unwinds (an error in
     * it is a PANIC), and the guard's two looks at the unwinds in flight
     * would be paid at every insertion.
     */
    START_CRIT_SECTION();
    {
        if (!_bt_pgaddtup(page, itemsz, itup, newitemoff))
            elog(PANIC, "failed to add new item to block %u in index \"%s\"", itup_blkno,
                 RelationGetRelationName(rel));
        MarkBufferDirty(buf);
        if (BufferIsValid(metabuf)) {
            metad->btm_fastroot = itup_blkno;
            metad->btm_fastlevel = lpageop->btpo.level;
            MarkBufferDirty(metabuf);
        }

        if (RelationNeedsWAL(rel)) {
            xl_btree_insert xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.target.node = rel->rd_node;
            ItemPointerSet(&xlrec.target.tid, itup_blkno, newitemoff);

            XLogRecordChunk rdata[4];
            rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeInsert, InvalidBuffer, false,
                                       nullptr};
            XLogRecordChunk *last = &rdata[0];
            uint8 xlinfo = XLOG_BTREE_INSERT_LEAF;
            BlockNumber xldownlink;
            xl_btree_metadata xlmeta;
            if (!P_ISLEAF(lpageop)) {
                xldownlink = ItemPointerGetBlockNumber(&itup->t_tid);
                chain(last, reinterpret_cast<char *>(&xldownlink), sizeof(BlockNumber), InvalidBuffer);
                xlinfo = XLOG_BTREE_INSERT_UPPER;
            }
            if (BufferIsValid(metabuf)) {
                xlmeta.root = metad->btm_root;
                xlmeta.level = metad->btm_level;
                xlmeta.fastroot = metad->btm_fastroot;
                xlmeta.fastlevel = metad->btm_fastlevel;
                chain(last, reinterpret_cast<char *>(&xlmeta), sizeof(xl_btree_metadata), InvalidBuffer);
                xlinfo = XLOG_BTREE_INSERT_META;
            }
            IndexTupleData trunctuple;
            if (!P_ISLEAF(lpageop) && newitemoff == P_FIRSTDATAKEY(lpageop)) {
                trunctuple = *itup;
                trunctuple.t_info = sizeof(IndexTupleData);
                chain(last, reinterpret_cast<char *>(&trunctuple), sizeof(IndexTupleData), buf);
            } else {
                chain(last, reinterpret_cast<char *>(itup), uint32(IndexTupleSize(itup)), buf);
            }

            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, xlinfo, rdata);
            if (BufferIsValid(metabuf))
                stamp_page(BufferGetPage(metabuf), recptr);
            stamp_page(page, recptr);
        }
    }
    END_CRIT_SECTION();

    if (BufferIsValid(metabuf)) {
        if (!InRecovery)
            CacheInvalidateRelcache(rel);
        _bt_relbuf(rel, metabuf);
    }
    _bt_relbuf(rel, buf);
}

bool same_downlink(const IndexTupleData *item, const IndexTupleData *entry)
{
    return ItemPointerGetBlockNumber(&item->t_tid) == ItemPointerGetBlockNumber(&entry->t_tid) &&
           ItemPointerGetOffsetNumber(&item->t_tid) == ItemPointerGetOffsetNumber(&entry->t_tid);
}

/*
 * The leaf of each recently changed index's last insert, by relfilenode: a
 * second insert in a row on a leaf in the middle of the index is what makes
 * it worth going back to, where random keys would seldom come again. A hint
 * only, never read as a block: the block remembered for the next insert is
 * the one this insert is on.
 */
struct LastLeaf {
    RelFileNode node;
    BlockNumber block;
    OffsetNumber after; /* the offset after that insert's entry, or invalid */
};
constexpr int kLastLeaves = 8;
LastLeaf last_leaves[kLastLeaves];
int last_leaf_next = 0;

LastLeaf *last_leaf_of(Relation rel)
{
    for (LastLeaf &last : last_leaves)
        if (RelFileNodeEquals(last.node, rel->rd_node))
            return &last;
    return nullptr;
}

/*
 * The first offset of a leaf (locked) whose key is not less than the scan
 * key, as _bt_binsrch finds it, when it lies a step or two from hint: an
 * ascending run's next key mostly lands just after the previous insert's
 * entry. Found when the entry before hint is less than the key and one of
 * the few entries from hint on is not; else InvalidOffsetNumber. *equal:
 * whether the entry there compared equal (nulls equal too).
 */
constexpr int kHintSteps = 4;

OffsetNumber hinted_lower_bound(Relation rel, Page page, int keysz, ScanKey scankey, OffsetNumber hint, bool *equal)
{
    *equal = false;
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber end = OffsetNumberNext(PageGetMaxOffsetNumber(page));
    if (hint > P_FIRSTDATAKEY(opaque) && hint <= end &&
        _bt_compare(rel, keysz, scankey, page, OffsetNumberPrev(hint)) > 0) {
        for (int step = 0; step < kHintSteps && hint <= end; step++, hint = OffsetNumberNext(hint)) {
            int32 result = hint == end ? -1 : _bt_compare(rel, keysz, scankey, page, hint);
            if (result <= 0) {
                BtLeafHintHits++;
                *equal = result == 0;
                return hint;
            }
        }
    }
    return InvalidOffsetNumber;
}

/*
 * Runs of ascending keys land on one leaf after another, many on each: a
 * serial key or a large object's (object, page) entries append to the
 * rightmost leaf, and an UPDATE of every row in key order puts each new
 * version's entry next to the old one's. An insert that leaves room on its
 * leaf, and either appended to the rightmost leaf or went to the leaf that
 * the index's insert before it went to (not as its first key), leaves that block in the index's
 * storage handle (which truncation and a new relfilenode reset). The next
 * insert goes straight there when, under the exclusive lock, the page is
 * still a live leaf with keys, the tuple fits, and the new key is greater
 * than the page's first key and, but on the rightmost leaf, not greater
 * than its high key. The descent would then have come to the same page: it
 * brings a leaf the keys above its left neighbour's high key (at most the
 * leaf's first key) up to its own high key. No split can follow, so no
 * stack is needed. Otherwise it returns InvalidBuffer and the caller
 * descends as usual.
 *
 * On the last insert's own leaf (last, when not null, is the index's entry)
 * the key's place is looked for first, from that insert's entry on. Once
 * found (*offset, else invalid) it settles the bounds: an entry before it is
 * less than the key, so the first key is; an entry at it is not, so neither
 * is the high key, which no entry of the page exceeds. A bound it leaves
 * open costs its comparison as before.
 */
Buffer cached_leaf(Relation rel, int keysz, ScanKey scankey, IndexTuple itup, const LastLeaf *last,
                   OffsetNumber *offset, bool *equal)
{
    *offset = InvalidOffsetNumber;
    *equal = false;
    if (rel->rd_smgr == nullptr || !bt_insert_remembers_leaf)
        return InvalidBuffer;
    BlockNumber blkno = rel->rd_smgr->targetBlock;
    if (blkno == InvalidBlockNumber)
        return InvalidBuffer;
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, BT_WRITE);
    Page page = BufferGetPage(buf);
    if (!PageIsNew(page)) {
        BTPageOpaque opaque = BTPageGetOpaque(page);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        if (P_ISLEAF(opaque) && !P_IGNORE(opaque) && maxoff >= P_FIRSTDATAKEY(opaque) &&
            PageGetFreeSpace(page) >= MAXALIGN(IndexTupleSize(itup))) {
            OffsetNumber place = InvalidOffsetNumber;
            if (last != nullptr && last->block == blkno)
                place = hinted_lower_bound(rel, page, keysz, scankey, last->after, equal);
            /* A place found follows an entry less than the key: the first key is too. */
            if (place != InvalidOffsetNumber || _bt_compare(rel, keysz, scankey, page, P_FIRSTDATAKEY(opaque)) > 0) {
                bool below_high = P_RIGHTMOST(opaque);
                if (!below_high && place != InvalidOffsetNumber && place <= maxoff) {
                    BtLeafHighKeySkips++;
                    below_high = true;
                }
                if (below_high || _bt_compare(rel, keysz, scankey, page, P_HIKEY) <= 0) {
                    *offset = place;
                    return buf;
                }
            }
        }
    }
    _bt_relbuf(rel, buf);
    rel->rd_smgr->targetBlock = InvalidBlockNumber;
    return InvalidBuffer;
}

/*
 * Remembers the leaf for the next insert when itup goes in without a split
 * and the keys look ascending; last is the index's entry as this insert
 * found it (null: none). equal_follows: the entry now after itup's equals
 * it, as the replaced version's entry of an updated row does, so that a
 * greater next key's place is looked for after that one.
 */
void remember_leaf(Relation rel, Buffer buf, IndexTuple itup, OffsetNumber offset, LastLeaf *last, bool equal_follows)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    BlockNumber blkno = BufferGetBlockNumber(buf);
    /* A comparison procedure may have inserted into other indexes meanwhile and taken the entry over. */
    if (last == nullptr || !RelFileNodeEquals(last->node, rel->rd_node))
        last = last_leaf_of(rel);
    bool again = false;
    if (last != nullptr) {
        again = last->block == blkno;
    } else {
        last = &last_leaves[last_leaf_next];
        last_leaf_next = (last_leaf_next + 1) % kLastLeaves;
        last->node = rel->rd_node;
    }
    last->block = blkno;
    last->after = OffsetNumberNext(equal_follows ? OffsetNumberNext(offset) : offset);
    bool append = P_RIGHTMOST(opaque) && offset > PageGetMaxOffsetNumber(page);
    /* A key that becomes the leaf's first would not pass the test next time, nor would a descending run's next. */
    bool keep = P_ISLEAF(opaque) && (append || (again && offset > P_FIRSTDATAKEY(opaque))) &&
                PageGetFreeSpace(page) >= MAXALIGN(IndexTupleSize(itup));
    RelationOpenSmgr(rel)->targetBlock = keep ? blkno : InvalidBlockNumber;
}

/*
 * The insertion, inlined into the access method's entry (btinsert): a
 * unique violation's error then leaves one frame fewer on its way to a
 * handler, and each frame costs the unwinder a look-up.
 */
__attribute__((always_inline)) inline bool do_insert(Relation rel, IndexTuple itup, UniqueCheckMode checkUnique,
                                                     Relation heapRel)
{
    bool is_unique = false;
    int natts = IndexRelationGetNumberOfAttributes(rel);
    ScanKeyData itup_scankey[INDEX_MAX_KEYS];
    _bt_fill_insertion_key(rel, itup, itup_scankey);
    LastLeaf *last = last_leaf_of(rel);

    BTreeStack stack;
    Buffer buf;
    OffsetNumber offset;
    /* Whether the entry at offset has the key, when known: a null key's compares equal to nulls too. */
    bool offset_equal;
    for (;;) {
        /* The leaf comes locked exclusively, past any split that happened during the descent. */
        stack = nullptr;
        buf = cached_leaf(rel, natts, itup_scankey, itup, last, &offset, &offset_equal);
        if (!BufferIsValid(buf))
            stack = _bt_search(rel, natts, itup_scankey, false, &buf, BT_WRITE);

        if (checkUnique == UNIQUE_CHECK_NO)
            break;
        if (offset == InvalidOffsetNumber)
            offset = _bt_binsrch(rel, buf, natts, itup_scankey, false);
        offset_equal = offset_equal && !IndexTupleHasNulls(itup);
        TransactionId xwait = _bt_check_unique(rel, itup, heapRel, buf, offset, itup_scankey, checkUnique,
                                               &is_unique, &offset_equal);
        if (!TransactionIdIsValid(xwait))
            break;
        /* Never wait holding a page lock: wait for the other inserter, then start over. */
        _bt_relbuf(rel, buf);
        XactLockTableWait(xwait);
        _bt_freestack(stack);
    }

    if (checkUnique != UNIQUE_CHECK_EXISTING) {
        CheckForSerializableConflictIn(rel, nullptr, buf);
        bool kept = _bt_findinsertloc(rel, &buf, &offset, natts, itup_scankey, itup, heapRel);
        remember_leaf(rel, buf, itup, offset, last, kept && offset_equal);
        _bt_insertonpg(rel, buf, stack, itup, offset, false);
    } else {
        _bt_relbuf(rel, buf);
    }

    _bt_freestack(stack);
    return is_unique;
}

} // namespace

bool _bt_doinsert(Relation rel, IndexTuple itup, UniqueCheckMode checkUnique, Relation heapRel)
{
    return do_insert(rel, itup, checkUnique, heapRel);
}

Datum btinsert(QX_FUNCTION_ARGS)
{
    Relation rel = reinterpret_cast<Relation>(QX_GETARG_POINTER(0));
    Datum *values = reinterpret_cast<Datum *>(QX_GETARG_POINTER(1));
    bool *isnull = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    ItemPointer ht_ctid = reinterpret_cast<ItemPointer>(QX_GETARG_POINTER(3));
    Relation heapRel = reinterpret_cast<Relation>(QX_GETARG_POINTER(4));
    UniqueCheckMode checkUnique = UniqueCheckMode(QX_GETARG_INT32(5));

    IndexTuple itup = index_form_tuple(RelationGetDescr(rel), values, isnull);
    itup->t_tid = *ht_ctid;
    bool result = do_insert(rel, itup, checkUnique, heapRel);
    pfree(itup);
    QX_RETURN_BOOL(result);
}

void _bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTreeStack stack, bool is_root, bool is_only)
{
    if (is_root) {
        Buffer rootbuf = _bt_newroot(rel, buf, rbuf);
        _bt_relbuf(rel, rootbuf);
        _bt_relbuf(rel, rbuf);
        _bt_relbuf(rel, buf);
        return;
    }

    BlockNumber bknum = BufferGetBlockNumber(buf);
    BlockNumber rbknum = BufferGetBlockNumber(rbuf);
    Page page = BufferGetPage(buf);
    BTreeStackData fakestack;

    if (stack == nullptr) {
        /* The tree grew a level since the descent, or replay finishes a split: start at the level's left end. */
        if (!InRecovery)
            elog(DEBUG2, "concurrent ROOT page split");
        BTPageOpaque lpageop = BTPageGetOpaque(page);
        Buffer pbuf = _bt_get_endpoint(rel, lpageop->btpo.level + 1, false);
        stack = &fakestack;
        stack->bts_blkno = BufferGetBlockNumber(pbuf);
        stack->bts_offset = InvalidOffsetNumber;
        stack->bts_parent = nullptr;
        _bt_relbuf(rel, pbuf);
    }

    /* The downlink to the right half carries the left half's high key. */
    auto *ritem = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, P_HIKEY)));
    IndexTuple new_item = CopyIndexTuple(ritem);
    ItemPointerSet(&new_item->t_tid, rbknum, P_HIKEY);
    ItemPointerSet(&stack->bts_btentry.t_tid, bknum, P_HIKEY);

    /* The parent is locked before the children are released. */
    Buffer pbuf = _bt_getstackbuf(rel, stack, BT_WRITE);
    _bt_relbuf(rel, rbuf);
    _bt_relbuf(rel, buf);
    if (!BufferIsValid(pbuf))
        elog(ERROR, "failed to re-find parent key in index \"%s\" for split pages %u/%u",
             RelationGetRelationName(rel), bknum, rbknum);

    _bt_insertonpg(rel, pbuf, stack->bts_parent, new_item, OffsetNumberNext(stack->bts_offset), is_only);
    pfree(new_item);
}

Buffer _bt_getstackbuf(Relation rel, BTreeStack stack, int access)
{
    BlockNumber blkno = stack->bts_blkno;
    OffsetNumber start = stack->bts_offset;

    for (;;) {
        Buffer buf = _bt_getbuf(rel, blkno, access);
        Page page = BufferGetPage(buf);
        BTPageOpaque opaque = BTPageGetOpaque(page);

        if (!P_IGNORE(opaque)) {
            OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            if (start < minoff)
                start = minoff;
            if (start > maxoff)
                start = OffsetNumberNext(maxoff);

            /* The downlink usually stays where it was or moves right by insertions. */
            for (OffsetNumber offnum = start; offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
                auto *item = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
                if (same_downlink(item, &stack->bts_btentry)) {
                    stack->bts_blkno = blkno;
                    stack->bts_offset = offnum;
                    return buf;
                }
            }
            for (OffsetNumber offnum = OffsetNumberPrev(start); offnum >= minoff; offnum = OffsetNumberPrev(offnum)) {
                auto *item = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
                if (same_downlink(item, &stack->bts_btentry)) {
                    stack->bts_blkno = blkno;
                    stack->bts_offset = offnum;
                    return buf;
                }
            }
        }

        if (P_RIGHTMOST(opaque)) {
            _bt_relbuf(rel, buf);
            return InvalidBuffer;
        }
        blkno = opaque->btpo_next;
        start = InvalidOffsetNumber;
        _bt_relbuf(rel, buf);
    }
}
