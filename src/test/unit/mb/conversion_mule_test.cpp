// The conversion modules that go through MULE internal code (and the
// arithmetic EUC_JIS_2004 - SHIFT_JIS_2004 one), loaded from their module
// files and called with the machinery's frame: the characters and errors of
// each module, and sweeps over every code showing that what converts comes
// back unchanged, but for the known one-way codes.
#include "conversion_proc_call.h"

#include "eucjp_sjis_conv_maps.h"

#include <functional>
#include <set>

namespace {

// Defines a constant named after the exported symbol and takes the symbol string from the same
// token, so the name used in the tests and the name looked up in the module cannot differ. The
// macro is undefined right after the list.
#define P(module, symbol, from, to) const Procedure symbol{module, #symbol, from, to}
// The two encodings are more than labels. FrameIsChecked passes them back to the procedure and
// expects them in its error text, so swapping them in one entry makes that test fail.
P(LATIN_MIC_CONV_MODULE, latin1_to_mic, QX_LATIN1, QX_MULE_INTERNAL);
P(LATIN_MIC_CONV_MODULE, mic_to_latin1, QX_MULE_INTERNAL, QX_LATIN1);
P(LATIN_MIC_CONV_MODULE, latin3_to_mic, QX_LATIN3, QX_MULE_INTERNAL);
P(LATIN_MIC_CONV_MODULE, mic_to_latin3, QX_MULE_INTERNAL, QX_LATIN3);
P(LATIN_MIC_CONV_MODULE, latin4_to_mic, QX_LATIN4, QX_MULE_INTERNAL);
P(LATIN_MIC_CONV_MODULE, mic_to_latin4, QX_MULE_INTERNAL, QX_LATIN4);
P(LATIN2_WIN1250_CONV_MODULE, latin2_to_mic, QX_LATIN2, QX_MULE_INTERNAL);
P(LATIN2_WIN1250_CONV_MODULE, mic_to_latin2, QX_MULE_INTERNAL, QX_LATIN2);
P(LATIN2_WIN1250_CONV_MODULE, win1250_to_mic, QX_WIN1250, QX_MULE_INTERNAL);
P(LATIN2_WIN1250_CONV_MODULE, mic_to_win1250, QX_MULE_INTERNAL, QX_WIN1250);
// These two connect single-byte encodings directly, yet they work in two steps through
// MULE_INTERNAL. The error cases below show it: a byte may fail in either step, and the message
// names the encodings of that step.
P(LATIN2_WIN1250_CONV_MODULE, latin2_to_win1250, QX_LATIN2, QX_WIN1250);
P(LATIN2_WIN1250_CONV_MODULE, win1250_to_latin2, QX_WIN1250, QX_LATIN2);
P(CYRILLIC_MIC_CONV_MODULE, koi8r_to_mic, QX_KOI8R, QX_MULE_INTERNAL);
P(CYRILLIC_MIC_CONV_MODULE, mic_to_koi8r, QX_MULE_INTERNAL, QX_KOI8R);
P(CYRILLIC_MIC_CONV_MODULE, iso_to_mic, QX_ISO_8859_5, QX_MULE_INTERNAL);
P(CYRILLIC_MIC_CONV_MODULE, mic_to_iso, QX_MULE_INTERNAL, QX_ISO_8859_5);
P(CYRILLIC_MIC_CONV_MODULE, win1251_to_mic, QX_WIN1251, QX_MULE_INTERNAL);
P(CYRILLIC_MIC_CONV_MODULE, mic_to_win1251, QX_MULE_INTERNAL, QX_WIN1251);
P(CYRILLIC_MIC_CONV_MODULE, win866_to_mic, QX_WIN866, QX_MULE_INTERNAL);
P(CYRILLIC_MIC_CONV_MODULE, mic_to_win866, QX_MULE_INTERNAL, QX_WIN866);
// From here on the Cyrillic entries connect the encodings pairwise. They too pass through
// MULE_INTERNAL, where Cyrillic letters are held as KOI8-R codes behind the lead byte 0x8b.
P(CYRILLIC_MIC_CONV_MODULE, koi8r_to_win1251, QX_KOI8R, QX_WIN1251);
P(CYRILLIC_MIC_CONV_MODULE, win1251_to_koi8r, QX_WIN1251, QX_KOI8R);
P(CYRILLIC_MIC_CONV_MODULE, koi8r_to_win866, QX_KOI8R, QX_WIN866);
P(CYRILLIC_MIC_CONV_MODULE, win866_to_koi8r, QX_WIN866, QX_KOI8R);
P(CYRILLIC_MIC_CONV_MODULE, win866_to_win1251, QX_WIN866, QX_WIN1251);
P(CYRILLIC_MIC_CONV_MODULE, win1251_to_win866, QX_WIN1251, QX_WIN866);
P(CYRILLIC_MIC_CONV_MODULE, iso_to_koi8r, QX_ISO_8859_5, QX_KOI8R);
P(CYRILLIC_MIC_CONV_MODULE, koi8r_to_iso, QX_KOI8R, QX_ISO_8859_5);
P(CYRILLIC_MIC_CONV_MODULE, iso_to_win1251, QX_ISO_8859_5, QX_WIN1251);
P(CYRILLIC_MIC_CONV_MODULE, win1251_to_iso, QX_WIN1251, QX_ISO_8859_5);
P(CYRILLIC_MIC_CONV_MODULE, iso_to_win866, QX_ISO_8859_5, QX_WIN866);
P(CYRILLIC_MIC_CONV_MODULE, win866_to_iso, QX_WIN866, QX_ISO_8859_5);
P(EUCKR_MIC_CONV_MODULE, euc_kr_to_mic, QX_EUC_KR, QX_MULE_INTERNAL);
P(EUCKR_MIC_CONV_MODULE, mic_to_euc_kr, QX_MULE_INTERNAL, QX_EUC_KR);
P(EUCCN_MIC_CONV_MODULE, euc_cn_to_mic, QX_EUC_CN, QX_MULE_INTERNAL);
P(EUCCN_MIC_CONV_MODULE, mic_to_euc_cn, QX_MULE_INTERNAL, QX_EUC_CN);
P(EUCJP_SJIS_CONV_MODULE, euc_jp_to_sjis, QX_EUC_JP, QX_SJIS);
P(EUCJP_SJIS_CONV_MODULE, sjis_to_euc_jp, QX_SJIS, QX_EUC_JP);
P(EUCJP_SJIS_CONV_MODULE, euc_jp_to_mic, QX_EUC_JP, QX_MULE_INTERNAL);
P(EUCJP_SJIS_CONV_MODULE, mic_to_euc_jp, QX_MULE_INTERNAL, QX_EUC_JP);
P(EUCJP_SJIS_CONV_MODULE, sjis_to_mic, QX_SJIS, QX_MULE_INTERNAL);
P(EUCJP_SJIS_CONV_MODULE, mic_to_sjis, QX_MULE_INTERNAL, QX_SJIS);
P(EUCTW_BIG5_CONV_MODULE, euc_tw_to_mic, QX_EUC_TW, QX_MULE_INTERNAL);
P(EUCTW_BIG5_CONV_MODULE, mic_to_euc_tw, QX_MULE_INTERNAL, QX_EUC_TW);
P(EUCTW_BIG5_CONV_MODULE, big5_to_mic, QX_BIG5, QX_MULE_INTERNAL);
P(EUCTW_BIG5_CONV_MODULE, mic_to_big5, QX_MULE_INTERNAL, QX_BIG5);
P(EUCTW_BIG5_CONV_MODULE, euc_tw_to_big5, QX_EUC_TW, QX_BIG5);
P(EUCTW_BIG5_CONV_MODULE, big5_to_euc_tw, QX_BIG5, QX_EUC_TW);
// These two work by arithmetic on the codes, so no MULE_INTERNAL form appears in their tests or
// errors.
P(SJIS2004_EUC2004_CONV_MODULE, euc_jis_2004_to_shift_jis_2004, QX_EUC_JIS_2004, QX_SHIFT_JIS_2004);
P(SJIS2004_EUC2004_CONV_MODULE, shift_jis_2004_to_euc_jis_2004, QX_SHIFT_JIS_2004, QX_EUC_JIS_2004);
#undef P

// Kept by hand and walked only by FrameIsChecked. A procedure added to the definitions above has
// to be added here as well, or its frame check goes untested.
const Procedure *const all_procedures[] = {
    &latin1_to_mic, &mic_to_latin1, &latin3_to_mic, &mic_to_latin3, &latin4_to_mic, &mic_to_latin4,
    &latin2_to_mic, &mic_to_latin2, &win1250_to_mic, &mic_to_win1250, &latin2_to_win1250,
    &win1250_to_latin2, &koi8r_to_mic, &mic_to_koi8r, &iso_to_mic, &mic_to_iso, &win1251_to_mic,
    &mic_to_win1251, &win866_to_mic, &mic_to_win866, &koi8r_to_win1251, &win1251_to_koi8r,
    &koi8r_to_win866, &win866_to_koi8r, &win866_to_win1251, &win1251_to_win866, &iso_to_koi8r,
    &koi8r_to_iso, &iso_to_win1251, &win1251_to_iso, &iso_to_win866, &win866_to_iso,
    &euc_kr_to_mic, &mic_to_euc_kr, &euc_cn_to_mic, &mic_to_euc_cn, &euc_jp_to_sjis,
    &sjis_to_euc_jp, &euc_jp_to_mic, &mic_to_euc_jp, &sjis_to_mic, &mic_to_sjis, &euc_tw_to_mic,
    &mic_to_euc_tw, &big5_to_mic, &mic_to_big5, &euc_tw_to_big5, &big5_to_euc_tw,
    &euc_jis_2004_to_shift_jis_2004, &shift_jis_2004_to_euc_jis_2004};

// Input and output are mostly written as string literals, which brings two traps. A literal
// converted to std::string ends at its first zero byte, so inputs with one use NUL. A \x escape
// also swallows any hex digits after it, so the text placed after an escape uses letters such as z
// or y.
struct GoodCase {
    const Procedure *proc;
    std::string in;
    std::string out;
};

// The whole message is compared, including the list of offending bytes, so a case fixes how many
// bytes the procedure blames as well as the kind of error.
struct BadCase {
    const Procedure *proc;
    std::string in;
    const char *sqlstate;
    std::string message;
};

// The expected text for malformed input. `bytes` is already formatted, as in "0x8f 0xb0", and
// lists just the bytes of the failing character, not the whole input.
std::string invalid(const char *enc, const char *bytes)
{
    return std::string("invalid byte sequence for encoding \"") + enc + "\": " + bytes;
}

// The expected text for a well-formed character the target cannot hold. In a two-step conversion,
// `from` and `to` are the encodings of the step that failed, not those of the procedure.
std::string untranslatable(const char *bytes, const char *from, const char *to)
{
    return std::string("character with byte sequence ") + bytes + " in encoding \"" + from +
           "\" has no equivalent in encoding \"" + to + "\"";
}

// A conversion that raises an error ends the loop, while a wrong result is reported and the next
// case still runs. Comparing hex text keeps failures readable for bytes that cannot be printed.
void expect_good(const GoodCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const GoodCase &c = cases[i];
        Outcome r = call(*c.proc, c.in);
        // The streamed text is evaluated only on failure, so the error is dereferenced only when
        // there is one.
        ASSERT_FALSE(r.error) << c.proc->symbol << " " << hex(c.in) << ": " << r.error->message;
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.proc->symbol << " " << hex(c.in);
    }
}

