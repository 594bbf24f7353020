/*
 * Transliteration to ASCII, and copying strings with unprintable bytes
 * replaced.
 */
#pragma once

#include "c.h"

/*
 * Writes one ASCII byte to dest for each byte of src..src_end in encoding
 * enc (LATIN1, LATIN2, LATIN9 or WIN1250; 0A000 for any other). dest may be
 * src.
 */
void qx_to_ascii(const unsigned char *src, const unsigned char *src_end, unsigned char *dest, int enc);
/*
 * Copies src into dest (destsiz bytes, NUL included), every byte but tab,
 * newline, carriage return and 0x20 to 0x7F written as '?'. The copy may
 * still hold secrets written in the source text (a password literal in a
 * query); callers that log it decide whether they may.
 */
void ascii_safe_strlcpy(char *dest, const char *src, size_t destsiz);
