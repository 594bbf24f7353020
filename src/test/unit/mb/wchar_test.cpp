// The per-encoding routines: character lengths and verifiers of every
// multibyte encoding on valid and invalid sequences, display widths, the
// wide-character forms in both directions, UTF-8 legality and the
// character incrementers.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Two digits, a space and the NUL fill the 4-byte buffer exactly. The result only labels failures,
// so the trailing space does no harm.
std::string hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        snprintf(buf, sizeof(buf), "%02X ", c);
        s += buf;
    }
    return s;
}

// Restores the database encoding after tests that change it.
class DatabaseEncodingGuard {
  public:
    // Saves first, then switches; the member initializer runs before the body.
    explicit DatabaseEncodingGuard(EncodingId encoding) : saved_(GetDatabaseEncoding())
    {
        SetDatabaseEncoding(encoding);
    }
    ~DatabaseEncodingGuard() { SetDatabaseEncoding(saved_); }

  private:
    EncodingId saved_;
};

// Length and validity are kept apart because the length comes from the leading bytes alone: the
// cut-off UTF8 row E3 81 has mblen 3 but verified -1.
struct CharCase {
    EncodingId encoding;
    Bytes bytes;    // the character (and what follows it); a NUL is appended
    int mblen;      // char_length of the first byte(s)
    int verified;   // verifier over exactly these bytes: length or -1
};

