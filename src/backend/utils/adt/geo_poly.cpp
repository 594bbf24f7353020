/*
 * Paths and polygons: the point-in-polygon test by signed crossing counts,
 * the segment-inside-polygon test, vertex lists compared up to rotation and
 * direction, and the operators and functions of both types.
 */
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <climits>

namespace {

/* Frees a detoasted argument when detoasting made a copy of it. */
void free_if_copy(void *value, Datum arg)
{
    // An argument that needed no detoasting is the caller's own memory and must not be freed. Call
    // this after the last use of the value, since the pointer may be dead afterwards.
    if (value != DatumGetPointer(arg))
        pfree(value);
}

bool points_same(const Point *a, const Point *b) { return fuzzy_eq(a->x, b->x) && fuzzy_eq(a->y, b->y); }

/*
 * Segment i of a point list joins point i - 1 to point i; segment 0, the
 * closing one from the last point to the first, exists only when closed.
 * Every routine takes segments in this order.
 */
int first_segment(bool closed) { return closed ? 0 : 1; }

void segment_of(LSeg *seg, const Point *pts, int npts, int i)
{
    // For three points, segment 0 joins point 2 to point 0 and segment 1 joins point 0 to point 1.
    statlseg_construct(seg, &pts[i == 0 ? npts - 1 : i - 1], &pts[i]);
}

bool touched_lseg_inside_poly(const Point *a, const Point *b, const LSeg *s, Polygon *poly, int start);

} // namespace

/* ---- polygon algorithms ---- */

int lseg_crossing(float8 x, float8 y, float8 prev_x, float8 prev_y)
{
    // Takes one edge, from the previous vertex to the current one, with the tested point at the
    // origin, and scores how it meets the positive x axis: 2 for an upward crossing, -2 for a
    // downward one, 1 or -1 when one end lies on the axis, 0 for none. Two edges sharing a vertex
    // on the axis thus add up to one crossing, or cancel if they turn back.
    if (fuzzy_zero(y)) {
        /* the current vertex lies on the x axis */
        if (fuzzy_zero(x))
            return LSEG_CROSSING_ON_BOUNDARY;
        if (fuzzy_gt(x, 0)) {
            if (fuzzy_zero(prev_y))
                return fuzzy_gt(prev_x, 0) ? 0 : LSEG_CROSSING_ON_BOUNDARY;
            return fuzzy_lt(prev_y, 0) ? 1 : -1;
        }
        if (fuzzy_zero(prev_y))
            return fuzzy_lt(prev_x, 0) ? 0 : LSEG_CROSSING_ON_BOUNDARY;
        return 0;
    }

    int y_sign = fuzzy_gt(y, 0) ? 1 : -1;
    // The edge leaves the axis, giving the second half of a crossing begun by the edge before it.
    // A previous vertex at the origin needs no test here, because it is reported as boundary in
    // the call where it is the current vertex.
    if (fuzzy_zero(prev_y))
        return fuzzy_lt(prev_x, 0) ? 0 : y_sign;
    if (fuzzy_gt(y_sign * prev_y, 0))
        return 0; /* both ends on the same side of the axis */
    if (fuzzy_ge(x, 0) && fuzzy_gt(prev_x, 0))
        return 2 * y_sign;
    if (fuzzy_lt(x, 0) && fuzzy_le(prev_x, 0))
        return 0;
    /* the edge straddles the y axis: which side of the origin does it pass? */
    float8 z = (x - prev_x) * y - (y - prev_y) * x;
    if (fuzzy_zero(z))
        return LSEG_CROSSING_ON_BOUNDARY;
    // The sign of z tells the side. From (3,-1) to (-1,1), z is -4 + 2 = -2, the edge passes right
    // of the origin and scores 2. From (1,-1) to (-3,1), z is -4 + 6 = 2, it passes left and
    // scores 0.
    if (fuzzy_gt(y_sign * z, 0))
        return 0;
    return 2 * y_sign;
}

