/*
 * The WAL checksum's carry-less paths: the constants they share (built at
 * compile time, and open to the tests, which rebuild them by other means on
 * any processor) and the choice among the paths.
 */
#pragma once

#include "c.h"

#include "utils/qx_crc.h"

namespace qx_crc_detail {

/*
 * Ranges of up to 256 bytes in one pass. With phi the map from registers to
 * polynomials modulo c under which Z is multiplication by x (it exists
 * because the register 1 is a cyclic vector of Z), a byte b fed at distance
 * d from the end contributes x^d phi(b << 24), the sum over its bits t of
 * x^d g_t, g_t = phi(1 << (24 + t)). So the range's bit lanes, taken as
 * polynomials, each times its g_t, plus x^n phi(register) for the register
 * it started from, give phi of the register at its end: one carry-less
 * product per lane and 64 bytes, one reduction modulo c, and a table step
 * back from phi. The 128-bit folding ends the same way: each lane's low half
 * times weight[0], its high half times weight[1].
 */
struct MidConstants {
    /* Lane t of the block d blocks before the last: x^(1 + 64 d) g_t modulo c. */
    alignas(64) Poly weight[4][8];
    /* phi of byte b at byte position j of a register. */
    uint32 phi[4][256];
    /* The register whose phi is b x^(8 j). */
    uint32 from_phi[4][256];
    /* x^n modulo c. */
    Poly power[kFoldMin + 1];
    /* The quotient of x^64 by c, for the final reduction. */
    Poly barrett;
};

extern const MidConstants kMid;

/* The routines a processor may take for ranges from kShortFoldMin bytes on. */
enum class FoldPath {
    /* The table rounds and parallel chains alone. */
    Tables,
    /* Ranges from kFoldMin on by 128-bit carry-less folding (PCLMULQDQ, SSE4.2); shorter ones by the tables. */
    Pclmul,
    /* The same folding, its bit lanes taken apart two blocks at a time (AVX2 as well). */
    Avx2,
    /* Both carry-less passes on 512-bit registers (AVX-512, GFNI, VPCLMULQDQ). */
    Avx512,
};

/* Whether this processor can run the path (the tables everywhere). */
bool fold_path_supported(FoldPath path);

/*
 * Tests and benchmarks run each path the processor has through the ordinary
 * entry points; set_folding(true) goes back to the best one. A path the
 * processor lacks is refused (false, nothing changed).
 */
bool set_fold_path(FoldPath path);

/* The path the entry points take now (a mix of routines no path has reads as the tables). */
FoldPath active_fold_path();

/* The PCLMULQDQ paths themselves for a range of any length (the tables where the processor lacks them). */
uint32 update_folded_pclmul(uint32 crc, const unsigned char *p, Size len);
uint32 update_folded_avx2(uint32 crc, const unsigned char *p, Size len);

} // namespace qx_crc_detail
