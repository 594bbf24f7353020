// The label-path module called directly: the error codes of its parsers, the
// depth guards, and the GiST support of both classes on built keys.
#include "test_support.h"
#include "support/builtin_call.h"
#include "support/gist_entries.h"

#include "access/gist.h"
#include "dotpath.h"
#include "storage/bufpage.h"
#include "utils/palloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
Datum lquery_in(QX_FUNCTION_ARGS);
Datum ltxtq_in(QX_FUNCTION_ARGS);
Datum ltxtq_out(QX_FUNCTION_ARGS);
Datum dotpath_compress(QX_FUNCTION_ARGS);
Datum dotpath_union(QX_FUNCTION_ARGS);
Datum dotpath_picksplit(QX_FUNCTION_ARGS);
Datum dotpath_penalty(QX_FUNCTION_ARGS);
Datum dotpath_consistent(QX_FUNCTION_ARGS);
Datum dotpath_same(QX_FUNCTION_ARGS);
Datum dotpath_gist_in(QX_FUNCTION_ARGS);
Datum _dotpath_compress(QX_FUNCTION_ARGS);
Datum _dotpath_same(QX_FUNCTION_ARGS);
Datum _dotpath_union(QX_FUNCTION_ARGS);
Datum _dotpath_picksplit(QX_FUNCTION_ARGS);
}

namespace {

// Bits of the flag word of a key. A leaf key holds one path and nothing else. A union key whose
// two bounds are equal stores that path once and sets KEY_NO_RIGHT. An all-true key leaves its
// signature out, so the flags decide how the bytes after the header must be read.
constexpr uint32 KEY_ONE_PATH = 0x01;
constexpr uint32 KEY_ALL_TRUE = 0x02;
constexpr uint32 KEY_NO_RIGHT = 0x04;


Datum path(const std::string &s) { return *call_builtin(dotpath_in, {CStringGetDatum(s.c_str())}); }
Datum pattern(const std::string &s) { return *call_builtin(lquery_in, {CStringGetDatum(s.c_str())}); }

// The flag word is the second 32-bit word, directly after the length word.
uint32 key_flag(Datum k) { return ((const uint32 *) DatumGetPointer(k))[1]; }

// Builds the key an index leaf would hold. The last argument of gistentryinit marks the entry as a
// leaf key, which is what makes compress wrap the bare path, and the result is a new entry whose
// key is taken out.
Datum leaf_key(const std::string &p)
{
    GistKeyEntry e{};
    gistentryinit(e, path(p), nullptr, nullptr, 1, true);
    auto *out = (GistKeyEntry *) DatumGetPointer(*call_builtin(dotpath_compress, {PointerGetDatum(&e)}));
    return out->key;
}


// Serves both operator classes, as fn is the union function of either. The function reports its
// size through the second argument, and that must agree with the length stored in the key itself.
Datum union_of(QxFunction fn, const std::vector<Datum> &keys)
{
    int size = 0;
    Datum r = *call_builtin(fn, {PointerGetDatum(gist_entry_vector(keys, false)), PointerGetDatum(&size)});
    EXPECT_EQ((uint32) size, VARSIZE(DatumGetPointer(r)));
    return r;
}

// Whether the key counts as a leaf is told through the page alone: the entry points at page.buf,
// and its own leaf flag stays false in both cases.
bool consistent(Datum key, Datum query, uint16 strategy, bool leaf)
{
    TestGistPage page(leaf);
    GistKeyEntry e{};
    gistentryinit(e, key, nullptr, page.buf, 1, false);
    // Starts as true so that the check below fails if the support function leaves it untouched.
    bool recheck = true;
    bool r = DatumGetBool(*call_builtin(
        dotpath_consistent, {PointerGetDatum(&e), query, UInt16GetDatum(strategy), (Datum) 0, PointerGetDatum(&recheck)}));
    EXPECT_FALSE(recheck);
    return r;
}

// Gives "none" when fn ends without an error, so that one table can hold accepted and refused
// inputs side by side.
std::string sqlstate_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() : "none";
}

} // namespace

