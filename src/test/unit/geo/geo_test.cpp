// The geometric types: point-in-polygon crossing counts, the shared
// primitives, the binary forms and their limits, and the nearest-point
// routines when rounding leaves no point.
#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/geo.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Calls the geometric functions directly, mostly through the function-manager convention, passing
// addresses of local values as datums. Text goes in and comes out through the types' own input and
// output functions, and raised errors are turned into strings so that code and message are
// compared together. The fixture's scratch context is there for what the called functions
// allocate, so the tests leave results unfreed. Many expectations hinge on the fuzzy tolerance: a
// difference of 0.0000005 counts as equal, 0.000002 does not.
class GeoTest : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

// Gives "sqlstate message" for a raised error and "no error" otherwise, so a call that
// unexpectedly succeeds shows up as a plain string mismatch.
std::string report_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "no error";
}

Datum in(QxFunction fn, const char *text) { return DirectFunctionCall1(fn, CStringGetDatum(text)); }
std::string out(QxFunction fn, Datum d) { return DatumGetCString(DirectFunctionCall1(fn, d)); }

/* Calls a two-argument function that may return NULL; nullopt for NULL. */
std::optional<Datum> call2(QxFunction fn, Datum a, Datum b)
{
    // The frame is built by hand because NULL is signalled by a flag in it; the returned datum
    // alone cannot tell NULL from a zero value.
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, 2, InvalidOid, nullptr, nullptr);
    frame.args[0] = a;
    frame.args[1] = b;
    frame.arg_nulls[0] = frame.arg_nulls[1] = false;
    Datum result = fn(&frame);
    // The flag is tested before the datum is handed on, since the datum means nothing when it is
    // set.
    if (frame.is_null)
        return std::nullopt;
    return result;
}

/* The send function's bytes fed to the receive function. */
Datum round_trip(QxFunction send, QxFunction recv, Datum value)
{
    bytea *b = reinterpret_cast<bytea *>(DatumGetPointer(DirectFunctionCall1(send, value)));
    StringInfoData msg;
    initStringInfo(&msg);
    // VARSIZE counts the length header too, so that is taken off and just the payload becomes the
    // message.
    appendBinaryStringInfo(&msg, VARDATA(b), (int) (VARSIZE(b) - VARHDRSZ));
    Datum result = DirectFunctionCall1(recv, PointerGetDatum(&msg));
    // The receive function must have consumed exactly what the send function wrote; leftover bytes
    // would mean the two disagree on the format.
    EXPECT_EQ(msg.cursor, msg.len);
    return result;
}

void put_float8s(StringInfo msg, std::initializer_list<float8> values)
{
    for (float8 v : values)
        zq_sendfloat8(msg, v);
}

