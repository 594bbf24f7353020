// The printers that write text for other programs (unaligned, HTML, LaTeX,
// troff-ms), each in its normal and expanded layout: a table of format,
// options and input against the exact output, and the escaping of each
// format's special characters.
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include "print_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

/* The default separators of the terminal. */
TableOutputOptions format_options(PrintFormat format)
{
    // Starting from base_options() and assigning only the format and the separators leaves the
    // other settings at their shared defaults. The cases that change nothing show in their
    // expected text what those are: border 1, normal layout, footer on, and the table both opened
    // and closed.
    TableOutputOptions o = base_options();
    o.format = format;
    // The second member of a separator asks for a zero byte. While it is false the string is
    // written; the zero-byte cases below store a null string with true instead.
    o.field_separator = {"|", false};
    o.record_separator = {"\n", false};
    return o;
}

/* Two columns, a number and a text, two rows. */
const Input kSmall = {{"a", "b"}, {{"1", "x"}, {"2", "y"}}, nullptr, "rl", {}};
// Differs from kSmall only in its title, so a case can show that the title is written, or that
// tuples only drops it.
const Input kTitled = {{"a", "b"}, {{"1", "x"}, {"2", "y"}}, "T", "rl", {}};
// Has headers but no cells, for the edge where a printer must still open and close its output
// around nothing.
const Input kNoRows = {{"a", "b"}, {}, nullptr, "rl", {}};
// Two footers of its own: they take the place of the "(2 rows)" line, and they are also written in
// the expanded layout, which prints no count.
const Input kFooted = {{"a", "b"}, {{"1", "x"}, {"2", "y"}}, nullptr, "rl", {"f1", "f2"}};

// One table row: check() builds default options, lets set change them, prints *input and compares
// the whole text with expected. The rows are filled by position, so the member order must match
// the initializers below.
struct Case {
    const char *name;
    PrintFormat format;
    // Runs after the defaults are in place, so it needs to name only the settings the case is
    // about.
    std::function<void(TableOutputOptions &)> set;
    // Not owned. The cases point at the constants above, which have static storage and so outlive
    // the vector of cases.
    const Input *input;
    // A std::string and not a char pointer, because the zero-byte cases expect text with zero
    // bytes inside it; a pointer would end the comparison at the first one.
    std::string expected;
};

// The setter for cases that test the defaults. An empty std::function would throw when called, so
// set needs a real function even when nothing changes.
void none(TableOutputOptions &) {}

// Shared by the layout tests of all four formats. It uses EXPECT, so a failing case is reported by
// name and the remaining cases still run.
void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // Options are built anew for each case, so that a setter such as the one for zero-byte
        // records cannot leak into the next case.
        TableOutputOptions o = format_options(c.format);
        c.set(o);
        std::string out = print(o, *c.input);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Shows where the record separator goes: between lines, with a different ending for the table.