// Returns 0 for outside, 1 for inside and 2 for on the boundary, so callers testing for non-zero
// count the boundary as inside. For (1,1) in the square (0,0), (2,0), (2,2), (0,2), only the
// right-hand edge scores, giving a total of 2. The closing edge is handled after the loop.
int point_inside(const Point *p, int npts, const Point *plist)
{
    if (npts <= 0)
        return 0;
    float8 x0 = plist[0].x - p->x;
    float8 y0 = plist[0].y - p->y;
    float8 prev_x = x0, prev_y = y0;
    int total = 0;
    for (int i = 1; i < npts; i++) {
        float8 x = plist[i].x - p->x;
        float8 y = plist[i].y - p->y;
        int cross = lseg_crossing(x, y, prev_x, prev_y);
        if (cross == LSEG_CROSSING_ON_BOUNDARY)
            return 2;
        total += cross;
        prev_x = x;
        prev_y = y;
    }
    int cross = lseg_crossing(x0, y0, prev_x, prev_y);
    if (cross == LSEG_CROSSING_ON_BOUNDARY)
        return 2;
    return total + cross != 0 ? 1 : 0;
}

bool plist_same(int npts, const Point *p1, const Point *p2)
{
    // Both lists must hold npts points. p1 is walked from its start while i tries each matching
    // start in p2: for A,B,C against C,A,B the match begins at i = 1 and wraps round to C. A
    // repeated vertex may fail at one start and succeed at a later one. An empty list returns
    // false.
    for (int i = 0; i < npts; i++) {
        /* each start may walk the whole list: pairs of points in all */
        CHECK_FOR_INTERRUPTS();
        if (!points_same(&p2[i], &p1[0]))
            continue;
        /* the same direction */
        int ii = 1, j = i + 1;
        for (; ii < npts; ii++, j++) {
            if (j >= npts)
                j = 0;
            if (!points_same(&p2[j], &p1[ii]))
                break;
        }
        if (ii == npts)
            return true;
        /* the reverse direction */
        ii = 1;
        j = i - 1;
        for (; ii < npts; ii++, j--) {
            if (j < 0)
                j = npts - 1;
            if (!points_same(&p2[j], &p1[ii]))
                break;
        }
        if (ii == npts)
            return true;
    }
    return false;
}

// Tests segment a-b against the edges that end at vertex start and later; earlier edges were dealt
// with before a recursive call. With start equal to npts no edge is left and the midpoint alone
// decides. Recursion passes i + 1, so it advances through the vertex list and ends.
bool lseg_inside_poly(const Point *a, const Point *b, Polygon *poly, int start)
{
    const Point *v = poly_points(poly);
    int npts = poly->npts;
    LSeg t, s;
    statlseg_construct(&t, a, b);
    s.p[0] = v[start == 0 ? npts - 1 : start - 1];
    bool res = true, crossed = false;
    /* called per edge of the contained polygon, and again for each touched edge */
    CHECK_FOR_INTERRUPTS();
    for (int i = start; i < npts && res; i++) {
        s.p[1] = v[i];
        if (on_ps_internal(a, &s)) {
            if (on_ps_internal(b, &s))
                return true; /* t lies along an edge */
            res = touched_lseg_inside_poly(a, b, &s, poly, i + 1);
        } else if (on_ps_internal(b, &s)) {
            res = touched_lseg_inside_poly(b, a, &s, poly, i + 1);
        } else {
            Point *q = lseg_interpt_internal(&t, &s);
            if (q != nullptr) {
                /* t crosses this edge: both halves must be inside */
                crossed = true;
                res = lseg_inside_poly(a, q, poly, i + 1);
                if (res)
                    res = lseg_inside_poly(b, q, poly, i + 1);
                pfree(q);
            }
        }
        s.p[0] = s.p[1];
    }
    if (res && !crossed) {
        // With no crossing left, the segment does not change sides, so one interior point stands
        // for all of it. After a split this is skipped, because the recursive calls test the
        // halves.
        Point mid = {(a->x + b->x) * 0.5, (a->y + b->y) * 0.5};
        res = point_inside(&mid, npts, v) != 0;
    }
    return res;
}

namespace {

/* a lies on edge s and b does not. */
bool touched_lseg_inside_poly(const Point *a, const Point *b, const LSeg *s, Polygon *poly, int start)
{
    LSeg t;
    statlseg_construct(&t, a, b);
    // Looks for an end of s that lies on a-b. The stretch from a to that end runs along the edge,
    // so only the rest needs testing. With s from (0,0) to (2,0), a at (1,0) and b at (5,0), that
    // leaves (5,0) to (2,0).
    if (points_same(a, &s->p[0])) {
        if (on_ps_internal(&s->p[1], &t))
            return lseg_inside_poly(b, &s->p[1], poly, start);
    } else if (points_same(a, &s->p[1])) {
        if (on_ps_internal(&s->p[0], &t))
            return lseg_inside_poly(b, &s->p[0], poly, start);
    } else if (on_ps_internal(&s->p[0], &t)) {
        return lseg_inside_poly(b, &s->p[0], poly, start);
    } else if (on_ps_internal(&s->p[1], &t)) {
        return lseg_inside_poly(b, &s->p[1], poly, start);
    }
    return true; /* the later checks decide */
}

} // namespace

