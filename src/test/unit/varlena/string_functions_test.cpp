// The text and byte-string functions called as the executor calls them:
// substring search, cutting by characters at the 32-bit limits, LIKE on
// every character walk, escape conversion, character(n) comparison and
// hashing, transliteration, and the refusals of oversized results.
#include "test_support.h"
#include "varlena_test_util.h"

#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "utils/ascii.h"
#include "utils/qx_locale.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// These three overloads read the returned Datum as a varlena and hand back its bytes. A function
// that returns an integer or a boolean must not go through them; such results are unpacked with
// DatumGetInt32 or DatumGetBool at the call instead.
std::string call_text(QxFunction f, Datum a) { return text_bytes(DirectFunctionCall1(f, a)); }
std::string call_text(QxFunction f, Datum a, Datum b) { return text_bytes(DirectFunctionCall2(f, a, b)); }
std::string call_text(QxFunction f, Datum a, Datum b, Datum c) { return text_bytes(DirectFunctionCall3(f, a, b, c)); }

// Joining the SQLSTATE and the message lets one string comparison pin both. When fn returns
// normally the result is "no error", so a missing refusal shows up as a readable mismatch.
std::string sqlstate_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : std::string("no error");
}

// Character positions of a needle by a plain scan, to check the skip-table search against.
int32 naive_position(const std::u32string &hay, const std::u32string &needle)
{
    // std::u32string counts whole characters from 0, while textpos counts from 1 and keeps 0 for
    // "not found". A match at index 2 therefore becomes 3, and npos becomes 0.
    size_t at = hay.find(needle);
    return at == std::u32string::npos ? 0 : (int32) at + 1;
}

std::string utf8_of(const std::u32string &s)
{
    std::string out;
    for (char32_t c : s) {
        unsigned char buf[4];
        unicode_to_utf8((qx_wchar) c, buf);
        // The buffer gets no terminator here; the number of bytes to append is read back from the
        // sequence itself. Four bytes hold the longest UTF-8 sequence.
        out.append((const char *) buf, (size_t) qx_utf_mblen(buf));
    }
    return out;
}

// Every skip-table size (the searchable span on both sides of each mask step), in bytes and in wide characters.
TEST(TextSearch, SkipTableSearchAgreesWithAPlainScan)
{
    ScratchContext cxt;
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8}) {
        DatabaseEncoding db(enc);
        for (int span : {0, 1, 15, 16, 63, 64, 127, 128, 511, 512, 2047, 2048, 4095, 4096, 5000}) {
            // In "baabaa..." the needles "ab" and "aba" can match early, while "abc" and "zab"
            // contain a character the filler lacks and so match only in the appended tail. Both an
            // early stop and a scan across the full span are exercised.
            for (const char32_t *needle_chars : {U"ab", U"abc", U"zab", U"aba"}) {
                std::u32string needle = needle_chars;
                std::u32string hay(span + needle.size(), U'a');
                // Putting 'b' at indexes 0, 3, 6 and so on gives "baabaab...", full of partial
                // matches. With span 0 and needle "ab" the haystack is "ba", and with the tail
                // "baab", so the expected position is 3.
                for (size_t i = 0; i < hay.size(); i += 3)
                    hay[i] = U'b';
                // A wide character whose low byte equals 'b' only matters on the wide path.
                if (enc == QX_UTF8) {
                    // Haystack and needle are rewritten alike, so matches stay at the same
                    // character positions while each replaced character now takes two bytes. In
                    // "baab" the match is still at character 3, although it starts at byte 4; an
                    // answer counted in bytes would differ.
                    for (char32_t &c : hay)
                        if (c == U'a')
                            c = U'\u0161'; // low byte 0x61
                    for (char32_t &c : needle)
                        if (c == U'a')
                            c = U'\u0161';
                }
                // Appending the needle guarantees at least one match, so the expected position is
                // never 0 in this loop. The misses are covered by the fixed calls after it.
                std::u32string with_tail = hay + needle;
                // On the SQL_ASCII pass the strings hold ASCII characters only, so narrowing each
                // char32_t to a char loses nothing.
                std::string h = enc == QX_UTF8 ? utf8_of(with_tail) : std::string(with_tail.begin(), with_tail.end());
                std::string n = enc == QX_UTF8 ? utf8_of(needle) : std::string(needle.begin(), needle.end());
                int32 got = DatumGetInt32(DirectFunctionCall2(textpos, text_datum(h), text_datum(n)));
                EXPECT_EQ(got, naive_position(with_tail, needle)) << "span " << span << " encoding " << (int) enc;
            }
        }
        // An empty needle is found at position 1. A needle longer than the haystack gives 0, and
        // the one-character needles cover a hit on the last character and a plain miss.
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(textpos, text_datum("abc"), text_datum(""))), 1);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(textpos, text_datum("ab"), text_datum("abc"))), 0);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(textpos, text_datum("xyz"), text_datum("z"))), 3);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(textpos, text_datum("xyz"), text_datum("q"))), 0);
    }
}

TEST(TextSearch, ReplaceAndSplitFollowMatchesWithoutOverlap)
{
    ScratchContext cxt;
    DatabaseEncoding db(QX_UTF8);
    // Scanning resumes after the matched text: "aaa" with "aa" to "X" uses up two characters,
    // leaves one and gives "Xa". Inserted text is not searched again, or replacing "ab" by "abab"
    // would never end. An empty search string leaves the source as it is.
    struct {
        const char *src, *from, *to, *out;
    } replaces[] = {
        {"aaa", "aa", "X", "Xa"},      {"abcabc", "bc", "", "aa"}, {"abc", "", "X", "abc"},
        {"", "a", "X", ""},            {"abc", "x", "Y", "abc"},   {"\xe2\x82\xac" "a\xe2\x82\xac", "\xe2\x82\xac", "e", "eae"},
        {"abab", "ab", "abab", "abababab"},
    };
    for (auto &c : replaces)
        EXPECT_EQ(call_text(replace_text, text_datum(c.src), text_datum(c.from), text_datum(c.to)), c.out) << c.src;

    // Fields count from 1, and a field past the last one is empty rather than an error, as is the
    // field between two adjacent separators. An empty separator never splits, so "ab" is then
    // field 1 and field 2 is empty.
    struct {
        const char *src, *sep;
        int32 n;
        const char *out;
    } splits[] = {
        {"a,b,c", ",", 1, "a"},   {"a,b,c", ",", 3, "c"}, {"a,b,c", ",", 4, ""}, {"a,,c", ",", 2, ""},
        {"ab", ",", 1, "ab"},     {"ab", ",", 2, ""},     {"", ",", 1, ""},       {"ab", "", 1, "ab"},
        {"ab", "", 2, ""},        {"a,b,", ",", 3, ""},   {"a<>b<>c", "<>", 2, "b"},
        {"\xc3\xa9|\xc3\xa8", "|", 2, "\xc3\xa8"},
    };
    for (auto &c : splits)
        EXPECT_EQ(call_text(split_text, text_datum(c.src), text_datum(c.sep), Int32GetDatum(c.n)), c.out)
            << c.src << " " << c.n;
    // Field 0 is refused, unlike a field number that is too high, which gives an empty string.
    EXPECT_EQ(sqlstate_of([] { call_text(split_text, text_datum("a"), text_datum(","), Int32GetDatum(0)); }),
              "22023 field position must be greater than zero");
    EXPECT_EQ(call_text(split_text, text_datum("a,b"), text_datum(","), Int32GetDatum(1)), "a");
}

