/*
 * Index tuples: forming, reading and copying.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/itup.h"
#include "access/tuptoaster.h"
#include "varatt.h"

namespace {

// Masking must leave size unchanged: 13 bits hold at most 8191, so 8192 would mask to 0 and raise
// the error. Both forming functions call this before they store the size in t_info, whose
// remaining bits hold flags.
void check_index_tuple_size(Size size)
{
    /* The size field has 13 bits. */
    if ((size & INDEX_SIZE_MASK) != size)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row requires %lu bytes, maximum size is %lu", (unsigned long) size,
                               (unsigned long) INDEX_SIZE_MASK)));
}

} // namespace

// Handles the one-column case inline and passes every other shape to index_form_tuple_general.
// Testing attlen > 0 keeps out variable-length types, whose negative attlen needs the general
// path.
IndexTuple index_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
    /*
     * One fixed-width key that is not null, the common primary key: no
     * bitmap, nothing to untoast or compress, the value right after the
     * 8-byte header (already aligned for any column).
     */
    if (tupleDescriptor->natts == 1 && !isnull[0] && tupleDescriptor->attrs[0]->attlen > 0) {
        const FormData_qx_attribute *att = tupleDescriptor->attrs[0];
        Size hoff = IndexInfoFindDataOffset(0);
        // For a 4-byte column, 8 + 4 = 12 bytes round up to 16 with 8-byte maximum alignment.
        // palloc0 zeroes the padding too.
        Size size = MAXALIGN(hoff + Size(att->attlen));
        check_index_tuple_size(size);
        char *tp = (char *) palloc0(size);
        if (att->attbyval)
            store_att_byval(tp + hoff, values[0], att->attlen);
        else
            memcpy(tp + hoff, DatumGetPointer(values[0]), Size(att->attlen));
        IndexTuple tuple = (IndexTuple) tp;
        // The bare size is enough, since a single fixed-width value that is not null needs neither
        // the null flag nor the varwidth flag.
        tuple->t_info = (uint16) size;
        return tuple;
    }
    return index_form_tuple_general(tupleDescriptor, values, isnull);
}

// Works in three passes: detoast or compress each value, size and fill the tuple, then free the
// temporary copies. The caller's values array is never modified.
IndexTuple index_form_tuple_general(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
    int numberOfAttributes = tupleDescriptor->natts;
    if (numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("number of index columns (%d) exceeds limit (%d)", numberOfAttributes, INDEX_MAX_KEYS)));

    Datum untoasted_values[INDEX_MAX_KEYS];
    // Marks values that this function allocated itself. Only those are freed, because the others
    // still point into the caller's memory.
    bool untoasted_free[INDEX_MAX_KEYS];
    bool hasnull = false;

    for (int i = 0; i < numberOfAttributes; i++) {
        const FormData_qx_attribute *att = tupleDescriptor->attrs[i];
        untoasted_values[i] = values[i];
        untoasted_free[i] = false;
        if (isnull[i]) {
            hasnull = true;
            continue;
        }
        if (att->attlen != -1)
            continue;

        /* An index entry never holds an external pointer: it would outlive the TOAST row. */
        varlena *val = (varlena *) DatumGetPointer(values[i]);
        if (VARATT_IS_EXTERNAL(val)) {
            val = heap_tuple_fetch_attr(val);
            untoasted_values[i] = PointerGetDatum(val);
            untoasted_free[i] = true;
        }
        /* Wide plain values are compressed where the column's storage allows it. */
        if (VARATT_IS_4B_U(val) && VARSIZE_4B(val) > 510 && (att->attstorage == 'x' || att->attstorage == 'm')) {
            Datum cvalue = toast_compress_datum(untoasted_values[i]);
            // A zero result means that no compressed form was produced, so the plain value stays
            // in use.
            if (cvalue != (Datum) 0) {
                if (untoasted_free[i])
                    pfree(DatumGetPointer(untoasted_values[i]));
                untoasted_values[i] = cvalue;
                untoasted_free[i] = true;
            }
        }
    }

    uint16 infomask = 0;
    // The null bitmap lies between header and data, so the data offset depends on hasnull. The
    // size must be computed from untoasted_values, the same array that heap_fill_tuple writes.
    Size hoff = IndexInfoFindDataOffset(hasnull ? INDEX_NULL_MASK : 0);
    Size data_size = heap_compute_data_size(tupleDescriptor, untoasted_values, isnull);
    Size size = MAXALIGN(hoff + data_size);

    char *tp = (char *) palloc0(size);
    IndexTuple tuple = (IndexTuple) tp;
    heap_fill_tuple(tupleDescriptor, untoasted_values, isnull, tp + hoff, data_size, &infomask,
                    hasnull ? (bits8 *) tp + sizeof(IndexTupleData) : nullptr);

    for (int i = 0; i < numberOfAttributes; i++)
        if (untoasted_free[i])
            pfree(DatumGetPointer(untoasted_values[i]));

    check_index_tuple_size(size);

    uint16 info = (uint16) size;
    if (hasnull)
        info |= INDEX_NULL_MASK;
    // heap_fill_tuple reports variable-width columns through infomask in heap-tuple terms, which
    // are translated here into the index flag that IndexTupleHasVarwidths reads.
    if (infomask & HEAP_HASVARWIDTH)
        info |= INDEX_VAR_MASK;
    tuple->t_info = info;
    return tuple;
}

// Finds the data area and bitmap from t_info and leaves the column walk to the shared
// nocache_data_getattr. attnum counts from 1.
Datum nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc)
{
    return nocache_data_getattr(tupleDesc, attnum, (const char *) tup + IndexInfoFindDataOffset(tup->t_info),
                                IndexTupleHasNulls(tup) ? IndexTupleNullBitmap(tup) : nullptr,
                                IndexTupleHasVarwidths(tup));
}

void index_deform_tuple(IndexTuple tup, TupleDesc tupleDescriptor, Datum *values, bool *isnull)
{
    for (int i = 0; i < tupleDescriptor->natts; i++)
        values[i] = index_getattr(tup, i + 1, tupleDescriptor, &isnull[i]);
}

// A flat copy suffices because header, bitmap and data form one block. The caller owns the
// palloc'd result.
IndexTuple CopyIndexTuple(IndexTuple source)
{
    Size size = IndexTupleSize(source);
    IndexTuple result = (IndexTuple) palloc(size);
    memcpy(result, source, size);
    return result;
}
