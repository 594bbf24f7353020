/*
 * The generic memory-context tree: creation, reset, deletion, re-parenting
 * and the allocation entry points, which dispatch to the implementation's
 * operation table.
 */
#include "corvex.h"

#include "utils/memcontext_callback.h"
#include "utils/memutils.h"

#include <malloc.h>

MemoryContext CurrentMemoryContext = nullptr;
MemoryContext TopMemoryContext = nullptr;
MemoryContext ErrorContext = nullptr;
MemoryContext QxmasterContext = nullptr;
MemoryContext CacheMemoryContext = nullptr;
MemoryContext MessageContext = nullptr;
MemoryContext TopTransactionContext = nullptr;
MemoryContext CurTransactionContext = nullptr;
MemoryContext PortalContext = nullptr;

static void MemoryContextStatsInternal(MemoryContext context, int level);

/* The owner word sits 16 bytes before every chunk handed out. */
static inline StandardChunkHeader *chunk_header(void *pointer)
{
    return (StandardChunkHeader *) ((char *) pointer - STANDARDCHUNKHEADERSIZE);
}

void MemoryContextInit()
{
    AssertState(TopMemoryContext == nullptr);

#ifdef __GLIBC__
    /*
     * Let the C library serve every regular block from its heap and keep
     * freed memory at the top of it up to twice the largest block size, the
     * settings its own adjustment reaches once it has seen a maximal block.
     * Left to start from its small defaults, it maps and unmaps the larger
     * blocks of a growing context, and gives the pages back, on every reset.
     */
    mallopt(M_MMAP_THRESHOLD, ALLOCSET_DEFAULT_MAXSIZE + 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 2 * (ALLOCSET_DEFAULT_MAXSIZE + 1024 * 1024));
#endif

    TopMemoryContext = AllocSetContextCreate(nullptr, "TopMemoryContext", 0, 8 * 1024, 8 * 1024);
    CurrentMemoryContext = TopMemoryContext;

    /*
     * ErrorContext keeps an 8 KB keeper block from the start, so that an
     * "out of memory" report can still be built after memory ran out.
     */
    ErrorContext = AllocSetContextCreate(TopMemoryContext, "ErrorContext", 8 * 1024, 8 * 1024,
                                         8 * 1024);
}

/*
 * The contexts that have reset callbacks, with their lists (newest first).
 * Few contexts have any, so the table is searched in order and only when
 * it is not empty.
 */
namespace {

struct ResetCallbacks {
    MemoryContext context;
    MemoryContextCallback *first;
};

ResetCallbacks *reset_callbacks = nullptr;
int reset_callbacks_count = 0;
int reset_callbacks_capacity = 0;

/* Takes the context's list out of the table, then runs it: a callback may reset or delete contexts itself. */
void call_reset_callbacks(MemoryContext context)
{
    for (int i = 0; i < reset_callbacks_count; i++) {
        if (reset_callbacks[i].context != context)
            continue;
        MemoryContextCallback *cb = reset_callbacks[i].first;
        reset_callbacks[i] = reset_callbacks[--reset_callbacks_count];
        while (cb != nullptr) {
            MemoryContextCallback *next = cb->next;
            (*cb->func)(cb->arg);
            cb = next;
        }
        return;
    }
}

} // namespace

void MemoryContextRegisterResetCallback(MemoryContext context, MemoryContextCallback *cb)
{
    AssertArg(MemoryContextIsValid(context));
    /* The next reset must not be skipped as needless. */
    context->isReset = false;
    for (int i = 0; i < reset_callbacks_count; i++) {
        if (reset_callbacks[i].context == context) {
            cb->next = reset_callbacks[i].first;
            reset_callbacks[i].first = cb;
            return;
        }
    }
    if (reset_callbacks_count == reset_callbacks_capacity) {
        int capacity = reset_callbacks_capacity == 0 ? 16 : reset_callbacks_capacity * 2;
        Size size = sizeof(ResetCallbacks) * (Size) capacity;
        reset_callbacks = static_cast<ResetCallbacks *>(
            reset_callbacks == nullptr ? MemoryContextAlloc(TopMemoryContext, size) : repalloc(reset_callbacks, size));
        reset_callbacks_capacity = capacity;
    }
    cb->next = nullptr;
    reset_callbacks[reset_callbacks_count++] = {context, cb};
}

