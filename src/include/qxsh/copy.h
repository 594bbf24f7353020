/*
 * COPY whose data travel through the terminal: \copy, and the transfer loops
 * that also serve COPY statements sent as plain SQL.
 */
#pragma once

#include "libzq/libzq-fe.h"

#include <cstdio>

/* What \copy's arguments say. */
struct SlashCopyOptions {
    char *copy_target;    /* the table or query and its column list, as written */
    char *copy_tail;      /* everything after the file name, or null */
    char *file_name;      /* a client-side file, or null for a stream */
    bool terminal_stream; /* pstdin or pstdout was named */
    bool from;            /* FROM rather than TO */
};

/* The options of \copy's argument text, or null after an error message. */
SlashCopyOptions *parse_slash_copy(const char *args);
void free_copy_options(SlashCopyOptions *ptr);
/* Appends to the target text (a new allocation as needed). */
void xstrcat(char **var, const char *more);
/* Runs \copy; true on success. */
bool do_copy(const char *args);

/* The transfer loops: true on success; both leave the connection out of COPY mode. */
bool handleCopyOut(ZQconn *conn, FILE *copystream);
bool handleCopyIn(ZQconn *conn, FILE *copystream, bool isbinary);
