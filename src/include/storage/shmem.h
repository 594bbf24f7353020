/*
 * Shared-memory sizing arithmetic used when the shared segment is planned.
 *
 * TODO(standin:shmem): the shared-memory allocator and index of named structures
 * complete this module.
 */
#pragma once

#include "corvex.h"

/* s1 + s2; raises 54000 "requested shared memory size overflows size_t". */
Size add_size(Size s1, Size s2);
/* s1 * s2 (0 when either is 0); raises the same error on overflow. */
Size mul_size(Size s1, Size s2);

/*
 * Finds or creates the structure called name; *foundPtr says whether it
 * existed (then the caller must not initialise it).
 */
void *ShmemInitStruct(const char *name, Size size, bool *foundPtr);
