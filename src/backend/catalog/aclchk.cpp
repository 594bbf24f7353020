/*
 * Privilege and ownership checks per object kind: where each kind keeps its
 * ACL and owner, what a null ACL stands for, the superuser shortcut, the
 * protection of system catalogs, and the reports of failed checks.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cstring>

namespace {


/* Bits a system catalog refuses unless the role may update catalogs. */
constexpr AclMode CATALOG_PROTECTED = ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_USAGE;

// Indexed directly by PrivilegeObjectKind in aclcheck_error, so the entries must stay in the
// enum's order. A new kind needs its line at the same position here and in not_owner_msg; a
// missing entry at the end would compile and leave a null format string. Each text takes exactly
// one %s, the object's name.
const char *const no_priv_msg[MAX_ACL_KIND] = {
    "permission denied for column %s",
    "permission denied for relation %s",
    "permission denied for sequence %s",
    "permission denied for database %s",
    "permission denied for function %s",
    "permission denied for operator %s",
    "permission denied for type %s",
    "permission denied for language %s",
    "permission denied for large object %s",
    "permission denied for schema %s",
    "permission denied for operator class %s",
    "permission denied for operator family %s",
    "permission denied for collation %s",
    "permission denied for conversion %s",
    "permission denied for tablespace %s",
    "permission denied for text search dictionary %s",
    "permission denied for text search configuration %s",
    "permission denied for foreign-data wrapper %s",
    "permission denied for foreign server %s",
    "permission denied for extension %s",
};

// Parallel to no_priv_msg, with the same index. The column entry names a relation, so a caller
// reporting ACLCHECK_NOT_OWNER for a column has to pass the relation's name as the object name.
const char *const not_owner_msg[MAX_ACL_KIND] = {
    "must be owner of relation %s", /* columns have no owner of their own */
    "must be owner of relation %s",
    "must be owner of sequence %s",
    "must be owner of database %s",
    "must be owner of function %s",
    "must be owner of operator %s",
    "must be owner of type %s",
    "must be owner of language %s",
    "must be owner of large object %s",
    "must be owner of schema %s",
    "must be owner of operator class %s",
    "must be owner of operator family %s",
    "must be owner of collation %s",
    "must be owner of conversion %s",
    "must be owner of tablespace %s",
    "must be owner of text search dictionary %s",
    "must be owner of text search configuration %s",
    "must be owner of foreign-data wrapper %s",
    "must be owner of foreign server %s",
    "must be owner of extension %s",
};

// cacheId must be the cache that tup was fetched from, and attnum a column of that catalog. A
// by-reference result can point into the tuple, so callers use it before they release the tuple.
Datum row_attr(int cacheId, HeapTuple tup, int attnum, bool *isnull)
{
    return SysCacheGetAttr(cacheId, tup, attnum, isnull);
}

// For columns that cannot be null, such as owner, namespace or element type: the null flag is
// dropped here, so a caller would not learn of a null.
Oid row_oid(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(row_attr(cacheId, tup, attnum, &isnull));
}

/*
 * aclmask over the row's ACL column, or over the kind's default when it is
 * null; the detoasted copy is freed afterwards.
 */
AclMode row_aclmask(int cacheId, HeapTuple tup, int aclattnum, GrantObjectKind defkind, Oid ownerId, Oid roleid,
                    AclMode mask, AclMaskMode how)
{
    // isnull is needed twice: it selects the default ACL, and later it tells that the ACL was
    // built here and does not belong to the tuple.
    bool isnull;
    Datum aclDatum = row_attr(cacheId, tup, aclattnum, &isnull);
    Acl *acl = isnull ? acldefault(defkind, ownerId) : DatumGetAclP(aclDatum);
    AclMode result = aclmask(acl, roleid, ownerId, mask, how);
    // acldefault hands back a fresh ACL, which is ours to free. DatumGetAclP returns either the
    // stored pointer itself, which belongs to the cached tuple and must not be freed, or an
    // expanded copy at another address, which must be.
    if (acl != nullptr && (isnull || (Pointer) acl != DatumGetPointer(aclDatum)))
        pfree(acl);
    return result;
}

