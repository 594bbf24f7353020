/*
 * SQL-callable functions about encodings: name and number lookups, the
 * backend's encodings, and measuring text in a given encoding.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

/* A new name value holding the string (see namein). */
static Datum name_datum(const char *s)
{
    return DirectFunctionCall1(namein, CStringGetDatum(s));
}

Datum QX_char_to_encoding(QX_FUNCTION_ARGS)
{
    Name s = DatumGetName(QX_GETARG_DATUM(0));
    QX_RETURN_INT32(qx_char_to_encoding(NameStr(*s)));
}

/* An unknown number gives the empty name. */
Datum QX_encoding_to_char(QX_FUNCTION_ARGS)
{
    return name_datum(qx_encoding_to_char(QX_GETARG_INT32(0)));
}

Datum getdatabaseencoding(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    return name_datum(GetDatabaseEncodingName());
}

Datum qx_client_encoding(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    return name_datum(qx_get_client_encoding_name());
}

Datum qx_encoding_max_length_sql(QX_FUNCTION_ARGS)
{
    EncodingId encoding = QX_GETARG_INT32(0);
    if (!QX_VALID_ENCODING(encoding))
        QX_RETURN_NULL();
    QX_RETURN_INT32(qx_encoding_max_length(encoding));
}

/* Characters of the bytes in the named encoding; invalid bytes raise 22021. */
Datum length_in_encoding(QX_FUNCTION_ARGS)
{
    bytea *string = (bytea *) qx_detoast_datum_packed((varlena *) QX_GETARG_POINTER(0));
    Name encoding_name = DatumGetName(QX_GETARG_DATUM(1));
    EncodingId encoding = qx_char_to_encoding(NameStr(*encoding_name));
    if (encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid encoding name \"%s\"", NameStr(*encoding_name))));
    QX_RETURN_INT32(qx_verify_mbstr_len(encoding, VARDATA_ANY(string),
                                        (int32) VARSIZE_ANY_EXHDR(string), false));
}
