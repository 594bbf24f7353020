/*
 * The regression test driver's framework: settings, the temporary
 * installation and its private server, schedules, the comparison of results
 * with expected files and the summary. A program hands regression_main its
 * two callbacks; qx_regress_main.cpp is the one that runs qxsh scripts.
 */
#pragma once

#include <sys/types.h>

/* A singly linked list of malloc'd strings. */
struct _stringlist {
    char *str;
    _stringlist *next;
};

/* Initialisation callback: adds to the settings before the options are read. */
typedef void (*init_function)();
/*
 * Test-start callback: starts the named test and returns its process id;
 * appends the result files and their expected files, pairwise, to the lists.
 */
typedef pid_t (*test_function)(const char *testname, _stringlist **resultfiles, _stringlist **expectfiles);

/* Settings the callbacks read. */
extern char *bindir;
extern char *libdir;
extern char *datadir;
extern char *host_platform;
extern _stringlist *dblist;
extern bool debug;
extern char *inputdir;
extern char *outputdir;
extern char *launcher;
extern char *qxshdir;

/* Appends a copy of str. */
void add_stringlist_item(_stringlist **listhead, const char *str);
/* Frees the list and empties it. */
void free_stringlist(_stringlist **listhead);
/* Appends each non-empty piece of s cut at any of the delimiter characters. */
void split_to_stringlist(const char *s, const char *delim, _stringlist **listhead);

/* Whether the file can be opened for reading. */
bool file_exists(const char *file);
bool directory_exists(const char *dir);

/* Starts the shell command as a child that replaces the shell; exits 2 when fork fails. */
pid_t spawn_process(const char *cmdline);

/* Prints on standard output and, while it is open, into the log. */
void status(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void status_end();

/* Runs the whole driver; exits with 1 when a test failed, 2 when the tests could not be run. */
int regression_main(int argc, char *argv[], init_function ifunc, test_function tfunc);
