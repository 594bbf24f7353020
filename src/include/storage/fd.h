/*
 * Files and directories opened through the server's file layer, so that
 * they are closed when the transaction that opened them fails.
 *
 * TODO(standin:fd): descriptor budget, least-recently-used virtual files and
 * release at (sub)transaction end come with the storage file layer; these
 * are plain pass-throughs to stdio and the directory calls.
 */
#pragma once

#include "corvex.h"

#include <dirent.h>

/* Opens a stdio stream; NULL with errno set on failure. */
FILE *AllocateFile(const char *name, const char *mode);
/* Closes a stream from AllocateFile; the result of fclose. */
int FreeFile(FILE *file);

/* Opens a directory; NULL with errno set on failure. */
DIR *AllocateDir(const char *dirname);
/*
 * The next entry, NULL at the end. A NULL dir raises "could not open
 * directory", a read failure "could not read directory" (dirname names it).
 */
struct dirent *ReadDir(DIR *dir, const char *dirname);
/* Closes a directory from AllocateDir. */
int FreeDir(DIR *dir);

/* A virtual file descriptor. */
using File = int32;

/* Closes a virtual file; the current resource owner must record it. */
void FileClose(File file);
