/*
 * The allocation calls of server code: palloc and friends allocate in
 * CurrentMemoryContext and never return null (failure raises an error);
 * pfree and repalloc find the owning context from the chunk itself.
 */
#pragma once

#include "c.h"

#ifndef FRONTEND

struct MemoryContextData;
using MemoryContext = MemoryContextData *;

/* Where plain allocations go. Only MemoryContextSwitchTo should change it. */
extern MemoryContext CurrentMemoryContext;

void *MemoryContextAlloc(MemoryContext context, Size size);
void *MemoryContextAllocZero(MemoryContext context, Size size);
void *MemoryContextAllocZeroAligned(MemoryContext context, Size size);
char *MemoryContextStrdup(MemoryContext context, const char *string);

static inline void *palloc(Size size) { return MemoryContextAlloc(CurrentMemoryContext, size); }
static inline void *palloc0(Size size) { return MemoryContextAllocZero(CurrentMemoryContext, size); }
static inline char *pstrdup(const char *in) { return MemoryContextStrdup(CurrentMemoryContext, in); }

/* Allocates len + 1 bytes, copies exactly len bytes and appends a NUL. */
char *pnstrdup(const char *in, Size len);

void pfree(void *pointer);
void *repalloc(void *pointer, Size size);

/* Bytes the chunk occupies, its 16-byte header included. */
Size GetMemoryChunkSpace(void *pointer);
MemoryContext GetMemoryChunkContext(void *pointer);

/* Makes the context current and returns the previously current one. */
static inline MemoryContext MemoryContextSwitchTo(MemoryContext context)
{
    MemoryContext old = CurrentMemoryContext;
    CurrentMemoryContext = context;
    return old;
}

/*
 * Typed helpers. Records placed in memory contexts are never destroyed by a
 * reset, so they must be trivially destructible.
 */
template <typename T>
static inline T *palloc_object()
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(palloc(sizeof(T)));
}
/* A T in the named context, whatever the current one is. */
template <typename T>
static inline T *MemoryContextAllocObject(MemoryContext context)
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(MemoryContextAlloc(context, sizeof(T)));
}
template <typename T>
static inline T *palloc0_object()
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(palloc0(sizeof(T)));
}
template <typename T>
static inline T *palloc_array(Size n)
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(palloc(sizeof(T) * n));
}
template <typename T>
static inline T *palloc0_array(Size n)
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(palloc0(sizeof(T) * n));
}
template <typename T>
static inline T *repalloc_array(T *pointer, Size n)
{
    static_assert(std::is_trivially_destructible_v<T>, "context memory never runs destructors");
    return static_cast<T *>(repalloc(pointer, sizeof(T) * n));
}

/*
 * RAII switch of CurrentMemoryContext for a scope; the previous context comes
 * back on scope exit, also when an error unwinds through it.
 */
class MemoryContextScope {
  public:
    explicit MemoryContextScope(MemoryContext context) : old_(MemoryContextSwitchTo(context)) {}
    ~MemoryContextScope() { MemoryContextSwitchTo(old_); }
    MemoryContextScope(const MemoryContextScope &) = delete;
    MemoryContextScope &operator=(const MemoryContextScope &) = delete;

  private:
    MemoryContext old_;
};

/* printf into a new string in the current context. */
char *psprintf(const char *fmt, ...) qx_attribute_printf(1, 2);

#endif /* !FRONTEND */