// Positions and counts near the 32-bit limits cut or empty the result; only a negative count is refused.
TEST(TextCut, SubstringBoundsIncludingThe32BitLimits)
{
    ScratchContext cxt;
    // The result covers positions start to start + count - 1, clipped to the string. For start 0
    // and count 3 that is positions 0, 1 and 2, so "ab"; for -1 and 2 it is -1 and 0, so nothing.
    // With start 2 and count INT32_MAX the end does not fit in 32 bits, and the result must still
    // be "bc" and not an error or an empty string.
    struct {
        int32 start, count;
        const char *out;
    } cases[] = {
        {0, 3, "ab"},           {-5, 3, ""},          {1, 0, ""},           {2, 1, "b"},
        {3, 1, "c"},            {4, 1, ""},           {2, INT32_MAX, "bc"}, {INT32_MAX, INT32_MAX, ""},
        {INT32_MIN, INT32_MAX, ""}, {-1, 3, "a"},     {-1, 2, ""},          {1, INT32_MAX, "abc"},
    };
    // The same ASCII input runs under a single-byte and a multibyte encoding, because positions
    // equal byte offsets only in the first. Both must clip the range identically.
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8}) {
        DatabaseEncoding db(enc);
        for (auto &c : cases)
            EXPECT_EQ(call_text(text_substr, text_datum("abc"), Int32GetDatum(c.start), Int32GetDatum(c.count)), c.out)
                << c.start << "," << c.count << " encoding " << (int) enc;
        // Without a count there is no end that a very low start could pull in front of the string.
        // INT32_MIN thus gives the whole string here, whereas with count INT32_MAX it gives an
        // empty one.
        EXPECT_EQ(call_text(text_substr_no_len, text_datum("abc"), Int32GetDatum(INT32_MIN)), "abc");
        EXPECT_EQ(call_text(text_substr_no_len, text_datum("abc"), Int32GetDatum(INT32_MAX)), "");
        EXPECT_EQ(sqlstate_of([] {
                      call_text(text_substr, text_datum("abc"), Int32GetDatum(1), Int32GetDatum(-1));
                  }),
                  "22011 negative substring length not allowed");
    }
    DatabaseEncoding db(QX_UTF8);
    // Characters, never bytes: "€b€d".
    std::string s = "\xe2\x82\xac" "b\xe2\x82\xac" "d";
    EXPECT_EQ(call_text(text_substr, text_datum(s), Int32GetDatum(2), Int32GetDatum(2)), "b\xe2\x82\xac");
    EXPECT_EQ(call_text(text_substr_no_len, text_datum(s), Int32GetDatum(3)), "\xe2\x82\xac" "d");
    // A negative count for text_left drops that many characters from the end: 4 - 3 leaves the
    // first one. INT32_MIN has no positive counterpart in 32 bits, so a plain negation would
    // overflow; the answer has to be an empty string.
    EXPECT_EQ(call_text(text_left, text_datum(s), Int32GetDatum(-3)), "\xe2\x82\xac");
    EXPECT_EQ(call_text(text_left, text_datum(s), Int32GetDatum(INT32_MIN)), "");
    EXPECT_EQ(call_text(text_left, text_datum(s), Int32GetDatum(INT32_MAX)), s);
    EXPECT_EQ(call_text(text_right, text_datum(s), Int32GetDatum(1)), "d");
    // text_right mirrors this: -1 drops the first character and keeps the other three. The two
    // extreme counts again give nothing and the whole string.
    EXPECT_EQ(call_text(text_right, text_datum(s), Int32GetDatum(-1)), "b\xe2\x82\xac" "d");
    EXPECT_EQ(call_text(text_right, text_datum(s), Int32GetDatum(INT32_MIN)), "");
    EXPECT_EQ(call_text(text_right, text_datum(s), Int32GetDatum(INT32_MAX)), s);
    // Characters change places but the bytes inside each one keep their order; reversing byte by
    // byte would produce invalid UTF-8.
    EXPECT_EQ(call_text(text_reverse, text_datum(s)), "d\xe2\x82\xac" "b\xe2\x82\xac");
    // The string has four characters in 3 + 1 + 3 + 1 = 8 bytes, so the two length functions must
    // disagree.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textlen, text_datum(s))), 4);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(textoctetlen, text_datum(s))), 8);
}

TEST(TextCut, OverlayChecksStartAndItsSum)
{
    ScratchContext cxt;
    // The arguments are the string, the replacement, the start position and the number of
    // characters replaced.
    auto overlay4 = [](const char *a, const char *b, int32 sp, int32 sl) {
        return text_bytes(DirectFunctionCall4Coll(textoverlay, InvalidOid, text_datum(a), text_datum(b), Int32GetDatum(sp),
                                              Int32GetDatum(sl)));
    };
    // The result is the part before sp, the replacement, then the part from sp + sl. Here that is
    // "ab", "x" and the text from position 5, "ef".
    EXPECT_EQ(overlay4("abcdef", "x", 3, 2), "abxef");
    EXPECT_EQ(overlay4("abcdef", "x", 1, 0), "xabcdef");
    // A start just past the end is allowed: the left part is the whole string and the right part
    // is empty, so the replacement is appended.
    EXPECT_EQ(overlay4("abcdef", "x", 7, 1), "abcdefx");
    EXPECT_EQ(overlay4("abcdef", "x", 3, -1), "abxbcdef"); // a negative count repeats characters
    // INT32_MAX - 1 + 1 is exactly INT32_MAX and still fits, so this is the highest sum accepted.
    // One more in either argument is an integer overflow, as the two 22003 cases show.
    EXPECT_EQ(overlay4("abc", "x", INT32_MAX - 1, 1), "abcx");
    // Start 0 would need a left part of sp - 1 = -1 characters, hence the substring error even
    // though the caller passed no negative length.
    EXPECT_EQ(sqlstate_of([&] { overlay4("abc", "x", 0, 1); }), "22011 negative substring length not allowed");
    EXPECT_EQ(sqlstate_of([&] { overlay4("abc", "x", 1, INT32_MAX); }), "22003 integer out of range");
    EXPECT_EQ(sqlstate_of([&] { overlay4("abc", "x", INT32_MAX, 1); }), "22003 integer out of range");
    // Without a count, as many characters are replaced as the new text has: "xy" at position 2
    // takes the place of "bc".
    EXPECT_EQ(call_text(textoverlay_no_len, text_datum("abcdef"), text_datum("xy"), Int32GetDatum(2)), "axydef");
}

