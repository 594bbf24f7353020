/*
 * Grouping services on rows held in slots: comparing two rows on a list of
 * key columns with per-column equality functions, and a hash table of rows
 * keyed by such columns (grouping, duplicate elimination, set operations,
 * recursive UNION, hashed subplans).
 */
#pragma once

#include "corvex.h"

#include "executor/tuptable.h"
#include "access/hash.h"
#include "fmgr.h"
#include "lib/linearhash.h"
#include "utils/palloc.h"

/*
 * Key columns whose hash or equality function is one of the built-in
 * integer ones, computed inline to the same values without a call through
 * the function manager (grouping tables, the hash join).
 */
enum IntKeyKind : uint8 {
    IntKeyGeneric = 0, /* any other function: call it */
    IntKeyBool,
    IntKeyChar,
    IntKeyInt2,
    IntKeyInt4,
    IntKeyInt8,
    IntKeyOid,
};

/* The kind of a hash function (hashchar, hashint2, hashint4, hashint8, hashoid, hashenum), else IntKeyGeneric. */
uint8 IntKeyHashKind(const ResolvedFunction &f);
/* The kind of an equality function (booleq, chareq, int2eq, int4eq, int8eq, oideq), else IntKeyGeneric. */
uint8 IntKeyEqualKind(const ResolvedFunction &f);

/* What the kind's hash function returns for value. */
[[gnu::always_inline]] inline uint32 IntKeyHash(uint8 kind, Datum value)
{
    switch (kind) {
    case IntKeyChar:
        return hash_uint32((uint32) (int32) (int8) DatumGetChar(value));
    case IntKeyInt2:
        return hash_uint32((uint32) (int32) DatumGetInt16(value));
    case IntKeyInt4:
        return hash_uint32((uint32) DatumGetInt32(value));
    case IntKeyInt8: {
        /* hashint8: the high word folded in, complemented for negatives. */
        int64 val = DatumGetInt64(value);
        uint32 lohalf = (uint32) val;
        uint32 hihalf = (uint32) ((uint64) val >> 32);
        lohalf ^= (val >= 0) ? hihalf : ~hihalf;
        return hash_uint32(lohalf);
    }
    case IntKeyOid:
        return hash_uint32(DatumGetObjectId(value));
    default:
        Assert(false);
        return 0;
    }
}

/* What the kind's equality function returns for the two values. */
inline bool IntKeyEqual(uint8 kind, Datum a, Datum b)
{
    switch (kind) {
    case IntKeyBool:
        return DatumGetBool(a) == DatumGetBool(b);
    case IntKeyChar:
        return DatumGetChar(a) == DatumGetChar(b);
    case IntKeyInt2:
        return DatumGetInt16(a) == DatumGetInt16(b);
    case IntKeyInt4:
        return DatumGetInt32(a) == DatumGetInt32(b);
    case IntKeyInt8:
        return DatumGetInt64(a) == DatumGetInt64(b);
    case IntKeyOid:
        return DatumGetObjectId(a) == DatumGetObjectId(b);
    default:
        Assert(false);
        return false;
    }
}

/*
 * The value as a 64-bit word in which two values of the kind are equal
 * exactly when the kind's equality function says so (its kind is not IntKeyGeneric).
 */
[[gnu::always_inline]] inline uint64 IntKeyWord(uint8 kind, Datum value)
{
    switch (kind) {
    case IntKeyBool:
        return DatumGetBool(value) ? 1 : 0;
    case IntKeyChar:
        return (uint8) DatumGetChar(value);
    case IntKeyInt2:
        return (uint64) (int64) DatumGetInt16(value);
    case IntKeyInt4:
        return (uint64) (int64) DatumGetInt32(value);
    case IntKeyInt8:
        return (uint64) DatumGetInt64(value);
    case IntKeyOid:
        return DatumGetObjectId(value);
    default:
        Assert(false);
        return 0;
    }
}

