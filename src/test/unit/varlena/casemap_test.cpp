// Case mapping under a collation on its three paths (ASCII, wide characters,
// single bytes), and the SQL functions lower, upper and initcap over it.
#include "test_support.h"
#include "varlena_test_util.h"

#include "mb/qx_wchar.h"
#include "utils/casemap.h"
#include "utils/qx_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using MapFn = char *(*) (const char *, size_t, Oid);

std::string map(MapFn fn, const std::string &s, Oid coll)
{
    char *r = fn(s.data(), s.size(), coll);
    return r == nullptr ? std::string("<null>") : std::string(r);
}

struct Case {
    MapFn fn;
    const char *in;
    const char *out;
};

// Under C only ASCII letters change and only ASCII letters and digits continue a word.
TEST(CaseMapping, AsciiPathUnderCWhateverTheEncoding)
{
    ScratchContext cxt;
    const Case cases[] = {
        {str_tolower, "\xc3\x89" "COLE", "\xc3\x89" "cole"}, // ÉCOLE -> École
        {str_toupper, "\xc3\xa9" "cole", "\xc3\xa9" "COLE"}, // école -> éCOLE
        {str_tolower, "AZaz@[`{09", "azaz@[`{09"},          // neighbours of the letter ranges
        {str_toupper, "AZaz@[`{09", "AZAZ@[`{09"},
        {str_initcap, "hello world-foo bar_baz 2nd", "Hello World-Foo Bar_Baz 2nd"},
        {str_initcap, "\xc3\xa9lan vital", "\xc3\xa9Lan Vital"}, // a high-bit byte ends a word
        {str_initcap, "hELLO9wORLD zZ", "Hello9world Zz"},
        {str_initcap, "@a[b`c{d/e:f0g", "@A[B`C{D/E:F0g"},
        {str_initcap, "aAzZ", "Aazz"},
        {str_tolower, "", ""},
        {str_toupper, "", ""},
        {str_initcap, "", ""},
    };
    for (EncodingId enc : {QX_UTF8, QX_LATIN1, QX_SQL_ASCII}) {
        DatabaseEncoding db(enc);
        for (Oid coll : {(Oid) C_COLLATION_OID, (Oid) POSIX_COLLATION_OID})
            for (const Case &c : cases)
                EXPECT_EQ(map(c.fn, c.in, coll), c.out) << c.in << " encoding " << (int) enc;
    }
}

TEST(CaseMapping, InputEndsAtTheGivenLengthOrItsFirstNul)
{
    ScratchContext cxt;
    EXPECT_EQ(map(str_toupper, std::string("ab\0cd", 5), C_COLLATION_OID), "AB");
    EXPECT_EQ(str_toupper("abcdef", 3, C_COLLATION_OID), std::string("ABC"));
    EXPECT_EQ(str_tolower(nullptr, 4, C_COLLATION_OID), nullptr);
    EXPECT_EQ(str_initcap(nullptr, 0, C_COLLATION_OID), nullptr);
    EXPECT_STREQ(str_tolower_z("ABC", C_COLLATION_OID), "abc");
    EXPECT_STREQ(str_toupper_z("abc", C_COLLATION_OID), "ABC");
    EXPECT_STREQ(str_initcap_z("ab cd", C_COLLATION_OID), "Ab Cd");
    EXPECT_EQ(str_toupper_z(nullptr, C_COLLATION_OID), nullptr);
    EXPECT_EQ(str_tolower_z(nullptr, C_COLLATION_OID), nullptr);
    EXPECT_EQ(str_initcap_z(nullptr, C_COLLATION_OID), nullptr);
}

// Without a collation both the wide and the single-byte path refuse, naming the SQL function.
TEST(CaseMapping, NoCollationIsRefusedOnTheLocalePaths)
{
    ScratchContext cxt;
    struct Named {
        MapFn fn;
        const char *name;
    };
    const Named fns[] = {{str_tolower, "lower()"}, {str_toupper, "upper()"}, {str_initcap, "initcap()"}};
    for (EncodingId enc : {QX_UTF8, QX_LATIN1}) {
        DatabaseEncoding db(enc);
        for (const Named &f : fns) {
            auto err = catch_error([&] { f.fn("abc", 3, InvalidOid); });
            ASSERT_TRUE(err) << f.name;
            EXPECT_EQ(err->sqlstate_text(), "42P22");
            EXPECT_EQ(err->message, std::string("could not determine which collation to use for ") + f.name +
                                        " function");
            EXPECT_EQ(err->hint, "Use the COLLATE clause to set the collation explicitly.");
        }
    }
}