// Text separators end the table with a newline, a zero-byte separator ends it with a zero byte.
TEST(PrintUnaligned, Layouts)
{
    // In the zero-byte cases the s suffix keeps the bytes after the first zero. The literals are
    // also split after \0 where a digit follows: written as one, "\01" would be read as a single
    // octal escape and the expected text would lose a byte.
    check({
        {"header, rows, row count", PRINT_UNALIGNED, none, &kSmall, "a|b\n1|x\n2|y\n(2 rows)\n"},
        {"title first", PRINT_UNALIGNED, none, &kTitled, "T\na|b\n1|x\n2|y\n(2 rows)\n"},
        {"own footers replace the count", PRINT_UNALIGNED, none, &kFooted, "a|b\n1|x\n2|y\nf1\nf2\n"},
        {"zero-byte records", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.record_separator = {nullptr, true}; },
         &kSmall, "a|b\0"s "1|x\0"s "2|y\0"s "(2 rows)\0"s},
        {"zero-byte fields", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.field_separator = {nullptr, true}; },
         &kSmall, "a\0b\n"s "1\0x\n"s "2\0y\n(2 rows)\n"s},
        {"other separators", PRINT_UNALIGNED,
         [](TableOutputOptions &o) {
             // The semicolon separates the header, the rows and the count, but the last line still
             // ends in a newline: "2,y;(2 rows)\n".
             o.field_separator = {",", false};
             o.record_separator = {";", false};
         },
         &kSmall, "a,b;1,x;2,y;(2 rows)\n"},
        {"tuples only", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.tuples_only = true; }, &kTitled,
         "1|x\n2|y\n"},
        {"tuples only, no rows: nothing", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.tuples_only = true; },
         &kNoRows, ""},
        {"no rows", PRINT_UNALIGNED, none, &kNoRows, "a|b\n(0 rows)\n"},
        {"automatic expansion stays normal", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.expanded = 2; },
         &kSmall, "a|b\n1|x\n2|y\n(2 rows)\n"},
        {"a later piece", PRINT_UNALIGNED,
         [](TableOutputOptions &o) {
             // A piece that does not open the table has no header and starts with the separator,
             // because the piece before it ends without one, as "a first piece" shows. The count
             // covers all pieces: 3 records before plus 2 here gives "(5 rows)".
             o.open_table = false;
             o.records_before = 3;
         },
         &kSmall, "\n1|x\n2|y\n(5 rows)\n"},
        {"a first piece", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.close_table = false; }, &kSmall,
         "a|b\n1|x\n2|y"},
        {"expanded", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.expanded = 1; }, &kSmall,
         "a|1\nb|x\n\na|2\nb|y\n"},
        {"expanded with title", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.expanded = 1; }, &kTitled,
         "T\n\na|1\nb|x\n\na|2\nb|y\n"},
        {"expanded: own footers only", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.expanded = 1; }, &kFooted,
         "a|1\nb|x\n\na|2\nb|y\n\nf1\nf2\n"},
        {"expanded, no cells", PRINT_UNALIGNED, [](TableOutputOptions &o) { o.expanded = 1; }, &kNoRows, "\n"},
        {"expanded, zero-byte records", PRINT_UNALIGNED,
         [](TableOutputOptions &o) {
             // Records are set apart by an empty line, so two zero bytes stand between "b|x" and
             // "a|2", while the end of the table gets one.
             o.expanded = 1;
             o.record_separator = {nullptr, true};
         },
         &kSmall, "a|1\0b|x\0\0a|2\0b|y\0"s},
        {"expanded, a later piece", PRINT_UNALIGNED,
         [](TableOutputOptions &o) {
             // Of the two leading newlines, the first ends the last line of the earlier piece and
             // the second makes the empty line between records.
             o.expanded = 1;
             o.open_table = false;
         },
         &kSmall, "\n\na|1\nb|x\n\na|2\nb|y\n"},
    });
}

// Header cells are centred although the columns are aligned "rl"; the column alignment applies to
// the data cells alone.
const std::string kHtmlHeader = "  <tr>\n"
                                "    <th align=\"center\">a</th>\n"
                                "    <th align=\"center\">b</th>\n"
                                "  </tr>\n";
// The alignment string "rl" shows up here as right for the number column and left for the text
// column.
const std::string kHtmlRows = "  <tr valign=\"top\">\n"
                              "    <td align=\"right\">1</td>\n"
                              "    <td align=\"left\">x</td>\n"
                              "  </tr>\n"
                              "  <tr valign=\"top\">\n"
                              "    <td align=\"right\">2</td>\n"
                              "    <td align=\"left\">y</td>\n"
                              "  </tr>\n";
// In the expanded layout each cell becomes a row of its own, with the header in th and the value
// in td. The record title therefore spans 2 columns whatever the number of columns in the input.
const std::string kHtmlRecords = "\n  <tr><td colspan=\"2\" align=\"center\">Record 1</td></tr>\n"
                                 "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"right\">1</td>\n  </tr>\n"
                                 "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">x</td>\n  </tr>\n"
                                 "\n  <tr><td colspan=\"2\" align=\"center\">Record 2</td></tr>\n"
                                 "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"right\">2</td>\n  </tr>\n"
                                 "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">y</td>\n  </tr>\n";

