/*
 * Spinlocks: very short exclusive locks on words in shared memory, for
 * updates of a few fields. Hold one only for a handful of instructions and
 * never across a call that can raise an error.
 *
 * TODO(standin:spin): the spinlock subsystem brings s_lock with growing random
 * delays and the "stuck spinlock" report; this form only spins and yields.
 */
#pragma once

#include "c.h"

#include <sched.h>

using slock_t = uint32;

static inline void SpinLockInit(volatile slock_t *lock)
{
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

static inline void SpinLockAcquire(volatile slock_t *lock)
{
    while (__atomic_exchange_n(lock, 1, __ATOMIC_ACQUIRE) != 0)
        sched_yield();
}

static inline void SpinLockRelease(volatile slock_t *lock)
{
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}
