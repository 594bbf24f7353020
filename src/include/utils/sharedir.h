/*
 * Where the installation's shared data (zone files, abbreviation sets)
 * lives, for the code that reads it: derived from the running program's
 * location (my_exec_path) once that is known, the build tree's share
 * directory before, or a directory set explicitly.
 */
#pragma once

#include "c.h"

/* Copies the share directory into ret_path (MAXQXPATH bytes). */
void qx_get_share_path(char *ret_path);

/* Sets the share directory explicitly (tests point it at fixtures); NULL restores the default. */
void qx_set_share_path(const char *path);
