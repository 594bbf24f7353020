/*
 * Page layout: the 8192-byte format shared by every relation fork on disk
 * and by buffer contents in memory, and the generic operations on it.
 */
#pragma once

#include "c.h"

#include "access/htup.h"
#include "access/xlogdefs.h"
#include "storage/itemid.h"
#include "storage/off.h"

using Page = char *;

/* Flag bits of pd_flags. */
#define PD_HAS_FREE_LINES 0x0001 /* some line pointer may be unused */
#define PD_PAGE_FULL 0x0002      /* an update found no room */
#define PD_ALL_VISIBLE 0x0004    /* every tuple visible to all */
#define PD_VALID_FLAG_BITS 0x0007

#define PG_PAGE_LAYOUT_VERSION 4

struct PageHeaderData {
    XLogRecPtr pd_lsn;          /* last WAL record that changed the page */
    uint16 pd_tli;              /* its timeline */
    uint16 pd_flags;            /* PD_* bits */
    uint16 pd_lower;            /* start of free space */
    uint16 pd_upper;            /* end of free space */
    uint16 pd_special;          /* start of the special area */
    uint16 pd_pagesize_version; /* page size | layout version */
    TransactionId pd_prune_xid; /* oldest prunable xid hint, 0 for none */
    ItemIdData pd_linp[1];      /* line-pointer array (variable length) */
};
using PageHeader = PageHeaderData *;

#define SizeOfPageHeaderData (offsetof(PageHeaderData, pd_linp))

static_assert(SizeOfPageHeaderData == 24, "the page header is 24 bytes");
static_assert(offsetof(PageHeaderData, pd_tli) == 8 && offsetof(PageHeaderData, pd_lower) == 12 &&
                  offsetof(PageHeaderData, pd_pagesize_version) == 18 &&
                  offsetof(PageHeaderData, pd_prune_xid) == 20,
              "page header fields sit at their file offsets");

/* Highest line-pointer number a page can have. */
#define MaxOffsetNumber ((OffsetNumber) (BLCKSZ / sizeof(ItemIdData)))
#define OffsetNumberIsValid(n) ((n) != InvalidOffsetNumber && (n) <= MaxOffsetNumber)

/* The most line pointers a heap page holds: one empty tuple header each. */
#define MaxHeapTuplesPerPage \
    ((int) ((BLCKSZ - SizeOfPageHeaderData) / (MAXALIGN(SizeofHeapTupleHeader) + sizeof(ItemIdData))))
static_assert(MaxHeapTuplesPerPage == 291, "a heap page holds at most 291 line pointers");
/* The longest heap tuple: a page less its header and one line pointer, aligned down. */
#define MaxHeapTupleSize (BLCKSZ - MAXALIGN(SizeOfPageHeaderData + sizeof(ItemIdData)))
static_assert(MaxHeapTupleSize == 8160, "heap tuples are at most 8160 bytes");

static inline PageHeader PageGetHeader(Page page) { return (PageHeader) page; }
static inline bool PageIsNew(Page page) { return PageGetHeader(page)->pd_upper == 0; }
static inline bool PageIsEmpty(Page page) { return PageGetHeader(page)->pd_lower <= SizeOfPageHeaderData; }
static inline Size PageGetPageSize(Page page) { return (Size) (PageGetHeader(page)->pd_pagesize_version & 0xFF00); }
static inline uint8 PageGetPageLayoutVersion(Page page)
{
    return (uint8) (PageGetHeader(page)->pd_pagesize_version & 0x00FF);
}
static inline void PageSetPageSizeAndVersion(Page page, Size size, uint8 version)
{
    PageGetHeader(page)->pd_pagesize_version = (uint16) (size | version);
}
static inline Size PageGetSpecialSize(Page page)
{
    return PageGetPageSize(page) - (Size) PageGetHeader(page)->pd_special;
}
static inline char *PageGetSpecialPointer(Page page) { return page + PageGetHeader(page)->pd_special; }
/* Number of line pointers (the highest number in use or not). */
static inline OffsetNumber PageGetMaxOffsetNumber(Page page)
{
    uint16 lower = PageGetHeader(page)->pd_lower;
    return lower <= SizeOfPageHeaderData ? 0 : (OffsetNumber) ((lower - SizeOfPageHeaderData) / sizeof(ItemIdData));
}
/* Line pointer number n (1-based). */
static inline ItemId PageGetItemId(Page page, OffsetNumber n) { return &PageGetHeader(page)->pd_linp[n - 1]; }
static inline char *PageGetItem(Page page, const ItemIdData *itemId) { return page + ItemIdGetOffset(itemId); }

