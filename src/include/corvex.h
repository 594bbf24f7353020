/*
 * The first header of every server source file and of server modules: the
 * fundamental types, Datum and its conversions, and the memory and error
 * interfaces that all server code uses.
 */
#pragma once

#include "c.h"
#include "utils/elog.h"
#include "utils/palloc.h"

/*
 * A Datum is one machine word carrying any SQL value: the value itself for
 * types of at most eight bytes, otherwise a pointer to it. The null flag
 * always travels separately.
 */
using Datum = uintptr_t;
/* The eight-byte conversions below cast straight to and from Datum, so a narrower word would cut
   int64, float8 and pointer values without any error. */
static_assert(sizeof(Datum) == SIZEOF_DATUM, "Datum must be one 8-byte word");
using DatumPtr = Datum *;

/* The argument is widened to Datum before masking, and whatever stands above the wanted bytes is
   ignored: GET_2_BYTES of 0x12345 gives 0x2345. */
#define GET_1_BYTE(datum) (((Datum) (datum)) & 0x000000ff)
#define GET_2_BYTES(datum) (((Datum) (datum)) & 0x0000ffff)
#define GET_4_BYTES(datum) (((Datum) (datum)) & 0xffffffff)
#define GET_8_BYTES(datum) ((Datum) (datum))
/* Storing clears the bytes above the value, so equal values of one type give equal words. */
#define SET_1_BYTE(value) (((Datum) (value)) & 0x000000ff)
#define SET_2_BYTES(value) (((Datum) (value)) & 0x0000ffff)
#define SET_4_BYTES(value) (((Datum) (value)) & 0xffffffff)
#define SET_8_BYTES(value) ((Datum) (value))

/* Tests the whole word, not just the low byte as DatumGetChar does, so a stray high bit reads as
   true. */
static inline bool DatumGetBool(Datum X) { return X != 0; }
static inline Datum BoolGetDatum(bool X) { return (Datum) (X ? 1 : 0); }
static inline char DatumGetChar(Datum X) { return (char) GET_1_BYTE(X); }
static inline Datum CharGetDatum(char X) { return (Datum) SET_1_BYTE((unsigned char) X); }
static inline int16 DatumGetInt16(Datum X) { return (int16) GET_2_BYTES(X); }
/* Negative values are not sign-extended in the word: -1 is stored as 0xffff, and DatumGetInt16
   gets the sign back by narrowing to int16. */
static inline Datum Int16GetDatum(int16 X) { return (Datum) SET_2_BYTES((uint16) X); }
static inline uint16 DatumGetUInt16(Datum X) { return (uint16) GET_2_BYTES(X); }
static inline Datum UInt16GetDatum(uint16 X) { return (Datum) SET_2_BYTES(X); }
static inline int32 DatumGetInt32(Datum X) { return (int32) GET_4_BYTES(X); }
/* -1 becomes 0x00000000ffffffff, so reading it with DatumGetInt64 gives 4294967295. Read a Datum
   with the conversion of the type that stored it. */
static inline Datum Int32GetDatum(int32 X) { return (Datum) SET_4_BYTES((uint32) X); }
static inline uint32 DatumGetUInt32(Datum X) { return (uint32) GET_4_BYTES(X); }
static inline Datum UInt32GetDatum(uint32 X) { return (Datum) SET_4_BYTES(X); }
static inline Oid DatumGetObjectId(Datum X) { return (Oid) GET_4_BYTES(X); }
static inline Datum ObjectIdGetDatum(Oid X) { return (Datum) SET_4_BYTES(X); }
static inline TransactionId DatumGetTransactionId(Datum X) { return (TransactionId) GET_4_BYTES(X); }
static inline Datum TransactionIdGetDatum(TransactionId X) { return (Datum) SET_4_BYTES(X); }
static inline CommandId DatumGetCommandId(Datum X) { return (CommandId) GET_4_BYTES(X); }
static inline Datum CommandIdGetDatum(CommandId X) { return (Datum) SET_4_BYTES(X); }
static inline int64 DatumGetInt64(Datum X) { return (int64) X; }
static inline Datum Int64GetDatum(int64 X) { return (Datum) X; }
static inline uint64 DatumGetUInt64(Datum X) { return (uint64) X; }
static inline Datum UInt64GetDatum(uint64 X) { return (Datum) X; }
static inline Pointer DatumGetPointer(Datum X) { return (Pointer) X; }
/* Only the address is stored and nothing is copied, so the Datum is valid no longer than the
   memory it points to. The const of the argument is lost on the way back. */
static inline Datum PointerGetDatum(const void *X) { return (Datum) X; }
static inline char *DatumGetCString(Datum X) { return (char *) DatumGetPointer(X); }
static inline Datum CStringGetDatum(const char *X) { return PointerGetDatum(X); }
static inline Name DatumGetName(Datum X) { return (Name) DatumGetPointer(X); }
static inline Datum NameGetDatum(const NameData *X) { return PointerGetDatum(X); }

static inline float4 DatumGetFloat4(Datum X)
{
    union { int32 value; float4 retval; } myunion;
    myunion.value = DatumGetInt32(X);
    return myunion.retval;
}
/* The union carries over the bit pattern, where a cast would convert the number: 1.0 becomes
   0x3f800000, not 1. Words are therefore no test of float equality, since 0.0 and -0.0 differ in
   the sign bit. */
static inline Datum Float4GetDatum(float4 X)
{
    union { float4 value; int32 retval; } myunion;
    myunion.value = X;
    return Int32GetDatum(myunion.retval);
}
static inline float8 DatumGetFloat8(Datum X)
{
    union { int64 value; float8 retval; } myunion;
    myunion.value = DatumGetInt64(X);
    return myunion.retval;
}
/* Same reinterpretation over all 64 bits; the value sits in the word itself, so nothing is
   allocated. */
static inline Datum Float8GetDatum(float8 X)
{
    union { float8 value; int64 retval; } myunion;
    myunion.value = X;
    return Int64GetDatum(myunion.retval);
}

/* These expand to the plain conversions, so the argument may be any expression, not just a
   variable. */
#define Int64GetDatumFast(X) Int64GetDatum(X)
#define Float8GetDatumFast(X) Float8GetDatum(X)
#define Float4GetDatumFast(X) Float4GetDatum(X)

/* Set when the process is the supervisor or one of its children. */
extern bool IsUnderQxmaster;
