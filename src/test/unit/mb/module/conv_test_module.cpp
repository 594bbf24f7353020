// Test module with two conversion procedures of the fixed calling
// convention, LATIN1 to UTF8 and back, written as conversion modules write
// them: argument check first, then the helpers of the server.
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_conv.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

extern "C" {
int conv_test_calls = 0; // entries into either procedure
}

QX_FUNCTION_INFO_V1(latin1_to_utf8);
Datum latin1_to_utf8(QX_FUNCTION_ARGS)
{
    conv_test_calls++;
    auto *src = (const unsigned char *) QX_GETARG_CSTRING(2);
    auto *dest = (unsigned char *) QX_GETARG_CSTRING(3);
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_LATIN1,
                                   QX_UTF8);
    for (; len > 0; src++, len--) {
        if (*src == 0)
            report_invalid_encoding(QX_LATIN1, (const char *) src, len);
        unicode_to_utf8(*src, dest);
        dest += qx_utf_mblen(dest);
    }
    *dest = '\0';
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(utf8_to_latin1);
Datum utf8_to_latin1(QX_FUNCTION_ARGS)
{
    conv_test_calls++;
    static UtfToLocalRow map[128];
    if (map[0].utf == 0) {
        for (int i = 0; i < 128; i++) {
            unsigned char utf8[4];
            unicode_to_utf8(0x80 + i, utf8);
            map[i] = {(uint32) (utf8[0] << 8 | utf8[1]), (uint32) (0x80 + i)};
        }
    }
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_UTF8,
                                   QX_LATIN1);
    UtfToLocal((const unsigned char *) QX_GETARG_CSTRING(2), (unsigned char *) QX_GETARG_CSTRING(3),
               map, nullptr, 128, 0, QX_LATIN1, len);
    QX_RETURN_VOID();
}
