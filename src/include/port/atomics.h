/*
 * Atomic operations on words in shared memory: reads, writes, fetch-add,
 * compare-and-swap and memory barriers. Spinlocks, lightweight locks and the
 * buffer headers are built on these; nothing else should touch shared words
 * with read-modify-write instructions.
 *
 * Every routine takes a pointer into memory that other processes map too;
 * shared memory is mapped once, before the supervisor forks, so such a
 * pointer means the same word in every process.
 */
#pragma once

#include "c.h"

/* Keeps the compiler from moving memory accesses across this point. */
static inline void qx_compiler_barrier()
{
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

/* Full barrier: no load or store moves across it, in the compiler or the processor. */
static inline void qx_memory_barrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

/* Loads before the barrier complete before loads after it. */
static inline void qx_read_barrier()
{
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
}

/* Stores before the barrier become visible before stores after it. */
static inline void qx_write_barrier()
{
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

/* A hint to the processor that this is a busy-wait loop. */
static inline void qx_spin_delay()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    qx_compiler_barrier();
#endif
}

/* A whole-word read that is never torn or cached in a register. */
static inline uint32 qx_atomic_read_u32(const volatile uint32 *ptr)
{
    return __atomic_load_n(ptr, __ATOMIC_RELAXED);
}

/* A whole-word write; orders nothing by itself. */
static inline void qx_atomic_write_u32(volatile uint32 *ptr, uint32 value)
{
    __atomic_store_n(ptr, value, __ATOMIC_RELAXED);
}

/* A write that becomes visible only after every earlier write of this process. */
static inline void qx_atomic_release_u32(volatile uint32 *ptr, uint32 value)
{
    __atomic_store_n(ptr, value, __ATOMIC_RELEASE);
}

/* Adds add to the word and returns its old value; a full barrier. */
static inline uint32 qx_atomic_fetch_add_u32(volatile uint32 *ptr, int32 add)
{
    return __atomic_fetch_add(ptr, (uint32) add, __ATOMIC_SEQ_CST);
}

/* Subtracts sub from the word and returns its old value; a full barrier. */
static inline uint32 qx_atomic_fetch_sub_u32(volatile uint32 *ptr, uint32 sub)
{
    return __atomic_fetch_sub(ptr, sub, __ATOMIC_SEQ_CST);
}

/*
 * If the word holds *expected, stores newval and returns true; otherwise
 * stores the word's value into *expected and returns false. A full barrier.
 */
static inline bool qx_atomic_compare_exchange_u32(volatile uint32 *ptr, uint32 *expected, uint32 newval)
{
    return __atomic_compare_exchange_n(ptr, expected, newval, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

static inline uint64 qx_atomic_read_u64(const volatile uint64 *ptr)
{
    return __atomic_load_n(ptr, __ATOMIC_RELAXED);
}

static inline void qx_atomic_write_u64(volatile uint64 *ptr, uint64 value)
{
    __atomic_store_n(ptr, value, __ATOMIC_RELAXED);
}

/* A write that becomes visible only after every earlier write of this process. */
static inline void qx_atomic_release_u64(volatile uint64 *ptr, uint64 value)
{
    __atomic_store_n(ptr, value, __ATOMIC_RELEASE);
}

/* Sets the bits of mask in the word and returns its old value; a full barrier. */
static inline uint64 qx_atomic_fetch_or_u64(volatile uint64 *ptr, uint64 mask)
{
    return __atomic_fetch_or(ptr, mask, __ATOMIC_SEQ_CST);
}

static inline uint64 qx_atomic_fetch_add_u64(volatile uint64 *ptr, int64 add)
{
    return __atomic_fetch_add(ptr, (uint64) add, __ATOMIC_SEQ_CST);
}

static inline bool qx_atomic_compare_exchange_u64(volatile uint64 *ptr, uint64 *expected, uint64 newval)
{
    return __atomic_compare_exchange_n(ptr, expected, newval, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