/*
 * One entry: the stored row that created it, then the caller's part
 * (entrySize bytes in all; zero-filled when the entry is made).
 */
struct TupleHashEntryData {
    MinimalTuple firstRow; /* copy in the table's context; null only in a probe key */
};
using TupleHashEntry = TupleHashEntryData *;

struct TupleHashTableData {
    LinearHashTable hashTab;             /* the entries, by the hash of their key columns */
    int32 numCols;                       /* key columns */
    int16 *keyColumns;                   /* their numbers (from 1) in the rows */
    ResolvedFunction *tableHashFuncs;    /* per key column, for stored rows */
    ResolvedFunction *tableEqualFuncs;   /* per key column, between stored-row types */
    MemoryContext tableContext;          /* the table, its entries and stored rows */
    MemoryContext tempContext;           /* garbage of hash and equality calls; the caller resets it */
    Size entrySize;                      /* bytes per entry, at least the firstRow pointer */
    TupleTableSlot *tableSlot;           /* views a stored row; made on the first insertion */
    /*
     * Per key column, the built-in integer hash or equality that the table's
     * own function is (an IntKeyKind), so that a search with the table's
     * functions computes them inline; allFastEqual when every column has an
     * inline equality, inlineKeys when every column also has an inline hash
     * and there are few enough columns to hold the probe's keys on the stack:
     * each element then keeps its key as IntKeyWords (and its nulls as bits)
     * in its key space, so that a match needs no look at the stored row.
     */
    uint8 *tableHashKinds;
    uint8 *tableEqualKinds;
    bool allFastEqual;
    bool inlineKeys;
};
using TupleHashTable = TupleHashTableData *;

/* The rows agree on every given column; two nulls agree, a null and a value do not. */
bool execTuplesMatch(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols, const int16 *matchColIdx,
                     ResolvedFunction *eqfunctions, MemoryContext evalContext);
/* The rows definitely differ on some given column; a column with a null in either row is skipped. */
bool execTuplesUnequal(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols, const int16 *matchColIdx,
                       ResolvedFunction *eqfunctions, MemoryContext evalContext);
/* The functions of the equality operators, in the current memory context. */
ResolvedFunction *execTuplesMatchPrepare(int numCols, const Oid *eqOperators);
/* Equality and hash functions of hashable equality operators, in the current memory context. */
void execTuplesHashPrepare(int numCols, const Oid *eqOperators, ResolvedFunction **eqFunctions,
                           ResolvedFunction **hashFunctions);

/*
 * A table of rows keyed by keyColIdx, living in tablecxt; nbuckets (at least
 * 1) is the expected number of entries, capped by work_mem; entrysize is at
 * least sizeof(TupleHashEntryData).
 */
TupleHashTable BuildTupleHashTable(int numCols, const int16 *keyColIdx, ResolvedFunction *eqfunctions,
                                   ResolvedFunction *hashfunctions, long nbuckets, Size entrysize,
                                   MemoryContext tablecxt, MemoryContext tempcxt);
/* With isnew: finds or creates the slot's entry (*isnew tells which). Without: finds only (or none). */
TupleHashEntry LookupTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew);
/* Finds only, hashing and comparing the probe row with the caller's functions (another key type). */
TupleHashEntry FindTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, ResolvedFunction *eqfunctions,
                                  ResolvedFunction *hashfunctions);

/* Walking every entry: buckets in order, each chain in the order its entries were made. */
using TupleHashIterator = LinearHashScan;
static inline void InitTupleHashIterator(TupleHashTable hashtable, TupleHashIterator *iter)
{
    linear_hash_scan_init(iter, &hashtable->hashTab);
}
static inline TupleHashEntry ScanTupleHashTable(TupleHashIterator *iter)
{
    return static_cast<TupleHashEntry>(linear_hash_scan_next(iter));
}
/* Ends a walk left before its end (nothing to release). */
static inline void TermTupleHashIterator(TupleHashIterator *iter) { (void) iter; }
