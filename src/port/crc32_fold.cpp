/*
 * The WAL checksum's carry-less paths, chosen once at run time: on x86-64
 * with AVX-512, GFNI and VPCLMULQDQ one for long ranges and one for the 40
 * to 255 bytes that record bodies mostly are; without AVX-512, with
 * PCLMULQDQ and SSE4.2 (AVX2 where there is), one for long ranges, folding
 * 128 bits at a time. Everywhere else the table rounds of qx_crc.h do all the
 * work. Only this file is compiled for those instructions, through target
 * attributes, and nothing here runs before the processor has been asked
 * whether it has them.
 */
#include "c.h"

#include "port/crc32_fold.h"

#include "utils/qx_crc.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QX_CRC_FOLD_X86 1
#include <immintrin.h>
#endif

namespace qx_crc_detail {

namespace {

/* a b modulo c, both below x^32. */
constexpr Poly mul_mod(Poly a, Poly b)
{
    Poly r = 0;
    for (int i = 31; i >= 0; i--) {
        r <<= 1;
        if ((r >> 32) & 1)
            r ^= lane_poly;
        if ((b >> i) & 1)
            r ^= a;
    }
    return r;
}

constexpr MidConstants make_mid_constants()
{
    MidConstants k{};
    /* Z^i applied to the register 1, for i below 32, and their echelon form with what each row stands for. */
    uint32 image[32] = {};
    image[0] = 1;
    for (int i = 1; i < 32; i++)
        image[i] = step(image[i - 1], 0);
    uint32 row[32] = {};
    Poly combo[32] = {};
    for (int i = 0; i < 32; i++) {
        uint32 v = image[i];
        Poly which = Poly(1) << i;
        for (int bit = 31; bit >= 0; bit--)
            if (((v >> bit) & 1) != 0 && row[bit] != 0) {
                v ^= row[bit];
                which ^= combo[bit];
            }
        int top = 31;
        while (top > 0 && ((v >> top) & 1) == 0)
            top--;
        row[top] = v;
        combo[top] = which;
    }
    auto phi_of = [&row, &combo](uint32 v) {
        Poly which = 0;
        for (int bit = 31; bit >= 0; bit--)
            if (((v >> bit) & 1) != 0) {
                v ^= row[bit];
                which ^= combo[bit];
            }
        return which;
    };
    for (int j = 0; j < 4; j++)
        for (uint32 b = 0; b < 256; b++) {
            k.phi[j][b] = uint32(phi_of(b << (8 * j)));
            uint32 reg = 0;
            for (int t = 0; t < 8; t++)
                if ((b >> t) & 1)
                    reg ^= image[8 * j + t];
            k.from_phi[j][b] = reg;
        }
    k.power[0] = 1;
    for (Size n = 1; n <= kFoldMin; n++)
        k.power[n] = mul_mod(k.power[n - 1], 2);
    for (int d = 0; d < 4; d++)
        for (int t = 0; t < 8; t++)
            k.weight[d][t] = mul_mod(k.power[1 + 64 * d], phi_of(1u << (24 + t)));
    unsigned __int128 rest = (unsigned __int128) 1 << 64;
    for (int bit = 64; bit >= 32; bit--)
        if (((rest >> bit) & 1) != 0) {
            k.barrett |= Poly(1) << (bit - 32);
            rest ^= (unsigned __int128) lane_poly << (bit - 32);
        }
    return k;
}

} // namespace

/* Built by the compiler; the tests rebuild it by plain polynomial arithmetic. */
constexpr MidConstants kMid = make_mid_constants();

namespace {

uint32 update_mid_tables(uint32 crc, const unsigned char *p, Size len)
{
    return len >= 96 ? update_long(crc, p, len) : update_short(crc, p, len);
}

#ifdef QX_CRC_FOLD_X86
#define QX_PCLMUL_TARGET __attribute__((target("pclmul,sse4.2")))
/* The lane arrays stay in registers only when every step is inlined and unrolled. */
#define QX_PCLMUL_INLINE inline __attribute__((always_inline))

/*
 * The register whose phi is sum modulo c, sum of at most 96 bits: the top 32
 * times x^64 (mod c) onto the low 64, the Barrett step to 32, and the tables
 * back from phi.
 */
QX_PCLMUL_TARGET inline uint32 register_of(__m128i sum)
{
    sum = _mm_xor_si128(_mm_clmulepi64_si128(sum, _mm_cvtsi64_si128((long long) fold_64), 0x01), _mm_move_epi64(sum));
    const __m128i reduce = _mm_set_epi64x((long long) lane_poly, (long long) kMid.barrett);
    __m128i quotient = _mm_clmulepi64_si128(_mm_srli_epi64(sum, 32), reduce, 0x00);
    __m128i product = _mm_clmulepi64_si128(_mm_srli_epi64(quotient, 32), reduce, 0x10);
    uint32 r = uint32(_mm_cvtsi128_si32(_mm_xor_si128(sum, product)));
    return kMid.from_phi[0][r & 0xFF] ^ kMid.from_phi[1][(r >> 8) & 0xFF] ^ kMid.from_phi[2][(r >> 16) & 0xFF] ^
           kMid.from_phi[3][r >> 24];
}

#define QX_FOLD_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,vpclmulqdq,pclmul")))

/*
 * Bit matrix transposition within each 8-byte word: byte t of the result
 * holds bit t of the word's eight bytes, the first byte's at the top (with
 * the data as the matrix, the affine step's row 7 - i meets bit t of x).
 */
constexpr uint64 kUnitBytes = 0x8040201008040201ULL;
/* The inverse's unit bytes: byte j selects bit 7 - j. */
constexpr uint64 kUnitBytesReversed = 0x0102040810204080ULL;

struct LaneIndex {
    alignas(64) unsigned char to_lanes[64];
    alignas(64) unsigned char from_lanes[64];
};

constexpr LaneIndex make_lane_index()
{
    LaneIndex ix{};
    for (int t = 0; t < 8; t++)
        for (int b = 0; b < 8; b++) {
            /* Word t, byte b of the lanes: lane t's bits of word 7 - b. */
            ix.to_lanes[8 * t + b] = (unsigned char) (8 * (7 - b) + t);
            /* Undone with each word's bytes reversed for the inverse step. */
            ix.from_lanes[8 * t + b] = (unsigned char) (8 * (7 - b) + (7 - t));
        }
    return ix;
}
constexpr LaneIndex kLaneIndex = make_lane_index();


/* The zero-masked form: the plain one's intrinsic starts from an undefined register. */
QX_FOLD_TARGET inline __m512i permute_bytes(__m512i index, __m512i bytes)
{
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), index, bytes);
}

