/*
 * Array subscripting: fetching an element or a slice, and assigning an
 * element (which may extend a one-dimensional array, filling gaps with
 * nulls).
 */
#include "corvex.h"

#include "utils/array.h"

// Reads and writes elements and slices of arrays held as one block: header, bounds, an optional
// null bitmap, then the element data. Subscripts are checked, turned into a linear offset, and the
// data is walked to it, since nulls take no data bytes and lengths may vary. An assignment that
// changes anything builds a new block from the old data around the change and the new data, then
// fills the bitmap by element position. Bounds arithmetic uses 64 bits because a dimension may end
// at INT32_MAX. Subscript errors carry the calling function's name, which the default argument
// picks up at the call site.
static void subscript_error(const char *msg, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("%s", msg)));
}

/*
 * A new dimension length, computed in 64 bits from int4 bounds (it may reach
 * 2^32), checked against the element limit before it is stored as an int4;
 * a negative length is refused as the element count refuses it.
 */
static int checked_length(int64 len)
{
    // A plain cast would turn a length of 2^32 into 0. Clamped to INT32_MAX, it stays large enough
    // to be refused.
    int clamped = (int) Min(len, (int64) INT32_MAX);
    (void) ArrayGetNItems(1, &clamped); /* refuses a length past the limit */
    return clamped;
}

/* The last subscript of a dimension; lb + dim alone may pass INT32_MAX. */
static int last_subscript(int dim, int lb)
{
    // With lb 2147483647 and dim 1 the sum is 2^31, which fits only in 64 bits, and the result is
    // 2147483647 again. An empty dimension with lb 1 gives 0, one below its lower bound.
    return (int) ((int64) lb + dim - 1);
}

/* Whether subscript i lies past the end of a dimension (whose end may be INT32_MAX). */
static bool past_end(int i, int dim, int lb)
{
    return (int64) i >= (int64) lb + dim;
}

// Fetches one element. A wrong number of subscripts, a subscript out of range and a null element
// all give isNull true with a zero Datum; none of them raises an error here, unlike in array_set.
Datum array_ref(ArrayValue *array, int nSubscripts, const int *indx, int arraytyplen, int elmlen, bool elmbyval,
                char elmalign, bool *isNull)
{
    int ndim;
    int fixed_dim[1], fixed_lb[1];
    const int *dim, *lb;
    char *arraydataptr;
    const bits8 *arraynullsptr;
    if (arraytyplen > 0) {
        /* Fixed-length arrays: the elements back to back, lower bound 0. */
        ndim = 1;
        // A 12-byte array of 4-byte elements gets dimension 3 and subscripts 0 to 2. Such arrays
        // have no header, so the elements begin at the pointer itself and none can be null.
        fixed_dim[0] = arraytyplen / elmlen;
        fixed_lb[0] = 0;
        dim = fixed_dim;
        lb = fixed_lb;
        arraydataptr = (char *) array;
        arraynullsptr = nullptr;
    } else {
        array = (ArrayValue *) qx_detoast_datum((varlena *) array);
        ndim = ARR_NDIM(array);
        dim = ARR_DIMS(array);
        lb = ARR_LBOUND(array);
        arraydataptr = ARR_DATA_PTR(array);
        arraynullsptr = ARR_NULLBITMAP(array);
    }
    *isNull = true;
    // The count must match before the loop below, which reads indx once for each dimension of the
    // array. An empty array, with ndim 0, also ends here.
    if (ndim != nSubscripts || ndim <= 0 || ndim > MAXDIM)
        return (Datum) 0;
    for (int i = 0; i < ndim; i++)
        if (indx[i] < lb[i] || past_end(indx[i], dim[i], lb[i]))
            return (Datum) 0;
    int offset = ArrayGetOffset(nSubscripts, dim, lb, indx);
    // This test must come before the seek: a null element has no bytes, so the pointer would land
    // on the data of the next present element.
    if (array_get_isnull(arraynullsptr, offset))
        return (Datum) 0;
    *isNull = false;
    char *retptr = array_seek(arraydataptr, 0, arraynullsptr, offset, elmlen, elmbyval, elmalign);
    return ArrayCast(retptr, elmbyval, elmlen);
}

