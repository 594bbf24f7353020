// The GiST class over int4 arrays with 2016-bit signature keys, and the GIN
// query extraction and consistency for int4 arrays and query_int.
#include "iarr.h"

#include "access/gin_private.h"
#include "access/gist.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int SIGLEN = 252;
constexpr int SIGLENBIT = SIGLEN * 8;
constexpr int32 ALLISTRUE = 4;

struct IntArraySignature {
    int32 vl_len_;
    int32 flag;
    uint8 sign[SIGLEN];
};

constexpr Size SIGNKEY_SIZE = sizeof(IntArraySignature);
constexpr Size ALLTRUE_SIZE = offsetof(IntArraySignature, sign);
static_assert(SIGNKEY_SIZE == 260);

bool is_alltrue(const IntArraySignature *k) { return k->flag & ALLISTRUE; }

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

IntArraySignature *new_key(const uint8 *sign)
{
    if (sign == nullptr) {
        auto *k = (IntArraySignature *) palloc0(ALLTRUE_SIZE);
        SET_VARSIZE(k, (uint32) ALLTRUE_SIZE);
        k->flag = ALLISTRUE;
        return k;
    }
    auto *k = (IntArraySignature *) palloc0(SIGNKEY_SIZE);
    SET_VARSIZE(k, (uint32) SIGNKEY_SIZE);
    std::memcpy(k->sign, sign, SIGLEN);
    return k;
}

int sizebitvec(const uint8 *sign)
{
    int n = 0;
    for (int i = 0; i < SIGLEN; i++)
        n += __builtin_popcount(sign[i]);
    return n;
}

int hemdist(const IntArraySignature *a, const IntArraySignature *b)
{
    if (is_alltrue(a))
        return is_alltrue(b) ? 0 : SIGLENBIT - sizebitvec(b->sign);
    if (is_alltrue(b))
        return SIGLENBIT - sizebitvec(a->sign);
    int dist = 0;
    for (int i = 0; i < SIGLEN; i++)
        dist += __builtin_popcount(a->sign[i] ^ b->sign[i]);
    return dist;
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

struct SplitCost {
    OffsetNumber pos;
    int32 cost;
};

int comparecost(const void *a, const void *b)
{
    return ((const SplitCost *) a)->cost - ((const SplitCost *) b)->cost;
}

/* The side that receives e absorbs its bits. */
void absorb(IntArraySignature *side, const IntArraySignature *e)
{
    if (is_alltrue(side))
        return;
    if (is_alltrue(e)) {
        std::memset(side->sign, 0xFF, SIGLEN);
        return;
    }
    for (int i = 0; i < SIGLEN; i++)
        side->sign[i] |= e->sign[i];
}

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
    IntArraySignature *k = entry_key(entry);
    if (!is_alltrue(k)) {
        for (int i = 0; i < SIGLEN; i++)
            if (k->sign[i] != 0xFF)
                QX_RETURN_POINTER(entry);
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*e, PointerGetDatum(new_key(nullptr)), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(e);
    }
    QX_RETURN_POINTER(entry);
}

QX_FUNCTION_INFO_V1(g_intbig_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(g_intbig_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    uint8 sign[SIGLEN] = {};
    bool alltrue = false;
    for (int i = 0; i < entryvec->n; i++) {
        IntArraySignature *k = entry_key(&entryvec->vector[i]);
        if (is_alltrue(k)) {
            alltrue = true;
            break;
        }
        for (int j = 0; j < SIGLEN; j++)
            sign[j] |= k->sign[j];
    }
    IntArraySignature *r = new_key(alltrue ? nullptr : sign);
    *size = (int) VARSIZE(r);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(g_intbig_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    *result = (float) hemdist(entry_key(orig), entry_key(add));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_intbig_same)
{
    auto *a = (IntArraySignature *) QX_GETARG_POINTER(0);
    auto *b = (IntArraySignature *) QX_GETARG_POINTER(1);
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    if (is_alltrue(a) || is_alltrue(b))
        *result = is_alltrue(a) && is_alltrue(b);
    else
        *result = std::memcmp(a->sign, b->sign, SIGLEN) == 0;
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_intbig_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    OffsetNumber maxoff = (OffsetNumber) (entryvec->n - 2);
    auto key = [entryvec](OffsetNumber i) { return entry_key(&entryvec->vector[i]); };

    OffsetNumber seed_1 = 0, seed_2 = 0;
    int waste = -1;
    for (OffsetNumber k = FirstOffsetNumber; k < maxoff; k++)
        for (OffsetNumber j = OffsetNumberNext(k); j <= maxoff; j++) {
            int d = hemdist(key(k), key(j));
            if (d > waste) {
                waste = d;
                seed_1 = k;
                seed_2 = j;
            }
        }
    if (seed_1 == 0 || seed_2 == 0) {
        seed_1 = 1;
        seed_2 = 2;
    }

    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
    v->spl_nleft = v->spl_nright = 0;
    IntArraySignature *datum_l = new_key(is_alltrue(key(seed_1)) ? nullptr : key(seed_1)->sign);
    IntArraySignature *datum_r = new_key(is_alltrue(key(seed_2)) ? nullptr : key(seed_2)->sign);

    int m = entryvec->n - 1;
    auto *costvector = (SplitCost *) palloc(sizeof(SplitCost) * m);
    for (OffsetNumber i = FirstOffsetNumber; i <= (OffsetNumber) m; i++)
        costvector[i - 1] = {i, std::abs(hemdist(datum_l, key(i)) - hemdist(datum_r, key(i)))};
    qx_qsort(costvector, (size_t) m, sizeof(SplitCost), comparecost);

    for (int k = 0; k < m; k++) {
        OffsetNumber i = costvector[k].pos;
        if (i == seed_1) {
            v->spl_left[v->spl_nleft++] = i;
            continue;
        }
        if (i == seed_2) {
            v->spl_right[v->spl_nright++] = i;
            continue;
        }
        IntArraySignature *e = key(i);
        int size_alpha = hemdist(datum_l, e);
        int size_beta = hemdist(datum_r, e);
        int d = v->spl_nleft - v->spl_nright;
        if ((double) size_alpha < (double) size_beta - (double) (int32) (d * d * d) * 0.00001) {
            absorb(datum_l, e);
            v->spl_left[v->spl_nleft++] = i;
        } else {
            absorb(datum_r, e);
            v->spl_right[v->spl_nright++] = i;
        }
    }
    pfree(costvector);
    v->spl_left[v->spl_nleft] = FirstOffsetNumber;
    v->spl_right[v->spl_nright] = FirstOffsetNumber;
    v->spl_ldatum = PointerGetDatum(datum_l);
    v->spl_rdatum = PointerGetDatum(datum_r);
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
