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
/* rinfo was derived from the same equivalence class as some clause of clauselist. */
bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);

/* ---- path keys (pathkeys.cpp) ---- */

/* Every key of keys1 leads keys2 in order (keys2 is at least as well ordered). */
bool pathkeys_contained_in(List *keys1, List *keys2);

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

/* ---- equivalence classes (equivclass.cpp) ---- */

/* Whether clause was derived from the same class as some clause of clauselist. */
bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);
