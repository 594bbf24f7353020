/*
 * Out-of-line and compressed values: expansion of a stored varlena into a
 * plain one before use, and what forming heap and index tuples needs
 * (fetching a value held out of line, compressing a wide value, flattening
 * composite values).
 */
#pragma once

#include "corvex.h"

/* A plain 4-byte-header copy of attr in the current context. */
varlena *heap_tuple_untoast_attr(varlena *attr);
/* Bytes sliceoffset.. of attr (slicelength < 0: to the end), clamped to the value. */
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength);
/* The value itself for anything but an external pointer; for one, the fetched value (possibly compressed). */
varlena *heap_tuple_fetch_attr(varlena *attr);
/* A new compressed copy of the value in CurrentMemoryContext, or 0 when compression does not pay. */
Datum toast_compress_datum(Datum value);
/* A composite value without out-of-line or compressed fields (the value itself when it has none). */
Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod);
