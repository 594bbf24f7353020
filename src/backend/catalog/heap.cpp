/*
 * Creation and removal of relations with their catalog rows.
 *
 * TODO(standin:catalog): the relation creator and these removal routines;
 * until they are written the removals refuse.
 */
#include "corvex.h"

#include "catalog/heap.h"

#include "utils/elog.h"

void heap_drop_with_catalog(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dropping a relation is not supported yet")));
}

void RemoveAttributeById(Oid, int16)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dropping a column is not supported yet")));
}

void RemoveAttrDefaultById(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("dropping a column default is not supported yet")));
}
