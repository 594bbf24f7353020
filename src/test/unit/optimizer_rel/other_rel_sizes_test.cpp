// Sizes of relations that are not tables (sub-queries, VALUES lists, WITH
// queries, functions, foreign tables), the relation-information hook, and
// the one-row estimate of CURRENT OF.
#include "corvex.h"

#include "nodes/value.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

// The number of column names in eref matters beyond display: for a relation that is not a table it
// gives the highest attribute number, so one name leads to attributes 0..1.
RangeTblEntry *entry_of(RangeEntryKind kind, int ncols)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = kind;
    List *names = NIL;
    // Each name is copied with pstrdup because the node keeps the pointer, while the std::string
    // it comes from dies at the end of the statement.
    for (int i = 1; i <= ncols; i++)
        names = lappend(names, makeString(pstrdup(("c" + std::to_string(i)).c_str())));
    rte->eref = makeAlias("x", names);
    return rte;
}

PlannerInfo *root_of(RangeTblEntry *rte)
{
    PlannerInfo *root = planner_over({});
    // The range table must be in place before setup_simple_rel_arrays, which sizes and fills its
    // arrays from it. The entry becomes relation 1.
    root->parse->rtable = list_make1(rte);
    setup_simple_rel_arrays(root);
    return root;
}

// A Result node stands in for a finished plan. The row count is the one field set here, since that
// is what the size estimates take from it; the cast works because the Plan part comes first in the
// node.
Plan *plan_of(double rows)
{
    Result *r = makeNode(Result);
    r->plan.plan_rows = rows;
    return (Plan *) r;
}

std::string size(const RelOptInfo *rel)
{
    return "tuples " + fmt("%.0f", rel->tuples) + " rows " + fmt("%.0f", rel->rows) + " width " +
           std::to_string(rel->width);
}

TEST(OtherRelationSizes, SubqueriesValuesCtesFunctionsForeignTables)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;

        /* A sub-query whose first column is a column of its table, the second an expression. */
        PlannerInfo *subroot = planner_over({int4_table("t", 1)});
        setup_simple_rel_arrays(subroot);
        RelOptInfo *subrel = build_simple_rel(subroot, 1, RelOptInfoKind::BaseRel);
        // The width cache starts at min_attr, which is below zero for a table because of the
        // system columns, hence the subtraction. The value 17 cannot be confused with the 4 bytes
        // of an int4.
        subrel->attr_width_cache[1 - subrel->min_attr] = 17;
        // The third entry is marked as junk. It has no counterpart among the two columns of the
        // outer entry and must not affect the width.
        subroot->parse->targetList =
            list_make3(makeTargetEntry((Expr *) col(1, 1), 1, nullptr, false),
                       makeTargetEntry(op("+", col(1, 1), i4(1)), 2, nullptr, false),
                       makeTargetEntry((Expr *) col(1, 1), 3, nullptr, true));
        for (bool setop : {false, true}) {
            // With a set operation, the first branch's columns do not speak for the whole result,
            // so the cached 17 is ignored and both columns fall back to their type: 4 + 4 = 8
            // instead of 17 + 4 = 21.
            subroot->parse->setOperations = setop ? (Node *) makeNode(SetOperationStmt) : nullptr;
            RangeTblEntry *rte = entry_of(RE_SUBQUERY, 2);
            rte->subquery = subroot->parse;
            PlannerInfo *root = root_of(rte);
            RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
            // The sub-query's planner state and plan are attached by hand and must be there before
            // the estimate, which reads column widths through subroot and the row count from
            // subplan.
            rel->subroot = subroot;
            rel->subplan = plan_of(50);
            // The width is summed over this list. The later cases leave it empty, so they all
            // report width 0.
            rel->reltargetlist = list_make2(col(1, 1), col(1, 2));
            set_subquery_size_estimates(root, rel);
            /* The column's width from the sub-query's relation (17), else by type (4). */
            out.push_back(std::string(setop ? "set operation " : "subquery ") + size(rel));
        }

        RangeTblEntry *values = entry_of(RE_VALUES, 1);
        // Each inner list is one row, so three lists give 3 tuples.
        values->values_lists = list_make3(list_make1(i4(1)), list_make1(i4(2)), list_make1(i4(3)));
        PlannerInfo *root = root_of(values);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        set_values_size_estimates(root, rel);
        out.push_back("values " + size(rel) + " attrs " + std::to_string(rel->min_attr) + ".." +
                      std::to_string(rel->max_attr));

        for (bool self : {false, true}) {
            RangeTblEntry *cte = entry_of(RE_CTE, 1);
            // A self-reference reads the work table of a recursive query, whose size is assumed to
            // be ten times the given plan: 10 * 7 = 70. A plain reference takes the 7 as it is.
            cte->self_reference = self;
            root = root_of(cte);
            rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
            set_cte_size_estimates(root, rel, plan_of(7));
            out.push_back(std::string(self ? "work table " : "cte ") + size(rel));
        }

        RangeTblEntry *func = entry_of(RE_FUNCTION, 1);
        // The function does not return a set, so the estimate is a single row.
        func->funcexpr = (Node *) makeFuncExpr(1299, TIMESTAMPTZOID, NIL, InvalidOid, InvalidOid,
                                               COERCIONFORM_CALL); /* now() */
        root = root_of(func);
        rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        set_function_size_estimates(root, rel);
        out.push_back("function " + size(rel));

        // The function's relation is reused, with tuples cleared to show that the foreign estimate
        // does not set that field. It assigns the default of 1000 rows.
        rel->tuples = 0;
        set_foreign_size_estimates(root, rel);
        out.push_back("foreign " + size(rel));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"subquery tuples 50 rows 50 width 21",
                                               "set operation tuples 50 rows 50 width 8",
                                               "values tuples 3 rows 3 width 0 attrs 0..1", "cte tuples 7 rows 7 width 0",
                                               "work table tuples 70 rows 70 width 0", "function tuples 1 rows 1 width 0",
                                               "foreign tuples 0 rows 1000 width 0"}));
}

