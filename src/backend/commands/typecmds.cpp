/*
 * Type definition commands.
 *
 * TODO(standin:catalog): read the domain's constraint rows (and those of the
 * domains it is based on) and prepare their CHECK expressions; until domains
 * exist no type has constraints.
 */
#include "corvex.h"

#include "commands/typecmds.h"

#include "access/heapam.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}

Oid AssignTypeArrayOid()
{
    /* TODO(standin:binary_upgrade): the preset binary_upgrade_next_array_qx_type_oid of a binary upgrade. */
    if (IsBinaryUpgrade)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("binary upgrade is not supported yet")));
    Relation pg_type = heap_open(TypeRelationId, AccessShareLock);
    Oid type_array_oid = GetNewOid(pg_type);
    heap_close(pg_type, AccessShareLock);
    return type_array_oid;
}
