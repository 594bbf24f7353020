/*
 * Allocation for client programs and the client flavour of the portability
 * routines: on failure they print "out of memory" on standard error and exit
 * with status 1, so callers never see a null result.
 */
#pragma once

#include "c.h"

void *qx_malloc(size_t size);
void *qx_malloc0(size_t size);
void *qx_realloc(void *pointer, size_t size);
char *qx_strdup(const char *in);
void qx_free(void *pointer);

/* Client flavours of the server's names, for code compiled both ways. */
#ifdef FRONTEND
void *palloc(Size size);
void *palloc0(Size size);
void *repalloc(void *pointer, Size size);
char *pstrdup(const char *in);
char *pnstrdup(const char *in, Size size);
void pfree(void *pointer);
#endif
