/*
 * The system's own quicksort, so that every program sorts the same way on
 * every platform. It is plain C++ code: a comparison routine may raise an
 * error, and the unwind passes through the sort safely (the array is then
 * left in some permutation of its elements).
 */
#pragma once

#include "c.h"

using qsort_comparator = int (*)(const void *a, const void *b);
using qsort_arg_comparator = int (*)(const void *a, const void *b, void *arg);

/* Sorts nel elements of elsize bytes in place; not stable. */
void qx_qsort(void *base, size_t nel, size_t elsize, qsort_comparator cmp);

/* The same, passing arg as the third argument of every comparison. */
void qsort_arg(void *base, size_t nel, size_t elsize, qsort_arg_comparator cmp, void *arg);