// Padding, translation and repetition refuse results no value can hold instead of failing in the allocator.
TEST(TextBuild, OversizedResultsAreRefusedWithTheirSqlstate)
{
    ScratchContext cxt;
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8}) {
        DatabaseEncoding db(enc);
        EXPECT_EQ(sqlstate_of([] {
                      DirectFunctionCall3(lpad, text_datum("x"), Int32GetDatum(INT32_MAX), text_datum("ab"));
                  }),
                  "54000 requested length too large");
        EXPECT_EQ(sqlstate_of([] {
                      DirectFunctionCall3(rpad, text_datum("x"), Int32GetDatum(INT32_MAX), text_datum("ab"));
                  }),
                  "54000 requested length too large");
        // 2 bytes times 2^30 is 2^31, one more than INT32_MAX, so this is the smallest overflow
        // for a two-byte string.
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall2(repeat, text_datum("ab"), Int32GetDatum(1 << 30)); }),
                  "54000 requested length too large");
        // 3 * INT32_MAX is 6442450941, which wraps to 2147483645 in 32 bits. That is a positive
        // number, so looking only for a negative product would miss this overflow.
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall2(repeat, text_datum("abc"), Int32GetDatum(INT32_MAX)); }),
                  "54000 requested length too large");
    }
    // The limit applies to the size of the result, not to the count: an empty string repeated
    // INT32_MAX times is still empty and must not be refused. Negative counts and lengths give an
    // empty string as well.
    EXPECT_EQ(call_text(repeat, text_datum(""), Int32GetDatum(INT32_MAX)), "");
    EXPECT_EQ(call_text(repeat, text_datum("ab"), Int32GetDatum(INT32_MIN)), "");
    EXPECT_EQ(call_text(lpad, text_datum("hi"), Int32GetDatum(INT32_MIN), text_datum("x")), "");
    // Only one place is free, so just the first character of the fill is used.
    EXPECT_EQ(call_text(lpad, text_datum("hi"), Int32GetDatum(3), text_datum("xy")), "xhi");
    // A target shorter than the string cuts it, also for rpad, and keeps the leading characters.
    // With an empty fill nothing can be added, so the string stays shorter than the length asked
    // for.
    EXPECT_EQ(call_text(rpad, text_datum("hi"), Int32GetDatum(1), text_datum("xy")), "h");
    EXPECT_EQ(call_text(rpad, text_datum("hi"), Int32GetDatum(6), text_datum("")), "hi");
}

TEST(TextBuild, PadTrimAndTranslateCountWholeCharacters)
{
    ScratchContext cxt;
    DatabaseEncoding db(QX_UTF8);
    const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
    // Lengths are in characters: "aé" already has two, so one euro sign completes three, whatever
    // the byte counts are.
    EXPECT_EQ(call_text(lpad, text_datum("a" + e_acute), Int32GetDatum(3), text_datum(euro)), euro + "a" + e_acute);
    // The fill is repeated and may stop in the middle: three places take "x", the euro sign and
    // "x" again.
    EXPECT_EQ(call_text(rpad, text_datum(e_acute), Int32GetDatum(4), text_datum("x" + euro)), e_acute + "x" + euro + "x");
    // A set character that shares a lead byte with a string character is a different character.
    EXPECT_EQ(call_text(btrim, text_datum(e_acute + "a" + e_acute), text_datum("\xc3\xa8")), e_acute + "a" + e_acute);
    EXPECT_EQ(call_text(btrim, text_datum(e_acute + "a" + e_acute), text_datum(e_acute)), "a");
    EXPECT_EQ(call_text(ltrim, text_datum(e_acute + e_acute), text_datum(e_acute)), "");
    EXPECT_EQ(call_text(rtrim, text_datum("xa" + euro), text_datum(euro)), "xa");
    // The second argument is a set of characters and not a prefix, so "xyx" goes although it is
    // not a repetition of "xy". An empty set removes nothing.
    EXPECT_EQ(call_text(ltrim, text_datum("xyxa"), text_datum("xy")), "a");
    EXPECT_EQ(call_text(rtrim, text_datum("axyx"), text_datum("")), "axyx");
    // The one-argument forms trim blanks at the ends only; the blank between the letters stays.
    EXPECT_EQ(call_text(btrim1, text_datum("  a b  ")), "a b");
    EXPECT_EQ(call_text(ltrim1, text_datum("  a ")), "a ");
    // Characters are paired by position in the two lists: 1 becomes "a", 4 becomes "x", and 3 has
    // no partner and is deleted. 2 and 5 are not in the list and are copied.
    EXPECT_EQ(call_text(translate, text_datum("12345"), text_datum("143"), text_datum("ax")), "a2x5");
    // é is second in the from-list and the to-list has no second character: it is deleted.
    EXPECT_EQ(call_text(translate, text_datum(e_acute + "b" + euro), text_datum(euro + e_acute), text_datum("E")),
              "bE");
    // A two-byte character is replaced by a three-byte one, so the result is longer than the
    // source: 4 bytes from 3. An output buffer sized by the source would be too small.
    EXPECT_EQ(call_text(translate, text_datum(e_acute + "b"), text_datum(e_acute), text_datum(euro)), euro + "b");
    EXPECT_EQ(call_text(translate, text_datum(""), text_datum("a"), text_datum("b")), "");

    // From here each byte is one character. 0xE9 on its own is a whole "é" in LATIN1, whereas in
    // UTF-8 it would be an incomplete sequence.
    DatabaseEncoding single(QX_LATIN1);
    EXPECT_EQ(call_text(btrim, text_datum("\xe9" "a\xe9"), text_datum("\xe9")), "a");
    EXPECT_EQ(call_text(ltrim, text_datum("xxa"), text_datum("x")), "a");
    EXPECT_EQ(call_text(rtrim, text_datum("axx"), text_datum("x")), "a");
    EXPECT_EQ(call_text(translate, text_datum("abc"), text_datum("b"), text_datum("\xe9")), "a\xe9" "c");
}

