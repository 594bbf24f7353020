/*
 * The geometric primitives every geometric file shares (hypotenuse, point
 * distance and slope, line construction and intersection, point-on-segment
 * and the segment distances), the operators of point, line and lseg, and the
 * fixed selectivity estimates of the geometric operators.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <algorithm>
#include <cmath>

/* ---- primitives ---- */

float8 qx_hypot(float8 x, float8 y)
{
    // Infinity is tested before NaN, so an infinite side gives infinity even when the other side
    // is NaN.
    if (std::isinf(x) || std::isinf(y))
        return get_float8_infinity();
    if (std::isnan(x) || std::isnan(y))
        return get_float8_nan();
    x = std::fabs(x);
    y = std::fabs(y);
    if (x < y)
        std::swap(x, y);
    /* x is now the larger; scaling by it keeps the square from overflowing */
    if (y == 0.0)
        return x;
    // For 3 and 4, x is 4 and the ratio 0.75, so the result is 4 × sqrt(1.5625) = 5. The zero test
    // above also keeps 0 / 0 out of this division when both sides are zero.
    float8 ratio = y / x;
    return x * std::sqrt(1.0 + ratio * ratio);
}

Point *point_construct(float8 x, float8 y)
{
    Point *p = palloc_object<Point>();
    p->x = x;
    p->y = y;
    return p;
}

Point *point_copy(const Point *pt)
{
    if (pt == nullptr)
        return nullptr;
    return point_construct(pt->x, pt->y);
}

float8 point_dt(const Point *p1, const Point *p2) { return qx_hypot(p1->x - p2->x, p1->y - p2->y); }

float8 point_sl(const Point *p1, const Point *p2)
{
    // Equal x within the tolerance returns the marker value instead of dividing by a difference
    // near zero. Two coincident points therefore count as vertical.
    if (fuzzy_eq(p1->x, p2->x))
        return GEO_VERTICAL_SLOPE;
    return (p1->y - p2->y) / (p1->x - p2->x);
}

void point_mul_internal(Point *result, const Point *p1, const Point *p2)
{
    // Multiplies the points as complex numbers: (1,2) times (3,4) is (3 - 8, 4 + 6) = (-5,10).
    // Both coordinates are computed before either is stored, because path_mul_pt passes the same
    // point as result and p1.
    float8 x = p1->x * p2->x - p1->y * p2->y;
    float8 y = p1->x * p2->y + p1->y * p2->x;
    result->x = x;
    result->y = y;
}

