/*
 * GiST support procedures of the geometric types. Boxes, polygons, circles
 * and points all index a box per row (a point as a box of zero size), so the
 * four classes share the box union, penalty, picksplit, equal and
 * decompress procedures and differ in compress, consistent and distance.
 */
#include "corvex.h"

#include "access/gist.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

/* Area of a box; an inverted box has none. */
double size_box(const Box *box)
{
    // The explicit test matters when both sides are inverted: (-2) * (-3) would otherwise give a
    // positive area of 6. Boxes of zero width or height count as 0 too.
    if (box->high.x <= box->low.x || box->high.y <= box->low.y)
        return 0.0;
    return (box->high.x - box->low.x) * (box->high.y - box->low.y);
}

// Grows b in place until it also covers addon. It can only enlarge b, so b must already hold a
// real box; callers copy the first box and then adjust with the rest.
void adjustBox(Box *b, const Box *addon)
{
    if (b->high.x < addon->high.x)
        b->high.x = addon->high.x;
    if (b->low.x > addon->low.x)
        b->low.x = addon->low.x;
    if (b->high.y < addon->high.y)
        b->high.y = addon->high.y;
    if (b->low.y > addon->low.y)
        b->low.y = addon->low.y;
}

// Writes the union to a third box and leaves both inputs unchanged, which the penalty needs
// because it still compares with the original.
void rt_box_union(Box *n, const Box *a, const Box *b)
{
    n->high.x = std::max(a->high.x, b->high.x);
    n->high.y = std::max(a->high.y, b->high.y);
    n->low.x = std::min(a->low.x, b->low.x);
    n->low.y = std::min(a->low.y, b->low.y);
}

/* Penalty of the split search: inverted boxes keep their (negative) area here. */
double box_penalty(const Box *original, const Box *newbox)
{
    // The area the union adds to original. For (0,0)-(2,2) and (3,0)-(4,1) the union is 4 by 2, so
    // the result is 8 - 4 = 4.
    return (std::max(original->high.x, newbox->high.x) - std::min(original->low.x, newbox->low.x)) *
               (std::max(original->high.y, newbox->high.y) - std::min(original->low.y, newbox->low.y)) -
           (original->high.x - original->low.x) * (original->high.y - original->low.y);
}

bool boxTest(QxFunction fn, const Box *a, const Box *b)
{
    return DatumGetBool(DirectFunctionCall2(fn, PointerGetDatum(a), PointerGetDatum(b)));
}

// Exact test for a leaf key, which is the indexed box itself, so each strategy maps directly to
// its operator. An unknown strategy matches nothing and raises no error.
bool gist_box_leaf_consistent(const Box *key, const Box *query, uint16 strategy)
{
    switch (strategy) {
    case RTLeftStrategyNumber:
        return boxTest(box_left, key, query);
    case RTOverLeftStrategyNumber:
        return boxTest(box_overleft, key, query);
    case RTOverlapStrategyNumber:
        return boxTest(box_overlap, key, query);
    case RTOverRightStrategyNumber:
        return boxTest(box_overright, key, query);
    case RTRightStrategyNumber:
        return boxTest(box_right, key, query);
    case RTSameStrategyNumber:
        return boxTest(box_same, key, query);
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        return boxTest(box_contain, key, query);
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        return boxTest(box_contained, key, query);
    case RTOverBelowStrategyNumber:
        return boxTest(box_overbelow, key, query);
    case RTBelowStrategyNumber:
        return boxTest(box_below, key, query);
    case RTAboveStrategyNumber:
        return boxTest(box_above, key, query);
    case RTOverAboveStrategyNumber:
        return boxTest(box_overabove, key, query);
    default:
        return false;
    }
}

