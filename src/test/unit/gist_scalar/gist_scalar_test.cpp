// The scalar GiST support called directly on built keys and entry vectors:
// picksplit halves, penalties, the leaf and inner strategy tests, NaN in
// float keys, lossy inet keys, and the prefix cut of bytea and bit inner keys.
#include "test_support.h"
#include "support/builtin_call.h"
#include "support/gist_entries.h"

#include "access/tupdesc.h"
#include "gist_scalar.h"
#include "mb/qx_wchar.h"
#include "storage/bufpage.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// These are declared by hand with C linkage so that the tests can pass them as plain QxFunction
// pointers to the helpers below, which build keys and entry vectors directly without an index or a
// query.
Datum gbt_int4_picksplit(QX_FUNCTION_ARGS);
Datum gbt_int4_penalty(QX_FUNCTION_ARGS);
Datum gbt_int4_consistent(QX_FUNCTION_ARGS);
Datum gbt_int4_union(QX_FUNCTION_ARGS);
Datum gbt_int4_distance(QX_FUNCTION_ARGS);
Datum gbt_float8_consistent(QX_FUNCTION_ARGS);
Datum gbt_macad_penalty(QX_FUNCTION_ARGS);
Datum gbt_date_penalty(QX_FUNCTION_ARGS);
Datum gbt_date_picksplit(QX_FUNCTION_ARGS);
Datum gbt_intv_penalty(QX_FUNCTION_ARGS);
Datum gbt_ts_penalty(QX_FUNCTION_ARGS);
Datum gbt_float8_union(QX_FUNCTION_ARGS);
Datum gbt_float8_penalty(QX_FUNCTION_ARGS);
Datum gbt_float8_same(QX_FUNCTION_ARGS);
Datum gbt_inet_consistent(QX_FUNCTION_ARGS);
Datum gbt_inet_compress(QX_FUNCTION_ARGS);
Datum gbt_bytea_union(QX_FUNCTION_ARGS);
Datum gbt_bytea_picksplit(QX_FUNCTION_ARGS);
Datum gbt_bytea_consistent(QX_FUNCTION_ARGS);
Datum gbt_bytea_compress(QX_FUNCTION_ARGS);
Datum gbt_bytea_same(QX_FUNCTION_ARGS);
Datum gbt_bytea_penalty(QX_FUNCTION_ARGS);
Datum gbt_text_union(QX_FUNCTION_ARGS);
Datum gbt_text_compress(QX_FUNCTION_ARGS);
Datum gbt_bit_compress(QX_FUNCTION_ARGS);
Datum gbt_bit_union(QX_FUNCTION_ARGS);
Datum gbt_bit_consistent(QX_FUNCTION_ARGS);
Datum gbtreekey_in(QX_FUNCTION_ARGS);
Datum gbtreekey_out(QX_FUNCTION_ARGS);
}

