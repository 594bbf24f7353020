// The terminal printers' whole output, byte for byte, over the settings that
// combine: the three line styles at each border, multi-line headers and
// cells, wrapped columns, tuples only, tables printed in pieces, and the
// expanded layout with the same settings. A failure shows the output as a
// C++ literal, so a deliberate change of layout is easy to review.
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include "print_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/* A number column, a two-line header over cells with a newline and a long text, two-byte characters. */
const Input kMixed = {{"id", "text\nnote", "n"},
                      {{"1", "ab\ncd", "10"},
                       {"22", "a long piece of text", "3"},
                       {"333", "h\xc3\xa9llo w\xc3\xb6rld", ""}},
                      "Mixed",
                      "rlr",
                      {}};
// The cell "x\ny" makes the first record two lines high, and the footers replace the row count.
// Both columns are 2 wide, which keeps the expected tables small.
const Input kFooted = {{"a", "bb"}, {{"1", "x\ny"}, {"22", "z"}}, "T", "rl", {"f1", "f2"}};
// Headers without rows: at border 2 the rule under the header is followed directly by the bottom
// rule, and the count reads "(0 rows)".
const Input kEmpty = {{"a", "b"}, {}, nullptr, "ll", {}};
/* A row its caller did not finish: fewer cells than one row has. */
const Input kUnfinished = {{"a", "bb"}, {{"x"}}, nullptr, "ll", {}};

// The settings of one case, filled by position. expanded and border share a type, and so do the
// three flags at the end, so swapped values compile without complaint; keep the order when adding
// a member, and copy the member in check().
struct Setting {
    PrintFormat format;
    // 0 is the normal layout, 1 the expanded one, and 2 lets the printer choose by comparing the
    // table with the width.
    uint16 expanded;
    uint16 border;
    const TextLineStyle *style;
    // The width that wrapping and the automatic choice work against. 0 means no width is known,
    // and then neither of them changes the layout.
    int columns;
    bool tuples_only;
    // Together with close_table this selects the piece: true and false give the first, false and
    // false a middle one, false and true the last, and true and true a whole table.
    bool open_table;
    bool close_table;
};

// Pairs a setting with its input and its exact output; name appears in the failure message and
// identifies the case there.
struct Case {
    const char *name;
    Setting set;
    const Input *input;
    // A plain pointer is enough because these layouts contain no zero bytes, and it lets several
    // cases point at one shared text, which states that their outputs must be equal.
    const char *expected;
};

// Turns printed output into text that can be pasted back as an expected value. Quotes and
// backslashes are escaped and other control characters become octal; the result is used only in
// the failure message.
std::string as_literal(const std::string &s)
{
    std::string out = "\"";
    // The loop variable is unsigned on purpose. Where char is signed, a UTF-8 byte such as 0xc3
    // would be negative, pass the test for less than 0x20 and be printed as an octal escape.
    for (unsigned char ch : s) {
        if (ch == '\n') {
            // Writes the escape, closes the literal, breaks the line and opens a new literal, so
            // each printed line gets a line of its own. The compiler joins adjacent literals
            // again. Output that ends in a newline therefore ends with an empty pair of quotes.
            out += "\\n\"\n\"";
        } else if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            // A backslash, three digits and the terminating zero take 5 bytes, so 8 are enough.
            char buf[8];
            // Always three octal digits: an octal escape stops after three, so a digit that
            // follows in the output cannot become part of it. A tab is written as \011.
            snprintf(buf, sizeof(buf), "\\%03o", ch);
            out += buf;
        } else {
            // Bytes from 0x80 up are copied unchanged, which keeps accented letters and
            // box-drawing characters readable in the message.
            out += char(ch);
        }
    }
    return out + "\"";
}

