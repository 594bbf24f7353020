/*
 * The executor of SQL-language functions.
 *
 * TODO(standin:executor): the executor implements fmgr_sql; until then it raises
 * 0A000.
 */
#pragma once

#include "fmgr.h"

Datum fmgr_sql(QX_FUNCTION_ARGS);
