/*
 * The drand48 family: state = (multiplier * state + addend) mod 2^48,
 * computed in 16-bit pieces so that the result is the same on every
 * platform.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/random.h"

#include <cmath>

#define RAND48_SEED_0 (0x330e)
#define RAND48_SEED_1 (0xabcd)
#define RAND48_SEED_2 (0x1234)
#define RAND48_MULT_0 (0xe66d)
#define RAND48_MULT_1 (0xdeec)
#define RAND48_MULT_2 (0x0005)
#define RAND48_ADD (0x000b)

static unsigned short rand48_seed[3] = {RAND48_SEED_0, RAND48_SEED_1, RAND48_SEED_2};
static unsigned short rand48_mult[3] = {RAND48_MULT_0, RAND48_MULT_1, RAND48_MULT_2};
static unsigned short rand48_add = RAND48_ADD;

static void dorand48(unsigned short xseed[3])
{
    unsigned long accu;
    unsigned short temp[2];

    accu = (unsigned long) rand48_mult[0] * (unsigned long) xseed[0] + (unsigned long) rand48_add;
    temp[0] = (unsigned short) accu; /* lower 16 bits */
    accu >>= sizeof(unsigned short) * 8;
    accu += (unsigned long) rand48_mult[0] * (unsigned long) xseed[1] +
            (unsigned long) rand48_mult[1] * (unsigned long) xseed[0];
    temp[1] = (unsigned short) accu; /* middle 16 bits */
    accu >>= sizeof(unsigned short) * 8;
    accu += (unsigned long) rand48_mult[0] * (unsigned long) xseed[2] +
            (unsigned long) rand48_mult[1] * (unsigned long) xseed[1] +
            (unsigned long) rand48_mult[2] * (unsigned long) xseed[0];
    xseed[0] = temp[0];
    xseed[1] = temp[1];
    xseed[2] = (unsigned short) accu;
}

double qx_erand48(unsigned short xseed[3])
{
    dorand48(xseed);
    return ldexp((double) xseed[0], -48) + ldexp((double) xseed[1], -32) +
           ldexp((double) xseed[2], -16);
}

long qx_lrand48()
{
    dorand48(rand48_seed);
    return ((long) rand48_seed[2] << 15) + ((long) rand48_seed[1] >> 1);
}

void qx_srand48(long seed)
{
    rand48_seed[0] = RAND48_SEED_0;
    rand48_seed[1] = (unsigned short) seed;
    rand48_seed[2] = (unsigned short) (seed >> 16);
    rand48_mult[0] = RAND48_MULT_0;
    rand48_mult[1] = RAND48_MULT_1;
    rand48_mult[2] = RAND48_MULT_2;
    rand48_add = RAND48_ADD;
}