// Copies each member of Setting over the defaults, so a case does not depend on base_options() for
// these eight. Settings that Setting lacks, such as records_before, keep their default; that is
// why the later pieces below number their records from 1.
void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        TableOutputOptions o = base_options();
        o.format = c.set.format;
        o.expanded = c.set.expanded;
        o.border = c.set.border;
        o.line_style = c.set.style;
        o.columns = c.set.columns;
        o.tuples_only = c.set.tuples_only;
        o.open_table = c.set.open_table;
        o.close_table = c.set.close_table;
        std::string out = print(o, *c.input);
        // The comparison is on bytes, so a difference in trailing spaces fails. The literal is
        // built only when the check fails, since the message is evaluated only then.
        EXPECT_EQ(out, c.expected) << c.name << ", printed:\n" << as_literal(out);
    }
}

/*
 * Outputs that two settings must share: a wide enough terminal leaves a table
 * as it is, the automatic expanded setting switches only when the table is
 * too wide (even for wrapping), and the old-ascii style draws the expanded
 * layout as ascii does.
 */
const char *const kMixedAlignedAscii1 =
    "              Mixed\n"
    " id  |         text        +| n  \n"
    "     |         note         |    \n"
    "-----+----------------------+----\n"
    "   1 | ab                  +| 10\n"
    "     | cd                   | \n"
    "  22 | a long piece of text |  3\n"
    " 333 | héllo wörld          |   \n"
    "(3 rows)\n"
    "\n";

// The columns are 3, 20 and 2 wide. With a space on each side and four vertical lines that makes 5
// + 22 + 4 + 4 = 35 characters. The title is centred over it: (35 - 5) / 2 = 15 spaces before
// "Mixed". Widths count characters on screen, so "héllo wörld", 13 bytes but 11 columns, gets 9
// spaces to fill 20.
const char *const kMixedAlignedAscii2 =
    "               Mixed\n"
    "+-----+----------------------+----+\n"
    "| id  |         text        +| n  |\n"
    "|     |         note         |    |\n"
    "+-----+----------------------+----+\n"
    "|   1 | ab                  +| 10 |\n"
    "|     | cd                   |    |\n"
    "|  22 | a long piece of text |  3 |\n"
    "| 333 | héllo wörld          |    |\n"
    "+-----+----------------------+----+\n"
    "(3 rows)\n"
    "\n";

// The two-line header takes two lines in every record, and "note" stays empty when the cell has
// one line. The record rule is as long as the widest data line, 4 + 3 + 20 = 27. Values are not
// padded, as there is no right border, and no row count follows.
const char *const kMixedExpandedAscii1 =
    "Mixed\n"
    "-[ RECORD 1 ]--------------\n"
    "id   | 1\n"
    "text | ab\n"
    "note | cd\n"
    "n    | 10\n"
    "-[ RECORD 2 ]--------------\n"
    "id   | 22\n"
    "text | a long piece of text\n"
    "note | \n"
    "n    | 3\n"
    "-[ RECORD 3 ]--------------\n"
    "id   | 333\n"
    "text | héllo wörld\n"
    "note | \n"
    "n    | \n"
    "\n";

// Border 2 pads each value to 20 so that the right border lines up. The first record rule has top
// corners, later ones have side joints. The column joint is missing in these rules because the
// record title covers its place, while the bottom rule shows it.
const char *const kMixedExpandedUnicode2 =
    "Mixed\n"
    "┌─[ RECORD 1 ]────────────────┐\n"
    "│ id   │ 1                    │\n"
    "│ text │ ab                   │\n"
    "│ note │ cd                   │\n"
    "│ n    │ 10                   │\n"
    "├─[ RECORD 2 ]────────────────┤\n"
    "│ id   │ 22                   │\n"
    "│ text │ a long piece of text │\n"
    "│ note │                      │\n"
    "│ n    │ 3                    │\n"
    "├─[ RECORD 3 ]────────────────┤\n"
    "│ id   │ 333                  │\n"
    "│ text │ héllo wörld          │\n"
    "│ note │                      │\n"
    "│ n    │                      │\n"
    "└──────┴──────────────────────┘\n"
    "\n";

// Short names for the case tables. They point at the style objects of the print library and do not
// copy them, so the printers work with the same objects as other callers.
const TextLineStyle *const ascii = &qx_asciiformat;
const TextLineStyle *const old_ascii = &qx_asciiformat_old;
const TextLineStyle *const unicode = &qx_utf8format;

} // namespace

