/*
 * The blank-padded and varying character types.
 *
 * TODO(standin:adt): the varying type's input, output and length coercion
 * and the modifier functions so far; the blank-padded type's input, output
 * and length coercion and the comparisons complete this file.
 */
#include "corvex.h"

#include "utils/array.h"
#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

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

/*
 * The bytes of s[0..len) that fit maxlen characters. Characters past the
 * limit may only be spaces, which are dropped, unless truncate_any (an
 * explicit cast cuts anything); otherwise ERROR 22001.
 */
static int32 varchar_fit(const char *s, int32 len, int32 maxlen, bool truncate_any)
{
    /* No more bytes than the limit means no more characters either. */
    if (len <= maxlen)
        return len;
    int32 cut = qx_mbcharcliplen(s, len, maxlen);
    if (!truncate_any)
        for (int32 j = cut; j < len; j++)
            if (s[j] != ' ')
                ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                                errmsg("value too long for type character varying(%d)", (int) maxlen)));
    return cut;
}

Datum varcharin(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    int32 typmod = QX_GETARG_INT32(2);
    int32 len = (int32) strlen(s);
    if (typmod >= (int32) VARHDRSZ)
        len = varchar_fit(s, len, typmod - (int32) VARHDRSZ, false);
    QX_RETURN_POINTER(cstring_to_text_with_len(s, len));
}

Datum varcharout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(text_to_cstring((text *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0))));
}

/* The length coercion of varchar(n): a longer value is cut (explicitly) or refused unless only spaces go. */
Datum varchar(QX_FUNCTION_ARGS)
{
    varlena *source = (varlena *) QX_GETARG_POINTER(0);
    int32 typmod = QX_GETARG_INT32(1);
    bool isExplicit = QX_GETARG_BOOL(2);
    if (typmod < (int32) VARHDRSZ)
        QX_RETURN_POINTER(source);
    varlena *value = qx_detoast_datum(source);
    const char *s = VARDATA_ANY(value);
    int32 len = (int32) VARSIZE_ANY_EXHDR(value);
    int32 fit = varchar_fit(s, len, typmod - (int32) VARHDRSZ, isExplicit);
    if (fit == len)
        QX_RETURN_POINTER(source);
    QX_RETURN_POINTER(cstring_to_text_with_len(s, fit));
}
