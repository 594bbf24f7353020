/*
 * Circles: the fuzzy position and containment tests, the area ordering, the
 * arithmetic with points; and the conversions between circles, boxes,
 * polygons and paths.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <cmath>

// Derives everything from a centre and a radius: the extent along an axis is centre plus or minus
// radius, overlap and containment set the centre distance against the radii, and the ordering goes
// through this area. Arithmetic with a point works on a palloc'd copy, so the argument is left as
// it was. Conversions to a polygon must also fill its bounding box, because poly_box returns the
// stored box without looking at the vertices. poly_circle and poly_center share poly_to_circle and
// so reject the same polygons.
float8 circle_ar(const Circle *circle) { return circle->radius * circle->radius * 3.141592653589793; }

namespace {

// A null circle is passed through as null; otherwise the caller gets its own palloc'd copy to
// modify.
Circle *circle_copy(const Circle *circle)
{
    if (circle == nullptr)
        return nullptr;
    Circle *result = palloc_object<Circle>();
    *result = *circle;
    return result;
}

float8 center_distance(const Circle *c1, const Circle *c2) { return point_dt(&c1->center, &c2->center); }

} // namespace

#define CIRCLE_ARGS                                         \
    const Circle *c1 = DatumGetCircleP(QX_GETARG_DATUM(0)); \
    const Circle *c2 = DatumGetCircleP(QX_GETARG_DATUM(1))

// Needs matching radius and centre. circle_eq is weaker: two circles of radius 2 in different
// places are equal there but not the same here.
Datum circle_same(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_eq(c1->radius, c2->radius) && fuzzy_eq(c1->center.x, c2->center.x) &&
                   fuzzy_eq(c1->center.y, c2->center.y));
}

// Circles touching from outside overlap, since the distance may equal the sum of the radii.
Datum circle_overlap(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_le(center_distance(c1, c2), c1->radius + c2->radius)); }

// Compares c1's rightmost x with c2's leftmost x; the test is strict, so circles whose extents
// just meet fail.
Datum circle_left(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_lt(c1->center.x + c1->radius, c2->center.x - c2->radius));
}

// Compares the two rightmost x values, so c1 may overlap c2 but not extend further right.
Datum circle_overleft(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_le(c1->center.x + c1->radius, c2->center.x + c2->radius));
}

Datum circle_right(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_gt(c1->center.x - c1->radius, c2->center.x + c2->radius));
}

Datum circle_overright(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_ge(c1->center.x - c1->radius, c2->center.x - c2->radius));
}

// The vertical tests repeat the horizontal ones on y, with larger y being higher.
Datum circle_below(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_lt(c1->center.y + c1->radius, c2->center.y - c2->radius));
}

Datum circle_overbelow(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_le(c1->center.y + c1->radius, c2->center.y + c2->radius));
}

Datum circle_above(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_gt(c1->center.y - c1->radius, c2->center.y + c2->radius));
}

Datum circle_overabove(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    QX_RETURN_BOOL(fuzzy_ge(c1->center.y - c1->radius, c2->center.y - c2->radius));
}

// The far side of c1 lies at the centre distance plus its radius, measured from c2's centre. With
// distance 2 and radii 1 and 3 the sum is 3, so a circle touching from the inside still counts as
// contained.
Datum circle_contained(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_le(center_distance(c1, c2) + c1->radius, c2->radius)); }
Datum circle_contain(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_le(center_distance(c1, c2) + c2->radius, c1->radius)); }

// The comparisons from here on look at area alone, so a circle's position never affects the order.
Datum circle_eq(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_eq(circle_ar(c1), circle_ar(c2))); }
Datum circle_ne(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_ne(circle_ar(c1), circle_ar(c2))); }
Datum circle_lt(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_lt(circle_ar(c1), circle_ar(c2))); }
Datum circle_le(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_le(circle_ar(c1), circle_ar(c2))); }
Datum circle_gt(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_gt(circle_ar(c1), circle_ar(c2))); }
Datum circle_ge(QX_FUNCTION_ARGS) { CIRCLE_ARGS; QX_RETURN_BOOL(fuzzy_ge(circle_ar(c1), circle_ar(c2))); }

Datum circle_area(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(circle_ar(DatumGetCircleP(QX_GETARG_DATUM(0)))); }
Datum circle_diameter(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(2 * DatumGetCircleP(QX_GETARG_DATUM(0))->radius); }
Datum circle_radius(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(DatumGetCircleP(QX_GETARG_DATUM(0))->radius); }
// Returns a copied point, so the result does not refer into the circle argument.
Datum circle_center(QX_FUNCTION_ARGS) { QX_RETURN_POINTER(point_copy(&DatumGetCircleP(QX_GETARG_DATUM(0))->center)); }

Datum circle_distance(QX_FUNCTION_ARGS)
{
    CIRCLE_ARGS;
    // The gap between the edges, unlike box_distance, which measures centres. Centres 10 apart
    // with radii 3 and 4 give 3; centres 5 apart give -2, which is raised to 0 because the circles
    // overlap.
    float8 result = center_distance(c1, c2) - (c1->radius + c2->radius);
    if (result < 0)
        result = 0;
    QX_RETURN_FLOAT8(result);
}

/* Point containment is a plain comparison, unlike the fuzzy circle tests. */
Datum circle_contain_pt(QX_FUNCTION_ARGS)
{
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(0));
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(point_dt(&circle->center, p) <= circle->radius);
}

