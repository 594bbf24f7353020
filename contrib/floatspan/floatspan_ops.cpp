// The float interval's total order, interval predicates, union and
// intersection, and its GiST class, all in the old calling convention.
#include "floatspan.h"

#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cmath>
#include <cstring>

namespace {

/* Vaguer and approximate bounds sort as the wider interval. */
int span_cmp(const FloatSpan *a, const FloatSpan *b, const char *routine = __builtin_FUNCTION())
{
    if (a->lower < b->lower)
        return -1;
    if (a->lower > b->lower)
        return 1;
    // At equal numbers the lower marks rank open, <, unmarked or ~, >. A pair of unmarked and ~
    // stays undecided here, because the digit count is asked before it.
    if (a->lower_ext != b->lower_ext) {
        if (a->lower_ext == FS_MARK_OPEN)
            return -1;
        if (b->lower_ext == FS_MARK_OPEN)
            return 1;
        if (a->lower_ext == FS_MARK_LT)
            return -1;
        if (b->lower_ext == FS_MARK_LT)
            return 1;
        if (a->lower_ext == FS_MARK_GT)
            return 1;
        if (b->lower_ext == FS_MARK_GT)
            return -1;
    }
    // Fewer digits make a vaguer bound that may reach further down, so a lower bound 1.0 sorts
    // before 1.00.
    if (a->lower_sigd < b->lower_sigd)
        return -1;
    if (a->lower_sigd > b->lower_sigd)
        return 1;
    if (a->lower_ext != b->lower_ext) {
        if (a->lower_ext == FS_MARK_APPROX)
            return -1;
        if (b->lower_ext == FS_MARK_APPROX)
            return 1;
        // Reached only if a stored mark is none of the five known ones. routine holds the caller's
        // name, since __builtin_FUNCTION as a default argument is evaluated where span_cmp is
        // called.
        elog_as(routine, ERROR, "bogus lower boundary types %d %d", (int) a->lower_ext, (int) b->lower_ext);
    }
    if (a->upper < b->upper)
        return -1;
    if (a->upper > b->upper)
        return 1;
    // The upper marks rank <, unmarked or ~, >, open: an open bound moves to the end, as it
    // reaches furthest up.
    if (a->upper_ext != b->upper_ext) {
        if (a->upper_ext == FS_MARK_OPEN)
            return 1;
        if (b->upper_ext == FS_MARK_OPEN)
            return -1;
        if (a->upper_ext == FS_MARK_LT)
            return -1;
        if (b->upper_ext == FS_MARK_LT)
            return 1;
        if (a->upper_ext == FS_MARK_GT)
            return 1;
        if (b->upper_ext == FS_MARK_GT)
            return -1;
    }
    // The reverse of the lower side: the vaguer bound may reach further up, so an upper bound 2.0
    // sorts after 2.00.
    if (a->upper_sigd < b->upper_sigd)
        return 1;
    if (a->upper_sigd > b->upper_sigd)
        return -1;
    if (a->upper_ext != b->upper_ext) {
        if (a->upper_ext == FS_MARK_APPROX)
            return 1;
        if (b->upper_ext == FS_MARK_APPROX)
            return -1;
        elog_as(routine, ERROR, "bogus upper boundary types %d %d", (int) a->upper_ext, (int) b->upper_ext);
    }
    return 0;
}

// This and the predicates down to over_right look at the numbers alone. Two intervals that differ
// for span_cmp in digits or marks can therefore contain each other.
bool contains(const FloatSpan *a, const FloatSpan *b) { return a->lower <= b->lower && a->upper >= b->upper; }
bool overlap(const FloatSpan *a, const FloatSpan *b)
{
    // The interval with the larger upper end must start no later than the other ends. Touching
    // counts: 1 .. 3 and 3 .. 5 overlap.
    return (a->upper >= b->upper && a->lower <= b->upper) || (b->upper >= a->upper && b->lower <= a->upper);
}
bool left(const FloatSpan *a, const FloatSpan *b) { return a->upper < b->lower; }
bool over_left(const FloatSpan *a, const FloatSpan *b) { return a->upper <= b->upper; }
bool right(const FloatSpan *a, const FloatSpan *b) { return a->lower > b->upper; }
bool over_right(const FloatSpan *a, const FloatSpan *b) { return a->lower >= b->lower; }

FloatSpan *span_copy(const FloatSpan *a)
{
    auto *r = (FloatSpan *) palloc(sizeof(FloatSpan));
    std::memcpy(r, a, sizeof(FloatSpan));
    return r;
}

void take_lower(FloatSpan *r, const FloatSpan *from)
{
    r->lower = from->lower;
    r->lower_sigd = from->lower_sigd;
    r->lower_ext = from->lower_ext;
}

void take_upper(FloatSpan *r, const FloatSpan *from)
{
    r->upper = from->upper;
    r->upper_sigd = from->upper_sigd;
    r->upper_ext = from->upper_ext;
}

// Each bound brings the digits and mark of the interval it comes from, so the three fields stay
// matched; on a tie b supplies them. The result is a new allocation even if one input covers the
// other.
FloatSpan *span_union(const FloatSpan *a, const FloatSpan *b)
{
    auto *r = (FloatSpan *) palloc(sizeof(FloatSpan));
    take_upper(r, a->upper > b->upper ? a : b);
    take_lower(r, a->lower < b->lower ? a : b);
    return r;
}

float4 rt_size(const FloatSpan *a)
{
    // An inverted interval has no extent: floatspan_inter of 1 .. 2 and 4 .. 5 yields lower 4 and
    // upper 2, and its size is 0.
    if (a == nullptr || a->upper <= a->lower)
        return 0.0f;
    return std::fabs(a->upper - a->lower);
}

struct CentredEntry {
    float4 centre;
    OffsetNumber offset;
};

int centre_cmp(const void *a, const void *b)
{
    float4 x = ((const CentredEntry *) a)->centre;
    float4 y = ((const CentredEntry *) b)->centre;
    return x < y ? -1 : (x > y ? 1 : 0);
}

const FloatSpan *entry_key(const GistKeyEntry *e) { return (const FloatSpan *) DatumGetPointer(e->key); }

} // namespace

