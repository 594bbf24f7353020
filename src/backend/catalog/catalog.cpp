/*
 * Facts about catalog relations that do not need a catalog lookup, fork
 * names, and the choice of new row OIDs and relation file nodes.
 */
#include "corvex.h"

#include "catalog/catalog.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/skey.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/relcache.h"
#include "utils/tqual.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ForkNumber forkname_to_number(const char *forkName)
{
    for (int forkNum = 0; forkNum <= MAX_FORKNUM; forkNum++) {
        if (strcmp(forkNames[forkNum], forkName) == 0)
            return (ForkNumber) forkNum;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid fork name"),
                    errhint("Valid fork names are \"main\", \"fsm\", and \"vm\".")));
    return InvalidForkNumber; /* not reached */
}

bool IsSharedRelation(Oid relationId)
{
    /* The generated list is ascending: the shared catalogs, their indexes and TOAST tables. */
    return std::binary_search(std::begin(SharedRelationOids), std::end(SharedRelationOids), relationId);
}

bool IsSystemNamespace(Oid namespaceId)
{
    return namespaceId == QX_CATALOG_NAMESPACE;
}

bool IsToastNamespace(Oid namespaceId)
{
    /* Another session's temporary TOAST schema is not ours to protect or skip. */
    return namespaceId == QX_TOAST_NAMESPACE || isTempToastNamespace(namespaceId);
}

bool IsReservedName(const char *name)
{
    return strncmp(name, "qx_", 3) == 0;
}

bool IsSystemClass(Oid, Form_qx_class reltuple)
{
    Oid nsp = reltuple->relnamespace;
    return IsSystemNamespace(nsp) || IsToastNamespace(nsp);
}

bool IsToastClass(Form_qx_class reltuple)
{
    return IsToastNamespace(reltuple->relnamespace);
}

bool IsSystemRelation(Relation relation)
{
    /* A bare storage descriptor (no catalog row) is never a catalog. */
    if (relation->rd_rel == nullptr)
        return false;
    return IsSystemClass(relation->rd_id, relation->rd_rel);
}

bool IsToastRelation(Relation relation)
{
    return relation->rd_rel != nullptr && IsToastClass(relation->rd_rel);
}

char *GetDatabasePath(Oid dbNode, Oid spcNode)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return pstrdup("global");
    if (spcNode == DEFAULTTABLESPACE_OID)
        return psprintf("base/%u", dbNode);
    return psprintf("qx_tblspc/%u/%s/%u", spcNode, TABLESPACE_VERSION_DIRECTORY, dbNode);
}

Oid GetNewOid(Relation relation)
{
    /* Bootstrap rows carry OIDs that the script chose or the counter hands out; no index exists yet. */
    if (IsBootstrapProcessingMode())
        return GetNewObjectId();

    Oid oidIndex = RelationGetOidIndex(relation);
    if (!OidIsValid(oidIndex)) {
        if (IsSystemRelation(relation))
            ereport(WARNING, (errmsg("generating possibly-non-unique OID for \"%s\"",
                                     RelationGetRelationName(relation))));
        return GetNewObjectId();
    }
    return GetNewOidWithIndex(relation, oidIndex, ObjectIdAttributeNumber);
}

Oid GetNewOidWithIndex(Relation relation, Oid indexId, int16 oidcolumn)
{
    /* Rows of transactions still in progress hold their OIDs too. */
    SnapshotData SnapshotDirty{};
    SnapshotDirty.visibilityTest = HeapTupleSatisfiesDirty;

    /*
     * The counter skips the reserved range, so once as many candidates as
     * there are OID values have collided, every usable OID is taken: give up
     * rather than loop for ever.
     */
    for (uint64 tries = 0; tries <= (uint64) UINT32_MAX; tries++) {
        CHECK_FOR_INTERRUPTS();
        Oid newOid = GetNewObjectId();

        ScanKeyData key;
        ScanKeyInit(&key, oidcolumn, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(newOid));
        SysScanDesc scan = systable_beginscan(relation, indexId, true, &SnapshotDirty, 1, &key);
        bool collides = systable_getnext(scan) != nullptr;
        systable_endscan(scan);
        if (!collides)
            return newOid;
    }
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("could not find a free OID for a row of \"%s\"", RelationGetRelationName(relation)),
                    errdetail("Every object identifier is in use in index %u.", indexId)));
    return InvalidOid; /* not reached */
}

Oid GetNewRelFileNode(Oid reltablespace, Relation pg_class, char relpersistence)
{
    int backend;
    switch (relpersistence) {
    case 't':
        backend = MyBackendId;
        break;
    case 'u':
    case 'p':
        backend = -1;
        break;
    default:
        elog(ERROR, "invalid relpersistence: %c", relpersistence);
        return InvalidOid; /* not reached */
    }

    RelFileNode rnode;
    rnode.spcNode = reltablespace ? reltablespace : MyDatabaseTableSpace;
    rnode.dbNode = rnode.spcNode == GLOBALTABLESPACE_OID ? InvalidOid : MyDatabaseId;

    for (;;) {
        CHECK_FOR_INTERRUPTS();
        rnode.relNode = pg_class != nullptr ? GetNewOid(pg_class) : GetNewObjectId();

        /* Any failure to open means the name is free; a file that exists but cannot be opened fails at create. */
        char *rpath = relpathbackend(rnode, backend, MAIN_FORKNUM);
        int fd = BasicOpenFile(rpath, O_RDONLY, 0);
        pfree(rpath);
        if (fd < 0)
            return rnode.relNode;
        close(fd);
    }
}

Oid GetCatalogOidByName(Oid catalogId, Oid nameIndexId, int nameattnum, const char *name)
{
    NameData key_name;
    namestrcpy(&key_name, name);
    Relation rel = heap_open(catalogId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, nameattnum, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&key_name));
    SysScanDesc scan = systable_beginscan(rel, nameIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    Oid oid = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return oid;
}
