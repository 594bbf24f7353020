/*
 * DynaHashTable: linear hashing over a directory of segments of bucket
 * heads. Buckets split one at a time as entries arrive, so there is never a
 * full rehash; elements come in batches and are recycled through a free list.
 * A shared table keeps everything the processes share in its header, the
 * directory right after it and memory from the caller's allocator.
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/xact.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <climits>

namespace {

constexpr long default_segment_size = 256;
constexpr int default_segment_shift = 8;
constexpr long default_directory_size = 256;
constexpr long default_fill_factor = 1;
constexpr long no_directory_limit = -1;

/* The entry handed to callers starts right after the element header. */
constexpr Size element_header_size = MAXALIGN(sizeof(HashElement));
static_assert(element_header_size == 16, "element header is link plus hash value");

inline void *element_key(HashElement *element)
{
    return reinterpret_cast<char *>(element) + element_header_size;
}

inline Size element_size(Size entry_size)
{
    return element_header_size + MAXALIGN(entry_size);
}

/* The table whose context DynaHashAlloc allocates in. */
MemoryContext CurrentDynaHashCxt = nullptr;

void *DynaHashAlloc(Size size)
{
    Assert(MemoryContextIsValid(CurrentDynaHashCxt));
    return MemoryContextAlloc(CurrentDynaHashCxt, size);
}

int byte_compare(const void *key1, const void *key2, Size keysize)
{
    return memcmp(key1, key2, keysize);
}

void *byte_key_copy(void *dest, const void *src, Size keysize)
{
    return memcpy(dest, src, keysize);
}

/* Smallest i with 2^i >= num; 0 for num <= 1. */
int my_log2(long num)
{
    int i;
    long limit;

    /* Keeps the shift below from overflowing. */
    if (num > LONG_MAX / 2)
        num = LONG_MAX / 2;
    for (i = 0, limit = 1; limit < num; i++, limit <<= 1)
        ;
    return i;
}

long next_pow2_long(long num)
{
    return 1L << my_log2(num);
}

inline bool is_partitioned(const DynaHashHeader *hctl)
{
    return hctl->partition_count != 0;
}

inline uint32 calc_bucket(const DynaHashHeader *hctl, uint32 hashvalue)
{
    uint32 bucket = hashvalue & hctl->high_mask;

    if (bucket > hctl->max_bucket)
        bucket = bucket & hctl->low_mask;
    return bucket;
}

/*
 * The same without a branch, for lookups: whether a bucket lies beyond the
 * split point depends on the hash, so the branch mispredicts often and
 * stalls lookups that could overlap. (Inserts do better with the branch.)
 */
inline uint32 calc_bucket_branchless(const DynaHashHeader *hctl, uint32 hashvalue)
{
    uint32 bucket = hashvalue & hctl->high_mask;
    uint32 keep_high = (uint32) 0 - (uint32) (bucket <= hctl->max_bucket);

    return bucket & (hctl->low_mask | keep_high);
}

/* Batch of elements allocated at once: at least 32, filling a power-of-two block. */
int choose_nelem_alloc(Size entry_size)
{
    Size elem_size = element_size(entry_size);
    Size alloc_size = 256;

    while (alloc_size / elem_size < 32)
        alloc_size <<= 1;
    return (int) (alloc_size / elem_size);
}

qx_attribute_noreturn void hash_corrupted(DynaHashTable *hashp)
{
    /* A damaged shared table could take every process down with it. */
    if (hashp->is_shared)
        elog(PANIC, "hash table \"%s\" corrupted", hashp->name);
    else
        elog(FATAL, "hash table \"%s\" corrupted", hashp->name);
    qx_unreachable();
}

void hdefault(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->header;

    memset(hctl, 0, sizeof(DynaHashHeader));
    SpinInit(&hctl->mutex);
    hctl->entry_count = 0;
    hctl->free_list = nullptr;
    hctl->directory_size = default_directory_size;
    hctl->segment_count = 0;
    hctl->key_size = sizeof(char *);
    hctl->entry_size = 2 * sizeof(char *);
    hctl->partition_count = 0;
    hctl->fill_factor = default_fill_factor;
    hctl->max_directory_size = no_directory_limit;
    hctl->segment_size = default_segment_size;
    hctl->segment_shift = default_segment_shift;
}