extern "C" {

Datum floatspan_cmp(const FloatSpan *a, const FloatSpan *b) { return Int32GetDatum(span_cmp(a, b)); }
Datum floatspan_lt(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) < 0); }
Datum floatspan_le(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) <= 0); }
Datum floatspan_gt(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) > 0); }
Datum floatspan_ge(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) >= 0); }
Datum floatspan_same(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) == 0); }
Datum floatspan_different(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(span_cmp(a, b) != 0); }
Datum floatspan_contains(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(contains(a, b)); }
Datum floatspan_contained(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(contains(b, a)); }
Datum floatspan_overlap(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(overlap(a, b)); }
Datum floatspan_left(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(left(a, b)); }
Datum floatspan_over_left(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(over_left(a, b)); }
Datum floatspan_right(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(right(a, b)); }
Datum floatspan_over_right(const FloatSpan *a, const FloatSpan *b) { return BoolGetDatum(over_right(a, b)); }

/*
 * int4, float4 and float8 are passed by value here, so the second word is the
 * number itself, not a pointer to it.
 */
Datum floatspan_contains_int(const FloatSpan *a, Datum x)
{
    float4 v = (float4) DatumGetInt32(x);
    return BoolGetDatum(a->lower <= v && v <= a->upper);
}
Datum floatspan_contains_float4(const FloatSpan *a, Datum x)
{
    float4 v = DatumGetFloat4(x);
    return BoolGetDatum(a->lower <= v && v <= a->upper);
}
Datum floatspan_contains_float8(const FloatSpan *a, Datum x)
{
    // The bounds are widened, which is exact. Narrowing v instead could round it onto a bound:
    // 1.00000001 would become 1 and count as inside 0 .. 1.
    float8 v = DatumGetFloat8(x);
    return BoolGetDatum((float8) a->lower <= v && v <= (float8) a->upper);
}

Datum floatspan_union(const FloatSpan *a, const FloatSpan *b) { return PointerGetDatum(span_union(a, b)); }

Datum floatspan_inter(const FloatSpan *a, const FloatSpan *b)
{
    auto *r = (FloatSpan *) palloc(sizeof(FloatSpan));
    take_upper(r, a->upper < b->upper ? a : b);
    take_lower(r, a->lower > b->lower ? a : b);
    return PointerGetDatum(r);
}

Datum rt_floatspan_size(const FloatSpan *a, float4 *size)
{
    *size = rt_size(a);
    return PointerGetDatum(a);
}

// Tests a stored value, with key as the operator's left operand. An unlisted strategy matches
// nothing.
bool gfloatspan_leaf_consistent(const FloatSpan *key, const FloatSpan *query, uint16 strategy)
{
    switch (strategy) {
    case RTLeftStrategyNumber:
        return left(key, query);
    case RTOverLeftStrategyNumber:
        return over_left(key, query);
    case RTOverlapStrategyNumber:
        return overlap(key, query);
    case RTOverRightStrategyNumber:
        return over_right(key, query);
    case RTRightStrategyNumber:
        return right(key, query);
    case RTSameStrategyNumber:
        // Equality goes by the full order, so 1.0 does not match 1.00, although each contains the
        // other.
        return span_cmp(key, query) == 0;
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        return contains(key, query);
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        return contains(query, key);
    default:
        return false;
    }
}

// Here key is the union of a subtree, and the question is whether a value below it could match. A
// needless yes costs a page visit; a wrong no would lose rows from the result.
bool gfloatspan_internal_consistent(const FloatSpan *key, const FloatSpan *query, uint16 strategy)
{
    switch (strategy) {
    case RTLeftStrategyNumber:
        // A value left of the query also starts left of it, so the key must start below
        // query->lower. For the query 5 .. 6 the key 4 .. 9 is searched and 5 .. 9 is not.
        return !over_right(key, query);
    case RTOverLeftStrategyNumber:
        return !right(key, query);
    case RTOverlapStrategyNumber:
        return overlap(key, query);
    case RTOverRightStrategyNumber:
        return !left(key, query);
    case RTRightStrategyNumber:
        return !over_left(key, query);
    case RTSameStrategyNumber:
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        // A value that equals or contains the query lies within the key, so the key has to contain
        // the query as well.
        return contains(key, query);
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        // A value inside the query need not fill the key, so overlap is the test: for the query 2
        // .. 3, the key 1 .. 9 may hold 2.5.
        return overlap(key, query);
    default:
        return false;
    }
}

