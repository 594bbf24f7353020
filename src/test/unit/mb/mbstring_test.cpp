// Text-level routines: verification and its reports, the ASCII fast path
// against a plain character walk, character counts and clipping, the
// database encoding, wide-string comparisons and the argument check of
// conversion procedures.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "parser/scansup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Must be a named local variable. An unnamed temporary would restore the encoding at the end of
// its own statement, before the checks run.
class DatabaseEncodingGuard {
  public:
    explicit DatabaseEncodingGuard(EncodingId encoding) : saved_(GetDatabaseEncoding())
    {
        SetDatabaseEncoding(encoding);
    }
    ~DatabaseEncodingGuard() { SetDatabaseEncoding(saved_); }

  private:
    EncodingId saved_;
};

// Runs verification in the mode that raises and returns the message, or an empty string when the
// text is accepted. Callers compare against "" to mean valid.
std::string verify_error(EncodingId encoding, const std::string &text)
{
    auto err = catch_error(
        [&] { qx_verify_mbstr(encoding, text.data(), (int32) text.size(), false); });
    if (!err)
        return "";
    // Not fatal, so the message still reaches the caller and its own comparison also reports.
    EXPECT_EQ(err->sqlstate_text(), "22021");
    return err->message;
}

TEST(Verification, Utf8RefusalsAndTheirReports)
{
    const struct {
        // A std::string and not a C string, because one case holds a NUL inside the text and needs
        // an explicit length.
        std::string text;
        const char *message; // nullptr: valid
    } cases[] = {
        {"\xC0\x80", "invalid byte sequence for encoding \"UTF8\": 0xc0 0x80"},
        {"\xE0\x80\x80", "invalid byte sequence for encoding \"UTF8\": 0xe0 0x80 0x80"},
        {"\xED\xA0\x80", "invalid byte sequence for encoding \"UTF8\": 0xed 0xa0 0x80"},
        {"\xF4\x90\x80\x80", "invalid byte sequence for encoding \"UTF8\": 0xf4 0x90 0x80 0x80"},
        {"\xF0\x90\x80\x80", nullptr},
        // the report starts at the offending character
        {"abc\xC3\xA9 x\xC3(", "invalid byte sequence for encoding \"UTF8\": 0xc3 0x28"},
        // a truncated last character shows only the bytes present
        {"ok \xE3", "invalid byte sequence for encoding \"UTF8\": 0xe3"},
        {"ok \xE3\x81", "invalid byte sequence for encoding \"UTF8\": 0xe3 0x81"},
        {std::string("a\0b", 3), "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {"\x80", "invalid byte sequence for encoding \"UTF8\": 0x80"},
    };
    for (const auto &c : cases) {
        std::string msg = verify_error(QX_UTF8, c.text);
        EXPECT_EQ(msg, c.message ? c.message : "") << c.text;
        // With true as the last argument the same verdict must come back as a return value, with
        // nothing raised.
        EXPECT_EQ(qx_verify_mbstr(QX_UTF8, c.text.data(), (int32) c.text.size(), true),
                  c.message == nullptr);
    }
}

TEST(Verification, NulIsInvalidInEveryEncoding)
{
    // The length is given explicitly; without it the string would end at the NUL and the invalid
    // byte would never be tested.
    std::string text("ab\0c", 4);
    // Runs over client-only encodings as well, since verification has to work for text that is not
    // in a server encoding.
    for (EncodingId e = 0; e < QX_ENCODING_COUNT; e++) {
        std::string expected = std::string("invalid byte sequence for encoding \"") +
                               qx_encoding_to_char(e) + "\": 0x00";
        EXPECT_EQ(verify_error(e, text), expected);
        // The result is -1, not the two characters counted before the NUL.
        EXPECT_EQ(qx_verify_mbstr_len(e, text.data(), 4, true), -1);
        EXPECT_EQ(qx_verify_mbstr_len(e, text.data(), 2, true), 2); // before the NUL
    }
}

