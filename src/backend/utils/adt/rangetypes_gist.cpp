/*
 * The GiST operator class of the range types. Keys are range values; an
 * inner key whose subtree holds an empty range carries RF_CONTAINS_EMPTY.
 * Penalties keep ranges of different classes (empty, infinite bounds,
 * contains-empty) apart, and normal ranges are split by the double sorting
 * split over their bounds.
 */
#include "corvex.h"

#include "access/gist.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// These numbers arrive in the strategy argument of range_gist_consistent and are matched by value,
// so they are a fixed contract with the operator class; renumbering one would send an operator's
// searches to another operator's test.
inline constexpr uint16 RANGESTRAT_BEFORE = 1;
inline constexpr uint16 RANGESTRAT_OVERLEFT = 2;
inline constexpr uint16 RANGESTRAT_OVERLAPS = 3;
inline constexpr uint16 RANGESTRAT_OVERRIGHT = 4;
inline constexpr uint16 RANGESTRAT_AFTER = 5;
inline constexpr uint16 RANGESTRAT_ADJACENT = 6;
inline constexpr uint16 RANGESTRAT_CONTAINS = 7;
inline constexpr uint16 RANGESTRAT_CONTAINED_BY = 8;
inline constexpr uint16 RANGESTRAT_CONTAINS_ELEM = 16;
inline constexpr uint16 RANGESTRAT_EQ = 18;

inline constexpr double INFINITE_BOUND_PENALTY = 2.0;
inline constexpr double CONTAIN_EMPTY_PENALTY = 1.0;
inline constexpr double DEFAULT_SUBTYPE_DIFF_PENALTY = 1.0;
// A split is considered only if its smaller side holds more than this share of the entries.
inline constexpr double LIMIT_RATIO = 0.3;

// The first three nonzero values are bits that combine, so a contains-empty range with no lower
// bound is class 1 + 4 = 5. CLS_EMPTY stands alone and is never combined, which makes 8 the
// highest class and lets CLS_COUNT size arrays indexed by class.
enum { CLS_NORMAL = 0, CLS_LOWER_INF = 1, CLS_UPPER_INF = 2, CLS_CONTAIN_EMPTY = 4, CLS_EMPTY = 8, CLS_COUNT = 9 };

bool RangeIsEmpty(const RangeValue *r)
{
    return (range_get_flags(r) & RF_EMPTY) != 0;
}

bool RangeIsOrContainsEmpty(const RangeValue *r)
{
    return (range_get_flags(r) & (RF_EMPTY | RF_CONTAINS_EMPTY)) != 0;
}

bool has_subdiff(TypeCacheItem *typcache)
{
    return OidIsValid(typcache->rng_subdiff_finfo.function_oid);
}

// Needs a subtype that has a difference function, so callers test has_subdiff first. The clamp
// makes argument order matter: with plain subtraction, 7 against 4 gives 3, but 4 against 7 gives
// 0.
double call_subtype_diff(TypeCacheItem *typcache, Datum val1, Datum val2)
{
    double v = DatumGetFloat8(FunctionCall2Coll(&typcache->rng_subdiff_finfo, typcache->rng_collation, val1, val2));
    /* Negative and NaN differences count as none. */
    if (std::isnan(v) || v < 0.0)
        return 0.0;
    return v;
}

// Returns the smallest range covering both inputs, flagged if either is or contains an empty
// range. The result may be r1 or r2 itself rather than a new value, so callers must not modify it
// in place.
RangeValue *range_super_union(TypeCacheItem *typcache, RangeValue *r1, RangeValue *r2)
{
    RangeBoundDesc lower1, upper1, lower2, upper2;
    bool empty1, empty2;
    uint8 flags1 = range_get_flags(r1), flags2 = range_get_flags(r2);
    range_deserialize(typcache, r1, &lower1, &upper1, &empty1);
    range_deserialize(typcache, r2, &lower2, &upper2, &empty2);

    // Handles the case where the other input is empty: the bounds of r stand, and just the flag
    // may have to be added. If r is empty too it comes back as it is, without the contains-empty
    // flag.
    auto withEmpty = [](RangeValue *r, uint8 flags) {
        if (flags & (RF_EMPTY | RF_CONTAINS_EMPTY))
            return r;
        // The flag goes on a copy because r still belongs to the caller.
        auto *copy = static_cast<RangeValue *>(palloc(VARSIZE(r)));
        memcpy(copy, r, VARSIZE(r));
        range_set_contain_empty(copy);
        return copy;
    };
    if (empty1)
        return withEmpty(r2, flags2);
    if (empty2)
        return withEmpty(r1, flags1);

    // On equal bounds both choices favour r1, so the pointer comparisons below recognise r1 as
    // covering r2 when the two have the same bounds.
    RangeBoundDesc *result_lower = range_cmp_bounds(typcache, &lower1, &lower2) <= 0 ? &lower1 : &lower2;
    RangeBoundDesc *result_upper = range_cmp_bounds(typcache, &upper1, &upper2) >= 0 ? &upper1 : &upper2;

    // An input is reused if it supplies both bounds and does not lack a flag the other one has.
    // With r1 = [1,10] unflagged and r2 = [3,5] flagged, r1 covers r2 but cannot carry the flag,
    // so a new [1,10] is built and flagged.
    if (result_lower == &lower1 && result_upper == &upper1 &&
        ((flags1 & RF_CONTAINS_EMPTY) || !(flags2 & RF_CONTAINS_EMPTY)))
        return r1;
    if (result_lower == &lower2 && result_upper == &upper2 &&
        ((flags2 & RF_CONTAINS_EMPTY) || !(flags1 & RF_CONTAINS_EMPTY)))
        return r2;

    RangeValue *result = make_range(typcache, result_lower, result_upper, false);
    if ((flags1 & RF_CONTAINS_EMPTY) || (flags2 & RF_CONTAINS_EMPTY))
        range_set_contain_empty(result);
    return result;
}

