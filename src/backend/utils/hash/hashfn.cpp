/*
 * The standard hash, match and key-copy functions of hash-table keys.
 */
#include "corvex.h"

#include "access/hash.h"
#include "nodes/bitmapset.h"
#include "utils/hsearch.h"

// Hashes, compares and copies hash-table keys of several kinds, each function taking the key's
// address and its size. String keys are cut at keysize - 1 characters alike when hashed, compared
// and copied, so two keys that compare equal also hash equal. A bitmap key is not the set itself
// but a pointer to it, which is followed before hashing or matching.
uint32 string_hash(const void *key, Size keysize)
{
    /* Only the characters that fit in the key, less its terminator, count. */
    Size len = strnlen(static_cast<const char *>(key), keysize > 0 ? keysize - 1 : 0);

    return hash_any(key, (int) len);
}

uint32 tag_hash(const void *key, Size keysize)
{
    return hash_any(key, (int) keysize);
}

uint32 oid_hash(const void *key, Size keysize)
{
    uint32 value;

    Assert(keysize == sizeof(Oid));
    (void) keysize;
    memcpy(&value, key, sizeof(value));
    return hash_uint32(value);
}

uint32 bitmap_hash(const void *key, Size keysize)
{
    Assert(keysize == sizeof(Bitmapset *));
    (void) keysize;
    return bms_hash_value(*static_cast<const Bitmapset *const *>(key));
}

int bitmap_match(const void *key1, const void *key2, Size keysize)
{
    Assert(keysize == sizeof(Bitmapset *));
    (void) keysize;
    return bms_equal(*static_cast<const Bitmapset *const *>(key1),
                     *static_cast<const Bitmapset *const *>(key2))
               ? 0
               : 1;
}

int string_compare(const void *key1, const void *key2, Size keysize)
{
    if (keysize == 0)
        return 0;
    return strncmp(static_cast<const char *>(key1), static_cast<const char *>(key2), keysize - 1);
}

void *string_key_copy(void *dest, const void *src, Size keysize)
{
    // With keysize 8, "abcdefghij" is stored as "abcdefg" and a terminator; a size of zero writes
    // nothing.
    if (keysize > 0) {
        Size len = strnlen(static_cast<const char *>(src), keysize - 1);

        memcpy(dest, src, len);
        static_cast<char *>(dest)[len] = '\0';
    }
    return dest;
}
