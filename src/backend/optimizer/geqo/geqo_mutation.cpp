/*
 * A mutation operator for tours; the search does not mutate its children.
 */
#include "corvex.h"

#include "optimizer/geqo_mutation.h"

#include <utility>

#include "optimizer/geqo_random.h"

void geqo_mutation(PlannerInfo *root, Gene *tour, int num_gene)
{
    int num_swaps = geqo_randint(root, num_gene / 3, 0);
    for (; num_swaps > 0; num_swaps--) {
        int swap1 = geqo_randint(root, num_gene - 1, 0);
        int swap2 = geqo_randint(root, num_gene - 1, 0);
        while (swap1 == swap2)
            swap2 = geqo_randint(root, num_gene - 1, 0);
        std::swap(tour[swap1], tour[swap2]);
    }
}
