/*
 * Tuple table slots, descriptors from target lists, and rows sent to a
 * receiver from value arrays or text lines.
 */
#include "corvex.h"

#include "executor/tuptable.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

/* Frees what the slot owns and forgets both tuples. */
void free_slot_contents(TupleTableSlot *slot)
{
    if (slot->tts_shouldFree)
        heap_freetuple(slot->tts_tuple);
    if (slot->tts_shouldFreeMin)
        heap_free_minimal_tuple(slot->tts_mintuple);
    slot->tts_tuple = nullptr;
    slot->tts_mintuple = nullptr;
    slot->tts_shouldFree = false;
    slot->tts_shouldFreeMin = false;
}

void release_pin(TupleTableSlot *slot)
{
    if (BufferIsValid(slot->tts_buffer))
        ReleaseBuffer(slot->tts_buffer);
    slot->tts_buffer = InvalidBuffer;
}

void drop_descriptor(TupleTableSlot *slot)
{
    if (slot->tts_tupleDescriptor != nullptr && slot->tts_tupleDescriptor->tdrefcount >= 0)
        DecrTupleDescRefCount(slot->tts_tupleDescriptor);
    slot->tts_tupleDescriptor = nullptr;
}

void free_arrays(TupleTableSlot *slot)
{
    /* The null flags share the values' allocation (ExecSetSlotDescriptor). */
    if (slot->tts_values != nullptr)
        pfree(slot->tts_values);
    slot->tts_values = nullptr;
    slot->tts_isnull = nullptr;
}

bool holds_physical_tuple(const TupleTableSlot *slot)
{
    return slot->tts_tuple != nullptr && slot->tts_tuple != &slot->tts_minhdr;
}

TupleDesc type_from_tl(List *targetList, bool hasoid, bool skipjunk)
{
    int len = 0;
    for (ListItem *lc = list_head(targetList); lc != nullptr; lc = lnext(lc)) {
        if (!skipjunk || !((TargetEntry *) lfirst(lc))->resjunk)
            len++;
    }
    TupleDesc desc = CreateTemplateTupleDesc(len, hasoid);
    int16 cur = 1;
    for (ListItem *lc = list_head(targetList); lc != nullptr; lc = lnext(lc)) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (skipjunk && tle->resjunk)
            continue;
        Node *expr = (Node *) tle->expr;
        TupleDescInitEntry(desc, cur, tle->resname, exprType(expr), exprTypmod(expr), 0);
        TupleDescInitEntryCollation(desc, cur, exprCollation(expr));
        cur++;
    }
    return desc;
}

} // namespace

TupleTableSlot *MakeTupleTableSlot()
{
    TupleTableSlot *slot = palloc0_object<TupleTableSlot>();
    slot->type = T_TupleTableSlot;
    slot->tts_isempty = true;
    slot->tts_mcxt = CurrentMemoryContext;
    slot->tts_buffer = InvalidBuffer;
    return slot;
}

TupleTableSlot *ExecAllocTableSlot(List **tupleTable)
{
    TupleTableSlot *slot = MakeTupleTableSlot();
    *tupleTable = lappend(*tupleTable, slot);
    return slot;
}

void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc)
{
    ExecClearTuple(slot);
    drop_descriptor(slot);
    free_arrays(slot);
    slot->tts_tupleDescriptor = tupdesc;
    if (tupdesc->tdrefcount >= 0)
        IncrTupleDescRefCount(tupdesc);
    /* Both arrays in one allocation; one more entry than needed keeps no columns from allocating nothing. */
    size_t n = size_t(tupdesc->natts) + 1;
    char *arrays = static_cast<char *>(MemoryContextAllocZero(slot->tts_mcxt, n * (sizeof(Datum) + sizeof(bool))));
    slot->tts_values = reinterpret_cast<Datum *>(arrays);
    slot->tts_isnull = reinterpret_cast<bool *>(arrays + n * sizeof(Datum));
}

TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc)
{
    TupleTableSlot *slot = MakeTupleTableSlot();
    ExecSetSlotDescriptor(slot, tupdesc);
    return slot;
}

void ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
    ExecClearTuple(slot);
    drop_descriptor(slot);
    free_arrays(slot);
    pfree(slot);
}

void ExecResetTupleTable(List *tupleTable, bool shouldFree)
{
    for (ListItem *lc = list_head(tupleTable); lc != nullptr; lc = lnext(lc)) {
        TupleTableSlot *slot = (TupleTableSlot *) lfirst(lc);
        ExecClearTuple(slot);
        drop_descriptor(slot);
        if (shouldFree) {
            free_arrays(slot);
            pfree(slot);
        }
    }
    if (shouldFree)
        list_free(tupleTable);
}

TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer, bool shouldFree)
{
    Assert(tuple != nullptr && slot->tts_tupleDescriptor != nullptr);
    Assert(!BufferIsValid(buffer) || !shouldFree);
    free_slot_contents(slot);
    slot->tts_isempty = false;
    slot->tts_shouldFree = shouldFree;
    slot->tts_tuple = tuple;
    slot->tts_nvalid = 0;
    /* Consecutive tuples of one page keep the pin already held. */
    if (slot->tts_buffer != buffer) {
        release_pin(slot);
        slot->tts_buffer = buffer;
        if (BufferIsValid(buffer))
            IncrBufferRefCount(buffer);
    }
    return slot;
}

