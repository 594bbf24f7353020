/*
 * Questions about the column references (Vars) in an expression or a whole
 * Query, aware of query levels: a Var's varlevelsup is compared with the
 * wanted level plus how deep the walk is inside sub-queries.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/primnodes.h"

/* The range-table indexes (a new set) of the level-0 references in node. */
Bitmapset *pull_varnos(Node *node);

/* Whether node refers to a column of query level levelsup (relative to node). */
bool contain_vars_of_level(Node *node, int levelsup);

/* The location of the first Var of level levelsup with a known location, or -1. */
int locate_var_of_level(Node *node, int levelsup);

/* The location of the first Var of range-table entry relid at level levelsup with a known location, or -1. */
int locate_var_of_relation(Node *node, int relid, int levelsup);