// One or more rows for every multibyte encoding, valid and invalid.
const CharCase char_cases[] = {
    // EUC_JP and EUC_JIS_2004 share their routines
    {QX_EUC_JP, {0x41}, 1, 1},
    {QX_EUC_JP, {0xA4, 0xA2}, 2, 2},
    {QX_EUC_JP, {0x8E, 0xB1}, 2, 2},             // half-width katakana
    {QX_EUC_JP, {0x8E, 0xA0}, 2, -1},            // below the katakana range
    {QX_EUC_JP, {0x8E, 0xE0}, 2, -1},            // above it
    {QX_EUC_JP, {0x8F, 0xA1, 0xA1}, 3, 3},       // JIS X 0212
    {QX_EUC_JP, {0x8F, 0xA1, 0x7F}, 3, -1},
    {QX_EUC_JP, {0x8F, 0xA1}, 3, -1},            // cut short
    {QX_EUC_JP, {0xA0, 0xA1}, 2, -1},            // lead out of range
    {QX_EUC_JP, {0xFF, 0xA1}, 2, -1},
    {QX_EUC_JP, {0xA4}, 2, -1},
    {QX_EUC_JIS_2004, {0xA4, 0xA2}, 2, 2},
    {QX_EUC_JIS_2004, {0x8F, 0xFE, 0xFE}, 3, 3},
    {QX_EUC_JIS_2004, {0xA4, 0x41}, 2, -1},
    // EUC_CN: two-byte only, verified as EUC_KR
    {QX_EUC_CN, {0xB0, 0xA1}, 2, 2},
    {QX_EUC_CN, {0x8E, 0xA1, 0xA1}, 2, -1},
    {QX_EUC_CN, {0xB0, 0x7F}, 2, -1},
    {QX_EUC_CN, {0xB0}, 2, -1},
    // EUC_KR: SS2 and SS3 leads are refused although max_length is 3
    {QX_EUC_KR, {0xB0, 0xA1}, 2, 2},
    {QX_EUC_KR, {0x8E, 0xA1}, 2, -1},
    {QX_EUC_KR, {0x8F, 0xA1, 0xA1}, 3, -1},
    {QX_EUC_KR, {0xFE, 0xFE}, 2, 2},
    {QX_EUC_KR, {0xFF, 0xA1}, 2, -1},
    // EUC_TW: SS2 planes A1..A7, SS3 never, two-byte leads unchecked
    {QX_EUC_TW, {0x8E, 0xA2, 0xA1, 0xA1}, 4, 4},
    {QX_EUC_TW, {0x8E, 0xA8, 0xA1, 0xA1}, 4, -1},
    {QX_EUC_TW, {0x8E, 0xA1, 0xA1, 0xA1}, 4, 4}, // both edge planes
    {QX_EUC_TW, {0x8E, 0xA7, 0xA1, 0xA1}, 4, 4},
    {QX_EUC_TW, {0x8E, 0xA0, 0xA1, 0xA1}, 4, -1},
    {QX_EUC_TW, {0x8E, 0xA2, 0x41, 0xA1}, 4, -1}, // either trailing byte out of range
    {QX_EUC_TW, {0x8E, 0xA2, 0xA1, 0xFF}, 4, -1},
    {QX_EUC_TW, {0x8E, 0xA2, 0xA1, 0x41}, 4, -1},
    {QX_EUC_TW, {0x8E, 0xA2, 0xA1}, 4, -1},
    {QX_EUC_TW, {0x8F, 0xA1, 0xA1}, 3, -1},
    {QX_EUC_TW, {0xC4, 0xA1}, 2, 2},
    {QX_EUC_TW, {0x80, 0xA1}, 2, 2},
    {QX_EUC_TW, {0xC4, 0x41}, 2, -1},
    // UTF8
    {QX_UTF8, {0x41}, 1, 1},
    {QX_UTF8, {0xC2, 0x80}, 2, 2},
    {QX_UTF8, {0xC3, 0xA9}, 2, 2},
    {QX_UTF8, {0xC0, 0x80}, 2, -1},              // overlong
    {QX_UTF8, {0xC1, 0xBF}, 2, -1},
    {QX_UTF8, {0xC3, 0x41}, 2, -1},
    {QX_UTF8, {0xE0, 0x80, 0x80}, 3, -1},        // overlong
    {QX_UTF8, {0xE0, 0xA0, 0x80}, 3, 3},
    {QX_UTF8, {0xED, 0x9F, 0xBF}, 3, 3},
    {QX_UTF8, {0xED, 0xA0, 0x80}, 3, -1},        // surrogate
    {QX_UTF8, {0xEF, 0xBF, 0xBF}, 3, 3},
    {QX_UTF8, {0xE3, 0x81, 0xC0}, 3, -1},
    {QX_UTF8, {0xE3, 0x81}, 3, -1},              // cut short
    {QX_UTF8, {0xF0, 0x90, 0x80, 0x80}, 4, 4},
    {QX_UTF8, {0xF0, 0x8F, 0xBF, 0xBF}, 4, -1},  // overlong
    {QX_UTF8, {0xF4, 0x8F, 0xBF, 0xBF}, 4, 4},   // U+10FFFF
    {QX_UTF8, {0xF4, 0x90, 0x80, 0x80}, 4, -1},  // above U+10FFFF
    {QX_UTF8, {0xF5, 0x80, 0x80, 0x80}, 4, -1},
    {QX_UTF8, {0x80}, 1, -1},                    // stray continuation
    {QX_UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}, 1, -1},
    {QX_UTF8, {0xFF}, 1, -1},
    // MULE_INTERNAL
    {QX_MULE_INTERNAL, {0x81, 0xE9}, 2, 2},
    {QX_MULE_INTERNAL, {0x81, 0x41}, 2, -1},
    {QX_MULE_INTERNAL, {0x92, 0xB0, 0xA1}, 3, 3},
    {QX_MULE_INTERNAL, {0x92, 0xB0, 0x21}, 3, -1},
    {QX_MULE_INTERNAL, {0x9A, 0xA0, 0xB1}, 3, 3},
    {QX_MULE_INTERNAL, {0x9C, 0xF0, 0xA1, 0xA1}, 4, 4},
    {QX_MULE_INTERNAL, {0x9D, 0xF5, 0xA1}, 4, -1},
    {QX_MULE_INTERNAL, {0x80}, 1, 1},
    // SJIS and SHIFT_JIS_2004
    {QX_SJIS, {0x82, 0xA0}, 2, 2},
    {QX_SJIS, {0xB1}, 1, 1},                     // single-byte katakana
    {QX_SJIS, {0xE0, 0xFC}, 2, 2},
    {QX_SJIS, {0x82, 0x3F}, 2, -1},
    {QX_SJIS, {0x82, 0x7F}, 2, -1},
    {QX_SJIS, {0x82, 0xFD}, 2, -1},
    {QX_SJIS, {0xA0, 0x40}, 2, -1},
    {QX_SJIS, {0xFD, 0x40}, 2, -1},
    {QX_SJIS, {0x82}, 2, -1},
    {QX_SHIFT_JIS_2004, {0x81, 0x40}, 2, 2},
    {QX_SHIFT_JIS_2004, {0xDF}, 1, 1},
    {QX_SHIFT_JIS_2004, {0x81, 0x20}, 2, -1},
    // BIG5, GBK, UHC: any non-NUL trail byte
    {QX_BIG5, {0xA4, 0x40}, 2, 2},
    {QX_BIG5, {0xA4, 0x00}, 2, -1},
    {QX_BIG5, {0xA4}, 2, -1},
    {QX_GBK, {0x81, 0x40}, 2, 2},
    {QX_GBK, {0x81}, 2, -1},
    {QX_UHC, {0xB0, 0xA1}, 2, 2},
    {QX_UHC, {0xB0, 0x00}, 2, -1},
    // GB18030: the second byte decides between two and four bytes
    {QX_GB18030, {0x81, 0x30, 0x81, 0x30}, 4, 4},
    {QX_GB18030, {0x81, 0x30, 0x81}, 4, -1},
    {QX_GB18030, {0x81, 0x30, 0x00, 0x30}, 4, -1},
    {QX_GB18030, {0x81, 0x40}, 2, 2},
    {QX_GB18030, {0x81}, 2, -1},
    {QX_GB18030, {0x41}, 1, 1},
    // JOHAB: EUC lengths, every trail byte in A1..FE
    {QX_JOHAB, {0xD9, 0xA1}, 2, 2},
    {QX_JOHAB, {0x88, 0x61}, 2, -1},
    {QX_JOHAB, {0x8E, 0xA1}, 2, 2},
    {QX_JOHAB, {0x8F, 0xA1, 0xA1}, 3, 3},
    {QX_JOHAB, {0x8F, 0xA1, 0x41}, 3, -1},
    {QX_JOHAB, {0x88}, 2, -1},
    // single-byte encodings: every byte is a character
    {QX_SQL_ASCII, {0xFF}, 1, 1},
    {QX_LATIN1, {0xE9}, 1, 1},
    {QX_KOI8U, {0x80}, 1, 1},
};