HashSegment seg_alloc(DynaHashTable *hashp)
{
    CurrentDynaHashCxt = hashp->context;
    auto segment = static_cast<HashSegment>(hashp->alloc(sizeof(HashBucket) * hashp->segment_size));
    if (segment == nullptr)
        return nullptr;
    memset(segment, 0, sizeof(HashBucket) * hashp->segment_size);
    return segment;
}

/* Puts nelem new elements on the free list; false when none may or can be had. */
bool element_alloc(DynaHashTable *hashp, int nelem)
{
    DynaHashHeader *hctl = hashp->header;

    if (hashp->is_fixed)
        return false;
    if (nelem <= 0)
        return true;

    Size elem_size = element_size(hctl->entry_size);
    CurrentDynaHashCxt = hashp->context;
    auto block = static_cast<char *>(hashp->alloc((Size) nelem * elem_size));
    if (block == nullptr)
        return false;

    /* Chain the block so that its last element comes off the list first. */
    HashElement *first = reinterpret_cast<HashElement *>(block);
    HashElement *prev = nullptr;
    char *cursor = block;
    for (int i = 0; i < nelem; i++) {
        auto element = reinterpret_cast<HashElement *>(cursor);
        element->link = prev;
        prev = element;
        cursor += elem_size;
    }

    if (is_partitioned(hctl))
        SpinAcquire(&hctl->mutex);
    first->link = hctl->free_list;
    hctl->free_list = prev;
    if (is_partitioned(hctl))
        SpinRelease(&hctl->mutex);
    return true;
}

bool init_htab(DynaHashTable *hashp, long nelem)
{
    DynaHashHeader *hctl = hashp->header;

    long nbuckets = next_pow2_long((nelem - 1) / hctl->fill_factor + 1);
    /* At least one bucket per partition: partitioned tables never split. */
    while (nbuckets < hctl->partition_count)
        nbuckets <<= 1;

    hctl->max_bucket = hctl->low_mask = (uint32) (nbuckets - 1);
    hctl->high_mask = (uint32) ((nbuckets << 1) - 1);

    long nsegs = next_pow2_long((nbuckets - 1) / hctl->segment_size + 1);
    if (nsegs > hctl->directory_size) {
        if (hashp->directory != nullptr)
            return false;
        hctl->directory_size = nsegs;
    }

    if (hashp->directory == nullptr) {
        CurrentDynaHashCxt = hashp->context;
        hashp->directory =
            static_cast<HashSegment *>(hashp->alloc((Size) hctl->directory_size * sizeof(HashSegment)));
        if (hashp->directory == nullptr)
            return false;
    }

    for (HashSegment *segp = hashp->directory; hctl->segment_count < nsegs; hctl->segment_count++, segp++) {
        *segp = seg_alloc(hashp);
        if (*segp == nullptr)
            return false;
    }

    hctl->alloc_batch = choose_nelem_alloc(hctl->entry_size);
    return true;
}

/* Doubles a growable directory; false when it may not or cannot grow. */
bool dir_realloc(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->header;

    /*
     * Other processes find a shared directory right after the header, so a
     * shared directory never moves.
     */
    if (hctl->max_directory_size != no_directory_limit || hashp->is_shared)
        return false;

    long new_dsize = hctl->directory_size << 1;
    Size old_bytes = (Size) hctl->directory_size * sizeof(HashSegment);
    Size new_bytes = (Size) new_dsize * sizeof(HashSegment);

    CurrentDynaHashCxt = hashp->context;
    auto p = static_cast<HashSegment *>(hashp->alloc(new_bytes));
    if (p == nullptr)
        return false;
    HashSegment *old = hashp->directory;
    memcpy(p, old, old_bytes);
    memset(reinterpret_cast<char *>(p) + old_bytes, 0, new_bytes - old_bytes);
    hashp->directory = p;
    hctl->directory_size = new_dsize;
    /* Only memory of the table's own context can be given back. */
    if (hashp->alloc == DynaHashAlloc)
        pfree(old);
    return true;
}

