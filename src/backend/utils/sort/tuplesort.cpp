/*
 * The sort module. While everything fits in the budget the items stay in
 * one array and are quicksorted at the end; with a bound only the best
 * bound items are kept, in a heap; beyond the budget the sort writes sorted
 * runs to logical tapes and merges them (polyphase merge with dummy runs,
 * horizontal distribution), the last merge pass running while the caller
 * fetches unless the caller needs random access, in which case the output
 * ends on one frozen tape.
 *
 * Each run is a budget's worth of items quicksorted in the array: a heap of
 * a large budget misses the cache on every item, where the quicksort stays
 * fast at any size. The last item of a run is held back until the next batch
 * is sorted; when that batch sorts after it the run goes on, so input that is
 * already in order still makes a single run.
 *
 * Every allocation for data is charged to the budget at its real chunk
 * size, so the budget counts the allocator's overhead too.
 *
 * Items copied in by an unbounded sort live in the sort's arena: blocks
 * filled front to back and given back whole when a run is dumped or the
 * sort ends, so that storing an item costs no allocator call and writing
 * the sorted items out touches no chunk header. Each such item is charged
 * what the allocation set would have charged for it, so the budget is
 * crossed, and runs are dumped, exactly where they would be with one
 * allocation per item; the arena's real use is never more than that. A
 * bounded sort frees the items it drops one by one and keeps them out of
 * the arena.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "catalog/index.h"
#include "commands/tablespace.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "utils/datum.h"
#include "utils/logtape.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qx_rusage.h"
#include "utils/sortsupport.h"
#include "utils/tuplesort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

enum TupSortStatus : int32 {
    SORT_INITIAL = 0,      /* loading items into the array */
    SORT_BOUNDED = 1,      /* loading into the bounded heap */
    SORT_BUILDRUNS = 2,    /* writing runs to tapes */
    SORT_SORTEDINMEM = 3,  /* output from the array */
    SORT_SORTEDONTAPE = 4, /* output from the frozen result tape */
    SORT_FINALMERGE = 5,   /* output merged on the fly from the input tapes */
};

/* Tuning values, and what follows from them. */
constexpr int INITIAL_MEMTUPSIZE = 1024;
constexpr int64 TAPE_BUFFER_OVERHEAD = 3 * BLCKSZ;
/*
 * What one tape takes from the allocation set when the budget sets the tape
 * count: its block buffer and the start of its list of block numbers (its
 * array of 64 entries and the level's header), chunk headers included; and
 * what the tape set takes whatever the count (the temporary file's own
 * buffer and the bookkeeping).
 */
constexpr int64 TAPE_BUFFER_SPACE =
    (BLCKSZ + STANDARDCHUNKHEADERSIZE) + (BLCKSZ / 16 + STANDARDCHUNKHEADERSIZE) + (32 + STANDARDCHUNKHEADERSIZE);
constexpr int64 TAPE_SET_SPACE = 2 * BLCKSZ;
constexpr int64 MERGE_BUFFER_SIZE = 32 * BLCKSZ + TAPE_BUFFER_OVERHEAD;
constexpr int64 MINORDER = 6;
/* The largest bound honoured: twice it must still fit in an int. */
constexpr int64 MAX_BOUND = INT32_MAX / 2;

/* The length word that closes a run; no record is that short. */
constexpr uint32 RUN_END = 0;

struct SortItem {
    void *tuple;      /* the item's own allocation; null for by-value or null datums */
    Datum leadingKey; /* the first key, extracted when the item is stored */
    bool leadingKeyIsNull;
    bool inArena; /* tuple lives in the sort's arena and is not freed on its own */
    int index;    /* run number, or the source tape while merging */
};

enum class SortKind : uint8 { HEAP, CLUSTER, INDEX_BTREE, INDEX_HASH, DATUM };

/* One block of the arena; its data follows the header. */
struct ArenaBlock {
    ArenaBlock *next;
    Size size; /* bytes of data */
};
constexpr Size ARENA_BLOCK_HEADER = MAXALIGN(sizeof(ArenaBlock));
/* Standard block sizes, header included. */
constexpr Size ARENA_FIRST_BLOCK = 8192;
constexpr Size ARENA_MAX_BLOCK = 1024 * 1024;

/*
 * The sort's arena. Its blocks, growing from 8 kB up to a sixteenth of the
 * budget (at most 1 MB), stay allocated across rewinds and are filled again
 * in the same order. An item above an eighth of the largest block gets an
 * allocation of its own instead.
 */
struct SortArena {
    ArenaBlock *blocks;  /* in the order they fill */
    ArenaBlock *current; /* the block being filled, or null before the first */
    char *freeptr, *endptr;
    int64 charged; /* what the items in the arena are charged to the budget */
};

} // namespace

struct TuplesortState {
    TupSortStatus status;
    int nkeys;
    bool randomAccess;
    bool isBounded;
    bool boundWasUsed;
    int bound;
    int64 memAvailable;
    int64 memAllowed;
    int tapeCount, lastTape;
    MemoryContext sortContext;
    SortKind kind;
    Size allocChunkLimit; /* the context's largest chunk kept in its blocks: requests above get a block of their own */
    SortArena arena;
    Size arenaMaxBlock; /* a sixteenth of the budget, within 8 kB and 1 MB */
    LogicalTapeSet *tapeSet;

    int (*comparetup)(const SortItem *a, const SortItem *b, TuplesortState *state);
    void (*copytup)(TuplesortState *state, SortItem *stup, void *tup);
    void (*writetup)(TuplesortState *state, int tapenum, SortItem *stup);
    void (*readtup)(TuplesortState *state, SortItem *stup, int tapenum, unsigned int len);
    void (*reversedirection)(TuplesortState *state);

    SortItem *memtuples;
    int memtupleCount, memtupleSlots;

    int runNumber;    /* runs finished */
    int memBatchNext, memBatchEnd; /* the sorted last batch kept in the array for the final merge */
    bool runOpen;     /* a run is being written on the current tape */
    bool runTailHeld; /* memtuples[0] is the open run's last item, not yet written */

    int level, writeTape;
    int *fibTarget, *realRuns, *dummyRuns, *tapeNumber;
    int activeTapeCount;
    int resultTape;

    int readIndex;
    bool atEnd;
    long markBlock;
    int markOffset;
    bool markAtEnd;

    TupleDesc tupleDesc;
    SortSupport sortKeys;
    SortSupport singleKey; /* the only key: comparing leading keys is the whole comparison */
    SortSupport leadKey;   /* the key comparetup compares first on leadingKey; ties go on to comparetup */
    Oid leadKeyFloat;      /* FLOAT4OID or FLOAT8OID when the first key is that type's own order */
    IndexInfo *indexInfo;
    ExecutorState *executorState;
    Relation indexRelation;
    bool uniqueCheck;
    uint32 hash_mask;
    Oid datumType;
    int datumLength;
    bool datumByValue;
    RUsageMark usageStart;
};

namespace {

void use_mem(TuplesortState *state, int64 amt) { state->memAvailable -= amt; }
void free_mem(TuplesortState *state, int64 amt) { state->memAvailable += amt; }
bool lack_mem(const TuplesortState *state) { return state->memAvailable < 0; }

int compare_items(TuplesortState *state, const SortItem *a, const SortItem *b) { return state->comparetup(a, b, state); }

void free_sort_tuple(TuplesortState *state, SortItem *stup)
{
    if (stup->inArena) {
        /* Given back with the whole arena. */
        stup->tuple = nullptr;
        stup->inArena = false;
    } else if (stup->tuple != nullptr) {
        free_mem(state, int64(GetMemoryChunkSpace(stup->tuple)));
        pfree(stup->tuple);
        stup->tuple = nullptr;
    }
}

/* ---- the arena ---- */

/* What the sort's allocation set charges for a request of size bytes: its chunk with the header. */
int64 chunk_space_for(const TuplesortState *state, Size size)
{
    Size chunk;
    if (size > state->allocChunkLimit)
        chunk = MAXALIGN(size);
    else {
        chunk = 8;
        while (chunk < size)
            chunk <<= 1;
    }
    return int64(chunk + STANDARDCHUNKHEADERSIZE);
}

ArenaBlock *new_arena_block(Size size)
{
    ArenaBlock *block = static_cast<ArenaBlock *>(palloc(ARENA_BLOCK_HEADER + size));
    block->next = nullptr;
    block->size = size;
    return block;
}

char *block_data(ArenaBlock *block) { return reinterpret_cast<char *>(block) + ARENA_BLOCK_HEADER; }

/*
 * Makes room for need bytes (at most an eighth of maxBlock) in the next
 * block. A block too small for the request is replaced by a larger one, so
 * that the chain never grows past what one batch needed.
 */
__attribute__((noinline)) char *arena_alloc_slow(SortArena *arena, Size need, Size maxBlock)
{
    Assert(need <= maxBlock / 8);
    ArenaBlock **link = arena->current != nullptr ? &arena->current->next : &arena->blocks;
    ArenaBlock *next = *link;
    if (next == nullptr || next->size < need) {
        Size total = arena->current == nullptr ? ARENA_FIRST_BLOCK : 2 * (arena->current->size + ARENA_BLOCK_HEADER);
        total = std::min(std::max(total, 8 * need + ARENA_BLOCK_HEADER), maxBlock);
        ArenaBlock *block = new_arena_block(total - ARENA_BLOCK_HEADER);
        if (next != nullptr) {
            block->next = next->next;
            pfree(next);
        }
        *link = next = block;
    }
    arena->current = next;
    arena->freeptr = block_data(next) + need;
    arena->endptr = block_data(next) + next->size;
    return block_data(next);
}

/* Space for an item of size bytes in the arena, charged as the allocation set would charge it. */
inline void *arena_alloc(TuplesortState *state, Size size)
{
    SortArena *arena = &state->arena;
    Size need = MAXALIGN(size);
    char *p;
    if (likely(Size(arena->endptr - arena->freeptr) >= need)) {
        p = arena->freeptr;
        arena->freeptr += need;
    } else
        p = arena_alloc_slow(arena, need, state->arenaMaxBlock);
    int64 charge = chunk_space_for(state, size);
    arena->charged += charge;
    use_mem(state, charge);
    return p;
}

/*
 * Space for an item copied in: the arena, unless the sort is bounded (it
 * frees the items it drops) or the item is large.
 */
inline void *alloc_item(TuplesortState *state, SortItem *stup, Size size)
{
    stup->inArena = !state->isBounded && MAXALIGN(size) <= state->arenaMaxBlock / 8;
    if (stup->inArena)
        return arena_alloc(state, size);
    void *p = palloc(size);
    use_mem(state, int64(GetMemoryChunkSpace(p)));
    return p;
}

/*
 * Empties the arena and credits its items to the budget; with release its
 * standard blocks are freed too, else kept to be filled again.
 */
void arena_rewind(TuplesortState *state, bool release)
{
    SortArena *arena = &state->arena;
    if (release) {
        while (arena->blocks != nullptr) {
            ArenaBlock *next = arena->blocks->next;
            pfree(arena->blocks);
            arena->blocks = next;
        }
    }
    arena->current = nullptr;
    arena->freeptr = arena->endptr = nullptr;
    free_mem(state, arena->charged);
    arena->charged = 0;
}

/* Switches to the sort's context for one entry point. */
struct InSortContext {
    MemoryContext old;
    explicit InSortContext(TuplesortState *state) : old(MemoryContextSwitchTo(state->sortContext)) {}
    ~InSortContext() { MemoryContextSwitchTo(old); }
    InSortContext(const InSortContext &) = delete;
    InSortContext &operator=(const InSortContext &) = delete;
};

char bool_letter(bool b) { return b ? 't' : 'f'; }

/* ---- the in-memory quicksort, compiled once per comparison ---- */

inline void swap_items(SortItem *a, SortItem *b) { std::swap(*a, *b); }

inline void vecswap(SortItem *a, SortItem *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        swap_items(a + i, b + i);
}

template <typename Cmp> SortItem *med3(SortItem *a, SortItem *b, SortItem *c, Cmp &cmp)
{
    return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                         : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
}

/* Three-way partitioning quicksort; returns at once on presorted input and recurses only on the lower part. */
template <typename Cmp> void quicksort(SortItem *a, size_t n, Cmp &cmp)
{
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (n < 7) {
            for (SortItem *pm = a + 1; pm < a + n; pm++)
                for (SortItem *pl = pm; pl > a && cmp(pl - 1, pl) > 0; pl--)
                    swap_items(pl, pl - 1);
            return;
        }
        bool presorted = true;
        for (SortItem *pm = a + 1; pm < a + n; pm++) {
            CHECK_FOR_INTERRUPTS();
            if (cmp(pm - 1, pm) > 0) {
                presorted = false;
                break;
            }
        }
        if (presorted)
            return;
        SortItem *pm = a + n / 2;
        if (n > 7) {
            SortItem *pl = a;
            SortItem *pn = a + (n - 1);
            if (n > 40) {
                size_t d = n / 8;
                pl = med3(pl, pl + d, pl + 2 * d, cmp);
                pm = med3(pm - d, pm, pm + d, cmp);
                pn = med3(pn - 2 * d, pn - d, pn, cmp);
            }
            pm = med3(pl, pm, pn, cmp);
        }
        swap_items(a, pm);
        SortItem *pa = a + 1, *pb = a + 1;
        SortItem *pc = a + (n - 1), *pd = a + (n - 1);
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                CHECK_FOR_INTERRUPTS();
                if (r == 0) {
                    swap_items(pa, pb);
                    pa++;
                }
                pb++;
            }
            while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                CHECK_FOR_INTERRUPTS();
                if (r == 0) {
                    swap_items(pc, pd);
                    pd--;
                }
                pc--;
            }
            if (pb > pc)
                break;
            swap_items(pb, pc);
            pb++;
            pc--;
        }
        SortItem *pn = a + n;
        size_t d1 = std::min<size_t>(size_t(pa - a), size_t(pb - pa));
        vecswap(a, pb - d1, d1);
        d1 = std::min<size_t>(size_t(pd - pc), size_t(pn - pd - 1));
        vecswap(pb, pn - d1, d1);
        size_t lower = size_t(pb - pa), upper = size_t(pd - pc);
        if (lower > 1)
            quicksort(a, lower, cmp);
        if (upper <= 1)
            return;
        a = pn - upper;
        n = upper;
    }
}