namespace {


// The support functions learn whether a key sits on a leaf from the page of its entry, so these
// two shared pages are what switches a test between leaf and inner rules. Nothing here changes
// them after construction.
TestGistPage leaf_page(true), inner_page(false);

/* An index relation of natts columns, as far as the penalty reads it. */
struct FakeIndex {
    // The relation starts zeroed and the constructor fills in just the tuple descriptor. A
    // function that reads another field through this relation sees zero or null, so a penalty that
    // starts to need more must have it set here.
    RelationData rel{};
    explicit FakeIndex(int natts) { rel.rd_att = CreateTemplateTupleDesc(natts, false); }
};

// Packs a key as two adjacent 4-byte values, lower bound first. A leaf key is written with lo
// equal to hi. The date tests use the same layout, with day numbers as the bounds.
int32 *int4_key(int32 lo, int32 hi)
{
    auto *k = (int32 *) palloc(8);
    k[0] = lo;
    k[1] = hi;
    return k;
}

// The 8-byte counterpart of int4_key: 16 bytes, lower bound first. Bounds are stored as given, so
// a test may place NaN or an infinity in either slot.
double *float8_key(double lo, double hi)
{
    auto *k = (double *) palloc(16);
    k[0] = lo;
    k[1] = hi;
    return k;
}


// Runs a picksplit function over the keys and returns the two sides with their unions. Offsets in
// spl_left and spl_right count from 1 in the order of the keys passed, so a caller subtracts 1 to
// index its own list.
GistSplitVector split(QxFunction picksplit, const std::vector<Datum> &keys)
{
    GistSplitVector v{};
    call_builtin(picksplit, {PointerGetDatum(gist_entry_vector(keys, true)), PointerGetDatum(&v)});
    return v;
}

// Asks a consistent function whether the key may match the query under the given strategy number.
// The leaf flag picks the page put in the entry, and through it the exact leaf test or the looser
// inner one.
bool consistent(QxFunction fn, Datum key, Datum query, uint16 strategy, bool leaf, bool *recheck = nullptr)
{
    GistKeyEntry e{};
    gistentryinit(e, key, nullptr, leaf ? leaf_page.buf : inner_page.buf, 1, false);
    // Starts at true so that a function which forgets to clear the flag fails the tests that
    // expect no recheck.
    bool rc = true;
    bool r = DatumGetBool(
        *call_builtin(fn, {PointerGetDatum(&e), query, UInt16GetDatum(strategy), (Datum) 0, PointerGetDatum(&rc)}));
    if (recheck != nullptr)
        *recheck = rc;
    return r;
}

// Returns the cost of adding key n under key o. The relation travels in both entries because the
// penalty scales its result by the number of index columns.
float4 penalty(QxFunction fn, Datum o, Datum n, Relation rel)
{
    GistKeyEntry oe{}, ne{};
    gistentryinit(oe, o, rel, nullptr, 1, false);
    gistentryinit(ne, n, rel, nullptr, 1, false);
    // No expected penalty is negative, so a result still at -1 shows that the function never wrote
    // its output.
    float4 r = -1;
    call_builtin(fn, {PointerGetDatum(&oe), PointerGetDatum(&ne), PointerGetDatum(&r)});
    return r;
}

// Builds a bytea with a full 4-byte header. The length comes from the string object and not from a
// terminator, so zero bytes inside the value would be kept.
Datum bytea_of(const std::string &s)
{
    auto *v = (varlena *) palloc(VARHDRSZ + s.size());
    SET_VARSIZE(v, (uint32) (VARHDRSZ + s.size()));
    std::memcpy(VARDATA(v), s.data(), s.size());
    return PointerGetDatum(v);
}

/* The leaf key the compress function makes of a value. */
Datum compressed(QxFunction compress, Datum value)
{
    GistKeyEntry e{};
    // The final true marks the entry as a leaf value, the state in which compress turns a plain
    // value into a key. The other helpers pass false because their keys are already built.
    gistentryinit(e, value, nullptr, nullptr, 1, true);
    auto *out = (GistKeyEntry *) DatumGetPointer(*call_builtin(compress, {PointerGetDatum(&e)}));
    return out->key;
}

// Calls a union function through a frame built by hand, because comparing text needs a collation
// and the frame is where DEFAULT_COLLATION_OID can be given. The size output must have a place to
// go, but callers take lengths from the headers in the returned key.
varlena *union_of(QxFunction fn, const std::vector<Datum> &keys)
{
    int32 size = 0;
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, 2, DEFAULT_COLLATION_OID, nullptr, nullptr);
    frame.args[0] = PointerGetDatum(gist_entry_vector(keys, false));
    frame.args[1] = PointerGetDatum(&size);
    frame.arg_nulls[0] = frame.arg_nulls[1] = false;
    return (varlena *) DatumGetPointer(fn(&frame));
}

// Counts payload bytes without the header. VARSIZE reads a 4-byte header, so a value with a short
// header must not be passed.
int32 datalen(const varlena *v) { return (int32) (VARSIZE(v) - VARHDRSZ); }

} // namespace

// The left count is half the number of entries rounded down, so an odd entry goes right. For 50,
// 10, 40, 20, 30 the left side gets 10 and 20 with union 10..20, and the right side gets 30, 40
// and 50 with union 30..50.
TEST(GistScalarFixed, PicksplitPutsTheLowerHalfLeft)
{
    struct Case {
        std::vector<int32> values;
        int left;
        int right;
    };
    const Case cases[] = {{{5, 1}, 1, 1}, {{9, 3, 7}, 1, 2}, {{50, 10, 40, 20, 30}, 2, 3}};
    for (const Case &c : cases) {
        std::vector<Datum> keys;
        for (int32 v : c.values)
            keys.push_back(PointerGetDatum(int4_key(v, v)));
        GistSplitVector v = split(gbt_int4_picksplit, keys);
        ASSERT_EQ(v.spl_nleft, c.left);
        ASSERT_EQ(v.spl_nright, c.right);
        /* The left side holds the smallest values, and its union covers exactly them. */
        auto *l = (int32 *) DatumGetPointer(v.spl_ldatum);
        auto *r = (int32 *) DatumGetPointer(v.spl_rdatum);
        // The expected bounds come from a sorted copy. The original order must survive because the
        // offsets in spl_left refer to it.
        std::vector<int32> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(l[0], sorted.front());
        EXPECT_EQ(l[1], sorted[(size_t) c.left - 1]);
        EXPECT_EQ(r[0], sorted[(size_t) c.left]);
        EXPECT_EQ(r[1], sorted.back());
        // Maps each left offset back to its input value. With 50, 10, 40, 20, 30 the left offsets
        // are 2 and 4, which are the values 10 and 20, and neither may exceed the left union's
        // upper bound of 20.
        for (int i = 0; i < v.spl_nleft; i++)
            EXPECT_LE(c.values[(size_t) v.spl_left[i] - 1], l[1]);
    }
}

