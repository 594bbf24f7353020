/*
 * The terminal's help texts: command-line options (--help), backslash
 * commands (\?), SQL syntax (\h) and the distribution terms (\copyright).
 */
#pragma once

/* The command-line options, on standard output. */
void usage();
/* The backslash commands, through the pager when the setting asks for it. */
void slashUsage(unsigned short pager);
/* SQL syntax of the commands whose names begin with topic; all names when topic is null or empty. */
void helpSQL(const char *topic, unsigned short pager);
void print_copyright();
