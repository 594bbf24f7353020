/*
 * Removal of a rule's qx_rewrite row.
 */
#include "corvex.h"

#include "rewrite/rewriteRemove.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_rewrite.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

void RemoveRewriteRuleById(Oid ruleOid)
{
    Relation RewriteRelation = heap_open(RewriteRelationId, RowExclusiveLock);

    ScanKeyData skey;
    ScanKeyInit(&skey, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ruleOid));
    SysScanDesc rcscan = systable_beginscan(RewriteRelation, RewriteOidIndexId, true, SnapshotNow, 1, &skey);
    HeapTuple tuple = systable_getnext(rcscan);
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for rule %u", ruleOid);

    /* No query that may depend on the rule runs while it goes. */
    bool isnull;
    Oid eventRelationOid =
        DatumGetObjectId(heap_getattr(tuple, Anum_qx_rewrite_ev_class, RelationGetDescr(RewriteRelation), &isnull));
    Relation event_relation = heap_open(eventRelationOid, AccessExclusiveLock);

    simple_heap_delete(RewriteRelation, &tuple->t_self);
    systable_endscan(rcscan);
    heap_close(RewriteRelation, RowExclusiveLock);

    /* relhasrules stays set: other backends find out from the reloaded (empty) rule set */
    CacheInvalidateRelcache(event_relation);
    heap_close(event_relation, NoLock);
}
