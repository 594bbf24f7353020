/*
 * Changes of single catalog rows that the definition commands share:
 * replacing some columns of a row, handing an object to a new owner, and
 * deleting a row found by its OID.
 */
#pragma once

#include "corvex.h"

#include <initializer_list>
#include <vector>

struct RelationData;
struct HeapTupleData;

/* One column of a row to replace: its number (from 1) and the new value or null. */
struct CatalogColumnValue {
    int attnum;
    Datum value;
    bool isnull;
};

/*
 * Stores tup (a row of the open catalog rel, opened for writing) with the
 * listed columns replaced and maintains the indexes. tup itself is left as
 * it was; the caller frees it.
 */
void CatalogUpdateColumns(RelationData *rel, HeapTupleData *tup, const CatalogColumnValue *columns, int ncolumns);
inline void CatalogUpdateColumns(RelationData *rel, HeapTupleData *tup, std::initializer_list<CatalogColumnValue> columns)
{
    CatalogUpdateColumns(rel, tup, columns.begin(), int(columns.size()));
}
inline void CatalogUpdateColumns(RelationData *rel, HeapTupleData *tup, const std::vector<CatalogColumnValue> &columns)
{
    CatalogUpdateColumns(rel, tup, columns.data(), int(columns.size()));
}

/*
 * Gives the object of row tup to newOwnerId: replaces the owner column, the
 * old owner in a non-null privilege column (aclAttnum; 0 for a kind without
 * privileges) and the owner dependency. Checks nothing: the caller has made
 * the ownership and membership checks of its kind.
 */
void CatalogChangeOwner(RelationData *rel, HeapTupleData *tup, int ownerAttnum, int aclAttnum, Oid newOwnerId);

/*
 * Deletes the row of catalogId whose OID is objectId, found through the OID
 * index indexId; the internal error "could not find tuple for <what> <OID>"
 * when there is none.
 */
void CatalogDeleteRowByOid(Oid catalogId, Oid indexId, Oid objectId, const char *what);
