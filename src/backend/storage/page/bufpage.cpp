/*
 * Generic page operations: formatting, validation, adding items, compaction
 * of heap pages and deletion from index pages.
 */
#include "corvex.h"

#include "storage/bufpage.h"

#include <algorithm>
#include <cstring>

// Lays out fixed-size blocks as a header, a line-pointer array growing up to pd_lower, item data
// growing down to pd_upper and an aligned special area at the end. Additions take space from the
// gap between the two bounds; removals and compaction slide the data back towards pd_special and
// rewrite the offsets in the line pointers. Code that moves items works on the caller's page in
// place and tests the header bounds first, because every later copy trusts them. PageAddItem
// reports corrupt bounds as PANIC, the compacting and index routines as ERROR. A page must be
// formatted before any of this applies.
void PageInit(Page page, Size pageSize, Size specialSize)
{
    Assert(pageSize == BLCKSZ);
    memset(page, 0, pageSize);
    PageInitZeroed(page, specialSize);
}

// Needs a page that is already all zero: only the three bounds and the size/version word are
// written, so flags and other header fields keep the zeros they had. An empty page has pd_upper
// equal to pd_special, and the special size is rounded up first so that the area starts aligned.
void PageInitZeroed(Page page, Size specialSize)
{
    PageHeader p = PageGetHeader(page);
    specialSize = MAXALIGN(specialSize);
    Assert(BLCKSZ > specialSize + SizeOfPageHeaderData);
    Assert(PageIsNew(page));
    p->pd_lower = SizeOfPageHeaderData;
    p->pd_upper = (uint16) (BLCKSZ - specialSize);
    p->pd_special = (uint16) (BLCKSZ - specialSize);
    PageSetPageSizeAndVersion(page, BLCKSZ, PG_PAGE_LAYOUT_VERSION);
}

