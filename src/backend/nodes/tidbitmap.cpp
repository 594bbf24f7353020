/*
 * TID bitmaps. A bitmap with one exact page keeps it in the node itself; any
 * second page or any lossy page moves everything into a hash table keyed by
 * page number. Over budget, exact pages are folded into lossy chunk entries
 * (one per 256 pages, keyed by the chunk's first page). Iteration sorts the
 * entries once and merges the exact and lossy pages in page order.
 */
#include "corvex.h"

#include "nodes/tidbitmap.h"
#include "port/qsort.h"

#include <climits>

namespace {

constexpr int bits_per_word = 32;
constexpr int chunk_words = TBM_PAGES_PER_CHUNK / bits_per_word;
static_assert(TBM_WORDS_PER_ENTRY * bits_per_word >= TBM_MAX_TUPLES_PER_PAGE, "offset bits fit");
static_assert(chunk_words <= TBM_WORDS_PER_ENTRY, "page bits fit");

constexpr int32 min_entry_budget = 16;
constexpr int32 max_entry_budget = INT_MAX - 1;
constexpr int32 initial_table_size = 128;

inline void set_bit(uint32 *words, int bit)
{
    words[bit / bits_per_word] |= (uint32) 1 << (bit % bits_per_word);
}

inline bool test_bit(const uint32 *words, int bit)
{
    return (words[bit / bits_per_word] & ((uint32) 1 << (bit % bits_per_word))) != 0;
}

/* Moves the bitmap into the page table, its single entry first. */
void tbm_create_pagetable(TIDBitmap *tbm)
{
    Assert(tbm->state != TBM_PAGE_TABLE);
    Assert(tbm->page_table == nullptr);

    DynaHashControl ctl{};
    ctl.key_size = sizeof(BlockNumber);
    ctl.entry_size = sizeof(TidBitmapEntry);
    ctl.hash = tag_hash;
    ctl.context = tbm->memory_context;
    tbm->page_table = hash_create("TIDBitmap", initial_table_size, &ctl, HT_HASHFUNC | HT_SIZES | HT_CONTEXT);

    if (tbm->state == TBM_SINGLE_PAGE) {
        bool found;
        auto entry = static_cast<TidBitmapEntry *>(
            hash_search(tbm->page_table, &tbm->single_entry.page, HT_INSERT, &found));
        Assert(!found);
        memcpy(entry, &tbm->single_entry, sizeof(TidBitmapEntry));
    }
    tbm->state = TBM_PAGE_TABLE;
}

/* The exact entry of pageno, or null when the page has none (or is lossy). */
const TidBitmapEntry *tbm_find_pageentry(const TIDBitmap *tbm, BlockNumber pageno)
{
    if (tbm->entry_count == 0)
        return nullptr;
    if (tbm->state == TBM_SINGLE_PAGE) {
        if (tbm->single_entry.page != pageno)
            return nullptr;
        Assert(!tbm->single_entry.is_chunk);
        return &tbm->single_entry;
    }
    auto entry = static_cast<const TidBitmapEntry *>(hash_search(tbm->page_table, &pageno, HT_LOOKUP, nullptr));
    if (entry == nullptr || entry->is_chunk)
        return nullptr;
    return entry;
}

/*
 * The entry of pageno, created (zeroed, counted as exact) when missing. It
 * is a chunk entry when pageno is the first page of an existing chunk.
 */
TidBitmapEntry *tbm_get_pageentry(TIDBitmap *tbm, BlockNumber pageno)
{
    TidBitmapEntry *entry;

    if (tbm->state == TBM_NO_PAGES) {
        entry = &tbm->single_entry;
        tbm->state = TBM_SINGLE_PAGE;
    } else {
        if (tbm->state == TBM_SINGLE_PAGE) {
            if (tbm->single_entry.page == pageno)
                return &tbm->single_entry;
            tbm_create_pagetable(tbm);
        }
        bool found;
        entry = static_cast<TidBitmapEntry *>(hash_search(tbm->page_table, &pageno, HT_INSERT, &found));
        if (found)
            return entry;
    }

    memset(entry, 0, sizeof(TidBitmapEntry));
    entry->page = pageno;
    tbm->entry_count++;
    tbm->exact_count++;
    return entry;
}

bool tbm_page_is_lossy(const TIDBitmap *tbm, BlockNumber pageno)
{
    if (tbm->chunk_count == 0)
        return false;
    Assert(tbm->state == TBM_PAGE_TABLE);

    int bitno = (int) (pageno % TBM_PAGES_PER_CHUNK);
    BlockNumber chunk_pageno = pageno - (BlockNumber) bitno;
    auto entry = static_cast<const TidBitmapEntry *>(
        hash_search(tbm->page_table, &chunk_pageno, HT_LOOKUP, nullptr));
    return entry != nullptr && entry->is_chunk && test_bit(entry->bits, bitno);
}

void tbm_mark_page_lossy(TIDBitmap *tbm, BlockNumber pageno)
{
    if (tbm->state != TBM_PAGE_TABLE)
        tbm_create_pagetable(tbm);

    int bitno = (int) (pageno % TBM_PAGES_PER_CHUNK);
    BlockNumber chunk_pageno = pageno - (BlockNumber) bitno;

    /* The chunk's first page shares its key with the chunk entry: handled below. */
    if (bitno != 0) {
        if (hash_search(tbm->page_table, &pageno, HT_DELETE, nullptr) != nullptr) {
            tbm->entry_count--;
            tbm->exact_count--;
        }
    }

    bool found;
    auto chunk = static_cast<TidBitmapEntry *>(hash_search(tbm->page_table, &chunk_pageno, HT_INSERT, &found));
    if (!found) {
        memset(chunk, 0, sizeof(TidBitmapEntry));
        chunk->page = chunk_pageno;
        chunk->is_chunk = true;
        tbm->entry_count++;
        tbm->chunk_count++;
    } else if (!chunk->is_chunk) {
        /* The exact entry of the chunk's first page becomes the chunk; its page turns lossy. */
        memset(chunk, 0, sizeof(TidBitmapEntry));
        chunk->page = chunk_pageno;
        chunk->is_chunk = true;
        set_bit(chunk->bits, 0);
        tbm->chunk_count++;
        tbm->exact_count--;
    }
    set_bit(chunk->bits, bitno);
}

/* Folds exact pages into lossy chunks until at most half the budget is used. */
void tbm_lossify(TIDBitmap *tbm)
{
    Assert(tbm->state == TBM_PAGE_TABLE);

    DynaHashScan scan;
    hash_seq_init(&scan, tbm->page_table);
    while (auto entry = static_cast<TidBitmapEntry *>(hash_seq_search(&scan))) {
        /* A chunk's first page would only turn into the chunk entry: no saving. */
        if (entry->is_chunk || entry->page % TBM_PAGES_PER_CHUNK == 0)
            continue;

        /*
         * This deletes the entry just returned (safe in a scan) and may add a
         * chunk entry, which the scan may or may not visit; it skips chunks.
         */
        tbm_mark_page_lossy(tbm, entry->page);

        if (tbm->entry_count <= tbm->entry_budget / 2) {
            hash_seq_term(&scan);
            break;
        }
    }

    /*
     * Pages that could not be folded: grow the budget rather than run this
     * pass again on every addition.
     */
    if (tbm->entry_count > tbm->entry_budget / 2)
        tbm->entry_budget = Min(tbm->entry_count, (INT_MAX - 1) / 2) * 2;
}

void tbm_union_page(TIDBitmap *a, const TidBitmapEntry *bpage)
{
    if (bpage->is_chunk) {
        for (int wordnum = 0; wordnum < chunk_words; wordnum++) {
            uint32 w = bpage->bits[wordnum];
            while (w != 0) {
                int bitnum = __builtin_ctz(w);
                w &= w - 1;
                tbm_mark_page_lossy(a, bpage->page + (BlockNumber) (wordnum * bits_per_word + bitnum));
            }
        }
    } else if (tbm_page_is_lossy(a, bpage->page)) {
        return;
    } else {
        TidBitmapEntry *apage = tbm_get_pageentry(a, bpage->page);
        if (apage->is_chunk) {
            set_bit(apage->bits, 0);
        } else {
            for (int wordnum = 0; wordnum < TBM_WORDS_PER_ENTRY; wordnum++)
                apage->bits[wordnum] |= bpage->bits[wordnum];
            apage->needs_recheck |= bpage->needs_recheck;
        }
    }

    if (a->entry_count > a->entry_budget)
        tbm_lossify(a);
}

/* Reduces a's entry to what b has; true when nothing is left of it. */
bool tbm_intersect_page(TidBitmapEntry *apage, const TIDBitmap *b)
{
    if (apage->is_chunk) {
        bool empty = true;

        for (int wordnum = 0; wordnum < chunk_words; wordnum++) {
            uint32 w = apage->bits[wordnum];
            uint32 kept = w;
            while (w != 0) {
                int bitnum = __builtin_ctz(w);
                w &= w - 1;
                BlockNumber pageno = apage->page + (BlockNumber) (wordnum * bits_per_word + bitnum);
                /* The page stays lossy in a if b has it in any form. */
                if (!tbm_page_is_lossy(b, pageno) && tbm_find_pageentry(b, pageno) == nullptr)
                    kept &= ~((uint32) 1 << bitnum);
            }
            apage->bits[wordnum] = kept;
            if (kept != 0)
                empty = false;
        }
        return empty;
    }

    if (tbm_page_is_lossy(b, apage->page)) {
        /* b cannot tell which tuples: keep a's and have them rechecked. */
        apage->needs_recheck = true;
        return false;
    }

    const TidBitmapEntry *bpage = tbm_find_pageentry(b, apage->page);
    if (bpage == nullptr)
        return true;

    bool empty = true;
    for (int wordnum = 0; wordnum < TBM_WORDS_PER_ENTRY; wordnum++) {
        apage->bits[wordnum] &= bpage->bits[wordnum];
        if (apage->bits[wordnum] != 0)
            empty = false;
    }
    apage->needs_recheck |= bpage->needs_recheck;
    return empty;
}

int tbm_comparator(const void *left, const void *right)
{
    BlockNumber l = (*static_cast<const TidBitmapEntry *const *>(left))->page;
    BlockNumber r = (*static_cast<const TidBitmapEntry *const *>(right))->page;

    return l < r ? -1 : (l > r ? 1 : 0);
}

} // namespace

