/*
 * Relations between geometric values of different types: distances,
 * closest points, lies-on tests and intersection tests.
 *
 * The nearest point of a segment can be missing: the perpendicular through
 * the point may fail the fuzzy on-segment test by rounding when coordinates
 * are huge. Every routine that answers with or measures from such a point
 * then returns NULL rather than use a point that is not there.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

namespace {

/* The four sides of a box, in the order every nearest-side search takes them. */
void box_sides(LSeg sides[4], const Box *box)
{
    Point upper_left = {box->low.x, box->high.y};
    Point lower_right = {box->high.x, box->low.y};
    statlseg_construct(&sides[0], &box->low, &upper_left);   /* left */
    statlseg_construct(&sides[1], &box->high, &upper_left);  /* top */
    statlseg_construct(&sides[2], &box->low, &lower_right);  /* bottom */
    statlseg_construct(&sides[3], &box->high, &lower_right); /* right */
}

/* The endpoint with the smaller signed distance to the line, p1 on a tie. */
const Point *endpoint_nearer_line(const LSeg *lseg, const Line *line)
{
    float8 d0 = dist_pl_internal(&lseg->p[0], line);
    float8 d1 = dist_pl_internal(&lseg->p[1], line);
    return d0 < d1 ? &lseg->p[0] : &lseg->p[1];
}

/* The point of lseg nearest to line (a copy), or their crossing. */
Point *close_sl_internal(const LSeg *lseg, const Line *line)
{
    Point *result = interpt_sl(lseg, line);
    if (result != nullptr)
        return result;
    return point_copy(endpoint_nearer_line(lseg, line));
}

bool inter_sb_internal(const LSeg *lseg, const Box *box)
{
    Box lbox;
    box_fill(&lbox, lseg->p[0].x, lseg->p[1].x, lseg->p[0].y, lseg->p[1].y);
    if (!box_ov(&lbox, box))
        return false;
    if (on_pb_internal(&lseg->p[0], box) || on_pb_internal(&lseg->p[1], box))
        return true;
    LSeg sides[4];
    box_sides(sides, box);
    for (const LSeg &side : sides)
        if (lseg_intersect_internal(&side, lseg))
            return true;
    return false;
}

Point *close_pb_internal(const Point *pt, const Box *box)
{
    if (on_pb_internal(pt, box))
        return point_copy(pt);
    LSeg sides[4];
    box_sides(sides, box);
    int nearest = 0;
    float8 best = dist_ps_internal(pt, &sides[0]);
    for (int i = 1; i < 4; i++) {
        float8 d = dist_ps_internal(pt, &sides[i]);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return close_ps_internal(pt, &sides[nearest]);
}

/*
 * The nearer of l1's endpoints to l2; but when an endpoint of l2 is nearer
 * to l1 than that, the point of l2 nearest to l1's point nearest that
 * endpoint. Both of l2's endpoints are measured against l1's best alone, so
 * the later one that qualifies wins. NULL when a nearest point is missing.
 */
Point *close_lseg_internal(const LSeg *l1, const LSeg *l2)
{
    float8 best = dist_ps_internal(&l1->p[0], l2);
    const Point *candidate = &l1->p[0];
    float8 d = dist_ps_internal(&l1->p[1], l2);
    if (d < best) {
        best = d;
        candidate = &l1->p[1];
    }
    bool from_l2 = false;
    Point *result = nullptr;
    for (const Point &end : l2->p) {
        if (dist_ps_internal(&end, l1) < best) {
            from_l2 = true;
            Point *on_l1 = close_ps_internal(&end, l1);
            result = on_l1 == nullptr ? nullptr : close_ps_internal(on_l1, l2);
        }
    }
    if (from_l2)
        return result;
    return point_copy(candidate);
}

/* The side of the box nearest to lseg (the first of equals) and its distance. */
float8 nearest_side(const LSeg *lseg, const Box *box, LSeg *side)
{
    LSeg sides[4];
    box_sides(sides, box);
    int nearest = 0;
    float8 best = lseg_dt(lseg, &sides[0]);
    for (int i = 1; i < 4; i++) {
        float8 d = lseg_dt(lseg, &sides[i]);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    *side = sides[nearest];
    return best;
}

Point *close_sb_internal(const LSeg *lseg, const Box *box)
{
    if (inter_sb_internal(lseg, box)) {
        Point center;
        box_cn(&center, box);
        return close_ps_internal(&center, lseg);
    }
    LSeg side;
    nearest_side(lseg, box, &side);
    return close_lseg_internal(lseg, &side);
}

float8 dist_ps_min_over_path(const Point *pt, const GeoPath *path, const Point *p)
{
    float8 result = 0.0;
    bool have = false;
    for (int i = path->closed ? 0 : 1; i < path->npts; i++) {
        LSeg seg;
        statlseg_construct(&seg, &p[i == 0 ? path->npts - 1 : i - 1], &p[i]);
        float8 d = dist_ps_internal(pt, &seg);
        if (!have || d < result) {
            result = d;
            have = true;
        }
    }
    return result;
}

[[noreturn]] void not_implemented(const char *name, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("function \"%s\" not implemented", name)));
}

} // namespace