static inline XLogRecPtr PageGetLSN(Page page) { return PageGetHeader(page)->pd_lsn; }
static inline void PageSetLSN(Page page, XLogRecPtr lsn) { PageGetHeader(page)->pd_lsn = lsn; }
static inline uint16 PageGetTLI(Page page) { return PageGetHeader(page)->pd_tli; }
static inline void PageSetTLI(Page page, uint16 tli) { PageGetHeader(page)->pd_tli = tli; }

static inline bool PageHasFreeLinePointers(Page page) { return PageGetHeader(page)->pd_flags & PD_HAS_FREE_LINES; }
static inline void PageSetHasFreeLinePointers(Page page) { PageGetHeader(page)->pd_flags |= PD_HAS_FREE_LINES; }
static inline void PageClearHasFreeLinePointers(Page page) { PageGetHeader(page)->pd_flags &= ~PD_HAS_FREE_LINES; }
static inline bool PageIsFull(Page page) { return PageGetHeader(page)->pd_flags & PD_PAGE_FULL; }
static inline void PageSetFull(Page page) { PageGetHeader(page)->pd_flags |= PD_PAGE_FULL; }
static inline void PageClearFull(Page page) { PageGetHeader(page)->pd_flags &= ~PD_PAGE_FULL; }
static inline bool PageIsAllVisible(Page page) { return PageGetHeader(page)->pd_flags & PD_ALL_VISIBLE; }
static inline void PageSetAllVisible(Page page) { PageGetHeader(page)->pd_flags |= PD_ALL_VISIBLE; }
static inline void PageClearAllVisible(Page page) { PageGetHeader(page)->pd_flags &= ~PD_ALL_VISIBLE; }

/* Formats an empty page with an aligned special area of specialSize bytes. */
void PageInit(Page page, Size pageSize, Size specialSize);
/*
 * PageInit for a page whose bytes are all zero already (a block the buffer
 * manager zero-filled when the relation was extended): only the header's
 * non-zero fields are set, not the whole page cleared a second time.
 */
void PageInitZeroed(Page page, Size specialSize);
/* Whether a page read from disk is sound, or all zero (never written). */
bool PageHeaderIsValid(PageHeader page);
/*
 * Adds an item at line pointer offsetNumber (0: any free or the next one);
 * the number used, or InvalidOffsetNumber when it was not added.
 */
OffsetNumber PageAddItem(Page page, const void *item, Size size, OffsetNumber offsetNumber, bool overwrite,
                         bool is_heap);
/* Work pages in the current memory context, owned by the caller. */
Page PageGetTempPage(Page page);
Page PageGetTempPageCopy(Page page);
Page PageGetTempPageCopySpecial(Page page);
/* Copies tempPage over oldPage and frees tempPage. */
void PageRestoreTempPage(Page tempPage, Page oldPage);
/* Makes a heap page's free space contiguous, keeping line-pointer numbers. */
void PageRepairFragmentation(Page page);
/* Free space less one line pointer; exact free space; heap free space. */
Size PageGetFreeSpace(Page page);
Size PageGetExactFreeSpace(Page page);
Size PageGetHeapFreeSpace(Page page);
/* Index page deletions: the line-pointer array closes up. */
void PageIndexTupleDelete(Page page, OffsetNumber offset);
void PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems);
/*
 * Replaces the index item at offnum by item: the page ends up byte for byte
 * as PageIndexTupleDelete followed by PageAddItem at the same number would
 * leave it, in one pass. False, with the page untouched, when item does not
 * fit in place of the old one.
 */
bool PageIndexTupleOverwrite(Page page, OffsetNumber offnum, const void *item, Size size);
