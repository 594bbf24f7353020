/*
 * CREATE [DEFAULT] CONVERSION, and the rename, owner and schema changes of
 * a conversion.
 */
#include "commands/conversioncmds.h"

#include "access/heapam.h"
#include "catalog/catalog_rows.h"
#include "catalog/namespace.h"
#include "catalog/qx_conversion_fn.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "commands/alter.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"

// Checks the schema, both encodings and the procedure, then tries the procedure once on the
// requested pair before recording the conversion. An error at any step leaves no catalog row
// behind.
void CreateConversionCommand(CreateConversionStmt *stmt)
{
    char *conversion_name;
    Oid namespaceId = QualifiedNameGetCreationNamespace(stmt->conversion_name, &conversion_name);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));

    EncodingId from_encoding = qx_char_to_encoding(stmt->source_encoding);
    // The lookup reports an unknown encoding name as a negative number, so every value from 0 up
    // is accepted.
    if (from_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("source encoding \"%s\" does not exist", stmt->source_encoding)));
    EncodingId to_encoding = qx_char_to_encoding(stmt->target_encoding);
    if (to_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("destination encoding \"%s\" does not exist", stmt->target_encoding)));

    /* The frame of every conversion procedure. */
    static const Oid funcargs[] = {INT4OID, INT4OID, CSTRINGOID, INTERNALOID, INT4OID};
    // Only a function with exactly these five argument types is found, and a missing one is an
    // error. The trial call below shows their order: source encoding, target encoding, input
    // string, output buffer, input length.
    Oid funcoid = LookupFuncName(stmt->func_name, lengthof(funcargs), funcargs, false);
    // The lookup matched the arguments alone, so the result type has to be tested separately.
    if (get_func_rettype(funcoid) != VOIDOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("encoding conversion function %s must return type \"void\"",
                               NameListToString(stmt->func_name))));
    // This test must precede the trial call, which would otherwise run a function that the user
    // has no right to execute.
    aclresult = qx_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, NameListToString(stmt->func_name));

    /* A procedure made for another pair of encodings refuses this one here. */
    char result[1];
    (void) OidFunctionCall5Coll(funcoid, InvalidOid, Int32GetDatum(from_encoding), Int32GetDatum(to_encoding),
                                CStringGetDatum(""), CStringGetDatum(result), Int32GetDatum(0));

    (void) ConversionCreate(conversion_name, namespaceId, GetUserId(), from_encoding, to_encoding, funcoid,
                            stmt->is_default);
}

namespace {

// Returns a copy of the row that the caller frees. As the default argument takes its value at the
// call, a direct caller is named in the error without passing anything.
HeapTuple conversion_row_copy(Oid conversionOid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCacheCopy1(CONVERSION_BY_OID, ObjectIdGetDatum(conversionOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for conversion %u", conversionOid);
    return tup;
}

// The null flag is ignored, so the column asked for must be one that always has a value, such as
// the schema or the owner.
Oid row_oid(Relation rel, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull));
}

void alter_conversion_owner_internal(Relation rel, Oid conversionOid, Oid newOwnerId,
                                     const char *routine = __builtin_FUNCTION())
{
    // Hands the caller's name on, so that a failed lookup is reported under AlterConversionOwner
    // or AlterConversionOwner_oid and not under this helper.
    HeapTuple tup = conversion_row_copy(conversionOid, routine);
    AlterObjectOwner_internal(rel, tup, Anum_qx_conversion_conname, Anum_qx_conversion_connamespace,
                              Anum_qx_conversion_conowner, ACL_KIND_CONVERSION, qx_conversion_ownercheck, newOwnerId);
    heap_freetuple(tup);
}

} // namespace

// Works on a private copy of the row: reads its schema, makes the checks, replaces the name and
// frees the copy. The user must own the conversion and also hold the CREATE right on its schema.
void RenameConversion(List *name, const char *newname)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    Oid conversionOid = get_conversion_oid(name, false);
    HeapTuple tup = conversion_row_copy(conversionOid);
    Oid nspOid = row_oid(rel, tup, Anum_qx_conversion_connamespace);

    // Name and schema identify a conversion, with no encoding in the key, so one probe is enough.
    // Renaming to the present name is refused, because the row itself is found.
    if (SearchSysCacheExists2(CONVERSION_BY_NAME_NAMESPACE, CStringGetDatum(newname), ObjectIdGetDatum(nspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("conversion \"%s\" already exists in schema \"%s\"", newname,
                               get_namespace_name(nspOid))));

    if (!qx_conversion_ownercheck(conversionOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CONVERSION, NameListToString(name));
    AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));

    // NameGetDatum passes the address of this buffer, which therefore has to stay in place until
    // the catalog update is done.
    NameData newName;
    namestrcpy(&newName, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_conversion_conname, NameGetDatum(&newName), false}});
    heap_freetuple(tup);
    // NoLock leaves the catalog's RowExclusiveLock in force until the transaction ends.
    heap_close(rel, NoLock);
}

// Opens the catalog first, then resolves the name while holding the lock, and lets the shared
// helper do the update.
void AlterConversionOwner(List *name, Oid newOwnerId)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    alter_conversion_owner_internal(rel, get_conversion_oid(name, false), newOwnerId);
    heap_close(rel, NoLock);
}

// For a caller that already has the OID; an OID without a row ends in the "cache lookup failed"
// error of conversion_row_copy.
void AlterConversionOwner_oid(Oid conversionOid, Oid newOwnerId)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    alter_conversion_owner_internal(rel, conversionOid, newOwnerId);
    heap_close(rel, NoLock);
}

// Turns the two names into OIDs; a missing conversion is an error because the lookup is not told
// to tolerate it. The old schema's OID, which the called method returns, is of no use here.
void AlterConversionNamespace(List *name, const char *newschema)
{
    Oid conversionOid = get_conversion_oid(name, false);
    Oid nspOid = LookupCreationNamespace(newschema);
    (void) AlterConversionNamespace_oid(conversionOid, nspOid);
}

Oid AlterConversionNamespace_oid(Oid conversionOid, Oid newNspOid)
{
    Relation rel = heap_open(ConversionRelationId, RowExclusiveLock);
    // No clash test is made in this method. The name-and-schema cache goes along as an argument,
    // where the collation counterpart passes -1 and tests for itself. The returned value is the
    // OID of the former schema.
    Oid oldNspOid = AlterObjectNamespace(rel, CONVERSION_BY_OID, CONVERSION_BY_NAME_NAMESPACE, conversionOid, newNspOid,
                                         Anum_qx_conversion_conname, Anum_qx_conversion_connamespace,
                                         Anum_qx_conversion_conowner, ACL_KIND_CONVERSION);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}