/* Calls f with the key's comparator; the integer comparators are known here, so f gets them inline, with no call per comparison. */
template <typename F> void with_inline_comparator(SortSupport ssup, F f)
{
    if (ssup->comparator == btint4fastcmp)
        f([](Datum x, Datum y, SortSupport) { return sort_int32_rule(x, y); });
    else if (ssup->comparator == btint8fastcmp)
        f([](Datum x, Datum y, SortSupport) { return sort_int64_rule(x, y); });
    else if (ssup->comparator == btint2fastcmp)
        f([](Datum x, Datum y, SortSupport) { return sort_int16_rule(x, y); });
    else
        f(ssup->comparator);
}

/*
 * Calls f with the sort's item comparison, as a callable the compiler can
 * inline: the leading key's own comparator where one key decides, or
 * decides first; the sort's general comparison otherwise.
 */
template <typename F> void with_item_comparator(TuplesortState *state, F f)
{
    if (state->singleKey != nullptr) {
        /* One key: the item's leading key is all there is to compare. */
        SortSupport ssup = state->singleKey;
        with_inline_comparator(ssup, [&](auto comparator) {
            f([ssup, comparator](const SortItem *a, const SortItem *b) {
                return ApplySortComparatorWith(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull,
                                               ssup, comparator);
            });
        });
    } else if (state->leadKey != nullptr) {
        /* The leading key decides most comparisons: only ties take the full comparison. */
        SortSupport ssup = state->leadKey;
        with_inline_comparator(ssup, [&](auto comparator) {
            f([state, ssup, comparator](const SortItem *a, const SortItem *b) {
                int r = ApplySortComparatorWith(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull,
                                                ssup, comparator);
                return r != 0 ? r : state->comparetup(a, b, state);
            });
        });
    } else
        f([state](const SortItem *a, const SortItem *b) { return state->comparetup(a, b, state); });
}

bool is_integer_comparator(SortSupport ssup)
{
    return ssup->comparator == btint4fastcmp || ssup->comparator == btint8fastcmp || ssup->comparator == btint2fastcmp;
}

/*
 * The library's introsort, for orders known to be consistent: it is faster
 * than the quicksort above but, unguarded, may run past the array when a
 * comparison contradicts itself, so an operator class's own function never
 * gets it. Interrupts are checked every few thousand comparisons.
 */
template <typename Cmp> void introsort(SortItem *a, size_t n, Cmp &cmp)
{
    for (size_t i = 1; i < n; i++) {
        if ((i & 0xFFF) == 0)
            CHECK_FOR_INTERRUPTS();
        if (cmp(&a[i - 1], &a[i]) > 0) {
            uint32 calls = 0;
            std::sort(a, a + n, [&cmp, &calls](const SortItem &x, const SortItem &y) {
                if ((++calls & 0xFFF) == 0)
                    CHECK_FOR_INTERRUPTS();
                return cmp(&x, &y) < 0;
            });
            return;
        }
    }
}

/*
 * By-value integer datums of one type: items equal in key are equal in
 * everything, so any method that orders the keys gives the same output.
 * They are sorted by a least-significant-digit radix sort of the keys
 * alone, in the items' own array: the keys are packed at its start, their
 * scratch copy follows, and the items are rebuilt from the end, each write
 * landing past every key still to be read.
 */
constexpr size_t RADIX_MIN_ITEMS = 256;

template <typename U> void radix_sort_keys(U *keys, U *scratch, size_t m)
{
    constexpr int DIGITS = int(sizeof(U));
    size_t count[DIGITS][256] = {};
    for (size_t i = 0; i < m; i++) {
        U k = keys[i];
        for (int d = 0; d < DIGITS; d++)
            count[d][(k >> (8 * d)) & 0xFF]++;
    }
    U *from = keys, *to = scratch;
    for (int d = 0; d < DIGITS; d++) {
        /* A digit every key shares moves nothing. */
        if (count[d][(keys[0] >> (8 * d)) & 0xFF] == m)
            continue;
        size_t offset[256];
        size_t sum = 0;
        for (int b = 0; b < 256; b++) {
            offset[b] = sum;
            sum += count[d][b];
        }
        for (size_t i = 0; i < m; i++) {
            U k = from[i];
            to[offset[(k >> (8 * d)) & 0xFF]++] = k;
        }
        std::swap(from, to);
        CHECK_FOR_INTERRUPTS();
    }
    if (from != keys)
        memcpy(keys, from, m * sizeof(U));
}

/* U: the unsigned key word; Signed: the integer type; the sign bit is flipped so that unsigned order is signed order. */
template <typename U, typename Signed, Datum (*ToDatum)(Signed), Signed (*FromDatum)(Datum)>
void radix_sort_datums(SortItem *items, size_t n, SortSupport ssup)
{
    static_assert(2 * sizeof(U) <= sizeof(SortItem));
    constexpr U SIGN = U(1) << (8 * sizeof(U) - 1);
    U *keys = reinterpret_cast<U *>(items);
    size_t m = 0;
    for (size_t i = 0; i < n; i++) {
        bool isnull = items[i].leadingKeyIsNull;
        Signed v = FromDatum(items[i].leadingKey);
        if (!isnull)
            keys[m++] = U(v) ^ SIGN;
    }
    size_t nulls = n - m;
    if (m > 0)
        radix_sort_keys(keys, keys + m, m);
    if (ssup->reverse)
        std::reverse(keys, keys + m);
    /* Values then nulls, or nulls then values; item j is rebuilt from keys[j - first]. */
    size_t first = ssup->nullsFirst ? nulls : 0;
    for (size_t j = n; j-- > 0;) {
        SortItem item;
        item.tuple = nullptr;
        item.inArena = false;
        item.index = 0;
        if (j >= first && j < first + m) {
            item.leadingKey = ToDatum(Signed(keys[j - first] ^ SIGN));
            item.leadingKeyIsNull = false;
        } else {
            item.leadingKey = (Datum) 0;
            item.leadingKeyIsNull = true;
        }
        items[j] = item;
    }
}

Datum int16_datum(int16 v) { return Int16GetDatum(v); }
Datum int32_datum(int32 v) { return Int32GetDatum(v); }
Datum int64_datum(int64 v) { return Int64GetDatum(v); }
int16 datum_int16(Datum d) { return DatumGetInt16(d); }
int32 datum_int32(Datum d) { return DatumGetInt32(d); }
int64 datum_int64(Datum d) { return DatumGetInt64(d); }

/* Radix-sorts a datum sort's items when they are by-value integers of the comparator's width; false otherwise. */
bool radix_sort_integer_datums(TuplesortState *state, SortItem *items, size_t n)
{
    if (state->kind != SortKind::DATUM || !state->datumByValue || n < RADIX_MIN_ITEMS)
        return false;
    SortSupport ssup = state->singleKey;
    if (ssup->comparator == btint4fastcmp && state->datumLength == 4)
        radix_sort_datums<uint32, int32, int32_datum, datum_int32>(items, n, ssup);
    else if (ssup->comparator == btint8fastcmp && state->datumLength == 8)
        radix_sort_datums<uint64, int64, int64_datum, datum_int64>(items, n, ssup);
    else if (ssup->comparator == btint2fastcmp && state->datumLength == 2)
        radix_sort_datums<uint32, int16, int16_datum, datum_int16>(items, n, ssup);
    else
        return false;
    return true;
}

