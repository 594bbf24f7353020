// The regular-expression engine on wide-character arrays, one table per
// stage: the interface and its codes, the lexer and parser's edge cases,
// matching and dissection, classes and case folding, and prefixes.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "regex/regguts.h"
#include "regex_support.h"
#include "test_support.h"
#include "utils/elog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

using namespace regex_test;

namespace {

constexpr int ARE = QX_REG_ADVANCED;
constexpr int ERE = QX_REG_EXTENDED;
constexpr int BRE = QX_REG_BASIC;

// A table row: a compile code ("C13"), "NOMATCH", or the spans joined by |.
struct Case {
    const char *pattern;
    int flags;
    const char *subject;
    size_t nmatch;
    const char *expect;
};

std::string run(const Case &c, int eflags = 0)
{
    Compiled re(c.pattern, c.flags);
    if (re.rc != QX_REG_OKAY)
        return "C" + std::to_string(re.rc);
    return spans_text(c.subject, exec(&re.re, c.subject, c.nmatch, eflags));
}

void run_table(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(run(c), c.expect) << "pattern " << c.pattern << " flags " << c.flags << " on " << c.subject;
}

TEST(RegexInterface, FlagChecks)
{
    struct FlagCase {
        int flags;
        int rc;
    };
    const FlagCase cases[] = {
        {QX_REG_QUOTE | QX_REG_ICASE, QX_REG_OKAY},   {QX_REG_QUOTE, QX_REG_OKAY},
        {QX_REG_QUOTE | QX_REG_NEWLINE, QX_REG_INVARG}, {QX_REG_QUOTE | QX_REG_NLSTOP, QX_REG_INVARG},
        {QX_REG_QUOTE | QX_REG_EXPANDED, QX_REG_INVARG}, {QX_REG_QUOTE | QX_REG_EXTENDED, QX_REG_INVARG},
        {QX_REG_ADVF, QX_REG_INVARG},                   {QX_REG_ADVANCED, QX_REG_OKAY},
    };
    for (const FlagCase &c : cases) {
        Compiled re("a.b", c.flags);
        EXPECT_EQ(re.rc, c.rc) << "flags " << c.flags;
    }
    // a literal pattern matches only its own characters
    Compiled lit("a.B", QX_REG_QUOTE | QX_REG_ICASE);
    ASSERT_EQ(lit.rc, QX_REG_OKAY);
    EXPECT_EQ(exec(&lit.re, "xA.by", 1).rc, QX_REG_OKAY);
    EXPECT_EQ(exec(&lit.re, "axb", 1).rc, QX_REG_NOMATCH);
}

TEST(RegexInterface, FailedCompileAndFreedRecord)
{
    CompiledRegex re;
    auto w = wide("(");
    ASSERT_EQ(qx_regcomp(&re, w.data(), w.size(), ARE, C_COLLATION_OID), QX_REG_EPAREN);
    EXPECT_EQ(re.magic, 0);
    qx_regfree(&re); // does nothing
    EXPECT_EQ(re.magic, 0);
    qx_wchar s[1] = {'a'};
    RegexMatch m[1];
    EXPECT_EQ(qx_regexec(&re, s, 1, 0, nullptr, 1, m, 0), QX_REG_INVARG);

    auto ok = wide("a");
    ASSERT_EQ(qx_regcomp(&re, ok.data(), ok.size(), ARE, C_COLLATION_OID), QX_REG_OKAY);
    EXPECT_EQ(re.magic, QX_REMAGIC);
    EXPECT_EQ(qx_regexec(&re, s, 1, 0, nullptr, 1, m, 0), QX_REG_OKAY);
    qx_regfree(&re);
    EXPECT_EQ(re.magic, 0);
    EXPECT_EQ(qx_regexec(&re, s, 1, 0, nullptr, 1, m, 0), QX_REG_INVARG);
    EXPECT_EQ(qx_regcomp(nullptr, ok.data(), ok.size(), ARE, C_COLLATION_OID), QX_REG_INVARG);
    EXPECT_EQ(qx_regcomp(&re, nullptr, 0, ARE, C_COLLATION_OID), QX_REG_INVARG);
}

TEST(RegexInterface, ErrorTexts)
{
    char buf[10];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(qx_regerror(QX_REG_ETOOBIG, nullptr, buf, sizeof(buf)), 24u);
    EXPECT_STREQ(buf, "nfa has t");

    char big[100];
    qx_regerror(14, nullptr, big, sizeof(big));
    EXPECT_STREQ(big, "*** unknown regex error code 0xe ***");
    qx_regerror(QX_REG_EPAREN, nullptr, big, sizeof(big));
    EXPECT_STREQ(big, "parentheses () not balanced");
    // exactly fitting and one short
    size_t full = strlen("failed to match") + 1;
    char fit[16];
    EXPECT_EQ(qx_regerror(QX_REG_NOMATCH, nullptr, fit, full), full);
    EXPECT_STREQ(fit, "failed to match");
    EXPECT_EQ(qx_regerror(QX_REG_NOMATCH, nullptr, fit, full - 1), full);
    EXPECT_STREQ(fit, "failed to matc");
    EXPECT_EQ(qx_regerror(QX_REG_NOMATCH, nullptr, nullptr, 0), full);

    struct NameCase {
        int op;
        const char *in;
        const char *out;
    };
    const NameCase names[] = {
        {QX_REG_CODE_TO_NAME, "13", "REG_BADRPT"}, {QX_REG_CODE_TO_NAME, "14", "REG_14"},
        {QX_REG_CODE_TO_NAME, "0", "REG_OKAY"},    {QX_REG_CODE_TO_NAME, "19", "REG_ETOOBIG"},
        {QX_REG_NAME_TO_CODE, "REG_ESPACE", "12"}, {QX_REG_NAME_TO_CODE, "REG_NOPE", "-1"},
    };
    // every code has its own name and message, and the name leads back to the code
    const char *const all_names[] = {"REG_OKAY", "REG_NOMATCH", "REG_BADPAT", "REG_ECOLLATE", "REG_ECTYPE",
                                     "REG_EESCAPE", "REG_ESUBREG", "REG_EBRACK", "REG_EPAREN", "REG_EBRACE",
                                     "REG_BADBR", "REG_ERANGE", "REG_ESPACE", "REG_BADRPT", nullptr,
                                     "REG_ASSERT", "REG_INVARG", "REG_MIXED", "REG_BADOPT", "REG_ETOOBIG"};
    const char *const all_messages[] = {"no errors detected", "failed to match", "invalid regexp (reg version 0.8)",
                                        "invalid collating element", "invalid character class",
                                        "invalid escape \\ sequence", "invalid backreference number",
                                        "brackets [] not balanced", "parentheses () not balanced",
                                        "braces {} not balanced", "invalid repetition count(s)",
                                        "invalid character range", "out of memory", "quantifier operand invalid",
                                        nullptr, "\"cannot happen\" -- you found a bug",
                                        "invalid argument to regex function",
                                        "character widths of regex and string differ", "invalid embedded option",
                                        "nfa has too many states"};
    for (int code = 0; code <= 19; code++) {
        if (all_names[code] == nullptr)
            continue;
        char b[80];
        snprintf(b, sizeof(b), "%d", code);
        qx_regerror(QX_REG_CODE_TO_NAME, nullptr, b, sizeof(b));
        EXPECT_STREQ(b, all_names[code]) << code;
        qx_regerror(QX_REG_NAME_TO_CODE, nullptr, b, sizeof(b));
        EXPECT_EQ(atoi(b), code) << all_names[code];
        qx_regerror(code, nullptr, b, sizeof(b));
        EXPECT_STREQ(b, all_messages[code]) << code;
    }
    for (const NameCase &n : names) {
        char b[40];
        strcpy(b, n.in);
        qx_regerror(n.op, nullptr, b, sizeof(b));
        EXPECT_STREQ(b, n.out) << n.in;
    }
}

TEST(RegexLexer, EdgeCases)
{
    run_table({
        {"***?", ARE, "", 1, "C2"},
        {"***x", ARE, "", 1, "C13"},
        {"***=a.b", ARE, "xa.b", 1, "a.b"},
        {"***=a.b", ARE, "axb", 1, "NOMATCH"},
        {"***:(?i)abc", BRE, "xABC", 1, "ABC"},
        {"(?i)ABC", ARE, "abc", 1, "abc"},
        {"(?x) a b # c", ARE, "ab", 1, "ab"},
        {"(?x) a b # c", ARE, "a b", 1, "NOMATCH"},
        {"(?z)", ARE, "", 1, "C18"},
        {"(?i", ARE, "", 1, "C18"},
        {"a(?i)b", ARE, "", 1, "C13"},
        {"a{,3}", ERE, "a{,3}", 1, "a{,3}"},
        {"a{2", ERE, "", 1, "C9"},
        {"a{2,x}", ERE, "", 1, "C10"},
        {"a*?b", ARE, "aab", 1, "aab"},
        {"a{2,3}?", ARE, "aaaa", 1, "aa"},
        {"a+?", ARE, "aaa", 1, "a"},
        {"a??b", ARE, "ab", 1, "ab"},
        {"a*?", ERE, "", 1, "C13"},
        {"[\\d]+", ARE, "x12y", 1, "12"},
        {"[\\D]", ARE, "", 1, "C5"},
        {"[]a]+", ARE, "x]a]", 1, "]a]"},
        {"[a-]+", ARE, "-a-", 1, "-a-"},
        {"[-a]+", ARE, "a-", 1, "a-"},
        {"[a", ARE, "", 1, "C7"},
        {"a\\12", ARE, "a\n", 1, "a\n"},
        {"(a)\\12", ARE, "xa\n", 1, "a\n"},
        {"\\8", ARE, "", 1, "C6"},
        {"\\101", ARE, "xA", 1, "A"},
        {"\\0101", ARE, "\b1", 1, "\b1"},
        {"\\x41", ARE, "A", 1, "A"},
        {"\\u00e9", ARE, "\xC3\xA9", 1, "<233>"},
        {"\\u0e", ARE, "", 1, "C5"},
        {"\\q", ARE, "", 1, "C5"},
        {"\\%", ARE, "%", 1, "%"},
        {"*a", BRE, "*a", 1, "*a"},
        {"a\\{2\\}", BRE, "aaa", 1, "aa"},
        {"a+", BRE, "a+", 1, "a+"},
        {"\\(a\\)\\1", BRE, "aa", 2, "aa|a"},
        {"[ a]+", ARE | QX_REG_EXPANDED, "a a", 1, "a a"},
        {"\\", ARE, "", 1, "C5"},
        {"a\\y", ARE, "ab a", 1, "a"},
        {"\\mab\\M", ARE, "cab ab", 1, "ab"},
    });
    // string start first even for an empty pattern
    Compiled bos("", ARE | QX_REG_BOSONLY);
    ASSERT_EQ(bos.rc, QX_REG_OKAY);
    EXPECT_EQ(spans_text("ab", exec(&bos.re, "ab", 1)), "");
}

// A collating element of one character is that character; a longer name is
// looked up, and the compiled expression says it depends on the locale. The
// match is the same either way.
TEST(RegexLexer, CollatingElementNamesNoteTheLocale)
{
    struct Row {
        const char *pattern;
        const char *subject;
        const char *expect;
        bool locale;
    };
    const Row rows[] = {
        {"[ ]", "a b", " ", false},
        {"[[. .]]", "a b", " ", false},
        {"[[.space.]]", "a b", " ", true},
        {"[[.a.]]+", "xaay", "aa", false},
        {"[[.0.]-[.2.]]+", "x0123", "012", false},
        {"[[.zero.]-[.two.]]+", "x0123", "012", true},
        {"[[.0.]-[.two.]]+", "x0123", "012", true},
        {"[^[.space.]]+", "  ab ", "ab", true},
        {"[[.-.]]", "a-b", "-", false},
        {"[[.hyphen.]]", "a-b", "-", true},
    };
    for (const Row &r : rows) {
        Compiled re(r.pattern, ARE);
        ASSERT_EQ(re.rc, QX_REG_OKAY) << r.pattern;
        EXPECT_EQ((re.re.re_info & QX_REG_ULOCALE) != 0, r.locale) << r.pattern;
        EXPECT_EQ(spans_text(r.subject, exec(&re.re, r.subject, 1)), r.expect) << r.pattern;
    }
    Compiled unknown("[[.nosuch.]]", ARE);
    EXPECT_EQ(unknown.rc, QX_REG_ECOLLATE);
}

TEST(RegexParser, EdgeCases)
{
    run_table({
        {"a{255}", ARE, "a", 1, "NOMATCH"},
        {"a{256}", ARE, "", 1, "C10"},
        {"a{1000}", ARE, "", 1, "C10"},
        {"a{3,2}", ARE, "", 1, "C10"},
        {"^a{2,}$", ARE, "aaaa", 1, "aaaa"},
        {"^a{2,}$", ARE, "a", 1, "NOMATCH"},
        {"(a){0}\\1", ARE, "", 1, "C6"},
        {"\\1(a)", ARE, "", 1, "C6"},
        {"(a\\1)", ARE, "", 1, "C6"},
        {"(a)\\1", ARE, "xaa", 2, "aa|a"},
        {"(a)\\1{2}", ARE, "aaa", 1, "aaa"},
        {"(?=(a))a", ARE, "a", 2, "a|-"},
        {"(?=\\1)", ARE, "", 1, "C6"},
        {"a**", ARE, "", 1, "C13"},
        {"^*", ARE, "", 1, "C13"},
        {"a)", ERE, "a)", 1, "a)"},
        {"a)", ARE, "", 1, "C8"},
        {"(a", ARE, "", 1, "C8"},
        {"a|", ARE, "b", 1, ""},
        {"x{0}", ARE, "x", 1, ""},
        {"(a)*", ARE, "aaa", 2, "aaa|a"},
        {"(a){2,3}", ARE, "aaa", 2, "aaa|a"},
        {"a*?b*", ARE, "aabb", 1, ""},
        {"[[:alpha:]-z]", ARE, "", 1, "C11"},
        {"[z-a]", ARE, "", 1, "C11"},
        {"[a-a]", ARE, "bab", 1, "a"},
    });
    // the group count of a lookahead's parentheses stays 0
    Compiled la("(?=(a))a", ARE);
    ASSERT_EQ(la.rc, QX_REG_OKAY);
    EXPECT_EQ(la.re.re_nsub, 0u);
    // a{255} compiles and matches 255 a's exactly
    Compiled many("^a{255}$", ARE);
    ASSERT_EQ(many.rc, QX_REG_OKAY);
    EXPECT_EQ(exec(&many.re, std::string(255, 'a'), 1).rc, QX_REG_OKAY);
    EXPECT_EQ(exec(&many.re, std::string(254, 'a'), 1).rc, QX_REG_NOMATCH);
    EXPECT_EQ(exec(&many.re, std::string(256, 'a'), 1).rc, QX_REG_NOMATCH);
}

TEST(RegexNfa, StateLimit)
{
    Compiled big("((a{200}){200}){200}", ARE);
    EXPECT_EQ(big.rc, QX_REG_ETOOBIG);
    EXPECT_EQ(big.re.magic, 0);
    Compiled fits("(?:a{200}){200}", ARE);
    EXPECT_EQ(fits.rc, QX_REG_OKAY);
    // an anchored pattern that can never match
    Compiled never("a^b", ARE);
    ASSERT_EQ(never.rc, QX_REG_OKAY);
    EXPECT_NE(never.re.re_info & QX_REG_UIMPOSSIBLE, 0);
    EXPECT_EQ(exec(&never.re, "a^b ab", 1).rc, QX_REG_NOMATCH);
    Compiled star("a*", ARE);
    EXPECT_NE(star.re.re_info & QX_REG_UEMPTYMATCH, 0);
}

TEST(RegexMatch, Dissection)
{
    run_table({
        {"(a|ab)(c|bcd)(d*)", ARE, "abcd", 4, "abcd|ab|c|d"},
        {"(a*)*", ARE, "aa", 2, "aa|aa"},
        {"(a)*", ARE, "aaa", 2, "aaa|a"},
        {"(a)?b\\1", ARE, "b", 1, "NOMATCH"},
        {"(.)\\1", ARE, "ab", 1, "NOMATCH"},
        {"(.)\\1", ARE, "xaa", 1, "aa"},
        {"(.)\\1", ARE | QX_REG_ICASE, "aA", 1, "aA"},
        {"^([ab])\\1*$", ARE, "a", 1, "a"},
        {"^([ab])\\1*$", ARE, "aaa", 1, "aaa"},
        {"^([ab])\\1*$", ARE, "bbb", 1, "bbb"},
        {"^([ab])\\1*$", ARE, "ab", 1, "NOMATCH"},
        {"^(a)\\1{2,3}$", ARE, "aaa", 1, "aaa"},
        {"^(a)\\1{2,3}$", ARE, "aaaa", 1, "aaaa"},
        {"^(a)\\1{2,3}$", ARE, "aa", 1, "NOMATCH"},
        {"(a)", ARE, "a", 3, "a|a|-"},
        {"^a", ARE, "ba", 1, "NOMATCH"},
        {"(?n)^a", ARE, "b\na", 1, "a"},
        {"a$", ARE, "ba", 1, "a"},
        {"a(?!b)", ARE, "ab", 1, "NOMATCH"},
        {"a(?!b)", ARE, "ac", 1, "a"},
        {"a(?=b)", ARE, "acab", 1, "a"},
        {"x(a|b)*?y", ARE, "xaby", 2, "xaby|b"},
        {"(a+)(a*)", ARE, "aaa", 3, "aaa|aaa|"},
        {"(a+?)(a*)", ARE, "aaa", 3, "a|a|"},
        {"(a+?)(a*)$", ARE, "aaa", 3, "aaa|a|aa"},
        {"$^", ARE, "", 1, ""},
        {"$^", ARE, "a", 1, "NOMATCH"},
        {"^(a+?)*$", ARE, "aaa", 2, "aaa|a"},
        {"^(.+?)*$", ARE, "ab", 2, "ab|b"},
        {"^(.+?){2}$", ARE, "abc", 2, "abc|bc"},
        {"^(a+?|b)*?c", ARE, "abac", 2, "abac|a"},
        {"^(a+?)*?(b)\\2$", ARE, "aabb", 3, "aabb|a|b"},
    });
    Compiled eol("a$", ARE);
    EXPECT_EQ(exec(&eol.re, "a", 1, QX_REG_NOTEOL).rc, QX_REG_NOMATCH);
    Compiled bol("^a", ARE);
    EXPECT_EQ(exec(&bol.re, "a", 1, QX_REG_NOTBOL).rc, QX_REG_NOMATCH);
    EXPECT_EQ(exec(&bol.re, "a", 1).rc, QX_REG_OKAY);
}

// A candidate that fails dissection at one start must not end the search.
TEST(RegexMatch, BackrefSearchGoesOnAfterAFailedStart)
{
    run_table({
        {"(a)?\\1", ARE, "xaa", 1, "aa"},
        {"(a)?\\1", ARE, "x", 1, "NOMATCH"},
        {"(b)?\\1c", ARE, "cbbc", 1, "bbc"},
    });
}

TEST(RegexMatch, SmallCacheGivesTheSameAnswers)
{
    std::string subject;
    unsigned seed = 7;
    for (int i = 0; i < 3000; i++) {
        seed = seed * 1103515245 + 12345;
        subject += (seed >> 16) % 2 ? 'a' : 'b';
    }
    Compiled re("(a|b)*a(a|b){10}", ARE);
    ASSERT_EQ(re.rc, QX_REG_OKAY);
    MatchResult full = exec(&re.re, subject, 3);
    MatchResult small = exec(&re.re, subject, 3, QX_REG_SMALL_CACHE);
    ASSERT_EQ(full.rc, QX_REG_OKAY);
    EXPECT_EQ(spans_text(subject, full), spans_text(subject, small));
    std::string tail = subject + "bbbbbbbbbbb"; // the last a is 11 from the end: no match past it
    Compiled anchored("a(a|b){10}$", ARE);
    EXPECT_EQ(spans_text(tail, exec(&anchored.re, tail, 1)), spans_text(tail, exec(&anchored.re, tail, 1, QX_REG_SMALL_CACHE)));
}

TEST(RegexMatch, ManyGroupsWithBackref)
{
    // 25 groups need a heap span array, 19 fit in the local one
    for (int groups : {19, 25}) {
        std::string pat, subj;
        for (int i = 0; i < groups; i++) {
            pat += "(.)";
            subj += (char) ('a' + i % 26);
        }
        pat += "\\1";
        subj += 'a';
        Compiled re(pat, ARE);
        ASSERT_EQ(re.rc, QX_REG_OKAY) << groups;
        MatchResult m = exec(&re.re, "z" + subj, (size_t) groups + 2);
        ASSERT_EQ(m.rc, QX_REG_OKAY) << groups;
        EXPECT_EQ(m.spans[0], std::make_pair(1L, (long) groups + 2));
        EXPECT_EQ(m.spans[(size_t) groups], std::make_pair((long) groups, (long) groups + 1));
        EXPECT_EQ(m.spans[(size_t) groups + 1], std::make_pair(-1L, -1L));
    }
}

// Everything in C; then the default collation under a UTF-8 database.
class RegexClasses : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QX_UTF8);
        setlocale(LC_CTYPE, "en_US.UTF-8");
    }
    void TearDown() override { SetDatabaseEncoding(saved_); }
    EncodingId saved_;
};

