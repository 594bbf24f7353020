/*
 * The DES password hashes: the traditional crypt(3) hash (a two-character
 * salt, 25 encryptions) and the extended form (an iteration count, a
 * 24-bit salt, and every character of the password). The module carries
 * its own DES, since the salt changes the expansion step, which no library
 * DES offers. The S-boxes and the permutation P are combined into byte-
 * indexed tables once per process.
 */
#include "px-crypt.h"
#include "px.h"

#include <cstring>

static const uint8 IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

static const uint8 PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

static const uint8 PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

static const uint8 key_shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

static const uint8 Pbox[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                               2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

static const uint8 Sbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0,  14, 9, 14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1, 13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8, 4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0, 6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6, 11}};

/* out bit i (counted from the most significant, 1-based in the table) = in bit table[i]. */
static uint64 permute(uint64 in, int in_bits, const uint8 *table, int out_bits)
{
    uint64 out = 0;
    for (int i = 0; i < out_bits; i++)
        out = (out << 1) | ((in >> (in_bits - table[i])) & 1);
    return out;
}

/* Per S-box and 6-bit input, the S-box output already put through P. */
static uint32 SP[8][64];
/* Per byte position and byte value, the initial and the final permutation. */
static uint64 ip_table[8][256];
static uint64 fp_table[8][256];
static bool des_ready = false;

static void des_init()
{
    if (des_ready)
        return;
    for (int s = 0; s < 8; s++)
        for (int b = 0; b < 64; b++) {
            int row = ((b & 0x20) >> 4) | (b & 1);
            int col = (b >> 1) & 0xf;
            uint64 v = (uint64) Sbox[s][row * 16 + col] << (28 - 4 * s);
            SP[s][b] = (uint32) permute(v, 32, Pbox, 32);
        }
    uint8 FP[64];
    for (int i = 0; i < 64; i++)
        FP[IP[i] - 1] = (uint8) (i + 1);
    for (int pos = 0; pos < 8; pos++)
        for (int v = 0; v < 256; v++) {
            uint64 in = (uint64) v << (56 - 8 * pos);
            ip_table[pos][v] = permute(in, 64, IP, 64);
            fp_table[pos][v] = permute(in, 64, FP, 64);
        }
    des_ready = true;
}

static uint64 table_permute(const uint64 (*table)[256], uint64 in)
{
    uint64 out = 0;
    for (int pos = 0; pos < 8; pos++)
        out |= table[pos][(in >> (56 - 8 * pos)) & 0xff];
    return out;
}

struct DesKey {
    uint64 sub[16]; /* 48-bit round keys */
};

static void des_setkey(DesKey &k, uint64 key)
{
    uint64 cd = permute(key, 64, PC1, 56);
    uint32 c = (uint32) (cd >> 28) & 0x0fffffff;
    uint32 d = (uint32) cd & 0x0fffffff;
    for (int r = 0; r < 16; r++) {
        for (int s = 0; s < key_shifts[r]; s++) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        k.sub[r] = permute(((uint64) c << 28) | d, 56, PC2, 48);
    }
}