/* The common evaluation of kinds without special rules: superuser, row, ACL or default. */
AclMode object_aclmask(int cacheId, Oid objectId, int ownerattnum, int aclattnum, GrantObjectKind defkind, Oid roleid,
                       AclMode mask, AclMaskMode how, int sqlstate, const char *missing_fmt,
                       const char *routine = __builtin_FUNCTION())
{
    // A superuser gets the whole mask before the row is looked up, so for a superuser an OID that
    // does not exist is granted as well and raises no error.
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(objectId));
    // routine defaults to __builtin_FUNCTION(), which is evaluated at the call site, so the report
    // names the public function that called this helper. missing_fmt must hold exactly one %u, for
    // the OID.
    if (tup == nullptr)
        ereport_as(routine, ERROR, (errcode(sqlstate), errmsg_internal(missing_fmt, objectId)));
    Oid ownerId = row_oid(cacheId, tup, ownerattnum);
    // The tuple must still be pinned here, because the ACL may be read in place from it; the
    // release comes only after the mask has been computed.
    AclMode result = row_aclmask(cacheId, tup, aclattnum, defkind, ownerId, roleid, mask, how);
    ReleaseSysCache(tup);
    return result;
}

/* Superuser, or the privileges of the owner in the row. */
bool object_ownercheck(int cacheId, Oid objectId, int ownerattnum, Oid roleid, int sqlstate, const char *missing_fmt,
                       const char *routine = __builtin_FUNCTION())
{
    // As in object_aclmask, the shortcut comes before the lookup, so a superuser passes without
    // any check that the object exists.
    if (superuser_arg(roleid))
        return true;
    HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        ereport_as(routine, ERROR, (errcode(sqlstate), errmsg_internal(missing_fmt, objectId)));
    // The owner is copied out by value, so the tuple can be released before the role membership
    // test.
    Oid ownerId = row_oid(cacheId, tup, ownerattnum);
    ReleaseSysCache(tup);
    return has_privs_of_role(roleid, ownerId);
}

// One held bit is enough. If the mode is ACL_SELECT | ACL_UPDATE and the role holds only SELECT,
// the mask is nonzero and the answer is ACLCHECK_OK. A caller that needs every bit must call the
// aclmask function with ACLMASK_ALL and compare the result with its mask.
AclResult check_result(AclMode found) { return found != 0 ? ACLCHECK_OK : ACLCHECK_NO_PRIV; }

// One accepted spelling of a privilege and the bit it stands for; several spellings may share a
// bit.
struct PrivilegeName {
    const char *sql_word;
    AclMode bit;
};

// The words are in lower case because string_to_privilege compares them exactly. "temporary" and
// "temp" give the same bit, and "rule" is still accepted as a word but yields ACL_NO_RIGHTS
// instead of a privilege of its own.
const PrivilegeName privilege_names[] = {
    {"insert", ACL_INSERT},       {"select", ACL_SELECT},     {"update", ACL_UPDATE},
    {"delete", ACL_DELETE},       {"truncate", ACL_TRUNCATE}, {"references", ACL_REFERENCES},
    {"trigger", ACL_TRIGGER},     {"execute", ACL_EXECUTE},   {"usage", ACL_USAGE},
    {"create", ACL_CREATE},       {"temporary", ACL_CREATE_TEMP}, {"temp", ACL_CREATE_TEMP},
    {"connect", ACL_CONNECT},     {"rule", ACL_NO_RIGHTS},
};

} // namespace

// Expects a word already folded to lower case: "select" is found, "SELECT" ends in the syntax
// error.
AclMode string_to_privilege(const char *privname)
{
    for (const PrivilegeName &p : privilege_names)
        if (strcmp(privname, p.sql_word) == 0)
            return p.bit;
    // ERROR does not return to the caller, which is why no return statement follows.
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized privilege type \"%s\"", privname)));
}

// Takes exactly one privilege bit and returns a static string that the caller must not free. It is
// not a strict inverse of string_to_privilege: the words are in upper case, and both spellings of
// the temporary privilege come back as TEMP.
const char *privilege_to_string(AclMode privilege)
{
    // The position of a word is its bit number, so the order must follow the ACL_* bit values and
    // a new privilege needs a word at its own position.
    static const char *const words[N_ACL_RIGHTS] = {"INSERT", "SELECT", "UPDATE",  "DELETE", "TRUNCATE", "REFERENCES",
                                                    "TRIGGER", "EXECUTE", "USAGE", "CREATE", "TEMP",     "CONNECT"};
    // For the value 2, i = 0 compares with 1 and fails, i = 1 compares with 2 and returns
    // "SELECT". A combination such as 3 equals no single bit and falls through to the error, and
    // so does 0.
    for (int i = 0; i < N_ACL_RIGHTS; i++)
        if (privilege == (1u << i))
            return words[i];
    elog(ERROR, "unrecognized privilege: %d", (int) privilege);
}

