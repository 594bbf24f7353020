// The range-compressed GiST keys of iarr: folding a large inner key into 100
// ranges and expanding a range list back, called directly.
#include "test_support.h"
#include "support/builtin_call.h"

#include "access/gist.h"
#include "iarr.h"
#include "utils/palloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
// Builds integer arrays by hand, passes them to the GiST support functions inside key entries and
// compares what comes back with lists worked out in advance. One group of tests folds inner keys
// into start and end pairs and expands such pairs again, with 200 elements as the turning point.
// Another parses query strings and asks whether a match needs some value to be present. The last
// turns leaf arrays into bit signatures of fixed size and splits a set of them by distance. Each
// test builds its own input, so their order does not matter.
Datum g_int_compress(QX_FUNCTION_ARGS);
Datum g_int_decompress(QX_FUNCTION_ARGS);
Datum bqarr_in(QX_FUNCTION_ARGS);
Datum g_intbig_compress(QX_FUNCTION_ARGS);
Datum g_intbig_picksplit(QX_FUNCTION_ARGS);
}

namespace {

ArrayValue *array_of(const std::vector<int32> &v)
{
    ArrayValue *a = new_intArrayType((int) v.size());
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for zero bytes.
    if (!v.empty())
        std::memcpy(ARRPTR(a), v.data(), sizeof(int32) * v.size());
    return a;
}

std::vector<int32> elements(ArrayValue *a) { return std::vector<int32>(ARRPTR(a), ARRPTR(a) + ARRNELEMS(a)); }

// The last argument of gistentryinit marks the key as an inner one, not a leaf. fn returns a
// pointer to an entry, so the key has to be taken out of it; the elements are copied before e goes
// out of scope, which matters if fn hands back the entry it was given.
std::vector<int32> call_on_inner_key(QxFunction fn, ArrayValue *key)
{
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(key), nullptr, nullptr, 1, false);
    auto *out = (GistKeyEntry *) DatumGetPointer(*call_builtin(fn, {PointerGetDatum(&e)}));
    return elements(DatumGetArrayTypeP(out->key));
}

} // namespace

TEST(IarrRangeKeys, InnerKeyFoldsSmallestGapsFirstLeftmostOnTies)
{
    /* 250 values 10 apart, except that the last sits 1 after the one before it. */
    std::vector<int32> v;
    for (int i = 0; i < 249; i++)
        v.push_back(i * 10);
    v.push_back(2481);
    std::vector<int32> folded = call_on_inner_key(g_int_compress, array_of(v));
    ASSERT_EQ(folded.size(), 200u);
    /* The gap of 1 merges first; then every merge takes the leftmost gap of 10. */
    std::vector<int32> expected = {0, 1490};
    // Going from 250 single values to 100 ranges takes 150 merges: one for the gap of 1 and 149
    // for gaps of 10, which joins 0 to 1490. The 98 values from 1500 to 2470 remain ranges of one,
    // written as equal start and end, so 1 + 98 + 1 ranges give 200 elements.
    for (int x = 1500; x <= 2470; x += 10) {
        expected.push_back(x);
        expected.push_back(x);
    }
    expected.push_back(2480);
    expected.push_back(2481);
    EXPECT_EQ(folded, expected);
}

TEST(IarrRangeKeys, KeysBelowTwoHundredStayExact)
{
    std::vector<int32> v;
    // 199 is the largest count below the limit, and the gaps of 3 would make any folding visible.
    // Decompress must also take this list as plain values, not as pairs.
    for (int i = 0; i < 199; i++)
        v.push_back(i * 3);
    EXPECT_EQ(call_on_inner_key(g_int_compress, array_of(v)), v);
    EXPECT_EQ(call_on_inner_key(g_int_decompress, array_of(v)), v);
}

TEST(IarrRangeKeys, RangeListDecompressesToEveryValue)
{
    std::vector<int32> ranges = {1, 3, 7, 7};
    std::vector<int32> expected = {1, 2, 3, 7};
    // The 98 ranges of one value bring the list to 4 + 2 * 98 = 200 elements, the length that is
    // read as pairs. Each adds its value once, as 7, 7 does.
    for (int k = 0; k < 98; k++) {
        ranges.push_back(100 + 2 * k);
        ranges.push_back(100 + 2 * k);
        expected.push_back(100 + 2 * k);
    }
    ASSERT_EQ(ranges.size(), 200u);
    EXPECT_EQ(call_on_inner_key(g_int_decompress, array_of(ranges)), expected);
}

