/*
 * The shared rules for laying column values out in the data area of heap
 * and index tuples: null bits, alignment by attalign, value lengths, and
 * fetching and storing by-value columns.
 */
#pragma once

#include "corvex.h"

#include "varatt.h"

/* Bit attnum (from 0) of a null bitmap is clear for a null column. */
static inline bool att_isnull(int attnum, const bits8 *bits)
{
    return !(bits[attnum >> 3] & (1 << (attnum & 0x07)));
}

/* An offset (or address) aligned as attalign says: 'c' none, 'i' 4, 'd' 8, anything else 2. */
static inline uintptr_t att_align_nominal(uintptr_t cur_offset, char attalign)
{
    switch (attalign) {
    case 'i':
        return INTALIGN(cur_offset);
    case 'c':
        return cur_offset;
    case 'd':
        return DOUBLEALIGN(cur_offset);
    default:
        return SHORTALIGN(cur_offset);
    }
}

/*
 * Where a stored value at cur_offset begins: a varlena whose first byte is
 * non-zero starts right there (a 1-byte header or external pointer is never
 * padded); a zero byte is padding before an aligned 4-byte header.
 */
static inline uintptr_t att_align_pointer(uintptr_t cur_offset, char attalign, int attlen, const void *attptr)
{
    if (attlen == -1 && *(const uint8 *) attptr != 0)
        return cur_offset;
    return att_align_nominal(cur_offset, attalign);
}

/* The offset after a stored value. */
static inline uintptr_t att_addlength_pointer(uintptr_t cur_offset, int attlen, const void *attptr)
{
    if (attlen > 0)
        return cur_offset + (uintptr_t) attlen;
    if (attlen == -1)
        return cur_offset + VARSIZE_ANY(attptr);
    return cur_offset + strlen((const char *) attptr) + 1;
}

/* A column's value from its stored bytes: by-value widths 8, 4, 2, 1 (others read 1), or a pointer. */
static inline Datum fetch_att(const void *T, bool attbyval, int attlen)
{
    if (!attbyval)
        return PointerGetDatum(T);
    switch (attlen) {
    case 8: {
        int64 v;
        memcpy(&v, T, sizeof(v));
        return Int64GetDatum(v);
    }
    case 4: {
        int32 v;
        memcpy(&v, T, sizeof(v));
        return Int32GetDatum(v);
    }
    case 2: {
        int16 v;
        memcpy(&v, T, sizeof(v));
        return Int16GetDatum(v);
    }
    default:
        return CharGetDatum(*(const char *) T);
    }
}

template <typename Att> static inline Datum fetchatt(const Att *att, const void *T)
{
    return fetch_att(T, att->attbyval, att->attlen);
}

/* The ERROR of store_att_byval for a width other than 1, 2, 4, 8. */
[[noreturn]] void store_att_byval_bad_length(int attlen);

/* Stores a by-value column's attlen bytes; ERROR for a width other than 1, 2, 4, 8. Inline: every row stores some. */
static inline void store_att_byval(void *T, Datum newdatum, int attlen)
{
    switch (attlen) {
    case 1:
        *(char *) T = DatumGetChar(newdatum);
        break;
    case 2: {
        int16 v = DatumGetInt16(newdatum);
        memcpy(T, &v, sizeof(v));
        break;
    }
    case 4: {
        int32 v = DatumGetInt32(newdatum);
        memcpy(T, &v, sizeof(v));
        break;
    }
    case 8: {
        int64 v = DatumGetInt64(newdatum);
        memcpy(T, &v, sizeof(v));
        break;
    }
    default:
        store_att_byval_bad_length(attlen);
    }
}

struct tupleDesc;
/*
 * The slow column fetch shared by heap and index tuples: column attnum
 * (from 1) of the data area tp, with null bitmap bp (null when the tuple
 * has no nulls); caches the offsets of the descriptor while it can.
 */
Datum nocache_data_getattr(tupleDesc *tupleDesc, int attnum, const char *tp, const bits8 *bp, bool hasvarwidth);