std::string run_coll(const char *pattern, int flags, const char *subject, Oid coll)
{
    Compiled re(pattern, flags, coll);
    if (re.rc != QX_REG_OKAY)
        return "C" + std::to_string(re.rc);
    return spans_text(subject, exec(&re.re, subject, 1));
}

TEST_F(RegexClasses, CollationsAndCases)
{
    struct CollCase {
        const char *pattern;
        int flags;
        const char *subject;
        Oid coll;
        const char *expect;
    };
    const CollCase cases[] = {
        {"[[:alpha:]]+", ARE, "1ab\xC3\xA9", C_COLLATION_OID, "ab"},
        {"[[:alpha:]]", ARE, "\xC3\xA9", C_COLLATION_OID, "NOMATCH"},
        {"\xC3\xA9", ARE | QX_REG_ICASE, "\xC3\x89", C_COLLATION_OID, "NOMATCH"},
        {"[[:alpha:]]", ARE, "1\xC3\xA9", DEFAULT_COLLATION_OID, "<233>"},
        {"[[:alpha:]]", ARE, "\xCE\xB1", DEFAULT_COLLATION_OID, "<945>"},
        {"[[:alpha:]]", ARE, "\xE4\xB8\x80", DEFAULT_COLLATION_OID, "NOMATCH"},
        {"a", ARE | QX_REG_ICASE, "A", DEFAULT_COLLATION_OID, "A"},
        {"\xC3\xA9", ARE | QX_REG_ICASE, "\xC3\x89", DEFAULT_COLLATION_OID, "<201>"},
        {"[[:foo:]]", ARE, "", C_COLLATION_OID, "C4"},
        {"[[:upper:]]+", ARE | QX_REG_ICASE, "1aB", C_COLLATION_OID, "aB"},
        {"[[:lower:]]+", ARE | QX_REG_ICASE, "1aB", C_COLLATION_OID, "aB"},
        {"[[:lower:]]+", ARE, "1aB", C_COLLATION_OID, "a"},
        {"[[:digit:]]+", ARE | QX_REG_ICASE, "ab12", C_COLLATION_OID, "12"},
        {"[[.space.]]", ARE, "a b", C_COLLATION_OID, " "},
        {"[[.hyphen.]-z]+", ARE, " -.z", C_COLLATION_OID, "-.z"},
        {"[[.foo.]]", ARE, "", C_COLLATION_OID, "C3"},
        {"[[..]]", ARE, "", C_COLLATION_OID, "C3"},
        {"[[.a.]]", ARE, "ba", C_COLLATION_OID, "a"},
        {"[[=a=]]+", ARE, "Aa", C_COLLATION_OID, "a"},
        {"[[=a=]]+", ARE | QX_REG_ICASE, "Aa", C_COLLATION_OID, "Aa"},
        {"[a-c]+", ARE | QX_REG_ICASE, "xABCd", C_COLLATION_OID, "ABC"},
        {"\\w+", ARE, "  ab_1 ", C_COLLATION_OID, "ab_1"},
        {"\\S+", ARE, "  ab ", C_COLLATION_OID, "ab"},
        {"[[:xdigit:]]+", ARE, "g0aF", C_COLLATION_OID, "0aF"},
    };
    for (const CollCase &c : cases)
        EXPECT_EQ(run_coll(c.pattern, c.flags, c.subject, c.coll), c.expect) << c.pattern << " on " << c.subject;
}

