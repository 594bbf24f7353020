/*
 * Bit strings (bit(n), varbit(n)): the stored form shared by both types and
 * the helpers the bit-string functions and their callers use.
 */
#pragma once

#include "corvex.h"
#include "fmgr.h"
#include "varatt.h"

/* Header, bit count, then the bits packed most significant first; pad bits zero. */
struct VarBit {
    char vl_len_[4];
    int32 bit_len;
    uint8 bit_dat[1];
};

/* Header plus count. */
constexpr int32 VARBITHDRSZ = (int32) sizeof(int32);
/* The largest declared length of either type (in bits). */
constexpr int32 VARBITMAXLEN = 10485760 * 8;

static inline int32 VARBITLEN(const VarBit *v) { return v->bit_len; }
static inline uint8 *VARBITS(VarBit *v) { return v->bit_dat; }
static inline const uint8 *VARBITS(const VarBit *v) { return v->bit_dat; }
/* Data bytes of a value. */
static inline int32 VARBITBYTES(const VarBit *v) { return (int32) VARSIZE(v) - VARHDRSZ - VARBITHDRSZ; }
/* Pad bits of the last byte. */
static inline int32 VARBITPAD(const VarBit *v) { return VARBITBYTES(v) * 8 - VARBITLEN(v); }
/* Total size of a value of n bits (n >= 0; no overflow near the largest count). */
static inline int32 VARBITTOTALLEN(int32 n) { return VARHDRSZ + VARBITHDRSZ + n / 8 + (n % 8 != 0); }

/* An expanded copy (or the value itself) of a bit-string argument. */
static inline VarBit *DatumGetVarBitP(Datum d) { return (VarBit *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
#define QX_GETARG_VARBIT_P(n) DatumGetVarBitP(QX_GETARG_DATUM(n))
#define QX_RETURN_VARBIT_P(x) return PointerGetDatum(x)

/* A zero-filled value of n bits (n >= 0) in CurrentMemoryContext. */
VarBit *varbit_alloc(int32 nbits);
/* The bits of a value as text of 0 and 1, palloc'd. */
char *varbit_to_cstring(const VarBit *v);
