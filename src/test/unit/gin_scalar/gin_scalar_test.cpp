// The scalar GIN support called directly: the keys and partial-match flags
// extract query hands back per strategy, the partial-match comparison's
// three answers, the numeric comparison's null pointer, and consistent.
#include "test_support.h"
#include "support/builtin_call.h"

#include "utils/fmgrprotos.h"

#include <gtest/gtest.h>

extern "C" {
Datum gin_extract_query_int4(QX_FUNCTION_ARGS);
Datum gin_extract_value_text(QX_FUNCTION_ARGS);
Datum gin_compare_prefix_int4(QX_FUNCTION_ARGS);
Datum gin_extract_query_interval(QX_FUNCTION_ARGS);
Datum gin_numeric_cmp(QX_FUNCTION_ARGS);
Datum gin_btree_consistent(QX_FUNCTION_ARGS);
}

namespace {

// One extracted key with its flag and extra data, kept together because the partial-match
// comparison needs the key and the extra data from the same extraction.
struct ExtractedQuery {
    Datum key;
    bool partial;
    Pointer extra;
};

// Passes the addresses of local variables as out parameters, then takes element 0 of each returned
// array. Only usable for queries that yield exactly one key.
ExtractedQuery extract(QxFunction fn, Datum value, uint16 strategy)
{
    // Starts at -1 so that a function which never sets the count fails the check below.
    int32 n = -1;
    bool *partial = nullptr;
    Pointer *extra = nullptr;
    auto *keys = (Datum *) DatumGetPointer(*call_builtin(
        fn, {value, PointerGetDatum(&n), UInt16GetDatum(strategy), PointerGetDatum(&partial), PointerGetDatum(&extra),
             (Datum) 0, (Datum) 0}));
    EXPECT_EQ(n, 1);
    return {keys[0], *partial, extra[0]};
}

// Feeds an extracted query back in with one index key. Zero means a match, a negative result means
// skip this key and go on, and a positive one ends the scan.
int32 prefix(const ExtractedQuery &q, int32 index_key)
{
    return DatumGetInt32(*call_builtin(gin_compare_prefix_int4,
                                       {q.key, Int32GetDatum(index_key), (Datum) 0, PointerGetDatum(q.extra)}));
}

} // namespace

TEST(GinScalar, ExtractQueryPerStrategy)
{
    struct Case {
        uint16 strategy;
        int32 key;
        bool partial;
    };
    // Strategies 1 and 2 have no lower bound, so their scan starts at the least int4 instead of 7.
    // Strategy 3 needs just the one key, hence no partial match.
    const Case cases[] = {{1, INT32_MIN, true}, {2, INT32_MIN, true}, {3, 7, false}, {4, 7, true}, {5, 7, true}};
    for (const Case &c : cases) {
        ExtractedQuery q = extract(gin_extract_query_int4, Int32GetDatum(7), c.strategy);
        EXPECT_EQ(DatumGetInt32(q.key), c.key) << c.strategy;
        EXPECT_EQ(q.partial, c.partial) << c.strategy;
    }
    // The values just outside the accepted range of 1 to 5.
    for (uint16 s : {0, 6}) {
        auto err = catch_error([&] { extract(gin_extract_query_int4, Int32GetDatum(7), s); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "unrecognized strategy number: " + std::to_string(s));
    }
    /* The interval's leftmost value is a fresh allocation each time. */
    ExtractedQuery a = extract(gin_extract_query_interval, PointerGetDatum(palloc0(16)), 1);
    ExtractedQuery b = extract(gin_extract_query_interval, PointerGetDatum(palloc0(16)), 1);
    // Neither result has been freed, so equal addresses would mean shared storage.
    EXPECT_NE(DatumGetPointer(a.key), DatumGetPointer(b.key));
    EXPECT_EQ(((const int64 *) DatumGetPointer(a.key))[0], INT64_MIN);
}

TEST(GinScalar, PartialMatchStopsSkipsAndMatches)
{
    struct Case {
        uint16 strategy;
        int32 index_key;
        int32 expected;
    };
    /* ExtractedQuery value 7 throughout. */
    const Case cases[] = {
        {1, 6, 0}, {1, 7, 1}, {1, 8, 1}, {2, 7, 0}, {2, 8, 1},  {4, 7, 0},
        {4, 8, 0}, {5, 7, -1}, {5, 8, 0}, {5, 6, 1}, {2, -100, 0}, {1, INT32_MIN, 0},
    };
    // With strategy 1 the key is INT32_MIN, so the bound 7 can reach the comparison only through
    // the extra data: 6 matches and 7 stops. With strategy 5 the scan starts at 7 itself, which
    // must be skipped with -1 before 8 matches.
    for (const Case &c : cases) {
        ExtractedQuery q = extract(gin_extract_query_int4, Int32GetDatum(7), c.strategy);
        EXPECT_EQ(prefix(q, c.index_key), c.expected) << c.strategy << " " << c.index_key;
    }
}

TEST(GinScalar, NumericNullPointerIsLeast)
{
    Datum one = DirectFunctionCall1(int4_numeric, Int32GetDatum(1));
    Datum two = DirectFunctionCall1(int4_numeric, Int32GetDatum(2));
    // A zero Datum stands for the null pointer, which sorts before every real numeric and equals
    // itself.
    auto cmp = [](Datum a, Datum b) { return DatumGetInt32(*call_builtin(gin_numeric_cmp, {a, b})); };
    EXPECT_EQ(cmp((Datum) 0, (Datum) 0), 0);
    EXPECT_EQ(cmp((Datum) 0, one), -1);
    EXPECT_EQ(cmp(one, (Datum) 0), 1);
    // Two real values are held only to the sign of the result, not to exactly -1.
    EXPECT_LT(cmp(one, two), 0);
    EXPECT_EQ(cmp(two, two), 0);
}

TEST(GinScalar, ConsistentIsExact)
{
    // Recheck starts true, so the final check passes only if the call clears it.
    bool check = true, recheck = true;
    EXPECT_TRUE(DatumGetBool(*call_builtin(gin_btree_consistent,
                                           {PointerGetDatum(&check), UInt16GetDatum(3), (Datum) 0, Int32GetDatum(1),
                                            (Datum) 0, PointerGetDatum(&recheck), (Datum) 0, (Datum) 0})));
    EXPECT_FALSE(recheck);
}
