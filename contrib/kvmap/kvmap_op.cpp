// Lookups, containment, deletion, merging, slices, arrays, the row sources,
// and the order and hash of sets.
#include "kvmap.h"

#include "access/hash.h"
#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cstring>

// Looks up keys in sorted key/value sets and builds new sets, arrays and rows from them. The order
// in compare_key is the one that the binary searches and merges rest on, so it must match how sets
// are stored and how kvmapUniquePairs leaves its pairs. Entry points pass set arguments through
// kvmapUpgrade, then search with kvmapFindKey or walk two ordered sequences side by side. New sets
// come from Builder, which needs pairs in key order, or from kvmapPairs. Row sources keep a copied
// set between calls, and the comparison operators share one ordering function.
static int compare_key(const char *stored, uint32 ls, const char *key, uint32 lq)
{
    // Length decides before content, so "b" sorts before "aa". Only keys of equal length reach
    // memcmp, so it reads past neither of them.
    if (ls == lq)
        return std::memcmp(stored, key, ls);
    return ls > lq ? 1 : -1;
}

// Binary search over the half-open range from stopLow to stopHigh, returning the index or -1. A
// caller with ascending keys may share one lowbound across calls, and each search then skips the
// entries already ruled out. Keys passed out of order with a shared bound would be missed.
int kvmapFindKey(const Kvmap *hs, int *lowbound, const char *key, int keylen)
{
    int stopLow = lowbound ? *lowbound : 0;
    int stopHigh = KV_COUNT(hs);
    while (stopLow < stopHigh) {
        int mid = stopLow + (stopHigh - stopLow) / 2;
        int difference = compare_key(KV_KEY(hs, mid), KV_KEYLEN(hs, mid), key, (uint32) keylen);
        if (difference == 0) {
            // A hit at 3 leaves the bound at 4, so asking for the same key again with this bound
            // finds nothing. Key lists used this way must hold no duplicates.
            if (lowbound)
                *lowbound = mid + 1;
            return mid;
        }
        if (difference < 0)
            stopLow = mid + 1;
        else
            stopHigh = mid;
    }
    // A miss leaves the bound at the insertion point. Searching a, c, e for d ends at 2, where a
    // later search can still find e.
    if (lowbound)
        *lowbound = stopLow;
    return -1;
}

// Turns a text array into key-only pairs, ordered and without duplicates, fit to drive a merge or
// a search with a moving lower bound. The key text points at the element data instead of a copy,
// so the array must outlive the pairs.
KvPair *kvmapArrayToPairs(ArrayValue *a, int *npairs)
{
    Datum *datums;
    bool *nulls;
    int count;
    deconstruct_array(a, TEXTOID, -1, false, 'i', &datums, &nulls, &count);
    if (count == 0) {
        *npairs = 0;
        return nullptr;
    }
    auto *pairs = (KvPair *) palloc(sizeof(KvPair) * count);
    int n = 0;
    for (int i = 0; i < count; i++) {
        // Null elements are dropped, so n falls behind i: {b,NULL,a} passes two pairs on. An array
        // of nulls alone ends with n at 0.
        if (nulls[i])
            continue;
        text *t = (text *) DatumGetPointer(datums[i]);
        pairs[n].key_text = VARDATA_ANY(t);
        pairs[n].key_len = VARSIZE_ANY_EXHDR(t);
        pairs[n].value_text = nullptr;
        pairs[n].value_len = 0;
        pairs[n].value_is_null = true;
        pairs[n].owns_text = false;
        n++;
    }
    // The call needs somewhere to put the text length, but a key list has no use for it.
    int32 buflen;
    *npairs = kvmapUniquePairs(pairs, n, &buflen);
    return pairs;
}

// The result may be the argument itself or a new copy, which is why the functions that free it
// compare pointers first.
static Kvmap *arg_set(FunctionCallFrame *fcinfo, int n) { return kvmapUpgrade(QX_GETARG_DATUM(n)); }
static text *arg_text(FunctionCallFrame *fcinfo, int n) { return DatumGetTextPP(QX_GETARG_DATUM(n)); }

static int find_text(const Kvmap *hs, text *key)
{
    return kvmapFindKey(hs, nullptr, VARDATA_ANY(key), (int) VARSIZE_ANY_EXHDR(key));
}

