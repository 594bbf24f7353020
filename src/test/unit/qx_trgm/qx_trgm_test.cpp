// The trigram index support called directly on built keys and entries: GIN
// consistency, GiST consistency and distance on inner keys, picksplit with an
// all-true seed, and the combined GIN extraction entry.
#include "test_support.h"
#include "support/builtin_call.h"

#include "access/gist.h"
#include "storage/bufpage.h"
#include "trgm.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
// These declarations give the C entry points a type that call_builtin can take. C linkage carries
// no parameter types, so the linker would not report a definition that differs from them.
Datum gin_trgm_consistent(QX_FUNCTION_ARGS);
Datum gin_extract_trgm(QX_FUNCTION_ARGS);
Datum gtrgm_consistent(QX_FUNCTION_ARGS);
Datum gtrgm_distance(QX_FUNCTION_ARGS);
Datum gtrgm_picksplit(QX_FUNCTION_ARGS);
Datum gtrgm_union(QX_FUNCTION_ARGS);
Datum gtrgm_same(QX_FUNCTION_ARGS);
}

namespace {

/* A page buffer whose special area says leaf or inner. */
struct TestPage {
    // The page header and the special area are reached through struct pointers into this buffer,
    // so a plain char array without the alignment would not do.
    alignas(8) char buf[BLCKSZ];
    explicit TestPage(bool leaf)
    {
        // PageInit has to come first: it reserves the special area that the next line writes the
        // flags into.
        PageInit(buf, BLCKSZ, sizeof(GistPageOpaqueData));
        GistPageGetOpaque(buf)->flags = leaf ? F_LEAF : 0;
    }
};

// Builds a key that holds its trigrams themselves, in the order given, since nothing here sorts
// them. Each string must have at least three bytes; the terminator is not copied.
TRGM *array_key(const std::vector<const char *> &trigrams)
{
    Size size = CALCGTSIZE(ARRKEY, (int) trigrams.size());
    auto *k = (TRGM *) palloc0(size);
    SET_VARSIZE(k, (uint32) size);
    k->flag = ARRKEY;
    for (size_t i = 0; i < trigrams.size(); i++)
        std::memcpy(GETARR(k)[i].b, trigrams[i], 3);
    return k;
}

// Builds a signature key with the given bits set. With alltrue the bits are ignored.
TRGM *sign_key(const std::vector<int> &bits, bool alltrue = false)
{
    // The flag is chosen before the size because the size depends on it: an all-true key has no
    // signature bytes, so setting a bit in one would write past its allocation.
    uint8 flag = alltrue ? (SIGNKEY | ALLISTRUE) : SIGNKEY;
    Size size = CALCGTSIZE(flag, 0);
    auto *k = (TRGM *) palloc0(size);
    SET_VARSIZE(k, (uint32) size);
    k->flag = flag;
    if (!alltrue)
        for (int b : bits)
            SETBIT(GETSIGN(k), b);
    return k;
}

bool gin_consistent(std::vector<bool> flags, uint16 strategy, bool *recheck)
{
    // std::vector<bool> packs its elements and has no bool array to point at, so the flags are
    // copied into a real one. Callers may pass at most 16.
    bool check[16];
    for (size_t i = 0; i < flags.size(); i++)
        check[i] = flags[i];
    return DatumGetBool(*call_builtin(gin_trgm_consistent,
                                      {PointerGetDatum(check), UInt16GetDatum(strategy), (Datum) 0,
                                       Int32GetDatum((int32) flags.size()), (Datum) 0, PointerGetDatum(recheck),
                                       (Datum) 0, (Datum) 0}));
}

struct GistCall {
    bool result;
    bool recheck;
};

// Runs the consistency function on one key as if it were read from a leaf or an inner page. The
// entry only points at the page and the key, so both must live until the call returns.
GistCall gist_consistent(TRGM *key, bool leaf, const char *query, uint16 strategy)
{
    TestPage page(leaf);
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(key), nullptr, page.buf, 1, false);
    bool recheck = false;
    bool r = DatumGetBool(*call_builtin(gtrgm_consistent,
                                        {PointerGetDatum(&e), PointerGetDatum(cstring_to_text(query)),
                                         UInt16GetDatum(strategy), (Datum) 0, PointerGetDatum(&recheck)}));
    return {r, recheck};
}

