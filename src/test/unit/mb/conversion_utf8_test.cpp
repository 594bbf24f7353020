// The fifteen table-driven modules between UTF8 and the other encodings,
// loaded from their module files and called with the machinery's frame:
// every row of every table through the procedures (both directions), the
// code chosen from UTF-8 for characters with several codes, the frame
// checks, and the characters the tables treat specially.
#include "conversion_proc_call.h"

#include "mb/qx_conv.h"

#include "utf8_big5_conv_maps.h"
#include "utf8_cyrillic_conv_maps.h"
#include "utf8_euc2004_conv_maps.h"
#include "utf8_euccn_conv_maps.h"
#include "utf8_eucjp_conv_maps.h"
#include "utf8_euckr_conv_maps.h"
#include "utf8_euctw_conv_maps.h"
#include "utf8_gb18030_conv_maps.h"
#include "utf8_gbk_conv_maps.h"
#include "utf8_iso8859_conv_maps.h"
#include "utf8_johab_conv_maps.h"
#include "utf8_sjis2004_conv_maps.h"
#include "utf8_sjis_conv_maps.h"
#include "utf8_uhc_conv_maps.h"
#include "utf8_win_conv_maps.h"

#include <map>

namespace {

// A local encoding, the procedure pair that serves it and its tables.
struct Mapped {
    EncodingId encoding;
    const char *module;
    const char *to_utf8;
    const char *from_utf8;
    const LocalToUtfRow *lu;
    int nlu;
    const UtfToLocalRow *ul;
    int nul;
    const LocalToUtfCombinedRow *luc = nullptr;
    int nluc = 0;
    const UtfToLocalCombinedRow *ulc = nullptr;
    int nulc = 0;

