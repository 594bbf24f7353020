/*
 * Relations of the planner (the relation part of the path module): base
 * relations by range-table index, join relations by set of base relations,
 * the join clauses base relations keep, and the parameterisation records
 * that parameterised paths share. Everything lives in the memory context of
 * the query level being planned.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

/* Sizes root's base_rel_array and rte_array to the range table and fills rte_array. */
void setup_simple_rel_arrays(PlannerInfo *root);
/* Creates and registers the relation of range-table index relid (and of its append children). */
RelOptInfo *build_simple_rel(PlannerInfo *root, int relid, RelOptInfoKind reloptkind);
/* The base relation of relid; internal error when there is none. */
RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
/* The join relation of exactly joinrelids, or null. */
RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *joinrelids);
/*
 * The join relation of joinrelids, created when new; *restrictlist_ptr, when
 * given, receives the clauses applied when it is formed from these two inputs.
 */
RelOptInfo *build_join_rel(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                           SpecialJoinInfo *sjinfo, List **restrictlist_ptr);
/* A join relation for joinrelids that is not registered anywhere (for callers that only need its shape). */
RelOptInfo *build_empty_join_rel(PlannerInfo *root);
/* The AppendRelInfo whose child is rel; internal error when there is none. */
AppendRelInfo *find_childrel_appendrelinfo(PlannerInfo *root, RelOptInfo *rel);

/* The shared parameterisation record of a relation for required_outer, or null when that is empty. */
ParamPathInfo *get_baserel_parampathinfo(PlannerInfo *root, RelOptInfo *baserel, Bitmapset *required_outer);
ParamPathInfo *get_joinrel_parampathinfo(PlannerInfo *root, RelOptInfo *joinrel, Path *outer_path, Path *inner_path,
                                         SpecialJoinInfo *sjinfo, Bitmapset *required_outer,
                                         List **restrict_clauses);
ParamPathInfo *get_appendrel_parampathinfo(RelOptInfo *appendrel, Bitmapset *required_outer);

/* Whether some join clause links rel1 and rel2 (directly or through equivalence classes). */
bool have_relevant_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* Adds (removes) the join clause to (from) the joininfo of every base relation of join_relids. */
void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids);
void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids);

/* ---- paths ---- */

/* Offers new_path to parent_rel's path list. */
void add_path(RelOptInfo *parent_rel, Path *new_path);
IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *indexclauses, List *indexclausecols,
                             List *indexorderbys, List *indexorderbycols, List *pathkeys,
                             ScanDirectionKind indexscandir, bool indexonly, Bitmapset *required_outer,
                             double loop_count);
BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
                                        Bitmapset *required_outer, double loop_count);
BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tidquals);
