/*
 * Creating and removing relations with their catalog rows.
 */
#include "corvex.h"

#include "catalog/heap.h"

/* TODO(standin:catalog): relation creation and removal; until they are built, refused. */
RelationData *heap_create(const char *, Oid, Oid, Oid, Oid, tupleDesc *, char, char, bool, bool, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

Oid heap_create_with_catalog(const char *, Oid, Oid, Oid, Oid, Oid, Oid, tupleDesc *, List *, char, char, bool, bool,
                             bool, int, CommitAction, Datum, bool, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

void InsertQxClassTuple(RelationData *, RelationData *, Oid, Datum, Datum)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

void InsertQxAttributeTuple(RelationData *, FormData_qx_attribute *, ResultRelInfo *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

void CheckAttributeType(const char *, Oid, Oid, List *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

FormData_qx_attribute *SystemAttributeDefinition(int16, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation creation is not built yet")));
}

void RemoveStatistics(Oid, int16)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation removal is not built yet")));
}

void DeleteAttributeTuples(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation removal is not built yet")));
}

void DeleteRelationTuple(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("relation removal is not built yet")));
}