// Returns a new array with one element replaced or added. A fixed-length array keeps its size, a
// one-dimensional array may grow at either end, and an array of more dimensions accepts only
// subscripts within its bounds.
ArrayValue *array_set(ArrayValue *array, int nSubscripts, const int *indx, Datum dataValue, bool isNull,
                      int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
    if (arraytyplen > 0) {
        if (nSubscripts != 1)
            subscript_error("wrong number of array subscripts");
        // The 64-bit product keeps a large subscript from wrapping to a small value and passing.
        // With arraytyplen 12 and elmlen 4, subscript 2 gives 8 and passes, while 3 gives 12 and
        // is refused.
        if (indx[0] < 0 || (int64) indx[0] * elmlen >= arraytyplen)
            subscript_error("array subscript out of range");
        if (isNull)
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("cannot assign null value to an element of a fixed-length array")));
        char *resultarray = (char *) palloc((Size) arraytyplen);
        memcpy(resultarray, array, (size_t) arraytyplen);
        ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, resultarray + indx[0] * elmlen);
        return (ArrayValue *) resultarray;
    }
    if (nSubscripts <= 0 || nSubscripts > MAXDIM)
        subscript_error("wrong number of array subscripts");
    // The value is expanded first because its size is measured and its bytes are stored further
    // down.
    if (elmlen == -1 && !isNull)
        dataValue = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(dataValue)));
    array = (ArrayValue *) qx_detoast_datum((varlena *) array);
    int ndim = ARR_NDIM(array);

    if (ndim == 0) {
        int dim[MAXDIM], lb[MAXDIM];
        // The subscripts become the lower bounds: assigning subscript 5 of an empty array gives
        // one element with bounds 5 to 5.
        for (int i = 0; i < nSubscripts; i++) {
            dim[i] = 1;
            lb[i] = indx[i];
        }
        return construct_md_array(&dataValue, &isNull, nSubscripts, dim, lb, ARR_ELEMTYPE(array), elmlen,
                                  elmbyval, elmalign);
    }
    if (ndim != nSubscripts)
        subscript_error("wrong number of array subscripts");

    int dim[MAXDIM], lb[MAXDIM];
    // The bounds are changed in these copies, because ARR_DIMS(array) must keep the old shape for
    // olditems below.
    memcpy(dim, ARR_DIMS(array), (size_t) ndim * sizeof(int));
    memcpy(lb, ARR_LBOUND(array), (size_t) ndim * sizeof(int));
    bool newhasnulls = ARR_HASNULL(array) || isNull;
    int addedbefore = 0, addedafter = 0;
    if (ndim == 1) {
        int64 oldub = (int64) lb[0] + dim[0] - 1;
        if (indx[0] < lb[0]) {
            // With bounds 3 to 5 and subscript 1 the length becomes 5 - 1 + 1 = 5, so two
            // positions are added: the new element at 1 and a gap at 2. One added position leaves
            // no gap.
            addedbefore = checked_length(oldub - indx[0] + 1) - dim[0];
            dim[0] += addedbefore;
            lb[0] = indx[0];
            if (addedbefore > 1)
                newhasnulls = true; /* the gap reads as nulls */
        } else if (indx[0] > oldub) {
            // With bounds 1 to 3 and subscript 6 the length becomes 6, so three positions are
            // added: 4 and 5 are the gap and 6 takes the new element.
            addedafter = checked_length((int64) indx[0] - lb[0] + 1) - dim[0];
            dim[0] += addedafter;
            if (addedafter > 1)
                newhasnulls = true;
        }
    } else {
        // With more than one dimension the shape stays fixed, so nitems equals olditems below.
        for (int i = 0; i < ndim; i++)
            if (indx[i] < lb[i] || past_end(indx[i], dim[i], lb[i]))
                subscript_error("array subscript out of range");
    }

    int nitems = ArrayGetNItems(ndim, dim);
    // The two counts differ when the array grows: the new bitmap is sized for nitems, gap
    // included, while the old one holds only olditems bits.
    int olditems = ArrayGetNItems(ndim, ARR_DIMS(array));
    Size overheadlen = newhasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : ARR_OVERHEAD_NONULLS(ndim);
    int olddatasize = (int) (ARR_SIZE(array) - ARR_DATA_OFFSET(array));
    char *olddata = ARR_DATA_PTR(array);
    const bits8 *oldbitmap = ARR_NULLBITMAP(array);

    int offset, lenbefore, lenafter, olditemlen;
    // The old data is split into bytes kept before the new element, bytes replaced, and bytes kept
    // after. Growing replaces nothing: the whole old data follows a prepended element or precedes
    // an appended one, and a gap takes no bytes.
    if (addedbefore) {
        offset = 0;
        lenbefore = 0;
        olditemlen = 0;
        lenafter = olddatasize;
    } else if (addedafter) {
        offset = nitems - 1;
        lenbefore = olddatasize;
        olditemlen = 0;
        lenafter = 0;
    } else {
        offset = ArrayGetOffset(nSubscripts, dim, lb, indx);
        char *elt_ptr = array_seek(olddata, 0, oldbitmap, offset, elmlen, elmbyval, elmalign);
        lenbefore = (int) (elt_ptr - olddata);
        // A null occupies no data, so assigning over it inserts bytes and replaces none.
        if (array_get_isnull(oldbitmap, offset))
            olditemlen = 0;
        else
            olditemlen = array_nelems_size(elt_ptr, offset, oldbitmap, 1, elmlen, elmbyval, elmalign);
        lenafter = olddatasize - lenbefore - olditemlen;
    }
    int newitemlen = 0;
    // Padding is counted so that whatever follows starts aligned: a 5-byte varlena with 4-byte
    // alignment counts as 8. A new null adds no data.
    if (!isNull)
        newitemlen = (int) att_align_nominal(
            elmlen > 0 ? (Size) elmlen
                       : (elmlen == -1 ? VARSIZE_ANY(DatumGetPointer(dataValue)) : strlen(DatumGetCString(dataValue)) + 1),
            elmalign);
    // The sum is taken in Size, so that large int parts cannot overflow before the limit is
    // tested.
    Size newsize = overheadlen + (Size) lenbefore + (Size) newitemlen + (Size) lenafter;
    if (!AllocSizeIsValid(newsize))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));

    ArrayValue *newarray = (ArrayValue *) palloc0(newsize);
    SET_VARSIZE(newarray, (uint32) newsize);
    newarray->ndim = ndim;
    // A dataoffset of 0 says that there is no bitmap; otherwise it is the distance to the data. It
    // must be set before ARR_NULLBITMAP is used on the new array.
    newarray->dataoffset = newhasnulls ? (int32) overheadlen : 0;
    newarray->elemtype = ARR_ELEMTYPE(array);
    memcpy(ARR_DIMS(newarray), dim, (size_t) ndim * sizeof(int));
    memcpy(ARR_LBOUND(newarray), lb, (size_t) ndim * sizeof(int));
    char *p = (char *) newarray + overheadlen;
    memcpy(p, olddata, (size_t) lenbefore);
    if (!isNull)
        ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, p + lenbefore);
    // The tail starts past the replaced bytes in the old data but past the new element in the
    // target, so a change of element size shifts it.
    memcpy(p + lenbefore + newitemlen, olddata + lenbefore + olditemlen, (size_t) lenafter);

    // oldbitmap may be null here, when this assignment brings in the array's first null or gap.
    if (newhasnulls) {
        bits8 *newnullbitmap = ARR_NULLBITMAP(newarray);
        /* Zero-filled already: the gap positions read as null. */
        array_set_isnull(newnullbitmap, offset, isNull);
        if (addedbefore) {
            // Old elements move up by addedbefore positions. With two added, old bit 0 becomes bit
            // 2, and bit 1, the gap, is left as null.
            array_bitmap_copy(newnullbitmap, addedbefore, oldbitmap, 0, olditems);
        } else if (addedafter) {
            /* Only the old elements' bits: the gap past them stays null. */
            array_bitmap_copy(newnullbitmap, 0, oldbitmap, 0, olditems);
        } else {
            // The old bits are copied in two runs around offset, so that the bit just set for the
            // new element is not overwritten.
            array_bitmap_copy(newnullbitmap, 0, oldbitmap, 0, offset);
            if (addedafter == 0)
                array_bitmap_copy(newnullbitmap, offset + 1, oldbitmap, offset + 1, olditems - offset - 1);
        }
    }
    return newarray;
}

