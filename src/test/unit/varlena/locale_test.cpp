// The process locale: setting categories for good, checking names, and
// which collations sort as plain bytes.
#include "test_support.h"

#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/qx_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <array>
#include <clocale>
#include <string>

namespace {

// Checks the locale layer first through direct calls, then through a fixture that stands in for
// the parameter system by setting the locale variables itself. The caches behind QXLC_localeconv
// and cache_locale_time are guarded by two validity flags, which the fixture clears around each
// test so that no test sees another's conventions or names. Checking a name and filling a cache
// must both leave the process's categories alone, so several tests compare setlocale before and
// after; qx_perm_setlocale is the call meant to change them.
TEST(Locale, PermanentSettingIsExportedToTheEnvironment)
{
    ScratchContext cxt;
    ASSERT_NE(qx_perm_setlocale(LC_MONETARY, "C"), nullptr);
    EXPECT_STREQ(getenv("LC_MONETARY"), "C");
    ASSERT_NE(qx_perm_setlocale(LC_NUMERIC, "POSIX"), nullptr);
    // The expected name is asked of the C library instead of written as POSIX, because the library
    // may report a name of its own for it, such as C.
    EXPECT_STREQ(getenv("LC_NUMERIC"), setlocale(LC_NUMERIC, nullptr));
    // A refused name changes neither the category nor the environment.
    EXPECT_EQ(qx_perm_setlocale(LC_NUMERIC, "no_SUCH.locale"), nullptr);
    EXPECT_STREQ(getenv("LC_NUMERIC"), setlocale(LC_NUMERIC, nullptr));
    qx_perm_setlocale(LC_NUMERIC, "C");
}

TEST(Locale, CheckLeavesTheCategoryAsItWas)
{
    ScratchContext cxt;
    // Copied into a string because a later setlocale call may overwrite the storage its result
    // points to.
    std::string before = setlocale(LC_TIME, nullptr);
    char *canon = nullptr;
    EXPECT_TRUE(check_locale(LC_TIME, "POSIX", &canon));
    ASSERT_NE(canon, nullptr);
    EXPECT_STREQ(canon, "C"); // the platform's own name for it
    EXPECT_FALSE(check_locale(LC_TIME, "xx_NOPE", nullptr));
    EXPECT_EQ(before, setlocale(LC_TIME, nullptr));

    char *empty = pstrdup("");
    // The same value passes or fails by its source: accepted as a default, refused as a session
    // setting.
    EXPECT_TRUE(check_locale_messages(&empty, nullptr, GUC_SOURCE_DEFAULT));
    EXPECT_FALSE(check_locale_messages(&empty, nullptr, GUC_SOURCE_SESSION));
    char *c = pstrdup("C");
    EXPECT_TRUE(check_locale_numeric(&c, nullptr, GUC_SOURCE_SESSION));
    char *bad = pstrdup("xx_NOPE");
    EXPECT_FALSE(check_locale_time(&bad, nullptr, GUC_SOURCE_SESSION));
}

TEST(Locale, ByteCollationsNeedNoLookup)
{
    ScratchContext cxt;
    // InvalidOid counts as not C and raises nothing, while an unknown OID fails with a cache
    // lookup error.
    EXPECT_FALSE(lc_collate_is_c(InvalidOid));
    EXPECT_FALSE(lc_ctype_is_c(InvalidOid));
    EXPECT_TRUE(lc_collate_is_c(C_COLLATION_OID));
    EXPECT_TRUE(lc_collate_is_c(POSIX_COLLATION_OID));
    EXPECT_TRUE(lc_ctype_is_c(C_COLLATION_OID));
    EXPECT_TRUE(lc_ctype_is_c(POSIX_COLLATION_OID));
    // The default collation yields handle 0, the same value the conversion functions take to mean
    // the process locale. C is refused a handle even though its flags are known.
    EXPECT_EQ(qx_newlocale_from_collation(DEFAULT_COLLATION_OID), 0);
    auto err = catch_error([] { qx_newlocale_from_collation(C_COLLATION_OID); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "0A000");
    EXPECT_EQ(err->message, "nondefault collations are not supported on this platform");
}

TEST(Locale, WideConversionUnderTheProcessCtype)
{
    ScratchContext cxt;
    wchar_t w[8];
    EXPECT_EQ(char2wchar(w, 0, "\xff", 1, 0), 0u); // size 0: nothing read
    // The input length, not the terminator, ends the read: 2 bytes of "abc" give two wide
    // characters, and the result does not count a terminator.
    EXPECT_EQ(char2wchar(w, 8, "abc", 2, 0), 2u);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(w[1], L'b');
    char out[8];
    EXPECT_EQ(wchar2char(out, L"xy", 0, 0), 0u);
    EXPECT_EQ(wchar2char(out, L"xy", sizeof(out), 0), 2u);
    EXPECT_STREQ(out, "xy");
    // Any handle other than 0 would need the per-locale conversion, so 7 is refused before it
    // could be used as a locale.
    auto err = catch_error([&] { char2wchar(w, 8, "a", 1, 7); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "mbstowcs_l is not available");
}

} // namespace

extern char *locale_monetary, *locale_numeric, *locale_time;

namespace {

// The locale parameters as the parameter system would hold them.
class LocaleParameters : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Only the pointers are saved, and the tests put string literals in their place, so
        // nothing may write to or free these variables while a test runs.
        saved_ = {locale_monetary, locale_numeric, locale_time};
        locale_monetary = (char *) "C";
        locale_numeric = (char *) "C";
        locale_time = (char *) "C";
        CurrentLocaleConvValid = false;
        CurrentLCTimeValid = false;
    }
    void TearDown() override
    {
        locale_monetary = saved_[0];
        locale_numeric = saved_[1];
        locale_time = saved_[2];
        // Cleared again after the pointers are restored, or the next user would get conventions
        // cached under this test's values. This also runs when a test is skipped halfway.
        CurrentLocaleConvValid = false;
        CurrentLCTimeValid = false;
    }
    std::array<char *, 3> saved_;
    ScratchContext cxt;
};

TEST_F(LocaleParameters, ConventionsFollowTheParametersAndLeaveTheProcessLocale)
{
    std::string numeric_before = setlocale(LC_NUMERIC, nullptr);
    struct lconv *c = QXLC_localeconv();
    EXPECT_STREQ(c->decimal_point, ".");
    EXPECT_STREQ(c->thousands_sep, "");
    EXPECT_EQ(QXLC_localeconv(), c); // cached until a parameter changes
    EXPECT_TRUE(CurrentLocaleConvValid);

    if (!check_locale(LC_NUMERIC, "en_US.UTF-8", nullptr))
        GTEST_SKIP() << "locale en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    locale_numeric = (char *) "en_US.UTF-8";
    locale_monetary = (char *) "en_US.UTF-8";
    // The variable is set first, as the hook only marks the cache stale. One flag covers both
    // categories, so this single call also brings in the new monetary locale.
    assign_locale_numeric(locale_numeric, nullptr);
    EXPECT_FALSE(CurrentLocaleConvValid);
    c = QXLC_localeconv();
    EXPECT_STREQ(c->decimal_point, ".");
    // The decimal point is the same in both locales; the separator and the currency symbol are
    // what prove the rebuild.
    EXPECT_STREQ(c->thousands_sep, ",");
    EXPECT_STREQ(c->currency_symbol, "$");
    EXPECT_EQ(numeric_before, setlocale(LC_NUMERIC, nullptr));
}

TEST_F(LocaleParameters, TimeNamesFollowLcTime)
{
    std::string time_before = setlocale(LC_TIME, nullptr);
    cache_locale_time();
    // Days count from Sunday at 0 to Saturday at 6, months from January at 0 to December at 11.
    EXPECT_STREQ(localized_abbrev_days[0], "Sun");
    EXPECT_STREQ(localized_full_days[6], "Saturday");
    EXPECT_STREQ(localized_abbrev_months[0], "Jan");
    EXPECT_STREQ(localized_full_months[11], "December");
    EXPECT_TRUE(CurrentLCTimeValid);
    assign_locale_time("C", nullptr);
    EXPECT_FALSE(CurrentLCTimeValid);
    EXPECT_EQ(time_before, setlocale(LC_TIME, nullptr));
}

} // namespace
