/*
 * Tuple slots: the executor's holder of one row.
 *
 * TODO(standin:executor): the executor's slot (stored tuples, lazy deforming, the
 * slot operations) replaces this record; only the row as arrays of values
 * and null flags exists so far.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/nodes.h"

struct TupleTableSlot {
    NodeTag type;
    bool tts_isempty;              /* no row in the slot */
    TupleDesc tts_tupleDescriptor; /* null when the slot has none */
    Datum *tts_values;             /* one per column */
    bool *tts_isnull;              /* one per column */
};

/* Empties a slot, releasing what it holds. */
TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);