/* The comparison sort of n items, the same for any part of the array. */
void comparison_sort(TuplesortState *state, SortItem *items, size_t n)
{
    if (n <= 1)
        return;
    /* One integer key (with, for an index, the heap position after it): a consistent order. */
    SortSupport only = state->singleKey != nullptr ? state->singleKey
                                                   : (state->nkeys == 1 ? state->leadKey : nullptr);
    if (only != nullptr && is_integer_comparator(only))
        with_item_comparator(state, [&](auto cmp) { introsort(items, n, cmp); });
    else
        with_item_comparator(state, [&](auto cmp) { quicksort(items, n, cmp); });
}

/*
 * Items whose leading key is an integer are distributed by its bytes, most
 * significant first, in place (each pass counts the bytes, then moves every
 * item straight to its byte's place); a part of fewer than RADIX_SMALL
 * items, and a part whose leading keys are all equal, is finished by the
 * comparison sort, which orders by the other keys (for an index, the heap
 * position). Nulls are put aside first, where the key's flag puts them.
 * With the leading key the only thing compared, equal keys need nothing
 * more.
 */
constexpr size_t RADIX_SMALL = 64;

template <typename U, typename KeyOf>
void distribute_by_key(TuplesortState *state, SortItem *a, size_t n, int shift, const KeyOf &keyOf, bool keyIsAll)
{
    if (n < RADIX_SMALL) {
        comparison_sort(state, a, n);
        return;
    }
    CHECK_FOR_INTERRUPTS();
    auto digit = [&](const SortItem &item) { return int((keyOf(item) >> shift) & 0xFF); };
    size_t count[256] = {};
    for (size_t i = 0; i < n; i++)
        count[digit(a[i])]++;
    size_t start[257];
    start[0] = 0;
    for (int b = 0; b < 256; b++)
        start[b + 1] = start[b] + count[b];
    if (count[digit(a[0])] != n) {
        size_t next[256];
        std::copy(start, start + 256, next);
        for (int b = 0; b < 256; b++) {
            while (next[b] < start[b + 1]) {
                SortItem v = a[next[b]];
                int d = digit(v);
                while (d != b) {
                    std::swap(v, a[next[d]++]);
                    d = digit(v);
                }
                a[next[b]++] = v;
            }
        }
    }
    for (int b = 0; b < 256; b++) {
        size_t m = count[b];
        if (m <= 1)
            continue;
        if (shift > 0)
            distribute_by_key<U>(state, a + start[b], m, shift - 8, keyOf, keyIsAll);
        else if (!keyIsAll)
            comparison_sort(state, a + start[b], m);
    }
}

/*
 * rawKey maps a leading key to an unsigned word in the same order, equal
 * exactly when the key's comparator says equal; a descending key takes its
 * complement.
 */
template <typename U, typename RawKey>
void radix_sort_items(TuplesortState *state, SortItem *items, size_t n, SortSupport ssup, bool keyIsAll,
                      RawKey rawKey)
{
    U flip = ssup->reverse ? U(~U(0)) : U(0);
    /* Nulls to their end: a partition; their order comes from the other keys. */
    SortItem *nulls, *values;
    size_t nnull;
    if (ssup->nullsFirst) {
        SortItem *mid = std::partition(items, items + n, [](const SortItem &x) { return x.leadingKeyIsNull; });
        nulls = items;
        nnull = size_t(mid - items);
        values = mid;
    } else {
        SortItem *mid = std::partition(items, items + n, [](const SortItem &x) { return !x.leadingKeyIsNull; });
        values = items;
        nulls = mid;
        nnull = size_t(items + n - mid);
    }
    if (nnull > 1 && !keyIsAll)
        comparison_sort(state, nulls, nnull);
    auto keyOf = [flip, rawKey](const SortItem &x) { return U(rawKey(x.leadingKey) ^ flip); };
    distribute_by_key<U>(state, values, n - nnull, int(8 * sizeof(U)) - 8, keyOf, keyIsAll);
}

/* The float order as unsigned words: all NaNs last and equal, the two zeros equal. */
uint64 float_order_key(double d)
{
    if (std::isnan(d))
        return ~uint64(0);
    if (d == 0)
        d = 0; /* minus zero sorts as zero */
    uint64 bits;
    memcpy(&bits, &d, sizeof(bits));
    constexpr uint64 SIGN = uint64(1) << 63;
    return (bits & SIGN) != 0 ? ~bits : bits | SIGN;
}

/* Sorts by the bytes of an integer or float leading key when the sort has one; false otherwise. */
bool radix_sort_by_leading_key(TuplesortState *state, SortItem *items, size_t n)
{
    if (n < RADIX_MIN_ITEMS)
        return false;
    SortSupport ssup = state->singleKey != nullptr ? state->singleKey : state->leadKey;
    if (ssup == nullptr)
        return false;
    /* Only a one-key row or datum sort compares nothing but the leading key. */
    bool keyIsAll = state->singleKey != nullptr;
    if (ssup->comparator == btint4fastcmp)
        radix_sort_items<uint32>(state, items, n, ssup, keyIsAll,
                                 [](Datum d) { return uint32(DatumGetInt32(d)) ^ 0x80000000u; });
    else if (ssup->comparator == btint8fastcmp)
        radix_sort_items<uint64>(state, items, n, ssup, keyIsAll,
                                 [](Datum d) { return uint64(DatumGetInt64(d)) ^ (uint64(1) << 63); });
    else if (ssup->comparator == btint2fastcmp)
        radix_sort_items<uint32>(state, items, n, ssup, keyIsAll,
                                 [](Datum d) { return uint32(int32(DatumGetInt16(d))) ^ 0x80000000u; });
    else if (state->leadKeyFloat == FLOAT8OID)
        radix_sort_items<uint64>(state, items, n, ssup, keyIsAll,
                                 [](Datum d) { return float_order_key(DatumGetFloat8(d)); });
    else if (state->leadKeyFloat == FLOAT4OID)
        radix_sort_items<uint64>(state, items, n, ssup, keyIsAll,
                                 [](Datum d) { return float_order_key(double(DatumGetFloat4(d))); });
    else
        return false;
    return true;
}

/* Sorts n items in place by the sort's order. */
void sort_items(TuplesortState *state, SortItem *items, size_t n)
{
    if (n <= 1)
        return;
    if (radix_sort_integer_datums(state, items, n) || radix_sort_by_leading_key(state, items, n))
        return;
    comparison_sort(state, items, n);
}

void sort_in_memory(TuplesortState *state) { sort_items(state, state->memtuples, size_t(state->memtupleCount)); }

/* ---- the array heap, in sort order: the bounded sort and the merge ---- */

void tuplesort_heap_insert(TuplesortState *state, const SortItem *tuple, int tupleindex)
{
    SortItem item = *tuple;
    item.index = tupleindex;
    CHECK_FOR_INTERRUPTS();
    SortItem *memtuples = state->memtuples;
    Assert(state->memtupleCount < state->memtupleSlots);
    int j = state->memtupleCount++;
    while (j > 0) {
        int i = (j - 1) >> 1;
        if (compare_items(state, &item, &memtuples[i]) >= 0)
            break;
        memtuples[j] = memtuples[i];
        j = i;
    }
    memtuples[j] = item;
}

/* Puts tuple in the top's place and sifts it down: one pass where removing the top and inserting take two. */
void tuplesort_heap_replace_top(TuplesortState *state, const SortItem *tuple, int tupleindex)
{
    SortItem item = *tuple;
    item.index = tupleindex;
    CHECK_FOR_INTERRUPTS();
    SortItem *memtuples = state->memtuples;
    int n = state->memtupleCount;
    Assert(n > 0);
    with_item_comparator(state, [&](auto cmp) {
        int i = 0;
        for (;;) {
            int j = 2 * i + 1;
            if (j >= n)
                break;
            if (j + 1 < n && cmp(&memtuples[j], &memtuples[j + 1]) > 0)
                j++;
            if (cmp(&item, &memtuples[j]) <= 0)
                break;
            memtuples[i] = memtuples[j];
            i = j;
        }
        memtuples[i] = item;
    });
}

/* Removes the top; the caller has copied it. */
void tuplesort_heap_siftup(TuplesortState *state)
{
    if (--state->memtupleCount <= 0)
        return;
    SortItem last = state->memtuples[state->memtupleCount];
    tuplesort_heap_replace_top(state, &last, last.index);
}

/* ---- memory ---- */

bool grow_memtuples(TuplesortState *state)
{
    int64 arrayBytes = int64(state->memtupleSlots) * int64(sizeof(SortItem));
    if (state->memAvailable <= arrayBytes)
        return false;
    if (int64(state->memtupleSlots) * 2 >= int64(MaxAllocSize / sizeof(SortItem)))
        return false;
    free_mem(state, int64(GetMemoryChunkSpace(state->memtuples)));
    state->memtupleSlots *= 2;
    state->memtuples = static_cast<SortItem *>(
        repalloc(state->memtuples, size_t(state->memtupleSlots) * sizeof(SortItem)));
    use_mem(state, int64(GetMemoryChunkSpace(state->memtuples)));
    if (lack_mem(state))
        elog(ERROR, "unexpected out-of-memory situation during sort");
    return true;
}

/* ---- the external sort ---- */

void make_bounded_heap(TuplesortState *state);
void inittapes(TuplesortState *state);
void heap_leading_key(TuplesortState *state, SortItem *stup);
void cluster_leading_key(TuplesortState *state, SortItem *stup);
void index_leading_key(TuplesortState *state, SortItem *stup);
int64 detach_from_arena(TuplesortState *state, SortItem *stup);
void dumpbatch(TuplesortState *state, bool final);

/* True when the array holds a batch to write as a run: it is full, or the budget is spent by more than one new item. */
bool batch_is_full(const TuplesortState *state)
{
    int fresh = state->memtupleCount - (state->runTailHeld ? 1 : 0);
    return state->memtupleCount >= state->memtupleSlots || (lack_mem(state) && fresh > 1);
}