// Accepts two kinds of page: one whose header fields are consistent, and one that is entirely
// zero. A header that fails the first test is not rejected at once, since a zero page fails it
// too; a single nonzero byte anywhere then decides against it.
bool PageHeaderIsValid(PageHeader page)
{
    if (page->pd_pagesize_version == (BLCKSZ | PG_PAGE_LAYOUT_VERSION) &&
        (page->pd_flags & ~PD_VALID_FLAG_BITS) == 0 && page->pd_lower >= SizeOfPageHeaderData &&
        page->pd_lower <= page->pd_upper && page->pd_upper <= page->pd_special && page->pd_special <= BLCKSZ &&
        page->pd_special == MAXALIGN(page->pd_special))
        return true;
    /* a page never written is all zero */
    const char *bytes = (const char *) page;
    for (int i = 0; i < BLCKSZ; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

__attribute__((noinline, cold)) static void report_corrupted_page_pointers(PageHeader p, int elevel)
{
    // The level comes from the caller, so this returns when it is below ERROR; the callers shown
    // pass ERROR or PANIC and do not continue past it.
    ereport(elevel, (errcode(ERRCODE_DATA_CORRUPTED),
                     errmsg("corrupted page pointers: lower = %u, upper = %u, special = %u", p->pd_lower, p->pd_upper,
                            p->pd_special)));
}

/* The header checks shared by additions, compaction and multi-deletion: the test in line, the report out of it. */
static inline void check_page_pointers(PageHeader p, int elevel, bool check_special_alignment)
{
    if (unlikely(p->pd_lower < SizeOfPageHeaderData || p->pd_lower > p->pd_upper || p->pd_upper > p->pd_special ||
                 p->pd_special > BLCKSZ || (check_special_alignment && p->pd_special != MAXALIGN(p->pd_special))))
        report_corrupted_page_pointers(p, elevel);
}

// Picks a slot, checks the room, then writes. A valid offsetNumber names the slot: with overwrite
// it must be unused, without it the later pointers shift up by one. An invalid one means any free
// slot, or else a new one at the end. Failure returns InvalidOffsetNumber, and up to then only the
// free-pointer hint may have changed.
OffsetNumber PageAddItem(Page page, const void *item, Size size, OffsetNumber offsetNumber, bool overwrite,
                         bool is_heap)
{
    PageHeader p = PageGetHeader(page);
    check_page_pointers(p, PANIC, false);

    // One past the last line pointer: the slot that extends the array without leaving a hole.
    OffsetNumber limit = (OffsetNumber) (PageGetMaxOffsetNumber(page) + 1);
    bool needshuffle = false;

    if (OffsetNumberIsValid(offsetNumber)) {
        if (offsetNumber < limit) {
            if (overwrite) {
                ItemId itemId = PageGetItemId(page, offsetNumber);
                if (ItemIdIsUsed(itemId) || ItemIdHasStorage(itemId)) {
                    elog(WARNING, "will not overwrite a used ItemId");
                    return InvalidOffsetNumber;
                }
            } else
                needshuffle = true;
        }
    } else {
        // Anything OffsetNumberIsValid rejects is folded into the one value that the tests below
        // compare with.
        offsetNumber = InvalidOffsetNumber;
        // The flag is only a hint that saves the scan. When it is set but no reusable pointer
        // turns up, it is cleared, so later additions go straight to the end of the array.
        if (PageHasFreeLinePointers(page)) {
            for (OffsetNumber n = FirstOffsetNumber; n < limit; n++) {
                ItemId itemId = PageGetItemId(page, n);
                if (!ItemIdIsUsed(itemId) && !ItemIdHasStorage(itemId)) {
                    offsetNumber = n;
                    break;
                }
            }
            if (offsetNumber == InvalidOffsetNumber)
                PageClearHasFreeLinePointers(page);
        }
        if (offsetNumber == InvalidOffsetNumber)
            offsetNumber = limit;
    }

    // With five pointers the limit is 6: slot 6 is allowed, slot 7 would leave slot 6 undefined.
    if (offsetNumber > limit) {
        elog(WARNING, "specified item offset is too large");
        return InvalidOffsetNumber;
    }
    if (is_heap && offsetNumber > MaxHeapTuplesPerPage) {
        elog(WARNING, "can't put more than MaxHeapTuplesPerPage items in a heap page");
        return InvalidOffsetNumber;
    }

    // Computed as signed ints, so an oversized item makes upper negative and fails the test
    // instead of wrapping round. With pd_lower 40, pd_upper 100, a 50-byte item, 8-byte alignment
    // and a new pointer, lower becomes 44 and upper 100 - 56 = 44: it just fits. Reusing a slot
    // leaves lower as it was.
    int lower = p->pd_lower;
    if (offsetNumber == limit || needshuffle)
        lower += sizeof(ItemIdData);
    int upper = (int) p->pd_upper - (int) MAXALIGN(size);
    if (upper < lower)
        return InvalidOffsetNumber;

    // The shift must come before the new pointer is set, or the old one in that slot would be
    // lost. Inserting at 3 among five pointers moves three of them, and their items get new offset
    // numbers.
    ItemId itemId = PageGetItemId(page, offsetNumber);
    if (needshuffle)
        memmove(itemId + 1, itemId, (limit - offsetNumber) * sizeof(ItemIdData));
    // The pointer records the size as passed, while the space taken is the aligned size. The index
    // routines below reject an unaligned length, so index callers have to pass a size that is
    // already aligned.
    ItemIdSetNormal(itemId, (uint32) upper, (uint32) size);
    memcpy(page + upper, item, size);
    p->pd_lower = (uint16) lower;
    p->pd_upper = (uint16) upper;
    return offsetNumber;
}

// The new page's contents are undefined; the size is read from the given page, which must
// therefore be formatted.
Page PageGetTempPage(Page page)
{
    return (Page) palloc(PageGetPageSize(page));
}

Page PageGetTempPageCopy(Page page)
{
    Size pageSize = PageGetPageSize(page);
    Page temp = (Page) palloc(pageSize);
    memcpy(temp, page, pageSize);
    return temp;
}

// Gives an empty page with the same special area, for rebuilding a page's items aside. PageInit
// comes first because it sets the pd_special through which the copy's special pointer is found.
Page PageGetTempPageCopySpecial(Page page)
{
    Size pageSize = PageGetPageSize(page);
    Page temp = (Page) palloc(pageSize);
    PageInit(temp, pageSize, PageGetSpecialSize(page));
    memcpy(PageGetSpecialPointer(temp), PageGetSpecialPointer(page), PageGetSpecialSize(page));
    return temp;
}

// Consumes tempPage: it is freed here, so it must come from palloc and must not be used
// afterwards.
void PageRestoreTempPage(Page tempPage, Page oldPage)
{
    memcpy(oldPage, tempPage, PageGetPageSize(tempPage));
    pfree(tempPage);
}

namespace {

/* One item to be moved by compaction. */
struct ItemIdSort {
    // The slot to write back to. Heap compaction stores the item's existing slot; multi-deletion
    // stores the slot it gets once the deleted ones are closed up.
    uint16 offsetindex; /* line-pointer index, 0-based */
    uint16 itemoff;     /* current offset */
    uint16 alignedlen;  /* aligned length */
    // Filled and read only by PageIndexMultiDelete, which rewrites whole line pointers; heap
    // compaction changes just their offsets.
    ItemIdData olditemid;
};

/*
 * Places the items from special downwards, highest offset first, so that
 * each overlapping move goes towards higher addresses over space already
 * vacated; returns the new upper.
 */
uint16 place_items(Page page, ItemIdSort *items, int nitems)
{
    /* Inline comparisons: compaction sorts on every prune, vacuum and index delete. */
    std::sort(items, items + nitems, [](const ItemIdSort &a, const ItemIdSort &b) { return a.itemoff > b.itemoff; });
    // Each item lands directly below the one before. With pd_special 1000 and items of 40 bytes at
    // 900 and 48 bytes at 800, the first moves to 960 and the second to 912, which is returned.
    // Callers check the total length beforehand, so upper cannot run into the line pointers. With
    // no items the result is pd_special.
    uint16 upper = PageGetHeader(page)->pd_special;
    for (int i = 0; i < nitems; i++) {
        upper = (uint16) (upper - items[i].alignedlen);
        memmove(page + upper, page + items[i].itemoff, items[i].alignedlen);
        items[i].itemoff = upper;
    }
    return upper;
}

} // namespace

// Squeezes the holes out of the data area but leaves every line pointer in its slot, so item
// numbers held elsewhere still lead to the same items. The array is not shortened; unused slots
// are only advertised through the page flag for PageAddItem to reuse.
void PageRepairFragmentation(Page page)
{
    PageHeader p = PageGetHeader(page);
    check_page_pointers(p, ERROR, true);

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    int nunused = 0;
    int nstorage = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++) {
        ItemId lp = PageGetItemId(page, i);
        if (!ItemIdIsUsed(lp)) {
            ItemIdSetUnused(lp);
            nunused++;
        } else if (ItemIdHasStorage(lp))
            nstorage++;
    }

    // Without stored items the whole data area is free, and no sort array is needed.
    if (nstorage == 0)
        p->pd_upper = p->pd_special;
    else {
        ItemIdSort *items = (ItemIdSort *) palloc(sizeof(ItemIdSort) * nstorage);
        Size totallen = 0;
        int n = 0;
        for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++) {
            ItemId lp = PageGetItemId(page, i);
            if (!ItemIdIsUsed(lp) || !ItemIdHasStorage(lp))
                continue;
            uint32 off = ItemIdGetOffset(lp);
            // An offset outside the data area would make the move copy from the header, the
            // pointers or the special space, so it is refused before anything is moved.
            if (off < p->pd_upper || off >= p->pd_special)
                ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("corrupted item pointer: %u", off)));
            items[n].offsetindex = (uint16) (i - 1);
            items[n].itemoff = (uint16) off;
            items[n].alignedlen = (uint16) MAXALIGN(ItemIdGetLength(lp));
            totallen += items[n].alignedlen;
            n++;
        }
        // The limit runs from pd_lower, not pd_upper, because the compacted items may use the
        // present gap as well. Overlapping or oversized lengths can add up to more than that, and
        // placing them would overwrite the line pointers.
        if (totallen > (Size) (p->pd_special - p->pd_lower))
            ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                            errmsg("corrupted item lengths: total %u, available space %u", (unsigned) totallen,
                                   (unsigned) (p->pd_special - p->pd_lower))));
        p->pd_upper = place_items(page, items, n);
        for (int i = 0; i < n; i++)
            ItemIdSetOffset(&p->pd_linp[items[i].offsetindex], items[i].itemoff);
        pfree(items);
    }

    if (nunused > 0)
        PageSetHasFreeLinePointers(page);
    else
        PageClearHasFreeLinePointers(page);
}