TEST(EncodingRoutines, LengthAndVerifierOfEveryMultibyteEncoding)
{
    for (const CharCase &c : char_cases) {
        // The extra NUL gives the length routine a byte to read behind a lone lead byte, which
        // matters in GB18030, where the second byte decides the length.
        Bytes padded = c.bytes;
        padded.push_back(0);
        const char *s = (const char *) padded.data();
        // Leaves out the padding, so the verifier sees a cut-off character as cut off.
        int32 len = (int32) c.bytes.size();
        std::string what = std::string(qx_encoding_to_char(c.encoding)) + " " + hex(c.bytes);

        EXPECT_EQ(qx_encoding_mblen(c.encoding, s), c.mblen) << what;
        EXPECT_EQ(qx_encoding_verifymb(c.encoding, s, len), c.verified) << what;
        // The same answer through whole-text verification of that one character.
        if (c.verified == len) {
            // The character fills the whole input, so whole-text verification must count exactly
            // one.
            EXPECT_EQ(qx_verify_mbstr_len(c.encoding, s, len, true), 1) << what;
        } else if (c.verified < 0) {
            // An invalid character makes the whole text invalid. A row whose verifier accepted
            // only part of its bytes would take neither branch.
            EXPECT_EQ(qx_verify_mbstr_len(c.encoding, s, len, true), -1) << what;
        }
    }
}

// Guards the table above: a multibyte encoding added without a row in it fails here.
TEST(EncodingRoutines, EveryMultibyteEncodingIsCovered)
{
    std::vector<bool> seen(QX_ENCODING_COUNT, false);
    for (const CharCase &c : char_cases)
        seen[c.encoding] = true;
    // Single-byte encodings are passed over and need no row.
    for (EncodingId e = 0; e < QX_ENCODING_COUNT; e++)
        if (qx_encoding_max_length(e) > 1) {
            EXPECT_TRUE(seen[e]) << qx_encoding_to_char(e);
        }
}

TEST(EncodingRoutines, TableShape)
{
    const struct {
        EncodingId encoding;
        int max_length;
    } lengths[] = {
        {QX_SQL_ASCII, 1}, {QX_EUC_JP, 3},  {QX_EUC_CN, 2},      {QX_EUC_KR, 3},
        {QX_EUC_TW, 4},    {QX_EUC_JIS_2004, 3}, {QX_UTF8, 4},   {QX_MULE_INTERNAL, 4},
        {QX_LATIN1, 1},    {QX_KOI8U, 1},   {QX_SJIS, 2},        {QX_BIG5, 2},
        {QX_GBK, 2},       {QX_UHC, 2},     {QX_GB18030, 4},     {QX_JOHAB, 3},
        {QX_SHIFT_JIS_2004, 2},
    };
    for (const auto &l : lengths)
        EXPECT_EQ(qx_encoding_max_length(l.encoding), l.max_length)
            << qx_encoding_to_char(l.encoding);
    for (EncodingId e = 0; e < QX_ENCODING_COUNT; e++) {
        // Client-only encodings have neither wide-character routine, so code must not call through
        // these two pointers before it knows that the encoding is a server one.
        bool client_only = !QX_VALID_BE_ENCODING(e);
        EXPECT_EQ(qx_wchar_table[e].to_wide == nullptr, client_only) << e;
        EXPECT_EQ(qx_wchar_table[e].from_wide == nullptr, client_only) << e;
        // Length, width and verifier must exist for client-only encodings too.
        EXPECT_NE(qx_wchar_table[e].char_length, nullptr);
        EXPECT_NE(qx_wchar_table[e].display_length, nullptr);
        EXPECT_NE(qx_wchar_table[e].verifier, nullptr);
    }
    // Out-of-range identifiers use the SQL_ASCII routines.
    EXPECT_EQ(qx_encoding_mblen(-1, "\xC3\xA9"), 1);
    // One byte is accepted, not the two of the UTF8 character, because identifier 99 falls back to
    // single-byte rules.
    EXPECT_EQ(qx_encoding_verifymb(99, "\xC3\xA9", 2), 1);
    // The fallback also keeps the SQL_ASCII width rule, where a control character gives -1.
    EXPECT_EQ(qx_encoding_dsplen(42, "\x07"), -1);
}

