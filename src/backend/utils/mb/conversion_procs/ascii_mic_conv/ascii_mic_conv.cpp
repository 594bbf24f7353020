/*
 * SQL_ASCII to and from MULE_INTERNAL, through the server's copies of 7-bit
 * text.
 */
#include "conversion_call.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(ascii_to_mic);
Datum ascii_to_mic(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_SQL_ASCII, QX_MULE_INTERNAL);
    qx_ascii2mic(call.src, call.dest, call.len);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(mic_to_ascii);
Datum mic_to_ascii(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_MULE_INTERNAL, QX_SQL_ASCII);
    qx_mic2ascii(call.src, call.dest, call.len);
    QX_RETURN_VOID();
}
