/* A mutation operator for tours (the search itself does not mutate). */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* Swaps randint(num_gene / 3, 0) pairs of distinct random positions of tour. */
void geqo_mutation(PlannerInfo *root, Gene *tour, int num_gene);
