// Identifier quoting: which names stay bare, how quotes are doubled, and the
// quote_all_identifiers parameter.
#include "corvex.h"

#include "test_support.h"
#include "utils/ruleutils.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteIdentifier, BareOrQuoted)
{
    ScratchContext scratch;
    struct Case {
        const char *ident;
        const char *expected;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"_x1", "_x1"},
        {"zeta_9", "zeta_9"},   /* both ends of the letter range */
        {"a", "a"},
        {"{a", "\"{a\""},
        {"name", "name"},       /* unreserved keyword */
        {"value", "value"},     /* unreserved keyword */
        {"between", "\"between\""}, /* column-name keyword */
        {"left", "\"left\""},   /* type or function name keyword */
        {"select", "\"select\""},
        {"user", "\"user\""},
        {"Abc", "\"Abc\""},
        {"1abc", "\"1abc\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"", "\"\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ident);
        EXPECT_STREQ(quote_identifier(c.ident), c.expected);
    }
}

TEST(QuoteIdentifier, BareNameIsTheSamePointer)
{
    const char *ident = "plain_name";
    EXPECT_EQ(quote_identifier(ident), ident);
}

TEST(QuoteIdentifier, QuoteAllIdentifiers)
{
    ScratchContext scratch;
    bool saved = quote_all_identifiers;
    quote_all_identifiers = true;
    EXPECT_STREQ(quote_identifier("abc"), "\"abc\"");
    quote_all_identifiers = saved;
    EXPECT_STREQ(quote_identifier("abc"), "abc");
}

} // namespace
