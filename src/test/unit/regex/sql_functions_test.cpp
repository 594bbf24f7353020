// The SQL functions called directly: substring by pattern at the edges of
// the subject, the match operators' answers through the cache, and a cancel
// arriving while a pattern compiles or a split runs.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string substr_of(const char *subject, const char *pattern)
{
    Datum s = PointerGetDatum(cstring_to_text(subject));
    Datum p = PointerGetDatum(cstring_to_text(pattern));
    Datum r = DirectFunctionCall2Coll(textregexsubstr, C_COLLATION_OID, s, p);
    return text_to_cstring(DatumGetTextPP(r));
}

TEST(RegexpSql, SubstringAtTheEdges)
{
    struct Case {
        const char *subject;
        const char *pattern;
        const char *expect;
    };
    const Case cases[] = {
        {"abc", "(a)b", "a"},   {"abc", "a", "a"},     {"abc", "c$", "c"},
        {"abc", "b(c)", "c"},   {"abc", "()a", ""},    {"abc", "(.*)", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(substr_of(c.subject, c.pattern), c.expect) << c.pattern;
}

bool icase_match(const std::string &subject, const std::string &pattern)
{
    Datum s = PointerGetDatum(cstring_to_text(subject.c_str()));
    Datum p = PointerGetDatum(cstring_to_text(pattern.c_str()));
    return DatumGetBool(DirectFunctionCall2Coll(texticregexeq, C_COLLATION_OID, s, p));
}

// A cancel pending while a long pattern compiles raises 57014 once the engine
// has freed what it built; the cache is not left holding a half-built entry,
// so the same pattern compiles and matches afterwards, and entries made
// before are still served.
TEST(RegexpSql, CancelDuringCompilation)
{
    // Compiled patterns are cached for the process: each run compiles lengths no earlier run did
    // (even ones here, the odd one below).
    static size_t run = 0;
    const size_t n = 5000 + 2 * run++;
    const std::string long_pattern(n, 'x');
    EXPECT_TRUE(icase_match("abc", "B"));
    QueryCancelPending = true;
    InterruptPending = true;
    // the subject is too short for the match to reach a poll: only the compilation can see the cancel
    auto err = catch_error([&] { icase_match("abc", long_pattern); });
    QueryCancelPending = false;
    InterruptPending = false;
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "57014");
    EXPECT_EQ(err->message, "canceling statement due to user request");
    EXPECT_TRUE(icase_match(std::string(n, 'X'), long_pattern));
    EXPECT_FALSE(icase_match(std::string(n - 1, 'X'), long_pattern));
    EXPECT_TRUE(icase_match("abc", "B"));
    // an interrupt that raises nothing lets the compilation start again and finish
    InterruptPending = true;
    EXPECT_TRUE(icase_match(std::string(n + 1, 'x'), std::string(n + 1, 'X')));
    EXPECT_FALSE(InterruptPending);
}

void split(const char *subject, const char *pattern)
{
    Datum s = PointerGetDatum(cstring_to_text(subject));
    Datum p = PointerGetDatum(cstring_to_text(pattern));
    DirectFunctionCall2Coll(regexp_split_to_array_no_flags, C_COLLATION_OID, s, p);
}

// A cancel pending when a split starts is served at its first match, however
// short the text: the engine alone would not poll over so few characters.
// In a child, as the split would go on to build its array, which needs the
// catalog this program has not got.
TEST(RegexpSql, CancelDuringSplit)
{
    std::string outcome = run_in_child([] {
        QueryCancelPending = true;
        InterruptPending = true;
        auto err = catch_error([] { split("a,b,c", ","); });
        QueryCancelPending = false;
        InterruptPending = false;
        return err.has_value() ? err->sqlstate_text() + " " + err->message : std::string("no error");
    });
    EXPECT_EQ(outcome, "57014 canceling statement due to user request");
}

} // namespace
