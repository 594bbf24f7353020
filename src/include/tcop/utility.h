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
/* ERROR 25006 "cannot execute <cmdname> during recovery" while recovery runs. */
void PreventCommandDuringRecovery(const char *cmdname);

struct PlannedStmt;
/* Whether the statement changes no data (a plain SELECT without row marks or data-modifying WITH). */
bool CommandIsReadOnly(Node *parsetree);

struct tupleDesc;
/* Whether the utility statement returns rows; a FETCH of a missing portal is false, not an error. */
bool UtilityReturnsTuples(Node *parsetree);
/* A fresh descriptor of the rows the utility statement returns, or null. */
tupleDesc *UtilityTupleDescriptor(Node *parsetree);
/* The analysed query inside EXPLAIN (through nested ones) or CREATE TABLE AS, or null. */
Query *UtilityContainsQuery(Node *parsetree);

struct DestReceiver;
struct ParamListData;
/* Size of the completion-tag buffers callers pass. */
constexpr int COMPLETION_TAG_BUFSIZE = 64;

using ProcessUtility_hook_type = void (*)(Node *parsetree, const char *queryString, ParamListData *params,
                                          bool isTopLevel, DestReceiver *dest, char *completionTag);
/* A module's replacement for standard_ProcessUtility; empty unless a module sets it. */
extern ProcessUtility_hook_type ProcessUtility_hook;
/* Runs one utility statement; completionTag (when given) receives its tag. */
void ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                    DestReceiver *dest, char *completionTag);
void standard_ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                             DestReceiver *dest, char *completionTag);
