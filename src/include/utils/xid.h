/*
 * Transaction identifiers as SQL values: the xid sort comparator other
 * subsystems use, and the widening of a 32-bit xid to a 64-bit txid by the
 * epoch of the next xid (for the txid functions).
 */
#pragma once

#include "corvex.h"

/* qsort comparator of TransactionId arrays, as plain unsigned numbers. */
int xidComparator(const void *arg1, const void *arg2);

/* (epoch << 32) | xid, the epoch taken from the next xid `last` and its epoch; special xids unchanged. */
uint64 convert_xid(TransactionId xid, TransactionId last, uint32 epoch);
