// The helpers of the conversion modules: UTF-8 to and from a local encoding
// through small code maps (with and without combined pairs), and the MULE
// internal code helpers, on good input and on each kind of bad input.
#include "corvex.h"

#include "mb/qx_conv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A miniature EUC_JP map, sorted as the helpers require.
const UtfToLocalRow utf_to_euc[] = {
    {0xC3A9, 0xA9A2},       // e-acute (made up, but two local bytes)
    {0xE38182, 0xA4A2},     // HIRAGANA A
    {0xE3818B, 0xA4AB},     // HIRAGANA KA
    {0xE3829A, 0xA1AB},     // combining semi-voiced mark
    {0xEFBDB1, 0x8EB1},     // half-width katakana A
    {0xF0A08B9F, 0x8FFEF6}, // a supplementary ideograph
};
// Each row holds the first character, the second character and the single local code for both. KA
// also has a row of its own in the plain map, so it still converts when no mark follows it.
const UtfToLocalCombinedRow utf_pairs_to_euc[] = {
    {0xE3818B, 0xE3829A, 0xA4F7}, // KA + semi-voiced mark is one character
};
// Sorted by the local code taken as a number, which puts the three-byte 0x8FFEF6 last although its
// first byte is smaller than 0xA4. Keep that order when adding rows.
const LocalToUtfRow euc_to_utf[] = {
    {0x8EB1, 0xEFBDB1},
    {0xA4A2, 0xE38182},
    {0xA4AB, 0xE3818B},
    {0x8FFEF6, 0xF0A08B9F},
};
// The reverse direction: one local code expands to two UTF-8 characters, written in the order
// first, second.
const LocalToUtfCombinedRow euc_to_utf_pairs[] = {
    {0xA4F7, 0xE3818B, 0xE3829A},
};

// The text is filled in only when error is empty. After a failure out stays empty, whatever the
// converter had already written to its buffer.
struct ConvResult {
    std::string out;
    std::optional<CaughtError> error;
};

// Runs UtfToLocal over the whole input and catches its error as a value, so that good and bad
// input go through the same path. Without pairs the converter gets a null map with length 0.
ConvResult utf_to_local(const std::string &in, bool with_pairs)
{
    ConvResult r;
    // Four bytes of room per input byte, plus one so that even empty input has space for the
    // terminator. The 0xEE fill means that a zero byte after the text must come from the converter
    // and not from a cleared buffer.
    std::vector<unsigned char> buf(in.size() * 4 + 1, 0xEE);
    const unsigned char *src = (const unsigned char *) in.data();
    const unsigned char *end = nullptr;
    r.error = catch_error([&] {
        end = UtfToLocal(src, buf.data(), utf_to_euc, with_pairs ? utf_pairs_to_euc : nullptr,
                         lengthof(utf_to_euc), with_pairs ? lengthof(utf_pairs_to_euc) : 0,
                         QX_EUC_JP, (int) in.size());
    });
    if (!r.error) {
        // On success the returned pointer must stand just past the last input byte, which shows
        // that nothing was left unread.
        EXPECT_EQ(end, src + in.size());
        // Read as a C string, so the text ends at the terminator that the converter wrote.
        r.out = (const char *) buf.data();
    }
    return r;
}

// Mirror of utf_to_local for the other direction. The encoding is a parameter so that a test can
// pass a number that is not valid.
ConvResult local_to_utf(const std::string &in, bool with_pairs, EncodingId encoding = QX_EUC_JP)
{
    ConvResult r;
    std::vector<unsigned char> buf(in.size() * 4 + 1, 0xEE);
    const unsigned char *src = (const unsigned char *) in.data();
    const unsigned char *end = nullptr;
    r.error = catch_error([&] {
        end = LocalToUtf(src, buf.data(), euc_to_utf, with_pairs ? euc_to_utf_pairs : nullptr,
                         lengthof(euc_to_utf), with_pairs ? lengthof(euc_to_utf_pairs) : 0,
                         encoding, (int) in.size());
    });
    if (!r.error) {
        EXPECT_EQ(end, src + in.size());
        r.out = (const char *) buf.data();
    }
    return r;
}

