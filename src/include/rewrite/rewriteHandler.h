/*
 * The query rewriter: applies the rules of INSERT, UPDATE and DELETE target
 * tables, completes the target lists of data changes, expands views, and
 * takes the locks stored queries need. Called by the main loop's
 * analyse-and-rewrite steps, PREPARE, EXPLAIN and CREATE TABLE AS.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "utils/rel.h"

/*
 * The queries to plan and run for one analysed statement (possibly none);
 * utility statements pass unchanged. Allocates in the current context.
 */
List *QueryRewrite(Query *parsetree);

/* Locks what a stored query (rule action, view query) uses and refreshes what may have changed. */
void AcquireRewriteLocks(Query *parsetree, bool forUpdatePushedDown);

/* Expands every view the query reads, recursively; activeRIRs lists the views being expanded. */
Query *fireRIRrules(Query *parsetree, List *activeRIRs, bool forUpdatePushedDown);

/* The column's default coerced to its type, or null when it has none. */
Node *build_column_default(Relation rel, int attrno);

/*
 * Target lists of data changes: one entry per assigned column in column
 * order, defaults filled in, junk entries after; *attrno_list (when given)
 * gets the column numbers the statement names, for rewriteValuesRTE.
 */
void rewriteTargetListIU(Query *parsetree, Relation target_relation, List **attrno_list);
void rewriteValuesRTE(RangeTblEntry *rte, Relation target_relation, List *attrnos);
/* Appends the junk entry identifying the row to change ("ctid", or "wholerow" for a view). */
void rewriteTargetListUD(Query *parsetree, RangeTblEntry *target_rte, Relation target_relation);
