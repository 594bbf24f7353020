// Index support: a GiST class over 128-bit signatures in which every key and
// non-NULL value sets one bit, and a GIN class with one item per key and one
// per value.
#include "kvmap.h"

#include "access/gin_private.h"
#include "access/gist.h"
#include "catalog/qx_oids.h"
#include "port/qsort.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/qx_crc.h"
#include "utils/varlena.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int SIGLEN = 16;
constexpr int SIGLENBIT = SIGLEN * 8;
constexpr int32 ALLISTRUE = 4;

struct KvmapSignature {
    int32 vl_len_;
    int32 flag;
    uint8 sign[SIGLEN];
};

constexpr Size SIGNKEY_SIZE = sizeof(KvmapSignature);
constexpr Size ALLTRUE_SIZE = offsetof(KvmapSignature, sign);
static_assert(SIGNKEY_SIZE == 24);

/* The CRC-32 with the reflected polynomial 0xEDB88320, as zip archives use it. */
uint32 crc32_sz(const char *buf, size_t size)
{
    if (size == 0)
        return 0;
    uint32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        crc = qx_crc32_table[(crc ^ (unsigned char) buf[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32 hash_bit(const char *s, size_t len) { return crc32_sz(s, len) % SIGLENBIT; }
void set_bit(uint8 *sign, const char *s, size_t len)
{
    uint32 b = hash_bit(s, len);
    sign[b / 8] |= (uint8) (1 << (b % 8));
}
bool get_bit(const uint8 *sign, const char *s, size_t len)
{
    uint32 b = hash_bit(s, len);
    return (sign[b / 8] >> (b % 8)) & 1;
}

bool is_alltrue(const KvmapSignature *k) { return k->flag & ALLISTRUE; }

KvmapSignature *new_key(const uint8 *sign)
{
    if (sign == nullptr) {
        auto *k = (KvmapSignature *) palloc0(ALLTRUE_SIZE);
        SET_VARSIZE(k, (uint32) ALLTRUE_SIZE);
        k->flag = ALLISTRUE;
        return k;
    }
    auto *k = (KvmapSignature *) palloc0(SIGNKEY_SIZE);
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

int hemdistsign(const uint8 *a, const uint8 *b)
{
    int dist = 0;
    for (int i = 0; i < SIGLEN; i++)
        dist += __builtin_popcount(a[i] ^ b[i]);
    return dist;
}

int hemdist(const KvmapSignature *a, const KvmapSignature *b)
{
    if (is_alltrue(a))
        return is_alltrue(b) ? 0 : SIGLENBIT - sizebitvec(b->sign);
    if (is_alltrue(b))
        return SIGLENBIT - sizebitvec(a->sign);
    return hemdistsign(a->sign, b->sign);
}

KvmapSignature *entry_key(const GistKeyEntry *e) { return (KvmapSignature *) DatumGetPointer(e->key); }

struct SplitCost {
    OffsetNumber pos;
    int32 cost;
};

int comparecost(const void *a, const void *b)
{
    return ((const SplitCost *) a)->cost - ((const SplitCost *) b)->cost;
}

/* The side that receives e absorbs its bits. */
void absorb(KvmapSignature *side, const KvmapSignature *e)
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

text *makeitem(const char *s, size_t len, char flag)
{
    auto *item = (text *) palloc(VARHDRSZ + 1 + len);
    SET_VARSIZE(item, (uint32) (VARHDRSZ + 1 + len));
    *VARDATA(item) = flag;
    if (len > 0)
        std::memcpy(VARDATA(item) + 1, s, len);
    return item;
}

/* The non-NULL elements of a text array, in array order. */
int text_elements(Datum array, Datum **elems)
{
    Datum *d;
    bool *nulls;
    int n;
    deconstruct_array(DatumGetArrayTypeP(array), TEXTOID, -1, false, 'i', &d, &nulls, &n);
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (!nulls[i])
            d[kept++] = d[i];
    *elems = d;
    return kept;
}

} // namespace

QX_FUNCTION_INFO_V1(gkvmap_in)
{
    (void) fcinfo;
    elog(ERROR, "Not implemented");
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(gkvmap_out)
{
    (void) fcinfo;
    elog(ERROR, "Not implemented");
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(gkvmap_compress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    if (entry->leafkey) {
        Kvmap *hs = kvmapUpgrade(entry->key);
        uint8 sign[SIGLEN] = {};
        for (int i = 0; i < HS_COUNT(hs); i++) {
            set_bit(sign, HSTORE_KEY(hs, i), HSTORE_KEYLEN(hs, i));
            if (!HSTORE_VALISNULL(hs, i))
                set_bit(sign, HSTORE_VAL(hs, i), HSTORE_VALLEN(hs, i));
        }
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*e, PointerGetDatum(new_key(sign)), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(e);
    }
    KvmapSignature *k = entry_key(entry);
    if (is_alltrue(k))
        QX_RETURN_POINTER(entry);
    for (int i = 0; i < SIGLEN; i++)
        if (k->sign[i] != 0xFF)
            QX_RETURN_POINTER(entry);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(new_key(nullptr)), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(gkvmap_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(gkvmap_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    uint8 sign[SIGLEN] = {};
    bool alltrue = false;
    for (int i = 0; i < entryvec->n; i++) {
        KvmapSignature *k = entry_key(&entryvec->vector[i]);
        if (is_alltrue(k)) {
            alltrue = true;
            break;
        }
        for (int j = 0; j < SIGLEN; j++)
            sign[j] |= k->sign[j];
    }
    KvmapSignature *r = new_key(alltrue ? nullptr : sign);
    *size = (int) VARSIZE(r);
    QX_RETURN_POINTER(r);
}

QX_FUNCTION_INFO_V1(gkvmap_same)
{
    auto *a = (KvmapSignature *) QX_GETARG_POINTER(0);
    auto *b = (KvmapSignature *) QX_GETARG_POINTER(1);
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    if (is_alltrue(a))
        *result = is_alltrue(b);
    else if (is_alltrue(b))
        *result = false;
    else
        *result = std::memcmp(a->sign, b->sign, SIGLEN) == 0;
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(gkvmap_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    *result = (float) hemdist(entry_key(orig), entry_key(add));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(gkvmap_picksplit)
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
    KvmapSignature *datum_l = new_key(is_alltrue(key(seed_1)) ? nullptr : key(seed_1)->sign);
    KvmapSignature *datum_r = new_key(is_alltrue(key(seed_2)) ? nullptr : key(seed_2)->sign);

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
        KvmapSignature *e = key(i);
        int size_alpha = hemdist(datum_l, e);
        int size_beta = hemdist(datum_r, e);
        int d = v->spl_nleft - v->spl_nright;
        if ((double) size_alpha < (double) size_beta - (double) (int32) (d * d * d) * 0.0001) {
            absorb(datum_l, e);
            v->spl_left[v->spl_nleft++] = i;
        } else {
            absorb(datum_r, e);
            v->spl_right[v->spl_nright++] = i;
        }
    }
    pfree(costvector);
    v->spl_ldatum = PointerGetDatum(datum_l);
    v->spl_rdatum = PointerGetDatum(datum_r);
    QX_RETURN_POINTER(v);
}

QX_FUNCTION_INFO_V1(gkvmap_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto strategy = (uint16) QX_GETARG_INT32(2);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    KvmapSignature *key = entry_key(entry);
    if (is_alltrue(key))
        QX_RETURN_BOOL(true);
    const uint8 *sign = key->sign;

    switch (strategy) {
    case 7:
    case 13: {
        Kvmap *query = kvmapUpgrade(QX_GETARG_DATUM(1));
        for (int i = 0; i < HS_COUNT(query); i++) {
            if (!get_bit(sign, HSTORE_KEY(query, i), HSTORE_KEYLEN(query, i)))
                QX_RETURN_BOOL(false);
            if (!HSTORE_VALISNULL(query, i) && !get_bit(sign, HSTORE_VAL(query, i), HSTORE_VALLEN(query, i)))
                QX_RETURN_BOOL(false);
        }
        QX_RETURN_BOOL(true);
    }
    case 9: {
        text *query = DatumGetTextPP(QX_GETARG_DATUM(1));
        QX_RETURN_BOOL(get_bit(sign, VARDATA_ANY(query), VARSIZE_ANY_EXHDR(query)));
    }
    case 10:
    case 11: {
        Datum *elems;
        int n = text_elements(QX_GETARG_DATUM(1), &elems);
        bool want_all = strategy == 11;
        for (int i = 0; i < n; i++) {
            text *t = (text *) DatumGetPointer(elems[i]);
            if (get_bit(sign, VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t)) != want_all)
                QX_RETURN_BOOL(!want_all);
        }
        QX_RETURN_BOOL(want_all);
    }
    default:
        elog(ERROR, "Unsupported strategy number: %d", strategy);
    }
    QX_RETURN_BOOL(false);
}

/* The items of a set: its key and then its value or the NULL item, pair by pair. */
static Datum *extract_items(Datum set, int32 *nentries)
{
    Kvmap *hs = kvmapUpgrade(set);
    int count = HS_COUNT(hs);
    *nentries = 2 * count;
    if (count == 0)
        return nullptr;
    auto *entries = (Datum *) palloc(sizeof(Datum) * 2 * count);
    for (int i = 0; i < count; i++) {
        entries[2 * i] = PointerGetDatum(makeitem(HSTORE_KEY(hs, i), HSTORE_KEYLEN(hs, i), 'K'));
        entries[2 * i + 1] = HSTORE_VALISNULL(hs, i)
                                 ? PointerGetDatum(makeitem(nullptr, 0, 'N'))
                                 : PointerGetDatum(makeitem(HSTORE_VAL(hs, i), HSTORE_VALLEN(hs, i), 'V'));
    }
    return entries;
}

QX_FUNCTION_INFO_V1(gin_extract_kvmap)
{
    QX_RETURN_POINTER(extract_items(QX_GETARG_DATUM(0), reinterpret_cast<int32 *>(QX_GETARG_POINTER(1))));
}

QX_FUNCTION_INFO_V1(gin_extract_kvmap_query)
{
    int32 *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    int32 *searchMode = reinterpret_cast<int32 *>(QX_GETARG_POINTER(6));
    switch (strategy) {
    case 7: {
        Datum *entries = extract_items(QX_GETARG_DATUM(0), nentries);
        if (*nentries == 0)
            *searchMode = MODE_ALL_NON_NULL;
        QX_RETURN_POINTER(entries);
    }
    case 9: {
        text *query = DatumGetTextPP(QX_GETARG_DATUM(0));
        auto *entries = (Datum *) palloc(sizeof(Datum));
        entries[0] = PointerGetDatum(makeitem(VARDATA_ANY(query), VARSIZE_ANY_EXHDR(query), 'K'));
        *nentries = 1;
        QX_RETURN_POINTER(entries);
    }
    case 10:
    case 11: {
        Datum *elems;
        int n = text_elements(QX_GETARG_DATUM(0), &elems);
        auto *entries = (Datum *) palloc(sizeof(Datum) * (n > 0 ? n : 1));
        for (int i = 0; i < n; i++) {
            text *t = (text *) DatumGetPointer(elems[i]);
            entries[i] = PointerGetDatum(makeitem(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t), 'K'));
        }
        *nentries = n;
        if (n == 0 && strategy == 11)
            *searchMode = MODE_ALL_NON_NULL;
        QX_RETURN_POINTER(entries);
    }
    default:
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    }
    QX_RETURN_POINTER(nullptr);
}

QX_FUNCTION_INFO_V1(gin_consistent_kvmap)
{
    bool *check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    auto strategy = DatumGetUInt16(QX_GETARG_DATUM(1));
    int32 nkeys = QX_GETARG_INT32(3);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    auto all_set = [&]() {
        for (int32 i = 0; i < nkeys; i++)
            if (!check[i])
                return false;
        return true;
    };
    switch (strategy) {
    case 7:
        *recheck = true;
        QX_RETURN_BOOL(all_set());
    case 9:
    case 10:
        *recheck = false;
        QX_RETURN_BOOL(true);
    case 11:
        *recheck = false;
        QX_RETURN_BOOL(all_set());
    default:
        elog(ERROR, "unrecognized strategy number: %d", strategy);
    }
    QX_RETURN_BOOL(false);
}
