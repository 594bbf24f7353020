/*
 * Boxes: construction with corner normalisation, the fuzzy position and
 * containment tests, the area ordering, intersection and the arithmetic
 * with points; the internal box routines the other geometric files use.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"

#include <algorithm>

// Sorts two x and two y values so that high holds the larger and low the smaller of each pair. The
// size, overlap, containment and position code below reads the corners on that assumption and does
// not check it again. The Datum functions unpack their arguments through BOX_ARGS or
// BOX_POINT_ARGS and leave shared geometry to the plain helpers. Arithmetic with a point goes back
// through box_construct, so the corners are sorted again after they move.
Box *box_fill(Box *result, float8 x1, float8 x2, float8 y1, float8 y2)
{
    // Arguments come as both x values, then both y values, not as two points: 5, 2, 1, 7 gives
    // high (5,7) and low (2,1). Equal values take the else branch, where either order gives the
    // same box.
    if (x1 > x2) {
        result->high.x = x1;
        result->low.x = x2;
    } else {
        result->high.x = x2;
        result->low.x = x1;
    }
    if (y1 > y2) {
        result->high.y = y1;
        result->low.y = y2;
    } else {
        result->high.y = y2;
        result->low.y = y1;
    }
    return result;
}

Box *box_construct(float8 x1, float8 x2, float8 y1, float8 y2)
{
    return box_fill(palloc_object<Box>(), x1, x2, y1, y2);
}

Box *box_copy(const Box *box)
{
    Box *result = palloc_object<Box>();
    *result = *box;
    return result;
}

// Each axis is tested alone: the box reaching further up the axis must start no later than the
// other one ends. For x ranges 0..4 and 3..9 the second arm holds, since 9 >= 4 and 3 <= 4. Boxes
// that merely touch count as overlapping.
bool box_ov(const Box *b1, const Box *b2)
{
    return ((fuzzy_ge(b1->high.x, b2->high.x) && fuzzy_le(b1->low.x, b2->high.x)) ||
            (fuzzy_ge(b2->high.x, b1->high.x) && fuzzy_le(b2->low.x, b1->high.x))) &&
           ((fuzzy_ge(b1->high.y, b2->high.y) && fuzzy_le(b1->low.y, b2->high.y)) ||
            (fuzzy_ge(b2->high.y, b1->high.y) && fuzzy_le(b2->low.y, b1->high.y)));
}

// b1 is the outer box. Shared edges are allowed, so a box contains itself.
bool box_contain_internal(const Box *b1, const Box *b2)
{
    return fuzzy_ge(b1->high.x, b2->high.x) && fuzzy_le(b1->low.x, b2->low.x) &&
           fuzzy_ge(b1->high.y, b2->high.y) && fuzzy_le(b1->low.y, b2->low.y);
}

float8 box_wd(const Box *box) { return box->high.x - box->low.x; }
float8 box_ht(const Box *box) { return box->high.y - box->low.y; }
float8 box_ar(const Box *box) { return box_wd(box) * box_ht(box); }

// Writes into storage the caller supplies, so box_distance can use stack points while box_center
// passes a palloc'd one.
void box_cn(Point *center, const Box *box)
{
    center->x = (box->high.x + box->low.x) * 0.5;
    center->y = (box->high.y + box->low.y) * 0.5;
}

// Declares b1 and b2 in the enclosing scope, so it fits once per function body; the caller's
// semicolon ends the last declaration.
#define BOX_ARGS                                     \
    const Box *b1 = DatumGetBoxP(QX_GETARG_DATUM(0)); \
    const Box *b2 = DatumGetBoxP(QX_GETARG_DATUM(1))

// Compares corners, whereas box_eq compares areas: a 2 by 6 box and a 3 by 4 box are equal to
// box_eq but not the same here.
Datum box_same(QX_FUNCTION_ARGS)
{
    BOX_ARGS;
    QX_RETURN_BOOL(fuzzy_eq(b1->high.x, b2->high.x) && fuzzy_eq(b1->low.x, b2->low.x) &&
                   fuzzy_eq(b1->high.y, b2->high.y) && fuzzy_eq(b1->low.y, b2->low.y));
}

Datum box_overlap(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(box_ov(b1, b2)); }
// Strict: all of b1 must lie left of b2, so boxes sharing an edge fail.
Datum box_left(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_lt(b1->high.x, b2->low.x)); }
// Only the right edges are compared: b1 may overlap b2 or start anywhere, as long as it does not
// extend further right.
Datum box_overleft(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_le(b1->high.x, b2->high.x)); }
Datum box_right(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_gt(b1->low.x, b2->high.x)); }
Datum box_overright(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_ge(b1->low.x, b2->low.x)); }
Datum box_below(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_lt(b1->high.y, b2->low.y)); }
Datum box_overbelow(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_le(b1->high.y, b2->high.y)); }
Datum box_above(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_gt(b1->low.y, b2->high.y)); }
Datum box_overabove(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_ge(b1->low.y, b2->low.y)); }
// Unlike box_below this accepts touching boxes: with b1's top and b2's bottom both at 3, box_below
// is false and this is true.
Datum box_below_eq(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_le(b1->high.y, b2->low.y)); }
Datum box_above_eq(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_ge(b1->low.y, b2->high.y)); }
// The operands are swapped because box_contain_internal takes the outer box first.
Datum box_contained(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(box_contain_internal(b2, b1)); }
Datum box_contain(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(box_contain_internal(b1, b2)); }

// This group orders by area alone, so position and shape play no part and different boxes may tie.
Datum box_lt(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_lt(box_ar(b1), box_ar(b2))); }
Datum box_le(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_le(box_ar(b1), box_ar(b2))); }
Datum box_eq(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_eq(box_ar(b1), box_ar(b2))); }
Datum box_ge(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_ge(box_ar(b1), box_ar(b2))); }
Datum box_gt(QX_FUNCTION_ARGS) { BOX_ARGS; QX_RETURN_BOOL(fuzzy_gt(box_ar(b1), box_ar(b2))); }

Datum box_area(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(box_ar(DatumGetBoxP(QX_GETARG_DATUM(0)))); }
Datum box_width(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(box_wd(DatumGetBoxP(QX_GETARG_DATUM(0)))); }
Datum box_height(QX_FUNCTION_ARGS) { QX_RETURN_FLOAT8(box_ht(DatumGetBoxP(QX_GETARG_DATUM(0)))); }

Datum box_center(QX_FUNCTION_ARGS)
{
    Point *result = palloc_object<Point>();
    box_cn(result, DatumGetBoxP(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(result);
}

// Measured between centres, not edges, so overlapping boxes can still be a positive distance
// apart.
Datum box_distance(QX_FUNCTION_ARGS)
{
    BOX_ARGS;
    Point c1, c2;
    box_cn(&c1, b1);
    box_cn(&c2, b2);
    QX_RETURN_FLOAT8(point_dt(&c1, &c2));
}

Datum box_intersect(QX_FUNCTION_ARGS)
{
    BOX_ARGS;
    // Disjoint boxes must leave here: the min and max below would otherwise produce a low corner
    // beyond the high one.
    if (!box_ov(b1, b2))
        QX_RETURN_NULL();
    Box *result = palloc_object<Box>();
    // The smaller high and the larger low bound the common part: x ranges 0..4 and 3..9 give 3..4.
    result->high.x = std::min(b1->high.x, b2->high.x);
    result->low.x = std::max(b1->low.x, b2->low.x);
    result->high.y = std::min(b1->high.y, b2->high.y);
    result->low.y = std::max(b1->low.y, b2->low.y);
    QX_RETURN_POINTER(result);
}

Datum box_diagonal(QX_FUNCTION_ARGS)
{
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0));
    LSeg *result = palloc_object<LSeg>();
    // The segment runs from the high corner to the low one.
    statlseg_construct(result, &box->high, &box->low);
    QX_RETURN_POINTER(result);
}

Datum points_box(QX_FUNCTION_ARGS)
{
    const Point *p1 = DatumGetPointP(QX_GETARG_DATUM(0));
    const Point *p2 = DatumGetPointP(QX_GETARG_DATUM(1));
    // Any two opposite corners will do in either order, as box_construct sorts each axis.
    QX_RETURN_POINTER(box_construct(p1->x, p2->x, p1->y, p2->y));
}

#define BOX_POINT_ARGS                                 \
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0)); \
    const Point *p = DatumGetPointP(QX_GETARG_DATUM(1))

Datum box_add(QX_FUNCTION_ARGS)
{
    BOX_POINT_ARGS;
    QX_RETURN_POINTER(box_construct(box->high.x + p->x, box->low.x + p->x, box->high.y + p->y, box->low.y + p->y));
}

Datum box_sub(QX_FUNCTION_ARGS)
{
    BOX_POINT_ARGS;
    QX_RETURN_POINTER(box_construct(box->high.x - p->x, box->low.x - p->x, box->high.y - p->y, box->low.y - p->y));
}

/* Only the two stored corners move; the result is rebuilt from them, not the rotated rectangle's bounds. */
Datum box_mul(QX_FUNCTION_ARGS)
{
    BOX_POINT_ARGS;
    Point h, l;
    point_mul_internal(&h, &box->high, p);
    point_mul_internal(&l, &box->low, p);
    // Multiplying can swap which corner is larger on an axis, so the products must be sorted again
    // before they form a box.
    QX_RETURN_POINTER(box_construct(h.x, l.x, h.y, l.y));
}

// Like box_mul, divides just the two stored corners and sorts the quotients.
Datum box_div(QX_FUNCTION_ARGS)
{
    BOX_POINT_ARGS;
    Point h, l;
    point_div_internal(&h, &box->high, p);
    point_div_internal(&l, &box->low, p);
    QX_RETURN_POINTER(box_construct(h.x, l.x, h.y, l.y));
}