// Dispatches on the object kind. table_oid is the OID of whatever object objkind names, not just
// of a table, and attnum is read only for columns.
AclMode qx_aclmask(PrivilegeObjectKind objkind, Oid table_oid, int16 attnum, Oid roleid, AclMode mask,
                   AclMaskMode how)
{
    switch (objkind) {
    case ACL_KIND_COLUMN:
        // A privilege on a column can come from the table or from the column itself, so the two
        // masks are joined. If the table grants SELECT and the column UPDATE, a request for both
        // gets both. Both functions are called each time, so a missing column is reported even
        // when the table alone would grant everything.
        return qx_class_aclmask(table_oid, roleid, mask, how) |
               qx_attribute_aclmask(table_oid, attnum, roleid, mask, how);
    // Both kinds share one function, which tells a sequence from other relations by the relkind in
    // its row, not by objkind.
    case ACL_KIND_CLASS:
    case ACL_KIND_SEQUENCE:
        return qx_class_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_DATABASE:
        return qx_database_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_PROC:
        return qx_proc_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_NAMESPACE:
        return qx_namespace_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_TYPE:
        return qx_type_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_LANGUAGE:
        return qx_language_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_LARGEOBJECT:
        // This signature has no snapshot parameter, so SnapshotNow is used; a caller that must see
        // large objects under another snapshot calls the function directly.
        return qx_largeobject_aclmask_snapshot(table_oid, roleid, mask, how, SnapshotNow);
    case ACL_KIND_TABLESPACE:
        return qx_tablespace_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_FOREIGN_DATA_WRAPPER:
        return qx_foreign_data_wrapper_aclmask(table_oid, roleid, mask, how);
    case ACL_KIND_FOREIGN_SERVER:
        return qx_foreign_server_aclmask(table_oid, roleid, mask, how);
    default:
        // A kind without a case raises an error instead of returning 0, which a caller would take
        // for an ordinary denial.
        elog(ERROR, "unrecognized objkind: %d", (int) objkind);
    }
}

// Reports only what the column's own ACL grants. There is no superuser shortcut, and a column
// without an ACL gives 0 even to a superuser or the owner, so 0 does not mean that access is
// denied: the table's mask has to be asked too, as qx_aclmask does.
AclMode qx_attribute_aclmask(Oid table_oid, int16 attnum, Oid roleid, AclMode mask, AclMaskMode how)
{
    HeapTuple attTuple = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(table_oid), Int16GetDatum(attnum));
    bool isnull;
    // A dropped column keeps its row in the catalog. It is released and set to null here so that
    // it takes the same error path as a column that has no row.
    if (attTuple != nullptr &&
        DatumGetBool(row_attr(ATTRIBUTE_BY_NUMBER, attTuple, Anum_qx_attribute_attisdropped, &isnull))) {
        ReleaseSysCache(attTuple);
        attTuple = nullptr;
    }
    if (attTuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("attribute %d of relation with OID %u does not exist", attnum, table_oid)));

    // This overwrites the isnull of the attisdropped read. aclDatum may point into attTuple, so
    // from here that tuple stays pinned until the ACL has been evaluated.
    Datum aclDatum = row_attr(ATTRIBUTE_BY_NUMBER, attTuple, Anum_qx_attribute_attacl, &isnull);
    /* A column's default ACL grants nothing: the table's privileges carry the defaults. */
    if (isnull) {
        ReleaseSysCache(attTuple);
        return 0;
    }
    // The column row does not hold the owner, which aclmask needs, so it comes from the table's
    // row. If that row is gone by now, the answer is no privileges and not an error.
    HeapTuple classTuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(table_oid));
    if (classTuple == nullptr) {
        ReleaseSysCache(attTuple);
        return 0;
    }
    Oid ownerId = row_oid(RELATION_BY_OID, classTuple, Anum_qx_class_relowner);
    ReleaseSysCache(classTuple);

    Acl *acl = DatumGetAclP(aclDatum);
    AclMode result = aclmask(acl, roleid, ownerId, mask, how);
    // Free only an expanded copy; an ACL read in place goes away with attTuple below.
    if ((Pointer) acl != DatumGetPointer(aclDatum))
        pfree(acl);
    ReleaseSysCache(attTuple);
    return result;
}