// The work of compiling n copies of atom.
uint64_t repeated_work(const std::string &atom, int n, int flags, Oid coll)
{
    std::string p;
    for (int i = 0; i < n; i++)
        p += atom;
    Compiled re(p, flags, coll);
    EXPECT_EQ(re.rc, QX_REG_OKAY) << atom << " x " << n;
    return regex_internal::last_compile_work;
}

// Classes under the default collation hold ranges of whole 256-character
// blocks (letters from U+0100 on); a repeated class or wide range covers its
// colours whole and must not split them each time. Doubling the count about
// doubles the work.
TEST_F(RegexClasses, RepeatedWideClassesStayLinear)
{
    for (const char *atom : {"\\w", "[[:alpha:]]", "[\\x100-\\x2ff]", "[\\x100-\\x2ff\\x180-\\x3ff]"}) {
        uint64_t half = repeated_work(atom, 1000, ARE, DEFAULT_COLLATION_OID);
        uint64_t full = repeated_work(atom, 2000, ARE, DEFAULT_COLLATION_OID);
        EXPECT_LE(full, half * 5 / 2) << atom << ": 1000: " << half << ", 2000: " << full;
    }
    // and the answers stay those of split colours
    const struct {
        const char *pattern;
        const char *subject;
        const char *expect;
    } cases[] = {
        {"^\\w\\w[[:alpha:]]$", "a1\xC3\xA9", "a1<233>"},
        {"^\\w\\w[[:alpha:]]$", "a\xC3\xA9" "1", "NOMATCH"},
        {"^[\\x100-\\x2ff][\\x100-\\x1ff\\x180-\\x2ff]$", "\xC4\x80\xC8\x80", "<256><512>"},
        {"^[\\x100-\\x2ff][\\x100-\\x1ff\\x200-\\x27f]$", "\xC4\x80\xC9\xBF", "<256><639>"},
        {"^[\\x100-\\x2ff][\\x100-\\x1ff\\x200-\\x27f]$", "\xC4\x80\xCA\x80", "NOMATCH"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_coll(c.pattern, ARE, c.subject, DEFAULT_COLLATION_OID), c.expect) << c.pattern;
}

TEST_F(RegexClasses, HugeCaseInsensitiveRangeIsRefused)
{
    // its vector size would overflow 32-bit arithmetic
    EXPECT_EQ(run_coll("[\\x1-\\x7fffffff]", ARE | QX_REG_ICASE, "a", C_COLLATION_OID), "C12");
    EXPECT_EQ(run_coll("[\\x1-\\x7fffffff]", ARE, "a", C_COLLATION_OID), "a");
}

TEST(RegexClassesErrors, NoCollationRaises)
{
    auto w = wide("a");
    CompiledRegex re;
    re.magic = 0;
    auto err = catch_error([&] { (void) qx_regcomp(&re, w.data(), w.size(), ARE, InvalidOid); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "42P22");
    EXPECT_EQ(err->message, "could not determine which collation to use for regular expression");
    EXPECT_EQ(err->hint, "Use the COLLATE clause to set the collation explicitly.");
    EXPECT_EQ(re.magic, 0); /* nothing was set up before the error */
}

TEST(RegexColors, TooManyColoursAreRefused)
{
    // colours are 16-bit: 1 to 32767 are handed out, the next is refused
    regex_internal::RegexCompileState v;
    memset(&v, 0, sizeof(v));
    auto *cm = static_cast<regex_internal::ColorMap *>(malloc(sizeof(regex_internal::ColorMap)));
    regex_internal::initcm(&v, cm);
    int got = 0;
    while (regex_internal::newcolor(cm) != regex_internal::COLORLESS)
        got++;
    EXPECT_EQ(got, 32767);
    EXPECT_EQ(v.err, QX_REG_ESPACE);
    regex_internal::freecm(cm);
    free(cm);
}

TEST(RegexColors, Splitting)
{
    // [a-z][a-m] splits the first colour; each range still matches its own letters
    run_table({
        {"^[a-z][a-m]$", ARE, "zm", 1, "zm"},
        {"^[a-z][a-m]$", ARE, "zn", 1, "NOMATCH"},
        {"^[\\x100-\\x2ff][\\x180-\\x1ff]$", ARE, "\xC4\x80\xC6\x80", 1, "<256><384>"},
        {"^[\\x100-\\x2ff][\\x180-\\x1ff]$", ARE, "\xC4\x80\xC8\x80", 1, "NOMATCH"},
    });
    Compiled re("a", ARE);
    ASSERT_EQ(re.rc, QX_REG_OKAY);
    // white, a, and the four begin and end pseudo-colours
    EXPECT_EQ(re.re.re_guts->search.ncolors, 6);
}

TEST(RegexPrefix, FixedPrefixes)
{
    struct PrefixCase {
        const char *pattern;
        int flags;
        int rc;
        const char *prefix;
    };
    const PrefixCase cases[] = {
        {"^abc", ARE, QX_REG_PREFIX, "abc"},
        {"^abc$", ARE, QX_REG_EXACT, "abc"},
        {"^$", ARE, QX_REG_EXACT, ""},
        {"abc", ARE, QX_REG_NOMATCH, ""},
        {"^ab(cde|cxy)", ARE, QX_REG_PREFIX, "abc"},
        {"^a+b", ARE, QX_REG_PREFIX, "a"},
        {"^[ab]c", ARE, QX_REG_NOMATCH, ""},
        {"^12a", ARE | QX_REG_ICASE, QX_REG_PREFIX, "12"},
        {"a^b", ARE, QX_REG_NOMATCH, ""},
        // a lookahead constraint stops the walk: its path may go on with other characters
        {"^((?=x)x|y)", ARE, QX_REG_NOMATCH, ""},
        {"^b*(?=b)bb", ARE, QX_REG_NOMATCH, ""},
        {"^ab(?=c)", ARE, QX_REG_PREFIX, "ab"},
        {"^ab(?=c)c$", ARE, QX_REG_PREFIX, "ab"},
    };
    for (const PrefixCase &c : cases) {
        Compiled re(c.pattern, c.flags);
        ASSERT_EQ(re.rc, QX_REG_OKAY) << c.pattern;
        qx_wchar *str = nullptr;
        size_t len = 99;
        int rc = qx_regprefix(&re.re, &str, &len);
        EXPECT_EQ(rc, c.rc) << c.pattern;
        std::string got;
        for (size_t i = 0; i < len; i++)
            got += (char) str[i];
        EXPECT_EQ(got, c.prefix) << c.pattern;
        free(str);
    }
    EXPECT_EQ(qx_regprefix(nullptr, nullptr, nullptr), QX_REG_INVARG);
}

// The fixed prefix the planner turns into an index range, against the full
// engine: over seeded random anchored patterns (groups, alternations,
// classes, quantifiers, back-references, lookaheads, case-insensitive too), every
// subject of up to five characters of the alphabet the engine matches
// begins with the prefix, and an exact prefix is the one subject matched.
// Lookahead constraints among them: a path through one is a path as well.
TEST(RegexPrefix, EveryMatchBeginsWithTheFixedPrefix)
{
    std::mt19937 random(3);
    auto pick = [&](int n) { return (int) (random() % (unsigned) n); };
    const std::vector<std::string> letters = {"a", "b", "A"};
    std::function<std::string(int)> regex = [&](int depth) -> std::string {
        std::string out;
        for (int i = 0, atoms = 1 + pick(4); i < atoms; i++) {
            std::string atom;
            switch (depth > 1 ? pick(3) : pick(9)) {
            case 0:
            case 1:
                atom = letters[(size_t) pick(3)];
                break;
            case 8: {
                /* a lookahead constraint, not quantified; one draw a statement, so every compiler draws alike */
                std::string kind = pick(2) == 0 ? "(?=" : "(?!";
                out += kind + letters[(size_t) pick(3)] + ")";
                continue;
            }
            case 2:
                atom = pick(2) == 0 ? "." : "[aA]";
                break;
            case 3:
            case 4:
                atom = "(" + regex(depth + 1) + ")";
                break;
            case 5: {
                std::string left = regex(depth + 1);
                atom = "(" + left + "|" + regex(depth + 1) + ")";
                break;
            }
            case 6:
                atom = "(?:" + regex(depth + 1) + ")";
                break;
            default:
                /* group 1 closed before it, outside every group */
                out += depth == 0 ? "(" + letters[(size_t) pick(3)] + ")\\1" : letters[(size_t) pick(2)];
                continue;
            }
            static const char *const quantifiers[] = {"", "", "", "", "*", "+", "?", "{2}", "{0,1}"};
            out += atom + quantifiers[pick(9)];
        }
        return out;
    };
    std::vector<std::string> subjects = {""};
    for (size_t from = 0, len = 1; len <= 5; len++) {
        size_t to = subjects.size();
        for (size_t i = from; i < to; i++)
            for (const std::string &l : letters)
                subjects.push_back(subjects[i] + l);
        from = to;
    }
    int with_prefix = 0, exact = 0;
    for (int n = 0; n < 400; n++) {
        std::string pattern = "^" + regex(0);
        pattern += pick(4) == 0 ? "$" : "";
        int flags = ARE | (pick(4) == 0 ? QX_REG_ICASE : 0);
        SCOPED_TRACE(pattern + (flags & QX_REG_ICASE ? " (icase)" : ""));
        Compiled re(pattern, flags);
        ASSERT_EQ(re.rc, QX_REG_OKAY);
        qx_wchar *str = nullptr;
        size_t len = 0;
        int rc = qx_regprefix(&re.re, &str, &len);
        std::vector<qx_wchar> prefix(str, str + len);
        free(str);
        if (rc == QX_REG_NOMATCH)
            continue;
        ASSERT_TRUE(rc == QX_REG_PREFIX || rc == QX_REG_EXACT) << rc;
        with_prefix += len > 0;
        exact += rc == QX_REG_EXACT;
        for (const std::string &subject : subjects) {
            std::vector<qx_wchar> w = wide(subject);
            bool matched = exec(&re.re, subject, 0).rc == QX_REG_OKAY;
            if (rc == QX_REG_EXACT) {
                ASSERT_EQ(matched, w == prefix) << subject;
            } else if (matched) {
                ASSERT_TRUE(w.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), w.begin()))
                    << subject;
            }
        }
    }
    EXPECT_GT(with_prefix, 100);
    EXPECT_GT(exact, 5);
}

