// Debug printing of node trees: the line-wrapping and indentation rules,
// the compact forms of range tables, expressions, target lists and path
// keys, and the report that carries a tree.
#include "corvex.h"

#include "executor/tuptable.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/print.h"
#include "nodes/relation.h"
#include "nodes/value.h"
#include "tcop/printtup.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the dump into a std::string and frees the palloc'd buffer, so callers can compare results
// without owning memory in the scratch context.
std::string wrapped(const std::string &text)
{
    char *s = format_node_dump(text.c_str());
    std::string out = s;
    pfree(s);
    return out;
}

std::string pretty(const std::string &text)
{
    char *s = pretty_format_node_dump(text.c_str());
    std::string out = s;
    pfree(s);
    return out;
}

// Splits a dump at its newlines, dropping the newlines themselves. Text after the last newline is
// not returned; it fails the check at the end instead. An empty string gives no lines.
std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // After the loop start is one past the last newline, so it equals the size only when nothing
    // follows that newline.
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    EXPECT_EQ(start, s.size()) << "every line ends with a newline";
    return lines;
}

TEST(FormatNodeDump, WrapsAtBlanksIntoLinesOf78)
{
    ScratchContext scratch;
    EXPECT_EQ(wrapped(""), "");
    EXPECT_EQ(wrapped(std::string(78, 'a')), std::string(78, 'a') + "\n");
    // A blank as the 79th character ends the line and is dropped.
    EXPECT_EQ(wrapped(std::string(78, 'a') + " b"), std::string(78, 'a') + "\nb\n");
    // The blank is dropped and nothing is left over, so no empty second line may appear.
    EXPECT_EQ(wrapped(std::string(78, 'a') + " "), std::string(78, 'a') + "\n");
    // No blank at all: cut in the middle of the token.
    auto lines = lines_of(wrapped(std::string(200, 'x')));
    // 200 characters split as 78 + 78 + 44. ASSERT stops the test here because the lines are
    // indexed next.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 78u);
    EXPECT_EQ(lines[1].size(), 78u);
    EXPECT_EQ(lines[2].size(), 44u);
    // Otherwise the line breaks at its last blank and the cut token moves down.
    std::string text = std::string(70, 'a') + " " + "0123456789abcdef" + " tail";
    // The blank sits at index 70 and the token covers 71 to 86, so the limit of 78 falls inside
    // the token. The break goes back to the blank, and the second line gets the 21 characters
    // after it.
    lines = lines_of(wrapped(text));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(70, 'a'));
    EXPECT_EQ(lines[1], "0123456789abcdef tail");
    // A blank only in the first position does not count as a break point.
    text = " " + std::string(90, 'z');
    // Breaking at the leading blank would give an empty first line. The 91 characters are cut at
    // 78 instead, leaving 13 for the second line.
    lines = lines_of(wrapped(text));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 78u);
}

TEST(PrettyFormatNodeDump, IndentsByNesting)
{
    ScratchContext scratch;
    EXPECT_EQ(pretty(""), "");
    // A brace opens a level and each level indents by 3. A field label starts a new line at its
    // node's indentation, while the blank before it stays at the end of the previous line.
    EXPECT_EQ(pretty("{A :b 1}"), "   {A \n   :b 1\n   }\n");
    EXPECT_EQ(pretty("{A :b {B :c 2}}"),
              "   {A \n   :b \n      {B \n      :c 2\n      }\n   }\n");
    // A list at the top level stays on one line; closing parentheses in a row stay together.
    EXPECT_EQ(pretty("(i 1 2)"), "(i 1 2)\n");
    // A closing parenthesis ends the line unless another one follows it. The blank between the two
    // inner lists is dropped, so the second list starts in the first column.
    EXPECT_EQ(pretty("((i 1) (i 2))"), "((i 1)\n(i 2))\n");
    // An unbalanced brace at level 0 leaves the level at 0.
    EXPECT_EQ(pretty("} {A}"), "}\n   {A\n   }\n");
}

