// The stored key/value set: a count word, two entry words per pair (key and
// value end offsets with the first and NULL bits) and the text area.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "utils/array.h"
#include "varatt.h"

struct Kvmap {
    int32 vl_len_;
    uint32 size_;
};

inline constexpr uint32 COUNT_NEW_FORMAT = 0x80000000;
inline constexpr uint32 COUNT_MASK = 0x0FFFFFFF;
inline constexpr uint32 ENTRY_END_MASK = 0x3FFFFFFF;
inline constexpr uint32 ENTRY_IS_NULL = 0x40000000;
inline constexpr uint32 ENTRY_IS_FIRST = 0x80000000;
inline constexpr size_t KVMAP_MAX_LEN = 0x3FFFFFFF;
inline constexpr int32 KVMAP_HDRSIZE = 8;

static inline int32 KV_COUNT(const Kvmap *h) { return (int32) (h->size_ & COUNT_MASK); }
static inline uint32 *KV_ENTRIES(const Kvmap *h) { return (uint32 *) ((char *) h + KVMAP_HDRSIZE); }
static inline char *KV_STRINGS(const Kvmap *h) { return (char *) h + KVMAP_HDRSIZE + 8 * KV_COUNT(h); }

static inline uint32 KVE_ENDPOS(uint32 e) { return e & ENTRY_END_MASK; }
static inline uint32 entry_start(const uint32 *arr, int i) { return i == 0 ? 0 : KVE_ENDPOS(arr[i - 1]); }
static inline uint32 entry_len(const uint32 *arr, int i) { return KVE_ENDPOS(arr[i]) - entry_start(arr, i); }

static inline char *KV_KEY(const Kvmap *h, int i) { return KV_STRINGS(h) + entry_start(KV_ENTRIES(h), 2 * i); }
static inline uint32 KV_KEYLEN(const Kvmap *h, int i) { return entry_len(KV_ENTRIES(h), 2 * i); }
static inline char *KV_VAL(const Kvmap *h, int i) { return KV_STRINGS(h) + entry_start(KV_ENTRIES(h), 2 * i + 1); }
static inline uint32 KV_VALLEN(const Kvmap *h, int i) { return entry_len(KV_ENTRIES(h), 2 * i + 1); }
static inline bool KV_VALISNULL(const Kvmap *h, int i) { return (KV_ENTRIES(h)[2 * i + 1] & ENTRY_IS_NULL) != 0; }
/* Size of the text area: the end offset of the last entry. */
static inline uint32 KV_DATALEN(const Kvmap *h)
{
    int n = KV_COUNT(h);
    return n == 0 ? 0 : KVE_ENDPOS(KV_ENTRIES(h)[2 * n - 1]);
}

struct KvPair {
    char *key_text;
    char *value_text;
    size_t key_len;
    size_t value_len;
    bool value_is_null;
    bool owns_text;
};

size_t kvmapCheckKeyLen(size_t len);
size_t kvmapCheckValLen(size_t len);
/* Sorts, drops later duplicates and stores the total text size of what is kept. */
int32 kvmapUniquePairs(KvPair *a, int32 l, int32 *buflen);
/* Packs ordered, unique pairs into a new set. */
Kvmap *kvmapPairs(KvPair *pairs, int32 pcount, int32 buflen);
/* Detoasted and in the current layout; a copy when it had to be converted. */
Kvmap *kvmapUpgrade(Datum orig);
int kvmapValidNewFormat(const Kvmap *hs);
int kvmapValidOldFormat(const Kvmap *hs);
int kvmapFindKey(const Kvmap *hs, int *lowbound, const char *key, int keylen);
KvPair *kvmapArrayToPairs(ArrayValue *a, int *npairs);

static inline Kvmap *DatumGetKvmapP(Datum d) { return kvmapUpgrade(d); }
