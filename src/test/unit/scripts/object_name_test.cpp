// The checked form of a table or index name given to the maintenance
// clients: what is accepted, how it is written back, and what is refused
// before anything is sent.
#include "scripts/common.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ObjectName, QualifiedNamesAndColumnListsAreWrittenBackQuotedAsNeeded)
{
    struct Case {
        const char *text;
        bool columns;
        const char *out;
    } cases[] = {
        {"t", false, "t"},
        {"T", false, "t"}, // plain names fold, as the server would fold them
        {"\"T\"", false, "\"T\""},
        {"s.t", false, "s.t"},
        {"\"My Schema\".\"a\"\"b\"", false, "\"My Schema\".\"a\"\"b\""},
        {"s.t(a, b)", true, "s.t (a, b)"},
        {"s.t (a,\"B\")", true, "s.t (a, \"B\")"},
        {" t ", false, "t"},
        {"t_1x", false, "t_1x"},
        {"t$x", false, "\"t$x\""},
        {"select", false, "\"select\""}, // a keyword as a name stays a name
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_TRUE(parse_object_name(c.text, c.columns, &out)) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST(ObjectName, AnythingButANameIsRefused)
{
    struct Case {
        const char *text;
        bool columns;
    } cases[] = {
        {"t; drop table x", false}, {"t;", false},       {"t(a)", false},  {"s.t(a", true},  {"s.t(a,)", true},
        {"s.t()", true},             {"s.t(a) x", true},  {"a.b.c", false}, {"\"t", false},   {"\"\"", false},
        {"", false},                 {"1t", false},       {"t--", false},   {"t/*", false},   {"t'x'", false},
        {"t (a); vacuum", true},     {".t", false},       {"t.", false},    {"t\n", false},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_FALSE(parse_object_name(c.text, c.columns, &out)) << c.text;
    }
}

} // namespace