void expect_bad(const BadCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const BadCase &c = cases[i];
        Outcome r = call(*c.proc, c.in);
        // Has to be an ASSERT, because the lines below dereference the error.
        ASSERT_TRUE(r.error) << c.proc->symbol << " " << hex(c.in) << " gave " << hex(r.out);
        EXPECT_EQ(r.error->level, ERROR);
        EXPECT_EQ(r.error->sqlstate_text(), c.sqlstate) << c.proc->symbol << " " << hex(c.in);
        EXPECT_EQ(r.error->message, c.message) << c.proc->symbol << " " << hex(c.in);
    }
}

// Macros, because the element count can be taken only where the array type is still visible.
// Inside the functions the argument is just a pointer.
#define EXPECT_GOOD(cases) expect_good(cases, lengthof(cases))
#define EXPECT_BAD(cases) expect_bad(cases, lengthof(cases))

// Takes ints so that loop variables and sums such as 0xa0 + plane can be passed without a cast.
// Each value is cut down to one byte, and a zero would be kept.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += (char) c;
    return s;
}

// The explicit length keeps the zero byte. Built from the literal alone, the string would end
// after "a" and convert without error. The good letter in front shows that just the failing byte
// is reported.
const std::string NUL("a\0b", 3);

// In MULE_INTERNAL, a high byte of a single-byte encoding gets a lead byte: 0x81 for LATIN1, 0x82
// for LATIN2, 0x83 for LATIN3, 0x84 for LATIN4 and 0x8b for the Cyrillic ones. ASCII has none.
// WIN1250 is recoded to LATIN2 first, so 0x8a becomes 0x82 0xa9. The Cyrillic encodings meet in
// KOI8-R: ISO_8859_5 0xb0 becomes 0x8b 0xe1, which WIN1251 writes as 0xc0.
TEST(MuleConversions, SingleByteCharacters)
{
    const GoodCase cases[] = {
        {&latin1_to_mic, "caf\xe9", "caf\x81\xe9"},
        {&mic_to_latin1, "caf\x81\xe9", "caf\xe9"},
        {&latin3_to_mic, "\xa1", "\x83\xa1"},
        {&mic_to_latin3, "\x83\xa1", "\xa1"},
        {&latin4_to_mic, "\xff", "\x84\xff"},
        {&mic_to_latin4, "\x84\xff", "\xff"},
        {&latin2_to_mic, "\xb1", "\x82\xb1"},
        {&mic_to_latin2, "\x82\xb1", "\xb1"},
        {&win1250_to_mic, "\x8a", "\x82\xa9"},
        {&mic_to_win1250, "\x82\xa9", "\x8a"},
        {&win1250_to_latin2, "\x80\x9b", "\x80\x9b"}, // unchanged punctuation codes
        {&latin2_to_win1250, "\xa1", "\xa5"},
        {&koi8r_to_mic, "\xc1\x80", "\x8b\xc1\x8b\x80"},
        {&mic_to_koi8r, "\x8b\xc1", "\xc1"},
        {&win1251_to_mic, "\xa5", "\x8b\xbd"},
        {&koi8r_to_win1251, "\xbd", "\xa5"},
        {&iso_to_mic, "\xb0\xf1", "\x8b\xe1\x8b\xa3"},
        {&mic_to_iso, "\x8b\xe1", "\xb0"},
        {&win866_to_mic, "\xad", "\x8b\xce"},
        {&koi8r_to_win866, "\xad", "\xad"},
        {&win866_to_koi8r, "\xad", "\xce"}, // the WIN866 pair is not a mutual inverse
        {&win866_to_win1251, "\x80", "\xc0"},
        {&win1251_to_win866, "\xc0", "\x80"},
        {&iso_to_koi8r, "\xd0", "\xc1"},
        {&iso_to_win1251, "\xb0", "\xc0"},
        {&win1251_to_iso, "\xff", "\xef"},
        {&iso_to_win866, "\xa1", "\xf0"},
        {&win866_to_iso, "\xf1", "\xf1"},
        {&koi8r_to_iso, "plain", "plain"},
    };
    EXPECT_GOOD(cases);
}

