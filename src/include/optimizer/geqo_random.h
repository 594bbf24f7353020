/*
 * The generator of the genetic join search: the 48-bit state of the search
 * (in root->join_search_state), seeded from the bytes of a double.
 */
#pragma once

#include "corvex.h"

#include <cmath>

#include "nodes/relation.h"

/*
 * Seeds the search's state from the first six bytes of seed's IEEE-754
 * form in big-endian order, whatever the host's order: the same tours on
 * every machine.
 */
void geqo_set_seed(PlannerInfo *root, double seed);
/* The next value in [0, 1). */
double geqo_rand(PlannerInfo *root);

/* An integer in [lower, upper]. */
static inline int geqo_randint(PlannerInfo *root, int upper, int lower)
{
    return (int) std::floor(geqo_rand(root) * ((upper) - (lower) + 0.999999)) + (lower);
}