TEST(GistScalarFixed, PicksplitOfServerComparedTypesSortsByLowerThenUpperBound)
{
    /* Dates compare through the server's functions; ties on the lower bound go by the upper one. */
    std::vector<Datum> keys = {PointerGetDatum(int4_key(5, 9)), PointerGetDatum(int4_key(1, 8)),
                               PointerGetDatum(int4_key(5, 6)), PointerGetDatum(int4_key(3, 3))};
    // Sorted order is 1..8, 3..3, 5..6, 5..9, which are input offsets 2, 4, 3, 1. The two keys
    // starting at 5 are told apart by their upper bounds, so offset 3 comes before offset 1.
    GistSplitVector v = split(gbt_date_picksplit, keys);
    ASSERT_EQ(v.spl_nleft, 2);
    ASSERT_EQ(v.spl_nright, 2);
    EXPECT_EQ(v.spl_left[0], 2);
    EXPECT_EQ(v.spl_left[1], 4);
    EXPECT_EQ(v.spl_right[0], 3);
    EXPECT_EQ(v.spl_right[1], 1);
    auto *l = (int32 *) DatumGetPointer(v.spl_ldatum);
    auto *r = (int32 *) DatumGetPointer(v.spl_rdatum);
    EXPECT_EQ(l[0], 1);
    // The left union's upper bound is 8, from the first key of that side and not from the last
    // one, 3..3. A union that took the upper bound of the last sorted key would be too narrow and
    // would hide the value 8 from searches.
    EXPECT_EQ(l[1], 8);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[1], 9);
}

TEST(GistScalarFixed, PenaltyIsZeroInsideAndAtLeastTheScaledMinimumOutside)
{
    for (int natts : {1, 3}) {
        FakeIndex idx(natts);
        // FLT_MIN times FLT_MAX is about 4, so this floor is about 2 for one column and about 1
        // for three. Any real growth must cost at least this much, which keeps it distinguishable
        // from a key that already fits and costs 0.
        float4 floor = FLT_MIN * (FLT_MAX / (float4) (natts + 1));
        Datum range = PointerGetDatum(int4_key(10, 20));
        EXPECT_EQ(penalty(gbt_int4_penalty, range, PointerGetDatum(int4_key(15, 15)), &idx.rel), 0.0f);
        EXPECT_EQ(penalty(gbt_int4_penalty, range, PointerGetDatum(int4_key(10, 20)), &idx.rel), 0.0f);
        // One step past the upper bound, one step below the lower bound, and a value far outside.
        for (int32 v : {21, 9, 1000000}) {
            float4 p = penalty(gbt_int4_penalty, range, PointerGetDatum(int4_key(v, v)), &idx.rel);
            EXPECT_GE(p, floor) << v;
        }
        /* The same enlargement costs less on a wider range. */
        float4 narrow = penalty(gbt_int4_penalty, range, PointerGetDatum(int4_key(25, 25)), &idx.rel);
        // Both ranges grow by 5 to reach 25. On 10..20 that is 5 of a new width of 15, one third;
        // on -80..20 it is 5 of 105, about one twentieth. Inserts therefore favour the subtree
        // whose relative growth is smaller.
        float4 wide = penalty(gbt_int4_penalty, PointerGetDatum(int4_key(-80, 20)), PointerGetDatum(int4_key(25, 25)),
                              &idx.rel);
        EXPECT_LT(wide, narrow);
        /* Bounds too large for the weighted difference to show still cost the minimum. */
        float4 big = penalty(gbt_float8_penalty, PointerGetDatum(float8_key(0, 1e300)),
                             PointerGetDatum(float8_key(1e300 * 1.0000000000000002, 1e300 * 1.0000000000000002)),
                             &idx.rel);
        // The new bound lies above 1e300 by just a few parts in 1e16, so its share of the width is
        // practically nothing. The minimum must still be charged, or a key outside the range would
        // look like one inside.
        EXPECT_GE(big, floor);
    }
}