// A null sqlstate marks a case that must convert, and then out is compared. Otherwise sqlstate and
// message must both be set and out is not looked at.
struct ConvCase {
    std::string in;
    bool with_pairs;
    std::string out;         // when no error
    const char *sqlstate;    // nullptr: converts
    const char *message;
};

void check(const ConvCase &c, const ConvResult &r)
{
    if (c.sqlstate == nullptr) {
        EXPECT_FALSE(r.error) << (r.error ? r.error->message : "");
        EXPECT_EQ(r.out, c.out);
        return;
    }
    // The ASSERT guards the dereferences below. It returns from this function only, so the
    // remaining cases of the calling loop still run.
    ASSERT_TRUE(r.error) << "expected: " << c.message;
    EXPECT_EQ(r.error->sqlstate_text(), c.sqlstate);
    EXPECT_EQ(r.error->message, c.message);
}

TEST(UtfToLocal, MapsCharactersAndReportsBadInput)
{
    // Some literals are split before "b" because a hex escape takes in every hex digit that
    // follows, and "\x82b" would be one escape. Inputs with a NUL are built with an explicit
    // length, as they would otherwise end at that byte. Code 22P05 stands for a well-formed
    // character without a map row, 22021 for bytes that form no valid character. In the pair cases
    // the error names the character at fault and not the KA before it.
    const ConvCase cases[] = {
        {"a\xC3\xA9\xE3\x81\x82" "b\xEF\xBD\xB1\xF0\xA0\x8B\x9F", false,
         "a\xA9\xA2\xA4\xA2" "b\x8E\xB1\x8F\xFE\xF6", nullptr, nullptr},
        {"", false, "", nullptr, nullptr},
        {"x\xC3\xA8", false, "", "22P05",
         "character with byte sequence 0xc3 0xa8 in encoding \"UTF8\" has no equivalent in "
         "encoding \"EUC_JP\""},
        {"a\xC0\x80", false, "", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc0 0x80"},
        {"a\xE3\x81", false, "", "22021", "invalid byte sequence for encoding \"UTF8\": 0xe3 0x81"},
        {std::string("a\0b", 3), false, "", "22021",
         "invalid byte sequence for encoding \"UTF8\": 0x00"},
        // combined pairs
        {"\xE3\x81\x8B\xE3\x82\x9A", true, "\xA4\xF7", nullptr, nullptr},
        {"\xE3\x81\x8B\xE3\x81\x82", true, "\xA4\xAB\xA4\xA2", nullptr, nullptr}, // not a pair
        {"\xE3\x81\x8Bz\xE3\x81\x82", true, "\xA4\xABz\xA4\xA2", nullptr, nullptr},
        {"\xE3\x81\x8B", true, "\xA4\xAB", nullptr, nullptr}, // last character
        {"\xE3\x81\x8B\xE3\x82\x9A", false, "\xA4\xAB\xA1\xAB", nullptr, nullptr},
        {"\xE3\x81\x8B\xC3\xA8", true, "", "22P05",
         "character with byte sequence 0xc3 0xa8 in encoding \"UTF8\" has no equivalent in "
         "encoding \"EUC_JP\""},
        {"\xC3\xA8\xE3\x81\x82", true, "", "22P05",
         "character with byte sequence 0xc3 0xa8 in encoding \"UTF8\" has no equivalent in "
         "encoding \"EUC_JP\""},
        {"\xE3\x81\x8B\xE3\x82", true, "", "22021",
         "invalid byte sequence for encoding \"UTF8\": 0xe3 0x82"},
        // a NUL after a possible first of a pair is refused, not copied
        {std::string("\xE3\x81\x8B\0z", 5), true, "", "22021",
         "invalid byte sequence for encoding \"UTF8\": 0x00"},
    };
    for (const ConvCase &c : cases) {
        // Adds the input to any failure message, since check itself does not know which row it was
        // given.
        SCOPED_TRACE(c.in);
        check(c, utf_to_local(c.in, c.with_pairs));
    }
}

TEST(LocalToUtf, MapsCharactersAndReportsBadInput)
{
    // The code 0xA4F7 is tried both ways: with the pair map it becomes KA plus the mark, and
    // without it there is no equivalent. A lone 0xA4 at the end is a truncated character, so it is
    // reported as invalid and not as unmapped.
    const ConvCase cases[] = {
        {"a\xA4\xA2\x8E\xB1" "b\x8F\xFE\xF6", false,
         "a\xE3\x81\x82\xEF\xBD\xB1" "b\xF0\xA0\x8B\x9F", nullptr, nullptr},
        {"\xA4\xF7", true, "\xE3\x81\x8B\xE3\x82\x9A", nullptr, nullptr},
        {"\xA4\xF7", false, "", "22P05",
         "character with byte sequence 0xa4 0xf7 in encoding \"EUC_JP\" has no equivalent in "
         "encoding \"UTF8\""},
        {"\xA4\xA3", true, "", "22P05",
         "character with byte sequence 0xa4 0xa3 in encoding \"EUC_JP\" has no equivalent in "
         "encoding \"UTF8\""},
        {"ok\xA4", false, "", "22021", "invalid byte sequence for encoding \"EUC_JP\": 0xa4"},
        {std::string("ok\0", 3), false, "", "22021",
         "invalid byte sequence for encoding \"EUC_JP\": 0x00"},
    };
    for (const ConvCase &c : cases) {
        SCOPED_TRACE(c.in);
        check(c, local_to_utf(c.in, c.with_pairs));
    }
    // The input is plain ASCII and needs no map row, so the error can come only from the encoding
    // number.
    ConvResult r = local_to_utf("a", false, 42);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->sqlstate_text(), "22023");
    EXPECT_EQ(r.error->message, "invalid encoding number: 42");
}

