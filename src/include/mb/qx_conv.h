/*
 * Helpers for the encoding conversion modules: UTF-8 to and from a local
 * encoding through sorted code maps, and single-byte charsets to and from
 * MULE internal code. Every helper writes a NUL after its output, into a
 * buffer the caller sized for the conversion, and reports bad input with
 * report_invalid_encoding / report_untranslatable_char.
 */
#pragma once

#include "mb/qx_wchar.h"

/*
 * Code maps. A code is a character's bytes packed big-endian (A4 A2 is
 * 0xA4A2); rows are sorted ascending by their first field(s) as unsigned
 * 32-bit numbers.
 */
struct UtfToLocalRow {
    uint32 utf;  /* UTF-8 code */
    uint32 code; /* local code */
};
struct LocalToUtfRow {
    uint32 code;
    uint32 utf;
};
/* Pairs of UTF-8 characters that map to one local character, sorted by the pair. */
struct UtfToLocalCombinedRow {
    uint32 utf1;
    uint32 utf2;
    uint32 code;
};
struct LocalToUtfCombinedRow {
    uint32 code;
    uint32 utf1;
    uint32 utf2;
};

/*
 * UTF-8 to the local encoding. cmap may be NULL (then cmapsize is unused).
 * Returns where in the source it stopped: the end, since anything left over
 * is reported as invalid UTF-8.
 */
const unsigned char *UtfToLocal(const unsigned char *utf, unsigned char *iso,
                                const UtfToLocalRow *map, const UtfToLocalCombinedRow *cmap,
                                int mapsize, int cmapsize, EncodingId encoding, int len);
/* The local encoding to UTF-8; an encoding outside 0 to 41 raises 22023. */
const unsigned char *LocalToUtf(const unsigned char *iso, unsigned char *utf,
                                const LocalToUtfRow *map, const LocalToUtfCombinedRow *cmap,
                                int mapsize, int cmapsize, EncodingId encoding, int len);

/*
 * Single-byte charset to MULE internal code: bytes of 0x80 and above get the
 * charset's leading byte lc in front. The table forms map byte b >= 0x80
 * through tab[b - 0x80] (128 entries, 0 meaning no equivalent).
 */
void latin2mic(const unsigned char *l, unsigned char *p, int len, int lc, EncodingId encoding);
void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, EncodingId encoding);
void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc,
                          EncodingId encoding, const unsigned char *tab);
void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc,
                          EncodingId encoding, const unsigned char *tab);
/* SQL_ASCII to MULE internal code and back: plain copies of 7-bit bytes other than NUL. */
void qx_ascii2mic(const unsigned char *l, unsigned char *p, int len);
void qx_mic2ascii(const unsigned char *mic, unsigned char *p, int len);
