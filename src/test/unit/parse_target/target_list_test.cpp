// Target lists over real catalogs: star expansion and its errors, result
// numbering and the target-list limit, origins, assignments to columns
// (subscripts, fields, DEFAULT) and INSERT column lists.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "storage/lock.h"
#include "support/template1_backend.h"
#include "target_driver.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how select lists, SET items and INSERT column lists are resolved against tables made
// inside each test. A body passed to the fixture's run creates its tables, feeds statements to
// analyse_targets and returns strings, which the test compares once run has come back. Tests that
// need a target relation borrow the state of a "SELECT 1 FROM tc" through the inspect hook and
// call the parser functions on it directly. Tables must be made, and columns dropped, before the
// statements that name them.
class TargetList : public ::testing::Test {
  protected:
    Template1 db_;
};

// "<resno> <name>" of each line, or the error line.
std::string names_of(const std::vector<std::string> &lines)
{
    // One error line stands for the whole statement, so it is returned in place of any names
    // gathered so far.
    std::string out;
    for (const std::string &l : lines) {
        if (l.rfind("ERROR", 0) == 0)
            return l;
        // Finds the second space of the line, so "1 a type 23 ..." is cut to "1 a". This works for
        // names without a space in them.
        size_t sp = l.find(' ', l.find(' ') + 1);
        out += (out.empty() ? "" : ",") + l.substr(0, sp);
    }
    return out;
}

// Gives n entries for n of at least 1: the first is in the starting text and the loop adds n - 1,
// so 3 gives "SELECT 1,1,1".
std::string select_of_ones(int n)
{
    std::string sql = "SELECT 1";
    for (int i = 1; i < n; i++)
        sql += ",1";
    return sql;
}

TEST_F(TargetList, StarsExpandInOrderAndNumberOnward)
{
    std::vector<std::string> lines = db_.run([] {
        make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}});
        Oid td = make_test_table("td", {{"p", INT4OID}, {"q", INT4OID}, {"r", TEXTOID}});
        // Drops q, leaving a gap in the column numbers of td. Stars over td must skip it and still
        // number their results without a gap, as in "1 p,2 r".
        RemoveAttributeById(td, 2);
        CommandCounterIncrement();
        const char *cases[] = {
            "SELECT * FROM tc",
            "SELECT 7 AS seven, tc.*, a FROM tc",
            "SELECT td.* FROM td",
            "SELECT *, * FROM tc, td",
            "SELECT (tc).* FROM tc",
            "SELECT qx_catalog.tc.* FROM tc",
            "SELECT template1.qx_catalog.tc.* FROM tc",
            "SELECT *",
            "SELECT nope.* FROM tc",
            "SELECT other.qx_catalog.tc.* FROM tc",
            "SELECT w.x.y.z.* FROM tc",
            "SELECT 1, 2::int4, lower(s) FROM tc",
        };
        std::vector<std::string> out;
        // The error cases can sit among the others because analyse_targets undoes each failure
        // before the next statement runs.
        for (const char *sql : cases)
            out.push_back(names_of(analyse_targets(sql)));
        return out;
    });
    // Paired with cases by index, so both lists must be changed together. The two stars over tc
    // and td give 3 + 2 columns each, hence ten entries. The errors point at position 8 because
    // "SELECT " takes the first seven characters.
    std::vector<std::string> expected = {
        "1 a,2 s,3 arr",
        "1 seven,2 a,3 s,4 arr,5 a",
        "1 p,2 r",
        "1 a,2 s,3 arr,4 p,5 r,6 a,7 s,8 arr,9 p,10 r",
        "1 a,2 s,3 arr",
        "1 a,2 s,3 arr",
        "1 a,2 s,3 arr",
        "ERROR 42601 SELECT * with no tables specified is not valid @8",
        "ERROR 42P01 missing FROM-clause entry for table \"nope\" @8",
        "ERROR 0A000 cross-database references are not implemented: other.qx_catalog.tc.* @8",
        "ERROR 42601 improper qualified name (too many dotted names): w.x.y.z.* @8",
        "1 ?column?,2 int4,3 lower",
    };
    // Stops the test before the loop indexes past a short result, and shows the last line
    // returned.
    ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? std::string() : lines.back());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

