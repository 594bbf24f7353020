/*
 * The call frame every conversion procedure of these modules reads: source
 * and destination encoding numbers, source bytes, destination buffer (4 x
 * length + 1 bytes, sized by the caller) and source length.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_conv.h"

struct ConversionCall {
    const unsigned char *src;
    unsigned char *dest;
    int len;
};

/* The frame's buffers and length, once the encodings are checked to be the procedure's pair. */
inline ConversionCall conversion_call(QX_FUNCTION_ARGS, EncodingId expected_src, EncodingId expected_dest)
{
    ConversionCall call{(const unsigned char *) QX_GETARG_CSTRING(2), (unsigned char *) QX_GETARG_POINTER(3),
                        QX_GETARG_INT32(4)};
    check_encoding_conversion_args(QX_GETARG_INT32(0), QX_GETARG_INT32(1), call.len, expected_src,
                                   expected_dest);
    return call;
}
