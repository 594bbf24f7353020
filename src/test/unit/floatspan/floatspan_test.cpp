// The float interval's digit counting and formatting, and its GiST split by
// centres, called directly.
#include "test_support.h"

#include "floatspan.h"
#include "utils/palloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Zeroing the struct first gives any field the parser does not set a known value.
FloatSpan span(const char *text)
{
    FloatSpan s{};
    floatspan_parse(text, &s);
    return s;
}

// The length that restore returns must exclude the terminating NUL, since it is compared with the
// string's size.
std::string formatted(float4 value, int n)
{
    char buf[40];
    int len = restore(buf, value, n);
    EXPECT_EQ(len, (int) std::string(buf).size());
    return buf;
}

} // namespace

TEST(FloatSpanDigits, CountsSignificantDigits)
{
    // Leading zeros, the sign, the point and the exponent do not count, while trailing zeros do:
    // "-007.10" gives 7, 1, 0, so 3. With no nonzero digit, each zero counts, so "0.00" gives 3.
    struct Case {
        const char *text;
        int digits;
    } cases[] = {{"1.50", 3}, {"100", 3}, {"0.0015", 2}, {"0", 1},     {"0.00", 3},
                 {"-007.10", 3}, {"1e5", 1}, {"12.340e-3", 5}, {"+0.5", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(significant_digits(c.text), c.digits) << c.text;
    /* The stored count is a signed byte: 127 is kept, 128 stores 127. */
    EXPECT_EQ(significant_digits(std::string(127, '1').c_str()), 127);
    // The point takes no part in the count: these are 128 digits, capped at 127.
    EXPECT_EQ(significant_digits(("1." + std::string(127, '1')).c_str()), 127);
}

TEST(FloatSpanDigits, RestoresTheEnteredDigits)
{
    // The count decides the form: 100 with 3 digits needs an exponent, while 4 digits give
    // "100.0". Rounding can carry into a new power of ten, as 99999 with 2 becomes "1.0e+05".
    // Asking for 9 digits of 6.5 yields six.
    struct Case {
        float4 value;
        int n;
        const char *text;
    } cases[] = {{100, 3, "1.00e2"}, {50, 1, "5e1"},       {100, 4, "100.0"},       {0.01f, 1, "0.01"},
                 {0.001f, 2, "0.0010"}, {1.5f, 2, "1.5"},   {-12.5f, 3, "-12.5"},    {0, 3, "0.00"},
                 {123456, 6, "1.23456e+05"}, {99999, 2, "1.0e+05"}, {6.5f, 9, "6.50000"}, {-0.25f, 2, "-0.25"}};
    for (const Case &c : cases)
        EXPECT_EQ(formatted(c.value, c.n), c.text) << c.value << " with " << c.n;
}

TEST(FloatSpanSplit, FourEntriesSplitByCentreTwoAndTwo)
{
    const char *texts[] = {"10 .. 20", "0 .. 2", "5 .. 30", "1 .. 3"};
    std::vector<FloatSpan> keys;
    for (const char *t : texts)
        keys.push_back(span(t));
    // Entries are numbered from 1, so four keys need five slots, and n counts the unused slot 0 as
    // well.
    auto *vec = (GistKeyVector *) palloc0(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * 5);
    vec->n = 5;
    // The entries point into keys, so the vector must be complete by now: a later push_back could
    // move its elements.
    for (int i = 0; i < 4; i++)
        gistentryinit(vec->vector[i + 1], PointerGetDatum(&keys[i]), nullptr, nullptr, OffsetNumber(i + 1), false);
    GistSplitVector sv{};
    gfloatspan_picksplit(vec, &sv);
    /* Centres 15, 1, 17.5, 2: entries 2 and 4 go left, 1 and 3 right. */
    ASSERT_EQ(sv.spl_nleft, 2);
    // Both counts are asserted because the checks below read two offsets from each array.
    ASSERT_EQ(sv.spl_nright, 2);
    EXPECT_EQ(std::vector<OffsetNumber>(sv.spl_left, sv.spl_left + 2), (std::vector<OffsetNumber>{2, 4}));
    EXPECT_EQ(std::vector<OffsetNumber>(sv.spl_right, sv.spl_right + 2), (std::vector<OffsetNumber>{1, 3}));
    const auto *l = (const FloatSpan *) DatumGetPointer(sv.spl_ldatum);
    const auto *r = (const FloatSpan *) DatumGetPointer(sv.spl_rdatum);
    // Each side's datum is the union of its members: 0 .. 2 with 1 .. 3 gives 0 .. 3, and 10 .. 20
    // with 5 .. 30 gives 5 .. 30.
    EXPECT_EQ(l->lower, 0.0f);
    EXPECT_EQ(l->upper, 3.0f);
    EXPECT_EQ(r->lower, 5.0f);
    EXPECT_EQ(r->upper, 30.0f);
}

TEST(FloatSpanConsistent, InnerAndLeafTests)
{
    FloatSpan key = span("0 .. 10");
    FloatSpan query = span("5 .. 20");
    /* Same on an inner key is containment, on a leaf the order's equality. */
    FloatSpan inside = span("2 .. 3");
    EXPECT_TRUE(gfloatspan_internal_consistent(&key, &inside, RTSameStrategyNumber));
    EXPECT_FALSE(gfloatspan_leaf_consistent(&key, &inside, RTSameStrategyNumber));
    // The bounds are equal in value, but 10.0 was entered with three digits and 10 with two, which
    // is enough to make them differ.
    FloatSpan sharper = span("0 .. 10.0");
    EXPECT_FALSE(gfloatspan_leaf_consistent(&key, &sharper, RTSameStrategyNumber));
    // An inner key only has to allow a match below it: 0 .. 10 overlaps 5 .. 20, so a child such
    // as 6 .. 8 could be contained, though the key itself starts too low.
    EXPECT_TRUE(gfloatspan_internal_consistent(&key, &query, RTContainedByStrategyNumber));
    EXPECT_FALSE(gfloatspan_leaf_consistent(&key, &query, RTContainedByStrategyNumber));
    // Likewise a child such as 0 .. 2 could lie left of 5, but as a leaf 0 .. 10 reaches past it.
    EXPECT_TRUE(gfloatspan_internal_consistent(&key, &query, RTLeftStrategyNumber));
    EXPECT_FALSE(gfloatspan_leaf_consistent(&key, &query, RTLeftStrategyNumber));
    EXPECT_FALSE(gfloatspan_leaf_consistent(&key, &query, 12));
}
