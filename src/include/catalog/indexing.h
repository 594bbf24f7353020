/*
 * Index maintenance for catalog rows: after a catalog row is stored with the
 * heap's simple insert or update, its entries go into every index of the
 * catalog.
 */
#pragma once

#include "c.h"

struct RelationData;
struct HeapTupleData;
struct ResultRelInfo;

/* The open indexes of one catalog, from CatalogOpenIndexes to CatalogCloseIndexes. */
using CatalogIndexState = ResultRelInfo *;

/* Opens every index of the catalog heapRel (row-exclusive locks). */
CatalogIndexState CatalogOpenIndexes(RelationData *heapRel);
/* Index entries for the row just stored, in every index of the catalog. */
void CatalogIndexInsert(CatalogIndexState indstate, HeapTupleData *heapTuple);
/* Closes the indexes and frees the state. */
void CatalogCloseIndexes(CatalogIndexState indstate);
/* Opens the indexes, inserts the row's entries and closes them again. */
void CatalogUpdateIndexes(RelationData *heapRel, HeapTupleData *heapTuple);
