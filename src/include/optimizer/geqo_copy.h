/* Copying chromosomes of the genetic join search. */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* Copies the string_length genes and the cost of chromo2 into chromo1. */
void geqo_copy(PlannerInfo *root, GeqoChromosome *chromo1, GeqoChromosome *chromo2, int string_length);
