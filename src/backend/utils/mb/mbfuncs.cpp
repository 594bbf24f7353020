/*
 * SQL-callable functions about encodings: name and number lookups, the
 * backend's encodings, measuring text in a given encoding, and converting
 * byte strings between encodings.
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

/*
 * The bytes converted from one named encoding to another, as a new byte
 * string. Where no conversion is needed, or the pair has none (logged), the
 * bytes are copied unchanged.
 */
Datum qx_convert(QX_FUNCTION_ARGS)
{
    varlena *arg = (varlena *) QX_GETARG_POINTER(0);
    bytea *string = (bytea *) qx_detoast_datum_packed(arg);
    const char *src_name = NameStr(*DatumGetName(QX_GETARG_DATUM(1)));
    const char *dest_name = NameStr(*DatumGetName(QX_GETARG_DATUM(2)));

    EncodingId src_encoding = qx_char_to_encoding(src_name);
    if (src_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid source encoding name \"%s\"", src_name)));
    EncodingId dest_encoding = qx_char_to_encoding(dest_name);
    if (dest_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid destination encoding name \"%s\"", dest_name)));

    auto *src = (unsigned char *) VARDATA_ANY(string);
    int32 len = (int32) VARSIZE_ANY_EXHDR(string);
    (void) qx_verify_mbstr(src_encoding, (const char *) src, len, false);

    unsigned char *converted = qx_do_encoding_conversion(src, len, src_encoding, dest_encoding);
    const unsigned char *out = converted;
    int32 out_len = len;
    if (converted != src)
        out_len = (int32) strlen((const char *) converted);

    bytea *result = (bytea *) palloc(out_len + VARHDRSZ);
    SET_VARSIZE(result, out_len + VARHDRSZ);
    memcpy(VARDATA(result), out, out_len);

    if (converted != src)
        pfree(converted);
    if (string != arg)
        pfree(string);
    QX_RETURN_POINTER(result);
}

/* Text of the database encoding converted to the named encoding. */
Datum qx_convert_to(QX_FUNCTION_ARGS)
{
    Datum src_name = name_datum(GetDatabaseEncodingName());
    return DirectFunctionCall3(qx_convert, QX_GETARG_DATUM(0), src_name, QX_GETARG_DATUM(1));
}

/*
 * Bytes of the named encoding converted to the database encoding. The result
 * is text, so bytes left unconverted must be valid in the database encoding.
 */
Datum qx_convert_from(QX_FUNCTION_ARGS)
{
    Datum dest_name = name_datum(GetDatabaseEncodingName());
    Datum result = DirectFunctionCall3(qx_convert, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1), dest_name);
    auto *bytes = (bytea *) DatumGetPointer(result);
    (void) qx_verify_mbstr(GetDatabaseEncoding(), VARDATA(bytes), (int32) VARSIZE(bytes) - VARHDRSZ, false);
    return result;
}
