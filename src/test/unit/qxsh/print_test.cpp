// The table printer: rules at every border, multi-line and wrapped cells,
// the expanded layout's record lines, footers, titles, the locale form of
// numbers and the limits of the table model. Output goes to a memory stream,
// never a terminal, so no pager is involved.
#include "corvex_fe.h"

#include "fe_utils/mbprint.h"
#include "fe_utils/print.h"

#include "print_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\n') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < s.size())
        out.push_back(s.substr(start));
    return out;
}

} // namespace

TEST(PrintAligned, HeaderRulesAtEachBorder)
{
    struct Case {
        int border;
        const char *rule;
    } cases[] = {
        {0, "----- -----"}, {1, "-------+-------"}, {2, "+-------+-------+"}, {5, "+-------+-------+"},
    };
    for (const Case &c : cases) {
        TableOutputOptions o = base_options();
        o.border = uint16(c.border);
        std::string out = print(o, {"aaaaa", "bbbbb"}, {{"x", "y"}});
        std::vector<std::string> l = lines_of(out);
        SCOPED_TRACE(out);
        /* Border 2 starts with the top rule; the header rule follows the header line. */
        size_t rule_line = c.border >= 2 ? 2 : 1;
        ASSERT_GT(l.size(), rule_line);
        EXPECT_EQ(l[rule_line], c.rule);
    }
}

TEST(PrintAligned, WholeTableAtBorderOneAndTwo)
{
    TableOutputOptions o = base_options();
    EXPECT_EQ(print(o, {"a", "num"}, {{"xy", "1"}, {"z", "22"}}, nullptr, "lr"),
              " a  | num \n"
              "----+-----\n"
              " xy |   1\n"
              " z  |  22\n"
              "(2 rows)\n"
              "\n");
    o.border = 2;
    EXPECT_EQ(print(o, {"a", "num"}, {{"xy", "1"}}, nullptr, "lr"),
              "+----+-----+\n"
              "| a  | num |\n"
              "+----+-----+\n"
              "| xy |   1 |\n"
              "+----+-----+\n"
              "(1 row)\n"
              "\n");
    o.border = 0;
    EXPECT_EQ(print(o, {"a", "num"}, {{"xy", "1"}}, nullptr, "lr"),
              "a  num \n"
              "-- ---\n"
              "xy   1\n"
              "(1 row)\n"
              "\n");
}

TEST(PrintAligned, NewlinesInCellsAndHeadersShowTheStyleMarks)
{
    TableOutputOptions o = base_options();
    EXPECT_EQ(print(o, {"c", "d"}, {{"ab\ncd", "x"}}),
              " c  | d \n"
              "----+---\n"
              " ab+| x\n"
              " cd | \n"
              "(1 row)\n"
              "\n");
    o.line_style = &qx_utf8format;
    std::string u = print(o, {"c", "d"}, {{"ab\ncd", "x"}});
    EXPECT_NE(u.find(" ab\xe2\x86\xb5\xe2\x94\x82 x\n"), std::string::npos) << u;
    /* A two-line header: "+" ends the column on the first line, a space starts it on the second. */
    o = base_options();
    std::vector<std::string> l = lines_of(print(o, {"h1\nh2", "k"}, {{"v", "w"}}));
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], " h1+| k ");
    EXPECT_EQ(l[1], " h2 |   ");
}

TEST(PrintAligned, TitleIsCenteredOrFlushLeft)
{
    TableOutputOptions o = base_options();
    std::vector<std::string> l = lines_of(print(o, {"aaaaaaaaaa"}, {{"x"}}, "T"));
    /* Width total 11 (border overhead 2 + 10), title width 1: (11 - 1) / 2 = 5 spaces. */
    EXPECT_EQ(l[0], "     T");
    l = lines_of(print(o, {"a"}, {{"x"}}, "a long title"));
    EXPECT_EQ(l[0], "a long title");
}

TEST(PrintAligned, DefaultFooterCountsEarlierRecords)
{
    struct Case {
        size_t rows;
        uint64 before;
        bool default_footer;
        const char *footer;
    } cases[] = {
        {0, 0, true, "(0 rows)"}, {1, 0, true, "(1 row)"}, {1, 4, true, "(5 rows)"},
        {2, 0, true, "(2 rows)"}, {1, 0, false, nullptr},
    };
    for (const Case &c : cases) {
        TableOutputOptions o = base_options();
        o.records_before = c.before;
        o.default_footer = c.default_footer;
        std::vector<Row> rows(c.rows, Row{"v"});
        std::vector<std::string> l = lines_of(print(o, {"h"}, rows));
        /* The footer is the line before the final empty line. */
        std::string last = l.size() >= 2 ? l[l.size() - 2] : "";
        if (c.footer != nullptr)
            EXPECT_EQ(last, c.footer);
        else
            EXPECT_EQ(last, " v");
    }
    /* The table's own footers replace the default. */
    TableOutputOptions o = base_options();
    std::vector<std::string> l = lines_of(print(o, {"h"}, {{"v"}}, nullptr, nullptr, {"one", "two"}));
    EXPECT_EQ(l[l.size() - 3], "one");
    EXPECT_EQ(l[l.size() - 2], "two");
}