// Two classes of error are kept apart. 22021 is malformed input: a zero byte, or a lead byte at
// the end of the string. 22P05 is a complete character without equivalent, which includes a
// foreign lead byte and, for LATIN2, a second byte without the high bit, as in 0x82 0x41.
TEST(MuleConversions, SingleByteErrors)
{
    const BadCase cases[] = {
        {&latin1_to_mic, NUL, "22021", invalid("LATIN1", "0x00")},
        {&win1250_to_mic, NUL, "22021", invalid("WIN1250", "0x00")},
        {&iso_to_koi8r, NUL, "22021", invalid("ISO_8859_5", "0x00")},
        {&mic_to_latin1, NUL, "22021", invalid("MULE_INTERNAL", "0x00")},
        {&mic_to_latin1, "a\x81", "22021", invalid("MULE_INTERNAL", "0x81")},
        {&mic_to_win866, "\x8b", "22021", invalid("MULE_INTERNAL", "0x8b")},
        {&mic_to_latin1, "\x82\xe9", "22P05", untranslatable("0x82 0xe9", "MULE_INTERNAL", "LATIN1")},
        {&mic_to_latin3, "\x81\xe9", "22P05", untranslatable("0x81 0xe9", "MULE_INTERNAL", "LATIN3")},
        {&mic_to_latin2, "\x82\x41", "22P05", untranslatable("0x82 0x41", "MULE_INTERNAL", "LATIN2")},
        {&mic_to_iso, "\x8b\xbd", "22P05", untranslatable("0x8b 0xbd", "MULE_INTERNAL", "ISO_8859_5")},
        // First step of a two-step procedure: the source encoding is named.
        {&win1251_to_mic, "\xb9", "22P05", untranslatable("0xb9", "WIN1251", "MULE_INTERNAL")},
        {&win1251_to_koi8r, "\xb9", "22P05", untranslatable("0xb9", "WIN1251", "MULE_INTERNAL")},
        {&win866_to_koi8r, "\xb0", "22P05", untranslatable("0xb0", "WIN866", "MULE_INTERNAL")},
        {&win1250_to_latin2, "\xa6", "22P05", untranslatable("0xa6", "WIN1250", "MULE_INTERNAL")},
        // Second step: MULE_INTERNAL is named.
        {&koi8r_to_win866, "\x80", "22P05", untranslatable("0x8b 0x80", "MULE_INTERNAL", "WIN866")},
        {&koi8r_to_iso, "\xbd", "22P05", untranslatable("0x8b 0xbd", "MULE_INTERNAL", "ISO_8859_5")},
        {&latin2_to_win1250, "\x8a", "22P05", untranslatable("0x82 0x8a", "MULE_INTERNAL", "WIN1250")},
    };
    EXPECT_BAD(cases);
}

// Every byte of a single-byte encoding's source that converts comes back;
// `oneway` lists those that come back as another byte.
void sweep_single(const Procedure &there, const Procedure &back, const std::set<int> &oneway)
{
    // Collects the bytes that come back different. Comparing the whole set at the end catches both
    // a new one-way code and a listed one that has begun to come back.
    std::set<int> changed;
    int converted = 0;
    // Starts at 1 because the zero byte is refused by these procedures.
    for (int b = 1; b < 256; b++) {
        std::string in(1, (char) b);
        Outcome r = call(there, in);
        // A byte without equivalent is allowed here and just not counted. The lower bound after
        // the loop keeps this from hiding a procedure that refuses too much.
        if (r.error)
            continue;
        converted++;
        Outcome r2 = call(back, r.out);
        // Whatever the first direction produces, the second has to accept, even for the one-way
        // codes.
        ASSERT_FALSE(r2.error) << there.symbol << " " << hex(in) << ": " << r2.error->message;
        if (r2.out != in)
            changed.insert(b);
    }
    // The ASCII bytes 1 to 127 make 127, so reaching 128 takes at least one converted byte from
    // the high half.
    EXPECT_GE(converted, 128) << there.symbol;
    EXPECT_EQ(changed, oneway) << there.symbol;
}

TEST(MuleConversions, SingleByteRoundTrips)
{
    const std::set<int> none;
    // Direct pairs are swept in both directions because their one-way codes depend on where the
    // sweep starts. KOI8-R 0xad and 0xce both reach WIN866 0xad, so the sweep from KOI8-R loses
    // 0xad, while the one from WIN866 goes 0xad to 0xce to 0xad and loses nothing.
    const struct {
        const Procedure *there, *back;
        std::set<int> oneway;
    } pairs[] = {
        {&latin1_to_mic, &mic_to_latin1, none},     {&latin3_to_mic, &mic_to_latin3, none},
        {&latin4_to_mic, &mic_to_latin4, none},     {&latin2_to_mic, &mic_to_latin2, none},
        {&win1250_to_mic, &mic_to_win1250, none},   {&koi8r_to_mic, &mic_to_koi8r, none},
        {&iso_to_mic, &mic_to_iso, none},           {&win1251_to_mic, &mic_to_win1251, none},
        {&win866_to_mic, &mic_to_win866, none},     {&latin2_to_win1250, &win1250_to_latin2, none},
        {&win1250_to_latin2, &latin2_to_win1250, none},
        {&koi8r_to_win1251, &win1251_to_koi8r, none}, {&win1251_to_koi8r, &koi8r_to_win1251, none},
        // KOI8-R 0xAD (and WIN1251 0xB4, the same letter) reach WIN866 0xAD, which is KOI8-R 0xCE.
        {&koi8r_to_win866, &win866_to_koi8r, {0xad}}, {&win866_to_koi8r, &koi8r_to_win866, none},
        {&win866_to_win1251, &win1251_to_win866, none},
        {&win1251_to_win866, &win866_to_win1251, {0xb4}},
        {&iso_to_koi8r, &koi8r_to_iso, none},       {&koi8r_to_iso, &iso_to_koi8r, none},
        {&iso_to_win1251, &win1251_to_iso, none},   {&win1251_to_iso, &iso_to_win1251, none},
        {&iso_to_win866, &win866_to_iso, none},     {&win866_to_iso, &iso_to_win866, none},
    };
    // A failed ASSERT in sweep_single leaves only that call, so the remaining pairs are still
    // swept.
    for (const auto &p : pairs)
        sweep_single(*p.there, *p.back, p.oneway);
}

// The ISO_8859_5 and WIN1251 tables are each the inverse of their partner:
// every KOI8-R code that converts to them comes back.
TEST(MuleConversions, CyrillicTablesAreInverses)
{
    for (const Procedure *to : {&mic_to_iso, &mic_to_win1251}) {
        // The partner is chosen by comparing addresses, which works because each Procedure is a
        // single named object.
        const Procedure *from = to == &mic_to_iso ? &iso_to_mic : &win1251_to_mic;
        // Only the high half is tried, since ASCII carries no lead byte in MULE_INTERNAL.
        for (int b = 0x80; b < 256; b++) {
            std::string mic = bytes({0x8b, b});
            Outcome r = call(*to, mic);
            // Some KOI8-R codes have no place in the target, 0xbd in ISO_8859_5 for one. Those are
            // passed over, as the claim concerns only the codes that convert.
            if (r.error)
                continue;
            Outcome back = call(*from, r.out);
            ASSERT_FALSE(back.error) << to->symbol << " " << hex(mic);
            EXPECT_EQ(hex(back.out), hex(mic)) << to->symbol;
        }
    }
    // The WIN866 pair is not: KOI8-R 0xAD goes to WIN866 0xAD, which comes back as 0xCE.
    EXPECT_EQ(hex(call(mic_to_win866, "\x8b\xad").out), hex("\xad"));
    EXPECT_EQ(hex(call(win866_to_mic, "\xad").out), hex("\x8b\xce"));
}