TEST(DotpathInput, ErrorsCarryTheirCodes)
{
    struct Case {
        const char *input;
        bool is_pattern;
        const char *sqlstate;
    };
    // 256 bytes is one past the longest label: the next test shows a pattern taking variants of
    // 255.
    std::string long_label(256, 'x'), many = "a";
    // One level to start with and 65535 added make 65536, one more than fits. Cutting the first
    // "a." off further down gives exactly 65535.
    for (int i = 0; i < 65535; i++)
        many += ".a";
    const Case cases[] = {
        {"a..b", false, "42601"},          {"a.", false, "42601"},         {long_label.c_str(), false, "42622"},
        {many.c_str(), false, "54000"},    {"*{3,2}", true, "42601"},      {long_label.c_str(), true, "42622"},
        {many.c_str(), true, "54000"},     {"a@@", true, "42601"},         {"a.b", false, "none"},
        {"a.*{2,}.b|c@", true, "none"},
    };
    // The failure text is cut to 20 characters because some inputs are over 131000 characters
    // long.
    for (const Case &c : cases)
        EXPECT_EQ(sqlstate_of([&] { c.is_pattern ? pattern(c.input) : path(c.input); }), c.sqlstate)
            << std::string(c.input).substr(0, 20);
    /* 65535 levels are the most a path or a pattern holds. */
    std::string most = many.substr(2);
    EXPECT_EQ(((dotpath *) DatumGetPointer(path(most)))->numlevel, 65535);
    EXPECT_EQ(((lquery *) DatumGetPointer(pattern(most)))->numlevel, 65535);
}

TEST(DotpathInput, PatternLevelsPastSixteenBitsAreRefused)
{
    /* 256 variants of 255 bytes need more than 65535 bytes in one level. */
    std::string level;
    // The label texts alone are 256 * 255 = 65280 bytes, which would still fit in 65535. It is the
    // space each variant needs besides its text that takes the level over the limit.
    for (int i = 0; i < 256; i++)
        level += (i ? "|" : "") + std::string(255, 'a');
    EXPECT_EQ(sqlstate_of([&] { pattern(level); }), "54000");
    /* 200 such variants fit. */
    std::string fits;
    // 200 * 255 = 51000 bytes of text leave 14535 bytes for the rest, about 72 for each variant.
    for (int i = 0; i < 200; i++)
        fits += (i ? "|" : "") + std::string(255, 'b');
    EXPECT_EQ(sqlstate_of([&] { pattern(fits); }), "none");
}

