/*
 * The SP-GiST operator classes for points: a quad tree split at the
 * centroid into four quadrants, and a k-d tree split at one coordinate,
 * alternating between y (even levels) and x (odd levels). Both store the
 * points themselves as leaf values and share the leaf test.
 */
#include "corvex.h"

#include "access/spgist.h"
#include "catalog/qx_oids.h"
#include "port/qsort.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

namespace {

/* Quadrants 1-4 counter-clockwise from the upper right; points on an axis go to the lower-numbered side. */
int getQuadrant(const Point *centroid, const Point *tst)
{
    // Each axis falls into one of three cases, and the four ifs share out the pairs: 1 is upper
    // right, 2 lower right, 3 lower left, 4 upper left. With the centroid at (5,5), the point
    // (5,2) is below and vert and gives 2, while (2,5) is horiz and left and gives 3.
    bool above = fuzzy_gt(tst->y, centroid->y), below = fuzzy_lt(tst->y, centroid->y);
    bool right = fuzzy_gt(tst->x, centroid->x), left = fuzzy_lt(tst->x, centroid->x);
    bool horiz = fuzzy_eq(tst->y, centroid->y), vert = fuzzy_eq(tst->x, centroid->x);
    if ((above || horiz) && (right || vert))
        return 1;
    if (below && (right || vert))
        return 2;
    if ((below || horiz) && left)
        return 3;
    if (above && left)
        return 4;
    // Reached only when an axis passes none of its three tests. elog(ERROR) does not return, so
    // the 0 below cannot reach callers that subtract 1 to get a node index.
    elog(ERROR, "getQuadrant: impossible case");
    return 0;
}

Point *datumPoint(Datum d)
{
    return DatumGetPointP(d);
}

// Selects all nodes of an all-the-same tuple. spgWalk raises an error if such a tuple gets back a
// part of its nodes, so the answer there has to be all or none.
void fillAllNodes(SpGistInnerConsistentOutput *out, int nNodes)
{
    out->nodeIndexes = static_cast<int *>(palloc(sizeof(int) * nNodes));
    for (int i = 0; i < nNodes; i++)
        out->nodeIndexes[i] = i;
    out->nodeCount = nNodes;
}

// Orders spg_kd_picksplit's records by x, for odd levels. The result comes from comparisons
// because a difference such as 0.25 cut to int would make unequal points look equal.
int x_cmp(const void *a, const void *b)
{
    double x = (*static_cast<Point *const *>(a))->x, y = (*static_cast<Point *const *>(b))->x;
    return x == y ? 0 : (x > y ? 1 : -1);
}

int y_cmp(const void *a, const void *b)
{
    double x = (*static_cast<Point *const *>(a))->y, y = (*static_cast<Point *const *>(b))->y;
    return x == y ? 0 : (x > y ? 1 : -1);
}

} // namespace

// The prefix is the centroid and nodes carry no label, because a node's position 0-3 already names
// its quadrant. Values can be returned because leaves hold the whole point.
Datum spg_quad_config(QX_FUNCTION_ARGS)
{
    auto *cfg = reinterpret_cast<SpGistConfigOutput *>(QX_GETARG_POINTER(1));
    cfg->prefixTypeOid = POINTOID;
    cfg->labelTypeOid = VOIDOID;
    cfg->canReturnValues = true;
    cfg->longValuesAllowed = false;
    QX_RETURN_VOID();
}

Datum spg_quad_choose(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistChooseInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistChooseOutput *>(QX_GETARG_POINTER(1));
    out->result = SPG_CHOOSE_MATCH_NODE;
    // Nothing in the quad tree depends on the level, so it stays put, and the leaf gets the whole
    // point however deep it lands.
    out->match.levelAdd = 0;
    out->match.restValue = in->value;
    /* An all-the-same tuple has no centroid worth testing: the core picks a node at random. */
    out->match.matchNodeIndex = in->allTheSame ? 0 : getQuadrant(datumPoint(in->prefix), datumPoint(in->value)) - 1;
    QX_RETURN_VOID();
}

