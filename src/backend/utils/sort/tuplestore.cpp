/*
 * Tuple stores.
 *
 * TODO(standin:sort): spilling to temporary files beyond maxKBytes, backward
 * reads, marks and read pointers; until then the rows stay in memory and are
 * read forward once.
 */
#include "corvex.h"

#include "executor/tuptable.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

struct Tuplestorestate {
    MemoryContext context;
    MinimalTuple *rows;
    int64 count;
    int64 capacity;
    int64 readpos;
};

Tuplestorestate *tuplestore_begin_heap(bool, bool, int)
{
    Tuplestorestate *state = palloc0_object<Tuplestorestate>();
    state->context = CurrentMemoryContext;
    return state;
}

static void append_row(Tuplestorestate *state, MinimalTuple row)
{
    if (state->count == state->capacity) {
        int64 newcap = state->capacity == 0 ? 16 : state->capacity * 2;
        MinimalTuple *rows = (MinimalTuple *) MemoryContextAlloc(state->context, newcap * sizeof(MinimalTuple));
        for (int64 i = 0; i < state->count; i++)
            rows[i] = state->rows[i];
        if (state->rows != nullptr)
            pfree(state->rows);
        state->rows = rows;
        state->capacity = newcap;
    }
    state->rows[state->count++] = row;
}

void tuplestore_puttuple(Tuplestorestate *state, HeapTuple tuple)
{
    MemoryContext old = MemoryContextSwitchTo(state->context);
    append_row(state, minimal_tuple_from_heap_tuple(tuple));
    MemoryContextSwitchTo(old);
}

void tuplestore_putvalues(Tuplestorestate *state, TupleDesc tdesc, const Datum *values, const bool *isnull)
{
    MemoryContext old = MemoryContextSwitchTo(state->context);
    append_row(state, heap_form_minimal_tuple(tdesc, values, isnull));
    MemoryContextSwitchTo(old);
}

bool tuplestore_gettupleslot(Tuplestorestate *state, bool forward, bool copy, TupleTableSlot *slot)
{
    Assert(forward);
    (void) forward;
    if (state->readpos >= state->count) {
        ExecClearTuple(slot);
        return false;
    }
    MinimalTuple row = state->rows[state->readpos++];
    if (copy)
        row = heap_copy_minimal_tuple(row);
    ExecStoreMinimalTuple(row, slot, copy);
    return true;
}

int64 tuplestore_tuple_count(Tuplestorestate *state)
{
    return state->count;
}

void tuplestore_end(Tuplestorestate *state)
{
    for (int64 i = 0; i < state->count; i++)
        heap_free_minimal_tuple(state->rows[i]);
    if (state->rows != nullptr)
        pfree(state->rows);
    pfree(state);
}