// Decides whether a subtree may hold a match, given that its key covers every range beneath it. A
// true answer costs a descent, while a wrong false loses rows, so each test is false just when no
// child could qualify. The default argument is evaluated at the call site, so an unknown strategy
// is reported under the caller's name.
bool range_gist_consistent_int(TypeCacheItem *typcache, uint16 strategy, RangeValue *key, Datum query,
                               const char *routine = __builtin_FUNCTION())
{
    switch (strategy) {
    // The test is the negation of the opposite relation. For query [10,20], a key [12,30] starts
    // no earlier than the query, so no child can end before it; a key [5,30] may cover a child
    // [5,7] and is descended. The other three positional strategies use the same reasoning with
    // their own opposites.
    case RANGESTRAT_BEFORE:
        if (RangeIsEmpty(key) || RangeIsEmpty(DatumGetRangeValue(query)))
            return false;
        return !range_overright_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERLEFT:
        if (RangeIsEmpty(key) || RangeIsEmpty(DatumGetRangeValue(query)))
            return false;
        return !range_after_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERLAPS:
        return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERRIGHT:
        if (RangeIsEmpty(key) || RangeIsEmpty(DatumGetRangeValue(query)))
            return false;
        return !range_before_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_AFTER:
        if (RangeIsEmpty(key) || RangeIsEmpty(DatumGetRangeValue(query)))
            return false;
        return !range_overleft_internal(typcache, key, DatumGetRangeValue(query));
    // A child touching the query can sit under a key that merely touches it or under a wider one
    // that overlaps it: for query [10,20), the child [5,10) may lie under [5,10) or under [5,30).
    // If neither holds, a gap separates the key from the query and from everything beneath the
    // key.
    case RANGESTRAT_ADJACENT:
        if (RangeIsEmpty(key) || RangeIsEmpty(DatumGetRangeValue(query)))
            return false;
        if (range_adjacent_internal(typcache, key, DatumGetRangeValue(query)))
            return true;
        return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_CONTAINS:
        return range_contains_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_CONTAINED_BY:
        /* Empty ranges beneath are contained by anything. */
        if (RangeIsOrContainsEmpty(key))
            return true;
        return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
    // Here the query is an element of the subtype, not a range, which is why it is handed around
    // as a Datum and converted separately in each of the other cases.
    case RANGESTRAT_CONTAINS_ELEM:
        return range_contains_elem_internal(typcache, key, query);
    // An empty query has no bounds to compare, so the flags alone decide. For any other query, an
    // equal child implies a key that contains the query.
    case RANGESTRAT_EQ:
        if (RangeIsEmpty(DatumGetRangeValue(query)))
            return RangeIsOrContainsEmpty(key);
        return range_contains_internal(typcache, key, DatumGetRangeValue(query));
    default:
        elog_as(routine, ERROR, "unrecognized range strategy: %d", int(strategy));
        return false;
    }
}

// Leaf keys are the indexed ranges themselves, so each strategy maps directly to its operator and
// the answer is exact, unlike the may-match answers for inner keys.
bool range_gist_consistent_leaf(TypeCacheItem *typcache, uint16 strategy, RangeValue *key, Datum query,
                                const char *routine = __builtin_FUNCTION())
{
    switch (strategy) {
    case RANGESTRAT_BEFORE:
        return range_before_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERLEFT:
        return range_overleft_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERLAPS:
        return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_OVERRIGHT:
        return range_overright_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_AFTER:
        return range_after_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_ADJACENT:
        return range_adjacent_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_CONTAINS:
        return range_contains_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_CONTAINED_BY:
        return range_contained_by_internal(typcache, key, DatumGetRangeValue(query));
    case RANGESTRAT_CONTAINS_ELEM:
        return range_contains_elem_internal(typcache, key, query);
    case RANGESTRAT_EQ:
        return range_eq_internal(typcache, key, DatumGetRangeValue(query));
    default:
        elog_as(routine, ERROR, "unrecognized range strategy: %d", int(strategy));
        return false;
    }
}