void point_div_internal(Point *result, const Point *p1, const Point *p2, const char *routine)
{
    // The inverse of point_mul_internal: (-5,10) divided by (3,4) has div 25 and gives (25 / 25,
    // 50 / 25) = (1,2). Only an exact zero divisor raises the error, reported under the name in
    // routine.
    float8 div = p2->x * p2->x + p2->y * p2->y;
    if (div == 0.0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    float8 x = (p1->x * p2->x + p1->y * p2->y) / div;
    float8 y = (p2->x * p1->y - p2->y * p1->x) / div;
    result->x = x;
    result->y = y;
}

Line *line_construct_pm(const Point *pt, float8 m)
{
    Line *line = palloc_object<Line>();
    line->unused = 0;
    // Lines satisfy Ax + By + C = 0, built with B = -1, or with A = -1 and B = 0 when vertical, so
    // that C is then the x position. Slope 3 through (1,2) gives A = 3, B = -1, C = -1. The
    // vertical marker is compared exactly.
    if (m == GEO_VERTICAL_SLOPE) {
        line->A = -1;
        line->B = 0;
        line->C = pt->x;
    } else {
        line->A = m;
        line->B = -1;
        line->C = pt->y - m * pt->x;
    }
    return line;
}

Line *line_construct_pts(Line *line, const Point *p1, const Point *p2)
{
    line->unused = 0;
    // The vertical test comes first, so two coincident points produce a vertical line. Results go
    // into the caller's Line, which lets other routines use one on the stack.
    if (fuzzy_eq(p1->x, p2->x)) {
        line->A = -1;
        line->B = 0;
        line->C = p1->x;
    } else if (fuzzy_eq(p1->y, p2->y)) {
        line->A = 0;
        line->B = -1;
        line->C = p1->y;
    } else {
        line->A = (p2->y - p1->y) / (p2->x - p1->x);
        line->B = -1;
        line->C = p1->y - line->A * p1->x;
    }
    return line;
}

bool line_parallel_internal(const Line *l1, const Line *l2)
{
    // A vertical line is parallel only to another vertical one, and this test also keeps l1->B out
    // of the division. Otherwise l1's A is rescaled to l2's B before comparing.
    if (fuzzy_zero(l1->B))
        return fuzzy_zero(l2->B);
    return fuzzy_eq(l2->A, l1->A * (l2->B / l1->B));
}

Point *line_interpt_internal(const Line *l1, const Line *l2)
{
    // Identical lines count as parallel and also return null. With both-vertical pairs gone, each
    // branch below has a line with a usable slope for computing y.
    if (line_parallel_internal(l1, l2))
        return nullptr;
    float8 x, y;
    if (fuzzy_zero(l1->B)) {
        x = l1->C;
        y = l2->A * x + l2->C;
    } else if (fuzzy_zero(l2->B)) {
        x = l2->C;
        y = l1->A * x + l1->C;
    } else {
        // Equates the two forms y = Ax + C, which assumes B is -1 in both. For y = x and y = -x +
        // 4, x is (0 - 4) / (-1 - 1) = 2 and y is 2.
        x = (l1->C - l2->C) / (l2->A - l1->A);
        y = l1->A * x + l1->C;
    }
    return point_construct(x, y);
}

void statlseg_construct(LSeg *lseg, const Point *p1, const Point *p2)
{
    lseg->p[0] = *p1;
    lseg->p[1] = *p2;
}

bool on_ps_internal(const Point *pt, const LSeg *lseg)
{
    // A point lies on the segment when its distances to both ends add up to the length. On
    // (0,0)-(4,0), the point (1,0) gives 1 + 3 = 4 and matches, while (5,0) gives 5 + 1 = 6.
    return fuzzy_eq(point_dt(pt, &lseg->p[0]) + point_dt(pt, &lseg->p[1]), point_dt(&lseg->p[0], &lseg->p[1]));
}

Point *interpt_sl(const LSeg *lseg, const Line *line)
{
    Line tmp;
    line_construct_pts(&tmp, &lseg->p[0], &lseg->p[1]);
    Point *p = line_interpt_internal(&tmp, line);
    // The intersection was found on the segment's endless line, so a point beyond the ends is
    // freed and dropped. A point that is returned belongs to the caller.
    if (p != nullptr && !on_ps_internal(p, lseg)) {
        pfree(p);
        return nullptr;
    }
    return p;
}

bool has_interpt_sl(const LSeg *lseg, const Line *line)
{
    Point *p = interpt_sl(lseg, line);
    if (p == nullptr)
        return false;
    pfree(p);
    return true;
}

float8 dist_pl_internal(const Point *pt, const Line *line)
{
    return (line->A * pt->x + line->B * pt->y + line->C) / qx_hypot(line->A, line->B);
}

float8 dist_ps_internal(const Point *pt, const LSeg *lseg)
{
    /* slope of the perpendicular to the segment */
    float8 m;
    // Drops a perpendicular from the point and measures to where it meets the segment. For
    // (0,0)-(4,0), the point (1,3) meets it at (1,0), distance 3. From (7,4) the foot (7,0) is off
    // the segment, so the nearer end (4,0) gives 5. The first two cases avoid dividing by a zero y
    // difference.
    if (lseg->p[1].x == lseg->p[0].x)
        m = 0;
    else if (lseg->p[1].y == lseg->p[0].y)
        m = GEO_VERTICAL_SLOPE;
    else
        m = (lseg->p[0].x - lseg->p[1].x) / (lseg->p[1].y - lseg->p[0].y);

    Line *ln = line_construct_pm(pt, m);
    Point *ip = interpt_sl(lseg, ln);
    float8 result;
    if (ip != nullptr) {
        result = point_dt(pt, ip);
        pfree(ip);
    } else {
        /* the perpendicular misses the segment: the nearer endpoint */
        result = std::min(point_dt(pt, &lseg->p[0]), point_dt(pt, &lseg->p[1]));
    }
    pfree(ln);
    return result;
}

// Finds where l2's endless line meets l1, then checks that the point is on l2 as well. Parallel
// segments give no single point and so return false, even when they overlap on one line.
bool lseg_intersect_internal(const LSeg *l1, const LSeg *l2)
{
    Line ln;
    line_construct_pts(&ln, &l2->p[0], &l2->p[1]);
    Point *p = interpt_sl(l1, &ln);
    bool result = p != nullptr && on_ps_internal(p, l2);
    if (p != nullptr)
        pfree(p);
    return result;
}

Point *lseg_interpt_internal(const LSeg *l1, const LSeg *l2)
{
    Line tmp1, tmp2;
    line_construct_pts(&tmp1, &l1->p[0], &l1->p[1]);
    line_construct_pts(&tmp2, &l2->p[0], &l2->p[1]);
    Point *result = line_interpt_internal(&tmp1, &tmp2);
    if (result == nullptr)
        return nullptr;
    if (!on_ps_internal(result, l1) || !on_ps_internal(result, l2)) {
        pfree(result);
        return nullptr;
    }
    /* a shared endpoint is returned exactly, free of the intersection's rounding */
    auto same = [](const Point &a, const Point &b) { return fuzzy_eq(a.x, b.x) && fuzzy_eq(a.y, b.y); };
    if (same(l1->p[0], l2->p[0]) || same(l1->p[0], l2->p[1]))
        *result = l1->p[0];
    else if (same(l1->p[1], l2->p[0]) || same(l1->p[1], l2->p[1]))
        *result = l1->p[1];
    return result;
}

float8 lseg_dt(const LSeg *l1, const LSeg *l2)
{
    if (lseg_intersect_internal(l1, l2))
        return 0.0;
    // When two segments do not cross, the shortest gap involves an endpoint of one of them, so
    // four endpoint distances are enough. They also yield 0 for segments overlapping on one line,
    // which the test above does not report.
    float8 d = dist_ps_internal(&l1->p[0], l2);
    d = std::min(d, dist_ps_internal(&l1->p[1], l2));
    d = std::min(d, dist_ps_internal(&l2->p[0], l1));
    d = std::min(d, dist_ps_internal(&l2->p[1], l1));
    return d;
}

/* ---- point ---- */

#define POINT_ARGS                                   \
    const Point *p1 = DatumGetPointP(QX_GETARG_DATUM(0)); \
    const Point *p2 = DatumGetPointP(QX_GETARG_DATUM(1))

Datum point_left(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_lt(p1->x, p2->x)); }
Datum point_right(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_gt(p1->x, p2->x)); }
Datum point_above(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_gt(p1->y, p2->y)); }
Datum point_below(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_lt(p1->y, p2->y)); }
Datum point_vert(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_eq(p1->x, p2->x)); }
Datum point_horiz(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_eq(p1->y, p2->y)); }
Datum point_eq(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_eq(p1->x, p2->x) && fuzzy_eq(p1->y, p2->y)); }
Datum point_ne(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_BOOL(fuzzy_ne(p1->x, p2->x) || fuzzy_ne(p1->y, p2->y)); }
Datum point_distance(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_FLOAT8(point_dt(p1, p2)); }
Datum point_slope(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_FLOAT8(point_sl(p1, p2)); }

