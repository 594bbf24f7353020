// Target lists of INSERT, UPDATE and DELETE after rewriting, from SQL text:
// column order, defaults, typed NULLs, merged part assignments, VALUES
// defaults, the junk row identifier, and the UPDATE of a view.
#include "corvex.h"

#include "catalog/heap.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include "rewrite_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace rewrite_test;

// Runs each statement of a case table through the rewriter inside a backend, flattens the first
// resulting query's target list into one line, and compares that line with the expected text.
// describe_target recurses through nested array assignments and leaves other expressions to
// describe_expr. Errors become text too, so a rejected statement is just another line to compare.
// The cases share one set of tables and run in order: the rule that turns v into a view has to
// come before the UPDATE of v.
std::string describe_target(const Query *q, const Node *node)
{
    if (node == nullptr)
        return "-";
    if (IsA(node, ArrayRef)) {
        const ArrayRef *aref = (const ArrayRef *) node;
        return "assign(" + describe_target(q, (const Node *) aref->refexpr) + ", " +
               describe_target(q, (const Node *) aref->refassgnexpr) + ")";
    }
    return describe_expr(q, node);
}

// "<resno>:<name>=<expr>[ junk]" per entry; for an INSERT from VALUES also its rows.
std::string describe_tlist(const Query *q)
{
    std::string out;
    const ListItem *l;
    foreach (l, q->targetList) {
        const TargetEntry *tle = (const TargetEntry *) lfirst(l);
        if (!out.empty())
            out += " ";
        out += std::to_string(tle->resno) + ":" + tle->resname + "=" + describe_target(q, (const Node *) tle->expr);
        if (tle->resjunk)
            out += " junk";
    }
    // Only a VALUES range table entry adds rows, so a single-row INSERT prints just its columns.
    // In the multi-row INSERT into d, DEFAULT is already replaced inside the rows: 7 for b, null
    // for a, which has no default.
    foreach (l, q->rtable) {
        const RangeTblEntry *rte = (const RangeTblEntry *) lfirst(l);
        if (rte->rtekind != RE_VALUES)
            continue;
        const ListItem *row;
        foreach (row, rte->values_lists)
            out += " (" + describe_list(q, (const List *) lfirst(row), ",") + ")";
    }
    return out;
}

std::string rewritten_tlist(const char *sql)
{
    std::string line;
    std::string err = attempt([&] {
        List *queries = rewrite_sql(sql);
        // A utility statement such as CREATE RULE leaves no query to describe, so the null list
        // has to be tested before linitial reads its first cell.
        line = queries == nullptr ? "rule" : describe_tlist((const Query *) linitial(queries));
    });
    return err == "ok" ? line : "ERROR " + err;
}

TEST(TargetLists, DataChangesGetFullOrderedTargetLists)
{
    Template1 db;
    // The junk entry is numbered one past the entries before it, not past the table's columns.
    // UPDATE d keeps only b, numbered 2, so ctid is also 2; the view's UPDATE lists three columns,
    // so wholerow is 4.
    std::vector<std::pair<const char *, const char *>> cases = {
        {"INSERT INTO d (c, a) VALUES (3, 1)", "1:a=1 2:b=7 3:c=3"},
        {"INSERT INTO nd (c, a) VALUES (3, 1)", "1:a=1 3:c=3"},
        {"UPDATE d SET b = DEFAULT", "2:b=7 2:ctid=d.ctid junk"},
        {"UPDATE nd SET b = DEFAULT", "2:b=null 2:ctid=nd.ctid junk"},
        {"INSERT INTO d VALUES (1, DEFAULT, 3), (DEFAULT, 2, 3)", "1:a=*VALUES*.column1 2:b=*VALUES*.column2 3:c=*VALUES*.column3 (1,7,3) (null,2,3)"},
        {"INSERT INTO nd VALUES (1, 2, 3), (4, 5, 6)", "1:a=*VALUES*.column1 2:b=*VALUES*.column2 3:c=*VALUES*.column3 (1,2,3) (4,5,6)"},
        {"DELETE FROM d", "1:ctid=d.ctid junk"},
        {"UPDATE arr SET x[1] = 1, x[2] = 2", "1:x=assign(assign(arr.x, 1), 2) 2:ctid=arr.ctid junk"},
        {"UPDATE arr SET x[1] = 1, x = '{}'",
         "ERROR 42601 multiple assignments to same column \"x\" / "},
        {"INSERT INTO bad (b) VALUES (1)",
         "ERROR 42804 column \"a\" is of type integer but default expression is of type boolean / "},
        {"CREATE RULE \"_RETURN\" AS ON SELECT TO v DO INSTEAD SELECT a, b, c FROM d", "rule"},
        {"UPDATE v SET a = 5", "1:a=5 2:b=v.b 3:c=v.c 4:wholerow=v.* junk"},
    };
    std::vector<std::string> lines = db.run([&] {
        Oid d = create_table("d", {{"a", INT4OID}, {"b", INT4OID}, {"c", INT4OID}});
        Relation rel = heap_open(d, AccessExclusiveLock);
        StoreAttrDefault(rel, 2, (Node *) int4(7));
        heap_close(rel, NoLock);
        create_table("nd", {{"a", INT4OID}, {"b", INT4OID}, {"c", INT4OID}});
        create_table("arr", {{"x", INT4ARRAYOID}});
        Oid bad = create_table("bad", {{"a", INT4OID}, {"b", INT4OID}});
        rel = heap_open(bad, AccessExclusiveLock);
        // The default is stored directly as a boolean for an integer column, so the mismatch first
        // surfaces when an INSERT that omits a is rewritten.
        StoreAttrDefault(rel, 1, (Node *) boolean(true));
        heap_close(rel, NoLock);
        create_table("v", {{"a", INT4OID}, {"b", INT4OID}, {"c", INT4OID}});
        // Makes the new tables and defaults visible to the statements rewritten below.
        CommandCounterIncrement();
        std::vector<std::string> out;
        for (const auto &[sql, want] : cases)
            out.push_back(std::string(sql) + " => " + rewritten_tlist(sql));
        return out;
    });
    // Stops here on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        std::string want = std::string(cases[i].first) + " => " + cases[i].second;
        /* errors are compared up to their detail */
        EXPECT_EQ(lines[i].substr(0, want.size()), want);
    }
}

} // namespace
