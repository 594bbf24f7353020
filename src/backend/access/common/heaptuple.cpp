/*
 * Heap tuples: forming, reading, copying and modifying stored rows and
 * minimal tuples, and deforming them lazily into executor slots.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tuptoaster.h"
#include "executor/tuptable.h"
#include "varatt.h"

namespace {

/* A 4-byte-header value the data area stores with a 1-byte header instead. */
inline bool can_make_short(const FormData_qx_attribute *att, const void *ptr)
{
    return att->attstorage != 'p' && VARATT_IS_4B_U(ptr) && VARSIZE_4B(ptr) - 3 <= VARATT_SHORT_MAX;
}

/* A stored varlena that is never padded: a 1-byte header or an external pointer. */
inline bool varlena_unaligned(const void *ptr)
{
    return !VARATT_IS_4B(ptr);
}

void check_column_count(int natts)
{
    if (natts > MaxTupleAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("number of columns (%d) exceeds limit (%d)", natts, MaxTupleAttributeNumber)));
}


/* Header length (hoff) of a tuple with these properties, stored-tuple view. */
inline int header_length(int natts, bool hasnull, bool hasoid)
{
    Size len = SizeofHeapTupleHeader;
    if (hasnull)
        len += (Size) BITMAPLEN(natts);
    if (hasoid)
        len += sizeof(Oid);
    return (int) MAXALIGN(len);
}

/*
 * The reading walk over columns [attnum, natts) of a data area tp, shared by
 * heap_deform_tuple and slot_deform_tuple: caches offsets while no null or
 * variable-width column has been passed.
 */
void deform_columns(TupleDesc desc, const char *tp, const bits8 *bp, bool hasnulls, int attnum, int natts,
                    Datum *values, bool *isnull, uintptr_t *offp, bool *slowp)
{
    uintptr_t off = *offp;
    bool slow = *slowp;

    for (; attnum < natts; attnum++) {
        Form_qx_attribute att = desc->attrs[attnum];
        if (hasnulls && att_isnull(attnum, bp)) {
            values[attnum] = (Datum) 0;
            isnull[attnum] = true;
            slow = true;
            continue;
        }
        isnull[attnum] = false;

        if (!slow && att->attcacheoff >= 0) {
            off = (uintptr_t) att->attcacheoff;
        } else if (att->attlen == -1) {
            /* Cached only when already aligned, so it holds for 1-byte and aligned values alike. */
            if (!slow && off == att_align_nominal(off, att->attalign)) {
                att->attcacheoff = (int32) off;
            } else {
                off = att_align_pointer(off, att->attalign, -1, tp + off);
                slow = true;
            }
        } else {
            off = att_align_nominal(off, att->attalign);
            if (!slow)
                att->attcacheoff = (int32) off;
        }

        values[attnum] = fetchatt(att, tp + off);
        off = att_addlength_pointer(off, att->attlen, tp + off);
        if (att->attlen <= 0)
            slow = true;
    }
    *offp = off;
    *slowp = slow;
}

} // namespace

void HeapTupleHeaderSetDatumLength(HeapTupleHeaderData *tup, uint32 len)
{
    SET_VARSIZE(&tup->t_choice.t_datum.datum_len_, len);
}

void store_att_byval_bad_length(int attlen)
{
    elog(ERROR, "unsupported byval length: %d", attlen);
    __builtin_unreachable(); /* elog(ERROR) does not return */
}

namespace {

/* The data length after a column that is not null of value v, from data_length before it. */
inline uintptr_t add_column_length(uintptr_t data_length, const FormData_qx_attribute *att, Datum v)
{
    const void *ptr = DatumGetPointer(v);
    if (att->attlen == -1 && can_make_short(att, ptr))
        return data_length + VARSIZE_4B(ptr) - 3;
    if (att->attlen == -1 && varlena_unaligned(ptr))
        return data_length + VARSIZE_ANY(ptr);
    data_length = att_align_nominal(data_length, att->attalign);
    if (att->attlen > 0)
        return data_length + (uintptr_t) att->attlen;
    if (att->attlen == -1)
        return data_length + VARSIZE_4B(ptr);
    return data_length + strlen((const char *) ptr) + 1;
}

} // namespace

