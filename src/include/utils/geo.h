/*
 * The geometric types (point, lseg, line, box, path, polygon, circle): their
 * layouts, the fuzzy coordinate comparisons and the primitives that the
 * geometric operator files share. Any server code may call these; results
 * are palloc'd in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"

#include <cmath>
#include <cstddef>

/* Coordinates closer than this compare equal in every fuzzy test. */
constexpr float8 GEO_TOLERANCE = 1.0E-06;

/* The slope that stands for "vertical": the largest finite float8. */
constexpr float8 GEO_VERTICAL_SLOPE = 1.7976931348623157e+308;

/* Each test is one subtraction and one comparison; NaN makes all of them false. */
static inline bool fuzzy_zero(float8 a) { return std::fabs(a) <= GEO_TOLERANCE; }
static inline bool fuzzy_eq(float8 a, float8 b) { return std::fabs(a - b) <= GEO_TOLERANCE; }
static inline bool fuzzy_ne(float8 a, float8 b) { return std::fabs(a - b) > GEO_TOLERANCE; }
static inline bool fuzzy_lt(float8 a, float8 b) { return b - a > GEO_TOLERANCE; }
static inline bool fuzzy_le(float8 a, float8 b) { return a - b <= GEO_TOLERANCE; }
static inline bool fuzzy_gt(float8 a, float8 b) { return a - b > GEO_TOLERANCE; }
static inline bool fuzzy_ge(float8 a, float8 b) { return b - a <= GEO_TOLERANCE; }

struct Point {
    float8 x, y;
};

/* p[0] and p[1] keep the order in which they were given. */
struct LSeg {
    Point p[2];
};

/* A·x + B·y + C = 0; the system builds only B = 0 (vertical) or B = -1 lines. */
struct Line {
    float8 A, B, C;
    /* always 0: the type's stored length is 32 bytes, so a value carries one
       more float8 than the line needs, written as zero rather than left unset */
    float8 unused;
};

/* high.x >= low.x and high.y >= low.y for every box the constructors build. */
struct Box {
    Point high, low;
};

struct Circle {
    Point center;
    float8 radius;
};

/* Variable-length: the header below, then npts points (use path_points). Named apart from the planner's Path. */
struct GeoPath {
    int32 vl_len_;
    int32 npts;
    int32 closed; /* 1 closed, 0 open */
    int32 dummy;  /* always 0; keeps the points 8-byte aligned */
};

/* Variable-length: the header below, then npts vertices (use poly_points). */
struct Polygon {
    int32 vl_len_;
    int32 npts;
    Box boundbox;
};

static_assert(sizeof(Point) == 16 && sizeof(LSeg) == 32 && sizeof(Line) == 32 && sizeof(Box) == 32 &&
              sizeof(Circle) == 24);
static_assert(sizeof(GeoPath) == 16 && sizeof(Polygon) == 40 && offsetof(Polygon, boundbox) == 8);

constexpr size_t PATH_HEADER_SIZE = sizeof(GeoPath);
constexpr size_t POLYGON_HEADER_SIZE = sizeof(Polygon);

static inline Point *path_points(GeoPath *path) { return reinterpret_cast<Point *>(reinterpret_cast<char *>(path) + PATH_HEADER_SIZE); }
static inline Point *poly_points(Polygon *poly)
{
    return reinterpret_cast<Point *>(reinterpret_cast<char *>(poly) + POLYGON_HEADER_SIZE);
}

/* ---- argument and result helpers ---- */
static inline Point *DatumGetPointP(Datum d) { return reinterpret_cast<Point *>(DatumGetPointer(d)); }
static inline LSeg *DatumGetLSegP(Datum d) { return reinterpret_cast<LSeg *>(DatumGetPointer(d)); }
static inline Line *DatumGetLineP(Datum d) { return reinterpret_cast<Line *>(DatumGetPointer(d)); }
static inline Box *DatumGetBoxP(Datum d) { return reinterpret_cast<Box *>(DatumGetPointer(d)); }
static inline Circle *DatumGetCircleP(Datum d) { return reinterpret_cast<Circle *>(DatumGetPointer(d)); }
/* Detoasted (a copy only when the stored value was not plain). */
static inline GeoPath *DatumGetPathP(Datum d)
{
    return reinterpret_cast<GeoPath *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));
}
static inline Polygon *DatumGetPolygonP(Datum d)
{
    return reinterpret_cast<Polygon *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));
}
/* A fresh detoasted copy the caller may change. */
static inline GeoPath *DatumGetPathPCopy(Datum d)
{
    return reinterpret_cast<GeoPath *>(qx_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(d))));
}