// The order of steps matters: the catalog protection trims the mask first, and the superuser test
// comes after it. The other way round, a superuser would get the full mask back and the protection
// would not apply to them.
AclMode qx_class_aclmask(Oid table_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(table_oid));
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation with OID %u does not exist", table_oid)));
    bool isnull;
    // Only relnamespace and relkind are filled in for IsSystemClass and the tests below; the other
    // fields stay zero. Code that wants another field from classForm must load it here first.
    FormData_qx_class classForm{};
    classForm.relnamespace = row_oid(RELATION_BY_OID, tuple, Anum_qx_class_relnamespace);
    classForm.relkind = DatumGetChar(row_attr(RELATION_BY_OID, tuple, Anum_qx_class_relkind, &isnull));

    /* System catalogs refuse changes even to superusers, unless the role or the setting allows them. */
    if ((mask & CATALOG_PROTECTED) != 0 && IsSystemClass(table_oid, &classForm) && classForm.relkind != 'v' &&
        !has_rolcatupdate(roleid) && !allowSystemTableMods)
        mask &= ~CATALOG_PROTECTED;

    // mask may already be reduced. A superuser without rolcatupdate who asks for SELECT and DELETE
    // on a system table gets only SELECT while allowSystemTableMods is off; asking for DELETE
    // alone gives 0, which qx_class_aclcheck turns into ACLCHECK_NO_PRIV.
    if (superuser_arg(roleid)) {
        ReleaseSysCache(tuple);
        return mask;
    }
    // The relkind matters only when relacl is null, as sequences and other relations have
    // different default ACLs.
    Oid ownerId = row_oid(RELATION_BY_OID, tuple, Anum_qx_class_relowner);
    AclMode result = row_aclmask(RELATION_BY_OID, tuple, Anum_qx_class_relacl,
                                 classForm.relkind == 'S' ? ACL_OBJECT_SEQUENCE : ACL_OBJECT_RELATION, ownerId,
                                 roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclMode qx_database_aclmask(Oid db_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(DATABASE_BY_OID, db_oid, Anum_qx_database_datdba, Anum_qx_database_datacl,
                          ACL_OBJECT_DATABASE, roleid, mask, how, ERRCODE_UNDEFINED_DATABASE,
                          "database with OID %u does not exist");
}

AclMode qx_proc_aclmask(Oid proc_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(FUNCTION_BY_OID, proc_oid, Anum_qx_proc_proowner, Anum_qx_proc_proacl,
                          ACL_OBJECT_FUNCTION, roleid, mask, how, ERRCODE_UNDEFINED_FUNCTION,
                          "function with OID %u does not exist");
}

AclMode qx_namespace_aclmask(Oid nsp_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    // object_aclmask tests this again, but it has to be settled before the temporary schema
    // branch, which would otherwise cut a superuser's mask down.
    if (superuser_arg(roleid))
        return mask;
    /* The session's own temporary schema: TEMP on the database decides, not its ACL. */
    if (isTempNamespace(nsp_oid)) {
        // The schema's row is not read on this path, and how plays no part. The result is still
        // limited to the bits that make sense for a schema.
        if (qx_database_aclcheck(MyDatabaseId, roleid, ACL_CREATE_TEMP) == ACLCHECK_OK)
            return mask & ACL_ALL_RIGHTS_NAMESPACE;
        // Without TEMP on the database only USAGE is left: a request for CREATE and USAGE returns
        // USAGE, and one for CREATE alone returns 0.
        return mask & ACL_USAGE;
    }
    return object_aclmask(NAMESPACE_BY_OID, nsp_oid, Anum_qx_namespace_nspowner, Anum_qx_namespace_nspacl,
                          ACL_OBJECT_NAMESPACE, roleid, mask, how, ERRCODE_UNDEFINED_SCHEMA,
                          "schema with OID %u does not exist");
}

// Does not go through object_aclmask, because the row that decides may be that of another type
// than the one asked for.
AclMode qx_type_aclmask(Oid type_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(type_oid));
    if (tuple == nullptr)
        elog(ERROR, "type with OID %u does not exist", type_oid);

    bool isnull;
    // Both values are copied out now, as the tuple is released below if the type turns out to be
    // an array.
    Oid elem = row_oid(TYPE_BY_OID, tuple, Anum_qx_type_typelem);
    int16 typlen = DatumGetInt16(row_attr(TYPE_BY_OID, tuple, Anum_qx_type_typlen, &isnull));
    /* A true array type has exactly the privileges of its element type. */
    if (OidIsValid(elem) && typlen == -1) {
        // The array's tuple must be released before the variable is reused, or its pin would be
        // lost. From here on, owner and ACL both come from the element type, and an ACL stored on
        // the array type itself is not consulted. A type with an element type but a fixed length
        // does not enter this branch and keeps its own ACL.
        ReleaseSysCache(tuple);
        tuple = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(elem));
        if (tuple == nullptr)
            elog(ERROR, "type with OID %u does not exist", elem);
    }
    Oid ownerId = row_oid(TYPE_BY_OID, tuple, Anum_qx_type_typowner);
    AclMode result = row_aclmask(TYPE_BY_OID, tuple, Anum_qx_type_typacl, ACL_OBJECT_TYPE, ownerId, roleid,
                                 mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclMode qx_language_aclmask(Oid lang_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(LANGUAGE_BY_OID, lang_oid, Anum_qx_language_lanowner, Anum_qx_language_lanacl,
                          ACL_OBJECT_LANGUAGE, roleid, mask, how, ERRCODE_UNDEFINED_OBJECT,
                          "language with OID %u does not exist");
}

AclMode qx_tablespace_aclmask(Oid spc_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(TABLESPACE_BY_OID, spc_oid, Anum_qx_tablespace_spcowner, Anum_qx_tablespace_spcacl,
                          ACL_OBJECT_TABLESPACE, roleid, mask, how, ERRCODE_UNDEFINED_OBJECT,
                          "tablespace with OID %u does not exist");
}

AclMode qx_foreign_data_wrapper_aclmask(Oid fdw_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(FDW_BY_OID, fdw_oid, Anum_qx_foreign_data_wrapper_fdwowner,
                          Anum_qx_foreign_data_wrapper_fdwacl, ACL_OBJECT_FDW, roleid, mask, how,
                          ERRCODE_INTERNAL_ERROR, "foreign-data wrapper with OID %u does not exist");
}

AclMode qx_foreign_server_aclmask(Oid srv_oid, Oid roleid, AclMode mask, AclMaskMode how)
{
    return object_aclmask(FOREIGN_SERVER_BY_OID, srv_oid, Anum_qx_foreign_server_srvowner,
                          Anum_qx_foreign_server_srvacl, ACL_OBJECT_FOREIGN_SERVER, roleid, mask, how,
                          ERRCODE_INTERNAL_ERROR, "foreign server with OID %u does not exist");
}

namespace {

/*
 * Calls use on the row of objectId in a catalog without a cache, read
 * through its OID index under snapshot; false when there is none.
 */
template <typename Use>
bool with_uncached_row(Oid catalogId, Oid indexId, Oid objectId, Snapshot snapshot, Use use)
{
    // The tuple passed to use is valid only until the scan ends, so use must copy out what it
    // needs and must not keep tup or a pointer into it. The key is the OID, so at most the first
    // match is read.
    Relation rel = heap_open(catalogId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objectId));
    SysScanDesc scan = systable_beginscan(rel, indexId, true, snapshot, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    bool found = tup != nullptr;
    // use does not run when there is no row; callers must check the returned flag before they rely
    // on anything use was to set.
    if (found)
        use(tup, RelationGetDescr(rel));
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return found;
}

} // namespace

AclMode qx_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, AclMode mask, AclMaskMode how, Snapshot snapshot)
{
    // As for the cached kinds, a superuser is answered before the row is looked for, so a missing
    // large object raises no error for them.
    if (superuser_arg(roleid))
        return mask;
    // Set by the lambda through its reference capture; the initial 0 is not returned, because a
    // missing row ends in the error below.
    AclMode result = 0;
    bool found = with_uncached_row(LargeObjectMetadataRelationId, LargeObjectMetadataOidIndexId, lobj_oid, snapshot,
                                   [&](HeapTuple tup, TupleDesc desc) {
                                       // The same evaluation as row_aclmask, but done with
                                       // heap_getattr and the relation's descriptor, since this
                                       // catalog has no syscache. The ACL has to be evaluated and
                                       // freed in here, while the scan still holds the tuple.
                                       bool isnull;
                                       Oid ownerId = DatumGetObjectId(
                                           heap_getattr(tup, Anum_qx_largeobject_metadata_lomowner, desc, &isnull));
                                       Datum aclDatum =
                                           heap_getattr(tup, Anum_qx_largeobject_metadata_lomacl, desc, &isnull);
                                       Acl *acl = isnull ? acldefault(ACL_OBJECT_LARGEOBJECT, ownerId)
                                                         : DatumGetAclP(aclDatum);
                                       result = aclmask(acl, roleid, ownerId, mask, how);
                                       if (isnull || (Pointer) acl != DatumGetPointer(aclDatum))
                                           pfree(acl);
                                   });
    // Raised after the helper has ended the scan and closed the catalog. Whether an object counts
    // as missing depends on the caller's snapshot.
    if (!found)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", lobj_oid)));
    return result;
}

