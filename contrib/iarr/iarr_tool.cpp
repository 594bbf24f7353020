// The array routines the set functions, query_int and the index classes share.
#include "iarr.h"

#include "catalog/qx_oids.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cstring>

void CHECKARRVALID(const ArrayValue *a)
{
    if (ARR_HASNULL(a) && array_contains_nulls(a))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("array must not contain nulls")));
}

void sort_array(ArrayValue *a)
{
    if (ARRNELEMS(a) > 1)
        isort(ARRPTR(a), ARRNELEMS(a));
}

ArrayValue *prepare_array(ArrayValue *a)
{
    if (ARRNELEMS(a) > 1 && isort(ARRPTR(a), ARRNELEMS(a)))
        a = _iarr_unique(a);
    return a;
}

extern "C" {

bool inner_int_contains(ArrayValue *a, ArrayValue *b)
{
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    const int32 *da = ARRPTR(a), *db = ARRPTR(b);
    int i = 0, j = 0, n = 0;
    while (i < nb && j < na) {
        if (da[j] < db[i])
            j++;
        else if (da[j] == db[i]) {
            n++;
            i++;
            j++;
        } else
            break;
    }
    return n == nb;
}

bool inner_int_overlap(ArrayValue *a, ArrayValue *b)
{
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    const int32 *da = ARRPTR(a), *db = ARRPTR(b);
    int i = 0, j = 0;
    while (i < na && j < nb) {
        if (da[i] < db[j])
            i++;
        else if (da[i] == db[j])
            return true;
        else
            j++;
    }
    return false;
}

ArrayValue *inner_int_union(ArrayValue *a, ArrayValue *b)
{
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    ArrayValue *r;
    if (na == 0 && nb == 0)
        return new_intArrayType(0);
    if (na == 0)
        r = copy_intArrayType(b);
    else if (nb == 0)
        r = copy_intArrayType(a);
    else {
        r = new_intArrayType(na + nb);
        const int32 *da = ARRPTR(a), *db = ARRPTR(b);
        int32 *dr = ARRPTR(r);
        int i = 0, j = 0, k = 0;
        while (i < na && j < nb) {
            if (da[i] == db[j]) {
                dr[k++] = da[i++];
                j++;
            } else if (da[i] < db[j])
                dr[k++] = da[i++];
            else
                dr[k++] = db[j++];
        }
        while (i < na)
            dr[k++] = da[i++];
        while (j < nb)
            dr[k++] = db[j++];
        r = resize_intArrayType(r, k);
    }
    if (ARRNELEMS(r) > 1)
        r = _iarr_unique(r);
    return r;
}

ArrayValue *inner_int_inter(ArrayValue *a, ArrayValue *b)
{
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    if (na == 0 || nb == 0)
        return new_intArrayType(0);
    ArrayValue *r = new_intArrayType(na < nb ? na : nb);
    const int32 *da = ARRPTR(a), *db = ARRPTR(b);
    int32 *dr = ARRPTR(r);
    int i = 0, j = 0, k = 0;
    while (i < na && j < nb) {
        if (da[i] < db[j])
            i++;
        else if (da[i] > db[j])
            j++;
        else {
            if (k == 0 || dr[k - 1] != da[i])
                dr[k++] = da[i];
            i++;
            j++;
        }
    }
    if (k == 0) {
        pfree(r);
        return new_intArrayType(0);
    }
    return resize_intArrayType(r, k);
}

void rt__iarr_size(ArrayValue *a, float *size) { *size = (float) ARRNELEMS(a); }

bool isort(int32 *a, int len)
{
    bool equal = false;
    for (int i = 1; i < len; i++) {
        int32 cur = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > cur) {
            a[j + 1] = a[j];
            j--;
        }
        if (j >= 0 && a[j] == cur)
            equal = true;
        a[j + 1] = cur;
    }
    return equal;
}

ArrayValue *new_intArrayType(int num)
{
    Size nbytes = ARR_OVERHEAD_NONULLS(1) + sizeof(int32) * num;
    auto *r = (ArrayValue *) palloc0(nbytes);
    SET_VARSIZE(r, (uint32) nbytes);
    r->ndim = 1;
    r->dataoffset = 0;
    r->elemtype = INT4OID;
    ARR_DIMS(r)[0] = num;
    ARR_LBOUND(r)[0] = 1;
    return r;
}

ArrayValue *resize_intArrayType(ArrayValue *a, int num)
{
    if (num == ARRNELEMS(a))
        return a;
    Size nbytes = ARR_DATA_OFFSET(a) + sizeof(int32) * num;
    a = (ArrayValue *) repalloc(a, nbytes);
    SET_VARSIZE(a, (uint32) nbytes);
    int *dims = ARR_DIMS(a);
    dims[0] = num;
    for (int i = 1; i < ARR_NDIM(a); i++)
        dims[i] = 1;
    return a;
}

ArrayValue *copy_intArrayType(ArrayValue *a)
{
    int n = ARRNELEMS(a);
    ArrayValue *r = new_intArrayType(n);
    if (n > 0)
        std::memcpy(ARRPTR(r), ARRPTR(a), sizeof(int32) * n);
    return r;
}

ArrayValue *_iarr_unique(ArrayValue *a)
{
    int n = ARRNELEMS(a);
    if (n < 2)
        return a;
    int32 *d = ARRPTR(a);
    int k = 1;
    for (int i = 1; i < n; i++)
        if (d[i] != d[k - 1])
            d[k++] = d[i];
    return resize_intArrayType(a, k);
}

int32 intarray_match_first(ArrayValue *a, int32 elem)
{
    CHECKARRVALID(a);
    int n = ARRNELEMS(a);
    const int32 *d = ARRPTR(a);
    for (int i = 0; i < n; i++)
        if (d[i] == elem)
            return i + 1;
    return 0;
}

ArrayValue *intarray_add_elem(ArrayValue *a, int32 elem)
{
    CHECKARRVALID(a);
    int n = ARRNELEMS(a);
    ArrayValue *r = new_intArrayType(n + 1);
    if (n > 0)
        std::memcpy(ARRPTR(r), ARRPTR(a), sizeof(int32) * n);
    ARRPTR(r)[n] = elem;
    return r;
}

ArrayValue *intarray_concat_arrays(ArrayValue *a, ArrayValue *b)
{
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    int na = ARRNELEMS(a), nb = ARRNELEMS(b);
    ArrayValue *r = new_intArrayType(na + nb);
    if (na > 0)
        std::memcpy(ARRPTR(r), ARRPTR(a), sizeof(int32) * na);
    if (nb > 0)
        std::memcpy(ARRPTR(r) + na, ARRPTR(b), sizeof(int32) * nb);
    return r;
}

ArrayValue *int_to_intset(int32 elem)
{
    ArrayValue *r = new_intArrayType(1);
    ARRPTR(r)[0] = elem;
    return r;
}

int compASC(const void *a, const void *b)
{
    int32 x = *(const int32 *) a, y = *(const int32 *) b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compDESC(const void *a, const void *b) { return compASC(b, a); }

} // extern "C"
