// The GiST class over int4 arrays with 2016-bit signature keys, and the GIN
// query extraction and consistency for int4 arrays and query_int.
#include "iarr.h"

#include "access/gin_private.h"
#include "access/gist.h"
#include "access/gist_signature.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int SIGLEN = 252;
constexpr int SIGLENBIT = SIGLEN * 8;
using IntArraySignature = GistSignatureKey<SIGLEN>;

constexpr Size SIGNKEY_SIZE = sizeof(IntArraySignature);
static_assert(SIGNKEY_SIZE == 260);

bool is_alltrue(const IntArraySignature *k) { return k->alltrue(); }

void set_bit(uint8 *sign, int32 v)
{
    uint32 bit = (uint32) v % SIGLENBIT;
    sign[bit / 8] |= (uint8) (1 << (bit % 8));
}

bool get_bit(const uint8 *sign, int32 v)
{
    uint32 bit = (uint32) v % SIGLENBIT;
    return (sign[bit / 8] >> (bit % 8)) & 1;
}

void array_signature(ArrayValue *a, uint8 *sign)
{
    std::memset(sign, 0, SIGLEN);
    int n = ARRNELEMS(a);
    const int32 *d = ARRPTR(a);
    for (int i = 0; i < n; i++)
        set_bit(sign, d[i]);
}

IntArraySignature *entry_key(const GistKeyEntry *e) { return (IntArraySignature *) DatumGetPointer(e->key); }

} // namespace

QX_FUNCTION_INFO_V1(_iarrbig_in)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("_iarrbig_in() not implemented")));
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(_iarrbig_out)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("_iarrbig_out() not implemented")));
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(g_intbig_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (entry->leafkey) {
        ArrayValue *in = DatumGetArrayTypeP(entry->key);
        auto *k = (IntArraySignature *) palloc0(SIGNKEY_SIZE);
        SET_VARSIZE(k, (uint32) SIGNKEY_SIZE);
        CHECKARRVALID(in);
        array_signature(in, k->sign);
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*e, PointerGetDatum(k), entry->rel, entry->page, entry->offset, false);
        if ((Pointer) in != DatumGetPointer(entry->key))
            pfree(in);
        QX_RETURN_POINTER(e);
    }
    QX_RETURN_POINTER(IntArraySignature::compress_inner(entry));
}

QX_FUNCTION_INFO_V1(g_intbig_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(g_intbig_union)
{
    QX_RETURN_POINTER(IntArraySignature::union_of(reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0)),
                                                  reinterpret_cast<int *>(QX_GETARG_POINTER(1))));
}

QX_FUNCTION_INFO_V1(g_intbig_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    *result = (float) IntArraySignature::hemdist(entry_key(orig), entry_key(add));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_intbig_same)
{
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = IntArraySignature::same((IntArraySignature *) QX_GETARG_POINTER(0),
                                      (IntArraySignature *) QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_intbig_picksplit)
{
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    IntArraySignature::picksplit(reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0)), v, 0.00001);
    QX_RETURN_POINTER(v);
}