TEST_F(GeoTest, PointInsideCountsCrossings)
{
    const std::vector<Point> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<Point> diamond = {{2, 0}, {4, 2}, {2, 4}, {0, 2}};
    const std::vector<Point> triangle = {{0, 0}, {2, 2}, {4, 0}};
    // The result is 0 for outside, 1 for inside and 2 for on the boundary. The ray runs towards
    // larger x: from (1,2) it meets the diamond at (4,2), where the boundary passes from below to
    // above, and the triangle at its apex (2,2), where both sides lie below.
    struct Case {
        Point p;
        const std::vector<Point> *poly;
        int expected;
    } cases[] = {
        {{1, 1}, &square, 1},   {{0, 0}, &square, 2},   {{2, 1}, &square, 2},
        {{3, 1}, &square, 0},   {{-1, 1}, &square, 0},  {{1, 2.0000005}, &square, 2},
        {{1, 2.000002}, &square, 0},
        /* a vertex on the ray where the boundary crosses counts once ... */
        {{1, 2}, &diamond, 1},
        /* ... and where it only touches, not at all */
        {{1, 2}, &triangle, 0}, {{2, 1}, &triangle, 1}, {{2, 2}, &triangle, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(point_inside(&c.p, (int) c.poly->size(), c.poly->data()), c.expected)
            << "(" << c.p.x << "," << c.p.y << ")";
    // The point equals the array's first vertex, so a result of 0 shows that the count decides and
    // no vertex is looked at.
    Point p = {0, 0};
    EXPECT_EQ(point_inside(&p, 0, square.data()), 0);
}

TEST_F(GeoTest, HypotAndLineConstruction)
{
    const float8 inf = std::numeric_limits<float8>::infinity();
    const float8 nan = std::numeric_limits<float8>::quiet_NaN();
    EXPECT_EQ(qx_hypot(3, 4), 5);
    EXPECT_EQ(qx_hypot(-3, 4), 5);
    EXPECT_EQ(qx_hypot(0, 0), 0);
    EXPECT_EQ(qx_hypot(0, -7), 7);
    // Infinity wins over NaN whichever argument holds it; NaN comes out only when the other side
    // is finite.
    EXPECT_EQ(qx_hypot(inf, nan), inf);
    EXPECT_EQ(qx_hypot(nan, -inf), inf);
    EXPECT_TRUE(std::isnan(qx_hypot(nan, 0)));
    /* no overflow on the way to a representable result */
    EXPECT_DOUBLE_EQ(qx_hypot(3e300, 4e300), 5e300);

    // A line is Ax + By + C = 0. A vertical one is stored as A = -1, B = 0, C = x; the others as A
    // = slope, B = -1, C = intercept. Through (0,1) and (1,3) the slope is 2 and the intercept 1.
    // In the last row the x values differ by less than the tolerance, so C is the first point's 3.
    struct Case {
        Point p1, p2;
        float8 A, B, C;
    } cases[] = {
        {{0, 0}, {0, 5}, -1, 0, 0},
        {{0, 1}, {5, 1}, 0, -1, 1},
        {{0, 1}, {1, 3}, 2, -1, 1},
        {{3, 0}, {3.0000005, 9}, -1, 0, 3}, /* fuzzy-vertical */
    };
    for (const Case &c : cases) {
        Line *l = DatumGetLineP(DirectFunctionCall2(line_construct_pp, PointerGetDatum(&c.p1), PointerGetDatum(&c.p2)));
        EXPECT_EQ(l->A, c.A);
        EXPECT_EQ(l->B, c.B);
        EXPECT_EQ(l->C, c.C);
    }
}

/*
 * A line is stored with the type's length, 32 bytes: every one of them must
 * be written by the function that builds it. The chunk it lands in was
 * filled with 0xff and freed first, so a byte left unset shows.
 */
TEST_F(GeoTest, ABuiltLineSetsEveryByteOfItsStoredLength)
{
    constexpr size_t kLineStoredLength = 32; /* the line type's catalog length */
    // The dirty chunk and the line must be the same size, or the allocator would have no reason to
    // hand the freed chunk out again.
    static_assert(sizeof(Line) == kLineStoredLength);
    const Point p1{0, 1}, p2{1, 3};
    for (int vertical = 0; vertical < 2; vertical++) {
        // A new context for each pass keeps the previous pass's line and free chunks out of the
        // way.
        ScratchContext cxt("line bytes");
        void *dirty = palloc(kLineStoredLength);
        memset(dirty, 0xff, kLineStoredLength);
        pfree(dirty);
        // Both second points give a line whose coefficients are exact: x = 0 for the vertical
        // pass, y = 2x + 1 for the other.
        const Point q2 = vertical ? Point{0, 7} : p2;
        Datum d = DirectFunctionCall2(line_construct_pp, PointerGetDatum(&p1), PointerGetDatum(&q2));
        const auto *bytes = reinterpret_cast<const unsigned char *>(DatumGetPointer(d));
        EXPECT_EQ(static_cast<const void *>(bytes), dirty) << "the test relies on the freed chunk being reused";
        // The three coefficients fill 24 of the 32 bytes; the other 8 must match those of a
        // brace-initialised Line. The comparison is bytewise, so a coefficient of -0.0 would fail
        // where 0 is expected.
        Line expected{};
        if (vertical) {
            expected.A = -1;
            expected.B = 0;
            expected.C = 0;
        } else {
            expected.A = 2;
            expected.B = -1;
            expected.C = 1;
        }
        EXPECT_EQ(memcmp(bytes, &expected, kLineStoredLength), 0) << "vertical=" << vertical;
    }
}

TEST_F(GeoTest, FuzzyTestsAtTheTolerance)
{
    // A gap of exactly the tolerance counts as equal, so strict less-than needs more than that,
    // and less-or-equal still holds when the left side is larger by that much.
    EXPECT_TRUE(fuzzy_eq(0, GEO_TOLERANCE));
    EXPECT_FALSE(fuzzy_eq(0, 2 * GEO_TOLERANCE));
    EXPECT_FALSE(fuzzy_lt(0, GEO_TOLERANCE));
    EXPECT_TRUE(fuzzy_lt(0, 2 * GEO_TOLERANCE));
    EXPECT_TRUE(fuzzy_le(GEO_TOLERANCE, 0));
    EXPECT_FALSE(fuzzy_le(2 * GEO_TOLERANCE, 0));
    const float8 nan = std::numeric_limits<float8>::quiet_NaN();
    // With a NaN even fuzzy_ne is false, so it cannot be replaced by the negation of fuzzy_eq.
    EXPECT_FALSE(fuzzy_eq(nan, 0) || fuzzy_ne(nan, 0) || fuzzy_lt(nan, 0) || fuzzy_ge(nan, 0));
}

TEST_F(GeoTest, BinaryFormsRoundTrip)
{
    // Each text must already be in the form the output function prints, such as a box with its
    // high corner first, because it is also the expected result. Brackets mark an open path and
    // parentheses a closed one, so the two path rows check that the flag survives.
    struct Case {
        const char *text;
        QxFunction in, out, send, recv;
    } cases[] = {
        {"(1.5,-2)", point_in, point_out, point_send, point_recv},
        {"[(1,2),(3,4)]", lseg_in, lseg_out, lseg_send, lseg_recv},
        {"(3,4),(1,2)", box_in, box_out, box_send, box_recv},
        {"[(0,0),(1,1),(2,0)]", path_in, path_out, path_send, path_recv},
        {"((0,0),(1,1),(2,0))", path_in, path_out, path_send, path_recv},
        {"((0,0),(1,1),(2,0))", poly_in, poly_out, poly_send, poly_recv},
        {"<(1,2),3>", circle_in, circle_out, circle_send, circle_recv},
    };
    for (const Case &c : cases)
        EXPECT_EQ(out(c.out, round_trip(c.send, c.recv, in(c.in, c.text))), c.text);

    /* the wire form: network-order doubles, a closed byte and a count for paths */
    bytea *b = reinterpret_cast<bytea *>(DatumGetPointer(DirectFunctionCall1(path_send, in(path_in, "[(1,2)]"))));
    // One closed byte, a four-byte count and one point of two eight-byte doubles: 21 bytes.
    ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 1u + 4 + 16);
    // The explicit lengths matter: these strings contain zero bytes, at which construction from a
    // plain C string would stop. The first byte is 0 for an open path, then comes the count 1.
    EXPECT_EQ(std::string(VARDATA(b), 5), std::string("\x00\x00\x00\x00\x01", 5));
    EXPECT_EQ(std::string(VARDATA(b) + 5, 8), std::string("\x3f\xf0\x00\x00\x00\x00\x00\x00", 8));
}

TEST_F(GeoTest, ReceiveLimitsAndNormalisation)
{
    // The message ends after the count, so an error about the count proves that it is checked
    // before any point is read.
    auto path_count = [](int32 n) {
        StringInfoData msg;
        initStringInfo(&msg);
        zq_sendbyte(&msg, 0);
        zq_sendint(&msg, n, 4);
        DirectFunctionCall1(path_recv, PointerGetDatum(&msg));
    };
    const std::string path_msg = "22P03 invalid number of points in external \"path\" value";
    for (int32 n : {0, -1, 134217726, INT_MAX})
        EXPECT_EQ(report_of([&] { path_count(n); }), path_msg) << n;
    /* the largest count passes the check and fails in the allocator */
    std::string largest = report_of([&] { path_count(134217725); });
    // 134217725 points of 16 bytes are 2147483600 bytes, which fits a signed 32-bit size but is
    // more than the allocator grants.
    EXPECT_NE(largest, path_msg);
    EXPECT_NE(largest.find("invalid memory alloc request size"), std::string::npos) << largest;

    auto poly_count = [](int32 n) {
        StringInfoData msg;
        initStringInfo(&msg);
        zq_sendint(&msg, n, 4);
        DirectFunctionCall1(poly_recv, PointerGetDatum(&msg));
    };
    const std::string poly_msg = "22P03 invalid number of points in external \"polygon\" value";
    // Polygons refuse counts from 134217725 on, one lower than paths.
    for (int32 n : {0, 134217725})
        EXPECT_EQ(report_of([&] { poly_count(n); }), poly_msg) << n;
    EXPECT_NE(report_of([&] { poly_count(134217724); }), poly_msg);

    StringInfoData msg;
    initStringInfo(&msg);
    // The values are centre x, centre y and radius. A negative radius is refused, while zero is
    // accepted below.
    put_float8s(&msg, {1, 2, -1});
    EXPECT_EQ(report_of([&] { DirectFunctionCall1(circle_recv, PointerGetDatum(&msg)); }),
              "22P03 invalid radius in external \"circle\" value");
    initStringInfo(&msg);
    put_float8s(&msg, {1, 2, 0});
    EXPECT_EQ(out(circle_out, DirectFunctionCall1(circle_recv, PointerGetDatum(&msg))), "<(1,2),0>");

    /* swapped corners, each axis on its own */
    initStringInfo(&msg);
    // The corners arrive as (1,4) and (3,2): x has to be swapped and y does not, so swapping whole
    // corners would give a wrong box.
    put_float8s(&msg, {1, 4, 3, 2});
    EXPECT_EQ(out(box_out, DirectFunctionCall1(box_recv, PointerGetDatum(&msg))), "(3,4),(1,2)");

    /* a polygon's box comes from its vertices, never from the sender */
    initStringInfo(&msg);
    zq_sendint(&msg, 3, 4);
    // The vertices are (0,5), (-2,1) and (3,-4). No single vertex supplies all the extremes, so
    // the box is right only if x and y are tracked separately over all three.
    put_float8s(&msg, {0, 5, -2, 1, 3, -4});
    Polygon *poly = DatumGetPolygonP(DirectFunctionCall1(poly_recv, PointerGetDatum(&msg)));
    EXPECT_EQ(poly->boundbox.high.x, 3);
    EXPECT_EQ(poly->boundbox.high.y, 5);
    EXPECT_EQ(poly->boundbox.low.x, -2);
    EXPECT_EQ(poly->boundbox.low.y, -4);

    /* any nonzero closed byte means closed */
    initStringInfo(&msg);
    zq_sendbyte(&msg, 7);
    zq_sendint(&msg, 1, 4);
    put_float8s(&msg, {1, 2});
    EXPECT_EQ(out(path_out, DirectFunctionCall1(path_recv, PointerGetDatum(&msg))), "((1,2))");
}

TEST_F(GeoTest, EncodeRefusesCountsWhoseSizeOverflows)
{
    Point p = {1, 2};
    // 39768216 × 54 = 2147483664, just above INT_MAX. Just one point exists behind the pointer, so
    // the refusal has to come before the points are read.
    EXPECT_EQ(report_of([&] { path_encode(1, INT_MAX / 54 + 1, &p); }), "54000 too many points requested");
    EXPECT_EQ(report_of([&] { path_encode(0, INT_MAX, &p); }), "54000 too many points requested");
    // The first argument picks the delimiters: -1 for none, 0 for the brackets of an open path.
    EXPECT_EQ(std::string(path_encode(-1, 1, &p)), "(1,2)");
    EXPECT_EQ(std::string(path_encode(0, 0, &p)), "[]");
}

TEST_F(GeoTest, BoundBoxOfEmptyPolygon)
{
    Polygon *poly = polygon_alloc(0);
    // Without a vertex there is nothing to take the extremes from, so an error is raised instead
    // of returning an arbitrary box.
    EXPECT_EQ(report_of([&] { make_bound_box(poly); }), "22023 cannot create bounding box for empty polygon");
}

/*
 * A segment with coordinates in the millions whose perpendicular through the
 * point misses it by rounding: the fuzzy on-segment test fails and no
 * nearest point results.
 */
const LSeg rounding_segment = {{{-4000000.0, 9000000.0}, {-3999999.988309863, -8999999.919258334}}};
// Its y is about 0.17 above the segment's lower end, so the true foot of the perpendicular lies
// inside the segment, not at an end. The point is some 11 million units away, which is what
// magnifies the rounding.
const Point rounding_point = {7000000.5, -8999999.75};

TEST_F(GeoTest, MissingNearestPointGivesNull)
{
    EXPECT_EQ(close_ps_internal(&rounding_point, &rounding_segment), nullptr);
    // The internal routine signals the miss with a null pointer, which the callable function has
    // to pass on as SQL NULL.
    EXPECT_FALSE(call2(close_ps, PointerGetDatum(&rounding_point), PointerGetDatum(&rounding_segment)).has_value());

    /* a box centred on that point and crossing the segment: its nearest point is the same missing one */
    Box box;
    // The box spans x from -4999999.5 to 19000000.5 and y from -28999999.75 to 11000000.25, which
    // takes in both ends of the segment.
    box_fill(&box, 7000000.5 + 12e6, 7000000.5 - 12e6, -8999999.75 + 20e6, -8999999.75 - 20e6);
    Point center;
    box_cn(&center, &box);
    // The centre must equal the point bit for bit: the miss depends on rounding, and a slightly
    // different centre might find a nearest point.
    ASSERT_EQ(center.x, rounding_point.x);
    ASSERT_EQ(center.y, rounding_point.y);
    EXPECT_FALSE(call2(close_sb, PointerGetDatum(&rounding_segment), PointerGetDatum(&box)).has_value());
    /* the distance does not go through that point: the segment crosses the box */
    std::optional<Datum> crossing = call2(dist_sb, PointerGetDatum(&rounding_segment), PointerGetDatum(&box));
    ASSERT_TRUE(crossing.has_value());
    EXPECT_EQ(DatumGetFloat8(*crossing), 0.0);

    /* nearby, the same routines still find their points */
    Point near = {-3999999.99, 0.0};
    Point *found = close_ps_internal(&near, &rounding_segment);
    ASSERT_NE(found, nullptr);
    // The point found has to pass the same kind of on-segment test that the missing one fails.
    EXPECT_TRUE(on_ps_internal(found, &rounding_segment));
    EXPECT_NEAR(found->y, 0.0, 1e-3);
}

TEST_F(GeoTest, SegmentToLineUsesSignedDistances)
{
    Point a = {0, 0}, b = {1, 0};
    Line *x_axis = DatumGetLineP(DirectFunctionCall2(line_construct_pp, PointerGetDatum(&a), PointerGetDatum(&b)));
    // For a segment that does not cross the line, dist_sl gives the greater of the ends' signed
    // distances, and close_sl the end with the smaller one. In the first row the ends are at 1 and
    // 3: distance 3, nearest (0,-1). In the second they are at -1 and -3: distance -1, nearest
    // (1,3). A crossing gives 0 and the crossing point.
    struct Case {
        LSeg seg;
        float8 dist;
        Point nearest;
    } cases[] = {
        /* the x axis has A = 0, B = -1, C = 0: a point's signed distance is -y */
        {{{{0, -1}, {1, -3}}}, 3, {0, -1}},
        {{{{0, 1}, {1, 3}}}, -1, {1, 3}},
        {{{{1, 3}, {0, 1}}}, -1, {1, 3}},
        {{{{0, 2}, {1, 2}}}, -2, {1, 2}}, /* a tie takes the second end */
        {{{{0, -1}, {0, 1}}}, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatumGetFloat8(DirectFunctionCall2(dist_sl, PointerGetDatum(&c.seg), PointerGetDatum(x_axis))), c.dist);
        Point *p = DatumGetPointP(DirectFunctionCall2(close_sl, PointerGetDatum(&c.seg), PointerGetDatum(x_axis)));
        EXPECT_EQ(p->x, c.nearest.x);
        EXPECT_EQ(p->y, c.nearest.y);
        // Passing the line first must not change the answer.
        p = DatumGetPointP(DirectFunctionCall2(close_ls, PointerGetDatum(x_axis), PointerGetDatum(&c.seg)));
        EXPECT_EQ(p->x, c.nearest.x);
        EXPECT_EQ(p->y, c.nearest.y);
    }
    /* the signed distances stay signed where they are asked for */
    Point c0 = {0, 1}, c1 = {1, 2}, above = {0, 2};
    // The line is x - y + 1 = 0, so (0,2) gives -1, divided by the square root of 1 + 1.
    Line *l = DatumGetLineP(DirectFunctionCall2(line_construct_pp, PointerGetDatum(&c0), PointerGetDatum(&c1)));
    EXPECT_DOUBLE_EQ(DatumGetFloat8(DirectFunctionCall2(dist_pl, PointerGetDatum(&above), PointerGetDatum(l))),
                     -1 / std::sqrt(2.0));
}

TEST_F(GeoTest, PolygonVertexListsUpToRotationAndDirection)
{
    // rotated starts at base's third vertex and runs forwards, reversed starts at the second and
    // runs backwards. nudged differs by less than the tolerance. crossed has the same four
    // vertices but other neighbours, so comparing them as a set would wrongly accept it.
    const Point base[] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}};
    const Point rotated[] = {{1, 1}, {0, 2}, {0, 0}, {1, 0}};
    const Point reversed[] = {{1, 0}, {0, 0}, {0, 2}, {1, 1}};
    const Point nudged[] = {{0, 0}, {1.0000001, 0}, {1, 1}, {0, 2}};
    const Point changed[] = {{0, 0}, {1, 0}, {1, 1.1}, {0, 2}};
    const Point crossed[] = {{0, 0}, {1, 1}, {1, 0}, {0, 2}};
    EXPECT_TRUE(plist_same(4, base, rotated));
    EXPECT_TRUE(plist_same(4, base, reversed));
    EXPECT_TRUE(plist_same(4, base, nudged));
    EXPECT_FALSE(plist_same(4, base, changed));
    EXPECT_FALSE(plist_same(4, base, crossed));
    // With no vertices there is no starting match, so even a list compared with itself is not the
    // same.
    EXPECT_FALSE(plist_same(0, base, base));
}

