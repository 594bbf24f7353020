/*
 * EXPLAIN: the output state and its emitters for text, XML, JSON and YAML,
 * the plan-tree renderer and the statement driver. Server modules (foreign
 * wrappers' explain callbacks, plan loggers) call the emitters and set the
 * context's fields directly, so the field order and format numbers are fixed.
 */
#pragma once

#include "c.h"

#include "lib/stringinfo.h"
#include "nodes/params.h"

struct List;
struct Node;
struct Query;
struct PlannedStmt;
struct QueryDesc;
struct IntoClause;
struct ExplainStmt;
struct ExecuteStmt;
struct DestReceiver;
struct tupleDesc;
struct PlanNodeState;

enum ExplainFormat : int32 {
    EXPLAIN_FORMAT_TEXT = 0,
    EXPLAIN_FORMAT_XML = 1,
    EXPLAIN_FORMAT_JSON = 2,
    EXPLAIN_FORMAT_YAML = 3,
};

struct ExplainContext {
    StringInfo output;       /* the growing text; the caller frees its data */
    bool verbose;
    bool analyze;
    bool costs;              /* the only option on by default */
    bool buffers;
    bool timing;
    int32 format;            /* ExplainFormat */
    PlannedStmt *plannedStmt; /* set by ExplainPrintPlan */
    List *rangeTable;        /* set by ExplainPrintPlan */
    int32 indent;            /* nesting depth, two blanks a level */
    List *groupingStack;     /* JSON/YAML: per open group, 1 once it has a member */
};

/* The namespace of the XML document's root element. */
constexpr const char *EXPLAIN_XML_NAMESPACE = "urn:corvex:explain:1"; /* chosen */

/* Replaces planning and explaining of one rewritten query. */
using ExplainOneQuery_hook_type = void (*)(Query *query, IntoClause *into, ExplainContext *es,
                                           const char *queryString, ParamList params);
extern ExplainOneQuery_hook_type ExplainOneQuery_hook;
/* The display name of an index, or null for the catalog name. */
using explain_get_index_name_hook_type = const char *(*) (Oid indexId);
extern explain_get_index_name_hook_type explain_get_index_name_hook;

/* ---- emitters; all write into es->output ---- */
/* Zeroes the context, turns costs on, creates an empty output buffer (current memory context). */
void ExplainInitState(ExplainContext *es);
void ExplainBeginOutput(ExplainContext *es);
void ExplainEndOutput(ExplainContext *es);
void ExplainSeparatePlans(ExplainContext *es);
void ExplainPropertyText(const char *qlabel, const char *value, ExplainContext *es);
void ExplainPropertyInteger(const char *qlabel, int value, ExplainContext *es);
void ExplainPropertyLong(const char *qlabel, long value, ExplainContext *es);
void ExplainPropertyFloat(const char *qlabel, double value, int ndigits, ExplainContext *es);
/* data is a list of C strings. */
void ExplainPropertyList(const char *qlabel, List *data, ExplainContext *es);
void ExplainOpenGroup(const char *objtype, const char *labelname, bool labeled, ExplainContext *es);
void ExplainCloseGroup(const char *objtype, const char *labelname, bool labeled, ExplainContext *es);
void ExplainDummyGroup(const char *objtype, const char *labelname, ExplainContext *es);
/* Flags of ExplainXMLTag. */
constexpr int X_OPENING = 0;
constexpr int X_CLOSING = 1;
constexpr int X_CLOSE_IMMEDIATE = 2;
constexpr int X_NOWHITESPACE = 4;
void ExplainXMLTag(const char *tagname, int flags, ExplainContext *es);

/* ---- the driver ---- */
void ExplainQuery(ExplainStmt *stmt, const char *queryString, ParamList params, DestReceiver *dest);
/* One column "QUERY PLAN": xml, json or text by the last format option. */
tupleDesc *ExplainResultDesc(ExplainStmt *stmt);
void ExplainOneUtility(Node *utilityStmt, IntoClause *into, ExplainContext *es, const char *queryString,
                       ParamList params);
void ExplainOnePlan(PlannedStmt *plannedstmt, IntoClause *into, ExplainContext *es, const char *queryString,
                    ParamList params);
/* Records the statement and range table in es and prints the plan-state tree. */
void ExplainPrintPlan(ExplainContext *es, QueryDesc *queryDesc);
void ExplainQueryText(ExplainContext *es, QueryDesc *queryDesc);
void ExplainExecuteQuery(ExecuteStmt *execstmt, IntoClause *into, ExplainContext *es, const char *queryString,
                         ParamList params);

/* ---- the renderer ---- */
void ExplainNode(PlanNodeState *planstate, List *ancestors, const char *relationship, const char *plan_name,
                 ExplainContext *es);
/* The hook's name, else the catalog name quoted as an identifier. */
const char *explain_get_index_name(Oid indexId);
