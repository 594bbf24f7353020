/*
 * The SQL help table that \h reads, generated with the statement kinds from
 * src/backend/tcop/statements.def.
 */
#pragma once

#include "libzq/zqexpbuffer.h"

struct _helpStruct {
    const char *cmd;                      /* the command's name, upper case */
    const char *help;                     /* a one-line description */
    void (*syntaxfunc)(ZQExpBuffer buf);  /* appends the syntax synopsis */
    int nl_count;                         /* lines of the synopsis */
};

/* The entries in alphabetical order of their names, ended by an entry with a null name. */
extern const _helpStruct QL_HELP[];
/* The number of entries before the ending one. */
extern const int QL_HELP_COUNT;
