/*
 * Index tuples: the key values of one heap row and that row's position, as
 * the B-tree and hash methods store them on their pages and the generic
 * index interface builds them. Values are laid out as in a heap tuple's data
 * area, after an 8-byte header and an optional 4-byte null bitmap.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "storage/itemptr.h"

struct IndexTupleData {
    ItemPointerData t_tid; /* the heap row's position, set by the caller */
    uint16 t_info;         /* size, has-variable-width and has-nulls bits */
};
using IndexTuple = IndexTupleData *;
static_assert(sizeof(IndexTupleData) == 8, "index tuple header");

/* Room for one null bit per key column. */
struct IndexAttributeBitMapData {
    bits8 bits[4];
};

#define INDEX_SIZE_MASK 0x1FFF
#define INDEX_VAR_MASK 0x4000
#define INDEX_NULL_MASK 0x8000
/* The most key columns an index may have. */
#define INDEX_MAX_KEYS 32

static inline Size IndexTupleSize(const IndexTupleData *itup) { return (Size) (itup->t_info & INDEX_SIZE_MASK); }
static inline bool IndexTupleHasNulls(const IndexTupleData *itup) { return (itup->t_info & INDEX_NULL_MASK) != 0; }
static inline bool IndexTupleHasVarwidths(const IndexTupleData *itup) { return (itup->t_info & INDEX_VAR_MASK) != 0; }
/* Offset of the data area: 8, or 16 after a null bitmap. */
static inline Size IndexInfoFindDataOffset(uint16 t_info)
{
    return (t_info & INDEX_NULL_MASK) ? MAXALIGN(sizeof(IndexTupleData) + sizeof(IndexAttributeBitMapData))
                                      : MAXALIGN(sizeof(IndexTupleData));
}
static inline const bits8 *IndexTupleNullBitmap(const IndexTupleData *itup)
{
    return (const bits8 *) itup + sizeof(IndexTupleData);
}

/* A new index tuple in CurrentMemoryContext, heap position zero; ERROR 54011 or 54000 when too large. */
IndexTuple index_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
/* The same without the shortcut for one fixed-width key that is not null (tests compare the two). */
IndexTuple index_form_tuple_general(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
/* Column attnum (from 1) when its offset is not cached or the tuple has nulls. */
Datum nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc);
/* Every column of the descriptor. */
void index_deform_tuple(IndexTuple tup, TupleDesc tupleDescriptor, Datum *values, bool *isnull);
/* A copy of the tuple's size bytes in CurrentMemoryContext. */
IndexTuple CopyIndexTuple(IndexTuple source);

/* The column fetch callers perform inline. */
static inline Datum index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    *isnull = false;
    if (!IndexTupleHasNulls(tup)) {
        const FormData_qx_attribute *att = tupleDesc->attrs[attnum - 1];
        if (att->attcacheoff >= 0)
            return fetchatt(att, (const char *) tup + IndexInfoFindDataOffset(tup->t_info) + att->attcacheoff);
        return nocache_index_getattr(tup, attnum, tupleDesc);
    }
    if (att_isnull(attnum - 1, IndexTupleNullBitmap(tup))) {
        *isnull = true;
        return (Datum) 0;
    }
    return nocache_index_getattr(tup, attnum, tupleDesc);
}