// Maps the flags to a class number from 0 to 8. The empty test comes first so that an empty range
// gets CLS_EMPTY whatever other flags it has.
int get_gist_range_class(RangeValue *range)
{
    uint8 flags = range_get_flags(range);
    if (flags & RF_EMPTY)
        return CLS_EMPTY;
    int classNumber = 0;
    if (flags & RF_LOWER_INF)
        classNumber |= CLS_LOWER_INF;
    if (flags & RF_UPPER_INF)
        classNumber |= CLS_UPPER_INF;
    if (flags & RF_CONTAINS_EMPTY)
        classNumber |= CLS_CONTAIN_EMPTY;
    return classNumber;
}

// Collects the two halves of a split: each placement appends the entry's offset to its side and
// widens that side's union. The offset arrays must be allocated and the counts zeroed beforehand,
// and finish must run after the last placement to publish the unions.
struct SplitSides {
    TypeCacheItem *typcache;
    GistSplitVector *v;
    RangeValue *leftRange = nullptr;
    RangeValue *rightRange = nullptr;

    void placeLeft(RangeValue *r, OffsetNumber off)
    {
        // The first range placed is taken as it is, so the union may point at an entry's own key.
        // That works because range_super_union never changes its inputs.
        leftRange = leftRange != nullptr ? range_super_union(typcache, leftRange, r) : r;
        v->spl_left[v->spl_nleft++] = off;
    }
    void placeRight(RangeValue *r, OffsetNumber off)
    {
        rightRange = rightRange != nullptr ? range_super_union(typcache, rightRange, r) : r;
        v->spl_right[v->spl_nright++] = off;
    }
    void finish()
    {
        v->spl_ldatum = PointerGetDatum(leftRange);
        v->spl_rdatum = PointerGetDatum(rightRange);
    }
};

RangeValue *entryRange(GistKeyVector *entryvec, OffsetNumber i)
{
    return DatumGetRangeValue(entryvec->vector[i].key);
}

// Halves the entries by position, ignoring their values. With 10 entries the limit is (10 - 1) / 2
// + 1 = 5, so offsets 1 to 4 go left and 5 to 10 go right.
void range_gist_fallback_split(SplitSides &s, GistKeyVector *entryvec)
{
    // Split entries start at offset 1 and n also counts the unused slot 0, so the last offset is n
    // - 1. The other split routines rely on the same layout.
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        if (i < (maxoff - 1) / 2 + 1)
            s.placeLeft(entryRange(entryvec, i), i);
        else
            s.placeRight(entryRange(entryvec, i), i);
    }
    s.finish();
}

// Sends each entry right if its class is marked and left otherwise. The caller must mark the
// classes so that both sides receive at least one entry.
void range_gist_class_split(SplitSides &s, GistKeyVector *entryvec, const bool *classes_groups)
{
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        RangeValue *range = entryRange(entryvec, i);
        if (classes_groups[get_gist_range_class(range)])
            s.placeRight(range, i);
        else
            s.placeLeft(range, i);
    }
    s.finish();
}

struct BoundSortItem {
    // The entry's 1-based offset, kept because sorting loses the original position.
    int index;
    RangeBoundDesc bound;
};

// Type information for the bound comparators, which qsort calls with no argument of their own to
// carry it. It must be set before any sort that uses bound_cmp, interval_cmp_lower or
// interval_cmp_upper.
TypeCacheItem *sort_typcache;

int bound_cmp(const void *a, const void *b)
{
    return range_cmp_bounds(sort_typcache, &static_cast<const BoundSortItem *>(a)->bound,
                            &static_cast<const BoundSortItem *>(b)->bound);
}

// Sorts by one bound and cuts the order in the middle; with 7 entries, 3 go left and 4 go right.
// It serves ranges that are all infinite on the same side, where just the opposite bound can tell
// them apart, so use_upper_bound is true for ranges without a lower bound.
void range_gist_single_sorting_split(SplitSides &s, GistKeyVector *entryvec, bool use_upper_bound)
{
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    int count = maxoff;
    auto *sortItems = static_cast<BoundSortItem *>(palloc(sizeof(BoundSortItem) * count));
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        // Receives the bound that is not sorted on and is then dropped.
        RangeBoundDesc bound2;
        bool empty;
        BoundSortItem &item = sortItems[i - 1];
        item.index = i;
        if (use_upper_bound)
            range_deserialize(s.typcache, entryRange(entryvec, i), &bound2, &item.bound, &empty);
        else
            range_deserialize(s.typcache, entryRange(entryvec, i), &item.bound, &bound2, &empty);
    }
    sort_typcache = s.typcache;
    qsort(sortItems, count, sizeof(BoundSortItem), bound_cmp);
    for (int i = 0; i < count; i++) {
        OffsetNumber off = OffsetNumber(sortItems[i].index);
        if (i < count / 2)
            s.placeLeft(entryRange(entryvec, off), off);
        else
            s.placeRight(entryRange(entryvec, off), off);
    }
    s.finish();
}

struct BoundPair {
    RangeBoundDesc lower, upper;
};