// Tests column grants only. ACLCHECK_NO_PRIV leaves open whether the table as a whole grants the
// privilege, so callers check that separately.
AclResult qx_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, AclMode mode)
{
    return check_result(qx_attribute_aclmask(table_oid, attnum, roleid, mode, ACLMASK_ANY));
}

// how works across the columns, not across the bits of mode: ACLMASK_ANY asks for at least one
// column, ACLMASK_ALL for every live column. Within a column, any one bit of mode is enough.
// Table-level privileges are not considered.
AclResult qx_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, AclMaskMode how)
{
    HeapTuple classTuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(table_oid));
    // A relation that does not exist is a denial here, while qx_class_aclcheck raises an error for
    // it.
    if (classTuple == nullptr)
        return ACLCHECK_NO_PRIV;
    bool isnull;
    int16 nattrs = DatumGetInt16(row_attr(RELATION_BY_OID, classTuple, Anum_qx_class_relnatts, &isnull));
    ReleaseSysCache(classTuple);

    // This value stands if the loop finds no live column, so a table without columns is denied
    // under ACLMASK_ALL too.
    AclResult result = ACLCHECK_NO_PRIV;
    // User columns are numbered from 1 to relnatts, a range that still includes dropped ones.
    // System columns have negative numbers and are not visited.
    for (int16 curr_att = 1; curr_att <= nattrs; curr_att++) {
        HeapTuple attTuple =
            SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(table_oid), Int16GetDatum(curr_att));
        if (attTuple == nullptr)
            continue;
        if (DatumGetBool(row_attr(ATTRIBUTE_BY_NUMBER, attTuple, Anum_qx_attribute_attisdropped, &isnull))) {
            ReleaseSysCache(attTuple);
            continue;
        }
        /* A null ACL holds nothing at the column level; no need to ask. */
        (void) row_attr(ATTRIBUTE_BY_NUMBER, attTuple, Anum_qx_attribute_attacl, &isnull);
        ReleaseSysCache(attTuple);
        // isnull is a local copy and still holds after the release; it now tells whether the
        // column has an ACL.
        AclMode attmask = isnull ? 0 : qx_attribute_aclmask(table_oid, curr_att, roleid, mode, ACLMASK_ANY);
        // Take three columns where only the first grants the mode. ACLMASK_ANY stops at column 1
        // with ACLCHECK_OK; ACLMASK_ALL goes on and stops at column 2 with ACLCHECK_NO_PRIV. If no
        // column stops the loop, the last result holds for all of them.
        if (attmask != 0) {
            result = ACLCHECK_OK;
            if (how == ACLMASK_ANY)
                break;
        } else {
            result = ACLCHECK_NO_PRIV;
            if (how == ACLMASK_ALL)
                break;
        }
    }
    return result;
}