/* 64 bytes as eight lane words: word t is bit t of each byte, the first byte's highest. */
QX_FOLD_TARGET inline __m512i to_lanes(__m512i bytes)
{
    __m512i t = _mm512_gf2p8affine_epi64_epi8(_mm512_set1_epi64((long long) kUnitBytes), bytes, 0);
    return permute_bytes(_mm512_load_si512(kLaneIndex.to_lanes), t);
}

/* The inverse of to_lanes. */
QX_FOLD_TARGET inline __m512i from_lanes(__m512i lanes)
{
    __m512i t = permute_bytes(_mm512_load_si512(kLaneIndex.from_lanes), lanes);
    return _mm512_gf2p8affine_epi64_epi8(_mm512_set1_epi64((long long) kUnitBytesReversed), t, 0);
}

/* 128 bytes as eight 128-bit lanes, lanes 0-3 in *lo4, 4-7 in *hi4 (first 64 bytes the high halves). */
QX_FOLD_TARGET inline void load_lanes(const unsigned char *p, __m512i first_xor, __m512i *lo4, __m512i *hi4)
{
    __m512i a = to_lanes(_mm512_xor_si512(_mm512_loadu_si512(p), first_xor));
    __m512i b = to_lanes(_mm512_loadu_si512(p + 64));
    *lo4 = _mm512_permutex2var_epi64(b, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), a);
    *hi4 = _mm512_permutex2var_epi64(b, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), a);
}