TEST(EncodingRoutines, MuleLengthIsExported)
{
    // One lead byte for each length class. The arrays hold a single byte, so the length must come
    // from the lead alone.
    const unsigned char lc1[] = {0x8D}, lc2[] = {0x9B}, prv2[] = {0x9D}, other[] = {0x8E};
    EXPECT_EQ(qx_mic_mblen(lc1), 2);
    EXPECT_EQ(qx_mic_mblen(lc2), 3);
    EXPECT_EQ(qx_mic_mblen(prv2), 4);
    EXPECT_EQ(qx_mic_mblen(other), 1);
}

// ---- display widths ----

struct WidthCase {
    qx_wchar code_point;
    // Display columns: 2 for wide characters, 0 for combining and zero-width ones, -1 for control
    // characters.
    int width;
};

TEST(DisplayWidth, UnicodeWidths)
{
    // Many rows sit on both sides of a range edge, where an off-by-one in a range table would
    // show: 0x02FF is 1 and 0x0300 is 0, 0x034E is 0 and 0x034F is 1, 0x2FFFF is 2 and 0x30000 is
    // 1.
    const WidthCase cases[] = {
        {0x3000, 2},  {0x300A, 1},  {0x300B, 1},   {0x301A, 1},  {0x301B, 1},  {0x303F, 1},
        {0x3001, 2},  {0x0301, 0},  {0x0007, -1},  {0x00E9, 1},  {0x20000, 2}, {0x2FFFF, 2},
        {0x30000, 1}, {0x007F, -1}, {0x009F, -1},  {0x00A0, 1},  {0x02FF, 1},  {0x0300, 0},
        {0x034E, 0},  {0x034F, 1},  {0x1100, 2},   {0x115F, 2},  {0x1160, 0},  {0x11FF, 0},
        {0x200B, 0},  {0x202E, 0},  {0x20E3, 0},   {0x302A, 0},  {0x309A, 0},  {0xA4CF, 2},
        {0xA4D0, 1},  {0xAC00, 2},  {0xD7A3, 2},   {0xFEFF, 0},  {0xFF01, 2},  {0xFF61, 1},
        {0xFFE6, 2},  {0xFFF9, 0},  {0xFFFB, 0},   {0xFFFC, 1},  {0x10FFFF, 1}, {0x0041, 1},
        // both edges of the compatibility ideographs and forms
        {0xF8FF, 1},  {0xF900, 2},  {0xFAFF, 2},   {0xFB00, 1},  {0xFE2F, 1},  {0xFE30, 2},
        {0xFE6F, 2},  {0xFE70, 1},
    };
    for (const WidthCase &c : cases) {
        // Room for the longest UTF8 form of four bytes; the zero fill supplies the terminator,
        // which unicode_to_utf8 is not relied on to write.
        unsigned char buf[5] = {0};
        unicode_to_utf8(c.code_point, buf);
        EXPECT_EQ(qx_encoding_dsplen(QX_UTF8, (const char *) buf), c.width)
            << std::hex << c.code_point;
    }
    // NUL, an unrecognised lead byte, and a decoded value above U+10FFFF
    EXPECT_EQ(qx_encoding_dsplen(QX_UTF8, ""), 0);
    EXPECT_EQ(qx_encoding_dsplen(QX_UTF8, "\xFF"), -1);
    // These bytes decode to 0x110000, one past the last code point. The width routine decodes
    // without verifying, so it has to refuse the value itself.
    EXPECT_EQ(qx_encoding_dsplen(QX_UTF8, "\xF4\x90\x80\x80"), -1);
}

