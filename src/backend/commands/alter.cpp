/*
 * ALTER ... RENAME, OWNER TO and SET SCHEMA by object kind, and the generic
 * schema move.
 */
#include "corvex.h"

#include "commands/alter.h"
#include "commands/alter_relation.h"
#include "commands/extension.h"
#include "commands/foreigncmds.h"

#include "access/heapam.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_largeobject.h"
#include "commands/collationcmds.h"
#include "commands/conversioncmds.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/tsearchcmds.h"
#include "commands/schemacmds.h"
#include "commands/tablecmds.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "commands/user.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "tcop/utility.h"
#include "utils/oid.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"


// Routes three parsed ALTER statements to the routine for the object's kind, and supplies the
// shared steps that such routines can use. The statement dispatchers work from names and do no
// permission test of their own; a kind without a case ends in an error. AlterObjectNamespace_oid
// makes the same choice from a catalog and object OID, for callers that have no statement. The
// last two functions do the catalog side of a schema or owner change for any catalog, told by
// column numbers where the name, schema and owner are: they check privileges first and write the
// row last.
void ExecRenameStmt(RenameStmt *stmt)
{
    switch (stmt->objkind) {
    case OBJECT_AGGREGATE:
        RenameAggregate(stmt->object_name, stmt->object_args, stmt->new_name);
        break;
    case OBJECT_COLLATION:
        RenameCollation(stmt->object_name, stmt->new_name);
        break;
    case OBJECT_CONVERSION:
        RenameConversion(stmt->object_name, stmt->new_name);
        break;
    case OBJECT_FUNCTION:
        RenameFunction(stmt->object_name, stmt->object_args, stmt->new_name);
        break;
    case OBJECT_LANGUAGE:
        RenameLanguage(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_ROLE:
        RenameRole(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_OPCLASS:
        // For operator classes and families oldname carries the second argument, while the
        // object's own name is in object_name; the schema and owner statements have a separate
        // access_method field for that.
        RenameOpClass(stmt->object_name, stmt->oldname, stmt->new_name);
        break;
    case OBJECT_OPFAMILY:
        RenameOpFamily(stmt->object_name, stmt->oldname, stmt->new_name);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        // The whole statement is passed, so the callee can still tell a domain from a type by
        // objkind.
        RenameType(stmt);
        break;
    case OBJECT_TRIGGER:
        renametrig(stmt);
        break;
    // All relation kinds share one routine, which gets the statement whole and so can still see
    // which kind was written.
    case OBJECT_TABLE:
    case OBJECT_SEQUENCE:
    case OBJECT_VIEW:
    case OBJECT_INDEX:
    case OBJECT_FOREIGN_TABLE:
        RenameRelation(stmt);
        break;
    case OBJECT_ATTRIBUTE:
    case OBJECT_COLUMN:
        renameatt(stmt);
        break;
    case OBJECT_CONSTRAINT:
        RenameConstraint(stmt);
        break;
    case OBJECT_SCHEMA:
        RenameSchema(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_DATABASE:
        RenameDatabase(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_TABLESPACE:
        RenameTableSpace(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_FDW:
        RenameForeignDataWrapper(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_FOREIGN_SERVER:
        RenameForeignServer(stmt->oldname, stmt->new_name);
        break;
    case OBJECT_TSCONFIGURATION:
        RenameTSConfiguration(stmt->object_name, stmt->new_name);
        break;
    case OBJECT_TSDICTIONARY:
        RenameTSDictionary(stmt->object_name, stmt->new_name);
        break;
    case OBJECT_TSPARSER:
        RenameTSParser(stmt->object_name, stmt->new_name);
        break;
    case OBJECT_TSTEMPLATE:
        RenameTSTemplate(stmt->object_name, stmt->new_name);
        break;
    default:
        elog(ERROR, "unrecognized rename stmt type: %d", (int) stmt->objkind);
    }
}

// Each case resolves the object by name in its own routine. Kinds that live outside schemas, such
// as roles and databases, have no case and reach the error at the end.
void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
    switch (stmt->objkind) {
    case OBJECT_AGGREGATE:
    case OBJECT_FUNCTION:
        // Functions and aggregates share a routine; the flag tells it which of the two the user
        // wrote.
        AlterFunctionNamespace(stmt->object_name, stmt->object_args, stmt->objkind == OBJECT_AGGREGATE,
                               stmt->new_schema);
        break;
    case OBJECT_COLLATION:
        AlterCollationNamespace(stmt->object_name, stmt->new_schema);
        break;
    case OBJECT_CONVERSION:
        AlterConversionNamespace(stmt->object_name, stmt->new_schema);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        AlterTypeNamespace(stmt->object_name, stmt->new_schema, stmt->objkind);
        break;
    case OBJECT_OPCLASS:
        AlterOpClassNamespace(stmt->object_name, stmt->access_method, stmt->new_schema);
        break;
    case OBJECT_OPERATOR:
        AlterOperatorNamespace(stmt->object_name, stmt->object_args, stmt->new_schema);
        break;
    case OBJECT_OPFAMILY:
        AlterOpFamilyNamespace(stmt->object_name, stmt->access_method, stmt->new_schema);
        break;
    case OBJECT_EXTENSION:
        AlterExtensionNamespace(stmt->object_name, stmt->new_schema);
        break;
    // Indexes are not listed, unlike in the rename: they move only along with their table.
    case OBJECT_FOREIGN_TABLE:
    case OBJECT_SEQUENCE:
    case OBJECT_TABLE:
    case OBJECT_VIEW:
        AlterTableNamespace(stmt);
        break;
    case OBJECT_TSCONFIGURATION:
        AlterTSConfigurationNamespace(stmt->object_name, stmt->new_schema);
        break;
    case OBJECT_TSDICTIONARY:
        AlterTSDictionaryNamespace(stmt->object_name, stmt->new_schema);
        break;
    case OBJECT_TSPARSER:
        AlterTSParserNamespace(stmt->object_name, stmt->new_schema);
        break;
    case OBJECT_TSTEMPLATE:
        AlterTSTemplateNamespace(stmt->object_name, stmt->new_schema);
        break;
    default:
        elog(ERROR, "unrecognized AlterObjectSchemaStmt type: %d", (int) stmt->objkind);
    }
}

// Resolves the new owner once, so the routines below take a role OID and not a name.
void ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
    /* An unknown role is reported first, whatever the kind. */
    Oid newowner = get_role_oid(stmt->new_owner, false);
    switch (stmt->objkind) {
    case OBJECT_AGGREGATE:
        AlterAggregateOwner(stmt->object_name, stmt->object_args, newowner);
        break;
    case OBJECT_COLLATION:
        AlterCollationOwner(stmt->object_name, newowner);
        break;
    case OBJECT_CONVERSION:
        AlterConversionOwner(stmt->object_name, newowner);
        break;
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        AlterTypeOwner(stmt->object_name, newowner, stmt->objkind);
        break;
    case OBJECT_FUNCTION:
        AlterFunctionOwner(stmt->object_name, stmt->object_args, newowner);
        break;
    case OBJECT_LANGUAGE:
        // Languages, like the databases, tablespaces, wrappers, servers and schemas below, have
        // unqualified names: object_name is then a list whose first element is the name.
        AlterLanguageOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_LARGEOBJECT:
        // A large object has no name; the list's first element holds its number, which is parsed
        // into an OID.
        LargeObjectAlterOwner(oidparse((Node *) linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_OPCLASS:
        AlterOpClassOwner(stmt->object_name, stmt->access_method, newowner);
        break;
    case OBJECT_OPERATOR:
        // An operator is identified by its name and two operand entries, left then right, so the
        // list must hold exactly two.
        Assert(list_length(stmt->object_args) == 2);
        AlterOperatorOwner(stmt->object_name, (TypeName *) linitial(stmt->object_args),
                           (TypeName *) lsecond(stmt->object_args), newowner);
        break;
    case OBJECT_OPFAMILY:
        AlterOpFamilyOwner(stmt->object_name, stmt->access_method, newowner);
        break;
    case OBJECT_TSCONFIGURATION:
        AlterTSConfigurationOwner(stmt->object_name, newowner);
        break;
    case OBJECT_TSDICTIONARY:
        AlterTSDictionaryOwner(stmt->object_name, newowner);
        break;
    case OBJECT_DATABASE:
        AlterDatabaseOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_TABLESPACE:
        AlterTableSpaceOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_FDW:
        AlterForeignDataWrapperOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_FOREIGN_SERVER:
        AlterForeignServerOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    case OBJECT_SCHEMA:
        AlterSchemaOwner(strVal(linitial(stmt->object_name)), newowner);
        break;
    default:
        elog(ERROR, "unrecognized AlterOwnerStmt type: %d", (int) stmt->objkind);
    }
}

// Moves one object, given by catalog and OID, to schema nspOid and returns the OID of the schema
// it was in. InvalidOid means there was nothing to move: the class has no schema or, for a
// relation, it was in nspOid already.
Oid AlterObjectNamespace_oid(Oid classId, Oid objid, Oid nspOid)
{
    // The zero sub-object number stands for the object as a whole, not one of its columns.
    ObjectAddress address{classId, objid, 0};
    switch (getObjectClass(&address)) {
    case OCLASS_PROC:
        return AlterFunctionNamespace_oid(objid, nspOid);
    case OCLASS_TYPE:
        return AlterTypeNamespace_oid(objid, nspOid);
    case OCLASS_COLLATION:
        return AlterCollationNamespace_oid(objid, nspOid);
    case OCLASS_CONVERSION:
        return AlterConversionNamespace_oid(objid, nspOid);
    case OCLASS_OPERATOR:
        return AlterOperatorNamespace_oid(objid, nspOid);
    case OCLASS_OPCLASS:
        return AlterOpClassNamespace_oid(objid, nspOid);
    case OCLASS_OPFAMILY:
        return AlterOpFamilyNamespace_oid(objid, nspOid);
    case OCLASS_CLASS: {
        // The strongest table lock, held to the end of the transaction since the close below does
        // not release it: no one else can use the relation while its schema is changing.
        Relation rel = relation_open(objid, AccessExclusiveLock);
        // Read before the move, because the return value needs the old schema after the row has
        // been changed.
        Oid oldNspOid = rel->rd_rel->relnamespace;
        /*
         * A table's owned sequence that is also an extension's member has moved with the table already; a
         * table moves with its row type, indexes, sequences and constraints, or they would be left behind in
         * the old schema.
         */
        if (oldNspOid != nspOid)
            AlterTableNamespaceInternal(rel, oldNspOid, nspOid);
        relation_close(rel, NoLock);
        // With relation in schema 16390 and nspOid 16400 the result is 16390; were it in 16400
        // already, the result would be InvalidOid and no row would have been touched.
        return oldNspOid == nspOid ? InvalidOid : oldNspOid;
    }
    case OCLASS_TSPARSER:
        return AlterTSParserNamespace_oid(objid, nspOid);
    case OCLASS_TSDICT:
        return AlterTSDictionaryNamespace_oid(objid, nspOid);
    case OCLASS_TSTEMPLATE:
        return AlterTSTemplateNamespace_oid(objid, nspOid);
    case OCLASS_TSCONFIG:
        return AlterTSConfigurationNamespace_oid(objid, nspOid);
    default:
        /* Objects of this class have no schema. */
        return InvalidOid;
    }
}

// Generic move of one row of catalog rel to schema nspOid, returning the old schema. oidCacheId
// must name a cache keyed by the object's OID alone. A negative nameCacheId skips the test for a
// name clash, and an Anum_owner of zero or less marks a catalog without owners, whose objects only
// a superuser may move. The caller opens and closes rel.
Oid AlterObjectNamespace(Relation rel, int oidCacheId, int nameCacheId, Oid objid, Oid nspOid, int Anum_name,
                         int Anum_namespace, int Anum_owner, PrivilegeObjectKind acl_kind)
{
    Oid classId = RelationGetRelid(rel);
    // A copy, since the row is modified below and the cached one is shared. The name fetched from
    // it points into the tuple, so the tuple is freed only at the end.
    HeapTuple tup = SearchSysCacheCopy1(oidCacheId, ObjectIdGetDatum(objid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for object %u of catalog \"%s\"", objid, RelationGetRelationName(rel));
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Datum name = heap_getattr(tup, Anum_name, desc, &isnull);
    Oid oldNspOid = DatumGetObjectId(heap_getattr(tup, Anum_namespace, desc, &isnull));

    // Judges the pair of schemas before any privilege is looked at, so its complaints come first,
    // for superusers as well.
    CheckSetNamespace(oldNspOid, nspOid, classId, objid);

    if (!superuser()) {
        if (Anum_owner <= 0)
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to set schema of %s", getObjectDescriptionOids(classId, objid))));
        Oid ownerId = DatumGetObjectId(heap_getattr(tup, Anum_owner, desc, &isnull));
        // Membership in the owning role is enough; the user need not be the owner itself.
        if (!has_privs_of_role(GetUserId(), ownerId))
            aclcheck_error(ACLCHECK_NOT_OWNER, acl_kind, NameStr(*DatumGetName(name)));
        // CREATE is asked for on the target schema only; no right on the old schema is tested.
        AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));
    }

    // Applies to superusers too. The cache must be keyed by exactly name and schema; where names
    // are unique only together with something more, such as argument types, this lookup does not
    // fit and the caller passes a negative id and tests for clashes itself.
    if (nameCacheId >= 0 && SearchSysCacheExists2(nameCacheId, name, ObjectIdGetDatum(nspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("%s already exists in schema \"%s\"", getObjectDescriptionOids(classId, objid),
                               get_namespace_name(nspOid))));

    CatalogUpdateColumns(rel, tup, {{Anum_namespace, ObjectIdGetDatum(nspOid), false}});
    // The dependency must follow the column: were it left on the old schema, dropping that schema
    // would take the object along, and the new schema could be dropped from under it.
    changeDependencyFor(classId, objid, NamespaceRelationId, oldNspOid, nspOid);
    heap_freetuple(tup);
    return oldNspOid;
}

// Generic owner change for a row the caller has already fetched and still owns afterwards; tup is
// not freed here. owns is the ownership test for this kind of object, called with the object's OID
// and the current user, and acl_kind only serves to word the error.
void AlterObjectOwner_internal(Relation rel, HeapTuple tup, int Anum_name, int Anum_namespace, int Anum_owner,
                               PrivilegeObjectKind acl_kind, bool (*owns)(Oid, Oid), Oid newOwnerId)
{
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    // Giving an object to its present owner succeeds at once, with no privilege test and no write
    // to the catalog.
    if (DatumGetObjectId(heap_getattr(tup, Anum_owner, desc, &isnull)) == newOwnerId)
        return;
    if (!superuser()) {
        if (!owns(HeapTupleGetOid(tup), GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, acl_kind, NameStr(*DatumGetName(heap_getattr(tup, Anum_name, desc, &isnull))));
        // The user must also be a member of the new owning role, so objects can't be handed to
        // arbitrary roles.
        check_is_member_of_role(GetUserId(), newOwnerId);
        Oid namespaceOid = DatumGetObjectId(heap_getattr(tup, Anum_namespace, desc, &isnull));
        // Tested for the new owner, not the current user as in a schema move: the object must end
        // up where its owner could have created it.
        AclResult aclresult = qx_namespace_aclcheck(namespaceOid, newOwnerId, ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));
    }
    CatalogChangeOwner(rel, tup, Anum_owner, 0, newOwnerId);
}