// Splits a set of leaves around their mean. The points (0,0), (4,0) and (2,6) give the centroid
// (2,2) and fall into quadrants 3, 2 and 1, so tupleNodes becomes 2, 1, 0.
Datum spg_quad_picksplit(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistPickSplitInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistPickSplitOutput *>(QX_GETARG_POINTER(1));
    // Zeroed because the loop adds straight into it. It must outlive this function, since the
    // prefix handed back points at it.
    auto *centroid = static_cast<Point *>(palloc0(sizeof(Point)));
    for (int i = 0; i < in->tupleCount; i++) {
        centroid->x += datumPoint(in->values[i])->x;
        centroid->y += datumPoint(in->values[i])->y;
    }
    centroid->x /= in->tupleCount;
    centroid->y /= in->tupleCount;
    out->hasPrefix = true;
    out->prefix = PointerGetDatum(centroid);
    out->nodeCount = 4;
    out->nodeLabels = nullptr;
    out->tupleNodes = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
    out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++) {
        // The same getQuadrant call places later insertions in spg_quad_choose and steers
        // searches, so all three must keep the same numbering and the same minus 1.
        out->tupleNodes[i] = getQuadrant(centroid, datumPoint(in->values[i])) - 1;
        out->leafValues[i] = in->values[i];
    }
    QX_RETURN_VOID();
}

// Starts from all four quadrants and lets each key strike out those that cannot hold a match.
// Leaves are tested again by spg_quad_leaf_consistent, so a quadrant too many costs time, but one
// too few loses rows.
Datum spg_quad_inner_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistInnerConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistInnerConsistentOutput *>(QX_GETARG_POINTER(1));
    if (in->allTheSame) {
        fillAllNodes(out, in->nodeCount);
        QX_RETURN_VOID();
    }
    Point *centroid = datumPoint(in->prefix);
    /* Bit q set: quadrant q may hold matches. */
    int which = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);
    for (int i = 0; i < in->keyCount && which != 0; i++) {
        Datum arg = in->keys[i].sk_argument;
        switch (in->keys[i].sk_strategy) {
        case 1:
            // Strategy 1 wants points left of the argument. If the argument is itself left of the
            // centroid, the right-hand quadrants 1 and 2 cannot match; otherwise nothing can be
            // ruled out.
            if (fuzzy_gt(centroid->x, datumPoint(arg)->x))
                which &= (1 << 3) | (1 << 4);
            break;
        case 5:
            if (fuzzy_lt(centroid->x, datumPoint(arg)->x))
                which &= (1 << 1) | (1 << 2);
            break;
        case 6:
            which &= 1 << getQuadrant(centroid, datumPoint(arg));
            break;
        case 10:
            if (fuzzy_gt(centroid->y, datumPoint(arg)->y))
                which &= (1 << 2) | (1 << 3);
            break;
        case 11:
            if (fuzzy_lt(centroid->y, datumPoint(arg)->y))
                which &= (1 << 1) | (1 << 4);
            break;
        case 8: {
            Box *box = DatumGetBoxP(arg);
            // A box holding the centroid reaches into all four quadrants, so it strikes out none.
            bool contains = box->low.x <= centroid->x && centroid->x <= box->high.x && box->low.y <= centroid->y &&
                            centroid->y <= box->high.y;
            if (!contains) {
                // A box without the centroid touches just the quadrants its corners lie in. With
                // the centroid (5,5) and a box from (6,1) to (9,8), the corners give quadrants 1,
                // 2, 2 and 1, so r has bits 1 and 2 set and the left side is skipped.
                Point corners[4] = {box->high, box->low, {box->high.x, box->low.y}, {box->low.x, box->high.y}};
                int r = 0;
                for (const Point &p : corners)
                    r |= 1 << getQuadrant(centroid, &p);
                which &= r;
            }
            break;
        }
        default:
            elog(ERROR, "unrecognized strategy number: %d", int(in->keys[i].sk_strategy));
        }
    }
    // Quadrants count from 1 and nodes from 0, hence q - 1. levelAdds and childValues stay unset,
    // which spgWalk reads as no level change and no rebuilt value.
    out->nodeIndexes = static_cast<int *>(palloc(sizeof(int) * 4));
    out->nodeCount = 0;
    for (int q = 1; q <= 4; q++) {
        if (which & (1 << q))
            out->nodeIndexes[out->nodeCount++] = q - 1;
    }
    QX_RETURN_VOID();
}

