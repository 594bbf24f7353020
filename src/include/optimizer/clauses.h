/*
 * Clause utilities of the planner: taking expressions apart.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

/* The first argument of an operator expression, or null when it has none. */
Node *get_leftop(const Expr *clause);
/* The second argument when it has at least two, else null. */
Node *get_rightop(const Expr *clause);

/* One expression for a list of AND-ed conditions: the single one, an AND of all, or true for none. */
Expr *make_ands_explicit(List *andclauses);
/* The AND-ed conditions of an expression as a list: an AND's arguments, none for constant true, else the expression. */
List *make_ands_implicit(Expr *clause);
/* qual1 AND qual2; either alone when the other is null. */
Node *make_and_qual(Node *qual1, Node *qual2);

/* The node under any implicit casts (a null node stays null). */
Node *strip_implicit_coercions(Node *node);
