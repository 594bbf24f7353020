/*
 * Settings stored per database and role: one row per (database, role)
 * pair, 0 standing for any, holding "name=value" entries; a row whose last
 * entry goes is deleted.
 */
#include "corvex.h"

#include "catalog/qx_db_role_setting.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "utils/array.h"
#include "utils/snapmgr.h"

namespace {


// Keeps settings in one array per database and role and hands them to the GUC code on request.
// Altering looks up the row of the exact pair, lets the GUCArray functions edit its array, and
// then inserts, updates or deletes the row. Applying uses the same index scan but only reads.
// Dropping builds its own heap scan, because there an invalid OID leaves its column unrestricted,
// while in the pair scan it matches a stored 0.
SysScanDesc begin_pair_scan(Relation rel, Oid databaseid, Oid roleid, ScanKeyData (&keys)[2])
{
    ScanKeyInit(&keys[0], Anum_qx_db_role_setting_setdatabase, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(databaseid));
    ScanKeyInit(&keys[1], Anum_qx_db_role_setting_setrole, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(roleid));
    return systable_beginscan(rel, DbRoleSettingDatidRolidIndexId, true, SnapshotNow, 2, keys);
}

/* The row's settings array, or null. */
ArrayType *stored_config(Relation rel, HeapTuple tuple)
{
    bool isnull;
    Datum datum = heap_getattr(tuple, Anum_qx_db_role_setting_setconfig, RelationGetDescr(rel), &isnull);
    // isnull has to be tested first, since the datum of a null column is no array pointer.
    return isnull ? nullptr : DatumGetArrayTypeP(datum);
}

/* Replaces the row's array, or deletes the row when nothing is left in it. */
void replace_or_delete(Relation rel, HeapTuple tuple, ArrayType *a)
{
    // Nothing left can show up as a null pointer or as an array without dimensions, and both lead
    // to the delete.
    if (a == nullptr || ARR_NDIM(a) == 0) {
        simple_heap_delete(rel, &tuple->t_self);
        return;
    }
    Datum values[Natts_qx_db_role_setting] = {};
    bool nulls[Natts_qx_db_role_setting] = {};
    // Columns not flagged here are copied from the old row, so the database and role of the row
    // stay as they are.
    bool replace[Natts_qx_db_role_setting] = {};
    values[Anum_qx_db_role_setting_setconfig - 1] = PointerGetDatum(a);
    replace[Anum_qx_db_role_setting_setconfig - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);
    simple_heap_update(rel, &tuple->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);
}

} // namespace

void AlterSetting(Oid databaseid, Oid roleid, VariableSetStmt *setstmt)
{
    char *valuestr = ExtractSetVariableArgs(setstmt);
    Relation rel = heap_open(DbRoleSettingRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    SysScanDesc scan = begin_pair_scan(rel, databaseid, roleid, keys);
    // One fetch is enough, as a pair has at most one row.
    HeapTuple tuple = systable_getnext(scan);

    // This case comes first because it concerns the whole array and has no single setting name to
    // work with.
    if (setstmt->kind == VAR_RESET_ALL) {
        if (tuple != nullptr) {
            ArrayType *a = stored_config(rel, tuple);
            replace_or_delete(rel, tuple, a != nullptr ? GUCArrayReset(a) : nullptr);
        }
    } else if (tuple != nullptr) {
        ArrayType *a = stored_config(rel, tuple);
        // A null valuestr asks for removal. With {a=1,b=2} stored, setting b to 3 rewrites the
        // array and removing b leaves {a=1}; removing a as well empties it, and the row goes.
        a = valuestr != nullptr ? GUCArrayAdd(a, setstmt->name, valuestr)
                                : (a != nullptr ? GUCArrayDelete(a, setstmt->name) : nullptr);
        replace_or_delete(rel, tuple, a);
    } else if (valuestr != nullptr) {
        // The first setting of a pair starts its array from null. A removal for a pair without a
        // row matches no branch and changes nothing.
        Datum values[Natts_qx_db_role_setting] = {ObjectIdGetDatum(databaseid), ObjectIdGetDatum(roleid),
                                                  PointerGetDatum(GUCArrayAdd(nullptr, setstmt->name, valuestr))};
        bool nulls[Natts_qx_db_role_setting] = {};
        HeapTuple newtuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, newtuple);
        CatalogUpdateIndexes(rel, newtuple);
    }
    systable_endscan(scan);
    /* The lock stays to the end of the transaction. */
    heap_close(rel, NoLock);
}

// Each valid OID adds a key, and the keys narrow the scan together. Database 5 with role 0 deletes
// the rows of database 5 for all roles, and two valid OIDs delete only that pair. With two invalid
// OIDs nkeys stays 0 and the scan returns every row.
void DropSetting(Oid databaseid, Oid roleid)
{
    Relation rel = heap_open(DbRoleSettingRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    int nkeys = 0;
    if (OidIsValid(databaseid))
        ScanKeyInit(&keys[nkeys++], Anum_qx_db_role_setting_setdatabase, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(databaseid));
    // nkeys is also the next free slot, so a role key without a database key lands in keys[0].
    if (OidIsValid(roleid))
        ScanKeyInit(&keys[nkeys++], Anum_qx_db_role_setting_setrole, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(roleid));
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, nkeys, keys);
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;)
        simple_heap_delete(rel, &tup->t_self);
    heap_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

// The caller opens and closes relsetting, so one open catalog can serve several pairs. A pair
// without a row applies nothing.
void ApplySetting(Oid databaseid, Oid roleid, Relation relsetting, GucSource source)
{
    ScanKeyData keys[2];
    SysScanDesc scan = begin_pair_scan(relsetting, databaseid, roleid, keys);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ArrayType *a = stored_config(relsetting, tup);
        /* Stored by ALTER ... SET, which checked who may set what: applied with superuser rights. */
        if (a != nullptr)
            ProcessGUCArray(a, QXC_SUPERUSER, source, GUC_APPLY_SET);
    }
    systable_endscan(scan);
}