// The same test as circle_contain_pt with the arguments swapped; the two must stay in step. A
// point exactly on the edge is contained.
Datum pt_contained_circle(QX_FUNCTION_ARGS)
{
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(0));
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(point_dt(&circle->center, p) <= circle->radius);
}

// Declares result as a copy of the circle, which the functions below change in place and return;
// working on the argument itself would alter the caller's value.
#define CIRCLE_POINT_ARGS                                                 \
    Circle *result = circle_copy(DatumGetCircleP(QX_GETARG_DATUM(0)));    \
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(1))

Datum circle_add_pt(QX_FUNCTION_ARGS)
{
    CIRCLE_POINT_ARGS;
    result->center.x += p->x;
    result->center.y += p->y;
    QX_RETURN_POINTER(result);
}

Datum circle_sub_pt(QX_FUNCTION_ARGS)
{
    CIRCLE_POINT_ARGS;
    result->center.x -= p->x;
    result->center.y -= p->y;
    QX_RETURN_POINTER(result);
}

Datum circle_mul_pt(QX_FUNCTION_ARGS)
{
    CIRCLE_POINT_ARGS;
    // The centre is both operand and destination, so point_mul_internal must read both coordinates
    // before it stores either.
    point_mul_internal(&result->center, &result->center, p);
    // The radius grows by the point's distance from the origin: multiplying by (3,4) turns radius
    // 2 into 10.
    result->radius *= qx_hypot(p->x, p->y);
    QX_RETURN_POINTER(result);
}

Datum circle_div_pt(QX_FUNCTION_ARGS)
{
    CIRCLE_POINT_ARGS;
    point_div_internal(&result->center, &result->center, p);
    // The inverse of the scaling in circle_mul_pt: dividing by (3,4) turns radius 10 back into 2.
    result->radius /= qx_hypot(p->x, p->y);
    QX_RETURN_POINTER(result);
}

Datum cr_circle(QX_FUNCTION_ARGS)
{
    Circle *result = palloc_object<Circle>();
    result->center = *DatumGetPointP(QX_GETARG_DATUM(0));
    result->radius = QX_GETARG_FLOAT8(1);
    QX_RETURN_POINTER(result);
}

/* ---- conversions ---- */

Datum circle_box(QX_FUNCTION_ARGS)
{
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(0));
    Box *box = palloc_object<Box>();
    // Half the side of the square inscribed in the circle, whose corners lie on the edge; the box
    // is therefore smaller than the circle's full extent. Radius 10 gives about 7.07.
    float8 delta = circle->radius / std::sqrt(2.0);
    box->high.x = circle->center.x + delta;
    box->low.x = circle->center.x - delta;
    box->high.y = circle->center.y + delta;
    box->low.y = circle->center.y - delta;
    QX_RETURN_POINTER(box);
}

Datum box_circle(QX_FUNCTION_ARGS)
{
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0));
    Circle *circle = palloc_object<Circle>();
    box_cn(&circle->center, box);
    // The centre must be set first, as the radius is measured from it to a corner. The circle goes
    // round the box: corners (0,0) and (6,8) give centre (3,4) and radius 5. Converting back with
    // circle_box yields a square, so the round trip keeps only square boxes.
    circle->radius = point_dt(&circle->center, &box->high);
    QX_RETURN_POINTER(circle);
}