/*
 * Each 128-bit lane folded into its low 64 bits with the same remainder: the
 * high half times Z^64 (mod c) added to the low, twice (the second high half
 * has 32 bits, so the second product fits the low half).
 */
QX_FOLD_TARGET inline __m512i halve_lanes(__m512i acc)
{
    const __m512i k = _mm512_set1_epi64((long long) fold_64);
    __m512i once = _mm512_xor_si512(_mm512_clmulepi64_epi128(acc, k, 0x01), _mm512_maskz_mov_epi64(0x55, acc));
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(once, k, 0x01), _mm512_maskz_mov_epi64(0x55, once));
}

/*
 * A range of 1 to 256 bytes, in one pass (see MidConstants). The first block
 * is loaded right-aligned (the bytes before the range masked off), so that
 * every byte's exponent is its distance from the end.
 */
QX_FOLD_TARGET uint32 fold_mid_avx512(uint32 crc, const unsigned char *p, Size len)
{
    Size blocks = (len + 63) / 64;
    Size first = len - 64 * (blocks - 1);
    /* The first block's bytes before the range are masked off: never read, so never a fault. */
    const void *first_at = reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) + first - 64);
    __m512i block = _mm512_maskz_loadu_epi8(~__mmask64(0) << (64 - first), first_at);
    const unsigned char *next = p + first;
    __m512i acc = _mm512_setzero_si512();
    for (Size d = blocks; d-- > 0;) {
        __m512i lanes = to_lanes(block);
        __m512i w = _mm512_load_si512(kMid.weight[d]);
        acc = _mm512_ternarylogic_epi64(acc, _mm512_clmulepi64_epi128(lanes, w, 0x00),
                                        _mm512_clmulepi64_epi128(lanes, w, 0x11), 0x96);
        if (d > 0) {
            block = _mm512_loadu_si512(next);
            next += 64;
        }
    }
    /* The zero-masked forms: the plain ones' intrinsics start from an undefined register. */
    __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, acc, 0), _mm512_maskz_extracti64x4_epi64(0xF, acc, 1));
    __m128i sum = _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    /* The starting register's share, x^n phi(crc). */
    uint32 start = kMid.phi[0][crc & 0xFF] ^ kMid.phi[1][(crc >> 8) & 0xFF] ^ kMid.phi[2][(crc >> 16) & 0xFF] ^
                   kMid.phi[3][crc >> 24];
    sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(_mm_cvtsi32_si128(int(start)),
                                                  _mm_cvtsi64_si128((long long) kMid.power[len]), 0x00));
    return register_of(sum);
}

QX_FOLD_TARGET uint32 fold_avx512(uint32 crc, const unsigned char *p, Size len)
{
    Size n = len & ~Size(127);
    /* The register enters as the first four bytes' big-endian XOR. */
    __m512i reg = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, int(__builtin_bswap32(crc)));
    __m512i acc_lo;
    __m512i acc_hi;
    load_lanes(p, reg, &acc_lo, &acc_hi);
    const __m512i k = _mm512_set_epi64((long long) fold_hi, (long long) fold_lo, (long long) fold_hi,
                                       (long long) fold_lo, (long long) fold_hi, (long long) fold_lo,
                                       (long long) fold_hi, (long long) fold_lo);
    const __m512i zero = _mm512_setzero_si512();
    for (Size at = 128; at < n; at += 128) {
        __m512i next_lo;
        __m512i next_hi;
        load_lanes(p + at, zero, &next_lo, &next_hi);
        acc_lo = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc_lo, k, 0x00),
                                           _mm512_clmulepi64_epi128(acc_lo, k, 0x11), next_lo, 0x96);
        acc_hi = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc_hi, k, 0x00),
                                           _mm512_clmulepi64_epi128(acc_hi, k, 0x11), next_hi, 0x96);
    }
    /* The lanes' remainders, cut to 64 bits each, as 64 bytes contributing what the n bytes did. */
    __m512i words = _mm512_permutex2var_epi64(halve_lanes(acc_lo), _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                                              halve_lanes(acc_hi));
    alignas(64) unsigned char same[64];
    _mm512_store_si512(same, from_lanes(words));
    uint32 c = fold_mid_avx512(0, same, sizeof(same));
    Size rest = len - n;
    return rest > 0 ? fold_mid_avx512(c, p + n, rest) : c;
}