// The newline in a header and in a cell shows how the styles differ. ascii and unicode put a mark
// at the right of the line that goes on; old-ascii marks the line that continues, at its left.
TEST(PrintAlignedLayouts, StylesAtEachBorder)
{
    // In old-ascii a colon replaces the bar before the "cd" line, and columns that have run out of
    // text get no bar at all, so at border 2 the rest is blank up to the right edge. The second
    // header line has a plus before every column, even those with a one-line header. Border 1 may
    // end a line early, as after "cd" in ascii; border 2 always fills it to the right edge.
    check({
        {"ascii 0", {PRINT_ALIGNED, 0, 0, ascii, 0, false, true, true}, &kMixed,
             "           Mixed\n"
             "id          text        +n  \n"
             "            note            \n"
             "--- -------------------- --\n"
             "  1 ab                  +10\n"
             "    cd                   \n"
             " 22 a long piece of text  3\n"
             "333 héllo wörld            \n"
             "(3 rows)\n"
             "\n"},
        {"ascii 1", {PRINT_ALIGNED, 0, 1, ascii, 0, false, true, true}, &kMixed, kMixedAlignedAscii1},
        {"ascii 2", {PRINT_ALIGNED, 0, 2, ascii, 0, false, true, true}, &kMixed, kMixedAlignedAscii2},
        {"old-ascii 0", {PRINT_ALIGNED, 0, 0, old_ascii, 0, false, true, true}, &kMixed,
             "           Mixed\n"
             "id          text         n \n"
             "   +        note        +  \n"
             "--- -------------------- --\n"
             "  1 ab                   10\n"
             "    cd                   \n"
             " 22 a long piece of text  3\n"
             "333 héllo wörld            \n"
             "(3 rows)\n"
             "\n"},
        {"old-ascii 1", {PRINT_ALIGNED, 0, 1, old_ascii, 0, false, true, true}, &kMixed,
             "              Mixed\n"
             " id  |         text         | n  \n"
             "+    |+        note         |+   \n"
             "-----+----------------------+----\n"
             "   1 | ab                   | 10\n"
             "     : cd                     \n"
             "  22 | a long piece of text |  3\n"
             " 333 | héllo wörld          |   \n"
             "(3 rows)\n"
             "\n"},
        {"old-ascii 2", {PRINT_ALIGNED, 0, 2, old_ascii, 0, false, true, true}, &kMixed,
             "               Mixed\n"
             "+-----+----------------------+----+\n"
             "| id  |         text         | n  |\n"
             "|+    |+        note         |+   |\n"
             "+-----+----------------------+----+\n"
             "|   1 | ab                   | 10 |\n"
             "|     : cd                        |\n"
             "|  22 | a long piece of text |  3 |\n"
             "| 333 | héllo wörld          |    |\n"
             "+-----+----------------------+----+\n"
             "(3 rows)\n"
             "\n"},
        {"unicode 0", {PRINT_ALIGNED, 0, 0, unicode, 0, false, true, true}, &kMixed,
             "           Mixed\n"
             "id          text        ↵n  \n"
             "            note            \n"
             "─── ──────────────────── ──\n"
             "  1 ab                  ↵10\n"
             "    cd                   \n"
             " 22 a long piece of text  3\n"
             "333 héllo wörld            \n"
             "(3 rows)\n"
             "\n"},
        {"unicode 1", {PRINT_ALIGNED, 0, 1, unicode, 0, false, true, true}, &kMixed,
             "              Mixed\n"
             " id  │         text        ↵│ n  \n"
             "     │         note         │    \n"
             "─────┼──────────────────────┼────\n"
             "   1 │ ab                  ↵│ 10\n"
             "     │ cd                   │ \n"
             "  22 │ a long piece of text │  3\n"
             " 333 │ héllo wörld          │   \n"
             "(3 rows)\n"
             "\n"},
        {"unicode 2", {PRINT_ALIGNED, 0, 2, unicode, 0, false, true, true}, &kMixed,
             "               Mixed\n"
             "┌─────┬──────────────────────┬────┐\n"
             "│ id  │         text        ↵│ n  │\n"
             "│     │         note         │    │\n"
             "├─────┼──────────────────────┼────┤\n"
             "│   1 │ ab                  ↵│ 10 │\n"
             "│     │ cd                   │    │\n"
             "│  22 │ a long piece of text │  3 │\n"
             "│ 333 │ héllo wörld          │    │\n"
             "└─────┴──────────────────────┴────┘\n"
             "(3 rows)\n"
             "\n"},
    });
}

