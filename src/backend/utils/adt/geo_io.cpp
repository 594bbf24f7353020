/*
 * The geometric types' text and binary forms: the shared decoders of
 * numbers, pairs and point lists, the encoders that print coordinates at
 * the session's float precision, and each type's input, output, send and
 * receive functions with the normalisation applied on input.
 */
#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"
#include "varatt.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const char *skip_space(const char *s)
{
    while (isspace((unsigned char) *s))
        s++;
    return s;
}

/* One number as strtod reads it; false when strtod reads nothing. */
bool read_number(const char *s, float8 *x, const char **end)
{
    // strtod also accepts exponents, "inf" and "nan", so those spellings pass as coordinates. The
    // end pointer is written only on success, which lets callers hand in the address of their own
    // scan pointer; x is written either way.
    char *cp;
    *x = strtod(s, &cp);
    if (cp == s)
        return false;
    *end = cp;
    return true;
}

bool single_decode(const char *s, float8 *x, const char **end)
{
    s = skip_space(s);
    if (!read_number(s, x, &s))
        return false;
    *end = skip_space(s);
    return true;
}

// Accepts "1,2" and "(1,2)" with blanks between the tokens, and leaves end past the trailing
// blanks. A leading "(" is taken as the pair's own, so a caller with an enclosing parenthesis must
// step over that one first.
bool pair_decode(const char *s, float8 *x, float8 *y, const char **end)
{
    s = skip_space(s);
    bool has_paren = (*s == '(');
    if (has_paren)
        s++;
    s = skip_space(s);
    if (!read_number(s, x, &s))
        return false;
    s = skip_space(s);
    if (*s != ',')
        return false;
    s = skip_space(s + 1);
    if (!read_number(s, y, &s))
        return false;
    s = skip_space(s);
    if (has_paren) {
        if (*s != ')')
            return false;
        s = skip_space(s + 1);
    }
    *end = s;
    return true;
}

/* Points that the text holds by its comma count, or -1 for an even count. */
int pair_count(const char *s, char delim)
{
    // Points written as pairs need an odd number of commas: "1,2,3,4" has three, giving (3 + 1) /
    // 2 = 2, while "1,2,3" has two and gives -1. Text with no comma counts zero, which is even, so
    // the result is never 0.
    int ndelim = 0;
    for (const char *cp = s; (cp = strchr(cp, delim)) != nullptr; cp++)
        ndelim++;
    return (ndelim % 2) ? (ndelim + 1) / 2 : -1;
}

// Decodes npts points into p, which the caller must have sized for them, and strips at most one
// outer delimiter. Whether text may follow is left to the caller, who gets end for that check.
// After a false return p may be partly filled and end is not set.
bool path_decode(bool allow_open, int npts, const char *s, bool *isopen, const char **end, Point *p)
{
    int depth = 0;
    s = skip_space(s);
    *isopen = (*s == '[');
    if (*s == '[') {
        if (!allow_open)
            return false;
        depth = 1;
        s = skip_space(s + 1);
    } else if (*s == '(') {
        // Decides whose the first "(" is. In "((1,2),(3,4))" another follows at once, so the first
        // is the outer one; in "(1,2,3,4)" there is no other, so it is outer too. In "(1,2),(3,4)"
        // neither test holds, depth stays 0 and pair_decode consumes the parentheses.
        const char *cp = skip_space(s + 1);
        if (*cp == '(') {
            /* an outer delimiter around parenthesised points */
            depth = 1;
            s = cp;
        } else if (strrchr(s, '(') == s) {
            /* an outer delimiter around bare numbers */
            depth = 1;
            s = cp;
        }
    }
    for (int i = 0; i < npts; i++) {
        if (!pair_decode(s, &p[i].x, &p[i].y, &s))
            return false;
        if (*s == ',')
            s++;
    }
    // depth is 0 or 1 here, so the loop closes the one outer delimiter if there was one. A "]"
    // counts only for a list begun with "[", and running out of text first is a failure.
    while (depth > 0) {
        if (*s == ')' || (*s == ']' && *isopen && depth == 1)) {
            depth--;
            s = skip_space(s + 1);
        } else
            return false;
    }
    *end = s;
    return true;
}

int output_digits()
{
    // A setting of 0 gives 15 digits and 2 gives 17. A setting of -15 would give 0, which is
    // raised to 1 so that at least one digit is requested.
    int ndig = 15 + extra_float_digits;
    return ndig < 1 ? 1 : ndig;
}

