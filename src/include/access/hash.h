/*
 * Hash indexes: the server's 32-bit hash functions (whose results hash
 * indexes store, so the exact bits are part of the on-disk format), the
 * page layout of a hash index (meta page, bucket and overflow pages, bitmap
 * pages), its page services and its access-method entry points. Hash
 * indexes write no WAL; an index that may have missed changes in a crash is
 * refused until it is rebuilt.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "access/itup.h"
#include "access/skey.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "storage/bufmgr.h"
#include "storage/itemptr.h"
#include "storage/lock.h"
#include "access/genam.h"
#include "access/relscan.h"
#include "utils/rel.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* Hash of exactly keylen bytes at key (any alignment); the same on every host. */
uint32 hash_any(const void *key, int keylen);

namespace hash_detail {

constexpr uint32 hash_seed = 0x9E3779B9u + 3923095u;

constexpr uint32 rot(uint32 x, int k)
{
    return (x << k) | (x >> (32 - k));
}

inline void mix(uint32 &a, uint32 &b, uint32 &c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

/* The four bytes at p as a word whose first byte is most significant. */
inline uint32 load_be32(const unsigned char *p)
{
    uint32 w;
    memcpy(&w, p, sizeof(w));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    return __builtin_bswap32(w);
#endif
}

/* The eight bytes at p as a word whose first byte is most significant: two big-endian words at once. */
inline uint64 load_be64(const unsigned char *p)
{
    uint64 w;
    memcpy(&w, p, sizeof(w));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    return __builtin_bswap64(w);
#endif
}

/* The n (0 to 3) bytes at p in the top positions of a word, first byte highest. */
inline uint32 load_be_partial(const unsigned char *p, uint32 n)
{
    uint32 w = 0;
    for (uint32 i = 0; i < n; i++)
        w += (uint32) p[i] << (24 - 8 * i);
    return w;
}

inline void final_mix(uint32 &a, uint32 &b, uint32 &c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

/* One to three bytes as the top bytes of a big-endian word, the rest zero. */
inline uint32 short_group(const unsigned char *p, uint32 n)
{
    /* The first, middle and last byte cover every position for n <= 3. */
    uint32 mid = n >> 1;
    return ((uint32) p[0] << 24) | ((uint32) p[mid] << (24 - 8 * mid)) | ((uint32) p[n - 1] << (24 - 8 * (n - 1)));
}

/*
 * The same group of n (1 to 3) bytes when it ends the key at end and the
 * key has four bytes or more: the key's last word, its first 4 - n bytes
 * (the group before) shifted out.
 */
inline uint32 last_group(const unsigned char *end, uint32 n)
{
    return load_be32(end - 4) << (32 - 8 * n);
}

/*
 * hash_any itself, inline for callers on a hot path (the catalog cache's
 * name keys); hash_any is this out of line.
 */
__attribute__((always_inline)) inline uint32 hash_bytes(const unsigned char *k, uint32 len)
{
    const unsigned char *const end = k + len;
    const bool has_word = len >= 4;
    uint32 a, b, c;

    a = b = c = hash_seed + len;

    while (len >= 12) {
        const uint64 ab = load_be64(k);
        a += uint32(ab >> 32);
        b += uint32(ab);
        c += load_be32(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }

    /*
     * The tail: the first byte of each group of four goes in the top
     * position, missing bytes count as zero, and the low byte of c stays
     * free. Whole words are read where the tail has them; a short group
     * always ends the key, so it is the key's last word shifted, unless
     * the key is shorter than a word.
     */
    if (len >= 8) {
        const uint64 ab = load_be64(k);
        a += uint32(ab >> 32);
        b += uint32(ab);
        if (len > 8)
            c += last_group(end, len - 8);
    } else if (len >= 4) {
        a += load_be32(k);
        if (len > 4)
            b += last_group(end, len - 4);
    } else if (len > 0) {
        a += has_word ? last_group(end, len) : short_group(k, len);
    }

    final_mix(a, b, c);
    return c;
}

} // namespace hash_detail

/*
 * strnlen(s, max): the length of the string at s, or max when its first
 * max bytes hold no zero; s has a zero or max readable bytes. Aligned
 * 16-byte blocks are tested at once; such a block is read only when it
 * holds a byte still to be tested, so no read leaves the pages the string
 * is on, though it may pass the string's end within its last block (which
 * the address sanitizer would take for an overrun).
 */
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
__attribute__((no_sanitize("address"))) inline Size bounded_strlen(const char *s, Size max)
{
    if (max == 0)
        return 0; /* no byte may be read */
    const uintptr_t addr = reinterpret_cast<uintptr_t>(s);
    const __m128i *block = reinterpret_cast<const __m128i *>(addr & ~uintptr_t(15));
    const __m128i zero = _mm_setzero_si128();
    /* The bytes of the first block before s are not the string's. */
    uint32 zeros = uint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero))) >> (addr & 15);
    if (zeros != 0)
        return std::min<Size>(Size(std::countr_zero(zeros)), max);
    Size len = 16 - (addr & 15);
    while (len < max) {
        block++;
        zeros = uint32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero)));
        if (zeros != 0)
            return std::min<Size>(len + Size(std::countr_zero(zeros)), max);
        len += 16;
    }
    return max;
}
#else
inline Size bounded_strlen(const char *s, Size max)
{
    return strnlen(s, max);
}
#endif

