// EXPLAIN's emitters: escaping of values per format, numeric and text
// properties, list properties (empty and not), groups and documents with
// two plans, and XML tag names that stay well-formed.
#include "corvex.h"

#include "commands/explain.h"
#include "nodes/list.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Carries one emitter run from start to finish: the emitters append to the context's output
// buffer, and text() reads back what has gathered so far. A new Doc per case keeps indentation and
// the grouping stack of one case out of the next.
struct Doc {
    ExplainContext es;
    explicit Doc(int format)
    {
        ExplainInitState(&es);
        // Must follow ExplainInitState, which sets the format to text; in the other order each
        // case would run as text.
        es.format = format;
    }
    // Built from pointer and length, so the result is a copy that later appends to the buffer
    // leave unchanged.
    std::string text() const { return std::string(es.output->data, es.output->len); }
};

// One property inside a query group, framed as a whole document.
std::string one_property(int format, const char *label, const char *value, bool numeric)
{
    Doc d(format);
    ExplainBeginOutput(&d.es);
    // A null label means the group has no key: in JSON it becomes a bare object in the document's
    // array.
    ExplainOpenGroup("Query", nullptr, true, &d.es);
    // The numeric path parses value with std::stol, so it must be decimal text that fits a long;
    // anything else throws.
    if (numeric)
        ExplainPropertyLong(label, std::stol(value), &d.es);
    else
        ExplainPropertyText(label, value, &d.es);
    ExplainCloseGroup("Query", nullptr, true, &d.es);
    ExplainEndOutput(&d.es);
    // Closing calls must mirror the opening ones in reverse. A group left open would show here as
    // leftover indentation or a stack entry, whatever the text looks like.
    EXPECT_EQ(d.es.indent, 0);
    EXPECT_EQ(d.es.groupingStack, NIL);
    return d.text();
}

