/*
 * The shared invalidation queue: a ring of messages with one read position
 * per backend, which also hands out backend ids and keeps each backend id's
 * local transaction-id counter. Readers that fall too far behind are reset
 * instead of waited for.
 */
#pragma once

#include "c.h"

#include "storage/sinval.h"
#include "storage/spin.h"

struct QXPROC;

#define MAXNUMMESSAGES 4096
#define MSGNUMWRAPAROUND (MAXNUMMESSAGES * 262144)
#define CLEANUP_MIN (MAXNUMMESSAGES / 2)
#define CLEANUP_QUANTUM (MAXNUMMESSAGES / 16)
#define SIG_THRESHOLD (MAXNUMMESSAGES / 2)
#define WRITE_QUANTUM 64

struct InvalReaderState {
    int32 ownerPid;           /* 0 free */
    QXPROC *ownerProc;
    int32 readPos;            /* next message number to read */
    bool mustReset;           /* fell behind: reset caches on the next read */
    bool catchupSent;         /* signalled and not yet caught up */
    volatile bool pending;    /* there may be messages to read */
    bool writerOnly;          /* never reads, never holds back clean-up */
    LocalTransactionId savedLocalXid;
};

struct InvalQueueShared {
    int32 oldestNeeded;
    int32 nextWrite;
    int32 cleanupAt;
    int32 slotsInUse;
    int32 slotCount;
    SpinLockWord nextWriteLock; /* guards nextWrite for readers */
    InvalidationMessage ring[MAXNUMMESSAGES];
    InvalReaderState readers[1]; /* slotCount entries */
};

/* The shared queue; set while shared memory is built, inherited by children. */
extern InvalQueueShared *shmInvalBuffer;

Size SInvalShmemSize();
void CreateSharedInvalidationState();
/* Takes a reader slot and the backend id; FATAL 53300 when none is free. */
void SharedInvalBackendInit(bool writerOnly);
/* The slot of the backend with that id, or null. */
QXPROC *BackendIdGetProc(int backendID);
/* The next local transaction id of this backend, never 0. */
LocalTransactionId GetNextLocalTransactionId();

void SIInsertDataEntries(const InvalidationMessage *data, int n);
/* Up to datasize messages; -1 when the caller must reset its caches. */
int SIGetDataEntries(InvalidationMessage *data, int datasize);
/* Recomputes the oldest needed message, resets or signals laggards. */
void SICleanupQueue(bool callerHasWriteLock, int minFree);
