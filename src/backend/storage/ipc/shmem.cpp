/*
 * Overflow-checked arithmetic for shared-memory size requests.
 */
#include "corvex.h"

#include "storage/shmem.h"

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