Datum construct_point(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(point_construct(QX_GETARG_FLOAT8(0), QX_GETARG_FLOAT8(1))); }

Datum point_add(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_POINTER(point_construct(p1->x + p2->x, p1->y + p2->y)); }
Datum point_sub(QX_FUNCTION_ARGS) { POINT_ARGS; QX_RETURN_POINTER(point_construct(p1->x - p2->x, p1->y - p2->y)); }

Datum point_mul(QX_FUNCTION_ARGS)
{
    POINT_ARGS;
    Point *result = palloc_object<Point>();
    point_mul_internal(result, p1, p2);
    QX_RETURN_POINTER(result);
}

Datum point_div(QX_FUNCTION_ARGS)
{
    POINT_ARGS;
    Point *result = palloc_object<Point>();
    point_div_internal(result, p1, p2);
    QX_RETURN_POINTER(result);
}

/* ---- line ---- */

#define LINE_ARGS                                     \
    const Line *l1 = DatumGetLineP(QX_GETARG_DATUM(0)); \
    const Line *l2 = DatumGetLineP(QX_GETARG_DATUM(1))

Datum line_construct_pp(QX_FUNCTION_ARGS)
{
    POINT_ARGS;
    QX_RETURN_POINTER(line_construct_pts(palloc_object<Line>(), p1, p2));
}