// Makes a separate text from the set's bytes. Callers rule out a null value first.
static text *value_text(const Kvmap *hs, int i) { return cstring_to_text_with_len(KV_VAL(hs, i), (int) KV_VALLEN(hs, i)); }
static text *key_text(const Kvmap *hs, int i) { return cstring_to_text_with_len(KV_KEY(hs, i), (int) KV_KEYLEN(hs, i)); }

QX_FUNCTION_INFO_V1(kvmap_fetchval)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int idx = find_text(hs, arg_text(fcinfo, 1));
    // A missing key and a key with a null value both give SQL null. For the second, kvmap_exists
    // says true and kvmap_defined false.
    if (idx < 0 || KV_VALISNULL(hs, idx))
        QX_RETURN_NULL();
    QX_RETURN_POINTER(value_text(hs, idx));
}

QX_FUNCTION_INFO_V1(kvmap_exists) { QX_RETURN_BOOL(find_text(arg_set(fcinfo, 0), arg_text(fcinfo, 1)) >= 0); }

QX_FUNCTION_INFO_V1(kvmap_defined)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int idx = find_text(hs, arg_text(fcinfo, 1));
    QX_RETURN_BOOL(idx >= 0 && !KV_VALISNULL(hs, idx));
}

/* Any key of the list present (want_all false), or every key present. */
static bool exists_keys(FunctionCallFrame *fcinfo, bool want_all)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int nkeys;
    KvPair *keys = kvmapArrayToPairs(DatumGetArrayTypeP(QX_GETARG_DATUM(1)), &nkeys);
    // The key list is in set order, so one bound can move forward through the whole loop.
    int lowbound = 0;
    for (int i = 0; i < nkeys; i++) {
        bool found = kvmapFindKey(hs, &lowbound, keys[i].key_text, (int) keys[i].key_len) >= 0;
        // One test serves both modes: the first hit settles "any" with true, and the first miss
        // settles "all" with false.
        if (found != want_all)
            return found;
    }
    // No key settled it. An empty list therefore gives false for "any" and true for "all".
    return want_all;
}

QX_FUNCTION_INFO_V1(kvmap_exists_any) { QX_RETURN_BOOL(exists_keys(fcinfo, false)); }
QX_FUNCTION_INFO_V1(kvmap_exists_all) { QX_RETURN_BOOL(exists_keys(fcinfo, true)); }

namespace {

/* A result built by copying pairs of existing sets in key order. */
struct Builder {
    Kvmap *out;
    int room;  /* pairs reserved for */
    int count; /* pairs copied */
    // Start of the text, placed behind the entries of all reserved pairs until finish closes the
    // gap.
    char *data;
    // Text bytes written so far, which is also the offset where the next key starts.
    uint32 end;

    // Both arguments are upper limits that copy relies on without checking. Callers pass the full
    // size and count of their sources, since deleting or merging never needs more.
    Builder(size_t bytes, int pairs)
    {
        out = (Kvmap *) palloc(bytes);
        room = pairs;
        count = 0;
        // Each pair takes two uint32 entries, one for the key and one for the value, hence 8
        // bytes.
        data = (char *) out + KVMAP_HDRSIZE + 8 * (size_t) room;
        end = 0;
    }

    // Appends pair i of src. Calls must come in ascending key order without repeats, because
    // finish does not sort.
    void copy(const Kvmap *src, int i)
    {
        uint32 klen = KV_KEYLEN(src, i);
        uint32 vlen = KV_VALISNULL(src, i) ? 0 : KV_VALLEN(src, i);
        // A value directly follows its key in the source, so one copy moves both. For a null value
        // vlen is 0 and only the key moves.
        std::memcpy(data + end, KV_KEY(src, i), klen + vlen);
        uint32 *entries = KV_ENTRIES(out);
        // Entries hold end offsets, not lengths. Key "ab" with value "xyz" copied at offset 10
        // gives 12 and 15; with a null value both would be 12, the second flagged ENTRY_IS_NULL.
        entries[2 * count] = end + klen;
        end += klen + vlen;
        entries[2 * count + 1] = end | (KV_VALISNULL(src, i) ? ENTRY_IS_NULL : 0);
        count++;
    }

