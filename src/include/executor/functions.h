/*
 * SQL-language functions: their call handler, the parse-time hooks of their
 * bodies, the check of a body's result, and the destination of its rows.
 */
#pragma once

#include "fmgr.h"
#include "nodes/parsenodes.h"

struct HeapTupleData;
struct JunkFilter;
struct ParseState;

/* What parsing a SQL function's body needs to resolve its parameter references. */
struct SQLFunctionParseInfo {
    char *fname;       /* the function's name, for messages */
    int nargs;         /* number of declared parameters */
    Oid *argtypes;     /* their actual types (polymorphic ones resolved from the call) */
    char **argnames;   /* input parameter names (an entry may be null), or null when not all are named */
    Oid collation;     /* the call's input collation, given to collatable parameters */
};
using SQLFunctionParseInfoPtr = SQLFunctionParseInfo *;

/*
 * Parse information from the function's catalog row and, for polymorphic
 * parameters, the call expression (may be null); in the current context.
 */
SQLFunctionParseInfoPtr prepare_sql_fn_parse_info(HeapTupleData *procedureTuple, Node *call_expr, Oid inputCollation);
/*
 * Installs the parameter-reference hooks of a SQL function body into pstate:
 * $n, and parameter names that no table column of the query takes.
 */
void sql_fn_parser_setup(ParseState *pstate, SQLFunctionParseInfoPtr pinfo);
/*
 * Checks that the final statement of the analysed queries (the last one
 * setting the command tag) yields rettype; true when it returns a whole row.
 * ERROR 42P13 when it does not fit. With modifyTargetList the final target
 * list may be relabelled and padded for dropped columns to match the row
 * exactly; the flag tells whether that could change the query's meaning.
 * junkFilter (optional) receives a filter from the final rows to the result.
 */
bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
                         JunkFilter **junkFilter);

/* The destination that stores a body's result rows (the handler fills it in). */
struct DestReceiver;
DestReceiver *CreateSQLFunctionDestReceiver();

/* The call handler of SQL-language functions. */
Datum fmgr_sql(QX_FUNCTION_ARGS);