Size heap_compute_data_size(TupleDesc tupleDesc, const Datum *values, const bool *isnull)
{
    uintptr_t data_length = 0;

    for (int i = 0; i < tupleDesc->natts; i++) {
        if (!isnull[i])
            data_length = add_column_length(data_length, tupleDesc->attrs[i], values[i]);
    }
    return (Size) data_length;
}

namespace {

/* data advanced to the column's alignment, the bytes skipped zeroed (callers may not have cleared them). */
inline char *align_zeroing(char *data, char attalign)
{
    char *aligned = (char *) att_align_nominal((uintptr_t) data, attalign);
    while (data < aligned)
        *data++ = 0;
    return aligned;
}

} // namespace

void heap_fill_tuple(TupleDesc tupleDesc, const Datum *values, const bool *isnull, char *data, Size data_size,
                     uint16 *infomask, bits8 *bit)
{
    char *start = data;
    bits8 *bitP = nullptr;
    int bitmask = 0x80; /* so that the first column starts a new bitmap byte */

    (void) data_size;
    *infomask &= ~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL);

    for (int i = 0; i < tupleDesc->natts; i++) {
        const FormData_qx_attribute *att = tupleDesc->attrs[i];
        Size data_length;

        if (bit != nullptr) {
            if (bitmask != 0x80) {
                bitmask <<= 1;
            } else {
                bitP = bitP == nullptr ? bit : bitP + 1;
                *bitP = 0;
                bitmask = 1;
            }
            if (isnull[i]) {
                *infomask |= HEAP_HASNULL;
                continue;
            }
            *bitP |= (bits8) bitmask;
        }
        Assert(!isnull[i]);

        /* Alignment is of the address: the data area begins on an 8-byte boundary. */
        if (att->attbyval) {
            data = align_zeroing(data, att->attalign);
            store_att_byval(data, values[i], att->attlen);
            data_length = (Size) att->attlen;
        } else if (att->attlen == -1) {
            const void *val = DatumGetPointer(values[i]);
            *infomask |= HEAP_HASVARWIDTH;
            if (VARATT_IS_EXTERNAL(val)) {
                *infomask |= HEAP_HASEXTERNAL;
                data_length = VARSIZE_EXTERNAL(val);
                memcpy(data, val, data_length);
            } else if (VARATT_IS_SHORT(val)) {
                data_length = VARSIZE_SHORT(val);
                memcpy(data, val, data_length);
            } else if (can_make_short(att, val)) {
                data_length = VARSIZE_4B(val) - 3;
                SET_VARSIZE_SHORT(data, (uint32) data_length);
                memcpy(data + 1, VARDATA(val), data_length - 1);
            } else {
                data = align_zeroing(data, att->attalign);
                data_length = VARSIZE_4B(val);
                memcpy(data, val, data_length);
            }
        } else if (att->attlen == -2) {
            *infomask |= HEAP_HASVARWIDTH;
            data_length = strlen(DatumGetCString(values[i])) + 1;
            memcpy(data, DatumGetPointer(values[i]), data_length);
        } else {
            data = align_zeroing(data, att->attalign);
            data_length = (Size) att->attlen;
            memcpy(data, DatumGetPointer(values[i]), data_length);
        }
        data += data_length;
    }
    Assert((Size) (data - start) == data_size);
    (void) start;
}