// The best split found so far, along with the facts needed to judge the next candidate. A split is
// described by the upper bound of the left group and the lower bound of the right group, which may
// overlap.
struct RangeSplitContext {
    TypeCacheItem *typcache;
    bool has_subtype_diff;
    int entries_count;
    // True until a candidate has been accepted; if it is still true after both passes, no usable
    // split exists.
    bool first;
    // This and right_lower point into the sorted bound arrays, which must stay in place and
    // unsorted further until the entries have been distributed.
    RangeBoundDesc *left_upper;
    RangeBoundDesc *right_lower;
    float4 ratio;
    float4 overlap;
    int common_left;
    int common_right;
};

// An entry that fits within both groups, with the sort key used to hand such entries out.
struct AmbiguousEntry {
    int index;
    double delta;
};

int interval_cmp_lower(const void *a, const void *b)
{
    return range_cmp_bounds(sort_typcache, &static_cast<const BoundPair *>(a)->lower,
                            &static_cast<const BoundPair *>(b)->lower);
}

int interval_cmp_upper(const void *a, const void *b)
{
    return range_cmp_bounds(sort_typcache, &static_cast<const BoundPair *>(a)->upper,
                            &static_cast<const BoundPair *>(b)->upper);
}

int common_entry_cmp(const void *i1, const void *i2)
{
    double d1 = static_cast<const AmbiguousEntry *>(i1)->delta, d2 = static_cast<const AmbiguousEntry *>(i2)->delta;
    return d1 < d2 ? -1 : (d1 > d2 ? 1 : 0);
}

// Weighs one candidate against the best so far. min_left_count entries start before right_lower
// and have to go left; max_left_count entries end by left_upper and may go left; the difference
// can go either way.
void range_gist_consider_split(RangeSplitContext *context, RangeBoundDesc *right_lower, int min_left_count,
                               RangeBoundDesc *left_upper, int max_left_count)
{
    // Picks the most even division the candidate allows. With 10 entries, a range of 2 to 8 gives
    // 5, a minimum of 7 forces 7, and a maximum of 3 limits it to 3.
    int left_count;
    if (min_left_count >= (context->entries_count + 1) / 2)
        left_count = min_left_count;
    else if (max_left_count <= context->entries_count / 2)
        left_count = max_left_count;
    else
        left_count = context->entries_count / 2;
    int right_count = context->entries_count - left_count;

    float4 ratio = float4(std::min(left_count, right_count)) / float4(context->entries_count);
    // The quotient is rounded to float4 before it is compared with a double, which settles the
    // borderline case: 3 of 10 becomes slightly more than 0.3 and passes, while 2 of 10 is
    // rejected.
    if (double(ratio) <= LIMIT_RATIO)
        return;

    // Overlap is the distance by which the left group reaches past the start of the right one, or,
    // without a difference function, the number of entries that fit both. Groups that do not meet
    // give a clamped distance of 0, so among them the more even ratio wins.
    float4 overlap;
    if (context->has_subtype_diff)
        overlap = float4(call_subtype_diff(context->typcache, left_upper->value, right_lower->value));
    else
        overlap = float4(max_left_count - min_left_count);

    if (context->first || overlap < context->overlap || (overlap == context->overlap && ratio > context->ratio)) {
        context->first = false;
        context->ratio = ratio;
        context->overlap = overlap;
        context->right_lower = right_lower;
        context->left_upper = left_upper;
        context->common_left = max_left_count - left_count;
        context->common_right = left_count - min_left_count;
    }
}

