/*
 * TID bitmaps: sets of heap tuple identifiers collected by index scans, kept
 * per heap page either exactly (a bit per tuple offset) or lossily (only
 * "this page has candidates", in chunks of 256 pages) within a memory
 * budget, and read back in ascending page order. The bitmap is a node
 * (TIDBitmap) without copy, equality or text form. A bitmap must not be
 * changed after its first tbm_begin_iterate.
 */
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"
#include "storage/itemptr.h"
#include "utils/hsearch.h"

/* Pages covered by one lossy chunk entry. */
#define TBM_PAGES_PER_CHUNK 256
/* Largest tuple offset accepted: the heap's limit of tuples on one page. */
#define TBM_MAX_TUPLES_PER_PAGE 291
/* 32-bit words per entry: 291 offset bits; a chunk uses the first 8 (256 page bits). */
#define TBM_WORDS_PER_ENTRY 10
/* Bytes one entry is counted at in the memory budget. */
#define TBM_BYTES_PER_ENTRY 80

enum TidBitmapState : int {
    TBM_NO_PAGES = 0,
    TBM_SINGLE_PAGE = 1,
    TBM_PAGE_TABLE = 2,
};

/* One page entry, also the page table's entry (key first). */
struct TidBitmapEntry {
    BlockNumber page;   /* exact: the heap page; chunk: its first page */
    bool is_chunk;      /* lossy chunk entry */
    bool needs_recheck; /* exact: tuples must be rechecked */
    uint32 bits[TBM_WORDS_PER_ENTRY];
};

struct TIDBitmap {
    NodeKind type;
    MemoryContext memory_context; /* holds the page table and the sorted arrays */
    TidBitmapState state;
    DynaHashTable *page_table;    /* absent until more than one page or any lossy page */
    int32 entry_count;            /* exact_count + chunk_count */
    int32 entry_budget;
    int32 exact_count;
    int32 chunk_count;
    bool iteration_started;
    TidBitmapEntry single_entry;  /* the only entry in TBM_SINGLE_PAGE */
    TidBitmapEntry **sorted_exact;
    TidBitmapEntry **sorted_chunks;
};

/* One page of the iteration. */
struct TidBitmapPage {
    BlockNumber page;
    int32 tuple_count;  /* -1 for a lossy page: every tuple is a candidate */
    bool needs_recheck; /* always true for a lossy page */
    OffsetNumber offsets[TBM_MAX_TUPLES_PER_PAGE]; /* ascending, 1-based */
};

struct TidBitmapIterator {
    TIDBitmap *bitmap;
    int32 exact_pos;
    int32 chunk_pos;
    int32 chunk_bit;
    TidBitmapPage result;
};

/*
 * A new empty bitmap in the current memory context, which also holds
 * everything the bitmap allocates later. maxbytes is the memory budget.
 */
TIDBitmap *tbm_create(int64 maxbytes);
/* Frees the bitmap, its page table and its sorted arrays. */
void tbm_free(TIDBitmap *tbm);

/*
 * Adds ntids tuple identifiers; recheck marks their pages for rechecking.
 * An offset outside 1..291 raises "tuple offset out of range: %u" after the
 * identifiers before it have been added.
 */
void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids, bool recheck);
/* Marks the whole page lossy. */
void tbm_add_page(TIDBitmap *tbm, BlockNumber pageno);

/* a gets every entry of b; b is unchanged. */
void tbm_union(TIDBitmap *a, const TIDBitmap *b);
/* a keeps only what b also has; b is unchanged. */
void tbm_intersect(TIDBitmap *a, const TIDBitmap *b);
bool tbm_is_empty(const TIDBitmap *tbm);

/*
 * Starts an iteration; the iterator is allocated in the current memory
 * context and must not outlive the bitmap. Several may run at once.
 */
TidBitmapIterator *tbm_begin_iterate(TIDBitmap *tbm);
/* The next page in ascending order, or null; the area is reused by the next call. */
TidBitmapPage *tbm_iterate(TidBitmapIterator *iterator);
void tbm_end_iterate(TidBitmapIterator *iterator);
