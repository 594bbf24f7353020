// Sort columns from path keys: keys resolved to target-list columns,
// expressions not yet computed added as resjunk columns (under a Result
// when the input cannot project), the failures, and merge appends whose
// children get their own sorts.
#include "corvex.h"

#include "plan_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace planfix;

namespace {

// The tests call the sort builder directly or reach it through a merge append, then turn the
// resulting nodes into text inside the backend callback. The expectations outside compare that
// text.
class PlanSortKeys : public Template1Suite<PlanSortKeys> {};

// Writes each sort column as its position in the input, "<" for the int4 less-than or "?" for
// another operator, and "f" or "l" for nulls first or last. Column 2 ascending with nulls last
// followed by column 1 with nulls first gives "cols 2<l 1<f".
std::string sort_columns(const Sort *sort)
{
    std::string out = "cols";
    for (int i = 0; i < sort->numCols; i++)
        out += " " + std::to_string(sort->sortColIdx[i]) + (sort->sortOperators[i] == int4_lt() ? "<" : "?") +
               (sort->nullsFirst[i] ? "f" : "l");
    return out;
}

} // namespace

TEST_F(PlanSortKeys, KeysBecomeColumnsOfTheInput)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        PlannerInfo *root = root_over({int4_table("t", 2), int4_table("u", 2)});
        Plan *scan = create_plan(root, seqscan(rel_of(root, 1), 100, 0, 10));
        PathKey *by2 = asc_key(eclass_of({(Expr *) col(1, 2)}));
        // The class lists a column of the other table first. The scan of relation 1 does not
        // deliver it, so the search must go on to the second member, which the scan has as column
        // 1.
        PathKey *by1 = asc_key(eclass_of({(Expr *) col(2, 1), (Expr *) col(1, 1)}));
        by1->pk_nulls_first = true;
        // The keys are given as column 2 and then column 1, and the sort columns must keep that
        // order, since the first key decides before the second.
        Sort *sort = make_sort_from_pathkeys(root, scan, list_make2(by2, by1), -1);
        out.push_back(shape(&sort->plan) + " " + sort_columns(sort) + " rows=" + std::to_string((int) sort->plan.plan_rows));

        /* An expression not in the target list: a resjunk column at the end. */
        Expr *sum = op("+", col(1, 1), col(1, 2));
        PathKey *bysum = asc_key(eclass_of({sum}));
        sort = make_sort_from_pathkeys(root, scan, list_make1(bysum), -1);
        // The added column goes to the end of the input's list, after the table's two, which is
        // why the sort column is 3. It is marked resjunk because it serves the sort and is not
        // part of the result.
        TargetEntry *junk = (TargetEntry *) llast(sort->plan.lefttree->targetlist);
        out.push_back(shape(&sort->plan) + " " + sort_columns(sort) + (junk->resjunk ? " resjunk" : " not junk"));
        /* An input that cannot project gets a Result to compute it. */
        Plan *append = (Plan *) make_append(list_make1(create_plan(root, seqscan(rel_of(root, 1)))),
                                            build_relation_tlist(rel_of(root, 1)));
        sort = make_sort_from_pathkeys(root, append, list_make1(bysum), -1);
        // The append's own list must stay at 2 entries; the sum is added to the list of the Result
        // between append and sort.
        out.push_back(shape(&sort->plan) + " " + sort_columns(sort) + " append tlist " +
                      std::to_string(list_length(append->targetlist)));

        /* A constant member is never a sort column; a relabelled member still matches its column. */
        EquivalenceClass *withconst = eclass_of({(Expr *) i4(1), sum});
        ((EquivalenceMember *) linitial(withconst->ec_members))->em_is_const = true;
        // A new scan plan is made here so that its list starts with the table's two columns again
        // and the sum has to be computed for this sort.
        sort = make_sort_from_pathkeys(root, create_plan(root, seqscan(rel_of(root, 1))), list_make1(asc_key(withconst)), -1);
        // The constant is the first member of the class, so it would be picked if it were not
        // skipped. The last column is then an OpExpr for the sum, while a chosen constant would
        // print "other".
        out.push_back("with constant: " + shape(&sort->plan) + " " +
                      std::string(IsA(((TargetEntry *) llast(sort->plan.lefttree->targetlist))->expr, OpExpr) ? "expression" : "other"));
        RelabelType *relabelled = makeRelabelType((Expr *) col(1, 2), INT4OID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST);
        sort = make_sort_from_pathkeys(root, create_plan(root, seqscan(rel_of(root, 1))),
                                       list_make1(asc_key(eclass_of({(Expr *) relabelled}))), -1);
        // Two entries in the list mean that the relabelled column was matched to the existing
        // column 2 and not added as a third.
        out.push_back("relabelled: " + sort_columns(sort) + " tlist " + std::to_string(list_length(sort->plan.targetlist)));
        /* Failures: nothing computable, a volatile class without a reference, no operator for the strategy. */
        const std::vector<std::pair<const char *, PathKey *>> bad = {
            {"not computable", asc_key(eclass_of({(Expr *) col(2, 2)}))},
            {"volatile", [] {
                 // The column itself is available in the scan, so the volatile flag is the one
                 // thing that can make this key fail.
                 PathKey *pk = asc_key(eclass_of({(Expr *) col(1, 1)}));
                 pk->pk_eclass->ec_has_volatile = true;
                 return pk;
             }()},
            {"strategy", [] {
                 PathKey *pk = asc_key(eclass_of({(Expr *) col(1, 1)}));
                 // B-tree strategies run from 1 to 5, so no operator is registered for 9 and the
                 // lookup fails after the column has been found.
                 pk->pk_strategy = 9;
                 return pk;
             }()},
        };
        for (const auto &c : bad) {
            PathKey *key = c.second;
            // Turns the error into text, so one failing key does not end the callback and the
            // remaining ones are still tried.
            out.push_back(std::string(c.first) + ": " +
                          attempt([&] { (void) make_sort_from_pathkeys(root, scan, list_make1(key), -1); }));
        }
        // The strategy message names the operator family by number, so the number is sent out for
        // the expectation to build the message from.
        out.push_back(std::to_string(int4_btree_family()));
        return out;
    });
    ASSERT_EQ(lines.size(), 9u) << lines.back();
    EXPECT_EQ(lines[0], "SORT(SEQSCAN) cols 2<l 1<f rows=100");
    EXPECT_EQ(lines[1], "SORT(SEQSCAN) cols 3<l resjunk");
    EXPECT_EQ(lines[2], "SORT(RESULT(APPEND[SEQSCAN])) cols 3<l append tlist 2");
    EXPECT_EQ(lines[3], "with constant: SORT(SEQSCAN) expression");
    EXPECT_EQ(lines[4], "relabelled: cols 2<l tlist 2");
    EXPECT_EQ(lines[5], "not computable: XX000 could not find pathkey item to sort / ");
    EXPECT_EQ(lines[6], "volatile: XX000 volatile EquivalenceClass has no sortref / ");
    EXPECT_EQ(lines[7], "strategy: XX000 could not find member 9(23,23) of opfamily " + lines[8] + " / ");
}