TIDBitmap *tbm_create(int64 maxbytes)
{
    TIDBitmap *tbm = makeNode(TIDBitmap);

    tbm->memory_context = CurrentMemoryContext;
    tbm->state = TBM_NO_PAGES;

    uint64 budget = (uint64) maxbytes / TBM_BYTES_PER_ENTRY;
    budget = Min(budget, (uint64) max_entry_budget);
    budget = Max(budget, (uint64) min_entry_budget);
    tbm->entry_budget = (int32) budget;
    return tbm;
}

void tbm_free(TIDBitmap *tbm)
{
    if (tbm->page_table != nullptr)
        hash_destroy(tbm->page_table);
    if (tbm->sorted_exact != nullptr)
        pfree(tbm->sorted_exact);
    if (tbm->sorted_chunks != nullptr)
        pfree(tbm->sorted_chunks);
    pfree(tbm);
}

void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids, bool recheck)
{
    Assert(!tbm->iteration_started);

    for (int i = 0; i < ntids; i++) {
        BlockNumber blk = ItemPointerGetBlockNumber(&tids[i]);
        OffsetNumber off = ItemPointerGetOffsetNumber(&tids[i]);

        if (off < 1 || off > TBM_MAX_TUPLES_PER_PAGE)
            elog(ERROR, "tuple offset out of range: %u", (unsigned) off);

        /* Everything on a lossy page is a candidate already. */
        if (tbm_page_is_lossy(tbm, blk))
            continue;

        TidBitmapEntry *entry = tbm_get_pageentry(tbm, blk);
        if (entry->is_chunk)
            set_bit(entry->bits, 0); /* the chunk's first page: lossy now */
        else
            set_bit(entry->bits, off - 1);
        entry->needs_recheck |= recheck;

        if (tbm->entry_count > tbm->entry_budget)
            tbm_lossify(tbm);
    }
}