TEST(GistScalarFixed, PenaltyFollowsTheWeightedShareOfTheGrowth)
{
    FakeIndex idx(1);
    /* Growth 2 on a range of width 2: the share is one half, whatever the weight. */
    float4 half = (FLT_MIN + 0.5f) * (FLT_MAX / 2.0f);
    EXPECT_EQ(penalty(gbt_int4_penalty, PointerGetDatum(int4_key(1, 3)), PointerGetDatum(int4_key(5, 5)), &idx.rel),
              half);
    // Growing downward costs the same as growing upward: the lower bound moves from 1 to -1, again
    // by 2.
    EXPECT_EQ(penalty(gbt_int4_penalty, PointerGetDatum(int4_key(1, 3)), PointerGetDatum(int4_key(-1, -1)), &idx.rel),
              half);
    auto mac_key = [](uint8 lo, uint8 hi) {
        // Two 6-byte addresses lie back to back, so bytes 5 and 11 are the last byte of each. With
        // the other bytes zero, the addresses differ by exactly lo and hi, and the numbers match
        // the int4 case.
        auto *k = (uint8 *) palloc0(12);
        k[5] = lo;
        k[11] = hi;
        return PointerGetDatum(k);
    };
    EXPECT_EQ(penalty(gbt_macad_penalty, mac_key(1, 3), mac_key(5, 5), &idx.rel), half);
    EXPECT_EQ(penalty(gbt_macad_penalty, mac_key(1, 3), mac_key(2, 2), &idx.rel), 0.0f);
    /* Intervals compare by their seconds; a new bound equal to an existing one does not grow the key. */
    auto intv_key = [](int32 lo_days, int32 hi_days) {
        // Room for two intervals, zeroed so that the fields not set here add nothing to their
        // length. Measured in seconds, growth and width carry the same factor per day, so the
        // share stays one half.
        auto *k = (IntervalValue *) palloc0(32);
        k[0].day = lo_days;
        k[1].day = hi_days;
        return PointerGetDatum(k);
    };
    EXPECT_EQ(penalty(gbt_intv_penalty, intv_key(1, 3), intv_key(1, 1), &idx.rel), 0.0f);
    EXPECT_EQ(penalty(gbt_intv_penalty, intv_key(1, 3), intv_key(3, 3), &idx.rel), 0.0f);
    EXPECT_EQ(penalty(gbt_intv_penalty, intv_key(1, 3), intv_key(5, 5), &idx.rel), half);
    auto ts_key = [](int64 lo, int64 hi) {
        auto *k = (int64 *) palloc(16);
        k[0] = lo;
        k[1] = hi;
        return PointerGetDatum(k);
    };
    // The new value equals the lower bound, so neither bound moves. The next case moves the lower
    // bound from 1 to -1 and costs one half.
    EXPECT_EQ(penalty(gbt_ts_penalty, ts_key(1, 3), ts_key(1, 1), &idx.rel), 0.0f);
    EXPECT_EQ(penalty(gbt_ts_penalty, ts_key(1, 3), ts_key(-1, -1), &idx.rel), half);
    /* Dates count whole days, infinite ones included. */
    EXPECT_EQ(penalty(gbt_date_penalty, PointerGetDatum(int4_key(1, 3)), PointerGetDatum(int4_key(5, 5)), &idx.rel),
              half);
    // The largest day number stands for an infinite date. It takes part in the arithmetic as an
    // ordinary number, so the growth is huge but positive instead of being dropped.
    EXPECT_GT(penalty(gbt_date_penalty, PointerGetDatum(int4_key(1, 3)), PointerGetDatum(int4_key(INT32_MAX, INT32_MAX)),
                      &idx.rel),
              0.0f);
    // A key from one infinite date to the other already covers day 7. Its width does not fit in 32
    // bits, and the answer must still be exactly 0.
    EXPECT_EQ(penalty(gbt_date_penalty, PointerGetDatum(int4_key(INT32_MIN, INT32_MAX)), PointerGetDatum(int4_key(7, 7)),
                      &idx.rel),
              0.0f);
}

// Strategies 1 to 5 are less, less or equal, equal, greater or equal, and greater, with the key on
// the left; 6 is not equal. On an inner page the strict ones act like their inclusive forms, which
// may visit a subtree for nothing but cannot miss a match.
TEST(GistScalarFixed, LeafTestsAreStrictAndInnerTestsInclusive)
{
    struct Case {
        int32 lo, hi, q;
        uint16 strategy;
        bool leaf;
        bool expected;
    };
    // Key 10..20 with query 10 under strategy 1 is entered although no value in it is below 10,
    // while query 9 is refused. Strategy 6 skips an inner key just when both bounds equal the
    // query: 10..10 is refused for 10 but 10..11 is entered. Numbers outside the known strategies,
    // 0 and 7, match nothing on either kind of page.
    const Case cases[] = {
        {10, 10, 10, 1, true, false}, {10, 20, 10, 1, false, true}, {10, 20, 9, 1, false, false},
        {10, 10, 10, 2, true, true},  {10, 20, 15, 3, false, true}, {10, 20, 21, 3, false, false},
        {10, 10, 11, 3, true, false}, {10, 20, 20, 4, false, true}, {10, 20, 21, 4, false, false},
        {10, 10, 10, 5, true, false}, {10, 20, 20, 5, false, true}, {10, 10, 10, 6, false, false},
        {10, 11, 10, 6, false, true}, {10, 10, 11, 6, true, true},  {10, 20, 15, 0, false, false},
        {10, 20, 15, 7, false, false}, {10, 20, 15, 0, true, false}, {10, 20, 15, 7, true, false},
    };
    for (const Case &c : cases) {
        bool recheck = true;
        EXPECT_EQ(consistent(gbt_int4_consistent, PointerGetDatum(int4_key(c.lo, c.hi)), Int32GetDatum(c.q),
                             c.strategy, c.leaf, &recheck),
                  c.expected)
            << c.lo << ".." << c.hi << " q " << c.q << " s " << c.strategy << " leaf " << c.leaf;
        // An int4 key holds its values exactly, so no row needs a second look at the table,
        // whichever strategy or page kind was used.
        EXPECT_FALSE(recheck);
    }
}