/*
 * The hash of a name given as a C string, as hashname gives it for the name
 * made from it (its first NAMEDATALEN - 1 bytes at most), and that length.
 */
__attribute__((always_inline)) inline uint32 hash_name_key(const char *s, Size *len)
{
    Size n = bounded_strlen(s, NAMEDATALEN - 1);
    *len = n;
    return hash_detail::hash_bytes(reinterpret_cast<const unsigned char *>(s), uint32(n));
}

/*
 * Hash of one 32-bit value: equals hash_any of its four bytes, high byte
 * first. Inline, since hash tables of 32-bit keys call it on every probe.
 */
inline uint32 hash_uint32(uint32 k)
{
    uint32 a, b, c;

    a = b = c = hash_detail::hash_seed + (uint32) sizeof(uint32);
    a += k;
    hash_detail::final_mix(a, b, c);
    return c;
}

/*
 * hash_any of a key whose length is fixed at compile time, inline and with
 * whole-word loads: the same value, for the hottest fixed-size keys.
 */
template <uint32 Len> inline uint32 hash_any_fixed(const void *key)
{
    using namespace hash_detail;
    const unsigned char *k = static_cast<const unsigned char *>(key);
    uint32 a, b, c;

    a = b = c = hash_seed + Len;
    for (uint32 i = 0; i + 12 <= Len; i += 12, k += 12) {
        a += load_be32(k);
        b += load_be32(k + 4);
        c += load_be32(k + 8);
        mix(a, b, c);
    }
    constexpr uint32 tail = Len % 12;
    if constexpr (tail >= 4)
        a += load_be32(k);
    else
        a += load_be_partial(k, tail);
    if constexpr (tail >= 8)
        b += load_be32(k + 4);
    else if constexpr (tail > 4)
        b += load_be_partial(k + 4, tail - 4);
    if constexpr (tail > 8)
        c += load_be_partial(k + 8, tail - 8);
    final_mix(a, b, c);
    return c;
}

/* Forgets every registered hash-index scan of CurrentResourceOwner. */
void ReleaseResources_hash();

/* The registered scans, newest first: an owner's release has none to forget while there are none. */
struct HashScanListEntry;
extern HashScanListEntry *HashScans;
inline bool HashScansRegistered()
{
    return HashScans != nullptr;
}

struct XLogRecordHeader;
/* Hash indexes write no WAL records: replay of one is a PANIC (resource manager 12). */
void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends nothing: there is no Hash record to describe. */
void hash_desc(StringInfo buf, uint8 xl_info, char *rec);

/* ---------------- pages ---------------- */