/* Splits one bucket (linear hashing); false leaves the table valid, only fuller. */
bool expand_table(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->header;

    Assert(!is_partitioned(hctl));

    uint32 new_bucket = hctl->max_bucket + 1;
    long new_segnum = (long) (new_bucket >> hashp->segment_shift);
    long new_segndx = (long) (new_bucket & (hashp->segment_size - 1));

    if (new_segnum >= hctl->segment_count) {
        if (new_segnum >= hctl->directory_size && !dir_realloc(hashp))
            return false;
        HashSegment segment = seg_alloc(hashp);
        if (segment == nullptr)
            return false;
        hashp->directory[new_segnum] = segment;
        hctl->segment_count++;
    }

    uint32 old_bucket = new_bucket & hctl->low_mask;
    hctl->max_bucket = new_bucket;
    if (new_bucket > hctl->high_mask) {
        hctl->low_mask = hctl->high_mask;
        hctl->high_mask = new_bucket | hctl->low_mask;
    }

    long old_segnum = (long) (old_bucket >> hashp->segment_shift);
    long old_segndx = (long) (old_bucket & (hashp->segment_size - 1));
    HashElement **oldlink = &hashp->directory[old_segnum][old_segndx];
    HashElement **newlink = &hashp->directory[new_segnum][new_segndx];

    /* One pass; both chains keep their relative order. */
    HashElement *next;
    for (HashElement *curr = *oldlink; curr != nullptr; curr = next) {
        next = curr->link;
        if (calc_bucket(hctl, curr->hashvalue) == old_bucket) {
            *oldlink = curr;
            oldlink = &curr->link;
        } else {
            *newlink = curr;
            newlink = &curr->link;
        }
    }
    *oldlink = nullptr;
    *newlink = nullptr;
    return true;
}

/*
 * The link that points at the chain's element matching hashvalue and equal,
 * or the chain's final null link. The stored hash value rules out most
 * elements before the keys are compared.
 */
template <typename Equal>
inline HashElement **find_in_chain(HashElement **prev_link, uint32 hashvalue, Equal equal)
{
    HashElement *curr;

    while ((curr = *prev_link) != nullptr) {
        if (curr->hashvalue == hashvalue && equal(element_key(curr)))
            break;
        prev_link = &curr->link;
    }
    return prev_link;
}

/*
 * HT_LOOKUP of a byte-compared key of KeySize bytes, the commonest search:
 * no action dispatch, no stores besides *found, the key compared inline.
 */
template <Size KeySize>
inline void *lookup_bytes(DynaHashTable *hashp, const void *key, uint32 hashvalue, bool *found)
{
    uint32 bucket = calc_bucket_branchless(hashp->header, hashvalue);
    HashSegment segment = hashp->directory[bucket >> hashp->segment_shift];
    if (unlikely(segment == nullptr))
        hash_corrupted(hashp);

    HashElement *curr = segment[bucket & (hashp->segment_size - 1)];
    while (curr != nullptr) {
        if (curr->hashvalue == hashvalue && memcmp(element_key(curr), key, KeySize) == 0)
            break;
        curr = curr->link;
    }
    if (found != nullptr)
        *found = (curr != nullptr);
    return curr != nullptr ? element_key(curr) : nullptr;
}

/* A free element, counted as in use; null when none can be had. */
HashElement *get_hash_entry(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->header;

    for (;;) {
        if (is_partitioned(hctl))
            SpinAcquire(&hctl->mutex);
        HashElement *element = hctl->free_list;
        if (element != nullptr) {
            hctl->free_list = element->link;
            hctl->entry_count++;
            if (is_partitioned(hctl))
                SpinRelease(&hctl->mutex);
            return element;
        }
        if (is_partitioned(hctl))
            SpinRelease(&hctl->mutex);

        if (!element_alloc(hashp, hctl->alloc_batch))
            return nullptr;
    }
}

/* ---- scan registry ---- */

DynaHashTable *seq_scan_tables[MAX_SEQ_SCANS];
int seq_scan_level[MAX_SEQ_SCANS];
int num_seq_scans = 0;

