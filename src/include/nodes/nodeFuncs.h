/*
 * Generic questions to expression trees (result type, type modifier,
 * collation, source location, whether a set can be returned) and the
 * generic traversals: walkers that look at the sub-expressions of every
 * kind, and mutators that build a modified copy. Everything here is a pure
 * function of the tree; results are made in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"
#include "nodes/primnodes.h"

struct Query;

/* Flag bits of the query-level walkers and mutators. */
#define WALK_SKIP_RTE_SUBQUERIES 0x01 /* skip (walker) or deep-copy (mutator) range-table sub-queries */
#define WALK_SKIP_CTE_QUERIES 0x02    /* skip or deep-copy the WITH list */
#define WALK_SKIP_JOIN_ALIASES 0x04   /* skip or deep-copy join entries' alias variables */
#define WALK_SKIP_RANGE_TABLE 0x08    /* query_tree_walker: do not visit the range table */
#define WALK_VISIT_RTES 0x10          /* range_table_walker: call back on each entry first */
#define MUTATE_IN_PLACE 0x20          /* query_tree_mutator: change the given Query itself */

/*
 * Callbacks. A walker returns true to stop the walk; a mutator returns the
 * node to put in place of the one given. Both are called with null too.
 */
using tree_walker_callback = bool (*)(Node *node, void *context);
/*
 * A walker over a typed context, usable where a tree_walker_callback is
 * asked for: the call through the generic pointer type then reaches a
 * function of exactly that type (a cast of the walker itself would not).
 */
template <typename Context, bool (*Walker)(Node *, Context *)> bool typed_walker(Node *node, void *context)
{
    return Walker(node, static_cast<Context *>(context));
}
using tree_mutator_callback = Node *(*) (Node *node, void *context);

/* Result type; 0 for null. ERROR "unrecognized node type: %d" for a non-expression. */
Oid exprType(const Node *expr);
/* Type modifier; -1 when none can be determined (never an error). */
int32 exprTypmod(const Node *expr);
/*
 * Whether expr is a length-coercion call (or array coercion); *coercedTypmod
 * (when given) receives the modifier coerced to, -1 when the answer is false.
 */
bool exprIsLengthCoercion(const Node *expr, int32 *coercedTypmod);
/* A new RelabelType to typmod over expr with its top relabelings stripped. */
Node *relabel_to_typmod(Node *expr, int32 typmod);
/* Whether the expression can return a set; sub-queries are not entered. */
bool expression_returns_set(Node *clause);

/* Result collation; 0 for none or null. ERROR for a non-expression. */
Oid exprCollation(const Node *expr);
/* The collation the node applies to its inputs; 0 when the kind has none. */
Oid exprInputCollation(const Node *expr);
/* Stores the result collation; ERROR for kinds without one to set. */
void exprSetCollation(Node *expr, Oid collation);
/* Stores the input collation of the kinds that have one; others unchanged. */
void exprSetInputCollation(Node *expr, Oid inputcollation);

/* Byte offset of the leftmost token of the construct; -1 when unknown. */
int32 exprLocation(const Node *expr);

/*
 * The generic traversals. The walkers return true as soon as a callback call
 * returns true. The mutators never change the input tree (except
 * query_tree_mutator with MUTATE_IN_PLACE); they return new nodes made in
 * the current memory context that share the sub-trees they do not replace.
 */
bool expression_tree_walker(Node *node, tree_walker_callback walker, void *context);
Node *expression_tree_mutator(Node *node, tree_mutator_callback mutator, void *context);

bool query_tree_walker(Query *query, tree_walker_callback walker, void *context, int flags);
Query *query_tree_mutator(Query *query, tree_mutator_callback mutator, void *context, int flags);

bool range_table_walker(List *rtable, tree_walker_callback walker, void *context, int flags);
List *range_table_mutator(List *rtable, tree_mutator_callback mutator, void *context, int flags);

bool query_or_expression_tree_walker(Node *node, tree_walker_callback walker, void *context, int flags);
Node *query_or_expression_tree_mutator(Node *node, tree_mutator_callback mutator, void *context,
                                       int flags);

/* The walker of raw parse trees (before parse analysis). */
bool raw_expression_tree_walker(Node *node, tree_walker_callback walker, void *context);