// Like the other checks below, it returns a denial as a value but raises an error for a missing
// object. On system catalogs even a superuser can be denied, because of the protection in
// qx_class_aclmask.
AclResult qx_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_class_aclmask(table_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_database_aclmask(db_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_proc_aclmask(proc_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_namespace_aclmask(nsp_oid, roleid, mode, ACLMASK_ANY));
}

// For an array type the answer is that of its element type.
AclResult qx_type_aclcheck(Oid type_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_type_aclmask(type_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_language_aclcheck(Oid lang_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_language_aclmask(lang_oid, roleid, mode, ACLMASK_ANY));
}

// The snapshot is passed through unchanged, so the caller decides which version of the large
// object's row is judged.
AclResult qx_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, AclMode mode, Snapshot snapshot)
{
    return check_result(qx_largeobject_aclmask_snapshot(lobj_oid, roleid, mode, ACLMASK_ANY, snapshot));
}

AclResult qx_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_tablespace_aclmask(spc_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_foreign_data_wrapper_aclmask(fdw_oid, roleid, mode, ACLMASK_ANY));
}

AclResult qx_foreign_server_aclcheck(Oid srv_oid, Oid roleid, AclMode mode)
{
    return check_result(qx_foreign_server_aclmask(srv_oid, roleid, mode, ACLMASK_ANY));
}

// Returns only for ACLCHECK_OK; any other result raises an error. objectkind indexes the message
// tables directly, so it must be a kind below MAX_ACL_KIND.
void aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname)
{
    if (aclerr == ACLCHECK_OK)
        return;
    if (aclerr == ACLCHECK_NO_PRIV)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(no_priv_msg[objectkind], objectname)));
    if (aclerr == ACLCHECK_NOT_OWNER)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg(not_owner_msg[objectkind], objectname)));
    elog(ERROR, "unrecognized AclResult: %d", (int) aclerr);
}

