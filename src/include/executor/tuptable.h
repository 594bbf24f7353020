/*
 * Tuple table slots: the executor's holder of one row, as a stored tuple
 * (perhaps in a pinned buffer), a minimal tuple, or arrays of values and null
 * flags. The slot owns or borrows what lies behind the row and releases exactly
 * that when it is cleared or refilled; columns are deformed lazily by the
 * slot_getattr family (access/htup_details.h).
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "tcop/dest.h"

using Buffer = int32;

struct TupleTableSlot {
    NodeTag type;
    bool tts_isempty;              /* no row in the slot */
    bool tts_shouldFree;           /* the slot owns tts_tuple */
    bool tts_shouldFreeMin;        /* the slot owns tts_mintuple */
    bool tts_slow;                 /* no cached offsets from tts_off on */
    HeapTuple tts_tuple;           /* the stored tuple, &tts_minhdr for a minimal one, null for a virtual row */
    TupleDesc tts_tupleDescriptor; /* null when the slot has none; one reference held when counted */
    MemoryContext tts_mcxt;        /* where the arrays and the slot's own copies live */
    Buffer tts_buffer;             /* buffer holding tts_tuple (one pin of the slot's own), or 0 */
    int tts_nvalid;                /* leading columns valid in the arrays; 0 after a store */
    Datum *tts_values;             /* one per column */
    bool *tts_isnull;              /* one per column */
    MinimalTuple tts_mintuple;     /* the minimal tuple held or cached, or null */
    HeapTupleData tts_minhdr;      /* header 8 bytes before tts_mintuple, length 8 larger */
    uintptr_t tts_off;             /* where lazy deforming resumes */
};

/* A slot counts as no row (the end-of-data signal) when absent or empty. */
static inline bool TupIsNull(const TupleTableSlot *slot) { return slot == nullptr || slot->tts_isempty; }

/* ---- creation and descriptors ---- */
/* An empty slot without descriptor in the current memory context. */
TupleTableSlot *MakeTupleTableSlot();
/* A new slot appended to *tupleTable (the list head is updated in place). */
TupleTableSlot *ExecAllocTableSlot(List **tupleTable);
/* Clears the slot and gives it descriptor tupdesc (a reference is taken when counted). */
void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc);
/* A standalone slot of tupdesc; ExecDropSingleTupleTableSlot frees it. */
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);
/* Clears every slot and drops its descriptor; with shouldFree also frees slots, arrays and list. */
void ExecResetTupleTable(List *tupleTable, bool shouldFree);

/* ---- storing ---- */
/*
 * Stores tuple. With a buffer the tuple must lie in it and not be owned; the
 * slot keeps one pin of its own on the buffer (kept when it is the same one).
 */
TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer, bool shouldFree);
TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree);
/* The caller cleared the slot and filled every tts_values/tts_isnull entry. */
TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);
/* Empties a slot, freeing what it owns and dropping its pin; descriptor and arrays stay. */
TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);

/* ---- reading and copying (the slot must hold a row) ---- */
/* Copies in the caller's current memory context. */
HeapTuple ExecCopySlotTuple(TupleTableSlot *slot);
MinimalTuple ExecCopySlotMinimalTuple(TupleTableSlot *slot);
/* The stored physical tuple itself (read-only, maybe in a buffer), else the materialized one. */
HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot);
/* The slot's minimal tuple, built once in the slot's context and kept. */
MinimalTuple ExecFetchSlotMinimalTuple(TupleTableSlot *slot);
/* The row as a composite datum, valid while the slot's content stays. */
Datum ExecFetchSlotTupleDatum(TupleTableSlot *slot);
/* Makes the slot own a full tuple of its row (no pin afterwards) and returns it. */
HeapTuple ExecMaterializeSlot(TupleTableSlot *slot);
/* Stores a copy of srcslot's row into dstslot, owned by dstslot. */
TupleTableSlot *ExecCopySlot(TupleTableSlot *dstslot, TupleTableSlot *srcslot);

/* ---- descriptors from target lists and expressions ---- */
/* One column per entry (per non-junk entry for the clean form), in list order. */
TupleDesc ExecTypeFromTL(List *targetList, bool hasoid);
TupleDesc ExecCleanTypeFromTL(List *targetList, bool hasoid);
/* One column per expression, named by the string at the same position of names. */
TupleDesc ExecTypeFromExprList(List *exprList, List *namesList);
/* Registers an anonymous record descriptor with the type cache; returns it. */
TupleDesc BlessTupleDesc(TupleDesc tupdesc);
TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc);

/* Input functions of a descriptor's columns, for rows built from C strings. */
struct ColumnInputMetadata {
    TupleDesc tupdesc;
    ResolvedFunction *attinfuncs;
    Oid *attioparams;
    int32 *atttypmods;
};
ColumnInputMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc);
/* A new tuple from one string per column (null string: null column) in the current context. */
HeapTuple BuildTupleFromCStrings(ColumnInputMetadata *attinmeta, char **values);

/* ---- rows sent to a receiver (utility statements that return rows) ---- */
struct RowOutputState {
    TupleTableSlot *slot;
    DestReceiver *dest;
};
RowOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc);
void do_tup_output(RowOutputState *tstate, const Datum *values, const bool *isnull);
/* One row per line of text (one text column); the newlines are dropped. */
void do_text_output_multiline(RowOutputState *tstate, const char *text);
/* Shuts the receiver down and drops the slot; destroying the receiver is the caller's. */
void end_tup_output(RowOutputState *tstate);
