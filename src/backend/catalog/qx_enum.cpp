/*
 * Labels of enum types: creating them in order, adding one between two
 * others, renumbering when float4 positions run out, and deleting them.
 */
#include "catalog/qx_enum_fn.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/value.h"
#include "storage/lmgr.h"
#include "utils/elog.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

// Orders the labels of an enum type by a float4 position and, where possible, by OID as well. Even
// OIDs sort the same way as the positions, while an odd OID marks a label whose OID says nothing
// about its place. Creating a type uses even OIDs only; adding a label takes whichever parity fits
// its place, and renumbers the type first when no position is free. This variable passes a preset
// OID to the next added label during a binary upgrade, and is cleared when used.
Oid binary_upgrade_next_qx_enum_oid = InvalidOid;

namespace {


float4 sort_order_of(HeapTuple tup)
{
    bool isnull;
    return DatumGetFloat4(SysCacheGetAttr(ENUM_BY_TYPE_LABEL, tup, Anum_qx_enum_enumsortorder, &isnull));
}

// The pointer leads into the tuple, so it is good only as long as the tuple is held.
const char *label_of(HeapTuple tup)
{
    bool isnull;
    return NameStr(*DatumGetName(SysCacheGetAttr(ENUM_BY_TYPE_LABEL, tup, Anum_qx_enum_enumlabel, &isnull)));
}

// The default argument is evaluated at the call, so routine is the name of the calling function
// and the error is reported under that name.
void check_label_length(const char *label, const char *routine = __builtin_FUNCTION())
{
    // One byte of a name is kept for the terminating zero, so a label of exactly NAMEDATALEN bytes
    // is already too long.
    if (strlen(label) > NAMEDATALEN - 1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_NAME), errmsg("invalid enum label \"%s\"", label),
                    errdetail("Labels must be %d characters or less.", NAMEDATALEN - 1)));
}

void insert_label(Relation rel, Oid enumTypeOid, float4 position, const char *label, Oid oid)
{
    NameData enumlabel;
    namestrcpy(&enumlabel, label);
    Datum values[Natts_qx_enum] = {ObjectIdGetDatum(enumTypeOid), Float4GetDatum(position), NameGetDatum(&enumlabel)};
    bool nulls[Natts_qx_enum] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // The OID has to be on the tuple before the insert, which assigns one of its own only when
    // none is set.
    HeapTupleSetOid(tup, oid);
    simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
}

/* Whether newOid placed at newPosition keeps the even-OID labels' OID order equal to their sort order. */
bool sorts_correctly(Oid newOid, float4 newPosition, HeapTuple *existing, int nelems)
{
    // Take OIDs 100 and 102 at positions 1 and 2. OID 104 at position 1.5 fails on the second
    // label, since 102 is below 104 but 2 is not below 1.5. At position 3 the same OID passes.
    for (int i = 0; i < nelems; i++) {
        Oid oid = HeapTupleGetOid(existing[i]);
        // Odd OIDs promise no order, so they cannot conflict with the new one.
        if (oid % 2 != 0)
            continue;
        bool below = sort_order_of(existing[i]) < newPosition;
        if (below != (oid < newOid))
            return false;
    }
    return true;
}

} // namespace

