/*
 * Array values: construction and deconstruction, the element walk, the
 * builder and iterator, and the text and binary forms of every array type.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

// A fixed set of characters, so unlike isspace() the answer does not depend on the locale.
bool array_isspace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The default argument is evaluated at the call site, so the error carries the caller's name.
// Helpers that take a routine of their own pass it on, and the report then names the function that
// called them.
static void array_size_error(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
}

/* Bytes one stored element occupies before its alignment padding. */
static inline Size element_length(const char *p, int typlen)
{
    // A positive typlen is a fixed width, -1 a varlena whose header tells its size, and anything
    // else is taken as a C string, counted with its terminator.
    if (typlen > 0)
        return (Size) typlen;
    if (typlen == -1)
        return VARSIZE_ANY(p);
    return strlen(p) + 1;
}

// A set bit means the element is present. Offset 10 looks at byte 1 with mask 4. No bitmap at all
// means that no element is null.
bool array_get_isnull(const bits8 *nullbitmap, int offset)
{
    if (nullbitmap == nullptr)
        return false;
    return (nullbitmap[offset / 8] & (1 << (offset % 8))) == 0;
}

// Changes one bit and leaves its neighbours alone. Unlike the getter it needs a real bitmap.
void array_set_isnull(bits8 *nullbitmap, int offset, bool isNull)
{
    int bitmask = 1 << (offset % 8);
    nullbitmap += offset / 8;
    if (isNull)
        *nullbitmap &= (bits8) ~bitmask;
    else
        *nullbitmap |= (bits8) bitmask;
}

// By-reference elements are not copied: the Datum points into the array and is valid only as long
// as the array is.
Datum ArrayCast(const char *value, bool byval, int len)
{
    if (!byval)
        return PointerGetDatum(value);
    switch (len) {
    case 8: {
        // Going through memcpy avoids reading the value through a cast pointer, which would
        // require suitable alignment.
        int64 v;
        memcpy(&v, value, 8);
        return Int64GetDatum(v);
    }
    case 4: {
        int32 v;
        memcpy(&v, value, 4);
        return Int32GetDatum(v);
    }
    case 2: {
        int16 v;
        memcpy(&v, value, 2);
        return Int16GetDatum(v);
    }
    default:
        return CharGetDatum(*value);
    }
}

// Stores one element and returns the distance to the next, padding included: 5 bytes at four-byte
// alignment return 8. The padding bytes themselves are not written, so the caller has to provide
// them zeroed if their content matters.
int ArrayCastAndSet(Datum src, int typlen, bool typbyval, char typalign, char *dest)
{
    int inc;
    if (typbyval) {
        switch (typlen) {
        case 1:
            *dest = DatumGetChar(src);
            break;
        case 2: {
            int16 v = DatumGetInt16(src);
            memcpy(dest, &v, 2);
            break;
        }
        case 4: {
            int32 v = DatumGetInt32(src);
            memcpy(dest, &v, 4);
            break;
        }
        case 8: {
            int64 v = DatumGetInt64(src);
            memcpy(dest, &v, 8);
            break;
        }
        default:
            elog(ERROR, "unsupported byval length: %d", typlen);
        }
        inc = typlen;
    } else {
        // The length is read from the value itself, so a varlena must already be in the form in
        // which it is to be stored.
        inc = (int) element_length(DatumGetPointer(src), typlen);
        memmove(dest, DatumGetPointer(src), (size_t) inc);
    }
    return (int) att_align_nominal((Size) inc, typalign);
}

