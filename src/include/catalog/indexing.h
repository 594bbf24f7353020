/*
 * Index maintenance of catalog rows.
 */
#pragma once

#include "corvex.h"

struct RelationData;
struct HeapTupleData;
struct ResultRelInfo;

/* The open indexes of a catalog, for many rows in a row. */
using CatalogIndexState = ResultRelInfo *;

CatalogIndexState CatalogOpenIndexes(RelationData *heapRel);
void CatalogCloseIndexes(CatalogIndexState indstate);
/* Inserts the index entries of a row just stored. */
void CatalogIndexInsert(CatalogIndexState indstate, HeapTupleData *heapTuple);
/* Opens the catalog's indexes, inserts the row's entries and closes them. */
void CatalogUpdateIndexes(RelationData *heapRel, HeapTupleData *heapTuple);
