/*
 * Binary encodings of byte strings (hex, base64, escape) behind the encode
 * and decode SQL functions; the hex pair is also the bytea hex form.
 */
#pragma once

#include "c.h"

/* One codec: upper bounds of the output sizes and the two conversions. */
struct BinaryCodec {
    const char *name;
    uint32 (*encoded_length)(const char *data, uint32 dlen);
    uint32 (*decoded_length)(const char *data, uint32 dlen);
    uint32 (*encode)(const char *data, uint32 dlen, char *res);
    uint32 (*decode)(const char *data, uint32 dlen, char *res);
};

/* The codec of that name (ASCII case ignored), or null. */
const BinaryCodec *qx_find_encoding(const char *name);
/* Writes 2 * len lower-case hex digits into dst; returns 2 * len. */
uint32 hex_encode(const char *src, uint32 len, char *dst);
/*
 * Decodes pairs of hex digits (blanks between pairs skipped) into dst, which
 * holds at least len / 2 bytes; returns the bytes written. 22023 on a bad
 * digit or an odd count.
 */
uint32 hex_decode(const char *src, uint32 len, char *dst);
/*
 * The escape form's decoder and its exact output size (the bytea escape
 * input form): 22P02 "invalid input syntax for type bytea" on a bad escape.
 */
uint32 esc_dec_len(const char *src, uint32 srclen);
uint32 esc_decode(const char *src, uint32 srclen, char *dst);
