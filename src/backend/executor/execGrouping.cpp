/*
 * Grouping comparisons and tuple hash tables.
 *
 * The hash table stores one minimal-tuple copy per distinct key and hands
 * out entries whose tail belongs to the caller. A search hashes the probe
 * row once and tests stored rows of the same hash with the functions in
 * force, passed down to the test itself, so searches need no shared state
 * and may nest.
 */
#include "corvex.h"

#include "executor/execGrouping.h"

#include "access/hash.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <algorithm>
#include <bit>
#include <cstring>

uint8 IntKeyHashKind(const ResolvedFunction &f)
{
    QxFunction fn = f.entry_point;
    if (fn == hashint4)
        return IntKeyInt4;
    if (fn == hashint8)
        return IntKeyInt8;
    if (fn == hashoid || fn == hashenum)
        return IntKeyOid;
    if (fn == hashint2)
        return IntKeyInt2;
    if (fn == hashchar)
        return IntKeyChar;
    return IntKeyGeneric;
}

uint8 IntKeyEqualKind(const ResolvedFunction &f)
{
    QxFunction fn = f.entry_point;
    if (fn == int4eq)
        return IntKeyInt4;
    if (fn == int8eq)
        return IntKeyInt8;
    if (fn == oideq)
        return IntKeyOid;
    if (fn == int2eq)
        return IntKeyInt2;
    if (fn == chareq)
        return IntKeyChar;
    if (fn == booleq)
        return IntKeyBool;
    return IntKeyGeneric;
}

