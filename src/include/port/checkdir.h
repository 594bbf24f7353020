/*
 * Directory checks and creation for programs that lay out a data directory:
 * whether a directory is missing, empty or in use, and creation with its
 * parents. They report nothing; callers print errno's text.
 */
#pragma once

#include <sys/types.h>

/* 0 missing, 1 exists and empty, 2 exists with entries, -1 unreadable (errno tells why). */
int qx_check_dir(const char *dir);

/*
 * Creates path and any missing parents; intermediate directories get 0777
 * less the file-creation mask but always owner write and search, the last
 * one mode less the mask. An existing directory at path is success. path is
 * changed while the routine runs and keeps no trailing "/" afterwards.
 * 0, or -1 with errno set (ENOTDIR when a parent is a file, EEXIST when path is).
 */
int qx_mkdir_p(char *path, int mode);