QX_FUNCTION_INFO_V1(g_intbig_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    uint16 strategy = (uint16) QX_GETARG_INT32(2);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    IntArraySignature *key = entry_key(entry);
    if (is_alltrue(key))
        QX_RETURN_BOOL(true);

    if (strategy == 20) {
        QueryInt *q = DatumGetQueryIntP(QX_GETARG_DATUM(1));
        bool r = q->size > 0 && signconsistent(q, key->sign, false);
        if ((Pointer) q != QX_GETARG_POINTER(1))
            pfree(q);
        QX_RETURN_BOOL(r);
    }

    ArrayValue *query = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    CHECKARRVALID(query);
    bool leaf = GistPageIsLeaf(entry->page);
    int n = ARRNELEMS(query);
    const int32 *d = ARRPTR(query);
    auto overlap = [&]() {
        for (int i = 0; i < n; i++)
            if (get_bit(key->sign, d[i]))
                return true;
        return false;
    };
    auto contains = [&]() {
        for (int i = 0; i < n; i++)
            if (!get_bit(key->sign, d[i]))
                return false;
        return true;
    };
    bool result;
    switch (strategy) {
    case RTOverlapStrategyNumber:
        result = overlap();
        break;
    case RTSameStrategyNumber:
        if (leaf) {
            uint8 qsign[SIGLEN];
            array_signature(query, qsign);
            result = std::memcmp(qsign, key->sign, SIGLEN) == 0;
        } else {
            result = contains();
        }
        break;
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        result = contains();
        break;
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        if (leaf) {
            uint8 qsign[SIGLEN];
            array_signature(query, qsign);
            result = true;
            for (int i = 0; i < SIGLEN; i++)
                if (key->sign[i] & ~qsign[i]) {
                    result = false;
                    break;
                }
        } else {
            /* An empty array below an inner key sets no bit: descend every inner key, as it may hold one. */
            result = true;
        }
        break;
    default:
        result = false;
    }
    QX_RETURN_BOOL(result);
}

QX_FUNCTION_INFO_V1(ginint4_queryextract)
{
    int32 *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    int32 *searchMode = reinterpret_cast<int32 *>(QX_GETARG_POINTER(6));
    *nentries = 0;

    if (strategy == 20) {
        QueryInt *q = DatumGetQueryIntP(QX_GETARG_DATUM(0));
        if (q->size <= 0)
            QX_RETURN_POINTER(nullptr);
        *searchMode = query_has_required_values(q) ? MODE_MATCH_KEYS : MODE_ALL_NON_NULL;
        int count = 0;
        for (int i = 0; i < q->size; i++)
            count += q->items[i].type == QI_VAL;
        auto *res = (Datum *) palloc(sizeof(Datum) * (count > 0 ? count : 1));
        int j = 0;
        for (int i = 0; i < q->size; i++)
            if (q->items[i].type == QI_VAL)
                res[j++] = Int32GetDatum(q->items[i].val);
        *nentries = count;
        QX_RETURN_POINTER(res);
    }

    ArrayValue *query = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    CHECKARRVALID(query);
    int n = ARRNELEMS(query);
    Datum *res = nullptr;
    if (n > 0) {
        res = (Datum *) palloc(sizeof(Datum) * n);
        const int32 *d = ARRPTR(query);
        for (int i = 0; i < n; i++)
            res[i] = Int32GetDatum(d[i]);
    }
    *nentries = n;
    switch (strategy) {
    case RTOverlapStrategyNumber:
        *searchMode = MODE_MATCH_KEYS;
        break;
    case RTSameStrategyNumber:
        *searchMode = n > 0 ? MODE_MATCH_KEYS : MODE_ADD_EMPTY_ROWS;
        break;
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        *searchMode = n > 0 ? MODE_MATCH_KEYS : MODE_ALL_NON_NULL;
        break;
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        *searchMode = MODE_ADD_EMPTY_ROWS;
        break;
    default:
        elog(ERROR, "ginint4_queryextract: unknown strategy number: %d", strategy);
    }
    QX_RETURN_POINTER(res);
}

QX_FUNCTION_INFO_V1(ginint4_consistent)
{
    bool *check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(1));
    int32 nkeys = QX_GETARG_INT32(3);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    bool res = false;
    switch (strategy) {
    case RTOverlapStrategyNumber:
        *recheck = false;
        res = true;
        break;
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        *recheck = true;
        res = true;
        break;
    case RTSameStrategyNumber:
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        *recheck = strategy == RTSameStrategyNumber;
        res = true;
        for (int32 i = 0; i < nkeys; i++)
            if (!check[i]) {
                res = false;
                break;
            }
        break;
    case 20:
        *recheck = false;
        res = gin_bool_consistent(DatumGetQueryIntP(QX_GETARG_DATUM(2)), check);
        break;
    default:
        elog(ERROR, "ginint4_consistent: unknown strategy number: %d", strategy);
    }
    QX_RETURN_BOOL(res);
}
