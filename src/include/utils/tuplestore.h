/*
 * Tuple stores: a sequence of minimal tuples that is appended to and read
 * back, by several readers at their own positions, possibly while it still
 * grows. Rows stay in memory up to a budget, then move to a temporary file.
 * Used by materializing plan nodes, common-table-expression and work-table
 * scans, window partitions, set-returning functions in materialize mode,
 * cursors that run to completion first, and the tuple-store destination.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"

struct TupleTableSlot;
struct Tuplestorestate;

/*
 * A new empty store in the current memory context and resource owner; read
 * pointer 0 may rewind, and read backward when randomAccess. interXact lets
 * the temporary file outlive the transaction; maxKBytes is the memory budget.
 */
Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Replaces read pointer 0's executor flags: only while the store is empty and in memory. */
void tuplestore_set_eflags(Tuplestorestate *state, int eflags);
/* A new reader, at read pointer 0's position, with these flags; its index. */
int tuplestore_alloc_read_pointer(Tuplestorestate *state, int eflags);
void tuplestore_select_read_pointer(Tuplestorestate *state, int ptr);
void tuplestore_copy_read_pointer(Tuplestorestate *state, int srcptr, int destptr);

/* Appends a copy of the row. */
void tuplestore_puttupleslot(Tuplestorestate *state, TupleTableSlot *slot);
void tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple);
void tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values, const bool *isnull);

/*
 * The active reader's next (or previous) row in slot; false, with the slot
 * cleared, past the end or before the start. Without copy an in-memory row
 * stays the store's, valid until it is trimmed or the store is cleared.
 */
bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot);
/* Moves the active reader by one row without returning it. */
bool tuplestore_advance(Tuplestorestate *state, bool forward);
bool tuplestore_ateof(Tuplestorestate *state);
bool tuplestore_in_memory(Tuplestorestate *state);
/* Moves the active reader to the start (it must have the rewind flag). */
void tuplestore_rescan(Tuplestorestate *state);
/* Frees the rows no reader can reach any more. */
void tuplestore_trim(Tuplestorestate *state);
/* Empties the store, keeping its readers and flags. */
void tuplestore_clear(Tuplestorestate *state);
/* Frees the store, its rows and its file. */
void tuplestore_end(Tuplestorestate *state);
