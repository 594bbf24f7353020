/*
 * The bool type and the boolean words that it and the configuration
 * parameters accept.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/boolean.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <cctype>

#include <strings.h>

// Recognizes boolean words and implements the SQL-callable functions of the bool type: text and
// binary I/O, comparison, and the and/or steps of aggregates. Text input trims white space and
// hands the rest to parse_bool_with_len, which parse_bool also uses for terminated strings. The
// parser reports failure by its return value, and boolin turns that into an error. The functions
// keep no state between calls.
bool parse_bool(const char *value, bool *result)
{
    return parse_bool_with_len(value, strlen(value), result);
}

// Accepts any non-empty prefix of a word in any letter case, because strncasecmp compares just len
// bytes: "t", "TRU" and "true" all pass. A longer word such as "truex" fails where the x meets the
// literal's NUL. The value need not be NUL-terminated.
bool parse_bool_with_len(const char *value, size_t len, bool *result)
{
    bool val = false;
    bool ok = false;

    if (len > 0) {
        switch (*value) {
            case 't':
            case 'T':
                ok = strncasecmp(value, "true", len) == 0;
                val = true;
                break;
            case 'f':
            case 'F':
                ok = strncasecmp(value, "false", len) == 0;
                val = false;
                break;
            case 'y':
            case 'Y':
                ok = strncasecmp(value, "yes", len) == 0;
                val = true;
                break;
            case 'n':
            case 'N':
                ok = strncasecmp(value, "no", len) == 0;
                val = false;
                break;
            case 'o':
            case 'O':
                /* "o" alone is ambiguous between on and off. */
                if (len >= 2 && strncasecmp(value, "on", len) == 0) {
                    ok = true;
                    val = true;
                } else if (len >= 2 && strncasecmp(value, "off", len) == 0) {
                    ok = true;
                    val = false;
                }
                break;
            case '1':
                // The digits have no longer form, so "10" and "01" are refused.
                ok = len == 1;
                val = true;
                break;
            case '0':
                ok = len == 1;
                val = false;
                break;
            default:
                break;
        }
    }
    // A null result pointer allows a pure syntax check; on failure the caller gets false, not a
    // leftover value.
    if (result != nullptr)
        *result = ok && val;
    return ok;
}

/* ---- the bool type ---- */

Datum boolin(QX_FUNCTION_ARGS)
{
    const char *in_str = QX_GETARG_CSTRING(0);
    const char *str = in_str;
    size_t len;
    bool result;

    // The cast keeps bytes above 127 from reaching isspace as negative values, which is undefined.
    while (isspace((unsigned char) *str))
        str++;
    len = strlen(str);
    // Only the length shrinks, so the caller's string is not modified. Input of nothing but spaces
    // ends with length 0, which the parser refuses.
    while (len > 0 && isspace((unsigned char) str[len - 1]))
        len--;

    if (parse_bool_with_len(str, len, &result))
        QX_RETURN_BOOL(result);

    // Quotes the input as given, with its white space.
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type boolean: \"%s\"", in_str)));
    QX_RETURN_BOOL(false);
}

Datum boolout(QX_FUNCTION_ARGS)
{
    char *result = (char *) palloc(2);
    result[0] = QX_GETARG_BOOL(0) ? 't' : 'f';
    result[1] = '\0';
    QX_RETURN_CSTRING(result);
}

Datum boolrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // Any non-zero byte reads as true, whereas boolsend writes only 1 or 0.
    QX_RETURN_BOOL(zq_getmsgbyte(buf) != 0);
}

Datum boolsend(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbyte(&buf, QX_GETARG_BOOL(0) ? 1 : 0);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum booltext(QX_FUNCTION_ARGS)
{
    const char *word = QX_GETARG_BOOL(0) ? "true" : "false";
    size_t len = strlen(word);
    text *result = (text *) palloc(VARHDRSZ + len);
    // The stored size includes the header, and no terminating NUL is stored.
    SET_VARSIZE(result, (uint32) (VARHDRSZ + len));
    memcpy(VARDATA(result), word, len);
    QX_RETURN_POINTER(result);
}

/* false < true: compared as 0 and 1. */
Datum booleq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) == QX_GETARG_BOOL(1)); }
Datum boolne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) != QX_GETARG_BOOL(1)); }
Datum boollt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) < QX_GETARG_BOOL(1)); }
// False for just one pair, true against false.
Datum boolle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) <= QX_GETARG_BOOL(1)); }
Datum boolgt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) > QX_GETARG_BOOL(1)); }
Datum boolge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) >= QX_GETARG_BOOL(1)); }

// Folded over a series, the result stays false after the first false input; the or-step below
// stays true after the first true one.
Datum booland_statefunc(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) && QX_GETARG_BOOL(1)); }
Datum boolor_statefunc(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_BOOL(0) || QX_GETARG_BOOL(1)); }
