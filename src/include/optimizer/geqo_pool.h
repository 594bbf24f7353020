/*
 * The population of the genetic join search and its chromosomes. All
 * allocation is in the caller's memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* A pool of pool_size chromosomes of string_length + 1 genes each. */
GeqoPool *alloc_pool(PlannerInfo *root, int pool_size, int string_length);
void free_pool(PlannerInfo *root, GeqoPool *pool);
/* Fills every member with a random tour and its cost. */
void random_init_pool(PlannerInfo *root, GeqoPool *pool);
/* Sorts the members by ascending cost. */
void sort_pool(PlannerInfo *root, GeqoPool *pool);
GeqoChromosome *alloc_chromo(PlannerInfo *root, int string_length);
void free_chromo(PlannerInfo *root, GeqoChromosome *chromo);
/*
 * Puts chromo into the pool in cost order in place of the worst member;
 * nothing happens when it is worse than that member.
 */
void spread_chromo(PlannerInfo *root, GeqoChromosome *chromo, GeqoPool *pool);
