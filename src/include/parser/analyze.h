/*
 * Statement analysis: the entry points that turn one raw statement into a
 * Query (the backend, PREPARE, views, rules, sub-selects), the dispatch by
 * statement kind and the SELECT, VALUES, set-operation, INSERT, UPDATE,
 * DELETE, cursor, EXPLAIN, CREATE TABLE AS and FOR UPDATE/SHARE analysis.
 * Everything runs in the caller's memory context and transaction.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/* Sees every top-level analysed query, after parameter checks; set by loadable modules (chain to the old value). */
using post_parse_analyze_hook_type = void (*)(ParseState *pstate, Query *query);
extern post_parse_analyze_hook_type post_parse_analyze_hook;

/* One Query for parseTree; numParams > 0 fixes the types of $1..$numParams. */
Query *parse_analyze(Node *parseTree, const char *sourceText, Oid *paramTypes, int numParams);

/*
 * As parse_analyze, inferring the types of $n references: *paramTypes (palloc'd
 * or null) and *numParams grow with what is inferred.
 */
Query *parse_analyze_varparams(Node *parseTree, const char *sourceText, Oid **paramTypes, int *numParams);

/* A Query for a subquery, sub-link or WITH query analysed under parentParseState. */
Query *parse_sub_analyze(Node *parseTree, ParseState *parentParseState, CommonTableExpr *parentCTE,
                         bool locked_from_parent);

/* transformStmt after turning a top-level SELECT ... INTO into CREATE TABLE AS. */
Query *transformTopLevelStmt(ParseState *pstate, Node *parseTree);
/* Dispatch by statement kind; any other statement becomes a utility Query. */
Query *transformStmt(ParseState *pstate, Node *parseTree);

/* Whether analysing parseTree (may be null) needs a snapshot. */
bool analyze_requires_snapshot(Node *parseTree);

/* SELECT, VALUES and set operations. */
Query *transformSelectStmt(ParseState *pstate, SelectStmt *stmt);
Query *transformValuesClause(ParseState *pstate, SelectStmt *stmt);
Query *transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt);
/* A SetOperationStmt or RangeTblRef for stmt; with targetlist, the node's column descriptions. */
Node *transformSetOperationTree(ParseState *pstate, SelectStmt *stmt, bool isTopLevel, List **targetlist);
/* Fixes the columns of the recursive WITH query being analysed from its non-recursive branch. */
void determineRecursiveColTypes(ParseState *pstate, Node *larg, List *nrtargetlist);

/* INSERT, UPDATE, DELETE. */
Query *transformInsertStmt(ParseState *pstate, InsertStmt *stmt);
Query *transformUpdateStmt(ParseState *pstate, UpdateStmt *stmt);
Query *transformDeleteStmt(ParseState *pstate, DeleteStmt *stmt);
/*
 * The assigned values of one INSERT row, put in place of the values in
 * exprlist (a list the caller made for the row), which is returned;
 * stmtcols is the statement's column list (may be NIL).
 */
List *transformInsertRow(ParseState *pstate, List *exprlist, List *stmtcols, List *icolumns, List *attrnos);
/* Columns of a row-valued expression, or -1. */
int count_rowexpr_columns(ParseState *pstate, Node *expr);
/* The analysed RETURNING list (NIL for none). */
List *transformReturningList(ParseState *pstate, List *returningList);

/* DECLARE CURSOR, EXPLAIN, CREATE TABLE AS. */
Query *transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt);
Query *transformExplainStmt(ParseState *pstate, ExplainStmt *stmt);
Query *transformCreateTableAsStmt(ParseState *pstate, CreateTableAsStmt *stmt);

/* FOR UPDATE/SHARE. ERROR 0A000 when qry cannot lock rows. */
void CheckSelectLocking(Query *qry);
/* Adds the row marks of lc to qry (and its subqueries). */
void transformLockingClause(ParseState *pstate, Query *qry, LockingClause *lc, bool pushedDown);
/* Adds or strengthens the row mark of range-table entry rtindex. */
void applyLockingClause(Query *qry, Index rtindex, bool forUpdate, bool noWait, bool pushedDown);
