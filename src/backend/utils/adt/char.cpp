/*
 * The one-byte "char" type: compared as an unsigned byte, converted to
 * integers as a signed one.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "varatt.h"

namespace {

inline bool is_octal(char c) { return c >= '0' && c <= '7'; }

/* The byte a text of len bytes stands for: the \ooo form of a byte above 127, else its first byte. */
char char_from_form(const char *s, size_t len)
{
    if (len == 4 && s[0] == '\\' && (s[1] == '2' || s[1] == '3') && is_octal(s[2]) && is_octal(s[3]))
        return (char) (((s[1] - '0') << 6) | ((s[2] - '0') << 3) | (s[3] - '0'));
    return len > 0 ? s[0] : '\0';
}

} // namespace

Datum charin(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    /*
     * A byte above 127 is written by charout as a backslash and three octal
     * digits (alone it would not be text of a multibyte encoding); that form
     * reads back as the byte. Otherwise only the first byte counts, and an
     * empty string is the byte 0.
     */
    return CharGetDatum(char_from_form(s, strlen(s)));
}

Datum charout(QX_FUNCTION_ARGS)
{
    auto c = (unsigned char) DatumGetChar(QX_GETARG_DATUM(0));
    char *result = (char *) palloc(5);
    if (c > 127) {
        result[0] = '\\';
        result[1] = (char) ('0' + (c >> 6));
        result[2] = (char) ('0' + ((c >> 3) & 7));
        result[3] = (char) ('0' + (c & 7));
        result[4] = '\0';
    } else {
        result[0] = (char) c;
        result[1] = '\0';
    }
    QX_RETURN_CSTRING(result);
}

Datum charrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    return CharGetDatum((char) zq_getmsgbyte(buf));
}

Datum charsend(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbyte(&buf, (unsigned char) DatumGetChar(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

namespace {

inline uint8 arg_byte(FunctionCallFrame *fcinfo, int n)
{
    return (uint8) DatumGetChar(QX_GETARG_DATUM(n));
}

} // namespace

Datum chareq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) == arg_byte(fcinfo, 1)); }
Datum charne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) != arg_byte(fcinfo, 1)); }
Datum charlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) < arg_byte(fcinfo, 1)); }
Datum charle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) <= arg_byte(fcinfo, 1)); }
Datum chargt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) > arg_byte(fcinfo, 1)); }
Datum charge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(arg_byte(fcinfo, 0) >= arg_byte(fcinfo, 1)); }

Datum chartoi4(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) (int8) DatumGetChar(QX_GETARG_DATUM(0)));
}

Datum i4tochar(QX_FUNCTION_ARGS)
{
    int32 arg = QX_GETARG_INT32(0);
    if (arg < INT8_MIN || arg > INT8_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("\"char\" out of range")));
    return CharGetDatum((char) (int8) arg);
}

Datum text_char(QX_FUNCTION_ARGS)
{
    /* char_text's \ooo form of a byte above 127 reads back as that byte */
    const text *arg = (const text *) qx_detoast_datum_packed((varlena *) QX_GETARG_POINTER(0));
    return CharGetDatum(char_from_form(VARDATA_ANY(arg), VARSIZE_ANY_EXHDR(arg)));
}

/*
 * A byte above 127 becomes charout's \ooo text rather than the lone byte,
 * which is no valid text in a multibyte encoding and would not read back.
 * This deliberately departs from the earlier one-byte result.
 */
Datum char_text(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(cstring_to_text(DatumGetCString(DirectFunctionCall1(charout, QX_GETARG_DATUM(0)))));
}