TEST(PrintWrapped, ColumnsShrinkOneAtATimeNeverBelowTheirHeaders)
{
    TableOutputOptions o = base_options();
    o.format = PRINT_WRAPPED;
    std::string longtext(30, 'x');
    /* Header total 3*2-1 + 4 + 1 = 10; width total 5 + 4 + 30 = 39 without wrapping. */
    struct Case {
        int columns;
        size_t expect_width;
    } cases[] = {
        {39, 39}, /* fits exactly: nothing changes */
        {38, 38}, /* one column narrower */
        {20, 20},
        {10, 10}, /* at the header total: the long column ends at its header width */
        {9, 39},  /* below the header total: no wrapping at all */
    };
    for (const Case &c : cases) {
        o.columns = c.columns;
        std::vector<std::string> l = lines_of(print(o, {"name", "v"}, {{"ab", longtext}}));
        SCOPED_TRACE(c.columns);
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[1].size(), c.expect_width) << l[1];
    }
    /* The broken line carries "." at its end and the next piece one at its start. */
    o.columns = 20;
    std::vector<std::string> l = lines_of(print(o, {"name", "v"}, {{"ab", longtext}}));
    /* Wrap width 30 - 19 = 11; the mark takes the padding space. */
    EXPECT_EQ(l[2], " ab   | " + std::string(11, 'x') + ".");
    EXPECT_EQ(l[3], "      |." + std::string(11, 'x') + ".");
    EXPECT_EQ(l[4], "      |." + std::string(8, 'x'));
}

TEST(PrintWrapped, AColumnOfEmptyCellsNeverShrinks)
{
    TableOutputOptions o = base_options();
    o.format = PRINT_WRAPPED;
    o.columns = 5;
    /* The only wide column is empty in every row (average width 0): the table stays as it is. */
    std::vector<std::string> l = lines_of(print(o, {"h", "wide-header"}, {{"a", ""}}));
    EXPECT_EQ(l[1], "---+-------------");
}

TEST(PrintExpanded, RecordLinesAtBorderOneForTwoHeaderWidths)
{
    TableOutputOptions o = base_options();
    o.expanded = 1;
    std::string h10(10, 'h'), h20(20, 'h');
    std::vector<std::string> l = lines_of(print(o, {h10}, {{"dd"}}));
    EXPECT_EQ(l[0], "-[ RECORD 1 ]--");
    l = lines_of(print(o, {h20}, {{"dd"}}));
    /* The label and seven dashes fill the header column, then the crossing, then the data. */
    EXPECT_EQ(l[0], "-[ RECORD 1 ]-------" "-+-" "--");
    EXPECT_EQ(l[1], h20 + " | dd");
    o.records_before = 4;
    l = lines_of(print(o, {"a"}, {{"x"}, {"y"}}));
    EXPECT_EQ(l[0], "-[ RECORD 5 ]");
    EXPECT_EQ(l[2], "-[ RECORD 6 ]");
}

TEST(PrintExpanded, BordersZeroAndTwoAndNoRows)
{
    TableOutputOptions o = base_options();
    o.expanded = 1;
    o.border = 0;
    EXPECT_EQ(print(o, {"a", "bb"}, {{"1", "2"}}),
              "* Record 1\n"
              "a  1\n"
              "bb 2\n"
              "\n");
    o.border = 2;
    EXPECT_EQ(print(o, {"a", "bb"}, {{"1", "2"}}),
              "+-[ RECORD 1 ]-+\n"
              "| a  | 1 |\n"
              "| bb | 2 |\n"
              "+----+---+\n"
              "\n");
    o.border = 1;
    EXPECT_EQ(print(o, {"a"}, {}, "title ignored", nullptr, {"footer ignored"}), "(No rows)\n");
}

TEST(PrintExpanded, AutomaticSettingSwitchesOnlyWhenTooWide)
{
    TableOutputOptions o = base_options();
    o.expanded = 2;
    o.columns = 13;
    /* Width total 3*2-1 + 4 + 4 = 13: fits, normal layout. */
    std::string fits = print(o, {"aaaa", "bbbb"}, {{"1", "2"}});
    EXPECT_EQ(lines_of(fits)[1], "------+------");
    o.columns = 12;
    std::string expanded = print(o, {"aaaa", "bbbb"}, {{"1", "2"}});
    /* The label overruns both the header and the data column: no crossing, no dashes. */
    EXPECT_EQ(lines_of(expanded)[0], "-[ RECORD 1 ]");
    EXPECT_EQ(lines_of(expanded)[1], "aaaa | 1");
}

TEST(PrintTable, FormatNothingPrintsNothingAndCancelStopsAtRows)
{
    TableOutputOptions o = base_options();
    o.format = PRINT_NOTHING;
    EXPECT_EQ(print(o, {"a"}, {{"1"}}), "");
    o = base_options();
    cancel_pressed = true;
    EXPECT_EQ(print(o, {"a"}, {{"1"}}), "");
    cancel_pressed = false;
}

