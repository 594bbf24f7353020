// Encoding identifiers and names: the fixed numbering, the alias lookup with
// its cleaning and length limit, the server/client split, and the mapping of
// locale codesets (through locales built on the fly with localedef).
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "support/scratch_dir.h"
#include "test_support.h"
#include "utils/elog_internal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// An expected value of -1 stands for a name the lookup does not know; it is outside the identifier
// range, which starts at 0.
struct NameCase {
    const char *name;
    EncodingId expected;
};

TEST(EncodingNames, AliasesAndSpellingsMapToTheirIdentifiers)
{
    // Spellings that differ only in case and punctuation become one search key: "ISO-8859-1",
    // "iso8859_1" and "ISO 8859 1" are all looked up as "iso88591". A name made of punctuation
    // alone, such as "---", cleans down to nothing and must be refused like the empty name.
    const NameCase cases[] = {
        {"Unicode", QX_UTF8},       {"UTF-8", QX_UTF8},         {"utf_8", QX_UTF8},
        {"UTF8", QX_UTF8},          {"LATIN1", QX_LATIN1},      {"ISO-8859-1", QX_LATIN1},
        {"iso8859_1", QX_LATIN1},   {"ISO 8859 1", QX_LATIN1},  {"ISO-8859-9", QX_LATIN5},
        {"WIN", QX_WIN1251},        {"ALT", QX_WIN866},         {"KOI8", QX_KOI8R},
        {"SQL_ASCII", QX_SQL_ASCII}, {"abc", QX_WIN1258},       {"windows1258", QX_WIN1258},
        {"Shift_JIS", QX_SJIS},     {"ms-kanji", QX_SJIS},      {"SHIFT_JIS_2004", QX_SHIFT_JIS_2004},
        {"mule_internal", QX_MULE_INTERNAL},                    {"iso_8859_8", QX_ISO_8859_8},
        {"johab", QX_JOHAB},        {"LATIN10", QX_LATIN10},    {"iso885916", QX_LATIN10},
        // not names of any encoding
        {"", -1},                   {"utf", -1},                {"latin", -1},
        {"utf88", -1},              {"---", -1},                {"zzz", -1},
        {"aaa", -1},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(qx_char_to_encoding(c.name), c.expected) << c.name;
    // A null name must be refused before anything reads it. The identifier lookup answers -1 and
    // the row lookup a null pointer.
    EXPECT_EQ(qx_char_to_encoding(nullptr), -1);
    EXPECT_EQ(qx_char_to_encname_struct(nullptr), nullptr);
    EXPECT_EQ(qx_char_to_encname_struct(""), nullptr);
}

TEST(EncodingNames, NumberingAndCanonicalNamesAreFixed)
{
    // Spot checks of the stored numbering, including both ends of each class.
    EXPECT_STREQ(qx_encoding_to_char(0), "SQL_ASCII");
    EXPECT_STREQ(qx_encoding_to_char(6), "UTF8");
    EXPECT_STREQ(qx_encoding_to_char(23), "WIN1251");
    EXPECT_STREQ(qx_encoding_to_char(34), "KOI8U");
    EXPECT_STREQ(qx_encoding_to_char(35), "SJIS");
    EXPECT_STREQ(qx_encoding_to_char(41), "SHIFT_JIS_2004");
    // Identifiers run from 0 to 41, so 42 is the first one past the end. Both out-of-range sides
    // give an empty string, not a null pointer, which callers may print directly.
    EXPECT_STREQ(qx_encoding_to_char(42), "");
    EXPECT_STREQ(qx_encoding_to_char(-1), "");

    // Every canonical name is accepted and gives back its own identifier, and
    // every alias row names a valid identifier.
    for (EncodingId id = 0; id < QX_ENCODING_COUNT; id++) {
        // The table is indexed by identifier, so each row has to sit at the position equal to its
        // own encoding value. Inserting a row in the middle would shift all later ones and fail
        // here.
        EXPECT_EQ(qx_enc2name_tbl[id].encoding, id);
        EXPECT_EQ(qx_char_to_encoding(qx_enc2name_tbl[id].name), id) << qx_enc2name_tbl[id].name;
    }
    // The size counts the alias rows without the terminator, which is why index 81 can be read
    // below and holds a null name. Adding or removing an alias means changing this number.
    EXPECT_EQ(qx_encname_tbl_sz, 81u);
    EXPECT_EQ(qx_encname_tbl[qx_encname_tbl_sz].name, nullptr);
    for (unsigned int i = 0; i < qx_encname_tbl_sz; i++) {
        EXPECT_TRUE(QX_VALID_ENCODING(qx_encname_tbl[i].encoding));
        // each alias is found by the search (exercises every probe path)
        EXPECT_EQ(qx_char_to_encname_struct(qx_encname_tbl[i].name), &qx_encname_tbl[i]);
    }
}

TEST(EncodingNames, ServerAndClientOnlyEncodings)
{
    // SJIS has identifier 35, just above 34 (KOI8U), the last one a server may use. The client
    // check therefore accepts both, while the server check turns SJIS into -1, the same answer as
    // for an unknown name.
    EXPECT_EQ(qx_valid_client_encoding("SJIS"), QX_SJIS);
    EXPECT_EQ(qx_valid_server_encoding("SJIS"), -1);
    EXPECT_EQ(qx_valid_client_encoding("KOI8U"), QX_KOI8U);
    EXPECT_EQ(qx_valid_server_encoding("KOI8U"), QX_KOI8U);
    EXPECT_EQ(qx_valid_server_encoding("gb18030"), -1);
    EXPECT_EQ(qx_valid_client_encoding("nonesuch"), -1);
    EXPECT_EQ(qx_valid_server_encoding("nonesuch"), -1);

    EXPECT_TRUE(qx_valid_server_encoding_id(0));
    EXPECT_TRUE(qx_valid_server_encoding_id(34));
    EXPECT_FALSE(qx_valid_server_encoding_id(35));
    EXPECT_FALSE(qx_valid_server_encoding_id(-1));
    EXPECT_FALSE(qx_valid_server_encoding_id(QX_INT32_MIN));
}

TEST(EncodingNames, CleaningKeepsOnlyLettersAndDigits)
{
    // The caller supplies the buffer for the cleaned name, and one buffer serves all four calls
    // because each result is compared before the next call overwrites it.
    char buf[NAMEDATALEN];
    EXPECT_STREQ(clean_encoding_name("ISO-8859-1", buf), "iso88591");
    EXPECT_STREQ(clean_encoding_name("iso_8859_1", buf), "iso88591");
    EXPECT_STREQ(clean_encoding_name("ISO 8859.1", buf), "iso88591");
    EXPECT_STREQ(clean_encoding_name("_-. ", buf), "");
}

TEST(EncodingNames, NameLengthLimitIsMeasuredBeforeCleaning)
{
    // 63 bytes are looked up (and found once cleaned).
    std::string ok = std::string(59, '-') + "utf8";
    ASSERT_EQ(ok.size(), 63u);
    EXPECT_EQ(qx_char_to_encoding(ok.c_str()), QX_UTF8);

    // 64 bytes are refused even though cleaning would shorten them to "utf8".
    std::string too_long = std::string(60, '-') + "utf8";
    // In this build an overlong name raises an error instead of returning -1, so the call has to
    // be wrapped to look at the report.
    auto err = catch_error([&] { qx_char_to_encoding(too_long.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42622");
    EXPECT_EQ(err->message, "encoding name too long");
}

// ---- locale codesets ----

TEST(LocaleEncoding, CAndPosixAreSqlAsciiWithoutTouchingTheLocale)
{
    const char *before = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(before, nullptr);
    // The text returned by setlocale may be overwritten by a later call, so it is copied before
    // the functions under test run.
    std::string saved = before;
    EXPECT_EQ(qx_get_encoding_from_locale("posix", true), QX_SQL_ASCII);
    EXPECT_EQ(qx_get_encoding_from_locale("C", true), QX_SQL_ASCII);
    EXPECT_EQ(saved, setlocale(LC_CTYPE, nullptr));
}

TEST(LocaleEncoding, NamedLocaleIsProbedAndTheLocaleRestored)
{
    std::string saved = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    // The availability check above has already switched the locale when it succeeds. It is
    // switched back here so that the comparisons with the saved name test only what the lookup
    // does.
    setlocale(LC_CTYPE, saved.c_str());

    EXPECT_EQ(qx_get_encoding_from_locale("C.UTF-8", false), QX_UTF8);
    EXPECT_EQ(saved, setlocale(LC_CTYPE, nullptr));
    EXPECT_EQ(qx_get_encoding_from_locale("no_SUCH.locale", false), -1);
    EXPECT_EQ(saved, setlocale(LC_CTYPE, nullptr));

    // NULL asks about the current locale.
    setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_EQ(qx_get_encoding_from_locale(nullptr, false), QX_UTF8);
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(qx_get_encoding_from_locale(nullptr, false), QX_SQL_ASCII);
    setlocale(LC_CTYPE, saved.c_str());
}

std::string last_warning;
std::string last_warning_detail;
// The hook receives nothing but the report, so it leaves its findings in the two strings above. A
// later warning replaces an earlier one, other levels are ignored, and a missing message or detail
// is stored as empty text.
void record_warning(ErrorData *edata)
{
    if (edata->level == WARNING) {
        last_warning = edata->message ? edata->message : "";
        last_warning_detail = edata->detail ? edata->detail : "";
    }
}

// Builds private locales with localedef and points the C library at them.
class GeneratedLocales : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        std::string tmpl_buf = scratch_template("qx_locales_XXXXXX");
        // mkdtemp replaces the trailing X characters in place, so it needs the string's own
        // writable buffer.
        char *tmpl = tmpl_buf.data();
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir_ = tmpl;
        auto make = [](const char *charmap, const char *name) {
            std::string cmd = "localedef -i en_US -f " + std::string(charmap) + " " + dir_ + "/" +
                              name + " >/dev/null 2>&1";
            return system(cmd.c_str()) == 0;
        };
        // Both locales are required. If either build fails, ok_ stays false and SetUp skips each
        // test of the suite.
        ok_ = make("ISO-8859-15", "xx_LATIN9") && make("ARMSCII-8", "xx_ARMSCII");
        const char *old = getenv("LOCPATH");
        had_locpath_ = old != nullptr;
        // The old value is copied because the setenv call below may invalidate the pointer from
        // getenv.
        if (old)
            old_locpath_ = old;
        setenv("LOCPATH", dir_.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (had_locpath_)
            setenv("LOCPATH", old_locpath_.c_str(), 1);
        else
            unsetenv("LOCPATH");
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    void SetUp() override
    {
        if (!ok_)
            GTEST_SKIP() << "localedef could not build test locales";
    }
    static inline std::string dir_;
    static inline bool ok_ = false;
    static inline bool had_locpath_ = false;
    static inline std::string old_locpath_;
};

TEST_F(GeneratedLocales, CodesetNamesMatchIgnoringCase)
{
    // glibc reports "ISO-8859-15"
    EXPECT_EQ(qx_get_encoding_from_locale("xx_LATIN9", true), QX_LATIN9);
}

TEST_F(GeneratedLocales, UnknownCodesetWarnsWhenAsked)
{
    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = record_warning;
    last_warning.clear();
    // The requested warning would otherwise clutter the test output; the captured text is dropped,
    // since the hook already holds what is checked.
    testing::internal::CaptureStderr();

    EXPECT_EQ(qx_get_encoding_from_locale("xx_ARMSCII", false), -1);
    // Without the flag the result is still -1 but nothing is reported, so the string cleared
    // earlier remains empty.
    EXPECT_EQ(last_warning, "");
    EXPECT_EQ(qx_get_encoding_from_locale("xx_ARMSCII", true), -1);

    testing::internal::GetCapturedStderr();
    emit_log_hook = saved_hook;
    EXPECT_EQ(last_warning,
              "could not determine encoding for locale \"xx_ARMSCII\": codeset is \"ARMSCII-8\"");
    EXPECT_FALSE(last_warning_detail.empty());
}

} // namespace

namespace {

// The client build prints the refusal and carries on with "not found".
TEST(EncodingNamesClient, OverlongNameIsReportedAndNotFound)
{
    std::string too_long(64, 'u');
    // Standard error is merged into the pipe so the message can be checked in its place between
    // the numbers. That order depends on the probe flushing standard output after each one, as
    // output to a pipe is otherwise held back.
    std::string cmd = std::string(MB_ENCNAMES_PROBE) + " utf-8 " + too_long + " win 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof(buf), p) != nullptr)
        out += buf;
    EXPECT_EQ(pclose(p), 0);
    // "utf-8" gives 6, the 64-byte name gives the message followed by -1, and "win" still gives
    // 23, which shows the lookup carried on after the refusal.
    EXPECT_EQ(out, "6\nencoding name too long\n-1\n23\n");
}

} // namespace