TEST_F(GeoTest, PathAddRefusesSizesPastTheLimit)
{
    /* headers alone: the size check comes before any point is read */
    auto add = [](int32 n1, int32 n2) {
        GeoPath *a = static_cast<GeoPath *>(palloc0(PATH_HEADER_SIZE));
        GeoPath *b = static_cast<GeoPath *>(palloc0(PATH_HEADER_SIZE));
        SET_VARSIZE(a, PATH_HEADER_SIZE);
        SET_VARSIZE(b, PATH_HEADER_SIZE);
        a->npts = n1;
        b->npts = n2;
        DirectFunctionCall2(path_add, PointerGetDatum(a), PointerGetDatum(b));
    };
    // The counts add up to 134217727, the first total refused.
    EXPECT_EQ(report_of([&] { add(67108863, 67108864); }), "54000 too many points requested");
    // This sum does not even fit an int32: wrapped it would be -2, which a plain upper-limit test
    // would let through.
    EXPECT_EQ(report_of([&] { add(INT_MAX, INT_MAX); }), "54000 too many points requested");
    /* one point fewer passes the check and fails in the allocator */
    std::string largest = report_of([&] { add(67108863, 67108863); });
    EXPECT_NE(largest.find("invalid memory alloc request size"), std::string::npos) << largest;
}