bool on_pb_internal(const Point *pt, const Box *box)
{
    return pt->x <= box->high.x && pt->x >= box->low.x && pt->y <= box->high.y && pt->y >= box->low.y;
}

Point *close_ps_internal(const Point *pt, const LSeg *lseg)
{
    const Point *p = lseg->p;
    int yh = p[0].y < p[1].y ? 1 : 0; /* the upper endpoint */
    int xh = p[0].x < p[1].x ? 1 : 0; /* the right endpoint */

    if (fuzzy_eq(p[0].x, p[1].x)) {
        if (pt->y < p[1 - yh].y)
            return point_copy(&p[1 - yh]);
        if (pt->y > p[yh].y)
            return point_copy(&p[yh]);
        return point_construct(p[0].x, pt->y);
    }
    if (fuzzy_eq(p[0].y, p[1].y)) {
        if (pt->x < p[1 - xh].x)
            return point_copy(&p[1 - xh]);
        if (pt->x > p[xh].x)
            return point_copy(&p[xh]);
        return point_construct(pt->x, p[0].y);
    }

    /* beyond the perpendicular through either endpoint, that endpoint is nearest */
    float8 m = -1.0 / point_sl(&p[0], &p[1]);
    Line *ln = line_construct_pm(&p[1 - yh], m);
    bool below = pt->y < ln->A * pt->x + ln->C;
    pfree(ln);
    if (below)
        return point_copy(&p[1 - yh]);
    ln = line_construct_pm(&p[yh], m);
    bool above = pt->y > ln->A * pt->x + ln->C;
    pfree(ln);
    if (above)
        return point_copy(&p[yh]);
    ln = line_construct_pm(pt, m);
    Point *result = interpt_sl(lseg, ln);
    pfree(ln);
    return result;
}

/* ---- distances ---- */

Datum dist_pl(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(dist_pl_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetLineP(QX_GETARG_DATUM(1))));
}

Datum dist_ps(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(dist_ps_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetLSegP(QX_GETARG_DATUM(1))));
}

Datum dist_ppath(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(1));
    const Point *p = path_points(path);
    if (path->npts <= 0)
        QX_RETURN_NULL();
    if (path->npts == 1)
        QX_RETURN_FLOAT8(point_dt(pt, &p[0]));
    QX_RETURN_FLOAT8(dist_ps_min_over_path(pt, path, p));
}

Datum dist_pb(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    Point *near = close_pb_internal(pt, DatumGetBoxP(QX_GETARG_DATUM(1)));
    if (near == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_FLOAT8(point_dt(near, pt));
}

Datum dist_pc(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(1));
    float8 result = point_dt(pt, &circle->center) - circle->radius;
    QX_RETURN_FLOAT8(result < 0 ? 0 : result);
}

/* Signed like point <-> line: the larger of the endpoints' signed distances. */
Datum dist_sl(QX_FUNCTION_ARGS)
{
    const LSeg *lseg = DatumGetLSegP(QX_GETARG_DATUM(0));
    const Line *line = DatumGetLineP(QX_GETARG_DATUM(1));
    if (has_interpt_sl(lseg, line))
        QX_RETURN_FLOAT8(0.0);
    float8 d0 = dist_pl_internal(&lseg->p[0], line);
    float8 d1 = dist_pl_internal(&lseg->p[1], line);
    QX_RETURN_FLOAT8(d0 > d1 ? d0 : d1);
}

/*
 * Measured from the nearest side rather than from close_sb's point: that
 * point can lie on the box itself (close_lseg may answer with a point of the
 * side), which would make a segment apart from the box look as if it
 * touched it.
 */
Datum dist_sb(QX_FUNCTION_ARGS)
{
    const LSeg *lseg = DatumGetLSegP(QX_GETARG_DATUM(0));
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(1));
    if (inter_sb_internal(lseg, box))
        QX_RETURN_FLOAT8(0.0);
    LSeg side;
    QX_RETURN_FLOAT8(nearest_side(lseg, box, &side));
}

Datum dist_cpoly(QX_FUNCTION_ARGS)
{
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(0));
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(1));
    const Point *v = poly_points(poly);
    int n = poly->npts;
    if (point_inside(&circle->center, n, v) != 0)
        QX_RETURN_FLOAT8(0.0);
    LSeg seg;
    statlseg_construct(&seg, &v[0], &v[n - 1]);
    float8 d = dist_ps_internal(&circle->center, &seg);
    for (int i = 0; i < n - 1; i++) {
        statlseg_construct(&seg, &v[i], &v[i + 1]);
        float8 di = dist_ps_internal(&circle->center, &seg);
        if (di < d)
            d = di;
    }
    d -= circle->radius;
    QX_RETURN_FLOAT8(d < 0 ? 0 : d);
}

