/*
 * The shared-memory allocator and the index of named shared structures.
 */
#include "corvex.h"

#include "access/commitwait.h"
#include "access/transam.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/memutils.h"

// Hands out pieces of one shared segment and lets processes find them again by name. The segment
// header keeps the next free offset, which only moves forward under a spin lock, so no piece is
// ever given back. A start-up first sets the base addresses, then creates the lock and the first
// fixed structures, then the index; after that, named structures go through the index under
// ShmemDirectoryLock. The index is itself a shared hash table built by the same calls, which is
// why the lookup has a separate path while the index pointer is still null.
ShmemSegmentHeader *ShmemSegHdr = nullptr;
void *ShmemBase = nullptr;
void *ShmemLimit = nullptr;
volatile SpinLockWord *ShmemLock = nullptr;
DynaHashTable *ShmemIndex = nullptr;
shmem_startup_hook_type shmem_startup_hook = nullptr;

void InitShmemAccess(ShmemSegmentHeader *seghdr)
{
    ShmemSegHdr = seghdr;
    ShmemBase = seghdr;
    ShmemLimit = reinterpret_cast<char *>(seghdr) + seghdr->segSize;
}

void InitShmemAllocation()
{
    ShmemSegmentHeader *hdr = ShmemSegHdr;

    // The lock's own space is cut off by hand, because ShmemAlloc cannot run without the lock.
    // Taking 8 bytes keeps the next offset as aligned as it was.
    ShmemLock = reinterpret_cast<SpinLockWord *>(reinterpret_cast<char *>(ShmemBase) + hdr->nextFree);
    hdr->nextFree += 8;
    SpinInit(ShmemLock);

    hdr->indexHeader = nullptr;
    ShmemIndex = nullptr;

    ShmemVariableCache = static_cast<XidOidCounters *>(ShmemAlloc(sizeof(XidOidCounters)));
    if (ShmemVariableCache != nullptr)
        memset(ShmemVariableCache, 0, sizeof(XidOidCounters));
    EarlyCommitEnd = static_cast<uint64 *>(ShmemAlloc(sizeof(uint64)));
    if (EarlyCommitEnd != nullptr)
        *EarlyCommitEnd = 0;
}

