/*
 * The integer types' helpers for other server code: the int2vector value
 * (lists of column numbers in the catalogs), text input of bigint and the
 * limits of int2vector.
 */
#pragma once

#include "corvex.h"

/* int2vector itself is declared in c.h: catalog rows embed it. */
static_assert(offsetof(int2vector, values) == 24, "int2vector elements start at byte 24");

/* The most elements text and binary input accept (the argument slots of a call). */
constexpr int INT2VECTOR_MAX_ELEMENTS = FUNC_MAX_ARGS;

/* A new vector of n elements in CurrentMemoryContext, copied from int2s (zeros when null). */
int2vector *buildint2vector(const int16 *int2s, int n);

/*
 * Parses a bigint; on bad text or overflow raises the input errors, or with
 * errorOK returns false leaving *result untouched.
 */
bool scanint8(const char *str, bool errorOK, int64 *result);
