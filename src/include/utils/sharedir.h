/*
 * Where the installation's shared data (zone files, abbreviation sets)
 * lives, for the code that reads it.
 *
 * TODO(standin): the path routines derive this from the running program's
 * location (get_share_path of my_exec_path); until then it is a settable
 * global that starts as the build tree's share directory.
 */
#pragma once

#include "c.h"

/* Copies the share directory into ret_path (MAXQXPATH bytes). */
void qx_get_share_path(char *ret_path);

/* Replaces the share directory (tests point it at fixtures); NULL restores the default. */
void qx_set_share_path(const char *path);
