// The GiST class over int4 arrays with range-compressed inner keys: leaf keys
// are the sorted, duplicate-free arrays; an inner key is the exact union
// while it has fewer than 200 elements and 100 ranges once it grows larger.
#include "iarr.h"

#include "access/gist.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAXNUMRANGE = 100;
// Length is the one thing that distinguishes the two key forms: 200 or more elements are read as
// lower and upper ends in pairs, fewer as plain values. An exact key may thus hold at most 199.
constexpr int RANGE_KEY_ELEMS = 2 * MAXNUMRANGE;
constexpr int MAX_LEAF_ELEMS = RANGE_KEY_ELEMS - 1;

GistKeyEntry *new_entry(const GistKeyEntry *from, ArrayValue *key)
{
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(key), from->rel, from->page, from->offset, false);
    return e;
}

// Detoasting may return the stored key itself or a new copy. Code that frees or modifies the
// result must first compare it with the entry's pointer, as compress and decompress do.
ArrayValue *entry_array(const GistKeyEntry *e) { return DatumGetArrayTypeP(e->key); }

// Compares element by element, so both arrays must be sorted and free of duplicates for this to
// mean equal sets.
bool same_arrays(ArrayValue *a, ArrayValue *b)
{
    CHECKARRVALID(a);
    CHECKARRVALID(b);
    int n = ARRNELEMS(a);
    if (n != ARRNELEMS(b))
        return false;
    return n == 0 || std::memcmp(ARRPTR(a), ARRPTR(b), sizeof(int32) * n) == 0;
}

int union_count(ArrayValue *a, ArrayValue *b)
{
    ArrayValue *u = inner_int_union(a, b);
    int n = ARRNELEMS(u);
    pfree(u);
    return n;
}

struct SplitCost {
    OffsetNumber pos;
    float cost;
};