Datum circle_poly(QX_FUNCTION_ARGS)
{
    int32 npts = QX_GETARG_INT32(0);
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(1));
    // A zero radius would put every vertex on the same point.
    if (fuzzy_zero(circle->radius))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert circle with radius zero to polygon")));
    if (npts < 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("must request at least 2 points")));
    // Each vertex takes 16 bytes, two float8 values. Widening before the multiplication keeps the
    // product from overflowing int32: 134217728 points need 2147483648 bytes, one more than
    // INT32_MAX, and are refused before anything is allocated.
    int64 size = 16 * (int64) npts;
    if (size > INT32_MAX || POLYGON_HEADER_SIZE + size > INT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many points requested")));

    Polygon *poly = polygon_alloc(npts);
    Point *v = poly_points(poly);
    // A full turn in radians split evenly: 4 points step by a quarter turn, so a unit circle at
    // the origin gives about (-1,0), (0,1), (1,0) and (0,-1).
    float8 step = 6.283185307179586 / npts;
    /* from the leftmost point, clockwise: left, top, right, bottom */
    for (int i = 0; i < npts; i++) {
        float8 angle = i * step;
        v[i].x = circle->center.x - circle->radius * std::cos(angle);
        v[i].y = circle->center.y + circle->radius * std::sin(angle);
    }
    // Has to follow the loop, since the bounding box is worked out from the finished vertices.
    make_bound_box(poly);
    QX_RETURN_POINTER(poly);
}

namespace {

/* The circle of the vertices' mean and mean distance; 22023 for an empty or degenerate polygon. */
void poly_to_circle(Circle *circle, Polygon *poly, const char *routine = __builtin_FUNCTION())
{
    // Also keeps the divisions by npts below away from zero. The routine argument defaults to the
    // calling function's name, so the error is reported under poly_circle or poly_center.
    if (poly->npts < 2)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("cannot convert empty polygon to circle")));
    const Point *v = poly_points(poly);
    float8 sx = 0, sy = 0;
    for (int i = 0; i < poly->npts; i++) {
        sx += v[i].x;
        sy += v[i].y;
    }
    circle->center.x = sx / poly->npts;
    circle->center.y = sy / poly->npts;
    // A second pass is needed because the distances are taken from the finished mean. Vertices
    // (0,0) and (4,0) give centre (2,0) and radius 2; in general some vertices lie outside the
    // circle and some inside.
    float8 sr = 0;
    for (int i = 0; i < poly->npts; i++)
        sr += point_dt(&v[i], &circle->center);
    circle->radius = sr / poly->npts;
    // Catches polygons whose vertices all coincide, which pass the count check but have no extent.
    if (fuzzy_zero(circle->radius))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("cannot convert empty polygon to circle")));
}

} // namespace

Datum poly_circle(QX_FUNCTION_ARGS)
{
    Circle *circle = palloc_object<Circle>();
    poly_to_circle(circle, DatumGetPolygonP(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(circle);
}

Datum poly_center(QX_FUNCTION_ARGS)
{
    Circle circle;
    poly_to_circle(&circle, DatumGetPolygonP(QX_GETARG_DATUM(0)));
    // The circle lives on the stack, so its centre must be copied before the function returns.
    QX_RETURN_POINTER(point_copy(&circle.center));
}

Datum poly_box(QX_FUNCTION_ARGS)
{
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(0));
    // A polygon without vertices has no meaningful box, so the answer is NULL rather than an
    // error.
    if (poly->npts < 1)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(box_copy(&poly->boundbox));
}

Datum box_poly(QX_FUNCTION_ARGS)
{
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0));
    Polygon *poly = polygon_alloc(4);
    Point *v = poly_points(poly);
    // Clockwise from the lower left corner: lower left, upper left, upper right, lower right.
    v[0] = {box->low.x, box->low.y};
    v[1] = {box->low.x, box->high.y};
    v[2] = {box->high.x, box->high.y};
    v[3] = {box->high.x, box->low.y};
    // The bounds are the box itself, so they are filled in directly instead of being computed from
    // the vertices.
    box_fill(&poly->boundbox, box->high.x, box->low.x, box->high.y, box->low.y);
    QX_RETURN_POINTER(poly);
}

Datum poly_path(QX_FUNCTION_ARGS)
{
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(0));
    GeoPath *path = path_alloc(poly->npts);
    // A polygon's last vertex joins its first, so the path must be closed to keep that edge;
    // path_poly accepts only closed paths.
    path->closed = 1;
    const Point *v = poly_points(poly);
    Point *p = path_points(path);
    for (int i = 0; i < poly->npts; i++)
        p[i] = v[i];
    QX_RETURN_POINTER(path);
}

Datum path_poly(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(0));
    // Converting an open path would add an edge between its last and first points that the path
    // does not have.
    if (!path->closed)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("open path cannot be converted to polygon")));
    Polygon *poly = polygon_alloc(path->npts);
    const Point *p = path_points(path);
    Point *v = poly_points(poly);
    for (int i = 0; i < path->npts; i++)
        v[i] = p[i];
    // Paths supply no bounding box here, so it is computed once the vertices are in place.
    make_bound_box(poly);
    QX_RETURN_POINTER(poly);
}