    Kvmap *finish()
    {
        uint32 *entries = KV_ENTRIES(out);
        // The flag belongs to the first pair kept, which may not have been first in its source. An
        // empty result has no entry to mark.
        if (count > 0)
            entries[0] |= ENTRY_IS_FIRST;
        // Unused entry slots leave a gap before the text. With 5 pairs reserved and 3 kept, the
        // text moves down 16 bytes. The two ranges can overlap, hence memmove. Offsets count from
        // the start of the text, so they stay valid.
        if (count < room)
            std::memmove((char *) out + KVMAP_HDRSIZE + 8 * (size_t) count, data, end);
        out->size_ = (uint32) count | COUNT_NEW_FORMAT;
        SET_VARSIZE(out, KVMAP_HDRSIZE + 8 * (uint32) count + end);
        return out;
    }
};

// Copies just the header, entries and text in use, then sets the size to match. The copy lands in
// the current memory context, which setup_firstcall depends on.
Kvmap *copy_set(const Kvmap *hs)
{
    size_t len = KVMAP_HDRSIZE + 8 * (size_t) KV_COUNT(hs) + KV_DATALEN(hs);
    auto *out = (Kvmap *) palloc(len);
    std::memcpy(out, hs, len);
    SET_VARSIZE(out, (uint32) len);
    return out;
}

// Two nulls count as the same here, unlike in SQL equality, and a null differs from an empty
// string.
bool same_value(const Kvmap *a, int i, const Kvmap *b, int j)
{
    bool an = KV_VALISNULL(a, i), bn = KV_VALISNULL(b, j);
    if (an || bn)
        return an && bn;
    return KV_VALLEN(a, i) == KV_VALLEN(b, j) &&
           std::memcmp(KV_VAL(a, i), KV_VAL(b, j), KV_VALLEN(a, i)) == 0;
}

int compare_pairs_keys(const Kvmap *a, int i, const Kvmap *b, int j)
{
    return compare_key(KV_KEY(a, i), KV_KEYLEN(a, i), KV_KEY(b, j), KV_KEYLEN(b, j));
}

} // namespace

QX_FUNCTION_INFO_V1(kvmap_delete)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    text *key = arg_text(fcinfo, 1);
    Builder b(VARSIZE(hs), KV_COUNT(hs));
    for (int i = 0; i < KV_COUNT(hs); i++)
        if (compare_key(KV_KEY(hs, i), KV_KEYLEN(hs, i), VARDATA_ANY(key), VARSIZE_ANY_EXHDR(key)) != 0)
            b.copy(hs, i);
    QX_RETURN_POINTER(b.finish());
}

QX_FUNCTION_INFO_V1(kvmap_delete_array)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int nkeys;
    KvPair *keys = kvmapArrayToPairs(DatumGetArrayTypeP(QX_GETARG_DATUM(1)), &nkeys);
    if (nkeys == 0)
        QX_RETURN_POINTER(copy_set(hs));
    Builder b(VARSIZE(hs), KV_COUNT(hs));
    int i = 0, j = 0;
    // Merge walk. For the set a, b, d and the keys b, c: a is copied, b is dropped as both sides
    // advance, c is passed over when d proves larger, and d is copied.
    while (i < KV_COUNT(hs)) {
        // Once the keys run out, -1 sends every remaining pair to the copy branch.
        int diff = j < nkeys ? compare_key(KV_KEY(hs, i), KV_KEYLEN(hs, i), keys[j].key_text,
                                           (uint32) keys[j].key_len)
                             : -1;
        if (diff < 0) {
            b.copy(hs, i++);
        } else if (diff == 0) {
            i++;
            j++;
        } else {
            j++;
        }
    }
    QX_RETURN_POINTER(b.finish());
}

QX_FUNCTION_INFO_V1(kvmap_delete_kvmap)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    Kvmap *hs2 = arg_set(fcinfo, 1);
    if (KV_COUNT(hs2) == 0)
        QX_RETURN_POINTER(copy_set(hs));
    Builder b(VARSIZE(hs), KV_COUNT(hs));
    int i = 0, j = 0;
    while (i < KV_COUNT(hs)) {
        int diff = j < KV_COUNT(hs2) ? compare_pairs_keys(hs, i, hs2, j) : -1;
        if (diff < 0) {
            b.copy(hs, i++);
        } else if (diff > 0) {
            j++;
        } else {
            // A pair is removed only if key and value both match: a=>1 minus a=>2 keeps a=>1.
            if (!same_value(hs, i, hs2, j))
                b.copy(hs, i);
            i++;
            j++;
        }
    }
    QX_RETURN_POINTER(b.finish());
}

