/*
 * One-dimensional arrays without nulls: enough to read catalog array
 * columns.
 *
 * TODO(standin:adt): the array subsystem replaces this file.
 */
#include "corvex.h"

#include "utils/array.h"
#include "utils/lsyscache.h"
#include "varatt.h"

#include <cerrno>
#include <cstdlib>

// Packs Datum values into a flat one-dimensional array, unpacks such an array again, and parses a
// cstring array into integer type modifiers. Packing and unpacking walk the data with the same two
// steps, align the offset and then add the element's size, so both need the same length and
// alignment or the reader drifts off the element starts. The typmod parser runs on top of the
// unpacking. No null bitmap is written, and the null flags handed back are all false.
static Size align_for(char elmalign, Size offset)
{
    switch (elmalign) {
    case 'c':
        return offset;
    case 's':
        return SHORTALIGN(offset);
    case 'd':
        return DOUBLEALIGN(offset);
    default:
        return INTALIGN(offset);
    }
}

static Size element_size(Datum elem, int elmlen)
{
    // A positive length is fixed, -1 takes the size from the varlena header, and other values mean
    // a C string, counted with its terminating zero.
    if (elmlen > 0)
        return (Size) elmlen;
    if (elmlen == -1)
        return VARSIZE_ANY(DatumGetPointer(elem));
    return strlen(DatumGetCString(elem)) + 1;
}

ArrayType *construct_array(const Datum *elems, int nelems, Oid elmtype, int elmlen,
                                   bool elmbyval, char elmalign)
{
    Size header = MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int));
    Size data = 0;
    // This sizing pass must pad exactly as the copy loop below. Two int-aligned elements of 5 and
    // 6 bytes start at 0 and 8, so data ends as 14.
    for (int i = 0; i < nelems; i++)
        data = align_for(elmalign, data) + element_size(elems[i], elmlen);
    ArrayType *result = (ArrayType *) palloc0(header + data);
    SET_VARSIZE(result, (uint32) (header + data));
    result->ndim = 1;
    result->dataoffset = 0;
    result->elemtype = elmtype;
    ARR_DIMS(result)[0] = nelems;
    ARR_LBOUND(result)[0] = 1;
    char *p = ARR_DATA_PTR(result);
    Size off = 0;
    for (int i = 0; i < nelems; i++) {
        off = align_for(elmalign, off);
        Size sz = element_size(elems[i], elmlen);
        if (elmbyval)
            memcpy(p + off, &elems[i], sz); /* little-endian: low bytes first */
        else
            memcpy(p + off, DatumGetPointer(elems[i]), sz);
        off += sz;
    }
    return result;
}

void deconstruct_array(ArrayType *array, Oid elmtype, int elmlen, bool elmbyval,
                               char elmalign, Datum **elemsp, bool **nullsp, int *nelemsp)
{
    Assert(ARR_ELEMTYPE(array) == elmtype);
    int n = ARR_NDIM(array) == 0 ? 0 : ARR_DIMS(array)[0];
    Datum *elems = palloc0_array<Datum>(Max(n, 1));
    bool *nulls = palloc0_array<bool>(Max(n, 1));
    char *p = ARR_DATA_PTR(array);
    Size off = 0;
    for (int i = 0; i < n; i++) {
        off = align_for(elmalign, off);
        if (elmbyval) {
            Datum d = 0;
            memcpy(&d, p + off, (Size) elmlen);
            elems[i] = d;
        } else {
            // By-reference elements are not copied: the Datum points into array, which must
            // outlive the results.
            elems[i] = PointerGetDatum(p + off);
        }
        off += element_size(elems[i], elmlen);
    }
    *elemsp = elems;
    if (nullsp)
        *nullsp = nulls;
    *nelemsp = n;
}

int32 *ArrayGetIntegerTypmods(ArrayType *arr, int *n)
{
    if (ARR_ELEMTYPE(arr) != CSTRINGOID)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_ELEMENT_ERROR), errmsg("typmod array must be type cstring[]")));
    if (ARR_NDIM(arr) != 1)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("typmod array must be one-dimensional")));
    if (ARR_HASNULL(arr))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("typmod array must not contain nulls")));
    Datum *elems;
    deconstruct_array(arr, CSTRINGOID, -2, false, 'c', &elems, nullptr, n);
    int32 *result = palloc_array<int32>(Max(*n, 1));
    for (int i = 0; i < *n; i++) {
        const char *word = DatumGetCString(elems[i]);
        char *end;
        errno = 0;
        long v = strtol(word, &end, 10);
        // An empty word shows only in end, trailing text such as 12x in *end, and overflow of long
        // in errno; the range test matters where long is wider than 32 bits.
        if (end == word || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("invalid input syntax for integer: \"%s\"", word)));
        result[i] = (int32) v;
    }
    pfree(elems);
    return result;
}