namespace {

/* What a stored tuple of these values needs: the values to store, its header and data lengths. */
struct TupleLayout {
    const Datum *values;
    bool hasnull;
    int hoff;
    Size data_len;
};

/*
 * One walk over the columns: the nulls, the values to store (composite
 * values with plain 4-byte headers are flattened, so a row stored inside a
 * row never holds out-of-line parts; the caller's array when nothing
 * changes) and the data length they take.
 */
TupleLayout tuple_layout(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
    check_column_count(tupleDescriptor->natts);
    int natts = tupleDescriptor->natts;
    Datum *flat = nullptr;
    bool hasnull = false;
    uintptr_t data_length = 0;
    for (int i = 0; i < natts; i++) {
        if (isnull[i]) {
            hasnull = true;
            continue;
        }
        const FormData_qx_attribute *att = tupleDescriptor->attrs[i];
        Datum v = values[i];
        if (att->attlen == -1 && att->attalign == 'd' && att->attndims == 0 && VARATT_IS_4B_U(DatumGetPointer(v))) {
            v = toast_flatten_tuple_attribute(v, att->atttypid, att->atttypmod);
            if (v != values[i]) {
                if (flat == nullptr) {
                    flat = palloc_array<Datum>(natts);
                    memcpy(flat, values, sizeof(Datum) * natts);
                }
                flat[i] = v;
            }
        }
        data_length = add_column_length(data_length, att, v);
    }
    TupleLayout layout;
    layout.values = flat != nullptr ? flat : values;
    layout.hasnull = hasnull;
    layout.hoff = header_length(natts, hasnull, tupleDescriptor->tdhasoid);
    layout.data_len = (Size) data_length;
    return layout;
}

/* The tuple's header and data written at td, which the caller zeroed with room for them. */
void form_tuple_at(TupleDesc tupleDescriptor, const TupleLayout &layout, const bool *isnull, HeapTuple tuple,
                   HeapTupleHeader td)
{
    Size len = (Size) layout.hoff + layout.data_len;
    tuple->t_len = (uint32) len;
    ItemPointerSetInvalid(&tuple->t_self);
    tuple->t_tableOid = InvalidOid;
    tuple->t_data = td;

    HeapTupleHeaderSetDatumLength(td, (uint32) len);
    HeapTupleHeaderSetTypeId(td, tupleDescriptor->tdtypeid);
    HeapTupleHeaderSetTypMod(td, tupleDescriptor->tdtypmod);
    HeapTupleHeaderSetNatts(td, tupleDescriptor->natts);
    td->t_hoff = (uint8) layout.hoff;
    if (tupleDescriptor->tdhasoid)
        td->t_infomask = HEAP_HASOID;

    heap_fill_tuple(tupleDescriptor, layout.values, isnull, (char *) td + layout.hoff, layout.data_len,
                    &td->t_infomask, layout.hasnull ? td->t_bits : nullptr);
}

} // namespace

HeapTuple heap_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
    TupleLayout layout = tuple_layout(tupleDescriptor, values, isnull);
    HeapTuple tuple = (HeapTuple) palloc0(HEAPTUPLESIZE + (Size) layout.hoff + layout.data_len);
    form_tuple_at(tupleDescriptor, layout, isnull, tuple, (HeapTupleHeader) ((char *) tuple + HEAPTUPLESIZE));
    return tuple;
}

bool heap_form_tuple_in(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull, HeapTuple tuple,
                        void *room, Size roomsize)
{
    TupleLayout layout = tuple_layout(tupleDescriptor, values, isnull);
    Size len = (Size) layout.hoff + layout.data_len;
    if (len > roomsize)
        return false;
    /*
     * Only the header is cleared (the fields not set below, the null bitmap's
     * tail, the padding up to hoff): the data area is written whole, its
     * alignment gaps zeroed as they are passed, so the row's bytes are those
     * of a palloc0'd tuple without clearing a 2 kB row before filling it.
     */
    memset(room, 0, (Size) layout.hoff);
    form_tuple_at(tupleDescriptor, layout, isnull, tuple, (HeapTupleHeader) room);
    return true;
}