void MemoryContextReset(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));

    if (context->firstchild != nullptr)
        MemoryContextResetChildren(context);

    /* A context untouched since its last reset needs no work. */
    if (!context->isReset) {
        if (reset_callbacks_count > 0)
            call_reset_callbacks(context);
        (*context->methods->reset)(context);
        context->isReset = true;
    }
}

void MemoryContextResetChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
        MemoryContextReset(child);
}

void MemoryContextDelete(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    /* The root and the current context must never be deleted. */
    Assert(context != TopMemoryContext);
    Assert(context != CurrentMemoryContext);

    MemoryContextDeleteChildren(context);
    if (reset_callbacks_count > 0)
        call_reset_callbacks(context);
    /* Unlink first, so that a failure in the delete operation leaves no dangling child. */
    MemoryContextSetParent(context, nullptr);
    (*context->methods->delete_context)(context);
    pfree(context);
}

void MemoryContextDeleteChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    while (context->firstchild != nullptr)
        MemoryContextDelete(context->firstchild);
}

void MemoryContextResetAndDeleteChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    MemoryContextDeleteChildren(context);
    MemoryContextReset(context);
}

void MemoryContextSetParent(MemoryContext context, MemoryContext new_parent)
{
    AssertArg(MemoryContextIsValid(context));
    AssertArg(context != new_parent);

    if (new_parent == context->parent)
        return;

    if (context->parent != nullptr) {
        MemoryContext parent = context->parent;
        if (context == parent->firstchild) {
            parent->firstchild = context->nextchild;
        } else {
            MemoryContext child;
            for (child = parent->firstchild; child != nullptr; child = child->nextchild) {
                if (context == child->nextchild) {
                    child->nextchild = context->nextchild;
                    break;
                }
            }
        }
    }

    if (new_parent != nullptr) {
        AssertArg(MemoryContextIsValid(new_parent));
        context->parent = new_parent;
        context->nextchild = new_parent->firstchild;
        new_parent->firstchild = context;
    } else {
        context->parent = nullptr;
        context->nextchild = nullptr;
    }
}

MemoryContext MemoryContextGetParent(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    return context->parent;
}

bool MemoryContextIsEmpty(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    if (context->firstchild != nullptr)
        return false;
    return (*context->methods->is_empty)(context);
}

void MemoryContextStats(MemoryContext context)
{
    MemoryContextStatsInternal(context, 0);
}

static void MemoryContextStatsInternal(MemoryContext context, int level)
{
    AssertArg(MemoryContextIsValid(context));
    (*context->methods->stats)(context, level);
    for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
        MemoryContextStatsInternal(child, level + 1);
}

bool MemoryContextContains(MemoryContext context, void *pointer)
{
    if (pointer == nullptr || pointer != (void *) MAXALIGN(pointer))
        return false;
    StandardChunkHeader *header = chunk_header(pointer);
    return header->context == context && AllocSizeIsValid(header->size);
}