// Tries every sensible pair of group bounds in two passes over the entries sorted by lower and by
// upper bound, keeps the pair with the least overlap, then distributes the entries. All entries
// must be non-empty with finite bounds, because bound values are passed to the difference
// function.
void range_gist_double_sorting_split(SplitSides &s, GistKeyVector *entryvec)
{
    TypeCacheItem *typcache = s.typcache;
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    RangeSplitContext context;
    memset(&context, 0, sizeof(context));
    context.typcache = typcache;
    context.has_subtype_diff = has_subdiff(typcache);
    context.first = true;
    context.entries_count = maxoff;

    auto *by_lower = static_cast<BoundPair *>(palloc(sizeof(BoundPair) * context.entries_count));
    auto *by_upper = static_cast<BoundPair *>(palloc(sizeof(BoundPair) * context.entries_count));
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        bool empty;
        range_deserialize(typcache, entryRange(entryvec, i), &by_lower[i - 1].lower, &by_lower[i - 1].upper,
                          &empty);
    }
    // Both arrays hold the same pairs and differ just in their sort order, so one deserialization
    // pass is enough.
    memcpy(by_upper, by_lower, sizeof(BoundPair) * context.entries_count);
    sort_typcache = typcache;
    qsort(by_lower, context.entries_count, sizeof(BoundPair), interval_cmp_lower);
    qsort(by_upper, context.entries_count, sizeof(BoundPair), interval_cmp_upper);

    int n = context.entries_count;
    int i1 = 0, i2 = 0;
    RangeBoundDesc *right_lower = &by_lower[i1].lower;
    // A starting value that is no greater than any upper bound, so the first group of ranges
    // raises it to its own upper bound.
    RangeBoundDesc *left_upper = &by_upper[i2].lower;
    // The first pass takes each distinct lower bound as right_lower and finds the least left_upper
    // that covers all ranges starting before it. For [1,3], [2,5], [4,9], [6,8], right_lower 4
    // gives left_upper 5 with both counts 2, an even split; right_lower 2 and 6 leave one entry on
    // a side, 1 of 4, and are rejected.
    for (;;) {
        // Ranges with equal lower bounds are consumed together, so i1 ends up as the number of
        // ranges starting strictly before the next right_lower.
        while (i1 < n && range_cmp_bounds(typcache, right_lower, &by_lower[i1].lower) == 0) {
            if (range_cmp_bounds(typcache, &by_lower[i1].upper, left_upper) > 0)
                left_upper = &by_lower[i1].upper;
            i1++;
        }
        if (i1 >= n)
            break;
        right_lower = &by_lower[i1].lower;
        // i2 never moves back, since left_upper can only grow during this pass; it counts the
        // ranges ending at or before left_upper.
        while (i2 < n && range_cmp_bounds(typcache, &by_upper[i2].upper, left_upper) <= 0)
            i2++;
        range_gist_consider_split(&context, right_lower, i1, left_upper, i2);
    }

    i1 = n - 1;
    i2 = n - 1;
    right_lower = &by_lower[i1].upper;
    left_upper = &by_upper[i2].upper;
    // The second pass mirrors the first from the top: each distinct upper bound serves as
    // left_upper, and right_lower is the least lower bound among the ranges ending after it. The
    // indexes count down and stop one below the entries counted, hence the + 1 when they are
    // passed as counts.
    for (;;) {
        while (i2 >= 0 && range_cmp_bounds(typcache, left_upper, &by_upper[i2].upper) == 0) {
            if (range_cmp_bounds(typcache, &by_upper[i2].lower, right_lower) < 0)
                right_lower = &by_upper[i2].lower;
            i2--;
        }
        if (i2 < 0)
            break;
        left_upper = &by_upper[i2].upper;
        while (i1 >= 0 && range_cmp_bounds(typcache, &by_lower[i1].lower, right_lower) >= 0)
            i1--;
        range_gist_consider_split(&context, right_lower, i1 + 1, left_upper, i2 + 1);
    }

    // Happens, for example, when all ranges are equal: each pass consumes them as a single group
    // and ends without proposing a candidate.
    if (context.first) {
        range_gist_fallback_split(s, entryvec);
        return;
    }

    auto *common_entries = static_cast<AmbiguousEntry *>(palloc(sizeof(AmbiguousEntry) * n));
    int common_entries_count = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        RangeValue *range = entryRange(entryvec, i);
        RangeBoundDesc lower, upper;
        bool empty;
        range_deserialize(typcache, range, &lower, &upper, &empty);
        // A range ending after left_upper fits just the right group, and one starting before
        // right_lower just the left. The remaining ranges lie within the overlap of the two groups
        // and are set aside until the forced placements are done.
        if (range_cmp_bounds(typcache, &upper, context.left_upper) > 0) {
            s.placeRight(range, i);
        } else if (range_cmp_bounds(typcache, &lower, context.right_lower) < 0) {
            s.placeLeft(range, i);
        } else {
            AmbiguousEntry &e = common_entries[common_entries_count++];
            e.index = i;
            // The key grows as a range lies further up the overlap. With right_lower 2, left_upper
            // 9 and plain subtraction, [4,5] gets 2 - 4 = -2 and [6,8] gets 4 - 1 = 3, so [4,5] is
            // handed out first, starting with the left side.
            if (context.has_subtype_diff)
                e.delta = call_subtype_diff(typcache, lower.value, context.right_lower->value) -
                          call_subtype_diff(typcache, context.left_upper->value, upper.value);
            else
                e.delta = 0;
        }
    }

    if (common_entries_count > 0) {
        qsort(common_entries, common_entries_count, sizeof(AmbiguousEntry), common_entry_cmp);
        for (int i = 0; i < common_entries_count; i++) {
            OffsetNumber off = OffsetNumber(common_entries[i].index);
            if (i < context.common_left)
                s.placeLeft(entryRange(entryvec, off), off);
            else
                s.placeRight(entryRange(entryvec, off), off);
        }
    }
    s.finish();
}

} // namespace

// Entry point for searches: tests one index entry against the query, with the exact operators on a
// leaf page and the may-match tests on an inner page. No recheck is requested for either.
Datum range_gist_consistent(QX_FUNCTION_ARGS)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    Datum query = QX_GETARG_DATUM(1);
    uint16 strategy = uint16(QX_GETARG_INT32(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    RangeValue *key = DatumGetRangeValue(entry->key);

    *recheck = false;
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(key));
    if (GistPageIsLeaf(entry->page))
        QX_RETURN_BOOL(range_gist_consistent_leaf(typcache, strategy, key, query));
    QX_RETURN_BOOL(range_gist_consistent_int(typcache, strategy, key, query));
}

// Folds all keys into one covering range. Unlike a split's vector, this one is read from slot 0,
// and it must hold at least one entry. The result may be one of the input keys.
Datum range_gist_union(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    GistKeyEntry *ent = entryvec->vector;
    RangeValue *result_range = DatumGetRangeValue(ent[0].key);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(result_range));
    for (int i = 1; i < entryvec->n; i++)
        result_range = range_super_union(typcache, result_range, DatumGetRangeValue(ent[i].key));
    QX_RETURN_RANGE(result_range);
}