TEST_F(GeoTest, PolygonContainmentAndPosition)
{
    auto poly = [](const char *text) { return in(poly_in, text); };
    auto test = [](QxFunction fn, Datum a, Datum b) { return DatumGetBool(DirectFunctionCall2(fn, a, b)); };
    Datum square = poly("(0,0),(4,0),(4,4),(0,4)");
    Datum inner = poly("(1,1),(2,1),(2,2),(1,2)");
    // The top edge dips to (2,1). The triangle's lower corners are inside this shape, but its apex
    // (2,3) lies in the notch, so containment fails here and holds for the full square.
    Datum notched = poly("(0,0),(4,0),(4,4),(2,1),(0,4)");
    Datum triangle = poly("(1,0.5),(3,0.5),(2,3)");
    EXPECT_TRUE(test(poly_contain, square, inner));
    // Containment includes the boundary, so a polygon contains itself.
    EXPECT_TRUE(test(poly_contain, square, square));
    EXPECT_FALSE(test(poly_contain, inner, square));
    EXPECT_FALSE(test(poly_contain, notched, triangle));
    EXPECT_TRUE(test(poly_contain, square, triangle));
    EXPECT_TRUE(test(poly_contained, inner, square));
    /* sharing an edge overlaps; apart does not */
    EXPECT_TRUE(test(poly_overlap, poly("(0,0),(1,0),(1,1),(0,1)"), poly("(1,0),(2,0),(2,1),(1,1)")));
    EXPECT_FALSE(test(poly_overlap, poly("(0,0),(1,0),(1,1),(0,1)"), poly("(3,0),(4,0),(4,1),(3,1)")));
    EXPECT_TRUE(test(poly_overlap, square, inner)); /* inside, no edges meeting */
    /* the position tests compare the boxes exactly */
    Datum left = poly("(0,0),(1,0),(1,1)");
    // The gap of 0.0000005 would vanish in a fuzzy comparison; exactly compared, 1 is less than
    // 1.0000005. Equal edges, as in the next check, are not strictly left.
    EXPECT_TRUE(test(poly_left, left, poly("(1.0000005,0),(2,0),(2,1)")));
    EXPECT_FALSE(test(poly_left, left, poly("(1,0),(2,0),(2,1)")));
    // Equal right edges satisfy overleft, while a right edge at 0.9999995 is already too far left
    // for it.
    EXPECT_TRUE(test(poly_overleft, left, poly("(0,0),(1,0),(1,2)")));
    EXPECT_FALSE(test(poly_overleft, left, poly("(0,0),(0.9999995,0),(0.5,2)")));
}