/* Page types of the special area. */
#define LH_UNUSED_PAGE 0
#define LH_OVERFLOW_PAGE (1 << 0)
#define LH_BUCKET_PAGE (1 << 1)
#define LH_BITMAP_PAGE (1 << 2)
#define LH_META_PAGE (1 << 3)

/* The 16-byte special area of every hash page. */
struct HashPageOpaqueData {
    BlockNumber hasho_prevblkno; /* previous page of the chain, InvalidBlockNumber for none */
    BlockNumber hasho_nextblkno; /* next page of the chain, InvalidBlockNumber for none */
    uint32 hasho_bucket;         /* bucket of a bucket or overflow page, else 0xFFFFFFFF */
    uint16 hasho_flag;           /* LH_* page type */
    uint16 hasho_page_id;        /* HASHO_PAGE_ID */
};
using HashPageOpaque = HashPageOpaqueData *;
static_assert(sizeof(HashPageOpaqueData) == 16, "the hash special area is 16 bytes");
#define HASHO_PAGE_ID 0xFF80

#define HASH_METAPAGE 0
#define HASH_MAGIC 0x06440640
#define HASH_VERSION 2
#define HASH_MAX_SPLITPOINTS 32
#define HASH_MAX_BITMAPS 128
#define HASH_DEFAULT_FILLFACTOR 75
/* The space one entry takes: 8-byte header, 8-byte aligned code, line pointer. */
#define HASH_ENTRY_SPACE 20
#define HASH_MIN_FILLFACTOR 10

/* The meta page's contents, right after the page header. */
struct HashMetaPageData {
    uint32 hashm_magic;
    uint32 hashm_version;
    double hashm_ntuples;
    uint16 hashm_ffactor;
    uint16 hashm_bsize;    /* bytes available for a bitmap */
    uint16 hashm_bmsize;   /* bytes of bitmap per bitmap page, a power of 2 */
    uint16 hashm_bmshift;  /* log2 of bits per bitmap page */
    uint32 hashm_maxbucket;
    uint32 hashm_highmask;
    uint32 hashm_lowmask;
    uint32 hashm_ovflpoint;
    uint32 hashm_firstfree;
    uint32 hashm_nmaps;
    Oid hashm_procid;
    uint32 hashm_spares[HASH_MAX_SPLITPOINTS];
    BlockNumber hashm_mapp[HASH_MAX_BITMAPS];
    /*
     * The crash generation the index was built in (see hashvalid.cpp): an
     * index built before the last recovery is refused until rebuilt.
     */
    uint32 hashm_generation;
};
using HashMetaPage = HashMetaPageData *;
static_assert(offsetof(HashMetaPageData, hashm_ntuples) == 8 && offsetof(HashMetaPageData, hashm_maxbucket) == 24 &&
              offsetof(HashMetaPageData, hashm_procid) == 48 && offsetof(HashMetaPageData, hashm_spares) == 52 &&
              offsetof(HashMetaPageData, hashm_mapp) == 180 && offsetof(HashMetaPageData, hashm_generation) == 692,
              "the hash meta page layout");

#define HASH_READ CONTENT_SHARE
#define HASH_WRITE CONTENT_EXCLUSIVE
#define HASH_NOLOCK (-1)
/* Heavyweight page-lock modes of buckets and the split lock. */
#define HASH_SHARE ShareLock
#define HASH_EXCLUSIVE ExclusiveLock
static_assert(ShareLock == 5 && ExclusiveLock == 7);

