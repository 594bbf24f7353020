/*
 * The genetic join search: join lists of at least geqo_threshold items are
 * ordered by a genetic algorithm over join orders instead of the exhaustive
 * dynamic search. The search is reproducible: it is reseeded from
 * geqo_seed at every start. Called by the join search driver.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* Settings (bound in the parameter table). */
#include "guc_vars/optimizer/geqo.h"

/* The state of one search, attached to root->join_search_state while it runs. */
struct GeqoPrivateState {
    List *initial_rels;               /* tour number k is element k - 1 */
    unsigned short random_state[3];   /* the generator's 48-bit state */
};

/*
 * The relation joining all of initial_rels (number_of_rels of them), built
 * from the best tour found. Allocates in the current memory context; the
 * trials' joins are built and dropped in short-lived contexts.
 */
RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels);

/* The pool size geqo uses for number_of_rels relations, and the number of generations for a pool. */
int gimme_pool_size(int number_of_rels);
int gimme_number_generations(int pool_size);

/*
 * The total cost of the cheapest path of the join tree of tour (num_gene
 * genes); everything the trial builds is released before it returns.
 */
double geqo_eval(PlannerInfo *root, Gene *tour, int num_gene);
/* Joins the tour's relations greedily (forced joins last); the joined relation. */
RelOptInfo *gimme_tree(PlannerInfo *root, Gene *tour, int num_gene);
