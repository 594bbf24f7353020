/*
 * Index maintenance for catalog rows.
 *
 * TODO(standin:catalog): open the catalog's indexes with ExecOpenIndices and
 * insert each row's entries; until then a catalog that has indexes refuses
 * the insertion, and one without indexes needs none.
 */
#include "corvex.h"

#include "catalog/indexing.h"

#include "nodes/list.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/relcache.h"

namespace {
RelationData *standin_indexed_relation(RelationData *heapRel)
{
    if (RelationGetIndexList(heapRel) != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("catalog index maintenance is not supported yet")));
    return heapRel;
}
} // namespace

CatalogIndexState CatalogOpenIndexes(RelationData *heapRel)
{
    standin_indexed_relation(heapRel);
    return nullptr;
}

void CatalogIndexInsert(CatalogIndexState, HeapTupleData *) {}

void CatalogCloseIndexes(CatalogIndexState) {}

void CatalogUpdateIndexes(RelationData *heapRel, HeapTupleData *)
{
    standin_indexed_relation(heapRel);
}