// Both encodings keep their two bytes and gain one lead byte in MULE_INTERNAL, 0x93 for EUC_KR and
// 0x91 for EUC_CN.
TEST(MuleConversions, KoreanAndChinese)
{
    const GoodCase good[] = {
        {&euc_kr_to_mic, "a\xb0\xa1", "a\x93\xb0\xa1"},
        {&mic_to_euc_kr, "a\x93\xb0\xa1", "a\xb0\xa1"},
        {&euc_cn_to_mic, "\xb0\xa1", "\x91\xb0\xa1"},
        {&euc_cn_to_mic, "\x80\x80", "\x91\x80\x80"}, // no range test beyond the high bit
        {&mic_to_euc_cn, "\x91\xb0\xa1z", "\xb0\xa1z"},
    };
    EXPECT_GOOD(good);
    // The two decoders differ in the order of their tests. For a lone 0x92, mic_to_euc_kr finds
    // the character cut short and reports 22021, while mic_to_euc_cn rejects the foreign lead byte
    // first and reports 22P05. The cases pin both behaviours, so making the two alike would break
    // one of them.
    const BadCase bad[] = {
        {&euc_kr_to_mic, NUL, "22021", invalid("EUC_KR", "0x00")},
        {&euc_kr_to_mic, "\xb0\x41", "22021", invalid("EUC_KR", "0xb0 0x41")},
        {&euc_kr_to_mic, "\xb0\xa1\xb0", "22021", invalid("EUC_KR", "0xb0")},
        {&euc_cn_to_mic, NUL, "22021", invalid("EUC_CN", "0x00")},
        {&euc_cn_to_mic, "\xb0\x41", "22021", invalid("EUC_CN", "0xb0 0x41")},
        {&euc_cn_to_mic, "a\xb0", "22021", invalid("EUC_CN", "0xb0")},
        {&mic_to_euc_kr, NUL, "22021", invalid("MULE_INTERNAL", "0x00")},
        {&mic_to_euc_kr, "\x91\xb0\xa1", "22P05", untranslatable("0x91 0xb0 0xa1", "MULE_INTERNAL", "EUC_KR")},
        {&mic_to_euc_kr, "\x92", "22021", invalid("MULE_INTERNAL", "0x92")},
        {&mic_to_euc_cn, "\x92", "22P05", untranslatable("0x92", "MULE_INTERNAL", "EUC_CN")},
        {&mic_to_euc_cn, "\x91\xb0", "22021", invalid("MULE_INTERNAL", "0x91 0xb0")},
        {&mic_to_euc_cn, "\x91\xb0\x41", "22021", invalid("MULE_INTERNAL", "0x91 0xb0 0x41")},
        {&mic_to_euc_cn, NUL, "22021", invalid("MULE_INTERNAL", "0x00")},
    };
    EXPECT_BAD(bad);
}

// Calls f for every two-byte code with the given lead and trail ranges.
void for_codes(int lead_lo, int lead_hi, const std::function<bool(int)> &trail_ok,
               const std::function<void(int, int)> &f)
{
    // Both lead bounds are inclusive. As f is a separate call for each code, a return or a failed
    // ASSERT inside it ends the work on that code alone and the sweep goes on.
    for (int a = lead_lo; a <= lead_hi; a++)
        for (int b = 0; b < 256; b++)
            if (trail_ok(b))
                f(a, b);
}

// The 94 byte values used for both bytes of a character in the 94 by 94 EUC sets.
bool euc_byte(int b) { return b >= 0xa1 && b <= 0xfe; }

TEST(MuleConversions, KoreanAndChineseRoundTrips)
{
    int n = 0;
    // The Korean sweep stays within the 94 by 94 set, while the Chinese one below uses all pairs
    // of high bytes, because euc_cn_to_mic looks at nothing but the high bit.
    for_codes(0xa1, 0xfe, euc_byte, [&](int a, int b) {
        std::string in = bytes({a, b});
        Outcome mic = call(euc_kr_to_mic, in);
        ASSERT_FALSE(mic.error) << hex(in);
        EXPECT_EQ(hex(call(mic_to_euc_kr, mic.out).out), hex(in));
        n++;
    });
    for_codes(0x80, 0xff, [](int b) { return b >= 0x80; }, [&](int a, int b) {
        std::string in = bytes({a, b});
        Outcome mic = call(euc_cn_to_mic, in);
        ASSERT_FALSE(mic.error) << hex(in);
        EXPECT_EQ(hex(call(mic_to_euc_cn, mic.out).out), hex(in));
        n++;
    });
    // A failed ASSERT leaves the lambda before n is raised, so the total of 8836 + 16384 = 25220
    // also proves that every code was visited and got through.
    EXPECT_EQ(n, 94 * 94 + 128 * 128);
}

