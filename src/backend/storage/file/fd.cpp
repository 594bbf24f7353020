/*
 * The server's file-descriptor bookkeeping.
 *
 * TODO(standin): the virtual file descriptors and the per-transaction list
 * of allocated files come with the storage subsystem; until then files are
 * plain stdio streams.
 */
#include "corvex.h"

#include "storage/fd.h"

FILE *AllocateFile(const char *name, const char *mode)
{
    return fopen(name, mode);
}

int FreeFile(FILE *file)
{
    return fclose(file);
}
