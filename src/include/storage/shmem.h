/*
 * Shared-memory allocation: the bump allocator that carves the segment, the
 * index of named structures (ShmemInitStruct, ShmemInitHash), overflow-
 * checked size arithmetic for the size functions, module space requests,
 * and the doubly linked list embedded in shared structures (ShmQueue).
 *
 * Shared memory is mapped before the supervisor forks any child, so it lies
 * at the same address in every process: pointers into it (these globals,
 * the links of ShmQueue, the pointers kept in shared structures) are valid
 * in every process of the server without translation. Nothing allocated
 * here is ever freed; the whole segment goes away with the server.
 */
#pragma once

#include "corvex.h"

#include "storage/qx_shmem.h"
#include "storage/spin.h"
#include "utils/hsearch.h"

extern ShmemSegmentHeader *ShmemSegHdr;
extern void *ShmemBase;
extern void *ShmemLimit;
/* The allocator's spinlock, right after the segment header. */
extern volatile SpinLockWord *ShmemLock;
/* This process's handle on the index; null until InitShmemIndex. */
extern DynaHashTable *ShmemIndex;

/* Called once shared memory is built, after every init function (modules). */
using shmem_startup_hook_type = void (*)();
extern shmem_startup_hook_type shmem_startup_hook;

#define SHMEM_INDEX_KEYSIZE 48
#define SHMEM_INDEX_SIZE 64

struct ShmemDirectoryEntry {
    char entryName[SHMEM_INDEX_KEYSIZE]; /* the hash key */
    void *entryLocation;
    Size entrySize;
};

void InitShmemAccess(ShmemSegmentHeader *seghdr);
/* Places the allocator's spinlock and the shared xid/OID counters. */
void InitShmemAllocation();
void InitShmemIndex();

/* size bytes (8-aligned, 32-aligned from 8192 bytes on); null with a WARNING
 * 53200 "out of shared memory" when the segment is full. */
void *ShmemAlloc(Size size);
bool ShmemAddrIsValid(const void *addr);
/*
 * Finds or creates the structure called name. *foundPtr says whether it
 * existed (then the caller must not initialise it). Takes
 * ShmemDirectoryLock. ERROR when the sizes differ or space runs out.
 */
void *ShmemInitStruct(const char *name, Size size, bool *foundPtr);
/* Finds or creates a shared hash table whose header and directory are
 * registered under name; its entries come from ShmemAlloc. */
DynaHashTable *ShmemInitHash(const char *name, long init_size, long max_size, DynaHashControl *infoP,
                             int hash_flags);

/* s1 + s2; ERROR 54000 "requested shared memory size overflows size_t". */
Size add_size(Size s1, Size s2);
/* s1 * s2 (0 when either is 0); the same error on overflow. */
Size mul_size(Size s1, Size s2);

/* Extra bytes for a module, asked for at supervisor start before sizing. */
void RequestAddinShmemSpace(Size size);

/*
 * ShmQueue: a link of two addresses inside a shared structure. A list head
 * links to itself when empty; a detached element has null links. None of
 * these lock: the caller holds whatever guards the list.
 */
struct ShmQueue {
    ShmQueue *prev;
    ShmQueue *next;
};

void SHMQueueInit(ShmQueue *queue);
void SHMQueueElemInit(ShmQueue *queue);
bool SHMQueueIsDetached(const ShmQueue *queue);
void SHMQueueDelete(ShmQueue *queue);
/* Links elem just before queue (at the tail when queue is the head). */
void SHMQueueInsertBefore(ShmQueue *queue, ShmQueue *elem);
/* Links elem just after queue (at the front when queue is the head). */
void SHMQueueInsertAfter(ShmQueue *queue, ShmQueue *elem);
/* The structure whose link at linkOffset follows curElem, or null at the end. */
void *SHMQueueNext(const ShmQueue *queue, const ShmQueue *curElem, Size linkOffset);
void *SHMQueuePrev(const ShmQueue *queue, const ShmQueue *curElem, Size linkOffset);
bool SHMQueueEmpty(const ShmQueue *queue);
