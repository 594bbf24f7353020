// A seeded random run over the text and byte-string functions: random valid
// text, random counts and positions near the 32-bit limits. Every call ends
// in a value or in an error of the function's own SQLSTATE, never in an
// internal error or a crash; invalid UTF-8 is refused where text comes in.
#include "test_support.h"
#include "varlena_test_util.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>

namespace {

// Drives a table of text and byte-string functions with random arguments under three database
// encodings, and fails when a call raises an SQLSTATE not listed beside its function. Each call
// gets three fresh strings and two integers, of which its lambda uses what it needs, and runs in a
// memory context of its own that is dropped whether or not it raised. Results are not compared
// with anything, so the run shows that calls end properly, not that their values are right. The
// second test covers the malformed UTF-8 that the first one does not generate.
const char *const pieces[] = {"a", "b", "%", "_", "\\", " ", "#", ",", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e",
                              "A", "Z", "0", "\x7f"};

std::string random_text(std::mt19937 &rng, bool utf8)
{
    std::string s;
    // Between 0 and 11 pieces, so empty strings come up regularly.
    int n = (int) (rng() % 12);
    for (int i = 0; i < n; i++) {
        if (utf8) {
            // Pieces are appended whole, so the two-, three- and four-byte characters among them
            // stay intact and the result is valid UTF-8. The wildcards and the backslash give the
            // LIKE functions real patterns and escapes.
            s += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        } else {
            // Covers 1 to 255 and leaves out the zero byte.
            char c = (char) (1 + rng() % 255);
            s += c;
        }
    }
    return s;
}

int32 random_int(std::mt19937 &rng)
{
    // Values at which a sum such as start plus length overflows 32 bits, or a size computed from a
    // count passes the allocation limit.
    static const int32 edges[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 2, 3, 4, 7, 8, 16, INT32_MAX - 1, INT32_MAX,
                                  INT32_MAX / 2, INT32_MAX / 2 + 1, 1 << 30};
    // A third of the draws fall in -5 to 14, around the 0 to 11 characters of a random text, so
    // positions land before, inside and just past the string.
    if (rng() % 3 == 0)
        return (int32) (rng() % 20) - 5;
    return edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
}

// One table entry. The common signature lets a single loop call them all, with unneeded arguments
// left unnamed.
struct Call {
    const char *name;
    std::function<void(const std::string &, const std::string &, const std::string &, int32, int32)> run;
    // An empty set means that any error at all fails the test.
    std::set<std::string> allowed; // SQLSTATEs the function may raise
};

TEST(StringFunctionsFuzz, RandomArgumentsEndInValuesOrTheirOwnErrors)
{
    ScratchContext cxt;
    // The byte-string entries use this too: text and bytea share one layout, a length header
    // followed by the bytes.
    auto t = [](const std::string &s) { return text_datum(s); };
    auto i = [](int32 v) { return Int32GetDatum(v); };
    // A new entry lists only the errors that its arguments can cause. substr allows 22011 for a
    // bad length, while substr2 takes no length and allows none. The lambdas capture the two
    // helpers above by reference, so the table must not outlive this function.
    const std::vector<Call> calls = {
        {"substr", [&](auto &a, auto &, auto &, int32 x, int32 y) { DirectFunctionCall3(text_substr, t(a), i(x), i(y)); }, {"22011"}},
        {"substr2", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(text_substr_no_len, t(a), i(x)); }, {}},
        {"overlay", [&](auto &a, auto &b, auto &, int32 x, int32 y) {
             // Start plus length can pass the 32-bit limit, as 2147483647 plus 1 does, hence the
             // out-of-range code 22003 beside the substring error.
             DirectFunctionCall4Coll(textoverlay, InvalidOid, t(a), t(b), i(x), i(y)); }, {"22011", "22003"}},
        {"overlay3", [&](auto &a, auto &b, auto &, int32 x, int32) { DirectFunctionCall3(textoverlay_no_len, t(a), t(b), i(x)); }, {"22011", "22003"}},
        {"position", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(textpos, t(a), t(b)); }, {}},
        {"replace", [&](auto &a, auto &b, auto &c, int32, int32) { DirectFunctionCall3(replace_text, t(a), t(b), t(c)); }, {}},
        {"split_part", [&](auto &a, auto &b, auto &, int32 x, int32) { DirectFunctionCall3(split_text, t(a), t(b), i(x)); }, {"22023"}},
        {"left", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(text_left, t(a), i(x)); }, {}},
        {"right", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(text_right, t(a), i(x)); }, {}},
        {"reverse", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(text_reverse, t(a)); }, {}},
        {"length", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(textlen, t(a)); }, {}},
        {"lpad", [&](auto &a, auto &b, auto &, int32 x, int32) { DirectFunctionCall3(lpad, t(a), i(x), t(b)); }, {"54000"}},
        {"rpad", [&](auto &a, auto &b, auto &, int32 x, int32) { DirectFunctionCall3(rpad, t(a), i(x), t(b)); }, {"54000"}},
        {"btrim", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(btrim, t(a), t(b)); }, {}},
        {"ltrim", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(ltrim, t(a), t(b)); }, {}},
        {"rtrim", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(rtrim, t(a), t(b)); }, {}},
        {"translate", [&](auto &a, auto &b, auto &c, int32, int32) { DirectFunctionCall3(translate, t(a), t(b), t(c)); }, {"54000"}},
        {"ascii", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(ascii, t(a)); }, {"54000"}},
        {"chr", [&](auto &, auto &, auto &, int32 x, int32) { DirectFunctionCall1(chr, i(x)); }, {"54000"}},
        {"repeat", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(repeat, t(a), i(x)); }, {"54000"}},
        {"lower", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1Coll(lower, C_COLLATION_OID, t(a)); }, {}},
        {"initcap", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1Coll(initcap, C_COLLATION_OID, t(a)); }, {}},
        {"like", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(textlike, t(a), t(b)); }, {"22025", "54001"}},
        {"ilike", [&](auto &a, auto &b, auto &, int32, int32) {
             // The C collation is passed because its flags are answered without a catalog lookup,
             // which this test has no backend for.
             DirectFunctionCall2Coll(texticlike, C_COLLATION_OID, t(a), t(b)); }, {"22025", "54001"}},
        {"bytealike", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(bytealike, t(a), t(b)); }, {"22025", "54001"}},
        {"like_escape", [&](auto &a, auto &b, auto &, int32, int32) {
             // The escape is the first 0 to 2 bytes of b: 5 bytes give 2, 3 bytes give none. An
             // escape of more than one character is an error, and the rewritten pattern goes on to
             // textlike, so the list covers both calls.
             Datum p = DirectFunctionCall2(like_escape, t(a), t(b.substr(0, b.size() % 3)));
             DirectFunctionCall2(textlike, t(a), p); }, {"22025", "54001"}},
        {"quote_literal", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(quote_literal, t(a)); }, {}},
        {"quote_ident", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(quote_ident, t(a)); }, {}},
        {"to_hex", [&](auto &, auto &, auto &, int32 x, int32) { DirectFunctionCall1(to_hex32, i(x)); }, {}},
        {"md5", [&](auto &a, auto &, auto &, int32, int32) { DirectFunctionCall1(md5_text, t(a)); }, {}},
        {"bpcharcmp", [&](auto &a, auto &b, auto &, int32, int32) {
             // Comparison and hash share an entry but are not checked against each other.
             DirectFunctionCall2Coll(bpcharcmp, C_COLLATION_OID, t(a), t(b)); DirectFunctionCall1(hashbpchar, t(a)); }, {}},
        {"bpchar", [&](auto &a, auto &, auto &, int32 x, int32) {
             // The remainder keeps the sign of x, so the length argument runs from -63 to 63;
             // 2147483647 gives 63. The flag is true for even x, and odd negatives still give
             // false, as -3 % 2 is -1.
             DirectFunctionCall3(bpchar, t(a), i(x % 64), BoolGetDatum(x % 2 == 0)); }, {"22001"}},
        {"bytea_substr", [&](auto &a, auto &, auto &, int32 x, int32 y) { DirectFunctionCall3(bytea_substr, t(a), i(x), i(y)); }, {"22011"}},
        {"byteaoverlay", [&](auto &a, auto &b, auto &, int32 x, int32 y) {
             DirectFunctionCall4Coll(byteaoverlay, InvalidOid, t(a), t(b), i(x), i(y)); }, {"22011", "22003"}},
        {"byteapos", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(byteapos, t(a), t(b)); }, {}},
        {"get_byte", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(byteaGetByte, t(a), i(x)); }, {"2202E"}},
        {"get_bit", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(byteaGetBit, t(a), i(x)); }, {"2202E"}},
        {"set_byte", [&](auto &a, auto &, auto &, int32 x, int32 y) { DirectFunctionCall3(byteaSetByte, t(a), i(x), i(y)); }, {"2202E"}},
        {"set_bit", [&](auto &a, auto &, auto &, int32 x, int32 y) { DirectFunctionCall3(byteaSetBit, t(a), i(x), i(y)); }, {"2202E", "22023"}},
        {"byteatrim", [&](auto &a, auto &b, auto &, int32, int32) { DirectFunctionCall2(byteatrim, t(a), t(b)); }, {}},
        {"to_ascii", [&](auto &a, auto &, auto &, int32 x, int32) { DirectFunctionCall2(to_ascii_enc, t(a), i(x % 50)); }, {"0A000", "42704"}},
    };
    // The generator runs on through encodings, rounds and entries, so adding or moving an entry
    // changes the arguments of the calls after it.
    std::mt19937 rng(20261228);
    for (EncodingId enc : {QX_UTF8, QX_SQL_ASCII, QX_LATIN1}) {
        DatabaseEncoding db(enc);
        // In the other two encodings each nonzero byte is a character by itself, so arbitrary
        // bytes are valid text there.
        bool utf8 = enc == QX_UTF8;
        for (int round = 0; round < 400; round++) {
            for (const Call &c : calls) {
                std::string a = random_text(rng, utf8), b = random_text(rng, utf8), d = random_text(rng, utf8);
                int32 x = random_int(rng), y = random_int(rng);
                MemoryContext per_call = AllocSetContextCreate(CurrentMemoryContext, "fuzz call", ALLOCSET_DEFAULT_SIZES);
                MemoryContext old = MemoryContextSwitchTo(per_call);
                auto err = catch_error([&] { c.run(a, b, d, x, y); });
                // Needed after a raise as well as after a normal return: the context must not be
                // current when it is deleted.
                MemoryContextSwitchTo(old);
                MemoryContextDelete(per_call);
                if (err) {
                    // No entry lists XX000, so an internal error always fails here.
                    EXPECT_TRUE(c.allowed.count(err->sqlstate_text()))
                        << c.name << " raised " << err->sqlstate_text() << " " << err->message << " for '" << a
                        << "' '" << b << "' " << x << " " << y;
                }
            }
        }
    }
}

// Invalid UTF-8 never reaches the functions: the input check refuses it with 22021.
TEST(StringFunctionsFuzz, InvalidUtf8IsRefusedAtInput)
{
    ScratchContext cxt;
    DatabaseEncoding db(QX_UTF8);
    std::mt19937 rng(7);
    int refused = 0;
    for (int round = 0; round < 2000; round++) {
        std::string s;
        int n = 1 + (int) (rng() % 6);
        // Each byte has its high bit set, so there is no ASCII, yet a run such as C3 A9 can still
        // form a valid character by chance.
        for (int k = 0; k < n; k++)
            s += (char) (0x80 + rng() % 0x80);
        // With true the check reports bad input by its result instead of raising, which sorts out
        // the strings that happen to be valid.
        if (qx_verifymbstr(s.data(), (int32) s.size(), true))
            continue;
        // The same bytes again with errors enabled: what was reported as bad must now raise.
        auto err = catch_error([&] { qx_verifymbstr(s.data(), (int32) s.size(), false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22021");
        refused++;
    }
    // Guards against a pass in which each string was skipped as valid and nothing was tested.
    EXPECT_GT(refused, 0);
}

} // namespace
