/*
 * String functions on text counted in characters of the database encoding:
 * case mapping, padding, trimming, translation, character codes and
 * repetition; and trimming of byte strings.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/casemap.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

/* A text of the NUL-terminated mapped string, which is freed. */
static Datum text_of_mapped(char *mapped)
{
    text *result = cstring_to_text(mapped);
    pfree(mapped);
    return PointerGetDatum(result);
}

Datum lower(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_tolower(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}

Datum upper(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_toupper(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}

Datum initcap(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_initcap(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}
