/*
 * Upkeep of a system catalog's indexes after a row of the catalog has been
 * inserted or updated with simple_heap_insert / simple_heap_update.
 */
#pragma once

#include "c.h"

#include "catalog/qx_oids.h"

struct RelationData;
struct HeapTupleData;
struct ResultRelInfo;

/* The catalog with its indexes open; owned by the caller between open and close. */
using CatalogIndexingState = ResultRelInfo *;

/* Opens every index of the open catalog heapRel (row-exclusive locks) for a series of inserts. */
CatalogIndexingState CatalogOpenIndexes(RelationData *heapRel);
/* Closes the indexes, releasing their locks, and frees the state. */
void CatalogCloseIndexes(CatalogIndexingState indstate);
/* Index entries for the row just stored (nothing for a heap-only version). */
void CatalogIndexInsert(CatalogIndexingState indstate, HeapTupleData *heapTuple);
/* Open, insert for one row, close. */
void CatalogUpdateIndexes(RelationData *heapRel, HeapTupleData *heapTuple);