TEST(PrintTable, InvalidUtf8IsRemovedFromHeadersAndCells)
{
    TableOutputOptions o = base_options();
    std::string out = print(o, {"h\xff"}, {{"a\xc3z\xe2\x82"}});
    EXPECT_EQ(out, " h  \n----\n az\n(1 row)\n\n");
}

TEST(PrintTableDeath, TooManyHeadersOrCellsEndTheProgram)
{
    TableOutputOptions o = base_options();
    char text[] = "x";
    EXPECT_EXIT(
        {
            TableOutputContent cont;
            printTableInit(&cont, &o, nullptr, 1, 1);
            printTableAddHeader(&cont, text, false, 'l');
            printTableAddHeader(&cont, text, false, 'l');
        },
        ::testing::ExitedWithCode(1), "Cannot add header to table content: column count of 1 exceeded.");
    EXPECT_EXIT(
        {
            TableOutputContent cont;
            printTableInit(&cont, &o, nullptr, 2, 1);
            printTableAddCell(&cont, text, false, false);
            printTableAddCell(&cont, text, false, false);
            printTableAddCell(&cont, text, false, false);
        },
        ::testing::ExitedWithCode(1), "Cannot add cell to table content: total cell count of 2 exceeded.");
    o.format = PrintFormat(7);
    EXPECT_EXIT(
        {
            TableOutputContent cont;
            printTableInit(&cont, &o, nullptr, 1, 0);
            printTable(&cont, stderr, nullptr);
        },
        ::testing::ExitedWithCode(1), "invalid output format \\(internal error\\): 7");
}

TEST(NumericLocale, GroupsOnlyPlainNumbers)
{
    setlocale(LC_NUMERIC, "C");
    setDecimalLocale();
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"1234567.891", "1,234,567.891"}, {"-1234", "-1,234"}, {"123", "123"}, {"1000", "1,000"},
        {"100", "100"}, {"999999", "999,999"}, {".5", ".5"}, {"0", "0"},
        {"Infinity", "Infinity"}, {"-Infinity", "-Infinity"}, {"NaN", "NaN"}, {"1e+20", "1e+20"},
        {"", ""}, {"-", "-"}, {"12a34", "12a34"},
    };
    for (const Case &c : cases) {
        char *got = format_numeric_locale(c.in);
        EXPECT_STREQ(got, c.out) << c.in;
        free(got);
    }
}

TEST(NumericLocale, ALocaleCommaReplacesOnlyTheDecimalPointOfANumber)
{
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    setDecimalLocale();
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"1234567.891", "1.234.567,891"}, {".5", ",5"}, {"-.5", "-,5"}, {"5.", "5,"},
        /* A point with no digit on either side is no number: it stays as it came. */
        {".", "."}, {"-.", "-."}, {"+.", "+."},
    };
    for (const Case &c : cases) {
        char *got = format_numeric_locale(c.in);
        EXPECT_STREQ(got, c.out) << c.in;
        free(got);
    }
    setlocale(LC_NUMERIC, "C");
    setDecimalLocale();
}

TEST(DisplayText, SizesAndFormsOfSpecialCharacters)
{
    struct Case {
        const char *text;
        int width, height;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc", 3, 1, {"abc"}},
        {"a\nbcd\n", 3, 3, {"a", "bcd", ""}},
        {"a\tb", 9, 1, {"a       b"}},
        {"\tx\r", 11, 1, {"        x\\r"}},
        {"\x1b[1m", 7, 1, {"\\x1B[1m"}},
        {"\xc2\x85", 6, 1, {"\\u0085"}},
        {"\xe4\xb8\xad", 2, 1, {"\xe4\xb8\xad"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int width, height, size;
        qx_wcssize(c.text, strlen(c.text), 6, &width, &height, &size);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::vector<char> buf(size_t(size), '#');
        std::vector<DisplayLine> lines(size_t(height) + 1);
        lines[0].text = buf.data();
        qx_wcsformat(c.text, strlen(c.text), 6, lines.data(), height + 1);
        ASSERT_EQ(lines[size_t(height)].text, nullptr);
        for (int i = 0; i < height; i++) {
            EXPECT_EQ(lines[size_t(i)].text, c.lines[size_t(i)]);
            EXPECT_EQ(lines[size_t(i)].width, qx_wcswidth(lines[size_t(i)].text, strlen(lines[size_t(i)].text), 6));
        }
        /* The measured size is exactly what was written, terminator included. */
        const char *last = lines[size_t(height) - 1].text;
        EXPECT_EQ(size_t(last - buf.data()) + strlen(last) + 1, size_t(size));
    }
    /* Measuring stops at the length, even inside a character. */
    int width;
    qx_wcssize("ab\xe4\xb8\xad", 4, 6, &width, nullptr, nullptr);
    EXPECT_EQ(width, 2);
}
