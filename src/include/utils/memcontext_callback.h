/*
 * Functions run when a memory context is next reset or deleted, before its
 * memory goes: for resources that live outside the context (memory of the
 * process heap, say) but belong to what it holds.
 */
#pragma once

#include "c.h"
#include "utils/palloc.h"

struct MemoryContextCallback {
    void (*func)(void *arg);
    void *arg;
    MemoryContextCallback *next; /* set by the registration */
};

/*
 * Runs cb->func (cb->arg) once, at the context's next reset or deletion;
 * callbacks of one context run newest first. The caller owns the record,
 * which usually lives in the context itself.
 */
void MemoryContextRegisterResetCallback(MemoryContext context, MemoryContextCallback *cb);
