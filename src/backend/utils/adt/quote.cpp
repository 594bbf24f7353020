/*
 * Quoting strings as SQL identifiers and SQL string literals, to be pasted
 * into statements.
 */
#include "corvex.h"

#include "utils/fmgrprotos.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

// quote_identifier works on a NUL-terminated string, hence the conversion from text and back.
Datum quote_ident(QX_FUNCTION_ARGS)
{
    char *str = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    QX_RETURN_POINTER(cstring_to_text(quote_identifier(str)));
}

/* Writes the literal of rawstr[0..len) to dst (room for 2 len + 3 bytes); returns the bytes written. */
static size_t quote_literal_internal(char *dst, const char *src, size_t len)
{
    char *savedst = dst;
    // Backslashes are doubled below, which reads back correctly only in an E literal. So a\b
    // becomes E'a\\b', while it's needs no prefix and becomes 'it''s'.
    if (memchr(src, '\\', len) != nullptr)
        *dst++ = 'E';
    *dst++ = '\'';
    for (size_t i = 0; i < len; i++) {
        if (src[i] == '\'' || src[i] == '\\')
            *dst++ = src[i];
        *dst++ = src[i];
    }
    *dst++ = '\'';
    return (size_t) (dst - savedst);
}

static text *quote_literal_text(const text *t)
{
    size_t len = VARSIZE_ANY_EXHDR(t);
    // The worst case doubles every byte and adds the E and two quotes: ten backslashes take 23
    // bytes. The sum is done in 64 bits and checked before allocating.
    check_result_length((uint64) len * 2 + 3);
    text *result = (text *) palloc(len * 2 + 3 + VARHDRSZ);
    size_t n = quote_literal_internal(VARDATA(result), VARDATA_ANY(t), len);
    // The length is what was written, often less than was allocated.
    SET_VARSIZE(result, (uint32) (n + VARHDRSZ));
    return result;
}

Datum quote_literal(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(quote_literal_text(DatumGetTextPP(QX_GETARG_DATUM(0))));
}

char *quote_literal_cstr(const char *rawstr)
{
    size_t len = strlen(rawstr);
    // One byte more than for text, for the terminator.
    check_result_length((uint64) len * 2 + 4);
    char *result = (char *) palloc(len * 2 + 3 + 1);
    size_t n = quote_literal_internal(result, rawstr, len);
    result[n] = '\0';
    return result;
}

Datum quote_nullable(QX_FUNCTION_ARGS)
{
    // SQL null gives the bare word NULL, whereas the text NULL comes out quoted.
    if (QX_ARGISNULL(0))
        QX_RETURN_POINTER(cstring_to_text("NULL"));
    QX_RETURN_POINTER(quote_literal_text(DatumGetTextPP(QX_GETARG_DATUM(0))));
}