TEST(TextBuild, CharacterCodesByEncoding)
{
    ScratchContext cxt;
    {
        DatabaseEncoding db(QX_UTF8);
        // The codes sit on both sides of each change in sequence length (127 and 128, 0x7FF and
        // 0x800, 0xFFFF and 0x10000), on the two edges of the surrogate gap, and on the last code
        // point.
        struct {
            int32 code;
            const char *bytes;
        } ok[] = {{65, "A"}, {127, "\x7f"}, {128, "\xc2\x80"}, {0x7FF, "\xdf\xbf"}, {0x800, "\xe0\xa0\x80"},
                  {0xD7FF, "\xed\x9f\xbf"}, {0xE000, "\xee\x80\x80"}, {0xFFFF, "\xef\xbf\xbf"},
                  {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"}};
        for (auto &c : ok) {
            EXPECT_EQ(call_text(chr, Int32GetDatum(c.code)), c.bytes) << c.code;
            // For these characters ascii must undo chr, so the same row serves both directions.
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ascii, text_datum(c.bytes))), c.code) << c.code;
        }
        // Surrogates and codes past U+10FFFF would give bytes that are not UTF8 text.
        for (int32 bad : {0xD800, 0xDFFF, 0x110000, 0x1FFFFF})
            EXPECT_EQ(sqlstate_of([&] { DirectFunctionCall1(chr, Int32GetDatum(bad)); }),
                      "54000 requested character is not valid in encoding UTF8: " + std::to_string(bad));
        // 0x1FFFFF is the largest value the 21 payload bits of a four-byte sequence can hold. From
        // 0x200000 on, the other message applies, and -1 gets it too although it is below the
        // valid codes.
        for (int32 bad : {0x200000, 0x7FFFFFFF, -1})
            EXPECT_EQ(sqlstate_of([&] { DirectFunctionCall1(chr, Int32GetDatum(bad)); }),
                      "54000 requested character too large for encoding: " + std::to_string(bad));
        // Code 0 is refused by chr, yet ascii returns 0 for an empty string. That one result
        // cannot be fed back into chr.
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall1(chr, Int32GetDatum(0)); }), "54000 null character not permitted");
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ascii, text_datum(""))), 0);
    }
    {
        DatabaseEncoding db(QX_LATIN1);
        // In a single-byte encoding the full byte range is accepted, so the limit lies between 255
        // and 256.
        EXPECT_EQ(call_text(chr, Int32GetDatum(255)), "\xff");
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall1(chr, Int32GetDatum(256)); }),
                  "54000 requested character too large for encoding: 256");
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ascii, text_datum("\xe9"))), 0xE9);
    }
    {
        // A multibyte encoding other than UTF8 has no code point numbering here: chr stops at 127,
        // and ascii refuses a character that starts with a high byte instead of returning part of
        // it.
        DatabaseEncoding db(QX_EUC_JP);
        EXPECT_EQ(call_text(chr, Int32GetDatum(127)), "\x7f");
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall1(chr, Int32GetDatum(128)); }),
                  "54000 requested character too large for encoding: 128");
        EXPECT_EQ(sqlstate_of([] { DirectFunctionCall1(ascii, text_datum("\xa4\xa2")); }),
                  "54000 requested character too large");
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ascii, text_datum("z"))), 'z');
    }
}

// Returns the function's own answer, so with the negated functions true means "does not match".
// text_datum values also serve for the bytea functions, as both types are passed as plain varlena
// bytes.
bool like(QxFunction f, const std::string &s, const std::string &p, Oid coll = InvalidOid)
{
    return DatumGetBool(DirectFunctionCall2Coll(f, coll, text_datum(s), text_datum(p)));
}

// One table over the three character walks: a wildcard takes a whole character, literals compare bytes.
TEST(Like, MatchesOnEveryCharacterWalk)
{
    ScratchContext cxt;
    // match is the result of the positive operator; the loop expects its negation from textnlike,
    // so one row covers both.
    struct Case {
        const char *s, *p;
        bool match;
    };
    // An escape before an ordinary character stands for that character, so "\a\b\c" matches "abc".
    // "%ab%ab" needs two separate occurrences and fails on "aba". "ab" against "ab\" is simply
    // false: the text has run out before the trailing escape is reached, so no error is raised.
    const Case common[] = {
        {"", "", true},          {"a", "", false},        {"", "%", true},          {"abc", "%", true},
        {"", "_", false},        {"abc", "a%", true},     {"abc", "%c", true},       {"abc", "%b%", true},
        {"abc", "a_c", true},    {"abc", "a__c", false},  {"abc", "ab", false},      {"ab", "abc", false},
        {"abc", "%%%", true},    {"abc", "%_%_%_", true}, {"ab", "%_%_%_", false},   {"a%c", "a\\%c", true},
        {"abc", "a\\%c", false}, {"a_c", "a\\_c", true},  {"abc", "a\\_c", false},   {"a\\c", "a\\\\c", true},
        {"abc", "\\a\\b\\c", true}, {"ab", "ab\\", false}, {"xbc", "%b_", true},     {"aaab", "%ab", true},
        {"abab", "%ab%ab", true}, {"aba", "%ab%ab", false}, {"abc", "_%", true},     {"abc", "%c%", true},
    };
    // Labels for failure messages only. They are indexed by i, so their order must follow the
    // encoding list of the loop.
    const char *names[] = {"single-byte", "UTF-8", "EUC_JP"};
    int i = 0;
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8, QX_EUC_JP}) {
        DatabaseEncoding db(enc);
        for (const Case &c : common) {
            EXPECT_EQ(like(textlike, c.s, c.p), c.match) << names[i] << ": '" << c.s << "' LIKE '" << c.p << "'";
            EXPECT_EQ(like(textnlike, c.s, c.p), !c.match) << names[i] << ": " << c.s << " NOT LIKE " << c.p;
        }
        // Here one character of text is left when the matcher meets the trailing escape, which
        // makes it an error and not a mismatch. The second pattern reaches the escape through the
        // code that looks for the literal after a percent sign.
        EXPECT_EQ(sqlstate_of([] { like(textlike, "abc", "ab\\"); }),
                  "22025 LIKE pattern must not end with escape character");
        EXPECT_EQ(sqlstate_of([] { like(textlike, "abc", "%\\"); }),
                  "22025 LIKE pattern must not end with escape character");
        i++;
    }
    {
        DatabaseEncoding db(QX_UTF8);
        const std::string clef = "\xf0\x9d\x84\x9e", e_acute = "\xc3\xa9";
        // The clef takes four bytes, so "_" must consume all four. Were it to consume one, "____"
        // would match, which the last line of this block rules out.
        EXPECT_TRUE(like(textlike, clef, "_"));
        EXPECT_FALSE(like(textlike, clef, "__"));
        EXPECT_TRUE(like(textlike, "x" + clef + "y", "x_y"));
        // The percent sign has to match nothing, "_" takes the two-byte "é", and the clef is left
        // for the literal. Stepping by single bytes after the percent sign would lose the
        // character boundary.
        EXPECT_TRUE(like(textlike, e_acute + clef, "%_" + clef));
        EXPECT_TRUE(like(textlike, clef + "a", "%_a"));
        EXPECT_FALSE(like(textlike, clef, "____"));
    }
    {
        DatabaseEncoding db(QX_EUC_JP);
        // The two bytes form one EUC_JP character, so a single "_" covers them and two do not.
        EXPECT_TRUE(like(textlike, "\xa4\xa2", "_"));
        EXPECT_TRUE(like(textlike, "a\xa4\xa2" "b", "a_b"));
        EXPECT_FALSE(like(textlike, "\xa4\xa2", "__"));
    }
    {
        // Bytes are bytes whatever the encoding.
        DatabaseEncoding db(QX_UTF8);
        EXPECT_TRUE(like(bytealike, "\xc3\xa9", "__"));
        EXPECT_FALSE(like(bytealike, "\xc3\xa9", "_"));
        // Bytes are compared without case folding, so "A" is not like "a".
        EXPECT_TRUE(like(byteanlike, "A", "a"));
    }
}

