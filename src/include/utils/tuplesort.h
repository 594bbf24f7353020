/*
 * The sort module: sorts a stream of items (rows, heap tuples, index tuples
 * or single datums) in the order a caller names, inside a memory budget,
 * spilling sorted runs to logical tapes and merging them when the budget is
 * exceeded, and hands them back forward (and, with randomAccess, backward,
 * from the start again or from a mark).
 *
 * Use: begin, optionally set a bound, put every item, tuplesort_performsort
 * once, fetch, end. The sort lives in a memory context of its own under the
 * current one; tuplesort_end frees it and every item it still holds.
 * workMem is in kilobytes.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/itup.h"
#include "access/tupdesc.h"
#include "utils/rel.h"

struct TupleTableSlot;
struct TuplesortState;
using Tuplesortstate = TuplesortState;

/* Rows in slots, kept as minimal tuples, ordered by nkeys columns, each by an ordering operator. */
TuplesortState *tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, const int16 *attNums,
                                     const Oid *sortOperators, const Oid *sortCollations,
                                     const bool *nullsFirstFlags, int workMem, bool randomAccess);
/* Heap tuples in the order of a B-tree index's key columns or expressions. */
TuplesortState *tuplesort_begin_cluster(TupleDesc tupDesc, Relation indexRel, int workMem, bool randomAccess);
/*
 * Index tuples in the index's order (each column's comparison function,
 * descending and nulls-first options); equal keys come back in heap-position
 * order. With enforceUnique, two entries whose key columns are all equal and
 * none null raise ERROR 23505.
 */
TuplesortState *tuplesort_begin_index_btree(Relation indexRel, bool enforceUnique, int workMem, bool randomAccess);
/* Hash-index tuples by (stored hash code AND hash_mask), then heap position. */
TuplesortState *tuplesort_begin_index_hash(Relation indexRel, uint32 hash_mask, int workMem, bool randomAccess);
/* Single datums of datumType, nulls included, by one ordering operator. */
TuplesortState *tuplesort_begin_datum(Oid datumType, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag,
                                      int workMem, bool randomAccess);

/*
 * The caller will read at most bound items: the sort may keep only the best
 * bound. Before the first put; a bound above 1073741823 is ignored.
 */
void tuplesort_set_bound(TuplesortState *state, int64 bound);

/* Each adds a copy; the caller's object is not kept. */
void tuplesort_puttupleslot(TuplesortState *state, TupleTableSlot *slot);
void tuplesort_putheaptuple(TuplesortState *state, HeapTuple tup);
void tuplesort_putindextuple(TuplesortState *state, IndexTuple tuple);
void tuplesort_putdatum(TuplesortState *state, Datum val, bool isNull);

/* Ends the input and makes the output ready. */
void tuplesort_performsort(TuplesortState *state);

/*
 * The next item in the direction asked. At the end the slot is cleared (and
 * false returned) or null is returned. An item read back from tape is the
 * caller's (*should_free, or the slot owns it); one kept in memory stays the
 * sort's until tuplesort_end. A by-reference datum kept in memory is copied
 * into the sort's context.
 */
bool tuplesort_gettupleslot(TuplesortState *state, bool forward, TupleTableSlot *slot);
HeapTuple tuplesort_getheaptuple(TuplesortState *state, bool forward, bool *should_free);
IndexTuple tuplesort_getindextuple(TuplesortState *state, bool forward, bool *should_free);
bool tuplesort_getdatum(TuplesortState *state, bool forward, Datum *val, bool *isNull);

/* Releases the sort, its temporary file and every item it still holds. */
void tuplesort_end(TuplesortState *state);

/*
 * Positioning of a finished sort (in memory, or on its result tape when it
 * was begun with randomAccess): back to the start, mark, return to the mark.
 */
void tuplesort_rescan(TuplesortState *state);
void tuplesort_markpos(TuplesortState *state);
void tuplesort_restorepos(TuplesortState *state);

/*
 * For EXPLAIN ANALYZE: the method ("quicksort", "top-N heapsort", "external
 * sort", "external merge" or "still in progress"), the space kind ("Memory"
 * or "Disk") and the space used in kB.
 */
void tuplesort_get_stats(TuplesortState *state, const char **sortMethod, const char **spaceType, long *spaceUsed);

/* The number of sorted runs merged in one pass with sort memory of allowedMem bytes: at least 6. */
int tuplesort_merge_order(int64 allowedMem);

/* The trace_sort setting: LOG lines on the sort's progress and resource usage. */
#include "guc_vars/utils/tuplesort.h"