int comparecost(const void *a, const void *b)
{
    float x = ((const SplitCost *) a)->cost, y = ((const SplitCost *) b)->cost;
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

extern "C" {

/* The number of integers a range list covers. */
int64 internal_size(const int32 *a, int len)
{
    // Both ends of a range count, so {1, 3, 7, 7} covers 3 + 1 = 4 integers. The sum is 64-bit
    // because one range alone can span more than an int32 can count. The length must be even.
    int64 size = 0;
    for (int i = 0; i < len; i += 2)
        size += (int64) a[i + 1] - (int64) a[i] + 1;
    return size;
}

/* Folds a sorted array of n >= 200 values into 100 ranges, merging across the smallest gaps first. */
ArrayValue *g_int_fold_ranges(ArrayValue *r)
{
    int n = ARRNELEMS(r);
    r = resize_intArrayType(r, 2 * n);
    int32 *dr = ARRPTR(r);
    // Turns each value v into the range v..v. It runs from the end because the result shares the
    // buffer with its source: going upwards would overwrite values not yet read.
    for (int k = n - 1; k >= 0; k--)
        dr[2 * k] = dr[2 * k + 1] = dr[k];
    int len = 2 * n;
    while (len > RANGE_KEY_ELEMS) {
        int32 min = INT_MAX;
        int cand = 1;
        for (int i = 2; i < len; i += 2) {
            int32 gap = (int32) ((uint32) dr[i] - (uint32) dr[i - 1]);
            if (gap < min) {
                cand = i;
                min = gap;
            }
        }
        // Drops the end of one range and the start of the next, which joins the two. With {1,1,
        // 5,5, 6,6} and cand = 4, elements 3 and 4 go and {1,1, 5,6} remains.
        std::memmove(&dr[cand - 1], &dr[cand + 1], sizeof(int32) * (len - cand - 1));
        len -= 2;
    }
    return resize_intArrayType(r, len);
}

} // extern "C"

// Tests one key against the query. On an inner key true means that a match may lie below, so each
// strategy there must err towards true.
QX_FUNCTION_INFO_V1(g_int_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    uint16 strategy = (uint16) QX_GETARG_INT32(2);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    bool leaf = GistPageIsLeaf(entry->page);
    ArrayValue *key = entry_array(entry);
    *recheck = strategy == RTSameStrategyNumber;

    // This strategy takes a query_int, not an array, so it must branch off before the argument is
    // read as one. Passing leaf as calcnot makes negations count as true on inner keys.
    if (strategy == 20) {
        QueryInt *q = DatumGetQueryIntP(QX_GETARG_DATUM(1));
        QX_RETURN_BOOL(execconsistent(q, key, leaf));
    }

    ArrayValue *query = DatumGetIntArrayCopy(QX_GETARG_DATUM(1));
    CHECKARRVALID(query);
    // The keys are sorted and duplicate-free; the query is brought to the same form so that the
    // set functions and same_arrays can compare them. It is a copy, so the caller's array is
    // unaffected and the pfree below is allowed.
    query = prepare_array(query);
    bool result;
    switch (strategy) {
    case RTOverlapStrategyNumber:
        result = inner_int_overlap(key, query);
        break;
    // The key has lost order and duplicates: {1,2} and {2,1,1} give the same leaf key, which is
    // why this strategy sets recheck. On an inner key, the elements of an equal array must all be
    // present in the union.
    case RTSameStrategyNumber:
        result = leaf ? same_arrays(key, query) : inner_int_contains(key, query);
        break;
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        result = inner_int_contains(key, query);
        break;
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        /*
         * An empty array is contained in every query, and an inner key cannot
         * tell whether one lies below it: descend every inner key, or such
         * rows would be missed.
         */
        result = leaf ? inner_int_contains(query, key) : true;
        break;
    default:
        result = false;
    }
    pfree(query);
    QX_RETURN_BOOL(result);
}

// Concatenates all keys, then sorts and removes duplicates once, instead of merging pairwise. The
// result is an exact list even past 199 elements; folding it into ranges is left to
// g_int_compress.
QX_FUNCTION_INFO_V1(g_int_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    // The keys are walked twice, first to validate and size them, then to copy, so that the result
    // is allocated once. Elements shared by several keys are counted repeatedly, so total is an
    // upper limit.
    int64 total = 0;
    for (int i = 0; i < entryvec->n; i++) {
        ArrayValue *k = entry_array(&entryvec->vector[i]);
        CHECKARRVALID(k);
        total += ARRNELEMS(k);
    }
    ArrayValue *r = new_intArrayType((int) total);
    int32 *ptr = ARRPTR(r);
    for (int i = 0; i < entryvec->n; i++) {
        ArrayValue *k = entry_array(&entryvec->vector[i]);
        int n = ARRNELEMS(k);
        if (n > 0)
            std::memcpy(ptr, ARRPTR(k), sizeof(int32) * n);
        ptr += n;
    }
    if (ARRNELEMS(r) > 1) {
        qx_qsort(ARRPTR(r), (size_t) ARRNELEMS(r), sizeof(int32), compASC);
        r = _iarr_unique(r);
    }
    *size = (int) VARSIZE(r);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(g_int_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (entry->leafkey) {
        // A copy is needed because prepare_array may reorder and shrink the array it is given.
        ArrayValue *r = DatumGetIntArrayCopy(entry->key);
        CHECKARRVALID(r);
        r = prepare_array(r);
        /*
         * A leaf key this long would be read back as a range list and give
         * wrong answers: refuse it rather than index it.
         */
        if (ARRNELEMS(r) > MAX_LEAF_ELEMS)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("input array is too big (%d maximum allowed, %d current), use gist__iarrbig_ops "
                                   "opclass instead",
                                   MAX_LEAF_ELEMS, ARRNELEMS(r))));
        QX_RETURN_POINTER(new_entry(entry, r));
    }
    ArrayValue *r = entry_array(entry);
    CHECKARRVALID(r);
    // Short inner keys stay exact and the original entry is returned, so a detoasted copy has no
    // further use and is freed.
    if (ARRISEMPTY(r) || ARRNELEMS(r) < RANGE_KEY_ELEMS) {
        if ((Pointer) r != DatumGetPointer(entry->key))
            pfree(r);
        QX_RETURN_POINTER(entry);
    }
    // g_int_fold_ranges resizes and overwrites its argument, so a key still owned by the entry
    // must be copied first.
    if ((Pointer) r == DatumGetPointer(entry->key))
        r = copy_intArrayType(r);
    QX_RETURN_POINTER(new_entry(entry, g_int_fold_ranges(r)));
}

QX_FUNCTION_INFO_V1(g_int_decompress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    ArrayValue *in = entry_array(entry);
    CHECKARRVALID(in);
    int n = ARRNELEMS(in);
    // Below 200 elements the key is already a plain list. A new entry is needed only if detoasting
    // made a copy.
    if (n < RANGE_KEY_ELEMS) {
        if ((Pointer) in == DatumGetPointer(entry->key))
            QX_RETURN_POINTER(entry);
        QX_RETURN_POINTER(new_entry(entry, in));
    }
    const int32 *din = ARRPTR(in);
    // A few wide ranges can stand for billions of integers, so the expanded size is checked before
    // allocation and before the narrowing to int. The 64 elements held back leave room for the
    // array header.
    int64 size = internal_size(din, n);
    if (size > (int64) (MaxAllocSize / sizeof(int32)) - 64)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("array too large")));
    ArrayValue *r = new_intArrayType((int) size);
    int32 *dr = ARRPTR(r);
    // The counter is 64-bit so that a range ending at INT_MAX still terminates; an int32 could not
    // step past it. Since the ranges are ascending and disjoint, the expanded array is sorted and
    // duplicate-free, as the set functions need.
    for (int i = 0; i < n; i += 2)
        for (int64 v = din[i]; v <= din[i + 1]; v++)
            *dr++ = (int32) v;
    if ((Pointer) in != DatumGetPointer(entry->key))
        pfree(in);
    QX_RETURN_POINTER(new_entry(entry, r));
}

