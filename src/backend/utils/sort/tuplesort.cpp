/*
 * The sort module.
 *
 * TODO(standin:sort): sorts only B-tree and hash index tuples, in memory whatever
 * the memory limit; the sort module completes it with external sorting on
 * tapes, heap and datum sorts and bounded sorts.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

#include <algorithm>

struct TuplesortState {
    MemoryContext sortcontext; /* holds the state and every tuple */
    Relation indexRel;
    bool enforceUnique;
    ScanKey indexScanKey;      /* null for a hash sort */
    uint32 hash_mask;          /* a hash sort orders by (stored hash code AND hash_mask) */
    IndexTuple *tuples;
    int count;
    int capacity;
    int current; /* next tuple handed out forwards */
    bool sorted;
};

namespace {

/* Equal keys are ordered by heap position, so that the result does not depend on the sort. */
int compare_positions(IndexTuple a, IndexTuple b)
{
    BlockNumber ba = ItemPointerGetBlockNumber(&a->t_tid), bb = ItemPointerGetBlockNumber(&b->t_tid);
    if (ba != bb)
        return ba < bb ? -1 : 1;
    OffsetNumber oa = ItemPointerGetOffsetNumber(&a->t_tid), ob = ItemPointerGetOffsetNumber(&b->t_tid);
    if (oa != ob)
        return oa < ob ? -1 : 1;
    return 0;
}

[[noreturn]] void report_duplicate(TuplesortState *state, IndexTuple tuple)
{
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    index_deform_tuple(tuple, RelationGetDescr(state->indexRel), values, isnull);
    ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION),
                    errmsg("could not create unique index \"%s\"", RelationGetRelationName(state->indexRel)),
                    errdetail("Key %s is duplicated.",
                              BuildIndexValueDescription(state->indexRel, values, isnull))));
}

} // namespace

namespace {

/* A sort of no tuples yet, in a context of its own under the current one. */
TuplesortState *begin_index_sort(Relation indexRel)
{
    MemoryContext sortcontext = AllocSetContextCreate(CurrentMemoryContext, "TupleSort", ALLOCSET_DEFAULT_SIZES);
    TuplesortState *state = static_cast<TuplesortState *>(MemoryContextAllocZero(sortcontext, sizeof(TuplesortState)));
    state->sortcontext = sortcontext;
    state->indexRel = indexRel;
    state->capacity = 1024;
    state->tuples = static_cast<IndexTuple *>(MemoryContextAlloc(sortcontext, state->capacity * sizeof(IndexTuple)));
    return state;
}

} // namespace

TuplesortState *tuplesort_begin_index_btree(Relation indexRel, bool enforceUnique, int, bool)
{
    TuplesortState *state = begin_index_sort(indexRel);
    state->enforceUnique = enforceUnique;
    MemoryContext oldcontext = MemoryContextSwitchTo(state->sortcontext);
    state->indexScanKey = _bt_mkscankey_nodata(indexRel);
    MemoryContextSwitchTo(oldcontext);
    return state;
}

TuplesortState *tuplesort_begin_index_hash(Relation indexRel, uint32 hash_mask, int, bool)
{
    TuplesortState *state = begin_index_sort(indexRel);
    state->hash_mask = hash_mask;
    return state;
}

void tuplesort_putindextuple(TuplesortState *state, IndexTuple tuple)
{
    Assert(!state->sorted);
    MemoryContext oldcontext = MemoryContextSwitchTo(state->sortcontext);
    if (state->count == state->capacity) {
        state->capacity *= 2;
        state->tuples = static_cast<IndexTuple *>(repalloc(state->tuples, state->capacity * sizeof(IndexTuple)));
    }
    state->tuples[state->count++] = CopyIndexTuple(tuple);
    MemoryContextSwitchTo(oldcontext);
}

void tuplesort_performsort(TuplesortState *state)
{
    if (state->indexScanKey == nullptr) {
        /* A hash sort: by bucket (the masked code), then heap position. */
        uint32 mask = state->hash_mask;
        std::sort(state->tuples, state->tuples + state->count, [mask](IndexTuple a, IndexTuple b) {
            uint32 ba = _hash_get_indextuple_hashkey(a) & mask, bb = _hash_get_indextuple_hashkey(b) & mask;
            return ba != bb ? ba < bb : compare_positions(a, b) < 0;
        });
        state->sorted = true;
        state->current = 0;
        return;
    }
    /* std::sort is our own code, so an error raised by a comparison procedure may unwind through it. */
    std::sort(state->tuples, state->tuples + state->count, [state](IndexTuple a, IndexTuple b) {
        int r = _bt_tuplecompare(state->indexRel, state->indexScanKey, a, b, nullptr);
        return r != 0 ? r < 0 : compare_positions(a, b) < 0;
    });

    if (state->enforceUnique) {
        for (int i = 1; i < state->count; i++) {
            bool hasnull;
            if (_bt_tuplecompare(state->indexRel, state->indexScanKey, state->tuples[i - 1], state->tuples[i],
                                 &hasnull) == 0 &&
                !hasnull)
                report_duplicate(state, state->tuples[i]);
        }
    }
    state->sorted = true;
    state->current = 0;
}

IndexTuple tuplesort_getindextuple(TuplesortState *state, bool forward, bool *should_free)
{
    Assert(state->sorted);
    /* The tuples belong to the sort's context and go with it. */
    *should_free = false;
    if (forward) {
        if (state->current >= state->count)
            return nullptr;
        return state->tuples[state->current++];
    }
    if (state->current <= 0)
        return nullptr;
    return state->tuples[--state->current];
}

void tuplesort_end(TuplesortState *state)
{
    MemoryContextDelete(state->sortcontext);
}

int tuplesort_merge_order(int64 allowedMem)
{
    /* Each input tape of a merge needs its buffer and its share of the merge heap. */
    constexpr int64 TAPE_BUFFER_OVERHEAD = 24576;
    constexpr int64 MERGE_BUFFER_SIZE = 286720;
    constexpr int64 MINORDER = 6;

    int64 mOrder = (allowedMem - TAPE_BUFFER_OVERHEAD) / MERGE_BUFFER_SIZE;
    if (mOrder < MINORDER)
        mOrder = MINORDER;
    return mOrder > INT32_MAX ? INT32_MAX : (int) mOrder;
}