// Inside ROW(...) a star has to become arguments of the one row expression, not further target
// entries, so the test reads the node text of the first entry only.
TEST_F(TargetList, StarsInExpressionListsBecomeValues)
{
    std::vector<std::string> lines = db_.run([] {
        Oid td = make_test_table("td", {{"p", INT4OID}, {"q", INT4OID}, {"r", TEXTOID}});
        RemoveAttributeById(td, 2);
        CommandCounterIncrement();
        std::vector<std::string> out;
        std::vector<std::string> row = analyse_targets("SELECT ROW(td.*, 5) FROM td");
        // Skips the three characters of " = " to reach the node text, then takes the argument list
        // of the row expression.
        out.push_back(row.empty() ? "none" : field_of(row[0].substr(row[0].find(" = ") + 3), "args"));
        /* The values are read through the entry's SELECT right. */
        analyse_targets("SELECT ROW(td.*) FROM td", {.inspect = [&](ParseState *, Query *q) {
                            RangeTblEntry *rte = (RangeTblEntry *) linitial(q->rtable);
                            // Members of the set are column numbers plus 8, so 9, 10 and 11 stand
                            // for p, q and r. Each test prints 1 or 0, which gives "101" when the
                            // dropped q is left out.
                            out.push_back(std::to_string(rte->requiredPerms) + " " +
                                          std::to_string(bms_is_member(9, rte->selectedCols)) +
                                          std::to_string(bms_is_member(10, rte->selectedCols)) +
                                          std::to_string(bms_is_member(11, rte->selectedCols)));
                        }});
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? std::string() : lines.back());
    /* Two Vars (columns 1 and 3) and the constant. */
    EXPECT_NE(lines[0].find(":varattno 1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(":varattno 3 "), std::string::npos) << lines[0];
    // The dropped column must not be read, although its number still exists in the table.
    EXPECT_EQ(lines[0].find(":varattno 2 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("{CONST"), std::string::npos) << lines[0];
    /* Columns 1 and 3 (members 9 and 11), not the dropped one. */
    EXPECT_EQ(lines[1], "2 101");
}

TEST_F(TargetList, LimitOfEntriesHoldsAtExactly1664)
{
    std::vector<std::string> lines = db_.run([] {
        make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}});
        std::vector<std::string> out;
        // Exactly at the limit the statement passes, and the last line must carry the number 1664.
        std::vector<std::string> at = analyse_targets(select_of_ones(MaxTargetListEntries));
        // Five characters hold the four digits and the space after them, so a longer number could
        // not pass as 1664.
        out.push_back(std::to_string(at.size()) + " " + at.back().substr(0, 5));
        out.push_back(analyse_targets(select_of_ones(MaxTargetListEntries + 1)).back());
        /* A star that crosses the limit counts the same. */
        out.push_back(analyse_targets(select_of_ones(MaxTargetListEntries - 3) + ", * FROM tc").back().substr(0, 5));
        // tc adds three columns: 1661 ones and the star make 1664, which passes just above, while
        // 1662 ones and the star make 1665, which must fail.
        out.push_back(analyse_targets(select_of_ones(MaxTargetListEntries - 2) + ", * FROM tc").back());
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? std::string() : lines.back());
    EXPECT_EQ(lines[0], "1664 1664 ");
    // Position 0 means the error points at no place in the text: it concerns the list as a whole.
    EXPECT_EQ(lines[1], "ERROR 54000 target lists can have at most 1664 entries @0");
    EXPECT_EQ(lines[2], "1664 ");
    EXPECT_EQ(lines[3], "ERROR 54000 target lists can have at most 1664 entries @0");
}

TEST_F(TargetList, OriginsAreTableColumnsOnly)
{
    std::vector<std::string> lines = db_.run([] {
        Oid tc = make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}});
        std::vector<std::string> out;
        // Covers a plain column, a computed value, a qualified column, a whole row and a
        // set-returning function. Only the column references have a table behind them; the whole
        // row counts as column 0 of tc.
        for (const std::string &l : analyse_targets("SELECT s, a + 1, tc.a, (tc), generate_series(1, 2) FROM tc")) {
            size_t at = l.find(" origin ");
            // The word with its spaces is eight characters long, so the value starts at at + 8 and
            // runs to the next space.
            std::string origin = l.substr(at + 8, l.find(' ', at + 8) - at - 8);
            // The OID of tc is only known at run time, so it is replaced by the name to allow a
            // fixed expected list.
            out.push_back(origin == std::to_string(tc) + ".2" ? "tc.2" : origin == std::to_string(tc) + ".1" ? "tc.1"
                          : origin == std::to_string(tc) + ".0"                                             ? "tc.0"
                                                                                                             : origin);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"tc.2", "0.0", "tc.1", "tc.0", "0.0"}));
}

// An UPDATE's SET list analysed against tc as the target relation: one line per item.
std::vector<std::string> assign_lines(const char *update_sql, bool is_insert)
{
    std::vector<std::string> out;
    // Parsed outside any caught function, so a syntax error in the statement is not turned into a
    // line but leaves assign_lines.
    UpdateStmt *stmt = (UpdateStmt *) linitial(raw_parser(update_sql));
    // The select is there only for its state, which has tc in its range table; its own result
    // lines are ignored.
    analyse_targets("SELECT 1 FROM tc", {.inspect = [&](ParseState *pstate, Query *q) {
                        pstate->targetRangeEntry = (RangeTblEntry *) linitial(q->rtable);
                        pstate->targetRelation = relation_open(pstate->targetRangeEntry->relid, RowExclusiveLock);
                        // Decides what a subscript or field assignment builds on: the column's
                        // current value for an update, a null for an insert.
                        pstate->isInsert = is_insert;
                        // Error positions are to count in the statement under test, not in the
                        // helper select.
                        pstate->sourceText = update_sql;
                        ListItem *lc;
                        foreach (lc, stmt->targetList) {
                            ResTarget *res = (ResTarget *) lfirst(lc);
                            std::string line;
                            // Each item is caught by itself, so one refused assignment still
                            // leaves a line for it and lets the following items run.
                            std::string err = error_line_of([&] {
                                // The last argument lets system columns be found, so ctid gets as
                                // far as updateTargetListEntry and is refused there with its own
                                // message.
                                int attrno = attnameAttNum(pstate->targetRelation, res->name, true);
                                TargetEntry *tle =
                                    transformTargetEntry(pstate, res->val, nullptr, res->name, false);
                                // Changes tle in place: resno becomes the column number and the
                                // expression is coerced or wrapped in a store. That is why arr[1]
                                // is printed as "3 arr" although it is the second item.
                                updateTargetListEntry(pstate, tle, res->name, attrno, res->indirection,
                                                      res->location);
                                line = std::to_string(tle->resno) + " " + tle->resname + " " +
                                       nodeToString(tle->expr);
                            });
                            out.push_back(err == "ok" ? line : err);
                        }
                    }});
    return out;
}

// The items are analysed independently, so the statement may assign a, arr and c several times; it
// is a list of cases and is never analysed as one update.
TEST_F(TargetList, AssignmentsToColumnsElementsAndFields)
{
    std::vector<std::string> lines = db_.run([] {
        // Made first because its row type is the type of column c in tc.
        Oid tp = make_test_table("tp", {{"x", INT4OID}, {"y", TEXTOID}});
        make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}, {"c", get_rel_type_id(tp)}});
        return assign_lines("UPDATE tc SET a = 2.5, arr[1] = 5, arr[2:3] = '{6,7}', c.y = 'v', ctid = 1, a = s, "
                            "arr[1] = DEFAULT, c.x = DEFAULT, a.f = 1, c.nope = 1, c.ctid = 1, arr[1] = 'x'::text",
                            false);
    });
    ASSERT_EQ(lines.size(), 12u) << (lines.empty() ? std::string() : lines.back());
    /* Assignment coercion of numeric to the int4 column. */
    EXPECT_EQ(lines[0].rfind("1 a ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(":funcresulttype 23 "), std::string::npos) << lines[0];
    /* An element store over the column's current value. */
    EXPECT_EQ(lines[1].rfind("3 arr ", 0), 0u) << lines[1];
    // "3 arr " is six characters long, so the node name starts at offset 6.
    EXPECT_EQ(lines[1].substr(6, 9), "{ARRAYREF");
    // In an update the store starts from a Var, the present value of the column;
    // InsertAssignmentsStartFromNull expects a null constant at the same place.
    EXPECT_NE(field_of(lines[1], "refexpr").find("{VAR"), std::string::npos) << lines[1];
    EXPECT_NE(field_of(lines[1], "refassgnexpr").find("{CONST"), std::string::npos) << lines[1];
    /* A slice needs the array type. */
    EXPECT_NE(field_of(lines[2], "reflowerindexpr"), "<>") << lines[2];
    // 1007 is the array type of int4: the untyped literal '{6,7}' is read as a whole array,
    // whereas a single element would need int4.
    EXPECT_NE(field_of(lines[2], "refassgnexpr").find(":consttype 1007 "), std::string::npos) << lines[2];
    /* A field store of one new value into field 2. */
    EXPECT_EQ(lines[3].substr(0, 15), "4 c {FIELDSTORE") << lines[3];
    // y is the second column of tp, so the store names field 2 alone and leaves x to the source
    // value.
    EXPECT_EQ(field_of(lines[3], "fieldnums"), "(i 2)") << lines[3];
    // The position is worked out from the text before ctid, plus one because positions count from
    // 1. If the items before it in the statement change, this prefix must change with them.
    EXPECT_EQ(lines[4], "ERROR 0A000 cannot assign to system column \"ctid\" @" +
                            std::to_string(std::string("UPDATE tc SET a = 2.5, arr[1] = 5, arr[2:3] = '{6,7}', c.y = 'v', ").size() + 1));
    // From here on only the beginning of each message is compared, so its ending and position are
    // left open unless the prefix includes them.
    EXPECT_EQ(lines[5].rfind("ERROR 42804 column \"a\" is of type integer but expression is of type te", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6].rfind("ERROR 0A000 cannot set an array element to DEFAULT", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind("ERROR 0A000 cannot set a subfield to DEFAULT", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8].rfind("ERROR 42804 cannot assign to field \"f\" of column \"a\" because its type integer is not a composite ty", 0), 0u) << lines[8];
    EXPECT_EQ(lines[9].rfind("ERROR 42703 cannot assign to field \"nope\" of column \"c\" because there is no "
                                       "such column in data type tp @", 0), 0u) << lines[9];
    // Within a composite value ctid is refused as a field with 42703, while the same name as a
    // column of tc gave 0A000 above.
    EXPECT_EQ(lines[10].rfind("ERROR 42703 cannot assign to system column \"ctid\"", 0), 0u) << lines[10];
    // The cast matters: an untyped 'x' would be read as an int4 literal and fail in another way,
    // while a text value has no assignment cast to int4.
    EXPECT_EQ(lines[11].rfind("ERROR 42804 array assignment to \"arr\" requires type integer but expression is of type text", 0), 0u) << lines[11];
}

TEST_F(TargetList, InsertAssignmentsStartFromNull)
{
    std::vector<std::string> lines = db_.run([] {
        Oid tp = make_test_table("tp", {{"x", INT4OID}, {"y", TEXTOID}});
        make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}, {"c", get_rel_type_id(tp)}});
        // UPDATE syntax is used only to obtain parsed targets and values; the true argument makes
        // the state behave as for an insert.
        return assign_lines("UPDATE tc SET c.y = 'v', arr[1] = 5", true);
    });
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? std::string() : lines.back());
    // A new row has no old value of c to keep, so the field store is built over a null constant.
    EXPECT_NE(field_of(lines[0], "arg").find(":constisnull true"), std::string::npos) << lines[0];
    EXPECT_NE(field_of(lines[1], "refexpr").find(":constisnull true"), std::string::npos) << lines[1];
}