TEST_F(GeoTest, PointOnPath)
{
    Datum closed = in(path_in, "((0,0),(2,0),(2,2),(0,2))");
    Datum open = in(path_in, "[(0,0),(2,0),(2,2),(0,2)]");
    // A closed path counts as the area it bounds, so the interior point (1,1) is on it. An open
    // path is just its segments.
    struct Case {
        Point p;
        bool on_closed, on_open;
    } cases[] = {
        {{1, 1}, true, false}, {{2, 1}, true, true}, {{0, 1}, true, false} /* the closing side */,
        {{3, 1}, false, false}, {{2, 1.0000001}, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(on_ppath, PointerGetDatum(&c.p), closed)), c.on_closed);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(on_ppath, PointerGetDatum(&c.p), open)), c.on_open);
    }
}

TEST_F(GeoTest, PointDivisionByZero)
{
    Point p = {1, 2}, zero = {0, 0}, tiny = {1e-200, 0};
    EXPECT_EQ(report_of([&] { DirectFunctionCall2(point_div, PointerGetDatum(&p), PointerGetDatum(&zero)); }),
              "22012 division by zero");
    /* a squared length that underflows to zero is a zero divisor too */
    EXPECT_EQ(report_of([&] { DirectFunctionCall2(point_div, PointerGetDatum(&p), PointerGetDatum(&tiny)); }),
              "22012 division by zero");
    // Division is that of complex numbers: (1 + 2i) / 2i = 1 - 0.5i.
    Point half = {0, 2};
    Point *q = DatumGetPointP(DirectFunctionCall2(point_div, PointerGetDatum(&p), PointerGetDatum(&half)));
    EXPECT_EQ(q->x, 1);
    EXPECT_EQ(q->y, -0.5);
}

