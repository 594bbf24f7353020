/*
 * Durable copies of directories of relation files, for creating and moving
 * databases and for resetting unlogged relations.
 */
#pragma once

#include "c.h"

void copydir(const char *fromdir, const char *todir, bool recurse);
/* Copies one file; the target must not exist. Not flushed. */
void copy_file(const char *fromfile, const char *tofile);
/* Flushes a file or a directory to disk. */
void fsync_fname(const char *fname, bool isdir);
