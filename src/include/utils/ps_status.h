/*
 * The process title: what a child of the supervisor shows in the
 * operating system's process list (whom it serves and what it is doing),
 * written over the program's argument area.
 */
#pragma once

#include "c.h"

/*
 * Records the argument area and moves the environment out of it; returns a
 * heap copy of argv to use from then on. Call first thing in main.
 */
char **save_ps_display_args(int argc, char **argv);
/* Writes the fixed part "corvex: user database host " and the first activity. */
void init_ps_display(const char *username, const char *dbname, const char *host_info,
                     const char *initial_str);
/* Replaces the activity part (only when update_process_title is on, or force). */
void set_ps_display(const char *activity, bool force);
/* The activity part and its length (not NUL-terminated in general). */
const char *get_ps_display(int *displen);
