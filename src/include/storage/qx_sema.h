/*
 * Counting semaphores of the server processes, on System V semaphore sets:
 * reserved and created at start-up by the process that builds shared
 * memory, one per process slot; every process sleeps on its own and is
 * woken by others.
 */
#pragma once

#include "c.h"

/* One semaphore; stored in shared memory, meaningful in every process. */
struct SemaphoreHandle {
    int32 setId;    /* System V identifier of the set */
    int32 semIndex; /* number within the set, 0..15 */
};

/* Reserves room for maxSemas semaphores in sets keyed from port × 1000 + 1;
 * registers the removal of every set as a shared-memory exit callback. */
void QXReserveSemaphores(int maxSemas, int port);
/* Hands out the next semaphore, with the value 1 (reserving process only). */
void QXSemaphoreCreate(SemaphoreHandle *sema);
/* Sets the value to 0. */
void QXSemaphoreReset(SemaphoreHandle *sema);
/* Decrements, sleeping while the value is 0; with interruptOK a pending
 * cancel or terminate is served when a signal interrupts the sleep. */
void QXSemaphoreLock(SemaphoreHandle *sema, bool interruptOK);
/* Increments. */
void QXSemaphoreUnlock(SemaphoreHandle *sema);
/* Decrements if that needs no wait; true on success. */
bool QXSemaphoreTryLock(SemaphoreHandle *sema);