// EUC_JP and MULE_INTERNAL hold the same code bytes and differ in the prefix: none against 0x92
// for JIS X 0208, 0x8f against 0x94 for JIS X 0212, and 0x8e against 0x89 for half-width katakana.
// SJIS needs arithmetic, and for the IBM and NEC codes a table.
TEST(MuleConversions, Japanese)
{
    // User-defined area 1 is plain arithmetic: SJIS leads 0xf0 to 0xf4 with 188 trail bytes each
    // give 940 codes, which fill the ten EUC rows 0xf5 to 0xfe of 94. Area 2, leads 0xf5 to 0xf9,
    // fills the same rows behind 0x8f. A well-formed code without counterpart gives a substitute
    // and no error: 0xa2ae towards EUC_JP, 0x81ac towards SJIS. These two are one character, so
    // the substitute itself converts both ways.
    const GoodCase good[] = {
        // the first level-1 kanji
        {&sjis_to_euc_jp, "\x88\x9f", "\xb0\xa1"},
        {&sjis_to_mic, "\x88\x9f", "\x92\xb0\xa1"},
        {&euc_jp_to_sjis, "\xb0\xa1", "\x88\x9f"},
        {&mic_to_sjis, "\x92\xb0\xa1", "\x88\x9f"},
        {&euc_jp_to_mic, "\xb0\xa1", "\x92\xb0\xa1"},
        {&mic_to_euc_jp, "\x92\xb0\xa1", "\xb0\xa1"},
        // half-width katakana
        {&sjis_to_euc_jp, "a\xb1", "a\x8e\xb1"},
        {&sjis_to_mic, "\xb1", "\x89\xb1"},
        {&euc_jp_to_sjis, "\x8e\xb1", "\xb1"},
        {&euc_jp_to_mic, "\x8e\xb1", "\x89\xb1"},
        {&mic_to_euc_jp, "\x89\xb1", "\x8e\xb1"},
        {&mic_to_sjis, "\x89\xb1", "\xb1"},
        {&mic_to_sjis, "\x89\xa1\x89\xdf", "\xa1\xdf"},
        {&mic_to_euc_jp, "\x89\xdf\x92\xfe\xfe\x94\xa1\xa1", "\x8e\xdf\xfe\xfe\x8f\xa1\xa1"},
        // NEC-selected and IBM codes of one character
        {&sjis_to_euc_jp, "\xed\x40", "\x8f\xd4\xe3"},
        {&sjis_to_euc_jp, "\xfa\x5c", "\x8f\xd4\xe3"},
        {&sjis_to_mic, "\xed\x40", "\x94\xd4\xe3"},
        {&sjis_to_mic, "\xfa\x5c", "\x94\xd4\xe3"},
        {&euc_jp_to_sjis, "\x8f\xd4\xe3", "\xfa\x5c"},
        {&mic_to_sjis, "\x94\xd4\xe3", "\xfa\x5c"},
        {&euc_jp_to_mic, "\x8f\xd4\xe3", "\x94\xd4\xe3"},
        {&mic_to_euc_jp, "\x94\xd4\xe3", "\x8f\xd4\xe3"},
        // an IBM character with a JIS X 0208 code
        {&sjis_to_euc_jp, "\xee\xf9", "\xa2\xcc"},
        {&sjis_to_euc_jp, "\xfa\x54", "\xa2\xcc"},
        {&sjis_to_mic, "\xee\xf9", "\x92\xa2\xcc"},
        {&euc_jp_to_sjis, "\xa2\xcc", "\x81\xca"},
        {&sjis_to_euc_jp, "\xfa\x55", "\x8f\xa2\xc3"},
        // an IBM character outside both JIS sets: the user-defined rows, not area 2
        {&sjis_to_euc_jp, "\xfa\x40", "\x8f\xf3\xf3"},
        {&sjis_to_mic, "\xfc\x4b", "\x94\xf4\xfe"},
        {&euc_jp_to_sjis, "\x8f\xf3\xf3", "\xfa\x40"},
        {&mic_to_sjis, "\x94\xf4\xfe", "\xfc\x4b"},
        // user-defined areas 1 and 2
        {&sjis_to_euc_jp, "\xf0\x40", "\xf5\xa1"},
        {&euc_jp_to_sjis, "\xf5\xa1", "\xf0\x40"},
        {&sjis_to_mic, "\xf0\x40", "\x92\xf5\xa1"},
        {&mic_to_sjis, "\x92\xf5\xa1", "\xf0\x40"},
        {&sjis_to_euc_jp, "\xf4\xfc", "\xfe\xfe"},
        {&euc_jp_to_sjis, "\xfe\xfe", "\xf4\xfc"},
        {&sjis_to_euc_jp, "\xf5\x40", "\x8f\xf5\xa1"},
        {&euc_jp_to_sjis, "\x8f\xf5\xa1", "\xf5\x40"},
        {&sjis_to_mic, "\xf5\x40", "\x94\xf5\xa1"},
        {&mic_to_sjis, "\x94\xf5\xa1", "\xf5\x40"},
        {&sjis_to_euc_jp, "\xf9\xfc", "\x8f\xfe\xfe"},
        {&euc_jp_to_sjis, "\x8f\xfe\xfe", "\xf9\xfc"},
        // the substitutes
        {&sjis_to_euc_jp, "\xeb\x40", "\xa2\xae"},
        {&sjis_to_euc_jp, "\xfc\xfc", "\xa2\xae"},
        {&sjis_to_mic, "\xeb\x40", "\x92\xa2\xae"},
        {&sjis_to_mic, "\xfc\x4c", "\x92\xa2\xae"},
        {&sjis_to_euc_jp, "\xef\x40", "\xa2\xae"}, // unassigned before area 1
        {&euc_jp_to_sjis, "\x8f\xb0\xa1", "\x81\xac"},
        {&mic_to_sjis, "\x94\xb0\xa1", "\x81\xac"},
        // JIS X 0208 rows 1 and 94, ASCII
        {&sjis_to_euc_jp, "x\x81\x40", "x\xa1\xa1"},
        {&sjis_to_euc_jp, "\xea\xa4", "\xf4\xa6"},
        {&euc_jp_to_sjis, "\xf4\xa6y", "\xea\xa4y"},
    };
    EXPECT_GOOD(good);
    // Errors are left for malformed input and for MULE_INTERNAL characters of a foreign or
    // out-of-range code, since ordinary gaps get the substitute. A character cut short is reported
    // with the bytes that are there, so 0x8f 0xb0 is listed as two bytes although the form has
    // three.
    const BadCase bad[] = {
        {&sjis_to_euc_jp, "\x81\x20", "22021", invalid("SJIS", "0x81 0x20")},
        {&sjis_to_mic, "\x81\x20", "22021", invalid("SJIS", "0x81 0x20")},
        {&sjis_to_euc_jp, "a\x88", "22021", invalid("SJIS", "0x88")},
        {&sjis_to_mic, "a\x88", "22021", invalid("SJIS", "0x88")},
        {&sjis_to_euc_jp, "\x80\x40", "22021", invalid("SJIS", "0x80 0x40")},
        {&sjis_to_mic, "\xfd\x40", "22021", invalid("SJIS", "0xfd 0x40")},
        {&sjis_to_euc_jp, NUL, "22021", invalid("SJIS", "0x00")},
        {&euc_jp_to_sjis, NUL, "22021", invalid("EUC_JP", "0x00")},
        {&euc_jp_to_sjis, "\xb0", "22021", invalid("EUC_JP", "0xb0")},
        {&euc_jp_to_mic, "\x8f\xb0", "22021", invalid("EUC_JP", "0x8f 0xb0")},
        {&mic_to_sjis, NUL, "22021", invalid("MULE_INTERNAL", "0x00")},
        {&mic_to_euc_jp, "\x92\xb0", "22021", invalid("MULE_INTERNAL", "0x92 0xb0")},
        {&mic_to_sjis, "\x93\xb0\xa1", "22P05", untranslatable("0x93 0xb0 0xa1", "MULE_INTERNAL", "SJIS")},
        {&mic_to_euc_jp, "\x93\xb0\xa1", "22P05", untranslatable("0x93 0xb0 0xa1", "MULE_INTERNAL", "EUC_JP")},
        // Bytes outside the JIS ranges are no character of these charsets.
        {&mic_to_sjis, "\x92\xc5\x90", "22P05", untranslatable("0x92 0xc5 0x90", "MULE_INTERNAL", "SJIS")},
        {&mic_to_sjis, "\x94\xff\xa1", "22P05", untranslatable("0x94 0xff 0xa1", "MULE_INTERNAL", "SJIS")},
        {&mic_to_sjis, "\x89\xe0", "22P05", untranslatable("0x89 0xe0", "MULE_INTERNAL", "SJIS")},
        {&mic_to_euc_jp, "\x92\x80\x80", "22P05", untranslatable("0x92 0x80 0x80", "MULE_INTERNAL", "EUC_JP")},
        {&mic_to_euc_jp, "\x89\xa0", "22P05", untranslatable("0x89 0xa0", "MULE_INTERNAL", "EUC_JP")},
    };
    EXPECT_BAD(bad);
}

// The IBM extension table: its row counts and the codes of each column.
TEST(MuleConversions, IbmKanjiTable)
{
    // The last row is an end mark with 0xFFFF in every column and is not counted. Loops over the
    // table can stop at it, as the one in JapaneseRoundTrips does.
    const int rows = (int) lengthof(ibmkanji) - 1;
    ASSERT_EQ(rows, 388);
    EXPECT_EQ(ibmkanji[rows].nec, 0xFFFF);
    EXPECT_EQ(ibmkanji[rows].sjis, 0xFFFF);
    EXPECT_EQ(ibmkanji[rows].euc, 0xFFFF);
    // The counters split the rows twice, once by NEC code and once by EUC code. Each split adds up
    // to the whole table: 374 + 14 = 388 and 280 + 2 + 106 = 388, so there is no row without a NEC
    // code in one of the two ranges.
    int nec_selected = 0, row13 = 0, x0212 = 0, x0208 = 0, user = 0;
    for (int i = 0; i < rows; i++) {
        const IbmKanjiRow &r = ibmkanji[i];
        if (i > 0) {
            // Strictly ascending, so no IBM code occurs twice.
            EXPECT_LT(ibmkanji[i - 1].sjis, r.sjis);
        }
        EXPECT_TRUE(r.sjis >= 0xFA40 && r.sjis <= 0xFC4B);
        if (r.nec >= 0xED40 && r.nec <= 0xEEFC)
            nec_selected++;
        else if (r.nec >= 0x8754 && r.nec <= 0x879A)
            row13++;
        // The user-defined range lies within the three-byte codes, so it has to be tested before
        // the wider 0x8F0000 comparison, or its rows would be counted as JIS X 0212.
        if (r.euc >= 0x8FF3F3 && r.euc <= 0x8FF4FE)
            user++;
        else if (r.euc >= 0x8F0000)
            x0212++;
        else
            x0208++;
    }
    EXPECT_EQ(nec_selected, 374);
    EXPECT_EQ(row13, 14);
    EXPECT_EQ(x0212, 280);
    // The two rows whose EUC code has only two bytes. Their SJIS codes, 0xfa54 and 0xfa5b, are
    // among the one-way codes of the next test, because the way back gives the ordinary JIS X 0208
    // code.
    EXPECT_EQ(x0208, 2);
    // The user-defined codes run without a gap from 0x8ff3f3 to 0x8ff4fe: 12 cells at the end of
    // row 0xf3 and all 94 of row 0xf4.
    EXPECT_EQ(user, 106);
    EXPECT_EQ(ibmkanji[0].euc, 0x8FF3F3);
    EXPECT_EQ(ibmkanji[rows - 1].euc, 0x8FF4FE);
}