/* ---- path ---- */

Datum path_npoints(QX_FUNCTION_ARGS) { QX_RETURN_INT32(DatumGetPathP(QX_GETARG_DATUM(0))->npts); }
Datum path_isclosed(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(DatumGetPathP(QX_GETARG_DATUM(0))->closed != 0); }
Datum path_isopen(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(DatumGetPathP(QX_GETARG_DATUM(0))->closed == 0); }

Datum path_close(QX_FUNCTION_ARGS)
{
    // The flag is changed in a private copy, because the argument itself must stay as it was.
    GeoPath *path = DatumGetPathPCopy(QX_GETARG_DATUM(0));
    path->closed = 1;
    QX_RETURN_POINTER(path);
}

Datum path_open(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathPCopy(QX_GETARG_DATUM(0));
    path->closed = 0;
    QX_RETURN_POINTER(path);
}

#define PATH_ARGS                                     \
    GeoPath *p1 = DatumGetPathP(QX_GETARG_DATUM(0));    \
    GeoPath *p2 = DatumGetPathP(QX_GETARG_DATUM(1))

// These operators compare the number of points alone, so paths of different shape can be equal
// under path_n_eq.
Datum path_n_lt(QX_FUNCTION_ARGS) { PATH_ARGS; QX_RETURN_BOOL(p1->npts < p2->npts); }
Datum path_n_le(QX_FUNCTION_ARGS) { PATH_ARGS; QX_RETURN_BOOL(p1->npts <= p2->npts); }
Datum path_n_eq(QX_FUNCTION_ARGS) { PATH_ARGS; QX_RETURN_BOOL(p1->npts == p2->npts); }
Datum path_n_ge(QX_FUNCTION_ARGS) { PATH_ARGS; QX_RETURN_BOOL(p1->npts >= p2->npts); }
Datum path_n_gt(QX_FUNCTION_ARGS) { PATH_ARGS; QX_RETURN_BOOL(p1->npts > p2->npts); }

Datum path_length(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(0));
    const Point *p = path_points(path);
    float8 result = 0.0;
    // For (0,0), (3,0), (3,4) an open path measures 3 + 4 = 7, and a closed one adds the closing
    // segment of 5 for 12.
    for (int i = first_segment(path->closed); i < path->npts; i++)
        result += point_dt(&p[i == 0 ? path->npts - 1 : i - 1], &p[i]);
    QX_RETURN_FLOAT8(result);
}

Datum path_area(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(0));
    if (!path->closed)
        QX_RETURN_NULL();
    const Point *p = path_points(path);
    float8 area = 0.0;
    // The shoelace formula, with j wrapping to the first point. For (0,0), (4,0), (4,3) the terms
    // sum to 12, so the area is 6. Clockwise order makes the sum negative, hence the absolute
    // value.
    for (int i = 0; i < path->npts; i++) {
        int j = (i + 1) % path->npts;
        area += p[i].x * p[j].y;
        area -= p[i].y * p[j].x;
    }
    QX_RETURN_FLOAT8(std::fabs(area * 0.5));
}

Datum path_inter(QX_FUNCTION_ARGS)
{
    PATH_ARGS;
    // An empty path must be turned away before points_bound_box, which reads the first point. The
    // box test then spares distant paths the comparison of all segment pairs.
    if (p1->npts <= 0 || p2->npts <= 0)
        QX_RETURN_BOOL(false);
    const Point *a = path_points(p1);
    const Point *b = path_points(p2);
    Box box1, box2;
    points_bound_box(&box1, a, p1->npts);
    points_bound_box(&box2, b, p2->npts);
    if (!box_ov(&box1, &box2))
        QX_RETURN_BOOL(false);
    for (int i = first_segment(p1->closed); i < p1->npts; i++) {
        CHECK_FOR_INTERRUPTS();
        LSeg s1;
        segment_of(&s1, a, p1->npts, i);
        for (int j = first_segment(p2->closed); j < p2->npts; j++) {
            LSeg s2;
            segment_of(&s2, b, p2->npts, j);
            if (lseg_intersect_internal(&s1, &s2))
                QX_RETURN_BOOL(true);
        }
    }
    QX_RETURN_BOOL(false);
}