// The end of the table has two forms: with footers a paragraph follows the closing tag, without
// them an empty line does. The expanded cases take the second form unless the input has its own
// footers, since no row count is written there.
TEST(PrintHtml, Layouts)
{
    check({
        {"table", PRINT_HTML, none, &kSmall,
         "<table border=\"1\">\n" + kHtmlHeader + kHtmlRows + "</table>\n<p>(2 rows)<br />\n</p>\n"},
        {"border number as set, attributes, caption", PRINT_HTML,
         [](TableOutputOptions &o) {
             // HTML writes the number as it is, so 7 gives border="7". LaTeX and troff-ms below
             // treat larger numbers like border 2.
             o.border = 7;
             // The member is a plain char pointer, so the literal needs a cast. Nothing may write
             // through it, because changing a string literal is undefined.
             o.table_attributes = const_cast<char *>("class=\"wide\"");
         },
         &kTitled,
         "<table border=\"7\" class=\"wide\">\n  <caption>T</caption>\n" + kHtmlHeader + kHtmlRows +
             "</table>\n<p>(2 rows)<br />\n</p>\n"},
        {"own footers", PRINT_HTML, none, &kFooted,
         "<table border=\"1\">\n" + kHtmlHeader + kHtmlRows + "</table>\n<p>f1<br />\nf2<br />\n</p>\n"},
        {"tuples only", PRINT_HTML, [](TableOutputOptions &o) { o.tuples_only = true; }, &kTitled,
         "<table border=\"1\">\n" + kHtmlRows + "</table>\n\n"},
        {"no footer at all", PRINT_HTML, [](TableOutputOptions &o) { o.default_footer = false; }, &kSmall,
         "<table border=\"1\">\n" + kHtmlHeader + kHtmlRows + "</table>\n\n"},
        {"a middle piece", PRINT_HTML,
         [](TableOutputOptions &o) {
             // With both ends off only the rows remain, without tags, header or footer, so pieces
             // written one after another form a single table.
             o.open_table = false;
             o.close_table = false;
         },
         &kSmall, kHtmlRows},
        {"expanded", PRINT_HTML, [](TableOutputOptions &o) { o.expanded = 1; }, &kTitled,
         "<table border=\"1\">\n  <caption>T</caption>\n" + kHtmlRecords + "</table>\n\n"},
        {"expanded: own footers only", PRINT_HTML, [](TableOutputOptions &o) { o.expanded = 1; }, &kFooted,
         "<table border=\"1\">\n" + kHtmlRecords + "</table>\n<p>f1<br />\nf2<br />\n</p>\n"},
        {"expanded, tuples only", PRINT_HTML,
         [](TableOutputOptions &o) {
             // No records and no titles: the table tags are still written, so the output stays
             // well-formed when the input is empty.
             o.expanded = 1;
             o.tuples_only = true;
         },
         &kNoRows, "<table border=\"1\">\n</table>\n\n"},
        {"expanded, a later piece counts on", PRINT_HTML,
         [](TableOutputOptions &o) {
             // Record numbers start after records_before: 5 gives "Record 6" and "Record 7". The
             // closing tag is present because close_table keeps its default.
             o.expanded = 1;
             o.open_table = false;
             o.records_before = 5;
         },
         &kSmall,
         "\n  <tr><td colspan=\"2\" align=\"center\">Record 6</td></tr>\n"
         "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"right\">1</td>\n  </tr>\n"
         "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">x</td>\n  </tr>\n"
         "\n  <tr><td colspan=\"2\" align=\"center\">Record 7</td></tr>\n"
         "  <tr valign=\"top\">\n    <th>a</th>\n    <td align=\"right\">2</td>\n  </tr>\n"
         "  <tr valign=\"top\">\n    <th>b</th>\n    <td align=\"left\">y</td>\n  </tr>\n"
         "</table>\n\n"},
    });
}

// Two rules meet here. Leading spaces become &nbsp; one by one, and a cell made of spaces and tabs
// alone is replaced as a whole by "&nbsp; ". A cell with one visible character falls under the
// first rule, so " a\t" keeps its tab.
TEST(PrintHtml, EscapesTextAndFillsBlankCells)
{
    struct EscapeCase {
        const char *cell;
        const char *written;
    } cases[] = {
        {"  a < b", "&nbsp;&nbsp;a &lt; b"},
        {"x&y>z", "x&amp;y&gt;z"},
        {"say \"hi\"\nbye", "say &quot;hi&quot;<br />\nbye"},
        /* Only the spaces that begin the whole text are kept: those after a line break are not. */
        {"\n  a", "<br />\n  a"},
        {"  ", "&nbsp; "},
        {"\t", "&nbsp; "},
        {" \t ", "&nbsp; "},
        {"", "&nbsp; "},
        {" a\t", "&nbsp;a\t"},
    };
    // Tuples only removes header and footer, so the expected text around the cell under test is
    // the same for each row of the table.
    TableOutputOptions o = format_options(PRINT_HTML);
    o.tuples_only = true;
    for (const EscapeCase &c : cases) {
        // No alignment string is passed, and the cell comes out as align="left".
        EXPECT_EQ(print(o, {"h"}, {{c.cell}}),
                  "<table border=\"1\">\n  <tr valign=\"top\">\n    <td align=\"left\">"s + c.written +
                      "</td>\n  </tr>\n</table>\n\n")
            << c.cell;
    }
    // Titles, headers and footers are escaped, never replaced, even when blank.
    o.tuples_only = false;
    // The header " " becomes "&nbsp;" and not "&nbsp; ", which tells escaping apart from the
    // replacement of blank cells. The title and the footer carry one special character or more
    // each, so all three paths are covered by one print.
    EXPECT_EQ(print(o, {" "}, {}, "<T>", nullptr, {"a&b"}),
              "<table border=\"1\">\n  <caption>&lt;T&gt;</caption>\n  <tr>\n    <th align=\"center\">&nbsp;</th>\n"
              "  </tr>\n</table>\n<p>a&amp;b<br />\n</p>\n");

    // Calls the escaping function directly on a stream. open_memstream sets buf and len when the
    // stream is flushed or closed, so they are read after fclose, and the buffer then belongs to
    // the caller, who frees it.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    html_escaped_print(" <b>", f);
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "&nbsp;&lt;b&gt;");
    free(buf);
}

