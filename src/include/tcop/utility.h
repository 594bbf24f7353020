/*
 * Utility statements: the classification of every statement (the command
 * tag a client sees in the completion message and refusals, its class for
 * log_statement), the refusals utility statements meet and their dispatch,
 * all answered from one table of statement kinds.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

#include <span>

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

/*
 * The statement table: one row per statement kind (the kinds the grammar
 * makes, and the analysed Query and planned PlannedStmt wrappers), saying
 * everything the functions above answer about it. They look the row up by
 * node tag; a kind without a row is unknown to all of them.
 */

/* What a row's handler gets: the arguments of ProcessUtility. */
struct UtilityCall {
    Node *parsetree;
    const char *queryString;
    ParamListData *params;
    bool isTopLevel;
    DestReceiver *dest;
    char *completionTag;
};

/* Refusals a statement kind meets before its handler, in this order. */
enum UtilityRefusal : uint8 {
    /* In a read-only transaction: PreventCommandIfReadOnly with the command tag, first of all. */
    UTILITY_REFUSE_READ_ONLY = 1 << 0,
    /* While recovery runs: PreventCommandDuringRecovery (check name). */
    UTILITY_REFUSE_IN_RECOVERY = 1 << 1,
    /* Within a security-restricted operation (42501, naming the check name). */
    UTILITY_REFUSE_RESTRICTED = 1 << 2,
    /* In a transaction block, a subtransaction or below top level: PreventTransactionChain (check name). */
    UTILITY_REFUSE_IN_BLOCK = 1 << 3,
    /* At top level outside a transaction block: RequireTransactionChain (check name). */
    UTILITY_REFUSE_OUTSIDE_BLOCK = 1 << 4,
};

/*
 * One statement kind. Refusals that hold for only some statements of a kind
 * (CREATE INDEX CONCURRENTLY, REINDEX DATABASE, the transaction statements'
 * own) are the handler's.
 */
struct UtilityStmtKind {
    NodeTag tag;
    /* The command tag, or null when command_tag_of computes it from the statement's fields. */
    const char *command_tag;
    const char *(*command_tag_of)(Node *parsetree);
    /* The log_statement class, unless log_level_of decides from the statement. */
    LogStmtLevel log_level;
    LogStmtLevel (*log_level_of)(Node *parsetree);
    uint8 refusals; /* UtilityRefusal bits */
    /* The command name the refusals other than the read-only one report. */
    const char *check_name;
    /* Whether it returns rows, and their descriptor; null: no rows, no descriptor. */
    bool (*returns_tuples)(Node *parsetree);
    tupleDesc *(*tuple_descriptor)(Node *parsetree);
    /* The analysed query it wraps (UtilityContainsQuery); null: none. */
    Query *(*contained_query)(Node *parsetree);
    /* Runs it after the refusals; null: not a statement ProcessUtility runs ("unrecognized node type"). */
    void (*run)(const UtilityCall &call);
};

/* The row of a node tag, or null when the tag is no statement kind. */
const UtilityStmtKind *GetUtilityStmtKind(NodeTag tag);
/* Every row, each kind once. */
std::span<const UtilityStmtKind> UtilityStmtKinds();