// Gives 63 + 125 = 188 trail bytes, 0x7f being left out. That is twice 94, so one SJIS lead byte
// covers two rows of a JIS set.
bool sjis_trail(int b) { return (b >= 0x40 && b <= 0x7e) || (b >= 0x80 && b <= 0xfc); }

TEST(MuleConversions, JapaneseRoundTrips)
{
    // SJIS through EUC_JP and MULE_INTERNAL: the one-way codes are the
    // NEC-selected ones (they come back as IBM codes), the two IBM codes of
    // JIS X 0208 characters and the codes that become the substitute.
    std::set<int> oneway_expected, oneway;
    // A selection of lead bytes around the edges of the blocks, not all of them, as the behaviour
    // changes there.
    for (int a : {0x81, 0x9f, 0xe0, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf4, 0xf5, 0xf9, 0xfa,
                  0xfb, 0xfc}) {
        for_codes(a, a, sjis_trail, [&](int c1, int c2) {
            int k = (c1 << 8) | c2;
            // Traced: 0xed40 goes to 0x8fd4e3 and returns as the IBM code 0xfa5c. 0xeb40 becomes
            // the substitute 0xa2ae and returns as 0x81ac. Codes from 0xfc4c lie past the last
            // table row, 0xfc4b, and end the same way.
            if ((k >= 0xeb40 && k < 0xf040) || k >= 0xfc4c || k == 0xfa54 || k == 0xfa5b)
                oneway_expected.insert(k);
            std::string in = bytes({c1, c2});
            Outcome euc = call(sjis_to_euc_jp, in);
            Outcome mic = call(sjis_to_mic, in);
            ASSERT_FALSE(euc.error || mic.error) << hex(in);
            Outcome back = call(euc_jp_to_sjis, euc.out);
            Outcome back_mic = call(mic_to_sjis, mic.out);
            ASSERT_FALSE(back.error || back_mic.error) << hex(in);
            // Both routes have to give the same SJIS code, also for the one-way codes, where that
            // code differs from the input.
            EXPECT_EQ(hex(back.out), hex(back_mic.out)) << hex(in);
            // Closes the triangle: going to MULE_INTERNAL by way of EUC_JP gives the same bytes as
            // going there directly.
            EXPECT_EQ(hex(call(euc_jp_to_mic, euc.out).out), hex(mic.out)) << hex(in);
            if (back.out != in)
                oneway.insert(k);
        });
    }
    // An exact comparison, so a code that stops coming back and a listed one that begins to do so
    // both fail.
    EXPECT_EQ(oneway, oneway_expected);

    // EUC_JP through MULE_INTERNAL: everything comes back; through SJIS,
    // all but the JIS X 0212 codes outside the IBM table and area 2.
    std::set<int> in_table;
    // Only the three-byte EUC codes are collected, JIS X 0212 and user-defined alike, as these are
    // the ones compared with codes behind 0x8f. The end mark stops the loop.
    for (int i = 0; ibmkanji[i].sjis != 0xFFFF; i++)
        if (ibmkanji[i].euc >= 0x8F0000)
            in_table.insert(ibmkanji[i].euc);
    std::set<int> lost, lost_expected;
    // Tests one EUC_JP character against both partners. `code` is its numeric form, used just to
    // name it in the set of lost codes.
    auto check = [&](const std::string &in, int code) {
        Outcome mic = call(euc_jp_to_mic, in);
        ASSERT_FALSE(mic.error) << hex(in);
        EXPECT_EQ(hex(call(mic_to_euc_jp, mic.out).out), hex(in));
        Outcome sjis = call(euc_jp_to_sjis, in);
        ASSERT_FALSE(sjis.error) << hex(in);
        Outcome back = call(sjis_to_euc_jp, sjis.out);
        ASSERT_FALSE(back.error) << hex(in);
        // Losing a character is no error. For example, 0x8fb0a1 becomes SJIS 0x81ac, which returns
        // as 0xa2ae.
        if (back.out != in)
            lost.insert(code);
    };
    for_codes(0xa1, 0xfe, euc_byte, [&](int a, int b) {
        check(bytes({a, b}), (a << 8) | b);
        // The same byte pair is used a second time behind 0x8f, so one sweep covers the two-byte
        // and the three-byte set. From 0xf5a1 on, the three-byte codes are user-defined area 2,
        // which comes back by arithmetic without any table row.
        int code = 0x8f0000 | (a << 8) | b;
        // 0x8FA2CC and 0x8FA2E8 share their low bytes with the JIS X 0208 rows of the table.
        if (((a << 8) | b) < 0xf5a1 && (!in_table.count(code) || code == 0x8fa2cc || code == 0x8fa2e8))
            lost_expected.insert(code);
        check(bytes({0x8f, a, b}), code);
    });
    // Half-width katakana end at 0xdf. None of them is in the expected set, so each has to survive
    // the trip through SJIS.
    for (int b = 0xa1; b <= 0xdf; b++)
        check(bytes({0x8e, b}), 0x8e00 | b);
    EXPECT_EQ(lost, lost_expected);
}

