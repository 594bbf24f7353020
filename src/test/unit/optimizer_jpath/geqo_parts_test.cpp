// The pieces of the genetic join search that need no relations: the
// generator seeded from the seed's big-endian bytes, random tours, pool
// sizes, the sorted pool, parent selection and edge recombination.
#include "corvex.h"

#include "optimizer/geqo.h"
#include "optimizer/geqo_mutation.h"
#include "optimizer/geqo_pool.h"
#include "optimizer/geqo_random.h"
#include "optimizer/geqo_recombination.h"
#include "optimizer/geqo_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// A planning state that carries only a search state.
struct SearchFixture {
    GeqoPrivateState state{};
    PlannerInfo *root = makeNode(PlannerInfo);
    explicit SearchFixture(double seed)
    {
        root->join_search_state = &state;
        geqo_set_seed(root, seed);
    }
};

std::vector<int> tour_of(const Gene *tour, int n) { return std::vector<int>(tour, tour + n); }

bool is_permutation_of_1_to_n(const std::vector<int> &tour)
{
    std::vector<int> sorted = tour;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); i++)
        if (sorted[i] != (int) i + 1)
            return false;
    return true;
}

// Restores the search settings a test changes.
struct SettingsGuard {
    int effort = Geqo_effort, pool_size = Geqo_pool_size, generations = Geqo_generations;
    ~SettingsGuard()
    {
        Geqo_effort = effort;
        Geqo_pool_size = pool_size;
        Geqo_generations = generations;
    }
};

TEST(GeqoRandom, SeedIsReadAsBigEndianBytes)
{
    struct Case {
        double seed;
        unsigned short words[3];
    };
    // The first six bytes of the double, most significant first, whatever the host order.
    const Case cases[] = {
        {0.0, {0x0000, 0x0000, 0x0000}},
        {0.5, {0x3FE0, 0x0000, 0x0000}},
        {1.0, {0x3FF0, 0x0000, 0x0000}},
        {0.1, {0x3FB9, 0x9999, 0x9999}},
    };
    for (const Case &c : cases) {
        SearchFixture f(c.seed);
        EXPECT_EQ(f.state.random_state[0], c.words[0]) << c.seed;
        EXPECT_EQ(f.state.random_state[1], c.words[1]) << c.seed;
        EXPECT_EQ(f.state.random_state[2], c.words[2]) << c.seed;
    }
}

TEST(GeqoRandom, DrawsFollowTheGeneratorFromTheSeededState)
{
    SearchFixture f(0.5);
    // Word 0 is the least significant part of the 48-bit state.
    uint64 x = 0x3FE0;
    for (int i = 0; i < 5; i++) {
        x = (UINT64CONST(0x5DEECE66D) * x + 11) & ((UINT64CONST(1) << 48) - 1);
        EXPECT_EQ(geqo_rand(f.root), (double) x / (double) (UINT64CONST(1) << 48)) << i;
    }
}

TEST(GeqoRandom, RandintStaysWithinBothBounds)
{
    SearchFixture f(0.25);
    std::set<int> seen;
    for (int i = 0; i < 2000; i++) {
        int v = geqo_randint(f.root, 7, 3);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(geqo_randint(f.root, 0, 0), 0);
}

TEST(GeqoTours, FixedSeedsGiveFixedTours)
{
    struct Case {
        double seed;
        std::vector<int> first, second;
    };
    // Two successive random tours of 12 relations from a freshly seeded state.
    const Case cases[] = {
        {0.0, {1, 12, 11, 2, 3, 10, 7, 8, 5, 9, 6, 4}, {12, 7, 6, 1, 11, 9, 2, 10, 4, 5, 3, 8}},
        {0.5, {6, 9, 7, 10, 11, 2, 8, 5, 4, 1, 12, 3}, {1, 6, 12, 9, 11, 5, 3, 10, 2, 4, 7, 8}},
        {0.1, {2, 6, 5, 11, 8, 9, 3, 7, 1, 10, 4, 12}, {7, 4, 6, 11, 12, 1, 3, 9, 8, 5, 10, 2}},
    };
    for (const Case &c : cases) {
        SearchFixture f(c.seed);
        Gene tour[13];
        init_tour(f.root, tour, 12);
        EXPECT_EQ(tour_of(tour, 12), c.first) << c.seed;
        init_tour(f.root, tour, 12);
        EXPECT_EQ(tour_of(tour, 12), c.second) << c.seed;
    }
}

TEST(GeqoPool, SizesAndGenerationsFromTheSettings)
{
    SettingsGuard guard;
    struct Case {
        int effort, pool_setting, generations_setting, rels;
        int pool, generations;
    };
    const Case cases[] = {
        {5, 0, 0, 12, 250, 250}, /* the defaults at 12 items */
        {5, 0, 0, 7, 250, 250},  /* 2^8 = 256 is cut to 50 x effort */
        {5, 0, 0, 6, 128, 128},  /* 2^7 lies between the bounds */
        {5, 0, 0, 4, 50, 50},    /* 2^5 = 32 is raised to 10 x effort */
        {5, 1, 0, 6, 128, 128},  /* 1 means choose, like 0 */
        {5, 2, 0, 12, 2, 2},     /* 2 is the smallest size taken as given */
        {5, 3, 7, 12, 3, 7},
        {1, 0, 0, 12, 50, 50},   /* effort 1: at most 50 */
        {1, 0, 0, 2, 10, 10},    /* and at least 10 */
    };
    for (const Case &c : cases) {
        Geqo_effort = c.effort;
        Geqo_pool_size = c.pool_setting;
        Geqo_generations = c.generations_setting;
        int pool = gimme_pool_size(c.rels);
        EXPECT_EQ(pool, c.pool) << c.effort << "/" << c.pool_setting << "/" << c.rels;
        EXPECT_EQ(gimme_number_generations(pool), c.generations) << c.generations_setting;
    }
}

// A pool of tours 1..4 (tour [k, k, ...]) with the given costs.
GeqoPool *pool_with_costs(PlannerInfo *root, const std::vector<double> &costs)
{
    GeqoPool *pool = alloc_pool(root, (int) costs.size(), 3);
    for (size_t i = 0; i < costs.size(); i++) {
        for (int g = 0; g < 3; g++)
            pool->members[i].tour[g] = (Gene) (i + 1);
        pool->members[i].cost = costs[i];
    }
    return pool;
}

std::string pool_text(const GeqoPool *pool)
{
    std::string out;
    for (int i = 0; i < pool->size; i++) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%s%d:%g", i ? " " : "", pool->members[i].tour[0], pool->members[i].cost);
        out += buf;
    }
    return out;
}