// Columns shrink until the table fits, and values are cut at the new width without regard to
// words. The header texts are not cut: the narrowest column widths here are 2, 11 and 1, and "id",
// "text" and "n" still fit on their lines.
TEST(PrintAlignedLayouts, WrappedColumns)
{
    // At 22 columns and border 1 the frame takes 8, leaving 14 for the data: 2 + 11 + 1. So the 20
    // characters of "a long piece of text" break into "a long piec" and "e of text", and 333 into
    // 33 and 3. Border 2 needs two more for its sides, hence 24. At border 0 the rule is 19 long
    // and the twentieth column holds the mark after the last cell. A dot or ellipsis marks a cut,
    // unlike the plus or arrow of a real newline; old-ascii uses a semicolon in place of the bar.
    check({
        {"ascii 0", {PRINT_WRAPPED, 0, 0, ascii, 20, false, true, true}, &kMixed,
             "       Mixed\n"
             "id      text     +n \n"
             "        note        \n"
             "-- -------------- -\n"
             " 1 ab            +1.\n"
             "   cd             0\n"
             "22 a long piece o.3\n"
             "   f text         \n"
             "33.héllo wörld     \n"
             " 3                \n"
             "(3 rows)\n"
             "\n"},
        {"ascii 1", {PRINT_WRAPPED, 0, 1, ascii, 22, false, true, true}, &kMixed,
             "        Mixed\n"
             " id |    text    +| n \n"
             "    |    note     |   \n"
             "----+-------------+---\n"
             "  1 | ab         +| 1.\n"
             "    | cd          |.0\n"
             " 22 | a long piec.| 3\n"
             "    |.e of text   | \n"
             " 33.| héllo wörld |  \n"
             ". 3 |             | \n"
             "(3 rows)\n"
             "\n"},
        {"ascii 2", {PRINT_WRAPPED, 0, 2, ascii, 24, false, true, true}, &kMixed,
             "         Mixed\n"
             "+----+-------------+---+\n"
             "| id |    text    +| n |\n"
             "|    |    note     |   |\n"
             "+----+-------------+---+\n"
             "|  1 | ab         +| 1.|\n"
             "|    | cd          |.0 |\n"
             "| 22 | a long piec.| 3 |\n"
             "|    |.e of text   |   |\n"
             "| 33.| héllo wörld |   |\n"
             "|. 3 |             |   |\n"
             "+----+-------------+---+\n"
             "(3 rows)\n"
             "\n"},
        {"old-ascii 1", {PRINT_WRAPPED, 0, 1, old_ascii, 22, false, true, true}, &kMixed,
             "        Mixed\n"
             " id |    text     | n \n"
             "+   |+   note     |+  \n"
             "----+-------------+---\n"
             "  1 | ab          | 1 \n"
             "    : cd          ; 0\n"
             " 22 | a long piec | 3\n"
             "    ; e of text     \n"
             " 33 | héllo wörld |  \n"
             "  3                 \n"
             "(3 rows)\n"
             "\n"},
        {"old-ascii 0", {PRINT_WRAPPED, 0, 0, old_ascii, 20, false, true, true}, &kMixed,
             "       Mixed\n"
             "id      text      n\n"
             "  +     note     + \n"
             "-- -------------- -\n"
             " 1 ab             1 \n"
             "   cd             0\n"
             "22 a long piece o 3\n"
             "   f text         \n"
             "33 héllo wörld     \n"
             " 3                \n"
             "(3 rows)\n"
             "\n"},
        {"unicode 2", {PRINT_WRAPPED, 0, 2, unicode, 24, false, true, true}, &kMixed,
             "         Mixed\n"
             "┌────┬─────────────┬───┐\n"
             "│ id │    text    ↵│ n │\n"
             "│    │    note     │   │\n"
             "├────┼─────────────┼───┤\n"
             "│  1 │ ab         ↵│ 1…│\n"
             "│    │ cd          │…0 │\n"
             "│ 22 │ a long piec…│ 3 │\n"
             "│    │…e of text   │   │\n"
             "│ 33…│ héllo wörld │   │\n"
             "│… 3 │             │   │\n"
             "└────┴─────────────┴───┘\n"
             "(3 rows)\n"
             "\n"},
        {"wide enough", {PRINT_WRAPPED, 0, 1, ascii, 80, false, true, true}, &kMixed, kMixedAlignedAscii1},
    });
}