void puttuple_common(TuplesortState *state, SortItem *tuple)
{
    switch (state->status) {
    case SORT_INITIAL:
        if (state->memtupleCount >= state->memtupleSlots - 1)
            (void) grow_memtuples(state);
        state->memtuples[state->memtupleCount++] = *tuple;
        if (state->isBounded && (state->memtupleCount > state->bound * 2 ||
                                 (state->memtupleCount > state->bound && lack_mem(state)))) {
            if (trace_sort)
                elog(LOG, "switching to bounded heapsort at %d tuples: %s", state->memtupleCount,
                     qx_rusage_show(&state->usageStart));
            make_bounded_heap(state);
            return;
        }
        if (state->memtupleCount < state->memtupleSlots && !lack_mem(state))
            return;
        inittapes(state);
        dumpbatch(state, false);
        break;
    case SORT_BOUNDED:
        /* The heap runs in reversed order: its top is the worst item kept. */
        if (compare_items(state, tuple, &state->memtuples[0]) <= 0) {
            free_sort_tuple(state, tuple);
            CHECK_FOR_INTERRUPTS();
        } else {
            free_sort_tuple(state, &state->memtuples[0]);
            tuplesort_heap_siftup(state);
            tuplesort_heap_insert(state, tuple, 0);
        }
        break;
    case SORT_BUILDRUNS:
        /* Items gather in the array until it holds a batch, which goes out quicksorted. */
        Assert(state->memtupleCount < state->memtupleSlots);
        state->memtuples[state->memtupleCount++] = *tuple;
        if (batch_is_full(state))
            dumpbatch(state, false);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
}

void make_bounded_heap(TuplesortState *state)
{
    int tupcount = state->memtupleCount;
    state->reversedirection(state);
    state->memtupleCount = 0;
    for (int i = 0; i < tupcount; i++) {
        if (state->memtupleCount >= state->bound &&
            compare_items(state, &state->memtuples[i], &state->memtuples[0]) <= 0) {
            free_sort_tuple(state, &state->memtuples[i]);
            CHECK_FOR_INTERRUPTS();
        } else {
            SortItem stup = state->memtuples[i];
            tuplesort_heap_insert(state, &stup, 0);
            if (state->memtupleCount > state->bound) {
                free_sort_tuple(state, &state->memtuples[0]);
                tuplesort_heap_siftup(state);
            }
        }
    }
    Assert(state->memtupleCount == state->bound);
    state->status = SORT_BOUNDED;
}

void sort_bounded_heap(TuplesortState *state)
{
    int tupcount = state->memtupleCount;
    /* Taking the worst first and filling the array from its end leaves it in the requested order. */
    while (state->memtupleCount > 1) {
        SortItem stup = state->memtuples[0];
        tuplesort_heap_siftup(state);
        state->memtuples[state->memtupleCount] = stup;
    }
    state->memtupleCount = tupcount;
    state->reversedirection(state);
    state->status = SORT_SORTEDINMEM;
    state->boundWasUsed = true;
}

void *zeroed_array(size_t n, size_t size) { return palloc0(n * size); }

/*
 * The tape count. A tape's own memory is its one block buffer (its short
 * list of block numbers aside), so where a quarter of the budget, of what
 * the array leaves, pays for more buffers than the merge order gives, the
 * sort takes that many tapes: more runs then merge in one pass instead of
 * being copied from tape to tape over several levels. tapeSpace is what the
 * buffers are charged.
 */
int choose_tape_count(const TuplesortState *state, int64 *tapeSpace)
{
    int64 arrayChunk = int64(GetMemoryChunkSpace(state->memtuples));
    int maxTapes = tuplesort_merge_order(state->memAllowed) + 1;
    int64 room = std::min(state->memAllowed / 4, state->memAllowed - arrayChunk) - TAPE_SET_SPACE;
    int64 byBuffers = room > 0 ? room / TAPE_BUFFER_SPACE : 0;
    int tapes = int(std::min(byBuffers, int64(state->memtupleSlots / 2)));
    if (tapes > maxTapes) {
        *tapeSpace = int64(tapes) * TAPE_BUFFER_SPACE;
        return tapes;
    }
    maxTapes = std::min(maxTapes, state->memtupleSlots / 2);
    /* The merge order's tapes are charged a fixed estimate when it fits beside the array, else nothing. */
    *tapeSpace = int64(maxTapes) * TAPE_BUFFER_OVERHEAD;
    if (*tapeSpace + arrayChunk >= state->memAllowed)
        *tapeSpace = 0;
    return maxTapes;
}

void inittapes(TuplesortState *state)
{
    int64 tapeSpace;
    int maxTapes = choose_tape_count(state, &tapeSpace);
    state->tapeCount = maxTapes;
    state->lastTape = maxTapes - 1;
    if (trace_sort)
        elog(LOG, "switching to external sort with %d tapes: %s", maxTapes, qx_rusage_show(&state->usageStart));

    /* The tape buffers are not charged as they are allocated: an estimate stands in for them. */
    use_mem(state, tapeSpace);

    PrepareTempTablespaces();
    state->tapeSet = LogicalTapeSetCreate(maxTapes);
    size_t n = size_t(maxTapes);
    state->fibTarget = static_cast<int *>(zeroed_array(n, sizeof(int)));
    state->realRuns = static_cast<int *>(zeroed_array(n, sizeof(int)));
    state->dummyRuns = static_cast<int *>(zeroed_array(n, sizeof(int)));
    state->tapeNumber = static_cast<int *>(zeroed_array(n, sizeof(int)));

    state->runNumber = 0;
    state->runOpen = false;
    state->runTailHeld = false;
    for (int j = 0; j < maxTapes; j++) {
        state->fibTarget[j] = 1;
        state->realRuns[j] = 0;
        state->dummyRuns[j] = 1;
        state->tapeNumber[j] = j;
    }
    state->fibTarget[state->lastTape] = 0;
    state->dummyRuns[state->lastTape] = 0;
    state->level = 1;
    state->writeTape = 0;
    state->status = SORT_BUILDRUNS;
}

void selectnewtape(TuplesortState *state)
{
    if (state->dummyRuns[state->writeTape] < state->dummyRuns[state->writeTape + 1]) {
        state->writeTape++;
        return;
    }
    if (state->dummyRuns[state->writeTape] != 0) {
        state->writeTape = 0;
        return;
    }
    /* The next level of the perfect distribution. */
    state->level++;
    int a = state->fibTarget[0];
    for (int j = 0; j < state->lastTape; j++) {
        state->dummyRuns[j] = a + state->fibTarget[j + 1] - state->fibTarget[j];
        state->fibTarget[j] = a + state->fibTarget[j + 1];
    }
    state->writeTape = 0;
}

void markrunend(TuplesortState *state, int tapenum)
{
    uint32 len = RUN_END;
    LogicalTapeWrite(state->tapeSet, tapenum, &len, sizeof(len));
}

/* Opens the next run, on the tape the distribution gives it. */
void start_run(TuplesortState *state)
{
    if (state->runNumber > 0)
        selectnewtape(state);
    state->runOpen = true;
}

void end_run(TuplesortState *state, bool final)
{
    markrunend(state, state->tapeNumber[state->writeTape]);
    state->runNumber++;
    state->realRuns[state->writeTape]++;
    state->dummyRuns[state->writeTape]--;
    state->runOpen = false;
    if (trace_sort)
        elog(LOG, "finished writing%s run %d to tape %d: %s", final ? " final" : "", state->runNumber,
             state->writeTape, qx_rusage_show(&state->usageStart));
}

/*
 * Writes the array's batch, quicksorted, to the open run or a new one. The
 * held tail of the open run goes first; the run goes on when the batch sorts
 * after it. Unless final, the batch's last item is held back in turn.
 */
void dumpbatch(TuplesortState *state, bool final)
{
    int held = state->runTailHeld ? 1 : 0;
    int n = state->memtupleCount - held;
    SortItem *memtuples = state->memtuples;
    if (n > 0)
        sort_items(state, memtuples + held, size_t(n));
    /*
     * The last batch of a sort read once, when it starts a run of its own
     * (so that the output is merged anyway), stays in memory as one more
     * input of the final merge instead of going out to tape and back; it
     * moves to the array's end, clear of the merge heap at its start.
     */
    bool keep = final && !state->randomAccess && n > 0 && held &&
                state->memtupleSlots - n >= state->tapeCount + 1;
    if (held) {
        bool continues = n > 0 && compare_items(state, &memtuples[0], &memtuples[1]) <= 0;
        keep = keep && !continues;
        state->writetup(state, state->tapeNumber[state->writeTape], &memtuples[0]);
        state->runTailHeld = false;
        if (!continues)
            end_run(state, final && (n == 0 || keep));
    }
    if (keep) {
        memmove(memtuples + (state->memtupleSlots - n), memtuples + held, size_t(n) * sizeof(SortItem));
        state->memBatchNext = state->memtupleSlots - n;
        state->memBatchEnd = state->memtupleSlots;
        state->memtupleCount = 0;
        return;
    }
    if (n > 0) {
        if (!state->runOpen)
            start_run(state);
        int tape = state->tapeNumber[state->writeTape];
        int last = final ? state->memtupleCount : state->memtupleCount - 1;
        for (int i = held; i < last; i++) {
            CHECK_FOR_INTERRUPTS();
            state->writetup(state, tape, &memtuples[i]);
        }
        if (final)
            end_run(state, true);
        else {
            memtuples[0] = memtuples[last];
            state->runTailHeld = true;
        }
    }
    state->memtupleCount = state->runTailHeld ? 1 : 0;
    /* The batch is out: the held tail moves out of the arena, which starts empty again (or goes, after the last). */
    if (state->runTailHeld && memtuples[0].inArena)
        state->arena.charged -= detach_from_arena(state, &memtuples[0]);
    arena_rewind(state, final);
}

/*
 * Moves an item out of the arena into an allocation of its own; returns
 * its charge, which the new allocation keeps.
 */
int64 detach_from_arena(TuplesortState *state, SortItem *stup)
{
    Size size;
    switch (state->kind) {
    case SortKind::HEAP:
        size = static_cast<MinimalTuple>(stup->tuple)->t_len;
        break;
    case SortKind::CLUSTER:
        size = HEAPTUPLESIZE + static_cast<HeapTuple>(stup->tuple)->t_len;
        break;
    case SortKind::INDEX_BTREE:
    case SortKind::INDEX_HASH:
        size = IndexTupleSize(static_cast<IndexTuple>(stup->tuple));
        break;
    case SortKind::DATUM:
    default:
        size = datumGetSize(stup->leadingKey, false, state->datumLength);
        break;
    }
    char *copy = static_cast<char *>(palloc(size));
    memcpy(copy, stup->tuple, size);
    int64 charge = chunk_space_for(state, size);
    Assert(charge == int64(GetMemoryChunkSpace(copy)));
    stup->tuple = copy;
    stup->inArena = false;
    /* A by-reference leading key points into the tuple: extract it again from the copy. */
    switch (state->kind) {
    case SortKind::HEAP:
        heap_leading_key(state, stup);
        break;
    case SortKind::CLUSTER:
        reinterpret_cast<HeapTuple>(copy)->t_data = reinterpret_cast<HeapTupleHeader>(copy + HEAPTUPLESIZE);
        cluster_leading_key(state, stup);
        break;
    case SortKind::INDEX_BTREE:
    case SortKind::INDEX_HASH:
        index_leading_key(state, stup);
        break;
    case SortKind::DATUM:
    default:
        stup->leadingKey = PointerGetDatum(copy);
        break;
    }
    return charge;
}

unsigned int getlen(TuplesortState *state, int tapenum, bool eofOK)
{
    uint32 len;
    if (LogicalTapeRead(state->tapeSet, tapenum, &len, sizeof(len)) != sizeof(len))
        elog(ERROR, "unexpected end of tape");
    if (len == 0 && !eofOK)
        elog(ERROR, "unexpected end of data");
    return len;
}

/* Reads exactly len bytes of a record. */
void read_exact(TuplesortState *state, int tapenum, void *ptr, size_t len, const char *routine = __builtin_FUNCTION())
{
    if (LogicalTapeRead(state->tapeSet, tapenum, ptr, len) != len)
        elog_as(routine, ERROR, "unexpected end of data");
}

/* Writes one record: length word, body, and the trailing length word that backward reads need. */
void write_record(TuplesortState *state, int tapenum, const void *body, uint32 bodyLen)
{
    uint32 len = bodyLen + uint32(sizeof(uint32));
    /* A small record goes to the tape in one piece. */
    constexpr uint32 SMALL_RECORD = 64;
    if (bodyLen <= SMALL_RECORD) {
        char record[SMALL_RECORD + 2 * sizeof(uint32)];
        memcpy(record, &len, sizeof(len));
        if (bodyLen > 0)
            memcpy(record + sizeof(len), body, bodyLen);
        size_t total = sizeof(len) + bodyLen;
        if (state->randomAccess) {
            memcpy(record + total, &len, sizeof(len));
            total += sizeof(len);
        }
        LogicalTapeWrite(state->tapeSet, tapenum, record, total);
        return;
    }
    LogicalTapeWrite(state->tapeSet, tapenum, &len, sizeof(len));
    LogicalTapeWrite(state->tapeSet, tapenum, body, bodyLen);
    if (state->randomAccess)
        LogicalTapeWrite(state->tapeSet, tapenum, &len, sizeof(len));
}

/* Reads the trailing length word a record of a random-access sort carries. */
void read_trailer(TuplesortState *state, int tapenum, const char *routine = __builtin_FUNCTION())
{
    if (state->randomAccess) {
        uint32 len;
        read_exact(state, tapenum, &len, sizeof(len), routine);
    }
}

/*
 * Reads the next item of a merge's input tape; false at the end of its run.
 * Each input keeps just its one item in the heap: the tape's block buffer
 * is the read-ahead, so items are read straight into the heap with no list
 * of items read early to keep in order.
 */
bool read_merge_input(TuplesortState *state, int srcTape, SortItem *stup)
{
    unsigned int tuplen = getlen(state, srcTape, true);
    if (tuplen == 0)
        return false;
    state->readtup(state, stup, srcTape, tuplen);
    return true;
}

/* The source number of the batch kept in memory for the final merge. */
constexpr int MEMORY_BATCH = -1;

/* The top came from srcTape and has been taken: its tape's next item replaces it, or it leaves the heap. */
void advance_merge_top(TuplesortState *state, int srcTape)
{
    SortItem stup;
    if (srcTape == MEMORY_BATCH) {
        if (state->memBatchNext < state->memBatchEnd)
            tuplesort_heap_replace_top(state, &state->memtuples[state->memBatchNext++], MEMORY_BATCH);
        else
            tuplesort_heap_siftup(state);
    } else if (read_merge_input(state, srcTape, &stup))
        tuplesort_heap_replace_top(state, &stup, srcTape);
    else
        tuplesort_heap_siftup(state);
}

/* Starts a merge of one run of each tape with runs; the final merge takes the batch kept in memory too. */
void beginmerge(TuplesortState *state, bool final)
{
    Assert(state->memtupleCount == 0);
    int activeTapes = 0;
    for (int j = 0; j < state->lastTape; j++) {
        if (state->dummyRuns[j] > 0)
            state->dummyRuns[j]--;
        else {
            Assert(state->realRuns[j] > 0);
            state->realRuns[j]--;
            int srcTape = state->tapeNumber[j];
            activeTapes++;
            SortItem stup;
            if (read_merge_input(state, srcTape, &stup))
                tuplesort_heap_insert(state, &stup, srcTape);
        }
    }
    if (final && state->memBatchNext < state->memBatchEnd) {
        tuplesort_heap_insert(state, &state->memtuples[state->memBatchNext++], MEMORY_BATCH);
        activeTapes++;
    }
    Assert(activeTapes > 0);
    state->activeTapeCount = activeTapes;
}

void mergeonerun(TuplesortState *state)
{
    int destTape = state->tapeNumber[state->lastTape];
    beginmerge(state, false);
    while (state->memtupleCount > 0) {
        int srcTape = state->memtuples[0].index;
        state->writetup(state, destTape, &state->memtuples[0]);
        advance_merge_top(state, srcTape);
    }
    markrunend(state, destTape);
    state->realRuns[state->lastTape]++;
    if (trace_sort)
        elog(LOG, "finished %d-way merge step: %s", state->activeTapeCount, qx_rusage_show(&state->usageStart));
}

void mergeruns(TuplesortState *state)
{
    Assert(state->status == SORT_BUILDRUNS && state->memtupleCount == 0);
    if (state->runNumber == 1 && state->memBatchNext == state->memBatchEnd) {
        /* One run: it is the output already. */
        state->resultTape = state->tapeNumber[state->writeTape];
        LogicalTapeFreeze(state->tapeSet, state->resultTape);
        state->status = SORT_SORTEDONTAPE;
        return;
    }
    for (int t = 0; t < state->lastTape; t++)
        LogicalTapeRewind(state->tapeSet, t, false);
    for (;;) {
        if (!state->randomAccess) {
            bool allOneRun = true;
            for (int j = 0; j < state->lastTape; j++)
                if (state->realRuns[j] + state->dummyRuns[j] != 1) {
                    allOneRun = false;
                    break;
                }
            if (allOneRun) {
                /* The last merge runs as the caller fetches: no tape will be written again. */
                LogicalTapeSetForgetFreeSpace(state->tapeSet);
                beginmerge(state, true);
                state->status = SORT_FINALMERGE;
                return;
            }
        }
        while (state->realRuns[state->lastTape - 1] != 0 || state->dummyRuns[state->lastTape - 1] != 0) {
            bool allDummy = true;
            for (int j = 0; j < state->lastTape; j++)
                if (state->dummyRuns[j] == 0) {
                    allDummy = false;
                    break;
                }
            if (allDummy) {
                state->dummyRuns[state->lastTape]++;
                for (int j = 0; j < state->lastTape; j++)
                    state->dummyRuns[j]--;
            } else
                mergeonerun(state);
        }
        if (--state->level == 0)
            break;
        LogicalTapeRewind(state->tapeSet, state->tapeNumber[state->lastTape], false);
        LogicalTapeRewind(state->tapeSet, state->tapeNumber[state->lastTape - 1], true);
        state->realRuns[state->lastTape - 1] = 0;
        int svTape = state->tapeNumber[state->lastTape];
        int svDummy = state->dummyRuns[state->lastTape];
        int svRuns = state->realRuns[state->lastTape];
        for (int j = state->lastTape; j > 0; j--) {
            state->tapeNumber[j] = state->tapeNumber[j - 1];
            state->dummyRuns[j] = state->dummyRuns[j - 1];
            state->realRuns[j] = state->realRuns[j - 1];
        }
        state->tapeNumber[0] = svTape;
        state->dummyRuns[0] = svDummy;
        state->realRuns[0] = svRuns;
    }
    state->resultTape = state->tapeNumber[state->lastTape];
    LogicalTapeFreeze(state->tapeSet, state->resultTape);
    state->status = SORT_SORTEDONTAPE;
}

/* ---- fetching ---- */

/* The next item; false at the end (or the start). *should_free: the caller owns stup->tuple. */
bool tuplesort_gettuple_common(TuplesortState *state, bool forward, SortItem *stup, bool *should_free)
{
    switch (state->status) {
    case SORT_SORTEDINMEM:
        *should_free = false;
        if (forward) {
            if (state->readIndex < state->memtupleCount) {
                *stup = state->memtuples[state->readIndex++];
                return true;
            }
            state->atEnd = true;
            if (state->isBounded && state->readIndex >= state->bound)
                elog(ERROR, "retrieved too many tuples in a bounded sort");
            return false;
        }
        if (state->readIndex <= 0)
            return false;
        if (state->atEnd)
            state->atEnd = false;
        else {
            state->readIndex--;
            if (state->readIndex <= 0)
                return false;
        }
        *stup = state->memtuples[state->readIndex - 1];
        return true;

    case SORT_SORTEDONTAPE: {
        *should_free = true;
        int tape = state->resultTape;
        if (forward) {
            if (state->atEnd)
                return false;
            unsigned int tuplen = getlen(state, tape, true);
            if (tuplen != 0) {
                state->readtup(state, stup, tape, tuplen);
                return true;
            }
            state->atEnd = true;
            return false;
        }
        /* Backward: each record ends with its length word. */
        if (state->atEnd) {
            /* Over the end-of-run marker and the last record's trailing word. */
            if (!LogicalTapeBackspace(state->tapeSet, tape, 2 * sizeof(uint32)))
                return false;
            state->atEnd = false;
        } else {
            if (!LogicalTapeBackspace(state->tapeSet, tape, sizeof(uint32)))
                return false;
            unsigned int tuplen = getlen(state, tape, false);
            /* Over that record whole and the previous record's trailing word. */
            if (!LogicalTapeBackspace(state->tapeSet, tape, tuplen + 2 * sizeof(uint32))) {
                /* The record returned last was the first: leave it to come next going forward. */
                if (!LogicalTapeBackspace(state->tapeSet, tape, tuplen + sizeof(uint32)))
                    elog(ERROR, "bogus tuple length in backward scan");
                return false;
            }
        }
        unsigned int tuplen = getlen(state, tape, false);
        if (!LogicalTapeBackspace(state->tapeSet, tape, tuplen))
            elog(ERROR, "bogus tuple length in backward scan");
        state->readtup(state, stup, tape, tuplen);
        return true;
    }

    case SORT_FINALMERGE: {
        *should_free = true;
        if (state->memtupleCount <= 0)
            return false;
        int srcTape = state->memtuples[0].index;
        *stup = state->memtuples[0];
        if (stup->inArena) {
            /* The caller gets a copy it may free; the arena keeps the item until the end. */
            (void) detach_from_arena(state, stup);
        } else if (stup->tuple != nullptr) {
            /* The caller owns it now. */
            free_mem(state, int64(GetMemoryChunkSpace(stup->tuple)));
        }
        advance_merge_top(state, srcTape);
        return true;
    }

    default:
        elog(ERROR, "invalid tuplesort state");
        return false;
    }
}

/* ---- the variants ---- */

HeapTupleData minimal_as_heap(MinimalTuple tuple)
{
    HeapTupleData htup;
    htup.t_len = tuple->t_len + MINIMAL_TUPLE_OFFSET;
    ItemPointerSetInvalid(&htup.t_self);
    htup.t_tableOid = InvalidOid;
    htup.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) - MINIMAL_TUPLE_OFFSET);
    return htup;
}