Datum path_distance(QX_FUNCTION_ARGS)
{
    PATH_ARGS;
    const Point *a = path_points(p1);
    const Point *b = path_points(p2);
    bool have_min = false;
    float8 min = 0.0;
    /* every pair of segments: two long paths take long, so it can be cancelled */
    for (int i = first_segment(p1->closed); i < p1->npts; i++) {
        CHECK_FOR_INTERRUPTS();
        LSeg s1;
        segment_of(&s1, a, p1->npts, i);
        for (int j = first_segment(p2->closed); j < p2->npts; j++) {
            LSeg s2;
            segment_of(&s2, b, p2->npts, j);
            float8 d = lseg_dt(&s1, &s2);
            if (!have_min || d < min) {
                min = d;
                have_min = true;
            }
        }
    }
    // An open path of one point has no segments, so no distance was computed and the result is
    // NULL, not 0.
    if (!have_min)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(min);
}

Datum path_add(QX_FUNCTION_ARGS)
{
    PATH_ARGS;
    if (p1->closed || p2->closed)
        QX_RETURN_NULL();
    // The sum is taken in 64 bits because two valid counts can overflow an int. The most that
    // passes is 134217726 points, at 16 × 134217726 + 16 = 2147483632 bytes.
    int64 npts = (int64) p1->npts + p2->npts;
    int64 points_size = 16 * npts;
    if (points_size > INT_MAX || points_size + 16 > INT_MAX)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many points requested")));
    GeoPath *result = path_alloc((int) npts);
    Point *dst = path_points(result);
    const Point *a = path_points(p1);
    const Point *b = path_points(p2);
    for (int i = 0; i < p1->npts; i++)
        dst[i] = a[i];
    for (int i = 0; i < p2->npts; i++)
        dst[p1->npts + i] = b[i];
    QX_RETURN_POINTER(result);
}

#define PATH_POINT_ARGS                                 \
    GeoPath *path = DatumGetPathPCopy(QX_GETARG_DATUM(0)); \
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(1)); \
    Point *p = path_points(path)

Datum path_add_pt(QX_FUNCTION_ARGS)
{
    PATH_POINT_ARGS;
    for (int i = 0; i < path->npts; i++) {
        p[i].x += pt->x;
        p[i].y += pt->y;
    }
    QX_RETURN_POINTER(path);
}

Datum path_sub_pt(QX_FUNCTION_ARGS)
{
    PATH_POINT_ARGS;
    for (int i = 0; i < path->npts; i++) {
        p[i].x -= pt->x;
        p[i].y -= pt->y;
    }
    QX_RETURN_POINTER(path);
}

Datum path_mul_pt(QX_FUNCTION_ARGS)
{
    PATH_POINT_ARGS;
    // Multiplying by a point rotates and scales the path about the origin: (1,0) times (0,1)
    // becomes (0,1), a quarter turn.
    for (int i = 0; i < path->npts; i++)
        point_mul_internal(&p[i], &p[i], pt);
    QX_RETURN_POINTER(path);
}

Datum path_div_pt(QX_FUNCTION_ARGS)
{
    PATH_POINT_ARGS;
    for (int i = 0; i < path->npts; i++)
        point_div_internal(&p[i], &p[i], pt);
    QX_RETURN_POINTER(path);
}

Datum path_center(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("function \"path_center\" not implemented")));
}

/* ---- polygon ---- */

Datum poly_npoints(QX_FUNCTION_ARGS) { QX_RETURN_INT32(DatumGetPolygonP(QX_GETARG_DATUM(0))->npts); }

/* The position tests compare the stored bounding boxes exactly. */
#define POLY_BOX_TEST(name, expr)                             \
    Datum name(QX_FUNCTION_ARGS)                              \
    {                                                         \
        Polygon *a = DatumGetPolygonP(QX_GETARG_DATUM(0));    \
        Polygon *b = DatumGetPolygonP(QX_GETARG_DATUM(1));    \
        const Box *ab = &a->boundbox, *bb = &b->boundbox;     \
        bool result = (expr);                                 \
        free_if_copy(a, QX_GETARG_DATUM(0));                  \
        free_if_copy(b, QX_GETARG_DATUM(1));                  \
        QX_RETURN_BOOL(result);                               \
    }