Datum line_parallel(QX_FUNCTION_ARGS) { LINE_ARGS; QX_RETURN_BOOL(line_parallel_internal(l1, l2)); }
Datum line_intersect(QX_FUNCTION_ARGS) { LINE_ARGS; QX_RETURN_BOOL(!line_parallel_internal(l1, l2)); }

Datum line_perp(QX_FUNCTION_ARGS)
{
    LINE_ARGS;
    // Zero A is a horizontal line, whose perpendicular must be vertical, with B zero; the next
    // test is the mirror case.
    if (fuzzy_zero(l1->A))
        QX_RETURN_BOOL(fuzzy_zero(l2->B));
    if (fuzzy_zero(l1->B))
        QX_RETURN_BOOL(fuzzy_zero(l2->A));
    QX_RETURN_BOOL(fuzzy_eq((l1->A * l2->B) / (l1->B * l2->A), -1.0));
}

Datum line_vertical(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(fuzzy_zero(DatumGetLineP(QX_GETARG_DATUM(0))->B)); }
Datum line_horizontal(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(fuzzy_zero(DatumGetLineP(QX_GETARG_DATUM(0))->A)); }

Datum line_eq(QX_FUNCTION_ARGS)
{
    LINE_ARGS;
    /* the factor that scales l2's coefficients onto l1's */
    float8 k;
    // Scaled coefficients describe the same line, so the factor comes from the first of l2's that
    // is not zero. For (2,-2,4) against (1,-1,2), k is 2 and all three products match.
    if (!fuzzy_zero(l2->A))
        k = l1->A / l2->A;
    else if (!fuzzy_zero(l2->B))
        k = l1->B / l2->B;
    else if (!fuzzy_zero(l2->C))
        k = l1->C / l2->C;
    else
        k = 1.0;
    QX_RETURN_BOOL(fuzzy_eq(l1->A, k * l2->A) && fuzzy_eq(l1->B, k * l2->B) && fuzzy_eq(l1->C, k * l2->C));
}

Datum line_distance(QX_FUNCTION_ARGS)
{
    LINE_ARGS;
    if (!line_parallel_internal(l1, l2))
        QX_RETURN_FLOAT8(0.0);
    // With A = -1 on both vertical lines, C is the x position, so the gap is the difference.
    if (fuzzy_zero(l1->B))
        QX_RETURN_FLOAT8(std::fabs(l1->C - l2->C));
    Point p = {0.0, l1->C};
    QX_RETURN_FLOAT8(dist_pl_internal(&p, l2));
}

