/*
 * Target-list utilities: searching and building lists of TargetEntry,
 * comparing their types and collations, and turning sort/group clauses into
 * columns, operators and expressions. Used by the planner, parse analysis and
 * the executor; results are new lists in the current memory context whose
 * expressions are shared unless said otherwise.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "optimizer/var.h"

/* The first entry whose expression equals node, or null. */
TargetEntry *tlist_member(Node *node, List *targetlist);
/* The same, ignoring RelabelTypes on both sides. */
TargetEntry *tlist_member_ignore_relabel(Node *node, List *targetlist);

/* A new target list of the Vars (and per the behaviours, Aggrefs and PlaceHolderVars) of tlist. */
List *flatten_tlist(List *tlist, PVCAggregateBehavior aggbehavior, PVCPlaceHolderBehavior phbehavior);
/* tlist extended by a copy of each expression not yet in it, numbered on, unnamed. */
List *add_to_flat_tlist(List *tlist, List *exprs);

/* The entries' expressions in order, resjunk entries only when include_junk. */
List *get_tlist_exprs(List *tlist, bool include_junk);
/* The non-junk entries' types (collations) are exactly the list; a junk entry fails unless junk_ok. */
bool tlist_same_datatypes(List *tlist, List *colTypes, bool junk_ok);
bool tlist_same_collations(List *tlist, List *colCollations, bool junk_ok);

/* The entry of a sort/group reference; internal error when there is none. */
TargetEntry *get_sortgroupref_tle(uint32 sortref, List *targetList);
TargetEntry *get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList);
Node *get_sortgroupclause_expr(SortGroupClause *sgClause, List *targetList);
List *get_sortgrouplist_exprs(List *sgClauses, List *targetList);

/* New arrays (palloc) of the clauses' equality operators and of their entries' column numbers. */
Oid *extract_grouping_ops(List *groupClause);
int16 *extract_grouping_cols(List *groupClause, List *tlist);
/* Every clause has a sort operator / is hashable (true for none). */
bool grouping_is_sortable(List *groupClause);
bool grouping_is_hashable(List *groupClause);