// Compares rather than subtracts, because Oid is unsigned and a difference could wrap around.
int oid_cmp(const void *p1, const void *p2)
{
    Oid a = *(const Oid *) p1;
    Oid b = *(const Oid *) p2;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The elements are themselves pointers to tuples, so each argument is a pointer to a HeapTuple.
int sort_order_cmp(const void *p1, const void *p2)
{
    float4 a = sort_order_of(*(HeapTuple const *) p1);
    float4 b = sort_order_of(*(HeapTuple const *) p2);
    return a < b ? -1 : a > b ? 1 : 0;
}

void EnumValuesCreate(Oid enumTypeOid, List *vals)
{
    int num_elems = list_length(vals);
    Relation rel = heap_open(EnumRelationId, RowExclusiveLock);

    /* Even OIDs only, ascending, so that the first label gets the smallest even if the counter wrapped. */
    std::vector<Oid> oids(num_elems);
    for (Oid &oid : oids) {
        do {
            // Odd results are thrown away: if the counter gives 101 to 106, three labels end up
            // with 102, 104 and 106.
            oid = GetNewOid(rel);
        } while (oid % 2 != 0);
    }
    std::sort(oids.begin(), oids.end());

    int position = 1;
    ListItem *lc;
    foreach (lc, vals) {
        const char *label = strVal(lfirst(lc));
        check_label_length(label);
        // position starts at 1 and the vector at 0, so the third label takes position 3 and
        // oids[2], the third smallest OID.
        insert_label(rel, enumTypeOid, (float4) position, label, oids[position - 1]);
        position++;
    }
    heap_close(rel, RowExclusiveLock);
}

void EnumValuesDelete(Oid enumTypeOid)
{
    Relation rel = heap_open(EnumRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_qx_enum_enumtypid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(enumTypeOid));
    SysScanDesc scan = systable_beginscan(rel, EnumTypIdLabelIndexId, true, SnapshotNow, 1, &key);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

void AddEnumLabel(Oid enumTypeOid, const char *newVal, const char *neighbor, bool newValIsAfter)
{
    check_label_length(newVal);
    /* One change of the type's labels at a time; held to the end of the transaction. */
    LockDatabaseObject(TypeRelationId, enumTypeOid, 0, ExclusiveLock);

    Relation rel = heap_open(EnumRelationId, RowExclusiveLock);
    // Runs once in the usual case. After a renumbering it starts again from a fresh list, because
    // the positions read before no longer hold.
    for (;;) {
        CatCList *list = SearchSysCacheList1(ENUM_BY_TYPE_LABEL, ObjectIdGetDatum(enumTypeOid));
        int nelems = list->n_members;
        std::vector<HeapTuple> existing(nelems);
        for (int i = 0; i < nelems; i++)
            existing[i] = &list->members[i]->tuple;
        // The code below takes adjacent entries as neighbours in the type's order, which the cache
        // list does not promise. Only the pointers are sorted; the tuples stay in the list.
        std::sort(existing.begin(), existing.end(),
                  [](HeapTuple a, HeapTuple b) { return sort_order_of(a) < sort_order_of(b); });

        float4 newelemorder;
        if (neighbor == nullptr) {
            // Without a neighbour the label goes to the end, one above the highest position, or to
            // 1 when the type has no labels.
            newelemorder = nelems > 0 ? sort_order_of(existing[nelems - 1]) + 1 : 1;
        } else {
            int nbr_index = 0;
            while (nbr_index < nelems && strcmp(label_of(existing[nbr_index]), neighbor) != 0)
                nbr_index++;
            if (nbr_index >= nelems)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("\"%s\" is not an existing enum label", neighbor)));
            float4 nbr_en = sort_order_of(existing[nbr_index]);
            int other_index = newValIsAfter ? nbr_index + 1 : nbr_index - 1;
            // The neighbour is the first or the last label, so there is no second position to
            // average with. Adding before a first label at 1 gives 0, and the next one before that
            // gives -1.
            if (other_index < 0 || other_index >= nelems) {
                newelemorder = nbr_en + (newValIsAfter ? 1 : -1);
            } else {
                float4 other_en = sort_order_of(existing[other_index]);
                // Between 1 and 2 this gives 1.5. Adding right after the label at 1 again and
                // again gives 1.25, 1.125 and so on down to 1 + 2^-23; the next midpoint rounds
                // back to 1, and the test below catches it.
                newelemorder = (float4) ((nbr_en + other_en) * 0.5f);
                if (newelemorder == nbr_en || newelemorder == other_en) {
                    /* No float4 between the two: spread the labels out and start over. */
                    RenumberEnumType(rel, existing.data(), nelems);
                    // existing points into this list, so the list has to be held until the
                    // renumbering is done.
                    ReleaseCatCacheList(list);
                    continue;
                }
            }
        }

        Oid newOid;
        // The preset OID is used as given, with no test of its parity against the order, so this
        // branch only accepts labels added at the end.
        if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_qx_enum_oid)) {
            if (neighbor != nullptr)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("ALTER TYPE ADD BEFORE/AFTER is incompatible with binary upgrade")));
            newOid = binary_upgrade_next_qx_enum_oid;
            binary_upgrade_next_qx_enum_oid = InvalidOid;
        } else {
            for (;;) {
                // With OIDs 100 and 102 at positions 1 and 2, a label for position 3 refuses 103,
                // which is odd though it sorts correctly, and takes 104. A label for position 1.5
                // takes 103 at once, as it is odd and out of order.
                newOid = GetNewOid(rel);
                bool correct = sorts_correctly(newOid, newelemorder, existing.data(), nelems);
                bool even = newOid % 2 == 0;
                /* An even OID promises order: take it only when it keeps the promise; an odd one only when it cannot. */
                if (even == correct)
                    break;
            }
        }
        // The tuples in existing must not be touched after this; the new position and OID are
        // plain values and remain usable.
        ReleaseCatCacheList(list);
        insert_label(rel, enumTypeOid, newelemorder, newVal, newOid);
        break;
    }
    heap_close(rel, RowExclusiveLock);
}

// existing must be sorted by position, since each row is given its index plus one as its new
// position.
void RenumberEnumType(RelationData *qx_enum, HeapTuple *existing, int nelems)
{
    /* From the last row down, so that no two rows share a position in between. */
    for (int i = nelems - 1; i >= 0; i--) {
        // Positions 1, 1.5 and 2 become 1, 2 and 3: the last row moves from 2 to 3, then the
        // middle one from 1.5 to 2, and the first already fits and is skipped.
        float4 newsortorder = (float4) (i + 1);
        if (sort_order_of(existing[i]) == newsortorder)
            continue;
        HeapTuple newtup = heap_copytuple(existing[i]);
        Datum values[Natts_qx_enum] = {};
        bool nulls[Natts_qx_enum] = {};
        bool replaces[Natts_qx_enum] = {};
        values[Anum_qx_enum_enumsortorder - 1] = Float4GetDatum(newsortorder);
        replaces[Anum_qx_enum_enumsortorder - 1] = true;
        HeapTuple updated = heap_modify_tuple(newtup, RelationGetDescr(qx_enum), values, nulls, replaces);
        // heap_modify_tuple carries t_self over from the old row, so it still names the row to be
        // replaced.
        simple_heap_update(qx_enum, &updated->t_self, updated);
        CatalogUpdateIndexes(qx_enum, updated);
        heap_freetuple(updated);
        heap_freetuple(newtup);
    }
    // Makes the new positions visible to later reads in this transaction. Without it AddEnumLabel
    // would fetch the old positions again and find the same gap closed.
    CommandCounterIncrement();
}