/*
 * The 128-bit path: the same lane folding as fold_avx512, with the bit lanes
 * taken apart by byte shuffles and shifts instead of GFNI. A block of 128
 * bytes becomes eight lanes of 128 bits, lane t holding bit t of every byte,
 * the first byte's at the top. The bytes are first gathered so that register
 * u holds byte u of each of the sixteen 8-byte groups, the last group in its
 * lowest byte; then each column of eight such bytes (one per register) is a
 * bit matrix, transposed across the registers in three rounds of swaps.
 */
/* Word u: byte u of the later 8-byte group (low byte), then of the earlier. */
alignas(16) constexpr unsigned char kPairBytes[16] = {8, 0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7};

/* Swaps the bits of a selected by ~mask << shift with those of b selected by mask. */
QX_PCLMUL_TARGET QX_PCLMUL_INLINE void swap_bits(__m128i &a, __m128i &b, int shift, __m128i mask)
{
    __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(a, shift), b), mask);
    b = _mm_xor_si128(b, t);
    a = _mm_xor_si128(a, _mm_slli_epi16(t, shift));
}

QX_PCLMUL_TARGET QX_PCLMUL_INLINE void lanes_128(const unsigned char *p, __m128i first_xor, __m128i lane[8])
{
    const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i *>(kPairBytes));
    /* e[v]: the 16 bytes from the end's side, v = 0 the last; word u pairs byte u of their two groups. */
    __m128i e[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; v++)
        e[7 - v] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * v)), pairs);
    e[7] = _mm_xor_si128(e[7], _mm_shuffle_epi8(first_xor, pairs));
    /* Eight words by eight transposed (b, c, then r): F_u, whose word v is word u of e[v], has byte u of group 15 - q at byte q. */
    __m128i b[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        b[2 * i] = _mm_unpacklo_epi16(e[2 * i], e[2 * i + 1]);
        b[2 * i + 1] = _mm_unpackhi_epi16(e[2 * i], e[2 * i + 1]);
    }
    __m128i c[8];
#pragma GCC unroll 8
    for (int i = 0; i < 2; i++)
#pragma GCC unroll 8
        for (int j = 0; j < 2; j++) {
            c[4 * i + 2 * j] = _mm_unpacklo_epi32(b[4 * i + j], b[4 * i + j + 2]);
            c[4 * i + 2 * j + 1] = _mm_unpackhi_epi32(b[4 * i + j], b[4 * i + j + 2]);
        }
    /* r[a] is F_(7 - a): row a of the bit matrices is byte 7 - a of the groups, so the earlier bytes' bits come out higher. */
    __m128i *r = lane;
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        r[7 - 2 * i] = _mm_unpacklo_epi64(c[i], c[i + 4]);
        r[7 - (2 * i + 1)] = _mm_unpackhi_epi64(c[i], c[i + 4]);
    }
    const __m128i m4 = _mm_set1_epi8(0x0F);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m1 = _mm_set1_epi8(0x55);
#pragma GCC unroll 8
    for (int a = 0; a < 4; a++)
        swap_bits(r[a], r[a + 4], 4, m4);
#pragma GCC unroll 8
    for (int a : {0, 1, 4, 5})
        swap_bits(r[a], r[a + 2], 2, m2);