TEST_F(GeoTest, PointToPathDistance)
{
    // In the first row the first segment is 5 away and the second's end (2,2) is √13, about 3.6.
    // For the closed path the added side is the diagonal from (2,2) to (0,0), which passes (0,2)
    // at √2.
    struct Case {
        const char *path;
        Point p;
        float8 dist;
    } cases[] = {
        {"[(0,0),(2,0),(2,2)]", {0, 5}, std::sqrt(13.0)}, /* the later segment is nearer */
        {"[(0,0),(2,0),(2,2)]", {1, -1}, 1},
        {"[(0,0),(2,0),(2,2)]", {0, 2}, 2},               /* open: no closing segment */
        {"((0,0),(2,0),(2,2))", {0, 2}, std::sqrt(2.0)},  /* closed: the closing one counts */
        {"[(3,4)]", {0, 0}, 5},                           /* one point */
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(DatumGetFloat8(DirectFunctionCall2(dist_ppath, PointerGetDatum(&c.p), in(path_in, c.path))),
                         c.dist)
            << c.path;
}

TEST_F(GeoTest, NearestPointOfSegmentToSegment)
{
    // In the (3,1)-(5,3) row the nearest end of l1 is √10 from l2, and l2's ends are 1 and 3 from
    // l1, so both qualify. The second end (5,3) is nearest to (5,0) on l1, and the point of l2
    // nearest to that is (3.5,1.5).
    struct Case {
        LSeg l1, l2;
        Point expected;
    } cases[] = {
        /* l1's own endpoint is nearest */
        {{{{0, 0}, {1, 0}}}, {{{0, 2}, {3, 2}}}, {0, 0}},
        {{{{0, 0}, {1, 0}}}, {{{-3, 2}, {5, 2}}}, {0, 0}},
        /* an endpoint of l2 is nearer than l1's ends: the point of l2 nearest to l1's point nearest it */
        {{{{0, 0}, {4, 0}}}, {{{1, 1}, {1, 3}}}, {1, 1}},
        {{{{0, 0}, {10, 0}}}, {{{5, 1}, {6, 3}}}, {5, 1}},
        {{{{0, 0}, {10, 0}}}, {{{6, 3}, {5, 1}}}, {5, 1}},
        /* both ends of l2 qualify: the second one's answer stands */
        {{{{0, 0}, {10, 0}}}, {{{3, 1}, {5, 3}}}, {3.5, 1.5}},
        /* a tie keeps l1's endpoint */
        {{{{0, 0}, {2, 0}}}, {{{1, 1}, {5, 1}}}, {2, 0}},
    };
    for (const Case &c : cases) {
        Point *p = DatumGetPointP(DirectFunctionCall2(close_lseg, PointerGetDatum(&c.l1), PointerGetDatum(&c.l2)));
        EXPECT_EQ(p->x, c.expected.x);
        EXPECT_EQ(p->y, c.expected.y);
    }
}

TEST_F(GeoTest, FixedEstimatesAndNaNComparisons)
{
    struct Case {
        QxFunction fn;
        float8 value;
    } cases[] = {
        {areasel, 0.005},   {areajoinsel, 0.005}, {positionsel, 0.1},
        {positionjoinsel, 0.1}, {contsel, 0.001}, {contjoinsel, 0.001},
    };
    for (const Case &c : cases) {
        FunctionCallFrame frame;
        // The frame carries no arguments, so these estimates must be constants that do not look at
        // their input.
        InitFunctionCallFrame(frame, nullptr, 0, InvalidOid, nullptr, nullptr);
        EXPECT_EQ(DatumGetFloat8(c.fn(&frame)), c.value);
    }
    /* a NaN coordinate with the other pair fuzzy-equal: neither equal nor unequal */
    Point a = {std::numeric_limits<float8>::quiet_NaN(), 1}, b = {0, 1}, c = {0, 5};
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(point_eq, PointerGetDatum(&a), PointerGetDatum(&b))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(point_ne, PointerGetDatum(&a), PointerGetDatum(&b))));
    // The y values 1 and 5 differ clearly, which is enough for unequal whatever the NaN in x does.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(point_ne, PointerGetDatum(&a), PointerGetDatum(&c))));
}