TEST(DotpathLabelQuery, StackAndLengthLimits)
{
    auto txt = [](const std::string &s) { return *call_builtin(ltxtq_in, {CStringGetDatum(s.c_str())}); };
    // Each '!' waits on the parser's operator stack until its operand has been read. The stack
    // takes 32 of them, so the 33rd is the first to fail.
    EXPECT_EQ(sqlstate_of([&] { txt(std::string(32, '!') + "a"); }), "none");
    auto err = catch_error([&] { txt(std::string(33, '!') + "a"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "stack too short");
    EXPECT_EQ(sqlstate_of([&] { txt(std::string(256, 'x')); }), "22023");
    EXPECT_EQ(sqlstate_of([&] { txt("a b"); }), "42601");
    /* Nesting without end runs into the server's stack-depth check, not past the stack. */
    EXPECT_EQ(sqlstate_of([&] { txt(std::string(200000, '(') + "a" + std::string(200000, ')')); }), "54001");
    /* Operand texts past offset 0xFFFF before the last operand. */
    std::string many;
    // Each operand text takes 251 bytes with its closing zero byte. The 262nd starts at 261 * 251
    // = 65511 and still fits, the 263rd at 65762 does not.
    for (int i = 0; i < 300; i++)
        many += (i ? "|" : "") + std::string(250, 'q');
    EXPECT_EQ(sqlstate_of([&] { txt(many); }), "22023");
}

TEST(DotpathLabelQuery, StoredLayout)
{
    /* 'a & bc': the items after an 8-byte header, then the operand texts. */
    auto *q = (const char *) DatumGetPointer(*call_builtin(ltxtq_in, {CStringGetDatum("a & bc")}));
    // 8 bytes of header, three items of 12 bytes and the 5 bytes "a\0bc\0" make 49.
    ASSERT_EQ(VARSIZE(q), 8u + 3 * 12u + 5u);
    EXPECT_EQ(((const int32 *) q)[1], 3);
    auto item = [&](int i) { return (const ltxt_item *) (q + 8 + 12 * i); };
    EXPECT_EQ(item(0)->type, ITEM_OPERATOR);
    EXPECT_EQ(item(0)->val, '&');
    // The operator comes before its operands. Its right operand is the next item, and left says
    // how many items further on the left one is: 0 + 2 is item 2, the "a".
    EXPECT_EQ(item(0)->left, 2);
    EXPECT_EQ(item(1)->type, ITEM_OPERAND);
    EXPECT_EQ(item(1)->length, 2);
    // distance is the offset of the operand's text within the text area: "bc" follows "a" and its
    // zero byte, so it starts at 2.
    EXPECT_EQ(item(1)->distance, 2);
    EXPECT_EQ((uint32) item(1)->val, dotpath_crc32_sz("bc", 2));
    EXPECT_EQ(item(2)->length, 1);
    EXPECT_EQ(item(2)->distance, 0);
    // The length is given to both strings because the text contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(q + 8 + 36, 5), std::string("a\0bc\0", 5));
}

TEST(DotpathMatch, DeepResumesRunIntoTheStackDepthCheck)
{
    std::string many = "a";
    // 1 + 65534 levels, the longest path the parser takes. Each "a" matches the pattern's "a" and
    // then fails for want of a "b", so the matcher has to resume at one level after another.
    for (int i = 0; i < 65534; i++)
        many += ".a";
    Datum p = path(many);
    EXPECT_EQ(sqlstate_of([&] { DirectFunctionCall2(ltq_regex, p, pattern("*.a.b")); }), "54001");
    /* After the failure, a new match starts clean. */
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(ltq_regex, path("x.a.b"), pattern("*.a.b"))));
    // The "*" may match no level at all, so "a.b" is found at the start, but the pattern must
    // reach the end of the path and "c" is left over.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(ltq_regex, path("a.b.c"), pattern("*.a.b"))));
}

TEST(DotpathGist, LeafAndUnionKeys)
{
    // An empty path takes 8 bytes after the 8-byte header.
    Datum empty = leaf_key("");
    EXPECT_EQ(VARSIZE(DatumGetPointer(empty)), 16u);
    EXPECT_EQ(key_flag(empty), KEY_ONE_PATH);
    // Equal bounds are stored once: 8 bytes of header, 8 of signature and 24 for "a.b".
    Datum same = union_of(dotpath_union, {leaf_key("a.b"), leaf_key("a.b")});
    EXPECT_EQ(key_flag(same), KEY_NO_RIGHT);
    EXPECT_EQ(VARSIZE(DatumGetPointer(same)), 8u + 8u + 24u);
    // With different bounds both paths are stored, 24 bytes each, and no flag is set.
    Datum two = union_of(dotpath_union, {leaf_key("a.c"), leaf_key("a.b")});
    EXPECT_EQ(key_flag(two), 0u);
    EXPECT_EQ(VARSIZE(DatumGetPointer(two)), 8u + 8u + 24u + 24u);
    /* Enough distinct labels set every bit: the key is all-true and carries no signature. */
    std::vector<Datum> keys;
    for (int i = 0; i < 2000; i++)
        keys.push_back(leaf_key("l" + std::to_string(i)));
    Datum all = union_of(dotpath_union, keys);
    EXPECT_EQ(key_flag(all), KEY_ALL_TRUE);
    bool result = false;
    call_builtin(dotpath_same, {all, union_of(dotpath_union, keys), PointerGetDatum(&result)});
    EXPECT_TRUE(result);
    // result is still true from the call before, so this also shows that the function writes its
    // answer.
    call_builtin(dotpath_same, {two, same, PointerGetDatum(&result)});
    EXPECT_FALSE(result);
}

