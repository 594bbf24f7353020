/*
 * The oid and oidvector types: the text reader shared with parse-tree
 * numbers, and the oidvector constructor used by catalog code.
 */
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"

/* The most elements an oidvector takes from its text or binary form. */
#define OIDVECTOR_MAX_ELEMENTS 100

/*
 * Reads one Oid from s. With endloc, *endloc is where reading stopped;
 * without, only white space may follow. 22P02 for bad syntax, 22003 for a
 * value outside 32 bits (read as signed or unsigned).
 */
Oid oidin_subr(const char *s, char **endloc, const char *routine = __builtin_FUNCTION());
/* A new oidvector (lower bound 0) of n values, zero-filled when oids is null. */
oidvector *buildoidvector(const Oid *oids, int n);
/* An Oid from an integer or float parse-tree number. */
Oid oidparse(Node *node);

/* Bytes of an oidvector of n elements. */
static inline Size OidVectorSize(int n) { return offsetof(oidvector, values) + (Size) n * sizeof(Oid); }