// The distance counterpart of gist_consistent. It fixes the strategy number, so a test of another
// number has to build the call itself.
double gist_distance(TRGM *key, bool leaf, const char *query)
{
    TestPage page(leaf);
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(key), nullptr, page.buf, 1, false);
    return DatumGetFloat8(*call_builtin(gtrgm_distance, {PointerGetDatum(&e), PointerGetDatum(cstring_to_text(query)),
                                                         UInt16GetDatum(DistanceStrategyNumber), (Datum) 0}));
}

// Sets the global similarity limit for one scope and puts the old value back, also when an
// assertion leaves the test early. The member initializer reads the old limit before the
// constructor body overwrites it.
struct LimitGuard {
    float4 saved = trgm_limit;
    explicit LimitGuard(float4 l) { trgm_limit = l; }
    ~LimitGuard() { trgm_limit = saved; }
};

} // namespace

TEST(TrgmGin, SimilarityCountsTrueFlagsAgainstFalseOnes)
{
    struct Case {
        std::vector<bool> flags;
        float4 limit;
        bool expected;
    };
    /* 2 of 4 gives 2/2 = 1; 1 of 4 gives 1/3. */
    const Case cases[] = {
        {{true, true, false, false}, 1.0f, true},
        {{true, false, false, false}, 0.33f, true},
        {{true, false, false, false}, 0.34f, false},
        {{false, false, false, false}, 0.01f, false},
        {{true, true, true, true}, 1.0f, true},
    };
    for (const Case &c : cases) {
        // The limits 0.33 and 0.34 lie on either side of 1/3, so the two rows with one true flag
        // show the comparison turning. With all four flags true no false one is left to divide by,
        // and the key must still match.
        LimitGuard g(c.limit);
        // Starts false, so the check below proves that the function sets it, for a refused key as
        // well as for a match.
        bool recheck = false;
        EXPECT_EQ(gin_consistent(c.flags, SimilarityStrategyNumber, &recheck), c.expected) << c.limit;
        EXPECT_TRUE(recheck);
    }
}