void single_encode(StringInfo buf, float8 x) { appendStringInfo(buf, "%.*g", output_digits(), x); }

void pair_encode(StringInfo buf, float8 x, float8 y)
{
    int ndig = output_digits();
    appendStringInfo(buf, "%.*g,%.*g", ndig, x, ndig, y);
}

// The default argument is evaluated at the call site, so routine holds the name of the calling
// function and the error is reported under it, not under this helper. A helper in between must
// pass its own routine on, as decode_fixed does.
[[noreturn]] void syntax_error(const char *type_name, const char *str, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                errmsg("invalid input syntax for type %s: \"%s\"", type_name, str)));
}

/* The points of a fixed-size type decoded from the whole text, else the syntax error. */
void decode_fixed(const char *type_name, bool allow_open, int npts, const char *str, Point *p,
                  const char *routine = __builtin_FUNCTION())
{
    bool isopen;
    const char *end;
    // path_decode stops after the last point and its closer, so leftover characters have to be
    // rejected here.
    if (!path_decode(allow_open, npts, str, &isopen, &end, p) || *end != '\0')
        syntax_error(type_name, str, routine);
}

void send_point(StringInfo buf, const Point *p)
{
    zq_sendfloat8(buf, p->x);
    zq_sendfloat8(buf, p->y);
}

void recv_point(StringInfo buf, Point *p)
{
    p->x = zq_getmsgfloat8(buf);
    p->y = zq_getmsgfloat8(buf);
}

[[noreturn]] void line_not_implemented(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("type \"line\" not yet implemented")));
}

} // namespace

// Mode 1 wraps the list in parentheses, mode 0 in brackets, and -1 adds nothing: (1,2) and (3,4)
// print as "((1,2),(3,4))", "[(1,2),(3,4)]" or "(1,2),(3,4)". The wrapper is what tells a closed
// path from an open one in text. The caller receives the buffer's own memory.
char *path_encode(int mode, int npts, const Point *pts)
{
    if (npts > INT_MAX / 54)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many points requested")));
    StringInfoData buf;
    initStringInfo(&buf);
    if (mode == 1)
        appendStringInfoChar(&buf, '(');
    else if (mode == 0)
        appendStringInfoChar(&buf, '[');
    for (int i = 0; i < npts; i++) {
        if (i > 0)
            appendStringInfoChar(&buf, ',');
        appendStringInfoChar(&buf, '(');
        pair_encode(&buf, pts[i].x, pts[i].y);
        appendStringInfoChar(&buf, ')');
    }
    if (mode == 1)
        appendStringInfoChar(&buf, ')');
    else if (mode == 0)
        appendStringInfoChar(&buf, ']');
    return buf.data;
}

void points_bound_box(Box *box, const Point *pts, int npts)
{
    // Reads the first point unconditionally, so npts must be at least 1; make_bound_box and
    // path_inter check that first. Points (1,5) and (3,2) give high (3,5) and low (1,2).
    box->high = pts[0];
    box->low = pts[0];
    for (int i = 1; i < npts; i++) {
        if (pts[i].x > box->high.x)
            box->high.x = pts[i].x;
        if (pts[i].x < box->low.x)
            box->low.x = pts[i].x;
        if (pts[i].y > box->high.y)
            box->high.y = pts[i].y;
        if (pts[i].y < box->low.y)
            box->low.y = pts[i].y;
    }
}

// Has to run after the points are stored, and again if they change, because the polygon operators
// use the stored box to decide or reject before looking at vertices.
void make_bound_box(Polygon *poly)
{
    if (poly->npts <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot create bounding box for empty polygon")));
    points_bound_box(&poly->boundbox, poly_points(poly), poly->npts);
}

// Zeroed memory means a new path starts out open, which path_add relies on. Three points take 16 +
// 16 × 3 = 64 bytes, stored as the value's length. npts is not checked here: callers must bound it
// so that the size fits the 32-bit cast.
GeoPath *path_alloc(int npts)
{
    Size size = PATH_HEADER_SIZE + sizeof(Point) * (Size) npts;
    GeoPath *path = static_cast<GeoPath *>(palloc0(size));
    SET_VARSIZE(path, (uint32) size);
    path->npts = npts;
    return path;
}

// The bounding box is left all zero, so make_bound_box must follow once the points are in.
// Bounding npts is again the caller's job.
Polygon *polygon_alloc(int npts)
{
    Size size = POLYGON_HEADER_SIZE + sizeof(Point) * (Size) npts;
    Polygon *poly = static_cast<Polygon *>(palloc0(size));
    SET_VARSIZE(poly, (uint32) size);
    poly->npts = npts;
    return poly;
}

/* ---- point ---- */

Datum point_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    Point *p = palloc_object<Point>();
    const char *end;
    if (!pair_decode(str, &p->x, &p->y, &end) || *end != '\0')
        syntax_error("point", str);
    QX_RETURN_POINTER(p);
}