QX_FUNCTION_INFO_V1(kvmap_concat)
{
    Kvmap *s1 = arg_set(fcinfo, 0);
    Kvmap *s2 = arg_set(fcinfo, 1);
    if (KV_COUNT(s1) == 0)
        QX_RETURN_POINTER(copy_set(s2));
    if (KV_COUNT(s2) == 0)
        QX_RETURN_POINTER(copy_set(s1));
    // Reserves for the case where no key is shared. The cast makes the size sum in size_t instead
    // of 32 bits.
    Builder b((size_t) VARSIZE(s1) + VARSIZE(s2), KV_COUNT(s1) + KV_COUNT(s2));
    int i = 0, j = 0;
    while (i < KV_COUNT(s1) && j < KV_COUNT(s2)) {
        int diff = compare_pairs_keys(s1, i, s2, j);
        if (diff < 0) {
            b.copy(s1, i++);
        } else {
            // On equal keys the second set wins and the first set's pair is skipped: a=>1 joined
            // with a=>2 gives a=>2.
            b.copy(s2, j++);
            if (diff == 0)
                i++;
        }
    }
    // One side is used up by now, so at most one of these two loops copies anything.
    while (i < KV_COUNT(s1))
        b.copy(s1, i++);
    while (j < KV_COUNT(s2))
        b.copy(s2, j++);
    QX_RETURN_POINTER(b.finish());
}

QX_FUNCTION_INFO_V1(kvmap_slice_to_array)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    ArrayValue *keys = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    Datum *key_datums;
    bool *key_nulls;
    int count;
    deconstruct_array(keys, TEXTOID, -1, false, 'i', &key_datums, &key_nulls, &count);
    if (count == 0)
        QX_RETURN_POINTER(construct_empty_array(TEXTOID));
    auto *out_datums = (Datum *) palloc(sizeof(Datum) * count);
    auto *out_nulls = (bool *) palloc(sizeof(bool) * count);
    for (int i = 0; i < count; i++) {
        // The key array is used as given, with its order, duplicates and nulls, so each search
        // covers the whole set without a lower bound. A null key counts as not found.
        int idx = -1;
        if (!key_nulls[i]) {
            text *k = (text *) DatumGetPointer(key_datums[i]);
            idx = kvmapFindKey(hs, nullptr, VARDATA_ANY(k), (int) VARSIZE_ANY_EXHDR(k));
        }
        if (idx < 0 || KV_VALISNULL(hs, idx)) {
            out_datums[i] = 0;
            out_nulls[i] = true;
        } else {
            out_datums[i] = PointerGetDatum(value_text(hs, idx));
            out_nulls[i] = false;
        }
    }
    // Taking over the key array's dimensions and lower bounds puts each value where its key stood:
    // a 2 by 2 array of keys gives a 2 by 2 array of values.
    QX_RETURN_POINTER(construct_md_array(out_datums, out_nulls, ARR_NDIM(keys), ARR_DIMS(keys), ARR_LBOUND(keys),
                                         TEXTOID, -1, false, 'i'));
}

QX_FUNCTION_INFO_V1(kvmap_slice_to_kvmap)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int nkeys;
    KvPair *keys = kvmapArrayToPairs(DatumGetArrayTypeP(QX_GETARG_DATUM(1)), &nkeys);
    if (nkeys == 0)
        QX_RETURN_POINTER(kvmapPairs(nullptr, 0, 0));
    auto *out = (KvPair *) palloc(sizeof(KvPair) * nkeys);
    int n = 0;
    size_t total = 0;
    int lowbound = 0;
    for (int i = 0; i < nkeys; i++) {
        int idx = kvmapFindKey(hs, &lowbound, keys[i].key_text, (int) keys[i].key_len);
        if (idx < 0)
            continue;
        // Key text is borrowed from the key array and value text from the set, so both must stay
        // in place until kvmapPairs has built the result.
        out[n].key_text = keys[i].key_text;
        out[n].key_len = keys[i].key_len;
        out[n].value_text = KV_VAL(hs, idx);
        out[n].value_is_null = KV_VALISNULL(hs, idx);
        out[n].value_len = out[n].value_is_null ? 0 : KV_VALLEN(hs, idx);
        out[n].owns_text = false;
        total += out[n].key_len + out[n].value_len;
        n++;
    }
    // The pairs are already in order, since the key list was sorted and missing keys were merely
    // left out.
    QX_RETURN_POINTER(kvmapPairs(out, n, (int32) total));
}