namespace {

/* No null bitmap and no oid: the data area starts after the fixed header. */
constexpr int int4_text_hoff = (int) MAXALIGN(SizeofHeapTupleHeader);

/* heap_int4_text_tuple_length's limit of the 1-byte header, written out where varatt.h is not at hand. */
static_assert(VARATT_SHORT_MAX == 0x7F, "1-byte header limit");

/* A text of len bytes stored with a 1-byte header (heap_fill_tuple's rule for a plain 'x' column). */
inline bool int4_text_short(int len)
{
    return (Size) len + 1 <= VARATT_SHORT_MAX;
}

} // namespace

void heap_fill_int4_text_tuple(TupleDesc tupleDescriptor, HeapTupleHeader td, int32 id, const char *bytes, int len)
{
    Assert(tupleDescriptor->natts == 2 && !tupleDescriptor->tdhasoid);
    Assert(tupleDescriptor->attrs[0]->attlen == 4 && tupleDescriptor->attrs[0]->attbyval);
    Assert(tupleDescriptor->attrs[1]->attlen == -1 && tupleDescriptor->attrs[1]->attstorage == 'x' &&
           tupleDescriptor->attrs[1]->attalign == 'i');
    uint32 total = heap_int4_text_tuple_length(len);
    /* The header as heap_form_tuple leaves it: every field it does not set is zero, so is the padding. */
    memset(td, 0, (size_t) int4_text_hoff);
    SET_VARSIZE(&td->t_choice.t_datum.datum_len_, total);
    HeapTupleHeaderSetTypeId(td, tupleDescriptor->tdtypeid);
    HeapTupleHeaderSetTypMod(td, tupleDescriptor->tdtypmod);
    HeapTupleHeaderSetNatts(td, 2);
    td->t_infomask = HEAP_HASVARWIDTH;
    td->t_hoff = (uint8) int4_text_hoff;
    char *data = (char *) td + int4_text_hoff;
    memcpy(data, &id, sizeof(id));
    data += sizeof(id);
    if (int4_text_short(len)) {
        SET_VARSIZE_SHORT(data, (uint32) len + 1);
        data += 1;
    } else {
        SET_VARSIZE(data, (uint32) len + VARHDRSZ);
        data += VARHDRSZ;
    }
    memcpy(data, bytes, (size_t) len);
}

namespace {

/* Null flags from the older character form ('n' = null). */
bool *nulls_from_chars(int natts, const char *nulls)
{
    bool *isnull = palloc_array<bool>(natts > 0 ? natts : 1);
    for (int i = 0; i < natts; i++)
        isnull[i] = nulls[i] == 'n';
    return isnull;
}

} // namespace

HeapTuple heap_formtuple(TupleDesc tupleDescriptor, const Datum *values, const char *nulls)
{
    bool *isnull = nulls_from_chars(tupleDescriptor->natts, nulls);
    HeapTuple tuple = heap_form_tuple(tupleDescriptor, values, isnull);
    pfree(isnull);
    return tuple;
}

HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const bool *replIsnull,
                            const bool *doReplace)
{
    int natts = tupleDesc->natts;
    Datum *values = palloc_array<Datum>(natts > 0 ? natts : 1);
    bool *isnull = palloc_array<bool>(natts > 0 ? natts : 1);

    heap_deform_tuple(tuple, tupleDesc, values, isnull);
    for (int i = 0; i < natts; i++) {
        if (doReplace[i]) {
            values[i] = replValues[i];
            isnull[i] = replIsnull[i];
        }
    }
    HeapTuple newTuple = heap_form_tuple(tupleDesc, values, isnull);
    pfree(values);
    pfree(isnull);

    newTuple->t_data->t_ctid = tuple->t_data->t_ctid;
    newTuple->t_self = tuple->t_self;
    newTuple->t_tableOid = tuple->t_tableOid;
    if (tupleDesc->tdhasoid)
        HeapTupleSetOid(newTuple, HeapTupleGetOid(tuple));
    return newTuple;
}

