/*
 * Tuple slots: the executor's holder of one row, as a stored tuple, a
 * minimal tuple, or arrays of values and null flags; the tuple routines
 * deform a stored tuple into the arrays lazily.
 *
 * TODO(standin:executor): the executor's slot operations (storing and
 * clearing tuples, making slots) replace the direct field use of today's
 * callers; the record holds what the tuple routines read and write.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "nodes/nodes.h"

struct TupleTableSlot {
    NodeTag type;
    bool tts_isempty;              /* no row in the slot */
    TupleDesc tts_tupleDescriptor; /* null when the slot has none */
    Datum *tts_values;             /* one per column */
    bool *tts_isnull;              /* one per column */
    HeapTuple tts_tuple;           /* the stored tuple, null for a virtual or empty slot */
    MinimalTuple tts_mintuple;     /* the minimal tuple presented through tts_minhdr, or null */
    HeapTupleData tts_minhdr;      /* header 8 bytes before tts_mintuple, length 8 larger */
    int tts_nvalid;                /* leading columns valid in the arrays; 0 after a store */
    uintptr_t tts_off;             /* where lazy deforming resumes */
    bool tts_slow;                 /* no cached offsets from there on */
};

/* Empties a slot, releasing what it holds. */
TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);
