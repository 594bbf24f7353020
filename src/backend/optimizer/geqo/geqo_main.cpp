/*
 * The genetic join search: a pool of random tours, then generations of
 * biased parent selection and edge recombination, each child replacing the
 * worst tour when it is better; the best tour is built for real at the end.
 */
#include "corvex.h"

#include "optimizer/geqo.h"

#include <cmath>

#include "optimizer/geqo_pool.h"
#include "optimizer/geqo_random.h"
#include "optimizer/geqo_recombination.h"
#include "optimizer/geqo_selection.h"

namespace {

/* Detaches the search state from root however the search ends. */
struct SearchStateGuard {
    PlannerInfo *root;
    ~SearchStateGuard() { root->join_search_state = nullptr; }
};

} // namespace

int gimme_pool_size(int number_of_rels)
{
    if (Geqo_pool_size >= 2)
        return Geqo_pool_size;

    double size = std::pow(2.0, number_of_rels + 1.0);
    int maxsize = 50 * Geqo_effort;
    if (size > maxsize)
        return maxsize;
    int minsize = 10 * Geqo_effort;
    if (size < minsize)
        return minsize;
    return (int) std::ceil(size);
}

int gimme_number_generations(int pool_size)
{
    if (Geqo_generations > 0)
        return Geqo_generations;
    return pool_size;
}

RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels)
{
    GeqoPrivateState private_state{};
    private_state.initial_rels = initial_rels;
    root->join_search_state = &private_state;
    SearchStateGuard guard{root};

    /* Reseeded at every start, so one query always gets the same order. */
    geqo_set_seed(root, Geqo_seed);

    int pool_size = gimme_pool_size(number_of_rels);
    int number_generations = gimme_number_generations(pool_size);

    GeqoPool *pool = alloc_pool(root, pool_size, number_of_rels);
    random_init_pool(root, pool);
    sort_pool(root, pool);

    GeqoChromosome *momma = alloc_chromo(root, pool->tour_length);
    GeqoChromosome *daddy = alloc_chromo(root, pool->tour_length);
    GeqoEdge *edge_table = alloc_edge_table(root, pool->tour_length);

    for (int generation = 0; generation < number_generations; generation++) {
        geqo_selection(root, momma, daddy, pool, Geqo_selection_bias);
        (void) gimme_edge_table(root, momma->tour, daddy->tour, pool->tour_length, edge_table);
        /* The child is written over the mother's copy. */
        GeqoChromosome *kid = momma;
        (void) gimme_tour(root, edge_table, kid->tour, pool->tour_length);
        kid->cost = geqo_eval(root, kid->tour, pool->tour_length);
        spread_chromo(root, kid, pool);
    }

    /* The best tour, built in the caller's context so that its relations persist. */
    RelOptInfo *best_rel = gimme_tree(root, pool->members[0].tour, pool->tour_length);

    free_chromo(root, momma);
    free_chromo(root, daddy);
    free_edge_table(root, edge_table);
    free_pool(root, pool);
    return best_rel;
}