TupleTableSlot *ExecStoreMinimalTuple(MinimalTuple mtup, TupleTableSlot *slot, bool shouldFree)
{
    Assert(mtup != nullptr && slot->tts_tupleDescriptor != nullptr);
    free_slot_contents(slot);
    release_pin(slot);
    slot->tts_isempty = false;
    slot->tts_shouldFreeMin = shouldFree;
    slot->tts_tuple = &slot->tts_minhdr;
    slot->tts_mintuple = mtup;
    slot->tts_minhdr.t_len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
    slot->tts_minhdr.t_data = (HeapTupleHeader) ((char *) mtup - MINIMAL_TUPLE_OFFSET);
    ItemPointerSetInvalid(&slot->tts_minhdr.t_self);
    slot->tts_minhdr.t_tableOid = InvalidOid;
    slot->tts_nvalid = 0;
    return slot;
}

TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot)
{
    Assert(slot->tts_tupleDescriptor != nullptr && slot->tts_isempty);
    slot->tts_isempty = false;
    slot->tts_nvalid = slot->tts_tupleDescriptor->natts;
    return slot;
}

TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot)
{
    ExecClearTuple(slot);
    int natts = slot->tts_tupleDescriptor->natts;
    memset(slot->tts_values, 0, natts * sizeof(Datum));
    memset(slot->tts_isnull, true, natts * sizeof(bool));
    return ExecStoreVirtualTuple(slot);
}

TupleTableSlot *ExecClearTuple(TupleTableSlot *slot)
{
    free_slot_contents(slot);
    release_pin(slot);
    slot->tts_isempty = true;
    slot->tts_nvalid = 0;
    return slot;
}

HeapTuple ExecCopySlotTuple(TupleTableSlot *slot)
{
    Assert(!slot->tts_isempty);
    if (holds_physical_tuple(slot))
        return heap_copytuple(slot->tts_tuple);
    if (slot->tts_mintuple != nullptr)
        return heap_tuple_from_minimal_tuple(slot->tts_mintuple);
    return heap_form_tuple(slot->tts_tupleDescriptor, slot->tts_values, slot->tts_isnull);
}

MinimalTuple ExecCopySlotMinimalTuple(TupleTableSlot *slot)
{
    Assert(!slot->tts_isempty);
    if (slot->tts_mintuple != nullptr)
        return heap_copy_minimal_tuple(slot->tts_mintuple);
    if (slot->tts_tuple != nullptr)
        return minimal_tuple_from_heap_tuple(slot->tts_tuple);
    return heap_form_minimal_tuple(slot->tts_tupleDescriptor, slot->tts_values, slot->tts_isnull);
}

HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot)
{
    Assert(!slot->tts_isempty);
    if (holds_physical_tuple(slot))
        return slot->tts_tuple;
    return ExecMaterializeSlot(slot);
}

MinimalTuple ExecFetchSlotMinimalTuple(TupleTableSlot *slot)
{
    Assert(!slot->tts_isempty);
    if (slot->tts_mintuple != nullptr)
        return slot->tts_mintuple;
    MemoryContext old = MemoryContextSwitchTo(slot->tts_mcxt);
    slot->tts_mintuple = ExecCopySlotMinimalTuple(slot);
    slot->tts_shouldFreeMin = true;
    MemoryContextSwitchTo(old);
    return slot->tts_mintuple;
}

Datum ExecFetchSlotTupleDatum(TupleTableSlot *slot)
{
    HeapTuple tup = ExecMaterializeSlot(slot);
    TupleDesc desc = slot->tts_tupleDescriptor;
    HeapTupleHeader td = tup->t_data;
    HeapTupleHeaderSetDatumLength(td, tup->t_len & 0x3FFFFFFF);
    HeapTupleHeaderSetTypeId(td, desc->tdtypeid);
    HeapTupleHeaderSetTypMod(td, desc->tdtypmod);
    return PointerGetDatum(td);
}

HeapTuple ExecMaterializeSlot(TupleTableSlot *slot)
{
    Assert(!slot->tts_isempty);
    if (slot->tts_shouldFree && holds_physical_tuple(slot))
        return slot->tts_tuple;

    MemoryContext old = MemoryContextSwitchTo(slot->tts_mcxt);
    slot->tts_tuple = ExecCopySlotTuple(slot);
    slot->tts_shouldFree = true;
    MemoryContextSwitchTo(old);

    /* Nothing may point into the old storage any more. */
    release_pin(slot);
    slot->tts_nvalid = 0;
    /* An owned minimal tuple is kept: callers may hold pointers into it. */
    if (!slot->tts_shouldFreeMin)
        slot->tts_mintuple = nullptr;
    return slot->tts_tuple;
}

