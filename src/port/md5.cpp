/*
 * MD5 (RFC 1321) over a padded copy of the input. Used for passwords only,
 * where inputs are short; allocation failure is reported, never fatal, since
 * the client library must not end its caller.
 */
#include "libzq/md5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr uint32_t S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr uint32_t S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr uint32_t S41 = 6, S42 = 10, S43 = 15, S44 = 21;

inline uint32_t rotl(uint32_t x, uint32_t n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

/* The table T[i] = floor(2^32 * |sin(i + 1)|). */
constexpr uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

/*
 * The bytes, 0x80, zeros up to 56 modulo 64, then the length in bits as 8
 * little-endian bytes; an empty input gives one block.
 */
uint8_t *createPaddedCopyWithLength(const uint8_t *b, uint32_t *l)
{
    uint32_t len = b != nullptr ? *l : 0;
    uint32_t newLen = len + 1;
    while (newLen % 64 != 56)
        newLen++;
    newLen += 8;
    auto ret = static_cast<uint8_t *>(malloc(newLen));
    if (ret == nullptr)
        return nullptr;
    if (len > 0)
        memcpy(ret, b, len);
    ret[len] = 0x80;
    memset(ret + len + 1, 0, newLen - len - 1);
    uint64_t bits = uint64_t(len) * 8;
    for (int i = 0; i < 8; i++)
        ret[newLen - 8 + i] = uint8_t(bits >> (8 * i));
    *l = newLen;
    return ret;
}

void doTheRounds(const uint32_t X[16], uint32_t state[4])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    static constexpr uint32_t s1[4] = {S11, S12, S13, S14};
    static constexpr uint32_t s2[4] = {S21, S22, S23, S24};
    static constexpr uint32_t s3[4] = {S31, S32, S33, S34};
    static constexpr uint32_t s4[4] = {S41, S42, S43, S44};
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        uint32_t s;
        if (i < 16) {
            f = F(b, c, d);
            k = i;
            s = s1[i % 4];
        } else if (i < 32) {
            f = G(b, c, d);
            k = (5 * i + 1) % 16;
            s = s2[i % 4];
        } else if (i < 48) {
            f = H(b, c, d);
            k = (3 * i + 5) % 16;
            s = s3[i % 4];
        } else {
            f = I(b, c, d);
            k = (7 * i) % 16;
            s = s4[i % 4];
        }
        uint32_t tmp = d;
        d = c;
        c = b;
        b = b + rotl(a + f + T[i] + X[k], s);
        a = tmp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

bool calculateDigestFromBuffer(const uint8_t *b, uint32_t len, uint8_t sum[16])
{
    uint32_t l = len;
    uint8_t *input = createPaddedCopyWithLength(b, &l);
    if (input == nullptr)
        return false;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (uint32_t off = 0; off < l; off += 64) {
        uint32_t X[16];
        for (int j = 0; j < 16; j++) {
            const uint8_t *p = input + off + 4 * j;
            X[j] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
        doTheRounds(X, state);
    }
    free(input);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++)
            sum[4 * i + j] = uint8_t(state[i] >> (8 * j));
    }
    return true;
}

void bytesToHex(const uint8_t b[16], char *s)
{
    static const char hex[] = "0123456789abcdef";
    for (int q = 0, w = 0; q < 16; q++) {
        s[w++] = hex[(b[q] >> 4) & 0x0F];
        s[w++] = hex[b[q] & 0x0F];
    }
    s[32] = '\0';
}

} // namespace

bool qx_md5_hash(const void *buff, size_t len, char *hexsum)
{
    uint8_t sum[16];
    if (len > UINT32_MAX || !calculateDigestFromBuffer(static_cast<const uint8_t *>(buff), uint32_t(len), sum))
        return false;
    bytesToHex(sum, hexsum);
    return true;
}

bool qx_md5_binary(const void *buff, size_t len, void *outbuf)
{
    if (len > UINT32_MAX)
        return false;
    return calculateDigestFromBuffer(static_cast<const uint8_t *>(buff), uint32_t(len), static_cast<uint8_t *>(outbuf));
}

bool qx_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf)
{
    size_t passwd_len = strlen(passwd);
    /* One byte more than needed, so an empty password and salt still allocate. */
    auto crypt_buf = static_cast<char *>(malloc(passwd_len + salt_len + 1));
    if (crypt_buf == nullptr)
        return false;
    memcpy(crypt_buf, passwd, passwd_len);
    memcpy(crypt_buf + passwd_len, salt, salt_len);
    strcpy(buf, "md5");
    bool ret = qx_md5_hash(crypt_buf, passwd_len + salt_len, buf + 3);
    free(crypt_buf);
    return ret;
}
