// The genetic join search over hand-built join problems: the same order on
// every run, trials that leave nothing behind, forced joins for tours that
// do not join greedily, and the settings that shape the search.
#include "corvex.h"

#include "join_problem.h"
#include "nodes/outfuncs.h"
#include "optimizer/geqo.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace jpath;

namespace {

class GeqoSearch : public Template1Suite<GeqoSearch> {};

// The join tree of a path as nested sets: "((1 2) 3)".
std::string tree_of(const Path *path)
{
    if (IsA(path, NestPath) || IsA(path, MergePath) || IsA(path, HashPath)) {
        auto *jp = (const JoinPath *) path;
        return "(" + tree_of(jp->outerjoinpath) + " " + tree_of(jp->innerjoinpath) + ")";
    }
    if (IsA(path, MaterialPath))
        return tree_of(((const MaterialPath *) path)->subpath);
    if (IsA(path, UniquePath))
        return tree_of(((const UniquePath *) path)->subpath);
    return members(path->parent_rel->relids);
}

// A chain of n relations of growing sizes, each joined to the next.
JoinProblem chain(int n)
{
    std::vector<double> rows;
    for (int i = 1; i <= n; i++)
        rows.push_back(100.0 * i);
    JoinProblem p(n, rows);
    for (int i = 1; i < n; i++)
        p.join_clause(i, i + 1, 1.0 / (100.0 * (i + 1)));
    p.scan_paths();
    return p;
}

struct SettingsGuard {
    int pool_size = Geqo_pool_size, generations = Geqo_generations;
    double seed = Geqo_seed;
    ~SettingsGuard()
    {
        Geqo_pool_size = pool_size;
        Geqo_generations = generations;
        Geqo_seed = seed;
    }
};

TEST_F(GeqoSearch, TheSameOrderOnEveryRun)
{
    std::vector<std::string> lines = db_->run([] {
        SettingsGuard guard;
        std::vector<std::string> out;
        std::vector<std::string> trees;
        for (double seed : {0.0, 0.0, 0.5}) {
            Geqo_seed = seed;
            JoinProblem p = chain(12);
            RelOptInfo *rel = geqo(p.root, 12, p.root->initial_join_rels);
            trees.push_back(tree_of(rel->cheapest_total_path));
            /* Only the final tree's joins remain; the trials' joins went with their contexts. */
            out.push_back("seed " + std::to_string(seed) + ": " + members(rel->relids) + " joins kept " +
                          std::to_string(list_length(p.root->join_rel_list)) + " state " +
                          (p.root->join_search_state == nullptr ? "detached" : "attached"));
        }
        out.push_back(std::string("two runs: ") + (trees[0] == trees[1] ? "same tree" : "different trees"));
        out.push_back("tree: " + trees[0]);
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "seed 0.000000: {1,2,3,4,5,6,7,8,9,10,11,12} joins kept 11 state detached");
    EXPECT_EQ(lines[1], "seed 0.000000: {1,2,3,4,5,6,7,8,9,10,11,12} joins kept 11 state detached");
    EXPECT_EQ(lines[2], "seed 0.500000: {1,2,3,4,5,6,7,8,9,10,11,12} joins kept 11 state detached");
    EXPECT_EQ(lines[3], "two runs: same tree");
    /* A tree of all twelve: eleven joins, each one a pair. */
    EXPECT_EQ(std::count(lines[4].begin(), lines[4].end(), '('), 11) << lines[4];
}

TEST_F(GeqoSearch, ToursWithoutClausesAreJoinedByForce)
{
    std::vector<std::string> lines = db_->run([] {
        SettingsGuard guard;
        std::vector<std::string> out;
        /* No clause links anything: every clump waits for the forced pass. */
        JoinProblem p(5);
        p.scan_paths();
        GeqoPrivateState state{};
        state.initial_rels = p.root->initial_join_rels;
        p.root->join_search_state = &state;
        Gene tour[] = {3, 1, 5, 2, 4};
        /* An evaluation leaves the relation list and hash table as they were. */
        double cost = geqo_eval(p.root, tour, 5);
        out.push_back("evaluation leaves " + std::to_string(list_length(p.root->join_rel_list)) + " joins");
        RelOptInfo *rel = gimme_tree(p.root, tour, 5);
        out.push_back("forced: " + members(rel->relids) + " joins " + std::to_string(list_length(p.root->join_rel_list)) +
                      ", cost " + (cost == rel->cheapest_total_path->total_cost ? "as evaluated" : "other"));
        p.root->join_search_state = nullptr;

        /* A pool of two: the smallest pool taken as given, still one relation at the end. */
        Geqo_pool_size = 2;
        Geqo_generations = 3;
        JoinProblem q = chain(12);
        RelOptInfo *small = geqo(q.root, 12, q.root->initial_join_rels);
        out.push_back("pool of two: " + members(small->relids));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "evaluation leaves 0 joins",
                         "forced: {1,2,3,4,5} joins 4, cost as evaluated",
                         "pool of two: {1,2,3,4,5,6,7,8,9,10,11,12}",
                     }));
}

} // namespace
