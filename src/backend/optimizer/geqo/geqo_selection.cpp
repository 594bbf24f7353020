/*
 * Parent selection of the genetic join search.
 */
#include "corvex.h"

#include "optimizer/geqo_selection.h"

#include <cmath>

#include "optimizer/geqo_copy.h"
#include "optimizer/geqo_random.h"

namespace {

/*
 * An index into a pool of pool_size, drawn with a density falling linearly
 * from bias at index 0 to 2 - bias at the end.
 */
int linear_rand(PlannerInfo *root, int pool_size, double bias)
{
    double max = (double) pool_size;
    double index;
    do {
        double sqrtval = (bias * bias) - 4.0 * (bias - 1.0) * geqo_rand(root);
        if (sqrtval > 0.0)
            sqrtval = std::sqrt(sqrtval);
        index = max * (bias - sqrtval) * 0.5 / (bias - 1.0);
    } while (index < 0.0 || index >= max);
    return (int) index;
}

} // namespace

void geqo_selection(PlannerInfo *root, GeqoChromosome *momma, GeqoChromosome *daddy, GeqoPool *pool, double bias)
{
    int first = linear_rand(root, pool->size, bias);
    int second = linear_rand(root, pool->size, bias);
    /* Two different parents whenever the pool allows it. */
    if (pool->size > 1) {
        while (first == second)
            second = linear_rand(root, pool->size, bias);
    }
    geqo_copy(root, momma, &pool->members[first], pool->tour_length);
    geqo_copy(root, daddy, &pool->members[second], pool->tour_length);
}