namespace {

/*
 * heap_getattr of a key column of a stored row, at its cached offset when
 * the columns before it are all present (the stored rows of a grouping
 * table hold nulls in every column that is not a key).
 */
inline Datum stored_key_attr(HeapTuple tuple, int att, TupleDesc desc, bool *isnull)
{
    HeapTupleHeader header = tuple->t_data;
    const FormData_qx_attribute *attr = desc->attrs[att - 1];
    /* The first column starts the data whether or not its offset was cached yet. */
    const int32 offset = att == 1 ? 0 : attr->attcacheoff;
    if (att <= HeapTupleHeaderGetNatts(header) && offset >= 0) {
        bool before_present = true;
        if (HeapTupleHasNulls(tuple)) {
            if (att_isnull(att - 1, header->t_bits)) {
                *isnull = true;
                return (Datum) 0;
            }
            for (int i = 0; i < att - 1 && before_present; i++)
                before_present = !att_isnull(i, header->t_bits);
        }
        if (before_present) {
            *isnull = false;
            return fetchatt(attr, (char *) header + header->t_hoff + offset);
        }
    }
    return heap_getattr(tuple, att, desc, isnull);
}

bool tuples_match_inline(TupleTableSlot *probe, MinimalTuple stored, TupleDesc storedDesc, int numCols,
                         const int16 *matchColIdx, const uint8 *kinds)
{
    HeapTupleData tuple;
    tuple.t_len = stored->t_len + MINIMAL_TUPLE_OFFSET;
    tuple.t_data = (HeapTupleHeader) ((char *) stored - MINIMAL_TUPLE_OFFSET);
    for (int i = numCols - 1; i >= 0; i--) {
        int16 att = matchColIdx[i];
        bool isNull1;
        bool isNull2;
        Datum attr1 = slot_getattr(probe, att, &isNull1);
        Datum attr2 = stored_key_attr(&tuple, att, storedDesc, &isNull2);
        if (isNull1 || isNull2) {
            if (isNull1 != isNull2)
                return false;
            continue;
        }
        if (!IntKeyEqual(kinds[i], attr1, attr2))
            return false;
    }
    return true;
}

/*
 * Shared walk of execTuplesMatch and execTuplesUnequal: the last key column
 * first, since grouped input usually differs there soonest.
 */
template <bool nullsAgree>
bool tuples_compare(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols, const int16 *matchColIdx,
                    ResolvedFunction *eqfunctions, MemoryContext evalContext)
{
    MemoryContextReset(evalContext);
    MemoryContext oldContext = MemoryContextSwitchTo(evalContext);
    bool result = nullsAgree;
    for (int i = numCols - 1; i >= 0; i--) {
        int16 att = matchColIdx[i];
        bool isNull1;
        bool isNull2;
        Datum attr1 = slot_getattr(slot1, att, &isNull1);
        Datum attr2 = slot_getattr(slot2, att, &isNull2);
        if (isNull1 || isNull2) {
            if (nullsAgree && isNull1 != isNull2) {
                result = false;
                break;
            }
            continue;
        }
        if (!DatumGetBool(FunctionCall2Coll(&eqfunctions[i], InvalidOid, attr1, attr2))) {
            result = !nullsAgree;
            break;
        }
    }
    MemoryContextSwitchTo(oldContext);
    return result;
}

/*
 * The hash of the slot's key columns with those hash functions: each
 * column's hash XORed in after a one-bit rotation (a null column adds only
 * the rotation); with the table's own functions, the integer ones inline.
 */
uint32 key_columns_hash(TupleHashTable hashtable, TupleTableSlot *slot, ResolvedFunction *hashfunctions)
{
    const uint8 *kinds = hashfunctions == hashtable->tableHashFuncs ? hashtable->tableHashKinds : nullptr;
    uint32 hashkey = 0;
    for (int i = 0; i < hashtable->numCols; i++) {
        hashkey = std::rotl(hashkey, 1);
        bool isNull;
        Datum attr = slot_getattr(slot, hashtable->keyColumns[i], &isNull);
        if (isNull)
            continue;
        if (kinds != nullptr && kinds[i] != IntKeyGeneric)
            hashkey ^= IntKeyHash(kinds[i], attr);
        else
            hashkey ^= DatumGetUInt32(FunctionCall1Coll(&hashfunctions[i], InvalidOid, attr));
    }
    return hashkey;
}

/* Key columns of a probe held on the stack by the inline search. */
constexpr int max_inline_keys = 4;

/* A new entry: zero-filled, then given its copy of the probe row in the table's context. */
TupleHashEntry fill_new_entry(TupleHashTable hashtable, void *entry, TupleTableSlot *slot)
{
    memset(entry, 0, hashtable->entrySize);
    MemoryContext oldContext = MemoryContextSwitchTo(hashtable->tableContext);
    static_cast<TupleHashEntry>(entry)->firstRow = ExecCopySlotMinimalTuple(slot);
    MemoryContextSwitchTo(oldContext);
    return static_cast<TupleHashEntry>(entry);
}

/* A key column of the probe: from the slot's arrays when they hold it already. */
inline Datum probe_attr(TupleTableSlot *slot, int att, bool *isNull)
{
    if (att > 0 && att <= slot->tts_nvalid) {
        *isNull = slot->tts_isnull[att - 1];
        return slot->tts_values[att - 1];
    }
    return slot_getattr(slot, att, isNull);
}

/* The probe's key found in the table or, with isnew, made there; its words and null bits at hand. */
template <typename Match>
TupleHashEntry search_words(TupleHashTable hashtable, TupleTableSlot *slot, uint32 hashvalue, const uint64 *words,
                            uint32 nullBits, Match match, bool *isnew)
{
    LinearHashTable *table = &hashtable->hashTab;
    bool found = false;
    void *entry = linear_hash_search(table, hashvalue, match, isnew != nullptr ? &found : nullptr);
    if (isnew == nullptr)
        return static_cast<TupleHashEntry>(entry);
    *isnew = !found;
    if (found)
        return static_cast<TupleHashEntry>(entry);
    LinearHashElement *element = linear_hash_element(entry);
    element->keyNulls = nullBits;
    memcpy(linear_hash_keys(table, element), words, sizeof(uint64) * hashtable->numCols);
    return fill_new_entry(hashtable, entry, slot);
}

/*
 * The search with the table's own functions when every key column has an
 * inline hash and equality: the probe's keys are read once, hashed and
 * compared as words with the copies kept in each element, without calls,
 * the temporary context or a look at stored rows.
 */
TupleHashEntry search_inline(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew)
{
    const int numCols = hashtable->numCols;
    const int16 *keyColumns = hashtable->keyColumns;
    const uint8 *hashKinds = hashtable->tableHashKinds;
    const uint8 *equalKinds = hashtable->tableEqualKinds;
    uint64 words[max_inline_keys];
    uint32 nullBits = 0;
    uint32 hashvalue = 0;
    for (int i = 0; i < numCols; i++) {
        hashvalue = std::rotl(hashvalue, 1);
        bool isNull;
        Datum value = probe_attr(slot, keyColumns[i], &isNull);
        if (isNull) {
            nullBits |= 1u << i;
            words[i] = 0;
        } else {
            hashvalue ^= IntKeyHash(hashKinds[i], value);
            words[i] = IntKeyWord(equalKinds[i], value);
        }
    }
    const LinearHashTable *table = &hashtable->hashTab;
    auto match = [&](LinearHashElement *element) {
        if (element->keyNulls != nullBits)
            return false;
        const uint64 *stored = static_cast<const uint64 *>(linear_hash_keys(table, element));
        for (int i = 0; i < numCols; i++) {
            if (stored[i] != words[i])
                return false;
        }
        return true;
    };
    return search_words(hashtable, slot, hashvalue, words, nullBits, match, isnew);
}

/* search_inline for one key column of the hash kind HashKind and the equality kind EqualKind. */
template <uint8 HashKind, uint8 EqualKind>
TupleHashEntry search_one_key(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew)
{
    bool isNull;
    Datum value = probe_attr(slot, hashtable->keyColumns[0], &isNull);
    const uint32 nullBits = isNull ? 1 : 0;
    const uint64 word = isNull ? 0 : IntKeyWord(EqualKind, value);
    const uint32 hashvalue = isNull ? 0 : IntKeyHash(HashKind, value);
    const LinearHashTable *table = &hashtable->hashTab;
    auto match = [&](LinearHashElement *element) {
        return element->keyNulls == nullBits && *static_cast<const uint64 *>(linear_hash_keys(table, element)) == word;
    };
    return search_words(hashtable, slot, hashvalue, &word, nullBits, match, isnew);
}

/* Steps shared by LookupTupleHashEntry and FindTupleHashEntry around one search. */
TupleHashEntry search_table(TupleHashTable hashtable, TupleTableSlot *slot, ResolvedFunction *eqfunctions,
                            ResolvedFunction *hashfunctions, bool *isnew)
{
    if (hashtable->inlineKeys && eqfunctions == hashtable->tableEqualFuncs &&
        hashfunctions == hashtable->tableHashFuncs) {
        /* The commonest single keys without the per-column dispatch. */
        if (hashtable->numCols == 1) {
            uint8 hashKind = hashtable->tableHashKinds[0];
            uint8 equalKind = hashtable->tableEqualKinds[0];
            if (hashKind == IntKeyInt4 && equalKind == IntKeyInt4)
                return search_one_key<IntKeyInt4, IntKeyInt4>(hashtable, slot, isnew);
            if (hashKind == IntKeyInt8 && equalKind == IntKeyInt8)
                return search_one_key<IntKeyInt8, IntKeyInt8>(hashtable, slot, isnew);
        }
        return search_inline(hashtable, slot, isnew);
    }

    MemoryContext oldContext = MemoryContextSwitchTo(hashtable->tempContext);
    uint32 hashvalue = key_columns_hash(hashtable, slot, hashfunctions);
    TupleTableSlot *tableSlot = hashtable->tableSlot;
    const bool inlineEqual = hashtable->allFastEqual && eqfunctions == hashtable->tableEqualFuncs;
    /* The probe is always the row searched for: equality functions get (probe value, stored value). */
    auto match = [&](LinearHashElement *element) {
        MinimalTuple stored = static_cast<TupleHashEntry>(linear_hash_entry(element))->firstRow;
        if (inlineEqual)
            return tuples_match_inline(slot, stored, tableSlot->tts_tupleDescriptor, hashtable->numCols,
                                       hashtable->keyColumns, hashtable->tableEqualKinds);
        ExecStoreMinimalTuple(stored, tableSlot, false);
        return execTuplesMatch(slot, tableSlot, hashtable->numCols, hashtable->keyColumns, eqfunctions,
                               hashtable->tempContext);
    };
    bool found = false;
    void *entry = linear_hash_search(&hashtable->hashTab, hashvalue, match, isnew != nullptr ? &found : nullptr);
    MemoryContextSwitchTo(oldContext);
    if (isnew == nullptr)
        return static_cast<TupleHashEntry>(entry);
    *isnew = !found;
    return found ? static_cast<TupleHashEntry>(entry) : fill_new_entry(hashtable, entry, slot);
}

} // namespace