// Covers what surrounds the rows. Tuples only drops the title, headers, top rule and count, yet
// keeps the bottom rule at border 2 and the final empty line.
TEST(PrintAlignedLayouts, TuplesOnlyPiecesAndFooters)
{
    // The three piece cases, read one after another, make up one table: the first writes the
    // title, top rule and headers, the middle one rows alone, and the last adds the bottom rule,
    // the footers and the empty line. For "automatic fits" the table is 35 characters wide against
    // 40, so it stays normal. In "unfinished row" the line still ends properly after the bar and
    // the row counts as one.
    check({
        {"tuples 1", {PRINT_ALIGNED, 0, 1, ascii, 0, true, true, true}, &kMixed,
             "   1 | ab                  +| 10\n"
             "     | cd                   | \n"
             "  22 | a long piece of text |  3\n"
             " 333 | héllo wörld          |   \n"
             "\n"},
        {"tuples 2", {PRINT_ALIGNED, 0, 2, unicode, 0, true, true, true}, &kMixed,
             "│   1 │ ab                  ↵│ 10 │\n"
             "│     │ cd                   │    │\n"
             "│  22 │ a long piece of text │  3 │\n"
             "│ 333 │ héllo wörld          │    │\n"
             "└─────┴──────────────────────┴────┘\n"
             "\n"},
        {"first piece", {PRINT_ALIGNED, 0, 2, ascii, 0, false, true, false}, &kFooted,
             "     T\n"
             "+----+----+\n"
             "| a  | bb |\n"
             "+----+----+\n"
             "|  1 | x +|\n"
             "|    | y  |\n"
             "| 22 | z  |\n"},
        {"middle piece", {PRINT_ALIGNED, 0, 2, ascii, 0, false, false, false}, &kFooted,
             "|  1 | x +|\n"
             "|    | y  |\n"
             "| 22 | z  |\n"},
        {"last piece", {PRINT_ALIGNED, 0, 2, ascii, 0, false, false, true}, &kFooted,
             "|  1 | x +|\n"
             "|    | y  |\n"
             "| 22 | z  |\n"
             "+----+----+\n"
             "f1\n"
             "f2\n"
             "\n"},
        {"footers 0", {PRINT_ALIGNED, 0, 0, ascii, 0, false, true, true}, &kFooted,
             "  T\n"
             "a  bb \n"
             "-- --\n"
             " 1 x +\n"
             "   y\n"
             "22 z\n"
             "f1\n"
             "f2\n"
             "\n"},
        {"unfinished row", {PRINT_WRAPPED, 0, 1, ascii, 10, false, true, true}, &kUnfinished,
             " a | bb \n"
             "---+----\n"
             " x | \n"
             "(1 row)\n"
             "\n"},
        {"no rows 2", {PRINT_ALIGNED, 0, 2, unicode, 0, false, true, true}, &kEmpty,
             "┌───┬───┐\n"
             "│ a │ b │\n"
             "├───┼───┤\n"
             "└───┴───┘\n"
             "(0 rows)\n"
             "\n"},
        {"automatic fits", {PRINT_ALIGNED, 2, 2, ascii, 40, false, true, true}, &kMixed, kMixedAlignedAscii2},
        /* no width to compare with (not a terminal, no columns setting): the table is never too wide */
        {"automatic, no width", {PRINT_ALIGNED, 2, 1, ascii, 0, false, true, true}, &kMixed, kMixedAlignedAscii1},
        {"automatic, no width 2", {PRINT_ALIGNED, 2, 2, ascii, 0, false, true, true}, &kMixed, kMixedAlignedAscii2},
        {"automatic wrapped, no width", {PRINT_WRAPPED, 2, 1, ascii, 0, false, true, true}, &kMixed,
         kMixedAlignedAscii1},
    });
}

