/*
 * ASCII armor: base64 with a CRC-24 checksum line between a begin and an
 * end line. The writer makes a message block; the reader takes any label.
 */
#include "pgp.h"

#include "utils/encode.h"

#include <cstring>

/*
 * The server's base64 encoder writes the armor's lines: 76 characters and
 * a line feed, the test made after each input byte.
 */
static const BinaryCodec *base64_codec()
{
    // Looked up at the first call and kept for the later ones.
    static const BinaryCodec *codec = qx_find_encoding("base64");
    return codec;
}

static int b64_encode(const uint8 *src, unsigned len, uint8 *dst)
{
    return (int) base64_codec()->encode(reinterpret_cast<const char *>(src), len, reinterpret_cast<char *>(dst));
}

/*
 * The reader keeps a decoder of its own: a malformed armor is an error
 * code here, not an SQL error.
 */
static int b64_decode(const uint8 *src, unsigned len, uint8 *dst)
{
    // Returns the number of bytes written or a negative code. Characters collect in buf, 6 bits
    // each, and every fourth one releases a group; white space is skipped wherever it stands.
    const uint8 *srcend = src + len;
    uint8 *p = dst;
    unsigned pos = 0;
    int end = 0;
    uint32 buf = 0;
    for (const uint8 *s = src; s < srcend; s++) {
        uint8 c = *s;
        uint32 b;
        if (c >= 'A' && c <= 'Z')
            b = (uint32) (c - 'A');
        else if (c >= 'a' && c <= 'z')
            b = (uint32) (c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            b = (uint32) (c - '0' + 52);
        else if (c == '+')
            b = 62;
        else if (c == '/')
            b = 63;
        else if (c == '=') {
            /* The first "=" fixes how many bytes each later group yields. */
            if (!end) {
                // Two characters before the "=" hold one byte and three hold two; fewer hold no
                // full byte and are refused. "QQ==" gives 16, 16, 0, 0, that is 0x410000, and with
                // end at 1 only 0x41 is written.
                if (pos == 2)
                    end = 1;
                else if (pos == 3)
                    end = 2;
                else
                    return PXE_PGP_CORRUPT_ARMOR;
            }
            b = 0;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        else
            return PXE_PGP_CORRUPT_ARMOR;
        buf = (buf << 6) + b;
        pos++;
        if (pos == 4) {
            *p++ = (uint8) ((buf >> 16) & 255);
            if (end == 0 || end > 1)
                *p++ = (uint8) ((buf >> 8) & 255);
            if (end == 0 || end > 2)
                *p++ = (uint8) (buf & 255);
            buf = 0;
            pos = 0;
        }
    }
    // Input that stops inside a group is an error; unpadded base64 is not accepted.
    if (pos != 0)
        return PXE_PGP_CORRUPT_ARMOR;
    return (int) (p - dst);
}

static const char armor_header[] = "-----BEGIN PGP MESSAGE-----\n\n";
static const char armor_footer[] = "\n-----END PGP MESSAGE-----\n";

#define CRC24_INIT 0x00b704ceL
#define CRC24_POLY 0x01864cfbL

static long crc24(const uint8 *data, unsigned len)
{
    unsigned crc = CRC24_INIT;
    while (len--) {
        // Each byte enters at the top of the 24-bit value. The polynomial has bit 24 set, so the
        // exclusive-or also clears the bit just shifted out and crc stays within 24 bits.
        crc ^= (unsigned) (*data++) << 16;
        for (int i = 0; i < 8; i++) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= CRC24_POLY;
        }
    }
    return crc & 0xffffffL;
}

int pgp_armor_encode(const uint8 *src, unsigned len, uint8 *dst)
{
    long crc = crc24(src, len);
    uint8 *pos = dst;
    memcpy(pos, armor_header, sizeof(armor_header) - 1);
    pos += sizeof(armor_header) - 1;
    pos += b64_encode(src, len, pos);
    // When the last base64 line is exactly full, as with 57 input bytes and 76 characters, the
    // encoder has already ended it. Empty input is covered too, as the header ends in a line feed.
    if (pos[-1] != '\n')
        *pos++ = '\n';
    *pos++ = '=';
    uint8 crcbuf[3] = {(uint8) ((crc >> 16) & 255), (uint8) ((crc >> 8) & 255), (uint8) (crc & 255)};
    pos += b64_encode(crcbuf, 3, pos);
    memcpy(pos, armor_footer, sizeof(armor_footer) - 1);
    pos += sizeof(armor_footer) - 1;
    return (int) (pos - dst);
}

static const uint8 *find_str(const uint8 *data, const uint8 *data_end, const char *str, size_t strlen_)
{
    const uint8 *p = data;
    if (!strlen_)
        return nullptr;
    if (data_end - data < (ptrdiff_t) strlen_)
        return nullptr;
    while (p < data_end) {
        p = static_cast<const uint8 *>(memchr(p, str[0], (size_t) (data_end - p)));
        if (p == nullptr)
            return nullptr;
        // memchr may find the first character too close to the end for the whole string; this test
        // keeps memcmp inside the data.
        if (p + strlen_ > data_end)
            return nullptr;
        if (memcmp(p, str, strlen_) == 0)
            return p;
        p++;
    }
    return nullptr;
}

// Returns the length from the marker to the end of its line, line break included, and sets
// *start_p to the marker. "-----BEGIN PGP MESSAGE-----" with a line feed gives 28.
static int find_header(const uint8 *data, const uint8 *datend, const uint8 **start_p, int is_end)
{
    const uint8 *p = data;
    const char *start_sep = "-----BEGIN";
    const char *end_sep = "-----END";
    const char *sep = is_end ? end_sep : start_sep;
    size_t seplen = strlen(sep);
    /* Only a marker at the start of a line counts. */
    for (;;) {
        p = find_str(p, datend, sep, seplen);
        if (p == nullptr)
            return PXE_PGP_CORRUPT_ARMOR;
        if (p == data || *(p - 1) == '\n')
            break;
        p += seplen;
    }
    *start_p = p;
    p += seplen;
    /* The label runs to the first dash. */
    for (; p < datend && *p != '-'; p++)
        if (*p < ' ')
            return PXE_PGP_CORRUPT_ARMOR;
    // Both separators begin with the same five dashes, so sep also serves to check the closing
    // ones.
    if (datend - p < 5 || memcmp(p, sep, 5) != 0)
        return PXE_PGP_CORRUPT_ARMOR;
    p += 5;
    // The marker line may be the last thing in the data, without a line break.
    if (p < datend) {
        if (*p != '\n' && *p != '\r')
            return PXE_PGP_CORRUPT_ARMOR;
        if (*p == '\r')
            p++;
        if (p < datend && *p == '\n')
            p++;
    }
    return (int) (p - *start_p);
}

int pgp_armor_decode(const uint8 *src, unsigned len, uint8 *dst)
{
    const uint8 *data_end = src + len;
    const uint8 *p = src;
    const uint8 *base64_start;
    const uint8 *armor_start;
    const uint8 *armor_end;
    int res;

    res = find_header(src, data_end, &armor_start, 0);
    if (res <= 0)
        return PXE_PGP_CORRUPT_ARMOR;
    p = armor_start + res;
    // The search starts behind the begin line, so an end line placed before it is not found.
    res = find_header(p, data_end, &armor_end, 1);
    if (res <= 0)
        return PXE_PGP_CORRUPT_ARMOR;

    /* Header lines run to the first empty line. */
    while (p < armor_end && *p != '\n' && *p != '\r') {
        p = static_cast<const uint8 *>(memchr(p, '\n', (size_t) (armor_end - p)));
        if (!p)
            return PXE_PGP_CORRUPT_ARMOR;
        p++;
    }
    // This is the line break of the empty line itself, which b64_decode skips. For an empty
    // message it also keeps base64_start in front of the checksum's "=".
    base64_start = p;
    if (base64_start > armor_end)
        return PXE_PGP_CORRUPT_ARMOR;

    /* The checksum line is the last "=" before the end line. */
    const uint8 *eq = nullptr;
    for (const uint8 *q = armor_end;; q--) {
        if (*q == '=') {
            eq = q;
            break;
        }
        if (q == base64_start)
            break;
    }
    if (!eq || eq == base64_start)
        return PXE_PGP_CORRUPT_ARMOR;
    p = eq;
    // Leaves out the line feed before the "="; a carriage return that remains is skipped by the
    // decoder.
    const uint8 *base64_end = p - 1;

    uint8 buf[4];
    // The four characters can be read without a length test, since the end marker follows the "="
    // and is longer than that. They must yield exactly 3 bytes, so padding or a dash here is
    // refused.
    res = b64_decode(p + 1, 4, buf);
    if (res != 3)
        return PXE_PGP_CORRUPT_ARMOR;
    long crc = ((long) buf[0] << 16) + ((long) buf[1] << 8) + (long) buf[2];

    res = b64_decode(base64_start, (unsigned) (base64_end - base64_start), dst);
    // dst has been filled by the time the checksum is compared, so its content counts only if the
    // result is not negative.
    if (res >= 0 && crc24(dst, (unsigned) res) != crc)
        res = PXE_PGP_CORRUPT_ARMOR;
    return res < 0 ? PXE_PGP_CORRUPT_ARMOR : res;
}

unsigned pgp_armor_enc_len(unsigned len)
{
    // The 16 spare bytes cover the possible line feed, the "=" and the four checksum characters, 6
    // in all.
    return base64_codec()->encoded_length(nullptr, len) + (unsigned) strlen(armor_header) + (unsigned) strlen(armor_footer) + 16;
}

unsigned pgp_armor_dec_len(unsigned len)
{
    // An upper bound: four characters give at most three bytes, and len also counts the marker
    // lines.
    return len * 3 / 4;
}
