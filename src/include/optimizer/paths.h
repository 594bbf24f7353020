/*
 * Access paths and the equivalence-class machinery that joins consult: the
 * join clauses implied by classes of equal expressions.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/pathnode.h"

/* ---- base-relation paths and the join search driver: allpaths.cpp ---- */

/* "geqo" and "geqo_threshold": join lists of at least that many items go to the genetic search. */
#include "guc_vars/optimizer/paths.h"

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

/*
 * Absorbs a merge-joinable binary equality into the classes of root (making,
 * extending or merging classes); false when the clause must stay an
 * ordinary clause. Allocates in the current context.
 */
bool process_equivalence(PlannerInfo *root, RestrictInfo *restrictinfo, bool below_outer_join);
/* expr exposing exactly req_type and req_collation (at most one RelabelType added on top). */
Expr *canonicalize_ec_expression(Expr *expr, Oid req_type, Oid req_collation);
/* Appends a new member to ec; an empty relids makes it (and ec) constant. */
EquivalenceMember *add_eq_member(EquivalenceClass *ec, Expr *expr, Bitmapset *relids, bool is_child,
                                 Oid datatype);
/*
 * The class holding expr under the sort semantics given; null when there is
 * none and create_it is false, else a new one-member class made in
 * root->planner_context. rel (may be empty) selects child members.
 */
EquivalenceClass *get_eclass_for_sort_expr(PlannerInfo *root, Expr *expr, List *opfamilies, Oid opcintype,
                                           Oid collation, uint32 sortref, Bitmapset *rel, bool create_it);
/* Derives and distributes the restriction and join clauses of every class; after it no class merges. */
void generate_base_implied_equalities(PlannerInfo *root);
/* Turns outer-join clauses against constants into class members; distributes what is left of the lists. */
void reconsider_outer_join_clauses(PlannerInfo *root);
/* Some non-volatile class holds both expressions as (distinct) members. */
bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2);
/* Adds translated child members for child_rel to every class that mentions parent_rel. */
void add_child_rel_equivalences(PlannerInfo *root, AppendRelInfo *appinfo, RelOptInfo *parent_rel,
                                RelOptInfo *child_rel);
/* Replaces every member expression of every class by mutator(expression, context). */
void mutate_eclass_expressions(PlannerInfo *root, Node *(*mutator)(Node *node, void *context), void *context);
/* Join clauses of the first class matching index column indexcol (0-based) that could drive the index. */
List *generate_implied_equalities_for_indexcol(PlannerInfo *root, IndexOptInfo *index, int indexcol);
/* A merge join of rel on this class could use an ordering by it. */
bool eclass_useful_for_merging(EquivalenceClass *eclass, RelOptInfo *rel);
/* The clause is one interchangeable way to enforce a class some clause of clauselist already enforces. */
bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);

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

/* Ordering strategies of a PathKey: the B-tree less-than and greater-than strategies. */
constexpr int32 PATHKEY_STRATEGY_ASC = 1;
constexpr int32 PATHKEY_STRATEGY_DESC = 5;

/* A new non-canonical key in the current context. */
PathKey *makePathKey(EquivalenceClass *eclass, Oid opfamily, int32 strategy, bool nulls_first);
/* The one canonical key of root for these fields (made in planner_context when new). */
PathKey *make_canonical_pathkey(PlannerInfo *root, EquivalenceClass *eclass, Oid opfamily, int32 strategy,
                                bool nulls_first);
/* The key adds nothing after pathkeys: its class is a constant or already used. */
bool pathkey_is_redundant(PathKey *new_pathkey, List *pathkeys);
/* The canonical, non-redundant form of a list of keys made before the classes were complete. */
List *canonicalize_pathkeys(PlannerInfo *root, List *pathkeys);
/* The key of expr sorted by the family's ordering; null only when create_it is false and no class exists. */
PathKey *make_pathkey_from_sortinfo(PlannerInfo *root, Expr *expr, Oid opfamily, Oid opcintype, Oid collation,
                                    bool reverse_sort, bool nulls_first, uint32 sortref, Bitmapset *rel,
                                    bool create_it, bool canonicalize);
/* The key of expr sorted by the ordering operator; same contract as above. */
PathKey *make_pathkey_from_sortop(PlannerInfo *root, Expr *expr, Oid ordering_op, bool nulls_first, uint32 sortref,
                                  bool create_it, bool canonicalize);
/* How two canonical lists compare. */
PathKeysComparison compare_pathkeys(List *keys1, List *keys2);
/* keys2 is at least as well sorted as keys1 requires. */
bool pathkeys_contained_in(List *keys1, List *keys2);
/* The cheapest path of paths (by cost_criterion) ordered as pathkeys and needing no more than required_outer. */
Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                     CostSelector cost_criterion);
/* The same by the cost of fetching fraction of the rows. */
Path *get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, Bitmapset *required_outer,
                                                double fraction);
/* The ordering a scan of index in scandir delivers, as far as it interests the query. */
List *build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, ScanDirectionKind scandir);
/* The sub-query's ordering in the outer query's terms, as far as it can be seen from outside. */
List *convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys);
/* The ordering of a join's output given its outer path's. */
List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, List *outer_pathkeys);
/* The keys of ORDER BY / GROUP BY / DISTINCT clauses; without canonicalize, every key and non-canonical. */
List *make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist, bool canonicalize);
/* Sets the clause's left_eclass and right_eclass (making one-member classes where needed). */
void initialize_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo);
/* Replaces the clause's classes by the classes they were merged into. */
void update_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo);
/* The merge clauses usable with an input ordered by pathkeys (outer or inner side), in key order. */
List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, bool outer_keys, List *restrictinfos);
/* An outer-input ordering for merging on mergeclauses at joinrel. */
List *select_outer_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, RelOptInfo *joinrel);
/* The inner-input ordering matching outer_pathkeys for mergeclauses. */
List *make_inner_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, List *outer_pathkeys);
/* The number of leading keys of pathkeys that a merge join of rel could use. */
int32 pathkeys_useful_for_merging(PlannerInfo *root, RelOptInfo *rel, List *pathkeys);
/* The key's direction is the one the query or a merge wants. */
bool right_merge_direction(PlannerInfo *root, PathKey *pathkey);
/* The number of leading keys of pathkeys the query's own ordering could use. */
int32 pathkeys_useful_for_ordering(PlannerInfo *root, List *pathkeys);
/* pathkeys cut to the part that is of any use (the list itself when all of it is). */
List *truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys);
/* Some ordering of rel's paths could be of use. */
bool has_useful_pathkeys(PlannerInfo *root, RelOptInfo *rel);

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
