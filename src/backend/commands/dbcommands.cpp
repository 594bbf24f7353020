/*
 * Database creation and removal, and the replay of their WAL records.
 */
#include "corvex.h"

#include "commands/dbcommands.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

/* datname is the first column of qx_database. */
constexpr int Anum_datname = 1;

char *get_database_name(Oid dbid)
{
    HeapTuple tup = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(dbid));
    if (tup == nullptr)
        return nullptr;
    bool isnull;
    Datum d = SysCacheGetAttr(DATABASE_BY_OID, tup, Anum_datname, &isnull);
    char *name = pstrdup(NameStr(*DatumGetName(d)));
    ReleaseSysCache(tup);
    return name;
}

/*
 * TODO(standin:dbase): replay and description of Database records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void dbase_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "dbase_redo: replay of Database records is not implemented");
}

void dbase_desc(StringInfo, uint8, char *)
{
}

Oid get_database_oid(const char *dbname, bool missing_ok)
{
    constexpr Oid DatabaseNameIndexId = 2671;
    constexpr RegProcedure F_NAMEEQ = 62;
    Relation rel = heap_open(DatabaseRelationId, AccessShareLock);
    NameData name;
    namestrcpy(&name, dbname);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_datname, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&name));
    SysScanDesc scan = systable_beginscan(rel, DatabaseNameIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    Oid oid = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbname)));
    return oid;
}