static int array_slice_size(char *arraydataptr, const bits8 *arraynullsptr, int ndim, const int *dim, const int *lb,
                            const int *st, const int *endp, int typlen, bool typbyval, char typalign);

// Returns the slice as a new array whose lower bounds are all 1, whatever the source's were. A
// slice that misses the array, or names more dimensions than it has, gives an empty array and no
// error. upperIndx and lowerIndx are clipped and filled in place, so the caller's values change
// and both need room for every dimension of the array.
ArrayValue *array_get_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx, int arraytyplen,
                            int elmlen, bool elmbyval, char elmalign)
{
    if (arraytyplen > 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("slices of fixed-length arrays not implemented")));
    array = (ArrayValue *) qx_detoast_datum((varlena *) array);
    int ndim = ARR_NDIM(array);
    const int *dim = ARR_DIMS(array);
    const int *lb = ARR_LBOUND(array);
    if (ndim < nSubscripts || ndim <= 0 || ndim > MAXDIM)
        return construct_empty_array(ARR_ELEMTYPE(array));
    for (int i = 0; i < nSubscripts; i++) {
        // With bounds 1 to 5, a request for 4 to 9 is clipped to 4 to 5. A request for 7 to 9
        // becomes 7 to 5 and gives an empty array.
        if (lowerIndx[i] < lb[i])
            lowerIndx[i] = lb[i];
        if (past_end(upperIndx[i], dim[i], lb[i]))
            upperIndx[i] = last_subscript(dim[i], lb[i]);
        if (lowerIndx[i] > upperIndx[i])
            return construct_empty_array(ARR_ELEMTYPE(array));
    }
    // Dimensions the caller did not name are taken whole.
    for (int i = nSubscripts; i < ndim; i++) {
        lowerIndx[i] = lb[i];
        upperIndx[i] = last_subscript(dim[i], lb[i]);
        if (lowerIndx[i] > upperIndx[i])
            return construct_empty_array(ARR_ELEMTYPE(array));
    }

    int span[MAXDIM], prod[MAXDIM], dist[MAXDIM], indx[MAXDIM] = {0};
    // span is the slice's length in each dimension, prod the number of elements one step in a
    // dimension covers, and dist the number to skip when the walk moves on in that dimension. For
    // a slice two columns wide in a 3 by 4 array, 2 elements are skipped between rows.
    mda_get_range(ndim, span, lowerIndx, upperIndx);
    mda_get_prod(ndim, dim, prod);
    mda_get_offset_values(ndim, dist, prod, span);
    int nitems = ArrayGetNItems(ndim, span);
    char *arraydataptr = ARR_DATA_PTR(array);
    const bits8 *arraynullsptr = ARR_NULLBITMAP(array);

    int src_offset = ArrayGetOffset(ndim, dim, lb, lowerIndx);
    char *ptr = array_seek(arraydataptr, 0, arraynullsptr, src_offset, elmlen, elmbyval, elmalign);
    // Nulls and varying lengths keep the size from being derived from nitems. The separate
    // measuring walk must visit the same elements as the copy loop below, or the copy would not
    // fit.
    Size bytes = (Size) array_slice_size(arraydataptr, arraynullsptr, ndim, dim, lb, lowerIndx, upperIndx, elmlen,
                                         elmbyval, elmalign);

    // The result keeps a bitmap whenever the source has one, even if no element of the slice is
    // null.
    bool hasnulls = arraynullsptr != nullptr;
    Size overhead = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : ARR_OVERHEAD_NONULLS(ndim);
    ArrayValue *newarray = (ArrayValue *) palloc0(overhead + bytes);
    SET_VARSIZE(newarray, (uint32) (overhead + bytes));
    newarray->ndim = ndim;
    newarray->dataoffset = hasnulls ? (int32) overhead : 0;
    newarray->elemtype = ARR_ELEMTYPE(array);
    memcpy(ARR_DIMS(newarray), span, (size_t) ndim * sizeof(int));
    for (int i = 0; i < ndim; i++)
        ARR_LBOUND(newarray)[i] = 1;

    char *destptr = ARR_DATA_PTR(newarray);
    bits8 *destbitmap = ARR_NULLBITMAP(newarray);
    // off counts positions in the source and dest_offset in the result; they part because only the
    // source has elements to skip.
    int off = src_offset;
    int dest_offset = 0;
    // Starting with the last dimension makes the first pass skip nothing, as ptr is already on the
    // slice's first element.
    int j = ndim - 1;
    for (int i = 0; i < ndim; i++)
        indx[i] = 0;
    // For rows 1 to 2 and columns 2 to 3 of a 3 by 4 array with lower bounds 1, the walk copies
    // offsets 1 and 2, skips two elements, and copies 5 and 6.
    do {
        if (dist[j]) {
            ptr = array_seek(ptr, off, arraynullsptr, dist[j], elmlen, elmbyval, elmalign);
            off += dist[j];
        }
        // A null element has no bytes, so the pointers stay put while the positions still advance.
        int inc = array_copy(destptr, 1, ptr, off, arraynullsptr, elmlen, elmbyval, elmalign);
        if (destbitmap != nullptr)
            array_bitmap_copy(destbitmap, dest_offset, arraynullsptr, off, 1);
        destptr += inc;
        ptr += inc;
        off++;
        dest_offset++;
    } while ((j = mda_next_tuple(ndim, indx, span)) != -1);
    return newarray;
}

