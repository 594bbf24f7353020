// Join removal from SQL text on template1's catalogs: a left join to a
// uniquely matched table that nothing above reads is dropped, also in a
// chain; anything that reads the inner side keeps it.
#include "corvex.h"

#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "support/child_report.h"
#include "support/join_planning.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class JoinRemoval : public Template1Suite<JoinRemoval> {};

/* The join list after removal, with the removed relations' names. */
std::string after_removal(const char *sql)
{
    PlannerInfo *root = join_planner_root(sql);
    setup_simple_rel_arrays(root);
    add_base_rels_to_query(root, (Node *) root->parse->jointree);
    build_base_rel_tlists(root, root->parse->targetList);
    find_placeholders_in_jointree(root);
    List *joinlist = deconstruct_jointree(root);
    /* The outer joins' own clauses reach the relations' join clauses here. */
    reconsider_outer_join_clauses(root);
    generate_base_implied_equalities(root);
    fix_placeholder_input_needed_levels(root);
    joinlist = remove_useless_joins(root, joinlist);
    std::string out = joinlist_text(root, joinlist);
    for (int rti = 1; rti < root->base_rel_array_size; rti++) {
        RelOptInfo *rel = root->base_rel_array[rti];
        if (rel != nullptr && rel->reloptkind == RelOptInfoKind::DeadRel)
            out += std::string(" -") + root->rte_array[rti]->eref->aliasname;
    }
    return out + " oj " + std::to_string(list_length(root->join_info_list));
}

TEST_F(JoinRemoval, UniqueUnreadInnerSidesGo)
{
    const std::vector<std::string> queries = {
        "SELECT t1.* FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c1",
        /* An ON condition on the inner side alone only filters it. */
        "SELECT t1.* FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c1 AND t2.c2 = 5",
        /* The chain goes inner first: t3, then t2, whose column only t3's join read. */
        "SELECT t1.* FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c1 LEFT JOIN t3 ON t2.c2 = t3.c1",
        /* Read above the join, not unique, or read by a WHERE clause that keeps the join an outer one. */
        "SELECT t1.*, t2.c2 FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c1",
        "SELECT t1.* FROM t1 LEFT JOIN n ON t1.c1 = n.c1",
        "SELECT t1.* FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c1 WHERE COALESCE(t2.c2, 0) = 0",
        /* The unique column compared with something that is not the outer side. */
        "SELECT t1.* FROM t1 LEFT JOIN t2 ON t1.c1 = t2.c2",
        /* Inner joins are never removed; nor a table without indexes, nor a sub-query. */
        "SELECT t1.* FROM t1 JOIN t2 ON t1.c1 = t2.c1",
        "SELECT t1.* FROM t1 LEFT JOIN t1 AS x ON t1.c1 = x.c1",
        "SELECT t1.* FROM t1 LEFT JOIN (SELECT c1 FROM t2 LIMIT 1) s ON t1.c1 = s.c1",
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        join_table("t1", 2);
        Oid t2 = join_table("t2", 2);
        Oid t3 = join_table("t3", 2);
        Oid n = join_table("n", 2);
        join_index(t2, "t2_c1", 1, true);
        join_index(t3, "t3_c1", 1, true);
        join_index(n, "n_c1", 1, false);
        for (const std::string &sql : queries) {
            std::string line;
            std::string outcome = attempt([&] { line = after_removal(sql.c_str()); });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "(t1) -t2 oj 0",
                         "(t1) -t2 oj 0",
                         "(t1) -t2 -t3 oj 0",
                         "(t1 t2) oj 1",
                         "(t1 n) oj 1",
                         "(t1 t2) oj 1",
                         "(t1 t2) oj 1",
                         "(t1 t2) oj 0",
                         "(t1 x) oj 1",
                         "(t1 s) oj 1",
                     }));
}

} // namespace

namespace {

/* The relations of a set by name (0 is the level's output). */
std::string names_of(PlannerInfo *root, const Bitmapset *relids)
{
    std::string out = "{";
    Bitmapset *tmp = bms_copy(relids);
    int x;
    while ((x = bms_first_member(tmp)) >= 0)
        out += std::string(out.size() > 1 ? " " : "") + (x == 0 ? "out" : root->rte_array[x]->eref->aliasname);
    return out + "}";
}

/* The place-holders of the planned level: where each is evaluated and needed; the removed relations. */
std::string placeholders_of(const char *sql)
{
    std::string line;
    std::string outcome = attempt([&] {
        PlannerInfo *root = plan_query_level(sql);
        const ListItem *l;
        foreach (l, root->placeholder_list) {
            auto *phinfo = (PlaceHolderInfo *) lfirst(l);
            line += "eval " + names_of(root, phinfo->ph_eval_at) + " needed " + names_of(root, phinfo->ph_needed) + " ";
        }
        for (int rti = 1; rti < root->base_rel_array_size; rti++) {
            RelOptInfo *rel = root->base_rel_array[rti];
            if (rel != nullptr && rel->reloptkind == RelOptInfoKind::DeadRel)
                line += std::string("-") + root->rte_array[rti]->eref->aliasname + " ";
        }
    });
    return outcome == "ok" ? line : outcome;
}

} // namespace

TEST_F(JoinRemoval, PlaceHoldersOfPulledUpSubqueries)
{
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        join_table("t1", 2);
        Oid t2 = join_table("t2", 2);
        join_index(t2, "t2_c1", 1, true);
        /* The constant of the nullable sub-query is evaluated at its table and needed at the output: t2 stays. */
        out.push_back(placeholders_of("SELECT t1.c1, s.k FROM t1 LEFT JOIN (SELECT c1, 42 AS k FROM t2) s ON t1.c1 = s.c1"));
        /* Unread, it does not keep the join. */
        out.push_back(placeholders_of("SELECT t1.c1 FROM t1 LEFT JOIN (SELECT c1, 42 AS k FROM t2) s ON t1.c1 = s.c1"));
        /* A non-strict column read by a WHERE clause above the join is needed where that clause is tested. */
        out.push_back(placeholders_of("SELECT t1.c1, s.k FROM t1 LEFT JOIN (SELECT c1, COALESCE(c2, 0) AS k FROM t2) s "
                                      "ON t1.c1 = s.c1 WHERE s.k IS NULL OR s.k > 0"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "eval {t2} needed {out} ",
                         "-t2 ",
                         "eval {t2} needed {out t1 t2} ",
                     }));
}