Datum gfloatspan_consistent(GistKeyEntry *entry, const FloatSpan *query, Datum strategy, Datum subtype,
                            bool *recheck)
{
    (void) subtype;
    *recheck = false;
    // Leaf keys are the stored values themselves, so the leaf test settles the match and no
    // recheck is asked for. Inner pages get the looser test.
    const FloatSpan *key = entry_key(entry);
    uint16 s = DatumGetUInt16(strategy);
    return BoolGetDatum(GistPageIsLeaf(entry->page) ? gfloatspan_leaf_consistent(key, query, s)
                                                     : gfloatspan_internal_consistent(key, query, s));
}

FloatSpan *gfloatspan_binary_union(const FloatSpan *a, const FloatSpan *b, int *sizep)
{
    *sizep = (int) sizeof(FloatSpan);
    return span_union(a, b);
}

Datum gfloatspan_union(GistKeyVector *entryvec, int *sizep)
{
    if (entryvec->n < 2)
        return PointerGetDatum(nullptr);
    // Keys start at slot 0 here, while gfloatspan_picksplit starts at slot 1.
    FloatSpan *out = gfloatspan_binary_union(entry_key(&entryvec->vector[0]), entry_key(&entryvec->vector[1]), sizep);
    for (int i = 2; i < entryvec->n; i++)
        out = gfloatspan_binary_union(out, entry_key(&entryvec->vector[i]), sizep);
    return PointerGetDatum(out);
}

/* Keys are the values themselves. */
Datum gfloatspan_compress(GistKeyEntry *entry) { return PointerGetDatum(entry); }
Datum gfloatspan_decompress(GistKeyEntry *entry) { return PointerGetDatum(entry); }

Datum gfloatspan_penalty(GistKeyEntry *orig, GistKeyEntry *add, float *result)
{
    // The penalty is the growth of the key: adding 2 .. 6 to 1 .. 3 gives 1 .. 6, so 5 - 2 = 3. A
    // value already covered costs 0.
    const FloatSpan *okey = entry_key(orig);
    *result = rt_size(span_union(okey, entry_key(add))) - rt_size(okey);
    return PointerGetDatum(result);
}

// Compares by the full order, so a union that changed only in a digit count or mark is not taken
// for the old key.
Datum gfloatspan_same(const FloatSpan *a, const FloatSpan *b, bool *result)
{
    *result = span_cmp(a, b) == 0;
    return PointerGetDatum(result);
}

Datum gfloatspan_picksplit(GistKeyVector *entryvec, GistSplitVector *v)
{
    // Slot 0 is unused, so the keys and their offsets run from 1 to m.
    int m = entryvec->n - 1;
    auto *sorted = (CentredEntry *) palloc(sizeof(CentredEntry) * m);
    for (int i = 0; i < m; i++) {
        // A key open on one side only has an infinite centre and sorts to that end.
        const FloatSpan *key = entry_key(&entryvec->vector[i + 1]);
        /* Halving each bound first cannot overflow. */
        sorted[i].centre = key->lower * 0.5f + key->upper * 0.5f;
        sorted[i].offset = (OffsetNumber) (i + 1);
    }
    qx_qsort(sorted, (size_t) m, sizeof(CentredEntry), centre_cmp);

    // Splits by count, not by extent: 5 keys put 2 on the left and 3 on the right. From 2 keys on
    // half is at least 1, so each side has the first key from which its union starts.
    int half = m / 2;
    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * m);
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * m);
    v->spl_nleft = v->spl_nright = 0;

    // A copy, because a side with a single key returns this very interval, which should not point
    // into the entry it came from.
    FloatSpan *lunion = span_copy(entry_key(&entryvec->vector[sorted[0].offset]));
    v->spl_left[v->spl_nleft++] = sorted[0].offset;
    for (int i = 1; i < half; i++) {
        lunion = span_union(lunion, entry_key(&entryvec->vector[sorted[i].offset]));
        v->spl_left[v->spl_nleft++] = sorted[i].offset;
    }
    FloatSpan *runion = span_copy(entry_key(&entryvec->vector[sorted[half].offset]));
    v->spl_right[v->spl_nright++] = sorted[half].offset;
    for (int i = half + 1; i < m; i++) {
        runion = span_union(runion, entry_key(&entryvec->vector[sorted[i].offset]));
        v->spl_right[v->spl_nright++] = sorted[i].offset;
    }
    v->spl_ldatum = PointerGetDatum(lunion);
    v->spl_rdatum = PointerGetDatum(runion);
    pfree(sorted);
    return PointerGetDatum(v);
}

} // extern "C"
