/*
 * SQL_ASCII to and from UTF8: both directions let 7-bit bytes other than NUL
 * through unchanged and refuse everything else.
 */
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_conv.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(ascii_to_utf8);
Datum ascii_to_utf8(QX_FUNCTION_ARGS)
{
    auto *src = (const unsigned char *) QX_GETARG_CSTRING(2);
    auto *dest = (unsigned char *) QX_GETARG_CSTRING(3);
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_SQL_ASCII, QX_UTF8);

    /* UTF8 holds every 7-bit byte as itself: the MULE copy is the same copy. */
    qx_ascii2mic(src, dest, len);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(utf8_to_ascii);
Datum utf8_to_ascii(QX_FUNCTION_ARGS)
{
    auto *src = (const unsigned char *) QX_GETARG_CSTRING(2);
    auto *dest = (unsigned char *) QX_GETARG_CSTRING(3);
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_UTF8, QX_SQL_ASCII);

    /* The byte test of the MULE-to-ASCII copy, with UTF8 named as the source. */
    for (; len > 0; src++, len--) {
        unsigned char c = *src;
        if (c == 0 || IS_HIGHBIT_SET(c))
            report_untranslatable_char(QX_UTF8, QX_SQL_ASCII, (const char *) src, len);
        *dest++ = c;
    }
    *dest = '\0';
    QX_RETURN_VOID();
}