TEST(Verification, CountsCharacters)
{
    // 1 + 2 + 3 + 4 bytes: one character of each UTF8 length.
    EXPECT_EQ(qx_verify_mbstr_len(QX_UTF8, "a\xC3\xA9\xE3\x81\x82\xF0\x90\x80\x80", 10, false), 4);
    // Splits as A4 A2, z, 8E B1: two double-byte characters around one ASCII byte.
    EXPECT_EQ(qx_verify_mbstr_len(QX_EUC_JP, "\xA4\xA2z\x8E\xB1", 5, false), 3);
    EXPECT_EQ(qx_verify_mbstr_len(QX_LATIN1, "\xE9\xE9\xE9", 3, false), 3);
    // Empty text is valid and counts 0, which keeps it apart from the -1 of invalid text.
    EXPECT_EQ(qx_verify_mbstr_len(QX_UTF8, "", 0, false), 0);
    EXPECT_EQ(qx_verify_mbstr_len(QX_LATIN1, "", 0, false), 0);

    // the database-encoding form
    DatabaseEncodingGuard guard(QX_EUC_KR);
    EXPECT_TRUE(qx_verifymbstr("\xB0\xA1", 2, true));
    // 0x8E introduces a character in EUC_JP and EUC_TW, but EUC_KR refuses it as a lead byte.
    EXPECT_FALSE(qx_verifymbstr("\x8E\xA1", 2, true));
    // The lead 0x8F has character length 3 in EUC_KR although the verifier refuses it, so the
    // report lists three bytes.
    auto err = catch_error([] { qx_verifymbstr("\x8F\xA1\xA1", 3, false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid byte sequence for encoding \"EUC_KR\": 0x8f 0xa1 0xa1");
}

// The walk without the ASCII fast path: what verification must agree with.
int32 reference_verify(EncodingId encoding, const std::string &s, size_t *bad_at)
{
    // The order of the tests matters: NUL has no high bit and would pass as ASCII if it were not
    // refused first. Single-byte encodings then take one byte at a time, and only high-bit bytes
    // of multibyte encodings reach the verifier.
    const char *p = s.data();
    int32 len = (int32) s.size();
    int32 count = 0;
    while (len > 0) {
        int32 l;
        if (*p == '\0')
            l = -1;
        else if (!IS_HIGHBIT_SET(*p) || qx_encoding_max_length(encoding) == 1)
            l = 1;
        else
            l = qx_encoding_verifymb(encoding, p, len);
        // bad_at is written only on failure, so the caller may read it only after a result of -1.
        if (l < 0) {
            *bad_at = (size_t) (p - s.data());
            return -1;
        }
        // The verifier is given the remaining length and refuses a character that is cut short, so
        // the step never passes the end and len finishes at exactly 0.
        p += l;
        len -= l;
        count++;
    }
    return count;
}

TEST(Verification, AsciiFastPathAgreesWithTheCharacterWalk)
{
    // A fixed seed makes each run produce the same strings, so the round number in a failure
    // message is enough to find the input again.
    std::mt19937 rng(20261221);
    const EncodingId encodings[] = {QX_UTF8, QX_EUC_JP, QX_EUC_TW, QX_GB18030, QX_SJIS, QX_LATIN1};
    // pieces that make runs of every length around the 16-byte stride
    const std::vector<std::string> pieces = {
        "a", "0123456789abcdef", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x90\x80\x80", "\xA4\xA2",
        "\x8E\xA2\xA1\xA1", "\x81\x30\x81\x30", "\x82\xA0", " ", "xyzzy", std::string(1, '\0'),
        "\xFF", "\x80", "\xE3",
    };
    // Each string is checked under several encodings, and the pieces are valid in some and not in
    // others: A4 A2 is a character in EUC_JP but begins with a stray byte in UTF8. Both outcomes
    // therefore come up.
    for (int round = 0; round < 4000; round++) {
        std::string s;
        // 0 to 11 pieces; 0 gives the empty string.
        int n = (int) (rng() % 12);
        for (int i = 0; i < n; i++) {
            // mostly ASCII, so that long runs meet the occasional other byte
            size_t k = rng() % 8 < 5 ? rng() % 2 : rng() % pieces.size();
            // Five draws in eight take one of the first two, plain ASCII pieces; the others pick
            // from the whole list.
            s += pieces[k];
            // About one piece in three is followed by 0 to 39 more ASCII bytes, which shifts where
            // the next non-ASCII byte falls within a 16-byte stride.
            if (rng() % 3 == 0)
                s += std::string(rng() % 40, 'q');
        }
        for (EncodingId e : encodings) {
            size_t bad_at = 0;
            int32 expected = reference_verify(e, s, &bad_at);
            ASSERT_EQ(qx_verify_mbstr_len(e, s.data(), (int32) s.size(), true), expected)
                << qx_encoding_to_char(e) << " round " << round;
            // For valid text the count was the whole check; bad_at has no meaning there.
            if (expected >= 0)
                continue;
            // the report names the character where the walk stopped
            std::string msg = verify_error(e, s);
            // Never empty, because the reference walk fails only while bytes remain, so tail[0]
            // below exists.
            std::string tail = s.substr(bad_at);
            char first[8];
            // The cast keeps a high-bit byte from being sign-extended: 0xE3 could otherwise print
            // as 0xffffffe3 and be cut by the buffer.
            snprintf(first, sizeof(first), "0x%02x", (unsigned char) tail[0]);
            // Searching from the closing quote and colon pins the match to the first byte of the
            // list; the bare byte text could also match a later one.
            ASSERT_NE(msg.find(std::string("\": ") + first), std::string::npos)
                << msg << " round " << round;
        }
    }
}

TEST(Reports, ByteListIsLimitedByTheRemainingLength)
{
    auto err = catch_error([] { report_invalid_encoding(QX_GB18030, "\x81\x30\x81\x30", 4); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message,
              "invalid byte sequence for encoding \"GB18030\": 0x81 0x30 0x81 0x30");
    // Same bytes, but only one is said to remain, so the list stops after one although the
    // character is four bytes long.
    err = catch_error([] { report_invalid_encoding(QX_GB18030, "\x81\x30\x81\x30", 1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid byte sequence for encoding \"GB18030\": 0x81");

    // The opposite limit: 4 bytes remain but the character takes 3, so the z is left out.
    err = catch_error([] { report_untranslatable_char(QX_UTF8, QX_LATIN1, "\xE3\x81\x82z", 4); });
    ASSERT_TRUE(err);
    // A character that is valid but has no counterpart has its own SQLSTATE, apart from the 22021
    // of malformed bytes.
    EXPECT_EQ(err->sqlstate_text(), "22P05");
    EXPECT_EQ(err->message, "character with byte sequence 0xe3 0x81 0x82 in encoding \"UTF8\" "
                            "has no equivalent in encoding \"LATIN1\"");
}

// ---- counts and clipping ----

TEST(CharacterCounts, MultibyteDatabase)
{
    DatabaseEncodingGuard guard(QX_UTF8);
    // The literal is split because a hex escape takes all hex digits that follow: \x82 directly
    // before b would be read as one longer escape.
    const char *s = "a\xE3\x81\x82" "b\xC3\xA9"; // a, U+3042, b, e-acute: 7 bytes
    EXPECT_EQ(qx_mbstrlen(s), 4);
    EXPECT_EQ(qx_mbstrlen_with_len(s, 7), 4);
    EXPECT_EQ(qx_mbstrlen_with_len(s, 2), 2); // cuts the three-byte character: it counts
    EXPECT_EQ(qx_mbstrlen_with_len(s, 0), 0);
    // Stops at the NUL although the limit allows 5 bytes.
    EXPECT_EQ(qx_mbstrlen_with_len("ab\0cd", 5), 2);

    // The three-byte character covers offsets 1 to 3, so a limit of 3 falls inside it and the clip
    // goes back to 1; a limit of 4 takes it whole.
    EXPECT_EQ(qx_mbcliplen(s, 7, 3), 1);  // never inside a character
    EXPECT_EQ(qx_mbcliplen(s, 7, 4), 4);
    EXPECT_EQ(qx_mbcliplen(s, 7, 100), 7);
    EXPECT_EQ(qx_mbcliplen(s, 4, 100), 4); // looks at no more than len bytes
    EXPECT_EQ(qx_mbcliplen("ab\0cd", 5, 5), 2);
    // This form uses the encoding it is given, not the UTF8 set by the guard: a limit of 3 bytes
    // holds one two-byte character.
    EXPECT_EQ(qx_encoding_mbcliplen(QX_EUC_JP, "\xA4\xA2\xA4\xA2", 4, 3), 2);

    // Here the limit counts characters and the result counts bytes: two characters are 1 + 3 = 4
    // bytes.
    EXPECT_EQ(qx_mbcharcliplen(s, 7, 2), 4);
    EXPECT_EQ(qx_mbcharcliplen(s, 7, 0), 0);
    EXPECT_EQ(qx_mbcharcliplen(s, 7, 10), 7);
    EXPECT_EQ(qx_mbcharcliplen("ab\0cd", 5, 4), 2);

    EXPECT_EQ(qx_mblen("\xE3\x81\x82"), 3);
    // Display columns, not bytes: this character is three bytes long and two columns wide.
    EXPECT_EQ(qx_dsplen("\xE3\x80\x80"), 2);
    EXPECT_EQ(qx_database_encoding_max_length(), 4);
}

// A character that runs past len, or into the terminator, is not whole: a
// clip never reaches beyond len and a count never steps past the NUL.
TEST(CharacterCounts, CutCharactersStayWithinTheirBounds)
{
    DatabaseEncodingGuard guard(QX_UTF8);
    const char *s = "a\xE3\x81\x82" "b";
    // The text ends after the lead byte 0xE3, so only the a is whole. Clipping leaves a cut
    // character out, while qx_mbstrlen_with_len counts it.
    EXPECT_EQ(qx_mbcliplen(s, 2, 100), 1);
    EXPECT_EQ(qx_mbcliplen(s, 3, 100), 1);
    EXPECT_EQ(qx_mbcharcliplen(s, 2, 10), 1);
    EXPECT_EQ(qx_mbcharcliplen(s, 3, 2), 1);
    // 0x8E announces four bytes in EUC_TW but only two are left, so just the x remains.
    EXPECT_EQ(qx_encoding_mbcliplen(QX_EUC_TW, "x\x8E\xA1", 3, 10), 1);
    EXPECT_EQ(qx_encoding_mbcliplen(QX_UTF8, "ab\xE3", 3, 63), 2);

    // bytes after the terminator must not be looked at
    const char trailing[] = {'a', '\xE3', '\0', 'x', 'y', '\0'};
    // 0xE3 announces three bytes, but a NUL follows at once. A full step would jump over it, land
    // on the y and count 3.
    EXPECT_EQ(qx_mbstrlen(trailing), 2);
    const char lone_lead[] = {'\xC3', '\0', 'z', '\0'};
    // The same with a two-byte lead: a full step would land on the z and count 2.
    EXPECT_EQ(qx_mbstrlen(lone_lead), 1);
}

TEST(CharacterCounts, IdentifiersAreTruncatedOnACharacterBoundary)
{
    DatabaseEncodingGuard guard(QX_UTF8);
    // 61 ASCII bytes, then e-acute across bytes 62 and 63, then more
    std::string ident = std::string(61, 'x') + "\xC3\xA9" + "yy";
    // 65 bytes come in and 63 fit. The character ends exactly at the limit, so it stays.
    truncate_identifier(ident.data(), (int) ident.size(), false);
    // Compared as C strings because truncation puts a NUL into the buffer and does not change the
    // size that the std::string holds.
    EXPECT_STREQ(ident.c_str(), (std::string(61, 'x') + "\xC3\xA9").c_str());

    // One ASCII byte more than above: the character now ends at byte 64, one past the limit, and
    // is dropped whole, leaving 62.
    std::string cut = std::string(62, 'x') + "\xC3\xA9";
    truncate_identifier(cut.data(), (int) cut.size(), false);
    EXPECT_STREQ(cut.c_str(), std::string(62, 'x').c_str());
}

TEST(CharacterCounts, SingleByteDatabase)
{
    DatabaseEncodingGuard guard(QX_LATIN1);
    EXPECT_EQ(qx_mbstrlen("\xE3\x81\x82"), 3);
    EXPECT_EQ(qx_mbstrlen_with_len("\xE3\x81\x82", 2), 2);
    // A single-byte database returns the limit and does not notice the NUL; the same call in the
    // multibyte test gives 2.
    EXPECT_EQ(qx_mbstrlen_with_len("ab\0cd", 5), 5); // the limit itself
    EXPECT_EQ(qx_mbcliplen("\xE3\x81\x82", 3, 2), 2);
    // Clipping still stops at the NUL, even though counting with a length does not.
    EXPECT_EQ(qx_mbcliplen("ab\0cd", 5, 4), 2);
    // The text length of 3 wins over the larger limit of 5.
    EXPECT_EQ(qx_mbcliplen("abcdef", 3, 5), 3);
    EXPECT_EQ(qx_mbcharcliplen("abcdef", 6, 4), 4);
    EXPECT_EQ(qx_database_encoding_max_length(), 1);
}

// ---- database encoding ----

TEST(DatabaseEncoding, OnlyServerEncodings)
{
    // Holds only if earlier tests in the process have restored the default.
    EXPECT_EQ(GetDatabaseEncoding(), QX_SQL_ASCII);
    EXPECT_STREQ(GetDatabaseEncodingName(), "SQL_ASCII");
    {
        // The guard has its own block so that the check after it sees the restored encoding.
        DatabaseEncodingGuard guard(QX_KOI8U);
        EXPECT_EQ(GetDatabaseEncoding(), QX_KOI8U);
        EXPECT_STREQ(GetDatabaseEncodingName(), "KOI8U");
        // Two kinds of refusal: client-only encodings, which do exist, and identifiers outside the
        // table.
        for (EncodingId bad : std::initializer_list<EncodingId>{QX_SJIS, QX_SHIFT_JIS_2004, -1, 42}) {
            auto err = catch_error([&] { SetDatabaseEncoding(bad); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            EXPECT_EQ(err->message, "invalid database encoding: " + std::to_string(bad));
            // A refused change must leave the current encoding in place, not half switched.
            EXPECT_EQ(GetDatabaseEncoding(), QX_KOI8U);
        }
    }
    EXPECT_EQ(GetDatabaseEncoding(), QX_SQL_ASCII);
}

TEST(ClientAndPlatformEncoding, Defaults)
{
    EXPECT_EQ(qx_get_client_encoding(), QX_SQL_ASCII);
    EXPECT_STREQ(qx_get_client_encoding_name(), "SQL_ASCII");

    // The environment's locale is asked once and remembered; the process
    // locale is left as it was.
    std::string saved_locale = setlocale(LC_CTYPE, nullptr);
    const char *old_lc_all = getenv("LC_ALL");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards
    // the pointer is only tested for null.
    std::string saved_lc_all = old_lc_all ? old_lc_all : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    // The remembered answer comes from the first call in the process, so this one has to run while
    // LC_ALL names the UTF-8 locale.
    EncodingId first = GetPlatformEncoding();
    setenv("LC_ALL", "C", 1);
    // The environment now says C, so getting UTF8 again shows that the locale was not asked a
    // second time.
    EncodingId second = GetPlatformEncoding();
    // Restored before the checks, so that neither a failure nor the skip leaves LC_ALL changed. A
    // variable that was unset is removed, not set to empty.
    if (old_lc_all)
        setenv("LC_ALL", saved_lc_all.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(saved_locale, setlocale(LC_CTYPE, nullptr));
    // A successful probe switches the process locale, hence the restore right after the skip.
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    setlocale(LC_CTYPE, saved_locale.c_str());
    // Compared only now because without that locale on the machine the expected answer would not
    // hold.
    EXPECT_EQ(first, QX_UTF8);
    EXPECT_EQ(second, QX_UTF8);
}

// ---- wide strings ----

TEST(WideStrings, Comparisons)
{
    const qx_wchar e9_61[] = {0xE9, 0x61, 0};
    // The result is the difference at the first mismatch, 0x7A - 0x61 = 25. The byte 0xE9 has to
    // be read as unsigned, or it would not equal the wide 0xE9.
    EXPECT_EQ(qx_char_and_wchar_strcmp("\xE9\x7A", e9_61), 0x7A - 0x61);
    EXPECT_EQ(qx_char_and_wchar_strcmp("\xE9" "a", e9_61), 0);
    // The byte string ends first, so its NUL is compared with 0x61 and it sorts lower.
    EXPECT_LT(qx_char_and_wchar_strcmp("\xE9", e9_61), 0);
    EXPECT_EQ(qx_char_and_wchar_strncmp("\xE9\x7A", e9_61, 1), 0);
    EXPECT_GT(qx_char_and_wchar_strncmp("\xE9\x7A", e9_61, 2), 0);
    // A count of 0 compares nothing, so differing strings come out equal.
    EXPECT_EQ(qx_char_and_wchar_strncmp("\xE9", e9_61, 0), 0);

    // a and b differ only behind their zero, where a comparison must no longer look.
    const qx_wchar a[] = {0x3042, 0, 0x99};
    const qx_wchar b[] = {0x3042, 0, 0x11};
    const qx_wchar c[] = {0x3043, 0};
    EXPECT_EQ(qx_wchar_strlen(a), 1u);
    EXPECT_EQ(qx_wchar_strlen(c + 1), 0u);
    EXPECT_EQ(qx_wchar_strncmp(a, b, 3), 0); // stops after the shared zero
    EXPECT_EQ(qx_wchar_strncmp(a, c, 1), -1);
    EXPECT_EQ(qx_wchar_strncmp(a, c, 0), 0);
    // the sign survives differences that do not fit in an int
    const qx_wchar big[] = {0x8EA2A1A1, 0};
    const qx_wchar small[] = {0x41, 0};
    // The difference 0x8EA2A160 is too large for a signed 32-bit int and would turn negative, so
    // the values must be compared and not subtracted.
    EXPECT_GT(qx_wchar_strncmp(big, small, 1), 0);
    EXPECT_LT(qx_wchar_strncmp(small, big, 1), 0);
}

// ---- conversion procedure arguments ----

TEST(ConversionArguments, CheckedInOrder)
{
    // Several rows break more than one rule, and the message shows which is tested first: source
    // identifier, expected source, destination identifier, expected destination, then length. For
    // example, source 42 with length -1 reports the source.
    const struct {
        EncodingId src, dest;
        int32 len;
        // -1 here means that no particular encoding is required; the second row is accepted that
        // way.
        EncodingId expected_src, expected_dest;
        const char *message; // nullptr: accepted
    } cases[] = {
        {QX_UTF8, QX_LATIN1, 3, QX_UTF8, QX_LATIN1, nullptr},
        {QX_UTF8, QX_LATIN1, 0, -1, -1, nullptr},
        {42, QX_LATIN1, -1, QX_UTF8, -1, "invalid source encoding ID: 42"},
        {-1, 99, 3, -1, -1, "invalid source encoding ID: -1"},
        {QX_EUC_JP, QX_LATIN1, 3, QX_UTF8, QX_LATIN1,
         "expected source encoding \"UTF8\", but got \"EUC_JP\""},
        {QX_UTF8, 42, -1, QX_UTF8, QX_LATIN1, "invalid destination encoding ID: 42"},
        {QX_UTF8, QX_LATIN2, -1, QX_UTF8, QX_LATIN1,
         "expected destination encoding \"LATIN1\", but got \"LATIN2\""},
        {QX_UTF8, QX_LATIN1, -1, QX_UTF8, QX_LATIN1,
         "encoding conversion length must not be negative"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] {
            check_encoding_conversion_args(c.src, c.dest, c.len, c.expected_src, c.expected_dest);
        });
        if (c.message == nullptr) {
            EXPECT_FALSE(err);
            continue;
        }
        // Fatal because the error is dereferenced below.
        ASSERT_TRUE(err) << c.message;
        EXPECT_EQ(err->message, c.message);
        EXPECT_EQ(err->sqlstate_text(), "XX000");
    }
}

} // namespace