// The expanded layout gives a record title at each border, as "* Record 1" at 0 and as "[ RECORD 1
// ]" inside the rule at 1 and 2. With tuples only a plain separator line takes its place.
TEST(PrintExpandedLayouts, StylesBordersAndPieces)
{
    // A record title is written in full even when it is longer than the data: in "footers 1" it
    // has 13 characters over lines of at most 7. Footers follow an empty line at border 1, but
    // come straight after the bottom rule at border 2. With tuples only at border 1 the separator
    // stands between records, so a whole table does not start with one, while a later piece does.
    // The automatic cases switch because 35 characters exceed 20, and because even columns as
    // narrow as their headers need 2 + 4 + 1 + 8 = 15, more than 14.
    check({
        {"ascii 0", {PRINT_ALIGNED, 1, 0, ascii, 0, false, true, true}, &kMixed,
             "Mixed\n"
             "* Record 1              \n"
             "id   1\n"
             "text ab\n"
             "note cd\n"
             "n    10\n"
             "* Record 2              \n"
             "id   22\n"
             "text a long piece of text\n"
             "note \n"
             "n    3\n"
             "* Record 3              \n"
             "id   333\n"
             "text héllo wörld\n"
             "note \n"
             "n    \n"
             "\n"},
        {"ascii 1", {PRINT_ALIGNED, 1, 1, ascii, 0, false, true, true}, &kMixed, kMixedExpandedAscii1},
        {"ascii 2", {PRINT_ALIGNED, 1, 2, ascii, 0, false, true, true}, &kMixed,
             "Mixed\n"
             "+-[ RECORD 1 ]----------------+\n"
             "| id   | 1                    |\n"
             "| text | ab                   |\n"
             "| note | cd                   |\n"
             "| n    | 10                   |\n"
             "+-[ RECORD 2 ]----------------+\n"
             "| id   | 22                   |\n"
             "| text | a long piece of text |\n"
             "| note |                      |\n"
             "| n    | 3                    |\n"
             "+-[ RECORD 3 ]----------------+\n"
             "| id   | 333                  |\n"
             "| text | héllo wörld          |\n"
             "| note |                      |\n"
             "| n    |                      |\n"
             "+------+----------------------+\n"
             "\n"},
        {"old-ascii 1", {PRINT_ALIGNED, 1, 1, old_ascii, 0, false, true, true}, &kMixed, kMixedExpandedAscii1},
        {"unicode 2", {PRINT_ALIGNED, 1, 2, unicode, 0, false, true, true}, &kMixed, kMixedExpandedUnicode2},
        {"footers 1", {PRINT_ALIGNED, 1, 1, ascii, 0, false, true, true}, &kFooted,
             "T\n"
             "-[ RECORD 1 ]\n"
             "a  | 1\n"
             "bb | x\n"
             "   | y\n"
             "-[ RECORD 2 ]\n"
             "a  | 22\n"
             "bb | z\n"
             "\n"
             "f1\n"
             "f2\n"
             "\n"},
        {"footers 2", {PRINT_WRAPPED, 1, 2, ascii, 0, false, true, true}, &kFooted,
             "T\n"
             "+-[ RECORD 1 ]-+\n"
             "| a  | 1  |\n"
             "| bb | x  |\n"
             "|    | y  |\n"
             "+-[ RECORD 2 ]-+\n"
             "| a  | 22 |\n"
             "| bb | z  |\n"
             "+----+----+\n"
             "f1\n"
             "f2\n"
             "\n"},
        {"tuples 0", {PRINT_ALIGNED, 1, 0, ascii, 0, true, true, true}, &kFooted,
             "a  1\n"
             "bb x\n"
             "   y\n"
             "    \n"
             "a  22\n"
             "bb z\n"
             "\n"},
        {"tuples 1", {PRINT_ALIGNED, 1, 1, ascii, 0, true, true, true}, &kFooted,
             "a  | 1\n"
             "bb | x\n"
             "   | y\n"
             "---+---\n"
             "a  | 22\n"
             "bb | z\n"
             "\n"},
        {"tuples 2", {PRINT_ALIGNED, 1, 2, ascii, 0, true, true, true}, &kFooted,
             "+----+----+\n"
             "| a  | 1  |\n"
             "| bb | x  |\n"
             "|    | y  |\n"
             "+----+----+\n"
             "| a  | 22 |\n"
             "| bb | z  |\n"
             "+----+----+\n"
             "\n"},
        {"tuples later piece", {PRINT_ALIGNED, 1, 1, ascii, 0, true, false, true}, &kFooted,
             "---+---\n"
             "a  | 1\n"
             "bb | x\n"
             "   | y\n"
             "---+---\n"
             "a  | 22\n"
             "bb | z\n"
             "\n"},
        {"later piece", {PRINT_ALIGNED, 1, 1, ascii, 0, false, false, false}, &kFooted,
             "-[ RECORD 1 ]\n"
             "a  | 1\n"
             "bb | x\n"
             "   | y\n"
             "-[ RECORD 2 ]\n"
             "a  | 22\n"
             "bb | z\n"},
        {"automatic too wide", {PRINT_ALIGNED, 2, 2, unicode, 20, false, true, true}, &kMixed, kMixedExpandedUnicode2},
        {"automatic wrapped", {PRINT_WRAPPED, 2, 1, ascii, 14, false, true, true}, &kMixed, kMixedExpandedAscii1},
    });
}