QX_FUNCTION_INFO_V1(kvmap_akeys)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int count = KV_COUNT(hs);
    if (count == 0)
        QX_RETURN_POINTER(construct_empty_array(TEXTOID));
    auto *d = (Datum *) palloc(sizeof(Datum) * count);
    for (int i = 0; i < count; i++)
        d[i] = PointerGetDatum(key_text(hs, i));
    // Keys are never null, so no null map is needed, unlike in kvmap_avals.
    QX_RETURN_POINTER(construct_array(d, count, TEXTOID, -1, false, 'i'));
}

QX_FUNCTION_INFO_V1(kvmap_avals)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    int count = KV_COUNT(hs);
    if (count == 0)
        QX_RETURN_POINTER(construct_empty_array(TEXTOID));
    auto *d = (Datum *) palloc(sizeof(Datum) * count);
    auto *nulls = (bool *) palloc(sizeof(bool) * count);
    for (int i = 0; i < count; i++) {
        nulls[i] = KV_VALISNULL(hs, i);
        d[i] = nulls[i] ? 0 : PointerGetDatum(value_text(hs, i));
    }
    int dims[1] = {count};
    int lbs[1] = {1};
    QX_RETURN_POINTER(construct_md_array(d, nulls, 1, dims, lbs, TEXTOID, -1, false, 'i'));
}

static ArrayValue *kvmap_to_array_internal(const Kvmap *hs, int ndims)
{
    int count = KV_COUNT(hs);
    if (count == 0)
        return construct_empty_array(TEXTOID);
    auto *d = (Datum *) palloc(sizeof(Datum) * 2 * count);
    auto *nulls = (bool *) palloc(sizeof(bool) * 2 * count);
    for (int i = 0; i < count; i++) {
        d[2 * i] = PointerGetDatum(key_text(hs, i));
        nulls[2 * i] = false;
        nulls[2 * i + 1] = KV_VALISNULL(hs, i);
        d[2 * i + 1] = nulls[2 * i + 1] ? 0 : PointerGetDatum(value_text(hs, i));
    }
    // The elements are the same for both shapes, key before value. Two pairs make one dimension of
    // 4 or a 2 by 2 matrix, and with ndims 1 the second size goes unused.
    int dims[2] = {ndims == 1 ? 2 * count : count, 2};
    int lbs[2] = {1, 1};
    return construct_md_array(d, nulls, ndims, dims, lbs, TEXTOID, -1, false, 'i');
}

QX_FUNCTION_INFO_V1(kvmap_to_array) { QX_RETURN_POINTER(kvmap_to_array_internal(arg_set(fcinfo, 0), 1)); }
QX_FUNCTION_INFO_V1(kvmap_to_matrix) { QX_RETURN_POINTER(kvmap_to_array_internal(arg_set(fcinfo, 0), 2)); }

/* First call of a row source: a private copy of the set, and for rows their descriptor. */
static MultiCallState *setup_firstcall(FunctionCallFrame *fcinfo, bool rows)
{
    if (fcinfo->function->extra == nullptr) {
        Kvmap *hs = arg_set(fcinfo, 0);
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // What must last until the final call is allocated in the multi-call context. The argument
        // is fetched before the switch, so an upgraded copy of it does not stay there.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        funcctx->user_state = copy_set(hs);
        if (rows) {
            TupleDesc tupdesc;
            if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
                elog(ERROR, "return type must be a row type");
            funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        }
        MemoryContextSwitchTo(old);
    }
    return per_MultiFuncCall(fcinfo);
}