/* The length of a minimal tuple's prefix that reading back rebuilds. */
constexpr uint32 MINIMAL_TUPLE_DATA_OFFSET = offsetof(MinimalTupleData, t_infomask2);

void heap_leading_key(TuplesortState *state, SortItem *stup)
{
    HeapTupleData htup = minimal_as_heap(static_cast<MinimalTuple>(stup->tuple));
    stup->leadingKey = heap_getattr(&htup, state->sortKeys[0].columnNumber, state->tupleDesc, &stup->leadingKeyIsNull);
}

int comparetup_heap(const SortItem *a, const SortItem *b, TuplesortState *state)
{
    SortSupport sortKey = state->sortKeys;
    int compare = ApplySortComparator(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull, sortKey);
    if (compare != 0)
        return compare;
    HeapTupleData ltup = minimal_as_heap(static_cast<MinimalTuple>(a->tuple));
    HeapTupleData rtup = minimal_as_heap(static_cast<MinimalTuple>(b->tuple));
    for (int nkey = 1; nkey < state->nkeys; nkey++) {
        sortKey++;
        bool isnull1, isnull2;
        Datum d1 = heap_getattr(&ltup, sortKey->columnNumber, state->tupleDesc, &isnull1);
        Datum d2 = heap_getattr(&rtup, sortKey->columnNumber, state->tupleDesc, &isnull2);
        compare = ApplySortComparator(d1, isnull1, d2, isnull2, sortKey);
        if (compare != 0)
            return compare;
    }
    return 0;
}