TupleTableSlot *ExecCopySlot(TupleTableSlot *dstslot, TupleTableSlot *srcslot)
{
    MemoryContext old = MemoryContextSwitchTo(dstslot->tts_mcxt);
    HeapTuple copy = ExecCopySlotTuple(srcslot);
    MemoryContextSwitchTo(old);
    return ExecStoreTuple(copy, dstslot, InvalidBuffer, true);
}

TupleDesc ExecTypeFromTL(List *targetList, bool hasoid)
{
    return type_from_tl(targetList, hasoid, false);
}

TupleDesc ExecCleanTypeFromTL(List *targetList, bool hasoid)
{
    return type_from_tl(targetList, hasoid, true);
}

TupleDesc ExecTypeFromExprList(List *exprList, List *namesList)
{
    Assert(list_length(exprList) == list_length(namesList));
    TupleDesc desc = CreateTemplateTupleDesc(list_length(exprList), false);
    int16 cur = 1;
    ListItem *nc = list_head(namesList);
    for (ListItem *lc = list_head(exprList); lc != nullptr; lc = lnext(lc), nc = lnext(nc)) {
        Node *expr = (Node *) lfirst(lc);
        TupleDescInitEntry(desc, cur, strVal(lfirst(nc)), exprType(expr), exprTypmod(expr), 0);
        TupleDescInitEntryCollation(desc, cur, exprCollation(expr));
        cur++;
    }
    return desc;
}

TupleDesc BlessTupleDesc(TupleDesc tupdesc)
{
    if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
        assign_record_type_typmod(tupdesc);
    return tupdesc;
}

TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc)
{
    BlessTupleDesc(tupdesc);
    return MakeSingleTupleTableSlot(tupdesc);
}

ColumnInputMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc)
{
    int natts = tupdesc->natts;
    ColumnInputMetadata *meta = palloc0_object<ColumnInputMetadata>();
    meta->tupdesc = BlessTupleDesc(tupdesc);
    meta->attinfuncs = palloc0_array<ResolvedFunction>(natts + 1);
    meta->attioparams = palloc0_array<Oid>(natts + 1);
    meta->atttypmods = palloc0_array<int32>(natts + 1);
    for (int i = 0; i < natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        Oid input;
        getTypeInputInfo(att->atttypid, &input, &meta->attioparams[i]);
        fmgr_info(input, &meta->attinfuncs[i]);
        meta->atttypmods[i] = att->atttypmod;
    }
    return meta;
}

HeapTuple BuildTupleFromCStrings(ColumnInputMetadata *attinmeta, char **values)
{
    TupleDesc desc = attinmeta->tupdesc;
    int natts = desc->natts;
    Datum *dvalues = palloc_array<Datum>(natts + 1);
    bool *nulls = palloc_array<bool>(natts + 1);
    for (int i = 0; i < natts; i++) {
        if (desc->attrs[i]->attisdropped) {
            dvalues[i] = (Datum) 0;
            nulls[i] = true;
            continue;
        }
        /* Called for an absent string too: a non-strict input function may refuse it. */
        dvalues[i] = InputFunctionCall(&attinmeta->attinfuncs[i], values[i], attinmeta->attioparams[i],
                                       attinmeta->atttypmods[i]);
        nulls[i] = values[i] == nullptr;
    }
    HeapTuple tuple = heap_form_tuple(desc, dvalues, nulls);
    pfree(dvalues);
    pfree(nulls);
    return tuple;
}

RowOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc)
{
    RowOutputState *tstate = palloc0_object<RowOutputState>();
    tstate->slot = MakeSingleTupleTableSlot(tupdesc);
    tstate->dest = dest;
    dest->rStartup(dest, CommandType::Select, tupdesc);
    return tstate;
}

void do_tup_output(RowOutputState *tstate, const Datum *values, const bool *isnull)
{
    TupleTableSlot *slot = tstate->slot;
    int natts = slot->tts_tupleDescriptor->natts;
    ExecClearTuple(slot);
    for (int i = 0; i < natts; i++) {
        slot->tts_values[i] = values[i];
        slot->tts_isnull[i] = isnull[i];
    }
    ExecStoreVirtualTuple(slot);
    tstate->dest->receiveSlot(slot, tstate->dest);
    ExecClearTuple(slot);
}

void do_text_output_multiline(RowOutputState *tstate, const char *text)
{
    Assert(tstate->slot->tts_tupleDescriptor->natts == 1);
    bool isnull = false;
    while (*text != '\0') {
        const char *eol = strchr(text, '\n');
        size_t len = eol != nullptr ? (size_t) (eol - text) : strlen(text);
        Datum value = PointerGetDatum(cstring_to_text_with_len(text, (int) len));
        do_tup_output(tstate, &value, &isnull);
        pfree(DatumGetPointer(value));
        text += len;
        if (eol != nullptr)
            text++;
    }
}

void end_tup_output(RowOutputState *tstate)
{
    tstate->dest->rShutdown(tstate->dest);
    ExecDropSingleTupleTableSlot(tstate->slot);
    pfree(tstate);
}