static inline HashPageOpaque HashPageGetOpaque(Page page)
{
    return reinterpret_cast<HashPageOpaque>(PageGetSpecialPointer(page));
}
static inline void HashPageSetOpaque(Page page, BlockNumber prev, BlockNumber next, uint32 bucket, uint16 flag)
{
    HashPageOpaque opaque = HashPageGetOpaque(page);
    opaque->hasho_prevblkno = prev;
    opaque->hasho_nextblkno = next;
    opaque->hasho_bucket = bucket;
    opaque->hasho_flag = flag;
    opaque->hasho_page_id = HASHO_PAGE_ID;
}
static inline HashMetaPage HashPageGetMeta(Page page)
{
    return reinterpret_cast<HashMetaPage>(page + SizeOfPageHeaderData);
}
/* Bytes of bitmap on a page (the bitmap area), and the largest power of 2 within it. */
#define HashGetMaxBitmapSize(page) \
    (PageGetPageSize(page) - (MAXALIGN(SizeOfPageHeaderData) + MAXALIGN(sizeof(HashPageOpaqueData))))
static inline uint32 *HashPageGetBitmap(Page page)
{
    return reinterpret_cast<uint32 *>(page + MAXALIGN(SizeOfPageHeaderData));
}
#define BITS_PER_MAP 32
#define ALL_SET 0xFFFFFFFFu
/* The largest entry a page holds: 8192 - 24 - 4 - 16, rounded down to 8. */
#define HashMaxItemSize(page) \
    MAXALIGN_DOWN(PageGetPageSize(page) - SizeOfPageHeaderData - sizeof(ItemIdData) - MAXALIGN(sizeof(HashPageOpaqueData)))

/* Block of a bucket's primary page. */
uint32 _hash_log2(uint32 num);
static inline BlockNumber BUCKET_TO_BLKNO(const HashMetaPageData *metap, uint32 bucket)
{
    return bucket + (bucket != 0 ? metap->hashm_spares[_hash_log2(bucket + 1) - 1] : 0) + 1;
}

/* ---------------- page access (hashpage.cpp) ---------------- */
/* The heavyweight page locks; nothing for an index local to this backend. */
void _hash_getlock(Relation rel, BlockNumber whichlock, int access);
bool _hash_try_getlock(Relation rel, BlockNumber whichlock, int access);
void _hash_droplock(Relation rel, BlockNumber whichlock, int access);
/* blkno read, locked in access (unless HASH_NOLOCK) and checked against flags. */
Buffer _hash_getbuf(Relation rel, BlockNumber blkno, int access, int flags);
Buffer _hash_getbuf_with_strategy(Relation rel, BlockNumber blkno, int access, int flags, AccessStrategy bstrategy);
/* blkno zero-filled without a read, write-locked and initialised. */
Buffer _hash_getinitbuf(Relation rel, BlockNumber blkno);
/* blkno, which may be the fork's next block, zero-filled, write-locked and initialised. */
Buffer _hash_getnewbuf(Relation rel, BlockNumber blkno, ForkNumber forkNum);
void _hash_relbuf(Relation rel, Buffer buf);
void _hash_dropbuf(Relation rel, Buffer buf);
void _hash_wrtbuf(Relation rel, Buffer buf);
void _hash_chgbufaccess(Relation rel, Buffer buf, int from_access, int to_access);
void _hash_pageinit(Page page, Size size);
/* Creates the meta page, the buckets and the first bitmap page; returns the bucket count. */
uint32 _hash_metapinit(Relation rel, double num_tuples, ForkNumber forkNum);
/* Splits one bucket when still due; metabuf is pinned, not locked. */
void _hash_expandtable(Relation rel, Buffer metabuf);
/* ERROR XX002 (or "not a hash index") when the page is not what flags ask for. */
void _hash_checkpage(Relation rel, Buffer buf, int flags);

/* ---------------- overflow and bitmap pages (hashovfl.cpp) ---------------- */
/* A new overflow page, write-locked, chained last in buf's bucket; buf is pinned, unlocked, and its pin consumed. */
Buffer _hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf);
/* Frees the (write-locked) overflow page; returns the block after it. The caller holds the bucket exclusively. */
BlockNumber _hash_freeovflpage(Relation rel, Buffer ovflbuf, AccessStrategy bstrategy);
/* Creates a bitmap page at blkno; metap's page is write-locked by the caller. */
void _hash_initbitmap(Relation rel, HashMetaPage metap, BlockNumber blkno, ForkNumber forkNum);
/* Moves entries towards the front of the bucket and frees emptied overflow pages. */
void _hash_squeezebucket(Relation rel, uint32 bucket, BlockNumber bucket_blkno, AccessStrategy bstrategy);
/* Overflow bit numbers and blocks. */
BlockNumber bitno_to_blkno(HashMetaPage metap, uint32 ovflbitnum);
uint32 blkno_to_bitno(HashMetaPage metap, BlockNumber ovflblkno);