TEST(DotpathGist, PicksplitAndPenalty)
{
    // Deliberately out of order: the split sorts the keys and gives the lower 5 / 2 = 2 to the
    // left page and the other three to the right. Entry numbers start at 1, so "a" is entry 4.
    std::vector<Datum> keys = {leaf_key("e"), leaf_key("b"), leaf_key("d"), leaf_key("a"), leaf_key("c")};
    GistSplitVector v{};
    call_builtin(dotpath_picksplit, {PointerGetDatum(gist_entry_vector(keys, true)), PointerGetDatum(&v)});
    ASSERT_EQ(v.spl_nleft, 2);
    ASSERT_EQ(v.spl_nright, 3);
    /* Entries 4 (a) and 2 (b) go left. */
    EXPECT_EQ(v.spl_left[0], 4);
    EXPECT_EQ(v.spl_left[1], 2);
    // The key covers the range b to d. A new path inside it costs nothing, even "c.x", which was
    // not part of the union. "e" and "a" would move the right and the left bound.
    Datum range = union_of(dotpath_union, {leaf_key("b"), leaf_key("d")});
    auto pen = [&](Datum newkey) {
        GistKeyEntry o{}, n{};
        gistentryinit(o, range, nullptr, nullptr, 1, false);
        gistentryinit(n, newkey, nullptr, nullptr, 1, false);
        // Neither check below accepts -1, so a penalty that was not written is noticed.
        float4 p = -1;
        call_builtin(dotpath_penalty, {PointerGetDatum(&o), PointerGetDatum(&n), PointerGetDatum(&p)});
        return p;
    };
    EXPECT_EQ(pen(leaf_key("b")), 0.0f);
    EXPECT_EQ(pen(leaf_key("d")), 0.0f);
    EXPECT_EQ(pen(leaf_key("c.x")), 0.0f);
    EXPECT_GT(pen(leaf_key("e")), 0.0f);
    EXPECT_GT(pen(leaf_key("a")), 0.0f);
}