TEST(GistScalarFixed, DistanceIsToTheNearerBoundAndZeroInside)
{
    // Number 15 is the distance strategy. The entry sits on the inner page, where the result must
    // be a lower limit for everything below, hence 0 for a query within the bounds.
    auto dist = [](int32 lo, int32 hi, int32 q) {
        GistKeyEntry e{};
        gistentryinit(e, PointerGetDatum(int4_key(lo, hi)), nullptr, inner_page.buf, 1, false);
        return DatumGetFloat8(*call_builtin(gbt_int4_distance, {PointerGetDatum(&e), Int32GetDatum(q),
                                                                 UInt16GetDatum(15), (Datum) 0}));
    };
    EXPECT_EQ(dist(10, 20, 4), 6.0);
    EXPECT_EQ(dist(10, 20, 25), 5.0);
    EXPECT_EQ(dist(10, 20, 10), 0.0);
    EXPECT_EQ(dist(10, 20, 15), 0.0);
    // The gap between the smallest and largest int4 is 4294967295, which overflows 32 bits. The
    // subtraction has to happen in a wider type, or the nearest-neighbour order would break at the
    // extremes.
    EXPECT_EQ(dist(-2147483648, -2147483648, 2147483647), 4294967295.0);
}

TEST(GistScalarFixed, NaNSortsAboveEveryFloatInUnionSameAndConsistent)
{
    // Ordinary C++ comparisons with NaN are all false, so a union written with them would depend
    // on which entry came first. Both orders are tried below to pin the database rule that NaN is
    // the greatest value.
    double nan = std::nan("");
    double inf = HUGE_VAL;
    /* A union over NaN and numbers keeps NaN as its upper bound, whatever the order of the entries. */
    for (bool nan_first : {true, false}) {
        std::vector<Datum> keys = {PointerGetDatum(float8_key(nan, nan)), PointerGetDatum(float8_key(1, 2)),
                                   PointerGetDatum(float8_key(-inf, -inf))};
        if (!nan_first)
            std::swap(keys[0], keys[2]);
        auto *u = (double *) union_of(gbt_float8_union, keys);
        // The entries are NaN, 1..2 and minus infinity, so the union must run from minus infinity
        // to NaN in both orders.
        EXPECT_EQ(u[0], -inf);
        EXPECT_TRUE(std::isnan(u[1]));
        /* The inner key leads a search for NaN, for infinity and for numbers into the subtree. */
        for (double q : {nan, inf, 1.5, -inf})
            EXPECT_TRUE(consistent(gbt_float8_consistent, PointerGetDatum(u), Float8GetDatum(q), 3, false)) << q;
        EXPECT_TRUE(consistent(gbt_float8_consistent, PointerGetDatum(u), Float8GetDatum(nan), 4, false));
        // The upper bound NaN counts as greater than infinity, so a search for values above
        // infinity has to descend here to find the NaN rows.
        EXPECT_TRUE(consistent(gbt_float8_consistent, PointerGetDatum(u), Float8GetDatum(inf), 5, false));
    }
    /* On leaves NaN equals NaN and lies above infinity. */
    Datum nan_leaf = PointerGetDatum(float8_key(nan, nan));
    EXPECT_TRUE(consistent(gbt_float8_consistent, nan_leaf, Float8GetDatum(nan), 3, true));
    EXPECT_TRUE(consistent(gbt_float8_consistent, nan_leaf, Float8GetDatum(inf), 5, true));
    EXPECT_FALSE(consistent(gbt_float8_consistent, nan_leaf, Float8GetDatum(inf), 1, true));
    EXPECT_FALSE(consistent(gbt_float8_consistent, nan_leaf, Float8GetDatum(nan), 6, true));
    // Starts at false so that the check fails if the function leaves its output unwritten.
    bool same = false;
    call_builtin(gbt_float8_same, {nan_leaf, PointerGetDatum(float8_key(nan, nan)), PointerGetDatum(&same)});
    EXPECT_TRUE(same);
    /* A NaN range below which a new number falls grows downward, which costs. */
    FakeIndex idx(1);
    // The lower bound drops from NaN to 1. Plain subtraction would give NaN, which is not greater
    // than 0, and the growth would wrongly look free.
    EXPECT_GT(penalty(gbt_float8_penalty, nan_leaf, PointerGetDatum(float8_key(1, 1)), &idx.rel), 0.0f);
    // Infinity lies below NaN, so the range 1..NaN already holds it.
    EXPECT_EQ(penalty(gbt_float8_penalty, PointerGetDatum(float8_key(1, nan)), PointerGetDatum(float8_key(inf, inf)),
                      &idx.rel),
              0.0f);
}

