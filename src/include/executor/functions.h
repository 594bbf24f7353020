/*
 * The executor of SQL-language functions.
 *
 * TODO(standin:executor): the executor implements fmgr_sql; until then it raises
 * 0A000.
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
    Oid collation;     /* the call's input collation, given to collatable parameters */
};
using SQLFunctionParseInfoPtr = SQLFunctionParseInfo *;

/*
 * Parse information from the function's catalog row and, for polymorphic
 * parameters, the call expression (may be null); in the current context.
 */
SQLFunctionParseInfoPtr prepare_sql_fn_parse_info(HeapTupleData *procedureTuple, Node *call_expr, Oid inputCollation);
/* Installs the parameter-reference hooks of a SQL function body into pstate. */
void sql_fn_parser_setup(ParseState *pstate, SQLFunctionParseInfoPtr pinfo);
/*
 * Checks that the last query of the list yields rettype; true when it
 * returns a whole row of it. ERROR 42P13 "return type mismatch in function
 * declared to return %s" when it does not fit.
 */
bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
                         JunkFilter **junkFilter);

Datum fmgr_sql(QX_FUNCTION_ARGS);