/* Bytes taken by the present elements of the slice between st and endp. */
static int array_slice_size(char *arraydataptr, const bits8 *arraynullsptr, int ndim, const int *dim, const int *lb,
                            const int *st, const int *endp, int typlen, bool typbyval, char typalign)
{
    int span[MAXDIM], prod[MAXDIM], dist[MAXDIM], indx[MAXDIM] = {0};
    mda_get_range(ndim, span, st, endp);
    // Without nulls and with a fixed length, the elements share one padded size and no walk is
    // needed: six 4-byte elements with 4-byte alignment give 24.
    if (typlen > 0 && arraynullsptr == nullptr)
        return ArrayGetNItems(ndim, span) * (int) att_align_nominal((Size) typlen, typalign);
    int src_offset = ArrayGetOffset(ndim, dim, lb, st);
    char *ptr = array_seek(arraydataptr, 0, arraynullsptr, src_offset, typlen, typbyval, typalign);
    mda_get_prod(ndim, dim, prod);
    mda_get_offset_values(ndim, dist, prod, span);
    int count = 0;
    int j = ndim - 1;
    do {
        if (dist[j]) {
            ptr = array_seek(ptr, src_offset, arraynullsptr, dist[j], typlen, typbyval, typalign);
            src_offset += dist[j];
        }
        // The position moves on for each element but the pointer only for present ones; otherwise
        // ptr and src_offset would fall out of step after a null.
        if (!array_get_isnull(arraynullsptr, src_offset)) {
            int inc = array_nelems_size(ptr, src_offset, arraynullsptr, 1, typlen, typbyval, typalign);
            ptr += inc;
            count += inc;
        }
        src_offset++;
    } while ((j = mda_next_tuple(ndim, indx, span)) != -1);
    return count;
}

