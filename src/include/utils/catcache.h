/*
 * The catalog caches: reference-counted catalog rows and lists of rows,
 * and the leak reports resource owners print for references left at commit.
 */
#pragma once

#include "c.h"

struct HeapTupleData;
using HeapTuple = HeapTupleData *;
struct CatCList;

/* Drops a reference to a cached row; the current owner records it. */
void ReleaseCatCache(HeapTuple tuple);
void PrintCatCacheLeakWarning(HeapTuple tuple);
/* Drops a reference to a cached list; the current owner records it. */
void ReleaseCatCacheList(CatCList *list);
void PrintCatCacheListLeakWarning(CatCList *list);

/* End of transaction: checks that no cache entry is still referenced. */
void AtEOXact_CatCache(bool isCommit);