Datum spg_quad_leaf_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistLeafConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistLeafConsistentOutput *>(QX_GETARG_POINTER(1));
    Point *p = datumPoint(in->leafValue);
    // The leaf holds the exact point and the tests below decide each key fully, so the heap row
    // need not be checked again.
    out->recheck = false;
    out->fullValue = in->leafValue;
    bool res = true;
    for (int i = 0; i < in->keyCount && res; i++) {
        Datum arg = in->keys[i].sk_argument;
        switch (in->keys[i].sk_strategy) {
        case 1: res = fuzzy_lt(p->x, datumPoint(arg)->x); break;
        case 5: res = fuzzy_gt(p->x, datumPoint(arg)->x); break;
        case 6: res = fuzzy_eq(p->x, datumPoint(arg)->x) && fuzzy_eq(p->y, datumPoint(arg)->y); break;
        case 8: {
            Box *box = DatumGetBoxP(arg);
            // Box edges count as inside and are compared exactly, unlike the fuzzy tests of the
            // other strategies.
            res = box->low.x <= p->x && p->x <= box->high.x && box->low.y <= p->y && p->y <= box->high.y;
            break;
        }
        case 10: res = fuzzy_lt(p->y, datumPoint(arg)->y); break;
        case 11: res = fuzzy_gt(p->y, datumPoint(arg)->y); break;
        default: elog(ERROR, "unrecognized strategy number: %d", int(in->keys[i].sk_strategy));
        }
    }
    QX_RETURN_BOOL(res);
}

// The prefix is a single coordinate instead of a point. Which axis it belongs to is not stored; it
// follows from the level's parity.
Datum spg_kd_config(QX_FUNCTION_ARGS)
{
    auto *cfg = reinterpret_cast<SpGistConfigOutput *>(QX_GETARG_POINTER(1));
    cfg->prefixTypeOid = FLOAT8OID;
    cfg->labelTypeOid = VOIDOID;
    cfg->canReturnValues = true;
    cfg->longValuesAllowed = false;
    QX_RETURN_VOID();
}

Datum spg_kd_choose(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistChooseInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistChooseOutput *>(QX_GETARG_POINTER(1));
    if (in->allTheSame)
        elog(ERROR, "allTheSame should not occur for k-d trees");
    Point *p = datumPoint(in->value);
    double coord = DatumGetFloat8(in->prefix);
    // Odd levels split on x, even ones on y. Choose, picksplit and inner_consistent must agree on
    // this, or a coordinate would be compared with the wrong axis.
    double v = (in->level % 2) ? p->x : p->y;
    out->result = SPG_CHOOSE_MATCH_NODE;
    // A value equal to the split goes to node 1. levelAdd of 1 below makes the next level use the
    // other axis.
    out->match.matchNodeIndex = coord > v ? 0 : 1;
    out->match.levelAdd = 1;
    out->match.restValue = in->value;
    QX_RETURN_VOID();
}