TEST(ExplainFormat, TextValuesAreEscapedAsEachFormatSays)
{
    ScratchContext scratch;
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // unsplit, the e would join it and give the single byte 0x1e.
    const char *value = "a\"b\\c\nd\x01" "e&<>\rf";
    // Text passes the value through unchanged. XML escapes the markup characters and the carriage
    // return, which a parser would otherwise turn into a newline, but leaves quotes and the
    // newline alone. JSON and YAML share one set of backslash escapes and leave the markup
    // characters alone.
    struct Case {
        int format;
        const char *expected;
    } cases[] = {
        {EXPLAIN_FORMAT_TEXT, "V: a\"b\\c\nd\x01" "e&<>\rf\n"},
        {EXPLAIN_FORMAT_XML, "<explain xmlns=\"urn:corvex:explain:1\">\n  <Query>\n"
                             "    <V>a\"b\\c\nd\x01" "e&amp;&lt;&gt;&#x0d;f</V>\n  </Query>\n</explain>"},
        {EXPLAIN_FORMAT_JSON, "[\n  {\n    \"V\": \"a\\\"b\\\\c\\nd\\u0001e&<>\\rf\"\n  }\n]"},
        {EXPLAIN_FORMAT_YAML, "- V: \"a\\\"b\\\\c\\nd\\u0001e&<>\\rf\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(one_property(c.format, "V", value, false), c.expected) << "format " << c.format;
}

TEST(ExplainFormat, NumbersAreBareAndTheSameValueAsTextIsQuoted)
{
    ScratchContext scratch;
    EXPECT_EQ(one_property(EXPLAIN_FORMAT_JSON, "Plan Rows", "1000", true), "[\n  {\n    \"Plan Rows\": 1000\n  }\n]");
    EXPECT_EQ(one_property(EXPLAIN_FORMAT_JSON, "Plan Rows", "1000", false),
              "[\n  {\n    \"Plan Rows\": \"1000\"\n  }\n]");
    EXPECT_EQ(one_property(EXPLAIN_FORMAT_YAML, "Plan Rows", "1000", true), "- Plan Rows: 1000");
    EXPECT_EQ(one_property(EXPLAIN_FORMAT_YAML, "Plan Rows", "1000", false), "- Plan Rows: \"1000\"");
    EXPECT_EQ(one_property(EXPLAIN_FORMAT_TEXT, "Plan Rows", "1000", true), "Plan Rows: 1000\n");
}

TEST(ExplainFormat, TypedPropertiesFormatTheirValues)
{
    ScratchContext scratch;
    Doc d(EXPLAIN_FORMAT_TEXT);
    ExplainPropertyInteger("I", -7, &d.es);
    // The largest signed 64-bit value, which a detour through int or double would not print
    // exactly.
    ExplainPropertyLong("L", 9223372036854775807L, &d.es);
    ExplainPropertyFloat("F", 2.0 / 3.0, 3, &d.es);
    // 2.5 lies exactly halfway and the expected result is 2, the even neighbour; rounding halves
    // up would give 3.
    ExplainPropertyFloat("Z", 2.5, 0, &d.es);
    EXPECT_EQ(d.text(), "I: -7\nL: 9223372036854775807\nF: 0.667\nZ: 2\n");
}

TEST(ExplainFormat, ListPropertiesEmptyAndNot)
{
    ScratchContext scratch;
    // An empty list still prints its label: bare in text and YAML, as an open and close tag in
    // XML, as [] in JSON. The quote inside the second item is escaped in JSON and YAML only.
    struct Case {
        int format;
        bool empty;
        const char *expected;
    } cases[] = {
        {EXPLAIN_FORMAT_TEXT, false, "K: a, b\"\n"},
        {EXPLAIN_FORMAT_TEXT, true, "K: \n"},
        {EXPLAIN_FORMAT_XML, false, "<K>\n  <Item>a</Item>\n  <Item>b\"</Item>\n</K>\n"},
        {EXPLAIN_FORMAT_XML, true, "<K>\n</K>\n"},
        {EXPLAIN_FORMAT_JSON, false, "\n\"K\": [\"a\", \"b\\\"\"]"},
        {EXPLAIN_FORMAT_JSON, true, "\n\"K\": []"},
        {EXPLAIN_FORMAT_YAML, false, "K: \n  - \"a\"\n  - \"b\\\"\""},
        {EXPLAIN_FORMAT_YAML, true, "K: "},
    };
    for (const Case &c : cases) {
        Doc d(c.format);
        // No group is opened here, so the entry one would leave is pushed by hand. The 0 marks a
        // group with nothing in it yet, which is why the JSON results start with a newline and no
        // comma.
        d.es.groupingStack = lcons_int(0, NIL);
        List *items = c.empty ? NIL : list_make2(pstrdup("a"), pstrdup("b\""));
        ExplainPropertyList("K", items, &d.es);
        EXPECT_EQ(d.text(), c.expected) << "format " << c.format << (c.empty ? " empty" : "");
    }
}

// Two query groups in one document, as EXPLAIN of a statement rewritten into two.
std::string two_plans(int format)
{
    Doc d(format);
    ExplainBeginOutput(&d.es);
    for (int i = 0; i < 2; i++) {
        // Called between plans, not before the first or after the last; in text it yields the
        // blank line between the two.
        if (i > 0)
            ExplainSeparatePlans(&d.es);
        ExplainOpenGroup("Query", nullptr, true, &d.es);
        // Unlike the query group this one has a label, which becomes the "Plan" key in JSON and
        // YAML.
        ExplainOpenGroup("Plan", "Plan", true, &d.es);
        // Groups leave no trace in text output, so the node's own line is written directly.
        if (format == EXPLAIN_FORMAT_TEXT)
            appendStringInfoString(d.es.output, "Result\n");
        ExplainPropertyText("Node Type", "Result", &d.es);
        ExplainCloseGroup("Plan", "Plan", true, &d.es);
        ExplainCloseGroup("Query", nullptr, true, &d.es);
    }
    ExplainEndOutput(&d.es);
    return d.text();
}

TEST(ExplainFormat, TwoPlansAreSeparatedAsEachFormatSays)
{
    ScratchContext scratch;
    EXPECT_EQ(two_plans(EXPLAIN_FORMAT_JSON), "[\n"
                                              "  {\n"
                                              "    \"Plan\": {\n"
                                              "      \"Node Type\": \"Result\"\n"
                                              "    }\n"
                                              "  },\n"
                                              "  {\n"
                                              "    \"Plan\": {\n"
                                              "      \"Node Type\": \"Result\"\n"
                                              "    }\n"
                                              "  }\n"
                                              "]");
    // The unlabelled query group supplies only the dash, so Plan sits on the dash's line and its
    // property is indented below it.
    EXPECT_EQ(two_plans(EXPLAIN_FORMAT_YAML), "- Plan: \n"
                                              "    Node Type: \"Result\"\n"
                                              "- Plan: \n"
                                              "    Node Type: \"Result\"");
    EXPECT_EQ(two_plans(EXPLAIN_FORMAT_TEXT), "Result\nNode Type: Result\n\nResult\nNode Type: Result\n");
    EXPECT_EQ(two_plans(EXPLAIN_FORMAT_XML), "<explain xmlns=\"urn:corvex:explain:1\">\n"
                                             "  <Query>\n    <Plan>\n      <Node-Type>Result</Node-Type>\n"
                                             "    </Plan>\n  </Query>\n"
                                             "  <Query>\n    <Plan>\n      <Node-Type>Result</Node-Type>\n"
                                             "    </Plan>\n  </Query>\n"
                                             "</explain>");
}

TEST(ExplainFormat, DummyGroupsPerFormat)
{
    ScratchContext scratch;
    // Without a label the type name stands alone, as a list element would; with one it becomes
    // that key's value. Text prints nothing, and XML puts the name in a self-closing tag.
    struct Case {
        int format;
        const char *label;
        const char *expected;
    } cases[] = {
        {EXPLAIN_FORMAT_TEXT, nullptr, ""},
        {EXPLAIN_FORMAT_XML, nullptr, "<Utility-Statement />\n"},
        {EXPLAIN_FORMAT_JSON, nullptr, "\n\"Utility Statement\""},
        {EXPLAIN_FORMAT_JSON, "L b", "\n\"L b\": \"Utility Statement\""},
        {EXPLAIN_FORMAT_YAML, nullptr, "- \"Utility Statement\""},
        {EXPLAIN_FORMAT_YAML, "L b", "\"L b\": \"Utility Statement\""},
    };
    for (const Case &c : cases) {
        Doc d(c.format);
        d.es.groupingStack = lcons_int(0, NIL);
        ExplainDummyGroup("Utility Statement", c.label, &d.es);
        EXPECT_EQ(d.text(), c.expected) << "format " << c.format;
    }
}

// Blanks become hyphens; every other character no XML name may hold becomes
// one too, so that the I/O timing labels give well-formed tags.
TEST(ExplainFormat, XmlTagNamesHoldOnlyNameCharacters)
{
    ScratchContext scratch;
    // Replacement is one for one, without merging: the six characters after z in the last label
    // give six hyphens. Dots, underscores, hyphens and digits stay, while a colon goes, since XML
    // namespaces read it as a prefix separator.
    struct Case {
        const char *label;
        const char *expected;
    } cases[] = {
        {"Actual Total Time", "<Actual-Total-Time>0</Actual-Total-Time>\n"},
        {"I/O Read Time", "<I-O-Read-Time>0</I-O-Read-Time>\n"},
        {"a.b_c-d9", "<a.b_c-d9>0</a.b_c-d9>\n"},
        {"x:y(z)&\"'<>", "<x-y-z------>0</x-y-z------>\n"},
    };
    for (const Case &c : cases) {
        Doc d(EXPLAIN_FORMAT_XML);
        ExplainPropertyText(c.label, "0", &d.es);
        EXPECT_EQ(d.text(), c.expected) << c.label;
    }
    Doc d(EXPLAIN_FORMAT_XML);
    // Two levels at two spaces each give the four blanks before the first tag.
    d.es.indent = 2;
    ExplainXMLTag("A B", X_CLOSING | X_CLOSE_IMMEDIATE, &d.es);
    // X_NOWHITESPACE drops both the indentation and the line end, so <C> starts its line although
    // indent is still 2.
    ExplainXMLTag("C", X_OPENING | X_NOWHITESPACE, &d.es);
    EXPECT_EQ(d.text(), "    </A-B />\n<C>");
}

TEST(ExplainFormat, InitStateTurnsOnlyCostsOn)
{
    ScratchContext scratch;
    ExplainContext es;
    // Filled with non-zero bytes first, so the checks for false, zero and null pass only if
    // ExplainInitState really sets those fields.
    memset(&es, 0x7f, sizeof(es));
    ExplainInitState(&es);
    EXPECT_TRUE(es.costs);
    EXPECT_FALSE(es.verbose || es.analyze || es.buffers || es.timing);
    EXPECT_EQ(es.format, EXPLAIN_FORMAT_TEXT);
    EXPECT_EQ(es.indent, 0);
    EXPECT_EQ(es.groupingStack, NIL);
    EXPECT_EQ(es.plannedStmt, nullptr);
    // An ASSERT, since the next line dereferences output and must not run on null.
    ASSERT_NE(es.output, nullptr);
    EXPECT_EQ(es.output->len, 0);
}

} // namespace
