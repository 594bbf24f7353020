/*
 * Out-of-line and compressed values: expansion of a stored varlena into a
 * plain one before use.
 */
#pragma once

#include "c.h"

/* A plain 4-byte-header copy of attr in the current context. */
varlena *heap_tuple_untoast_attr(varlena *attr);
/* Bytes sliceoffset.. of attr (slicelength < 0: to the end), clamped to the value. */
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength);
