// Index support: a GiST class over 128-bit signatures in which every key and
// non-NULL value sets one bit, and a GIN class with one item per key and one
// per value.
#include "kvmap.h"

#include "access/gin_private.h"
#include "access/gist.h"
#include "access/gist_signature.h"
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

using KvmapSignature = GistSignatureKey<SIGLEN>;
static_assert(sizeof(KvmapSignature) == 24);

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
    if (!entry->leafkey)
        QX_RETURN_POINTER(KvmapSignature::compress_inner(entry));
    Kvmap *hs = kvmapUpgrade(entry->key);
    uint8 sign[SIGLEN] = {};
    for (int i = 0; i < KV_COUNT(hs); i++) {
        set_bit(sign, KV_KEY(hs, i), KV_KEYLEN(hs, i));
        if (!KV_VALISNULL(hs, i))
            set_bit(sign, KV_VAL(hs, i), KV_VALLEN(hs, i));
    }
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(KvmapSignature::make(sign)), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

QX_FUNCTION_INFO_V1(gkvmap_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(gkvmap_union)
{
    QX_RETURN_POINTER(KvmapSignature::union_of(reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0)),
                                               reinterpret_cast<int *>(QX_GETARG_POINTER(1))));
}

QX_FUNCTION_INFO_V1(gkvmap_same)
{
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = KvmapSignature::same((KvmapSignature *) QX_GETARG_POINTER(0), (KvmapSignature *) QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(gkvmap_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    *result = (float) KvmapSignature::hemdist(KvmapSignature::of(orig), KvmapSignature::of(add));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(gkvmap_picksplit)
{
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    KvmapSignature::picksplit(reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0)), v, 0.0001);
    QX_RETURN_POINTER(v);
}

QX_FUNCTION_INFO_V1(gkvmap_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto strategy = (uint16) QX_GETARG_INT32(2);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = true;
    KvmapSignature *key = KvmapSignature::of(entry);
    if (key->alltrue())
        QX_RETURN_BOOL(true);
    const uint8 *sign = key->sign;

    switch (strategy) {
    case 7:
    case 13: {
        Kvmap *query = kvmapUpgrade(QX_GETARG_DATUM(1));
        for (int i = 0; i < KV_COUNT(query); i++) {
            if (!get_bit(sign, KV_KEY(query, i), KV_KEYLEN(query, i)))
                QX_RETURN_BOOL(false);
            if (!KV_VALISNULL(query, i) && !get_bit(sign, KV_VAL(query, i), KV_VALLEN(query, i)))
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
    int count = KV_COUNT(hs);
    *nentries = 2 * count;
    if (count == 0)
        return nullptr;
    auto *entries = (Datum *) palloc(sizeof(Datum) * 2 * count);
    for (int i = 0; i < count; i++) {
        entries[2 * i] = PointerGetDatum(makeitem(KV_KEY(hs, i), KV_KEYLEN(hs, i), 'K'));
        entries[2 * i + 1] = KV_VALISNULL(hs, i)
                                 ? PointerGetDatum(makeitem(nullptr, 0, 'N'))
                                 : PointerGetDatum(makeitem(KV_VAL(hs, i), KV_VALLEN(hs, i), 'V'));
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
