/*
 * The command-line option scanner of the client programs and the server.
 * It never permutes the argument vector: scanning stops at the first
 * argument that is not an option. It keeps its own state variables, so it
 * does not interfere with the C library's scanner.
 */
#pragma once

/* Index of the next argument to scan; starts at 1. */
extern int qx_optind;
/* Messages on standard error when non-zero (the default). */
extern int qx_opterr;
/* The option character last examined. */
extern int qx_optopt;
/* The argument of the last option, or null. */
extern char *qx_optarg;

/*
 * Returns the next option character, -1 when options end, '?' for an
 * unknown option or a missing argument, or ':' for a missing argument when
 * optstring begins with ':'. A letter followed by ':' takes an argument.
 */
int qx_getopt(int argc, char *const argv[], const char *optstring);
