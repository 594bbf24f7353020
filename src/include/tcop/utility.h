/*
 * Classification of statements: the command tag a client sees in the
 * completion message and refusals, and the statement's class for
 * log_statement.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/* The log_statement classes; the parameter takes "none", "ddl", "mod" and "all". */
enum LogStmtLevel : int32 {
    LOGSTMT_NONE = 0,
    LOGSTMT_DDL = 1,
    LOGSTMT_MOD = 2,
    LOGSTMT_ALL = 3,
};

/* The tag of a raw statement, an analysed Query or a PlannedStmt; "???" (after a WARNING) when unknown. */
const char *CreateCommandTag(Node *parsetree);
/* The ALTER tag of an object kind; "???" for a kind that has none. */
const char *AlterObjectTypeCommandTag(ObjectKind objtype);
/* The log_statement class of a statement; all (after a WARNING) when unknown. */
LogStmtLevel GetCommandLogLevel(Node *parsetree);

/* ERROR 25006 "cannot execute <cmdname> in a read-only transaction" when the transaction is read-only. */
void PreventCommandIfReadOnly(const char *cmdname);

/* The analysed query inside an EXPLAIN (through nested EXPLAINs) or CREATE TABLE AS, else null. */
Query *UtilityContainsQuery(Node *parsetree);