/* Whether some box beneath key may satisfy the strategy. */
bool rtree_internal_consistent(const Box *key, const Box *query, uint16 strategy)
{
    // The directional cases ask whether the opposite relation rules out every child. For "left of"
    // a query spanning x 4 to 6, a key spanning 0 to 10 may hold a box left of 4 and is visited; a
    // key starting at 5 does not extend left of the query, so nothing beneath it can qualify and
    // it is skipped.
    switch (strategy) {
    case RTLeftStrategyNumber:
        return !boxTest(box_overright, key, query);
    case RTOverLeftStrategyNumber:
        return !boxTest(box_right, key, query);
    case RTOverlapStrategyNumber:
        return boxTest(box_overlap, key, query);
    case RTOverRightStrategyNumber:
        return !boxTest(box_left, key, query);
    case RTRightStrategyNumber:
        return !boxTest(box_overleft, key, query);
    // A child that equals or contains the query forces its parent key to contain the query too, so
    // the parent can be tested with the stricter operator.
    case RTSameStrategyNumber:
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        return boxTest(box_contain, key, query);
    // A child inside the query may sit in a key that sticks out of it, so overlap is the most that
    // can be demanded of the key.
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        return boxTest(box_overlap, key, query);
    case RTOverBelowStrategyNumber:
        return !boxTest(box_above, key, query);
    case RTBelowStrategyNumber:
        return !boxTest(box_overabove, key, query);
    case RTAboveStrategyNumber:
        return !boxTest(box_overbelow, key, query);
    case RTOverAboveStrategyNumber:
        return !boxTest(box_below, key, query);
    default:
        return false;
    }
}

GistKeyEntry *entryArg(FunctionCallFrame *fcinfo, int n)
{
    return reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(n));
}

/* ---- the double-sorting split ---- */

struct BoxInterval {
    double lower, upper;
};

// Best split found so far over both dimensions, together with the fixed inputs entriesCount and
// boundingBox. While first is true no candidate has been accepted and the other result fields mean
// nothing. The left group ends at leftUpper and the right group begins at rightLower on axis dim;
// the two ranges may overlap.
struct BoxSplitChoice {
    int entriesCount;
    Box boundingBox;
    bool first;
    double leftUpper;
    double rightLower;
    float4 ratio;
    float4 overlap;
    int dim;
    double range;
};

// An entry that fits in either group. The delta says how much the choice matters: near 0 both
// groups would grow by about the same area.
struct BoxCommonEntry {
    int index;
    double delta;
};

