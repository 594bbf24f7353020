// Taking the join tree apart from SQL text on template1's catalogs: the
// join lists the collapse limits give, where each clause goes, the outer
// join records, and the refusals.
#include "corvex.h"

#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/placeholder.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Deconstruct : public Template1Suite<Deconstruct> {};

/* Tables a1 .. a<n>, each of columns c1, c2. */
void make_tables(int n)
{
    for (int i = 1; i <= n; i++)
        join_table(("a" + std::to_string(i)).c_str(), 2);
}

/* The level's relations built, its target list recorded and its join tree taken apart. */
List *deconstruct(PlannerInfo *root)
{
    setup_simple_rel_arrays(root);
    add_base_rels_to_query(root, (Node *) root->parse->jointree);
    build_base_rel_tlists(root, root->parse->targetList);
    find_placeholders_in_jointree(root);
    return deconstruct_jointree(root);
}

/* " a FROM a1 JOIN a2 ON .. JOIN a<n> ON .." chain of explicit inner joins from a<first>. */
std::string join_chain(int first, int last)
{
    std::string s = "a" + std::to_string(first);
    for (int i = first + 1; i <= last; i++)
        s += " JOIN a" + std::to_string(i) + " ON a" + std::to_string(i - 1) + ".c1 = a" + std::to_string(i) + ".c1";
    return s;
}

TEST_F(Deconstruct, CollapseLimitsShapeTheJoinList)
{
    struct Case {
        std::string from;
        int from_limit;
        int join_limit;
    };
    const std::vector<Case> cases = {
        /* Single tables are always merged, however many. */
        {"a1, a2, a3, a4, a5, a6, a7, a8, a9", 8, 8},
        /* Eight explicit joins are exactly the limit; a ninth table keeps the eight apart. */
        {join_chain(1, 8), 8, 8},
        {join_chain(1, 9), 8, 8},
        /* The FROM list around the joins has its own limit. */
        {join_chain(1, 9), 8, 9},
        {join_chain(1, 9), 9, 9},
        /* Sub-lists merge while the list stays within the limit, counting the items still to come. */
        {"(" + join_chain(1, 4) + "), (" + join_chain(5, 8) + ")", 8, 8},
        {"(" + join_chain(1, 4) + "), (" + join_chain(5, 8) + "), a9", 8, 8},
        {"(" + join_chain(1, 2) + "), a3", 1, 8},
        /* A full join fixes its pair. */
        {"a1 FULL JOIN a2 ON a1.c1 = a2.c1", 8, 8},
        {"a1 FULL JOIN (" + join_chain(2, 3) + ") ON a1.c1 = a2.c1", 8, 8},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables(9);
        for (const Case &c : cases) {
            from_collapse_limit = c.from_limit;
            join_collapse_limit = c.join_limit;
            std::string sql = "SELECT * FROM " + c.from;
            PlannerInfo *root = join_planner_root(sql.c_str());
            out.push_back(joinlist_text(root, deconstruct(root)));
        }
        from_collapse_limit = 8;
        join_collapse_limit = 8;
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "(a1 a2 a3 a4 a5 a6 a7 a8 a9)",
                         "(a1 a2 a3 a4 a5 a6 a7 a8)",
                         "((a1 a2 a3 a4 a5 a6 a7 a8) a9)",
                         "((a1 a2 a3 a4 a5 a6 a7 a8 a9))",
                         "(a1 a2 a3 a4 a5 a6 a7 a8 a9)",
                         "(a1 a2 a3 a4 a5 a6 a7 a8)",
                         "(a1 a2 a3 a4 (a5 a6 a7 a8) a9)",
                         "((a1 a2) a3)",
                         "(((a1) (a2)))",
                         "(((a1) (a2 a3)))",
                     }));
}

/* Where the clauses of one query went: restrictions, join clauses and the outer-join lists. */
std::string placement(PlannerInfo *root)
{
    auto describe = [](const RestrictInfo *rinfo) {
        return relids_text(rinfo->required_relids) + (rinfo->is_pushed_down ? "" : " own") +
               (rinfo->pseudoconstant ? " const" : "") + (rinfo->outerjoin_delayed ? " delayed" : "");
    };
    std::string out;
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *rel = root->base_rel_array[rti];
        if (rel == nullptr)
            continue;
        const ListItem *l;
        foreach (l, rel->baserestrictinfo)
            out += " r" + std::to_string(rti) + ":" + describe((RestrictInfo *) lfirst(l));
        foreach (l, rel->joininfo)
            out += " j" + std::to_string(rti) + ":" + describe((RestrictInfo *) lfirst(l));
    }
    out += " left " + std::to_string(list_length(root->left_join_clauses)) + " right " +
           std::to_string(list_length(root->right_join_clauses)) + " full " +
           std::to_string(list_length(root->full_join_clauses));
    const ListItem *l;
    foreach (l, root->join_info_list) {
        auto *sjinfo = (SpecialJoinInfo *) lfirst(l);
        out += " oj " + relids_text(sjinfo->min_lefthand) + relids_text(sjinfo->min_righthand) +
               (sjinfo->lhs_strict ? " strict" : "") + (sjinfo->delay_upper_joins ? " delays" : "");
    }
    return out;
}