// Only a missing privilege names the column. Other results go on with objectname, the relation,
// which fits the ownership message for columns.
void aclcheck_error_col(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname,
                        const char *colname)
{
    if (aclerr == ACLCHECK_NO_PRIV)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for column \"%s\" of relation \"%s\"", colname, objectname)));
    aclcheck_error(aclerr, objectkind, objectname);
}

void aclcheck_error_type(AclResult aclerr, Oid typeOid)
{
    // Privileges on an array are those of its element, so the message names the element type. The
    // result is 0 for a type that is not an array, and then the type itself is named.
    Oid element_type = get_element_type(typeOid);
    // The name is built before aclcheck_error looks at aclerr, so a call with ACLCHECK_OK does the
    // lookups for nothing.
    aclcheck_error(aclerr, ACL_KIND_TYPE, format_type_be(element_type ? element_type : typeOid));
}

// Ownership has no counterpart to the catalog protection: a superuser passes here for system
// catalogs too.
bool qx_class_ownercheck(Oid class_oid, Oid roleid)
{
    return object_ownercheck(RELATION_BY_OID, class_oid, Anum_qx_class_relowner, roleid, ERRCODE_UNDEFINED_TABLE,
                             "relation with OID %u does not exist");
}

// Judges the row of the type itself. Unlike qx_type_aclmask, it does not move from an array to its
// element type.
bool qx_type_ownercheck(Oid type_oid, Oid roleid)
{
    return object_ownercheck(TYPE_BY_OID, type_oid, Anum_qx_type_typowner, roleid, ERRCODE_UNDEFINED_OBJECT,
                             "type with OID %u does not exist");
}

bool qx_proc_ownercheck(Oid proc_oid, Oid roleid)
{
    return object_ownercheck(FUNCTION_BY_OID, proc_oid, Anum_qx_proc_proowner, roleid, ERRCODE_UNDEFINED_FUNCTION,
                             "function with OID %u does not exist");
}

bool qx_database_ownercheck(Oid db_oid, Oid roleid)
{
    return object_ownercheck(DATABASE_BY_OID, db_oid, Anum_qx_database_datdba, roleid, ERRCODE_UNDEFINED_DATABASE,
                             "database with OID %u does not exist");
}

// Operators have only an ownership check here and no ACL function, so qx_aclmask has no case for
// them. The same holds for operator classes and families, text search objects, collations,
// conversions and extensions.
bool qx_oper_ownercheck(Oid oper_oid, Oid roleid)
{
    return object_ownercheck(OPERATOR_BY_OID, oper_oid, Anum_qx_operator_oprowner, roleid, ERRCODE_UNDEFINED_FUNCTION,
                             "operator with OID %u does not exist");
}

bool qx_language_ownercheck(Oid lan_oid, Oid roleid)
{
    return object_ownercheck(LANGUAGE_BY_OID, lan_oid, Anum_qx_language_lanowner, roleid,
                             ERRCODE_UNDEFINED_FUNCTION, "language with OID %u does not exist");
}

// The session's temporary schema gets no special treatment here, as it does in
// qx_namespace_aclmask; the owner in its row decides.
bool qx_namespace_ownercheck(Oid nsp_oid, Oid roleid)
{
    return object_ownercheck(NAMESPACE_BY_OID, nsp_oid, Anum_qx_namespace_nspowner, roleid, ERRCODE_UNDEFINED_SCHEMA,
                             "schema with OID %u does not exist");
}

bool qx_tablespace_ownercheck(Oid spc_oid, Oid roleid)
{
    return object_ownercheck(TABLESPACE_BY_OID, spc_oid, Anum_qx_tablespace_spcowner, roleid,
                             ERRCODE_UNDEFINED_OBJECT, "tablespace with OID %u does not exist");
}

bool qx_opclass_ownercheck(Oid opc_oid, Oid roleid)
{
    return object_ownercheck(OPCLASS_BY_OID, opc_oid, Anum_qx_opclass_opcowner, roleid, ERRCODE_UNDEFINED_OBJECT,
                             "operator class with OID %u does not exist");
}

bool qx_opfamily_ownercheck(Oid opf_oid, Oid roleid)
{
    return object_ownercheck(OPFAMILY_BY_OID, opf_oid, Anum_qx_opfamily_opfowner, roleid, ERRCODE_UNDEFINED_OBJECT,
                             "operator family with OID %u does not exist");
}