// The sweeps need the same intervals in two orders, by lower and by upper bound; this one and
// interval_cmp_upper supply them. Comparing instead of subtracting avoids turning a small
// difference into 0 when converted to int.
int interval_cmp_lower(const void *i1, const void *i2)
{
    double a = static_cast<const BoxInterval *>(i1)->lower, b = static_cast<const BoxInterval *>(i2)->lower;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int interval_cmp_upper(const void *i1, const void *i2)
{
    double a = static_cast<const BoxInterval *>(i1)->upper, b = static_cast<const BoxInterval *>(i2)->upper;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int common_entry_cmp(const void *i1, const void *i2)
{
    double a = static_cast<const BoxCommonEntry *>(i1)->delta, b = static_cast<const BoxCommonEntry *>(i2)->delta;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Treats a gap between the groups, which is a negative overlap, as no overlap at all.
float non_negative(float val)
{
    return val >= 0.0f ? val : 0.0f;
}

// Judges one candidate split and stores it in context if it beats the best so far. minLeftCount
// entries start below rightLower and must go left; maxLeftCount entries end at or below leftUpper
// and may go left. Those in the difference can go to either side.
void g_box_consider_split(BoxSplitChoice *context, int dimNum, double rightLower, int minLeftCount,
                          double leftUpper, int maxLeftCount)
{
    int leftCount;
    // Assumes that the free entries are used to balance the groups as well as possible. With 10
    // entries, a minimum of 2 and a maximum of 7 give 5; a minimum of 6 gives 6; a maximum of 3
    // gives 3.
    if (minLeftCount >= (context->entriesCount + 1) / 2)
        leftCount = minLeftCount;
    else if (maxLeftCount <= context->entriesCount / 2)
        leftCount = maxLeftCount;
    else
        leftCount = context->entriesCount / 2;
    int rightCount = context->entriesCount - leftCount;

    /* Computed in single precision: 3/10 passes, 2/7 does not. */
    float4 ratio = float4(std::min(leftCount, rightCount)) / float4(context->entriesCount);
    // A split whose smaller group is too small is refused however little it overlaps. If every
    // candidate fails here, first stays true and gist_box_picksplit uses fallbackSplit.
    if (double(ratio) <= 0.3)
        return;

    bool selectthis = false;
    double range = dimNum == 0 ? context->boundingBox.high.x - context->boundingBox.low.x
                               : context->boundingBox.high.y - context->boundingBox.low.y;
    // Overlap as a share of the total extent, so both axes can be compared. The range is not zero
    // here: if all boxes share one coordinate on an axis, the sweeps end before they offer a
    // candidate.
    float4 overlap = float4((leftUpper - rightLower) / range);

    if (context->first) {
        selectthis = true;
    } else if (context->dim == dimNum) {
        // On the same axis the raw overlap counts, so a wider gap wins over a narrow one, and the
        // more even split wins a tie.
        if (overlap < context->overlap || (overlap == context->overlap && ratio > context->ratio))
            selectthis = true;
    } else {
        // Across axes all gaps count as 0, and the longer axis then wins. An overlap of -0.05 on a
        // range of 20 replaces -0.2 on a range of 9, which tends to keep the resulting boxes
        // closer to square.
        if (non_negative(overlap) < non_negative(context->overlap) ||
            (range > context->range && non_negative(overlap) <= non_negative(context->overlap)))
            selectthis = true;
    }

    if (selectthis) {
        context->first = false;
        context->ratio = ratio;
        context->range = range;
        context->overlap = overlap;
        context->rightLower = rightLower;
        context->leftUpper = leftUpper;
        context->dim = dimNum;
    }
}

// Splits by position alone when no candidate was accepted, for example when all boxes are equal.
// With 5 entries, 1 and 2 go left and 3 to 5 go right. At least two entries are required, or the
// left group and its union would be empty.
void fallbackSplit(GistKeyVector *entryvec, GistSplitVector *v)
{
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    int nbytes = (maxoff + 2) * int(sizeof(OffsetNumber));
    v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
    v->spl_nleft = v->spl_nright = 0;
    Box *unionL = nullptr, *unionR = nullptr;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        // Slot 0 of the vector is not used in a split; the entries are at 1 to n - 1.
        Box *cur = DatumGetBoxP(entryvec->vector[i].key);
        if (i <= (maxoff - FirstOffsetNumber + 1) / 2) {
            v->spl_left[v->spl_nleft++] = i;
            if (unionL == nullptr) {
                unionL = static_cast<Box *>(palloc(sizeof(Box)));
                *unionL = *cur;
            } else {
                adjustBox(unionL, cur);
            }
        } else {
            v->spl_right[v->spl_nright++] = i;
            if (unionR == nullptr) {
                unionR = static_cast<Box *>(palloc(sizeof(Box)));
                *unionR = *cur;
            } else {
                adjustBox(unionR, cur);
            }
        }
    }
    // A union handed in by the caller is merged into the new one, and clearing both flags below
    // reports that this has been done.
    if (v->spl_ldatum_exists)
        adjustBox(unionL, DatumGetBoxP(v->spl_ldatum));
    v->spl_ldatum = PointerGetDatum(unionL);
    if (v->spl_rdatum_exists)
        adjustBox(unionR, DatumGetBoxP(v->spl_rdatum));
    v->spl_rdatum = PointerGetDatum(unionR);
    v->spl_ldatum_exists = v->spl_rdatum_exists = false;
}

} // namespace

// Chooses the exact test on leaf pages and the "may contain a match" test on inner ones. The
// stored key is the row's own box, so no recheck is asked for.
Datum gist_box_consistent(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    Box *query = DatumGetBoxP(QX_GETARG_DATUM(1));
    uint16 strategy = uint16(QX_GETARG_INT32(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = false;
    if (DatumGetPointer(entry->key) == nullptr || query == nullptr)
        QX_RETURN_BOOL(false);
    Box *key = DatumGetBoxP(entry->key);
    if (GistPageIsLeaf(entry->page))
        QX_RETURN_BOOL(gist_box_leaf_consistent(key, query, strategy));
    QX_RETURN_BOOL(rtree_internal_consistent(key, query, strategy));
}

// Returns a newly allocated box covering all entries. Here the entries start at slot 0, unlike in
// the split, and there must be at least one.
Datum gist_box_union(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *sizep = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    Box *pageunion = static_cast<Box *>(palloc(sizeof(Box)));
    *pageunion = *DatumGetBoxP(entryvec->vector[0].key);
    for (int i = 1; i < entryvec->n; i++)
        adjustBox(pageunion, DatumGetBoxP(entryvec->vector[i].key));
    *sizep = sizeof(Box);
    QX_RETURN_POINTER(pageunion);
}

// The indexed value already is a box, so the entry passes through unchanged.
Datum gist_box_compress(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(QX_GETARG_POINTER(0));
}

// All four classes work directly on the stored box, so nothing needs to be unpacked.
Datum gist_box_decompress(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(QX_GETARG_POINTER(0));
}

// Cost of inserting into a subtree: the area its key would gain. For (0,0)-(2,2) and a new
// (1,1)-(3,3) the union has area 9, so the penalty is 9 - 4 = 5. A box already inside costs 0.
Datum gist_box_penalty(QX_FUNCTION_ARGS)
{
    GistKeyEntry *origentry = entryArg(fcinfo, 0);
    GistKeyEntry *newentry = entryArg(fcinfo, 1);
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    Box *origbox = DatumGetBoxP(origentry->key);
    Box *newbox = DatumGetBoxP(newentry->key);
    Box unionbox;
    rt_box_union(&unionbox, origbox, newbox);
    *result = float(size_box(&unionbox) - size_box(origbox));
    QX_RETURN_POINTER(result);
}

// Splits an overfull page in two phases. First it sweeps both axes for the pair of bounds with the
// best mix of low overlap and balance; then it assigns the entries, putting those that fit only
// one group first and handing out the ambiguous ones afterwards. The sweeps look at bounds only,
// and no entry is placed until the choice is final.
Datum gist_box_picksplit(QX_FUNCTION_ARGS)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    OffsetNumber maxoff = OffsetNumber(entryvec->n - 1);
    int nentries = maxoff;

    BoxSplitChoice context;
    memset(&context, 0, sizeof(context));
    context.entriesCount = nentries;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        Box *box = DatumGetBoxP(entryvec->vector[i].key);
        if (i == FirstOffsetNumber)
            context.boundingBox = *box;
        else
            adjustBox(&context.boundingBox, box);
    }
    context.first = true;

    auto *intervalsLower = static_cast<BoxInterval *>(palloc(nentries * sizeof(BoxInterval)));
    auto *intervalsUpper = static_cast<BoxInterval *>(palloc(nentries * sizeof(BoxInterval)));
    for (int dim = 0; dim < 2; dim++) {
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            Box *box = DatumGetBoxP(entryvec->vector[i].key);
            if (dim == 0) {
                intervalsLower[i - FirstOffsetNumber].lower = box->low.x;
                intervalsLower[i - FirstOffsetNumber].upper = box->high.x;
            } else {
                intervalsLower[i - FirstOffsetNumber].lower = box->low.y;
                intervalsLower[i - FirstOffsetNumber].upper = box->high.y;
            }
        }
        // Both arrays hold the same intervals and differ just in sort order. One pass over each
        // then gives the two counts for every candidate without recounting.
        memcpy(intervalsUpper, intervalsLower, sizeof(BoxInterval) * nentries);
        qsort(intervalsLower, nentries, sizeof(BoxInterval), interval_cmp_lower);
        qsort(intervalsUpper, nentries, sizeof(BoxInterval), interval_cmp_upper);

        /* Sweep up over candidate lower bounds of the right group. */
        int i1 = 0, i2 = 0;
        double rightLower = intervalsLower[i1].lower;
        double leftUpper = intervalsUpper[i2].lower;
        for (;;) {
            // Skips all intervals that start at the current bound, since equal lower bounds cannot
            // be separated, and widens leftUpper to cover them. It is thus the smallest upper
            // bound that still holds everything starting before the next rightLower.
            while (i1 < nentries && rightLower == intervalsLower[i1].lower) {
                leftUpper = std::max(leftUpper, intervalsLower[i1].upper);
                i1++;
            }
            if (i1 >= nentries)
                break;
            // With intervals 0-2, 1-3, 5-7 and 6-9, the second round has leftUpper 3 and
            // rightLower 5, and both counts are 2. The ratio is 0.5 and the overlap (3 - 5) / 9, a
            // gap. The rounds before and after it leave one entry on a side, 0.25, and are
            // refused.
            rightLower = intervalsLower[i1].lower;
            while (i2 < nentries && intervalsUpper[i2].upper <= leftUpper)
                i2++;
            g_box_consider_split(&context, dim, rightLower, i1, leftUpper, i2);
        }

        /* Sweep down over candidate upper bounds of the left group. */
        i1 = nentries - 1;
        i2 = nentries - 1;
        // This start value is only an upper limit; the first pass of the loop below lowers it to
        // the real lower bound of the intervals that end last.
        rightLower = intervalsLower[i1].upper;
        leftUpper = intervalsUpper[i2].upper;
        for (;;) {
            while (i2 >= 0 && leftUpper == intervalsUpper[i2].upper) {
                rightLower = std::min(rightLower, intervalsUpper[i2].lower);
                i2--;
            }
            if (i2 < 0)
                break;
            leftUpper = intervalsUpper[i2].upper;
            // Mirror of the first sweep: i1 + 1 entries start below rightLower and must go left,
            // and i2 + 1 end at or below leftUpper and may go left. Fixing the left bound first
            // finds pairs that the upward sweep can miss.
            while (i1 >= 0 && intervalsLower[i1].lower >= rightLower)
                i1--;
            g_box_consider_split(&context, dim, rightLower, i1 + 1, leftUpper, i2 + 1);
        }
    }

    if (context.first) {
        fallbackSplit(entryvec, v);
        QX_RETURN_POINTER(v);
    }

    v->spl_left = static_cast<OffsetNumber *>(palloc(nentries * sizeof(OffsetNumber)));
    v->spl_right = static_cast<OffsetNumber *>(palloc(nentries * sizeof(OffsetNumber)));
    v->spl_nleft = 0;
    v->spl_nright = 0;
    Box *leftBox = static_cast<Box *>(palloc0(sizeof(Box)));
    Box *rightBox = static_cast<Box *>(palloc0(sizeof(Box)));

    auto *commonEntries = static_cast<BoxCommonEntry *>(palloc(nentries * sizeof(BoxCommonEntry)));
    int commonEntriesCount = 0;

    // The first entry of a group replaces the zeroed box instead of being merged into it;
    // otherwise the group's union would always stretch to the origin.
    auto placeLeft = [&](const Box *box, OffsetNumber off) {
        if (v->spl_nleft > 0)
            adjustBox(leftBox, box);
        else
            *leftBox = *box;
        v->spl_left[v->spl_nleft++] = off;
    };
    auto placeRight = [&](const Box *box, OffsetNumber off) {
        if (v->spl_nright > 0)
            adjustBox(rightBox, box);
        else
            *rightBox = *box;
        v->spl_right[v->spl_nright++] = off;
    };

    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        Box *box = DatumGetBoxP(entryvec->vector[i].key);
        double lower = context.dim == 0 ? box->low.x : box->low.y;
        double upper = context.dim == 0 ? box->high.x : box->high.y;
        // An entry that ends by leftUpper can go left, and one that starts at or after rightLower
        // can go right. Those meeting both conditions wait in commonEntries. An entry ending
        // beyond leftUpper can only go right.
        if (upper <= context.leftUpper) {
            if (lower >= context.rightLower) {
                commonEntries[commonEntriesCount++].index = i;
            } else {
                placeLeft(box, i);
            }
        } else {
            placeRight(box, i);
        }
    }

    if (commonEntriesCount > 0) {
        // The smallest group size to aim for, rounded up: 10 entries give 3.
        int m = int(std::ceil(0.3 * nentries));
        for (int i = 0; i < commonEntriesCount; i++) {
            Box *box = DatumGetBoxP(entryvec->vector[commonEntries[i].index].key);
            commonEntries[i].delta = std::fabs(box_penalty(leftBox, box) - box_penalty(rightBox, box));
        }
        // The least decided entries come first, while both groups still have room; entries with a
        // strong preference follow, when the unions are better known. The deltas are not updated
        // as the groups grow, but the penalties in the loop below are computed afresh.
        qsort(commonEntries, commonEntriesCount, sizeof(BoxCommonEntry), common_entry_cmp);
        for (int i = 0; i < commonEntriesCount; i++) {
            OffsetNumber off = OffsetNumber(commonEntries[i].index);
            Box *box = DatumGetBoxP(entryvec->vector[off].key);
            // If a group needs all remaining entries to reach m, it gets them regardless of
            // penalty. With m = 3, one entry on the left and two remaining, 1 + 2 <= 3 sends both
            // left.
            if (v->spl_nleft + (commonEntriesCount - i) <= m)
                placeLeft(box, off);
            else if (v->spl_nright + (commonEntriesCount - i) <= m)
                placeRight(box, off);
            else if (box_penalty(leftBox, box) < box_penalty(rightBox, box))
                placeLeft(box, off);
            else
                placeRight(box, off);
        }
    }

    // Both boxes were grown along with each placement, so they are already the exact unions. This
    // path does not touch the spl_ldatum_exists and spl_rdatum_exists flags; only the fallback
    // does.
    v->spl_ldatum = PointerGetDatum(leftBox);
    v->spl_rdatum = PointerGetDatum(rightBox);
    QX_RETURN_POINTER(v);
}

