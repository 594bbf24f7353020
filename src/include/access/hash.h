/*
 * The general-purpose 32-bit hash functions of the server. Hash indexes
 * store their results, so the exact bits are part of the on-disk format;
 * in-memory hash tables and the per-type hash functions use them too.
 * Safe to call from any server code; they never fail and never allocate.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* Hash of exactly keylen bytes at key (any alignment); the same on every host. */
uint32 hash_any(const void *key, int keylen);

namespace hash_detail {

constexpr uint32 hash_seed = 0x9E3779B9u + 3923095u;

constexpr uint32 rot(uint32 x, int k)
{
    return (x << k) | (x >> (32 - k));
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

} // namespace hash_detail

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

/* Forgets every registered hash-index scan of CurrentResourceOwner. */
void ReleaseResources_hash();

struct XLogRecordHeader;
/* Hash indexes write no WAL records: replay of one is a PANIC (resource manager 12). */
void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends nothing: there is no Hash record to describe. */
void hash_desc(StringInfo buf, uint8 xl_info, char *rec);
