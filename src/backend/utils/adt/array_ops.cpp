/*
 * SQL functions over arrays: comparison, hashing and containment; shape,
 * subscripts, fill and unnest; append, concatenation and the array
 * aggregate.
 */
#include "corvex.h"

#include "funcapi.h"
#include "miscadmin.h"
#include "executor/nodeAgg.h"
#include "nodes/execnodes.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

/* The expanded array argument n; free_arg frees it when expansion copied. */
static ArrayValue *array_arg(FunctionCallFrame *fcinfo, int n)
{
    // Detoasting hands back the original pointer when nothing had to be expanded and a fresh copy
    // otherwise, which is the difference free_arg looks for.
    return DatumGetArrayTypeP(QX_GETARG_DATUM(n));
}

// Comparing the pointer with the argument tells a private copy from the caller's own storage, and
// only the copy may be freed. Sorts and index builds can call the comparison functions many times
// in one memory context, so leftover copies would pile up there.
static void free_arg(FunctionCallFrame *fcinfo, int n, ArrayValue *a)
{
    if ((void *) a != DatumGetPointer(QX_GETARG_DATUM(n)))
        pfree(a);
}

// As a default argument, __builtin_FUNCTION() is evaluated at the call site, so the error is
// reported under the caller's name instead of this helper's. array_equal passes its own routine
// argument along, so a mismatch found for array_eq is reported as array_eq.
static void different_element_types(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot compare arrays of different element types")));
}

/* The element type's item, kept in the call's cache slot. */
static TypeCacheItem *element_typcache(FunctionCallFrame *fcinfo, Oid element_type, int flags,
                                       const char *routine = __builtin_FUNCTION())
{
    // The extra slot is cast without any check, so a function that uses this helper must not keep
    // anything else there. Without a resolved function there is no slot, and the item is looked up
    // on each call.
    TypeCacheItem *typentry = fcinfo->function ? (TypeCacheItem *) fcinfo->function->extra : nullptr;
    // A cached item is reused only if it is for the same element type and already holds the
    // support functions asked for. Polymorphic functions can meet a new element type on a later
    // call, which forces a new lookup.
    if (typentry == nullptr || typentry->type_id != element_type ||
        ((flags & TYPECACHE_EQ_OPR_FINFO) && !OidIsValid(typentry->eq_opr_finfo.function_oid)) ||
        ((flags & TYPECACHE_CMP_PROC_FINFO) && !OidIsValid(typentry->cmp_proc_finfo.function_oid)) ||
        ((flags & TYPECACHE_HASH_PROC_FINFO) && !OidIsValid(typentry->hash_proc_finfo.function_oid))) {
        // The checks that follow run only after a lookup, because an item taken from the slot has
        // already passed the same tests above. An item that fails them raises an error before it
        // can reach the slot.
        typentry = lookup_type_cache(element_type, flags);
        if ((flags & TYPECACHE_EQ_OPR_FINFO) && !OidIsValid(typentry->eq_opr_finfo.function_oid))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an equality operator for type %s", format_type_be(element_type))));
        if ((flags & TYPECACHE_CMP_PROC_FINFO) && !OidIsValid(typentry->cmp_proc_finfo.function_oid))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify a comparison function for type %s", format_type_be(element_type))));
        if ((flags & TYPECACHE_HASH_PROC_FINFO) && !OidIsValid(typentry->hash_proc_finfo.function_oid))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify a hash function for type %s", format_type_be(element_type))));
        if (fcinfo->function)
            fcinfo->function->extra = typentry;
    }
    return typentry;
}

/* One element of a storage-order walk: the value or null; advances the position. */
static inline Datum next_element(char **p, const bits8 *bitmap, int i, const TypeCacheItem *t, bool *isnull)
{
    if (array_get_isnull(bitmap, i)) {
        *isnull = true;
        // Nulls occupy no space in the data area, so the position stays where it is. Moving it
        // here would make later elements read from the wrong offset.
        return (Datum) 0;
    }
    *isnull = false;
    // For a pass-by-reference type the datum points into the array itself, so it is valid only
    // while the array is. The seek passes a null bitmap with a count of 1 because this element is
    // already known to be present.
    Datum d = ArrayCast(*p, t->typbyval, t->typlen);
    *p = array_seek(*p, i, nullptr, 1, t->typlen, t->typbyval, t->typalign);
    return d;
}

// Invokes a two-argument support function with both arguments non-null. The callers deal with null
// elements first, and a null result is raised as an error since neither a comparison nor an
// equality test has a use for one.
static Datum call2(ResolvedFunction *f, Oid collation, Datum a, Datum b, const char *routine = __builtin_FUNCTION())
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, f, 2, collation, nullptr, nullptr);
    frame.args[0] = a;
    frame.args[1] = b;
    // The flag starts out false from the frame setup and both argument flags are set here, as the
    // called function may read them.
    frame.arg_nulls[0] = frame.arg_nulls[1] = false;
    Datum r = FunctionCallInvoke(&frame);
    if (frame.is_null)
        elog_as(routine, ERROR, "function %u returned NULL", f->function_oid);
    return r;
}

// Equality needs the same shape as well as equal elements. Two nulls in the same position count as
// equal here, unlike SQL's = on plain values, so that arrays can be grouped and sorted
// consistently.
static bool array_equal(FunctionCallFrame *fcinfo, ArrayValue *a1, ArrayValue *a2,
                        const char *routine = __builtin_FUNCTION())
{
    if (ARR_ELEMTYPE(a1) != ARR_ELEMTYPE(a2))
        different_element_types(routine);
    int ndims = ARR_NDIM(a1);
    // Lower bounds follow the dimensions directly in the array header, so one memcmp over 2 *
    // ndims ints covers both. Arrays with subscripts [1:2] and [0:1] are therefore unequal even
    // when both hold 7 and 8.
    if (ndims != ARR_NDIM(a2) || memcmp(ARR_DIMS(a1), ARR_DIMS(a2), 2 * (size_t) ndims * sizeof(int)) != 0)
        return false;
    TypeCacheItem *t = element_typcache(fcinfo, ARR_ELEMTYPE(a1), TYPECACHE_EQ_OPR_FINFO, routine);
    // The dimensions have just been found identical, so one item count serves both arrays and the
    // two walks stay in step.
    int nitems = ArrayGetNItems(ndims, ARR_DIMS(a1));
    char *p1 = ARR_DATA_PTR(a1), *p2 = ARR_DATA_PTR(a2);
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        bool n1, n2;
        Datum e1 = next_element(&p1, ARR_NULLBITMAP(a1), i, t, &n1);
        Datum e2 = next_element(&p2, ARR_NULLBITMAP(a2), i, t, &n2);
        if (n1 || n2) {
            if (n1 && n2)
                continue;
            return false;
        }
        if (!DatumGetBool(call2(&t->eq_opr_finfo, QX_GET_COLLATION(), e1, e2, routine)))
            return false;
    }
    return true;
}