Datum point_out(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(path_encode(-1, 1, DatumGetPointP(QX_GETARG_DATUM(0)))); }

Datum point_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    Point *p = palloc_object<Point>();
    recv_point(buf, p);
    QX_RETURN_POINTER(p);
}

Datum point_send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    send_point(&buf, DatumGetPointP(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- lseg ---- */

Datum lseg_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    LSeg *l = palloc_object<LSeg>();
    // Brackets are allowed because lseg_out prints them. The endpoints keep the order in which
    // they were written.
    decode_fixed("lseg", true, 2, str, l->p);
    QX_RETURN_POINTER(l);
}

Datum lseg_out(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(path_encode(0, 2, DatumGetLSegP(QX_GETARG_DATUM(0))->p)); }

Datum lseg_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    LSeg *l = palloc_object<LSeg>();
    recv_point(buf, &l->p[0]);
    recv_point(buf, &l->p[1]);
    QX_RETURN_POINTER(l);
}

Datum lseg_send(QX_FUNCTION_ARGS)
{
    const LSeg *l = DatumGetLSegP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    send_point(&buf, &l->p[0]);
    send_point(&buf, &l->p[1]);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- line: no text or binary form yet ---- */

Datum line_in(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    line_not_implemented();
}

Datum line_out(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    line_not_implemented();
}

Datum line_recv(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    line_not_implemented();
}

Datum line_send(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    line_not_implemented();
}

/* ---- box ---- */

Datum box_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    Box *box = palloc_object<Box>();
    Point corners[2];
    decode_fixed("box", false, 2, str, corners);
    // The input may name either diagonal, so each axis is sorted on its own. "(1,5),(3,2)" starts
    // as high (1,5) and low (3,2); only x is swapped, leaving high (3,5) and low (1,2).
    box->high = corners[0];
    box->low = corners[1];
    if (box->high.x < box->low.x)
        std::swap(box->high.x, box->low.x);
    if (box->high.y < box->low.y)
        std::swap(box->high.y, box->low.y);
    QX_RETURN_POINTER(box);
}

Datum box_out(QX_FUNCTION_ARGS)
{
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0));
    Point corners[2] = {box->high, box->low};
    QX_RETURN_CSTRING(path_encode(-1, 2, corners));
}

Datum box_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    Box *box = palloc_object<Box>();
    recv_point(buf, &box->high);
    recv_point(buf, &box->low);
    if (box->low.x > box->high.x)
        std::swap(box->high.x, box->low.x);
    if (box->low.y > box->high.y)
        std::swap(box->high.y, box->low.y);
    QX_RETURN_POINTER(box);
}

Datum box_send(QX_FUNCTION_ARGS)
{
    const Box *box = DatumGetBoxP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    send_point(&buf, &box->high);
    send_point(&buf, &box->low);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- path ---- */

Datum path_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    // The count sizes the allocation before parsing, and path_decode then fills no more than that
    // many points. Malformed counts come back as -1 and stop here.
    int npts = pair_count(str, ',');
    if (npts < 1)
        syntax_error("path", str);

    const char *s = skip_space(str);
    bool outer_paren = false;
    /* a lone "(" around bare numbers is this routine's, not the point list's */
    if (*s == '(' && strrchr(s, '(') == s) {
        outer_paren = true;
        s++;
    }
    GeoPath *path = path_alloc(npts);
    bool isopen;
    const char *end;
    if (!path_decode(true, npts, s, &isopen, &end, path_points(path)) ||
        (outer_paren ? *end != ')' : *end != '\0'))
        syntax_error("path", str);
    // Only brackets make an open path; points in parentheses or with no outer delimiter are stored
    // as closed.
    path->closed = isopen ? 0 : 1;
    path->dummy = 0;
    QX_RETURN_POINTER(path);
}

Datum path_out(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(0));
    QX_RETURN_CSTRING(path_encode(path->closed ? 1 : 0, path->npts, path_points(path)));
}

