// A procedural language for the regression files, so that CREATE LANGUAGE
// and DO run end to end without a real language: its call handler, inline
// handler and validator report in NOTICEs what they were given.
#include "corvex.h"

#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "utils/dfmgr.h"
#include "utils/lsyscache.h"

QX_MODULE_MAGIC;

/* Functions of the language return NULL after naming themselves. */
QX_FUNCTION_INFO_V1(regress_lang_handler);
extern "C" Datum regress_lang_handler(QX_FUNCTION_ARGS)
{
    Oid fn = fcinfo->function != nullptr ? fcinfo->function->function_oid : InvalidOid;
    ereport(NOTICE, (errmsg("regress_lang runs function %s", OidIsValid(fn) ? get_func_name(fn) : "?")));
    QX_RETURN_NULL();
}

QX_FUNCTION_INFO_V1(regress_lang_inline);
extern "C" Datum regress_lang_inline(QX_FUNCTION_ARGS)
{
    auto *block = (AnonymousCodeBlock *) QX_GETARG_POINTER(0);
    ereport(NOTICE, (errmsg("regress_lang inline code \"%s\" (language trusted: %s)", block->source_text,
                            block->langIsTrusted ? "yes" : "no")));
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(regress_lang_validator);
extern "C" Datum regress_lang_validator(QX_FUNCTION_ARGS)
{
    ereport(NOTICE, (errmsg("regress_lang validates function %s", get_func_name(QX_GETARG_OID(0)))));
    QX_RETURN_VOID();
}