#pragma GCC unroll 8
    for (int a = 0; a < 8; a += 2)
        swap_bits(r[a], r[a + 1], 1, m1);
}

/*
 * The register after the folded blocks and then the tail (under 128 bytes,
 * by the tables): each lane times its g_t and x (its high half x^64 further),
 * summed into at most 96 bits and reduced.
 */
QX_PCLMUL_TARGET QX_PCLMUL_INLINE uint32 finish_lanes(const __m128i acc[8], const unsigned char *tail, Size tail_len)
{
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int t = 0; t < 8; t++) {
        const __m128i w = _mm_set_epi64x((long long) kMid.weight[1][t], (long long) kMid.weight[0][t]);
        sum = _mm_xor_si128(sum, _mm_xor_si128(_mm_clmulepi64_si128(acc[t], w, 0x00),
                                               _mm_clmulepi64_si128(acc[t], w, 0x11)));
    }
    uint32 c = register_of(sum);
    return tail_len > 0 ? update_mid_tables(c, tail, tail_len) : c;
}

/* Ranges of 128 bytes or more: 128-byte blocks folded lane by lane, the rest (under 128) by the tables. */
QX_PCLMUL_TARGET uint32 fold_pclmul(uint32 crc, const unsigned char *p, Size len)
{
    Size n = len & ~Size(127);
    __m128i acc[8];
    /* The register enters as the first four bytes' big-endian XOR. */
    lanes_128(p, _mm_cvtsi32_si128(int(__builtin_bswap32(crc))), acc);
    const __m128i k = _mm_set_epi64x((long long) fold_hi, (long long) fold_lo);
    for (Size at = 128; at < n; at += 128) {
        __m128i next[8];
        lanes_128(p + at, _mm_setzero_si128(), next);
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++)
            acc[t] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc[t], k, 0x00),
                                                 _mm_clmulepi64_si128(acc[t], k, 0x11)),
                                   next[t]);
    }
    return finish_lanes(acc, p + n, len - n);
}

/*
 * The same with AVX2: two blocks at once, the earlier in the low 128 bits of
 * each register, the later in the high, taken apart by the same in-lane steps.
 */
#define QX_AVX2_TARGET __attribute__((target("avx2,pclmul")))

QX_AVX2_TARGET QX_PCLMUL_INLINE void swap_bits(__m256i &a, __m256i &b, int shift, __m256i mask)
{
    __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(a, shift), b), mask);
    b = _mm256_xor_si256(b, t);
    a = _mm256_xor_si256(a, _mm256_slli_epi16(t, shift));
}

QX_AVX2_TARGET QX_PCLMUL_INLINE void lanes_256(const unsigned char *p, __m256i first_xor, __m256i lane[8])
{
    const __m256i pairs = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(kPairBytes)));
    __m256i e[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; v++) {
        __m256i d = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * v))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 128 + 16 * v)), 1);
        e[7 - v] = _mm256_shuffle_epi8(d, pairs);
    }
    e[7] = _mm256_xor_si256(e[7], _mm256_shuffle_epi8(first_xor, pairs));
    __m256i b[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        b[2 * i] = _mm256_unpacklo_epi16(e[2 * i], e[2 * i + 1]);
        b[2 * i + 1] = _mm256_unpackhi_epi16(e[2 * i], e[2 * i + 1]);
    }
    __m256i c[8];
#pragma GCC unroll 8
    for (int i = 0; i < 2; i++)
#pragma GCC unroll 8
        for (int j = 0; j < 2; j++) {
            c[4 * i + 2 * j] = _mm256_unpacklo_epi32(b[4 * i + j], b[4 * i + j + 2]);
            c[4 * i + 2 * j + 1] = _mm256_unpackhi_epi32(b[4 * i + j], b[4 * i + j + 2]);
        }
    __m256i *r = lane;
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) {
        r[7 - 2 * i] = _mm256_unpacklo_epi64(c[i], c[i + 4]);
        r[7 - (2 * i + 1)] = _mm256_unpackhi_epi64(c[i], c[i + 4]);
    }
    const __m256i m4 = _mm256_set1_epi8(0x0F);
    const __m256i m2 = _mm256_set1_epi8(0x33);
    const __m256i m1 = _mm256_set1_epi8(0x55);