// Keys are stored as plain range values, so the entry is passed through unchanged here and in
// range_gist_decompress.
Datum range_gist_compress(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(QX_GETARG_POINTER(0));
}

Datum range_gist_decompress(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(QX_GETARG_POINTER(0));
}

namespace {

/* A key's range with a 4-byte header: every short-header value fits, so none needs an allocation. */
union RangeKeyBuf {
    char bytes[VARATT_SHORT_MAX - VARHDRSZ_SHORT + VARHDRSZ];
    // This member and the next are there for alignment, so that the bytes can be read as a
    // RangeValue.
    double align_d;
    int64 align_i;
};

/*
 * Keys are a dozen bytes or so: two overlapping word moves copy them, where
 * a copy of unknown length would become string instructions or a call.
 * Nothing outside [src, src + n) is read.
 */
inline void copy_short(char *dst, const char *src, uint32 n)
{
    if (n >= 8) {
        // Leaves 9 to 16 bytes, which the two moves below cover with an overlap. For n = 20, one
        // round copies 8 and leaves 12; the head then takes bytes 0 to 7 of the rest and the tail
        // bytes 4 to 11.
        while (n > 16) {
            memcpy(dst, src, 8);
            dst += 8;
            src += 8;
            n -= 8;
        }
        uint64 head, tail;
        memcpy(&head, src, 8);
        memcpy(&tail, src + n - 8, 8);
        memcpy(dst, &head, 8);
        memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32 head, tail;
        memcpy(&head, src, 4);
        memcpy(&tail, src + n - 4, 4);
        memcpy(dst, &head, 4);
        memcpy(dst + n - 4, &tail, 4);
    } else {
        for (uint32 i = 0; i < n; i++)
            dst[i] = src[i];
    }
}

/* Whether n bytes at a and b are equal, by the same word moves. */
inline bool equal_short(const char *a, const char *b, uint32 n)
{
    if (n < 8) {
        for (uint32 i = 0; i < n; i++)
            if (a[i] != b[i])
                return false;
        return true;
    }
    uint64 x, y;
    while (n > 16) {
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        if (x != y)
            return false;
        a += 8;
        b += 8;
        n -= 8;
    }
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    if (x != y)
        return false;
    memcpy(&x, a + n - 8, 8);
    memcpy(&y, b + n - 8, 8);
    return x == y;
}

// Gives the key with a 4-byte header, rebuilding a short-header key in buf. The result may point
// into buf, so buf must live as long as the returned pointer is used.
const RangeValue *key_range(Datum key, RangeKeyBuf &buf)
{
    const void *v = DatumGetPointer(key);
    if (VARATT_IS_1B(v)) {
        uint32 n = VARSIZE_1B(v) - VARHDRSZ_SHORT;
        SET_VARSIZE(buf.bytes, n + VARHDRSZ);
        copy_short(buf.bytes + VARHDRSZ, VARDATA_SHORT(v), n);
        return reinterpret_cast<const RangeValue *>(buf.bytes);
    }
    return DatumGetRangeValue(key);
}

/*
 * The penalty's cache slot: the range type, and the key being inserted with
 * its bounds. A choice asks for the penalty of one new key against every
 * entry of a page, so the new key is expanded and split into its bounds
 * once; a key is recognised by its bytes.
 */
struct PenaltyCache {
    TypeCacheItem *typcache;
    bool has_new;
    RangeKeyBuf new_buf;
    RangeBoundDesc new_lower;
    RangeBoundDesc new_upper;
    bool new_empty;
};

/* The caller's slot, or local when the call has none (a direct call). */
PenaltyCache *penalty_cache(FunctionCallFrame *fcinfo, Oid rngtypid, PenaltyCache *local)
{
    ResolvedFunction *flinfo = fcinfo->function;
    PenaltyCache *cache = local;
    if (flinfo == nullptr) {
        // Clearing this one field is enough: the type test below then fails, loads the type and
        // marks the new key as absent, so the other fields are not read before they are set.
        local->typcache = nullptr;
    } else {
        cache = static_cast<PenaltyCache *>(flinfo->extra);
        if (cache == nullptr) {
            // Zeroed memory starts the slot with no type and no cached key. It is allocated in the
            // function's own context so that it survives from one call to the next.
            cache = static_cast<PenaltyCache *>(MemoryContextAllocZero(flinfo->context, sizeof(PenaltyCache)));
            flinfo->extra = cache;
        }
    }
    // A change of range type also drops the cached key, because its bounds were extracted under
    // the previous type.
    if (cache->typcache == nullptr || cache->typcache->type_id != rngtypid) {
        cache->typcache = range_get_typcache(nullptr, rngtypid);
        cache->has_new = false;
    }
    return cache;
}

} // namespace