TEST(DisplayWidth, OtherEncodingRules)
{
    // Widths follow the lead byte and do not check validity: EUC_KR 8E A1 is refused by the
    // verifier yet is two columns wide. The same lead means half-width katakana in EUC_JP and
    // gives 1 there.
    const struct {
        EncodingId encoding;
        // A C string, so a row cannot hold a NUL as a trailing byte; the failure label relies on
        // strlen for the same reason.
        const char *bytes;
        int width;
    } cases[] = {
        {QX_SQL_ASCII, "A", 1},     {QX_SQL_ASCII, "\x1F", -1}, {QX_SQL_ASCII, "\x80", 1},
        {QX_LATIN1, "\xE9", 1},     {QX_LATIN1, "\x7F", -1},    {QX_LATIN1, "", 0},
        {QX_EUC_JP, "\x8E\xB1", 1}, {QX_EUC_JP, "\x8F\xA1\xA1", 2}, {QX_EUC_JP, "\xA4\xA2", 2},
        {QX_EUC_JP, "\x07", -1},    {QX_EUC_JIS_2004, "\x8E\xB1", 1},
        {QX_EUC_KR, "\x8E\xA1", 2}, {QX_EUC_TW, "\x8E\xA2\xA1\xA1", 2}, {QX_JOHAB, "\x88", 2},
        {QX_EUC_KR, "\x0A", -1},
        {QX_SJIS, "\xB1", 1},       {QX_SJIS, "\x82\xA0", 2},   {QX_SHIFT_JIS_2004, "\x01", -1},
        {QX_EUC_CN, "\xB0\xA1", 2}, {QX_BIG5, "\xA4\x40", 2},   {QX_GBK, "\x81\x40", 2},
        {QX_UHC, "\xB0\xA1", 2},    {QX_GB18030, "\x81\x30\x81\x30", 2}, {QX_GB18030, "\x07", -1},
        // MULE counts control characters as one column
        {QX_MULE_INTERNAL, "\x81\xE9", 1}, {QX_MULE_INTERNAL, "\x9B\xE0\x41", 1},
        {QX_MULE_INTERNAL, "\x92\xB0\xA1", 2}, {QX_MULE_INTERNAL, "\x9D\xF5\xA1\xA1", 2},
        {QX_MULE_INTERNAL, "\x07", 1}, {QX_MULE_INTERNAL, "", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qx_encoding_dsplen(c.encoding, c.bytes), c.width)
            << qx_encoding_to_char(c.encoding) << " " << hex(Bytes(c.bytes, c.bytes + strlen(c.bytes)));
}

// ---- wide characters ----

struct WideCase {
    EncodingId encoding;
    Bytes bytes;
    // The expected values without the closing zero, which the test checks separately.
    std::vector<qx_wchar> wide;
    bool round_trip; // from_wide gives the bytes back
};

// EUC characters are packed with the lead byte highest: A4 A2 becomes 0xA4A2 and 8F A1 A1 becomes
// 0x8FA1A1. UTF8 gives the code point. MULE puts the charset byte in bits 16 to 23, so 81 E9
// becomes 0x8100E9; a prefix such as 0x9A is dropped, so 9A A0 B1 becomes 0xA000B1, and encoding
// has to add the prefix back.
TEST(WideCharacters, DecodeAndEncode)
{
    const WideCase cases[] = {
        {QX_LATIN1, {0x41, 0xE9}, {0x41, 0xE9}, true},
        {QX_SQL_ASCII, {0x41, 0xFF}, {0x41, 0xFF}, true},
        {QX_EUC_JP, {0x41, 0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xA1, 0xA1},
         {0x41, 0xA4A2, 0x8EB1, 0x8FA1A1}, true},
        // too few bytes left: the lead byte falls through to the next form
        {QX_EUC_JP, {0x8F, 0xA1}, {0x8FA1}, true},
        {QX_EUC_JP, {0xA4}, {0xA4}, true},
        {QX_EUC_JP, {0x41, 0x8E}, {0x41, 0x8E}, true},
        {QX_EUC_KR, {0xB0, 0xA1, 0x8F, 0xA1, 0xA2}, {0xB0A1, 0x8FA1A2}, true},
        // EUC_CN has no three-byte form: SS2 is an ordinary lead byte
        {QX_EUC_CN, {0x8E, 0xA1, 0xA2, 0xB0, 0xA1}, {0x8EA1, 0xA2B0, 0xA1}, true},
        {QX_EUC_CN, {0x8E, 0xA1}, {0x8EA1}, true},
        {QX_EUC_TW, {0x8E, 0xA2, 0xA1, 0xA1, 0x8F, 0xA1, 0xA1, 0xC4, 0xA1},
         {0x8EA2A1A1, 0x8FA1A1, 0xC4A1}, true},
        {QX_EUC_TW, {0x8E, 0xA2, 0xA1}, {0x8EA2, 0xA1}, true},
        {QX_UTF8, {0x41, 0xC3, 0xA9, 0xE3, 0x81, 0x82, 0xF0, 0x9F, 0x98, 0x80},
         {0x41, 0xE9, 0x3042, 0x1F600}, true},
        // a cut-off multibyte character ends decoding; a stray byte stands for itself
        {QX_UTF8, {0x41, 0xE3, 0x81}, {0x41}, false},
        {QX_UTF8, {0x80, 0x41}, {0x80, 0x41}, false},
        {QX_MULE_INTERNAL, {0x81, 0xE9, 0x92, 0xB0, 0xA1, 0x9A, 0xA0, 0xB1, 0x9C, 0xF0, 0xA1, 0xA2},
         {0x8100E9, 0x92B0A1, 0xA000B1, 0xF0A1A2}, true},
        {QX_MULE_INTERNAL, {0x9B, 0xE0, 0x41, 0x9D, 0xF5, 0xA1, 0xA2}, {0xE00041, 0xF5A1A2}, true},
        {QX_MULE_INTERNAL, {0x81}, {0x81}, true},
    };
    for (const WideCase &c : cases) {
        std::string what = std::string(qx_encoding_to_char(c.encoding)) + " " + hex(c.bytes);
        // A character takes at least one byte, so one slot per byte plus one for the zero is
        // enough. The nonzero fill exposes a slot or terminator that was never written.
        std::vector<qx_wchar> wide(c.bytes.size() + 1, 0xDEADBEEF);
        int32 n = qx_encoding_mb2wchar_with_len(c.encoding, (const char *) c.bytes.data(),
                                                wide.data(), (int32) c.bytes.size());
        // Fatal because n bounds the reads below.
        ASSERT_EQ(n, (int32) c.wide.size()) << what;
        for (int32 i = 0; i < n; i++)
            EXPECT_EQ(wide[i], c.wide[i]) << what << " at " << i;
        EXPECT_EQ(wide[n], 0u) << what;

        // Some rows lose information: the cut-off E3 81 vanishes, and a stray 0x80 would come back
        // as the two bytes C2 80.
        if (!c.round_trip)
            continue;
        // The size rule for callers: wide characters times the maximum length, plus one for the
        // NUL. The fill is nonzero so that a missing terminator is noticed.
        std::vector<char> back(c.wide.size() * qx_encoding_max_length(c.encoding) + 1, 'x');
        // Encodes the expected values and not the decoded ones, so the two directions are tested
        // independently. The count is needed, because c.wide has no closing zero.
        int32 nb = qx_encoding_wchar2mb_with_len(c.encoding, c.wide.data(), back.data(),
                                                 (int32) c.wide.size());
        ASSERT_EQ(nb, (int32) c.bytes.size()) << what;
        EXPECT_EQ(Bytes(back.begin(), back.begin() + nb), c.bytes) << what;
        EXPECT_EQ(back[nb], '\0') << what;
    }
}

TEST(WideCharacters, StopAtTerminators)
{
    qx_wchar wide[8];
    // A NUL ends decoding although three bytes were offered.
    EXPECT_EQ(qx_encoding_mb2wchar_with_len(QX_UTF8, "A\0B", wide, 3), 1);
    // Here the length ends it: two of the four bytes are one character.
    EXPECT_EQ(qx_encoding_mb2wchar_with_len(QX_EUC_JP, "\xA4\xA2\xA4\xA2", wide, 2), 1);

    const qx_wchar w[] = {0x41, 0, 0x42};
    char out[16];
    EXPECT_EQ(qx_encoding_wchar2mb_with_len(QX_LATIN1, w, out, 3), 1);
    EXPECT_STREQ(out, "A");
    // single-byte from_wide keeps the low byte; MULE writes an unknown charset's low byte
    const qx_wchar wide_latin[] = {0x1E9, 0};
    // 0x1E9 does not fit in one byte; the high bits are dropped without an error and 0xE9 is
    // written.
    EXPECT_EQ(qx_encoding_wchar2mb_with_len(QX_LATIN1, wide_latin, out, 1), 1);
    EXPECT_EQ((unsigned char) out[0], 0xE9);
    const qx_wchar wide_mule[] = {0x120041, 0};
    // The charset byte would be 0x12, which is not a known one, so just the low byte 0x41 is
    // written.
    EXPECT_EQ(qx_encoding_wchar2mb_with_len(QX_MULE_INTERNAL, wide_mule, out, 1), 1);
    EXPECT_EQ(out[0], 'A');
}

TEST(WideCharacters, Utf8CodecBoundaries)
{
    // The rows stand on both sides of each change of length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four.
    const struct {
        qx_wchar c;
        Bytes utf8;
    } cases[] = {
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const auto &c : cases) {
        unsigned char buf[4] = {0};
        EXPECT_EQ(unicode_to_utf8(c.c, buf), buf);
        // Only the bytes of the character are compared, since the encoder is given no room for a
        // terminator in the four-byte case.
        EXPECT_EQ(Bytes(buf, buf + c.utf8.size()), c.utf8) << std::hex << c.c;
        EXPECT_EQ(utf8_to_unicode(c.utf8.data()), c.c);
        EXPECT_EQ(qx_utf_mblen(buf), (int32) c.utf8.size());
    }
    const unsigned char bad[] = {0xF8, 0x80};
    // 0xF8 leads no UTF8 form of one to four bytes, so decoding answers with all bits set, a value
    // that is not a code point.
    EXPECT_EQ(utf8_to_unicode(bad), 0xFFFFFFFFu);

    // The wide-string dispatchers go through the database encoding.
    DatabaseEncodingGuard guard(QX_UTF8);
    qx_wchar wide[8];
    EXPECT_EQ(qx_mb2wchar("a\xC3\xA9", wide), 2);
    EXPECT_EQ(wide[1], 0xE9u);
    char out[16];
    // Takes no count and stops at the zero that the decoding call left in wide: 1 + 2 bytes.
    EXPECT_EQ(qx_wchar2mb(wide, out), 3);
    EXPECT_STREQ(out, "a\xC3\xA9");
    // The length of 2 keeps the z out, so only the two-byte character is decoded.
    EXPECT_EQ(qx_mb2wchar_with_len("\xC3\xA9z", wide, 2), 1);
    EXPECT_EQ(qx_wchar2mb_with_len(wide, out, 1), 2);
}

TEST(Utf8Legality, ExactlyOneWellFormedCharacter)
{
    const struct {
        Bytes bytes;
        bool legal;
    } cases[] = {
        {{0x00}, true},
        {{0x7F}, true},
        {{0xC2, 0xA9}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xC0, 0x80}, false},
        {{0xE0, 0x9F, 0xBF}, false},
        {{0xED, 0xBF, 0xBF}, false},
        {{0xF0, 0x80, 0x80, 0x80}, false},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF4, 0x8F, 0xBF, 0xC0}, false}, // the last byte is no continuation byte
        {{0xF4, 0x8F, 0xC0, 0xBF}, false},
        {{0xE3, 0x81, 0x82, 0x41}, false}, // wrong length for the lead
        {{0xE3, 0x81}, false},             // a prefix is not a character
        {{0xC3}, false},
        {{0x41, 0x41}, false},
        {{0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
    };
    // The length passed must match the lead byte exactly, so E3 81 82 41 fails although it begins
    // with a good character. A single 0x00 is legal here, while text verification refuses it.
    for (const auto &c : cases)
        EXPECT_EQ(qx_utf8_islegal(c.bytes.data(), (int32) c.bytes.size()), c.legal)
            << hex(c.bytes);
    const unsigned char five[] = {0xF8, 0x88, 0x80, 0x80, 0x80};
    // The length fits the old five-byte pattern, but no legal form is longer than four bytes.
    EXPECT_FALSE(qx_utf8_islegal(five, 5));
    // Nothing at all is not a character either.
    EXPECT_FALSE(qx_utf8_islegal(five, 0));
}