// Returns the address just past nitems elements, where ptr is the element numbered offset. The
// offset serves only to find the right bits in the null bitmap.
char *array_seek(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen, bool typbyval,
                 char typalign)
{
    (void) typbyval;
    // Fixed-width elements without nulls all have the same stride, so the position is computed
    // directly: three 4-byte elements span 12 bytes.
    if (typlen > 0 && nullbitmap == nullptr)
        return ptr + (Size) nitems * att_align_nominal((Size) typlen, typalign);
    for (int i = 0; i < nitems; i++) {
        // Nulls occupy no space in the data area, so they do not move the pointer.
        if (array_get_isnull(nullbitmap, offset + i))
            continue;
        ptr += element_length(ptr, typlen);
        ptr = (char *) att_align_nominal((Size) ptr, typalign);
    }
    return ptr;
}

int array_nelems_size(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen, bool typbyval,
                      char typalign)
{
    return (int) (array_seek(ptr, offset, nullbitmap, nitems, typlen, typbyval, typalign) - ptr);
}

// Copies data bytes only, padding included; the matching null bits have to be moved separately, as
// array_bitmap_copy does. The two areas must not overlap because of memcpy.
int array_copy(char *destptr, int nitems, char *srcptr, int offset, const bits8 *nullbitmap, int typlen,
               bool typbyval, char typalign)
{
    int numbytes = array_nelems_size(srcptr, offset, nullbitmap, nitems, typlen, typbyval, typalign);
    memcpy(destptr, srcptr, (size_t) numbytes);
    return numbytes;
}

// Fills the data area and null bitmap of an array whose header is already complete, as the header
// determines where both lie. The space must have been sized from the same values; nothing is
// checked here.
void CopyArrayEls(ArrayValue *array, Datum *values, bool *isnull, int nitems, int typlen, bool typbyval,
                  char typalign, bool freedata)
{
    char *p = ARR_DATA_PTR(array);
    bits8 *bitmap = ARR_NULLBITMAP(array);
    int bitval = 0;
    int bitmask = 1;
    for (int i = 0; i < nitems; i++) {
        if (isnull != nullptr && isnull[i]) {
            if (bitmap == nullptr)
                elog(ERROR, "null array element where not supported");
        } else {
            bitval |= bitmask;
            p += ArrayCastAndSet(values[i], typlen, typbyval, typalign, p);
            // With freedata the caller gives up its by-reference values, each one freed right
            // after it has been copied.
            if (freedata && !typbyval)
                pfree(DatumGetPointer(values[i]));
        }
        // Bits are collected in bitval and written a byte at a time. With 10 elements the first
        // byte goes out after the eighth, and the remaining two bits are written after the loop;
        // with 8 elements nothing is left over.
        if (bitmap != nullptr) {
            bitmask <<= 1;
            if (bitmask == 0x100) {
                *bitmap++ = (bits8) bitval;
                bitval = 0;
                bitmask = 1;
            }
        }
    }
    if (bitmap != nullptr && bitmask != 1)
        *bitmap = (bits8) bitval;
}

/*
 * Replaces variable-length entries by plain 4-byte-header values and returns
 * the aligned data size of the present elements; *hasnulls tells whether
 * some element is null.
 */
static Size measure_elements(Datum *values, const bool *nulls, int nitems, int typlen, char typalign, bool *hasnulls,
                             const char *routine = __builtin_FUNCTION())
{
    Size nbytes = 0;
    *hasnulls = false;
    for (int i = 0; i < nitems; i++) {
        if (nulls != nullptr && nulls[i]) {
            *hasnulls = true;
            continue;
        }
        // This overwrites the caller's entry, and the later copy relies on it: CopyArrayEls then
        // sees the same lengths that were added up here.
        if (typlen == -1)
            values[i] = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(values[i])));
        nbytes += typlen > 0 ? (Size) typlen : element_length(DatumGetPointer(values[i]), typlen);
        nbytes = att_align_nominal(nbytes, typalign);
        // Checked after each element, so the sum is stopped at the limit and cannot grow until it
        // wraps.
        if (!AllocSizeIsValid(nbytes))
            array_size_error(routine);
    }
    return nbytes;
}

