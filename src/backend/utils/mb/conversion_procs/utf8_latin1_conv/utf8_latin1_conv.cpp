/*
 * LATIN1 to and from UTF8. LATIN1 is the first 256 code points, so both
 * directions are computed from the code point and need no table.
 */
#include "conversion_call.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(iso8859_1_to_utf8);
Datum iso8859_1_to_utf8(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_LATIN1, QX_UTF8);
    const unsigned char *src = call.src;
    unsigned char *dest = call.dest;
    int len = call.len;

    for (; len > 0; src++, len--) {
        unsigned char c = *src;
        if (c == 0)
            report_invalid_encoding(QX_LATIN1, (const char *) src, len);
        if (!IS_HIGHBIT_SET(c)) {
            *dest++ = c;
        } else {
            *dest++ = (unsigned char) (0xC0 | (c >> 6));
            *dest++ = (unsigned char) (0x80 | (c & 0x3F));
        }
    }
    *dest = '\0';
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(utf8_to_iso8859_1);
Datum utf8_to_iso8859_1(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_UTF8, QX_LATIN1);
    const unsigned char *src = call.src;
    unsigned char *dest = call.dest;
    int len = call.len;

    while (len > 0) {
        unsigned char c = *src;
        if (c == 0)
            report_invalid_encoding(QX_UTF8, (const char *) src, len);
        if (!IS_HIGHBIT_SET(c)) {
            *dest++ = c;
            src++;
            len--;
            continue;
        }
        int l = qx_utf_mblen(src);
        if (l > len || !qx_utf8_islegal(src, l))
            report_invalid_encoding(QX_UTF8, (const char *) src, len);
        /* Only two-byte characters can lie in U+0080 to U+00FF. */
        if (l != 2)
            report_untranslatable_char(QX_UTF8, QX_LATIN1, (const char *) src, len);
        unsigned int code = ((c & 0x1F) << 6) | (src[1] & 0x3F);
        if (code < 0x80 || code > 0xFF)
            report_untranslatable_char(QX_UTF8, QX_LATIN1, (const char *) src, len);
        *dest++ = (unsigned char) code;
        src += 2;
        len -= 2;
    }
    *dest = '\0';
    QX_RETURN_VOID();
}
