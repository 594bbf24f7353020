/*
 * Listing and deleting directory trees with the system calls (not through
 * the server's descriptor cache). The server build reports WARNINGs and
 * allocates in CurrentMemoryContext; the client build prints on standard
 * error and uses the system allocator.
 */
#pragma once

#include "c.h"

/*
 * The names of the directory's entries except "." and "..", as a
 * null-terminated array of new strings, or null when it cannot be opened.
 * Free with qxfnames_cleanup.
 */
char **qxfnames(const char *path);
void qxfnames_cleanup(char **filenames);

/* Removes everything below path (and path itself when rmtopdir); true when nothing failed. */
bool rmtree(const char *path, bool rmtopdir);