Datum array_eq(QX_FUNCTION_ARGS)
{
    ArrayValue *a1 = array_arg(fcinfo, 0), *a2 = array_arg(fcinfo, 1);
    bool result = array_equal(fcinfo, a1, a2);
    free_arg(fcinfo, 0, a1);
    free_arg(fcinfo, 1, a2);
    QX_RETURN_BOOL(result);
}

Datum array_ne(QX_FUNCTION_ARGS)
{
    // Sharing the call frame also shares the cache slot, so the element type's equality operator
    // is looked up once for both functions' work.
    return BoolGetDatum(!DatumGetBool(array_eq(fcinfo)));
}

// Three-way comparison behind the ordering operators. Elements decide first, in storage order; if
// the common prefix is equal, then the item count, the number of dimensions, and finally the
// dimensions and lower bounds decide. It returns 0 only if all of these agree, matching what
// array_equal treats as equal.
static int array_cmp(FunctionCallFrame *fcinfo)
{
    ArrayValue *a1 = array_arg(fcinfo, 0), *a2 = array_arg(fcinfo, 1);
    if (ARR_ELEMTYPE(a1) != ARR_ELEMTYPE(a2))
        different_element_types();
    TypeCacheItem *t = element_typcache(fcinfo, ARR_ELEMTYPE(a1), TYPECACHE_CMP_PROC_FINFO);
    int ndims1 = ARR_NDIM(a1), ndims2 = ARR_NDIM(a2);
    int nitems1 = ArrayGetNItems(ndims1, ARR_DIMS(a1));
    int nitems2 = ArrayGetNItems(ndims2, ARR_DIMS(a2));
    // Only the shared prefix is compared element by element. {1,3} sorts after {1,2,3} because 3 >
    // 2 at the second position, while {1,2} sorts before {1,2,3} because it runs out first.
    int min_nitems = Min(nitems1, nitems2);
    char *p1 = ARR_DATA_PTR(a1), *p2 = ARR_DATA_PTR(a2);
    int result = 0;
    for (int i = 0; i < min_nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        bool n1, n2;
        Datum e1 = next_element(&p1, ARR_NULLBITMAP(a1), i, t, &n1);
        Datum e2 = next_element(&p2, ARR_NULLBITMAP(a2), i, t, &n2);
        if (n1 || n2) {
            if (n1 && n2)
                continue;
            /* Nulls sort after every value. */
            result = n1 ? 1 : -1;
            break;
        }
        int32 cmpresult = DatumGetInt32(call2(&t->cmp_proc_finfo, QX_GET_COLLATION(), e1, e2));
        if (cmpresult != 0) {
            // Support functions may return any negative or positive number, so the result is
            // reduced to -1 or 1.
            result = cmpresult < 0 ? -1 : 1;
            break;
        }
    }
    if (result == 0) {
        if (nitems1 != nitems2) {
            result = nitems1 < nitems2 ? -1 : 1;
        } else if (ndims1 != ndims2) {
            result = ndims1 < ndims2 ? -1 : 1;
        } else {
            const int *w1 = ARR_DIMS(a1), *w2 = ARR_DIMS(a2);
            // This loop is reached only with equal ndims, so running to 2 * ndims1 covers the
            // dimensions and then the lower bounds of both arrays. Without this last tie-break,
            // arrays that array_eq calls different would compare as 0.
            for (int i = 0; i < 2 * ndims1; i++) {
                if (w1[i] != w2[i]) {
                    result = w1[i] < w2[i] ? -1 : 1;
                    break;
                }
            }
        }
    }
    free_arg(fcinfo, 0, a1);
    free_arg(fcinfo, 1, a2);
    return result;
}

Datum array_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(array_cmp(fcinfo) < 0); }
Datum array_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(array_cmp(fcinfo) > 0); }
Datum array_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(array_cmp(fcinfo) <= 0); }
Datum array_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(array_cmp(fcinfo) >= 0); }
Datum btarraycmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(array_cmp(fcinfo)); }

Datum array_larger(QX_FUNCTION_ARGS)
{
    // On a tie the second argument is returned. The result is the original argument datum, not the
    // expanded copy, which array_cmp has already freed.
    return array_cmp(fcinfo) > 0 ? QX_GETARG_DATUM(0) : QX_GETARG_DATUM(1);
}

Datum array_smaller(QX_FUNCTION_ARGS)
{
    return array_cmp(fcinfo) < 0 ? QX_GETARG_DATUM(0) : QX_GETARG_DATUM(1);
}

