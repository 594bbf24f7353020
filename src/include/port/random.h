/*
 * The 48-bit linear congruential generator of the drand48 family, with the
 * same formulas everywhere. State is three 16-bit words, least significant
 * first.
 */
#pragma once

#include "c.h"

/* Advances the caller's state and returns a value in [0, 1). */
double qx_erand48(unsigned short xseed[3]);
/* Advances the process-wide state; returns a non-negative 31-bit value. */
long qx_lrand48();
/* Seeds the process-wide state and restores the default multiplier and addend. */
void qx_srand48(long seed);