// The default collation under a UTF-8 ctype locale: the platform's wide-character rules.
class LocaleCaseMapping : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!ctype_.ok())
            GTEST_SKIP() << "locale en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
        // The default collation's answer is fixed once per process.
        if (lc_ctype_is_c(DEFAULT_COLLATION_OID))
            GTEST_SKIP() << "the default ctype was fixed as C earlier in this process";
    }
    ScratchContext cxt_;
    LocaleCategory ctype_{LC_CTYPE, "en_US.UTF-8"};
};

TEST_F(LocaleCaseMapping, WidePathMapsEveryLetter)
{
    DatabaseEncoding db(QX_UTF8);
    const Oid coll = DEFAULT_COLLATION_OID;
    const Case cases[] = {
        {str_tolower, "\xc3\x89" "COLE", "\xc3\xa9" "cole"},                 // ÉCOLE -> école
        {str_toupper, "\xc3\xa9" "cole", "\xc3\x89" "COLE"},                 // école -> ÉCOLE
        {str_initcap, "\xc3\xa9lan vital", "\xc3\x89lan Vital"},             // élan vital -> Élan Vital
        {str_initcap, "hello world-foo bar_baz 2nd", "Hello World-Foo Bar_Baz 2nd"},
        {str_initcap, "x\xc3\xa9Y", "X\xc3\xa9y"},                           // é continues a word
        {str_toupper, "\xc4\xb1", "I"},                                      // dotless ı (2 bytes) -> I (1 byte)
        {str_tolower, "\xe2\x82\xac", "\xe2\x82\xac"},                       // € has no case
        {str_tolower, "", ""},
        {str_initcap, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(map(c.fn, c.in, coll), c.out) << c.in;
    EXPECT_EQ(map(str_toupper, std::string("\xc3\xa9\0x", 4), coll), "\xc3\x89");

    // Bytes the locale cannot read.
    auto err = catch_error([&] { map(str_tolower, "a\xff", coll); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22021");
}

TEST_F(LocaleCaseMapping, WideBufferLimitAtA32BitByteCount)
{
    DatabaseEncoding db(QX_UTF8);
    const char dummy[] = "a";
    // Past the limit the length alone is refused, before any byte is read.
    auto err = catch_error([&] { str_tolower(dummy, 536870911, DEFAULT_COLLATION_OID); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "53200");
    EXPECT_EQ(err->message, "out of memory");
    // One below it passes that check and reaches the allocation, which refuses its size.
    err = catch_error([&] { str_toupper(dummy, 536870910, DEFAULT_COLLATION_OID); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->message, "out of memory");
}

TEST_F(LocaleCaseMapping, SingleBytePathMapsUnderTheProcessCtype)
{
    DatabaseEncoding db(QX_LATIN1);
    // Under a UTF-8 ctype a lone high-bit byte is no letter: it is left alone and ends a word.
    const Oid coll = DEFAULT_COLLATION_OID;
    EXPECT_EQ(map(str_tolower, "AB\xc9Z", coll), "ab\xc9z");
    EXPECT_EQ(map(str_toupper, "ab\xe9z", coll), "AB\xe9Z");
    EXPECT_EQ(map(str_initcap, "hELLO wORLD-x_y 2nd \xe9t\xe9", coll), "Hello World-X_Y 2nd \xe9T\xe9");
    EXPECT_EQ(map(str_initcap, "", coll), "");
}

TEST(CaseMapping, SqlFunctionsUseTheCallCollation)
{
    ScratchContext cxt;
    DatabaseEncoding db(QX_UTF8);
    auto call = [](QxFunction f, const char *s, Oid coll) {
        return text_bytes(DirectFunctionCall1Coll(f, coll, text_datum(s)));
    };
    EXPECT_EQ(call(lower, "\xc3\x89" "COLE", C_COLLATION_OID), "\xc3\x89" "cole");
    EXPECT_EQ(call(upper, "abc", C_COLLATION_OID), "ABC");
    EXPECT_EQ(call(initcap, "hello world-foo bar_baz 2nd", C_COLLATION_OID), "Hello World-Foo Bar_Baz 2nd");
    EXPECT_EQ(call(lower, "", C_COLLATION_OID), "");
    // A text value may hold a NUL; the bytes after it are dropped.
    EXPECT_EQ(text_bytes(DirectFunctionCall1Coll(upper, C_COLLATION_OID, text_datum(std::string("a\0b", 3)))),
              "A");
    auto err = catch_error([&] { call(initcap, "x", InvalidOid); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "could not determine which collation to use for initcap() function");
}

} // namespace
