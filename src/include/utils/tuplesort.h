/*
 * The sort module: sorts a stream of tuples in the order a caller names
 * and hands them back. Index builds sort their entries with it.
 *
 * TODO(standin:sort): only sorts of B-tree and hash index tuples, kept in memory
 * whatever the memory limit; the sort module completes it (heap and datum
 * sorts, spilling to tapes, bounded sorts).
 */
#pragma once

#include "corvex.h"

#include "access/itup.h"
#include "utils/rel.h"

struct TuplesortState;
using Tuplesortstate = TuplesortState;

/*
 * A sort of index tuples in index's order (each column's comparison support
 * function, descending and nulls-first options); entries with equal keys
 * come back in heap-position order. With enforceUnique, two entries whose
 * key columns are all equal and none null raise ERROR 23505. workMem is in
 * kilobytes. The sort lives in a context of its own under the current one.
 */
TuplesortState *tuplesort_begin_index_btree(Relation indexRel, bool enforceUnique, int workMem, bool randomAccess);
/* A sort of hash-index tuples by (stored hash code AND hash_mask), then heap position. */
TuplesortState *tuplesort_begin_index_hash(Relation indexRel, uint32 hash_mask, int workMem, bool randomAccess);
/* Adds a copy of tuple. */
void tuplesort_putindextuple(TuplesortState *state, IndexTuple tuple);
/* Ends the input and sorts. */
void tuplesort_performsort(TuplesortState *state);
/* The next tuple in the direction asked, or null; *should_free tells whether the caller frees it. */
IndexTuple tuplesort_getindextuple(TuplesortState *state, bool forward, bool *should_free);
/* Releases the sort and every tuple it still holds. */
void tuplesort_end(TuplesortState *state);

/* The number of sorted runs merged in one pass with sort memory of allowedMem bytes: at least 6. */
int tuplesort_merge_order(int64 allowedMem);
