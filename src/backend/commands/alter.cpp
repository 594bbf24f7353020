/*
 * ALTER ... RENAME, OWNER TO and SET SCHEMA by object kind, and the generic
 * schema move.
 */
#include "corvex.h"

#include "commands/alter.h"

#include "access/heapam.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {

/* TODO(standin:objectcmds): the other kinds' RENAME, OWNER TO and SET SCHEMA come with their commands. */
[[noreturn]] void refuse_kind(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not supported yet", what)));
}

} // namespace

void ExecRenameStmt(RenameStmt *stmt)
{
    switch (stmt->objkind) {
    case OBJECT_FUNCTION:
        RenameFunction(stmt->object_name, stmt->object_args, stmt->new_name);
        break;
    case OBJECT_LANGUAGE:
        RenameLanguage(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        RenameType(stmt);
        break;
    case OBJECT_TRIGGER:
        renametrig(stmt);
        break;
    default:
        refuse_kind("this form of ALTER ... RENAME");
    }
}

void ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
    Oid newowner = get_role_oid(stmt->new_owner, false);
    switch (stmt->objkind) {
    case OBJECT_FUNCTION:
        AlterFunctionOwner(stmt->object_name, stmt->object_args, newowner);
        break;
    case OBJECT_LANGUAGE:
        AlterLanguageOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        AlterTypeOwner(stmt->object_name, newowner, stmt->objkind);
        break;
    default:
        refuse_kind("this form of ALTER ... OWNER TO");
    }
}

void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
    switch (stmt->objkind) {
    case OBJECT_FUNCTION:
    case OBJECT_AGGREGATE:
        AlterFunctionNamespace(stmt->object_name, stmt->object_args, stmt->objkind == OBJECT_AGGREGATE,
                               stmt->new_schema);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        AlterTypeNamespace(stmt->object_name, stmt->new_schema, stmt->objkind);
        break;
    default:
        refuse_kind("this form of ALTER ... SET SCHEMA");
    }
}

Oid AlterObjectNamespace(Relation rel, int oidCacheId, int nameCacheId, Oid objid, Oid nspOid, int Anum_name,
                         int Anum_namespace, int Anum_owner, PrivilegeObjectKind acl_kind)
{
    Oid classId = RelationGetRelid(rel);
    HeapTuple tup = SearchSysCacheCopy1(oidCacheId, ObjectIdGetDatum(objid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for object %u of catalog \"%s\"", objid, RelationGetRelationName(rel));
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Datum name = heap_getattr(tup, Anum_name, desc, &isnull);
    Oid oldNspOid = DatumGetObjectId(heap_getattr(tup, Anum_namespace, desc, &isnull));

    CheckSetNamespace(oldNspOid, nspOid, classId, objid);

    if (!superuser()) {
        if (Anum_owner <= 0)
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to set schema of %s", getObjectDescriptionOids(classId, objid))));
        Oid ownerId = DatumGetObjectId(heap_getattr(tup, Anum_owner, desc, &isnull));
        if (!has_privs_of_role(GetUserId(), ownerId))
            aclcheck_error(ACLCHECK_NOT_OWNER, acl_kind, NameStr(*DatumGetName(name)));
        AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));
    }

    if (nameCacheId >= 0 && SearchSysCacheExists2(nameCacheId, name, ObjectIdGetDatum(nspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("%s already exists in schema \"%s\"", getObjectDescriptionOids(classId, objid),
                               get_namespace_name(nspOid))));

    CatalogUpdateColumns(rel, tup, {{Anum_namespace, ObjectIdGetDatum(nspOid), false}});
    changeDependencyFor(classId, objid, NamespaceRelationId, oldNspOid, nspOid);
    heap_freetuple(tup);
    return oldNspOid;
}
