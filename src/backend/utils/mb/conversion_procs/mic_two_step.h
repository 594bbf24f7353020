/*
 * Conversions between two encodings by way of MULE internal code: the first
 * step fills a work buffer in the current memory context, the second reads
 * the NUL-terminated text it holds. An error of the second step therefore
 * names MULE_INTERNAL as its source.
 */
#pragma once

#include "conversion_call.h"

#include "utils/palloc.h"

#include <cstring>

using MicStep = void (*)(const unsigned char *src, unsigned char *dest, int len);

inline void convert_through_mic(const ConversionCall &call, MicStep to_mic, MicStep from_mic)
{
    auto *buf = (unsigned char *) palloc((Size) call.len * 4 + 1);
    to_mic(call.src, buf, call.len);
    from_mic(buf, call.dest, (int) strlen((const char *) buf));
    pfree(buf);
}

/* A procedure running one step, and one running two through MULE internal code. */
#define MIC_STEP_PROC(name, from, to, step)                       \
    QX_FUNCTION_INFO_V1(name);                                    \
    Datum name(QX_FUNCTION_ARGS)                                  \
    {                                                             \
        ConversionCall call = conversion_call(fcinfo, from, to);  \
        step(call.src, call.dest, call.len);                      \
        QX_RETURN_VOID();                                         \
    }
#define TWO_STEP_PROC(name, from, to, first, second)              \
    QX_FUNCTION_INFO_V1(name);                                    \
    Datum name(QX_FUNCTION_ARGS)                                  \
    {                                                             \
        ConversionCall call = conversion_call(fcinfo, from, to);  \
        convert_through_mic(call, first, second);                 \
        QX_RETURN_VOID();                                         \
    }