// A pending interrupt ends a runaway match with the cancel code.
TEST(RegexCancel, PendingInterruptEndsTheMatch)
{
    // the dissection tries every split of the subject into four parts
    Compiled re("^(.+)(.+)(.+)(.+)\\4\\3\\2\\1$", ARE);
    ASSERT_EQ(re.rc, QX_REG_OKAY);
    std::string subject;
    for (int i = 0; i < 300; i++)
        subject += (char) ('a' + (i * 7) % 26);
    InterruptPending = true;
    MatchResult m = exec(&re.re, subject, 1);
    InterruptPending = false;
    EXPECT_EQ(m.rc, QX_REG_CANCEL);
    // a plain scan polls too
    Compiled scan("b+c", ARE);
    InterruptPending = true;
    m = exec(&scan.re, std::string(20000, 'a'), 1);
    InterruptPending = false;
    EXPECT_EQ(m.rc, QX_REG_CANCEL);
    // held-off interrupts are not acted on
    InterruptPending = true;
    HOLD_INTERRUPTS();
    m = exec(&scan.re, std::string(20000, 'a') + "bc", 1);
    RESUME_INTERRUPTS();
    InterruptPending = false;
    EXPECT_EQ(m.rc, QX_REG_OKAY);
    // and the record stays usable after a cancel
    EXPECT_EQ(exec(&re.re, "abba", 1).rc, QX_REG_NOMATCH);
    EXPECT_EQ(exec(&re.re, "abcddcba", 1).rc, QX_REG_OKAY);
}

