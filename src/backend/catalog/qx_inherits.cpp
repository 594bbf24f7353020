/*
 * Table inheritance as the inheritance catalog records it.
 */
#include "corvex.h"

#include "catalog/qx_inherits_fn.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "nodes/list.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace {

constexpr int Anum_qx_inherits_inhrelid = 1;
constexpr int Anum_qx_inherits_inhparent = 2;
constexpr RegProcedure F_OIDEQ = 184;

} // namespace

bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId)
{
    Oid subclassRelid = get_typ_typrelid(subclassTypeId);
    Oid superclassRelid = get_typ_typrelid(superclassTypeId);
    if (!OidIsValid(subclassRelid) || !OidIsValid(superclassRelid))
        return false;

    /* Breadth first up the parent links; each table is visited once, so a cycle ends too. */
    List *visited = NIL;
    List *queue = list_make1_oid(subclassRelid);
    bool found = false;
    Relation inhrel = heap_open(InheritsRelationId, AccessShareLock);
    while (queue != NIL && !found) {
        Oid relid = linitial_oid(queue);
        queue = list_delete_first(queue);
        if (list_member_oid(visited, relid))
            continue;
        visited = lappend_oid(visited, relid);

        ScanKeyData key;
        ScanKeyInit(&key, Anum_qx_inherits_inhrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
        SysScanDesc scan = systable_beginscan(inhrel, InheritsRelidSeqnoIndexId, true, SnapshotNow, 1, &key);
        HeapTuple tup;
        while ((tup = systable_getnext(scan)) != nullptr) {
            bool isnull;
            Oid parent = DatumGetObjectId(heap_getattr(tup, Anum_qx_inherits_inhparent, RelationGetDescr(inhrel), &isnull));
            if (parent == superclassRelid) {
                found = true;
                break;
            }
            queue = lappend_oid(queue, parent);
        }
        systable_endscan(scan);
    }
    heap_close(inhrel, AccessShareLock);
    list_free(visited);
    list_free(queue);
    return found;
}