/* Allocates and fills the header of an array whose data size is known. */
static ArrayValue *make_array_header(int ndims, const int *dims, const int *lbs, Oid elmtype, int nitems, Size nbytes,
                                     bool hasnulls, const char *routine = __builtin_FUNCTION())
{
    // An offset of 0 in the header marks an array without a null bitmap. With nulls it holds the
    // start of the data, which lies behind the bitmap.
    Size dataoffset = 0;
    Size overhead;
    if (hasnulls) {
        dataoffset = ARR_OVERHEAD_WITHNULLS(ndims, nitems);
        overhead = dataoffset;
    } else {
        overhead = ARR_OVERHEAD_NONULLS(ndims);
    }
    Size total = overhead + nbytes;
    if (!AllocSizeIsValid(total))
        array_size_error(routine);
    // Zeroed memory gives the alignment gaps a defined content, since the element copy skips over
    // them.
    ArrayValue *result = (ArrayValue *) palloc0(total);
    SET_VARSIZE(result, (uint32) total);
    result->ndim = ndims;
    result->dataoffset = (int32) dataoffset;
    result->elemtype = elmtype;
    memcpy(ARR_DIMS(result), dims, (size_t) ndims * sizeof(int));
    memcpy(ARR_LBOUND(result), lbs, (size_t) ndims * sizeof(int));
    return result;
}

// Has to pass before dims and lbs are read or copied, because ndims decides how many entries of
// them are used.
static void check_ndims(int ndims, const char *routine = __builtin_FUNCTION())
{
    if (ndims < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid number of dimensions: %d", ndims)));
    if (ndims > MAXDIM)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndims, MAXDIM)));
}

// Measures, allocates and then copies, in that order. The elements are given flat with the last
// dimension varying fastest, and nulls may be a null pointer. Varlena entries in elems may be
// replaced by detoasted versions, so the caller's array can change.
ArrayValue *construct_md_array(Datum *elems, bool *nulls, int ndims, int *dims, int *lbs, Oid elmtype,
                               int elmlen, bool elmbyval, char elmalign)
{
    check_ndims(ndims);
    if (ndims == 0)
        return construct_empty_array(elmtype);
    int nelems = ArrayGetNItems(ndims, dims);
    ArrayCheckBounds(ndims, dims, lbs);
    bool hasnulls;
    Size nbytes = measure_elements(elems, nulls, nelems, elmlen, elmalign, &hasnulls);
    ArrayValue *result = make_array_header(ndims, dims, lbs, elmtype, nelems, nbytes, hasnulls);
    CopyArrayEls(result, elems, nulls, nelems, elmlen, elmbyval, elmalign, false);
    return result;
}

ArrayValue *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval, char elmalign)
{
    int dims[1] = {nelems};
    int lbs[1] = {1};
    return construct_md_array(elems, nullptr, 1, dims, lbs, elmtype, elmlen, elmbyval, elmalign);
}

// An empty array has zero dimensions: the zeroed header leaves ndim and dataoffset at 0, and just
// the size and element type are filled in.
ArrayValue *construct_empty_array(Oid elmtype)
{
    ArrayValue *result = (ArrayValue *) palloc0(sizeof(ArrayValue));
    SET_VARSIZE(result, sizeof(ArrayValue));
    result->elemtype = elmtype;
    return result;
}

// Returns newly allocated arrays of values and null flags, but by-reference values still point
// into the input array, which must outlive them. Passing no nullsp declares nulls unacceptable,
// and the first one raises an error.
void deconstruct_array(ArrayValue *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **elemsp, bool **nullsp, int *nelemsp)
{
    (void) elmtype;
    int nelems = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    // Room for at least one entry is requested, so an empty array still yields pointers that can
    // be passed to pfree.
    Datum *elems = (Datum *) palloc((Size) Max(nelems, 1) * sizeof(Datum));
    bool *nulls = nullsp ? (bool *) palloc0((Size) Max(nelems, 1) * sizeof(bool)) : nullptr;
    *elemsp = elems;
    if (nullsp)
        *nullsp = nulls;
    *nelemsp = nelems;

    char *p = ARR_DATA_PTR(array);
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    for (int i = 0; i < nelems; i++) {
        if (array_get_isnull(bitmap, i)) {
            elems[i] = (Datum) 0;
            if (nulls == nullptr)
                ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                                errmsg("null array element not allowed in this context")));
            nulls[i] = true;
        } else {
            elems[i] = ArrayCast(p, elmbyval, elmlen);
            p += element_length(p, elmlen);
            p = (char *) att_align_nominal((Size) p, elmalign);
        }
    }
}