// The plain tests are strict and the "over" tests admit equality. If a spans x from 0 to 2 and b
// from 2 to 5, poly_left is false since 2 < 2 fails, while poly_overleft is true since 2 <= 5.
POLY_BOX_TEST(poly_left, ab->high.x < bb->low.x)
POLY_BOX_TEST(poly_overleft, ab->high.x <= bb->high.x)
POLY_BOX_TEST(poly_right, ab->low.x > bb->high.x)
POLY_BOX_TEST(poly_overright, ab->low.x >= bb->low.x)
POLY_BOX_TEST(poly_below, ab->high.y < bb->low.y)
POLY_BOX_TEST(poly_overbelow, ab->high.y <= bb->high.y)
POLY_BOX_TEST(poly_above, ab->low.y > bb->high.y)
POLY_BOX_TEST(poly_overabove, ab->low.y >= bb->low.y)

Datum poly_same(QX_FUNCTION_ARGS)
{
    Polygon *a = DatumGetPolygonP(QX_GETARG_DATUM(0));
    Polygon *b = DatumGetPolygonP(QX_GETARG_DATUM(1));
    // The counts are compared first because plist_same reads the same number of points from both
    // lists.
    bool result = a->npts == b->npts && plist_same(a->npts, poly_points(a), poly_points(b));
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

namespace {

// Works from cheap to costly: boxes, then all edge pairs, then one vertex of each polygon. The
// vertex test runs both ways because either polygon may be the inner one.
bool poly_overlap_internal(Polygon *a, Polygon *b)
{
    if (a->npts <= 0 || b->npts <= 0 || !box_ov(&a->boundbox, &b->boundbox))
        return false;
    const Point *va = poly_points(a);
    const Point *vb = poly_points(b);
    for (int i = 0; i < a->npts; i++) {
        CHECK_FOR_INTERRUPTS();
        LSeg sa;
        segment_of(&sa, va, a->npts, i);
        for (int j = 0; j < b->npts; j++) {
            LSeg sb;
            segment_of(&sb, vb, b->npts, j);
            if (lseg_intersect_internal(&sa, &sb))
                return true;
        }
    }
    /* no edges meet: one lies inside the other, or they are apart */
    return point_inside(&va[0], b->npts, vb) != 0 || point_inside(&vb[0], a->npts, va) != 0;
}

// Tells whether a contains b. Edges are tested, not just vertices, because a may be concave: an
// edge joining the two arms of a U can have both ends inside and still cross the gap. Edges
// running along a's boundary count as inside.
bool poly_contain_internal(Polygon *a, Polygon *b)
{
    if (a->npts <= 0 || b->npts <= 0 || !box_contain_internal(&a->boundbox, &b->boundbox))
        return false;
    const Point *vb = poly_points(b);
    for (int i = 0; i < b->npts; i++) {
        CHECK_FOR_INTERRUPTS();
        LSeg edge;
        segment_of(&edge, vb, b->npts, i);
        if (!lseg_inside_poly(&edge.p[0], &edge.p[1], a, 0))
            return false;
    }
    return true;
}

} // namespace

Datum poly_overlap(QX_FUNCTION_ARGS)
{
    Polygon *a = DatumGetPolygonP(QX_GETARG_DATUM(0));
    Polygon *b = DatumGetPolygonP(QX_GETARG_DATUM(1));
    bool result = poly_overlap_internal(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

Datum poly_contain(QX_FUNCTION_ARGS)
{
    Polygon *a = DatumGetPolygonP(QX_GETARG_DATUM(0));
    Polygon *b = DatumGetPolygonP(QX_GETARG_DATUM(1));
    bool result = poly_contain_internal(a, b);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

Datum poly_contained(QX_FUNCTION_ARGS)
{
    Polygon *a = DatumGetPolygonP(QX_GETARG_DATUM(0));
    Polygon *b = DatumGetPolygonP(QX_GETARG_DATUM(1));
    // The arguments are swapped, since this asks whether the second polygon contains the first.
    bool result = poly_contain_internal(b, a);
    free_if_copy(a, QX_GETARG_DATUM(0));
    free_if_copy(b, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

Datum poly_contain_pt(QX_FUNCTION_ARGS)
{
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(0));
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(1));
    // A point on the boundary yields 2 and so counts as contained.
    bool result = point_inside(p, poly->npts, poly_points(poly)) != 0;
    free_if_copy(poly, QX_GETARG_DATUM(0));
    QX_RETURN_BOOL(result);
}

Datum pt_contained_poly(QX_FUNCTION_ARGS)
{
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(0));
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(1));
    bool result = point_inside(p, poly->npts, poly_points(poly)) != 0;
    free_if_copy(poly, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

Datum poly_distance(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("function \"poly_distance\" not implemented")));
}
