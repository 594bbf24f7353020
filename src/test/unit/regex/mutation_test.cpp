// A seeded mutation run over the regular-expression engine: mutants of a
// set of good patterns, matched against short subjects, compile to a code or
// to a record whose answers agree with and without spans and with the small
// state cache, and whose spans stay inside the subject.
#include "corvex.h"

#include "regex_fuzz_check.h"
#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const char *const seeds[] = {
    "(a|ab)(c|bcd)(d*)", "^(a*)*b$", "(.)\\1", "x(y|z)+?w", "[[:alpha:]]+\\d{2,3}", "a(?=b)|c(?!d)",
    "\\mfoo\\M", "(?i)ab[c-e]", "((a)|b)*\\2", "a{1,3}?b", "^[^x-z]*$", "(a|b)*a(a|b){3}", "***=a.b",
    "\\x41\\u00e9", "(?:ab|a)(bc|c)", "[]a-]", "a|b|(c)", "(a+)+\\1", "\\y\\w+\\Y",
};

const char *const tokens[] = {
    "(", ")", "(?:", "(?=", "(?!", "|", "*", "+", "?", "*?", "{2}", "{0,1}", "{,", "[", "]", "[^", "-", "^", "$",
    "\\1", "\\2", "\\d", "\\W", "\\y", "\\m", "[[:digit:]]", "[[.hyphen.]]", "[[=a=]]", ".", "\\", "(?i)", "***:",
};

const char *const subjects[] = {"", "a", "abcd", "aabba", "xyzw", "ab12c", "foo bar", "aaaaaaaaab", "b\na"};

TEST(RegexMutation, MutantsCompileOrMatchSoundly)
{
    std::mt19937 rng(20261229);
    int compiled = 0;
    for (int round = 0; round < 40000; round++) {
        std::string pattern = mutate_text(seeds[rng() % std::size(seeds)], rng, tokens);
        auto wp = regex_fuzz::chars(reinterpret_cast<const uint8_t *>(pattern.data()), pattern.size());
        int flags = regex_fuzz::flag_choices[rng() % std::size(regex_fuzz::flag_choices)];
        const char *subject = subjects[rng() % std::size(subjects)];
        auto ws = regex_fuzz::chars(reinterpret_cast<const uint8_t *>(subject), strlen(subject));
        std::string problem = regex_fuzz::check_one(wp, ws, flags);
        ASSERT_EQ(problem, "") << "pattern " << pattern << " flags " << flags << " subject " << subject;
        static const qx_wchar none = 0;
        CompiledRegex re;
        if (qx_regcomp(&re, wp.empty() ? &none : wp.data(), wp.size(), flags, C_COLLATION_OID) == QX_REG_OKAY) {
            compiled++;
            qx_regfree(&re);
        }
    }
    // the mutants are not all refused: the run exercises matching too
    EXPECT_GT(compiled, 10000);
}

} // namespace