    Procedure to() const { return {module, to_utf8, encoding, QX_UTF8}; }
    Procedure from() const { return {module, from_utf8, QX_UTF8, encoding}; }
};

#define TABLES(t) LUmap##t, (int) lengthof(LUmap##t), ULmap##t, (int) lengthof(ULmap##t)
#define COMBINED(t) \
    LUmap##t##_combined, (int) lengthof(LUmap##t##_combined), ULmap##t##_combined, \
        (int) lengthof(ULmap##t##_combined)
#define ISO(enc, t) {enc, UTF8_ISO8859_CONV_MODULE, "iso8859_to_utf8", "utf8_to_iso8859", TABLES(t)}
#define WIN(enc, t) {enc, UTF8_WIN_CONV_MODULE, "win_to_utf8", "utf8_to_win", TABLES(t)}

const Mapped all_mapped[] = {
    ISO(QX_LATIN2, ISO8859_2), ISO(QX_LATIN3, ISO8859_3), ISO(QX_LATIN4, ISO8859_4),
    ISO(QX_LATIN5, ISO8859_9), ISO(QX_LATIN6, ISO8859_10), ISO(QX_LATIN7, ISO8859_13),
    ISO(QX_LATIN8, ISO8859_14), ISO(QX_LATIN9, ISO8859_15), ISO(QX_LATIN10, ISO8859_16),
    ISO(QX_ISO_8859_5, ISO8859_5), ISO(QX_ISO_8859_6, ISO8859_6), ISO(QX_ISO_8859_7, ISO8859_7),
    ISO(QX_ISO_8859_8, ISO8859_8),
    WIN(QX_WIN866, WIN866), WIN(QX_WIN874, WIN874), WIN(QX_WIN1250, WIN1250),
    WIN(QX_WIN1251, WIN1251), WIN(QX_WIN1252, WIN1252), WIN(QX_WIN1253, WIN1253),
    WIN(QX_WIN1254, WIN1254), WIN(QX_WIN1255, WIN1255), WIN(QX_WIN1256, WIN1256),
    WIN(QX_WIN1257, WIN1257), WIN(QX_WIN1258, WIN1258),
    {QX_KOI8R, UTF8_CYRILLIC_CONV_MODULE, "koi8r_to_utf8", "utf8_to_koi8r", TABLES(KOI8R)},
    {QX_KOI8U, UTF8_CYRILLIC_CONV_MODULE, "koi8u_to_utf8", "utf8_to_koi8u", TABLES(KOI8U)},
    {QX_EUC_JP, UTF8_EUCJP_CONV_MODULE, "euc_jp_to_utf8", "utf8_to_euc_jp", TABLES(EUC_JP)},
    {QX_SJIS, UTF8_SJIS_CONV_MODULE, "sjis_to_utf8", "utf8_to_sjis", TABLES(SJIS)},
    {QX_EUC_JIS_2004, UTF8_EUC2004_CONV_MODULE, "euc_jis_2004_to_utf8", "utf8_to_euc_jis_2004",
     TABLES(EUC_JIS_2004), COMBINED(EUC_JIS_2004)},
    {QX_SHIFT_JIS_2004, UTF8_SJIS2004_CONV_MODULE, "shift_jis_2004_to_utf8",
     "utf8_to_shift_jis_2004", TABLES(SHIFT_JIS_2004), COMBINED(SHIFT_JIS_2004)},
    {QX_EUC_CN, UTF8_EUCCN_CONV_MODULE, "euc_cn_to_utf8", "utf8_to_euc_cn", TABLES(EUC_CN)},
    {QX_GBK, UTF8_GBK_CONV_MODULE, "gbk_to_utf8", "utf8_to_gbk", TABLES(GBK)},
    {QX_GB18030, UTF8_GB18030_CONV_MODULE, "gb18030_to_utf8", "utf8_to_gb18030", TABLES(GB18030)},
    {QX_EUC_KR, UTF8_EUCKR_CONV_MODULE, "euc_kr_to_utf8", "utf8_to_euc_kr", TABLES(EUC_KR)},
    {QX_UHC, UTF8_UHC_CONV_MODULE, "uhc_to_utf8", "utf8_to_uhc", TABLES(UHC)},
    {QX_JOHAB, UTF8_JOHAB_CONV_MODULE, "johab_to_utf8", "utf8_to_johab", TABLES(JOHAB)},
    {QX_EUC_TW, UTF8_EUCTW_CONV_MODULE, "euc_tw_to_utf8", "utf8_to_euc_tw", TABLES(EUC_TW)},
    {QX_BIG5, UTF8_BIG5_CONV_MODULE, "big5_to_utf8", "utf8_to_big5", TABLES(BIG5)},
};

const Mapped &mapped(EncodingId encoding)
{
    for (const Mapped &m : all_mapped)
        if (m.encoding == encoding)
            return m;
    ADD_FAILURE() << "no tables for encoding " << encoding;
    return all_mapped[0];
}

// The bytes of a packed code, most significant first, without leading zeros.
std::string bytes_of(uint32 code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (code >> shift)
            s += (char) ((code >> shift) & 0xFF);
    return s;
}

// Rows no local input reaches: the encoding's validator refuses those bytes.
bool refused_by_validator(EncodingId encoding, uint32 code)
{
    switch (encoding) {
        case QX_EUC_JIS_2004:
            return code >= 0x80 && code <= 0x9F;
        case QX_EUC_TW:
            return (code >> 16) == 0x8EAE;
        case QX_GBK:
            return code == 0x80;
        case QX_JOHAB:
            // Its validator is EUC's: 0x8F starts three bytes, trail bytes lie in 0xA1-0xFE.
            return (code >> 8) == 0x8F || (code & 0xFF) < 0xA1;
        default:
            return false;
    }
}

// SJIS from UTF-8: a JIS X 0208 code before an IBM extension before a NEC one.
int sjis_rank(uint32 code)
{
    if ((code >= 0x8740 && code <= 0x879C) || (code >= 0xED40 && code <= 0xEEFC))
        return 2;
    if (code >= 0xFA40 && code <= 0xFC4B)
        return 1;
    return 0;
}

// The code a character with these local codes gets from UTF-8.
uint32 expected_winner(EncodingId encoding, const std::vector<uint32> &codes)
{
    if (encoding == QX_SJIS)
        return *std::min_element(codes.begin(), codes.end(), [](uint32 a, uint32 b) {
            return std::make_pair(sjis_rank(a), a) < std::make_pair(sjis_rank(b), b);
        });
    return *std::min_element(codes.begin(), codes.end());
}

std::map<uint32, std::vector<uint32>> codes_by_character(const Mapped &m)
{
    std::map<uint32, std::vector<uint32>> by_utf;
    for (int i = 0; i < m.nlu; i++)
        by_utf[m.lu[i].utf].push_back(m.lu[i].code);
    return by_utf;
}

// Every row of every table, local to UTF-8 and back, through the procedures.
TEST(Utf8MappedConversions, EveryRowConvertsBothWays)
{
    for (const Mapped &m : all_mapped) {
        SCOPED_TRACE(qx_encoding_to_char(m.encoding));
        const Procedure to = m.to(), from = m.from();
        auto by_utf = codes_by_character(m);
        for (int i = 0; i < m.nlu; i++) {
            const LocalToUtfRow &row = m.lu[i];
            const std::string local = bytes_of(row.code);
            Outcome r = call(to, local);
            if (row.code < 0x80) {
                // ASCII is copied, never looked up.
                ASSERT_FALSE(r.error) << hex(local);
                EXPECT_EQ(r.out, local);
                continue;
            }
            if (refused_by_validator(m.encoding, row.code)) {
                ASSERT_TRUE(r.error) << hex(local) << " converted to " << hex(r.out);
                EXPECT_EQ(r.error->sqlstate_text(), "22021") << hex(local);
                continue;
            }
            ASSERT_FALSE(r.error) << hex(local) << ": " << r.error->message;
            ASSERT_EQ(hex(r.out), hex(bytes_of(row.utf))) << "from " << hex(local);
            Outcome back = call(from, r.out);
            ASSERT_FALSE(back.error) << hex(r.out) << ": " << back.error->message;
            // A row comes back as itself unless its character has a lower-ranked code.
            EXPECT_EQ(hex(back.out), hex(bytes_of(expected_winner(m.encoding, by_utf[row.utf]))))
                << "from " << hex(r.out);
        }
        for (int i = 0; i < m.nul; i++) {
            const UtfToLocalRow &row = m.ul[i];
            const std::string utf = bytes_of(row.utf);
            Outcome r = call(from, utf);
            if (row.utf < 0x80) {
                ASSERT_FALSE(r.error) << hex(utf);
                EXPECT_EQ(r.out, utf);
            } else if (!qx_utf8_islegal((const unsigned char *) utf.data(), (int) utf.size())) {
                // SJIS's row for the overlong form of the backslash.
                ASSERT_TRUE(r.error) << hex(utf);
                EXPECT_EQ(r.error->sqlstate_text(), "22021");
            } else {
                ASSERT_FALSE(r.error) << hex(utf) << ": " << r.error->message;
                EXPECT_EQ(hex(r.out), hex(bytes_of(row.code))) << "from " << hex(utf);
            }
        }
    }
}

// A character that several local codes stand for gets one of them from UTF-8
// by rule: the lowest, or in SJIS the JIS X 0208 code first, then the IBM one.
TEST(Utf8MappedConversions, CharactersWithSeveralCodesGetTheRuleCode)
{
    // Rows from UTF-8 that are no reverse of a row to UTF-8: SJIS's nine
    // other forms of JIS characters, EUC_JP's U+00A6.
    const std::map<EncodingId, int> extra_rows = {{QX_SJIS, 9}, {QX_EUC_JP, 1}};
    for (const Mapped &m : all_mapped) {
        SCOPED_TRACE(qx_encoding_to_char(m.encoding));
        int losers = 0;
        for (const auto &[utf, codes] : codes_by_character(m)) {
            if (codes.size() < 2)
                continue;
            losers += (int) codes.size() - 1;
            Outcome r = call(m.from(), bytes_of(utf));
            ASSERT_FALSE(r.error) << hex(bytes_of(utf)) << ": " << r.error->message;
            EXPECT_EQ(hex(r.out), hex(bytes_of(expected_winner(m.encoding, codes))))
                << "from " << hex(bytes_of(utf));
        }
        // Every code beyond the first of its character is one row fewer from UTF-8.
        auto it = extra_rows.find(m.encoding);
        EXPECT_EQ(losers, m.nlu - m.nul + (it == extra_rows.end() ? 0 : it->second));
    }
}

// Each combined row is one local code for the pair, both ways; its first
// character followed by ASCII or at the end comes out as its own code.
TEST(Utf8MappedConversions, CombinedRowsStandForPairs)
{
    for (EncodingId encoding : {QX_EUC_JIS_2004, QX_SHIFT_JIS_2004}) {
        const Mapped &m = mapped(encoding);
        SCOPED_TRACE(qx_encoding_to_char(encoding));
        ASSERT_EQ(m.nluc, 25);
        ASSERT_EQ(m.nulc, 25);
        for (int i = 0; i < m.nluc; i++) {
            const LocalToUtfCombinedRow &row = m.luc[i];
            const std::string pair = bytes_of(row.utf1) + bytes_of(row.utf2);
            Outcome r = call(m.to(), bytes_of(row.code));
            ASSERT_FALSE(r.error) << r.error->message;
            EXPECT_EQ(hex(r.out), hex(pair));
            Outcome back = call(m.from(), pair);
            ASSERT_FALSE(back.error) << back.error->message;
            EXPECT_EQ(hex(back.out), hex(bytes_of(row.code)));
            Outcome alone = call(m.from(), bytes_of(row.utf1));
            ASSERT_FALSE(alone.error) << hex(bytes_of(row.utf1)) << ": " << alone.error->message;
            Outcome before_ascii = call(m.from(), bytes_of(row.utf1) + "x");
            ASSERT_FALSE(before_ascii.error) << before_ascii.error->message;
            EXPECT_EQ(hex(before_ascii.out), hex(alone.out + "x"));
        }
    }
}

TEST(Utf8MappedConversions, AsciiPassesUnchanged)
{
    std::string all;
    for (int b = 1; b < 128; b++)
        all += (char) b;
    for (const Mapped &m : all_mapped) {
        for (const Procedure &p : {m.to(), m.from()}) {
            Outcome r = call(p, all);
            ASSERT_FALSE(r.error) << p.symbol << ": " << r.error->message;
            EXPECT_EQ(r.out, all) << p.symbol << " " << qx_encoding_to_char(m.encoding);
        }
    }
}

struct EdgeCase {
    EncodingId encoding;
    bool to_utf8;
    std::string in;
    std::string out;        // when no error
    const char *sqlstate;   // nullptr: converts
    const char *message;
};

TEST(Utf8MappedConversions, EdgeCases)
{
    const std::string nul_inside("A\0B", 3);
    const EdgeCase cases[] = {
        {QX_SJIS, true, nul_inside, "", "22021", "invalid byte sequence for encoding \"SJIS\": 0x00"},
        {QX_SJIS, false, nul_inside, "", "22021", "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {QX_LATIN2, false, "a\xc3\xa9", "a\xe9", nullptr, nullptr},
        {QX_LATIN2, false, "\xc1\xa9", "", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc1 0xa9"},
        {QX_LATIN2, false, "\xe2\x82\xac", "", "22P05",
         "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"LATIN2\""},
        {QX_WIN1250, false, "\xe2\x82\xac", "\x80", nullptr, nullptr},
        {QX_LATIN9, false, "\xe2\x82\xac", "\xa4", nullptr, nullptr},
        // Characters cut by the end name only the bytes that are there.
        {QX_SJIS, true, "ab\x82", "", "22021", "invalid byte sequence for encoding \"SJIS\": 0x82"},
        {QX_SJIS, false, "\xe3\x81", "", "22021", "invalid byte sequence for encoding \"UTF8\": 0xe3 0x81"},
        {QX_GB18030, true, "\x81\x30\x81", "", "22021",
         "invalid byte sequence for encoding \"GB18030\": 0x81 0x30 0x81"},
        // SJIS: the backslash stays, U+00A5 becomes it, and the IBM code wins for U+2116.
        {QX_SJIS, true, "\x5c", "\x5c", nullptr, nullptr},
        {QX_SJIS, false, "\xc2\xa5", "\x5c", nullptr, nullptr},
        {QX_SJIS, false, "\xe2\x80\xbe", "\x7e", nullptr, nullptr},
        {QX_SJIS, false, "\xe2\x84\x96", "\xfa\x59", nullptr, nullptr},
        {QX_SJIS, true, "\x87\x82", "\xe2\x84\x96", nullptr, nullptr},
        {QX_SJIS, true, "\xfa\x59", "\xe2\x84\x96", nullptr, nullptr},
        {QX_SJIS, true, "\xf0\x40", "", "22P05",
         "character with byte sequence 0xf0 0x40 in encoding \"SJIS\" has no equivalent in encoding \"UTF8\""},
        // SHIFT_JIS_2004 pairs.
        {QX_SHIFT_JIS_2004, true, "\x82\xf5", "\xe3\x81\x8b\xe3\x82\x9a", nullptr, nullptr},
        {QX_SHIFT_JIS_2004, false, "\xe3\x81\x8b\xe3\x82\x9a", "\x82\xf5", nullptr, nullptr},
        {QX_SHIFT_JIS_2004, false, "\xe3\x81\x8b", "\x82\xa9", nullptr, nullptr},
        {QX_SHIFT_JIS_2004, false, "\xe3\x81\x8b\xe3\x82\x9b", "\x82\xa9\x81\x4a", nullptr, nullptr},
        // U+3099 has no code of its own, so after U+304B it cannot be written.
        {QX_SHIFT_JIS_2004, false, "\xe3\x81\x8b\xe3\x82\x99", "", "22P05",
         "character with byte sequence 0xe3 0x82 0x99 in encoding \"UTF8\" has no equivalent in encoding \"SHIFT_JIS_2004\""},
        {QX_SHIFT_JIS_2004, false, "\xe3\x82\xa2\xe3\x82\x9a", "", "22P05",
         "character with byte sequence 0xe3 0x82 0x9a in encoding \"UTF8\" has no equivalent in encoding \"SHIFT_JIS_2004\""},
        // An invalid second character is reported where it stands.
        {QX_SHIFT_JIS_2004, false, "\xe3\x81\x8b\xe3\x82", "", "22021",
         "invalid byte sequence for encoding \"UTF8\": 0xe3 0x82"},
        {QX_SHIFT_JIS_2004, false, "\xc2\xa5\xe2\x80\xbe", "\x5c\x7e", nullptr, nullptr},
        {QX_EUC_JIS_2004, false, "\xc2\xa5\xe2\x80\xbe", "\xa1\xef\xa1\xb1", nullptr, nullptr},
        {QX_EUC_JIS_2004, false, "\xc2\x80\xc2\x9f", "\x80\x9f", nullptr, nullptr},
        {QX_EUC_JIS_2004, true, "\x80", "", "22021", "invalid byte sequence for encoding \"EUC_JIS_2004\": 0x80"},
        // GB18030: four-byte codes of the Basic Multilingual Plane only.
        {QX_GB18030, true, "\x81\x30\x81\x30", "\xc2\x80", nullptr, nullptr},
        {QX_GB18030, true, "\x84\x31\xa4\x39", "\xef\xbf\xbf", nullptr, nullptr},
        {QX_GB18030, true, "\x90\x30\x81\x30", "", "22P05",
         "character with byte sequence 0x90 0x30 0x81 0x30 in encoding \"GB18030\" has no equivalent in encoding \"UTF8\""},
        {QX_GB18030, false, "\xf0\x90\x80\x80", "", "22P05",
         "character with byte sequence 0xf0 0x90 0x80 0x80 in encoding \"UTF8\" has no equivalent in encoding \"GB18030\""},
        // BIG5's replacement character and its extra codes.
        {QX_BIG5, true, "\xa2\xcc", "\xef\xbf\xbd", nullptr, nullptr},
        {QX_BIG5, false, "\xef\xbf\xbd", "\xa1\x5a", nullptr, nullptr},
        {QX_BIG5, true, "\xf9\xd6\xf9\xdc", "\xe7\xa2\x81\xe5\xab\xba", nullptr, nullptr},
        // EUC_TW: plane 1 in both forms, plane 14 from UTF-8 only.
        {QX_EUC_TW, true, "\x8e\xa1\xa1\xa1\xa1\xa1", "\xe3\x80\x80\xe3\x80\x80", nullptr, nullptr},
        {QX_EUC_TW, false, "\xe3\x80\x80", "\xa1\xa1", nullptr, nullptr},
        {QX_EUC_TW, false, "\xe4\xb8\xa8", "\x8e\xae\xa1\xa1", nullptr, nullptr},
        {QX_EUC_TW, true, "\x8e\xae\xa1\xa1", "", "22021",
         "invalid byte sequence for encoding \"EUC_TW\": 0x8e 0xae 0xa1 0xa1"},
        // GBK's euro sign is a single byte from UTF-8 only.
        {QX_GBK, false, "\xe2\x82\xac", "\x80", nullptr, nullptr},
        {QX_GBK, true, "\x80", "", "22021", "invalid byte sequence for encoding \"GBK\": 0x80"},
        // EUC_JP's code page 932 forms; U+00A6 still reaches 0x8FA2C3.
        {QX_EUC_JP, true, "\xa1\xc1\x8f\xa2\xc3", "\xef\xbd\x9e\xef\xbf\xa4", nullptr, nullptr},
        {QX_EUC_JP, false, "\xc2\xa6", "\x8f\xa2\xc3", nullptr, nullptr},
        {QX_EUC_JP, false, "\xe2\x88\xaa", "\xa2\xc0", nullptr, nullptr},
        // U+327E in the three Korean encodings; UHC's user-defined codes.
        {QX_EUC_KR, false, "\xe3\x89\xbe", "\xa2\xe8", nullptr, nullptr},
        {QX_UHC, false, "\xe3\x89\xbe", "\xa2\xe8", nullptr, nullptr},
        {QX_JOHAB, false, "\xe3\x89\xbe", "\xd9\xe8", nullptr, nullptr},
        {QX_UHC, true, "\xc9\xa1\xfe\xfe", "\xee\x80\x80\xee\x82\xbb", nullptr, nullptr},
    };
    for (const EdgeCase &c : cases) {
        const Mapped &m = mapped(c.encoding);
        Outcome r = call(c.to_utf8 ? m.to() : m.from(), c.in);
        const std::string what =
            std::string(c.to_utf8 ? m.to_utf8 : m.from_utf8) + " " + hex(c.in);
        if (c.sqlstate == nullptr) {
            ASSERT_FALSE(r.error) << what << ": " << r.error->message;
            EXPECT_EQ(hex(r.out), hex(c.out)) << what;
        } else {
            ASSERT_TRUE(r.error) << what << " gave " << hex(r.out);
            EXPECT_EQ(r.error->level, ERROR) << what;
            EXPECT_EQ(r.error->sqlstate_text(), c.sqlstate) << what;
            EXPECT_EQ(r.error->message, c.message) << what;
        }
    }
}

struct FrameCase {
    Procedure proc;
    int32 from, to, len;
    const char *message;
};

TEST(Utf8MappedConversions, FrameIsChecked)
{
    const Procedure sjis_to_utf8 = mapped(QX_SJIS).to();
    const Procedure utf8_to_big5 = mapped(QX_BIG5).from();
    const Procedure win_to_utf8 = mapped(QX_WIN1250).to();
    const Procedure utf8_to_win = mapped(QX_WIN1250).from();
    const Procedure iso_to_utf8 = mapped(QX_LATIN2).to();
    const Procedure utf8_to_iso = mapped(QX_LATIN2).from();
    const FrameCase cases[] = {
        {sjis_to_utf8, QX_EUC_JP, QX_UTF8, 1, "expected source encoding \"SJIS\", but got \"EUC_JP\""},
        {sjis_to_utf8, QX_SJIS, QX_LATIN1, 1,
         "expected destination encoding \"UTF8\", but got \"LATIN1\""},
        {sjis_to_utf8, 42, QX_UTF8, 1, "invalid source encoding ID: 42"},
        {sjis_to_utf8, -1, QX_UTF8, 1, "invalid source encoding ID: -1"},
        {sjis_to_utf8, QX_SJIS, 42, 1, "invalid destination encoding ID: 42"},
        {sjis_to_utf8, QX_SJIS, QX_UTF8, -1, "encoding conversion length must not be negative"},
        {utf8_to_big5, QX_UTF8, QX_GBK, 1, "expected destination encoding \"BIG5\", but got \"GBK\""},
        {utf8_to_big5, QX_BIG5, QX_BIG5, 1, "expected source encoding \"UTF8\", but got \"BIG5\""},
        {utf8_to_win, QX_UTF8, QX_LATIN2, 1, "unexpected encoding ID 9 for WIN character sets"},
        {win_to_utf8, QX_LATIN2, QX_UTF8, 1, "unexpected encoding ID 9 for WIN character sets"},
        {win_to_utf8, QX_WIN1250, QX_LATIN2, 1,
         "expected destination encoding \"UTF8\", but got \"LATIN2\""},
        {utf8_to_win, QX_UTF8, 42, 1, "invalid destination encoding ID: 42"},
        {utf8_to_win, QX_UTF8, QX_WIN1250, -1, "encoding conversion length must not be negative"},
        {utf8_to_iso, QX_UTF8, QX_LATIN1, 1, "unexpected encoding ID 8 for ISO 8859 character sets"},
        {iso_to_utf8, QX_WIN1250, QX_UTF8, 1, "unexpected encoding ID 29 for ISO 8859 character sets"},
        {utf8_to_iso, QX_LATIN2, QX_LATIN2, 1, "expected source encoding \"UTF8\", but got \"LATIN2\""},
    };
    for (const FrameCase &c : cases) {
        Outcome r = call(c.proc, "a", c.from, c.to, c.len);
        ASSERT_TRUE(r.error) << c.proc.symbol << " " << c.from << " " << c.to << " " << c.len;
        EXPECT_EQ(r.error->level, ERROR);
        EXPECT_EQ(r.error->sqlstate_text(), "XX000") << c.message;
        EXPECT_EQ(r.error->message, c.message);
    }
    // The multi-encoding modules serve exactly the encodings of their maps.
    for (const Mapped &m : all_mapped) {
        for (const Procedure &p : {m.to(), m.from()}) {
            Outcome r = call(p, "a\xc3\xa9", p.from, p.to, 1);
            ASSERT_FALSE(r.error) << p.symbol << " " << qx_encoding_to_char(m.encoding) << ": "
                                  << r.error->message;
            EXPECT_EQ(r.out, "a");
        }
    }
}

} // namespace