// ---- MULE internal code ----

using Helper = std::function<void(const unsigned char *, unsigned char *, int)>;

// Like the two wrappers above, but these helpers return nothing, so there is no end pointer to
// compare. An unread rest of the input shows up only as missing output.
ConvResult run_helper(const Helper &helper, const std::string &in)
{
    ConvResult r;
    std::vector<unsigned char> buf(in.size() * 4 + 1, 0xEE);
    r.error = catch_error([&] { helper((const unsigned char *) in.data(), buf.data(), (int) in.size()); });
    if (!r.error)
        r.out = (const char *) buf.data();
    return r;
}

// One call of a helper, with the same convention for sqlstate as ConvCase. The name serves only to
// identify the row in failure messages.
struct HelperCase {
    const char *name;
    Helper helper;
    std::string in;
    std::string out;
    const char *sqlstate;
    const char *message;
};

TEST(MuleHelpers, CharsetsAndTables)
{
    // The lead bytes that mark the character set in the internal code. With 0x81 the Latin byte
    // 0xE9 is stored as 0x81 0xE9, while ASCII bytes are stored unchanged.
    constexpr int lc_latin1 = 0x81, lc_koi8 = 0x8B;
    // byte 0xE9 <-> charset byte 0xC9 only
    unsigned char to_mic[128] = {0}, from_mic[128] = {0};
    // The tables cover only bytes from 0x80 up, so the index is the byte minus 0x80: 0xE9 uses
    // slot 0x69. A slot left at zero means no equivalent, which is why 0xE8 is expected to fail.
    to_mic[0xE9 - 0x80] = 0xC9;
    from_mic[0xC9 - 0x80] = 0xE9;

    // Each lambda fixes the lead byte, the encoding and, where needed, the table, so that helpers
    // with different parameter lists all fit the three-argument Helper.
    auto l2m = [](const unsigned char *s, unsigned char *d, int n) { latin2mic(s, d, n, lc_latin1, QX_LATIN1); };
    auto m2l = [](const unsigned char *s, unsigned char *d, int n) { mic2latin(s, d, n, lc_latin1, QX_LATIN1); };
    // Captures the table by reference, so the lambda and its copies in the case list must not
    // outlive this test body.
    auto l2mt = [&](const unsigned char *s, unsigned char *d, int n) {
        latin2mic_with_table(s, d, n, lc_koi8, QX_KOI8R, to_mic);
    };
    auto m2lt = [&](const unsigned char *s, unsigned char *d, int n) {
        mic2latin_with_table(s, d, n, lc_koi8, QX_KOI8R, from_mic);
    };

    // For mic2latin the rows cover a foreign lead byte, the right lead byte followed by an ASCII
    // byte, a three-byte character reported with all its bytes, and a lead byte with nothing after
    // it. Only the last of these is invalid input. The others are characters without an
    // equivalent.
    const HelperCase cases[] = {
        {"latin2mic", l2m, "a\xE9", "a\x81\xE9", nullptr, nullptr},
        {"latin2mic", l2m, std::string("a\0", 2), "", "22021",
         "invalid byte sequence for encoding \"LATIN1\": 0x00"},
        {"mic2latin", m2l, "a\x81\xE9", "a\xE9", nullptr, nullptr},
        {"mic2latin", m2l, "\x82\xE9", "", "22P05",
         "character with byte sequence 0x82 0xe9 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"LATIN1\""},
        {"mic2latin", m2l, "\x81\x41", "", "22P05",
         "character with byte sequence 0x81 0x41 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"LATIN1\""},
        {"mic2latin", m2l, "\x92\xB0\xA1", "", "22P05",
         "character with byte sequence 0x92 0xb0 0xa1 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"LATIN1\""},
        {"mic2latin", m2l, "a\x81", "", "22021",
         "invalid byte sequence for encoding \"MULE_INTERNAL\": 0x81"},
        {"mic2latin", m2l, std::string("\0", 1), "", "22021",
         "invalid byte sequence for encoding \"MULE_INTERNAL\": 0x00"},
        {"latin2mic_with_table", l2mt, "z\xE9", "z\x8B\xC9", nullptr, nullptr},
        {"latin2mic_with_table", l2mt, "\xE8", "", "22P05",
         "character with byte sequence 0xe8 in encoding \"KOI8R\" has no equivalent in "
         "encoding \"MULE_INTERNAL\""},
        {"mic2latin_with_table", m2lt, "z\x8B\xC9", "z\xE9", nullptr, nullptr},
        {"mic2latin_with_table", m2lt, "\x8B\xC8", "", "22P05",
         "character with byte sequence 0x8b 0xc8 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"KOI8R\""},
        {"mic2latin_with_table", m2lt, "\x81\xC9", "", "22P05",
         "character with byte sequence 0x81 0xc9 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"KOI8R\""},
        {"qx_ascii2mic", qx_ascii2mic, "abc", "abc", nullptr, nullptr},
        {"qx_ascii2mic", qx_ascii2mic, "ab\x80", "", "22021",
         "invalid byte sequence for encoding \"SQL_ASCII\": 0x80"},
        {"qx_mic2ascii", qx_mic2ascii, "abc", "abc", nullptr, nullptr},
        {"qx_mic2ascii", qx_mic2ascii, "\x81\xE9", "", "22P05",
         "character with byte sequence 0x81 0xe9 in encoding \"MULE_INTERNAL\" has no "
         "equivalent in encoding \"SQL_ASCII\""},
    };
    for (const HelperCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.in);
        ConvResult r = run_helper(c.helper, c.in);
        if (c.sqlstate == nullptr) {
            EXPECT_FALSE(r.error) << (r.error ? r.error->message : "");
            EXPECT_EQ(r.out, c.out);
        } else {
            // Unlike the ASSERT in check, this one stands in the test body itself, so a missing
            // error ends the whole test and later rows are not run.
            ASSERT_TRUE(r.error) << c.message;
            EXPECT_EQ(r.error->sqlstate_text(), c.sqlstate);
            EXPECT_EQ(r.error->message, c.message);
        }
    }
}

} // namespace
