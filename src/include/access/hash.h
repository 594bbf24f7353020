/*
 * The general-purpose 32-bit hash functions of the server. Hash indexes
 * store their results, so the exact bits are part of the on-disk format;
 * in-memory hash tables and the per-type hash functions use them too.
 * Safe to call from any server code; they never fail and never allocate.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* Hash of exactly keylen bytes at key (any alignment); the same on every host. */
uint32 hash_any(const void *key, int keylen);

namespace hash_detail {

constexpr uint32 hash_seed = 0x9E3779B9u + 3923095u;

constexpr uint32 rot(uint32 x, int k)
{
    return (x << k) | (x >> (32 - k));
}

inline void mix(uint32 &a, uint32 &b, uint32 &c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

/* The four bytes at p as a word whose first byte is most significant. */
inline uint32 load_be32(const unsigned char *p)
{
    uint32 w;
    memcpy(&w, p, sizeof(w));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    return __builtin_bswap32(w);
#endif
}

/* The n (0 to 3) bytes at p in the top positions of a word, first byte highest. */
inline uint32 load_be_partial(const unsigned char *p, uint32 n)
{
    uint32 w = 0;
    for (uint32 i = 0; i < n; i++)
        w += (uint32) p[i] << (24 - 8 * i);
    return w;
}

inline void final_mix(uint32 &a, uint32 &b, uint32 &c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

} // namespace hash_detail

/*
 * Hash of one 32-bit value: equals hash_any of its four bytes, high byte
 * first. Inline, since hash tables of 32-bit keys call it on every probe.
 */
inline uint32 hash_uint32(uint32 k)
{
    uint32 a, b, c;

    a = b = c = hash_detail::hash_seed + (uint32) sizeof(uint32);
    a += k;
    hash_detail::final_mix(a, b, c);
    return c;
}

/*
 * hash_any of a key whose length is fixed at compile time, inline and with
 * whole-word loads: the same value, for the hottest fixed-size keys.
 */
template <uint32 Len> inline uint32 hash_any_fixed(const void *key)
{
    using namespace hash_detail;
    const unsigned char *k = static_cast<const unsigned char *>(key);
    uint32 a, b, c;

    a = b = c = hash_seed + Len;
    for (uint32 i = 0; i + 12 <= Len; i += 12, k += 12) {
        a += load_be32(k);
        b += load_be32(k + 4);
        c += load_be32(k + 8);
        mix(a, b, c);
    }
    constexpr uint32 tail = Len % 12;
    if constexpr (tail >= 4)
        a += load_be32(k);
    else
        a += load_be_partial(k, tail);
    if constexpr (tail >= 8)
        b += load_be32(k + 4);
    else if constexpr (tail > 4)
        b += load_be_partial(k + 4, tail - 4);
    if constexpr (tail > 8)
        c += load_be_partial(k + 8, tail - 8);
    final_mix(a, b, c);
    return c;
}

/* Forgets every registered hash-index scan of CurrentResourceOwner. */
void ReleaseResources_hash();

struct XLogRecordHeader;
/* Hash indexes write no WAL records: replay of one is a PANIC (resource manager 12). */
void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends nothing: there is no Hash record to describe. */
void hash_desc(StringInfo buf, uint8 xl_info, char *rec);
