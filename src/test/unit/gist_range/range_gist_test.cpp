// The range operator class: penalties between key classes and bounds, the
// split of keys that are all empty, the super-union of an empty key, the
// equality that counts the contains-empty flag, and unknown strategies.
#include "support/builtin_call.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "access/gist.h"
#include "catalog/qx_oids.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"

#include <cmath>
#include <vector>

namespace {

class RangeGist : public Template1Suite<RangeGist> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

RangeValue *rng(const char *text)
{
    return DatumGetRangeValue(
        *call_builtin(range_in, {CStringGetDatum(text), ObjectIdGetDatum(INT4RANGEOID), Int32GetDatum(-1)}));
}

// A copy of r with the contains-empty flag, as inner keys carry it.
RangeValue *with_empty(RangeValue *r)
{
    auto *copy = static_cast<RangeValue *>(palloc(VARSIZE(r)));
    memcpy(copy, r, VARSIZE(r));
    range_set_contain_empty(copy);
    return copy;
}

float penalty(RangeValue *orig, RangeValue *add)
{
    GistKeyEntry a, b;
    gistentryinit(a, PointerGetDatum(orig), nullptr, nullptr, 0, false);
    gistentryinit(b, PointerGetDatum(add), nullptr, nullptr, 0, false);
    float result = -1;
    call_builtin(range_gist_penalty, {PointerGetDatum(&a), PointerGetDatum(&b), PointerGetDatum(&result)});
    return result;
}

TEST_F(RangeGist, AnEmptyRangePrefersEmptyThenContainsEmptyThenUnboundedThenHalfThenNormal)
{
    in_backend([] {
        RangeValue *empty = rng("empty");
        EXPECT_EQ(penalty(empty, empty), 0.0f);
        EXPECT_EQ(penalty(with_empty(rng("[1,5)")), empty), 1.0f);
        EXPECT_EQ(penalty(rng("(,)"), empty), 2.0f);
        EXPECT_EQ(penalty(rng("[3,)"), empty), 3.0f);
        EXPECT_EQ(penalty(rng("[1,5)"), empty), 4.0f);
    });
}

TEST_F(RangeGist, BoundsCostTheirSubtypeDifferenceAndOtherClassesAreInfinite)
{
    in_backend([] {
        EXPECT_EQ(penalty(rng("[2,10)"), rng("[1,5)")), 1.0f);
        EXPECT_EQ(penalty(rng("[0,10)"), rng("[1,5)")), 0.0f);
        EXPECT_EQ(penalty(rng("[2,10)"), rng("[1,12)")), 3.0f);
        EXPECT_EQ(penalty(rng("(,10)"), rng("[1,5)")), HUGE_VALF);
        EXPECT_EQ(penalty(rng("empty"), rng("[1,5)")), HUGE_VALF);
        // Unbounded on both sides: 0 under (,), 2 under a half-unbounded key, 4 under a normal one, +1 with empties.
        EXPECT_EQ(penalty(rng("(,)"), rng("(,)")), 0.0f);
        EXPECT_EQ(penalty(rng("[1,)"), rng("(,)")), 2.0f);
        EXPECT_EQ(penalty(rng("[1,5)"), rng("(,)")), 4.0f);
        EXPECT_EQ(penalty(with_empty(rng("[1,5)")), rng("(,)")), 5.0f);
    });
}

TEST_F(RangeGist, KeysThatAreAllEmptySplitOneLeftAndTheRestRight)
{
    in_backend([] {
        auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + 5 * sizeof(GistKeyEntry)));
        vec->n = 5;
        for (int i = 1; i <= 4; i++)
            gistentryinit(vec->vector[i], PointerGetDatum(rng("empty")), nullptr, nullptr, OffsetNumber(i), false);
        GistSplitVector sv;
        memset(&sv, 0, sizeof(sv));
        call_builtin(range_gist_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
        ASSERT_EQ(sv.spl_nleft, 1);
        ASSERT_EQ(sv.spl_nright, 3);
        EXPECT_EQ(sv.spl_left[0], 1);
        EXPECT_EQ(sv.spl_right[0], 2);
        EXPECT_EQ(sv.spl_right[2], 4);

        // Normal keys and empty ones: the normal keys go right.
        gistentryinit(vec->vector[2], PointerGetDatum(rng("[1,3)")), nullptr, nullptr, 2, false);
        gistentryinit(vec->vector[4], PointerGetDatum(rng("[7,9)")), nullptr, nullptr, 4, false);
        memset(&sv, 0, sizeof(sv));
        call_builtin(range_gist_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
        ASSERT_EQ(sv.spl_nright, 2);
        EXPECT_EQ(sv.spl_right[0], 2);
        EXPECT_EQ(sv.spl_right[1], 4);
        EXPECT_TRUE(range_get_flags(DatumGetRangeValue(sv.spl_ldatum)) & RF_EMPTY);
    });
}

TEST_F(RangeGist, TheUnionWithAnEmptyKeyIsANewCopyFlaggedContainsEmpty)
{
    in_backend([] {
        RangeValue *normal = rng("[1,5)");
        auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + 2 * sizeof(GistKeyEntry)));
        vec->n = 2;
        gistentryinit(vec->vector[0], PointerGetDatum(rng("empty")), nullptr, nullptr, 0, false);
        gistentryinit(vec->vector[1], PointerGetDatum(normal), nullptr, nullptr, 0, false);
        int size;
        RangeValue *u = DatumGetRangeValue(*call_builtin(range_gist_union, {PointerGetDatum(vec), PointerGetDatum(&size)}));
        EXPECT_NE(u, normal);
        EXPECT_EQ(range_get_flags(u), RF_LOWER_INC | RF_CONTAINS_EMPTY);
        EXPECT_EQ(range_get_flags(normal), RF_LOWER_INC);

        bool same = true;
        call_builtin(range_gist_same, {PointerGetDatum(u), PointerGetDatum(normal), PointerGetDatum(&same)});
        EXPECT_FALSE(same);
        call_builtin(range_gist_same, {PointerGetDatum(normal), PointerGetDatum(rng("[1,4]")), PointerGetDatum(&same)});
        EXPECT_TRUE(same);
    });
}

TEST_F(RangeGist, ConsistentRefusesUnknownStrategiesAndDescendsIntoEmptiesForContainedBy)
{
    in_backend([] {
        QxFunction fn = range_gist_consistent;
        Page inner = static_cast<Page>(palloc0(BLCKSZ));
        PageInit(inner, BLCKSZ, sizeof(GistPageOpaqueData));
        GistKeyEntry e;
        gistentryinit(e, PointerGetDatum(with_empty(rng("[100,200)"))), nullptr, inner, 1, false);
        bool recheck = true;
        auto test = [&](int strategy, RangeValue *q) {
            return DatumGetBool(*call_builtin(fn, {PointerGetDatum(&e), PointerGetDatum(q), Int32GetDatum(strategy),
                                                   Datum(0), PointerGetDatum(&recheck)}));
        };
        EXPECT_TRUE(test(8, rng("[1,2)")));
        EXPECT_FALSE(recheck);
        EXPECT_TRUE(test(18, rng("empty")));
        EXPECT_FALSE(test(3, rng("[1,2)")));
        auto err = catch_error([&] { test(9, rng("[1,2)")); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unrecognized range strategy: 9");
    });
}

} // namespace
