/*
 * SQL_ASCII to and from UTF8: both directions let 7-bit bytes other than NUL
 * through unchanged and refuse everything else.
 */
#include "conversion_call.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(ascii_to_utf8);
Datum ascii_to_utf8(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_SQL_ASCII, QX_UTF8);
    /* UTF8 holds every 7-bit byte as itself: the MULE copy is the same copy. */
    qx_ascii2mic(call.src, call.dest, call.len);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(utf8_to_ascii);
Datum utf8_to_ascii(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_UTF8, QX_SQL_ASCII);
    const unsigned char *src = call.src;
    unsigned char *dest = call.dest;
    int len = call.len;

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
