/*
 * The general-purpose 32-bit hash functions of the server. Hash indexes
 * store their results, so the exact bits are part of the on-disk format;
 * in-memory hash tables and the per-type hash functions use them too.
 * Safe to call from any server code; they never fail and never allocate.
 */
#pragma once

#include "c.h"

/* Hash of exactly keylen bytes at key (any alignment); the same on every host. */
uint32 hash_any(const void *key, int keylen);

/* Hash of one 32-bit value: equals hash_any of its four bytes, high byte first. */
uint32 hash_uint32(uint32 k);