// EUC_TW writes plane n as 0x8e, 0xa0 + n and two code bytes, with a two-byte short form for plane
// 1. MULE_INTERNAL uses lead 0x95 for plane 1, 0x96 for plane 2 and, from plane 3 on, 0x9d
// followed by 0xf6 and up. So plane 5 is 0x8e 0xa5 in the one and 0x9d 0xf8 in the other. Big5 is
// mapped to these planes in stretches.
TEST(MuleConversions, Taiwanese)
{
    const GoodCase good[] = {
        {&big5_to_mic, "\xa4\x40", "\x95\xc4\xa1"},
        {&big5_to_euc_tw, "\xa4\x40", "\xc4\xa1"},
        {&mic_to_big5, "\x95\xc4\xa1", "\xa4\x40"},
        {&euc_tw_to_big5, "\xc4\xa1", "\xa4\x40"},
        {&big5_to_euc_tw, "\xc9\x4a", "\xc4\xc2"},
        {&big5_to_euc_tw, "\xa4\x61", "\xc4\xc2"},
        {&euc_tw_to_big5, "\xc4\xc2", "\xa4\x61"},
        {&big5_to_mic, "\xc8\x79", "\x9d\xf7\xa1\xa3"},
        {&big5_to_euc_tw, "\xc8\x79", "\x8e\xa4\xa1\xa3"},
        {&euc_tw_to_big5, "\x8e\xa4\xa1\xa3", "\xc8\x79"},
        {&big5_to_mic, "\xf9\xd6", "\x9d\xf6\xc3\xb7"},
        {&big5_to_euc_tw, "\xf9\xd6", "\x8e\xa3\xc3\xb7"},
        {&mic_to_big5, "\x9d\xf6\xc3\xb7", "\xf9\xd6"},
        // level 1 and level 2
        {&big5_to_euc_tw, "\xa1\x40", "\xa1\xa1"},
        {&big5_to_euc_tw, "\xc9\x40", "\x8e\xa2\xa1\xa1"},
        {&euc_tw_to_big5, "\x8e\xa2\xa1\xa1", "\xc9\x40"},
        {&big5_to_euc_tw, "\xf9\xd5", "\x8e\xa2\xf2\xc4"},
        // The out-of-order row puts all of 0x3F6B to 0x4423 in the stretch from
        // 0xDBA7: 0x4176 is Big5 0xDCD1 (not 0xDDFC, the duplicate of that
        // character) and 0x4177 converts although its own row has no peer.
        {&big5_to_euc_tw, "\xdb\xa7", "\x8e\xa2\xbf\xeb"},
        {&euc_tw_to_big5, "\x8e\xa2\xbf\xeb", "\xdb\xa7"},
        {&euc_tw_to_big5, "\x8e\xa2\xc1\xf5", "\xdc\xd0"},
        {&euc_tw_to_big5, "\x8e\xa2\xc1\xf6", "\xdc\xd1"},
        {&big5_to_euc_tw, "\xdd\xfc", "\x8e\xa2\xc1\xf6"},
        {&big5_to_euc_tw, "\xdc\xd1", "\x8e\xa2\xc1\xf6"},
        {&euc_tw_to_big5, "\x8e\xa2\xc1\xf7", "\xdc\xd2"},
        {&euc_tw_to_big5, "\x8e\xa2\xc4\xa3", "\xdd\xfb"},
        {&euc_tw_to_big5, "\x8e\xa2\xc4\xa4", "\xdd\xfd"},
        {&euc_tw_to_mic, "\x8e\xa1\xc4\xa1", "\x95\xc4\xa1"},
        {&euc_tw_to_mic, "\x8e\xa5\xa1\xa1", "\x9d\xf8\xa1\xa1"},
        {&euc_tw_to_mic, "\x8e\xa7\xfe\xfe", "\x9d\xfa\xfe\xfe"},
        {&mic_to_euc_tw, "\x9d\xfa\xfe\xfe", "\x8e\xa7\xfe\xfe"},
        {&mic_to_euc_tw, "\x96\xa1\xa1", "\x8e\xa2\xa1\xa1"},
        {&big5_to_mic, "\xa4\x7e\xa4\xa1\xa4\xfe", "\x95\xc4\xdf\x95\xc4\xe0\x95\xc5\xdf"},
        {&mic_to_big5, "\x95\xc4\xdf\x95\xc4\xe0\x95\xc5\xdf", "\xa4\x7e\xa4\xa1\xa4\xfe"},
    };
    EXPECT_GOOD(good);
    // Between Big5 and EUC_TW the conversion has two steps, and the message shows which one
    // failed. 0x8e 0xa5 0xa1 0xa1 is valid EUC_TW, so it fails only on the way to Big5 and is
    // listed in its MULE_INTERNAL form, 0x9d 0xf8 0xa1 0xa1. An unknown plane, such as 0x8e 0xa8,
    // already fails as invalid EUC_TW.
    const BadCase bad[] = {
        {&big5_to_mic, "\xa3\xe1", "22P05", untranslatable("0xa3 0xe1", "BIG5", "MULE_INTERNAL")},
        {&big5_to_euc_tw, "\xa3\xe1", "22P05", untranslatable("0xa3 0xe1", "BIG5", "MULE_INTERNAL")},
        {&euc_tw_to_big5, "\x8e\xa5\xa1\xa1", "22P05",
         untranslatable("0x9d 0xf8 0xa1 0xa1", "MULE_INTERNAL", "BIG5")},
        {&euc_tw_to_big5, "\x8e\xa2\xf2\xc5", "22P05", // past the last stretch, 0x7245
         untranslatable("0x96 0xf2 0xc5", "MULE_INTERNAL", "BIG5")},
        {&euc_tw_to_big5, "\xc2\xc2", "22P05", // plane 1 0x4242 starts a stretch without peer
         untranslatable("0x95 0xc2 0xc2", "MULE_INTERNAL", "BIG5")},
        {&euc_tw_to_mic, "\x8f\xa1\xa1", "22021", invalid("EUC_TW", "0x8f 0xa1 0xa1")},
        {&euc_tw_to_mic, "\x8e\xa8\xa1\xa1", "22021", invalid("EUC_TW", "0x8e 0xa8 0xa1 0xa1")},
        {&euc_tw_to_mic, NUL, "22021", invalid("EUC_TW", "0x00")},
        {&big5_to_mic, NUL, "22021", invalid("BIG5", "0x00")},
        {&big5_to_mic, "\xa4", "22021", invalid("BIG5", "0xa4")},
        {&mic_to_euc_tw, "\x9d\xf5\xa1\xa1", "22P05",
         untranslatable("0x9d 0xf5 0xa1 0xa1", "MULE_INTERNAL", "EUC_TW")},
        {&mic_to_euc_tw, "\x93\xb0\xa1", "22P05", untranslatable("0x93 0xb0 0xa1", "MULE_INTERNAL", "EUC_TW")},
        {&mic_to_big5, "\x91\xb0\xa1", "22P05", untranslatable("0x91 0xb0 0xa1", "MULE_INTERNAL", "BIG5")},
        {&mic_to_big5, "\x9d\xf9\xa1\xa1", "22P05",
         untranslatable("0x9d 0xf9 0xa1 0xa1", "MULE_INTERNAL", "BIG5")},
        {&mic_to_big5, "\x96\xa1", "22021", invalid("MULE_INTERNAL", "0x96 0xa1")},
        // A second byte outside Big5's trail bytes, and CNS bytes outside 0xA1 to 0xFE.
        {&big5_to_mic, "\xa5\x30", "22P05", untranslatable("0xa5 0x30", "BIG5", "MULE_INTERNAL")},
        {&big5_to_mic, "\xa5\x80", "22P05", untranslatable("0xa5 0x80", "BIG5", "MULE_INTERNAL")},
        {&big5_to_mic, "\xa5\xff", "22P05", untranslatable("0xa5 0xff", "BIG5", "MULE_INTERNAL")},
        {&mic_to_big5, "\x95\xc5\x90", "22P05", untranslatable("0x95 0xc5 0x90", "MULE_INTERNAL", "BIG5")},
        {&mic_to_big5, "\x95\xc4\xff", "22P05", untranslatable("0x95 0xc4 0xff", "MULE_INTERNAL", "BIG5")},
    };
    EXPECT_BAD(bad);
}

TEST(MuleConversions, TaiwaneseRoundTrips)
{
    // Every Big5 code that converts comes back but the duplicates 0xC94A
    // (0xA461's character) and 0xDDFC (0xDCD1's).
    std::set<int> oneway;
    int converted = 0;
    for_codes(0xa1, 0xf9, [](int b) { return (b >= 0x40 && b <= 0x7e) || euc_byte(b); },
              [&](int a, int b) {
                  std::string in = bytes({a, b});
                  Outcome tw = call(big5_to_euc_tw, in);
                  // Big5 has holes, and a code in one of them is passed over here. The count below
                  // limits how many may be missing.
                  if (tw.error)
                      return;
                  converted++;
                  Outcome back = call(euc_tw_to_big5, tw.out);
                  ASSERT_FALSE(back.error) << hex(in) << ": " << back.error->message;
                  if (back.out != in)
                      oneway.insert((a << 8) | b);
              });
    // Each of these shares its character with another Big5 code, and the way back can give only
    // one of the two.
    EXPECT_EQ(oneway, (std::set<int>{0xc94a, 0xddfc}));
    // The sweep tries 89 lead bytes with 157 trail bytes, 13973 codes in all, so the bound leaves
    // room for the holes but not for the loss of a large block.
    EXPECT_GT(converted, 13000);
    // Every CNS code of planes 1 to 7 passes through MULE_INTERNAL and back;
    // those of planes 1 and 2 that convert to Big5 come back from it.
    for (int plane = 0; plane <= 7; plane++) {
        for_codes(0xa1, 0xfe, euc_byte, [&](int a, int b) {
            // Plane 0 stands for the two-byte short form, and plane 1 for the same characters
            // written out in four bytes.
            std::string in = plane == 0 ? bytes({a, b}) : bytes({0x8e, 0xa0 + plane, a, b});
            Outcome mic = call(euc_tw_to_mic, in);
            ASSERT_FALSE(mic.error) << hex(in);
            Outcome back = call(mic_to_euc_tw, mic.out);
            ASSERT_FALSE(back.error) << hex(in);
            // The long form of plane 1 is accepted but never produced, so 0x8e 0xa1 0xc4 0xa1
            // comes back as 0xc4 0xa1.
            EXPECT_EQ(hex(back.out), hex(plane == 1 ? bytes({a, b}) : in));
            // Above plane 2 the Big5 trip is not tried in this sweep. The few characters of planes
            // 3 and 4 with a Big5 code have their own cases in the test before.
            if (plane > 2)
                return;
            Outcome big5 = call(euc_tw_to_big5, in);
            // Many characters of planes 1 and 2 have no Big5 code, so an error is accepted here.
            if (big5.error)
                return;
            Outcome tw = call(big5_to_euc_tw, big5.out);
            ASSERT_FALSE(tw.error) << hex(in);
            EXPECT_EQ(hex(tw.out), hex(plane == 1 ? bytes({a, b}) : in)) << hex(in);
        });
    }
}

