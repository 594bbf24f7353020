/*
 * The session's named prepared statements (protocol Parse and SQL PREPARE):
 * plan-cache sources by name, living until dropped or the session ends;
 * PREPARE, EXECUTE and DEALLOCATE.
 */
#pragma once

#include "c.h"

#include "nodes/params.h"
#include "utils/timestamp.h"

struct CachedPlanSource;
struct PrepareStmt;
struct ExecuteStmt;
struct DeallocateStmt;
struct IntoClause;
struct DestReceiver;
struct ExecutorState;
struct List;
struct tupleDesc;

struct PreparedStatement {
    char stmt_name[NAMEDATALEN]; /* the table key */
    CachedPlanSource *plansource;
    bool from_sql;               /* made by PREPARE, not by a Parse message */
    TimestampMicros prepare_time;
};

/* PREPARE: analyses and rewrites the statement, then enters it; nothing is entered on error. */
void PrepareQuery(PrepareStmt *stmt, const char *queryString);
/* EXECUTE, alone or (into set) as the source of CREATE TABLE AS; completionTag may be null. */
void ExecuteQuery(ExecuteStmt *stmt, IntoClause *intoClause, const char *queryString, ParamList params,
                  DestReceiver *dest, char *completionTag);
/* DEALLOCATE name, or every statement for DEALLOCATE ALL. */
void DeallocateQuery(DeallocateStmt *stmt);
/*
 * The EXECUTE's parameter expressions evaluated in estate (values live in its
 * per-row memory), coerced to the statement's types; null when it takes none.
 */
ParamList EvaluateParams(PreparedStatement *pstmt, List *params, const char *queryString, ExecutorState *estate);

/* Enters a saved source under name; 42P05 when the name is taken. */
void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql);
/* The statement of that name, or null (26000 when throwError). */
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
/* A copy of the result row description, or null when it returns no rows. */
tupleDesc *FetchPreparedStatementResultDesc(PreparedStatement *stmt);
/* A copy of the primary query's target list (revalidated). */
List *FetchPreparedStatementTargetList(PreparedStatement *stmt);
/* Drops the statement and its source; a missing one is an error only when showError. */
void DropPreparedStatement(const char *stmt_name, bool showError);
/* Drops every statement of the session (DISCARD ALL, DEALLOCATE ALL). */
void DropAllPreparedStatements();
