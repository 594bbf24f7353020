// The SQL side's prefix of a pattern: regexp_fixed_prefix, and the
// planner's pattern_fixed_prefix turning an anchored regular expression into
// the constant an index range starts from.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "test_support.h"
#include "utils/regexp.h"
#include "utils/selfuncs.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

namespace {

// Checks the fixed prefix at two levels: as the string and exact flag that regexp_fixed_prefix
// returns, and as the text constant and PrefixMatch that pattern_fixed_prefix gives the planner.
// Both tests walk a table of cases in which a null prefix means that none may be found, and label
// each failure with its pattern.
TEST(RegexpFixedPrefix, FromTheCache)
{
    struct Case {
        const char *pattern;
        bool icase;
        const char *prefix; /* null: none */
        bool exact;
    };
    // The prefix ends where matches may begin to differ: "^a+b" yields "a", since either "a" or
    // "b" can follow, while both branches of "^ab(cde|cxy)" start with "c" and so extend it to
    // "abc". Without an anchor there is no prefix.
    const Case cases[] = {
        {"^abc", false, "abc", false}, {"^abc$", false, "abc", true}, {"abc", false, nullptr, false},
        {"^12a", true, "12", false},   {"^a+b", false, "a", false},   {"^ab(cde|cxy)", false, "abc", false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the check below.
        bool exact = !c.exact;
        char *p = regexp_fixed_prefix(cstring_to_text(c.pattern), c.icase, C_COLLATION_OID, &exact);
        if (c.prefix == nullptr) {
            EXPECT_EQ(p, nullptr) << c.pattern;
        } else {
            // Stops the test here on null, as the string comparison needs a real string.
            ASSERT_NE(p, nullptr) << c.pattern;
            EXPECT_STREQ(p, c.prefix) << c.pattern;
        }
        EXPECT_EQ(exact, c.exact) << c.pattern;
    }
    // A pattern that does not compile must raise an error, not pass for one without a prefix.
    auto err = catch_error([] {
        bool exact;
        (void) regexp_fixed_prefix(cstring_to_text("a{256}"), false, C_COLLATION_OID, &exact);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "2201B");
    EXPECT_EQ(err->message, "invalid regular expression: invalid repetition count(s)");
}

TEST(RegexpFixedPrefix, PlannerGetsARangeStart)
{
    struct Case {
        const char *pattern;
        PatternKind kind;
        PrefixMatch match;
        const char *prefix;
    };
    // Ignoring case, "^AB1" fixes nothing because its first letter matches in two forms, whereas
    // the digits of "^12a" have one form each and give "12".
    const Case cases[] = {
        {"^abc", PatternKind::Regex, PrefixMatch::Partial, "abc"},
        {"^abc$", PatternKind::Regex, PrefixMatch::Exact, "abc"},
        {"abc", PatternKind::Regex, PrefixMatch::None, nullptr},
        {"^AB1", PatternKind::RegexCaseInsensitive, PrefixMatch::None, nullptr},
        {"^12a", PatternKind::RegexCaseInsensitive, PrefixMatch::Partial, "12"},
    };
    for (const Case &c : cases) {
        Const *prefix = nullptr;
        PrefixMatch m = pattern_fixed_prefix(string_to_const(c.pattern, TEXTOID), c.kind, C_COLLATION_OID, &prefix,
                                             nullptr);
        EXPECT_EQ(m, c.match) << c.pattern;
        if (c.prefix == nullptr) {
            EXPECT_EQ(prefix, nullptr) << c.pattern;
        } else {
            ASSERT_NE(prefix, nullptr) << c.pattern;
            EXPECT_EQ(prefix->consttype, (Oid) TEXTOID);
            EXPECT_STREQ(text_to_cstring(DatumGetTextPP(prefix->constvalue)), c.prefix) << c.pattern;
        }
    }
}

} // namespace
