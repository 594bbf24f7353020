/*
 * Access paths and the equivalence-class machinery that joins consult: the
 * join clauses implied by classes of equal expressions.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/* ---- base-relation paths and the join search driver: allpaths.cpp ---- */

/* "geqo" and "geqo_threshold": join lists of at least that many items go to the genetic search. */
extern bool enable_geqo;
extern int geqo_threshold;

/* A replacement join search a module may install: must return the relation joining all of initial_rels. */
using join_search_hook_type = RelOptInfo *(*) (PlannerInfo *root, int levels_needed, List *initial_rels);
extern join_search_hook_type join_search_hook;

/* The relation of all base relations of the level with its paths; null for an empty join list. */
RelOptInfo *make_one_rel(PlannerInfo *root, List *joinlist);
/* The dynamic search: level by level from initial_rels to the one relation joining them all. */
RelOptInfo *standard_join_search(PlannerInfo *root, int levels_needed, List *initial_rels);
/* Makes a base or member relation dummy: no rows, its one path an append without inputs. */
void set_dummy_rel_pathlist(RelOptInfo *rel);

/* The clauses the equivalence classes imply for joining outer_relids with inner_rel into join_relids. */
List *generate_join_implied_equalities(PlannerInfo *root, Bitmapset *join_relids, Bitmapset *outer_relids,
                                       RelOptInfo *inner_rel);
/* Some class with two or more members links rel1 and rel2. */
bool have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* Some class with two or more members links rel to another relation. */
bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1);