TEST_F(GeoTest, CirclePolygonPointLimits)
{
    Circle unit = {{0, 0}, 1};
    auto poly_of = [&](int32 n) { DirectFunctionCall2(circle_poly, Int32GetDatum(n), PointerGetDatum(&unit)); };
    EXPECT_EQ(report_of([&] { poly_of(1); }), "22023 must request at least 2 points");
    EXPECT_EQ(report_of([&] { poly_of(2); }), "no error");
    /* 40 + 16 × n must stay within a signed 32-bit size */
    EXPECT_EQ(report_of([&] { poly_of(134217726); }), "54000 too many points requested");
    EXPECT_EQ(report_of([&] { poly_of(INT_MAX); }), "54000 too many points requested");
    std::string largest = report_of([&] { poly_of(134217725); });
    EXPECT_NE(largest.find("invalid memory alloc request size"), std::string::npos) << largest;
    // This radius is within the tolerance of zero and is refused as zero; the 0.000002 used below
    // is not.
    Circle tiny = {{0, 0}, 0.0000005};
    EXPECT_EQ(report_of([&] { DirectFunctionCall2(circle_poly, Int32GetDatum(4), PointerGetDatum(&tiny)); }),
              "0A000 cannot convert circle with radius zero to polygon");
    Circle small = {{0, 0}, 0.000002};
    EXPECT_EQ(report_of([&] { DirectFunctionCall2(circle_poly, Int32GetDatum(4), PointerGetDatum(&small)); }),
              "no error");
}

