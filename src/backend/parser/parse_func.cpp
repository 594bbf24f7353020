/*
 * Function call resolution.
 */
#include "parser/parse_func.h"

/* TODO(standin:parser): function resolution is being written with the candidate lookups. */
Node *ParseFuncOrColumn(ParseState *, List *, List *, List *, bool, bool, bool, WindowDef *, bool is_column, int)
{
    if (is_column)
        return nullptr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("function calls are not supported yet")));
}
