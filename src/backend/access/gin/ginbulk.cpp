/*
 * The accumulator a GIN build and a pending-list cleanup gather keys in: a
 * red-black tree of (column, key, kind) entries, each with the list of heap
 * rows that carry the key, so that every key goes into the entry tree once
 * per flush with all its rows, in key order. Entries come from chunks of
 * 2048 and are never freed one by one; a row list starts with room for 5
 * and doubles. Everything is allocated in the memory context current at
 * insertion, and what the tree holds (chunks, row lists, key copies) is
 * charged to usedMemory at its allocated size, for the callers' memory
 * limit.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "utils/datum.h"

#include <algorithm>

namespace {

constexpr uint32 GIN_ACCUM_CHUNK_ENTRIES = 2048;
constexpr uint32 GIN_ACCUM_INITIAL_ROWS = 5;
constexpr uintptr_t GIN_ACCUM_ENTRY_ALIGN = 64;
static_assert(sizeof(GinAccumEntry) == GIN_ACCUM_ENTRY_ALIGN);

int cmpEntryAccumulator(const RedBlackNode *a, const RedBlackNode *b, void *arg)
{
    auto *accum = static_cast<GinAccumulator *>(arg);
    auto *ea = reinterpret_cast<const GinAccumEntry *>(a);
    auto *eb = reinterpret_cast<const GinAccumEntry *>(b);
    /* The order of ginCompareAttEntries, with the support procedure called from here: this runs for every level of every insertion. */
    if (ea->column != eb->column)
        return ea->column < eb->column ? -1 : 1;
    if (ea->kind != eb->kind)
        return ea->kind < eb->kind ? -1 : 1;
    if (ea->kind != KEY_ORDINARY)
        return 0;
    GinState *state = accum->state;
    return DatumGetInt32(
        FunctionCall2Coll(&state->compareProc[ea->column - 1], state->callCollation[ea->column - 1], ea->key, eb->key));
}

/*
 * Adds the probe's one row to the entry already holding its key. The list
 * is not read here: with many keys it is rarely in the cache, and the walk
 * reads it in order anyway, finding there whether it needs sorting.
 */
void ginCombineData(RedBlackNode *existing, const RedBlackNode *newdata, void *arg)
{
    auto *accum = static_cast<GinAccumulator *>(arg);
    auto *eo = reinterpret_cast<GinAccumEntry *>(existing);
    auto *en = reinterpret_cast<const GinAccumEntry *>(newdata);
    if (eo->count >= eo->capacity) {
        accum->usedMemory -= int64(GetMemoryChunkSpace(eo->tids));
        eo->capacity *= 2;
        eo->tids = static_cast<ItemPointerData *>(repalloc(eo->tids, sizeof(ItemPointerData) * eo->capacity));
        accum->usedMemory += int64(GetMemoryChunkSpace(eo->tids));
    }
    eo->tids[eo->count++] = en->tids[0];
}

RedBlackNode *ginAllocEntryAccumulator(void *arg)
{
    auto *accum = static_cast<GinAccumulator *>(arg);
    if (accum->entryChunk == nullptr || accum->chunkUsed >= GIN_ACCUM_CHUNK_ENTRIES) {
        /*
         * Entries start on cache lines: one that straddles two costs two
         * misses at every visit of a walk down the tree.
         */
        void *chunk = palloc(sizeof(GinAccumEntry) * GIN_ACCUM_CHUNK_ENTRIES + GIN_ACCUM_ENTRY_ALIGN - 1);
        accum->usedMemory += int64(GetMemoryChunkSpace(chunk));
        accum->entryChunk = reinterpret_cast<GinAccumEntry *>(TYPEALIGN(GIN_ACCUM_ENTRY_ALIGN, chunk));
        accum->chunkUsed = 0;
    }
    return &accum->entryChunk[accum->chunkUsed++].rbnode;
}

