/*
 * Encoding conversion rows of qx_conversion.
 */
#include "catalog/qx_conversion_fn.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "utils/elog.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

// Keeps one catalog row per encoding conversion and looks up the default one for a pair of
// encodings. Creation makes its checks through the syscache first, with the default lookup among
// them, then inserts the row and its index entries, and only then records dependencies, since
// these need the OID that the insert returns. Removal deletes the catalog row alone and leaves the
// dependency rows untouched.
Oid ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
                     int32 contoencoding, Oid conproc, bool def)
{
    if (conname == nullptr)
        elog(ERROR, "no conversion name supplied");
    if (SearchSysCacheExists2(CONVERSION_BY_NAME_NAMESPACE, CStringGetDatum(conname), ObjectIdGetDatum(connamespace)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("conversion \"%s\" already exists", conname)));
    // Only a new default is checked, so one namespace may hold several non-default conversions for
    // the same pair of encodings.
    if (def && OidIsValid(FindDefaultConversion(connamespace, conforencoding, contoencoding)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("default conversion for %s to %s already exists",
                               qx_encoding_to_char((EncodingId) conforencoding),
                               qx_encoding_to_char((EncodingId) contoencoding))));

    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    NameData name;
    namestrcpy(&name, conname);
    // The initialiser fills the array by position, so its order has to follow the column numbers
    // of the catalog. The first entry points at the local name, which must stay alive until
    // heap_form_tuple has copied it.
    Datum values[Natts_qx_conversion] = {NameGetDatum(&name),
                                         ObjectIdGetDatum(connamespace),
                                         ObjectIdGetDatum(conowner),
                                         Int32GetDatum(conforencoding),
                                         Int32GetDatum(contoencoding),
                                         ObjectIdGetDatum(conproc),
                                         BoolGetDatum(def)};
    bool nulls[Natts_qx_conversion] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid oid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);

    // The conversion is the depender in both rows, so a drop of its procedure or its namespace
    // finds it through qx_depend.
    ObjectAddress myself{ConversionRelationId, oid, 0};
    ObjectAddress referenced{ProcedureRelationId, conproc, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {NamespaceRelationId, connamespace, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(ConversionRelationId, oid, conowner);
    // The row has just been inserted, so false skips the search for an earlier extension
    // membership.
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectAccessHook(OAT_POST_CREATE, ConversionRelationId, oid, 0, nullptr);

    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return oid;
}

void RemoveConversionById(Oid conversionOid)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    // With no scan key the whole table is read, and the loop compares the OIDs itself.
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    bool found = false;
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        if (HeapTupleGetOid(tup) == conversionOid) {
            simple_heap_delete(rel, &tup->t_self);
            found = true;
            break;
        }
    }
    heap_endscan(scan);
    if (!found)
        elog(ERROR, "could not find tuple for conversion %u", conversionOid);
    heap_close(rel, RowExclusiveLock);
}

// Returns the procedure of the default conversion, not the OID of its row, or InvalidOid when none
// of the matching rows is marked as default.
Oid FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding)
{
    CatCList *catlist = SearchSysCacheList(CONVERSION_BY_NAMESPACE_ENCODINGS, 3, ObjectIdGetDatum(name_space),
                                           Int32GetDatum(for_encoding), Int32GetDatum(to_encoding), 0);
    Oid proc = InvalidOid;
    // The list holds default and non-default rows alike; the test of proc ends the loop at the
    // first default.
    for (int i = 0; i < catlist->n_members && !OidIsValid(proc); i++) {
        HeapTuple tup = &catlist->members[i]->tuple;
        bool isnull;
        if (DatumGetBool(
                SysCacheGetAttr(CONVERSION_BY_NAMESPACE_ENCODINGS, tup, Anum_qx_conversion_condefault, &isnull)))
            proc = DatumGetObjectId(
                SysCacheGetAttr(CONVERSION_BY_NAMESPACE_ENCODINGS, tup, Anum_qx_conversion_conproc, &isnull));
    }
    // proc is a plain value by now, so it outlives the list.
    ReleaseSysCacheList(catlist);
    return proc;
}