// One recursion level per percent sign: a very long run ends in 54001, never in a stack overrun.
TEST(Like, ManyPercentSignsEndInAStackDepthErrorOrAnAnswer)
{
    ScratchContext cxt;
    std::string pattern, text(100000, 'a');
    // In text made only of 'a', the literal after each percent sign matches at once, so the
    // matcher goes one level deeper for each "%a" and reaches the stack limit long before the
    // pattern ends.
    for (int i = 0; i < 100000; i++)
        pattern += "%a";
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8}) {
        DatabaseEncoding db(enc);
        auto err = catch_error([&] { like(textlike, text, pattern); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54001");
        EXPECT_FALSE(like(textlike, "b", pattern)); // no literal matches: no recursion at all
        // The first 100 bytes of the pattern are 50 pairs of "%a", which match 50 letters with
        // each percent sign taking nothing. Recursion of modest depth must still give an answer.
        EXPECT_TRUE(like(textlike, std::string(50, 'a'), pattern.substr(0, 100)));
    }
}

TEST(Like, NamesMatchTheirBytesBeforeTheNul)
{
    ScratchContext cxt;
    Datum n = DirectFunctionCall1(namein, CStringGetDatum("abc"));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namelike, n, text_datum("a%"))));
    // A name is stored at a fixed width and filled up with NULs. If the filler counted as text,
    // "_" would match the first NUL and this would be true.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(namelike, n, text_datum("abc_"))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namenlike, n, text_datum("b%"))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(nameiclike, C_COLLATION_OID, n, text_datum("A_C"))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2Coll(nameicnlike, C_COLLATION_OID, n, text_datum("ABC"))));
}

TEST(Like, CaseInsensitiveFoldsOnlyAsciiUnderC)
{
    ScratchContext cxt;
    // Both the single-byte and the multibyte form of ILIKE must give the same answers when the
    // collation is C.
    for (EncodingId enc : {QX_LATIN1, QX_UTF8}) {
        DatabaseEncoding db(enc);
        EXPECT_TRUE(like(texticlike, "ABC", "a%", C_COLLATION_OID));
        EXPECT_TRUE(like(texticlike, "abc", "A_C", C_COLLATION_OID));
        EXPECT_FALSE(like(texticlike, "abc", "A_D", C_COLLATION_OID));
        EXPECT_TRUE(like(texticnlike, "abc", "A_D", C_COLLATION_OID));
        EXPECT_TRUE(like(texticlike, "A%", "a\\%", C_COLLATION_OID)); // the escaped byte is folded too
        EXPECT_TRUE(like(texticlike, "xxA", "%a", C_COLLATION_OID));  // and the literal after a percent sign
        // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so they show an off-by-one in
        // the range that is folded.
        EXPECT_TRUE(like(texticlike, "@[", "@[", C_COLLATION_OID));
        // 0x60 and 0x40 differ by 0x20, just as lower and upper case letters do. Folding by
        // setting that bit without a range check would make them equal.
        EXPECT_FALSE(like(texticlike, "`", "@", C_COLLATION_OID));
    }
    DatabaseEncoding db(QX_LATIN1);
    // 0xC9 and 0xE9 also differ by 0x20, but they lie outside ASCII and are compared as they are.
    // The same byte on both sides still matches.
    EXPECT_FALSE(like(texticlike, "\xc9", "\xe9", C_COLLATION_OID)); // É and é differ under C
    EXPECT_TRUE(like(texticlike, "\xc9", "\xc9", C_COLLATION_OID));
}

