// The cube GiST split on small entry vectors: the seeds, where the other
// entries go and the unions left for each side; the inner and leaf tests.
#include "test_support.h"
#include "support/builtin_call.h"

#include "access/gist.h"
#include "cubedata.h"
#include "utils/palloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
Datum cube_in(QX_FUNCTION_ARGS);
Datum cube_out(QX_FUNCTION_ARGS);
Datum g_cube_picksplit(QX_FUNCTION_ARGS);
}

namespace {

Cube *parse(const char *s) { return (Cube *) DatumGetPointer(*call_builtin(cube_in, {CStringGetDatum(s)})); }

std::string print(Datum c) { return DatumGetCString(*call_builtin(cube_out, {c})); }

struct Split {
    std::vector<OffsetNumber> left, right;
    std::string left_union, right_union;
};

/* Entries 1..n-1 of the vector hold the keys; entry 0 is unused. */
Split picksplit(const std::vector<const char *> &keys)
{
    auto *vec = (GistKeyVector *) palloc0(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (keys.size() + 1));
    vec->n = (int32) keys.size() + 1;
    for (size_t i = 0; i < keys.size(); i++)
        gistentryinit(vec->vector[i + 1], PointerGetDatum(parse(keys[i])), nullptr, nullptr, OffsetNumber(i + 1), false);
    GistSplitVector sv{};
    call_builtin(g_cube_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
    Split s;
    s.left.assign(sv.spl_left, sv.spl_left + sv.spl_nleft);
    s.right.assign(sv.spl_right, sv.spl_right + sv.spl_nright);
    s.left_union = print(sv.spl_ldatum);
    s.right_union = print(sv.spl_rdatum);
    return s;
}

} // namespace

TEST(CubeSplit, TwoEntriesSeedWithTheFirstAndSecond)
{
    Split s = picksplit({"(5),(1)", "(0),(10)"});
    EXPECT_EQ(s.left, std::vector<OffsetNumber>{1});
    EXPECT_EQ(s.right, std::vector<OffsetNumber>{2});
    /* The unions are normalised copies of the seeds. */
    EXPECT_EQ(s.left_union, "(1),(5)");
    EXPECT_EQ(s.right_union, "(0),(10)");
}

TEST(CubeSplit, SeedsAreThePairWastingMostAndTheRestGoWhereTheyGrowLeast)
{
    /* Wastes: (1,2) 1, (1,3) 2, (2,3) 3: the last, strictly larger, wins; entry 4 takes no part. */
    Split s = picksplit({"(0),(1)", "(0),(2)", "(10),(11)", "(100),(101)"});
    EXPECT_EQ(s.left, (std::vector<OffsetNumber>{1, 2}));
    EXPECT_EQ(s.right, (std::vector<OffsetNumber>{3, 4}));
    EXPECT_EQ(s.left_union, "(0),(2)");
    EXPECT_EQ(s.right_union, "(10),(101)");
}

TEST(CubeSplit, TiesGoRight)
{
    /* Entry 3 enlarges both unions by the same volume. */
    Split s = picksplit({"(0),(1)", "(3),(4)", "(2)"});
    EXPECT_EQ(s.left, std::vector<OffsetNumber>{1});
    EXPECT_EQ(s.right, (std::vector<OffsetNumber>{2, 3}));
}

TEST(CubeConsistent, InnerKeysOfContainedByAreDescendedOnOverlap)
{
    Cube *key = parse("(0,0),(10,10)");
    Cube *query = parse("(5,5),(20,20)");
    EXPECT_TRUE(g_cube_internal_consistent(key, query, RTContainedByStrategyNumber));
    EXPECT_FALSE(g_cube_leaf_consistent(key, query, RTContainedByStrategyNumber));
    EXPECT_TRUE(g_cube_leaf_consistent(query, parse("(6,6),(7,7)"), RTOldContainsStrategyNumber));
    EXPECT_FALSE(g_cube_internal_consistent(key, query, RTContainsStrategyNumber));
    EXPECT_FALSE(g_cube_leaf_consistent(key, key, 12));
    EXPECT_FALSE(g_cube_internal_consistent(key, key, 12));
}
