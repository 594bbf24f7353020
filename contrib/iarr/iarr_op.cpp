// The SQL-callable set predicates, set operations and list functions over
// int4 arrays. Functions that reorder or shrink an argument work on a copy.
#include "iarr.h"

#include "port/qsort.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cstring>
#include <strings.h>

QX_MODULE_MAGIC;

namespace {

/* The argument read in place, freed by the caller through release() when it was a copy. */
struct ArrayArg {
    ArrayValue *a;
    Datum original;
    explicit ArrayArg(Datum d) : a(DatumGetArrayTypeP(d)), original(d) {}
    void release()
    {
        if ((Pointer) a != DatumGetPointer(original))
            pfree(a);
    }
};

ArrayValue *qsorted_unique(ArrayValue *a)
{
    if (ARRNELEMS(a) > 1) {
        qx_qsort(ARRPTR(a), (size_t) ARRNELEMS(a), sizeof(int32), compASC);
        a = _iarr_unique(a);
    }
    return a;
}

bool same_internal(FunctionCallFrame *fcinfo)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    bool result = false;
    if (na == nb) {
        sort_array(a);
        sort_array(b);
        result = na == 0 || std::memcmp(ARRPTR(a), ARRPTR(b), sizeof(int32) * na) == 0;
    }
    pfree(a);
    pfree(b);
    return result;
}

bool contains_internal(Datum da, Datum db)
{
    ArrayValue *a = DatumGetIntArrayCopy(da);
    ArrayValue *b = DatumGetIntArrayCopy(db);
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    a = prepare_array(a);
    b = prepare_array(b);
    bool result = inner_int_contains(a, b);
    pfree(a);
    pfree(b);
    return result;
}

/* A checked copy of the array, sorted with cmp when it has two or more elements. */
ArrayValue *sorted_copy(Datum d, int (*cmp)(const void *, const void *))
{
    ArrayValue *a = DatumGetIntArrayCopy(d);
    CHECKARRVALID(a);
    if (ARRNELEMS(a) > 1)
        qx_qsort(ARRPTR(a), (size_t) ARRNELEMS(a), sizeof(int32), cmp);
    return a;
}

ArrayValue *do_subarray(ArrayValue *a, int32 start, int32 len)
{
    CHECKARRVALID(a);
    if (ARRISEMPTY(a))
        return new_intArrayType(0);
    int32 n = ARRNELEMS(a);
    if (start > 0)
        start--;
    else if (start < 0)
        start += n;
    int32 end;
    if (len < 0)
        end = n + len;
    else if (len == 0)
        end = n;
    else
        end = start + len;
    if (end > n)
        end = n;
    if (start < 0)
        start = 0;
    if (start >= end || end <= 0)
        return new_intArrayType(0);
    ArrayValue *r = new_intArrayType(end - start);
    std::memcpy(ARRPTR(r), ARRPTR(a) + start, sizeof(int32) * (end - start));
    return r;
}

} // namespace

QX_FUNCTION_INFO_V1(_iarr_contains)
{
    QX_RETURN_BOOL(contains_internal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

QX_FUNCTION_INFO_V1(_iarr_contained)
{
    QX_RETURN_BOOL(contains_internal(QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)));
}

QX_FUNCTION_INFO_V1(_iarr_same) { QX_RETURN_BOOL(same_internal(fcinfo)); }

QX_FUNCTION_INFO_V1(_iarr_different) { QX_RETURN_BOOL(!same_internal(fcinfo)); }

QX_FUNCTION_INFO_V1(_iarr_overlap)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    bool result = false;
    if (!ARRISEMPTY(a) && !ARRISEMPTY(b)) {
        sort_array(a);
        sort_array(b);
        result = inner_int_overlap(a, b);
    }
    pfree(a);
    pfree(b);
    QX_RETURN_BOOL(result);
}

QX_FUNCTION_INFO_V1(_iarr_union)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    sort_array(a);
    sort_array(b);
    ArrayValue *r = inner_int_union(a, b);
    pfree(a);
    pfree(b);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(_iarr_inter)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    sort_array(a);
    sort_array(b);
    ArrayValue *r = inner_int_inter(a, b);
    pfree(a);
    pfree(b);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(intset) { QX_RETURN_POINTER(int_to_intset(QX_GETARG_INT32(0))); }

