/*
 * Combo command ids: when a transaction deletes a row it inserted itself,
 * the row's one command-id field holds a number indexing a per-transaction
 * table of (cmin, cmax) pairs. Only the own transaction resolves them.
 */
#pragma once

#include "c.h"

struct HeapTupleHeaderData;

/* The inserting / deleting command id of a row header, resolving a combo id. */
CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup);
CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup);
/*
 * Before the heap stores *cmax as a row's deleting command: when the row was
 * inserted by this transaction and is not known committed, *cmax becomes the
 * combo id of (cmin, *cmax) and *iscombo true; otherwise both stay plain.
 */
void HeapTupleHeaderAdjustCmax(const HeapTupleHeaderData *tup, CommandId *cmax, bool *iscombo);
/* The pair behind a combo id of this transaction. */
CommandId GetRealCmin(CommandId combocid);
CommandId GetRealCmax(CommandId combocid);
/* Forgets the table at commit, abort and prepare (its memory goes with TopTransactionContext). */
void AtEOXact_ComboCid();