void register_seq_scan(DynaHashTable *hashp, const char *routine = __builtin_FUNCTION())
{
    if (num_seq_scans >= MAX_SEQ_SCANS)
        elog_as(routine, ERROR, "too many active hash_seq_search scans, cannot start one on \"%s\"", hashp->name);
    seq_scan_tables[num_seq_scans] = hashp;
    seq_scan_level[num_seq_scans] = GetCurrentTransactionNestLevel();
    num_seq_scans++;
}

void deregister_seq_scan(DynaHashTable *hashp, const char *routine = __builtin_FUNCTION())
{
    /* The newest scan of this table is the one most likely ending. */
    for (int i = num_seq_scans - 1; i >= 0; i--) {
        if (seq_scan_tables[i] == hashp) {
            seq_scan_tables[i] = seq_scan_tables[num_seq_scans - 1];
            seq_scan_level[i] = seq_scan_level[num_seq_scans - 1];
            num_seq_scans--;
            return;
        }
    }
    elog_as(routine, ERROR, "no hash_seq_search scan for hash table \"%s\"", hashp->name);
}

bool has_seq_scans(DynaHashTable *hashp)
{
    for (int i = 0; i < num_seq_scans; i++) {
        if (seq_scan_tables[i] == hashp)
            return true;
    }
    return false;
}

} // namespace