// The border changes the column specification: 0 gives "rl", 1 gives "r | l", 2 gives "| r | l |"
// and adds a rule above and below. Larger values act as 2.
TEST(PrintLatex, Layouts)
{
    const std::string rows = "1 & x \\\\\n2 & y \\\\\n";
    // The rule after the headers is there at every border, also at 0, so it can be part of the
    // shared text.
    const std::string headers = "\\textit{a} & \\textit{b} \\\\\n\\hline\n";
    const std::string end = "\\end{tabular}\n\n\\noindent (2 rows) \\\\\n\n";
    // Makes a setter for a given border. The inner lambda captures the number by value, because it
    // is called after at() has returned.
    auto at = [](int border) { return [border](TableOutputOptions &o) { o.border = uint16(border); }; };
    check({
        {"border 0", PRINT_LATEX, at(0), &kSmall, "\\begin{tabular}{rl}\n" + headers + rows + end},
        {"border 1", PRINT_LATEX, at(1), &kSmall, "\\begin{tabular}{r | l}\n" + headers + rows + end},
        {"border 2", PRINT_LATEX, at(2), &kSmall,
         "\\begin{tabular}{| r | l |}\n\\hline\n" + headers + rows + "\\hline\n" + end},
        {"border 3 is border 2", PRINT_LATEX, at(3), &kSmall,
         "\\begin{tabular}{| r | l |}\n\\hline\n" + headers + rows + "\\hline\n" + end},
        {"title", PRINT_LATEX, none, &kTitled,
         "\\begin{center}\nT\n\\end{center}\n\n\\begin{tabular}{r | l}\n" + headers + rows + end},
        {"own footers", PRINT_LATEX, none, &kFooted,
         "\\begin{tabular}{r | l}\n" + headers + rows + "\\end{tabular}\n\n\\noindent f1 \\\\\nf2 \\\\\n\n"},
        {"tuples only", PRINT_LATEX, [](TableOutputOptions &o) { o.tuples_only = true; }, &kTitled,
         "\\begin{tabular}{r | l}\n" + rows + "\\end{tabular}\n\n\\noindent \n"},
        {"expanded, border 0", PRINT_LATEX,
         [](TableOutputOptions &o) {
             // Border 0 takes away both the bar between name and value, "cl", and the rule under
             // each record title.
             o.expanded = 1;
             o.border = 0;
         },
         &kSmall,
         "\\begin{tabular}{cl}\n"
         "\\multicolumn{2}{c}{\\textit{Record 1}} \\\\\na & 1 \\\\\nb & x \\\\\n"
         "\\multicolumn{2}{c}{\\textit{Record 2}} \\\\\na & 2 \\\\\nb & y \\\\\n"
         "\\end{tabular}\n\n\\noindent \n"},
        {"expanded, border 1", PRINT_LATEX, [](TableOutputOptions &o) { o.expanded = 1; }, &kFooted,
         "\\begin{tabular}{c|l}\n"
         "\\multicolumn{2}{c}{\\textit{Record 1}} \\\\\n\\hline\na & 1 \\\\\nb & x \\\\\n"
         "\\multicolumn{2}{c}{\\textit{Record 2}} \\\\\n\\hline\na & 2 \\\\\nb & y \\\\\n"
         "\\end{tabular}\n\n\\noindent f1 \\\\\nf2 \\\\\n\n"},
        {"expanded, border 2, a later piece", PRINT_LATEX,
         [](TableOutputOptions &o) {
             // A later piece writes no \begin{tabular}. At border 2 a rule comes before each
             // record title and one more before \end{tabular}, so the box is closed by the piece
             // that closes the table. Numbering goes on from 1 to "Record 2".
             o.expanded = 1;
             o.border = 2;
             o.open_table = false;
             o.records_before = 1;
         },
         &kSmall,
         "\\hline\n\\multicolumn{2}{|c|}{\\textit{Record 2}} \\\\\n\\hline\na & 1 \\\\\nb & x \\\\\n"
         "\\hline\n\\multicolumn{2}{|c|}{\\textit{Record 3}} \\\\\n\\hline\na & 2 \\\\\nb & y \\\\\n"
         "\\hline\n\\end{tabular}\n\n\\noindent \n"},
        {"expanded, tuples only", PRINT_LATEX,
         [](TableOutputOptions &o) {
             // Without record titles a rule before each record, the first included, marks where it
             // starts. The title of the input is dropped too.
             o.expanded = 1;
             o.tuples_only = true;
         },
         &kTitled, "\\begin{tabular}{c|l}\n\\hline\na & 1 \\\\\nb & x \\\\\n\\hline\na & 2 \\\\\nb & y \\\\\n"
                   "\\end{tabular}\n\n\\noindent \n"},
    });
}