/*
 * Fills destArray (same shape as origArray) from origArray, with the slice
 * positions taken in order from srcArray's elements.
 */
static void array_insert_slice(ArrayValue *destArray, ArrayValue *origArray, ArrayValue *srcArray, int ndim,
                               const int *dim, const int *lb, const int *st, const int *endp, int typlen,
                               bool typbyval, char typalign)
{
    char *destPtr = ARR_DATA_PTR(destArray);
    char *origPtr = ARR_DATA_PTR(origArray);
    char *srcPtr = ARR_DATA_PTR(srcArray);
    bits8 *destBitmap = ARR_NULLBITMAP(destArray);
    const bits8 *origBitmap = ARR_NULLBITMAP(origArray);
    const bits8 *srcBitmap = ARR_NULLBITMAP(srcArray);
    int orignitems = ArrayGetNItems(ARR_NDIM(origArray), ARR_DIMS(origArray));
    int span[MAXDIM], prod[MAXDIM], dist[MAXDIM], indx[MAXDIM] = {0};

    int dest_offset = ArrayGetOffset(ndim, dim, lb, st);
    /* The old elements before the slice's first position. */
    int inc = array_copy(destPtr, dest_offset, origPtr, 0, origBitmap, typlen, typbyval, typalign);
    destPtr += inc;
    origPtr += inc;
    // The destination has a bitmap when either input has one, so origBitmap or srcBitmap may be
    // null while destBitmap is not.
    if (destBitmap)
        array_bitmap_copy(destBitmap, 0, origBitmap, 0, dest_offset);
    // Both arrays have the same shape, so the two offsets advance together. The byte pointers do
    // not, since a replaced element may differ in size from its replacement.
    int orig_offset = dest_offset;
    mda_get_prod(ndim, dim, prod);
    mda_get_range(ndim, span, st, endp);
    mda_get_offset_values(ndim, dist, prod, span);
    int src_offset = 0;
    int j = ndim - 1;
    do {
        /* The old elements between the previous slice position and this one. */
        if (dist[j]) {
            inc = array_copy(destPtr, dist[j], origPtr, orig_offset, origBitmap, typlen, typbyval, typalign);
            destPtr += inc;
            origPtr += inc;
            if (destBitmap)
                array_bitmap_copy(destBitmap, dest_offset, origBitmap, orig_offset, dist[j]);
            dest_offset += dist[j];
            orig_offset += dist[j];
        }
        // Source elements are taken in storage order; the source's own dimensions and lower bounds
        // play no part.
        inc = array_copy(destPtr, 1, srcPtr, src_offset, srcBitmap, typlen, typbyval, typalign);
        if (destBitmap)
            array_bitmap_copy(destBitmap, dest_offset, srcBitmap, src_offset, 1);
        destPtr += inc;
        srcPtr += inc;
        dest_offset++;
        src_offset++;
        /* Step over the replaced old element. */
        origPtr = array_seek(origPtr, orig_offset, origBitmap, 1, typlen, typbyval, typalign);
        orig_offset++;
    } while ((j = mda_next_tuple(ndim, indx, span)) != -1);
    /* The old elements after the slice. */
    array_copy(destPtr, orignitems - orig_offset, origPtr, orig_offset, origBitmap, typlen, typbyval, typalign);
    if (destBitmap)
        array_bitmap_copy(destBitmap, dest_offset, origBitmap, orig_offset, orignitems - orig_offset);
}

