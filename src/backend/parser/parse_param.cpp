/*
 * Query parameters: fixed and deduced parameter types.
 */
#include "parser/parse_param.h"

#include "utils/elog.h"

/* TODO(standin:parser): the parameter hooks fill these in. */
void parse_fixed_parameters(ParseState *, Oid *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("query parameters are not supported yet")));
}
void parse_variable_parameters(ParseState *, Oid **, int *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("query parameters are not supported yet")));
}
void check_variable_parameters(ParseState *, Query *) {}
