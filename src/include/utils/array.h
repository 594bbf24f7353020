/*
 * Array values: the one stored layout of every SQL array (header,
 * dimensions, lower bounds, optional null bitmap, aligned elements), and the
 * routines through which server code builds arrays, takes them apart, walks
 * their elements and reads their dimension arithmetic. Every result is
 * allocated in the current memory context unless a context is named; arrays
 * are never changed in place once built.
 */
#pragma once

#include "corvex.h"

#include "access/tupmacs.h"
#include "fmgr.h"
#include "utils/memutils.h"
#include "varatt.h"

#define MAXDIM 6
/* The most elements an array may hold: the largest allocation over a Datum's size. */
#define MaxArraySize ((Size) (MaxAllocSize / sizeof(Datum)))

#include "guc_vars/utils/array.h"

/*
 * The stored array header (ArrayValue); other headers forward-declare it by
 * its older name ArrayType.
 */
struct ArrayType {
    int32 vl_len_;    /* varlena header: use SET_VARSIZE / VARSIZE */
    int ndim;         /* 0 to MAXDIM; 0 is the empty array */
    int32 dataoffset; /* 0 when there is no null bitmap */
    Oid elemtype;
};
using ArrayValue = ArrayType;
static_assert(sizeof(ArrayValue) == 16, "the array header is four 32-bit words");

static inline int ARR_NDIM(const ArrayValue *a) { return a->ndim; }
static inline bool ARR_HASNULL(const ArrayValue *a) { return a->dataoffset != 0; }
static inline Oid ARR_ELEMTYPE(const ArrayValue *a) { return a->elemtype; }
static inline Size ARR_SIZE(const ArrayValue *a) { return VARSIZE(a); }
static inline int *ARR_DIMS(const ArrayValue *a) { return (int *) ((char *) a + sizeof(ArrayValue)); }
static inline int *ARR_LBOUND(const ArrayValue *a) { return ARR_DIMS(a) + a->ndim; }
static inline bits8 *ARR_NULLBITMAP(const ArrayValue *a)
{
    return ARR_HASNULL(a) ? (bits8 *) ((char *) a + sizeof(ArrayValue) + 2 * sizeof(int) * a->ndim) : nullptr;
}
static inline Size ARR_OVERHEAD_NONULLS(int ndims) { return MAXALIGN(sizeof(ArrayValue) + 2 * sizeof(int) * ndims); }
static inline Size ARR_OVERHEAD_WITHNULLS(int ndims, int nitems)
{
    return MAXALIGN(sizeof(ArrayValue) + 2 * sizeof(int) * ndims + ((Size) nitems + 7) / 8);
}
static inline Size ARR_DATA_OFFSET(const ArrayValue *a)
{
    return ARR_HASNULL(a) ? (Size) a->dataoffset : ARR_OVERHEAD_NONULLS(a->ndim);
}
static inline char *ARR_DATA_PTR(const ArrayValue *a) { return (char *) a + ARR_DATA_OFFSET(a); }

