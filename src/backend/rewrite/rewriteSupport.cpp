/*
 * Rule look-ups and the relation's rule flag in qx_class.
 */
#include "corvex.h"

#include "rewrite/rewriteSupport.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_rewrite.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace {


} // namespace

bool IsDefinedRewriteRule(Oid owningRel, const char *ruleName)
{
    return SearchSysCacheExists2(RULE_BY_RELATION_NAME, ObjectIdGetDatum(owningRel), CStringGetDatum(ruleName));
}

void SetRelationRuleStatus(Oid relationId, bool relHasRules, bool relIsBecomingView)
{
    Relation relationRelation = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relationId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    TupleDesc desc = RelationGetDescr(relationRelation);
    bool isnull;
    bool hasrules = DatumGetBool(heap_getattr(tuple, Anum_qx_class_relhasrules, desc, &isnull));
    char relkind = DatumGetChar(heap_getattr(tuple, Anum_qx_class_relkind, desc, &isnull));

    if (hasrules != relHasRules || (relIsBecomingView && relkind != 'v')) {
        Datum values[Natts_qx_class] = {};
        bool nulls[Natts_qx_class] = {};
        bool replaces[Natts_qx_class] = {};
        values[Anum_qx_class_relhasrules - 1] = BoolGetDatum(relHasRules);
        replaces[Anum_qx_class_relhasrules - 1] = true;
        if (relIsBecomingView) {
            values[Anum_qx_class_relkind - 1] = CharGetDatum('v');
            replaces[Anum_qx_class_relkind - 1] = true;
        }
        HeapTuple newtuple = heap_modify_tuple(tuple, desc, values, nulls, replaces);
        /* the update invalidates the relation's cache entry */
        simple_heap_update(relationRelation, &tuple->t_self, newtuple);
        CatalogUpdateIndexes(relationRelation, newtuple);
        heap_freetuple(newtuple);
    } else {
        /* nothing to write, but every backend must reload the relation's rules */
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    heap_close(relationRelation, RowExclusiveLock);
}

Oid get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok)
{
    HeapTuple tuple = SearchSysCache2(RULE_BY_RELATION_NAME, ObjectIdGetDatum(relid), CStringGetDatum(rulename));
    if (tuple == nullptr) {
        if (missing_ok)
            return InvalidOid;
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename, get_rel_name(relid))));
    }
    Oid ruleoid = HeapTupleGetOid(tuple);
    ReleaseSysCache(tuple);
    return ruleoid;
}

Oid get_rewrite_oid_without_relid(const char *rulename, Oid *reloid, bool missing_ok)
{
    NameData name;
    namestrcpy(&name, rulename);
    ScanKeyData entry;
    ScanKeyInit(&entry, Anum_qx_rewrite_rulename, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&name));

    Relation RewriteRelation = heap_open(RewriteRelationId, AccessShareLock);
    HeapScanDesc scanDesc = heap_beginscan(RewriteRelation, SnapshotNow, 1, &entry);
    Oid ruleoid = InvalidOid;
    HeapTuple htup = heap_getnext(scanDesc, ScanDirectionKind::Forward);
    if (htup != nullptr) {
        ruleoid = HeapTupleGetOid(htup);
        if (reloid != nullptr) {
            bool isnull;
            *reloid = DatumGetObjectId(
                heap_getattr(htup, Anum_qx_rewrite_ev_class, RelationGetDescr(RewriteRelation), &isnull));
        }
        if (heap_getnext(scanDesc, ScanDirectionKind::Forward) != nullptr)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("there are multiple rules named \"%s\"", rulename),
                            errhint("Specify a relation name as well as a rule name.")));
    } else if (!missing_ok) {
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("rule \"%s\" does not exist", rulename)));
    }
    heap_endscan(scanDesc);
    heap_close(RewriteRelation, AccessShareLock);
    return ruleoid;
}