bool execTuplesMatch(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols, const int16 *matchColIdx,
                     ResolvedFunction *eqfunctions, MemoryContext evalContext)
{
    return tuples_compare<true>(slot1, slot2, numCols, matchColIdx, eqfunctions, evalContext);
}

bool execTuplesUnequal(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols, const int16 *matchColIdx,
                       ResolvedFunction *eqfunctions, MemoryContext evalContext)
{
    return tuples_compare<false>(slot1, slot2, numCols, matchColIdx, eqfunctions, evalContext);
}

ResolvedFunction *execTuplesMatchPrepare(int numCols, const Oid *eqOperators)
{
    auto *eqFunctions = static_cast<ResolvedFunction *>(palloc(numCols * sizeof(ResolvedFunction)));
    for (int i = 0; i < numCols; i++)
        fmgr_info(get_opcode(eqOperators[i]), &eqFunctions[i]);
    return eqFunctions;
}

void execTuplesHashPrepare(int numCols, const Oid *eqOperators, ResolvedFunction **eqFunctions,
                           ResolvedFunction **hashFunctions)
{
    *eqFunctions = static_cast<ResolvedFunction *>(palloc(numCols * sizeof(ResolvedFunction)));
    *hashFunctions = static_cast<ResolvedFunction *>(palloc(numCols * sizeof(ResolvedFunction)));
    for (int i = 0; i < numCols; i++) {
        Oid eq_opr = eqOperators[i];
        fmgr_info(get_opcode(eq_opr), &(*eqFunctions)[i]);
        RegProcedure left_hash_function;
        RegProcedure right_hash_function;
        if (!get_op_hash_functions(eq_opr, &left_hash_function, &right_hash_function))
            elog(ERROR, "could not find hash function for hash operator %u", eq_opr);
        /* Grouping operators take one type on both sides, so either function serves. */
        fmgr_info(right_hash_function, &(*hashFunctions)[i]);
    }
}