static void bounds_error(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("upper bound cannot be less than lower bound")));
}

// Returns a new array with the slice replaced by srcArray's elements in storage order; surplus
// elements are ignored and too few are an error. A null source returns the given pointer
// unchanged, before srcArray is touched. A one-dimensional array may grow at either end, with
// nulls filling a gap; with more dimensions the slice must lie within the bounds, and upperIndx
// and lowerIndx are filled in place for dimensions not named.
ArrayValue *array_set_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx, ArrayValue *srcArray,
                            bool isNull, int arraytyplen, int elmlen, bool elmbyval, char elmalign)
{
    if (isNull)
        return array;
    if (arraytyplen > 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("updates on slices of fixed-length arrays not implemented")));
    array = (ArrayValue *) qx_detoast_datum((varlena *) array);
    srcArray = (ArrayValue *) qx_detoast_datum((varlena *) srcArray);
    int ndim = ARR_NDIM(array);

    if (ndim == 0) {
        Datum *dvalues;
        bool *dnulls;
        int nelems;
        deconstruct_array(srcArray, ARR_ELEMTYPE(srcArray), elmlen, elmbyval, elmalign, &dvalues, &dnulls, &nelems);
        /*
         * The source must hold the slice's elements before the slice's size
         * is checked against the element limit: the product is taken in 64
         * bits and stops growing once it passes the source's count.
         */
        int64 needed = 1;
        // For a source of 3 elements and a 2 by 2 slice, needed goes 1, 2, 4 and the error
        // follows. Before each step needed is at most nelems, below 2^31, and a length is at most
        // 2^32, so the product fits in 64 bits.
        for (int i = 0; i < nSubscripts && needed <= nelems; i++)
            needed *= Max(1 + (int64) upperIndx[i] - lowerIndx[i], (int64) 0);
        if (needed > nelems)
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("source array too small")));
        int dim[MAXDIM], lb[MAXDIM];
        for (int i = 0; i < nSubscripts; i++) {
            // Bounds of 4 to 2 count as 0 in the product above and pass that test; they are
            // refused here, as a length of -1.
            dim[i] = checked_length(1 + (int64) upperIndx[i] - lowerIndx[i]);
            lb[i] = lowerIndx[i];
        }
        return construct_md_array(dvalues, dnulls, nSubscripts, dim, lb, ARR_ELEMTYPE(array), elmlen, elmbyval,
                                  elmalign);
    }
    if (ndim < nSubscripts || ndim <= 0 || ndim > MAXDIM)
        subscript_error("wrong number of array subscripts");

    int dim[MAXDIM], lb[MAXDIM];
    memcpy(dim, ARR_DIMS(array), (size_t) ndim * sizeof(int));
    memcpy(lb, ARR_LBOUND(array), (size_t) ndim * sizeof(int));
    bool newhasnulls = ARR_HASNULL(array) || ARR_HASNULL(srcArray);
    int addedbefore = 0;
    if (ndim == 1) {
        Assert(nSubscripts == 1);
        if (lowerIndx[0] > upperIndx[0])
            bounds_error();
        int64 oldub = (int64) lb[0] + dim[0] - 1;
        // The new bounds cover both the old range and the slice. Old bounds 5 to 7 with a slice of
        // 1 to 2 give 1 to 7, a length of 7 with 4 positions added in front.
        int64 newlb = Min((int64) lb[0], (int64) lowerIndx[0]);
        int64 newub = Max(oldub, (int64) upperIndx[0]);
        int newdim = checked_length(newub - newlb + 1);
        // A slice that only touches the old range leaves no gap: with old bounds 5 to 7, an upper
        // bound of 4 is adjacent, while 2 leaves positions 3 and 4 null.
        if ((int64) upperIndx[0] < (int64) lb[0] - 1 || (int64) lowerIndx[0] > oldub + 1)
            newhasnulls = true; /* a gap before or after the old elements */
        addedbefore = (int) (lb[0] - newlb);
        dim[0] = newdim;
        lb[0] = (int) newlb;
    } else {
        for (int i = 0; i < nSubscripts; i++) {
            if (lowerIndx[i] > upperIndx[i])
                bounds_error();
            if (lowerIndx[i] < lb[i] || past_end(upperIndx[i], dim[i], lb[i]))
                subscript_error("array subscript out of range");
        }
        for (int i = nSubscripts; i < ndim; i++) {
            lowerIndx[i] = lb[i];
            upperIndx[i] = last_subscript(dim[i], lb[i]);
            if (lowerIndx[i] > upperIndx[i])
                bounds_error();
        }
    }

    int nitems = ArrayGetNItems(ndim, dim);
    int span[MAXDIM];
    mda_get_range(ndim, span, lowerIndx, upperIndx);
    int nsrcitems = ArrayGetNItems(ndim, span);
    // This must be settled before the sizing below, which walks nsrcitems elements of the source's
    // data.
    if (nsrcitems > ArrayGetNItems(ARR_NDIM(srcArray), ARR_DIMS(srcArray)))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("source array too small")));
    int overheadlen = (int) (newhasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : ARR_OVERHEAD_NONULLS(ndim));
    int newitemsize = array_nelems_size(ARR_DATA_PTR(srcArray), 0, ARR_NULLBITMAP(srcArray), nsrcitems, elmlen,
                                        elmbyval, elmalign);
    int oldoverheadlen = (int) ARR_DATA_OFFSET(array);
    int olddatasize = (int) ARR_SIZE(array) - oldoverheadlen;
    int lenbefore = 0, lenafter = 0, itemsbefore = 0, itemsafter = 0, nolditems = 0, olditemsize;
    if (ndim > 1) {
        // With more dimensions the replaced elements may lie scattered through the data, so only
        // their total size is taken here and array_insert_slice does the placing.
        olditemsize = array_slice_size(ARR_DATA_PTR(array), ARR_NULLBITMAP(array), ndim, dim, lb, lowerIndx,
                                       upperIndx, elmlen, elmbyval, elmalign);
    } else {
        /* In 64 bits: the old array may end at INT32_MAX. */
        int64 oldlb = ARR_LBOUND(array)[0];
        int64 oldub = oldlb + ARR_DIMS(array)[0] - 1;
        int64 slicelb = Max(oldlb, (int64) lowerIndx[0]);
        int64 sliceub = Min(oldub, (int64) upperIndx[0]);
        const bits8 *oldarraybitmap = ARR_NULLBITMAP(array);
        // Old bounds 1 to 5 with a slice of 2 to 3 give itemsbefore 1, nolditems 2 and itemsafter
        // 2. For a slice of 9 to 10, Min caps the start at 6, so all 5 old elements come before it
        // and none is replaced.
        itemsbefore = (int) (Min(slicelb, oldub + 1) - oldlb);
        lenbefore = array_nelems_size(ARR_DATA_PTR(array), 0, oldarraybitmap, itemsbefore, elmlen, elmbyval, elmalign);
        if (slicelb > sliceub) {
            nolditems = 0;
            olditemsize = 0;
        } else {
            nolditems = (int) (sliceub - slicelb + 1);
            olditemsize = array_nelems_size(ARR_DATA_PTR(array) + lenbefore, itemsbefore, oldarraybitmap, nolditems,
                                            elmlen, elmbyval, elmalign);
        }
        // Max keeps the count within the old elements when the slice lies wholly in front: old
        // bounds 5 to 7 and a slice of 1 to 2 give 8 - 5 = 3, not 8 - 3 = 5.
        itemsafter = (int) (oldub + 1 - Max(sliceub + 1, oldlb));
        lenafter = olddatasize - lenbefore - olditemsize;
    }
    Size newsize = (Size) overheadlen + (Size) olddatasize - (Size) olditemsize + (Size) newitemsize;
    if (!AllocSizeIsValid(newsize))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
    ArrayValue *newarray = (ArrayValue *) palloc0(newsize);
    SET_VARSIZE(newarray, (uint32) newsize);
    newarray->ndim = ndim;
    newarray->dataoffset = newhasnulls ? overheadlen : 0;
    newarray->elemtype = ARR_ELEMTYPE(array);
    memcpy(ARR_DIMS(newarray), dim, (size_t) ndim * sizeof(int));
    memcpy(ARR_LBOUND(newarray), lb, (size_t) ndim * sizeof(int));
    if (ndim > 1) {
        array_insert_slice(newarray, array, srcArray, ndim, dim, lb, lowerIndx, upperIndx, elmlen, elmbyval, elmalign);
    } else {
        // In one dimension the replaced elements form a single stretch, so three copies are
        // enough. A gap takes no bytes, so the pieces join directly even when their positions do
        // not.
        memcpy((char *) newarray + overheadlen, (char *) array + oldoverheadlen, (size_t) lenbefore);
        memcpy((char *) newarray + overheadlen + lenbefore, ARR_DATA_PTR(srcArray), (size_t) newitemsize);
        memcpy((char *) newarray + overheadlen + lenbefore + newitemsize,
               (char *) array + oldoverheadlen + lenbefore + olditemsize, (size_t) lenafter);
        if (newhasnulls) {
            bits8 *newnullbitmap = ARR_NULLBITMAP(newarray);
            const bits8 *oldnullbitmap = ARR_NULLBITMAP(array);
            /* Zero-filled: gap positions read as null. */
            array_bitmap_copy(newnullbitmap, addedbefore, oldnullbitmap, 0, itemsbefore);
            // Positions, unlike bytes, include the gap, and lb[0] is already the new lower bound.
            // For old bounds 5 to 7 and a slice of 1 to 2, the source bits go to 0 and 1, the old
            // bits to 4 through 6, and bits 2 and 3 stay null.
            array_bitmap_copy(newnullbitmap, lowerIndx[0] - lb[0], ARR_NULLBITMAP(srcArray), 0, nsrcitems);
            array_bitmap_copy(newnullbitmap, addedbefore + itemsbefore + nolditems, oldnullbitmap,
                              itemsbefore + nolditems, itemsafter);
        }
    }
    return newarray;
}