// Computes the cost of adding the new key to the subtree under the original key. Within a class
// the cost is how far the bounds must stretch; across classes it is a fixed step or infinity,
// which steers unlike ranges to different subtrees.
Datum range_gist_penalty(QX_FUNCTION_ARGS)
{
    auto *origentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *newentry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *penalty = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    RangeKeyBuf orig_buf, new_buf;
    const RangeValue *orig = key_range(origentry->key, orig_buf);
    const RangeValue *new_range = key_range(newentry->key, new_buf);

    if (RangeTypeGetOid(orig) != RangeTypeGetOid(new_range))
        elog(ERROR, "range types do not match");
    PenaltyCache local_cache;
    PenaltyCache *cache = penalty_cache(fcinfo, RangeTypeGetOid(orig), &local_cache);
    TypeCacheItem *typcache = cache->typcache;
    bool has_diff = has_subdiff(typcache);

    RangeBoundDesc orig_lower, new_lower, orig_upper, new_upper;
    bool orig_empty, new_empty;
    range_deserialize(typcache, orig, &orig_lower, &orig_upper, &orig_empty);
    uint32 new_size = VARSIZE(new_range);
    // The compared bytes include the header, which key_range has already brought to the 4-byte
    // form for short keys.
    if (cache->has_new && VARSIZE(cache->new_buf.bytes) == new_size &&
        equal_short(cache->new_buf.bytes, reinterpret_cast<const char *>(new_range), new_size)) {
        new_lower = cache->new_lower;
        new_upper = cache->new_upper;
        new_empty = cache->new_empty;
    } else if (new_size <= sizeof(cache->new_buf.bytes)) {
        /* By-reference bounds then point into the cached copy. */
        copy_short(cache->new_buf.bytes, reinterpret_cast<const char *>(new_range), new_size);
        new_range = reinterpret_cast<const RangeValue *>(cache->new_buf.bytes);
        range_deserialize(typcache, new_range, &new_lower, &new_upper, &new_empty);
        cache->new_lower = new_lower;
        cache->new_upper = new_upper;
        cache->new_empty = new_empty;
        cache->has_new = true;
    } else {
        cache->has_new = false;
        range_deserialize(typcache, new_range, &new_lower, &new_upper, &new_empty);
    }
    // The arguments go larger first, since a negative difference would be clamped to 0. Without a
    // difference function every stretched bound costs the same.
    auto diff = [&](const RangeBoundDesc &a, const RangeBoundDesc &b) {
        return has_diff ? call_subtype_diff(typcache, a.value, b.value) : DEFAULT_SUBTYPE_DIFF_PENALTY;
    };

    // An empty range goes most cheaply where empties already are: 0 for an empty key, 1 for one
    // that contains empties, then 2, 3 and 4 for keys with two, one and no infinite bounds.
    if (new_empty) {
        if (orig_empty)
            *penalty = 0.0f;
        else if (RangeIsOrContainsEmpty(orig))
            *penalty = float(CONTAIN_EMPTY_PENALTY);
        else if (orig_lower.is_infinite && orig_upper.is_infinite)
            *penalty = float(2 * CONTAIN_EMPTY_PENALTY);
        else if (orig_lower.is_infinite || orig_upper.is_infinite)
            *penalty = float(3 * CONTAIN_EMPTY_PENALTY);
        else
            *penalty = float(4 * CONTAIN_EMPTY_PENALTY);
    } else if (new_lower.is_infinite && new_upper.is_infinite) {
        if (!orig_empty && orig_lower.is_infinite && orig_upper.is_infinite)
            *penalty = 0.0f;
        else if (!orig_empty && (orig_lower.is_infinite || orig_upper.is_infinite))
            *penalty = float(INFINITE_BOUND_PENALTY);
        else
            *penalty = float(2 * INFINITE_BOUND_PENALTY);
        // Added on top of the infinity cost, so of two keys that are equally infinite the one
        // without empties is preferred.
        if (RangeIsOrContainsEmpty(orig))
            *penalty += float(CONTAIN_EMPTY_PENALTY);
    } else if (new_lower.is_infinite) {
        // A range without a lower bound is accepted just by keys that also lack one; any other key
        // costs infinity, since taking it in would make a finite lower bound infinite. The next
        // branch does the same for upper bounds.
        if (!orig_empty && orig_lower.is_infinite) {
            if (orig_upper.is_infinite)
                *penalty = 0.0f;
            else if (range_cmp_bounds(typcache, &new_upper, &orig_upper) > 0)
                *penalty = float(diff(new_upper, orig_upper));
            else
                *penalty = 0.0f;
        } else {
            *penalty = HUGE_VALF;
        }
    } else if (new_upper.is_infinite) {
        if (!orig_empty && orig_upper.is_infinite) {
            if (orig_lower.is_infinite)
                *penalty = 0.0f;
            else if (range_cmp_bounds(typcache, &new_lower, &orig_lower) < 0)
                *penalty = float(diff(orig_lower, new_lower));
            else
                *penalty = 0.0f;
        } else {
            *penalty = HUGE_VALF;
        }
    } else {
        // With plain subtraction, adding [5,25] to [10,20] costs 5 + 5 = 10, and adding [12,18]
        // costs 0. Without a difference function the first case costs 2, one for each bound moved.
        if (!orig_empty && !orig_lower.is_infinite && !orig_upper.is_infinite) {
            double p = 0;
            if (range_cmp_bounds(typcache, &new_lower, &orig_lower) < 0)
                p += diff(orig_lower, new_lower);
            if (range_cmp_bounds(typcache, &new_upper, &orig_upper) > 0)
                p += diff(new_upper, orig_upper);
            *penalty = float(p);
        } else {
            *penalty = HUGE_VALF;
        }
    }
    QX_RETURN_POINTER(penalty);
}

