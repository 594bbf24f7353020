/*
 * The memory-context header record and its operation table. Only the
 * context implementations and the generic tree operations look inside.
 */
#pragma once

#include "c.h"
#include "nodes/nodes.h"
#include "utils/palloc.h"

struct MemoryContextOps {
    void *(*alloc)(MemoryContext context, Size size);
    void (*free_p)(MemoryContext context, void *pointer);
    void *(*realloc)(MemoryContext context, void *pointer, Size size);
    void (*init)(MemoryContext context);
    void (*reset)(MemoryContext context);
    void (*delete_context)(MemoryContext context);
    Size (*get_chunk_space)(MemoryContext context, void *pointer);
    bool (*is_empty)(MemoryContext context);
    void (*stats)(MemoryContext context, int level);
};

struct MemoryContextData {
    NodeTag type;
    const MemoryContextOps *methods;
    MemoryContext parent;
    MemoryContext firstchild;
    MemoryContext nextchild;
    char *name;
    bool isReset;
};

#define MemoryContextIsValid(context) \
    ((context) != nullptr && IsA((context), AllocSetContext))