void tbm_add_page(TIDBitmap *tbm, BlockNumber pageno)
{
    Assert(!tbm->iteration_started);

    tbm_mark_page_lossy(tbm, pageno);
    if (tbm->entry_count > tbm->entry_budget)
        tbm_lossify(tbm);
}

void tbm_union(TIDBitmap *a, const TIDBitmap *b)
{
    Assert(!a->iteration_started);

    if (b->entry_count == 0)
        return;
    if (b->state == TBM_SINGLE_PAGE) {
        tbm_union_page(a, &b->single_entry);
        return;
    }

    DynaHashScan scan;
    hash_seq_init(&scan, b->page_table);
    while (auto bpage = static_cast<const TidBitmapEntry *>(hash_seq_search(&scan)))
        tbm_union_page(a, bpage);
}

void tbm_intersect(TIDBitmap *a, const TIDBitmap *b)
{
    Assert(!a->iteration_started);

    if (a->entry_count == 0)
        return;
    if (a->state == TBM_SINGLE_PAGE) {
        if (tbm_intersect_page(&a->single_entry, b)) {
            a->state = TBM_NO_PAGES;
            a->exact_count--;
            a->entry_count--;
            Assert(a->entry_count == 0);
        }
        return;
    }

    DynaHashScan scan;
    hash_seq_init(&scan, a->page_table);
    while (auto apage = static_cast<TidBitmapEntry *>(hash_seq_search(&scan))) {
        if (!tbm_intersect_page(apage, b))
            continue;
        if (apage->is_chunk)
            a->chunk_count--;
        else
            a->exact_count--;
        a->entry_count--;
        /* Deleting the entry the scan just returned is safe. */
        if (hash_search(a->page_table, &apage->page, HT_DELETE, nullptr) == nullptr)
            elog(ERROR, "hash table corrupted");
    }
}

