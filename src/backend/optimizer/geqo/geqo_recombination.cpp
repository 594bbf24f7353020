/*
 * Random tours and the city table of the crossover operators.
 */
#include "corvex.h"

#include "optimizer/geqo_recombination.h"

#include "optimizer/geqo_random.h"

void init_tour(PlannerInfo *root, Gene *tour, int num_gene)
{
    /* Draw without replacement from the relations not yet placed. */
    Gene *tmp = (Gene *) palloc(num_gene * sizeof(Gene));
    for (int i = 0; i < num_gene; i++)
        tmp[i] = (Gene) (i + 1);

    int remainder = num_gene - 1;
    for (int i = 0; i < num_gene; i++) {
        int next = geqo_randint(root, remainder, 0);
        tour[i] = tmp[next];
        tmp[next] = tmp[remainder];
        remainder--;
    }
    pfree(tmp);
}

GeqoCity *alloc_city_table(PlannerInfo *, int num_gene)
{
    return (GeqoCity *) palloc((num_gene + 1) * sizeof(GeqoCity));
}

void free_city_table(PlannerInfo *, GeqoCity *city_table) { pfree(city_table); }