/* ---- text forms (geo_io.cpp) ---- */
/*
 * The point list as text: mode 1 in parentheses (closed), 0 in square
 * brackets (open), -1 without outer delimiters. ERROR 54000 "too many
 * points requested" when the text's size bound overflows.
 */
char *path_encode(int mode, int npts, const Point *pts);
/* Sets the polygon's bounding box from its vertices, plain comparisons; 22023 for npts <= 0. */
void make_bound_box(Polygon *poly);
/* A zero-filled polygon of npts vertices with its length word set. */
Polygon *polygon_alloc(int npts);
/* A zero-filled open path of npts points with its length word set. */
GeoPath *path_alloc(int npts);
/* The smallest box holding the points (npts >= 1), plain comparisons. */
void points_bound_box(Box *box, const Point *pts, int npts);

/* ---- primitives (geo_ops.cpp) ---- */
/* sqrt(x² + y²) without undue overflow; +inf when either is infinite, else NaN when either is NaN. */
float8 qx_hypot(float8 x, float8 y);
Point *point_construct(float8 x, float8 y);
/* A new copy, or nullptr for nullptr. */
Point *point_copy(const Point *pt);
float8 point_dt(const Point *p1, const Point *p2);
/* GEO_VERTICAL_SLOPE when the x coordinates are fuzzy-equal. */
float8 point_sl(const Point *p1, const Point *p2);
/* Complex product and quotient; the quotient raises 22012 for (0,0). */
void point_mul_internal(Point *result, const Point *p1, const Point *p2);
void point_div_internal(Point *result, const Point *p1, const Point *p2, const char *routine = __builtin_FUNCTION());
Line *line_construct_pm(const Point *pt, float8 m);
Line *line_construct_pts(Line *line, const Point *p1, const Point *p2);
bool line_parallel_internal(const Line *l1, const Line *l2);
/* A new point, or nullptr for parallel lines. */
Point *line_interpt_internal(const Line *l1, const Line *l2);
void statlseg_construct(LSeg *lseg, const Point *p1, const Point *p2);
bool on_ps_internal(const Point *pt, const LSeg *lseg);
/* The crossing of the segment's line with line when it lies on the segment, else nullptr. */
Point *interpt_sl(const LSeg *lseg, const Line *line);
bool has_interpt_sl(const LSeg *lseg, const Line *line);
/* Signed: positive on one side of the line, negative on the other. */
float8 dist_pl_internal(const Point *pt, const Line *line);
float8 dist_ps_internal(const Point *pt, const LSeg *lseg);
bool lseg_intersect_internal(const LSeg *l1, const LSeg *l2);
/* A new point, or nullptr; shared endpoints are returned exactly. */
Point *lseg_interpt_internal(const LSeg *l1, const LSeg *l2);
float8 lseg_dt(const LSeg *l1, const LSeg *l2);

/* ---- boxes (geo_box.cpp) ---- */
Box *box_fill(Box *result, float8 x1, float8 x2, float8 y1, float8 y2);
Box *box_construct(float8 x1, float8 x2, float8 y1, float8 y2);
Box *box_copy(const Box *box);
bool box_ov(const Box *b1, const Box *b2);
bool box_contain_internal(const Box *b1, const Box *b2);
float8 box_wd(const Box *box);
float8 box_ht(const Box *box);
float8 box_ar(const Box *box);
void box_cn(Point *center, const Box *box);

/* ---- paths and polygons (geo_poly.cpp) ---- */
/* On-boundary marker of lseg_crossing. */
constexpr int LSEG_CROSSING_ON_BOUNDARY = 2147483647;
/* 0 outside, 1 inside, 2 on the boundary. */
int point_inside(const Point *p, int npts, const Point *plist);
int lseg_crossing(float8 x, float8 y, float8 prev_x, float8 prev_y);
/* l2 is l1 rotated, possibly reversed, with fuzzy-equal coordinates. */
bool plist_same(int npts, const Point *p1, const Point *p2);
bool lseg_inside_poly(const Point *a, const Point *b, Polygon *poly, int start);

/* ---- circles (geo_circle.cpp) ---- */
float8 circle_ar(const Circle *circle);

/* ---- cross-type (geo_dist.cpp) ---- */
/* The point of lseg nearest to pt, or nullptr when rounding leaves the perpendicular off the segment. */
Point *close_ps_internal(const Point *pt, const LSeg *lseg);
bool on_pb_internal(const Point *pt, const Box *box);
