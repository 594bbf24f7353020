/*
 * Spinlocks: one word in shared memory guarding a few fields for a handful
 * of instructions. Never hold one across a call that may raise an error,
 * sleep or wait for another lock; no error clean-up releases spinlocks, and
 * they do not hold off interrupts.
 */
#pragma once

#include "c.h"

#include "port/atomics.h"

/* 0 free, 1 held; no owner, no waiters. */
using SpinLockWord = uint32;

/*
 * Atomic 32-bit compare-and-swap: stores newval when the word equals
 * expected; returns the value the word held before in every case. A full
 * barrier; the only read-modify-write instruction spinlocks use.
 */
static inline uint32 qx_atomic_cas(volatile SpinLockWord *word, uint32 newval, uint32 expected)
{
    uint32 old = expected;

    qx_atomic_compare_exchange_u32(word, &old, newval);
    return old;
}

/* The test-and-set: true when the lock was already held. */
static inline bool TAS_SPIN(volatile SpinLockWord *word)
{
    return qx_atomic_cas(word, 1, 0) != 0;
}

/* Contended acquisition: spins, sleeps with growing random delays, and
 * reports PANIC "stuck spinlock" after 1000 sleeps. Returns holding the lock. */
int s_lock(volatile SpinLockWord *word, const char *file, int line);
/* PANIC "stuck spinlock (%p) detected at %s:%d"; does not return. */
qx_attribute_noreturn void s_lock_stuck(const volatile void *word, const char *file, int line);

/*
 * The schedule of s_lock for any wait on a word that another process frees
 * within a few instructions (a lock bit inside a larger word): call
 * perform_spin_delay after each failed try, finish_spin_delay once it
 * succeeded. The word, file and line name the wait in the PANIC.
 */
struct SpinDelayStatus {
    int spins;
    int delays;
    int curDelay; /* milliseconds; 0 until the first sleep */
    const volatile void *word;
    const char *file;
    int line;
};
static inline SpinDelayStatus init_spin_delay(const volatile void *word, const char *file, int line)
{
    return SpinDelayStatus{0, 0, 0, word, file, line};
}
void perform_spin_delay(SpinDelayStatus *status);
/* Adapts spins_per_delay to how the wait went. */
void finish_spin_delay(SpinDelayStatus *status);

static inline void SpinInit(volatile SpinLockWord *word)
{
    qx_atomic_release_u32(word, 0);
}

/* One compare-and-swap when uncontended; s_lock only on contention. */
#define SpinAcquire(word)                                  \
    do {                                                   \
        if (TAS_SPIN(word))                                \
            s_lock((word), __FILE__, __LINE__);            \
    } while (0)

/* A store of 0 that follows every write made under the lock. */
static inline void SpinRelease(volatile SpinLockWord *word)
{
    qx_atomic_release_u32(word, 0);
}

/* Failed test-and-sets before each sleep; adapted within 10..1000. */
extern int spins_per_delay;
/* Takes the shared estimate when the process takes its slot. */
void set_spins_per_delay(int shared_spins_per_delay);
/* (shared × 15 + own) / 16, to be stored back into the shared estimate. */
int update_spins_per_delay(int shared_spins_per_delay);
/* Semaphores needed to emulate spinlocks: none, compare-and-swap is always used. */
int SpinlockSemas();

/* How s_lock sleeps, in microseconds; tests may replace it to watch the delays. */
extern void (*s_lock_sleep_hook)(long microsec);