TEST(TrgmGin, LikeNeedsEveryKeyAndUnknownStrategiesFail)
{
    bool recheck = false;
    EXPECT_TRUE(gin_consistent({true, true}, LikeStrategyNumber, &recheck));
    EXPECT_TRUE(recheck);
    EXPECT_FALSE(gin_consistent({true, false}, ILikeStrategyNumber, &recheck));
    auto err = catch_error([&] { gin_consistent({true}, 2, &recheck); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unrecognized strategy number: 2");
}

TEST(TrgmGin, CombinedExtractionRefusesOtherArgumentCounts)
{
    int32 n = 0;
    auto err = catch_error([&] {
        // Five arguments fit neither form of the combined entry, so it must fail before it uses
        // any of them as a key or a query.
        call_builtin(gin_extract_trgm, {PointerGetDatum(cstring_to_text("abc")), PointerGetDatum(&n), (Datum) 0,
                                        (Datum) 0, (Datum) 0});
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unexpected number of arguments to gin_extract_trgm");
}

// "!!" holds no letter or digit and so yields no trigram. In "%ab%" the wildcards on both sides
// keep the word from being padded with blanks, and two characters alone make no trigram.
TEST(TrgmGist, InnerKeysAgainstAQueryWithoutTrigrams)
{
    TRGM *sign = sign_key({1, 2, 3});
    TRGM *alltrue = sign_key({}, true);
    /* Similarity: nothing to compare on a signature, everything under the all-true mark. */
    EXPECT_FALSE(gist_consistent(sign, false, "!!", SimilarityStrategyNumber).result);
    EXPECT_FALSE(gist_consistent(sign, false, "!!", SimilarityStrategyNumber).recheck);
    EXPECT_TRUE(gist_consistent(alltrue, false, "!!", SimilarityStrategyNumber).result);
    EXPECT_EQ(gist_distance(sign, false, "!!"), -1.0);
    EXPECT_EQ(gist_distance(alltrue, false, "!!"), 0.0);
    /* A pattern without trigrams passes every key, with recheck. */
    GistCall like = gist_consistent(sign, false, "%ab%", LikeStrategyNumber);
    EXPECT_TRUE(like.result);
    EXPECT_TRUE(like.recheck);
    GistCall leaf = gist_consistent(array_key({"  a", " ab", "ab "}), true, "%ab%", LikeStrategyNumber);
    EXPECT_TRUE(leaf.result);
    auto err = catch_error([&] { gist_consistent(sign, false, "x", 2); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized strategy number: 2");
    err = catch_error([&] {
        TestPage page(true);
        GistKeyEntry e{};
        gistentryinit(e, PointerGetDatum(sign), nullptr, page.buf, 1, false);
        call_builtin(gtrgm_distance, {PointerGetDatum(&e), PointerGetDatum(cstring_to_text("x")), UInt16GetDatum(1),
                                      (Datum) 0});
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized strategy number: 1");
}

TEST(TrgmGist, UnionOfLeavesHashesWithoutTheLastBitAndAllTrueWins)
{
    TRGM *leaf = array_key({"abc"});
    // Room for three entries is allocated, but n says how many are in use. The union reads from
    // index 0, unlike picksplit, whose entries start at 1.
    GistKeyVector *vec = (GistKeyVector *) palloc0(offsetof(GistKeyVector, vector) + 3 * sizeof(GistKeyEntry));
    vec->n = 1;
    gistentryinit(vec->vector[0], PointerGetDatum(leaf), nullptr, nullptr, 1, false);
    int size = 0;
    auto *u = (TRGM *) DatumGetPointer(*call_builtin(gtrgm_union, {PointerGetDatum(vec), PointerGetDatum(&size)}));
    // 17 bytes are a 4-byte length word, the flag byte and 12 signature bytes, which hold 96 bits.
    EXPECT_EQ(size, 17);
    EXPECT_EQ(u->flag, SIGNKEY);
    uint32 v = ((uint32) 'a' << 24) | ((uint32) 'b' << 16) | ((uint32) 'c' << 8);
    // The remainder is at most 94, so hashing never reaches bit 95. For "abc" the value is
    // 1633837824, which leaves 84, and the loop expects that bit and no other.
    int bit = (int) (v % 95);
    for (int k = 0; k < 96; k++)
        EXPECT_EQ(GETBIT(GETSIGN(u), k), k == bit) << k;
    // The leaf stays in entry 0 and an all-true key joins it. The result drops its signature
    // bytes, which leaves the 5 bytes of length word and flag.
    vec->n = 2;
    gistentryinit(vec->vector[1], PointerGetDatum(sign_key({}, true)), nullptr, nullptr, 1, false);
    u = (TRGM *) DatumGetPointer(*call_builtin(gtrgm_union, {PointerGetDatum(vec), PointerGetDatum(&size)}));
    EXPECT_EQ(size, 5);
    EXPECT_EQ(u->flag, SIGNKEY | ALLISTRUE);
}

TEST(TrgmGist, PicksplitWithAnAllTrueSeed)
{
    /* Entries 1..3: all-true, a sparse signature, a sparse signature near the second. */
    std::vector<TRGM *> keys = {sign_key({}, true), sign_key({1}), sign_key({1, 2})};
    // Offsets count from 1, so slot 0 stays unused, yet n includes it: three keys give n = 4.
    int n = (int) keys.size() + 1;
    auto *vec = (GistKeyVector *) palloc0(offsetof(GistKeyVector, vector) + (size_t) n * sizeof(GistKeyEntry));
    vec->n = n;
    for (size_t i = 0; i < keys.size(); i++)
        gistentryinit(vec->vector[i + 1], PointerGetDatum(keys[i]), nullptr, nullptr, (OffsetNumber) (i + 1), false);
    GistSplitVector v{};
    call_builtin(gtrgm_picksplit, {PointerGetDatum(vec), PointerGetDatum(&v)});
    ASSERT_EQ(v.spl_nleft + v.spl_nright, 3);
    /* The farthest pair is the all-true key and the sparse key {1}: 95 - 1 apart. */
    EXPECT_EQ(v.spl_left[0], 1);
    EXPECT_EQ(v.spl_nleft, 1);
    EXPECT_EQ(v.spl_nright, 2);
    // The slot after the last offset of each list holds the first offset number as an end mark, so
    // each list needs room for one more element than its count.
    EXPECT_EQ(v.spl_left[v.spl_nleft], 1);
    EXPECT_EQ(v.spl_right[v.spl_nright], 1);
    auto *l = (TRGM *) DatumGetPointer(v.spl_ldatum);
    auto *r = (TRGM *) DatumGetPointer(v.spl_rdatum);
    // Each side's key is the union of its members: the left one stays all-true, and the right one
    // joins {1} and {1, 2}.
    EXPECT_TRUE(ISALLTRUE(l));
    EXPECT_FALSE(ISALLTRUE(r));
    EXPECT_TRUE(GETBIT(GETSIGN(r), 1));
    EXPECT_TRUE(GETBIT(GETSIGN(r), 2));
}

TEST(TrgmGist, InnerSignatureSimilarityCountsTheQueryBitsSet)
{
    /* The query "ab" has the trigrams "  a", " ab", "ab "; the key holds the bit of one. */
    trgm one;
    std::memcpy(one.b, " ab", 3);
    // The expected third also relies on the other two trigrams hashing to different bits; a
    // collision would raise the count.
    TRGM *key = sign_key({HASHVAL(&one)});
    // One of three query bits is set, so the distance is 1 - 1/3. The tolerance is too narrow for
    // a quotient rounded to float4.
    EXPECT_NEAR(gist_distance(key, false, "ab"), 1.0 - 1.0 / 3.0, 1e-12);
    {
        LimitGuard g(0.33f);
        EXPECT_TRUE(gist_consistent(key, false, "ab", SimilarityStrategyNumber).result);
    }
    {
        LimitGuard g(0.34f);
        EXPECT_FALSE(gist_consistent(key, false, "ab", SimilarityStrategyNumber).result);
    }
    /* LIKE on a signature needs every bit. */
    EXPECT_FALSE(gist_consistent(key, false, "ab", LikeStrategyNumber).result);
    // Without the wildcards "ab" is padded and gives three trigrams, of which the key lacks two.
    // With them it gives none, so nothing can rule the key out.
    EXPECT_TRUE(gist_consistent(key, false, "%ab%", LikeStrategyNumber).result);
}

// All three pairs are 2 apart, so the seeds also depend on the first pair found being kept when a
// later one is only as far.
TEST(TrgmGist, PicksplitTieGoesRight)
{
    /* Seeds {1} and {2}; entry 3 ({3}) is 2 from both, and equal distances go right. */
    std::vector<TRGM *> keys = {sign_key({1}), sign_key({2}), sign_key({3})};
    int n = (int) keys.size() + 1;
    auto *vec = (GistKeyVector *) palloc0(offsetof(GistKeyVector, vector) + (size_t) n * sizeof(GistKeyEntry));
    vec->n = n;
    for (size_t i = 0; i < keys.size(); i++)
        gistentryinit(vec->vector[i + 1], PointerGetDatum(keys[i]), nullptr, nullptr, (OffsetNumber) (i + 1), false);
    GistSplitVector v{};
    call_builtin(gtrgm_picksplit, {PointerGetDatum(vec), PointerGetDatum(&v)});
    ASSERT_EQ(v.spl_nleft, 1);
    ASSERT_EQ(v.spl_nright, 2);
    EXPECT_EQ(v.spl_left[0], 1);
    auto *r = (TRGM *) DatumGetPointer(v.spl_rdatum);
    EXPECT_TRUE(GETBIT(GETSIGN(r), 2));
    EXPECT_TRUE(GETBIT(GETSIGN(r), 3));
    // Bit 1 belongs to entry 1 alone, so its absence shows that the left seed did not leak into
    // the right union.
    EXPECT_FALSE(GETBIT(GETSIGN(r), 1));
}