// The single-byte ILIKE under a locale ctype needs a collation.
TEST(Like, SingleByteIlikeWithoutCollationIsRefusedUnderALocale)
{
    ScratchContext cxt;
    LocaleCategory ctype(LC_CTYPE, "en_US.UTF-8");
    if (!ctype.ok())
        GTEST_SKIP() << "locale en_US.UTF-8 is not installed";
    // The answer for the default collation can already be fixed by an earlier test in the same
    // process. Changing LC_CTYPE then has no effect, and the expectations below would not hold.
    if (lc_ctype_is_c(DEFAULT_COLLATION_OID))
        GTEST_SKIP() << "the default ctype was fixed as C earlier in this process";
    {
        DatabaseEncoding db(QX_LATIN1);
        // With InvalidOid there is no locale to fold by, so the call must fail with a hint and not
        // fall back to some default.
        auto err = catch_error([] { like(texticlike, "a", "A", InvalidOid); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42P22");
        EXPECT_EQ(err->message, "could not determine which collation to use for ILIKE");
        EXPECT_EQ(err->hint, "Use the COLLATE clause to set the collation explicitly.");
        EXPECT_TRUE(like(texticlike, "ABC", "abc", DEFAULT_COLLATION_OID));
    }
    {
        DatabaseEncoding db(QX_UTF8);
        const std::string E = "\xc3\x89", e = "\xc3\xa9";
        // Upper and lower case are mixed on both sides, so text and pattern must both be folded.
        // "É" and "é" are two bytes each, so folding has to work on characters.
        EXPECT_TRUE(like(texticlike, E + "cole", e + "COLE", DEFAULT_COLLATION_OID));
    }
}

TEST(Like, EscapeConversion)
{
    ScratchContext cxt;
    // The output always uses a backslash as the escape. In "###" the first "#" becomes a
    // backslash, the second is copied as the escaped character, and the third starts a new escape,
    // giving "\#\". A backslash in the input is an ordinary character under another escape and is
    // doubled, but in "#\" it is already escaped and is copied once.
    struct {
        const char *pat, *esc, *out;
    } cases[] = {
        {"a#%b", "#", "a\\%b"}, {"a##b", "#", "a\\#b"},     {"a\\b", "#", "a\\\\b"}, {"#\\", "#", "\\\\"},
        {"a\\b", "", "a\\\\b"}, {"a%b", "", "a%b"},       {"a\\%", "\\", "a\\%"},  {"", "#", ""},
        {"###", "#", "\\#\\"},    {"x#", "#", "x\\"},
    };
    for (EncodingId enc : {QX_SQL_ASCII, QX_UTF8}) {
        DatabaseEncoding db(enc);
        for (auto &c : cases) {
            EXPECT_EQ(call_text(like_escape, text_datum(c.pat), text_datum(c.esc)), c.out) << c.pat << " " << c.esc;
            // For one-byte characters the text and bytea versions must agree, so the rows are
            // shared.
            EXPECT_EQ(call_text(like_escape_bytea, text_datum(c.pat), text_datum(c.esc)), c.out) << c.pat;
        }
        auto err = catch_error([] { call_text(like_escape, text_datum("a"), text_datum("ab")); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22025");
        EXPECT_EQ(err->message, "invalid escape string");
        EXPECT_EQ(err->hint, "Escape string must be empty or one character.");
    }
    DatabaseEncoding db(QX_UTF8);
    // A multibyte escape character is one character; its bytes alone are not.
    const std::string euro = "\xe2\x82\xac";
    // The three bytes of the euro sign shrink to one backslash. The bytea version counts bytes,
    // sees an escape of length three and refuses it.
    EXPECT_EQ(call_text(like_escape, text_datum("a" + euro + "%"), text_datum(euro)), "a\\%");
    EXPECT_EQ(sqlstate_of([] { call_text(like_escape_bytea, text_datum("a"), text_datum("\xe2\x82\xac")); }),
              "22025 invalid escape string");
}

// Trailing blanks do not count for equality, order, hashing or the pattern order.
TEST(Bpchar, TrailingBlanksAreInsignificant)
{
    ScratchContext cxt;
    Datum a = text_datum("a"), a_pad = text_datum("a  "), b = text_datum("b"), a_tab = text_datum("a\t");
    // Also used for the functions that return a boolean; their Datum read as an integer is zero
    // for false and nonzero for true, which is enough for EXPECT_TRUE and EXPECT_FALSE.
    auto cmp = [](QxFunction f, Datum x, Datum y) {
        return DatumGetInt32(DirectFunctionCall2Coll(f, C_COLLATION_OID, x, y));
    };
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(bpchareq, a, a_pad)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(bpcharne, a, a_pad)));
    // Only blanks are ignored. A trailing tab is part of the value, so it breaks equality and,
    // further down, changes the hash.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(bpchareq, a, a_tab)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(bpchareq, a, text_datum("ab"))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(bpcharne, a, b)));
    // Values that compare equal must hash equal, or a hash join or hash grouping would miss the
    // match. A string of blanks only belongs with the empty string for the same reason.
    EXPECT_EQ(DirectFunctionCall1(hashbpchar, a), DirectFunctionCall1(hashbpchar, a_pad));
    EXPECT_EQ(DirectFunctionCall1(hashbpchar, text_datum("")), DirectFunctionCall1(hashbpchar, text_datum("   ")));
    EXPECT_NE(DirectFunctionCall1(hashbpchar, a), DirectFunctionCall1(hashbpchar, a_tab));
    EXPECT_EQ(cmp(bpcharcmp, a, a_pad), 0);
    EXPECT_LT(cmp(bpcharcmp, a, b), 0);
    EXPECT_GT(cmp(bpcharcmp, text_datum("ab"), a_pad), 0);
    EXPECT_TRUE(cmp(bpcharlt, a_pad, b));
    EXPECT_FALSE(cmp(bpcharlt, a_pad, a));
    EXPECT_TRUE(cmp(bpcharle, a_pad, a));
    EXPECT_FALSE(cmp(bpcharle, b, a));
    EXPECT_TRUE(cmp(bpchargt, b, a_pad));
    EXPECT_FALSE(cmp(bpchargt, a, a_pad));
    EXPECT_TRUE(cmp(bpcharge, a, a_pad));
    EXPECT_FALSE(cmp(bpcharge, a, b));
    // Ties go to the first argument.
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_larger, C_COLLATION_OID, a, a_pad), a);
    // The Datums are compared as pointers, so this shows which argument came back. Comparing
    // contents without trailing blanks could not tell a from a_pad.
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_smaller, C_COLLATION_OID, a_pad, a), a_pad);
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_larger, C_COLLATION_OID, a, b), b);
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_smaller, C_COLLATION_OID, b, a), a);
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_larger, C_COLLATION_OID, b, a), b);
    EXPECT_EQ(DirectFunctionCall2Coll(bpchar_smaller, C_COLLATION_OID, a, b), a);

    // The pattern order needs no collation, so none is passed. It follows byte values: "Z" (0x5A)
    // sorts before "a" (0x61).
    auto pat = [](QxFunction f, const char *x, const char *y) {
        return DatumGetInt32(DirectFunctionCall2(f, text_datum(x), text_datum(y)));
    };
    EXPECT_EQ(pat(btbpchar_pattern_cmp, "a  ", "a"), 0);
    // After the blanks are stripped one value is a prefix of the other, and the length alone
    // decides: the shorter sorts first.
    EXPECT_EQ(pat(btbpchar_pattern_cmp, "a", "ab"), -1);
    EXPECT_EQ(pat(btbpchar_pattern_cmp, "ab ", "a"), 1);
    EXPECT_LT(pat(btbpchar_pattern_cmp, "Z", "a"), 0);
    EXPECT_TRUE(pat(bpchar_pattern_lt, "a", "b "));
    EXPECT_FALSE(pat(bpchar_pattern_lt, "a ", "a"));
    EXPECT_TRUE(pat(bpchar_pattern_le, "a ", "a"));
    EXPECT_FALSE(pat(bpchar_pattern_le, "b", "a"));
    EXPECT_TRUE(pat(bpchar_pattern_ge, "a", "a  "));
    EXPECT_FALSE(pat(bpchar_pattern_ge, "a", "b"));
    EXPECT_TRUE(pat(bpchar_pattern_gt, "b", "a "));
    EXPECT_FALSE(pat(bpchar_pattern_gt, "a", "a "));

    DatabaseEncoding db(QX_UTF8);
    // The character count leaves out the trailing blanks, giving 1, while the octet count keeps
    // them: two bytes for "é" and two blanks make 4.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, text_datum("\xc3\xa9  "))), 1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharoctetlen, text_datum("\xc3\xa9  "))), 4);
    DatabaseEncoding single(QX_LATIN1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(bpcharlen, text_datum("\xe9\xe9 "))), 2);
}

// A varchar coercion that cannot change a value becomes a relabelling; a narrowing one stays a call.
TEST(Varchar, TransformKeepsOnlyNarrowingCoercions)
{
    ScratchContext cxt;
    // Builds the coercion call as the planner would see it and returns the transform's answer. A
    // null pointer means that the call must stay; otherwise the result is the node that replaces
    // it.
    auto transform = [](int32 old_typmod, int32 new_typmod) {
        // The old limit is carried as the typmod of the source expression. The value "ab" fits all
        // the limits used below, yet narrowing is still declined, so the decision rests on the
        // typmods and not on the value.
        Const *source = makeConst(VARCHAROID, old_typmod, DEFAULT_COLLATION_OID, -1, text_datum("ab"), false, false);
        Const *typmod = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(new_typmod), false, true);
        Const *isexplicit = makeConst(BOOLOID, -1, InvalidOid, 1, BoolGetDatum(false), false, true);
        FuncExpr *call = makeFuncExpr(669, VARCHAROID, list_make3(source, typmod, isexplicit), DEFAULT_COLLATION_OID,
                                      DEFAULT_COLLATION_OID, COERCIONFORM_IMPLICIT_CAST);
        return (Node *) DatumGetPointer(DirectFunctionCall1(varchar_transform, PointerGetDatum(call)));
    };
    // A typmod is the character limit plus VARHDRSZ, and -1 means no limit. A source without a
    // limit may hold a string of any length, so adding one counts as narrowing.
    EXPECT_NE(transform(VARHDRSZ + 3, VARHDRSZ + 5), nullptr); // widening
    EXPECT_NE(transform(VARHDRSZ + 3, VARHDRSZ + 3), nullptr); // the same length
    EXPECT_EQ(transform(VARHDRSZ + 5, VARHDRSZ + 3), nullptr); // narrowing
    EXPECT_NE(transform(VARHDRSZ + 5, -1), nullptr);           // dropping the limit
    EXPECT_EQ(transform(-1, VARHDRSZ + 3), nullptr);           // no limit before
    Node *relabelled = transform(VARHDRSZ + 3, VARHDRSZ + 5);
    ASSERT_NE(relabelled, nullptr);
    // The replacement must carry the new limit, not the old one, since later code reads the type
    // of the expression from this node.
    EXPECT_EQ(exprTypmod(relabelled), VARHDRSZ + 5);
}

