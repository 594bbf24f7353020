/*
 * The 32-bit checksum protecting WAL records, the control file and the
 * relation map: the reflected CRC-32 table, driven from the register's high
 * byte and shifted left (so not the common CRC-32 value).
 */
#pragma once

#include "c.h"

#include <array>
#include <cstring>

namespace qx_crc_detail {
constexpr std::array<uint32, 256> make_table()
{
    std::array<uint32, 256> t{};
    for (uint32 n = 0; n < 256; n++) {
        uint32 c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
} // namespace qx_crc_detail

/* The lookup table, built at compile time. */
inline constexpr std::array<uint32, 256> qx_crc32_table = qx_crc_detail::make_table();
static_assert(qx_crc32_table[1] == 0x77073096u);

/* A running checksum: start, feed any number of byte ranges, finish. */
inline constexpr uint32 QX_CRC32_INIT = 0xFFFFFFFFu;

namespace qx_crc_detail {
/* The register after one byte. */
constexpr uint32 step(uint32 crc, unsigned char byte)
{
    return qx_crc32_table[((crc >> 24) ^ byte) & 0xFF] ^ (crc << 8);
}

/*
 * The step is linear in the register and the byte, and feeding a byte is the
 * same as XORing it into the register's top byte and stepping with zero. So a
 * round of 4k bytes is: the first four XORed into the register as a
 * big-endian word and that word stepped 4k times with zero bytes, XOR the
 * next word stepped 4(k-1) times, and so on; and a word stepped n times is the
 * XOR of its four bytes stepped n times each. ZeroSteps[s][b] holds byte b at
 * byte position s of a word (0 lowest) stepped n times with zero bytes.
 */
using ZeroSteps = std::array<std::array<uint32, 256>, 4>;

constexpr ZeroSteps make_zero_steps(int n)
{
    /* Stepping is linear, so each entry is the XOR of its bits' images. */
    std::array<uint32, 32> bit{};
    for (int i = 0; i < 32; i++) {
        uint32 c = 1u << i;
        for (int k = 0; k < n; k++)
            c = step(c, 0);
        bit[size_t(i)] = c;
    }
    ZeroSteps t{};
    for (int s = 0; s < 4; s++)
        for (uint32 b = 0; b < 256; b++) {
            uint32 c = 0;
            for (int k = 0; k < 8; k++)
                if ((b >> k) & 1)
                    c ^= bit[size_t(8 * s + k)];
            t[size_t(s)][b] = c;
        }
    return t;
}

/* Round tables of sixteen bytes, and the shifts that join parallel streams. */
inline constexpr ZeroSteps zero4 = make_zero_steps(4);
inline constexpr ZeroSteps zero8 = make_zero_steps(8);
inline constexpr ZeroSteps zero12 = make_zero_steps(12);
inline constexpr ZeroSteps zero16 = make_zero_steps(16);
inline constexpr ZeroSteps zero32 = make_zero_steps(32);
inline constexpr ZeroSteps zero64 = make_zero_steps(64);

/* The word w stepped with as many zero bytes as t was made for. */
inline uint32 apply(const ZeroSteps &t, uint32 w)
{
    return t[3][w >> 24] ^ t[2][(w >> 16) & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^ t[0][w & 0xFF];
}

inline uint32 load_be32(const unsigned char *p)
{
    uint32 w;
    memcpy(&w, p, sizeof(w));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

/* The register after sixteen bytes. */
inline uint32 round16(uint32 crc, const unsigned char *p)
{
    return apply(zero16, crc ^ load_be32(p)) ^ apply(zero12, load_be32(p + 4)) ^ apply(zero8, load_be32(p + 8)) ^
           apply(zero4, load_be32(p + 12));
}

inline uint32 update_short(uint32 crc, const unsigned char *p, Size len)
{
    for (; len >= 16; p += 16, len -= 16)
        crc = round16(crc, p);
    if (len >= 8) {
        crc = apply(zero8, crc ^ load_be32(p)) ^ apply(zero4, load_be32(p + 4));
        p += 8;
        len -= 8;
    }
    /* A word's four lookups are independent of each other, where four byte steps wait on one another. */
    if (len >= 4) {
        crc = apply(zero4, crc ^ load_be32(p));
        p += 4;
        len -= 4;
    }
    for (; len > 0; p++, len--)
        crc = step(crc, *p);
    return crc;
}

/*
 * Three consecutive stretches of K bytes as three independent chains (the
 * second and third from a zero register), so that their table loads overlap
 * instead of each round waiting for the one before; the stretches are then
 * joined by stepping the earlier registers past the later bytes. One chain's
 * rounds take longer to compute than three chains' loads take to issue.
 */
template <Size K>
inline uint32 three_streams(uint32 crc, const unsigned char *p, const ZeroSteps &shift)
{
    uint32 b = 0;
    uint32 c = 0;
    for (Size i = 0; i < K; i += 16, p += 16) {
        crc = round16(crc, p);
        b = round16(b, p + K);
        c = round16(c, p + 2 * K);
    }
    return apply(shift, apply(shift, crc) ^ b) ^ c;
}

/* Ranges of 96 bytes or more: in blocks of 3 x 64 bytes, then one of 3 x 32. */
__attribute__((noinline)) inline uint32 update_long(uint32 crc, const unsigned char *p, Size len)
{
    for (; len >= 192; p += 192, len -= 192)
        crc = three_streams<64>(crc, p, zero64);
    if (len >= 96) {
        crc = three_streams<32>(crc, p, zero32);
        p += 96;
        len -= 96;
    }
    return update_short(crc, p, len);
}

/*
 * The carry-less path. The checksum is not a polynomial remainder of the bit
 * string (the table is the reflected one while the register shifts left), so
 * the usual folding by a 32-bit polynomial cannot give it. But with Z the
 * step by one zero byte (a linear map of the register) and c its
 * characteristic polynomial, c(Z) = 0; the bit t of every byte, taken alone,
 * is a string of coefficients in powers of Z, and what it contributes depends
 * only on that string modulo c. So the path splits each block into its eight
 * bit lanes, folds each lane modulo c with carry-less products, and finally
 * turns the eight remainders back into a 64-byte range with the same
 * contribution, which the tables finish.
 */
using Poly = uint64; /* bit i: coefficient of Z^i */

/*
 * c, from the images of the register 1 under Z^0 to Z^32: the first 32 span
 * the register's space, so the one linear relation among all 33 is c itself.
 */
constexpr Poly make_lane_poly()
{
    uint32 images[33] = {};
    images[0] = 1;
    for (int i = 1; i <= 32; i++)
        images[i] = step(images[i - 1], 0);
    /* Elimination, each row keeping the combination of images it stands for. */
    uint32 row[32] = {};
    Poly combo[32] = {};
    for (int i = 0; i <= 32; i++) {
        uint32 v = images[i];
        Poly which = Poly(1) << i;
        for (int bit = 31; bit >= 0; bit--)
            if (((v >> bit) & 1) != 0 && row[bit] != 0) {
                v ^= row[bit];
                which ^= combo[bit];
            }
        if (v == 0)
            return which;
        int top = 31;
        while (((v >> top) & 1) == 0)
            top--;
        row[top] = v;
        combo[top] = which;
    }
    return 0;
}

inline constexpr Poly lane_poly = make_lane_poly();
static_assert((lane_poly >> 32) == 1, "the zero-byte step must have a cyclic vector");

/* c(Z) applied to a register, Z as the zero-byte step. */
constexpr uint32 apply_lane_poly(uint32 v)
{
    uint32 sum = 0;
    for (int i = 0; i <= 32; i++) {
        if (((lane_poly >> i) & 1) != 0)
            sum ^= v;
        v = step(v, 0);
    }
    return sum;
}

constexpr bool lane_poly_annihilates()
{
    for (int i = 0; i < 32; i++)
        if (apply_lane_poly(uint32(1) << i) != 0)
            return false;
    return true;
}
static_assert(lane_poly_annihilates());

/* Z^n modulo c. */
constexpr Poly lane_power(int n)
{
    Poly r = 1;
    for (int i = 0; i < n; i++) {
        r <<= 1;
        if ((r >> 32) & 1)
            r ^= lane_poly;
    }
    return r;
}

/* Folding a lane's 128 bits over the next 128: its high and low halves. */
inline constexpr Poly fold_hi = lane_power(192);
inline constexpr Poly fold_lo = lane_power(128);
/* Halving a lane's remainder at the end. */
inline constexpr Poly fold_64 = lane_power(64);

/* Ranges from this length on take the carry-less path where there is one. */
inline constexpr Size kFoldMin = 256;

/*
 * Ranges from this length up to kFoldMin take the one-pass carry-less path
 * where there is one: its cost is flat up to 256 bytes, and the table rounds
 * are quicker below about 40 (a record header's 28 bytes among them).
 */
inline constexpr Size kShortFoldMin = 40;

using LongUpdate = uint32 (*)(uint32 crc, const unsigned char *p, Size len);
/* The long-range routine chosen for this machine (set on first use). */
uint32 update_long_dispatch(uint32 crc, const unsigned char *p, Size len);
/* The same for ranges of kShortFoldMin to kFoldMin bytes. */
uint32 update_mid_dispatch(uint32 crc, const unsigned char *p, Size len);
/* Whether the AVX-512 carry-less paths exist on this machine (others: port/crc32_fold.h). */
bool folding_supported();
/* The AVX-512 carry-less paths themselves (the tables where the processor lacks them). */
uint32 update_folded(uint32 crc, const unsigned char *p, Size len);
/* Tests turn the carry-less paths off and on again (on: the best this processor has). */
void set_folding(bool on);
} // namespace qx_crc_detail

inline uint32 qx_crc32_update(uint32 crc, const void *data, Size len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (len >= qx_crc_detail::kFoldMin)
        return qx_crc_detail::update_long_dispatch(crc, p, len);
    if (len >= qx_crc_detail::kShortFoldMin)
        return qx_crc_detail::update_mid_dispatch(crc, p, len);
    return qx_crc_detail::update_short(crc, p, len);
}

inline uint32 qx_crc32_final(uint32 crc)
{
    return ~crc;
}

/* The checksum of one byte range. */
inline uint32 qx_crc32(const void *data, Size len)
{
    return qx_crc32_final(qx_crc32_update(QX_CRC32_INIT, data, len));
}
