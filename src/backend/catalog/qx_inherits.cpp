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
#include "storage/lmgr.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <algorithm>
#include <vector>

namespace {


} // namespace

// Follows inheritance links down to the children of a table and up to the ancestors of a type.
// Both directions test the subclass flag of the parent first and skip the inheritance catalog when
// it is not set. The full downward walk calls the single-level one for each table it reaches, so
// child locks are taken as the walk proceeds. The upward search takes no locks on the tables it
// passes.
bool has_subclass(Oid relationId)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relationId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    bool isnull;
    bool result = DatumGetBool(SysCacheGetAttr(RELATION_BY_OID, tuple, Anum_qx_class_relhassubclass, &isnull));
    ReleaseSysCache(tuple);
    return result;
}

// Returns direct children only and does not lock the parent. With NoLock the children are returned
// as the catalog lists them, without a check that they still exist.
List *find_inheritance_children(Oid parentrelId, LockMode lockmode)
{
    /* The flag is never cleared while children exist: without it there is nothing to read. */
    if (!has_subclass(parentrelId))
        return NIL;
    std::vector<Oid> oids;
    oids.reserve(32);
    Relation relation = heap_open(InheritsRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_inherits_inhparent, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(parentrelId));
    SysScanDesc scan = systable_beginscan(relation, InheritsParentIndexId, true, SnapshotNow, 1, &key);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        bool isnull;
        // Keeping plain OIDs lets the scan and the catalog be closed before the loop below waits
        // for any table lock.
        oids.push_back(DatumGetObjectId(heap_getattr(tup, Anum_qx_inherits_inhrelid, RelationGetDescr(relation), &isnull)));
    }
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);

    /* Ascending order keeps concurrent lockers of the same children from deadlocking. */
    std::sort(oids.begin(), oids.end());
    List *list = NIL;
    for (Oid inhrelid : oids) {
        if (lockmode != NoLock) {
            // The wait may be for a transaction that is dropping the child, so only a check made
            // after the lock is granted can be relied on.
            LockRelationOid(inhrelid, lockmode);
            /* A child dropped meanwhile is no child any more. */
            if (!SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(inhrelid))) {
                UnlockRelationOid(inhrelid, lockmode);
                continue;
            }
        }
        list = lappend_oid(list, inhrelid);
    }
    return list;
}

// The result starts with the parent itself, which is not locked here. numparents may be null;
// otherwise it receives a list in the same order, with the number of links found to each table
// from others in the result.
List *find_all_inheritors(Oid parentrelId, LockMode lockmode, List **numparents)
{
    // The list is both result and work queue: children appended at its end are reached by the
    // outer loop later.
    List *rels_list = list_make1_oid(parentrelId);
    List *rel_numparents = list_make1_int(0);
    for (ListItem *l = list_head(rels_list); l != nullptr; l = lnext(l)) {
        List *children = find_inheritance_children(lfirst_oid(l), lockmode);
        for (ListItem *lc = list_head(children); lc != nullptr; lc = lnext(lc)) {
            Oid child = lfirst_oid(lc);
            bool found = false;
            // Both lists are walked in step, so li is at the count that belongs to the table at
            // lo.
            ListItem *lo = list_head(rels_list), *li = list_head(rel_numparents);
            for (; lo != nullptr; lo = lnext(lo), li = lnext(li)) {
                if (lfirst_oid(lo) == child) {
                    // If A has the children B and C, and both have the child D, then D enters with
                    // 1 under B and rises to 2 under C. The result is A, B, C, D with the counts
                    // 0, 1, 1, 2. Since a known table is not appended again, its own children are
                    // read once and a cycle cannot keep the loop going.
                    lfirst_int(li)++;
                    found = true;
                    break;
                }
            }
            if (!found) {
                rels_list = lappend_oid(rels_list, child);
                rel_numparents = lappend_int(rel_numparents, 1);
            }
        }
        list_free(children);
    }
    if (numparents != nullptr)
        *numparents = rel_numparents;
    else
        list_free(rel_numparents);
    return rels_list;
}

// Only parents are compared with the superclass, not the starting table, so passing the same type
// twice is not enough for true. If either type has no table the answer is false.
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId)
{
    Oid subclassRelid = get_typ_typrelid(subclassTypeId);
    Oid superclassRelid = get_typ_typrelid(superclassTypeId);
    if (!OidIsValid(subclassRelid) || !OidIsValid(superclassRelid))
        return false;
    if (!has_subclass(superclassRelid))
        return false;

    /* Breadth first up the parent links; each table is visited once, so a cycle ends too. */
    List *visited = NIL;
    List *queue = list_make1_oid(subclassRelid);
    bool found = false;
    Relation inhrel = heap_open(InheritsRelationId, AccessShareLock);
    while (queue != NIL && !found) {
        Oid relid = linitial_oid(queue);
        queue = list_delete_first(queue);
        // A table reached along two paths is queued twice, and its second copy is dropped here.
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
                // The break leaves only the row scan; the flag then ends the outer loop, after the
                // scan has been closed.
                found = true;
                break;
            }
            queue = lappend_oid(queue, parent);
        }
        systable_endscan(scan);
    }
    heap_close(inhrel, AccessShareLock);
    list_free(visited);
    // An early match can leave tables in the queue.
    list_free(queue);
    return found;
}