/* One scalar of a row source, or its end. */
static Datum next_scalar(FunctionCallFrame *fcinfo, MultiCallState *funcctx, bool done, Datum value, bool isnull)
{
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    // The state is released here, so callers must not touch funcctx or the set after the end is
    // reported.
    if (done) {
        end_MultiFuncCall(fcinfo, funcctx);
        rsi->isDone = ExprEndResult;
        QX_RETURN_NULL();
    }
    // Callers use call_count as the index of the next pair, so it moves only when a value is
    // returned.
    funcctx->call_count++;
    rsi->isDone = ExprMultipleResult;
    fcinfo->is_null = isnull;
    return value;
}

QX_FUNCTION_INFO_V1(kvmap_skeys)
{
    MultiCallState *funcctx = setup_firstcall(fcinfo, false);
    auto *hs = (Kvmap *) funcctx->user_state;
    int i = (int) funcctx->call_count;
    if (i >= KV_COUNT(hs))
        return next_scalar(fcinfo, funcctx, true, 0, true);
    return next_scalar(fcinfo, funcctx, false, PointerGetDatum(key_text(hs, i)), false);
}

QX_FUNCTION_INFO_V1(kvmap_svals)
{
    MultiCallState *funcctx = setup_firstcall(fcinfo, false);
    auto *hs = (Kvmap *) funcctx->user_state;
    int i = (int) funcctx->call_count;
    if (i >= KV_COUNT(hs))
        return next_scalar(fcinfo, funcctx, true, 0, true);
    // A null value is still a row of its own and does not end the output.
    if (KV_VALISNULL(hs, i))
        return next_scalar(fcinfo, funcctx, false, 0, true);
    return next_scalar(fcinfo, funcctx, false, PointerGetDatum(value_text(hs, i)), false);
}

QX_FUNCTION_INFO_V1(kvmap_each)
{
    MultiCallState *funcctx = setup_firstcall(fcinfo, true);
    auto *hs = (Kvmap *) funcctx->user_state;
    int i = (int) funcctx->call_count;
    if (i >= KV_COUNT(hs))
        return MultiFuncReturnDone(fcinfo, funcctx);
    Datum values[2];
    bool nulls[2] = {false, KV_VALISNULL(hs, i)};
    values[0] = PointerGetDatum(key_text(hs, i));
    values[1] = nulls[1] ? 0 : PointerGetDatum(value_text(hs, i));
    return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
}

// True if each pair of tmpl is in val with the same value. Template keys ascend, so the lower
// bound can move along. An empty template is contained in every set.
static bool contains_internal(const Kvmap *val, const Kvmap *tmpl)
{
    int lastidx = 0;
    for (int i = 0; i < KV_COUNT(tmpl); i++) {
        int idx = kvmapFindKey(val, &lastidx, KV_KEY(tmpl, i), (int) KV_KEYLEN(tmpl, i));
        if (idx < 0 || !same_value(val, idx, tmpl, i))
            return false;
    }
    return true;
}

QX_FUNCTION_INFO_V1(kvmap_contains) { QX_RETURN_BOOL(contains_internal(arg_set(fcinfo, 0), arg_set(fcinfo, 1))); }

QX_FUNCTION_INFO_V1(kvmap_contained)
{
    QX_RETURN_DATUM(DirectFunctionCall2Coll(kvmap_contains, InvalidOid, QX_GETARG_DATUM(1), QX_GETARG_DATUM(0)));
}