bool tbm_is_empty(const TIDBitmap *tbm)
{
    return tbm->entry_count == 0;
}

TidBitmapIterator *tbm_begin_iterate(TIDBitmap *tbm)
{
    auto iterator = palloc0_object<TidBitmapIterator>();
    iterator->bitmap = tbm;

    /* The entries are sorted once; later iterations reuse the arrays. */
    if (tbm->state == TBM_PAGE_TABLE && !tbm->iteration_started) {
        if (tbm->sorted_exact == nullptr && tbm->exact_count > 0)
            tbm->sorted_exact = static_cast<TidBitmapEntry **>(
                MemoryContextAlloc(tbm->memory_context, (Size) tbm->exact_count * sizeof(TidBitmapEntry *)));
        if (tbm->sorted_chunks == nullptr && tbm->chunk_count > 0)
            tbm->sorted_chunks = static_cast<TidBitmapEntry **>(
                MemoryContextAlloc(tbm->memory_context, (Size) tbm->chunk_count * sizeof(TidBitmapEntry *)));

        int32 npages = 0;
        int32 nchunks = 0;
        DynaHashScan scan;
        hash_seq_init(&scan, tbm->page_table);
        while (auto entry = static_cast<TidBitmapEntry *>(hash_seq_search(&scan))) {
            if (entry->is_chunk)
                tbm->sorted_chunks[nchunks++] = entry;
            else
                tbm->sorted_exact[npages++] = entry;
        }
        Assert(npages == tbm->exact_count);
        Assert(nchunks == tbm->chunk_count);
        if (npages > 1)
            qx_qsort(tbm->sorted_exact, (size_t) npages, sizeof(TidBitmapEntry *), tbm_comparator);
        if (nchunks > 1)
            qx_qsort(tbm->sorted_chunks, (size_t) nchunks, sizeof(TidBitmapEntry *), tbm_comparator);
    }

    tbm->iteration_started = true;
    return iterator;
}

TidBitmapPage *tbm_iterate(TidBitmapIterator *iterator)
{
    TIDBitmap *tbm = iterator->bitmap;
    TidBitmapPage *output = &iterator->result;

    Assert(tbm->iteration_started);

    /* Find the next lossy page, if any. */
    while (iterator->chunk_pos < tbm->chunk_count) {
        const TidBitmapEntry *chunk = tbm->sorted_chunks[iterator->chunk_pos];
        int bit = iterator->chunk_bit;

        while (bit < TBM_PAGES_PER_CHUNK && !test_bit(chunk->bits, bit))
            bit++;
        if (bit < TBM_PAGES_PER_CHUNK) {
            iterator->chunk_bit = bit;
            break;
        }
        iterator->chunk_pos++;
        iterator->chunk_bit = 0;
    }

    /* Return it when it comes before the next exact page. */
    if (iterator->chunk_pos < tbm->chunk_count) {
        const TidBitmapEntry *chunk = tbm->sorted_chunks[iterator->chunk_pos];
        BlockNumber lossy_page = chunk->page + (BlockNumber) iterator->chunk_bit;

        if (iterator->exact_pos >= tbm->exact_count ||
            lossy_page < tbm->sorted_exact[iterator->exact_pos]->page) {
            output->page = lossy_page;
            output->tuple_count = -1;
            output->needs_recheck = true;
            iterator->chunk_bit++;
            return output;
        }
    }

    if (iterator->exact_pos >= tbm->exact_count)
        return nullptr;

    const TidBitmapEntry *entry = tbm->state == TBM_SINGLE_PAGE ? &tbm->single_entry
                                                               : tbm->sorted_exact[iterator->exact_pos];
    int ntuples = 0;
    for (int wordnum = 0; wordnum < TBM_WORDS_PER_ENTRY; wordnum++) {
        uint32 w = entry->bits[wordnum];
        while (w != 0) {
            int bitnum = __builtin_ctz(w);
            w &= w - 1;
            output->offsets[ntuples++] = (OffsetNumber) (wordnum * bits_per_word + bitnum + 1);
        }
    }
    output->page = entry->page;
    output->tuple_count = ntuples;
    output->needs_recheck = entry->needs_recheck;
    iterator->exact_pos++;
    return output;
}

void tbm_end_iterate(TidBitmapIterator *iterator)
{
    pfree(iterator);
}
