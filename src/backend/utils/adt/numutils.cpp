/*
 * Integer text conversion shared by the integer types and every list of
 * numbers in text form.
 */
#include "corvex.h"

#include "utils/numutils.h"

#include <cctype>
#include <cerrno>
#include <climits>

// The text is parsed as a long and then checked against the width that size gives in bytes. The
// character c may end the number besides the terminator, so an element can be read inside a list:
// with c = ',' the text "12 ,7" yields 12. With c = '\0' the number must reach the end of the
// string, apart from white space.
int32 qx_atoi(const char *s, int size, int c)
{
    if (s == nullptr)
        elog(ERROR, "NULL pointer");
    if (*s == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    char *badp;
    // strtol leaves errno alone on success, so an old ERANGE would reject a good number.
    errno = 0;
    long l = strtol(s, &badp, 10);
    if (badp == s)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    // Where long has 32 bits, an overflowing number is clamped to a value inside the int32 bounds,
    // and errno alone reveals it.
    switch (size) {
    case sizeof(int32):
        if (errno == ERANGE || l < INT32_MIN || l > INT32_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for type integer", s)));
        break;
    case sizeof(int16):
        if (errno == ERANGE || l < SHRT_MIN || l > SHRT_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for type smallint", s)));
        break;
    case sizeof(int8):
        if (errno == ERANGE || l < SCHAR_MIN || l > SCHAR_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for 8-bit integer", s)));
        break;
    default:
        elog(ERROR, "unsupported result size: %d", size);
    }

    /* White space may stand between the number and the terminator. */
    while (*badp != '\0' && *badp != c && isspace((unsigned char) *badp))
        badp++;
    if (*badp != '\0' && *badp != c)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    return (int32) l;
}

namespace {

/* Digits of a non-negative magnitude, least significant first, then reversed. */
template <typename U> void write_decimal(U magnitude, bool negative, char *a)
{
    char *p = a;
    // The body runs at least once, so zero gives "0". For -120 it writes "021-", which the swap
    // loop turns into "-120".
    do {
        *p++ = (char) ('0' + (int) (magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *p++ = '-';
    *p = '\0';
    for (char *lo = a, *hi = p - 1; lo < hi; lo++, hi--) {
        char t = *lo;
        *lo = *hi;
        *hi = t;
    }
}

} // namespace

void qx_itoa(int16 i, char *a)
{
    qx_ltoa((int32) i, a);
}

// The buffer needs 12 bytes, for "-2147483648" and its terminator.
void qx_ltoa(int32 value, char *a)
{
    /* The magnitude is taken unsigned, so the most negative value needs no special path. */
    uint32 magnitude = value < 0 ? 0u - (uint32) value : (uint32) value;
    write_decimal(magnitude, value < 0, a);
}

// The buffer needs 21 bytes, for "-9223372036854775808" and its terminator.
void qx_lltoa(int64 value, char *a)
{
    // 0u widens to 64 bits before the subtraction, so the magnitude is computed modulo 2^64.
    uint64 magnitude = value < 0 ? 0u - (uint64) value : (uint64) value;
    write_decimal(magnitude, value < 0, a);
}
