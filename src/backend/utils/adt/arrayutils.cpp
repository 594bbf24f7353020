/*
 * Dimension arithmetic of arrays: element counts, linear offsets, the slice
 * walk, reading type-modifier arrays, and the refusal code of a malformed
 * aggregate state array.
 */
#include "corvex.h"

#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/numutils.h"

// Computes element counts and row-major offsets for arrays and walks a slice in storage order. For
// a slice, mda_get_prod turns the array's lengths into strides and mda_get_range gives the slice's
// lengths. mda_get_offset_values combines the two into the gap to skip per dimension, and
// mda_next_tuple steps the subscripts and names the dimension whose gap applies. Results go into
// buffers the caller supplies with one slot per dimension. Counts are multiplied in 64 bits and
// refused once they no longer fit 32, so 65536 x 65536 raises an error instead of becoming 0.
int ArrayGetNItems(int ndim, const int *dims)
{
    if (ndim <= 0)
        return 0;
    int32 ret = 1;
    for (int i = 0; i < ndim; i++) {
        if (dims[i] < 0)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("array size exceeds the maximum allowed (%d)", (int) MaxArraySize)));
        int64 prod = (int64) ret * (int64) dims[i];
        ret = (int32) prod;
        if ((int64) ret != prod)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("array size exceeds the maximum allowed (%d)", (int) MaxArraySize)));
    }
    if ((Size) ret > MaxArraySize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxArraySize)));
    return (int) ret;
}

void ArrayCheckBounds(int ndim, const int *dims, const int *lb, const char *routine)
{
    for (int i = 0; i < ndim; i++)
        if ((int64) lb[i] + dims[i] - 1 > INT32_MAX) /* never for a length of 0 or less */
            ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
}

// Works from the last dimension, which varies fastest. With dim {2,3}, lb {1,1} and indx {2,3} it
// adds 2 * 1, then 1 * 3, giving 5. Subscripts are not range-checked here.
int ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx)
{
    int offset = 0;
    int scale = 1;
    for (int i = n - 1; i >= 0; i--) {
        offset += (indx[i] - lb[i]) * scale;
        scale *= dim[i];
    }
    return offset;
}

int ArrayGetOffset0(int n, const int *tup, const int *scale)
{
    int lin = 0;
    for (int i = 0; i < n; i++)
        lin += tup[i] * scale[i];
    return lin;
}

void mda_get_range(int n, int *span, const int *st, const int *endp)
{
    for (int i = 0; i < n; i++)
        span[i] = endp[i] - st[i] + 1;
}

void mda_get_prod(int n, const int *range, int *prod)
{
    if (n <= 0)
        return;
    prod[n - 1] = 1;
    for (int i = n - 2; i >= 0; i--)
        prod[i] = prod[i + 1] * range[i + 1];
}

// For stored lengths {3,4}, prod is {4,1}; a slice with span {2,2} gets dist {2,0}, since two of
// the four elements in a row are passed over.
void mda_get_offset_values(int n, int *dist, const int *prod, const int *span)
{
    if (n <= 0)
        return;
    dist[n - 1] = 0;
    for (int j = n - 2; j >= 0; j--) {
        dist[j] = prod[j] - 1;
        for (int i = j + 1; i < n; i++)
            dist[j] -= (span[i] - 1) * prod[i];
    }
}

// Counts like an odometer: with span {2,3}, {0,2} becomes {1,0} and returns 0, while {1,2} wraps
// to {0,0} and returns -1, the end. Each span is a divisor and must be at least 1.
int mda_next_tuple(int n, int *curr, const int *span)
{
    if (n <= 0)
        return -1;
    curr[n - 1] = (curr[n - 1] + 1) % span[n - 1];
    int i;
    for (i = n - 1; i && curr[i] == 0; i--)
        curr[i - 1] = (curr[i - 1] + 1) % span[i - 1];
    if (i)
        return i;
    if (curr[0])
        return 0;
    return -1;
}

int32 *ArrayGetIntegerTypmods(ArrayValue *arr, int *n)
{
    if (ARR_ELEMTYPE(arr) != CSTRINGOID)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_ELEMENT_ERROR), errmsg("typmod array must be type cstring[]")));
    if (ARR_NDIM(arr) != 1)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("typmod array must be one-dimensional")));
    if (array_contains_nulls(arr))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("typmod array must not contain nulls")));
    Datum *elem_values;
    deconstruct_array(arr, CSTRINGOID, -2, false, 'c', &elem_values, nullptr, n);
    // At least one slot is allocated, so an empty list still yields a valid pointer.
    int32 *result = (int32 *) palloc((Size) Max(*n, 1) * sizeof(int32));
    for (int i = 0; i < *n; i++)
        result[i] = qx_atoi(DatumGetCString(elem_values[i]), sizeof(int32), '\0');
    pfree(elem_values);
    return result;
}

// Only picks the code and raises nothing; a wrong element type takes precedence over nulls.
int malformed_state_errcode(const ArrayValue *state, Oid elemtype)
{
    if (ARR_ELEMTYPE(state) != elemtype)
        return ERRCODE_DATATYPE_MISMATCH;
    if (ARR_HASNULL(state))
        return ERRCODE_NULL_VALUE_NOT_ALLOWED;
    return ERRCODE_DATA_EXCEPTION;
}