// Leaves out the line pointer a new item would need: a gap of 100 bytes gives 96, and a gap of 4
// or less gives 0.
Size PageGetFreeSpace(Page page)
{
    int space = (int) PageGetHeader(page)->pd_upper - (int) PageGetHeader(page)->pd_lower;
    if (space < (int) sizeof(ItemIdData))
        return 0;
    return (Size) (space - (int) sizeof(ItemIdData));
}

// The plain gap, with nothing set aside for a line pointer.
Size PageGetExactFreeSpace(Page page)
{
    int space = (int) PageGetHeader(page)->pd_upper - (int) PageGetHeader(page)->pd_lower;
    return space < 0 ? 0 : (Size) space;
}

// Returns 0 when PageAddItem could not place a heap tuple for want of a line pointer, however
// large the gap. At MaxHeapTuplesPerPage pointers the flag alone is not enough, as it may be
// stale, so an unused pointer has to be found.
Size PageGetHeapFreeSpace(Page page)
{
    Size space = PageGetFreeSpace(page);
    if (space == 0)
        return 0;
    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    if (nline < MaxHeapTuplesPerPage)
        return space;
    /* a full line-pointer array leaves room only through an unused pointer */
    if (PageHasFreeLinePointers(page))
        for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++)
            if (!ItemIdIsUsed(PageGetItemId(page, i)))
                return space;
    return 0;
}