// Combines the element hashes in storage order. Shape is left out, which is allowed: arrays that
// are equal still hash alike, and arrays differing only in bounds merely share a hash value.
Datum hash_array(QX_FUNCTION_ARGS)
{
    ArrayValue *array = array_arg(fcinfo, 0);
    TypeCacheItem *t = element_typcache(fcinfo, ARR_ELEMTYPE(array), TYPECACHE_HASH_PROC_FINFO);
    int nitems = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    char *p = ARR_DATA_PTR(array);
    uint32 result = 1;
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        bool isnull;
        Datum elt = next_element(&p, ARR_NULLBITMAP(array), i, t, &isnull);
        // A null element contributes 0 but still goes through the mixing step below, so its
        // position influences the result.
        uint32 elthash = 0;
        if (!isnull) {
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &t->hash_proc_finfo, 1, InvalidOid, nullptr, nullptr);
            frame.args[0] = elt;
            frame.arg_nulls[0] = false;
            elthash = DatumGetUInt32(FunctionCallInvoke(&frame));
        }
        // This is result * 31 + elthash in unsigned arithmetic, where overflow simply wraps.
        // Starting from 1, an element hash of 5 gives 36, and a null after it gives 36 * 31 + 0 =
        // 1116. An empty array keeps the starting value 1.
        result = (result << 5) - result + elthash;
    }
    free_arg(fcinfo, 0, array);
    return UInt32GetDatum(result);
}

/* Whether the elements of array1 are all (matchall) or any (not matchall) found in array2. */
static bool array_contain_compare(FunctionCallFrame *fcinfo, ArrayValue *array1, ArrayValue *array2, bool matchall)
{
    if (ARR_ELEMTYPE(array1) != ARR_ELEMTYPE(array2))
        different_element_types();
    TypeCacheItem *t = element_typcache(fcinfo, ARR_ELEMTYPE(array1), TYPECACHE_EQ_OPR_FINFO);
    Datum *values2;
    bool *nulls2;
    int nelems2;
    // array2 is unpacked once because it is scanned again for each element of array1.
    // Pass-by-reference values still point into array2, so it must outlive the loop.
    deconstruct_array(array2, ARR_ELEMTYPE(array2), t->typlen, t->typbyval, t->typalign, &values2, &nulls2, &nelems2);
    int nelems1 = ArrayGetNItems(ARR_NDIM(array1), ARR_DIMS(array1));
    char *p = ARR_DATA_PTR(array1);
    // The starting value is also the answer for an empty array1: it is contained in any array, yet
    // overlaps none. The loop below only ever flips it, and stops as soon as it does.
    bool result = matchall;
    /* each element of array1 against all of array2 */
    for (int i = 0; i < nelems1; i++) {
        CHECK_FOR_INTERRUPTS();
        bool isnull;
        Datum elt1 = next_element(&p, ARR_NULLBITMAP(array1), i, t, &isnull);
        if (isnull) {
            // Null never matches anything here, not even a null in array2. One null in array1
            // therefore settles containment as false, while for overlap it is just passed over.
            if (matchall) {
                result = false;
                break;
            }
            continue;
        }
        // Duplicates are not counted and shape is ignored: {1,1} is contained in {1}, since each 1
        // finds the same match. The cost is up to nelems1 * nelems2 equality calls.
        bool found = false;
        for (int j = 0; j < nelems2 && !found; j++)
            if (!nulls2[j] && DatumGetBool(call2(&t->eq_opr_finfo, QX_GET_COLLATION(), elt1, values2[j])))
                found = true;
        if (found && !matchall) {
            result = true;
            break;
        }
        if (!found && matchall) {
            result = false;
            break;
        }
    }
    pfree(values2);
    pfree(nulls2);
    return result;
}

Datum arrayoverlap(QX_FUNCTION_ARGS)
{
    ArrayValue *a = array_arg(fcinfo, 0), *b = array_arg(fcinfo, 1);
    QX_RETURN_BOOL(array_contain_compare(fcinfo, a, b, false));
}

Datum arraycontains(QX_FUNCTION_ARGS)
{
    ArrayValue *a = array_arg(fcinfo, 0), *b = array_arg(fcinfo, 1);
    // The arguments are swapped: a contains b when all elements of b are found in a.
    QX_RETURN_BOOL(array_contain_compare(fcinfo, b, a, true));
}

Datum arraycontained(QX_FUNCTION_ARGS)
{
    ArrayValue *a = array_arg(fcinfo, 0), *b = array_arg(fcinfo, 1);
    QX_RETURN_BOOL(array_contain_compare(fcinfo, a, b, true));
}

/* Shape functions: null for the empty array and for dimensions it lacks. */
static bool valid_dims(const ArrayValue *v) { return ARR_NDIM(v) > 0 && ARR_NDIM(v) <= MAXDIM; }

Datum array_ndims(QX_FUNCTION_ARGS)
{
    ArrayValue *v = array_arg(fcinfo, 0);
    if (!valid_dims(v))
        QX_RETURN_NULL();
    QX_RETURN_INT32(ARR_NDIM(v));
}

Datum array_dims(QX_FUNCTION_ARGS)
{
    ArrayValue *v = array_arg(fcinfo, 0);
    if (!valid_dims(v))
        QX_RETURN_NULL();
    // One dimension needs at most 25 characters, two brackets, a colon and two numbers of up to 11
    // characters each, so 33 per dimension plus the terminator always suffices. A dimension of
    // length 3 with lower bound 0 prints as [0:2].
    char buf[MAXDIM * 33 + 1];
    char *p = buf;
    for (int i = 0; i < ARR_NDIM(v); i++)
        p += snprintf(p, sizeof(buf) - (size_t) (p - buf), "[%d:%d]", ARR_LBOUND(v)[i],
                      ARR_DIMS(v)[i] + ARR_LBOUND(v)[i] - 1);
    return PointerGetDatum(cstring_to_text(buf));
}

/* The dimension number argument, or 0 when the array lacks it. */
static int requested_dim(FunctionCallFrame *fcinfo, const ArrayValue *v)
{
    int reqdim = QX_GETARG_INT32(1);
    // Dimension numbers count from 1, so 0 is free to mean "no such dimension". Callers must test
    // for it before indexing with d - 1.
    if (!valid_dims(v) || reqdim <= 0 || reqdim > ARR_NDIM(v))
        return 0;
    return reqdim;
}

Datum array_lower(QX_FUNCTION_ARGS)
{
    ArrayValue *v = array_arg(fcinfo, 0);
    int d = requested_dim(fcinfo, v);
    if (d == 0)
        QX_RETURN_NULL();
    QX_RETURN_INT32(ARR_LBOUND(v)[d - 1]);
}

