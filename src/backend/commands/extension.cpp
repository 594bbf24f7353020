/*
 * Extensions.
 *
 * TODO(standin:commands): CREATE/ALTER EXTENSION set creating_extension and
 * CurrentExtensionObject while the script runs; until they exist no script
 * ever runs.
 */
#include "corvex.h"

#include "commands/extension.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "utils/name.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

bool creating_extension = false;
Oid CurrentExtensionObject = InvalidOid;

namespace {
constexpr Oid ExtensionOidIndexId = 3080;
constexpr int Anum_qx_extension_extname = 1;
constexpr RegProcedure F_OIDEQ = 184;
} // namespace

char *get_extension_name(Oid ext_oid)
{
    Relation rel = heap_open(ExtensionRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(ext_oid));
    SysScanDesc scan = systable_beginscan(rel, ExtensionOidIndexId, true, SnapshotNow, 1, &key);
    char *result = nullptr;
    HeapTuple tup = systable_getnext(scan);
    if ((tup) != nullptr) {
        bool isnull;
        Datum name = heap_getattr(tup, Anum_qx_extension_extname, RelationGetDescr(rel), &isnull);
        result = pstrdup(NameStr(*DatumGetName(name)));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

Oid get_extension_oid(const char *extname, bool missing_ok)
{
    constexpr Oid ExtensionNameIndexId = 3081;
    Oid oid = GetCatalogOidByName(ExtensionRelationId, ExtensionNameIndexId, Anum_qx_extension_extname, extname);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("extension \"%s\" does not exist", extname)));
    return oid;
}