Datum line_interpt(QX_FUNCTION_ARGS)
{
    LINE_ARGS;
    Point *result = line_interpt_internal(l1, l2);
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

/* ---- lseg ---- */

#define LSEG_ARGS                                     \
    const LSeg *l1 = DatumGetLSegP(QX_GETARG_DATUM(0)); \
    const LSeg *l2 = DatumGetLSegP(QX_GETARG_DATUM(1))

Datum lseg_construct(QX_FUNCTION_ARGS)
{
    POINT_ARGS;
    LSeg *result = palloc_object<LSeg>();
    statlseg_construct(result, p1, p2);
    QX_RETURN_POINTER(result);
}

Datum lseg_length(QX_FUNCTION_ARGS)
{
    const LSeg *l = DatumGetLSegP(QX_GETARG_DATUM(0));
    QX_RETURN_FLOAT8(point_dt(&l->p[0], &l->p[1]));
}

Datum lseg_center(QX_FUNCTION_ARGS)
{
    const LSeg *l = DatumGetLSegP(QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(point_construct((l->p[0].x + l->p[1].x) * 0.5, (l->p[0].y + l->p[1].y) * 0.5));
}

Datum lseg_intersect(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(lseg_intersect_internal(l1, l2)); }

Datum lseg_parallel(QX_FUNCTION_ARGS)
{
    LSEG_ARGS;
    QX_RETURN_BOOL(fuzzy_eq(point_sl(&l1->p[0], &l1->p[1]), point_sl(&l2->p[0], &l2->p[1])));
}

Datum lseg_perp(QX_FUNCTION_ARGS)
{
    LSEG_ARGS;
    float8 m1 = point_sl(&l1->p[0], &l1->p[1]);
    float8 m2 = point_sl(&l2->p[0], &l2->p[1]);
    if (fuzzy_zero(m1))
        QX_RETURN_BOOL(fuzzy_eq(m2, GEO_VERTICAL_SLOPE));
    if (fuzzy_zero(m2))
        QX_RETURN_BOOL(fuzzy_eq(m1, GEO_VERTICAL_SLOPE));
    QX_RETURN_BOOL(fuzzy_eq(m1 / m2, -1.0));
}

Datum lseg_vertical(QX_FUNCTION_ARGS)
{
    const LSeg *l = DatumGetLSegP(QX_GETARG_DATUM(0));
    QX_RETURN_BOOL(fuzzy_eq(l->p[0].x, l->p[1].x));
}

Datum lseg_horizontal(QX_FUNCTION_ARGS)
{
    const LSeg *l = DatumGetLSegP(QX_GETARG_DATUM(0));
    QX_RETURN_BOOL(fuzzy_eq(l->p[0].y, l->p[1].y));
}

namespace {

bool lseg_same(const LSeg *l1, const LSeg *l2)
{
    // Endpoints are compared in order, so (0,0)-(1,1) and (1,1)-(0,0) are not the same segment
    // here.
    return fuzzy_eq(l1->p[0].x, l2->p[0].x) && fuzzy_eq(l1->p[0].y, l2->p[0].y) &&
           fuzzy_eq(l1->p[1].x, l2->p[1].x) && fuzzy_eq(l1->p[1].y, l2->p[1].y);
}

float8 lseg_len(const LSeg *l) { return point_dt(&l->p[0], &l->p[1]); }

} // namespace

Datum lseg_eq(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(lseg_same(l1, l2)); }
Datum lseg_ne(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(!lseg_same(l1, l2)); }
// The ordering operators compare lengths, whereas lseg_eq compares endpoints. Two equally long
// segments in different places therefore satisfy both lseg_le and lseg_ge without being equal.
Datum lseg_lt(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(fuzzy_lt(lseg_len(l1), lseg_len(l2))); }
Datum lseg_le(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(fuzzy_le(lseg_len(l1), lseg_len(l2))); }
Datum lseg_gt(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(fuzzy_gt(lseg_len(l1), lseg_len(l2))); }
Datum lseg_ge(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_BOOL(fuzzy_ge(lseg_len(l1), lseg_len(l2))); }
Datum lseg_distance(QX_FUNCTION_ARGS) { LSEG_ARGS; QX_RETURN_FLOAT8(lseg_dt(l1, l2)); }

Datum lseg_interpt(QX_FUNCTION_ARGS)
{
    LSEG_ARGS;
    Point *result = lseg_interpt_internal(l1, l2);
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

/* ---- fixed selectivity estimates of the geometric operators ---- */

Datum areasel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // The value is the fraction of rows expected to match, given without looking at the arguments:
    // of 1,000,000 rows the planner would expect 5,000 here, 100,000 from positionsel and 1,000
    // from contsel. Each join variant returns the same constant as its plain counterpart.
    QX_RETURN_FLOAT8(0.005);
}

Datum areajoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(0.005);
}

Datum positionsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(0.1);
}

Datum positionjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(0.1);
}

Datum contsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(0.001);
}

Datum contjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(0.001);
}