Datum path_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // The message is one byte for closed, a four-byte count, then the points, as path_send writes
    // it. The count is checked before it sizes memory: the largest accepted, 134217725, needs 16 +
    // 16 × 134217725 = 2147483616 bytes, just under the signed 32-bit limit.
    int closed = zq_getmsgbyte(buf);
    int32 npts = (int32) zq_getmsgint(buf, 4);
    /* keeps 16 + 16 × n within a signed 32-bit size */
    if (npts <= 0 || npts >= 134217726)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid number of points in external \"path\" value")));
    GeoPath *path = path_alloc(npts);
    path->closed = closed ? 1 : 0;
    Point *p = path_points(path);
    for (int i = 0; i < npts; i++)
        recv_point(buf, &p[i]);
    QX_RETURN_POINTER(path);
}

Datum path_send(QX_FUNCTION_ARGS)
{
    GeoPath *path = DatumGetPathP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbyte(&buf, path->closed ? 1 : 0);
    zq_sendint(&buf, path->npts, 4);
    const Point *p = path_points(path);
    for (int i = 0; i < path->npts; i++)
        send_point(&buf, &p[i]);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- polygon ---- */

Datum poly_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    int npts = pair_count(str, ',');
    if (npts < 1)
        syntax_error("polygon", str);
    Polygon *poly = polygon_alloc(npts);
    decode_fixed("polygon", false, npts, str, poly_points(poly));
    make_bound_box(poly);
    QX_RETURN_POINTER(poly);
}

Datum poly_out(QX_FUNCTION_ARGS)
{
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(0));
    QX_RETURN_CSTRING(path_encode(1, poly->npts, poly_points(poly)));
}

Datum poly_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int32 npts = (int32) zq_getmsgint(buf, 4);
    /* keeps 40 + 16 × n within a signed 32-bit size */
    if (npts <= 0 || npts >= 134217725)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid number of points in external \"polygon\" value")));
    Polygon *poly = polygon_alloc(npts);
    Point *p = poly_points(poly);
    for (int i = 0; i < npts; i++)
        recv_point(buf, &p[i]);
    // The box is not part of the message that poly_send writes, so it is derived again from the
    // received points and agrees with them.
    make_bound_box(poly);
    QX_RETURN_POINTER(poly);
}

Datum poly_send(QX_FUNCTION_ARGS)
{
    Polygon *poly = DatumGetPolygonP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, poly->npts, 4);
    const Point *p = poly_points(poly);
    for (int i = 0; i < poly->npts; i++)
        send_point(&buf, &p[i]);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

/* ---- circle ---- */

Datum circle_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    Circle *circle = palloc_object<Circle>();
    const char *s = skip_space(str);
    int depth = 0;
    // For "<(1,2),3>" depth becomes 1 and s moves to the inner "(", pair_decode reads the centre,
    // the comma is stepped over, 3 becomes the radius and ">" closes. Plain "1,2,3" keeps depth at
    // 0 and takes the same steps without a closer.
    if (*s == '<' || *s == '(') {
        depth = 1;
        const char *cp = skip_space(s + 1);
        if (*cp == '(')
            s = cp;
    }
    if (!pair_decode(s, &circle->center.x, &circle->center.y, &s))
        syntax_error("circle", str);
    if (*s == ',')
        s++;
    s = skip_space(s);
    if (!single_decode(s, &circle->radius, &s) || circle->radius < 0)
        syntax_error("circle", str);
    while (depth > 0) {
        if (*s == ')' || (*s == '>' && depth == 1)) {
            depth--;
            s = skip_space(s + 1);
        } else
            syntax_error("circle", str);
    }
    if (*s != '\0')
        syntax_error("circle", str);
    QX_RETURN_POINTER(circle);
}

Datum circle_out(QX_FUNCTION_ARGS)
{
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "<(");
    pair_encode(&buf, circle->center.x, circle->center.y);
    appendStringInfoString(&buf, "),");
    single_encode(&buf, circle->radius);
    appendStringInfoChar(&buf, '>');
    QX_RETURN_CSTRING(buf.data);
}

Datum circle_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    Circle *circle = palloc_object<Circle>();
    recv_point(buf, &circle->center);
    circle->radius = zq_getmsgfloat8(buf);
    // Binary input does not pass through circle_in, so the rule against a negative radius is
    // enforced again here; zero is allowed.
    if (circle->radius < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid radius in external \"circle\" value")));
    QX_RETURN_POINTER(circle);
}

Datum circle_send(QX_FUNCTION_ARGS)
{
    const Circle *circle = DatumGetCircleP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    send_point(&buf, &circle->center);
    zq_sendfloat8(&buf, circle->radius);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}
