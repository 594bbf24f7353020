/*
 * The Limit node: the window of its child's rows after OFFSET rows and at
 * most COUNT rows long, in either direction; it tells a sort below how many
 * rows will be needed.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

/* The values of LimitNodeState.limitState. */
enum LimitStateCode : int32 {
    LimitInitial = 0,     /* offset and count not computed yet */
    LimitRescan = 1,      /* computed; the offset rows are still to be skipped */
    LimitEmpty = 2,       /* the window is empty */
    LimitInWindow = 3,    /* subSlot holds a row of the window */
    LimitSubplanEnd = 4,  /* the child ran out going forward inside the window */
    LimitWindowEnd = 5,   /* stepped past the window's end going forward */
    LimitWindowStart = 6, /* stepped before the window's start going backward */
};

LimitNodeState *ExecInitLimit(Limit *node, ExecutorState *estate, int eflags);
TupleTableSlot *ExecLimit(LimitNodeState *node);
void ExecEndLimit(LimitNodeState *node);
void ExecReScanLimit(LimitNodeState *node);