#pragma GCC unroll 8
    for (int a = 0; a < 4; a++)
        swap_bits(r[a], r[a + 4], 4, m4);
#pragma GCC unroll 8
    for (int a : {0, 1, 4, 5})
        swap_bits(r[a], r[a + 2], 2, m2);
#pragma GCC unroll 8
    for (int a = 0; a < 8; a += 2)
        swap_bits(r[a], r[a + 1], 1, m1);
}

/* Ranges of 128 bytes or more: pairs of 128-byte blocks, then one more block on the 128-bit path's steps. */
QX_AVX2_TARGET uint32 fold_pclmul_avx2(uint32 crc, const unsigned char *p, Size len)
{
    Size n = len & ~Size(127);
    const __m128i k = _mm_set_epi64x((long long) fold_hi, (long long) fold_lo);
    __m128i acc[8];
    Size at;
    __m128i first = _mm_cvtsi32_si128(int(__builtin_bswap32(crc)));
    if (n >= 256) {
        __m256i two[8];
        lanes_256(p, _mm256_set_m128i(_mm_setzero_si128(), first), two);
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++) {
            __m128i a = _mm256_castsi256_si128(two[t]);
            acc[t] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)),
                                   _mm256_extracti128_si256(two[t], 1));
        }
        for (at = 256; at + 256 <= n; at += 256) {
            lanes_256(p + at, _mm256_setzero_si256(), two);
#pragma GCC unroll 8
            for (int t = 0; t < 8; t++) {
                __m128i a = _mm_xor_si128(
                    _mm_xor_si128(_mm_clmulepi64_si128(acc[t], k, 0x00), _mm_clmulepi64_si128(acc[t], k, 0x11)),
                    _mm256_castsi256_si128(two[t]));
                acc[t] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)),
                                       _mm256_extracti128_si256(two[t], 1));
            }
        }
    } else {
        lanes_128(p, first, acc);
        at = 128;
    }
    if (at < n) {
        __m128i next[8];
        lanes_128(p + at, _mm_setzero_si128(), next);
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++)
            acc[t] = _mm_xor_si128(
                _mm_xor_si128(_mm_clmulepi64_si128(acc[t], k, 0x00), _mm_clmulepi64_si128(acc[t], k, 0x11)), next[t]);
    }
    return finish_lanes(acc, p + n, len - n);
}

bool cpu_has_pclmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.2");
}

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return cpu_has_pclmul() && __builtin_cpu_supports("avx2");
}

bool cpu_has_folding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni") &&
           __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
}
#else
bool cpu_has_folding()
{
    return false;
}

bool cpu_has_pclmul()
{
    return false;
}

bool cpu_has_avx2()
{
    return false;
}
#endif

bool pclmul_supported()
{
    static const bool supported = cpu_has_pclmul();
    return supported;
}

bool avx2_supported()
{
    static const bool supported = cpu_has_avx2();
    return supported;
}

uint32 resolve(uint32 crc, const unsigned char *p, Size len);
uint32 resolve_mid(uint32 crc, const unsigned char *p, Size len);

/* Start at resolve and resolve_mid, which put the machine's routines in their place. */
std::atomic<LongUpdate> long_update{resolve};
std::atomic<LongUpdate> mid_update{resolve_mid};

/* The routines of a path: ranges from kFoldMin on, and from kShortFoldMin up to it. */
LongUpdate long_routine(FoldPath path)
{
#ifdef QX_CRC_FOLD_X86
    if (path == FoldPath::Avx512)
        return fold_avx512;
    if (path == FoldPath::Avx2)
        return fold_pclmul_avx2;
    if (path == FoldPath::Pclmul)
        return fold_pclmul;
#endif
    return update_long;
}

