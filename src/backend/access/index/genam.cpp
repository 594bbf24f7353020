/*
 * Scan handles of the generic index interface.
 *
 * TODO(standin:index): the generic index interface completes this file
 * with catalog scans; the scan handle the access methods need is here.
 */
#include "corvex.h"

#include "access/genam.h"

IndexScanHandle *RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys)
{
    IndexScanHandle *scan = palloc0_object<IndexScanHandle>();
    scan->index_relation = indexRelation;
    scan->key_count = nkeys;
    scan->orderby_count = norderbys;
    scan->keys = nkeys > 0 ? palloc0_array<ScanKeyData>(size_t(nkeys)) : nullptr;
    scan->orderby_keys = norderbys > 0 ? palloc0_array<ScanKeyData>(size_t(norderbys)) : nullptr;
    scan->ignore_killed = true;
    ItemPointerSetInvalid(&scan->heap_tuple.t_self);
    return scan;
}

void IndexScanEnd(IndexScanHandle *scan)
{
    if (scan->keys != nullptr)
        pfree(scan->keys);
    if (scan->orderby_keys != nullptr)
        pfree(scan->orderby_keys);
    pfree(scan);
}
