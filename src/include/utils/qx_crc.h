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

inline uint32 qx_crc32_update(uint32 crc, const void *data, Size len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (Size i = 0; i < len; i++)
        crc = qx_crc32_table[((crc >> 24) ^ p[i]) & 0xFF] ^ (crc << 8);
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