// Characters such as % $ _ & { } get a backslash in front, so 50% is written as 50\%; left bare, %
// would start a comment and swallow the rest of the row.
TEST(PrintLatex, EscapesSpecialCharacters)
{
    struct EscapeCase {
        const char *cell;
        const char *written;
    } cases[] = {
        {"50% of $x_1", "50\\% of \\$x\\_1"},
        {"a&b", "a\\&b"},
        {"{x}", "\\{x\\}"},
        {"a\\b", "a\\backslashb"},
        {"one\ntwo", "one\\\\two"},
        {"~^#", "~^#"},
    };
    TableOutputOptions o = format_options(PRINT_LATEX);
    o.tuples_only = true;
    for (const EscapeCase &c : cases)
        EXPECT_EQ(print(o, {"h"}, {{c.cell}}),
                  "\\begin{tabular}{l}\n"s + c.written + " \\\\\n\\end{tabular}\n\n\\noindent \n")
            << c.cell;
    // Titles, headers and footers return, to show that they pass through the same escaping as
    // cells. The braces of \textit{} are markup from the printer and stay as they are.
    o.tuples_only = false;
    EXPECT_EQ(print(o, {"a_b"}, {}, "10%", nullptr, {"$"}),
              "\\begin{center}\n10\\%\n\\end{center}\n\n\\begin{tabular}{l}\n\\textit{a\\_b} \\\\\n\\hline\n"
              "\\end{tabular}\n\n\\noindent \\$ \\\\\n\n");
}

