/*
 * Pieces the character-by-character conversion modules share: the ASCII and
 * validator steps of their loops, the procedures that run one conversion
 * step, and those that run two by way of MULE internal code.
 */
#pragma once

#include "conversion_call.h"

#include "utils/palloc.h"

#include <cstring>

/* Copies a byte below 0x80, reporting NUL as invalid in the source encoding. */
inline void copy_ascii(EncodingId enc, const unsigned char *&src, unsigned char *&p, int &len)
{
    if (*src == 0)
        report_invalid_encoding(enc, (const char *) src, len);
    *p++ = *src++;
    len--;
}

/* The length of the character at src by the encoding's validator; invalid ones are reported. */
inline int char_length(EncodingId enc, const unsigned char *src, int len)
{
    int l = qx_encoding_verifymb(enc, (const char *) src, len);
    if (l < 0)
        report_invalid_encoding(enc, (const char *) src, len);
    return l;
}

/*
 * Two steps by way of MULE internal code: the first fills a work buffer in
 * the current memory context, the second reads the NUL-terminated text it
 * holds, so an error of the second step names MULE_INTERNAL as its source.
 */
using MicStep = void (*)(const unsigned char *src, unsigned char *dest, int len);

inline void convert_through_mic(const ConversionCall &call, MicStep to_mic, MicStep from_mic)
{
    auto *buf = (unsigned char *) palloc((Size) call.len * 4 + 1);
    to_mic(call.src, buf, call.len);
    from_mic(buf, call.dest, (int) strlen((const char *) buf));
    pfree(buf);
}

/* A procedure running one step, and one running two through MULE internal code. */
#define ONE_STEP_PROC(name, from, to, step)                       \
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