/* A private copy of a by-reference key (by-value keys are their own copy), charged to the accumulator. */
Datum getDatumCopy(GinAccumulator *accum, OffsetNumber column, Datum key)
{
    Form_qx_attribute att = accum->state->indexDesc->attrs[column - 1];
    if (att->attbyval)
        return key;
    Datum copy = datumCopy(key, false, att->attlen);
    accum->usedMemory += int64(GetMemoryChunkSpace(DatumGetPointer(copy)));
    return copy;
}

void ginInsertBAEntry(GinAccumulator *accum, ItemPointer heapTid, OffsetNumber column, Datum key, GinKeyKind kind)
{
    GinAccumEntry probe;
    probe.column = column;
    probe.key = key;
    probe.kind = kind;
    probe.needsSort = false;
    probe.tids = heapTid;
    probe.capacity = 0;
    probe.count = 1;
    bool isNew = false;
    auto *ea = reinterpret_cast<GinAccumEntry *>(rb_insert(accum->tree, &probe.rbnode, &isNew));
    if (!isNew)
        return;
    /* Only an ordinary key has a value; the placeholders' keys are zero. */
    if (kind == KEY_ORDINARY)
        ea->key = getDatumCopy(accum, column, key);
    ea->capacity = GIN_ACCUM_INITIAL_ROWS;
    ea->tids = palloc_array<ItemPointerData>(GIN_ACCUM_INITIAL_ROWS);
    ea->tids[0] = *heapTid;
    accum->usedMemory += int64(GetMemoryChunkSpace(ea->tids));
}

} // namespace

void ginInitBA(GinAccumulator *accum)
{
    accum->usedMemory = 0;
    accum->entryChunk = nullptr;
    accum->chunkUsed = 0;
    accum->tree = rb_create(sizeof(GinAccumEntry), cmpEntryAccumulator, ginCombineData, ginAllocEntryAccumulator,
                            nullptr, accum);
}

void ginInitBA(GinAccumulator *accum, GinState *state)
{
    ginInitBA(accum);
    accum->state = state;
}

void ginInsertBAEntries(GinAccumulator *accum, ItemPointer heapTid, OffsetNumber column, const Datum *keys,
                        const GinKeyKind *kinds, int32 count)
{
    Assert(count >= 0);
    /*
     * The keys come sorted: inserted in that order they would make the tree
     * rebalance at nearly every step. Taking the middle first, then the
     * middles of the halves, and so on, builds it balanced.
     */
    uint32 n = uint32(count);
    uint32 step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2)
        for (uint32 i = step - 1; i < n; i += step * 2)
            ginInsertBAEntry(accum, heapTid, column, keys[i], kinds[i]);
}

void ginBeginBAScan(GinAccumulator *accum)
{
    rb_begin_iterate(accum->tree, RB_ORDER_LEFT_RIGHT);
}

ItemPointerData *ginGetBAEntry(GinAccumulator *accum, OffsetNumber *column, Datum *key, GinKeyKind *kind,
                               uint32 *count)
{
    auto *entry = reinterpret_cast<GinAccumEntry *>(rb_iterate(accum->tree));
    if (entry == nullptr)
        return nullptr;
    *column = entry->column;
    *key = entry->key;
    *kind = entry->kind;
    /* Rows come ascending but for a cleanup's, whose list may hold a row again after later ones. */
    auto notAbove = [](const ItemPointerData &a, const ItemPointerData &b) { return ItemPointerCompare(&a, &b) >= 0; };
    if (!entry->needsSort && std::adjacent_find(entry->tids, entry->tids + entry->count, notAbove) != entry->tids + entry->count)
        entry->needsSort = true;
    if (entry->needsSort) {
        std::sort(entry->tids, entry->tids + entry->count, [](const ItemPointerData &a, const ItemPointerData &b) {
            return ItemPointerCompare(&a, &b) < 0;
        });
        entry->count = uint32(std::unique(entry->tids, entry->tids + entry->count,
                                          [](const ItemPointerData &a, const ItemPointerData &b) {
                                              return ItemPointerCompare(&a, &b) == 0;
                                          }) -
                              entry->tids);
        entry->needsSort = false;
    }
    *count = entry->count;
    return entry->tids;
}