// A lead byte covers two rows. Trail bytes 0x40 to 0x9e, without 0x7f, are the 94 cells of the
// first, and those from 0x9f on are the second. In plane 2 the two rows need not be neighbours:
// lead 0xf0 holds rows 1 and 8, and lead 0xf4 rows 15 and 78. The EUC byte is the row plus 0xa0,
// so row 78 is 0xee.
TEST(MuleConversions, Jis2004)
{
    const GoodCase good[] = {
        {&shift_jis_2004_to_euc_jis_2004, "\x82\xf5", "\xa4\xf7"},
        {&euc_jis_2004_to_shift_jis_2004, "\xa4\xf7", "\x82\xf5"},
        {&shift_jis_2004_to_euc_jis_2004, "\xf0\x40", "\x8f\xa1\xa1"},   // plane 2 row 1
        {&shift_jis_2004_to_euc_jis_2004, "\xf0\x9f", "\x8f\xa8\xa1"},   // row 8
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xa1\xa1", "\xf0\x40"},
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xa8\xa1", "\xf0\x9f"},
        {&shift_jis_2004_to_euc_jis_2004, "\xf4\x40", "\x8f\xaf\xa1"},   // row 15
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xaf\xa1", "\xf4\x40"},
        {&shift_jis_2004_to_euc_jis_2004, "\xf4\x9f", "\x8f\xee\xa1"},   // row 78
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xee\xa1", "\xf4\x9f"},
        {&shift_jis_2004_to_euc_jis_2004, "\xfc\xfc", "\x8f\xfe\xfe"},   // row 94
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xfe\xfe", "\xfc\xfc"},
        {&shift_jis_2004_to_euc_jis_2004, "\xb1", "\x8e\xb1"},
        {&euc_jis_2004_to_shift_jis_2004, "\x8e\xb1z", "\xb1z"},
        {&euc_jis_2004_to_shift_jis_2004, "\xfe\xfe", "\xef\xfc"},       // plane 1 row 94
        {&shift_jis_2004_to_euc_jis_2004, "\x81\x40", "\xa1\xa1"},
    };
    EXPECT_GOOD(good);
    // A plane 2 row that SHIFT_JIS_2004 does not hold, such as 2 or 77, is reported as an invalid
    // byte sequence (22021) and not as an untranslatable character, so callers cannot tell it from
    // malformed input by the code.
    const BadCase bad[] = {
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xa2\xa1", "22021",
         invalid("EUC_JIS_2004", "0x8f 0xa2 0xa1")},
        {&euc_jis_2004_to_shift_jis_2004, "\x8f\xed\xa1", "22021",
         invalid("EUC_JIS_2004", "0x8f 0xed 0xa1")}, // row 77, one below the last block
        {&euc_jis_2004_to_shift_jis_2004, NUL, "22021", invalid("EUC_JIS_2004", "0x00")},
        {&euc_jis_2004_to_shift_jis_2004, "\xa4", "22021", invalid("EUC_JIS_2004", "0xa4")},
        {&shift_jis_2004_to_euc_jis_2004, "\xfd\x40", "22021", invalid("SHIFT_JIS_2004", "0xfd 0x40")},
        {&shift_jis_2004_to_euc_jis_2004, "\x81\x3f", "22021", invalid("SHIFT_JIS_2004", "0x81 0x3f")},
        {&shift_jis_2004_to_euc_jis_2004, "a\x81", "22021", invalid("SHIFT_JIS_2004", "0x81")},
        {&shift_jis_2004_to_euc_jis_2004, NUL, "22021", invalid("SHIFT_JIS_2004", "0x00")},
    };
    EXPECT_BAD(bad);
}

TEST(MuleConversions, Jis2004RoundTrips)
{
    // Every SHIFT_JIS_2004 double-byte code converts and comes back.
    for_codes(0x81, 0xfc, sjis_trail, [&](int a, int b) {
        // These values stand for single-byte characters or none at all, so they do not start a
        // double-byte code.
        if (a >= 0xa0 && a <= 0xdf)
            return;
        std::string in = bytes({a, b});
        Outcome euc = call(shift_jis_2004_to_euc_jis_2004, in);
        ASSERT_FALSE(euc.error) << hex(in);
        Outcome back = call(euc_jis_2004_to_shift_jis_2004, euc.out);
        ASSERT_FALSE(back.error) << hex(in);
        EXPECT_EQ(hex(back.out), hex(in));
    });
    // Every EUC_JIS_2004 code of plane 1 and of the plane-2 rows SHIFT_JIS_2004 holds.
    const std::set<int> plane2_rows{1, 3, 4, 5, 8, 12, 13, 14, 15};
    for_codes(0xa1, 0xfe, euc_byte, [&](int a, int b) {
        for (bool plane2 : {false, true}) {
            // The row number, from 1 to 94.
            int ku = a - 0xa0;
            std::string in = plane2 ? bytes({0x8f, a, b}) : bytes({a, b});
            Outcome sjis = call(euc_jis_2004_to_shift_jis_2004, in);
            // The rows left out have to fail. Testing the error, and not just passing over them,
            // catches a row that is wrongly mapped onto the codes of another.
            if (plane2 && !plane2_rows.count(ku) && ku < 78) {
                EXPECT_TRUE(sjis.error) << hex(in);
                continue;
            }
            ASSERT_FALSE(sjis.error) << hex(in);
            EXPECT_EQ(hex(call(shift_jis_2004_to_euc_jis_2004, sjis.out).out), hex(in));
        }
    });
}

// Every procedure checks its frame before it reads the input.
TEST(MuleConversions, FrameIsChecked)
{
    // Each procedure is called three times: with a wrong source, a wrong destination and the right
    // frame.
    for (const Procedure *p : all_procedures) {
        // An encoding that differs from the source. The same value also serves as the wrong
        // destination below, which works because no procedure in the list converts to JOHAB or
        // UHC.
        const int32 other = p->from == QX_JOHAB ? QX_UHC : QX_JOHAB;
        Outcome r = call(*p, "a", other, p->to, 1);
        ASSERT_TRUE(r.error) << p->symbol;
        EXPECT_EQ(r.error->sqlstate_text(), "XX000") << p->symbol;
        // The message gives the encoding the procedure was written for first and the one it was
        // handed second. The destination is correct in this call, so the source alone is at fault.
        EXPECT_EQ(r.error->message, std::string("expected source encoding \"") +
                                        qx_encoding_to_char(p->from) + "\", but got \"" +
                                        qx_encoding_to_char((EncodingId) other) + "\"");
        r = call(*p, "a", p->from, other, 1);
        ASSERT_TRUE(r.error) << p->symbol;
        EXPECT_EQ(r.error->message, std::string("expected destination encoding \"") +
                                        qx_encoding_to_char(p->to) + "\", but got \"" +
                                        qx_encoding_to_char((EncodingId) other) + "\"");
        // With the right frame, ASCII passes through every procedure unchanged, so the two
        // refusals above are due to the frame and not to the input.
        r = call(*p, "ab", p->from, p->to, 2);
        ASSERT_FALSE(r.error) << p->symbol;
        EXPECT_EQ(r.out, "ab") << p->symbol;
    }
}

} // namespace
