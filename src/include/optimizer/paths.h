/*
 * Access paths and the equivalence-class machinery that joins consult: the
 * join clauses implied by classes of equal expressions.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/* The clauses the equivalence classes imply for joining outer_relids with inner_rel into join_relids. */
List *generate_join_implied_equalities(PlannerInfo *root, Bitmapset *join_relids, Bitmapset *outer_relids,
                                       RelOptInfo *inner_rel);
/* Some class with two or more members links rel1 and rel2. */
bool have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* Some class with two or more members links rel to another relation. */
bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1);