// A pending interrupt ends a compilation with the cancel code. Nothing is
// left to free, and the same pattern compiles once the interrupt is gone.
TEST(RegexCancel, PendingInterruptEndsTheCompilation)
{
    const struct {
        const char *pattern;
        int flags;
    } cases[] = {
        {"(?:a{200}){200}", ARE},                  // the parser's repetitions
        {"(?:(?:a|b|c)*){100}x", ARE},              // empty arcs for the optimiser
        {"((x){2})(?:[a-z0-9]{10}){200}", ARE | QX_REG_ICASE}, // tree nodes, case folding
    };
    for (const auto &c : cases) {
        InterruptPending = true;
        Compiled cancelled(c.pattern, c.flags);
        InterruptPending = false;
        EXPECT_EQ(cancelled.rc, QX_REG_CANCEL) << c.pattern;
        EXPECT_EQ(cancelled.re.magic, 0) << c.pattern;
        EXPECT_EQ(cancelled.re.re_guts, nullptr) << c.pattern;
        // held-off interrupts are not acted on
        InterruptPending = true;
        HOLD_INTERRUPTS();
        Compiled held(c.pattern, c.flags);
        RESUME_INTERRUPTS();
        InterruptPending = false;
        EXPECT_EQ(held.rc, QX_REG_OKAY) << c.pattern;
        Compiled again(c.pattern, c.flags);
        EXPECT_EQ(again.rc, QX_REG_OKAY) << c.pattern;
    }
    // a compilation too short to reach a poll ends normally
    InterruptPending = true;
    Compiled small("abc", ARE);
    InterruptPending = false;
    EXPECT_EQ(small.rc, QX_REG_OKAY);
    // the first error recorded stays the answer
    InterruptPending = true;
    Compiled bad("(a{200}){200}(", ARE);
    InterruptPending = false;
    EXPECT_EQ(bad.rc, QX_REG_CANCEL);
}