TEST(GistScalarFixed, LossyInetKeysLetTheRecheckDecide)
{
    auto inet = [](const char *s) {
        return DirectFunctionCall3(inet_in, CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
    };
    /* Two addresses of one network share a key. */
    Datum a = compressed(gbt_inet_compress, inet("10.1.2.3/24"));
    Datum b = compressed(gbt_inet_compress, inet("10.1.2.4/24"));
    EXPECT_EQ(std::memcmp(DatumGetPointer(a), DatumGetPointer(b), 16), 0);
    /* On a leaf, a strict test whose images tie holds, and so does "not equal". */
    bool recheck = false;
    EXPECT_TRUE(consistent(gbt_inet_consistent, a, inet("10.1.2.4/24"), 1, true, &recheck));
    EXPECT_TRUE(recheck);
    // Here the query is the very address that was stored, so "not equal" is false for the real
    // values. The leaf still answers yes, because the tied image cannot rule out a different
    // address, and the recheck drops the row.
    EXPECT_TRUE(consistent(gbt_inet_consistent, a, inet("10.1.2.3/24"), 6, true));
    EXPECT_TRUE(consistent(gbt_inet_consistent, a, inet("10.1.2.4/24"), 3, true));
    // The third octet does show in the image. Differing images prove that the addresses differ, so
    // equality can be refused outright.
    EXPECT_FALSE(consistent(gbt_inet_consistent, a, inet("10.1.3.4/24"), 3, true));
    /* A wider network's address sorts below and images below. */
    Datum wide = compressed(gbt_inet_compress, inet("10.1.2.3/8"));
    EXPECT_TRUE(consistent(gbt_inet_consistent, wide, inet("10.0.0.5/24"), 1, true));
}

TEST(GistScalarVar, ByteaInnerBoundsKeepTwoBytesPastTheCommonPrefix)
{
    /* Bounds sharing 3 bytes keep at most 5 each. */
    std::vector<Datum> keys = {compressed(gbt_bytea_compress, bytea_of("abcXXXXXXX")),
                               compressed(gbt_bytea_compress, bytea_of("abcYYYYYYY")),
                               compressed(gbt_bytea_compress, bytea_of("abcM"))};
    // The bounds are abcM and abcYYYYYYY, with a common prefix of 3 bytes, so the limit is 3 + 2 =
    // 5. The lower bound has 4 bytes and stays whole; the upper one is cut to abcYY.
    varlena *u = union_of(gbt_bytea_union, keys);
    GbtVarKeyView v = gbt_var_key_readable(u);
    // An inner key carries two separate bounds, so the view must point at two places within it.
    ASSERT_NE(v.lower, v.upper);
    EXPECT_EQ(datalen(v.lower), 4);
    EXPECT_EQ(datalen(v.upper), 5);
    EXPECT_EQ(std::string(VARDATA(v.lower), 4), "abcM");
    EXPECT_EQ(std::string(VARDATA(v.upper), 5), "abcYY");
    /* A query beginning with the cut upper bound but sorting above it still enters. */
    EXPECT_TRUE(consistent(gbt_bytea_consistent, PointerGetDatum(u), bytea_of("abcYYZ"), 3, false));
    EXPECT_TRUE(consistent(gbt_bytea_consistent, PointerGetDatum(u), bytea_of("abcYYZ"), 4, false));
    // This query departs from the cut upper bound at its third byte, inside the kept part, so the
    // cut cannot excuse it and the subtree is refused.
    EXPECT_FALSE(consistent(gbt_bytea_consistent, PointerGetDatum(u), bytea_of("abd"), 3, false));
    /* The node layout: lower bound, fill to a multiple of 4, upper bound. */
    varlena *four = union_of(gbt_bytea_union, {compressed(gbt_bytea_compress, bytea_of("abcd")),
                                                compressed(gbt_bytea_compress, bytea_of("abce"))});
    // The outer header takes 4 bytes and each bound takes 8, its own 4-byte header plus 4 of data.
    // No fill is needed because the first bound already ends on a multiple of 4.
    EXPECT_EQ(VARSIZE(four), 4u + 8u + 8u);
    varlena *five = union_of(gbt_bytea_union, {compressed(gbt_bytea_compress, bytea_of("a")),
                                                compressed(gbt_bytea_compress, bytea_of("b"))});
    // The lower bound needs 4 + 1 = 5 bytes and is filled to 8 so that the upper bound's header is
    // aligned. The upper bound comes last and gets no fill, which gives 17 bytes.
    EXPECT_EQ(VARSIZE(five), 4u + 8u + 5u);
    GbtVarKeyView fv = gbt_var_key_readable(five);
    // The offset is the outer header of 4 plus the filled lower bound of 8.
    EXPECT_EQ((char *) fv.upper - (char *) five, 12);
    EXPECT_EQ(VARDATA(fv.upper)[0], 'b');
    /* Two equal 10-byte bounds keep all 10. */
    varlena *same = union_of(gbt_bytea_union, {compressed(gbt_bytea_compress, bytea_of("0123456789")),
                                                compressed(gbt_bytea_compress, bytea_of("0123456789"))});
    // With equal bounds the common prefix is the full 10 bytes, so the limit of 12 lies past the
    // end and nothing is removed.
    GbtVarKeyView sv = gbt_var_key_readable(same);
    EXPECT_EQ(datalen(sv.lower), 10);
    EXPECT_EQ(datalen(sv.upper), 10);
}

TEST(GistScalarVar, TextInnerKeysAreNeverCut)
{
    // The strings agree in their first 299 bytes and differ in the last, so one becomes the lower
    // bound and the other the upper. Both must come back at full length: text is ordered by
    // collation, and a cut in bytes need not keep that order.
    std::string a(300, 'a'), b(300, 'a');
    b[299] = 'b';
    varlena *u = union_of(gbt_text_union, {compressed(gbt_text_compress, PointerGetDatum(cstring_to_text(a.c_str()))),
                                           compressed(gbt_text_compress, PointerGetDatum(cstring_to_text(b.c_str())))});
    GbtVarKeyView v = gbt_var_key_readable(u);
    EXPECT_EQ(datalen(v.lower), 300);
    EXPECT_EQ(datalen(v.upper), 300);
}

TEST(GistScalarVar, PicksplitCutsBothHalvesToTheLongerCommonPrefix)
{
    std::vector<Datum> keys;
    for (const char *s : {"aaaaa1", "aaaaa2", "bbbbbbbbbbbbbb1", "bbbbbbbbbbbbbb2", "bbbbbbbbbbbbbb3"})
        keys.push_back(compressed(gbt_bytea_compress, bytea_of(s)));
    // The keys are already in order, so the first two go left and the other three right. The left
    // side shares 5 bytes and the right side 14, and the longer prefix sets one limit for both
    // unions.
    GistSplitVector v = split(gbt_bytea_picksplit, keys);
    EXPECT_EQ(v.spl_nleft, 2);
    EXPECT_EQ(v.spl_nright, 3);
    GbtVarKeyView l = gbt_var_key_readable((varlena *) DatumGetPointer(v.spl_ldatum));
    GbtVarKeyView r = gbt_var_key_readable((varlena *) DatumGetPointer(v.spl_rdatum));
    /* The right half shares 14 bytes, so both keep up to 16. */
    EXPECT_EQ(datalen(l.lower), 6);
    // The 15-byte bound fits under the limit of 16. A limit taken from the left side's prefix
    // would be 7 and would cut it.
    EXPECT_EQ(datalen(r.upper), 15);
    /* Picksplit of three entries: one left, two right. */
    GistSplitVector three = split(gbt_bytea_picksplit, {keys[0], keys[2], keys[1]});
    // The keys are passed out of order, but the counts still follow from the number of entries: 3
    // / 2 is 1 on the left and the rest on the right.
    EXPECT_EQ(three.spl_nleft, 1);
    EXPECT_EQ(three.spl_nright, 2);
}

TEST(GistScalarVar, SameAndPenaltyOfVariableKeys)
{
    bool result = false;
    // Two null keys count as the same key. The result is then true, so the following call with one
    // null key has to write false and cannot pass by leaving the output alone.
    call_builtin(gbt_bytea_same, {(Datum) 0, (Datum) 0, PointerGetDatum(&result)});
    EXPECT_TRUE(result);
    Datum k = compressed(gbt_bytea_compress, bytea_of("abc"));
    call_builtin(gbt_bytea_same, {(Datum) 0, k, PointerGetDatum(&result)});
    EXPECT_FALSE(result);
    FakeIndex idx(1);
    // Builds the range b..m, which the next three cases probe with a value inside it, one that
    // extends the upper bound, and one beyond it.
    varlena *range = union_of(gbt_bytea_union, {compressed(gbt_bytea_compress, bytea_of("b")),
                                                 compressed(gbt_bytea_compress, bytea_of("m"))});
    EXPECT_EQ(penalty(gbt_bytea_penalty, PointerGetDatum(range), compressed(gbt_bytea_compress, bytea_of("c")),
                      &idx.rel),
              0.0f);
    /* Not below the lower bound and beginning with the upper bound: inside. */
    EXPECT_EQ(penalty(gbt_bytea_penalty, PointerGetDatum(range), compressed(gbt_bytea_compress, bytea_of("mzz")),
                      &idx.rel),
              0.0f);
    // The value z neither lies between the bounds nor begins with m, so the upper bound would have
    // to move and the cost must be above zero.
    EXPECT_GT(penalty(gbt_bytea_penalty, PointerGetDatum(range), compressed(gbt_bytea_compress, bytea_of("z")),
                      &idx.rel),
              0.0f);
    varlena *empty = union_of(gbt_bytea_union, {compressed(gbt_bytea_compress, bytea_of("")),
                                                 compressed(gbt_bytea_compress, bytea_of(""))});
    EXPECT_EQ(penalty(gbt_bytea_penalty, PointerGetDatum(empty), compressed(gbt_bytea_compress, bytea_of("z")),
                      &idx.rel),
              0.0f);
}

TEST(GistScalarVar, BitInnerKeysCompareTransformedBytesWithZeroFill)
{
    auto bits = [](const char *s) {
        return DirectFunctionCall3(bit_in, CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
    };
    varlena *u1 = union_of(gbt_bit_union, {compressed(gbt_bit_compress, bits("1010")),
                                            compressed(gbt_bit_compress, bits("1010"))});
    varlena *u2 = union_of(gbt_bit_union, {compressed(gbt_bit_compress, bits("1010")),
                                            compressed(gbt_bit_compress, bits("1010"))});
    /* Equal strings make byte-identical inner keys, fill included. */
    ASSERT_EQ(VARSIZE(u1), VARSIZE(u2));
    // The keys are built in separate allocations, so fill bytes left unset could differ between
    // them. Comparing the whole memory, not just the bounds, catches that.
    EXPECT_EQ(std::memcmp(u1, u2, VARSIZE(u1)), 0);
    GbtVarKeyView v = gbt_var_key_readable(u1);
    EXPECT_EQ(VARSIZE(v.lower) % 4, 0u);
    // The four bits 1010 are stored from the high end of the byte, giving 1010 0000, which is
    // 0xA0. The bytes after it are fill that brings the bound to a multiple of 4.
    EXPECT_EQ((uint8) VARDATA(v.lower)[0], 0xA0);
    for (int32 i = 1; i < datalen(v.lower); i++)
        EXPECT_EQ(VARDATA(v.lower)[i], 0) << i;
    EXPECT_TRUE(consistent(gbt_bit_consistent, PointerGetDatum(u1), bits("1010"), 3, false));
    // As a byte 1011 is 0xB0, above both bounds at 0xA0, so equality is refused. The query has to
    // be put into the same byte form as the bounds for this comparison to mean anything.
    EXPECT_FALSE(consistent(gbt_bit_consistent, PointerGetDatum(u1), bits("1011"), 3, false));
    // Both bounds equal the query, so nothing below can differ from it and "not equal" skips the
    // subtree. For 1011 in the next case the same key must be entered.
    EXPECT_FALSE(consistent(gbt_bit_consistent, PointerGetDatum(u1), bits("1010"), 6, false));
    EXPECT_TRUE(consistent(gbt_bit_consistent, PointerGetDatum(u1), bits("1011"), 6, false));
}

TEST(GistScalarVar, MultibyteCommonPrefixStopsAtTheDifferingCharacter)
{
    // The encoding is shared state that other tests also see, so it is saved here and put back at
    // the end.
    EncodingId saved = GetDatabaseEncoding();
    SetDatabaseEncoding(QX_UTF8);
    // The comparison functions are left null because measuring a common prefix looks at bytes and
    // character lengths and does not order the values. The 4 is the longest UTF-8 character in
    // bytes.
    GbtVarInfo info{gbt_t_text, 4, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    /* "aé" and "aè": é is C3 A9, è is C3 A8; they differ in the second byte of the second character. */
    Datum lo = PointerGetDatum(cstring_to_text("a\xC3\xA8"));
    Datum hi = PointerGetDatum(cstring_to_text("a\xC3\xA9"));
    GbtVarKeyView view{(varlena *) DatumGetPointer(lo), (varlena *) DatumGetPointer(hi)};
    // Packs both bounds into one inner key, the form in which the prefix is measured.
    varlena *node = gbt_var_key_copy(&view, true);
    // The bytes a and C3 agree, but C3 is half a character. Counting whole characters gives a
    // prefix of 1, so a cut based on it does not start from the middle of a character.
    EXPECT_EQ(gbt_var_node_cp_len(node, &info), 1);
    info.max_char_len = 1;
    // With single-byte characters each byte stands alone, so the same node has a prefix of 2: a
    // and C3.
    EXPECT_EQ(gbt_var_node_cp_len(node, &info), 2);
    SetDatabaseEncoding(saved);
}

TEST(GistScalarKeys, KeyTypesHaveNoTextForm)
{
    // Both directions must raise an error instead of returning a value. 0A000 is the standard code
    // for an unsupported feature.
    for (QxFunction fn : {gbtreekey_in, gbtreekey_out}) {
        auto err = catch_error([&] { call_builtin(fn, {CStringGetDatum("x")}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    }
    // The message is compared in full, and the word datatype in it is literal text that is not
    // replaced by the name of a real type.
    auto err = catch_error([&] { call_builtin(gbtreekey_in, {CStringGetDatum("x")}); });
    EXPECT_EQ(err->message, "<datatype>key_in() not implemented");
    err = catch_error([&] { call_builtin(gbtreekey_out, {CStringGetDatum("x")}); });
    EXPECT_EQ(err->message, "<datatype>key_out() not implemented");
}