// Drives the table functions directly and not through print(), because it needs two streams. One
// printTable call has to write the chosen format to the first and the aligned layout to the
// second.
TEST(PrintTableLog, TheLogGetsTheAlignedLayoutWhateverTheFormat)
{
    TableOutputOptions o = base_options();
    o.format = PRINT_UNALIGNED;
    o.field_separator = {"|", false};
    o.record_separator = {"\n", false};
    // Arrays and not literals, so they can be passed as plain char pointers. They live until after
    // printTableCleanup, so the table may refer to them the whole time.
    char h[] = "h", v[] = "v";
    TableOutputContent cont;
    // The order matters: the table is set up for one column and one row, then gets its header,
    // then its cell, and only then is printed.
    printTableInit(&cont, &o, nullptr, 1, 1);
    printTableAddHeader(&cont, h, false, 'l');
    printTableAddCell(&cont, v, false, false);
    char *outbuf = nullptr, *logbuf = nullptr;
    size_t outlen = 0, loglen = 0;
    // Memory streams keep both outputs apart, so text that went to the wrong one would show up in
    // a comparison.
    FILE *out = open_memstream(&outbuf, &outlen);
    FILE *log = open_memstream(&logbuf, &loglen);
    printTable(&cont, out, log);
    // Both streams are closed before their buffers are read: the pointers and lengths are reliable
    // only after a flush or close.
    fclose(out);
    fclose(log);
    EXPECT_EQ(std::string(outbuf, outlen), "h\nv\n(1 row)\n");
    // The padding around "h", the rule and the empty last line belong to the aligned layout; the
    // unaligned text above has none of them, though both carry the row count.
    EXPECT_EQ(std::string(logbuf, loglen), " h \n---\n v\n(1 row)\n\n");
    // open_memstream allocates the buffers and closing the stream does not release them, so they
    // are freed here, after the last comparison.
    free(outbuf);
    free(logbuf);
    printTableCleanup(&cont);
}