// The hook is a plain function pointer and cannot capture anything, so it finds its output through
// this pointer. It is valid only while the vector it points to lives.
std::vector<std::string> *hook_calls;

void recording_hook(PlannerInfo *, Oid, bool inhparent, RelOptInfo *rel)
{
    // The page count is recorded before it is overwritten, so the line shows what the planner
    // itself had estimated.
    hook_calls->push_back(std::string("hook ") + (inhparent ? "parent" : "plain") + " pages " +
                          std::to_string(rel->pages));
    rel->pages = 99;
}

TEST(OtherRelationSizes, HookAndCurrentOf)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        hook_calls = &out;
        // Installed just before the relation is built and removed right after, so that no later
        // lookup reaches the recorder.
        get_relation_info_hook = recording_hook;
        PlannerInfo *root = planner_over({int4_table("t", 4)});
        setup_simple_rel_arrays(root);
        RelOptInfo *rel = build_simple_rel(root, 1, RelOptInfoKind::BaseRel);
        get_relation_info_hook = nullptr;
        // The 99 set by the hook survives, which shows that the hook runs after the planner's own
        // figures are filled in.
        out.push_back("after hook " + std::to_string(rel->pages));

        // CURRENT OF picks one row, so its selectivity is 1 / tuples. Four int4 columns make 46
        // bytes a row, 8168 / 46 gives 177 rows a page, and ten pages hold 1770 rows: 1 / 1770 =
        // 0.000565. Changing pages in the hook leaves tuples as they were.
        CurrentOfExpr *cur = makeNode(CurrentOfExpr);
        cur->cvarno = 1;
        out.push_back("current of " + fmt("%.6f", clause_selectivity(root, (Node *) cur, 0, JoinKind::Inner, nullptr)));
        // With no tuples the division is not possible, so the estimate stays at the general
        // fallback of 0.5.
        rel->tuples = 0;
        out.push_back("current of empty " + fmt("%.6f", clause_selectivity(root, (Node *) cur, 0, JoinKind::Inner, nullptr)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"hook plain pages 10", "after hook 99", "current of 0.000565",
                                               "current of empty 0.500000"}));
}

} // namespace