Datum array_upper(QX_FUNCTION_ARGS)
{
    ArrayValue *v = array_arg(fcinfo, 0);
    int d = requested_dim(fcinfo, v);
    if (d == 0)
        QX_RETURN_NULL();
    // The last subscript is derived from length and lower bound: length 3 starting at 5 gives 3 +
    // 5 - 1 = 7.
    QX_RETURN_INT32(ARR_DIMS(v)[d - 1] + ARR_LBOUND(v)[d - 1] - 1);
}

Datum array_length(QX_FUNCTION_ARGS)
{
    ArrayValue *v = array_arg(fcinfo, 0);
    int d = requested_dim(fcinfo, v);
    if (d == 0)
        QX_RETURN_NULL();
    QX_RETURN_INT32(ARR_DIMS(v)[d - 1]);
}

/* Checks a dimension or lower-bound array of array_fill and returns its values. */
static const int *fill_dims_values(ArrayValue *a, int *count, const char *routine = __builtin_FUNCTION())
{
    // An array with no dimensions passes this check and the next one, and is reported with a count
    // of 0.
    if (ARR_NDIM(a) > 1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("wrong number of array subscripts"),
                    errdetail("Dimension array must be one dimensional.")));
    if (ARR_NDIM(a) == 1 && ARR_LBOUND(a)[0] != 1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("wrong range of array subscripts"),
                    errdetail("Lower bound of dimension array must be one.")));
    // Nulls must be ruled out before the data area is read as a plain C array, because a null
    // leaves no gap there and later values would shift down. The elements must also be 4-byte
    // integers, as nothing here checks the type.
    if (array_contains_nulls(a))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("dimension values cannot be null")));
    *count = ARR_NDIM(a) == 0 ? 0 : ARR_DIMS(a)[0];
    // The returned pointer leads into the array's own storage, so the array has to stay allocated
    // while the values are in use.
    return (const int *) ARR_DATA_PTR(a);
}

// Builds the array directly in its final storage form instead of going through a list of datums. A
// null lbs means that all lower bounds are 1.
static ArrayValue *array_fill_internal(ArrayValue *dims, ArrayValue *lbs, Datum value, bool isnull, Oid elmtype,
                                       FunctionCallFrame *fcinfo)
{
    int ndims;
    const int *dimv = fill_dims_values(dims, &ndims);
    // This has to come before the loops and copies below, which write into buffers of MAXDIM
    // entries.
    if (ndims > MAXDIM)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndims, MAXDIM)));
    int lbsv_buf[MAXDIM];
    const int *lbsv = lbsv_buf;
    if (lbs != nullptr) {
        int nlbs;
        lbsv = fill_dims_values(lbs, &nlbs);
        if (nlbs != ndims)
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("wrong number of array subscripts"),
                            errdetail("Low bound array has different size than dimensions array.")));
    } else {
        for (int i = 0; i < ndims; i++)
            lbsv_buf[i] = 1;
    }
    if (ndims == 0)
        return construct_empty_array(elmtype);

    int dimv_copy[MAXDIM], lbsv_copy[MAXDIM];
    memcpy(dimv_copy, dimv, (size_t) ndims * sizeof(int));
    memcpy(lbsv_copy, lbsv, (size_t) ndims * sizeof(int));
    int nitems = ArrayGetNItems(ndims, dimv_copy);
    // Refuses bounds whose last subscript would not fit in an int, which the upper-bound
    // arithmetic elsewhere in these functions relies on.
    ArrayCheckBounds(ndims, dimv_copy, lbsv_copy);
    ArrayElementCache *cache = array_io_cache(fcinfo, elmtype, IOFunc_input);
    if (isnull) {
        // An all-null array is just a header and a null bitmap with no data area. palloc0 leaves
        // the bitmap zeroed, and a clear bit means null, so nothing more has to be written.
        Size size = ARR_OVERHEAD_WITHNULLS(ndims, nitems);
        ArrayValue *result = (ArrayValue *) palloc0(size);
        SET_VARSIZE(result, (uint32) size);
        result->ndim = ndims;
        result->dataoffset = (int32) size;
        result->elemtype = elmtype;
        memcpy(ARR_DIMS(result), dimv_copy, (size_t) ndims * sizeof(int));
        memcpy(ARR_LBOUND(result), lbsv_copy, (size_t) ndims * sizeof(int));
        return result;
    }
    // The value must be in its full form before it is measured, because the size computed next and
    // the bytes written for each element both come from it.
    if (cache->typlen == -1)
        value = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(value)));
    Size elem_size = cache->typlen > 0 ? (Size) cache->typlen
                     : cache->typlen == -1 ? VARSIZE(DatumGetPointer(value))
                                           : strlen(DatumGetCString(value)) + 1;
    // Each copy is padded to the element alignment so that the next one starts correctly. A 7-byte
    // value with 4-byte alignment takes 8 bytes, so three copies need 24.
    elem_size = att_align_nominal(elem_size, cache->typalign);
    Size totbytes = (Size) nitems * elem_size;
    if (!AllocSizeIsValid(totbytes))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
    // The header is added only after the data size has passed its own check, and the sum is then
    // checked again because the header can push it over the limit.
    Size size = ARR_OVERHEAD_NONULLS(ndims) + totbytes;
    if (!AllocSizeIsValid(size))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
    ArrayValue *result = (ArrayValue *) palloc0(size);
    SET_VARSIZE(result, (uint32) size);
    result->ndim = ndims;
    result->elemtype = elmtype;
    memcpy(ARR_DIMS(result), dimv_copy, (size_t) ndims * sizeof(int));
    memcpy(ARR_LBOUND(result), lbsv_copy, (size_t) ndims * sizeof(int));
    char *p = ARR_DATA_PTR(result);
    for (int i = 0; i < nitems; i++) {
        /* up to the size limit of copies: served every 64K elements */
        if ((i & 0xFFFF) == 0)
            CHECK_FOR_INTERRUPTS();
        // ArrayCastAndSet stores one copy and returns the aligned distance to the next, which has
        // to agree with elem_size for the loop to end exactly at the end of the allocation.
        p += ArrayCastAndSet(value, cache->typlen, cache->typbyval, cache->typalign, p);
    }
    return result;
}