/* ---------------- utilities (hashutil.cpp) ---------------- */
/* The one support procedure of a hash operator class: the hash function. */
#define HASHPROC 1

uint32 _hash_datum2hashkey(Relation rel, Datum key);
uint32 _hash_datum2hashkey_type(Relation rel, Datum key, Oid keytype);
uint32 _hash_hashkey2bucket(uint32 hashkey, uint32 maxbucket, uint32 highmask, uint32 lowmask);
IndexTuple _hash_form_tuple(Relation index, const Datum *values, const bool *isnull);
uint32 _hash_get_indextuple_hashkey(IndexTuple itup);
OffsetNumber _hash_binsearch(Page page, uint32 hash_value);
OffsetNumber _hash_binsearch_last(Page page, uint32 hash_value);
OffsetNumber _hash_qxaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup);
bool _hash_checkqual(IndexScanHandle *scan, IndexTuple itup);
Datum hashoptions(QX_FUNCTION_ARGS);

/* ---------------- validity after a crash (hashvalid.cpp) ---------------- */
/* The current crash generation: raised by every recovery, read once per process. */
uint32 _hash_current_generation();
/* Recovery ran: every hash index built before is refused from now on (resource-manager start-up hook). */
void hash_xlog_startup();

/* ---------------- operations ---------------- */
/* The hash method's private state of a scan. */
struct HashScanState {
    uint32 hashso_sk_hash;       /* hash code of the scan key */
    uint32 hashso_bucket;        /* bucket being scanned */
    bool hashso_bucket_valid;    /* the scan counts as active on hashso_bucket */
    BlockNumber hashso_bucket_blkno; /* primary block whose share bucket lock is held; 0 for none */
    Buffer hashso_curbuf;        /* current page: pinned between calls */
    ItemPointerData hashso_curpos;  /* index position of the current entry */
    ItemPointerData hashso_heappos; /* its heap tuple identifier */
};
using HashScanOpaque = HashScanState *;

/* hashinsert.cpp */
void _hash_doinsert(Relation rel, IndexTuple itup);
/* hashsearch.cpp */
bool _hash_first(IndexScanHandle *scan, ScanDirectionKind dir);
bool _hash_next(IndexScanHandle *scan, ScanDirectionKind dir);
bool _hash_step(IndexScanHandle *scan, Buffer *bufP, ScanDirectionKind dir);
/* hashscan.cpp */
void _hash_regscan(IndexScanHandle *scan);
void _hash_dropscan(IndexScanHandle *scan);
bool _hash_has_active_scan(Relation rel, uint32 bucket);

/*
 * The access-method entry points (hash.cpp), called through the function
 * manager with the arguments the index interface passes.
 */
Datum hashbuild(QX_FUNCTION_ARGS);
Datum hashbuildempty(QX_FUNCTION_ARGS);
Datum hashinsert(QX_FUNCTION_ARGS);
Datum hashbeginscan(QX_FUNCTION_ARGS);
Datum hashgettuple(QX_FUNCTION_ARGS);
Datum hashgetbitmap(QX_FUNCTION_ARGS);
Datum hashrescan(QX_FUNCTION_ARGS);
Datum hashendscan(QX_FUNCTION_ARGS);
Datum hashmarkpos(QX_FUNCTION_ARGS);
Datum hashrestrpos(QX_FUNCTION_ARGS);
Datum hashbulkdelete(QX_FUNCTION_ARGS);
Datum hashvacuumcleanup(QX_FUNCTION_ARGS);
