/*
 * The WAL checksum's carry-less path (x86-64 with AVX-512, GFNI and
 * VPCLMULQDQ), chosen once at run time; everywhere else the table rounds of
 * qx_crc.h do all the work. Only this file is compiled for those
 * instructions, through target attributes, and nothing here runs before the
 * processor has been asked whether it has them.
 */
#include "c.h"

#include "utils/qx_crc.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QX_CRC_FOLD_X86 1
#include <immintrin.h>
#endif

namespace qx_crc_detail {

namespace {

#ifdef QX_CRC_FOLD_X86
#define QX_FOLD_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,vpclmulqdq")))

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
    uint32 c = update_short(0, same, sizeof(same));
    Size rest = len - n;
    return rest >= 96 ? update_long(c, p + n, rest) : update_short(c, p + n, rest);
}

bool cpu_has_folding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni") &&
           __builtin_cpu_supports("vpclmulqdq");
}
#else
bool cpu_has_folding()
{
    return false;
}
#endif

uint32 resolve(uint32 crc, const unsigned char *p, Size len);

/* Starts at resolve, which puts the machine's routine in its place. */
std::atomic<LongUpdate> long_update{resolve};

LongUpdate chosen()
{
#ifdef QX_CRC_FOLD_X86
    if (folding_supported())
        return fold_avx512;
#endif
    return update_long;
}

uint32 resolve(uint32 crc, const unsigned char *p, Size len)
{
    LongUpdate f = chosen();
    long_update.store(f, std::memory_order_relaxed);
    return f(crc, p, len);
}

} // namespace

bool folding_supported()
{
    static const bool supported = cpu_has_folding();
    return supported;
}

uint32 update_folded(uint32 crc, const unsigned char *p, Size len)
{
#ifdef QX_CRC_FOLD_X86
    if (folding_supported() && len >= 128)
        return fold_avx512(crc, p, len);
#endif
    return len >= 96 ? update_long(crc, p, len) : update_short(crc, p, len);
}

uint32 update_long_dispatch(uint32 crc, const unsigned char *p, Size len)
{
    return long_update.load(std::memory_order_relaxed)(crc, p, len);
}

void set_folding(bool on)
{
    long_update.store(on ? chosen() : update_long, std::memory_order_relaxed);
}

} // namespace qx_crc_detail