TEST_F(PlanSortKeys, MergeAppendSortsChildrenThatAreNotOrdered)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Relation 1 is the parent and relations 2 and 3 its children; all have two columns, so
        // the sort column has the same position in each.
        PlannerInfo *root = root_over({int4_table("p", 2), int4_table("c1", 2), int4_table("c2", 2)});
        /* The parent's column and its two children's, as members of one class. */
        EquivalenceClass *ec = eclass_of({(Expr *) col(1, 2), (Expr *) col(2, 2), (Expr *) col(3, 2)});
        ((EquivalenceMember *) lsecond(ec->ec_members))->em_is_child = true;
        ((EquivalenceMember *) list_nth(ec->ec_members, 2))->em_is_child = true;
        PathKey *key = asc_key(ec);
        List *keys = list_make1(key);
        Path *sorted_child = seqscan(rel_of(root, 2), 10, 0, 5);
        // The child carries the same path keys as the merge below, which marks it as ordered
        // already. The second child is given none and so must get a Sort.
        sorted_child->pathkeys = keys;
        auto *ma = path_of<MergeAppendPath>(T_MergeAppendPath, rel_of(root, 1), T_MergeAppend, 40, 1, 30);
        ma->path.pathkeys = keys;
        ma->limit_tuples = -1;
        ma->subpaths = list_make2(sorted_child, seqscan(rel_of(root, 3), 30, 0, 9));
        Plan *plan = create_plan(root, &ma->path);
        auto *node = (MergeAppend *) plan;
        // Costs and rows are those of the merge path itself, 1 to 30 and 40; adding up the totals
        // of the children, 5 and 9, would give 14.
        out.push_back(shape(plan) + " " + costs(plan) + " cols " + std::to_string(node->numCols) + " " +
                      std::to_string(node->sortColIdx[0]) + (node->sortOperators[0] == int4_lt() ? " <" : " ?"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"MERGEAPPEND[SEQSCAN,SORT(SEQSCAN)] rows=40 width=8 cost=1.0000..30.0000 cols 1 2 <"}));
}