LongUpdate mid_routine(FoldPath path)
{
#ifdef QX_CRC_FOLD_X86
    if (path == FoldPath::Avx512)
        return fold_mid_avx512;
#endif
    return update_mid_tables;
}

FoldPath best_path()
{
    if (fold_path_supported(FoldPath::Avx512))
        return FoldPath::Avx512;
    if (fold_path_supported(FoldPath::Avx2))
        return FoldPath::Avx2;
    if (fold_path_supported(FoldPath::Pclmul))
        return FoldPath::Pclmul;
    return FoldPath::Tables;
}

uint32 resolve(uint32 crc, const unsigned char *p, Size len)
{
    LongUpdate f = long_routine(best_path());
    long_update.store(f, std::memory_order_relaxed);
    return f(crc, p, len);
}

uint32 resolve_mid(uint32 crc, const unsigned char *p, Size len)
{
    LongUpdate f = mid_routine(best_path());
    mid_update.store(f, std::memory_order_relaxed);
    return f(crc, p, len);
}

} // namespace

bool folding_supported()
{
    static const bool supported = cpu_has_folding();
    return supported;
}

bool fold_path_supported(FoldPath path)
{
    switch (path) {
    case FoldPath::Tables:
        return true;
    case FoldPath::Pclmul:
        return pclmul_supported();
    case FoldPath::Avx2:
        return avx2_supported();
    case FoldPath::Avx512:
        return folding_supported();
    }
    return false;
}

uint32 update_folded(uint32 crc, const unsigned char *p, Size len)
{
#ifdef QX_CRC_FOLD_X86
    if (folding_supported() && len >= 128)
        return fold_avx512(crc, p, len);
    if (folding_supported() && len > 0)
        return fold_mid_avx512(crc, p, len);
#endif
    return update_mid_tables(crc, p, len);
}

uint32 update_folded_pclmul(uint32 crc, const unsigned char *p, Size len)
{
#ifdef QX_CRC_FOLD_X86
    if (pclmul_supported() && len >= 128)
        return fold_pclmul(crc, p, len);
#endif
    return update_mid_tables(crc, p, len);
}

uint32 update_folded_avx2(uint32 crc, const unsigned char *p, Size len)
{
#ifdef QX_CRC_FOLD_X86
    if (avx2_supported() && len >= 128)
        return fold_pclmul_avx2(crc, p, len);
#endif
    return update_mid_tables(crc, p, len);
}

uint32 update_long_dispatch(uint32 crc, const unsigned char *p, Size len)
{
    return long_update.load(std::memory_order_relaxed)(crc, p, len);
}

uint32 update_mid_dispatch(uint32 crc, const unsigned char *p, Size len)
{
    return mid_update.load(std::memory_order_relaxed)(crc, p, len);
}

FoldPath active_fold_path()
{
    LongUpdate l = long_update.load(std::memory_order_relaxed);
    LongUpdate m = mid_update.load(std::memory_order_relaxed);
    if (l == resolve)
        l = long_routine(best_path());
    if (m == resolve_mid)
        m = mid_routine(best_path());
#ifdef QX_CRC_FOLD_X86
    if (l == fold_avx512 && m == fold_mid_avx512)
        return FoldPath::Avx512;
    if (l == fold_pclmul_avx2 && m == update_mid_tables)
        return FoldPath::Avx2;
    if (l == fold_pclmul && m == update_mid_tables)
        return FoldPath::Pclmul;
#endif
    return FoldPath::Tables;
}

bool set_fold_path(FoldPath path)
{
    if (!fold_path_supported(path))
        return false;
    long_update.store(long_routine(path), std::memory_order_relaxed);
    mid_update.store(mid_routine(path), std::memory_order_relaxed);
    return true;
}

void set_folding(bool on)
{
    set_fold_path(on ? best_path() : FoldPath::Tables);
}

} // namespace qx_crc_detail