// Returns null with a warning when the segment is full, so callers must test the result.
void *ShmemAlloc(Size size)
{
    Size newStart;
    Size newFree;
    void *newSpace = nullptr;

    // A request for 13 bytes takes 16, which keeps nextFree a multiple of 8 for the next caller.
    size = TYPEALIGN(8, size);

    SpinAcquire(ShmemLock);
    newStart = ShmemSegHdr->nextFree;
    /* Large requests (buffer pages) start on a 32-byte boundary. */
    if (size >= 8192)
        newStart = TYPEALIGN(32, newStart);
    newFree = newStart + size;
    // On failure nextFree stays put, so a smaller request can still fit. A request of 8192 bytes
    // at offset 1000 starts at 1024 and moves nextFree to 9216.
    if (newFree <= ShmemSegHdr->segSize) {
        ShmemSegHdr->nextFree = newFree;
        newSpace = reinterpret_cast<char *>(ShmemBase) + newStart;
    }
    SpinRelease(ShmemLock);

    if (newSpace == nullptr)
        ereport(WARNING, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    return newSpace;
}

bool ShmemAddrIsValid(const void *addr)
{
    // The limit itself is the first address past the segment and is not valid.
    return addr >= ShmemBase && addr < ShmemLimit;
}

void InitShmemIndex()
{
    DynaHashControl info;

    memset(&info, 0, sizeof(info));
    info.key_size = SHMEM_INDEX_KEYSIZE;
    info.entry_size = sizeof(ShmemDirectoryEntry);
    // ShmemIndex is still null during this call, so ShmemInitStruct takes its special path and
    // does not search the table being built.
    ShmemIndex = ShmemInitHash("ShmemIndex", SHMEM_INDEX_SIZE, SHMEM_INDEX_SIZE, &info, HT_SIZES);
}

// Overwrites the directory, allocator and header fields of the caller's infoP, then creates the
// table or attaches to one already registered under the name.
DynaHashTable *ShmemInitHash(const char *name, long init_size, long max_size, DynaHashControl *infoP,
                             int hash_flags)
{
    bool found;

    /* The directory is fixed now, since a shared table cannot grow it later. */
    infoP->directory_size = hash_select_dirsize(max_size);
    infoP->max_directory_size = infoP->directory_size;
    infoP->alloc = ShmemAlloc;
    hash_flags |= HT_SHARED | HT_ALLOC | HT_DIRSIZE;

    // The flags must be complete before this call, since the size is computed from them; HT_ATTACH
    // can only follow, once the name is known to exist.
    void *location = ShmemInitStruct(name, hash_get_shared_size(infoP, hash_flags), &found);
    if (found)
        hash_flags |= HT_ATTACH;
    infoP->shared_header = static_cast<DynaHashHeader *>(location);
    return hash_create(name, init_size, infoP, hash_flags);
}

void *ShmemInitStruct(const char *name, Size size, bool *foundPtr)
{
    void *structPtr;

    // Held from the lookup until the entry is filled in, so two processes cannot both create the
    // same structure. Each error path releases it before reporting.
    LWLockAcquire(ShmemDirectoryLock, LWM_EXCLUSIVE);

    if (ShmemIndex == nullptr) {
        /* The index's own header, created before the index can record it. */
        if (IsUnderQxmaster) {
            // A child finds the index through the header, where the first process stored its
            // address.
            structPtr = ShmemSegHdr->indexHeader;
            *foundPtr = true;
        } else {
            structPtr = ShmemAlloc(size);
            if (structPtr == nullptr) {
                LWLockRelease(ShmemDirectoryLock);
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                                errmsg("not enough shared memory for data structure \"%s\" (%lu bytes requested)",
                                       name, (unsigned long) size)));
            }
            ShmemSegHdr->indexHeader = structPtr;
            *foundPtr = false;
        }
        LWLockRelease(ShmemDirectoryLock);
        return structPtr;
    }

    char key[SHMEM_INDEX_KEYSIZE];
    // Zero filling gives equal names equal keys over the full width and keeps the last byte as
    // terminator. Longer names are cut, so they must differ within the first SHMEM_INDEX_KEYSIZE -
    // 1 bytes.
    memset(key, 0, sizeof(key));
    strncpy(key, name, sizeof(key) - 1);
    auto *result = static_cast<ShmemDirectoryEntry *>(hash_search(ShmemIndex, key, HT_INSERT_OR_NULL, foundPtr));
    if (result == nullptr) {
        LWLockRelease(ShmemDirectoryLock);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("could not create ShmemIndex entry for data structure \"%s\"", name)));
    }

    if (*foundPtr) {
        /* Both users of a name compute its size; a difference is a bug. */
        if (result->entrySize != size) {
            // Copied while the lock is held, because the entry is shared.
            Size stored = result->entrySize;
            LWLockRelease(ShmemDirectoryLock);
            ereport(ERROR, (errmsg("ShmemIndex entry size is wrong for data structure \"%s\": expected %lu, actual %lu",
                                   name, (unsigned long) size, (unsigned long) stored)));
        }
        structPtr = result->entryLocation;
    } else {
        structPtr = ShmemAlloc(size);
        if (structPtr == nullptr) {
            /* Leave no entry behind, so that a later, smaller request can succeed. */
            hash_search(ShmemIndex, key, HT_DELETE, nullptr);
            LWLockRelease(ShmemDirectoryLock);
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                            errmsg("not enough shared memory for data structure \"%s\" (%lu bytes requested)",
                                   name, (unsigned long) size)));
        }
        result->entrySize = size;
        result->entryLocation = structPtr;
    }
    LWLockRelease(ShmemDirectoryLock);

    Assert(ShmemAddrIsValid(structPtr));
    return structPtr;
}

Size add_size(Size s1, Size s2)
{
    Size result;

    if (__builtin_add_overflow(s1, s2, &result))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}

Size mul_size(Size s1, Size s2)
{
    Size result;

    // Zero is answered first; otherwise a product too large for Size raises an error and does not
    // wrap to a small allocation.
    if (s1 == 0 || s2 == 0)
        return 0;
    if (__builtin_mul_overflow(s1, s2, &result))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}