TEST(PrettyFormatNodeDump, IndentationStopsAt60)
{
    ScratchContext scratch;
    std::string text;
    for (int i = 0; i < 25; i++)
        text += "{N ";
    text += std::string(25, '}');
    // Each opening brace starts a line of its own, so the first 25 lines are the opening ones and
    // level L is at index L - 1.
    auto lines = lines_of(pretty(text));
    // Opening lines: level L is indented min(3L, 60).
    for (int level = 1; level <= 25; level++) {
        const std::string &line = lines[level - 1];
        size_t indent = line.find_first_not_of(' ');
        // Level 20 reaches 60 exactly; levels 21 to 25 would need 63 to 75 and are held at 60.
        EXPECT_EQ(indent, (size_t) std::min(3 * level, 60)) << "level " << level;
    }
    // Long content at the deepest level wraps at 78 and continues at the same indentation.
    std::string deep;
    // 21 levels are the fewest that pass the cap, since 3 * 21 is 63.
    for (int i = 0; i < 21; i++)
        deep += "{N ";
    // Behind 60 blanks a line has room for 18 characters, so these 43 need several lines. The
    // braces are left open on purpose: the field stays at the deepest level and ends the output.
    deep += ":f " + std::string(40, 'q');
    lines = lines_of(pretty(deep));
    EXPECT_EQ(lines.back().substr(0, 60), std::string(60, ' '));
    // The line before the last must be full, which shows that the indentation counts towards the
    // 78.
    EXPECT_EQ(lines[lines.size() - 2].size(), 78u);
}

// Builds an entry with just a kind, an alias and column names. Columns are appended in the order
// given, so attribute number n prints as the nth name.
RangeTblEntry *make_rte(RangeEntryKind kind, const char *name, std::vector<const char *> cols)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    rte->eref = makeNode(Alias);
    rte->eref->aliasname = pstrdup(name);
    for (const char *c : cols)
        rte->eref->colnames = lappend(rte->eref->colnames, makeString(pstrdup(c)));
    return rte;
}

TEST(PrintRangeTable, OneLinePerEntryByKind)
{
    ScratchContext scratch;
    RangeTblEntry *rel = make_rte(RE_RELATION, "t", {"a"});
    rel->relid = 16384;
    rel->relkind = 'r';
    rel->inh = true;
    rel->inFromCl = true;
    RangeTblEntry *sub = make_rte(RE_SUBQUERY, "s", {});
    // A kind outside the enum reaches the printer's fallback text.
    RangeTblEntry *odd = make_rte((RangeEntryKind) 42, "x", {});
    List *rtable = list_make3(rel, sub, odd);

    testing::internal::CaptureStdout();
    print_rt(rtable);
    // An empty range table still prints the two header lines.
    print_rt(NIL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "resno\trefname  \trelid\tinFromCl\n"
              "-----\t---------\t-----\t--------\n"
              "1\tt\t16384\tr\tinh\tinFromCl\n"
              "2\ts\t[subquery]\t\t\n"
              "3\tx\t[unknown rtekind]\t\t\n"
              "resno\trefname  \trelid\tinFromCl\n"
              "-----\t---------\t-----\t--------\n");
}

