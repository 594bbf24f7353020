/*
 * Index maintenance of catalog rows.
 */
#include "corvex.h"

#include "catalog/indexing.h"

/* TODO(standin:catalog): catalog index maintenance; until catalogs have indexes, there is nothing to maintain. */
CatalogIndexState CatalogOpenIndexes(RelationData *) { return nullptr; }
void CatalogCloseIndexes(CatalogIndexState) {}
void CatalogIndexInsert(CatalogIndexState, HeapTupleData *) {}
void CatalogUpdateIndexes(RelationData *, HeapTupleData *) {}
