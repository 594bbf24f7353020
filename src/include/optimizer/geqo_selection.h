/* Parent selection of the genetic join search: linear bias toward good tours. */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* Copies two members chosen with bias into momma and daddy; distinct members when the pool has two or more. */
void geqo_selection(PlannerInfo *root, GeqoChromosome *momma, GeqoChromosome *daddy, GeqoPool *pool, double bias);
