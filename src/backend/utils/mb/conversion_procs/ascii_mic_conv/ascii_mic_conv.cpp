/*
 * SQL_ASCII to and from MULE_INTERNAL, through the server's copies of 7-bit
 * text.
 */
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_conv.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(ascii_to_mic);
Datum ascii_to_mic(QX_FUNCTION_ARGS)
{
    auto *src = (const unsigned char *) QX_GETARG_CSTRING(2);
    auto *dest = (unsigned char *) QX_GETARG_CSTRING(3);
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_SQL_ASCII,
                                   QX_MULE_INTERNAL);
    qx_ascii2mic(src, dest, len);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(mic_to_ascii);
Datum mic_to_ascii(QX_FUNCTION_ARGS)
{
    auto *src = (const unsigned char *) QX_GETARG_CSTRING(2);
    auto *dest = (unsigned char *) QX_GETARG_CSTRING(3);
    int len = QX_GETARG_INT32(4);
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), len, QX_MULE_INTERNAL,
                                   QX_SQL_ASCII);
    qx_mic2ascii(src, dest, len);
    QX_RETURN_VOID();
}