// The cost is the number of elements the key would gain. Adding {3, 9} to {1, 2, 3} gives a union
// of 4, so the penalty is 1; a key that already contains the new one costs 0.
QX_FUNCTION_INFO_V1(g_int_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    ArrayValue *o = entry_array(orig);
    *result = (float) (union_count(o, entry_array(add)) - ARRNELEMS(o));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_int_same)
{
    ArrayValue *a = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    ArrayValue *b = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = same_arrays(a, b);
    QX_RETURN_POINTER(result);
}

// Picks the two keys that differ most as seeds, then adds the remaining entries one by one to the
// side that grows less, with a bias that evens out the counts.
QX_FUNCTION_INFO_V1(g_int_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    // The seed search stops one short of the last entry, while the placement further down covers
    // all n - 1 of them. With just two entries the loops do not run and the preset seeds 1 and 2
    // apply.
    OffsetNumber maxoff = (OffsetNumber) (entryvec->n - 2);
    auto key = [entryvec](OffsetNumber i) { return entry_array(&entryvec->vector[i]); };

    OffsetNumber seed_1 = 1, seed_2 = 2;
    bool firsttime = true;
    int waste = 0;
    for (OffsetNumber i = FirstOffsetNumber; i < maxoff; i++) {
        for (OffsetNumber j = OffsetNumberNext(i); j <= maxoff; j++) {
            ArrayValue *u = inner_int_union(key(i), key(j));
            ArrayValue *in = inner_int_inter(key(i), key(j));
            // Union minus intersection counts the elements found in exactly one of the two keys:
            // {1,2,3} and {3,4} give 4 - 1 = 3.
            int d = ARRNELEMS(u) - ARRNELEMS(in);
            pfree(u);
            pfree(in);
            if (firsttime || d > waste) {
                waste = d;
                seed_1 = i;
                seed_2 = j;
                firsttime = false;
            }
        }
    }

    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
    v->spl_nleft = v->spl_nright = 0;
    // The running unions must be copies: they are freed as soon as a larger union replaces them,
    // and the keys still belong to the entries.
    ArrayValue *datum_l = copy_intArrayType(key(seed_1));
    int size_l = ARRNELEMS(datum_l);
    ArrayValue *datum_r = copy_intArrayType(key(seed_2));
    int size_r = ARRNELEMS(datum_r);

    /*
     * Entries are placed by ascending cost: those that favour neither side
     * come first, those that favour one side strongly last.
     */
    int m = entryvec->n - 1;
    auto *costvector = (SplitCost *) palloc(sizeof(SplitCost) * m);
    for (OffsetNumber i = FirstOffsetNumber; i <= (OffsetNumber) m; i++) {
        // The growth is measured against the two seeds alone, since nothing has been placed yet.
        // The actual placement measures it again against the unions built so far.
        float growth_l = (float) (union_count(datum_l, key(i)) - size_l);
        float growth_r = (float) (union_count(datum_r, key(i)) - size_r);
        costvector[i - 1] = {i, std::fabs(growth_l - growth_r)};
    }
    qx_qsort(costvector, (size_t) m, sizeof(SplitCost), comparecost);

    for (int k = 0; k < m; k++) {
        OffsetNumber i = costvector[k].pos;
        // The seeds are already part of their side's union, so they are only recorded. Their side
        // is fixed whatever the balance says.
        if (i == seed_1) {
            v->spl_left[v->spl_nleft++] = i;
            continue;
        }
        if (i == seed_2) {
            v->spl_right[v->spl_nright++] = i;
            continue;
        }
        ArrayValue *union_l = inner_int_union(datum_l, key(i));
        ArrayValue *union_r = inner_int_union(datum_r, key(i));
        int d = v->spl_nleft - v->spl_nright;
        // The cube keeps the sign of the difference and is weak for small ones. With 5 more
        // entries on the left, balance is -1.25, so the left must grow by over 1.25 elements less
        // than the right to win the entry; with 5 more on the right, it may grow by up to 1.25
        // more.
        double balance = -(double) (int32) (d * d * d) * 0.01;
        if ((double) (ARRNELEMS(union_l) - size_l) < (double) (ARRNELEMS(union_r) - size_r) + balance) {
            // The old union of the chosen side and the rejected candidate are both freed, so one
            // union per side stays allocated. A tie goes to the right.
            pfree(datum_l);
            pfree(union_r);
            datum_l = union_l;
            size_l = ARRNELEMS(union_l);
            v->spl_left[v->spl_nleft++] = i;
        } else {
            pfree(datum_r);
            pfree(union_l);
            datum_r = union_r;
            size_r = ARRNELEMS(union_r);
            v->spl_right[v->spl_nright++] = i;
        }
    }
    pfree(costvector);
    // One extra element after the last offset, not included in the counts. It fits because the
    // arrays have n slots for n - 1 entries.
    v->spl_left[v->spl_nleft] = FirstOffsetNumber;
    v->spl_right[v->spl_nright] = FirstOffsetNumber;
    v->spl_ldatum = PointerGetDatum(datum_l);
    v->spl_rdatum = PointerGetDatum(datum_r);
    QX_RETURN_POINTER(v);
}