// Splits an overfull page. The entries are first counted by class: if they share one class, the
// split suited to it runs; otherwise whole classes are divided between the sides, so that unlike
// ranges end up apart.
Datum range_gist_picksplit(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    RangeValue *pred_left = DatumGetRangeValue(entryvec->vector[FirstOffsetNumber].key);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(pred_left));

    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    // Each side gets room for all entries, since how they will divide is not yet known.
    int nbytes = (maxoff + 1) * int(sizeof(OffsetNumber));
    v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_nleft = v->spl_nright = 0;

    int count_in_classes[CLS_COUNT];
    memset(count_in_classes, 0, sizeof(count_in_classes));
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
        count_in_classes[get_gist_range_class(entryRange(entryvec, i))]++;

    int non_empty_classes_count = 0, biggest_class = -1, biggest_class_count = 0;
    for (int j = 0; j < CLS_COUNT; j++) {
        if (count_in_classes[j] > 0) {
            // The strict comparison keeps the lowest class number on a tie.
            if (count_in_classes[j] > biggest_class_count) {
                biggest_class_count = count_in_classes[j];
                biggest_class = j;
            }
            non_empty_classes_count++;
        }
    }

    SplitSides s{typcache, v};
    if (non_empty_classes_count == 1) {
        // Contains-empty ranges split like their plain counterparts, so class 5 is handled as
        // class 1. Ranges infinite on both sides and empty ranges have no bound to sort by and
        // fall to the default.
        switch (biggest_class & ~CLS_CONTAIN_EMPTY) {
        case CLS_NORMAL:
            range_gist_double_sorting_split(s, entryvec);
            break;
        case CLS_LOWER_INF:
            range_gist_single_sorting_split(s, entryvec, true);
            break;
        case CLS_UPPER_INF:
            range_gist_single_sorting_split(s, entryvec, false);
            break;
        default:
            range_gist_fallback_split(s, entryvec);
            break;
        }
    } else {
        bool classes_groups[CLS_COUNT];
        memset(classes_groups, 0, sizeof(classes_groups));
        // Normal ranges go right by themselves and everything else goes left. At least two classes
        // are present here, so neither side stays empty.
        if (count_in_classes[CLS_NORMAL] > 0) {
            classes_groups[CLS_NORMAL] = true;
        } else {
            int total_count = maxoff;
            int nonInfCount = count_in_classes[CLS_NORMAL] + count_in_classes[CLS_CONTAIN_EMPTY] +
                              count_in_classes[CLS_EMPTY];
            int infCount = total_count - nonInfCount;
            int nonEmptyCount = count_in_classes[CLS_NORMAL] + count_in_classes[CLS_LOWER_INF] +
                                count_in_classes[CLS_UPPER_INF] + count_in_classes[CLS_LOWER_INF | CLS_UPPER_INF];
            int emptyCount = total_count - nonEmptyCount;
            // With no normal ranges, the split follows either infinity or emptiness, whichever
            // divides more evenly, infinity winning ties. Take 4 entries of class 1, 3 of class 4
            // and 3 of class 5: infinity gives 7 against 3, emptiness gives 6 against 4, so
            // emptiness is used.
            if (infCount > 0 && nonInfCount > 0 && std::abs(infCount - nonInfCount) <= std::abs(emptyCount - nonEmptyCount)) {
                classes_groups[CLS_NORMAL] = true;
                classes_groups[CLS_CONTAIN_EMPTY] = true;
                classes_groups[CLS_EMPTY] = true;
            } else if (emptyCount > 0 && nonEmptyCount > 0) {
                classes_groups[CLS_NORMAL] = true;
                classes_groups[CLS_LOWER_INF] = true;
                classes_groups[CLS_UPPER_INF] = true;
                classes_groups[CLS_LOWER_INF | CLS_UPPER_INF] = true;
            } else {
                // Reached when neither property separates the entries, as with just contains-empty
                // and empty ranges; the largest class is then set apart from the rest.
                classes_groups[biggest_class] = true;
            }
        }
        range_gist_class_split(s, entryvec, classes_groups);
    }
    QX_RETURN_POINTER(v);
}

// Tells whether two keys are interchangeable, writing the answer through the third argument.
// Comparing flags first settles many unequal pairs without a type lookup.
Datum range_gist_same(QX_FUNCTION_ARGS)
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    /* The contains-empty flag counts: a union that lost or gained it is not the same key. */
    if (range_get_flags(r1) != range_get_flags(r2)) {
        *result = false;
    } else {
        TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
        *result = range_eq_internal(typcache, r1, r2);
    }
    QX_RETURN_POINTER(result);
}