static Oid fill_element_type(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    // The type comes from the call expression because the fill value can be null, and a datum
    // carries no type of its own.
    Oid elmtype = fcinfo->function ? get_fn_expr_argtype(fcinfo->function, 0) : InvalidOid;
    if (!OidIsValid(elmtype))
        elog_as(routine, ERROR, "could not determine data type of input");
    return elmtype;
}

Datum array_fill_with_lower_bounds(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(1) || QX_ARGISNULL(2))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("dimension array or low bound array cannot be null")));
    Oid elmtype = fill_element_type(fcinfo);
    // Only the shape arguments must be non-null. A null fill value is legitimate and produces an
    // array full of nulls.
    Datum value = QX_ARGISNULL(0) ? (Datum) 0 : QX_GETARG_DATUM(0);
    return PointerGetDatum(array_fill_internal(array_arg(fcinfo, 1), array_arg(fcinfo, 2), value, QX_ARGISNULL(0),
                                               elmtype, fcinfo));
}

Datum array_fill(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(1))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("dimension array or low bound array cannot be null")));
    Oid elmtype = fill_element_type(fcinfo);
    Datum value = QX_ARGISNULL(0) ? (Datum) 0 : QX_GETARG_DATUM(0);
    return PointerGetDatum(array_fill_internal(array_arg(fcinfo, 1), nullptr, value, QX_ARGISNULL(0), elmtype, fcinfo));
}

// Wraps one element in an array of ndims dimensions, each of length 1 with lower bound 1. With
// ndims = 2 the element 7 becomes {{7}}. fcinfo serves to cache the element type's storage
// properties between calls.
ArrayValue *create_singleton_array(FunctionCallFrame *fcinfo, Oid element_type, Datum element, bool isNull, int ndims)
{
    if (ndims < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid number of dimensions: %d", ndims)));
    if (ndims > MAXDIM)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndims, MAXDIM)));
    int dims[MAXDIM], lbs[MAXDIM];
    for (int i = 0; i < ndims; i++) {
        dims[i] = 1;
        lbs[i] = 1;
    }
    ArrayElementCache *cache = array_io_cache(fcinfo, element_type, IOFunc_input);
    Datum dvalues[1] = {element};
    bool nulls[1] = {isNull};
    return construct_md_array(dvalues, nulls, ndims, dims, lbs, element_type, cache->typlen, cache->typbyval,
                              cache->typalign);
}

Datum array_push(QX_FUNCTION_ARGS)
{
    // Declared types decide which argument is the array, since either argument may be null at run
    // time and so reveal nothing.
    Oid arg0_typeid = fcinfo->function ? get_fn_expr_argtype(fcinfo->function, 0) : InvalidOid;
    Oid arg1_typeid = fcinfo->function ? get_fn_expr_argtype(fcinfo->function, 1) : InvalidOid;
    if (!OidIsValid(arg0_typeid) || !OidIsValid(arg1_typeid))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("could not determine input data types")));
    Oid arg0_elemid = get_element_type(arg0_typeid);
    Oid arg1_elemid = get_element_type(arg1_typeid);
    ArrayValue *v;
    Datum newelem;
    bool isNull;
    Oid element_type;
    bool append;
    // The first argument is tested first, so an array on the left means append. A null array is
    // treated as an empty one, so pushing onto it gives a one-element array.
    if (OidIsValid(arg0_elemid)) {
        v = QX_ARGISNULL(0) ? construct_empty_array(arg0_elemid) : array_arg(fcinfo, 0);
        isNull = QX_ARGISNULL(1);
        newelem = isNull ? (Datum) 0 : QX_GETARG_DATUM(1);
        element_type = arg0_elemid;
        append = true;
    } else if (OidIsValid(arg1_elemid)) {
        v = QX_ARGISNULL(1) ? construct_empty_array(arg1_elemid) : array_arg(fcinfo, 1);
        isNull = QX_ARGISNULL(0);
        newelem = isNull ? (Datum) 0 : QX_GETARG_DATUM(0);
        element_type = arg1_elemid;
        append = false;
    } else {
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("neither input type is an array")));
    }

    int indx;
    int lb0 = 1;
    if (ARR_NDIM(v) == 1) {
        lb0 = ARR_LBOUND(v)[0];
        /* Either way the result keeps lb0 and one more element: its last subscript must fit. */
        int newlen = ARR_DIMS(v)[0] + 1;
        ArrayCheckBounds(1, &newlen, &lb0);
        if (append) {
            // For an array with subscripts [1:3], appending writes subscript 4 and prepending
            // writes subscript 0.
            indx = lb0 + ARR_DIMS(v)[0];
        } else {
            // The smallest int has no predecessor, so computing the subscript before it would
            // overflow.
            if (lb0 == INT32_MIN)
                ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
            indx = lb0 - 1;
        }
    } else if (ARR_NDIM(v) == 0) {
        indx = 1;
    } else {
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("argument must be empty or one-dimensional array")));
    }

    ArrayElementCache *cache = array_io_cache(fcinfo, element_type, IOFunc_input);
    // array_set builds a new array enlarged to include indx. After a prepend to [1:3] its
    // subscripts would run [0:3], which the adjustment below turns into [1:4]. An array that was
    // empty keeps the subscript 1 chosen above.
    ArrayValue *result = array_set(v, 1, &indx, newelem, isNull, -1, cache->typlen, cache->typbyval, cache->typalign);
    /* A prepended element takes the old first subscript. */
    if (ARR_NDIM(v) == 1)
        ARR_LBOUND(result)[0] = lb0;
    return PointerGetDatum(result);
}

static void cannot_concatenate(int code, const char *detail, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(code), errmsg("cannot concatenate incompatible arrays"), errdetail("%s", detail)));
}