// The work of compiling a long literal, as counted by the compiler's steps.
uint64_t literal_work(char c, int n, int flags)
{
    Compiled re(std::string((size_t) n, c), flags);
    EXPECT_EQ(re.rc, QX_REG_OKAY) << n << " flags " << flags;
    return regex_internal::last_compile_work;
}

// Case-insensitively x and X share one colour; each further x must not split
// it and move every earlier arc to a new colour (work growing with the square
// of the length). The case-insensitive compilation does about the work of the
// case-sensitive one, and doubling the length doubles the work.
TEST(RegexColors, CaseFoldedLiteralsStayLinear)
{
    uint64_t plain = literal_work('x', 20000, ARE);
    uint64_t folded = literal_work('x', 20000, ARE | QX_REG_ICASE);
    uint64_t folded_half = literal_work('x', 10000, ARE | QX_REG_ICASE);
    EXPECT_LE(folded, plain * 3) << "case-sensitive " << plain << ", case-insensitive " << folded;
    EXPECT_LE(folded, folded_half * 5 / 2) << "10000: " << folded_half << ", 20000: " << folded;
    // a bracket listing both cases case-sensitively is the same shape
    Compiled br([] {
        std::string p;
        for (int i = 0; i < 20000; i++)
            p += "[xX]";
        return p;
    }(), ARE);
    ASSERT_EQ(br.rc, QX_REG_OKAY);
    EXPECT_LE(regex_internal::last_compile_work, plain * 3);
    // and at the state limit both forms fail alike
    Compiled sensitive(std::string(100000, 'x'), ARE);
    Compiled insensitive(std::string(100000, 'x'), ARE | QX_REG_ICASE);
    EXPECT_EQ(sensitive.rc, QX_REG_ETOOBIG);
    EXPECT_EQ(insensitive.rc, QX_REG_ETOOBIG);
}

