/*
 * Bootstrap mode and the auxiliary processes started with "--boot".
 */
#pragma once

#include "c.h"

/* Entry routine of "--boot": bootstrap or an auxiliary process; never returns. */
qx_attribute_noreturn void AuxiliaryProcessMain(int argc, char *argv[]);

struct IndexInfo;
/* Bootstrap mode: remembers an index for the script's final build instead of building it now. */
void index_register(Oid heap, Oid ind, IndexInfo *indexInfo);