bool qx_ts_dict_ownercheck(Oid dict_oid, Oid roleid)
{
    return object_ownercheck(TSDICT_BY_OID, dict_oid, Anum_qx_ts_dict_dictowner, roleid, ERRCODE_UNDEFINED_OBJECT,
                             "text search dictionary with OID %u does not exist");
}

bool qx_ts_config_ownercheck(Oid cfg_oid, Oid roleid)
{
    return object_ownercheck(TSCONFIG_BY_OID, cfg_oid, Anum_qx_ts_config_cfgowner, roleid, ERRCODE_UNDEFINED_OBJECT,
                             "text search configuration with OID %u does not exist");
}

bool qx_foreign_data_wrapper_ownercheck(Oid fdw_oid, Oid roleid)
{
    return object_ownercheck(FDW_BY_OID, fdw_oid, Anum_qx_foreign_data_wrapper_fdwowner, roleid,
                             ERRCODE_UNDEFINED_OBJECT, "foreign-data wrapper with OID %u does not exist");
}

bool qx_foreign_server_ownercheck(Oid srv_oid, Oid roleid)
{
    return object_ownercheck(FOREIGN_SERVER_BY_OID, srv_oid, Anum_qx_foreign_server_srvowner, roleid,
                             ERRCODE_UNDEFINED_OBJECT, "foreign server with OID %u does not exist");
}

bool qx_collation_ownercheck(Oid coll_oid, Oid roleid)
{
    return object_ownercheck(COLLATION_BY_OID, coll_oid, Anum_qx_collation_collowner, roleid,
                             ERRCODE_UNDEFINED_OBJECT, "collation with OID %u does not exist");
}

bool qx_conversion_ownercheck(Oid conv_oid, Oid roleid)
{
    return object_ownercheck(CONVERSION_BY_OID, conv_oid, Anum_qx_conversion_conowner, roleid,
                             ERRCODE_UNDEFINED_OBJECT, "conversion with OID %u does not exist");
}

/* Uncached catalogs: their OID index under the catalog snapshot. */
static bool uncached_ownercheck(Oid catalogId, Oid indexId, int ownerattnum, Oid objectId, Oid roleid,
                                const char *missing_fmt, const char *routine = __builtin_FUNCTION())
{
    if (superuser_arg(roleid))
        return true;
    // Filled in by the lambda. InvalidOid does not reach has_privs_of_role, since a missing row
    // raises the error first.
    Oid ownerId = InvalidOid;
    bool found = with_uncached_row(catalogId, indexId, objectId, SnapshotNow, [&](HeapTuple tup, TupleDesc desc) {
        bool isnull;
        ownerId = DatumGetObjectId(heap_getattr(tup, ownerattnum, desc, &isnull));
    });
    // The public caller's name reaches the report through the routine default, as in
    // object_ownercheck.
    if (!found)
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg_internal(missing_fmt, objectId)));
    return has_privs_of_role(roleid, ownerId);
}

// Looks under SnapshotNow, while qx_largeobject_aclmask_snapshot uses the caller's snapshot, so
// the two can disagree on whether an object exists.
bool qx_largeobject_ownercheck(Oid lobj_oid, Oid roleid)
{
    return uncached_ownercheck(LargeObjectMetadataRelationId, LargeObjectMetadataOidIndexId,
                               Anum_qx_largeobject_metadata_lomowner, lobj_oid, roleid, "large object %u does not exist");
}

bool qx_extension_ownercheck(Oid ext_oid, Oid roleid)
{
    return uncached_ownercheck(ExtensionRelationId, ExtensionOidIndexId, Anum_qx_extension_extowner, ext_oid, roleid,
                               "extension with OID %u does not exist");
}

bool has_createrole_privilege(Oid roleid)
{
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    // An unknown role simply lacks the privilege; has_rolcatupdate treats the same case as an
    // error.
    if (tuple == nullptr)
        return false;
    bool isnull;
    bool result = DatumGetBool(row_attr(ROLE_BY_OID, tuple, Anum_qx_authid_rolcreaterole, &isnull));
    ReleaseSysCache(tuple);
    return result;
}

// Reads the flag alone, without a superuser shortcut, and qx_class_aclmask depends on that: with a
// shortcut, every superuser would get past the catalog protection.
bool has_rolcatupdate(Oid roleid)
{
    HeapTuple tuple = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role with OID %u does not exist", roleid)));
    bool isnull;
    bool result = DatumGetBool(row_attr(ROLE_BY_OID, tuple, Anum_qx_authid_rolcatupdate, &isnull));
    ReleaseSysCache(tuple);
    return result;
}