// A colour left whole keeps its one arc; the answers are those of the split form.
TEST(RegexColors, WholeColoursAreNotSplit)
{
    run_table({
        {"^xx$", ARE | QX_REG_ICASE, "xX", 1, "xX"},
        {"^xx$", ARE | QX_REG_ICASE, "xY", 1, "NOMATCH"},
        {"^[xX][xX]$", ARE, "Xx", 1, "Xx"},
        {"^[xX][xX]$", ARE, "xy", 1, "NOMATCH"},
        // the second bracket covers only part of the first one's colour
        {"^[xX]x$", ARE, "Xx", 1, "Xx"},
        {"^[xX]x$", ARE, "XX", 1, "NOMATCH"},
        // whole colours and a split one in one bracket
        {"^[a-c][a-cx][ax]$", ARE, "bxa", 1, "bxa"},
        {"^[a-c][a-cx][ax]$", ARE, "bxb", 1, "NOMATCH"},
        {"^[a-c][a-cx][ax]$", ARE, "xaa", 1, "NOMATCH"},
        // ranges overlapping each other and single characters are counted once
        {"^[a-c][a-ca-bb]x$", ARE, "cbx", 1, "cbx"},
        {"^[a-c][a-bb]x$", ARE, "cbx", 1, "cbx"},
        {"^[a-c][a-bb]x$", ARE, "ccx", 1, "NOMATCH"},
        {"^[a-c]+[A-C]$", ARE | QX_REG_ICASE, "aBcA", 1, "aBcA"},
        {"^[a-c]+[A-C]$", ARE | QX_REG_ICASE, "aBcD", 1, "NOMATCH"},
        // a whole 256-character block after a whole colour
        {"^[\\x100-\\x2ff]x[x\\x100-\\x1ff]$", ARE, "\xC4\x80x\xC8\x80", 1, "NOMATCH"},
        {"^[\\x100-\\x2ff]x[x\\x100-\\x1ff]$", ARE, "\xC4\x80x\xC6\x80", 1, "<256>x<384>"},
        {"^[\\x100-\\x2ff]x[x\\x100-\\x1ff]$", ARE, "\xC4\x80xx", 1, "<256>xx"},
        {"^[\\x100-\\x2ff]x[x\\x100-\\x1ff]$", ARE, "\xC4\x80xy", 1, "NOMATCH"},
    });
    // one colour for x and X, however many times they appear
    Compiled re(std::string(50, 'x'), ARE | QX_REG_ICASE);
    ASSERT_EQ(re.rc, QX_REG_OKAY);
    EXPECT_EQ(re.re.re_guts->search.ncolors, 6);
}

} // namespace

namespace {

// Patterns whose optimisation once ran for ever: nested empty loops, and a
// word constraint inside a loop. Each must end, compiled or refused.
TEST(RegexNfa, OptimisationEnds)
{
    struct EndCase {
        const char *pattern;
        int flags;
        const char *subject;
        const char *expect;
    };
    const EndCase cases[] = {
        {"^(B*)*|b'm$", ARE | QX_REG_EXPANDED, "b'm", "b'm"},
        {"(a*)*(b*)*c", ARE, "aabc", "aabc"},
        {"^(\\yS*)*l$", ARE | QX_REG_ICASE, "sl", "C19"},
    };
    for (const EndCase &c : cases) {
        Compiled re(c.pattern, c.flags);
        std::string got = re.rc != QX_REG_OKAY ? "C" + std::to_string(re.rc) : spans_text(c.subject, exec(&re.re, c.subject, 1));
        EXPECT_EQ(got, c.expect) << c.pattern;
    }
}

} // namespace
