// The stored float interval: two float4 bounds, their significant digit
// counts and their marks, 12 bytes without a length header.
#pragma once

#include "corvex.h"

#include "access/gist.h"

inline constexpr char FS_MARK_NONE = '\0';
inline constexpr char FS_MARK_LT = '<';
inline constexpr char FS_MARK_GT = '>';
inline constexpr char FS_MARK_APPROX = '~';
inline constexpr char FS_MARK_OPEN = '-';

/* Digit counts are signed bytes; longer numbers store the largest that fits. */
inline constexpr int FS_MAX_DIGITS = 127;

struct FloatSpan {
    float4 lower;
    float4 upper;
    int8 lower_sigd;
    int8 upper_sigd;
    char lower_ext;
    char upper_ext;
};
static_assert(sizeof(FloatSpan) == 12);

/*
 * The comparison, predicate and GiST functions use the old calling
 * convention: plain words in, one plain word out. They return Datum-wide
 * words so that a boolean or int comes back in the whole result register.
 */
extern "C" {
Datum floatspan_cmp(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_contains(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_contained(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_overlap(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_left(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_over_left(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_right(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_over_right(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_same(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_union(const FloatSpan *a, const FloatSpan *b);
Datum floatspan_inter(const FloatSpan *a, const FloatSpan *b);
Datum gfloatspan_picksplit(GistKeyVector *entryvec, GistSplitVector *v);
bool gfloatspan_leaf_consistent(const FloatSpan *key, const FloatSpan *query, uint16 strategy);
bool gfloatspan_internal_consistent(const FloatSpan *key, const FloatSpan *query, uint16 strategy);
}

/* Parses the text form into *result; raises the input errors. */
void floatspan_parse(const char *str, FloatSpan *result);
/* Writes value with n significant digits into buf; returns the length. */
int restore(char *buf, float4 value, int n);
int significant_digits(const char *s);
