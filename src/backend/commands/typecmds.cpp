/*
 * Type definition commands, the removal of type rows, and the list of
 * constraints that every value of a domain must pass.
 */
#include "corvex.h"

#include "commands/typecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog_column.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_enum_fn.h"
#include "catalog/qx_range_fn.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "optimizer/planner.h"
#include "utils/format_type.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/varlena.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "access/htup.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {

constexpr Oid ConstraintTypidIndexId = 2666;
constexpr RegProcedure F_OIDEQ = 184;
constexpr int Anum_type_typtype = catalog_column(Schema_qx_type, "typtype");
constexpr int Anum_type_typnotnull = catalog_column(Schema_qx_type, "typnotnull");
constexpr int Anum_type_typbasetype = catalog_column(Schema_qx_type, "typbasetype");

} // namespace

List *GetDomainConstraints(Oid typeOid)
{
    List *result = NIL;
    bool notNull = false;
    Relation conRel = heap_open(ConstraintRelationId, AccessShareLock);
    for (;;) {
        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for type %u", typeOid);
        bool isnull;
        char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typtype, &isnull));
        if (typtype != 'd') {
            ReleaseSysCache(tup);
            break;
        }
        if (DatumGetBool(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typnotnull, &isnull)))
            notNull = true;
        Oid baseType = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typbasetype, &isnull));
        ReleaseSysCache(tup);

        ScanKeyData key;
        ScanKeyInit(&key, Anum_qx_constraint_contypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(typeOid));
        SysScanDesc scan = systable_beginscan(conRel, ConstraintTypidIndexId, true, SnapshotNow, 1, &key);
        /* Each level's checks go in front, so the base-most domain's come first. */
        List *level = NIL;
        while (HeapTuple conTup = systable_getnext(scan)) {
            TupleDesc desc = RelationGetDescr(conRel);
            if (DatumGetChar(heap_getattr(conTup, Anum_qx_constraint_contype, desc, &isnull)) != 'c')
                continue;
            const char *conname =
                NameStr(*DatumGetName(heap_getattr(conTup, Anum_qx_constraint_conname, desc, &isnull)));
            Datum bin = heap_getattr(conTup, Anum_qx_constraint_conbin, desc, &isnull);
            if (isnull)
                elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", format_type_be(typeOid), conname);
            Expr *check = expression_planner((Expr *) stringToNode(text_to_cstring(DatumGetTextP(bin))));
            auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
            item->constraintType = DOM_CONSTRAINT_CHECK;
            item->name = pstrdup(conname);
            item->check = ExecInitExpr(check, nullptr);
            level = lcons(item, level);
        }
        systable_endscan(scan);
        result = list_concat(level, result);
        typeOid = baseType;
    }
    heap_close(conRel, AccessShareLock);
    if (notNull) {
        auto *item = (DomainCheckEntry *) newNode(sizeof(DomainCheckEntry), T_DomainConstraintEvalState);
        item->constraintType = DOM_CONSTRAINT_NOTNULL;
        item->name = pstrdup("NOT NULL");
        item->check = nullptr;
        result = lcons(item, result);
    }
    return result;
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
    Relation relation = heap_open(TypeRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typeOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    bool isnull;
    char typtype = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_type_typtype, &isnull));
    simple_heap_delete(relation, &tup->t_self);
    ReleaseSysCache(tup);
    if (typtype == 'e')
        EnumValuesDelete(typeOid);
    else if (typtype == 'r')
        RangeDelete(typeOid);
    heap_close(relation, RowExclusiveLock);
}
