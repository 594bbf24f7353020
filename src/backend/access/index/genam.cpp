/*
 * Index scan handles and the description of an index entry's key values.
 *
 * TODO(standin:indexam): the catalog scans (systable_*) of the generic
 * interface.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/itup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "lib/stringinfo.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"

IndexScanDesc RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys)
{
    auto *scan = static_cast<IndexScanDesc>(palloc0(sizeof(IndexScanHandle)));
    scan->heap_relation = nullptr;
    scan->index_relation = indexRelation;
    scan->snapshot = SnapshotNow;
    scan->key_count = nkeys;
    scan->orderby_count = norderbys;
    scan->keys = nkeys > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * nkeys)) : nullptr;
    scan->orderby_keys = norderbys > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * norderbys)) : nullptr;
    scan->kill_prior = false;
    scan->started_in_recovery = TransactionStartedDuringRecovery();
    scan->ignore_killed = !scan->started_in_recovery;
    ItemPointerSetInvalid(&scan->heap_tuple.t_self);
    scan->heap_tuple.t_data = nullptr;
    scan->heap_buffer = InvalidBuffer;
    return scan;
}

void IndexScanEnd(IndexScanDesc scan)
{
    if (scan->keys != nullptr)
        pfree(scan->keys);
    if (scan->orderby_keys != nullptr)
        pfree(scan->orderby_keys);
    pfree(scan);
}

char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull)
{
    int natts = IndexRelationGetNumberOfAttributes(indexRelation);
    TupleDesc desc = RelationGetDescr(indexRelation);
    StringInfoData buf;
    initStringInfo(&buf);

    /*
     * TODO(standin:ruleutils): the column list comes from
     * qx_get_indexdef_columns; until it exists the index's own column names
     * stand for it.
     */
    appendStringInfoChar(&buf, '(');
    for (int i = 0; i < natts; i++)
        appendStringInfo(&buf, "%s%s", i > 0 ? ", " : "", NameStr(desc->attrs[i]->attname));
    appendStringInfoString(&buf, ")=(");

    for (int i = 0; i < natts; i++) {
        const char *val = "null";
        if (!isnull[i]) {
            Oid foutoid;
            bool typisvarlena;
            /* The operator class's input type prints the value, not the stored type. */
            getTypeOutputInfo(indexRelation->rd_opcintype[i], &foutoid, &typisvarlena);
            val = OidOutputFunctionCall(foutoid, values[i]);
        }
        appendStringInfo(&buf, "%s%s", i > 0 ? ", " : "", val);
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}
