/*
 * Schema commands: CREATE SCHEMA with its elements, ALTER SCHEMA RENAME and
 * OWNER TO, and the removal of a schema's row.
 */
#include "corvex.h"

#include "commands/schemacmds.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/catalog_rows.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parse_utilcmd.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {

void refuse_reserved_name(const char *routine, const char *name)
{
    if (!allowSystemTableMods && IsReservedName(name))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_RESERVED_NAME), errmsg("unacceptable schema name \"%s\"", name),
                    errdetail("The prefix \"qx_\" is reserved for system schemas.")));
}

void require_database_create()
{
    AclResult aclresult = qx_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_DATABASE, get_database_name(MyDatabaseId));
}

/* The owner change of both entry points; rel is qx_namespace opened RowExclusiveLock. */
void AlterSchemaOwner_internal(HeapTuple tup, Relation rel, Oid newOwnerId)
{
    const FormData_qx_namespace *row = catalog_form<FormData_qx_namespace>(tup);
    /* Giving a schema to its owner changes nothing, so nothing is checked. */
    if (row->nspowner == newOwnerId)
        return;
    Oid schemaOid = HeapTupleGetOid(tup);
    if (!qx_namespace_ownercheck(schemaOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_NAMESPACE, NameStr(row->nspname));
    check_is_member_of_role(GetUserId(), newOwnerId);
    /* The current role, not the new owner, must be able to create schemas here. */
    require_database_create();
    CatalogChangeOwner(rel, tup, Anum_qx_namespace_nspowner, Anum_qx_namespace_nspacl, newOwnerId);
}

} // namespace

void CreateSchemaCommand(CreateSchemaStmt *stmt, const char *queryString)
{
    const char *schemaName = stmt->schemaname;
    Oid saved_uid;
    int save_sec_context;
    GetUserIdAndSecContext(&saved_uid, &save_sec_context);

    Oid owner_uid = stmt->authid != nullptr ? get_role_oid(stmt->authid, false) : saved_uid;

    /* The creator needs CREATE here; the new owner only has to be a role it may act as. */
    require_database_create();
    check_is_member_of_role(saved_uid, owner_uid);
    refuse_reserved_name(QX_FUNCNAME_MACRO, schemaName);

    /* Everything created below belongs to the owner. */
    if (saved_uid != owner_uid)
        SetUserIdAndSecContext(owner_uid, save_sec_context | SECURITY_LOCAL_USERID_CHANGE);

    Oid namespaceId = NamespaceCreate(schemaName, owner_uid, false);
    CommandCounterIncrement();

    OverrideSearchPath *overridePath = GetOverrideSearchPath(CurrentMemoryContext);
    overridePath->schemas = lcons_oid(namespaceId, overridePath->schemas);
    PushOverrideSearchPath(overridePath);

    List *parsetree_list = transformCreateSchemaStmt(stmt);
    ListItem *cell;
    foreach(cell, parsetree_list)
    {
        ProcessUtility(static_cast<Node *>(lfirst(cell)), queryString, nullptr, false, None_Receiver, nullptr);
        CommandCounterIncrement();
    }

    PopOverrideSearchPath();
    SetUserIdAndSecContext(saved_uid, save_sec_context);
}

void RenameSchema(const char *oldname, const char *newname)
{
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(NAMESPACE_BY_NAME, CStringGetDatum(oldname));
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA), errmsg("schema \"%s\" does not exist", oldname)));
    if (OidIsValid(get_namespace_oid(newname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA), errmsg("schema \"%s\" already exists", newname)));
    if (!qx_namespace_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_NAMESPACE, oldname);
    require_database_create();
    /* Only the new name is checked: a reserved old name may be given up. */
    refuse_reserved_name(QX_FUNCNAME_MACRO, newname);

    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_namespace_nspname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterSchemaOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(NAMESPACE_BY_NAME, CStringGetDatum(name));
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA), errmsg("schema \"%s\" does not exist", name)));
    AlterSchemaOwner_internal(tup, rel, newOwnerId);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

void AlterSchemaOwner_oid(Oid schemaOid, Oid newOwnerId)
{
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(NAMESPACE_BY_OID, ObjectIdGetDatum(schemaOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for schema %u", schemaOid);
    AlterSchemaOwner_internal(tup, rel, newOwnerId);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

void RemoveSchemaById(Oid schemaOid)
{
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(NAMESPACE_BY_OID, ObjectIdGetDatum(schemaOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for namespace %u", schemaOid);
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}