TEST_F(Deconstruct, ClausesGoWhereTheyCanBeEvaluated)
{
    const std::vector<std::string> queries = {
        /* The outer join's own clause waits for the join, on the side its outer relation is named. */
        "SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c2",
        "SELECT * FROM a1 LEFT JOIN a2 ON a2.c2 = a1.c1",
        "SELECT * FROM a1 FULL JOIN a2 ON a1.c1 = a2.c2",
        /* A condition on the inner side alone filters that side below the join. */
        "SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c2 AND a2.c1 > 3",
        /* A WHERE clause on the nullable side waits above the outer join. */
        "SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c2 WHERE a2.c1 > 3",
        /* Variable-free: tested once at the top; a volatile one stays at its own level; in ON at that join. */
        "SELECT * FROM a1, a2 WHERE now() IS NOT NULL",
        "SELECT * FROM a1, a2 WHERE random() > 0.5",
        "SELECT * FROM a1 LEFT JOIN a2 ON now() IS NOT NULL",
        /* Non-equality join clauses are join clauses of both relations. */
        "SELECT * FROM a1, a2 WHERE a1.c1 < a2.c1 AND a1.c2 > 0",
        /* Outer joins below: a strict clause lets the joins commute, else the lower one must come first. */
        "SELECT * FROM (a1 LEFT JOIN a2 ON a1.c1 = a2.c1) LEFT JOIN a3 ON a2.c2 = a3.c2",
        "SELECT * FROM (a1 LEFT JOIN a2 ON a1.c1 = a2.c1) LEFT JOIN a3 ON a2.c2 IS NULL",
        "SELECT * FROM a1 LEFT JOIN (a2 LEFT JOIN a3 ON a2.c1 = a3.c1) ON a1.c1 = a2.c2",
        "SELECT * FROM a1 LEFT JOIN (a2 LEFT JOIN a3 ON a2.c1 = a3.c1) ON a1.c1 = a3.c2",
        "SELECT * FROM a1 LEFT JOIN (a2 LEFT JOIN a3 ON a2.c1 = a3.c1 OR a3.c2 IS NULL) ON a1.c1 = a2.c2",
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables(3);
        for (const std::string &sql : queries) {
            std::string line;
            std::string outcome = attempt([&] {
                PlannerInfo *root = join_planner_root(sql.c_str());
                (void) deconstruct(root);
                line = placement(root);
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " left 1 right 0 full 0 oj {1}{2} strict",
                         " left 0 right 1 full 0 oj {1}{2} strict",
                         " left 0 right 0 full 1 oj {1}{2}",
                         " r2:{2} left 1 right 0 full 0 oj {1}{2} strict",
                         " j1:{1 2} delayed j2:{1 2} delayed left 1 right 0 full 0 oj {1}{2} strict delays",
                         " j1:{1 2} const j2:{1 2} const left 0 right 0 full 0",
                         " j1:{1 2} j2:{1 2} left 0 right 0 full 0",
                         " j1:{1 2} own j2:{1 2} own left 0 right 0 full 0 oj {1}{2}",
                         " r1:{1} j1:{1 2} j2:{1 2} left 0 right 0 full 0",
                         " left 2 right 0 full 0 oj {1}{2} strict oj {2}{4} strict",
                         " j1:{1 2 4} own delayed j2:{1 2 4} own delayed j4:{1 2 4} own delayed left 1 right 0 full 0 oj {1}{2} "
                         "strict oj {1 2}{4}",
                         " left 2 right 0 full 0 oj {2}{3} strict oj {1}{2} strict",
                         " left 2 right 0 full 0 oj {2}{3} strict oj {1}{2 3} strict",
                         " j2:{2 3} own j3:{2 3} own left 1 right 0 full 0 oj {2}{3} oj {1}{2 3} strict",
                     }));
}

TEST_F(Deconstruct, RefusalsAndRedundantNullTests)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        make_tables(2);
        /* Rows of the nullable side may be made-up null rows: nothing to lock. */
        for (const char *sql : {"SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c1 FOR UPDATE OF a2",
                                "SELECT * FROM a1 FULL JOIN a2 ON a1.c1 = a2.c1 FOR UPDATE OF a1",
                                "SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c1 FOR UPDATE OF a1"})
            out.push_back(attempt([&] { (void) deconstruct(join_planner_root(sql)); }));

        /* Above an anti join, the test that its inner side is null is already implied. */
        PlannerInfo *root = join_planner_root("SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c1 WHERE a2.c1 IS NULL");
        auto *j = (JoinExpr *) linitial(root->parse->jointree->fromlist);
        j->jointype = JoinKind::Anti;
        (void) deconstruct(root);
        out.push_back("anti:" + placement(root));
        /* The same test above a left join stays. */
        root = join_planner_root("SELECT * FROM a1 LEFT JOIN a2 ON a1.c1 = a2.c1 WHERE a2.c1 IS NULL");
        (void) deconstruct(root);
        out.push_back("left:" + placement(root));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0A000 SELECT FOR UPDATE/SHARE cannot be applied to the nullable side of an outer join / ",
                         "0A000 SELECT FOR UPDATE/SHARE cannot be applied to the nullable side of an outer join / ",
                         "ok",
                         "anti: left 1 right 0 full 0 oj {1}{2} strict delays",
                         "left: j1:{1 2} delayed j2:{1 2} delayed left 1 right 0 full 0 oj {1}{2} strict delays",
                     }));
}

} // namespace
