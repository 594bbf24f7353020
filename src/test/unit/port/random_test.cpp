// The 48-bit generator against the C library's drand48 family, which uses
// the same formulas.
#include "corvex.h"

#include "port/random.h"

#include <gtest/gtest.h>

#include <stdlib.h>

// The state is three 16-bit words, lowest first, advanced in place by each call. Comparing the
// doubles exactly is sound because a 48-bit value fits in a double's 53-bit mantissa.
TEST(Random, ErandFollowsTheFormula)
{
    unsigned short ours[3] = {0x330E, 0xABCD, 0x1234};
    unsigned short theirs[3] = {0x330E, 0xABCD, 0x1234};
    for (int i = 0; i < 1000; i++) {
        double v = qx_erand48(ours);
        ASSERT_EQ(v, erand48(theirs));
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        ASSERT_EQ(memcmp(ours, theirs, sizeof ours), 0);
    }
}

// The product exceeds 64 bits and wraps, which does no harm: the low 48 bits are the same modulo
// 2^64.
TEST(Random, FirstStepFromTheDefaultState)
{
    // x' = (0x5DEECE66D * 0x1234ABCD330E + 11) mod 2^48
    uint64 x = (UINT64CONST(0x5DEECE66D) * UINT64CONST(0x1234ABCD330E) + 11) &
               ((UINT64CONST(1) << 48) - 1);
    unsigned short state[3] = {0x330E, 0xABCD, 0x1234};
    double v = qx_erand48(state);
    EXPECT_EQ(state[0], (unsigned short) x);
    EXPECT_EQ(state[1], (unsigned short) (x >> 16));
    EXPECT_EQ(state[2], (unsigned short) (x >> 32));
    EXPECT_EQ(v, (double) x / (double) (UINT64CONST(1) << 48));
}

TEST(Random, SeededSequencesMatch)
{
    for (long seed : {0L, 1L, 12345L, 0x7fffffffL, -1L}) {
        qx_srand48(seed);
        srand48(seed);
        for (int i = 0; i < 100; i++) {
            long v = qx_lrand48();
            ASSERT_EQ(v, lrand48()) << seed;
            ASSERT_GE(v, 0);
            ASSERT_LT(v, 1L << 31);
        }
    }
}

TEST(Random, SeedZeroGivesTheDocumentedState)
{
    // The seed fills the upper two words and 0x330E the lowest. One step on a private copy must
    // match the hidden state, whose top 31 bits are the result: 16 from state[2] and 15 from
    // state[1].
    qx_srand48(0);
    unsigned short state[3] = {0x330E, 0, 0};
    qx_erand48(state);
    EXPECT_EQ(qx_lrand48(), ((long) state[2] << 15) + (state[1] >> 1));
}