// The border selects the options line and the format line: 0 gives "rl.", 1 adds the bar, and 2
// keeps the bar and adds "box". Rows are separated by tabs.
TEST(PrintTroffMs, Layouts)
{
    const std::string rows = "1\tx\n2\ty\n";
    // \fI and \fP switch to italics and back; the lone underscore is the tbl rule under the
    // headers.
    const std::string headers = "\\fIa\\fP\t\\fIb\\fP\n_\n";
    const std::string end = ".TE\n.DS L\n(2 rows)\n.DE\n";
    auto at = [](int border) { return [border](TableOutputOptions &o) { o.border = uint16(border); }; };
    check({
        {"border 0", PRINT_TROFF_MS, at(0), &kSmall, ".LP\n.TS\ncenter;\nrl.\n" + headers + rows + end},
        {"border 1", PRINT_TROFF_MS, at(1), &kSmall, ".LP\n.TS\ncenter;\nr | l.\n" + headers + rows + end},
        {"border 2", PRINT_TROFF_MS, at(2), &kSmall, ".LP\n.TS\ncenter box;\nr | l.\n" + headers + rows + end},
        {"border 9 is border 2", PRINT_TROFF_MS, at(9), &kSmall,
         ".LP\n.TS\ncenter box;\nr | l.\n" + headers + rows + end},
        {"title", PRINT_TROFF_MS, none, &kTitled,
         ".LP\n.DS C\nT\n.DE\n.LP\n.TS\ncenter;\nr | l.\n" + headers + rows + end},
        {"own footers", PRINT_TROFF_MS, none, &kFooted,
         ".LP\n.TS\ncenter;\nr | l.\n" + headers + rows + ".TE\n.DS L\nf1\nf2\n.DE\n"},
        {"tuples only", PRINT_TROFF_MS, [](TableOutputOptions &o) { o.tuples_only = true; }, &kTitled,
         ".LP\n.TS\ncenter;\nr | l.\n" + rows + ".TE\n.DS L\n.DE\n"},
        {"expanded, border 1", PRINT_TROFF_MS, [](TableOutputOptions &o) { o.expanded = 1; }, &kFooted,
         ".LP\n.TS\ncenter;\n"
         "c s.\n\\fIRecord 1\\fP\n_\n.T&\nc | l.\na\t1\nb\tx\n"
         ".T&\nc s.\n\\fIRecord 2\\fP\n_\n.T&\nc | l.\na\t2\nb\ty\n"
         ".TE\n.DS L\nf1\nf2\n.DE\n"},
        {"expanded, border 2", PRINT_TROFF_MS,
         [](TableOutputOptions &o) {
             // The record title needs a format other than the pairs, so ".T&" changes the format
             // before the pairs and again before the next title. The first title has none, as it
             // follows the options line. Box borders add a rule before the second record.
             o.expanded = 1;
             o.border = 2;
         },
         &kTitled,
         ".LP\n.DS C\nT\n.DE\n.LP\n.TS\ncenter box;\n"
         "c s.\n\\fIRecord 1\\fP\n_\n.T&\nc l.\na\t1\nb\tx\n"
         "_\n.T&\nc s.\n\\fIRecord 2\\fP\n_\n.T&\nc l.\na\t2\nb\ty\n"
         ".TE\n.DS L\n.DE\n"},
        {"expanded, border 0, a later piece", PRINT_TROFF_MS,
         [](TableOutputOptions &o) {
             // Here even the first record starts with ".T&", because the table was opened by an
             // earlier piece. Border 0 leaves out the rule under the title, and 4 records before
             // give "Record 5".
             o.expanded = 1;
             o.border = 0;
             o.open_table = false;
             o.records_before = 4;
         },
         &kSmall,
         ".T&\nc s.\n\\fIRecord 5\\fP\n.T&\nc l.\na\t1\nb\tx\n"
         ".T&\nc s.\n\\fIRecord 6\\fP\n.T&\nc l.\na\t2\nb\ty\n"
         ".TE\n.DS L\n.DE\n"},
        {"expanded, tuples only", PRINT_TROFF_MS,
         [](TableOutputOptions &o) {
             o.expanded = 1;
             o.tuples_only = true;
             o.border = 0;
         },
         &kTitled, ".LP\n.TS\ncenter;\nc l;\na\t1\nb\tx\na\t2\nb\ty\n.TE\n.DS L\n.DE\n"},
    });
}

// Backslash starts every troff escape, so it is written as \(rs. The dot in the cell is left
// alone.
TEST(PrintTroffMs, EscapesBackslashesOnly)
{
    TableOutputOptions o = format_options(PRINT_TROFF_MS);
    // Title, header, cell and footer each hold one backslash, so a path that skips the escaping
    // fails the comparison.
    EXPECT_EQ(print(o, {"h\\"}, {{"a\\b.c"}}, "\\T", nullptr, {"f\\"}),
              ".LP\n.DS C\n\\(rsT\n.DE\n.LP\n.TS\ncenter;\nl.\n\\fIh\\(rs\\fP\n_\na\\(rsb.c\n.TE\n.DS L\nf\\(rs\n.DE\n");
}

// Cancelling must suppress the opening text as well as the rows, in both layouts of each printer.
TEST(PrintFormats, CancelBeforePrintingWritesNothing)
{
    for (PrintFormat format : {PRINT_UNALIGNED, PRINT_HTML, PRINT_LATEX, PRINT_TROFF_MS}) {
        for (uint16 expanded : {0, 1}) {
            TableOutputOptions o = format_options(format);
            o.expanded = expanded;
            // Set after the options are built and cleared before the check. The flag is global, so
            // leaving it set would empty the output of tests that run later in this process.
            cancel_pressed = true;
            std::string out = print(o, kSmall.headers, kSmall.rows);
            cancel_pressed = false;
            EXPECT_EQ(out, "") << int(format) << " expanded " << expanded;
        }
    }
}

} // namespace