// Two null keys are equal, and a null never equals a box. The answer is written through the third
// argument, and the returned value is just that pointer.
Datum gist_box_same(QX_FUNCTION_ARGS)
{
    Box *b1 = DatumGetBoxP(QX_GETARG_DATUM(0));
    Box *b2 = DatumGetBoxP(QX_GETARG_DATUM(1));
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    if (b1 != nullptr && b2 != nullptr)
        *result = DatumGetBool(DirectFunctionCall2(box_same, PointerGetDatum(b1), PointerGetDatum(b2)));
    else
        *result = (b1 == nullptr && b2 == nullptr);
    QX_RETURN_POINTER(result);
}

// Replaces a polygon by its stored bounding box. Only leaf keys are converted, because the keys of
// inner entries are boxes already; a null key stays null.
Datum gist_poly_compress(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    if (DatumGetPointer(entry->key) != nullptr) {
        Polygon *in = DatumGetPolygonP(entry->key);
        Box *r = static_cast<Box *>(palloc(sizeof(Box)));
        *r = in->boundbox;
        gistentryinit(*retval, PointerGetDatum(r), entry->rel, entry->page, entry->offset, false);
    } else {
        gistentryinit(*retval, Datum(0), entry->rel, entry->page, entry->offset, false);
    }
    QX_RETURN_POINTER(retval);
}

