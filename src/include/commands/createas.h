/*
 * CREATE TABLE AS, SELECT INTO and CREATE TABLE AS EXECUTE, and the receiver
 * that creates the new table from the executor's result row description and
 * stores the rows. Called by the utility dispatcher; EXPLAIN ANALYZE and
 * EXECUTE into a table use the receiver and the start flags.
 */
#pragma once

#include "c.h"

struct CreateTableAsStmt;
struct IntoClause;
struct ParamListData;
struct DestReceiver;

/* Runs the statement's query into its new table; completionTag (when given) gets "SELECT n". */
void ExecCreateTableAs(CreateTableAsStmt *stmt, const char *queryString, ParamListData *params, char *completionTag);

/* The executor start flag for the clause: rows with OIDs (32) or without (64). */
int GetIntoRelEFlags(IntoClause *intoClause);

/* A new receiver in the current memory context; the clause may be filled in later by the caller. */
DestReceiver *CreateIntoRelDestReceiver(IntoClause *intoClause);