/* The checks of a single index item's removal or replacement: its line pointer. */
static ItemId checked_index_item(Page page, OffsetNumber offnum)
{
    PageHeader p = PageGetHeader(page);
    check_page_pointers(p, ERROR, false);

    if (offnum == InvalidOffsetNumber || offnum > PageGetMaxOffsetNumber(page))
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid index offnum: %u", offnum)));

    ItemId tup = PageGetItemId(page, offnum);
    uint32 size = ItemIdGetLength(tup);
    uint32 offset = ItemIdGetOffset(tup);
    // Length and offset must both be aligned: removing the item shifts its neighbours by exactly
    // its length, and an unaligned shift would misalign all of them.
    if (offset < p->pd_upper || offset + size > p->pd_special || offset != MAXALIGN(offset) ||
        size != MAXALIGN(size))
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("corrupted item pointer: offset = %u, size = %u", offset, size)));
    return tup;
}

// Removes one item and closes both gaps, so items after offnum are renumbered down by one. With
// pd_upper 800 and a 40-byte item at 880, bytes 800 to 879 move up by 40 and pd_upper becomes 840.
void PageIndexTupleDelete(Page page, OffsetNumber offnum)
{
    PageHeader p = PageGetHeader(page);
    ItemId tup = checked_index_item(page, offnum);
    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    // Read before the array closes up, since tup then points at the following item's line pointer.
    uint32 size = ItemIdGetLength(tup);
    uint32 offset = ItemIdGetOffset(tup);

    /* close up the line-pointer array */
    memmove(tup, tup + 1, (nline - offnum) * sizeof(ItemIdData));

    /* move the data below the item up over it */
    if (offset > p->pd_upper)
        memmove(page + p->pd_upper + size, page + p->pd_upper, offset - p->pd_upper);

    p->pd_upper = (uint16) (p->pd_upper + size);
    p->pd_lower = (uint16) (p->pd_lower - sizeof(ItemIdData));

    // Counted again after pd_lower shrank, so the loop covers only the remaining pointers.
    nline = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= nline; i++) {
        ItemId ii = PageGetItemId(page, i);
        if (ItemIdGetOffset(ii) <= offset)
            ItemIdSetOffset(ii, ItemIdGetOffset(ii) + size);
    }
}

