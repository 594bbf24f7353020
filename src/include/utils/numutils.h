/*
 * Decimal text to machine integers and back, for the integer types' input
 * and output functions, vectors of identifiers, type-modifier lists and
 * modules. Input raises the integer input errors; output never allocates.
 */
#pragma once

#include "c.h"

/*
 * Parses a decimal integer of size bytes (1, 2 or 4): white space and a sign
 * before it, white space after it up to the end or the terminator byte c.
 */
int32 qx_atoi(const char *s, int size, int c);
/* Decimal text of i into a (at least 7 bytes). */
void qx_itoa(int16 i, char *a);
/* Decimal text of l into a (at least 12 bytes). */
void qx_ltoa(int32 l, char *a);
/* Decimal text of value into a (at least 21 bytes). */
void qx_lltoa(int64 value, char *a);
