/*
 * Query-tree manipulation for rewriting: renumbering range-table references
 * when range tables are merged or queries nested, testing whether an entry or
 * column is referenced, finding aggregates, window functions and sub-selects,
 * substituting expressions for references, and adding conditions. Used by the
 * rewriter, rule definition, parse analysis and the planner.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"

/*
 * Detection walkers. node may be a Query (its expressions are walked, the
 * query itself not counting as a level) or a bare expression.
 */
bool checkExprHasAggs(Node *node);
/* Whether an Aggref of query level levelsup (relative to node) is present. */
bool contain_aggs_of_level(Node *node, int levelsup);
/* The location of the first Aggref of that level with a known location, else -1. */
int locate_agg_of_level(Node *node, int levelsup);
/* Any WindowFunc, not looking into sub-selects. */
bool checkExprHasWindowFuncs(Node *node);
int locate_windowfunc(Node *node);
/* Any SubLink; of a Query, range-table sub-queries and WITH queries are not examined. */
bool checkExprHasSubLink(Node *node);

/*
 * In-place renumbering of the references of query level sublevels_up
 * (relative to node); callers that must keep the input copy it first.
 */
void OffsetVarNodes(Node *node, int offset, int sublevels_up);
void ChangeVarNodes(Node *node, int old_varno, int new_varno, int sublevels_up);
/* Adds delta to every level field at or above min_sublevels_up (raised by 1 per sub-query entered). */
void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up);
void IncrementVarSublevelsUp_rtable(List *rtable, int delta_sublevels_up, int min_sublevels_up);

/* Whether anything at that level refers to range-table entry rt_index (or its column attno). */
bool rangeTableEntry_used(Node *node, int rt_index, int sublevels_up);
bool attribute_used(Node *node, int rt_index, int attno, int sublevels_up);

/*
 * Substitution of the Vars of one range-table entry. The callback returns
 * the replacement for a matched Var (sublevels_up tells how deep it is).
 */
struct replace_rte_variables_context;
using replace_rte_variables_callback = Node *(*) (Var *var, replace_rte_variables_context *context);
struct replace_rte_variables_context {
    replace_rte_variables_callback callback;
    void *callback_arg;
    int target_varno;
    int sublevels_up;    /* levels below the starting level, while walking */
    bool inserted_sublink;
};

/* A new tree; a SubLink brought in is recorded in the Query given, or in *outer_hasSubLinks. */
Node *replace_rte_variables(Node *node, int target_varno, int sublevels_up, replace_rte_variables_callback callback,
                            void *callback_arg, bool *outer_hasSubLinks);
Node *replace_rte_variables_mutator(Node *node, replace_rte_variables_context *context);

/*
 * Replaces references to target_varno by the matching expressions of
 * targetlist (the NEW placeholder of a rule); a column without an entry
 * keeps the updated row's value (event UPDATE, through update_varno) or
 * becomes a typed NULL.
 */
Node *ResolveNew(Node *node, int target_varno, int sublevels_up, RangeTblEntry *target_rte, List *targetlist,
                 CommandType event, int update_varno, bool *outer_hasSubLinks);

/* Renumbers the columns of target_varno through attno_map (entry k-1 for column k). */
Node *map_variable_attnos(Node *node, int target_varno, int sublevels_up, const int16 *attno_map,
                          int map_length, bool *found_whole_row);

/* ANDs a copy of qual into the query's WHERE (in place). */
void AddQual(Query *parsetree, Node *qual);
/* As AddQual with qual IS NOT TRUE, so a row whose qual is NULL passes. */
void AddInvertedQual(Query *parsetree, Node *qual);

/*
 * The query holding a rule action's OLD and NEW placeholders: the action
 * itself, or the SELECT of an INSERT ... SELECT, whose place in the action
 * goes to *subquery_ptr (else null) so that the caller can replace it.
 */
Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr);

/* The range-table indexes of a rule's placeholders in its stored condition and actions. */
#define PRS2_OLD_VARNO 1
#define PRS2_NEW_VARNO 2