// A bitmap may be present although every element is non-null, so its bits have to be examined:
// whole bytes against 0xFF first, then the remaining bits one by one.
bool array_contains_nulls(const ArrayValue *array)
{
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    if (bitmap == nullptr)
        return false;
    int nelems = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    while (nelems >= 8) {
        if (*bitmap != 0xFF)
            return true;
        bitmap++;
        nelems -= 8;
    }
    for (int bitmask = 1; nelems > 0; nelems--, bitmask <<= 1)
        if ((*bitmap & bitmask) == 0)
            return true;
    return false;
}

// Source and destination may start at different bit positions, so bits move singly. Destination
// bits outside the range are preserved, as each byte is loaded before it is changed. A null
// srcbitmap marks the whole range as present.
void array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap, int srcoffset, int nitems)
{
    if (nitems <= 0)
        return;
    destbitmap += destoffset / 8;
    int destbitmask = 1 << (destoffset % 8);
    int destbitval = *destbitmap;
    if (srcbitmap != nullptr) {
        srcbitmap += srcoffset / 8;
        int srcbitmask = 1 << (srcoffset % 8);
        int srcbitval = *srcbitmap;
        while (nitems-- > 0) {
            if (srcbitval & srcbitmask)
                destbitval |= destbitmask;
            else
                destbitval &= ~destbitmask;
            destbitmask <<= 1;
            if (destbitmask == 0x100) {
                *destbitmap++ = (bits8) destbitval;
                destbitmask = 1;
                // The next byte is loaded only if items remain; otherwise a range ending on a byte
                // boundary would read past the bitmap.
                if (nitems > 0)
                    destbitval = *destbitmap;
            }
            srcbitmask <<= 1;
            if (srcbitmask == 0x100) {
                srcbitmap++;
                srcbitmask = 1;
                if (nitems > 0)
                    srcbitval = *srcbitmap;
            }
        }
    } else {
        while (nitems-- > 0) {
            destbitval |= destbitmask;
            destbitmask <<= 1;
            if (destbitmask == 0x100) {
                *destbitmap++ = (bits8) destbitval;
                destbitmask = 1;
                if (nitems > 0)
                    destbitval = *destbitmap;
            }
        }
    }
    if (destbitmask != 1)
        *destbitmap = (bits8) destbitval;
}

