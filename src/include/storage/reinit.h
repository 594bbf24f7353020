/*
 * Reset of unlogged relations after a crash: their other forks are removed
 * and the init fork is copied over the main fork.
 */
#pragma once

#include "c.h"

#include "storage/relfilenode.h"

#define UNLOGGED_RELATION_CLEANUP 0x0001
#define UNLOGGED_RELATION_INIT 0x0002

void ResetUnloggedRelations(int op);
/*
 * Whether name is a non-temporary relation file: sets the number of file-node
 * digits and the fork.
 */
bool parse_filename_for_nontemp_relation(const char *name, int *oidchars, ForkNumber *fork);