void copytup_heap(TuplesortState *state, SortItem *stup, void *tup)
{
    /* As ExecCopySlotMinimalTuple copies, but a stored tuple into the arena. */
    TupleTableSlot *slot = static_cast<TupleTableSlot *>(tup);
    Assert(!slot->tts_isempty);
    MinimalTuple tuple;
    if (slot->tts_mintuple != nullptr) {
        uint32 len = slot->tts_mintuple->t_len;
        tuple = static_cast<MinimalTuple>(alloc_item(state, stup, len));
        memcpy(tuple, slot->tts_mintuple, len);
    } else if (slot->tts_tuple != nullptr) {
        HeapTuple htup = slot->tts_tuple;
        Assert(htup->t_len > MINIMAL_TUPLE_OFFSET);
        uint32 len = htup->t_len - MINIMAL_TUPLE_OFFSET;
        tuple = static_cast<MinimalTuple>(alloc_item(state, stup, len));
        memcpy(tuple, reinterpret_cast<char *>(htup->t_data) + MINIMAL_TUPLE_OFFSET, len);
        tuple->t_len = len;
        memset(tuple->mt_padding, 0, sizeof(tuple->mt_padding));
    } else {
        /* A virtual row is formed by the tuple code, in its own allocation. */
        tuple = ExecCopySlotMinimalTuple(slot);
        stup->inArena = false;
        use_mem(state, int64(GetMemoryChunkSpace(tuple)));
    }
    stup->tuple = tuple;
    heap_leading_key(state, stup);
}

void writetup_heap(TuplesortState *state, int tapenum, SortItem *stup)
{
    MinimalTuple tuple = static_cast<MinimalTuple>(stup->tuple);
    write_record(state, tapenum, reinterpret_cast<char *>(tuple) + MINIMAL_TUPLE_DATA_OFFSET,
                 tuple->t_len - MINIMAL_TUPLE_DATA_OFFSET);
    free_sort_tuple(state, stup);
}

void readtup_heap(TuplesortState *state, SortItem *stup, int tapenum, unsigned int len)
{
    unsigned int tupbodylen = len - sizeof(uint32);
    unsigned int tuplen = tupbodylen + MINIMAL_TUPLE_DATA_OFFSET;
    MinimalTuple tuple = static_cast<MinimalTuple>(palloc(tuplen));
    use_mem(state, int64(GetMemoryChunkSpace(tuple)));
    stup->inArena = false;
    tuple->t_len = tuplen;
    memset(tuple->mt_padding, 0, sizeof(tuple->mt_padding));
    read_exact(state, tapenum, reinterpret_cast<char *>(tuple) + MINIMAL_TUPLE_DATA_OFFSET, tupbodylen);
    read_trailer(state, tapenum);
    stup->tuple = tuple;
    heap_leading_key(state, stup);
}

/* Flips every key's order, nulls included, for the bounded heap. */
void reverse_sort_keys(SortSupport keys, int nkeys)
{
    for (int i = 0; i < nkeys; i++) {
        keys[i].reverse = !keys[i].reverse;
        keys[i].nullsFirst = !keys[i].nullsFirst;
    }
}

void reversedirection_heap(TuplesortState *state) { reverse_sort_keys(state->sortKeys, state->nkeys); }

void reversedirection_index_btree(TuplesortState *state) { reverse_sort_keys(state->sortKeys, state->nkeys); }

/* Cluster: heap tuples by an index's columns or expressions. */
int comparetup_cluster(const SortItem *a, const SortItem *b, TuplesortState *state)
{
    SortSupport sortKeys = state->sortKeys;
    HeapTuple ltup = static_cast<HeapTuple>(a->tuple);
    HeapTuple rtup = static_cast<HeapTuple>(b->tuple);
    TupleDesc tupDesc = state->tupleDesc;
    const int16 *leading = state->indexInfo->ii_KeyAttrNumbers;
    int nkey = 0;
    if (leading[0] != 0) {
        int compare =
            ApplySortComparator(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull, sortKeys);
        if (compare != 0 || state->nkeys == 1)
            return compare;
        nkey = 1;
    }
    if (state->indexInfo->ii_Expressions == NIL) {
        for (; nkey < state->nkeys; nkey++) {
            int attno = leading[nkey];
            bool isnull1, isnull2;
            Datum d1 = heap_getattr(ltup, attno, tupDesc, &isnull1);
            Datum d2 = heap_getattr(rtup, attno, tupDesc, &isnull2);
            int compare = ApplySortComparator(d1, isnull1, d2, isnull2, &sortKeys[nkey]);
            if (compare != 0)
                return compare;
        }
        return 0;
    }
    /* An expression index: compute the index columns of both tuples. */
    Datum l_index_values[INDEX_MAX_KEYS], r_index_values[INDEX_MAX_KEYS];
    bool l_index_isnull[INDEX_MAX_KEYS], r_index_isnull[INDEX_MAX_KEYS];
    ExprContext *ecxt = GetPerTupleExprContext(state->executorState);
    ResetExprContext(ecxt);
    TupleTableSlot *ecxt_scantuple = ecxt->scanTuple;
    ExecStoreTuple(ltup, ecxt_scantuple, InvalidBuffer, false);
    FormIndexDatum(state->indexInfo, ecxt_scantuple, state->executorState, l_index_values, l_index_isnull);
    ExecStoreTuple(rtup, ecxt_scantuple, InvalidBuffer, false);
    FormIndexDatum(state->indexInfo, ecxt_scantuple, state->executorState, r_index_values, r_index_isnull);
    for (; nkey < state->nkeys; nkey++) {
        int compare = ApplySortComparator(l_index_values[nkey], l_index_isnull[nkey], r_index_values[nkey],
                                          r_index_isnull[nkey], &sortKeys[nkey]);
        if (compare != 0)
            return compare;
    }
    return 0;
}

void cluster_leading_key(TuplesortState *state, SortItem *stup)
{
    int attno = state->indexInfo->ii_KeyAttrNumbers[0];
    if (attno != 0)
        stup->leadingKey = heap_getattr(static_cast<HeapTuple>(stup->tuple), attno, state->tupleDesc,
                                        &stup->leadingKeyIsNull);
}

/* heap_copytuple into space from alloc_item. */
HeapTuple copy_heap_tuple(TuplesortState *state, SortItem *stup, HeapTuple source)
{
    HeapTuple tuple = static_cast<HeapTuple>(alloc_item(state, stup, HEAPTUPLESIZE + source->t_len));
    tuple->t_len = source->t_len;
    tuple->t_self = source->t_self;
    tuple->t_tableOid = source->t_tableOid;
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
    memcpy(tuple->t_data, source->t_data, source->t_len);
    return tuple;
}

void copytup_cluster(TuplesortState *state, SortItem *stup, void *tup)
{
    stup->tuple = copy_heap_tuple(state, stup, static_cast<HeapTuple>(tup));
    cluster_leading_key(state, stup);
}

void writetup_cluster(TuplesortState *state, int tapenum, SortItem *stup)
{
    HeapTuple tuple = static_cast<HeapTuple>(stup->tuple);
    uint32 len = tuple->t_len + uint32(sizeof(ItemPointerData)) + uint32(sizeof(uint32));
    LogicalTapeWrite(state->tapeSet, tapenum, &len, sizeof(len));
    LogicalTapeWrite(state->tapeSet, tapenum, &tuple->t_self, sizeof(ItemPointerData));
    LogicalTapeWrite(state->tapeSet, tapenum, tuple->t_data, tuple->t_len);
    if (state->randomAccess)
        LogicalTapeWrite(state->tapeSet, tapenum, &len, sizeof(len));
    free_sort_tuple(state, stup);
}

void readtup_cluster(TuplesortState *state, SortItem *stup, int tapenum, unsigned int tuplen)
{
    unsigned int t_len = tuplen - uint32(sizeof(ItemPointerData)) - uint32(sizeof(uint32));
    HeapTuple tuple = static_cast<HeapTuple>(palloc(HEAPTUPLESIZE + t_len));
    use_mem(state, int64(GetMemoryChunkSpace(tuple)));
    stup->inArena = false;
    tuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
    tuple->t_len = t_len;
    read_exact(state, tapenum, &tuple->t_self, sizeof(ItemPointerData));
    tuple->t_tableOid = InvalidOid;
    read_exact(state, tapenum, tuple->t_data, t_len);
    read_trailer(state, tapenum);
    stup->tuple = tuple;
    cluster_leading_key(state, stup);
}

/* Index entries with equal keys come in heap order, so that the result does not depend on the sort. */
int compare_heap_positions(IndexTuple a, IndexTuple b)
{
    BlockNumber ba = ItemPointerGetBlockNumber(&a->t_tid), bb = ItemPointerGetBlockNumber(&b->t_tid);
    if (ba != bb)
        return ba < bb ? -1 : 1;
    OffsetNumber oa = ItemPointerGetOffsetNumber(&a->t_tid), ob = ItemPointerGetOffsetNumber(&b->t_tid);
    if (oa != ob)
        return oa < ob ? -1 : 1;
    return 0;
}