Datum dist_lb(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    not_implemented("dist_lb");
}

/* ---- closest points ---- */

Datum close_pl(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    const Line *line = DatumGetLineP(QX_GETARG_DATUM(1));
    if (fuzzy_zero(line->B))
        QX_RETURN_POINTER(point_construct(line->C, pt->y));
    if (fuzzy_zero(line->A))
        QX_RETURN_POINTER(point_construct(pt->x, line->C));
    /* the perpendicular through the point */
    Line *perp = line_construct_pm(pt, line->B / line->A);
    Point *result = line_interpt_internal(perp, line);
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

Datum close_ps(QX_FUNCTION_ARGS)
{
    Point *result = close_ps_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetLSegP(QX_GETARG_DATUM(1)));
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

Datum close_lseg(QX_FUNCTION_ARGS)
{
    Point *result = close_lseg_internal(DatumGetLSegP(QX_GETARG_DATUM(0)), DatumGetLSegP(QX_GETARG_DATUM(1)));
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

Datum close_pb(QX_FUNCTION_ARGS)
{
    Point *result = close_pb_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetBoxP(QX_GETARG_DATUM(1)));
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

Datum close_sl(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(close_sl_internal(DatumGetLSegP(QX_GETARG_DATUM(0)), DatumGetLineP(QX_GETARG_DATUM(1))));
}

Datum close_ls(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(close_sl_internal(DatumGetLSegP(QX_GETARG_DATUM(1)), DatumGetLineP(QX_GETARG_DATUM(0))));
}

Datum close_sb(QX_FUNCTION_ARGS)
{
    Point *result = close_sb_internal(DatumGetLSegP(QX_GETARG_DATUM(0)), DatumGetBoxP(QX_GETARG_DATUM(1)));
    if (result == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(result);
}

Datum close_lb(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    not_implemented("close_lb");
}

/* ---- lies-on and intersection tests ---- */

Datum on_pl(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    const Line *line = DatumGetLineP(QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(fuzzy_zero(line->A * pt->x + line->B * pt->y + line->C));
}

Datum on_ps(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(on_ps_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetLSegP(QX_GETARG_DATUM(1))));
}

Datum on_pb(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(on_pb_internal(DatumGetPointP(QX_GETARG_DATUM(0)), DatumGetBoxP(QX_GETARG_DATUM(1))));
}

Datum box_contain_pt(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(on_pb_internal(DatumGetPointP(QX_GETARG_DATUM(1)), DatumGetBoxP(QX_GETARG_DATUM(0))));
}

Datum on_ppath(QX_FUNCTION_ARGS)
{
    const Point *pt = DatumGetPointP(QX_GETARG_DATUM(0));
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(1));
    const Point *p = path_points(path);
    if (path->closed)
        QX_RETURN_BOOL(point_inside(pt, path->npts, p) != 0);
    for (int i = 0; i + 1 < path->npts; i++) {
        if (fuzzy_eq(point_dt(pt, &p[i]) + point_dt(pt, &p[i + 1]), point_dt(&p[i], &p[i + 1])))
            QX_RETURN_BOOL(true);
    }
    QX_RETURN_BOOL(false);
}

Datum on_sl(QX_FUNCTION_ARGS)
{
    const LSeg *lseg = DatumGetLSegP(QX_GETARG_DATUM(0));
    const Line *line = DatumGetLineP(QX_GETARG_DATUM(1));
    auto on = [line](const Point &p) { return fuzzy_zero(line->A * p.x + line->B * p.y + line->C); };
    QX_RETURN_BOOL(on(lseg->p[0]) && on(lseg->p[1]));
}

Datum on_sb(QX_FUNCTION_ARGS)
{
    const LSeg *lseg = DatumGetLSegP(QX_GETARG_DATUM(0));
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(on_pb_internal(&lseg->p[0], box) && on_pb_internal(&lseg->p[1], box));
}

Datum inter_sl(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(has_interpt_sl(DatumGetLSegP(QX_GETARG_DATUM(0)), DatumGetLineP(QX_GETARG_DATUM(1))));
}

Datum inter_sb(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(inter_sb_internal(DatumGetLSegP(QX_GETARG_DATUM(0)), DatumGetBoxP(QX_GETARG_DATUM(1))));
}

Datum inter_lb(QX_FUNCTION_ARGS)
{
    const Line *line = DatumGetLineP(QX_GETARG_DATUM(0));
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(1));
    LSeg sides[4];
    box_sides(sides, box);
    for (const LSeg &side : sides)
        if (has_interpt_sl(&side, line))
            QX_RETURN_BOOL(true);
    QX_RETURN_BOOL(false);
}
