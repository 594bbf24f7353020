// Integer arrays read as flat lists of int32 and built one-dimensional, and
// the stored query_int.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "utils/array.h"

static inline int32 *ARRPTR(ArrayValue *a) { return (int32 *) ARR_DATA_PTR(a); }
static inline int ARRNELEMS(const ArrayValue *a) { return ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a)); }
static inline bool ARRISEMPTY(const ArrayValue *a) { return ARRNELEMS(a) == 0; }

/* ERROR 22004 when the array holds a NULL element. */
void CHECKARRVALID(const ArrayValue *a);

/* Sorting, then dropping duplicates when the sort met any; for two or more elements. */
ArrayValue *prepare_array(ArrayValue *a);
void sort_array(ArrayValue *a);

static inline ArrayValue *DatumGetIntArrayCopy(Datum d)
{
    return (ArrayValue *) qx_detoast_datum_copy((varlena *) DatumGetPointer(d));
}

extern "C" {
bool inner_int_contains(ArrayValue *a, ArrayValue *b);
bool inner_int_overlap(ArrayValue *a, ArrayValue *b);
ArrayValue *inner_int_union(ArrayValue *a, ArrayValue *b);
ArrayValue *inner_int_inter(ArrayValue *a, ArrayValue *b);
void rt__iarr_size(ArrayValue *a, float *size);
bool isort(int32 *a, int len);
ArrayValue *new_intArrayType(int num);
ArrayValue *copy_intArrayType(ArrayValue *a);
ArrayValue *resize_intArrayType(ArrayValue *a, int num);
ArrayValue *_iarr_unique(ArrayValue *a);
int32 intarray_match_first(ArrayValue *a, int32 elem);
ArrayValue *intarray_add_elem(ArrayValue *a, int32 elem);
ArrayValue *intarray_concat_arrays(ArrayValue *a, ArrayValue *b);
ArrayValue *int_to_intset(int32 elem);
int compASC(const void *a, const void *b);
int compDESC(const void *a, const void *b);
}

/* The stored query_int: items in postfix order, the root last. */
inline constexpr int16 QI_VAL = 2;
inline constexpr int16 QI_OPR = 3;

struct QueryIntItem {
    int16 type;
    int16 left;
    int32 val;
};

struct QueryInt {
    int32 vl_len_;
    int32 size;
    QueryIntItem items[1];
};

inline constexpr Size QUERYINT_HDRSIZE = offsetof(QueryInt, items);
static inline Size COMPUTESIZE(int n) { return QUERYINT_HDRSIZE + sizeof(QueryIntItem) * n; }
static inline QueryInt *DatumGetQueryIntP(Datum d) { return (QueryInt *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }

extern "C" {
bool execconsistent(QueryInt *query, ArrayValue *array, bool calcnot);
bool signconsistent(QueryInt *query, const uint8 *sign, bool calcnot);
bool gin_bool_consistent(QueryInt *query, const bool *check);
bool query_has_required_values(QueryInt *query);
}
