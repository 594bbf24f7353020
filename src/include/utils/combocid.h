/*
 * Combo command ids: a row inserted and deleted by the same transaction
 * keeps both command ids behind one combo id in its header.
 */
#pragma once

#include "c.h"

struct HeapTupleHeaderData;

/* The inserting command of a row header, resolving a combo id. */
CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup);
/* The deleting command of a row header, resolving a combo id. */
CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup);