TEST(IarrQuery, SignatureLeavesAndRequiredValues)
{
    /* NOT unevaluated answers true whatever the signature holds. */
    uint8 sign[252] = {};
    QueryInt *q = DatumGetQueryIntP(*call_builtin(bqarr_in, {CStringGetDatum("!1")}));
    EXPECT_TRUE(signconsistent(q, sign, false));
    EXPECT_TRUE(signconsistent(q, sign, true));
    // An array without 1 already matches, so no value has to be present.
    EXPECT_FALSE(query_has_required_values(q));
}

TEST(IarrQuery, RequiredValues)
{
    struct Case {
        const char *query;
        bool required;
    } cases[] = {{"!1", false}, {"1|!2", false}, {"1&!2", true}, {"1|2", true}, {"!(1&2)", false}, {"1&(2|!3)", true}};
    // An OR requires a value only if both sides do: 1|!2 can match through !2 alone. For an AND
    // one side is enough, as 1 is in 1&!2.
    for (const Case &c : cases)
        EXPECT_EQ(query_has_required_values(DatumGetQueryIntP(*call_builtin(bqarr_in, {CStringGetDatum(c.query)}))),
                  c.required)
            << c.query;
}

namespace {

/* The leaf signature key of an array: its size word and its 252 signature bytes. */
std::vector<uint8> leaf_signature(const std::vector<int32> &v, uint32 *size)
{
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(array_of(v)), nullptr, nullptr, 1, true);
    auto *out = (GistKeyEntry *) DatumGetPointer(*call_builtin(g_intbig_compress, {PointerGetDatum(&e)}));
    const char *key = (const char *) DatumGetPointer(out->key);
    *size = VARSIZE(key);
    // The signature starts after 8 header bytes: 260 - 8 leaves 252 bytes, or 2016 bits.
    return std::vector<uint8>(key + 8, key + *size);
}

} // namespace

TEST(IarrSignature, BitsOfValues)
{
    uint32 size;
    std::vector<uint8> empty = leaf_signature({}, &size);
    EXPECT_EQ(size, 260u);
    EXPECT_EQ(empty, std::vector<uint8>(252, 0));
    /* 2021 mod 2016 is 5: the same bit as 5. */
    EXPECT_EQ(leaf_signature({5}, &size), leaf_signature({2021}, &size));
    std::vector<uint8> five = leaf_signature({5}, &size);
    EXPECT_EQ(five[0], 1 << 5);
    /* -1 is 2^32 - 1 unsigned, and (2^32 - 1) mod 2016 is 255. */
    std::vector<uint8> minus_one = leaf_signature({-1}, &size);
    EXPECT_EQ(minus_one[31], 1 << 7);
    // Bit 255 is bit 7 of byte 31, since 31 * 8 + 7 = 255; the other 251 bytes stay zero.
    EXPECT_EQ(std::count(minus_one.begin(), minus_one.end(), 0), 251);
}

TEST(IarrSignature, SplitSeedsWithTheFarthestPair)
{
    /* Distances among the first three: (1,2) 1, (1,3) 4, (2,3) 5; the last entry takes no part. */
    std::vector<std::vector<int32>> arrays = {{1}, {1, 2}, {100, 200, 300}, {1}};
    auto *vec = (GistKeyVector *) palloc0(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (arrays.size() + 1));
    // Offsets start at 1, so slot 0 stays unused but is counted in n: four entries give n = 5.
    vec->n = (int32) arrays.size() + 1;
    for (size_t i = 0; i < arrays.size(); i++) {
        GistKeyEntry leaf{};
        gistentryinit(leaf, PointerGetDatum(array_of(arrays[i])), nullptr, nullptr, OffsetNumber(i + 1), true);
        auto *key = (GistKeyEntry *) DatumGetPointer(*call_builtin(g_intbig_compress, {PointerGetDatum(&leaf)}));
        vec->vector[i + 1] = *key;
    }
    GistSplitVector sv{};
    call_builtin(g_intbig_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
    std::vector<OffsetNumber> left(sv.spl_left, sv.spl_left + sv.spl_nleft);
    std::vector<OffsetNumber> right(sv.spl_right, sv.spl_right + sv.spl_nright);
    // Only membership matters on the left, not the order of placement. Entries 2 and 3 are the
    // seeds; entry 1 is 1 bit from entry 2 and 4 bits from entry 3, so it goes left, and entry 4,
    // with the same signature, follows it.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<OffsetNumber>{1, 2, 4}));
    EXPECT_EQ(right, std::vector<OffsetNumber>{3});
}