// Joins two arrays along the first dimension. They may have the same number of dimensions, or one
// may have one fewer, in which case it is added to the other as a single outer element.
Datum array_cat(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(0) && QX_ARGISNULL(1))
        QX_RETURN_NULL();
    // A null array counts as nothing to add, so the other argument is returned unchanged; only two
    // nulls give null.
    if (QX_ARGISNULL(0))
        return PointerGetDatum(array_arg(fcinfo, 1));
    if (QX_ARGISNULL(1))
        return PointerGetDatum(array_arg(fcinfo, 0));
    ArrayValue *v1 = array_arg(fcinfo, 0), *v2 = array_arg(fcinfo, 1);
    Oid element_type1 = ARR_ELEMTYPE(v1), element_type2 = ARR_ELEMTYPE(v2);
    if (element_type1 != element_type2)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot concatenate incompatible arrays"),
                        errdetail("Arrays with element types %s and %s are not compatible for concatenation.",
                                  format_type_be(element_type1), format_type_be(element_type2))));
    int ndims1 = ARR_NDIM(v1), ndims2 = ARR_NDIM(v2);
    // An empty array has no dimensions to match against, so the other one is returned with its own
    // bounds. If both are empty, the next test returns v1.
    if (ndims1 == 0 && ndims2 > 0)
        return PointerGetDatum(v2);
    if (ndims2 == 0)
        return PointerGetDatum(v1);
    if (ndims1 != ndims2 && ndims1 != ndims2 - 1 && ndims1 != ndims2 + 1)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("cannot concatenate incompatible arrays"),
                        errdetail("Arrays of %d and %d dimensions are not compatible for concatenation.", ndims1, ndims2)));

    const int *dims1 = ARR_DIMS(v1), *lbs1 = ARR_LBOUND(v1);
    const int *dims2 = ARR_DIMS(v2), *lbs2 = ARR_LBOUND(v2);
    int ndims;
    int dims[MAXDIM], lbs[MAXDIM];
    if (ndims1 == ndims2) {
        ndims = ndims1;
        // Only the outer lengths add up; the inner dimensions and their lower bounds must be
        // identical. [2][3] joined with [4][3] gives [6][3], with the outer lower bound taken from
        // v1.
        dims[0] = dims1[0] + dims2[0];
        lbs[0] = lbs1[0];
        for (int i = 1; i < ndims; i++) {
            if (dims1[i] != dims2[i] || lbs1[i] != lbs2[i])
                cannot_concatenate(ERRCODE_ARRAY_SUBSCRIPT_ERROR,
                                   "Arrays with differing element dimensions are not compatible for concatenation.");
            dims[i] = dims1[i];
            lbs[i] = lbs1[i];
        }
    } else if (ndims1 == ndims2 - 1) {
        ndims = ndims2;
        memcpy(dims, dims2, (size_t) ndims * sizeof(int));
        memcpy(lbs, lbs2, (size_t) ndims * sizeof(int));
        // v1 becomes a new first row of v2, so v1's dimensions must equal v2's inner ones, hence
        // the i + 1 in the check. [3] joined with [2][3] gives [3][3].
        dims[0] += 1;
        for (int i = 0; i < ndims1; i++)
            if (dims1[i] != dims[i + 1] || lbs1[i] != lbs[i + 1])
                cannot_concatenate(ERRCODE_ARRAY_SUBSCRIPT_ERROR,
                                   "Arrays with differing dimensions are not compatible for concatenation.");
    } else {
        ndims = ndims1;
        memcpy(dims, dims1, (size_t) ndims * sizeof(int));
        memcpy(lbs, lbs1, (size_t) ndims * sizeof(int));
        // The mirror case: v2 becomes a new last row of v1 and must match v1's inner dimensions.
        dims[0] += 1;
        for (int i = 0; i < ndims2; i++)
            if (dims2[i] != dims[i + 1] || lbs2[i] != lbs[i + 1])
                cannot_concatenate(ERRCODE_ARRAY_SUBSCRIPT_ERROR,
                                   "Arrays with differing dimensions are not compatible for concatenation.");
    }

    int nitems = ArrayGetNItems(ndims, dims);
    ArrayCheckBounds(ndims, dims, lbs);
    int nitems1 = ArrayGetNItems(ndims1, dims1), nitems2 = ArrayGetNItems(ndims2, dims2);
    // The data areas are copied as raw bytes, alignment padding included, so elements are never
    // unpacked. This works because both arrays share one element type and storage order puts all
    // of v1 before all of v2.
    Size ndatabytes1 = ARR_SIZE(v1) - ARR_DATA_OFFSET(v1);
    Size ndatabytes2 = ARR_SIZE(v2) - ARR_DATA_OFFSET(v2);
    bool hasnulls = ARR_HASNULL(v1) || ARR_HASNULL(v2);
    Size overhead = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndims, nitems) : ARR_OVERHEAD_NONULLS(ndims);
    Size nbytes = overhead + ndatabytes1 + ndatabytes2;
    if (!AllocSizeIsValid(nbytes))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
    ArrayValue *result = (ArrayValue *) palloc0(nbytes);
    SET_VARSIZE(result, (uint32) nbytes);
    result->ndim = ndims;
    // An offset of 0 says that there is no null bitmap; otherwise it tells where the data begins
    // after the bitmap. It must be set before ARR_DATA_PTR or ARR_NULLBITMAP is used on the
    // result.
    result->dataoffset = hasnulls ? (int32) overhead : 0;
    result->elemtype = element_type1;
    memcpy(ARR_DIMS(result), dims, (size_t) ndims * sizeof(int));
    memcpy(ARR_LBOUND(result), lbs, (size_t) ndims * sizeof(int));
    memcpy(ARR_DATA_PTR(result), ARR_DATA_PTR(v1), ndatabytes1);
    memcpy(ARR_DATA_PTR(result) + ndatabytes1, ARR_DATA_PTR(v2), ndatabytes2);
    if (hasnulls) {
        // One input may have no bitmap of its own, in which case its pointer is null and its
        // elements have to be marked as present. The second copy starts at bit nitems1, directly
        // after v1's elements.
        array_bitmap_copy(ARR_NULLBITMAP(result), 0, ARR_NULLBITMAP(v1), 0, nitems1);
        array_bitmap_copy(ARR_NULLBITMAP(result), nitems1, ARR_NULLBITMAP(v2), 0, nitems2);
    }
    return PointerGetDatum(result);
}

