/*
 * File layer: files and directories closed on transaction failure.
 *
 * TODO(standin:fd): register the handles with the current subtransaction and
 * count them against the descriptor budget once the file layer exists.
 */
#include "corvex.h"

#include "storage/fd.h"
#include "utils/resowner.h"

FILE *AllocateFile(const char *name, const char *mode)
{
    return fopen(name, mode);
}

int FreeFile(FILE *file)
{
    return fclose(file);
}

DIR *AllocateDir(const char *dirname)
{
    return opendir(dirname);
}

struct dirent *ReadDir(DIR *dir, const char *dirname)
{
    if (dir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open directory \"%s\": %m", dirname)));
    /* errno tells the end of the directory from a failure */
    errno = 0;
    struct dirent *dent = readdir(dir);
    if (dent != nullptr)
        return dent;
    if (errno)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read directory \"%s\": %m", dirname)));
    return nullptr;
}

int FreeDir(DIR *dir)
{
    if (dir == nullptr)
        return 0;
    return closedir(dir);
}

void FileClose(File file)
{
    /* TODO(standin:fd): close the kernel descriptor and free the virtual file slot. */
    ResourceOwnerForgetFile(CurrentResourceOwner, file);
}
