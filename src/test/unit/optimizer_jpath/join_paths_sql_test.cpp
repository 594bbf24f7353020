// Join paths from SQL text on template1's catalogs: which join methods each
// join type gets under the enable switches, the orders join paths keep, and
// the genetic search's plans, which are the same on every run.
#include "corvex.h"

#include "optimizer/cost.h"
#include "optimizer/geqo.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "support/child_report.h"
#include "join_problem.h"
#include "nodes/outfuncs.h"
#include "support/join_planning.h"
#include "support/planner_query.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Each test builds its tables and plans its SQL inside a lambda given to db_->run, and turns what
// it finds into lines of text. The lambda returns those lines, and the expectation outside it
// compares them as a whole, so their order matters. Two tests read the paths left in the planned
// level's join_rel_list, and the third compares serialized plans. Tables have to be created and
// sized before the query that names them is planned. The enable switches and Geqo_pool_size are
// globals that steer planning, so tests that change them put the old values back.
class JoinPathsSql : public Template1Suite<JoinPathsSql> {};

/* The planned level's state. */
PlannerInfo *planned(const std::string &sql) { return plan_query_level(sql.c_str()); }

/* The join methods among the paths kept by the level's join relations, e.g. "hash merge". */
std::string methods_kept(PlannerInfo *root)
{
    // The set drops duplicates and sorts the names, so the result depends neither on how many
    // paths a relation keeps nor on their order: two hash paths and a merge path give "hash
    // merge".
    std::set<std::string> methods;
    const ListItem *l;
    foreach (l, root->join_rel_list) {
        const ListItem *p;
        foreach (p, ((RelOptInfo *) lfirst(l))->pathlist)
            methods.insert(jpath::path_kind((Path *) lfirst(p)));
    }
    std::string out;
    for (const std::string &m : methods)
        out += (out.empty() ? "" : " ") + m;
    return out;
}

// Reads the three switches when constructed and writes them back when destroyed, so it has to be
// declared before the first assignment to any of them.
struct SwitchGuard {
    bool merge = enable_mergejoin, hash = enable_hashjoin, nestloop = enable_nestloop;
    ~SwitchGuard()
    {
        enable_mergejoin = merge;
        enable_hashjoin = hash;
        enable_nestloop = nestloop;
    }
};

TEST_F(JoinPathsSql, JoinMethodsUnderTheSwitches)
{
    std::vector<std::string> lines = db_->run([] {
        SwitchGuard guard;
        std::vector<std::string> out;
        Oid t1 = join_table("t1", 2);
        Oid t2 = join_table("t2", 2);
        join_table_size(t1, 100, 10000);
        join_table_size(t2, 100, 10000);
        struct Case {
            const char *what;
            bool merge, hash, nestloop;
            const char *sql;
        };
        // The flags are in the order merge, hash, nestloop: "full, hash off" is true, false, true.
        // Results are matched by position, so a new case needs its expected line at the same place
        // below.
        const Case cases[] = {
            {"inner, all on", true, true, true, "SELECT * FROM t1 JOIN t2 ON t1.c1 = t2.c1"},
            {"inner, merge and hash off", false, false, true, "SELECT * FROM t1 JOIN t2 ON t1.c1 = t2.c1"},
            {"full, merge and hash off", false, false, true, "SELECT * FROM t1 FULL JOIN t2 ON t1.c1 = t2.c1"},
            {"full, hash off", true, false, true, "SELECT * FROM t1 FULL JOIN t2 ON t1.c1 = t2.c1"},
            {"full, merge off", false, true, true, "SELECT * FROM t1 FULL JOIN t2 ON t1.c1 = t2.c1"},
            {"full on true", true, true, true, "SELECT * FROM t1 FULL JOIN t2 ON true"},
            {"full on true, merge and hash off", false, false, true, "SELECT * FROM t1 FULL JOIN t2 ON true"},
            {"full on a non-equality", true, true, true, "SELECT * FROM t1 FULL JOIN t2 ON t1.c1 < t2.c1"},
            {"left on a non-equality", true, true, true, "SELECT * FROM t1 LEFT JOIN t2 ON t1.c1 < t2.c1"},
        };
        for (const Case &c : cases) {
            // All three switches are set for every case, so none inherits a setting from the case
            // before it.
            enable_mergejoin = c.merge;
            enable_hashjoin = c.hash;
            enable_nestloop = c.nestloop;
            std::string kept;
            // A planning error comes back as the outcome text instead of ending the loop, so the
            // unsupported full join yields its own line and the left join after it still runs. The
            // kept methods are used only when the outcome is "ok".
            std::string outcome = attempt([&] { kept = methods_kept(planned(c.sql)); });
            out.push_back(std::string(c.what) + ": " + (outcome == "ok" ? kept : outcome));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         /* Without statistics a hash bucket holds a tenth of the inner rows: merge stays too. */
                         "inner, all on: hash merge nestloop",
                         "inner, merge and hash off: nestloop",
                         /* A full join gets merge and hash joins whatever the switches say; a switched-off
                            method is only charged more (and is kept where it is the only one possible). */
                         "full, merge and hash off: merge",
                         "full, hash off: merge",
                         "full, merge off: hash",
                         /* No merge clause at all: still a clauseless merge join. */
                         "full on true: merge",
                         "full on true, merge and hash off: merge",
                         "full on a non-equality: 0A000 FULL JOIN is only supported with merge-joinable or "
                         "hash-joinable join conditions / ",
                         "left on a non-equality: nestloop",
                     }));
}