HeapTuple heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const char *replNulls,
                           const char *replActions)
{
    int natts = tupleDesc->natts;
    bool *isnull = nulls_from_chars(natts, replNulls);
    bool *doReplace = palloc_array<bool>(natts > 0 ? natts : 1);
    for (int i = 0; i < natts; i++)
        doReplace[i] = replActions[i] == 'r';
    HeapTuple result = heap_modify_tuple(tuple, tupleDesc, replValues, isnull, doReplace);
    pfree(isnull);
    pfree(doReplace);
    return result;
}

bool heap_attisnull(HeapTuple tup, int attnum)
{
    if (attnum > HeapTupleHeaderGetNatts(tup->t_data))
        return true;
    if (attnum > 0)
        return HeapTupleHasNulls(tup) && att_isnull(attnum - 1, tup->t_data->t_bits);
    if (attnum < FirstLowInvalidHeapAttributeNumber + 1 || attnum == 0)
        elog(ERROR, "invalid attnum: %d", attnum);
    return false;
}

Datum nocache_data_getattr(TupleDesc tupleDesc, int attnum, const char *tp, const bits8 *bp, bool hasvarwidth)
{
    Form_qx_attribute *att = tupleDesc->attrs;
    bool slow = false;

    attnum--; /* from here on, 0-based */

    if (bp != nullptr) {
        /* A null before this column: whole bitmap bytes must be 0xFF, then the lower bits of its byte. */
        int byte = attnum >> 3;
        int finalbit = attnum & 0x07;
        if ((~bp[byte]) & ((1 << finalbit) - 1)) {
            slow = true;
        } else {
            for (int i = 0; i < byte; i++) {
                if (bp[i] != 0xFF) {
                    slow = true;
                    break;
                }
            }
        }
    }

    if (!slow) {
        if (att[attnum]->attcacheoff >= 0)
            return fetchatt(att[attnum], tp + att[attnum]->attcacheoff);
        if (hasvarwidth) {
            for (int j = 0; j <= attnum; j++) {
                if (att[j]->attlen <= 0) {
                    slow = true;
                    break;
                }
            }
        }
    }

    uintptr_t off;
    if (!slow) {
        /* Every column up to this one has a fixed position: cache the offsets as far as they go. */
        int natts = tupleDesc->natts;
        att[0]->attcacheoff = 0;
        int j = 1;
        while (j < natts && att[j]->attcacheoff > 0)
            j++;
        off = (uintptr_t) (att[j - 1]->attcacheoff + att[j - 1]->attlen);
        for (; j < natts; j++) {
            if (att[j]->attlen <= 0)
                break;
            off = att_align_nominal(off, att[j]->attalign);
            att[j]->attcacheoff = (int32) off;
            off += (uintptr_t) att[j]->attlen;
        }
        Assert(j > attnum);
        off = (uintptr_t) att[attnum]->attcacheoff;
    } else {
        bool usecache = true;
        off = 0;
        for (int i = 0;; i++) {
            if (bp != nullptr && att_isnull(i, bp)) {
                usecache = false;
                continue;
            }
            if (usecache && att[i]->attcacheoff >= 0) {
                off = (uintptr_t) att[i]->attcacheoff;
            } else if (att[i]->attlen == -1) {
                if (usecache && off == att_align_nominal(off, att[i]->attalign)) {
                    att[i]->attcacheoff = (int32) off;
                } else {
                    off = att_align_pointer(off, att[i]->attalign, -1, tp + off);
                    usecache = false;
                }
            } else {
                off = att_align_nominal(off, att[i]->attalign);
                if (usecache)
                    att[i]->attcacheoff = (int32) off;
            }
            if (i == attnum)
                break;
            off = att_addlength_pointer(off, att[i]->attlen, tp + off);
            if (usecache && att[i]->attlen <= 0)
                usecache = false;
        }
    }
    return fetchatt(att[attnum], tp + off);
}

Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc)
{
    HeapTupleHeader tup = tuple->t_data;
    return nocache_data_getattr(tupleDesc, attnum, (const char *) tup + tup->t_hoff,
                                HeapTupleHasNulls(tuple) ? tup->t_bits : nullptr, HeapTupleHasVarWidth(tuple));
}

