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

/* ---- join enumeration and legality (joinrels.cpp) ---- */

/*
 * Fills join_rel_levels[level] (level >= 2) with the join relations of level
 * items built from the relations of lower levels.
 */
void join_search_one_level(PlannerInfo *root, int level);
/*
 * The join relation of rel1 and rel2 with its paths added, or null when the
 * special joins of the query forbid joining the two now. Either argument
 * order gives the same relation and paths.
 */
RelOptInfo *make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* The pair must be joined now for a special join although no join clause links it. */
bool have_join_order_restriction(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* rel is proven empty: its cheapest total path is an append of nothing. */
bool is_dummy_rel(RelOptInfo *rel);
/* Makes rel dummy, allocating in the memory context that holds rel. */
void mark_dummy_rel(RelOptInfo *rel);

/* ---- join paths (joinpath.cpp) ---- */

/*
 * Offers joinrel the nested-loop, merge and hash join paths of outerrel
 * joined to innerrel by jointype; restrictlist is the clause list that
 * build_join_rel computed for this pair of inputs.
 */
void add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel, RelOptInfo *innerrel,
                          JoinKind jointype, SpecialJoinInfo *sjinfo, List *restrictlist);