// Operator names and the constant's output function come from template1's catalogs.
TEST(PrintExpressions, CompactInfixForms)
{
    Template1 db;
    // Only strings leave the lambda, so the comparison below needs neither the nodes nor the
    // catalogs.
    std::vector<std::string> printed = db.run([] {
        /* A sub-query entry: its column names are its alias's (a relation's come from its catalog rows). */
        RangeTblEntry *rel = make_rte(RE_SUBQUERY, "emp", {"id", "name"});
        List *rtable = list_make1(rel);

        Var *col = makeVar(1, 2, 25, -1, 100, 0);
        // OUTER_VAR, like INNER_VAR and INDEX_VAR, is no index into the range table, so no column
        // name can be found and "?" is printed.
        Var *outer = makeVar(OUTER_VAR, 1, 23, -1, 0, 0);
        Const *null_const = makeNullConst(23, -1, 0);
        OpExpr *eq = makeNode(OpExpr);
        eq->opno = 91; // bool =
        eq->args = list_make2(outer, null_const);
        OpExpr *unary = makeNode(OpExpr);
        // No operator or function has these made-up numbers, so the failed name lookup prints a
        // placeholder. With a single argument the operator goes in front.
        unary->opno = 99999;
        unary->args = list_make1(col);
        FuncExpr *fn = makeNode(FuncExpr);
        fn->funcid = 99998;
        fn->args = list_make2(col, outer);
        // A non-null constant goes through its type's output function.
        Const *five = makeConst(23, -1, 0, 4, Int32GetDatum(5), false, true);

        // The order must match the expected strings below. The null pointer prints "<>", and
        // attribute number 0 stands for the whole row, "emp.*".
        const Node *exprs[] = {
            nullptr, (Node *) col, (Node *) makeVar(1, 0, 2249, -1, 0, 0), (Node *) outer,
            (Node *) makeVar(INNER_VAR, 3, 23, -1, 0, 0), (Node *) makeVar(INDEX_VAR, 3, 23, -1, 0, 0),
            (Node *) null_const, (Node *) eq, (Node *) unary, (Node *) fn, (Node *) makeNode(CaseTestExpr),
            (Node *) five,
        };
        std::vector<std::string> out;
        for (const Node *e : exprs) {
            testing::internal::CaptureStdout();
            // Each expression is captured on its own and an error's text is added to its output,
            // so one failure shows up in its own entry and the others are still checked.
            std::string err = attempt([&] { print_expr(e, rtable); });
            out.push_back(testing::internal::GetCapturedStdout() + (err == "ok" ? "" : " " + err));
        }
        return out;
    });
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "<>",
                           "emp.name",
                           "emp.*",
                           "OUTER.?",
                           "INNER.?",
                           "INDEX.?",
                           "NULL",
                           "OUTER.? = NULL",
                           "(invalid operator) emp.name",
                           "(invalid function)(emp.name,OUTER.?)",
                           "unknown expr",
                           "5",
                       }));
}

TEST(PrintTargetList, EntriesWithSortReferencesAndNames)
{
    ScratchContext scratch;
    List *rtable = list_make1(make_rte(RE_SUBQUERY, "emp", {"id"}));
    TargetEntry *named = makeTargetEntry((Expr *) makeVar(1, 1, 23, -1, 0, 0), 1, pstrdup("id"), false);
    // A nonzero sort reference prints in parentheses; the other entry keeps 0 and gets blanks in
    // that place.
    named->ressortgroupref = 2;
    // A missing name prints as "<null>". The value 0 is not shown because the constant is flagged
    // null.
    TargetEntry *unnamed = makeTargetEntry((Expr *) makeConst(23, -1, 0, 4, Int32GetDatum(0), true, true), 2, nullptr, true);
    testing::internal::CaptureStdout();
    print_tl(list_make2(named, unnamed), rtable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(\n\t1 id\t(2):\temp.id\n\t2 <null>\t    :\tNULL\n)\n");
}

TEST(PrintPathKeys, MembersOfTheMergedIntoClass)
{
    ScratchContext scratch;
    List *rtable = list_make1(make_rte(RE_SUBQUERY, "t", {"a", "b"}));
    auto member = [](Expr *e) {
        EquivalenceMember *m = makeNode(EquivalenceMember);
        m->em_expr = e;
        return m;
    };
    EquivalenceClass *live = makeNode(EquivalenceClass);
    live->ec_members = list_make2(member((Expr *) makeVar(1, 1, 23, -1, 0, 0)),
                                  member((Expr *) makeVar(1, 2, 23, -1, 0, 0)));
    // The path key points to older, which leads through stale to live. Only live has members, so
    // printing them proves that the whole chain is followed, not just one link.
    EquivalenceClass *stale = makeNode(EquivalenceClass);
    stale->ec_merged_into = live;
    EquivalenceClass *older = makeNode(EquivalenceClass);
    older->ec_merged_into = stale;
    PathKey *k1 = makeNode(PathKey);
    k1->pk_eclass = older;
    PathKey *k2 = makeNode(PathKey);
    // A class without members prints as "()", the same as an empty list of path keys.
    k2->pk_eclass = makeNode(EquivalenceClass);
    testing::internal::CaptureStdout();
    print_pathkeys(list_make2(k1, k2), rtable);
    print_pathkeys(NIL, rtable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "((t.a, t.b), ())\n()\n");
}

TEST(PrintSlot, EmptySlotsAndRows)
{
    ScratchContext scratch;
    testing::internal::CaptureStdout();
    print_slot(nullptr);
    // The slot is zeroed and filled in by hand, so each print call meets exactly one more piece
    // than the call before.
    TupleTableSlot slot{};
    slot.tts_isempty = true;
    print_slot(&slot);
    // No longer empty, but the descriptor is still null, and that must be noticed before any
    // column is read.
    slot.tts_isempty = false;
    print_slot(&slot);
    // A row whose only column is null prints just the separator.
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "n", 23, -1, 0);
    Datum values[1] = {0};
    bool nulls[1] = {true};
    slot.tts_tupleDescriptor = desc;
    slot.tts_values = values;
    slot.tts_isnull = nulls;
    print_slot(&slot);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tuple is null.\ntuple is null.\nno tuple descriptor.\n\t----\n");
}