// Replaces an item while keeping its offset number. The new data goes to the bottom of the data
// area, not into the old place: with pd_upper 800, an old size of 40 and a new aligned size of 56,
// the lower data moves to start at 840 and the item is written at 784. False means too little
// room, with the page unchanged.
bool PageIndexTupleOverwrite(Page page, OffsetNumber offnum, const void *item, Size size)
{
    PageHeader p = PageGetHeader(page);
    ItemId tup = checked_index_item(page, offnum);
    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    uint32 oldsize = ItemIdGetLength(tup);
    uint32 offset = ItemIdGetOffset(tup);

    /* The line-pointer array keeps its length: only the data area can run short. */
    int upper = (int) p->pd_upper + (int) oldsize - (int) MAXALIGN(size);
    if (upper < (int) p->pd_lower)
        return false;

    /* the data below the old item moves up over it, as a deletion moves it */
    if (offset > p->pd_upper)
        memmove(page + p->pd_upper + oldsize, page + p->pd_upper, offset - p->pd_upper);

    /*
     * Every other line pointer at or below the old item moves with that data
     * (unused ones too, as a deletion treats them); the offset is the word's
     * top field and stays below the special space, so adding to the word
     * cannot carry into the other fields. Four words at a time: a leaf page
     * has hundreds of line pointers.
     */
    char *words = reinterpret_cast<char *>(p->pd_linp);
    // The offset occupies the bits from 17 up, so adding this to a pointer word adds oldsize to
    // its offset.
    const uint32 shift = oldsize << 17;
    using u32x4 = uint32 __attribute__((vector_size(16)));
    const u32x4 limit4 = {offset, offset, offset, offset};
    const u32x4 shift4 = {shift, shift, shift, shift};
    OffsetNumber i = 0;
    // The index is 0-based here, unlike offset numbers. Ten pointers take two rounds for 0 to 7,
    // and the loop below handles 8 and 9.
    for (; i + 4 <= nline; i += 4) {
        u32x4 w;
        memcpy(&w, words + i * sizeof(ItemIdData), sizeof(w));
        // A true vector comparison yields all ones in its lane and a false one zero, so the mask
        // adds the shift only to words whose offset is at or below the old item's.
        w += shift4 & reinterpret_cast<u32x4>((w >> 17) <= limit4);
        memcpy(words + i * sizeof(ItemIdData), &w, sizeof(w));
    }
    for (; i < nline; i++) {
        ItemId ii = &p->pd_linp[i];
        if (ItemIdGetOffset(ii) <= offset)
            ii->lp_word += shift;
    }

    // Has to follow the loops, which also shifted this item's own pointer; setting it whole
    // discards that.
    ItemIdSetNormal(tup, (uint32) upper, (uint32) size);
    memcpy(page + upper, item, size);
    p->pd_upper = (uint16) upper;
    return true;
}

// The item numbers must be ascending and without duplicates. Surviving items keep their order but
// move to lower offset numbers. The rebuild finishes its checks before it touches the page.
void PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems)
{
    PageHeader p = PageGetHeader(page);

    /* a few single deletions are cheaper than a rebuild */
    if (nitems <= 2) {
        // Goes from the last number to the first, because each deletion renumbers the items behind
        // it.
        while (--nitems >= 0)
            PageIndexTupleDelete(page, itemnos[nitems]);
        return;
    }

    check_page_pointers(p, ERROR, true);

    OffsetNumber nline = PageGetMaxOffsetNumber(page);
    ItemIdSort *items = (ItemIdSort *) palloc(sizeof(ItemIdSort) * (nline > 0 ? nline : 1));
    int nextitm = 0;
    int nused = 0;
    Size totallen = 0;
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= nline; offnum++) {
        ItemId lp = PageGetItemId(page, offnum);
        uint32 size = ItemIdGetLength(lp);
        uint32 offset = ItemIdGetOffset(lp);
        if (offset < p->pd_upper || offset + size > p->pd_special || offset != MAXALIGN(offset))
            ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                            errmsg("corrupted item pointer: offset = %u, size = %u", offset, size)));
        // Both sequences are walked in step. For numbers 2, 5, 4 the 4 is never met after the 5,
        // so nextitm stops at 2 and the count test below raises the error.
        if (nextitm < nitems && offnum == itemnos[nextitm]) {
            nextitm++;
            continue;
        }
        items[nused].offsetindex = (uint16) nused;
        items[nused].itemoff = (uint16) offset;
        items[nused].olditemid = *lp;
        items[nused].alignedlen = (uint16) MAXALIGN(size);
        totallen += items[nused].alignedlen;
        nused++;
    }

    if (nextitm != nitems)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("incorrect index offsets supplied")));
    if (totallen > (Size) (p->pd_special - p->pd_lower))
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("corrupted item lengths: total %u, available space %u", (unsigned) totallen,
                               (unsigned) (p->pd_special - p->pd_lower))));

    // The items come back sorted by offset, so slots are refilled in no particular order and may
    // still hold another survivor's old pointer. That is why the pointers were saved in olditemid
    // beforehand.
    uint16 upper = place_items(page, items, nused);
    for (int i = 0; i < nused; i++) {
        ItemId lp = &p->pd_linp[items[i].offsetindex];
        *lp = items[i].olditemid;
        ItemIdSetOffset(lp, items[i].itemoff);
    }
    // If every item was deleted, this leaves just the header, and pd_upper equals pd_special.
    p->pd_lower = (uint16) (SizeOfPageHeaderData + nused * sizeof(ItemIdData));
    p->pd_upper = upper;
    pfree(items);
}