Datum heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
    (void) tupleDesc;
    *isnull = false;
    switch (attnum) {
    case SelfItemPointerAttributeNumber:
        return PointerGetDatum(&tup->t_self);
    case ObjectIdAttributeNumber:
        return ObjectIdGetDatum(HeapTupleGetOid(tup));
    case MinTransactionIdAttributeNumber:
        return TransactionIdGetDatum(HeapTupleHeaderGetXmin(tup->t_data));
    case MaxTransactionIdAttributeNumber:
        return TransactionIdGetDatum(HeapTupleHeaderGetXmax(tup->t_data));
    case MinCommandIdAttributeNumber:
    case MaxCommandIdAttributeNumber:
        /* The raw field: resolving a combo identifier needs the current transaction. */
        return CommandIdGetDatum(HeapTupleHeaderGetRawCommandId(tup->t_data));
    case TableOidAttributeNumber:
        return ObjectIdGetDatum(tup->t_tableOid);
    default:
        elog(ERROR, "invalid attnum: %d", attnum);
    }
    return (Datum) 0;
}

void heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull)
{
    HeapTupleHeader tup = tuple->t_data;
    int tdesc_natts = tupleDesc->natts;
    int natts = Min(HeapTupleHeaderGetNatts(tup), tdesc_natts);
    uintptr_t off = 0;
    bool slow = false;

    deform_columns(tupleDesc, (const char *) tup + tup->t_hoff, tup->t_bits, HeapTupleHasNulls(tuple), 0, natts,
                   values, isnull, &off, &slow);
    /* Columns added after this tuple was stored read as null. */
    for (int attnum = natts; attnum < tdesc_natts; attnum++) {
        values[attnum] = (Datum) 0;
        isnull[attnum] = true;
    }
}

void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls)
{
    int natts = tupleDesc->natts;
    bool *isnull = palloc_array<bool>(natts > 0 ? natts : 1);
    heap_deform_tuple(tuple, tupleDesc, values, isnull);
    for (int i = 0; i < natts; i++)
        nulls[i] = isnull[i] ? 'n' : ' ';
    pfree(isnull);
}

HeapTuple heap_copytuple(HeapTuple tuple)
{
    if (tuple == nullptr || tuple->t_data == nullptr)
        return nullptr;
    HeapTuple newTuple = (HeapTuple) palloc(HEAPTUPLESIZE + tuple->t_len);
    newTuple->t_len = tuple->t_len;
    newTuple->t_self = tuple->t_self;
    newTuple->t_tableOid = tuple->t_tableOid;
    newTuple->t_data = (HeapTupleHeader) ((char *) newTuple + HEAPTUPLESIZE);
    memcpy(newTuple->t_data, tuple->t_data, tuple->t_len);
    return newTuple;
}

void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest)
{
    if (src == nullptr || src->t_data == nullptr) {
        dest->t_data = nullptr;
        return;
    }
    dest->t_len = src->t_len;
    dest->t_self = src->t_self;
    dest->t_tableOid = src->t_tableOid;
    dest->t_data = (HeapTupleHeader) palloc(src->t_len);
    memcpy(dest->t_data, src->t_data, src->t_len);
}

void heap_freetuple(HeapTuple htup)
{
    pfree(htup);
}

