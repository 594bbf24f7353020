/*
 * TODO(standin): hash_any of the hash functions module (access/hash.h,
 * src/backend/access/hash/hashfunc.cpp) replaces this file. Same result
 * bits: lookup3 with the server's seed, big-endian 32-bit words.
 */
#include "corvex.h"

#if !__has_include("access/hash.h")

uint32 hash_any(const unsigned char *k, int keylen);

namespace {

// k must lie within 1 to 31, since a shift by 32 is undefined for a 32-bit value. The callers here
// use 4 to 25.
inline uint32 rot(uint32 x, int k)
{
    return (x << k) | (x >> (32 - k));
}

inline void mix(uint32 &a, uint32 &b, uint32 &c)
{
    a -= c; a ^= rot(c, 4); c += b;
    b -= a; b ^= rot(a, 6); a += c;
    c -= b; c ^= rot(b, 8); b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4); b += a;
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

// Assembling the word byte by byte gives the same value on every host byte order and needs no
// alignment of p.
inline uint32 be_word(const unsigned char *p)
{
    return ((uint32) p[0] << 24) | ((uint32) p[1] << 16) | ((uint32) p[2] << 8) | (uint32) p[3];
}

} // namespace

uint32 hash_any(const unsigned char *k, int keylen)
{
    uint32 a, b, c;
    // The length goes into the starting state, so keys that differ only in trailing zero bytes
    // still start differently.
    a = b = c = 0x9e3779b9u + (uint32) keylen + 3923095u;
    int len = keylen;
    while (len >= 12) {
        a += be_word(k);
        b += be_word(k + 4);
        c += be_word(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    static const int shift[4] = {24, 16, 8, 0};
    // The 0 to 11 leftover bytes fill a, b and c from the top byte down. For a 17-byte key, 5
    // remain: four go into a and the fifth into the top byte of b.
    for (int i = 0; i < len; i++) {
        uint32 v = (uint32) k[i] << shift[i % 4];
        if (i < 4)
            a += v;
        else if (i < 8)
            b += v;
        else
            c += v;
    }
    final_mix(a, b, c);
    return c;
}

#endif
