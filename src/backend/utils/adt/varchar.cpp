/*
 * The blank-padded and varying character types.
 *
 * TODO(standin:adt): only the modifier-output functions so far; the
 * character types' input, output and comparison complete this file.
 */
#include "corvex.h"

#include "utils/fmgrprotos.h"

/* "(n)" for a declared length n (modifier n + 4), empty without one. */
static char *anychar_typmodout(int32 typmod)
{
    if (typmod > VARHDRSZ)
        return psprintf("(%d)", (int) (typmod - VARHDRSZ));
    return pstrdup("");
}

Datum bpchartypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anychar_typmodout(QX_GETARG_INT32(0)));
}

Datum varchartypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anychar_typmodout(QX_GETARG_INT32(0)));
}
