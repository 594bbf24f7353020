/*
 * SQL-language functions.
 *
 * TODO(standin:executor): running the function's queries needs the parser,
 * planner and executor; until then a call is refused.
 */
#include "corvex.h"

#include "executor/functions.h"

Datum fmgr_sql(QX_FUNCTION_ARGS)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function %u is not implemented", fcinfo->function->function_oid)));
    qx_unreachable();
}