TEST_F(TargetList, InsertColumnLists)
{
    std::vector<std::string> lines = db_.run([] {
        Oid tc = make_test_table("tc", {{"a", INT4OID}, {"s", TEXTOID}, {"arr", INT4ARRAYOID}});
        // Drops s, so that the default column list has to skip number 2 and naming s has to fail.
        RemoveAttributeById(tc, 2);
        CommandCounterIncrement();
        const char *cases[] = {
            "INSERT INTO tc VALUES (1)",
            "INSERT INTO tc (arr, a) VALUES (1)",
            "INSERT INTO tc (arr[1], arr[2], a) VALUES (1)",
            "INSERT INTO tc (a, a) VALUES (1)",
            "INSERT INTO tc (arr, arr[1]) VALUES (1)",
            "INSERT INTO tc (arr[1], arr) VALUES (1)",
            "INSERT INTO tc (s) VALUES (1)",
            "INSERT INTO tc (ctid) VALUES (1)",
        };
        std::vector<std::string> out;
        for (const char *sql : cases) {
            // Only the column list of the statement is used. The VALUES part is there to satisfy
            // the grammar, which is why one value can stand beside two or three columns.
            InsertStmt *stmt = (InsertStmt *) linitial(raw_parser(sql));
            analyse_targets("SELECT 1 FROM tc", {.inspect = [&](ParseState *pstate, Query *q) {
                                pstate->sourceText = sql;
                                pstate->targetRangeEntry = (RangeTblEntry *) linitial(q->rtable);
                                pstate->targetRelation = relation_open(tc, RowExclusiveLock);
                                std::string line;
                                std::string err = error_line_of([&] {
                                    List *attrnos;
                                    // Returns the columns to fill and, in attrnos, their numbers
                                    // in the same order. Without a column list it supplies the
                                    // columns of the table that are not dropped, here a and arr.
                                    List *cols = checkInsertTargets(pstate, stmt->columnList, &attrnos);
                                    ListItem *c;
                                    // The number list is advanced by hand beside the foreach and
                                    // is not tested for its end, so the two lists must be equally
                                    // long.
                                    ListItem *n = list_head(attrnos);
                                    foreach (c, cols) {
                                        line += std::string(line.empty() ? "" : ",") +
                                                ((ResTarget *) lfirst(c))->name + ":" + std::to_string(lfirst_int(n));
                                        n = lnext(n);
                                    }
                                });
                                out.push_back(err == "ok" ? line : err);
                            }});
        }
        return out;
    });
    // Elements of one array may be named repeatedly, but a whole column may not be combined with
    // itself or with one of its elements, in either order. The position is that of the second
    // mention: in "INSERT INTO tc (a, a)" the first a is at 17 and the second at 20. Unlike in the
    // SET list, ctid is reported here as not existing.
    std::vector<std::string> expected = {
        "a:1,arr:3",
        "arr:3,a:1",
        "arr:3,arr:3,a:1",
        "ERROR 42701 column \"a\" specified more than once @20",
        "ERROR 42701 column \"arr\" specified more than once @22",
        "ERROR 42701 column \"arr\" specified more than once @25",
        "ERROR 42703 column \"s\" of relation \"tc\" does not exist @17",
        "ERROR 42703 column \"ctid\" of relation \"tc\" does not exist @17",
    };
    ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? std::string() : lines.back());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

} // namespace
