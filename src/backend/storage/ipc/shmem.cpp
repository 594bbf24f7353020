/*
 * Overflow-checked arithmetic for shared-memory size requests.
 */
#include "corvex.h"

#include "storage/shmem.h"
#include "utils/memutils.h"

Size add_size(Size s1, Size s2)
{
    Size result;

    if (__builtin_add_overflow(s1, s2, &result))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}

Size mul_size(Size s1, Size s2)
{
    Size result;

    if (s1 == 0 || s2 == 0)
        return 0;
    if (__builtin_mul_overflow(s1, s2, &result))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}

/*
 * TODO(standin:shmem): the shared segment's index of named structures
 * replaces this; until then a structure lives in this process's memory and
 * is found again by name, enough for code that sizes and initialises its
 * part in one process.
 */
void *ShmemInitStruct(const char *name, Size size, bool *foundPtr)
{
    struct NamedStruct {
        char name[NAMEDATALEN];
        Size size;
        void *location;
        NamedStruct *next;
    };
    static NamedStruct *index = nullptr;

    for (NamedStruct *e = index; e != nullptr; e = e->next) {
        if (strncmp(e->name, name, NAMEDATALEN) == 0) {
            if (e->size != size)
                ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                                errmsg("ShmemIndex entry size is wrong for data structure \"%s\": expected %zu, actual %zu",
                                       name, size, e->size)));
            *foundPtr = true;
            return e->location;
        }
    }
    NamedStruct *e = (NamedStruct *) MemoryContextAllocZero(TopMemoryContext, sizeof(NamedStruct));
    snprintf(e->name, NAMEDATALEN, "%s", name);
    e->size = size;
    e->location = MemoryContextAllocZero(TopMemoryContext, size);
    e->next = index;
    index = e;
    *foundPtr = false;
    return e->location;
}