TEST(PrintSlot, ColumnLinesOfTheDebugPrinter)
{
    ScratchContext scratch;
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "n", 23, -1, 0);
    TupleDescInitEntry(desc, 2, "t", 25, 7, 0);
    testing::internal::CaptureStdout();
    // A null value leaves out the "= ..." part. Length and by-value flag are not passed here;
    // TupleDescInitEntry fills them in from the type.
    printatt(1, desc->attrs[0], "5");
    printatt(2, desc->attrs[1], nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\t 1: n = \"5\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
              "\t 2: t\t(typeid = 25, len = -1, typmod = 7, byval = f)\n");
}

// The last report seen by capture(). Each report overwrites the one before, so it has to be
// checked before the next is raised.
struct Emitted {
    int level = 0;
    std::string message, detail;
} emitted;

// Log hook that copies the strings, because the error data need not outlive the report. A missing
// message or detail becomes an empty string.
void capture(ErrorData *edata)
{
    emitted.level = edata->level;
    emitted.message = edata->message ? edata->message : "";
    emitted.detail = edata->detail ? edata->detail : "";
    edata->to_server = false;
}

TEST(ElogNodeDisplay, ReportsTheTitleWithTheTreeAsDetail)
{
    ScratchContext scratch;
    // The hook and the threshold are global and are put back below. The checks in between are
    // EXPECTs, which let the test run on to that point after a failure.
    emit_log_hook_type saved_hook = emit_log_hook;
    int saved_min = log_min_messages;
    emit_log_hook = capture;
    // The lowest threshold, so that both the LOG and the NOTICE report get as far as the hook.
    log_min_messages = DEBUG5;

    List *tree = list_make2_int(1, 2);
    elog_node_display(LOG, "parse tree", tree, true);
    EXPECT_EQ(emitted.level, LOG);
    EXPECT_EQ(emitted.message, "parse tree:");
    EXPECT_EQ(emitted.detail, "(i 1 2)\n");
    // For a list this short the plain and the pretty form are the same text, so the detail does
    // not depend on the last argument.
    elog_node_display(NOTICE, "plan", tree, false);
    EXPECT_EQ(emitted.level, NOTICE);
    EXPECT_EQ(emitted.detail, "(i 1 2)\n");

    emit_log_hook = saved_hook;
    log_min_messages = saved_min;

    // Both printers add a newline after the dump's own, which gives the blank line after each
    // tree.
    testing::internal::CaptureStdout();
    print(tree);
    pprint(tree);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(i 1 2)\n\n(i 1 2)\n\n");
}

} // namespace