// Appends one value, starting a builder when astate is null. The caller must keep the returned
// pointer for the next call. Later calls ignore element_type and rcontext and use what the first
// one stored.
ArrayBuilder *accumArrayResult(ArrayBuilder *astate, Datum dvalue, bool disnull, Oid element_type,
                               MemoryContext rcontext)
{
    MemoryContext oldcontext;
    if (astate == nullptr) {
        // The builder and its data live in a private child of rcontext, so one context delete
        // releases everything.
        MemoryContext arr_context = AllocSetContextCreate(rcontext, "accumArrayResult", 0, 8 * 1024, 8 * 1024 * 1024);
        oldcontext = MemoryContextSwitchTo(arr_context);
        astate = palloc_object<ArrayBuilder>();
        astate->mcontext = arr_context;
        astate->alen = 64;
        astate->dvalues = (Datum *) palloc((Size) astate->alen * sizeof(Datum));
        astate->dnulls = (bool *) palloc((Size) astate->alen * sizeof(bool));
        astate->nelems = 0;
        astate->element_type = element_type;
        char typalign;
        get_typlenbyvalalign(element_type, &astate->typlen, &astate->typbyval, &typalign);
        astate->typalign = typalign;
    } else {
        oldcontext = MemoryContextSwitchTo(astate->mcontext);
        if (astate->nelems >= astate->alen) {
            // Doubling keeps the number of reallocations low: 64 grows to 128 at the 65th value.
            astate->alen *= 2;
            astate->dvalues = (Datum *) repalloc(astate->dvalues, (Size) astate->alen * sizeof(Datum));
            astate->dnulls = (bool *) repalloc(astate->dnulls, (Size) astate->alen * sizeof(bool));
        }
    }
    /* By-reference values are copied: the caller's may die before the build ends. */
    if (!disnull && !astate->typbyval) {
        if (astate->typlen == -1)
            dvalue = PointerGetDatum(qx_detoast_datum_copy((varlena *) DatumGetPointer(dvalue)));
        else
            dvalue = datumCopy(dvalue, astate->typbyval, astate->typlen);
    }
    astate->dvalues[astate->nelems] = dvalue;
    astate->dnulls[astate->nelems] = disnull;
    astate->nelems++;
    MemoryContextSwitchTo(oldcontext);
    return astate;
}

Datum makeArrayResult(ArrayBuilder *astate, MemoryContext rcontext)
{
    int dims[1] = {astate->nelems};
    int lbs[1] = {1};
    return makeMdArrayResult(astate, 1, dims, lbs, rcontext, true);
}

// The dimensions must not describe more elements than were accumulated, because construct_md_array
// reads as many as their product. With release the builder is gone afterwards and astate must not
// be used again.
Datum makeMdArrayResult(ArrayBuilder *astate, int ndims, int *dims, int *lbs, MemoryContext rcontext, bool release)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(rcontext);
    // The result is built in rcontext and holds its own copy of the data, so deleting the
    // builder's context does not affect it.
    ArrayValue *result = construct_md_array(astate->dvalues, astate->dnulls, ndims, dims, lbs, astate->element_type,
                                            astate->typlen, astate->typbyval, astate->typalign);
    MemoryContextSwitchTo(oldcontext);
    if (release)
        MemoryContextDelete(astate->mcontext);
    return PointerGetDatum(result);
}

// With slice_ndim 0 the walk yields single elements, otherwise subarrays of the innermost
// slice_ndim dimensions. The iterator keeps pointers into arr, which must stay in place until the
// walk ends.
ArrayIteratorState *array_create_iterator(ArrayValue *arr, int slice_ndim)
{
    if (slice_ndim < 0 || slice_ndim > ARR_NDIM(arr))
        elog(ERROR, "invalid arguments to array_create_iterator");
    ArrayIteratorState *iterator = palloc0_object<ArrayIteratorState>();
    iterator->arr = arr;
    iterator->nullbitmap = ARR_NULLBITMAP(arr);
    iterator->nitems = ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    get_typlenbyvalalign(ARR_ELEMTYPE(arr), &iterator->typlen, &iterator->typbyval, &iterator->typalign);
    iterator->slice_ndim = slice_ndim;
    if (slice_ndim > 0) {
        // Skips the outer dimensions. For dims {2, 3} and slice_ndim 1 this points at the 3, so
        // slice_len is 3 and the walk yields two slices.
        iterator->slice_dims = ARR_DIMS(arr) + ARR_NDIM(arr) - slice_ndim;
        iterator->slice_lbound = ARR_LBOUND(arr) + ARR_NDIM(arr) - slice_ndim;
        iterator->slice_len = ArrayGetNItems(slice_ndim, iterator->slice_dims);
        iterator->slice_values = (Datum *) palloc((Size) Max(iterator->slice_len, 1) * sizeof(Datum));
        iterator->slice_nulls = (bool *) palloc((Size) Max(iterator->slice_len, 1) * sizeof(bool));
    }
    iterator->data_ptr = ARR_DATA_PTR(arr);
    iterator->current_item = 0;
    return iterator;
}

