/*
 * TOAST tables: whether a table needs one, and making it with its index.
 */
#include "catalog/toasting.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "storage/lmgr.h"
#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <cstdio>

Oid binary_upgrade_next_toast_qx_type_oid = InvalidOid;

namespace {

/* TODO(standin:catalog): the TOAST table and its index are made once relation and index creation exist. */
bool create_toast_table(Relation rel, Oid, Oid, Datum)
{
    if (rel->rd_rel->relisshared && !IsBootstrapProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("shared tables cannot be toasted after mkcluster")));
    if (OidIsValid(rel->rd_rel->reltoastrelid) || !needs_toast_table(rel))
        return false;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("creating a TOAST table is not supported yet")));
}

} // namespace

void AlterTableCreateToastTable(Oid relOid, Datum reloptions)
{
    Relation rel = heap_open(relOid, AccessExclusiveLock);
    create_toast_table(rel, InvalidOid, InvalidOid, reloptions);
    heap_close(rel, NoLock);
}

void BootstrapToastTable(const char *relName, Oid toastOid, Oid toastIndexOid)
{
    Relation rel = heap_openrv(makeRangeVar(nullptr, pstrdup(relName), -1), AccessExclusiveLock);
    char kind = RelationGetRelkind(rel);
    /* 'u': a relation the bootstrap script created that is not catalogued yet. */
    if (kind != 'r' && kind != 'u')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table", relName)));
    if (!create_toast_table(rel, toastOid, toastIndexOid, 0))
        elog(ERROR, "\"%s\" does not require a toast table", relName);
    heap_close(rel, NoLock);
}

bool needs_toast_table(Relation rel)
{
    TupleDesc tupdesc = RelationGetDescr(rel);
    int32 data_length = 0;
    bool maxlength_unknown = false;
    bool has_toastable_attrs = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        data_length = int32(att_align_nominal(uintptr_t(data_length), att->attalign));
        if (att->attlen > 0) {
            data_length += att->attlen;
        } else {
            int32 maxlen = type_maximum_size(att->atttypid, att->atttypmod);
            if (maxlen < 0)
                maxlength_unknown = true;
            else
                data_length += maxlen;
            if (att->attlen == -1 && att->attstorage != 'p')
                has_toastable_attrs = true;
        }
    }
    if (!has_toastable_attrs)
        return false;
    if (maxlength_unknown)
        return true;
    int32 tuple_length = int32(MAXALIGN(SizeofHeapTupleHeader + BITMAPLEN(tupdesc->natts)) + MAXALIGN(data_length));
    return tuple_length > int32(TOAST_TUPLE_THRESHOLD);
}
