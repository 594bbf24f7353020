// Trigram sets of texts and LIKE patterns, shared by the SQL functions and
// the index support.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "varatt.h"

#include <cstring>

/* Three bytes: the characters themselves, or a hash of a longer window. */
struct trgm {
    char b[3];
};

inline constexpr uint8 ARRKEY = 0x01;
inline constexpr uint8 SIGNKEY = 0x02;
inline constexpr uint8 ALLISTRUE = 0x04;

/* The key: a 4-byte size word, a flag byte, then trigrams or a signature, unpadded. */
struct TRGM {
    int32 vl_len_;
    uint8 flag;
    char data[1];
};

inline constexpr Size TRGMHDRSIZE = 5;
inline constexpr int SIGLEN = 12;
inline constexpr int SIGLENBIT = SIGLEN * 8 - 1; /* the last bit carries no hash */

static inline bool ISARRKEY(const TRGM *x) { return x->flag & ARRKEY; }
static inline bool ISSIGNKEY(const TRGM *x) { return x->flag & SIGNKEY; }
static inline bool ISALLTRUE(const TRGM *x) { return x->flag & ALLISTRUE; }
static inline trgm *GETARR(TRGM *x) { return (trgm *) x->data; }
static inline int ARRNELEM(const TRGM *x) { return (int) ((VARSIZE(x) - TRGMHDRSIZE) / sizeof(trgm)); }
static inline uint8 *GETSIGN(TRGM *x) { return (uint8 *) x->data; }
static inline Size CALCGTSIZE(uint8 flag, int len)
{
    return TRGMHDRSIZE + ((flag & SIGNKEY) ? ((flag & ALLISTRUE) ? 0 : SIGLEN) : len * sizeof(trgm));
}

static inline int CMPTRGM(const trgm *a, const trgm *b)
{
    for (int i = 0; i < 3; i++)
        if ((signed char) a->b[i] != (signed char) b->b[i])
            return (signed char) a->b[i] < (signed char) b->b[i] ? -1 : 1;
    return 0;
}

/* The signature bit of a trigram: its bytes high in a 32-bit word, modulo 95. */
static inline int HASHVAL(const trgm *t)
{
    uint32 v = ((uint32) (uint8) t->b[0] << 24) | ((uint32) (uint8) t->b[1] << 16) | ((uint32) (uint8) t->b[2] << 8);
    return (int) (v % SIGLENBIT);
}
static inline void SETBIT(uint8 *sign, int k) { sign[k / 8] |= (uint8) (1 << (k % 8)); }
static inline bool GETBIT(const uint8 *sign, int k) { return (sign[k / 8] >> (k % 8)) & 1; }

extern "C" {
extern float4 trgm_limit;
TRGM *generate_trgm(const char *str, int slen);
TRGM *generate_wildcard_trgm(const char *str, int slen);
float4 cnt_sml(TRGM *a, TRGM *b);
bool trgm_contained_by(TRGM *a, TRGM *b);
uint32 trgm2int(const trgm *t);
}

/* Strategy numbers of the index classes. */
inline constexpr uint16 SimilarityStrategyNumber = 1;
inline constexpr uint16 DistanceStrategyNumber = 2;
inline constexpr uint16 LikeStrategyNumber = 3;
inline constexpr uint16 ILikeStrategyNumber = 4;
