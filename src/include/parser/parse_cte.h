/*
 * WITH clauses: the names, order of analysis and output columns of common
 * table expressions, and the rules that make a recursive one evaluable.
 * Called by statement analysis; works on the raw statements of the items.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/*
 * Analyses every item of withClause (their ctequery become Query trees),
 * fills pstate->cteScope, sets hasModifyingCte and returns cteScope.
 */
List *transformWithClause(ParseState *pstate, WithClause *withClause);

/*
 * Records cte's output columns from tlist (its query's target or RETURNING
 * list); ERROR 42P10 when it has more alias names than columns.
 */
void analyzeCTETargetList(ParseState *pstate, CommonTableExpr *cte, List *tlist);
