/*
 * Plan nodes: the finished plan tree that the planner builds, the plan cache
 * keeps, EXPLAIN prints and the executor runs (making one plan-state node of
 * kind plan kind + 100 for each). The records are generated from
 * src/include/nodes/defs/plannodes.def; they are copied and written in the
 * text form, never compared or read back.
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/nodes.h"
#include "nodes/primnodes.h"

struct tupleDesc;

#include "nodes/plannodes_structs.h"
