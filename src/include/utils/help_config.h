/*
 * The "--describe-config" mode: one line per configuration parameter, for
 * tools and documentation.
 */
#pragma once

/* Prints the listing on standard output; the exit status (0). */
int GucInfoMain();