int comparetup_index_btree(const SortItem *a, const SortItem *b, TuplesortState *state)
{
    SortSupport sortKey = state->sortKeys;
    int compare = ApplySortComparator(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull, sortKey);
    if (compare != 0)
        return compare;
    bool equal_hasnull = a->leadingKeyIsNull;
    IndexTuple tuple1 = static_cast<IndexTuple>(a->tuple);
    IndexTuple tuple2 = static_cast<IndexTuple>(b->tuple);
    TupleDesc tupDes = RelationGetDescr(state->indexRelation);
    for (int nkey = 2; nkey <= state->nkeys; nkey++) {
        bool isnull1, isnull2;
        Datum d1 = index_getattr(tuple1, nkey, tupDes, &isnull1);
        Datum d2 = index_getattr(tuple2, nkey, tupDes, &isnull2);
        compare = ApplySortComparator(d1, isnull1, d2, isnull2, &sortKey[nkey - 1]);
        if (compare != 0)
            return compare;
        if (isnull1)
            equal_hasnull = true;
    }
    if (state->uniqueCheck && !equal_hasnull) {
        Datum values[INDEX_MAX_KEYS];
        bool isnull[INDEX_MAX_KEYS];
        index_deform_tuple(tuple1, tupDes, values, isnull);
        ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION),
                        errmsg("could not create unique index \"%s\"", RelationGetRelationName(state->indexRelation)),
                        errdetail("Key %s is duplicated.",
                                  BuildIndexValueDescription(state->indexRelation, values, isnull))));
    }
    return compare_heap_positions(tuple1, tuple2);
}

int comparetup_index_hash(const SortItem *a, const SortItem *b, TuplesortState *state)
{
    uint32 hash1 = DatumGetUInt32(a->leadingKey) & state->hash_mask;
    uint32 hash2 = DatumGetUInt32(b->leadingKey) & state->hash_mask;
    if (hash1 != hash2)
        return hash1 < hash2 ? -1 : 1;
    return compare_heap_positions(static_cast<IndexTuple>(a->tuple), static_cast<IndexTuple>(b->tuple));
}

void index_leading_key(TuplesortState *state, SortItem *stup)
{
    stup->leadingKey = index_getattr(static_cast<IndexTuple>(stup->tuple), 1, RelationGetDescr(state->indexRelation),
                                     &stup->leadingKeyIsNull);
}

void copytup_index(TuplesortState *state, SortItem *stup, void *tup)
{
    IndexTuple tuple = static_cast<IndexTuple>(tup);
    Size tuplen = IndexTupleSize(tuple);
    IndexTuple newtuple = static_cast<IndexTuple>(alloc_item(state, stup, tuplen));
    memcpy(newtuple, tuple, tuplen);
    stup->tuple = newtuple;
    index_leading_key(state, stup);
}

void writetup_index(TuplesortState *state, int tapenum, SortItem *stup)
{
    IndexTuple tuple = static_cast<IndexTuple>(stup->tuple);
    write_record(state, tapenum, tuple, uint32(IndexTupleSize(tuple)));
    free_sort_tuple(state, stup);
}

void readtup_index(TuplesortState *state, SortItem *stup, int tapenum, unsigned int len)
{
    unsigned int tuplen = len - uint32(sizeof(uint32));
    IndexTuple tuple = static_cast<IndexTuple>(palloc(tuplen));
    use_mem(state, int64(GetMemoryChunkSpace(tuple)));
    stup->inArena = false;
    read_exact(state, tapenum, tuple, tuplen);
    read_trailer(state, tapenum);
    stup->tuple = tuple;
    index_leading_key(state, stup);
}

void reversedirection_index_hash(TuplesortState *)
{
    /* A hash sort is never bounded. */
    elog(ERROR, "reversedirection_index_hash is not implemented");
}

int comparetup_datum(const SortItem *a, const SortItem *b, TuplesortState *state)
{
    return ApplySortComparator(a->leadingKey, a->leadingKeyIsNull, b->leadingKey, b->leadingKeyIsNull,
                               state->singleKey);
}

void copytup_datum(TuplesortState *, SortItem *, void *)
{
    /* Datums enter through tuplesort_putdatum. */
    elog(ERROR, "copytup_datum() should not be called");
}

void writetup_datum(TuplesortState *state, int tapenum, SortItem *stup)
{
    if (stup->leadingKeyIsNull)
        write_record(state, tapenum, nullptr, 0);
    else if (state->datumByValue)
        write_record(state, tapenum, &stup->leadingKey, sizeof(Datum));
    else
        write_record(state, tapenum, DatumGetPointer(stup->leadingKey),
                     uint32(datumGetSize(stup->leadingKey, false, state->datumLength)));
    free_sort_tuple(state, stup);
}

void readtup_datum(TuplesortState *state, SortItem *stup, int tapenum, unsigned int len)
{
    unsigned int tuplen = len - uint32(sizeof(uint32));
    stup->inArena = false;
    if (tuplen == 0) {
        stup->leadingKey = (Datum) 0;
        stup->leadingKeyIsNull = true;
        stup->tuple = nullptr;
    } else if (state->datumByValue) {
        Assert(tuplen == sizeof(Datum));
        read_exact(state, tapenum, &stup->leadingKey, sizeof(Datum));
        stup->leadingKeyIsNull = false;
        stup->tuple = nullptr;
    } else {
        void *raddr = palloc(tuplen);
        read_exact(state, tapenum, raddr, tuplen);
        use_mem(state, int64(GetMemoryChunkSpace(raddr)));
        stup->leadingKey = PointerGetDatum(raddr);
        stup->leadingKeyIsNull = false;
        stup->tuple = raddr;
    }
    read_trailer(state, tapenum);
}

void reversedirection_datum(TuplesortState *state) { reverse_sort_keys(state->singleKey, 1); }

/* ---- set-up ---- */

TuplesortState *tuplesort_begin_common(int workMem, bool randomAccess)
{
    MemoryContext sortcontext = AllocSetContextCreate(CurrentMemoryContext, "TupleSort", 0, 8192, 8388608);
    MemoryContext oldcontext = MemoryContextSwitchTo(sortcontext);
    TuplesortState *state = static_cast<TuplesortState *>(palloc0(sizeof(TuplesortState)));
    if (trace_sort)
        qx_rusage_init(&state->usageStart);
    state->status = SORT_INITIAL;
    state->randomAccess = randomAccess;
    state->memAllowed = state->memAvailable = int64(workMem) * 1024;
    state->sortContext = sortcontext;
    AllocSetInfo info;
    AllocSetGetInfo(sortcontext, &info);
    state->allocChunkLimit = info.allocChunkLimit;
    state->arenaMaxBlock = Size(std::clamp<int64>(state->memAllowed / 16, int64(ARENA_FIRST_BLOCK), int64(ARENA_MAX_BLOCK)));
    state->memtupleSlots = INITIAL_MEMTUPSIZE;
    state->memtuples = static_cast<SortItem *>(palloc(size_t(INITIAL_MEMTUPSIZE) * sizeof(SortItem)));
    use_mem(state, int64(GetMemoryChunkSpace(state->memtuples)));
    if (lack_mem(state))
        elog(ERROR, "insufficient memory allowed for sort");
    state->runNumber = 0;
    state->resultTape = -1;
    MemoryContextSwitchTo(oldcontext);
    return state;
}

void set_operations(TuplesortState *state, int (*comparetup)(const SortItem *, const SortItem *, TuplesortState *),
                    void (*copytup)(TuplesortState *, SortItem *, void *),
                    void (*writetup)(TuplesortState *, int, SortItem *),
                    void (*readtup)(TuplesortState *, SortItem *, int, unsigned int),
                    void (*reversedirection)(TuplesortState *))
{
    state->comparetup = comparetup;
    state->copytup = copytup;
    state->writetup = writetup;
    state->readtup = readtup;
    state->reversedirection = reversedirection;
}

/* One sort key prepared from its ordering operator, its memory in the sort. */
void prepare_key(TuplesortState *state, SortSupport key, Oid sortOperator, Oid collation, bool nullsFirst)
{
    key->supportContext = state->sortContext;
    key->collation = collation;
    key->nullsFirst = nullsFirst;
    PrepareSortSupportFromOrderingOp(sortOperator, key);
}

/*
 * The index's columns as sort keys, in its order: its operator family's sort
 * support where the family has one, else a prepared call of the column's
 * comparison function.
 */
void prepare_index_keys(TuplesortState *state, Relation indexRel)
{
    state->sortKeys = static_cast<SortSupport>(palloc0(size_t(state->nkeys) * sizeof(SortSupportData)));
    for (int i = 0; i < state->nkeys; i++) {
        SortSupport key = &state->sortKeys[i];
        key->supportContext = state->sortContext;
        key->collation = indexRel->rd_indcollation[i];
        key->reverse = (indexRel->rd_indoption[i] & INDOPTION_DESC) != 0;
        key->nullsFirst = (indexRel->rd_indoption[i] & INDOPTION_NULLS_FIRST) != 0;
        RegProcedure support = index_getprocid(indexRel, i + 1, BTSORTSUPPORT_PROC);
        if (OidIsValid(support))
            OidFunctionCall1Coll(support, InvalidOid, PointerGetDatum(key));
        else
            PrepareSortSupportComparisonShim(index_getprocinfo(indexRel, i + 1, BTORDER_PROC)->function_oid, key);
    }
}

/* The float types' own orderings: the less-than and greater-than operators of float4 and float8. */
constexpr Oid FLOAT4LT_OP = 6513, FLOAT4GT_OP = 6515, FLOAT8LT_OP = 6523, FLOAT8GT_OP = 6525;

Oid float_order_of(Oid sortOperator)
{
    if (sortOperator == FLOAT8LT_OP || sortOperator == FLOAT8GT_OP)
        return FLOAT8OID;
    if (sortOperator == FLOAT4LT_OP || sortOperator == FLOAT4GT_OP)
        return FLOAT4OID;
    return InvalidOid;
}

void puttuple_copied(TuplesortState *state, void *tup)
{
    InSortContext in(state);
    SortItem stup;
    stup.index = 0;
    stup.inArena = false;
    state->copytup(state, &stup, tup);
    puttuple_common(state, &stup);
}

} // namespace

TuplesortState *tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, const int16 *attNums, const Oid *sortOperators,
                                     const Oid *sortCollations, const bool *nullsFirstFlags, int workMem,
                                     bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    InSortContext in(state);
    Assert(nkeys > 0);
    if (trace_sort)
        elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", nkeys, workMem,
             bool_letter(randomAccess));
    state->nkeys = nkeys;
    state->kind = SortKind::HEAP;
    set_operations(state, comparetup_heap, copytup_heap, writetup_heap, readtup_heap, reversedirection_heap);
    state->tupleDesc = tupDesc;
    state->sortKeys = static_cast<SortSupport>(palloc0(size_t(nkeys) * sizeof(SortSupportData)));
    for (int i = 0; i < nkeys; i++) {
        state->sortKeys[i].columnNumber = attNums[i];
        prepare_key(state, &state->sortKeys[i], sortOperators[i], sortCollations[i], nullsFirstFlags[i]);
    }
    if (nkeys == 1)
        state->singleKey = state->sortKeys;
    else
        state->leadKey = state->sortKeys;
    state->leadKeyFloat = float_order_of(sortOperators[0]);
    return state;
}

