/*
 * Locating executables: the running program's own (symbolic links
 * followed), a version-checked sibling, and reading the first output line of
 * a program. Failures are reported once (server: LOG; client: standard
 * error) and returned as codes; nothing here raises an error.
 */
#pragma once

#include "c.h"

#include <cstdio>

/* 0 usable, -1 missing / not a regular file / not executable, -2 not readable. */
int validate_exec(const char *path);

/* 0 with the absolute, canonical, symlink-free path of the program in retpath (MAXQXPATH). */
int find_my_exec(const char *argv0, char *retpath);

/* Rewrites path (MAXQXPATH) to its symlink-free canonical form: 0, or -1. */
int resolve_symlinks(char *path);

/*
 * Finds program target next to the running program and checks that its "-V"
 * output is exactly versionstr (newline included): 0 found and matching, -1
 * not found or not runnable, -2 version differs. The sibling is run directly,
 * never through a shell.
 */
int find_other_exec(const char *argv0, const char *target, const char *versionstr,
                    char *retpath);

/*
 * Runs argv[0] with the argument vector argv (no shell; the path is used as
 * given) and reads the first line of its standard output into line (at most
 * maxsize - 1 bytes). Returns line, or null when nothing was read or the
 * program did not exit with status 0.
 */
char *pipe_read_line(const char *const argv[], char *line, int maxsize);

/*
 * Reports a wait status that is not a clean exit ("child process exited with
 * exit code %d", "... was terminated by signal %d", ...): 0 for exit status 0, else -1.
 */
int report_child_status(int exitstatus);

/* Closes a stream opened by popen: 0 when the command exited with status 0, else -1 after a report. */
int pclose_check(FILE *stream);

/* Program start-up: locale from the environment (client programs) and QXSYSCONFDIR. */
void set_qxlocale_qxservice(const char *argv0, const char *app);
