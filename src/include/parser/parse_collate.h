/*
 * Collation assignment: one bottom-up pass over a finished expression tree
 * (or every expression of a query level) fixes result and input collations
 * by the SQL derivation rules. Called after analysis of a statement or of a
 * stand-alone expression (defaults, constraints, index expressions).
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/*
 * Assigns collations in the target list, RETURNING list, join tree,
 * HAVING and LIMIT/OFFSET of query (not its WITH list or range table,
 * which were done when analysed). ERROR 42P21 on mismatches that matter.
 */
void assign_query_collations(ParseState *pstate, Query *query);

/* Each element of exprs by itself, so the elements do not influence each other. */
void assign_list_collations(ParseState *pstate, List *exprs);

/* Assigns collations throughout one expression tree (expr may be null). */
void assign_expr_collations(ParseState *pstate, Node *expr);

/*
 * The collation the list derives as a whole (0 when nothing in it is
 * collatable), assigning collations inside it on the way. A conflict of
 * implicit collations gives 0 with none_ok, else ERROR 42P21.
 */
Oid select_common_collation(ParseState *pstate, List *exprs, bool none_ok);
