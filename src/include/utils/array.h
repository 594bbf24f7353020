/*
 * Array values: the stored form (header, dimensions, lower bounds, optional
 * null bitmap, elements) and building and taking apart one-dimensional
 * arrays.
 *
 * TODO(standin:adt): the array subsystem replaces this with the full array
 * type (null bitmaps, slicing, the SQL functions).
 */
#pragma once

#include "corvex.h"

struct ArrayType {
    int32 vl_len_; /* varlena header: use SET_VARSIZE / VARSIZE */
    int ndim;
    int32 dataoffset; /* 0 when there is no null bitmap */
    Oid elemtype;
};

static inline int ARR_NDIM(const ArrayType *a) { return a->ndim; }
static inline bool ARR_HASNULL(const ArrayType *a) { return a->dataoffset != 0; }
static inline Oid ARR_ELEMTYPE(const ArrayType *a) { return a->elemtype; }
static inline int *ARR_DIMS(const ArrayType *a) { return (int *) ((char *) a + sizeof(ArrayType)); }
static inline int *ARR_LBOUND(const ArrayType *a) { return ARR_DIMS(a) + a->ndim; }
static inline char *ARR_DATA_PTR(const ArrayType *a)
{
    return (char *) a + MAXALIGN(sizeof(ArrayType) + 2 * sizeof(int) * a->ndim);
}
static inline ArrayType *DatumGetArrayTypeP(Datum d) { return (ArrayType *) DatumGetPointer(d); }

/* A one-dimensional array (lower bound 1) of nelems non-null elements. */
ArrayType *construct_array(const Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
                           char elmalign);
/* The elements of a one-dimensional array; nulls may be null when the array has none. */
void deconstruct_array(ArrayType *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **elemsp, bool **nullsp, int *nelemsp);

/*
 * The integer type-modifier words of a cstring[] array (as typmodin
 * functions receive them); *n receives their count. Raises 22023 for an
 * array that is not one-dimensional or has nulls, 22P02 for a word that is
 * not an integer.
 */
int32 *ArrayGetIntegerTypmods(ArrayType *arr, int *n);
