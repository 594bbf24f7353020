/*
 * The one place that reads and writes variable-length value headers. The
 * first byte decides the form: top bit set means a 1-byte header holding the
 * total length in its low seven bits, exactly 0x80 an external pointer, and
 * otherwise a 4-byte header stored most significant byte first whose top two
 * bits are flags (01: compressed inline) and whose low 30 bits are the total
 * length. Stored formats never depend on the host's byte order.
 */
#pragma once

#include "c.h"

#define VARATT_SHORT_MAX 0x7F
#define VARHDRSZ_SHORT 1
#define VARHDRSZ_EXTERNAL 2
#define VARATT_MAX_4B 0x3FFFFFFF

static inline const uint8 *varatt_bytes(const void *ptr) { return (const uint8 *) ptr; }

static inline bool VARATT_IS_EXTERNAL(const void *ptr) { return varatt_bytes(ptr)[0] == 0x80; }
static inline bool VARATT_IS_1B(const void *ptr)
{
    return (varatt_bytes(ptr)[0] & 0x80) != 0 && varatt_bytes(ptr)[0] != 0x80;
}
static inline bool VARATT_IS_SHORT(const void *ptr) { return VARATT_IS_1B(ptr); }
static inline bool VARATT_IS_4B(const void *ptr) { return (varatt_bytes(ptr)[0] & 0x80) == 0; }
static inline bool VARATT_IS_4B_U(const void *ptr) { return (varatt_bytes(ptr)[0] & 0xC0) == 0x00; }
static inline bool VARATT_IS_4B_C(const void *ptr) { return (varatt_bytes(ptr)[0] & 0xC0) == 0x40; }
static inline bool VARATT_IS_COMPRESSED(const void *ptr) { return VARATT_IS_4B_C(ptr); }
static inline bool VARATT_IS_EXTENDED(const void *ptr) { return !VARATT_IS_4B_U(ptr); }

/* Total length from a 4-byte header (flags masked off). */
static inline uint32 VARSIZE_4B(const void *ptr)
{
    const uint8 *b = varatt_bytes(ptr);
    return ((uint32) (b[0] & 0x3F) << 24) | ((uint32) b[1] << 16) | ((uint32) b[2] << 8) |
           (uint32) b[3];
}
static inline uint32 VARSIZE_1B(const void *ptr) { return varatt_bytes(ptr)[0] & 0x7F; }
/* The external pointer's second byte holds the size of the pointer datum. */
static inline uint32 VARSIZE_EXTERNAL(const void *ptr) { return varatt_bytes(ptr)[1]; }
static inline uint32 VARTAG_EXTERNAL(const void *ptr) { return varatt_bytes(ptr)[1]; }

static inline uint32 VARSIZE(const void *ptr) { return VARSIZE_4B(ptr); }
static inline uint32 VARSIZE_SHORT(const void *ptr) { return VARSIZE_1B(ptr); }

static inline uint32 VARSIZE_ANY(const void *ptr)
{
    if (VARATT_IS_EXTERNAL(ptr))
        return VARSIZE_EXTERNAL(ptr);
    if (VARATT_IS_1B(ptr))
        return VARSIZE_1B(ptr);
    return VARSIZE_4B(ptr);
}
static inline uint32 VARHDRSZ_ANY(const void *ptr)
{
    if (VARATT_IS_EXTERNAL(ptr))
        return VARHDRSZ_EXTERNAL;
    if (VARATT_IS_1B(ptr))
        return VARHDRSZ_SHORT;
    return VARHDRSZ;
}
static inline uint32 VARSIZE_ANY_EXHDR(const void *ptr) { return VARSIZE_ANY(ptr) - VARHDRSZ_ANY(ptr); }

static inline void SET_VARSIZE_4B_FLAGS(void *ptr, uint32 len, uint8 flags)
{
    uint8 *b = (uint8 *) ptr;
    b[0] = (uint8) (flags | ((len >> 24) & 0x3F));
    b[1] = (uint8) (len >> 16);
    b[2] = (uint8) (len >> 8);
    b[3] = (uint8) len;
}
static inline void SET_VARSIZE(void *ptr, uint32 len) { SET_VARSIZE_4B_FLAGS(ptr, len, 0x00); }
static inline void SET_VARSIZE_COMPRESSED(void *ptr, uint32 len) { SET_VARSIZE_4B_FLAGS(ptr, len, 0x40); }
static inline void SET_VARSIZE_SHORT(void *ptr, uint32 len) { ((uint8 *) ptr)[0] = (uint8) (0x80 | len); }
static inline void SET_VARTAG_EXTERNAL(void *ptr, uint8 size)
{
    ((uint8 *) ptr)[0] = 0x80;
    ((uint8 *) ptr)[1] = size;
}

static inline char *VARDATA(const void *ptr) { return (char *) ptr + VARHDRSZ; }
static inline char *VARDATA_SHORT(const void *ptr) { return (char *) ptr + VARHDRSZ_SHORT; }
static inline char *VARDATA_ANY(const void *ptr) { return (char *) ptr + VARHDRSZ_ANY(ptr); }
