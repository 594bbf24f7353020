/*
 * Operator resolution.
 */
#include "parser/parse_oper.h"

/* TODO(standin:parser): operator resolution is being written with the candidate lookups. */
Expr *make_op(ParseState *, List *, Node *, Node *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("operators are not supported yet")));
}

/* TODO(standin:parser): operator resolution is being written with the candidate lookups. */
Expr *make_scalar_array_op(ParseState *, List *, bool, Node *, Node *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("operators are not supported yet")));
}
