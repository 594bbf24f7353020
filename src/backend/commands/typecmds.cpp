/*
 * Type definition commands.
 *
 * TODO(standin:catalog): read the domain's constraint rows (and those of the
 * domains it is based on) and prepare their CHECK expressions; until domains
 * exist no type has constraints.
 */
#include "corvex.h"

#include "commands/typecmds.h"

#include "access/heapam.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "access/htup.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}

Oid AssignTypeArrayOid()
{
    /* TODO(standin:binary_upgrade): the preset binary_upgrade_next_array_qx_type_oid of a binary upgrade. */
    if (IsBinaryUpgrade)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("binary upgrade is not supported yet")));
    Relation pg_type = heap_open(TypeRelationId, AccessShareLock);
    Oid type_array_oid = GetNewOid(pg_type);
    heap_close(pg_type, AccessShareLock);
    return type_array_oid;
}

void RemoveTypeById(Oid typeOid)
{
    constexpr int Anum_qx_type_typtype = 6;
    Relation relation = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typtype, &isnull));
    /*
     * TODO(standin:catalog): an enum's labels (qx_enum) and a range's
     * qx_range row go with the type; until those types can be made, refuse
     * rather than leave their rows behind.
     */
    if (typtype == 'e' || typtype == 'r') {
        ReleaseSysCache(tup);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("dropping enum and range types is not supported yet")));
    }
    simple_heap_delete(relation, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(relation, RowExclusiveLock);
}