static inline ArrayValue *DatumGetArrayTypeP(Datum d) { return (ArrayValue *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline Datum PointerGetArrayDatum(const ArrayValue *a) { return PointerGetDatum(a); }

/*
 * Per-call cache of an array function's element type, kept in the cache
 * slot of its ResolvedFunction and refilled when the element type changes.
 */
struct ArrayElementCache {
    Oid element_type;
    int16 typlen;
    bool typbyval;
    char typalign;
    char typdelim;
    Oid typioparam;
    Oid typiofunc;
    ResolvedFunction proc;
};

/* State of an element-by-element build (accumArrayResult and friends). */
struct ArrayBuilder {
    MemoryContext mcontext; /* holds the builder, its arrays and the copied values */
    Datum *dvalues;
    bool *dnulls;
    int32 alen; /* capacity of both arrays */
    int32 nelems;
    Oid element_type;
    int16 typlen;
    bool typbyval;
    char typalign;
};

/* An iteration over one array, element by element or slice by slice. */
struct ArrayIteratorState {
    ArrayValue *arr;
    bits8 *nullbitmap;
    int nitems;
    int16 typlen;
    bool typbyval;
    char typalign;
    int slice_ndim;
    int slice_len;
    int *slice_dims;
    int *slice_lbound;
    Datum *slice_values;
    bool *slice_nulls;
    char *data_ptr;
    int current_item;
};

/* Construction and deconstruction. */
ArrayValue *construct_md_array(Datum *elems, bool *nulls, int ndims, int *dims, int *lbs, Oid elmtype,
                               int elmlen, bool elmbyval, char elmalign);
/* A one-dimensional array (lower bound 1) of nelems non-null elements. */
ArrayValue *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval, char elmalign);
ArrayValue *construct_empty_array(Oid elmtype);
/*
 * The elements in storage order; by-reference elements point into the
 * array. Without nullsp a null element raises 22004.
 */
void deconstruct_array(ArrayValue *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **elemsp, bool **nullsp, int *nelemsp);
bool array_contains_nulls(const ArrayValue *array);
void array_bitmap_copy(bits8 *destbitmap, int destoffset, const bits8 *srcbitmap, int srcoffset, int nitems);

/* The builder; accumArrayResult creates it under rcontext when astate is null. */
ArrayBuilder *accumArrayResult(ArrayBuilder *astate, Datum dvalue, bool disnull, Oid element_type,
                               MemoryContext rcontext);
Datum makeArrayResult(ArrayBuilder *astate, MemoryContext rcontext);
Datum makeMdArrayResult(ArrayBuilder *astate, int ndims, int *dims, int *lbs, MemoryContext rcontext, bool release);

ArrayIteratorState *array_create_iterator(ArrayValue *arr, int slice_ndim);
bool array_iterate(ArrayIteratorState *iterator, Datum *value, bool *isnull);
void array_free_iterator(ArrayIteratorState *iterator);

/* The element walk used by the array functions. */
bool array_get_isnull(const bits8 *nullbitmap, int offset);
void array_set_isnull(bits8 *nullbitmap, int offset, bool isNull);
Datum ArrayCast(const char *value, bool byval, int len);
int ArrayCastAndSet(Datum src, int typlen, bool typbyval, char typalign, char *dest);
char *array_seek(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen, bool typbyval, char typalign);
int array_nelems_size(char *ptr, int offset, const bits8 *nullbitmap, int nitems, int typlen, bool typbyval,
                      char typalign);
int array_copy(char *destptr, int nitems, char *srcptr, int offset, const bits8 *nullbitmap, int typlen,
               bool typbyval, char typalign);
void CopyArrayEls(ArrayValue *array, Datum *values, bool *isnull, int nitems, int typlen, bool typbyval,
                  char typalign, bool freedata);

/* Text-form whitespace of array literals: exactly the six C blanks, no locale. */
bool array_isspace(char ch);

/* Dimension arithmetic. */
int ArrayGetNItems(int ndim, const int *dims);
/*
 * Refuses (22003) a shape whose last subscript, lower bound + length - 1, of
 * some non-empty dimension lies past int4: every path that builds an array
 * from bounds it computed or was given calls this before it stores them.
 */
void ArrayCheckBounds(int ndim, const int *dims, const int *lb, const char *routine = __builtin_FUNCTION());
int ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx);
int ArrayGetOffset0(int n, const int *tup, const int *scale);
void mda_get_range(int n, int *span, const int *st, const int *endp);
void mda_get_prod(int n, const int *range, int *prod);
void mda_get_offset_values(int n, int *dist, const int *prod, const int *span);
int mda_next_tuple(int n, int *curr, const int *span);
/* The type modifiers in a cstring[] modifier array, as a new int32 list. */
int32 *ArrayGetIntegerTypmods(ArrayValue *arr, int *n);
/*
 * The SQLSTATE that refuses an aggregate's transition state array which does
 * not have the shape its functions keep (a caller may pass any array of the
 * declared type): another element type 42804, null elements 22004, another
 * number of dimensions or elements 22000.
 */
int malformed_state_errcode(const ArrayValue *state, Oid elemtype);

/*
 * The element cache of an array I/O call, in its ResolvedFunction's cache
 * slot (a fresh one for direct calls), refilled with the element type's
 * data and its I/O function of direction which (IOFuncSelector) whenever the
 * element type differs. The function's Oid is 0 when the type has none.
 */
ArrayElementCache *array_io_cache(FunctionCallFrame *fcinfo, Oid element_type, int which);

/* Subscripted access (arraytyplen -1 for ArrayValue arrays, else the fixed-length type's length). */
Datum array_ref(ArrayValue *array, int nSubscripts, const int *indx, int arraytyplen, int elmlen, bool elmbyval,
                char elmalign, bool *isNull);
ArrayValue *array_set(ArrayValue *array, int nSubscripts, const int *indx, Datum dataValue, bool isNull,
                      int arraytyplen, int elmlen, bool elmbyval, char elmalign);
/* The slice between lowerIndx and upperIndx (rewritten with the bounds used), clamped to the array. */
ArrayValue *array_get_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx, int arraytyplen,
                            int elmlen, bool elmbyval, char elmalign);

/* A one-element array of ndims dimensions, every length and lower bound 1. */
ArrayValue *create_singleton_array(FunctionCallFrame *fcinfo, Oid element_type, Datum element, bool isNull,
                                   int ndims);

/* The element types and their storage data of one array_map call site, kept by the caller. */
struct ArrayMapCache {
    Oid inelemtype;
    Oid resultelemtype;
    int16 inp_typlen;
    bool inp_typbyval;
    char inp_typalign;
    int16 res_typlen;
    bool res_typbyval;
    char res_typalign;
};

/*
 * Applies the function of fcinfo (whose first argument holds the array) to
 * every element; a strict function leaves null elements null uncalled.
 */
Datum array_map(FunctionCallFrame *fcinfo, Oid inpType, Oid retType, ArrayMapCache *amstate);
/* The array with the slice between lowerIndx and upperIndx replaced by srcArray's elements in storage order. */
ArrayValue *array_set_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx, ArrayValue *srcArray,
                            bool isNull, int arraytyplen, int elmlen, bool elmbyval, char elmalign);