TEST(Bytea, AccessorsCheckTheIndexBeforeTheValue)
{
    ScratchContext cxt;
    auto get = [](QxFunction f, const std::string &v, int32 n) {
        return DatumGetInt32(DirectFunctionCall2(f, bytea_from(v), Int32GetDatum(n)));
    };
    auto set = [](QxFunction f, const std::string &v, int32 n, int32 x) {
        return text_bytes(DirectFunctionCall3(f, bytea_from(v), Int32GetDatum(n), Int32GetDatum(x)));
    };
    EXPECT_EQ(get(byteaGetByte, std::string("\x01\xff", 2), 1), 255);
    EXPECT_EQ(get(byteaGetByte, std::string("\x01\xff", 2), 0), 1);
    // Bits are numbered from the least significant bit of the first byte. In 01 80, bit 0 is the
    // low bit of byte 0, and bit 15 = 1 * 8 + 7 is the high bit of byte 1.
    EXPECT_EQ(get(byteaGetBit, std::string("\x01\x80", 2), 0), 1);
    EXPECT_EQ(get(byteaGetBit, std::string("\x01\x80", 2), 1), 0);
    EXPECT_EQ(get(byteaGetBit, std::string("\x01\x80", 2), 15), 1);
    EXPECT_EQ(get(byteaGetBit, std::string("\x01\x80", 2), 8), 0);
    for (int32 n : {-1, 2, INT32_MAX, INT32_MIN})
        EXPECT_EQ(sqlstate_of([&] { get(byteaGetByte, "ab", n); }),
                  "2202E index " + std::to_string(n) + " out of valid range, 0..1");
    // Two bytes hold 16 bits, so the range in the message is counted in bits here. The same value
    // has the byte range 0..1.
    for (int32 n : {-1, 16})
        EXPECT_EQ(sqlstate_of([&] { get(byteaGetBit, "ab", n); }),
                  "2202E index " + std::to_string(n) + " out of valid range, 0..15");
    // An empty value has no valid index at all, which the message shows as a range ending at -1.
    EXPECT_EQ(sqlstate_of([&] { get(byteaGetByte, "", 0); }), "2202E index 0 out of valid range, 0..-1");
    // Only the low eight bits of the new value are stored: 263 becomes 7, and -1 becomes 0xFF. The
    // explicit lengths are needed because a std::string built from a plain literal would end at
    // the first NUL.
    EXPECT_EQ(set(byteaSetByte, std::string("\x00\x00", 2), 1, 256 + 7), std::string("\x00\x07", 2));
    EXPECT_EQ(set(byteaSetByte, std::string("\x00", 1), 0, -1), "\xff");
    EXPECT_EQ(sqlstate_of([&] { set(byteaSetByte, "a", 1, 0); }), "2202E index 1 out of valid range, 0..0");
    EXPECT_EQ(set(byteaSetBit, std::string("\x00\x00", 2), 8, 1), std::string("\x00\x01", 2));
    EXPECT_EQ(set(byteaSetBit, std::string("\x00\x00", 2), 15, 1), std::string("\x00\x80", 2));
    // Clearing bit 3 takes 0x08 off 0xFF and leaves 0xF7; the next line sets it again. The other
    // bits must survive both ways.
    EXPECT_EQ(set(byteaSetBit, "\xff", 3, 0), "\xf7");
    EXPECT_EQ(set(byteaSetBit, "\xf7", 3, 1), "\xff");
    // Index and bit are both invalid here, and the index error wins. With a valid index the same
    // bit value gets its own error.
    EXPECT_EQ(sqlstate_of([&] { set(byteaSetBit, "a", 8, 2); }), "2202E index 8 out of valid range, 0..7");
    EXPECT_EQ(sqlstate_of([&] { set(byteaSetBit, "a", 7, 2); }), "22023 new bit must be 0 or 1");
    EXPECT_EQ(sqlstate_of([&] { set(byteaSetBit, "a", 7, -1); }), "22023 new bit must be 0 or 1");
    // The argument itself is never changed.
    Datum v = bytea_from("a");
    // The result is dropped on purpose: only the effect on v matters. Changing the argument in
    // place would damage a value that others may still refer to.
    DirectFunctionCall3(byteaSetByte, v, Int32GetDatum(0), Int32GetDatum('b'));
    EXPECT_EQ(text_bytes(v), "a");
}

TEST(Bytea, SubstringOverlayPositionTrim)
{
    ScratchContext cxt;
    DatabaseEncoding db(QX_UTF8); // bytes are never taken as characters
    const std::string v = "\xc3\xa9" "bc";
    // The cut starts at the second byte of "é" and splits the character, which is right for bytea
    // even when the database encoding is UTF8.
    EXPECT_EQ(text_bytes(DirectFunctionCall3(bytea_substr, bytea_from(v), Int32GetDatum(2), Int32GetDatum(2))),
              "\xa9" "b");
    EXPECT_EQ(text_bytes(DirectFunctionCall3(bytea_substr, bytea_from(v), Int32GetDatum(2), Int32GetDatum(INT32_MAX))),
              "\xa9" "bc");
    // A start past the fourth and last byte gives an empty value, not an error.
    EXPECT_EQ(text_bytes(DirectFunctionCall2(bytea_substr_no_len, bytea_from(v), Int32GetDatum(9))), "");
    EXPECT_EQ(sqlstate_of([&] {
                  DirectFunctionCall3(bytea_substr, bytea_from(v), Int32GetDatum(1), Int32GetDatum(-1));
              }),
              "22011 negative substring length not allowed");
    EXPECT_EQ(text_bytes(DirectFunctionCall4Coll(byteaoverlay, InvalidOid, bytea_from("abcd"), bytea_from("X"), Int32GetDatum(2),
                                             Int32GetDatum(2))),
              "aXd");
    // The replacement is two bytes long, so two bytes from position 4 are replaced although only
    // one exists; the result simply ends with the new text.
    EXPECT_EQ(text_bytes(DirectFunctionCall3(byteaoverlay_no_len, bytea_from("abcd"), bytea_from("XY"),
                                             Int32GetDatum(4))),
              "abcXY");
    // 2 + INT32_MAX does not fit in 32 bits, so the sum is refused just as in the text version.
    EXPECT_EQ(sqlstate_of([] {
                  DirectFunctionCall4Coll(byteaoverlay, InvalidOid, bytea_from("a"), bytea_from("X"), Int32GetDatum(2),
                                      Int32GetDatum(INT32_MAX));
              }),
              "22003 integer out of range");
    auto pos = [](const std::string &h, const std::string &n) {
        return DatumGetInt32(DirectFunctionCall2(byteapos, bytea_from(h), bytea_from(n)));
    };
    EXPECT_EQ(pos("abcabc", "ca"), 3);
    EXPECT_EQ(pos("abc", "c"), 3);
    EXPECT_EQ(pos("abc", "abc"), 1);
    EXPECT_EQ(pos("abc", "abcd"), 0);
    EXPECT_EQ(pos("abc", ""), 1);
    EXPECT_EQ(pos("", ""), 1);
    // The first byte matches at position 1 but the second does not, so the search must go back and
    // try from position 2.
    EXPECT_EQ(pos("aab", "ab"), 2);
    EXPECT_EQ(pos("acb", "ab"), 0);
    auto trim = [](const std::string &s, const std::string &set) {
        return text_bytes(DirectFunctionCall2(byteatrim, bytea_from(s), bytea_from(set)));
    };
    EXPECT_EQ(trim("xyaxy", "yx"), "a");
    // When all bytes belong to the set, the two ends meet and the result is empty. An empty set
    // leaves the value alone.
    EXPECT_EQ(trim("xx", "x"), "");
    EXPECT_EQ(trim("axa", ""), "axa");
    EXPECT_EQ(trim("", "x"), "");
    // A NUL is an ordinary byte in a bytea; a copy that stopped at it would return one byte.
    EXPECT_EQ(text_bytes(DirectFunctionCall2(byteacat, bytea_from("a"), bytea_from(std::string("\0", 1)))),
              std::string("a\0", 2));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(byteaoctetlen, bytea_from(v))), 4);
}

