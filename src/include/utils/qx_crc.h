/*
 * The 32-bit checksum protecting WAL records, the control file and the
 * relation map: the reflected CRC-32 table, driven from the register's high
 * byte and shifted left (so not the common CRC-32 value).
 */
#pragma once

#include "c.h"

#include <array>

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
 * same as XORing it into the register's top byte and stepping with zero. So
 * eight bytes at once are: the first four XORed into the register as a
 * big-endian word, that word stepped eight times with zero bytes, XOR the
 * next four as a word stepped four times; and a word stepped n times is the
 * XOR of its four bytes stepped n times each. slices[s][b] holds byte b at
 * byte position s % 4 of a word (0 lowest) stepped 8 times (s < 4) or 4 times
 * (s >= 4) with zero bytes.
 */
constexpr std::array<std::array<uint32, 256>, 8> make_slices()
{
    std::array<std::array<uint32, 256>, 8> t{};
    for (int s = 0; s < 8; s++)
        for (uint32 b = 0; b < 256; b++) {
            uint32 c = b << (8 * (s % 4));
            for (int k = 0; k < (s < 4 ? 8 : 4); k++)
                c = step(c, 0);
            t[s][b] = c;
        }
    return t;
}
inline constexpr std::array<std::array<uint32, 256>, 8> slices = make_slices();

constexpr uint32 load_be32(const unsigned char *p)
{
    return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | uint32(p[3]);
}
} // namespace qx_crc_detail

inline uint32 qx_crc32_update(uint32 crc, const void *data, Size len)
{
    using namespace qx_crc_detail;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    /* Eight bytes per round (WAL records carry whole pages); the rest one by one. */
    for (; len >= 8; p += 8, len -= 8) {
        uint32 a = crc ^ load_be32(p);
        uint32 b = load_be32(p + 4);
        crc = slices[3][a >> 24] ^ slices[2][(a >> 16) & 0xFF] ^ slices[1][(a >> 8) & 0xFF] ^ slices[0][a & 0xFF] ^
              slices[7][b >> 24] ^ slices[6][(b >> 16) & 0xFF] ^ slices[5][(b >> 8) & 0xFF] ^ slices[4][b & 0xFF];
    }
    for (; len > 0; p++, len--)
        crc = step(crc, *p);
    return crc;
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
