/*
 * Tuple stores: a sequence of rows written once and read back in order,
 * used for materialized results of set-returning functions, cursors and
 * plan nodes that reread their input.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"

struct TupleTableSlot;
struct Tuplestorestate;

/* A new empty store in the current memory context; maxKBytes bounds its memory. */
Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Appends a copy of the tuple. */
void tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple);
/* Appends a row formed from values and nulls by tdesc. */
void tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values, const bool *isnull);
/* Stores the next row in slot (cleared at the end); false when there is none. */
bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot);
/* The number of rows appended. */
int64 tuplestore_tuple_count(Tuplestorestate *state);
/* Frees the store and its rows. */
void tuplestore_end(Tuplestorestate *state);
