/*
 * The population of the genetic join search.
 */
#include "corvex.h"

#include "optimizer/geqo_pool.h"

#include "optimizer/geqo.h"
#include "optimizer/geqo_copy.h"
#include "optimizer/geqo_recombination.h"
#include "port/qsort.h"

namespace {

int compare_chromosomes(const void *arg1, const void *arg2)
{
    const auto *chromo1 = (const GeqoChromosome *) arg1;
    const auto *chromo2 = (const GeqoChromosome *) arg2;
    if (chromo1->cost == chromo2->cost)
        return 0;
    if (chromo1->cost > chromo2->cost)
        return 1;
    return -1;
}

} // namespace

GeqoPool *alloc_pool(PlannerInfo *, int pool_size, int string_length)
{
    auto *new_pool = (GeqoPool *) palloc(sizeof(GeqoPool));
    new_pool->size = pool_size;
    new_pool->tour_length = string_length;
    new_pool->members = (GeqoChromosome *) palloc(pool_size * sizeof(GeqoChromosome));
    for (int i = 0; i < pool_size; i++) {
        new_pool->members[i].tour = (Gene *) palloc((string_length + 1) * sizeof(Gene));
        new_pool->members[i].cost = 0;
    }
    return new_pool;
}

void free_pool(PlannerInfo *, GeqoPool *pool)
{
    for (int i = 0; i < pool->size; i++)
        pfree(pool->members[i].tour);
    pfree(pool->members);
    pfree(pool);
}

void random_init_pool(PlannerInfo *root, GeqoPool *pool)
{
    for (int i = 0; i < pool->size; i++) {
        init_tour(root, pool->members[i].tour, pool->tour_length);
        pool->members[i].cost = geqo_eval(root, pool->members[i].tour, pool->tour_length);
    }
}

void sort_pool(PlannerInfo *, GeqoPool *pool)
{
    qx_qsort(pool->members, pool->size, sizeof(GeqoChromosome), compare_chromosomes);
}

GeqoChromosome *alloc_chromo(PlannerInfo *, int string_length)
{
    auto *chromo = (GeqoChromosome *) palloc(sizeof(GeqoChromosome));
    chromo->tour = (Gene *) palloc((string_length + 1) * sizeof(Gene));
    chromo->cost = 0;
    return chromo;
}

void free_chromo(PlannerInfo *, GeqoChromosome *chromo)
{
    pfree(chromo->tour);
    pfree(chromo);
}

void spread_chromo(PlannerInfo *root, GeqoChromosome *chromo, GeqoPool *pool)
{
    GeqoChromosome *members = pool->members;
    int size = pool->size;

    /* Worse than the worst member: the pool stays as it is. */
    if (chromo->cost > members[size - 1].cost)
        return;

    /* Binary search for the child's place. */
    int top = 0;
    int mid = size / 2;
    int bottom = size - 1;
    int index = -1;
    while (index == -1) {
        if (chromo->cost <= members[top].cost)
            index = top;
        else if (chromo->cost == members[mid].cost)
            index = mid;
        else if (chromo->cost == members[bottom].cost)
            index = bottom;
        else if (bottom - top <= 1)
            index = bottom;
        else if (chromo->cost < members[mid].cost) {
            bottom = mid;
            mid = top + (bottom - top) / 2;
        } else {
            top = mid;
            mid = top + (bottom - top) / 2;
        }
    }

    /* The child takes the worst member's storage; the members from its place on move down one. */
    GeqoChromosome replaced = members[size - 1];
    geqo_copy(root, &replaced, chromo, pool->tour_length);
    for (int i = size - 1; i > index; i--)
        members[i] = members[i - 1];
    members[index] = replaced;
}
