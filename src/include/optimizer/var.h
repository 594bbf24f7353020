/*
 * Questions about the column references (Vars) in an expression or a whole
 * Query, aware of query levels: a Var's varlevelsup is compared with the
 * wanted level plus how deep the walk is inside sub-queries. Also collecting
 * an expression's Vars and replacing references to join output columns by
 * the joined columns. Results are allocated in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/primnodes.h"

struct PlannerInfo;

/* What pull_var_clause and flatten_tlist do on meeting an Aggref. */
enum PVCAggregateBehavior : int32 {
    PVC_REJECT_AGGREGATES = 0,  /* internal error */
    PVC_INCLUDE_AGGREGATES = 1, /* collect it, do not look inside */
    PVC_RECURSE_AGGREGATES = 2, /* ignore it, search its arguments */
};

/* The same for a PlaceHolderVar. */
enum PVCPlaceHolderBehavior : int32 {
    PVC_REJECT_PLACEHOLDERS = 0,
    PVC_INCLUDE_PLACEHOLDERS = 1,
    PVC_RECURSE_PLACEHOLDERS = 2,
};

/* The range-table indexes (a new set) of the level-0 references in node. */
Bitmapset *pull_varnos(Node *node);
/* The same for references of query level levelsup. */
Bitmapset *pull_varnos_of_level(Node *node, int levelsup);

/* Adds varattno + 8 of every level-0 Var of relation varno to *varattnos (sub-queries not searched). */
void pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos);

/* The Vars (new list, the nodes shared) of query level levelsup, in walk order. */
List *pull_vars_of_level(Node *node, int levelsup);

/* Whether node holds a level-0 Var, a CURRENT OF, or a level-0 place-holder (sub-queries not searched). */
bool contain_var_clause(Node *node);

/* Whether node refers to a column of query level levelsup (relative to node). */
bool contain_vars_of_level(Node *node, int levelsup);

/* The location of the first Var of level levelsup with a known location, or -1. */
int locate_var_of_level(Node *node, int levelsup);
/* The same, restricted to Vars of range-table index varno. */
int locate_var_of_relation(Node *node, int varno, int levelsup);

/* The lowest query level node refers to (Vars, Aggrefs, place-holders, CURRENT OF), or -1. */
int find_minimum_var_level(Node *node);

/* The Vars (and per the behaviours, Aggrefs and place-holders) of level 0, in walk order, duplicates kept. */
List *pull_var_clause(Node *node, PVCAggregateBehavior aggbehavior, PVCPlaceHolderBehavior phbehavior);

/* A copy of node with references to join output columns replaced by the joined expressions. */
Node *flatten_join_alias_vars(PlannerInfo *root, Node *node);