static inline uint32 rotl32(uint32 v, unsigned n)
{
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

/*
 * The round function. saltbits swaps expansion output bits i and i + 24
 * where salt bit i is set (its mask holds bit i at 0x800000 >> i).
 */
static inline uint32 des_f(uint32 r, uint64 sub, uint32 saltbits)
{
    uint32 hi = 0, lo = 0;
    for (int j = 0; j < 4; j++)
        hi = (hi << 6) | ((rotl32(r, (unsigned) (4 * j - 1)) >> 26) & 0x3f);
    for (int j = 4; j < 8; j++)
        lo = (lo << 6) | ((rotl32(r, (unsigned) (4 * j - 1)) >> 26) & 0x3f);
    uint32 f = (hi ^ lo) & saltbits;
    hi ^= f ^ (uint32) (sub >> 24);
    lo ^= f ^ (uint32) (sub & 0xffffff);
    return SP[0][hi >> 18] | SP[1][(hi >> 12) & 0x3f] | SP[2][(hi >> 6) & 0x3f] | SP[3][hi & 0x3f] |
           SP[4][lo >> 18] | SP[5][(lo >> 12) & 0x3f] | SP[6][(lo >> 6) & 0x3f] | SP[7][lo & 0x3f];
}

/* count encryptions in a row of block; the permutations run once at each end. */
static uint64 do_des(const DesKey &k, uint64 block, uint32 saltbits, uint64 count)
{
    uint64 b = table_permute(ip_table, block);
    uint32 l = (uint32) (b >> 32), r = (uint32) b;
    while (count-- > 0) {
        for (int i = 0; i < 16; i++) {
            uint32 t = r;
            r = l ^ des_f(r, k.sub[i], saltbits);
            l = t;
        }
        uint32 t = l;
        l = r;
        r = t;
    }
    return table_permute(fp_table, ((uint64) l << 32) | r);
}

static uint32 setup_salt(uint32 salt)
{
    uint32 saltbits = 0;
    for (int i = 0; i < 24; i++)
        if (salt & (1u << i))
            saltbits |= 0x800000u >> i;
    return saltbits;
}

static uint32 ascii_to_bin(char ch)
{
    if (ch >= 'a' && ch <= 'z')
        return (uint32) (ch - 'a' + 38);
    if (ch >= 'A' && ch <= 'Z')
        return (uint32) (ch - 'A' + 12);
    if (ch >= '.' && ch <= '9')
        return (uint32) (ch - '.');
    return 0;
}

static uint64 load_be64(const uint8 *p)
{
    uint64 v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

static void store_be64(uint8 *p, uint64 v)
{
    for (int i = 7; i >= 0; i--) {
        p[i] = (uint8) v;
        v >>= 8;
    }
}

void px_des_reference_encrypt(const uint8 *key, const uint8 *in, uint8 *out)
{
    des_init();
    DesKey k;
    des_setkey(k, load_be64(key));
    store_be64(out, do_des(k, load_be64(in), 0, 1));
    px_memset(&k, 0, sizeof(k));
}

char *px_crypt_des(const char *key, const char *setting)
{
    static char output[21];
    des_init();

    /* The first 8 characters, each shifted up by one bit. */
    uint8 keybuf[8];
    memset(keybuf, 0, sizeof(keybuf));
    for (int i = 0; i < 8 && *key; i++)
        keybuf[i] = (uint8) (*key++ << 1);
    DesKey k;
    des_setkey(k, load_be64(keybuf));

    uint32 salt = 0;
    uint64 count;
    char *p;
    if (*setting == '_') {
        /* Extended: a count and a salt, 4 characters each, and the whole password. */
        count = 0;
        for (int i = 1; i < 5; i++) {
            if (!setting[i])
                break;
            count |= (uint64) ascii_to_bin(setting[i]) << ((i - 1) * 6);
        }
        bool ended = false;
        for (int i = 1; i < 5 && !ended; i++)
            ended = !setting[i];
        if (!ended)
            for (int i = 5; i < 9 && setting[i]; i++)
                salt |= ascii_to_bin(setting[i]) << ((i - 5) * 6);
        while (*key) {
            store_be64(keybuf, do_des(k, load_be64(keybuf), 0, 1));
            for (int i = 0; i < 8 && *key; i++)
                keybuf[i] ^= (uint8) (*key++ << 1);
            des_setkey(k, load_be64(keybuf));
        }
        size_t n = strnlen(setting, 9);
        memcpy(output, setting, n);
        p = output + n;
    } else {
        count = 25;
        salt = ascii_to_bin(setting[0]);
        if (setting[0])
            salt |= ascii_to_bin(setting[1]) << 6;
        output[0] = setting[0];
        output[1] = setting[0] && setting[1] ? setting[1] : output[0];
        p = output + 2;
    }
    px_memset(keybuf, 0, sizeof(keybuf));
    if (count == 0) {
        px_memset(&k, 0, sizeof(k));
        return nullptr;
    }
    uint64 r = do_des(k, 0, setup_salt(salt), count);
    px_memset(&k, 0, sizeof(k));

    /* 64 bits and two zero bits, six at a time, most significant first. */
    for (int shift = 58; shift >= 4; shift -= 6)
        *p++ = px_crypt_a64[(r >> shift) & 0x3f];
    *p++ = px_crypt_a64[(r << 2) & 0x3f];
    *p = '\0';
    return output;
}
