/*
 * LATIN1, LATIN3 and LATIN4 to and from MULE internal code: each byte from
 * 0x80 up is the character of the charset's upper half and gets (or loses)
 * the charset's leading byte.
 */
#include "conversion_call.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

#define LATIN_MIC_PAIR(name, enc, lc)                                           \
    QX_FUNCTION_INFO_V1(name##_to_mic);                                        \
    Datum name##_to_mic(QX_FUNCTION_ARGS)                                      \
    {                                                                          \
        ConversionCall call = conversion_call(fcinfo, enc, QX_MULE_INTERNAL);  \
        latin2mic(call.src, call.dest, call.len, lc, enc);                     \
        QX_RETURN_VOID();                                                      \
    }                                                                          \
    QX_FUNCTION_INFO_V1(mic_to_##name);                                        \
    Datum mic_to_##name(QX_FUNCTION_ARGS)                                      \
    {                                                                          \
        ConversionCall call = conversion_call(fcinfo, QX_MULE_INTERNAL, enc);  \
        mic2latin(call.src, call.dest, call.len, lc, enc);                     \
        QX_RETURN_VOID();                                                      \
    }

LATIN_MIC_PAIR(latin1, QX_LATIN1, 0x81)
LATIN_MIC_PAIR(latin3, QX_LATIN3, 0x83)
LATIN_MIC_PAIR(latin4, QX_LATIN4, 0x84)
