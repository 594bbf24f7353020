/*
 * Statement analysis.
 */
#include "parser/analyze.h"

#include "utils/elog.h"

/* TODO(standin:parser): the statement analysis makes the child level and dispatches the statement. */
Query *parse_sub_analyze(Node *, ParseState *, CommonTableExpr *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("sub-statement analysis is not supported yet")));
}