Datum spg_kd_picksplit(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistPickSplitInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistPickSplitOutput *>(QX_GETARG_POINTER(1));
    struct Sorted {
        Point *p;
        int i;
    };
    auto *sorted = static_cast<Sorted *>(palloc(sizeof(Sorted) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++)
        sorted[i] = Sorted{datumPoint(in->values[i]), i};
    /* Point * first in each record: the comparators read it. */
    qx_qsort(sorted, size_t(in->tupleCount), sizeof(Sorted), (in->level % 2) ? x_cmp : y_cmp);
    // The median is the split value, and the halves are cut by position, not by value. The y
    // values 1, 2, 2, 2, 9 give middle 2 and coord 2: node 0 gets 1 and 2, node 1 gets 2, 2 and 9.
    // Values equal to coord can thus sit on both sides, and searches must allow for it.
    int middle = in->tupleCount / 2;
    double coord = (in->level % 2) ? sorted[middle].p->x : sorted[middle].p->y;
    out->hasPrefix = true;
    out->prefix = Float8GetDatum(coord);
    out->nodeCount = 2;
    out->nodeLabels = nullptr;
    out->tupleNodes = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
    out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
    for (int i = 0; i < in->tupleCount; i++) {
        // The sort moved the records, so results go back under the tuple's index in in->values.
        int n = sorted[i].i;
        out->tupleNodes[n] = i < middle ? 0 : 1;
        out->leafValues[n] = in->values[n];
    }
    QX_RETURN_VOID();
}

// Node 0 holds values up to coord and node 1 values from coord on. A side is dropped only when the
// argument lies strictly beyond the split; on equality both are entered, because picksplit can
// leave equal values on either side.
Datum spg_kd_inner_consistent(QX_FUNCTION_ARGS)
{
    auto *in = reinterpret_cast<SpGistInnerConsistentInput *>(QX_GETARG_POINTER(0));
    auto *out = reinterpret_cast<SpGistInnerConsistentOutput *>(QX_GETARG_POINTER(1));
    if (in->allTheSame)
        elog(ERROR, "allTheSame should not occur for k-d trees");
    double coord = DatumGetFloat8(in->prefix);
    bool onX = (in->level % 2) != 0;
    /* Bit 0: node 0 (below the split), bit 1: node 1. */
    int which = 3;
    for (int i = 0; i < in->keyCount && which != 0; i++) {
        Datum arg = in->keys[i].sk_argument;
        switch (in->keys[i].sk_strategy) {
        case 1:
            // A key on x says nothing at a level split on y, so both nodes stay. Strategies 10 and
            // 11 do the reverse.
            if (onX && fuzzy_lt(datumPoint(arg)->x, coord))
                which &= 1;
            break;
        case 5:
            if (onX && fuzzy_gt(datumPoint(arg)->x, coord))
                which &= 2;
            break;
        case 6: {
            double v = onX ? datumPoint(arg)->x : datumPoint(arg)->y;
            if (fuzzy_lt(v, coord))
                which &= 1;
            else if (fuzzy_gt(v, coord))
                which &= 2;
            break;
        }
        case 8: {
            Box *box = DatumGetBoxP(arg);
            double high = onX ? box->high.x : box->high.y, low = onX ? box->low.x : box->low.y;
            // Only the box's extent on the split axis counts. With coord 5, an extent 1-4 leaves
            // node 0, 6-9 leaves node 1, and 3-7 keeps both.
            if (fuzzy_lt(high, coord))
                which &= 1;
            else if (fuzzy_gt(low, coord))
                which &= 2;
            break;
        }
        case 10:
            if (!onX && fuzzy_lt(datumPoint(arg)->y, coord))
                which &= 1;
            break;
        case 11:
            if (!onX && fuzzy_gt(datumPoint(arg)->y, coord))
                which &= 2;
            break;
        default:
            elog(ERROR, "unrecognized strategy number: %d", int(in->keys[i].sk_strategy));
        }
    }
    out->nodeIndexes = static_cast<int *>(palloc(sizeof(int) * 2));
    out->levelAdds = static_cast<int *>(palloc(sizeof(int) * 2));
    out->nodeCount = 0;
    for (int n = 0; n < 2; n++) {
        if (which & (1 << n)) {
            out->nodeIndexes[out->nodeCount] = n;
            // Must match the levelAdd of spg_kd_choose, or the search would read the next split on
            // the wrong axis.
            out->levelAdds[out->nodeCount] = 1;
            out->nodeCount++;
        }
    }
    QX_RETURN_VOID();
}
