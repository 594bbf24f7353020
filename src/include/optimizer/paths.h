/*
 * Access paths and the equivalence-class machinery that joins consult: the
 * join clauses implied by classes of equal expressions.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/pathnode.h"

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
/* ---- index paths (indxpath.cpp) ---- */

/*
 * Offers rel's plain, index-only, parameterised and bitmap index paths
 * to add_path. rel is a plain base relation whose size is estimated.
 */
void create_index_paths(PlannerInfo *root, RelOptInfo *rel);
/* Sets predOK of each partial index of rel whose predicate rel's restrictions imply. */
void check_partial_indexes(PlannerInfo *root, RelOptInfo *rel);
/*
 * One BitmapOrPath per OR clause of clauses whose every arm some index can
 * serve (with other_clauses as extra conditions); restriction_only keeps in
 * the arms only OR clauses and clauses of rel alone.
 */
List *generate_bitmap_or_paths(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses,
                               bool restriction_only);
/* The best AND combination of bitmap paths (non-empty list): one of them or a BitmapAndPath. */
Path *choose_bitmap_and(PlannerInfo *root, RelOptInfo *rel, List *paths);

/* ---- index clause matching (indxpath.cpp) ---- */

/* Whether operand is index column indexcol (0-based) of index, up to one binary-compatible relabelling. */
bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index);
/*
 * The distance orderings of the index that produce pathkeys: the order-by
 * expressions and their 0-based columns (integer list), or two empty lists.
 */
void match_pathkeys_to_index(IndexOptInfo *index, List *pathkeys, List **orderby_clauses_p,
                             List **clause_columns_p);
/* Whether member em of class ec can be compared with index column indexcol. */
bool eclass_member_matches_indexcol(EquivalenceClass *ec, EquivalenceMember *em, IndexOptInfo *index,
                                    int indexcol);
/*
 * Whether rel's rows are unique given restrictlist (mergejoinable clauses
 * whose outer_is_left tells the table side) and equalities exprlist[i]
 * oprlist[i] against rel's columns, through a unique immediate index.
 * May set outer_is_left of rel's own restrictions.
 */
bool relation_has_unique_index_for(PlannerInfo *root, RelOptInfo *rel, List *restrictlist, List *exprlist,
                                   List *oprlist);
/*
 * The index conditions the scan evaluates for the matched clauses
 * (RestrictInfos) and their 0-based columns: boolean forms, prefix ranges
 * of LIKE and pattern operators, network ranges and cut row comparisons.
 */
void expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses, List *indexclausecols,
                                 List **indexquals_p, List **indexqualcols_p);
/*
 * The row comparison cut to the columns the index can use from indexcol
 * on: the clause itself, a shorter (weakened) RowCompareExpr or one OpExpr.
 * *indexcolnos receives the columns used, *var_on_left_p whether the
 * indexed side is on the left.
 */
Expr *adjust_rowcompare_for_index(RowCompareExpr *clause, IndexOptInfo *index, int indexcol, List **indexcolnos,
                                  bool *var_on_left_p);

/* ---- OR restrictions from join clauses (orindxpath.cpp) ---- */

/*
 * Adds to rel's restrictions the best OR restriction that an OR join clause
 * implies for rel alone, correcting that join clause's cached selectivity.
 * True when one was added (the caller re-estimates rel's size).
 */
bool create_or_index_quals(PlannerInfo *root, RelOptInfo *rel);

/* ---- TID scans (tidpath.cpp) ---- */

/* Offers a TID scan path when rel's restrictions name row identifiers. */
void create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel);

/* ---- path keys (pathkeys.cpp) ---- */

/* How two orderings compare. */
enum PathKeysComparison : int32 {
    PATHKEYS_EQUAL = 0,     /* the same */
    PATHKEYS_BETTER1 = 1,   /* the first is longer and begins with the second */
    PATHKEYS_BETTER2 = 2,   /* vice versa */
    PATHKEYS_DIFFERENT = 3, /* neither begins with the other */
};

PathKeysComparison compare_pathkeys(List *keys1, List *keys2);
/* keys2 is at least as well sorted as keys1. */
bool pathkeys_contained_in(List *keys1, List *keys2);
/* The cheapest path of paths (by cost_criterion) ordered by pathkeys and needing no more than required_outer. */
Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                     CostSelector cost_criterion);
/* The order a join keeps from its outer path's outer_pathkeys. */
List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, List *outer_pathkeys);
/* Replaces the clause's merged classes by their survivors. */
void update_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo);
/* The merge clauses of restrictinfos usable with the ordering pathkeys (of the outer side when outer_keys). */
List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, bool outer_keys, List *restrictinfos);
/* The outer orderings worth sorting for a merge join on mergeclauses. */
List *select_outer_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, RelOptInfo *joinrel);
/* The inner ordering matching mergeclauses ordered by outer_pathkeys. */
List *make_inner_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, List *outer_pathkeys);

/* ---- equivalence classes (equivclass.cpp) ---- */

/* Whether clause was derived from the same class as some clause of clauselist. */
bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);
