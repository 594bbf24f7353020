/*
 * Files opened through the server's file-descriptor bookkeeping, so that
 * they are closed again when a transaction aborts.
 */
#pragma once

#include <cstdio>

/* fopen under the server's bookkeeping; null with errno set on failure. */
FILE *AllocateFile(const char *name, const char *mode);
/* Closes a file from AllocateFile; the fclose result. */
int FreeFile(FILE *file);
