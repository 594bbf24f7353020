/*
 * The "--describe-config" mode: one line per configuration parameter, for
 * tools and documentation.
 */
#pragma once

struct GucVariable;

/* Prints the listing on standard output; the exit status (0). */
int GucInfoMain();
/* Whether the listing shows the parameter (not hidden, in the sample and allowed in the file). */
bool displayStruct(const GucVariable *structToPrint);
/* Prints the parameter's line on standard output. */
void printMixedStruct(const GucVariable *structToPrint);
