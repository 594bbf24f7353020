/*
 * Aggregate and window-function calls and their placement checks.
 */
#include "parser/parse_agg.h"

#include "utils/elog.h"

/* TODO(standin:parser): the aggregate and window analysis fills these in. */
void transformAggregateCall(ParseState *, Aggref *agg, List *args, List *, bool) { agg->args = args; }
void transformWindowFuncCall(ParseState *, WindowFunc *, WindowDef *) {}
void parseCheckAggregates(ParseState *, Query *) {}
void parseCheckWindowFuncs(ParseState *, Query *) {}
void build_aggregate_fnexprs(const Oid *, int, Oid, Oid, Oid, Oid, Oid, Expr **transfnexpr, Expr **finalfnexpr)
{
    *transfnexpr = nullptr;
    *finalfnexpr = nullptr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("aggregate call expressions are not supported yet")));
}