TEST(Quoting, LiteralsAndHexDigits)
{
    ScratchContext cxt;
    // A quote is doubled. A backslash is doubled too and puts an E before the literal, so that it
    // reads the same whatever the setting for backslashes in plain literals.
    struct {
        const char *in, *out;
    } literals[] = {{"", "''"}, {"a", "'a'"}, {"it's", "'it''s'"}, {"a\\b", "E'a\\\\b'"}, {"'\\", "E'''\\\\'"}};
    for (auto &c : literals) {
        EXPECT_EQ(call_text(quote_literal, text_datum(c.in)), c.out) << c.in;
        EXPECT_STREQ(quote_literal_cstr(c.in), c.out);
    }
    // For an input that is not null the result is the same as that of quote_literal.
    EXPECT_EQ(call_text(quote_nullable, text_datum("it's")), "'it''s'");
    // An upper-case letter or a blank would not survive unquoted, so the name gets double quotes;
    // a plain lower-case name is returned bare.
    EXPECT_EQ(call_text(quote_ident, text_datum("B c")), "\"B c\"");
    EXPECT_EQ(call_text(quote_ident, text_datum("abc")), "abc");
    // The value is printed as its unsigned bit pattern, so -1 fills all digits of its width and
    // INT32_MIN gives 80000000 with no minus sign. Zero still prints one digit.
    EXPECT_EQ(call_text(to_hex32, Int32GetDatum(-1)), "ffffffff");
    EXPECT_EQ(call_text(to_hex32, Int32GetDatum(0)), "0");
    EXPECT_EQ(call_text(to_hex32, Int32GetDatum(INT32_MIN)), "80000000");
    EXPECT_EQ(call_text(to_hex32, Int32GetDatum(0xabc)), "abc");
    EXPECT_EQ(call_text(to_hex64, Int64GetDatum(-1)), "ffffffffffffffff");
    EXPECT_EQ(call_text(to_hex64, Int64GetDatum(16)), "10");
    EXPECT_EQ(call_text(md5_text, text_datum("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(call_text(md5_bytea, bytea_from("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// The transliteration tables: a few bytes of each row and every boundary.
TEST(ToAscii, TablesAndTheirBoundaries)
{
    ScratchContext cxt;
    auto translit = [](const std::string &s, int enc) {
        return text_bytes(DirectFunctionCall2(to_ascii_enc, text_datum(s), Int32GetDatum(enc)));
    };
    EXPECT_EQ(translit("\xc0\xc1\xc2\xc3\xc4\xc5\xc6", QX_LATIN1), "AAAAAAA");
    // 0x7F is passed through unchanged and the control bytes 0x80 and 0x9F become blanks. 0xA0 and
    // 0xFF are the two ends of the upper half, where an index off by one would show.
    EXPECT_EQ(translit("\x7f\x80\x9f\xa0\xdf\xd7\xff\xf7", QX_LATIN1), "\x7f   Bxy/");
    EXPECT_EQ(translit("\xa2\xbf\xd1\xe9", QX_LATIN1), "c?Ne");
    EXPECT_EQ(translit("\xa1\xb1\xc0\xe0\xff", QX_LATIN2), "AaRr.");
    EXPECT_EQ(translit("\xa6\xa8\xb4\xb8\xbc\xbd\xbe\xc0\xff", QX_LATIN9), "SsZzEeYAy");
    // WIN1250 has letters below 0xA0, so 0x8A and 0x9A must give "S" and "s"; this row has to
    // start at 0x80.
    EXPECT_EQ(translit("\x80\x8a\x9a\xa3\xbf\xc0\xfe\xff", QX_WIN1250), " SsLzRt ");
    EXPECT_EQ(translit("plain", QX_LATIN1), "plain");
    // A real encoding without a table is "not supported" (0A000), while a number that is no
    // encoding at all is an undefined object (42704). Both are refused even though the input is
    // pure ASCII.
    EXPECT_EQ(sqlstate_of([&] { translit("a", QX_UTF8); }), "0A000 encoding conversion from UTF8 to ASCII not supported");
    EXPECT_EQ(sqlstate_of([&] { translit("a", 42); }), "42704 42 is not a valid encoding code");
    EXPECT_EQ(sqlstate_of([&] { translit("a", -1); }), "42704 -1 is not a valid encoding code");
    EXPECT_EQ(translit("a", QX_LATIN2), "a");
    Datum latin9 = DirectFunctionCall1(namein, CStringGetDatum("LATIN9"));
    // The variant by name looks the encoding up first and then converts as the numeric one does.
    EXPECT_EQ(text_bytes(DirectFunctionCall2(to_ascii_encname, text_datum("\xa4\xbd"), latin9)), " e");
    Datum bad = DirectFunctionCall1(namein, CStringGetDatum("no_such"));
    EXPECT_EQ(sqlstate_of([&] { DirectFunctionCall2(to_ascii_encname, text_datum("a"), bad); }),
              "42704 no_such is not a valid encoding name");
    DatabaseEncoding db(QX_LATIN1);
    // With no encoding argument, the bytes are read in the database encoding, LATIN1 here.
    EXPECT_EQ(call_text(to_ascii_default, text_datum("\xc9t\xe9")), "Ete");
}

TEST(ToAscii, SafeCopyReplacesUnprintableBytes)
{
    char buf[16];
    // Tab, newline, carriage return and 0x7F are kept; the other control bytes and the high byte
    // each become one question mark, so the length does not change.
    ascii_safe_strlcpy(buf, "a\tb\nc\rd\x7f\x0c\x80\x1f", sizeof(buf));
    EXPECT_STREQ(buf, "a\tb\nc\rd\x7f???");
    // The size includes the terminator, so 4 leaves room for three characters.
    ascii_safe_strlcpy(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
    // The marker shows whether the buffer is written at all: size 1 must overwrite it with the
    // terminator, and size 0 must leave it alone, since there is no room even for that.
    buf[0] = 'x';
    ascii_safe_strlcpy(buf, "abc", 1);
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    ascii_safe_strlcpy(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'x');
}

} // namespace