// ---- incrementers ----

struct IncrementCase {
    EncodingId database_encoding;
    Bytes before;
    // What the incrementer returns: whether it found a next character.
    bool changed;
    // Checked on failure as well. The bytes are not always put back: EUC_KR B0 FE fails and leaves
    // B0 FF, so a caller that needs the original must keep its own copy.
    Bytes after;
};

TEST(CharacterIncrementer, PerEncoding)
{
    // UTF8 raises the last byte that still has room and does not reset those behind it: C3 BF
    // becomes C4 BF. After ED the second byte stops at 9F, because higher values are surrogates,
    // so ED 9F BF moves on to EE 9F BF. In EUC_JP the katakana range ends at 8E DF and goes on
    // with A1 A1.
    const IncrementCase cases[] = {
        {QX_UTF8, {0xED, 0x9F, 0xBF}, true, {0xEE, 0x9F, 0xBF}},
        {QX_UTF8, {0x7F}, false, {0x7F}},
        {QX_UTF8, {0x41}, true, {0x42}},
        {QX_UTF8, {0xC3, 0xBF}, true, {0xC4, 0xBF}},
        {QX_UTF8, {0xC3, 0xA9}, true, {0xC3, 0xAA}},
        {QX_UTF8, {0xDF, 0xBF}, false, {0xDF, 0xBF}},
        {QX_UTF8, {0xE0, 0xA0, 0x80}, true, {0xE0, 0xA0, 0x81}},
        {QX_UTF8, {0xEF, 0xBF, 0xBF}, false, {0xEF, 0xBF, 0xBF}},
        {QX_UTF8, {0xF0, 0x9F, 0xBF, 0xBF}, true, {0xF0, 0xA0, 0xBF, 0xBF}},
        {QX_UTF8, {0xF4, 0x8F, 0xBF, 0xBF}, false, {0xF4, 0x8F, 0xBF, 0xBF}},
        {QX_UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}, false, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {QX_EUC_JP, {0x8E, 0xDF}, true, {0xA1, 0xA1}},
        {QX_EUC_JP, {0x8E, 0xB0}, true, {0x8E, 0xB1}},
        {QX_EUC_JP, {0x8E, 0x50}, true, {0x8E, 0xA1}},
        {QX_EUC_JP, {0x8F, 0xA1, 0xFE}, true, {0x8F, 0xA2, 0xFE}},
        {QX_EUC_JP, {0x8F, 0xA1, 0x20}, true, {0x8F, 0xA1, 0xA1}},
        {QX_EUC_JP, {0x8F, 0xFE, 0xFE}, false, {0x8F, 0xFE, 0xFE}},
        {QX_EUC_JP, {0xA4, 0xFE}, true, {0xA5, 0xFE}},
        {QX_EUC_JP, {0xFE, 0xFE}, false, {0xFE, 0xFE}},
        {QX_EUC_JP, {0xA4, 0xA2, 0xA2}, false, {0xA4, 0xA2, 0xA2}},
        {QX_EUC_JP, {0x7E}, true, {0x7F}},
        {QX_EUC_JP, {0x7F}, false, {0x7F}},
        // every other encoding: raise the last byte until the verifier accepts
        {QX_EUC_KR, {0xB0, 0xA1}, true, {0xB0, 0xA2}},
        {QX_EUC_KR, {0xB0, 0x50}, true, {0xB0, 0xA1}},
        {QX_EUC_KR, {0xB0, 0xFE}, false, {0xB0, 0xFF}},
        {QX_EUC_KR, {0xB0, 0xFF}, false, {0xB0, 0xFF}},
        {QX_EUC_JIS_2004, {0x8E, 0xB1}, true, {0x8E, 0xB2}},
        {QX_LATIN1, {0x41}, true, {0x42}},
        {QX_LATIN1, {0xFE}, true, {0xFF}},
    };
    for (const IncrementCase &c : cases) {
        // Has to come before the incrementer is fetched, since that is chosen by the current
        // database encoding.
        DatabaseEncodingGuard guard(c.database_encoding);
        // The incrementer works in place, so it gets a copy and the label can still show the
        // starting bytes.
        Bytes b = c.before;
        mbcharacter_incrementer inc = qx_database_encoding_character_incrementer();
        std::string what = std::string(qx_encoding_to_char(c.database_encoding)) + " " + hex(c.before);
        EXPECT_EQ(inc(b.data(), (int32) b.size()), c.changed) << what;
        EXPECT_EQ(b, c.after) << what;
    }
}

} // namespace

