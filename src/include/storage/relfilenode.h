/*
 * The physical identity of a relation's files: tablespace, database and
 * relation file numbers.
 */
#pragma once

#include "c.h"
#include "catalog/qx_oids.h"

struct RelFileNode {
    Oid spcNode;
    Oid dbNode;
    Oid relNode;
};

static inline bool RelFileNodeEquals(const RelFileNode &a, const RelFileNode &b)
{
    return a.relNode == b.relNode && a.dbNode == b.dbNode && a.spcNode == b.spcNode;
}

/* The forks of a relation. */
enum ForkNumber {
    InvalidForkNumber = -1,
    MAIN_FORKNUM = 0,
    FSM_FORKNUM,
    VISIBILITYMAP_FORKNUM,
    INIT_FORKNUM,
};
#define MAX_FORKNUM INIT_FORKNUM

/* Fork names as they appear in file names ("main" never does). */
inline constexpr const char *forkNames[] = {"main", "fsm", "vm", "init"};

/*
 * Length of the fork name that name begins with, 0 when none; the fork
 * found goes to *fork when it is given.
 */
int forkname_chars(const char *str, ForkNumber *fork);

/*
 * Whether what follows a file node's digits in a file name is an optional
 * "_" and fork name, an optional "." and segment digits, and nothing else;
 * the fork (main when none is named) goes to *fork when it is given.
 */
bool parse_relfile_suffix(const char *suffix, ForkNumber *fork);

/* The directory names of tablespaces other than the two fixed ones
 * (DEFAULTTABLESPACE_OID, GLOBALTABLESPACE_OID of the catalog data). */
#define TABLESPACE_VERSION_DIRECTORY "QX_9.2_201204301"

/*
 * Path of a fork's file relative to the data directory, newly allocated in
 * the current memory context; backend is -1 for a non-temporary relation.
 */
char *relpathbackend(RelFileNode rnode, int backend, ForkNumber forknum);
/* The same with no backend. */
static inline char *relpathperm(RelFileNode rnode, ForkNumber forknum)
{
    return relpathbackend(rnode, -1, forknum);
}