TEST_F(JoinPathsSql, HashJoinsCarryNoPathKeys)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (int i = 1; i <= 3; i++)
            join_table_size(join_table(("t" + std::to_string(i)).c_str(), 2), 50, 5000);
        // The equalities allow merge joins on c1, and the ORDER BY makes that order useful to the
        // query, which gives the planner reason to keep ordered paths.
        PlannerInfo *root = planned("SELECT * FROM t1, t2, t3 WHERE t1.c1 = t2.c1 AND t2.c1 = t3.c1 ORDER BY t1.c1");
        int hash = 0, hash_with_keys = 0, other_with_keys = 0;
        const ListItem *l;
        foreach (l, root->join_rel_list) {
            const ListItem *p;
            foreach (p, ((RelOptInfo *) lfirst(l))->pathlist) {
                auto *path = (Path *) lfirst(p);
                if (IsA(path, HashPath)) {
                    hash++;
                    // The comparison adds 1 for a hash path that has path keys and 0 otherwise.
                    hash_with_keys += path->pathkeys != NIL;
                } else if (path->pathkeys != NIL)
                    other_with_keys++;
            }
        }
        // Only the count of keyed hash paths is exact. The other two are reduced to "some" or
        // "none", which still shows that hash paths were there to check, without tying the test to
        // how many paths survive costing.
        out.push_back(std::string("hash paths: ") + (hash > 0 ? "some" : "none") + ", with keys " +
                      std::to_string(hash_with_keys) + "; ordered merge or nested-loop paths: " +
                      (other_with_keys > 0 ? "some" : "none"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hash paths: some, with keys 0; ordered merge or nested-loop paths: some",
                     }));
}

/* SELECT ... FROM t1 .. t<n> joined in a chain on c1. */
std::string chain(int n)
{
    std::string from = "t1";
    std::string where;
    // For n = 3 this gives "t1, t2, t3" and " WHERE t1.c1 = t2.c1 AND t2.c1 = t3.c1"; for n = 1
    // the loop does not run and there is no WHERE.
    for (int i = 2; i <= n; i++) {
        from += ", t" + std::to_string(i);
        where += (i > 2 ? " AND t" : " WHERE t") + std::to_string(i - 1) + ".c1 = t" + std::to_string(i) + ".c1";
    }
    return "SELECT t1.c2 FROM " + from + where;
}

TEST_F(JoinPathsSql, GeneticPlansAreTheSameOnEveryRun)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (int i = 1; i <= 12; i++)
            join_table_size(join_table(("t" + std::to_string(i)).c_str(), 2), 10 * i, 1000.0 * i);
        int saved_pool = Geqo_pool_size;
        auto shape = [](int n) {
            Plan *plan = nullptr;
            PlannerInfo *root = plan_query_level(chain(n).c_str(), &plan);
            // The join relation count goes after the plan text, so one string comparison covers
            // both.
            return std::string(nodeToString(plan)) + " joinrels " + std::to_string(list_length(root->join_rel_list));
        };
        std::string first = shape(12);
        std::string second = shape(12);
        // On a mismatch both plan texts go into the line, so the failed expectation shows them.
        out.push_back(std::string("12 items twice: ") + (first == second ? "same plan" : first + " / " + second));
        // Searching from the end finds the suffix added by shape, whatever the plan text holds.
        // Twelve tables need eleven joins; a level-by-level search would leave many more relations
        // in the list.
        out.push_back(first.substr(first.rfind(" joinrels")));
        out.push_back("pool " + std::to_string(gimme_pool_size(12)) + " generations " +
                      std::to_string(gimme_number_generations(gimme_pool_size(12))));
        Geqo_pool_size = 2;
        // Here it matters only that planning succeeds with the smallest pool, so the plan is
        // discarded. An error would become text in this line, and the restore below would still
        // run.
        out.push_back("pool " + std::to_string(gimme_pool_size(12)) + ": " +
                      attempt([&] { (void) shape(12); }));
        Geqo_pool_size = saved_pool;
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "12 items twice: same plan",
                         /* Only the best tour's eleven joins are kept. */
                         " joinrels 11",
                         "pool 250 generations 250",
                         "pool 2: ok",
                     }));
}

} // namespace