MinimalTuple heap_form_minimal_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
    int natts = tupleDescriptor->natts;
    TupleLayout layout = tuple_layout(tupleDescriptor, values, isnull);
    values = layout.values;
    bool hasnull = layout.hasnull;

    /* hoff as in the stored tuple, so the data area is 8-aligned in both views. */
    int hoff = layout.hoff;
    Size data_offset = (Size) hoff - MINIMAL_TUPLE_OFFSET;
    Size data_len = layout.data_len;
    Size len = data_offset + data_len;

    MinimalTuple tuple = (MinimalTuple) palloc0(len);
    tuple->t_len = (uint32) len;
    tuple->t_infomask2 = (uint16) natts;
    tuple->t_hoff = (uint8) hoff;
    if (tupleDescriptor->tdhasoid)
        tuple->t_infomask = HEAP_HASOID;

    heap_fill_tuple(tupleDescriptor, values, isnull, (char *) tuple + data_offset, data_len, &tuple->t_infomask,
                    hasnull ? tuple->t_bits : nullptr);
    return tuple;
}

void heap_free_minimal_tuple(MinimalTuple mtup)
{
    pfree(mtup);
}

MinimalTuple heap_copy_minimal_tuple(MinimalTuple mtup)
{
    MinimalTuple result = (MinimalTuple) palloc(mtup->t_len);
    memcpy(result, mtup, mtup->t_len);
    return result;
}

HeapTuple heap_tuple_from_minimal_tuple(MinimalTuple mtup)
{
    uint32 len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
    HeapTuple result = (HeapTuple) palloc(HEAPTUPLESIZE + len);
    result->t_len = len;
    ItemPointerSetInvalid(&result->t_self);
    result->t_tableOid = InvalidOid;
    result->t_data = (HeapTupleHeader) ((char *) result + HEAPTUPLESIZE);
    memcpy((char *) result->t_data + MINIMAL_TUPLE_OFFSET, mtup, mtup->t_len);
    /* xmin, xmax, the command field and ctid: none in a minimal tuple. */
    memset(result->t_data, 0, offsetof(HeapTupleHeaderData, t_infomask2));
    return result;
}

MinimalTuple minimal_tuple_from_heap_tuple(HeapTuple htup)
{
    Assert(htup->t_len > MINIMAL_TUPLE_OFFSET);
    uint32 len = htup->t_len - MINIMAL_TUPLE_OFFSET;
    MinimalTuple result = (MinimalTuple) palloc(len);
    memcpy(result, (char *) htup->t_data + MINIMAL_TUPLE_OFFSET, len);
    result->t_len = len;
    memset(result->mt_padding, 0, sizeof(result->mt_padding));
    return result;
}

/* ---- slots ---- */

namespace {

/* Extracts columns from the slot's valid count up to natts, resuming where the last call stopped. */
void slot_deform_tuple(TupleTableSlot *slot, int natts)
{
    HeapTuple tuple = slot->tts_tuple;
    HeapTupleHeader tup = tuple->t_data;
    TupleDesc desc = slot->tts_tupleDescriptor;
    const char *tp = (const char *) tup + tup->t_hoff;
    const int first = slot->tts_nvalid;
    int attnum = first;
    uintptr_t off = 0;
    bool slow = false;

    if (attnum != 0) {
        off = slot->tts_off;
        slow = slot->tts_slow;
    }
    /*
     * The leading fixed-width columns at offsets already cached, in a row
     * without nulls, are read at those offsets without the general walk,
     * which would do just that; it takes over at the first other column.
     */
    if (!slow && !HeapTupleHasNulls(tuple)) {
        for (; attnum < natts; attnum++) {
            Form_qx_attribute att = desc->attrs[attnum];
            if (att->attcacheoff < 0 || att->attlen <= 0)
                break;
            off = (uintptr_t) att->attcacheoff;
            slot->tts_values[attnum] = fetchatt(att, tp + off);
            slot->tts_isnull[attnum] = false;
            off += (uintptr_t) att->attlen;
        }
    }
    if (attnum < natts)
        deform_columns(desc, tp, tup->t_bits, HeapTupleHasNulls(tuple), attnum, natts, slot->tts_values,
                       slot->tts_isnull, &off, &slow);
    slot->tts_nvalid = Max(natts, first);
    slot->tts_off = off;
    slot->tts_slow = slow;
}

void check_system_column_source(const TupleTableSlot *slot, const char *routine = __builtin_FUNCTION())
{
    if (slot->tts_tuple == nullptr)
        elog_as(routine, ERROR, "cannot extract system attribute from virtual tuple");
    if (slot->tts_tuple == &slot->tts_minhdr)
        elog_as(routine, ERROR, "cannot extract system attribute from minimal tuple");
}

[[noreturn]] void empty_slot(const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "cannot extract attribute from empty tuple slot");
    __builtin_unreachable();
}