// Gives -1, 0 or 1 in an order meant for sorting, not for reading: text bytes come first, then
// text length, pair count, and finally the entries.
static int kvmap_cmp_internal(Datum da, Datum db)
{
    Kvmap *a = kvmapUpgrade(da);
    Kvmap *b = kvmapUpgrade(db);
    int ca = KV_COUNT(a), cb = KV_COUNT(b);
    int res = 0;
    if (ca == 0 || cb == 0) {
        // An empty set sorts before any other, and two empty sets are equal.
        res = (ca == 0 ? 0 : 1) - (cb == 0 ? 0 : 1);
    } else {
        uint32 la = KV_DATALEN(a), lb = KV_DATALEN(b);
        res = std::memcmp(KV_STRINGS(a), KV_STRINGS(b), la < lb ? la : lb);
        if (res == 0) {
            if (la != lb)
                res = la > lb ? 1 : -1;
            else if (ca != cb)
                res = ca > cb ? 1 : -1;
            else {
                const uint32 *ea = KV_ENTRIES(a), *eb = KV_ENTRIES(b);
                // Equal text can still be split differently. a=>b and ab=>NULL both store "ab",
                // but their first ends are 1 and 2, so the first set is smaller. With equal ends a
                // null sorts after an empty string.
                for (int i = 0; i < 2 * ca && res == 0; i++) {
                    if (KVE_ENDPOS(ea[i]) != KVE_ENDPOS(eb[i]))
                        res = KVE_ENDPOS(ea[i]) > KVE_ENDPOS(eb[i]) ? 1 : -1;
                    else if ((ea[i] & ENTRY_IS_NULL) != (eb[i] & ENTRY_IS_NULL))
                        res = (ea[i] & ENTRY_IS_NULL) ? 1 : -1;
                }
            }
        }
        // Only the sign of memcmp's result has meaning, so it is reduced to one unit.
        res = res > 0 ? 1 : (res < 0 ? -1 : 0);
    }
    // Frees only a copy made by the upgrade; the argument itself belongs to the caller.
    if ((Pointer) a != DatumGetPointer(da))
        pfree(a);
    if ((Pointer) b != DatumGetPointer(db))
        pfree(b);
    return res;
}

QX_FUNCTION_INFO_V1(kvmap_cmp) { QX_RETURN_INT32(kvmap_cmp_internal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1))); }

// Each operator tests the sign of kvmap_cmp, so the six agree with one another and with the sort
// order.
#define KVMAP_COMPARISON(name, op)                                                                   \
    QX_FUNCTION_INFO_V1(name)                                                                        \
    {                                                                                                \
        int32 res = DatumGetInt32(                                                                   \
            DirectFunctionCall2Coll(kvmap_cmp, InvalidOid, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1))); \
        QX_RETURN_BOOL(res op 0);                                                                    \
    }
KVMAP_COMPARISON(kvmap_eq, ==)
KVMAP_COMPARISON(kvmap_ne, !=)
KVMAP_COMPARISON(kvmap_lt, <)
KVMAP_COMPARISON(kvmap_le, <=)
KVMAP_COMPARISON(kvmap_gt, >)
KVMAP_COMPARISON(kvmap_ge, >=)

QX_FUNCTION_INFO_V1(kvmap_hash)
{
    Kvmap *hs = arg_set(fcinfo, 0);
    // Covers all bytes after the length header, so the entries count as well as the text.
    uint32 h = hash_any((const char *) hs + VARHDRSZ, (int) VARSIZE(hs) - VARHDRSZ);
    if ((Pointer) hs != QX_GETARG_POINTER(0))
        pfree(hs);
    QX_RETURN_INT32((int32) h);
}

/* The older names, each its own entry point. */
#define KVMAP_ALIAS(old, current) \
    QX_FUNCTION_INFO_V1(old) { return current(fcinfo); }
KVMAP_ALIAS(fetchval, kvmap_fetchval)
KVMAP_ALIAS(exists, kvmap_exists)
KVMAP_ALIAS(defined, kvmap_defined)
KVMAP_ALIAS(kv_concat, kvmap_concat)
KVMAP_ALIAS(kv_contains, kvmap_contains)
KVMAP_ALIAS(kv_contained, kvmap_contained)
KVMAP_ALIAS(akeys, kvmap_akeys)
KVMAP_ALIAS(avals, kvmap_avals)
KVMAP_ALIAS(skeys, kvmap_skeys)
KVMAP_ALIAS(svals, kvmap_svals)
KVMAP_ALIAS(each, kvmap_each)

/* "delete" is a keyword here: the entry point gets its name through the symbol. */
extern "C" const FunctionInfoRecord *qx_finfo_delete()
{
    static const FunctionInfoRecord my_finfo = {1};
    return &my_finfo;
}
// The label exports the function under the symbol delete. It has to stand on a declaration ahead
// of the definition, where it could not be written.
extern "C" Datum kvmap_delete_older_name(QX_FUNCTION_ARGS) __asm__("delete");
extern "C" Datum kvmap_delete_older_name(QX_FUNCTION_ARGS) { return kvmap_delete(fcinfo); }