QX_FUNCTION_INFO_V1(icount)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    int32 n = ARRNELEMS(a.a);
    a.release();
    QX_RETURN_INT32(n);
}

QX_FUNCTION_INFO_V1(sort)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    text *dirstr = fcinfo->arg_count == 2 ? DatumGetTextPP(QX_GETARG_DATUM(1)) : nullptr;
    CHECKARRVALID(a);
    if (ARRNELEMS(a) < 2)
        QX_RETURN_POINTER(a);
    bool ascending = true;
    if (dirstr != nullptr) {
        const char *d = VARDATA_ANY(dirstr);
        size_t len = VARSIZE_ANY_EXHDR(dirstr);
        if (len == 3 && strncasecmp(d, "asc", 3) == 0)
            ascending = true;
        else if (len == 4 && strncasecmp(d, "desc", 4) == 0)
            ascending = false;
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("second parameter must be \"ASC\" or \"DESC\"")));
    }
    qx_qsort(ARRPTR(a), (size_t) ARRNELEMS(a), sizeof(int32), ascending ? compASC : compDESC);
    QX_RETURN_POINTER(a);
}

QX_FUNCTION_INFO_V1(sort_asc) { QX_RETURN_POINTER(sorted_copy(QX_GETARG_DATUM(0), compASC)); }

QX_FUNCTION_INFO_V1(sort_desc) { QX_RETURN_POINTER(sorted_copy(QX_GETARG_DATUM(0), compDESC)); }

QX_FUNCTION_INFO_V1(uniq)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    CHECKARRVALID(a);
    QX_RETURN_POINTER(ARRNELEMS(a) > 1 ? _iarr_unique(a) : a);
}

QX_FUNCTION_INFO_V1(idx)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    CHECKARRVALID(a.a);
    int32 result = ARRISEMPTY(a.a) ? 0 : intarray_match_first(a.a, QX_GETARG_INT32(1));
    a.release();
    QX_RETURN_INT32(result);
}

QX_FUNCTION_INFO_V1(subarray)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    int32 len = fcinfo->arg_count == 3 ? QX_GETARG_INT32(2) : 0;
    ArrayValue *r = do_subarray(a.a, QX_GETARG_INT32(1), len);
    a.release();
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(intarray_push_elem)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    ArrayValue *r = intarray_add_elem(a.a, QX_GETARG_INT32(1));
    a.release();
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(intarray_push_array)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    ArrayArg b(QX_GETARG_DATUM(1));
    ArrayValue *r = intarray_concat_arrays(a.a, b.a);
    a.release();
    b.release();
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(intarray_del_elem)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    int32 elem = QX_GETARG_INT32(1);
    CHECKARRVALID(a);
    int n = ARRNELEMS(a);
    if (n == 0)
        QX_RETURN_POINTER(a);
    int32 *d = ARRPTR(a);
    int k = 0;
    for (int i = 0; i < n; i++)
        if (d[i] != elem)
            d[k++] = d[i];
    QX_RETURN_POINTER(resize_intArrayType(a, k));
}

QX_FUNCTION_INFO_V1(intset_union_elem)
{
    ArrayArg a(QX_GETARG_DATUM(0));
    ArrayValue *r = intarray_add_elem(a.a, QX_GETARG_INT32(1));
    a.release();
    QX_RETURN_POINTER(qsorted_unique(r));
}

QX_FUNCTION_INFO_V1(intset_subtract)
{
    ArrayValue *a = DatumGetIntArrayCopy(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    a = qsorted_unique(a);
    b = qsorted_unique(b);
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    ArrayValue *r = new_intArrayType(na);
    const int32 *da = ARRPTR(a), *db = ARRPTR(b);
    int32 *dr = ARRPTR(r);
    int i = 0, j = 0, k = 0;
    while (i < na) {
        if (j == nb || da[i] < db[j])
            dr[k++] = da[i++];
        else if (da[i] == db[j]) {
            i++;
            j++;
        } else
            j++;
    }
    pfree(a);
    pfree(b);
    QX_RETURN_POINTER(resize_intArrayType(r, k));
}