/* Marks columns [from, to) of the slot null. */
void slot_set_null(TupleTableSlot *slot, int from, int to)
{
    for (int i = from; i < to; i++) {
        slot->tts_values[i] = (Datum) 0;
        slot->tts_isnull[i] = true;
    }
}

} // namespace

Datum slot_getattr(TupleTableSlot *slot, int attnum, bool *isnull)
{
    HeapTuple tuple = slot->tts_tuple;
    TupleDesc tupleDesc = slot->tts_tupleDescriptor;

    if (attnum <= 0) {
        check_system_column_source(slot);
        return heap_getsysattr(tuple, attnum, tupleDesc, isnull);
    }
    if (attnum <= slot->tts_nvalid) {
        *isnull = slot->tts_isnull[attnum - 1];
        return slot->tts_values[attnum - 1];
    }
    if (attnum > tupleDesc->natts) {
        *isnull = true;
        return (Datum) 0;
    }
    if (tuple == nullptr)
        empty_slot();

    /* Answers that need no deforming: not stored, null, or dropped. */
    HeapTupleHeader tup = tuple->t_data;
    if (attnum > HeapTupleHeaderGetNatts(tup) || (HeapTupleHasNulls(tuple) && att_isnull(attnum - 1, tup->t_bits)) ||
        tupleDesc->attrs[attnum - 1]->attisdropped) {
        *isnull = true;
        return (Datum) 0;
    }

    slot_deform_tuple(slot, attnum);
    *isnull = slot->tts_isnull[attnum - 1];
    return slot->tts_values[attnum - 1];
}

void slot_getallattrs(TupleTableSlot *slot)
{
    int tdesc_natts = slot->tts_tupleDescriptor->natts;
    if (slot->tts_nvalid == tdesc_natts)
        return;
    HeapTuple tuple = slot->tts_tuple;
    if (tuple == nullptr)
        empty_slot();
    int attnum = Min(HeapTupleHeaderGetNatts(tuple->t_data), tdesc_natts);
    slot_deform_tuple(slot, attnum);
    slot_set_null(slot, Max(slot->tts_nvalid, attnum), tdesc_natts);
    slot->tts_nvalid = tdesc_natts;
}

void slot_getsomeattrs(TupleTableSlot *slot, int attnum)
{
    if (slot->tts_nvalid >= attnum)
        return;
    if (attnum <= 0 || attnum > slot->tts_tupleDescriptor->natts)
        elog(ERROR, "invalid attribute number %d", attnum);
    HeapTuple tuple = slot->tts_tuple;
    if (tuple == nullptr)
        empty_slot();
    int attno = Min(HeapTupleHeaderGetNatts(tuple->t_data), attnum);
    slot_deform_tuple(slot, attno);
    slot_set_null(slot, Max(slot->tts_nvalid, attno), attnum);
    slot->tts_nvalid = attnum;
}

bool slot_attisnull(TupleTableSlot *slot, int attnum)
{
    HeapTuple tuple = slot->tts_tuple;
    TupleDesc tupleDesc = slot->tts_tupleDescriptor;

    if (attnum <= 0) {
        check_system_column_source(slot);
        return heap_attisnull(tuple, attnum);
    }
    if (attnum <= slot->tts_nvalid)
        return slot->tts_isnull[attnum - 1];
    if (attnum > tupleDesc->natts)
        return true;
    if (tuple == nullptr)
        empty_slot();
    return heap_attisnull(tuple, attnum);
}