// Compares bounding boxes only, so a hit is just a possible match and recheck is always true. Two
// triangles can have overlapping boxes without touching each other.
Datum gist_poly_consistent(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    uint16 strategy = uint16(QX_GETARG_INT32(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    if (DatumGetPointer(entry->key) == nullptr || DatumGetPointer(QX_GETARG_DATUM(1)) == nullptr)
        QX_RETURN_BOOL(false);
    Polygon *query = DatumGetPolygonP(QX_GETARG_DATUM(1));
    /* Leaf keys are bounding boxes too: the inner test is the right one on both. */
    bool result = rtree_internal_consistent(DatumGetBoxP(entry->key), &query->boundbox, strategy);
    // Frees the polygon only if fetching the argument produced a copy; otherwise it is the
    // caller's own value and must be left alone.
    if (static_cast<void *>(query) != QX_GETARG_POINTER(1))
        pfree(query);
    QX_RETURN_BOOL(result);
}

// Stores the square around the circle: center (1, 2) with radius 3 becomes (-2, -1)-(4, 5). As
// with polygons, inner entries pass through as they are.
Datum gist_circle_compress(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    if (DatumGetPointer(entry->key) != nullptr) {
        Circle *in = DatumGetCircleP(entry->key);
        Box *r = static_cast<Box *>(palloc(sizeof(Box)));
        r->high.x = in->center.x + in->radius;
        r->low.x = in->center.x - in->radius;
        r->high.y = in->center.y + in->radius;
        r->low.y = in->center.y - in->radius;
        gistentryinit(*retval, PointerGetDatum(r), entry->rel, entry->page, entry->offset, false);
    } else {
        gistentryinit(*retval, Datum(0), entry->rel, entry->page, entry->offset, false);
    }
    QX_RETURN_POINTER(retval);
}

// Builds the query's square just as the compress procedure does and compares the two squares. The
// corners lie outside the circles, so each hit has to be rechecked against the real shapes.
Datum gist_circle_consistent(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    Circle *query = DatumGetCircleP(QX_GETARG_DATUM(1));
    uint16 strategy = uint16(QX_GETARG_INT32(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    if (DatumGetPointer(entry->key) == nullptr || query == nullptr)
        QX_RETURN_BOOL(false);
    Box bbox;
    bbox.high.x = query->center.x + query->radius;
    bbox.low.x = query->center.x - query->radius;
    bbox.high.y = query->center.y + query->radius;
    bbox.low.y = query->center.y - query->radius;
    QX_RETURN_BOOL(rtree_internal_consistent(DatumGetBoxP(entry->key), &bbox, strategy));
}

// Stores the point as a box whose two corners are equal, so on a leaf either corner gives back the
// exact point. The other procedures here rely on this when they read only low or high.
Datum gist_point_compress(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    Box *box = static_cast<Box *>(palloc(sizeof(Box)));
    Point *point = DatumGetPointP(entry->key);
    box->high = box->low = *point;
    auto *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
    gistentryinit(*retval, PointerGetDatum(box), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(retval);
}

namespace {

// A point strategy number carries two parts: the number divided by this offset gives the type of
// the query argument, and the remainder is the strategy within that group. So 45 would be group 2
// with remainder 5.
inline constexpr int GeoStrategyNumberOffset = 20;
inline constexpr int PointStrategyNumberGroup = 0;
inline constexpr int BoxStrategyNumberGroup = 1;
inline constexpr int PolygonStrategyNumberGroup = 2;
inline constexpr int CircleStrategyNumberGroup = 3;

// Tests a key against a query point. The directional cases serve both levels: on a leaf low and
// high coincide, and on an inner key the corner nearest to the wanted side decides whether
// anything beneath can match. The default for routine is evaluated at the call, so an error
// carries the name of the calling function.
bool gist_point_consistent_internal(int strategy, bool isLeaf, const Box *key, const Point *query,
                                    const char *routine = __builtin_FUNCTION())
{
    switch (strategy) {
    case RTLeftStrategyNumber:
        return fuzzy_lt(key->low.x, query->x);
    case RTRightStrategyNumber:
        return fuzzy_gt(key->high.x, query->x);
    case RTAboveStrategyNumber:
        return fuzzy_gt(key->high.y, query->y);
    case RTBelowStrategyNumber:
        return fuzzy_lt(key->low.y, query->y);
    case RTSameStrategyNumber:
        if (isLeaf)
            return fuzzy_eq(key->low.x, query->x) && fuzzy_eq(key->low.y, query->y);
        return query->x <= key->high.x && query->x >= key->low.x && query->y <= key->high.y &&
               query->y >= key->low.y;
    default:
        elog_as(routine, ERROR, "unknown strategy number: %d", strategy);
    }
    return false;
}

// Distance from the point to the nearest spot of the box, which makes it a lower bound for every
// row beneath an inner key, as the ordered scan requires. On a leaf it is the exact distance
// between two points.
double computeDistance(bool isLeaf, const Box *box, const Point *point, const char *routine = __builtin_FUNCTION())
{
    if (isLeaf)
        return point_dt(point, &box->low);
    if (point->x <= box->high.x && point->x >= box->low.x && point->y <= box->high.y && point->y >= box->low.y)
        return 0.0;
    // The point is level with the box in x, so the shortest way is vertical. For the box
    // (0,0)-(4,2) and the point (2,5) the result is 5 - 2 = 3. Ordinary numbers satisfy one of the
    // two tests; the error is reached with values such as NaN, for which every comparison is
    // false.
    if (point->x <= box->high.x && point->x >= box->low.x) {
        if (box->high.y < point->y)
            return point->y - box->high.y;
        if (box->low.y > point->y)
            return box->low.y - point->y;
        elog_as(routine, ERROR, "inconsistent point values");
    }
    if (point->y <= box->high.y && point->y >= box->low.y) {
        if (box->high.x < point->x)
            return point->x - box->high.x;
        if (box->low.x > point->x)
            return box->low.x - point->x;
        elog_as(routine, ERROR, "inconsistent point values");
    }
    /* The nearest corner. */
    double result = point_dt(point, &box->low);
    // Outside the box on both axes, the smallest of the four corner distances is taken. For the
    // box (0,0)-(4,2) and the point (7,6) it is the corner (4,2), at distance 5.
    double subresult = point_dt(point, &box->high);
    if (result > subresult)
        result = subresult;
    Point p;
    p.x = box->low.x;
    p.y = box->high.y;
    subresult = point_dt(point, &p);
    if (result > subresult)
        result = subresult;
    p.x = box->high.x;
    p.y = box->low.y;
    subresult = point_dt(point, &p);
    if (result > subresult)
        result = subresult;
    return result;
}

} // namespace

// Dispatches on the type of the query argument. Box, polygon and circle queries are turned into an
// overlap test by the procedures of those classes, which works because a point key is a valid box
// key.
Datum gist_point_consistent(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    int strategy = int(QX_GETARG_INT32(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    bool result;
    int strategyGroup = strategy / GeoStrategyNumberOffset;

    switch (strategyGroup) {
    case PointStrategyNumberGroup:
        result = gist_point_consistent_internal(strategy % GeoStrategyNumberOffset, GistPageIsLeaf(entry->page),
                                                DatumGetBoxP(entry->key), DatumGetPointP(QX_GETARG_DATUM(1)));
        *recheck = false;
        break;
    case BoxStrategyNumberGroup:
        // The callee sets the recheck flag itself, through the pointer passed on.
        result = DatumGetBool(DirectFunctionCall5Coll(gist_box_consistent, InvalidOid, PointerGetDatum(entry), QX_GETARG_DATUM(1),
                                                  Int16GetDatum(RTOverlapStrategyNumber), Datum(0),
                                                  PointerGetDatum(recheck)));
        break;
    case PolygonStrategyNumberGroup: {
        Polygon *query = DatumGetPolygonP(QX_GETARG_DATUM(1));
        // The bounding-box test filters first, and the exact test below runs only for leaf hits.
        // On inner pages recheck stays true, which has no effect because gistScanPage uses the
        // flag for leaf rows only.
        result = DatumGetBool(DirectFunctionCall5Coll(gist_poly_consistent, InvalidOid, PointerGetDatum(entry),
                                                  PointerGetDatum(query), Int16GetDatum(RTOverlapStrategyNumber),
                                                  Datum(0), PointerGetDatum(recheck)));
        if (GistPageIsLeaf(entry->page) && result) {
            /* The leaf key is the point itself: test it exactly. */
            Box *box = DatumGetBoxP(entry->key);
            result = DatumGetBool(DirectFunctionCall2(poly_contain_pt, PointerGetDatum(query),
                                                      PointerGetDatum(&box->high)));
            *recheck = false;
        }
        break;
    }
    case CircleStrategyNumberGroup: {
        Circle *query = DatumGetCircleP(QX_GETARG_DATUM(1));
        result = DatumGetBool(DirectFunctionCall5Coll(gist_circle_consistent, InvalidOid, PointerGetDatum(entry),
                                                  PointerGetDatum(query), Int16GetDatum(RTOverlapStrategyNumber),
                                                  Datum(0), PointerGetDatum(recheck)));
        // As for polygons: the square lets points near its corners through, and the containment
        // test removes them, after which the row needs no recheck.
        if (GistPageIsLeaf(entry->page) && result) {
            Box *box = DatumGetBoxP(entry->key);
            result = DatumGetBool(DirectFunctionCall2(circle_contain_pt, PointerGetDatum(query),
                                                      PointerGetDatum(&box->high)));
            *recheck = false;
        }
        break;
    }
    default:
        elog(ERROR, "unknown strategy number: %d", strategy);
        result = false;
    }
    QX_RETURN_BOOL(result);
}

// Supports distances to a point only; a strategy from another group raises an error before the
// argument is read as a point.
Datum gist_point_distance(QX_FUNCTION_ARGS)
{
    GistKeyEntry *entry = entryArg(fcinfo, 0);
    int strategy = int(QX_GETARG_INT32(2));
    int strategyGroup = strategy / GeoStrategyNumberOffset;
    if (strategyGroup != PointStrategyNumberGroup)
        elog(ERROR, "unknown strategy number: %d", strategy);
    QX_RETURN_FLOAT8(computeDistance(GistPageIsLeaf(entry->page), DatumGetBoxP(entry->key),
                                     DatumGetPointP(QX_GETARG_DATUM(1))));
}
