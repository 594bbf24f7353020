/*
 * The tuple-store destination: every row the executor sends is appended
 * to a tuple store (a portal's result, a holdable cursor's kept rows).
 */
#pragma once

#include "corvex.h"

#include "tcop/dest.h"
#include "utils/tuplestore.h"

/* A receiver of kind DestTuplestore; the creator sets its parameters before use. */
DestReceiver *CreateTuplestoreDestReceiver();
/*
 * Where the rows go, the context that holds the store, and whether
 * out-of-line values are copied in line first (rows kept beyond the
 * transaction, whose out-of-line storage may be gone by then).
 */
void SetTuplestoreDestReceiverParams(DestReceiver *self, Tuplestorestate *tStore, MemoryContext tContext,
                                     bool detoast);
