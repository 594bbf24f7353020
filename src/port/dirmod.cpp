/*
 * Listing and removing directory trees with the plain system calls, for
 * code that runs before (or outside) the server's descriptor cache.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/dirmod.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

/*
 * Reports a failure on the file named in the format's one %s: a WARNING in
 * the server, the text with the system error on standard error in the
 * client programs. errno must still hold the failure.
 */
#ifndef FRONTEND
#define report_file_failure(fmt, name) \
    ereport(WARNING, (errcode_for_file_access(), errmsg(fmt ": %m", name)))
#else
#define report_file_failure(fmt, name) \
    fprintf(stderr, fmt ": %s\n", name, strerror(errno))
#endif

char **qxfnames(const char *path)
{
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        report_file_failure("could not open directory \"%s\"", path);
        return nullptr;
    }

    int fnsize = 200;
    int numnames = 0;
    char **filenames = (char **) palloc(fnsize * sizeof(char *));

    struct dirent *file;
    while (errno = 0, (file = readdir(dir)) != nullptr) {
        if (strcmp(file->d_name, ".") == 0 || strcmp(file->d_name, "..") == 0)
            continue;
        /* Room for this name and the terminating null. */
        if (numnames + 1 >= fnsize) {
            fnsize *= 2;
            filenames = (char **) repalloc(filenames, fnsize * sizeof(char *));
        }
        filenames[numnames++] = pstrdup(file->d_name);
    }
    if (errno != 0)
        report_file_failure("could not read directory \"%s\"", path);

    filenames[numnames] = nullptr;
    closedir(dir);
    return filenames;
}

void qxfnames_cleanup(char **filenames)
{
    for (char **fn = filenames; *fn != nullptr; fn++)
        pfree(*fn);
    pfree(filenames);
}

bool rmtree(const char *path, bool rmtopdir)
{
    bool result = true;
    char pathbuf[MAXQXPATH];

    char **filenames = qxfnames(path);
    if (filenames == nullptr)
        return false;

    for (char **filename = filenames; *filename != nullptr; filename++) {
        /* A truncated name could be another file: never act on one. */
        if (snprintf(pathbuf, MAXQXPATH, "%s/%s", path, *filename) >= MAXQXPATH) {
            errno = ENAMETOOLONG;
            report_file_failure("could not remove file or directory \"%s\"", pathbuf);
            result = false;
            continue;
        }

        struct stat statbuf;
        if (lstat(pathbuf, &statbuf) != 0) {
            /* Removed by someone else meanwhile: nothing left to do. */
            if (errno != ENOENT) {
                report_file_failure("could not stat file or directory \"%s\"", pathbuf);
                result = false;
            }
            continue;
        }

        if (S_ISDIR(statbuf.st_mode)) {
            if (!rmtree(pathbuf, true))
                result = false;
        } else if (unlink(pathbuf) != 0 && errno != ENOENT) {
            report_file_failure("could not remove file or directory \"%s\"", pathbuf);
            result = false;
        }
    }

    if (rmtopdir && rmdir(path) != 0) {
        report_file_failure("could not remove file or directory \"%s\"", path);
        result = false;
    }

    qxfnames_cleanup(filenames);
    return result;
}
