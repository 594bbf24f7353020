/*
 * Copying chromosomes of the genetic join search.
 */
#include "corvex.h"

#include "optimizer/geqo_copy.h"

void geqo_copy(PlannerInfo *, GeqoChromosome *chromo1, GeqoChromosome *chromo2, int string_length)
{
    for (int i = 0; i < string_length; i++)
        chromo1->tour[i] = chromo2->tour[i];
    chromo1->cost = chromo2->cost;
}
