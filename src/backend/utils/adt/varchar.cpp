/*
 * The blank-padded and varying character types.
 *
 * TODO(standin:adt): only the modifier input and output functions so far;
 * the character types' input, output and comparison complete this file.
 */
#include "corvex.h"

#include "utils/array.h"
#include "utils/fmgrprotos.h"

/* The largest declared length of the character types. */
constexpr int32 MaxCharLength = 10485760;

/* The modifier (length + 4) of a modifier list of exactly one length. */
static int32 anychar_typmodin(ArrayType *ta, const char *typname)
{
    int n;
    int32 *tl = ArrayGetIntegerTypmods(ta, &n);
    if (n != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid type modifier")));
    if (*tl < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s must be at least 1", typname)));
    if (*tl > MaxCharLength)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s cannot exceed %d", typname, MaxCharLength)));
    return VARHDRSZ + *tl;
}

Datum bpchartypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anychar_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "char"));
}

Datum varchartypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anychar_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "varchar"));
}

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