TupleHashTable BuildTupleHashTable(int numCols, const int16 *keyColIdx, ResolvedFunction *eqfunctions,
                                   ResolvedFunction *hashfunctions, long nbuckets, Size entrysize,
                                   MemoryContext tablecxt, MemoryContext tempcxt)
{
    Assert(nbuckets > 0);
    Assert(entrysize >= sizeof(TupleHashEntryData));

    /* The planner's row count can be far too large; do not allocate more empty buckets than work_mem holds. */
    long cap = static_cast<long>((static_cast<int64>(work_mem) * 1024L) / static_cast<int64>(entrysize));
    nbuckets = std::min(nbuckets, std::max(cap, 1L));

    auto hashtable = static_cast<TupleHashTable>(MemoryContextAlloc(tablecxt, sizeof(TupleHashTableData)));
    hashtable->numCols = numCols;
    hashtable->keyColumns = const_cast<int16 *>(keyColIdx);
    hashtable->tableHashFuncs = hashfunctions;
    hashtable->tableEqualFuncs = eqfunctions;
    hashtable->tableContext = tablecxt;
    hashtable->tempContext = tempcxt;
    hashtable->entrySize = entrysize;
    hashtable->tableSlot = nullptr;
    hashtable->tableHashKinds = static_cast<uint8 *>(MemoryContextAlloc(tablecxt, size_t(std::max(numCols, 1))));
    hashtable->tableEqualKinds = static_cast<uint8 *>(MemoryContextAlloc(tablecxt, size_t(std::max(numCols, 1))));
    hashtable->allFastEqual = true;
    bool allFastHash = true;
    for (int i = 0; i < numCols; i++) {
        hashtable->tableHashKinds[i] = IntKeyHashKind(hashfunctions[i]);
        hashtable->tableEqualKinds[i] = IntKeyEqualKind(eqfunctions[i]);
        if (hashtable->tableEqualKinds[i] == IntKeyGeneric)
            hashtable->allFastEqual = false;
        if (hashtable->tableHashKinds[i] == IntKeyGeneric)
            allFastHash = false;
    }
    hashtable->inlineKeys = hashtable->allFastEqual && allFastHash && numCols <= max_inline_keys;
    /* The entries and buckets in a context of their own, as the memory of one table. */
    MemoryContext entrycxt = AllocSetContextCreate(tablecxt, "TupleHashTable", 0, 8192, 8388608);
    linear_hash_init(&hashtable->hashTab, entrycxt, nbuckets, entrysize,
                     hashtable->inlineKeys ? sizeof(uint64) * numCols : 0);
    return hashtable;
}

TupleHashEntry LookupTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew)
{
    /* Every row given to one table has the same shape: the first one's descriptor serves all. */
    if (hashtable->tableSlot == nullptr) {
        MemoryContext oldContext = MemoryContextSwitchTo(hashtable->tableContext);
        hashtable->tableSlot = MakeSingleTupleTableSlot(CreateTupleDescCopy(slot->tts_tupleDescriptor));
        MemoryContextSwitchTo(oldContext);
    }
    return search_table(hashtable, slot, hashtable->tableEqualFuncs, hashtable->tableHashFuncs, isnew);
}

TupleHashEntry FindTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, ResolvedFunction *eqfunctions,
                                  ResolvedFunction *hashfunctions)
{
    return search_table(hashtable, slot, eqfunctions, hashfunctions, nullptr);
}