DynaHashTable *hash_create(const char *name, long nelem, const DynaHashControl *info, int flags)
{
    MemoryContext table_cxt;

    if (flags & HT_SHARED) {
        /* The handle is per process; the table itself is in shared memory. */
        table_cxt = TopMemoryContext;
    } else {
        MemoryContext parent = (flags & HT_CONTEXT) ? info->context : TopMemoryContext;
        table_cxt = AllocSetContextCreate(parent, name, 0, 8192, 8388608);
    }

    auto hashp = static_cast<DynaHashTable *>(
        MemoryContextAllocZero(table_cxt, sizeof(DynaHashTable) + strlen(name) + 1));
    hashp->name = reinterpret_cast<char *>(hashp + 1);
    strcpy(hashp->name, name);

    hashp->hash = (flags & HT_HASHFUNC) ? info->hash : string_hash;
    if (flags & HT_COMPARE)
        hashp->match = info->match;
    else if (hashp->hash == string_hash)
        hashp->match = string_compare;
    else
        hashp->match = byte_compare;
    if (flags & HT_KEYCOPY)
        hashp->key_copy = info->key_copy;
    else if (hashp->hash == string_hash)
        hashp->key_copy = string_key_copy;
    else
        hashp->key_copy = byte_key_copy;
    hashp->alloc = (flags & HT_ALLOC) ? info->alloc : DynaHashAlloc;

    if (flags & HT_SHARED) {
        /* Without a context, only the caller's allocator can supply memory. */
        Assert(flags & HT_ALLOC);
        hashp->header = info->shared_header;
        hashp->directory = reinterpret_cast<HashSegment *>(reinterpret_cast<char *>(info->shared_header) +
                                                           sizeof(DynaHashHeader));
        hashp->context = nullptr;
        hashp->is_shared = true;

        if (flags & HT_ATTACH) {
            DynaHashHeader *hctl = hashp->header;

            hashp->key_size = hctl->key_size;
            hashp->segment_size = hctl->segment_size;
            hashp->segment_shift = hctl->segment_shift;
            /* An attached process must not grow a fixed table either. */
            hashp->is_fixed = (flags & HT_FIXED) != 0;
            return hashp;
        }
    } else {
        hashp->context = table_cxt;
        hashp->is_shared = false;
        CurrentDynaHashCxt = table_cxt;
        hashp->header = static_cast<DynaHashHeader *>(hashp->alloc(sizeof(DynaHashHeader)));
        if (hashp->header == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }

    hdefault(hashp);
    DynaHashHeader *hctl = hashp->header;

    if (flags & HT_PARTITIONS) {
        Assert(info->partition_count == next_pow2_long(info->partition_count));
        hctl->partition_count = info->partition_count;
    }
    if (flags & HT_SEGMENT) {
        hctl->segment_size = info->segment_size;
        hctl->segment_shift = my_log2(info->segment_size);
        Assert(hctl->segment_size == (1L << hctl->segment_shift));
    }
    if (flags & HT_FFACTOR)
        hctl->fill_factor = info->fill_factor;
    if (flags & HT_DIRSIZE) {
        hctl->directory_size = info->directory_size;
        hctl->max_directory_size = info->max_directory_size;
    }
    if (flags & HT_SIZES) {
        hctl->key_size = info->key_size;
        hctl->entry_size = info->entry_size;
    }

    hashp->key_size = hctl->key_size;
    hashp->segment_size = hctl->segment_size;
    hashp->segment_shift = hctl->segment_shift;

    if (!init_htab(hashp, nelem))
        elog(ERROR, "failed to initialize hash table \"%s\"", hashp->name);

    /*
     * A shared table gets all its elements now, while its memory can still
     * be had; so does a small local one, which then never allocates again.
     */
    if ((flags & HT_SHARED) || nelem < hctl->alloc_batch) {
        if (nelem > INT_MAX || !element_alloc(hashp, (int) nelem))
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }

    if (flags & HT_FIXED)
        hashp->is_fixed = true;
    return hashp;
}

void hash_destroy(DynaHashTable *table)
{
    if (table == nullptr)
        return;
    /* Shared tables live as long as shared memory. */
    Assert(!table->is_shared);
    if (table->context != nullptr)
        MemoryContextDelete(table->context);
}

void hash_stats(const char *label, DynaHashTable *table)
{
    (void) label;
    (void) table;
}

namespace {

/* Kept out of line so that the lookup path below needs no stack frame. */
__attribute__((noinline)) void *search_hashing(DynaHashTable *table, const void *key, HashAction action,
                                               bool *found)
{
    return hash_search_with_hash_value(table, key, table->hash(key, table->key_size), action, found);
}

} // namespace

void *hash_search(DynaHashTable *table, const void *key, HashAction action, bool *found)
{
    /* Oid-keyed lookups, the commonest search, hash without an indirect call. */
    if (action == HT_LOOKUP && table->hash == oid_hash && table->match == byte_compare && table->key_size == 4) {
        uint32 value;
        memcpy(&value, key, sizeof(value));
        return lookup_bytes<4>(table, key, hash_uint32(value), found);
    }
    return search_hashing(table, key, action, found);
}

uint32 get_hash_value(DynaHashTable *table, const void *key)
{
    return table->hash(key, table->key_size);
}

long hash_get_num_entries(DynaHashTable *table)
{
    return table->header->entry_count;
}

namespace {

/* Every action on every kind of key. */
__attribute__((noinline)) void *search_any(DynaHashTable *table, const void *key, uint32 hashvalue,
                                            HashAction action, bool *found)
{
    DynaHashTable *hashp = table;
    DynaHashHeader *hctl = hashp->header;

    uint32 bucket = calc_bucket(hctl, hashvalue);
    HashSegment segment = hashp->directory[bucket >> hashp->segment_shift];
    if (segment == nullptr)
        hash_corrupted(hashp);

    HashElement **prev_link = &segment[bucket & (hashp->segment_size - 1)];
    HashCompareFunc match = hashp->match;
    Size key_size = hashp->key_size;

    /*
     * Byte keys of the common small sizes are compared inline; everything
     * else goes through the table's match function.
     */
    if (match == byte_compare && key_size == 4)
        prev_link = find_in_chain(prev_link, hashvalue,
                                  [key](const void *k) { return memcmp(k, key, 4) == 0; });
    else if (match == byte_compare && key_size == 8)
        prev_link = find_in_chain(prev_link, hashvalue,
                                  [key](const void *k) { return memcmp(k, key, 8) == 0; });
    else
        prev_link = find_in_chain(prev_link, hashvalue, [=](const void *k) {
            return match(k, key, key_size) == 0;
        });
    HashElement *curr = *prev_link;

    if (found != nullptr)
        *found = (curr != nullptr);

    switch (action) {
    case HT_LOOKUP:
        return curr != nullptr ? element_key(curr) : nullptr;

    case HT_DELETE:
        if (curr == nullptr)
            return nullptr;
        if (is_partitioned(hctl))
            SpinAcquire(&hctl->mutex);
        Assert(hctl->entry_count > 0);
        hctl->entry_count--;
        *prev_link = curr->link;
        curr->link = hctl->free_list;
        hctl->free_list = curr;
        if (is_partitioned(hctl))
            SpinRelease(&hctl->mutex);
        /* Still readable until an insert reuses the element. */
        return element_key(curr);

    case HT_INSERT:
    case HT_INSERT_OR_NULL:
        if (curr != nullptr)
            return element_key(curr);

        if (hashp->is_frozen)
            elog(ERROR, "cannot insert into frozen hashtable \"%s\"", hashp->name);

        curr = get_hash_entry(hashp);
        if (curr == nullptr) {
            if (action == HT_INSERT_OR_NULL)
                return nullptr;
            if (hashp->is_shared)
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
            else
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        }

        *prev_link = curr;
        curr->link = nullptr;
        curr->hashvalue = hashvalue;
        hashp->key_copy(element_key(curr), key, key_size);

        /*
         * Partitioned tables never split (other partitions' holders would see
         * their buckets move), nor does a table under a scan. A failed split
         * only leaves the table fuller.
         */
        if (!is_partitioned(hctl) &&
            hctl->entry_count / (long) ((Size) hctl->max_bucket + 1) >= hctl->fill_factor &&
            !has_seq_scans(hashp))
            (void) expand_table(hashp);

        return element_key(curr);
    }

    elog(ERROR, "unrecognized hash action code: %d", (int) action);
    return nullptr;
}

} // namespace

void *hash_search_with_hash_value(DynaHashTable *table, const void *key, uint32 hashvalue,
                                  HashAction action, bool *found)
{
    /*
     * Lookups of byte keys of the common fixed sizes (object ids, file
     * nodes, lock and page tags) take a path of their own, free of the
     * rest's register pressure and of calls to the match function.
     */
    if (action == HT_LOOKUP && table->match == byte_compare) {
        switch (table->key_size) {
        case 4:
            return lookup_bytes<4>(table, key, hashvalue, found);
        case 8:
            return lookup_bytes<8>(table, key, hashvalue, found);
        case 12:
            return lookup_bytes<12>(table, key, hashvalue, found);
        case 16:
            return lookup_bytes<16>(table, key, hashvalue, found);
        case 20:
            return lookup_bytes<20>(table, key, hashvalue, found);
        default:
            break;
        }
    }
    return search_any(table, key, hashvalue, action, found);
}

bool hash_delete_entry(DynaHashTable *table, void *entry)
{
    DynaHashHeader *hctl = table->header;
    auto element = reinterpret_cast<HashElement *>(static_cast<char *>(entry) - element_header_size);

    uint32 bucket = calc_bucket(hctl, element->hashvalue);
    HashSegment segment = table->directory[bucket >> table->segment_shift];
    if (segment == nullptr)
        hash_corrupted(table);
    HashElement **prev_link = &segment[bucket & (table->segment_size - 1)];
    while (*prev_link != nullptr && *prev_link != element)
        prev_link = &(*prev_link)->link;
    if (*prev_link == nullptr)
        return false;

    if (is_partitioned(hctl))
        SpinAcquire(&hctl->mutex);
    Assert(hctl->entry_count > 0);
    hctl->entry_count--;
    *prev_link = element->link;
    element->link = hctl->free_list;
    hctl->free_list = element;
    if (is_partitioned(hctl))
        SpinRelease(&hctl->mutex);
    return true;
}

void hash_seq_init(DynaHashScan *status, DynaHashTable *table)
{
    status->table = table;
    status->bucket = 0;
    status->next_entry = nullptr;
    if (!table->is_frozen)
        register_seq_scan(table);
}

void *hash_seq_search(DynaHashScan *status)
{
    HashElement *curr = status->next_entry;

    if (curr != nullptr) {
        status->next_entry = curr->link;
        if (status->next_entry == nullptr)
            status->bucket++;
        return element_key(curr);
    }

    DynaHashTable *hashp = status->table;
    uint32 bucket = status->bucket;
    uint32 max_bucket = hashp->header->max_bucket;

    if (bucket > max_bucket) {
        hash_seq_term(status);
        return nullptr;
    }

    long ssize = hashp->segment_size;
    long segment_num = (long) (bucket >> hashp->segment_shift);
    long segment_ndx = (long) (bucket & (ssize - 1));
    HashSegment segment = hashp->directory[segment_num];

    while ((curr = segment[segment_ndx]) == nullptr) {
        if (++bucket > max_bucket) {
            status->bucket = bucket;
            hash_seq_term(status);
            return nullptr;
        }
        if (++segment_ndx >= ssize) {
            segment_num++;
            segment_ndx = 0;
            segment = hashp->directory[segment_num];
        }
    }

    status->next_entry = curr->link;
    if (status->next_entry == nullptr)
        bucket++;
    status->bucket = bucket;
    return element_key(curr);
}

void hash_seq_term(DynaHashScan *status)
{
    if (!status->table->is_frozen)
        deregister_seq_scan(status->table);
}

void hash_freeze(DynaHashTable *table)
{
    if (table->is_shared)
        elog(ERROR, "cannot freeze shared hashtable \"%s\"", table->name);
    if (!table->is_frozen && has_seq_scans(table))
        elog(ERROR, "cannot freeze hashtable \"%s\" because it has active scans", table->name);
    table->is_frozen = true;
}

namespace {

/* Directory slots and segments of a shared table for num_entries at fill factor 1. */
void shared_geometry(long num_entries, long *dir_entries, long *segments)
{
    long nbuckets = next_pow2_long(num_entries);
    long nsegments = next_pow2_long((nbuckets - 1) / default_segment_size + 1);
    long ndir = default_directory_size;

    while (ndir < nsegments)
        ndir <<= 1;
    *dir_entries = ndir;
    *segments = nsegments;
}

} // namespace

Size hash_estimate_size(long num_entries, Size entry_size)
{
    long dir_entries;
    long segments;

    shared_geometry(num_entries, &dir_entries, &segments);

    Size size = MAXALIGN(sizeof(DynaHashHeader));
    size = add_size(size, mul_size((Size) dir_entries, sizeof(HashSegment)));
    size = add_size(size, mul_size((Size) segments, MAXALIGN(default_segment_size * sizeof(HashBucket))));

    long batch = choose_nelem_alloc(entry_size);
    long allocations = (num_entries - 1) / batch + 1;
    size = add_size(size, mul_size((Size) allocations, mul_size((Size) batch, element_size(entry_size))));
    return size;
}

long hash_select_dirsize(long num_entries)
{
    long dir_entries;
    long segments;

    shared_geometry(num_entries, &dir_entries, &segments);
    return dir_entries;
}

Size hash_get_shared_size(const DynaHashControl *info, int flags)
{
    Assert(flags & HT_DIRSIZE);
    Assert(info->directory_size == info->max_directory_size);
    (void) flags;
    return sizeof(DynaHashHeader) + (Size) info->directory_size * sizeof(HashSegment);
}

void AtEOXact_HashTables(bool isCommit)
{
    /* Aborting ends scans without ceremony; a committing one forgot them. */
    if (isCommit) {
        for (int i = 0; i < num_seq_scans; i++)
            elog(WARNING, "leaked hash_seq_search scan for hash table %p", (void *) seq_scan_tables[i]);
    }
    num_seq_scans = 0;
}

void AtEOSubXact_HashTables(bool isCommit, int nestDepth)
{
    for (int i = num_seq_scans - 1; i >= 0; i--) {
        if (seq_scan_level[i] >= nestDepth) {
            if (isCommit)
                elog(WARNING, "leaked hash_seq_search scan for hash table %p",
                     (void *) seq_scan_tables[i]);
            seq_scan_tables[i] = seq_scan_tables[num_seq_scans - 1];
            seq_scan_level[i] = seq_scan_level[num_seq_scans - 1];
            num_seq_scans--;
        }
    }
}