namespace {

// Callers size the buffer of a wide-to-multibyte conversion as the number of
// wide characters times the encoding's maximum character length, plus one:
// whatever the input bytes, decoding and encoding again must fit in that.
TEST(WideCharacters, EncodingFitsTheMaximumLengthPerCharacter)
{
    // A fixed seed repeats the same inputs in each run, so the round in a failure message
    // identifies them.
    uint32 seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps, as this kind of generator needs. The byte is taken from bits
        // 16 to 23 because the lowest bits repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        return (unsigned char) (seed >> 16);
    };
    // Only server encodings have wide-character forms.
    for (int enc = 0; enc < QX_SERVER_ENCODING_LIMIT; enc++) {
        // Even rounds use high-bit bytes only; odd rounds mix in ASCII and set the lowest bit so
        // that no NUL ends the input early.
        for (int round = 0; round < 300; round++) {
            // Mostly high-bit bytes: one-byte characters would leave slack that hides an overrun.
            std::vector<unsigned char> bytes(1 + next() % 24);
            for (auto &b : bytes)
                b = (round % 2 == 0) ? (next() | 0x80) : (next() | 1); // never NUL

            std::vector<qx_wchar> wide(bytes.size() + 1);
            int32 n = qx_encoding_mb2wchar_with_len(enc, (const char *) bytes.data(), wide.data(),
                                                    (int32) bytes.size());
            // Sized from the characters decoded, not from the input bytes, which is the tighter
            // bound: EUC_TW 8E A2 A1 A1 is one wide character with room for 4 bytes, and one byte
            // too many would show.
            int32 room = n * qx_encoding_max_length(enc);
            // A guard area past the documented size shows any overrun.
            std::vector<char> out(room + 1 + 16, 'G');
            int32 written = qx_encoding_wchar2mb_with_len(enc, wide.data(), out.data(), n);
            // The count written leaves out the terminator, so it may equal room but not exceed it.
            ASSERT_LE(written, room) << qx_encoding_to_char(enc) << " round " << round;
            // Starts at room + 1 because out[room] may rightly hold the terminator. This also
            // finds stray writes that the returned count does not admit to.
            for (size_t i = room + 1; i < out.size(); i++)
                ASSERT_EQ(out[i], 'G') << qx_encoding_to_char(enc) << " round " << round;
        }
    }
}

} // namespace
