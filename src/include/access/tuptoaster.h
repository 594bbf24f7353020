/*
 * Out-of-line and compressed values: the 18-byte pointer to a value held as
 * chunks in its table's TOAST table, storing, fetching (whole or a byte
 * range) and deleting those chunks, expansion of any stored form into a
 * plain value, and the row policy that compresses and moves the wide
 * columns of a row until it fits a quarter page.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"

struct RelationData;
using Relation = RelationData *;

/* Bytes of every chunk but the last: a chunk row then fills TOAST_TUPLE_THRESHOLD exactly. */
constexpr int32 TOAST_MAX_CHUNK_SIZE = 1996;
/* The row target: four rows with their line pointers fill a page after its header. */
constexpr Size TOAST_TUPLE_THRESHOLD = 2032;
/* Size of an out-of-line pointer datum. */
constexpr int32 TOAST_POINTER_SIZE = 18;
/* Values no larger than this are never compressed or moved: the pointer would save nothing. */
constexpr int32 TOAST_CANDIDATE_MIN = 24;

/* The fields of an out-of-line pointer, copied out of the (unaligned) datum. */
struct ToastPointer {
    int32 va_rawsize;    /* size as a plain varlena, header included */
    int32 va_extsize;    /* data bytes stored in the TOAST table */
    Oid va_valueid;      /* chunk_id of the chunks */
    Oid va_toastrelid;   /* the TOAST table */
};
void toast_pointer_read(const varlena *attr, ToastPointer *ptr);
/* The value was compressed before it was stored. */
static inline bool ToastPointerIsCompressed(const ToastPointer &ptr) { return ptr.va_extsize < ptr.va_rawsize - VARHDRSZ; }

/* A plain 4-byte-header value: attr itself when it is plain already, else a new copy in the current context. */
varlena *heap_tuple_untoast_attr(varlena *attr);
/* Bytes sliceoffset.. of attr (slicelength < 0: to the end), clamped to the value, as a new plain value. */
varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength);
/* The value itself for anything but an external pointer; for one, the fetched value (possibly compressed). */
varlena *heap_tuple_fetch_attr(varlena *attr);

/* The stored bytes of an out-of-line value, 4-byte header, still compressed when it was stored so. */
varlena *toast_fetch_datum(varlena *attr);
/* Bytes sliceoffset.. of an out-of-line value stored uncompressed, reading only the chunks that hold them. */
varlena *toast_fetch_datum_slice(varlena *attr, int32 sliceoffset, int32 length);
/* Stores value in rel's TOAST table; returns the new pointer. oldexternal: the pointer the value arrived with. */
Datum toast_save_datum(Relation rel, Datum value, varlena *oldexternal, int options);
/* Deletes the chunks of an out-of-line value; any other form is left alone. */
void toast_delete_datum(Relation rel, Datum value);
/* Some chunk of valueid is visible in the TOAST table under the TOAST snapshot. */
bool toastrel_valueid_exists(Relation toastrel, Oid valueid);
bool toastid_valueid_exists(Oid toastrelid, Oid valueid);

/* The size of the value when plain, header included. */
Size toast_raw_datum_size(Datum value);
/* The size the value occupies where it is stored. */
Size toast_datum_size(Datum value);

/* The tuple to store for newtup (oldtup: the version it replaces, or null): newtup itself when nothing changed. */
HeapTuple toast_insert_or_update(Relation rel, HeapTuple newtup, HeapTuple oldtup, int options);
/* Deletes the out-of-line values oldtup owns. */
void toast_delete(Relation rel, HeapTuple oldtup);
/* A copy of tup with every out-of-line value fetched (compressed ones stay compressed). */
HeapTuple toast_flatten_tuple(HeapTuple tup, TupleDesc tupleDesc);

/* A new compressed copy of the value in CurrentMemoryContext, or 0 when compression does not pay. */
Datum toast_compress_datum(Datum value);
/* A composite value without out-of-line or compressed fields (the value itself when it has none). */
Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod);