TEST(DotpathGist, InnerTests)
{
    Datum inner = union_of(dotpath_union, {leaf_key("a.b"), leaf_key("a.b.d")});
    /* The order tests are inclusive on inner keys: a bound equal to the query leads in. */
    EXPECT_TRUE(consistent(inner, path("a.b"), 1, false));
    // Strategy 1 asks for paths less than the query. The left bound "a.b" is already greater than
    // "a", so nothing below can qualify.
    EXPECT_FALSE(consistent(inner, path("a"), 1, false));
    // Strategy 5 asks for paths greater than the query, and here the right bound decides.
    EXPECT_TRUE(consistent(inner, path("a.b.d"), 5, false));
    EXPECT_FALSE(consistent(inner, path("b"), 5, false));
    // On a leaf the comparison is strict again: "a.b" is not less than itself.
    EXPECT_FALSE(consistent(leaf_key("a.b"), path("a.b"), 1, true));
    /* Some prefix of the query lies between the bounds. */
    EXPECT_TRUE(consistent(inner, path("a.b.c"), 10, false));
    EXPECT_FALSE(consistent(inner, path("x.y"), 10, false));
    // Strategy 11 looks for paths at or below the query, and both bounds start with "a".
    EXPECT_TRUE(consistent(inner, path("a"), 11, false));
    EXPECT_FALSE(consistent(inner, path("b"), 11, false));
    /* A prefix label carries no signature test and no leading plain level. */
    EXPECT_TRUE(consistent(inner, pattern("zz*.*"), 12, false));
    EXPECT_FALSE(consistent(inner, pattern("zz.*"), 12, false));
    EXPECT_TRUE(consistent(inner, pattern("a.*"), 12, false));
    // The plain first level "b" sorts after the right bound "a.b.d", so no path under this key can
    // start with it.
    EXPECT_FALSE(consistent(inner, pattern("b.*"), 12, false));
    /* Leaves answer exactly. */
    EXPECT_TRUE(consistent(leaf_key("a.b"), path("a.b.c"), 10, true));
    // Strategy 10 wants keys that are a prefix of the query, and "a.b" is longer than "a".
    EXPECT_FALSE(consistent(leaf_key("a.b"), path("a"), 10, true));
    auto err = catch_error([&] { consistent(inner, path("a"), 9, false); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized StrategyNumber: 9");
    EXPECT_EQ(sqlstate_of([&] { call_builtin(dotpath_gist_in, {CStringGetDatum("x")}); }), "0A000");
}

TEST(DotpathArrayGist, SignatureKeys)
{
    Datum elems[] = {path("a.b")};
    ArrayValue *arr = construct_array(elems, 1, InvalidOid, -1, false, 'i');
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(arr), nullptr, nullptr, 1, true);
    auto *out = (GistKeyEntry *) DatumGetPointer(*call_builtin(_dotpath_compress, {PointerGetDatum(&e)}));
    auto *key = (const uint8 *) DatumGetPointer(out->key);
    // 8 bytes of header and a signature of 28 bytes, which is 224 bits.
    ASSERT_EQ(VARSIZE(key), 36u);
    EXPECT_EQ(key_flag(out->key), 0u);
    // Each label sets the bit given by its checksum modulo 224.
    std::vector<int> expected;
    for (const char *l : {"a", "b"})
        expected.push_back((int) (dotpath_crc32_sz(l, 1) % 224));
    int set = 0;
    for (int b = 0; b < 224; b++) {
        // Bit b is in byte b / 8 after the header, lowest bit first: bit 13 is bit 5 of byte 9 of
        // the key.
        bool on = (key[8 + b / 8] >> (b % 8)) & 1;
        set += on;
        if (on) {
            EXPECT_TRUE(b == expected[0] || b == expected[1]) << b;
        }
    }
    // Two labels may fall on the same bit, and then just one is set.
    EXPECT_EQ(set, expected[0] == expected[1] ? 1 : 2);
    /* An all-true key and a full signature are not the same key. */
    auto *full = (uint8 *) palloc(36);
    SET_VARSIZE(full, 36);
    ((int32 *) full)[1] = 0;
    std::memset(full + 8, 0xFF, 28);
    auto *alltrue = (int32 *) palloc(8);
    SET_VARSIZE(alltrue, 8);
    alltrue[1] = (int32) KEY_ALL_TRUE;
    // Starts as the opposite of the first expected answer, and the second call must turn it back,
    // so both answers are known to be written.
    bool result = true;
    call_builtin(_dotpath_same, {PointerGetDatum(alltrue), PointerGetDatum(full), PointerGetDatum(&result)});
    EXPECT_FALSE(result);
    call_builtin(_dotpath_same, {PointerGetDatum(alltrue), PointerGetDatum(alltrue), PointerGetDatum(&result)});
    EXPECT_TRUE(result);
    /* A union with an all-true key is the 8-byte all-true key. */
    Datum u = union_of(_dotpath_union, {out->key, PointerGetDatum(alltrue)});
    EXPECT_EQ(VARSIZE(DatumGetPointer(u)), 8u);
}

TEST(DotpathArrayGist, PicksplitNeverSeedsTheLastEntry)
{
    /* The last entry is the farthest from the others, yet the seeds come from the rest. */
    auto key_of_bits = [](std::initializer_list<int> bits) {
        // palloc0 clears the flag word too, so these are ordinary signature keys with just the
        // given bits set.
        auto *k = (uint8 *) palloc0(36);
        SET_VARSIZE(k, 36);
        for (int b : bits)
            k[8 + b / 8] |= (uint8) (1 << (b % 8));
        return PointerGetDatum(k);
    };
    // The distance is the number of differing bits. Among the first three entries, 1 and 2 differ
    // in one bit, 1 and 3 in two, 2 and 3 in three. Entry 4 differs from entry 2 in 13 bits and
    // would win if it were considered.
    std::vector<Datum> keys = {key_of_bits({1}), key_of_bits({1, 2}), key_of_bits({3}),
                               key_of_bits({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})};
    GistSplitVector v{};
    call_builtin(_dotpath_picksplit, {PointerGetDatum(gist_entry_vector(keys, true)), PointerGetDatum(&v)});
    // Four entries in total: none is lost or put on both sides.
    EXPECT_EQ(v.spl_nleft + v.spl_nright, 4);
    /* Seeds 2 and 3 (distance 3) head the lists. */
    bool left_has_2 = false, right_has_3 = false;
    for (int i = 0; i < v.spl_nleft; i++)
        left_has_2 |= v.spl_left[i] == 2;
    for (int i = 0; i < v.spl_nright; i++)
        right_has_3 |= v.spl_right[i] == 3;
    EXPECT_TRUE(left_has_2);
    EXPECT_TRUE(right_has_3);
}
