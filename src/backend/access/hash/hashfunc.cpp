/*
 * hash_any: lookup3 mixing with the server's seed (shared with the inline
 * hash_uint32 of access/hash.h), reading the input as big-endian words so
 * that the stored values do not depend on the host's byte order.
 */
#include "corvex.h"

#include "access/hash.h"

namespace {

using hash_detail::final_mix;
using hash_detail::hash_seed;
using hash_detail::rot;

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

} // namespace

uint32 hash_any(const void *key, int keylen)
{
    const unsigned char *k = static_cast<const unsigned char *>(key);
    uint32 len = (uint32) keylen;
    uint32 a, b, c;

    a = b = c = hash_seed + len;

    while (len >= 12) {
        a += load_be32(k);
        b += load_be32(k + 4);
        c += load_be32(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }

    /* The tail: the first byte of each group of four goes in the top position. */
    switch (len) {
    case 11:
        c += (uint32) k[10] << 8;
        [[fallthrough]];
    case 10:
        c += (uint32) k[9] << 16;
        [[fallthrough]];
    case 9:
        c += (uint32) k[8] << 24;
        [[fallthrough]];
    case 8:
        b += (uint32) k[7];
        [[fallthrough]];
    case 7:
        b += (uint32) k[6] << 8;
        [[fallthrough]];
    case 6:
        b += (uint32) k[5] << 16;
        [[fallthrough]];
    case 5:
        b += (uint32) k[4] << 24;
        [[fallthrough]];
    case 4:
        a += (uint32) k[3];
        [[fallthrough]];
    case 3:
        a += (uint32) k[2] << 8;
        [[fallthrough]];
    case 2:
        a += (uint32) k[1] << 16;
        [[fallthrough]];
    case 1:
        a += (uint32) k[0] << 24;
        break;
    default:
        break;
    }

    final_mix(a, b, c);
    return c;
}