TEST(GeqoPool, ChildrenTakeTheirPlaceInCostOrder)
{
    SearchFixture f(0.0);
    struct Case {
        double child_cost;
        const char *after;
    };
    // Child tours carry gene 9; the worst member leaves unless the child is worse than it.
    const Case cases[] = {
        {50, "1:10 2:20 3:30 4:40"}, /* worse than the worst: nothing changes */
        {40, "1:10 2:20 3:30 9:40"}, /* equal to the worst replaces it */
        {10, "9:10 1:10 2:20 3:30"}, /* equal to the best goes first */
        {5, "9:5 1:10 2:20 3:30"},
        {25, "1:10 2:20 9:25 3:30"},
        {20, "1:10 9:20 2:20 3:30"},
        {35, "1:10 2:20 3:30 9:35"},
    };
    for (const Case &c : cases) {
        GeqoPool *pool = pool_with_costs(f.root, {10, 20, 30, 40});
        GeqoChromosome *child = alloc_chromo(f.root, 3);
        child->tour[0] = child->tour[1] = child->tour[2] = 9;
        child->cost = c.child_cost;
        spread_chromo(f.root, child, pool);
        EXPECT_EQ(pool_text(pool), c.after) << c.child_cost;
        free_chromo(f.root, child);
        free_pool(f.root, pool);
    }
}

TEST(GeqoPool, SortedByAscendingCost)
{
    SearchFixture f(0.0);
    GeqoPool *pool = pool_with_costs(f.root, {30, 10, 40, 20, 10});
    sort_pool(f.root, pool);
    for (int i = 1; i < pool->size; i++)
        EXPECT_LE(pool->members[i - 1].cost, pool->members[i].cost);
    EXPECT_EQ(pool->members[0].cost, 10);
    EXPECT_EQ(pool->members[4].tour[0], 3);
    free_pool(f.root, pool);
}

TEST(GeqoSelection, ParentsDifferAndGoodToursAreFavoured)
{
    SearchFixture f(0.3);
    GeqoChromosome *momma = alloc_chromo(f.root, 3);
    GeqoChromosome *daddy = alloc_chromo(f.root, 3);

    GeqoPool *two = pool_with_costs(f.root, {1, 2});
    for (int i = 0; i < 200; i++) {
        geqo_selection(f.root, momma, daddy, two, 2.0);
        ASSERT_NE(momma->tour[0], daddy->tour[0]);
        ASSERT_EQ(momma->cost, (double) momma->tour[0]);
    }

    /* One member: both parents are that member. */
    GeqoPool *one = pool_with_costs(f.root, {1});
    geqo_selection(f.root, momma, daddy, one, 2.0);
    EXPECT_EQ(momma->tour[0], 1);
    EXPECT_EQ(daddy->tour[0], 1);

    /* With bias 2.0 the density falls from 2 at the best member to 0 at the worst. */
    GeqoPool *ten = pool_with_costs(f.root, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::vector<int> counts(11, 0);
    for (int i = 0; i < 4000; i++) {
        geqo_selection(f.root, momma, daddy, ten, 2.0);
        counts[momma->tour[0]]++;
    }
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), counts[1]);
    EXPECT_GT(counts[1], 4 * counts[9]);
}