Datum array_agg_transfn(QX_FUNCTION_ARGS)
{
    Oid arg1_typeid = fcinfo->function ? get_fn_expr_argtype(fcinfo->function, 1) : InvalidOid;
    if (!OidIsValid(arg1_typeid))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("could not determine input data type")));
    MemoryContext aggcontext;
    // The builder has to survive from row to row, so it is kept in the aggregate's context instead
    // of the short-lived one of the current call.
    if (!AggCheckCallContext(fcinfo, &aggcontext))
        elog(ERROR, "array_agg_transfn called in non-aggregate context");
    ArrayBuilder *state = QX_ARGISNULL(0) ? nullptr : (ArrayBuilder *) QX_GETARG_POINTER(0);
    Datum elem = QX_ARGISNULL(1) ? (Datum) 0 : QX_GETARG_DATUM(1);
    // A null state marks the first row and makes accumArrayResult start a new builder. Null inputs
    // are accumulated too and appear as null elements in the result.
    state = accumArrayResult(state, elem, QX_ARGISNULL(1), arg1_typeid, aggcontext);
    QX_RETURN_POINTER(state);
}

Datum array_agg_finalfn(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL(); /* no rows were aggregated */
    ArrayBuilder *state = (ArrayBuilder *) QX_GETARG_POINTER(0);
    // The result is one-dimensional with subscripts starting at 1, one element for each row
    // accumulated.
    int dims[1] = {state->nelems};
    int lbs[1] = {1};
    /* The builder survives, so that the final function may run again. */
    return makeMdArrayResult(state, 1, dims, lbs, CurrentMemoryContext, false);
}

/* Returns one row of a value-per-call set. */
static Datum srf_return_next(FunctionCallFrame *fcinfo, MultiCallState *funcctx, Datum value, bool isnull)
{
    funcctx->call_count++;
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
    fcinfo->is_null = isnull;
    return value;
}

// Ends the set: releases the multi-call state, and the null it returns is not a row, since isDone
// tells the executor to stop.
static Datum srf_return_done(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    end_MultiFuncCall(fcinfo, funcctx);
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprEndResult;
    fcinfo->is_null = true;
    return (Datum) 0;
}

// Progress of one generate_subscripts set. The range lower..upper is what remains to be returned,
// and shrinks from one end with each row; lower > upper means that nothing is left.
struct SubscriptsState {
    int32 lower;
    int32 upper;
    bool reverse;
};

Datum generate_subscripts(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    // An empty slot marks the first call of the set. Only the bounds are saved, so the array
    // itself is not needed on later calls.
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
        ArrayValue *v = array_arg(fcinfo, 0);
        int reqdim = QX_GETARG_INT32(1);
        if (!valid_dims(v) || reqdim <= 0 || reqdim > ARR_NDIM(v))
            return srf_return_done(fcinfo, funcctx);
        // The state must be allocated in the multi-call context, because memory from the ordinary
        // per-call context would be gone by the next row.
        auto *fctx = (SubscriptsState *) MemoryContextAlloc(funcctx->multi_call_context, sizeof(SubscriptsState));
        fctx->lower = ARR_LBOUND(v)[reqdim - 1];
        // With lower bound 2 and length 3 this gives 2..4, returned as 2, 3, 4 or, in reverse, as
        // 4, 3, 2.
        fctx->upper = ARR_DIMS(v)[reqdim - 1] + ARR_LBOUND(v)[reqdim - 1] - 1;
        // The direction argument is optional; the two-argument form enters through
        // generate_subscripts_nodir and always counts upwards.
        fctx->reverse = QX_NARGS() < 3 ? false : QX_GETARG_BOOL(2);
        funcctx->user_state = fctx;
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *fctx = (SubscriptsState *) funcctx->user_state;
    if (fctx->lower > fctx->upper)
        return srf_return_done(fcinfo, funcctx);
    /* Stepping past INT32_MAX or INT32_MIN would wrap: the last row ends the set. */
    int32 value;
    if (fctx->reverse) {
        value = fctx->upper;
        if (fctx->upper == INT32_MIN)
            fctx->lower = 1, fctx->upper = 0;
        else
            fctx->upper--;
    } else {
        value = fctx->lower;
        if (fctx->lower == INT32_MAX)
            fctx->lower = 1, fctx->upper = 0;
        else
            fctx->lower++;
    }
    return srf_return_next(fcinfo, funcctx, Int32GetDatum(value), false);
}

Datum generate_subscripts_nodir(QX_FUNCTION_ARGS)
{
    return generate_subscripts(fcinfo);
}

// Walk state of one unnest. nextelem counts all elements including nulls, while elemdataptr moves
// only past stored values, so the two must be advanced separately.
struct UnnestState {
    ArrayValue *arr;
    int nextelem;
    int numelems;
    char *elemdataptr;
    bits8 *arraynullsptr;
    int16 elmlen;
    bool elmbyval;
    char elmalign;
};