TuplesortState *tuplesort_begin_cluster(TupleDesc tupDesc, Relation indexRel, int workMem, bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    InSortContext in(state);
    state->nkeys = IndexRelationGetNumberOfAttributes(indexRel);
    if (trace_sort)
        elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", state->nkeys, workMem,
             bool_letter(randomAccess));
    state->kind = SortKind::CLUSTER;
    set_operations(state, comparetup_cluster, copytup_cluster, writetup_cluster, readtup_cluster,
                   reversedirection_index_btree);
    state->indexInfo = BuildIndexInfo(indexRel);
    state->tupleDesc = tupDesc;
    prepare_index_keys(state, indexRel);
    if (state->indexInfo->ii_Expressions != NIL) {
        /* The expressions are computed against a slot of the table's rows. */
        state->executorState = CreateExecutorState();
        GetPerTupleExprContext(state->executorState)->scanTuple = MakeSingleTupleTableSlot(tupDesc);
    }
    return state;
}

TuplesortState *tuplesort_begin_index_btree(Relation indexRel, bool enforceUnique, int workMem, bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    InSortContext in(state);
    if (trace_sort)
        elog(LOG, "begin index sort: unique = %c, workMem = %d, randomAccess = %c", bool_letter(enforceUnique), workMem,
             bool_letter(randomAccess));
    state->nkeys = IndexRelationGetNumberOfAttributes(indexRel);
    state->kind = SortKind::INDEX_BTREE;
    set_operations(state, comparetup_index_btree, copytup_index, writetup_index, readtup_index,
                   reversedirection_index_btree);
    state->indexRelation = indexRel;
    prepare_index_keys(state, indexRel);
    state->leadKey = state->sortKeys;
    state->uniqueCheck = enforceUnique;
    return state;
}

TuplesortState *tuplesort_begin_index_hash(Relation indexRel, uint32 hash_mask, int workMem, bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    InSortContext in(state);
    if (trace_sort)
        elog(LOG, "begin index sort: hash_mask = 0x%x, workMem = %d, randomAccess = %c", hash_mask, workMem,
             bool_letter(randomAccess));
    state->nkeys = 1;
    state->kind = SortKind::INDEX_HASH;
    set_operations(state, comparetup_index_hash, copytup_index, writetup_index, readtup_index,
                   reversedirection_index_hash);
    state->indexRelation = indexRel;
    state->hash_mask = hash_mask;
    return state;
}

TuplesortState *tuplesort_begin_datum(Oid datumType, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag,
                                      int workMem, bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    InSortContext in(state);
    if (trace_sort)
        elog(LOG, "begin datum sort: workMem = %d, randomAccess = %c", workMem, bool_letter(randomAccess));
    state->nkeys = 1;
    state->kind = SortKind::DATUM;
    set_operations(state, comparetup_datum, copytup_datum, writetup_datum, readtup_datum, reversedirection_datum);
    state->datumType = datumType;
    int16 typlen;
    bool typbyval;
    get_typlenbyval(datumType, &typlen, &typbyval);
    state->datumLength = typlen;
    state->datumByValue = typbyval;
    state->singleKey = static_cast<SortSupport>(palloc0(sizeof(SortSupportData)));
    prepare_key(state, state->singleKey, sortOperator, sortCollation, nullsFirstFlag);
    state->leadKeyFloat = float_order_of(sortOperator);
    return state;
}

void tuplesort_set_bound(TuplesortState *state, int64 bound)
{
    Assert(state->status == SORT_INITIAL && state->memtupleCount == 0);
    if (bound > MAX_BOUND)
        return;
    state->isBounded = true;
    state->bound = int(bound);
}

void tuplesort_puttupleslot(TuplesortState *state, TupleTableSlot *slot) { puttuple_copied(state, slot); }

void tuplesort_putheaptuple(TuplesortState *state, HeapTuple tup) { puttuple_copied(state, tup); }

void tuplesort_putindextuple(TuplesortState *state, IndexTuple tuple) { puttuple_copied(state, tuple); }

void tuplesort_putdatum(TuplesortState *state, Datum val, bool isNull)
{
    InSortContext in(state);
    SortItem stup;
    stup.index = 0;
    stup.leadingKeyIsNull = isNull;
    stup.inArena = false;
    if (isNull || state->datumByValue) {
        stup.leadingKey = isNull ? (Datum) 0 : val;
        stup.tuple = nullptr;
    } else {
        /* datumCopy into space from alloc_item. */
        Size size = datumGetSize(val, false, state->datumLength);
        stup.tuple = alloc_item(state, &stup, size);
        memcpy(stup.tuple, DatumGetPointer(val), size);
        stup.leadingKey = PointerGetDatum(stup.tuple);
    }
    puttuple_common(state, &stup);
}

void tuplesort_performsort(TuplesortState *state)
{
    InSortContext in(state);
    if (trace_sort)
        elog(LOG, "performsort starting: %s", qx_rusage_show(&state->usageStart));
    switch (state->status) {
    case SORT_INITIAL:
        sort_in_memory(state);
        state->status = SORT_SORTEDINMEM;
        break;
    case SORT_BOUNDED:
        sort_bounded_heap(state);
        break;
    case SORT_BUILDRUNS:
        dumpbatch(state, true);
        mergeruns(state);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->readIndex = 0;
    state->atEnd = false;
    state->markBlock = 0;
    state->markOffset = 0;
    state->markAtEnd = false;
    if (trace_sort) {
        if (state->status == SORT_FINALMERGE)
            elog(LOG, "performsort done (except %d-way final merge): %s", state->activeTapeCount,
                 qx_rusage_show(&state->usageStart));
        else
            elog(LOG, "performsort done: %s", qx_rusage_show(&state->usageStart));
    }
}

bool tuplesort_gettupleslot(TuplesortState *state, bool forward, TupleTableSlot *slot)
{
    InSortContext in(state);
    SortItem stup;
    bool should_free;
    if (!tuplesort_gettuple_common(state, forward, &stup, &should_free)) {
        ExecClearTuple(slot);
        return false;
    }
    ExecStoreMinimalTuple(static_cast<MinimalTuple>(stup.tuple), slot, should_free);
    return true;
}

HeapTuple tuplesort_getheaptuple(TuplesortState *state, bool forward, bool *should_free)
{
    InSortContext in(state);
    SortItem stup;
    if (!tuplesort_gettuple_common(state, forward, &stup, should_free))
        return nullptr;
    return static_cast<HeapTuple>(stup.tuple);
}

IndexTuple tuplesort_getindextuple(TuplesortState *state, bool forward, bool *should_free)
{
    InSortContext in(state);
    SortItem stup;
    if (!tuplesort_gettuple_common(state, forward, &stup, should_free))
        return nullptr;
    return static_cast<IndexTuple>(stup.tuple);
}

bool tuplesort_getdatum(TuplesortState *state, bool forward, Datum *val, bool *isNull)
{
    InSortContext in(state);
    SortItem stup;
    bool should_free;
    if (!tuplesort_gettuple_common(state, forward, &stup, &should_free))
        return false;
    if (stup.leadingKeyIsNull || state->datumByValue || should_free)
        *val = stup.leadingKey;
    else
        *val = datumCopy(stup.leadingKey, false, state->datumLength);
    *isNull = stup.leadingKeyIsNull;
    return true;
}

void tuplesort_end(TuplesortState *state)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(state->sortContext);
    long spaceUsed = state->tapeSet != nullptr ? LogicalTapeSetBlocks(state->tapeSet)
                                               : long((state->memAllowed - state->memAvailable + 1023) / 1024);
    if (state->tapeSet != nullptr)
        LogicalTapeSetClose(state->tapeSet);
    if (trace_sort) {
        if (state->tapeSet != nullptr)
            elog(LOG, "external sort ended, %ld disk blocks used: %s", spaceUsed, qx_rusage_show(&state->usageStart));
        else
            elog(LOG, "internal sort ended, %ld KB used: %s", spaceUsed, qx_rusage_show(&state->usageStart));
    }
    if (state->executorState != nullptr) {
        ExecDropSingleTupleTableSlot(GetPerTupleExprContext(state->executorState)->scanTuple);
        FreeExecutorState(state->executorState);
    }
    MemoryContextSwitchTo(oldcontext);
    MemoryContextDelete(state->sortContext);
}

void tuplesort_rescan(TuplesortState *state)
{
    InSortContext in(state);
    switch (state->status) {
    case SORT_SORTEDINMEM:
        state->readIndex = 0;
        break;
    case SORT_SORTEDONTAPE:
        LogicalTapeRewind(state->tapeSet, state->resultTape, false);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->atEnd = false;
    state->markBlock = 0;
    state->markOffset = 0;
    state->markAtEnd = false;
}

void tuplesort_markpos(TuplesortState *state)
{
    InSortContext in(state);
    switch (state->status) {
    case SORT_SORTEDINMEM:
        state->markOffset = state->readIndex;
        break;
    case SORT_SORTEDONTAPE:
        LogicalTapeTell(state->tapeSet, state->resultTape, &state->markBlock, &state->markOffset);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->markAtEnd = state->atEnd;
}

void tuplesort_restorepos(TuplesortState *state)
{
    InSortContext in(state);
    switch (state->status) {
    case SORT_SORTEDINMEM:
        state->readIndex = state->markOffset;
        break;
    case SORT_SORTEDONTAPE:
        if (!LogicalTapeSeek(state->tapeSet, state->resultTape, state->markBlock, state->markOffset))
            elog(ERROR, "tuplesort_restorepos failed");
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->atEnd = state->markAtEnd;
}

void tuplesort_get_stats(TuplesortState *state, const char **sortMethod, const char **spaceType, long *spaceUsed)
{
    if (state->tapeSet != nullptr) {
        *spaceType = "Disk";
        *spaceUsed = LogicalTapeSetBlocks(state->tapeSet) * (BLCKSZ / 1024);
    } else {
        *spaceType = "Memory";
        *spaceUsed = long((state->memAllowed - state->memAvailable + 1023) / 1024);
    }
    switch (state->status) {
    case SORT_SORTEDINMEM:
        *sortMethod = state->boundWasUsed ? "top-N heapsort" : "quicksort";
        break;
    case SORT_SORTEDONTAPE:
        *sortMethod = "external sort";
        break;
    case SORT_FINALMERGE:
        *sortMethod = "external merge";
        break;
    default:
        *sortMethod = "still in progress";
        break;
    }
}

int tuplesort_merge_order(int64 allowedMem)
{
    /* Each input tape of a merge needs its buffer and its share of the merge heap. */
    int64 mOrder = (allowedMem - TAPE_BUFFER_OVERHEAD) / MERGE_BUFFER_SIZE;
    if (mOrder < MINORDER)
        mOrder = MINORDER;
    return mOrder > INT32_MAX ? INT32_MAX : int(mOrder);
}