/* The next element of the walk: its value, or null. */
static void iterate_one(ArrayIteratorState *it, Datum *value, bool *isnull)
{
    // The item number advances for nulls too, but data_ptr does not, as a null has no stored
    // bytes.
    if (array_get_isnull(it->nullbitmap, it->current_item++)) {
        *value = (Datum) 0;
        *isnull = true;
        return;
    }
    *value = ArrayCast(it->data_ptr, it->typbyval, it->typlen);
    *isnull = false;
    it->data_ptr += element_length(it->data_ptr, it->typlen);
    it->data_ptr = (char *) att_align_nominal((Size) it->data_ptr, it->typalign);
}

// Returns false once the items are used up. A single by-reference element points into the walked
// array, while a slice is a new array in the current memory context that belongs to the caller.
bool array_iterate(ArrayIteratorState *iterator, Datum *value, bool *isnull)
{
    if (iterator->current_item >= iterator->nitems)
        return false;
    if (iterator->slice_ndim == 0) {
        iterate_one(iterator, value, isnull);
        return true;
    }
    // The work arrays are reused for each slice. That is possible because construct_md_array
    // copies the elements into its result.
    for (int i = 0; i < iterator->slice_len; i++)
        iterate_one(iterator, &iterator->slice_values[i], &iterator->slice_nulls[i]);
    ArrayValue *result = construct_md_array(iterator->slice_values, iterator->slice_nulls, iterator->slice_ndim,
                                            iterator->slice_dims, iterator->slice_lbound, ARR_ELEMTYPE(iterator->arr),
                                            iterator->typlen, iterator->typbyval, iterator->typalign);
    *isnull = false;
    *value = PointerGetDatum(result);
    return true;
}

// Frees the iterator and its work arrays, but neither the walked array nor the slices handed out.
void array_free_iterator(ArrayIteratorState *iterator)
{
    if (iterator->slice_ndim > 0) {
        pfree(iterator->slice_values);
        pfree(iterator->slice_nulls);
    }
    pfree(iterator);
}

// Keeps the element type's I/O data in the calling function's extra field, so that repeated calls
// skip the catalog lookup. The cache is checked by element type alone, so one call site must
// always ask for the same kind of function.
ArrayElementCache *array_io_cache(FunctionCallFrame *fcinfo, Oid element_type, int which)
{
    ResolvedFunction *flinfo = fcinfo->function;
    ArrayElementCache *cache = flinfo ? (ArrayElementCache *) flinfo->extra : nullptr;
    if (cache == nullptr) {
        MemoryContext cxt = flinfo ? flinfo->context : CurrentMemoryContext;
        cache = (ArrayElementCache *) MemoryContextAllocZero(cxt, sizeof(ArrayElementCache));
        // The complement can never equal element_type, so the fresh cache is sure to fail the test
        // below and be filled.
        cache->element_type = ~element_type;
        if (flinfo)
            flinfo->extra = cache;
    }
    if (cache->element_type != element_type) {
        get_type_io_data(element_type, (IOFuncSelector) which, &cache->typlen, &cache->typbyval, &cache->typalign,
                         &cache->typdelim, &cache->typioparam, &cache->typiofunc);
        // If the type has no such function, proc is left unset; callers can tell by testing
        // typiofunc.
        if (OidIsValid(cache->typiofunc))
            fmgr_info_cxt(cache->typiofunc, &cache->proc, flinfo ? flinfo->context : CurrentMemoryContext);
        // Recorded last, so a lookup that ends in an error does not leave the cache marked as
        // valid for this type.
        cache->element_type = element_type;
    }
    return cache;
}