MemoryContext MemoryContextCreate(NodeTag tag, Size size, const MemoryContextOps *methods,
                                  MemoryContext parent, const char *name)
{
    Size namelen = strlen(name);
    Size needed = size + namelen + 1;
    MemoryContext node;

    /* Context headers live in the root; only the root itself comes from malloc. */
    if (TopMemoryContext != nullptr) {
        node = (MemoryContext) MemoryContextAlloc(TopMemoryContext, needed);
    } else {
        node = (MemoryContext) malloc(needed);
        if (node == nullptr) {
            /* Nothing can be reported without the root context. */
            fprintf(stderr, "out of memory while creating the root memory context\n");
            abort();
        }
    }

    memset(node, 0, size);
    node->type = tag;
    node->methods = methods;
    node->parent = nullptr;
    node->firstchild = nullptr;
    node->nextchild = nullptr;
    node->isReset = true;
    node->name = ((char *) node) + size;
    memcpy(node->name, name, namelen + 1);

    (*node->methods->init)(node);

    if (parent != nullptr) {
        node->parent = parent;
        node->nextchild = parent->firstchild;
        parent->firstchild = node;
    }
    return node;
}

static inline void check_alloc_size(Size size, const char *routine = __builtin_FUNCTION())
{
    if (!AllocSizeIsValid(size))
        elog_as(routine, ERROR, "invalid memory alloc request size %lu", (unsigned long) size);
}

void *MemoryContextAlloc(MemoryContext context, Size size)
{
    AssertArg(MemoryContextIsValid(context));
    check_alloc_size(size);
    context->isReset = false;
    return (*context->methods->alloc)(context, size);
}

/*
 * Clearing of the small aligned sizes that dominate node creation. The
 * library's memset, not a word loop: the compiler turns such a loop into a
 * string store whose start-up costs more than clearing a few hundred bytes.
 */
static inline void zero_words(void *pointer, Size size)
{
    memset(pointer, 0, size);
}

void *MemoryContextAllocZero(MemoryContext context, Size size)
{
    AssertArg(MemoryContextIsValid(context));
    check_alloc_size(size);
    context->isReset = false;
    void *ret = (*context->methods->alloc)(context, size);
    if ((size & 7) == 0 && size <= 1024)
        zero_words(ret, size);
    else
        memset(ret, 0, size);
    return ret;
}

void *MemoryContextAllocZeroAligned(MemoryContext context, Size size)
{
    AssertArg(MemoryContextIsValid(context));
    check_alloc_size(size);
    context->isReset = false;
    void *ret = (*context->methods->alloc)(context, size);
    zero_words(ret, MAXALIGN(size));
    return ret;
}

char *MemoryContextStrdup(MemoryContext context, const char *string)
{
    Size len = strlen(string) + 1;
    char *nstr = (char *) MemoryContextAlloc(context, len);
    memcpy(nstr, string, len);
    return nstr;
}

char *pnstrdup(const char *in, Size len)
{
    char *out = (char *) palloc(len + 1);
    memcpy(out, in, len);
    out[len] = '\0';
    return out;
}

void pfree(void *pointer)
{
    Assert(pointer != nullptr);
    Assert(pointer == (void *) MAXALIGN(pointer));
    MemoryContext context = chunk_header(pointer)->context;
    AssertArg(MemoryContextIsValid(context));
    (*context->methods->free_p)(context, pointer);
}

void *repalloc(void *pointer, Size size)
{
    Assert(pointer != nullptr);
    Assert(pointer == (void *) MAXALIGN(pointer));
    check_alloc_size(size);
    MemoryContext context = chunk_header(pointer)->context;
    AssertArg(MemoryContextIsValid(context));
    return (*context->methods->realloc)(context, pointer, size);
}

Size GetMemoryChunkSpace(void *pointer)
{
    MemoryContext context = GetMemoryChunkContext(pointer);
    return (*context->methods->get_chunk_space)(context, pointer);
}

MemoryContext GetMemoryChunkContext(void *pointer)
{
    Assert(pointer != nullptr);
    Assert(pointer == (void *) MAXALIGN(pointer));
    MemoryContext context = chunk_header(pointer)->context;
    AssertArg(MemoryContextIsValid(context));
    return context;
}

char *psprintf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        elog(ERROR, "vsnprintf failed: %m");
    }
    char *result = (char *) palloc((Size) needed + 1);
    vsnprintf(result, (Size) needed + 1, fmt, args);
    va_end(args);
    return result;
}