TEST_F(GeoTest, PathCountsAndLengths)
{
    // The operators compare the number of points, here 2 and 3. The paths' lengths, 5 and 12, are
    // checked separately.
    Datum two = in(path_in, "[(0,0),(3,4)]");
    Datum three = in(path_in, "((0,0),(3,0),(3,4))");
    struct Case {
        QxFunction fn;
        bool two_three, three_two, two_two;
    } cases[] = {
        {path_n_lt, true, false, false}, {path_n_le, true, false, true}, {path_n_eq, false, false, true},
        {path_n_ge, false, true, true},  {path_n_gt, false, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(c.fn, two, three)), c.two_three);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(c.fn, three, two)), c.three_two);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(c.fn, two, two)), c.two_two);
    }
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(path_length, two)), 5);
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(path_length, three)), 12); /* the closing side included */
    // The same three points as the closed path, left open: 3 + 4 = 7 without the closing side of
    // 5.
    EXPECT_EQ(DatumGetFloat8(DirectFunctionCall1(path_length, in(path_in, "[(0,0),(3,0),(3,4)]"))), 7);
}

TEST_F(GeoTest, NearestPointOnAxisSegments)
{
    // A vertical segment has no finite slope and a horizontal one no finite perpendicular slope,
    // so both need their own rows. Giving the ends in either order checks that the point is
    // clamped to the nearer end, not to a fixed one: (3,-1) must give (1,0) both times.
    struct Case {
        LSeg seg;
        Point p, expected;
    } cases[] = {
        /* vertical, either endpoint order */
        {{{{1, 0}, {1, 4}}}, {3, -1}, {1, 0}}, {{{{1, 4}, {1, 0}}}, {3, -1}, {1, 0}},
        {{{{1, 0}, {1, 4}}}, {3, 5}, {1, 4}},  {{{{1, 4}, {1, 0}}}, {3, 5}, {1, 4}},
        {{{{1, 0}, {1, 4}}}, {3, 2}, {1, 2}},
        /* horizontal */
        {{{{0, 1}, {4, 1}}}, {-1, 3}, {0, 1}}, {{{{4, 1}, {0, 1}}}, {-1, 3}, {0, 1}},
        {{{{4, 1}, {0, 1}}}, {6, 3}, {4, 1}},  {{{{0, 1}, {4, 1}}}, {2, 3}, {2, 1}},
        /* sloped, beyond either end and between */
        {{{{0, 0}, {2, 2}}}, {-1, -3}, {0, 0}}, {{{{2, 2}, {0, 0}}}, {3, 5}, {2, 2}},
        {{{{0, 0}, {2, 2}}}, {0, 2}, {1, 1}},   {{{{0, 2}, {2, 0}}}, {3, 0}, {2, 0}},
    };
    for (const Case &c : cases) {
        Point *p = close_ps_internal(&c.p, &c.seg);
        // Stops the test on a missing point, since the checks below dereference the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, c.expected.x) << c.p.x << "," << c.p.y;
        EXPECT_EQ(p->y, c.expected.y) << c.p.x << "," << c.p.y;
    }
}

TEST_F(GeoTest, BoxOverlapBothWays)
{
    // Boxes are written high corner first. In the crossing row one box is tall (x 1 to 2, y -1 to
    // 3) and the other wide (x 0 to 3, y 0 to 2): neither has a corner inside the other, so
    // testing corners would miss the overlap.
    struct Case {
        Box a, b;
        bool overlap;
    } cases[] = {
        {{{1, 1}, {0, 0}}, {{3, 1}, {2, 0}}, false},          /* apart along x */
        {{{1, 1}, {0, 0}}, {{1, 3}, {0, 2}}, false},          /* apart along y */
        {{{1, 1}, {0, 0}}, {{2, 1}, {1, 0}}, true},           /* touching */
        {{{1, 1}, {0, 0}}, {{2, 1}, {1.0000005, 0}}, true},   /* within the tolerance */
        {{{1, 1}, {0, 0}}, {{2, 1}, {1.000002, 0}}, false},
        {{{4, 4}, {0, 0}}, {{2, 2}, {1, 1}}, true},           /* nested */
        {{{2, 3}, {1, -1}}, {{3, 2}, {0, 0}}, true},          /* crossing */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(box_ov(&c.a, &c.b), c.overlap);
        // Overlap is symmetric; for the nested row the swap also puts the inner box first.
        EXPECT_EQ(box_ov(&c.b, &c.a), c.overlap);
    }
}

} // namespace
