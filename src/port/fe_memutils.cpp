/*
 * Allocation for client programs: failures print "out of memory" and exit
 * with status 1. The server flavour of this file is empty: the server
 * allocates in memory contexts.
 */
#ifdef FRONTEND

#include "corvex_fe.h"

static void *fe_alloc_or_exit(void *p)
{
    if (p == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return p;
}

void *qx_malloc(size_t size)
{
    /* malloc(0) may return null; ask for one byte so that null means failure. */
    return fe_alloc_or_exit(malloc(size == 0 ? 1 : size));
}

void *qx_malloc0(size_t size)
{
    void *p = qx_malloc(size);
    memset(p, 0, size);
    return p;
}

void *qx_realloc(void *pointer, size_t size)
{
    return fe_alloc_or_exit(realloc(pointer, size == 0 ? 1 : size));
}

char *qx_strdup(const char *in)
{
    if (in == nullptr) {
        fprintf(stderr, "cannot duplicate null pointer (internal error)\n");
        exit(1);
    }
    return (char *) fe_alloc_or_exit(strdup(in));
}

void qx_free(void *pointer)
{
    free(pointer);
}

void *palloc(Size size) { return qx_malloc(size); }
void *palloc0(Size size) { return qx_malloc0(size); }
void *repalloc(void *pointer, Size size) { return qx_realloc(pointer, size); }
char *pstrdup(const char *in) { return qx_strdup(in); }
char *pnstrdup(const char *in, Size size)
{
    char *out = (char *) qx_malloc(size + 1);
    memcpy(out, in, size);
    out[size] = '\0';
    return out;
}
void pfree(void *pointer) { free(pointer); }

#endif /* FRONTEND */