TEST(GeqoEdges, SharedEdgesAreMarkedAndCountedOnce)
{
    SearchFixture f(0.0);
    GeqoEdge *table = alloc_edge_table(f.root, 4);
    Gene tour1[] = {1, 2, 3, 4};
    Gene tour2[] = {1, 3, 2, 4};
    gimme_edge_table(f.root, tour1, tour2, 4, table);
    auto neighbours = [&](int g) {
        std::vector<int> out(table[g].neighbours, table[g].neighbours + table[g].total_edges);
        return out;
    };
    /* 1 neighbours 2 and 4 in the first tour, 3 and 4 in the second: 4 is shared. */
    EXPECT_EQ(neighbours(1), (std::vector<int>{2, 3, -4}));
    EXPECT_EQ(neighbours(2), (std::vector<int>{1, -3, 4}));
    EXPECT_EQ(neighbours(3), (std::vector<int>{1, -2, 4}));
    EXPECT_EQ(neighbours(4), (std::vector<int>{3, 2, -1}));
    for (int g = 1; g <= 4; g++)
        EXPECT_EQ(table[g].open_edges, 3) << g;
    free_edge_table(f.root, table);
}

TEST(GeqoEdges, ChildrenAreToursMadeOfTheParentsEdges)
{
    SearchFixture f(0.7);
    const int n = 12;
    GeqoEdge *table = alloc_edge_table(f.root, n);
    Gene mother[n + 1], father[n + 1], child[n + 1];
    for (int round = 0; round < 50; round++) {
        init_tour(f.root, mother, n);
        /* Identical parents: every edge is shared, so the child follows the parent's cycle. */
        bool same = round % 5 == 0;
        if (same)
            std::copy(mother, mother + n, father);
        else
            init_tour(f.root, father, n);
        gimme_edge_table(f.root, mother, father, n, table);
        int failures = gimme_tour(f.root, table, child, n);
        ASSERT_TRUE(is_permutation_of_1_to_n(tour_of(child, n))) << round;

        auto adjacent = [&](const Gene *t, int a, int b) {
            for (int i = 0; i < n; i++) {
                int x = t[i], y = t[(i + 1) % n];
                if ((x == a && y == b) || (x == b && y == a))
                    return true;
            }
            return false;
        };
        int inherited = 0;
        for (int i = 0; i + 1 < n; i++)
            inherited += adjacent(mother, child[i], child[i + 1]) || adjacent(father, child[i], child[i + 1]);
        /* Each step either follows a parent's edge or counts as an edge failure. */
        EXPECT_EQ(inherited + failures, n - 1) << round;
        if (same) {
            EXPECT_EQ(failures, 0) << round;
        }
    }
    free_edge_table(f.root, table);
}

TEST(GeqoCrossover, EveryOperatorMakesATourFromItsParents)
{
    SearchFixture f(0.9);
    using Operator = void (*)(PlannerInfo *, Gene *, Gene *, Gene *, int, GeqoCity *);
    struct Case {
        const char *name;
        Operator op;
    };
    const Case cases[] = {
        {"pmx", [](PlannerInfo *root, Gene *t1, Gene *t2, Gene *child, int n, GeqoCity *) { pmx(root, t1, t2, child, n); }},
        {"cx", [](PlannerInfo *root, Gene *t1, Gene *t2, Gene *child, int n, GeqoCity *cities) {
             EXPECT_EQ(cx(root, t1, t2, child, n, cities), 0);
         }},
        {"px", px},
        {"ox1", ox1},
        {"ox2", ox2},
    };
    for (const Case &c : cases) {
        for (int n : {2, 3, 12}) {
            GeqoCity *cities = alloc_city_table(f.root, n);
            Gene t1[13], t2[13], child[13];
            for (int round = 0; round < 40; round++) {
                init_tour(f.root, t1, n);
                init_tour(f.root, t2, n);
                c.op(f.root, t1, t2, child, n, cities);
                ASSERT_TRUE(is_permutation_of_1_to_n(tour_of(child, n))) << c.name << " n " << n;
                /* Identical parents have only themselves as a child. */
                c.op(f.root, t1, t1, child, n, cities);
                ASSERT_EQ(tour_of(child, n), tour_of(t1, n)) << c.name << " n " << n;
            }
            /* Cycle crossover keeps every gene where one of the parents has it. */
            if (std::string(c.name) == "cx") {
                c.op(f.root, t1, t2, child, n, cities);
                for (int i = 0; i < n; i++)
                    EXPECT_TRUE(child[i] == t1[i] || child[i] == t2[i]) << i;
            }
            free_city_table(f.root, cities);
        }
    }
}

TEST(GeqoMutation, SwapsAFewPairs)
{
    SearchFixture f(0.2);
    for (int n : {1, 2, 12}) {
        Gene tour[13], before[13];
        for (int round = 0; round < 30; round++) {
            init_tour(f.root, tour, n);
            std::copy(tour, tour + n, before);
            geqo_mutation(f.root, tour, n);
            ASSERT_TRUE(is_permutation_of_1_to_n(tour_of(tour, n)));
            int moved = 0;
            for (int i = 0; i < n; i++)
                moved += tour[i] != before[i];
            /* At most n / 3 swaps of two positions each. */
            EXPECT_LE(moved, 2 * (n / 3)) << n;
        }
    }
}

} // namespace