Datum array_unnest(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
        /* Elements point into this copy, which lives as long as the set. */
        ArrayValue *arr = (ArrayValue *) qx_detoast_datum_copy((varlena *) DatumGetPointer(QX_GETARG_DATUM(0)));
        auto *fctx = palloc_object<UnnestState>();
        fctx->arr = arr;
        fctx->nextelem = 0;
        fctx->numelems = ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
        fctx->elemdataptr = ARR_DATA_PTR(arr);
        fctx->arraynullsptr = ARR_NULLBITMAP(arr);
        // Looked up once for the whole set, as the catalog lookup would otherwise be repeated for
        // each row.
        get_typlenbyvalalign(ARR_ELEMTYPE(arr), &fctx->elmlen, &fctx->elmbyval, &fctx->elmalign);
        funcctx->user_state = fctx;
        // The switch back matters because the rest of the call, and the caller after it, must not
        // allocate in the context that lives as long as the set.
        MemoryContextSwitchTo(oldcontext);
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *fctx = (UnnestState *) funcctx->user_state;
    if (fctx->nextelem >= fctx->numelems)
        return srf_return_done(fcinfo, funcctx);
    // The counter advances before the null test, so a null element also uses up its turn and the
    // next call moves on.
    int offset = fctx->nextelem++;
    if (array_get_isnull(fctx->arraynullsptr, offset))
        return srf_return_next(fcinfo, funcctx, (Datum) 0, true);
    char *ptr = fctx->elemdataptr;
    Datum elem = ArrayCast(ptr, fctx->elmbyval, fctx->elmlen);
    // The position for the next call is worked out now, while elem still points at the current
    // value inside the copied array.
    fctx->elemdataptr = array_seek(ptr, offset, nullptr, 1, fctx->elmlen, fctx->elmbyval, fctx->elmalign);
    return srf_return_next(fcinfo, funcctx, elem, false);
}

// Applies the function set up in fcinfo to each element and returns an array of the same shape
// with element type retType. The frame is reused for the element calls, so args[0] no longer holds
// the array afterwards. amstate belongs to the caller and must start with type OIDs that match no
// real type.
Datum array_map(FunctionCallFrame *fcinfo, Oid inpType, Oid retType, ArrayMapCache *amstate)
{
    if (QX_NARGS() < 1)
        elog(ERROR, "invalid nargs: %d", QX_NARGS());
    if (QX_ARGISNULL(0))
        elog(ERROR, "null input array");
    // The array must be fetched before the loop, which overwrites args[0] with one element after
    // another.
    ArrayValue *v = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    int ndim = ARR_NDIM(v);
    int nitems = ArrayGetNItems(ndim, ARR_DIMS(v));
    if (nitems <= 0)
        return PointerGetDatum(construct_empty_array(retType));
    // Storage properties are looked up again only when the type changes, so a caller that keeps
    // amstate between calls pays for the lookup once.
    if (amstate->inelemtype != inpType) {
        get_typlenbyvalalign(inpType, &amstate->inp_typlen, &amstate->inp_typbyval, &amstate->inp_typalign);
        amstate->inelemtype = inpType;
    }
    if (amstate->resultelemtype != retType) {
        get_typlenbyvalalign(retType, &amstate->res_typlen, &amstate->res_typbyval, &amstate->res_typalign);
        amstate->resultelemtype = retType;
    }
    Datum *values = (Datum *) palloc((Size) nitems * sizeof(Datum));
    bool *nulls = (bool *) palloc((Size) nitems * sizeof(bool));
    char *s = ARR_DATA_PTR(v);
    const bits8 *bitmap = ARR_NULLBITMAP(v);
    bool hasnulls = false;
    Size nbytes = 0;
    for (int i = 0; i < nitems; i++) {
        CHECK_FOR_INTERRUPTS();
        bool callit = true;
        if (array_get_isnull(bitmap, i)) {
            fcinfo->arg_nulls[0] = true;
            fcinfo->args[0] = (Datum) 0;
            // A strict function must never see a null, so the call is skipped and the result is
            // null. A non-strict function is called and may turn a null into a value.
            if (fcinfo->function->is_strict)
                callit = false;
        } else {
            fcinfo->arg_nulls[0] = false;
            fcinfo->args[0] = ArrayCast(s, amstate->inp_typbyval, amstate->inp_typlen);
            s = array_seek(s, i, nullptr, 1, amstate->inp_typlen, amstate->inp_typbyval, amstate->inp_typalign);
        }
        // The extra arguments are the same for all elements, so a null among them makes every
        // result null when the function is strict.
        if (fcinfo->function->is_strict)
            for (int j = 1; j < QX_NARGS() && callit; j++)
                if (QX_ARGISNULL(j))
                    callit = false;
        if (callit) {
            // Functions set this flag only when they return null, so without the reset one null
            // result would mark all following ones as null too.
            fcinfo->is_null = false;
            values[i] = FunctionCallInvoke(fcinfo);
            nulls[i] = fcinfo->is_null;
        } else {
            values[i] = (Datum) 0;
            nulls[i] = true;
        }
        if (nulls[i]) {
            hasnulls = true;
            continue;
        }
        // Results are expanded before they are measured, since the array must hold complete values
        // and nbytes must match what CopyArrayEls writes.
        if (amstate->res_typlen == -1)
            values[i] = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(values[i])));
        nbytes += amstate->res_typlen > 0 ? (Size) amstate->res_typlen
                  : amstate->res_typlen == -1 ? VARSIZE_ANY(DatumGetPointer(values[i]))
                                              : strlen(DatumGetCString(values[i])) + 1;
        // Padding is added to the running total after each element. Sizes 5 and 6 with 4-byte
        // alignment go 5 to 8, then 14 to 16.
        nbytes = att_align_nominal(nbytes, amstate->res_typalign);
        if (!AllocSizeIsValid(nbytes))
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("array size exceeds the maximum allowed (%d)", (int) MaxAllocSize)));
    }
    // The layout can be chosen only now, since whether a bitmap is needed depends on the results
    // and not on the input's nulls.
    Size overhead = hasnulls ? ARR_OVERHEAD_WITHNULLS(ndim, nitems) : ARR_OVERHEAD_NONULLS(ndim);
    ArrayValue *result = (ArrayValue *) palloc0(overhead + nbytes);
    SET_VARSIZE(result, (uint32) (overhead + nbytes));
    result->ndim = ndim;
    result->dataoffset = hasnulls ? (int32) overhead : 0;
    result->elemtype = retType;
    // Dimensions and lower bounds lie next to each other, so a single copy carries over the whole
    // shape.
    memcpy(ARR_DIMS(result), ARR_DIMS(v), 2 * (size_t) ndim * sizeof(int));
    CopyArrayEls(result, values, nulls, nitems, amstate->res_typlen, amstate->res_typbyval, amstate->res_typalign,
                 false);
    pfree(values);
    pfree(nulls);
    return PointerGetDatum(result);
}
