/*
 * GRANT and REVOKE on objects, and default privileges for objects not yet
 * created (ALTER DEFAULT PRIVILEGES). Each object's ACL column is rewritten
 * in place and its shared dependencies follow the roles the ACL names.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cstring>

namespace {



/* The column privileges: the part of a relation's rights its columns can hold. */
constexpr AclMode COLUMN_RIGHTS = ACL_ALL_RIGHTS_COLUMN;

/* A GRANT or REVOKE with its objects and roles resolved. */
struct GrantRequest {
    bool is_grant;
    GrantObjectKind objtype;
    List *objects; /* OIDs */
    // Set when the statement lists no privileges, which means ALL. The privileges field then
    // starts as ACL_NO_RIGHTS and the per-kind routines fill in the full set, so the pair "true
    // and no rights" must not be read as a request for nothing.
    bool all_privs;
    AclMode privileges;
    // Kept as parse nodes because column names can be resolved only against one relation at a
    // time. ExecGrant_Relation walks the same list again for each relation in objects.
    List *col_privs; /* AccessPriv nodes with column lists */
    List *grantees;  /* role OIDs, 0 for PUBLIC */
    // On GRANT this adds the grant options to the privileges. On REVOKE it narrows the statement
    // to the options alone and leaves the privileges in place; merge_acl_with_grant makes that
    // choice.
    bool grant_option;
    DropMode behavior;
};

/* ALTER DEFAULT PRIVILEGES for one role and one schema (0: all schemas). */
struct DefaultAclRequest {
    Oid role_oid;
    // Rewritten by SetDefaultACLsInSchemas for each schema it visits, so one request can serve
    // several rows in turn.
    Oid schema_oid;
    bool is_grant;
    GrantObjectKind objtype;
    bool all_privs;
    // SetDefaultACL replaces ACL_NO_RIGHTS here with the kind's full set when all_privs is set. A
    // caller that reuses the request for another role has to put the old value back first.
    AclMode privileges;
    List *grantees;
    bool grant_option;
    DropMode behavior;
};

/* What ALL means for each kind GRANT accepts, and the refusal of a privilege outside it. */
struct GrantKindRights {
    AclMode all;
    // A printf format with exactly one %s, which ExecuteGrantStmt fills with the name of the
    // refused privilege.
    const char *errormsg;
};

// Looks up the rights by the kind the statement names, before the real kind of each object is
// known. The default argument is evaluated at the call, so routine holds the name of the calling
// function and an unknown kind is reported under that name.
GrantKindRights grant_kind_rights(GrantObjectKind objtype, const char *routine = __builtin_FUNCTION())
{
    switch (objtype) {
    case ACL_OBJECT_RELATION:
        // ON TABLE may also name sequences, so the sequence rights are let through at this stage.
        // USAGE therefore passes here for a table and is refused later by ExecGrant_Relation, once
        // the row shows which kind of relation it is.
        return {ACL_ALL_RIGHTS_RELATION | ACL_ALL_RIGHTS_SEQUENCE, "invalid privilege type %s for relation"};
    case ACL_OBJECT_SEQUENCE:
        return {ACL_ALL_RIGHTS_SEQUENCE, "invalid privilege type %s for sequence"};
    case ACL_OBJECT_DATABASE:
        return {ACL_ALL_RIGHTS_DATABASE, "invalid privilege type %s for database"};
    case ACL_OBJECT_DOMAIN:
        return {ACL_ALL_RIGHTS_TYPE, "invalid privilege type %s for domain"};
    case ACL_OBJECT_FDW:
        return {ACL_ALL_RIGHTS_FDW, "invalid privilege type %s for foreign-data wrapper"};
    case ACL_OBJECT_FOREIGN_SERVER:
        return {ACL_ALL_RIGHTS_FOREIGN_SERVER, "invalid privilege type %s for foreign server"};
    case ACL_OBJECT_FUNCTION:
        return {ACL_ALL_RIGHTS_FUNCTION, "invalid privilege type %s for function"};
    case ACL_OBJECT_LANGUAGE:
        return {ACL_ALL_RIGHTS_LANGUAGE, "invalid privilege type %s for language"};
    case ACL_OBJECT_LARGEOBJECT:
        return {ACL_ALL_RIGHTS_LARGEOBJECT, "invalid privilege type %s for large object"};
    case ACL_OBJECT_NAMESPACE:
        return {ACL_ALL_RIGHTS_NAMESPACE, "invalid privilege type %s for schema"};
    case ACL_OBJECT_TABLESPACE:
        return {ACL_ALL_RIGHTS_TABLESPACE, "invalid privilege type %s for tablespace"};
    case ACL_OBJECT_TYPE:
        return {ACL_ALL_RIGHTS_TYPE, "invalid privilege type %s for type"};
    default:
        elog_as(routine, ERROR, "unrecognized GrantStmt.objtype: %d", (int) objtype);
    }
}

/* The grantees of a statement in order: PUBLIC is 0, a missing role an error. */
List *resolve_grantees(List *grantees)
{
    // Order and duplicates are kept. A role named twice gives two entries, and
    // merge_acl_with_grant applies the change once for each of them.
    List *result = NIL;
    for (ListItem *cell = list_head(grantees); cell != nullptr; cell = lnext(cell)) {
        auto *grantee = (PrivGrantee *) lfirst(cell);
        result = lappend_oid(result, grantee->rolname == nullptr ? ACL_ID_PUBLIC : get_role_oid(grantee->rolname, false));
    }
    return result;
}

/* The ACL stored in a row's column or, when null, the kind's default; always a copy. */
Acl *stored_or_default_acl(HeapTuple tup, TupleDesc desc, int aclattnum, GrantObjectKind defkind, Oid ownerId)
{
    bool isnull;
    // The result must be memory of its own and not a pointer into the row, because
    // merge_acl_with_grant frees the ACL it is handed. A null column means that nobody has changed
    // the object's rights yet, so the kind's default for this owner is the starting point.
    Datum aclDatum = heap_getattr(tup, aclattnum, desc, &isnull);
    return isnull ? acldefault(defkind, ownerId) : aclcopy(DatumGetAclP(aclDatum));
}

/* The row with only its ACL column replaced, written with its index entries. */
void store_acl(Relation rel, HeapTuple tup, int aclattnum, Acl *acl)
{
    // The three arrays run parallel to the catalog's columns. They start zeroed, so replace is
    // false for every column until one is marked, and heap_modify_tuple takes the unmarked columns
    // from the old row.
    int natts = RelationGetDescr(rel)->natts;
    Datum *values = palloc0_array<Datum>(size_t(natts));
    bool *nulls = palloc0_array<bool>(size_t(natts));
    bool *replace = palloc0_array<bool>(size_t(natts));
    // Attribute numbers start at 1 and the arrays at 0: an ACL in column 12 is marked in slot 11.
    replace[aclattnum - 1] = true;
    if (acl != nullptr)
        values[aclattnum - 1] = PointerGetDatum(acl);
    else
        nulls[aclattnum - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replace);
    // The update finds the old version through tup->t_self, so tup must be a row fetched from this
    // catalog or a copy that kept its position. Index entries can follow only afterwards, when the
    // new version has a position of its own.
    simple_heap_update(rel, &tup->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);
    heap_freetuple(newtuple);
    pfree(values);
    pfree(nulls);
    pfree(replace);
}

/*
 * The requested privileges the grantor may really pass on or take back,
 * with the warnings for what it may not.
 */
AclMode restrict_and_check_grant(bool is_grant, AclMode avail_goptions, bool all_privs, AclMode privileges,
                                 Oid objectId, Oid grantorId, PrivilegeObjectKind objkind, const char *objname,
                                 int16 att_number, const char *colname)
{
    // The full set of rights for the object's real kind. It serves only the check for holding
    // anything at all, and it is unrelated to the privileges the statement asks for.
    AclMode whole_mask;
    switch (objkind) {
    case ACL_KIND_COLUMN:
        whole_mask = ACL_ALL_RIGHTS_COLUMN;
        break;
    case ACL_KIND_CLASS:
        whole_mask = ACL_ALL_RIGHTS_RELATION;
        break;
    case ACL_KIND_SEQUENCE:
        whole_mask = ACL_ALL_RIGHTS_SEQUENCE;
        break;
    case ACL_KIND_DATABASE:
        whole_mask = ACL_ALL_RIGHTS_DATABASE;
        break;
    case ACL_KIND_PROC:
        whole_mask = ACL_ALL_RIGHTS_FUNCTION;
        break;
    case ACL_KIND_LANGUAGE:
        whole_mask = ACL_ALL_RIGHTS_LANGUAGE;
        break;
    case ACL_KIND_LARGEOBJECT:
        whole_mask = ACL_ALL_RIGHTS_LARGEOBJECT;
        break;
    case ACL_KIND_NAMESPACE:
        whole_mask = ACL_ALL_RIGHTS_NAMESPACE;
        break;
    case ACL_KIND_TABLESPACE:
        whole_mask = ACL_ALL_RIGHTS_TABLESPACE;
        break;
    case ACL_KIND_FOREIGN_DATA_WRAPPER:
        whole_mask = ACL_ALL_RIGHTS_FDW;
        break;
    case ACL_KIND_FOREIGN_SERVER:
        whole_mask = ACL_ALL_RIGHTS_FOREIGN_SERVER;
        break;
    case ACL_KIND_TYPE:
        whole_mask = ACL_ALL_RIGHTS_TYPE;
        break;
    default:
        elog(ERROR, "unrecognized object kind: %d", (int) objkind);
    }

    /* Without any grant option, the grantor must at least hold something on the object. */
    if (avail_goptions == ACL_NO_RIGHTS &&
        qx_aclmask(objkind, objectId, att_number, grantorId, whole_mask | ACL_GRANT_OPTION_FOR(whole_mask),
                   ACLMASK_ANY) == ACL_NO_RIGHTS) {
        // Both calls report an error and end the statement, so the code below runs only for a
        // grantor with some grant option or at least one right on the object. A grantor with a
        // right but no option goes on and gets a warning instead.
        if (objkind == ACL_KIND_COLUMN && colname != nullptr)
            aclcheck_error_col(ACLCHECK_NO_PRIV, objkind, objname, colname);
        else
            aclcheck_error(ACLCHECK_NO_PRIV, objkind, objname);
    }

    // ACL_OPTION_TO_PRIVS turns the held grant options into the privileges they cover. Asked for
    // SELECT and INSERT with an option on SELECT only, the mask leaves SELECT, and the branches
    // below warn that not everything was done.
    AclMode this_privileges = privileges & ACL_OPTION_TO_PRIVS(avail_goptions);
    bool column = objkind == ACL_KIND_COLUMN && colname != nullptr;
    if (is_grant) {
        // Having nothing to pass on is a warning and not an error, also for ALL. The partial case
        // below stays silent for ALL, since ALL then means whatever the grantor is able to give.
        if (this_privileges == 0) {
            if (column)
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                                  errmsg("no privileges were granted for column \"%s\" of relation \"%s\"", colname,
                                         objname)));
            else
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                                  errmsg("no privileges were granted for \"%s\"", objname)));
        } else if (!all_privs && this_privileges != privileges) {
            if (column)
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                                  errmsg("not all privileges were granted for column \"%s\" of relation \"%s\"",
                                         colname, objname)));
            else
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                                  errmsg("not all privileges were granted for \"%s\"", objname)));
        }
    } else {
        // The same two cases as for GRANT, with their own error code and wording. ALL again
        // suppresses only the partial warning.
        if (this_privileges == 0) {
            if (column)
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                                  errmsg("no privileges could be revoked for column \"%s\" of relation \"%s\"",
                                         colname, objname)));
            else
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                                  errmsg("no privileges could be revoked for \"%s\"", objname)));
        } else if (!all_privs && this_privileges != privileges) {
            if (column)
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                                  errmsg("not all privileges could be revoked for column \"%s\" of relation \"%s\"",
                                         colname, objname)));
            else
                ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                                  errmsg("not all privileges could be revoked for \"%s\"", objname)));
        }
    }
    // May be zero. The callers do not stop on that: they still run the merge and the steps after
    // it with an empty set of privileges.
    return this_privileges;
}

/* The old ACL with one item per grantee added (GRANT) or taken away (REVOKE). */
Acl *merge_acl_with_grant(Acl *old_acl, bool is_grant, bool grant_option, DropMode behavior, List *grantees,
                          AclMode privileges, Oid grantorId, Oid ownerId)
{
    // With no grantees the input itself is returned and not a copy. In both cases the caller ends
    // up owning exactly one ACL, the returned one, and must not touch old_acl again.
    if (grantees == NIL)
        return old_acl;
    int modechg = is_grant ? ACL_MODECHG_ADD : ACL_MODECHG_DEL;
    Acl *new_acl = old_acl;
    // Each round starts from the result of the one before, so the grantees' changes add up in list
    // order. A grantee listed twice is simply applied twice.
    for (ListItem *cell = list_head(grantees); cell != nullptr; cell = lnext(cell)) {
        AclItem aclitem;
        aclitem.ai_grantee = lfirst_oid(cell);
        /* Grant options go to roles only: PUBLIC could never be asked to give them back. */
        if (is_grant && grant_option && aclitem.ai_grantee == ACL_ID_PUBLIC)
            ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                            errmsg("grant options can only be granted to roles")));
        aclitem.ai_grantor = grantorId;
        /* GRANT sets the options only when asked; REVOKE takes them with the privileges unless only they go. */
        AclMode privs = (is_grant || !grant_option) ? privileges : ACL_NO_RIGHTS;
        // GRANT SELECT gives privs SELECT and no options; WITH GRANT OPTION gives both. REVOKE
        // SELECT takes both, while REVOKE GRANT OPTION FOR SELECT has empty privs and only the
        // option in goptions.
        AclMode goptions = (!is_grant || grant_option) ? privileges : ACL_NO_RIGHTS;
        aclitem.ai_privs = privs | ACL_GRANT_OPTION_FOR(goptions);
        // aclupdate returns a new ACL, so the previous one is freed right after. In the first
        // round that is the caller's old_acl, which is why callers collect its members before they
        // call this function.
        Acl *newer_acl = aclupdate(new_acl, &aclitem, modechg, ownerId, behavior);
        pfree(new_acl);
        new_acl = newer_acl;
    }
    return new_acl;
}

/* The members of an ACL as updateAclDependencies wants them. */
int acl_members(const Acl *acl, Oid **members)
{
    *members = nullptr;
    // A null ACL counts as zero members with a null array, so callers can treat it like an empty
    // one.
    return acl != nullptr ? aclmembers(acl, members) : 0;
}

/* ---- per-kind grant routines ---- */

/* Where a kind keeps its rows and what its routine checks. */
struct GrantCatalog {
    // The catalog that is opened, read and updated. For large objects it differs from
    // dependClassId: the ACL sits in the metadata catalog while dependencies are recorded under
    // the large object class.
    Oid catalogId;
    Oid dependClassId; /* class of the shared dependencies */
    int cacheId;       /* -1: no cache, read through the OID index */
    // Read only when cacheId is -1. Kinds that have a cache pass InvalidOid.
    Oid oidIndexId;
    int nameattnum; /* 0: the name is "large object %u" */
    // Column numbers as heap_getattr counts them, from 1. They are written as plain numbers in the
    // initializers below, in the order name, owner, ACL, so a change to a catalog's columns must
    // be carried over there.
    int ownerattnum;
    int aclattnum;
    PrivilegeObjectKind objkind;
    AclMode all_rights;
    // A format with one %u for the OID, used when the row is not found.
    const char *missing_fmt;
};

// Returns a copy that the caller must free, whichever way the row was found. A missing row is an
// error under the name in routine, which grant_objects passes down so that the message carries the
// name of the per-kind function.
HeapTuple fetch_object_row(const GrantCatalog &kind, Relation rel, Oid objectId,
                           const char *routine = __builtin_FUNCTION())
{
    HeapTuple tuple = nullptr;
    if (kind.cacheId >= 0) {
        tuple = SearchSysCacheCopy1(kind.cacheId, ObjectIdGetDatum(objectId));
    } else {
        // Kinds without a cache are read by an index scan on the row's OID. The OID is unique, so
        // one systable_getnext call is enough.
        ScanKeyData key;
        ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objectId));
        SysScanDesc scan = systable_beginscan(rel, kind.oidIndexId, true, SnapshotNow, 1, &key);
        HeapTuple found = systable_getnext(scan);
        // The found row belongs to the scan and is gone once the scan ends, so it has to be copied
        // before systable_endscan.
        if (found != nullptr)
            tuple = heap_copytuple(found);
        systable_endscan(scan);
    }
    if (tuple == nullptr)
        elog_as(routine, ERROR, kind.missing_fmt, objectId);
    return tuple;
}

/*
 * The steps every kind but relations follows, object by object; check
 * runs the kind's extra refusals on the row and may override the default
 * kind of a null ACL.
 */
template <typename Check> void grant_objects(GrantRequest *istmt, const GrantCatalog &kind, GrantObjectKind defkind,
                                             Check check, const char *routine = __builtin_FUNCTION())
{
    // The full set is written back into the request. That works here because all objects of the
    // call have the same kind; ExecGrant_Relation, whose list can mix tables and sequences, uses a
    // local variable for each object instead.
    if (istmt->all_privs && istmt->privileges == ACL_NO_RIGHTS)
        istmt->privileges = kind.all_rights;
    // The lock is held across the whole list, and every object is read, changed and made visible
    // before the next one starts.
    Relation relation = heap_open(kind.catalogId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(relation);
    for (ListItem *cell = list_head(istmt->objects); cell != nullptr; cell = lnext(cell)) {
        Oid objectId = lfirst_oid(cell);
        HeapTuple tuple = fetch_object_row(kind, relation, objectId, routine);
        // Runs before anything is written for this object, so a refusal leaves its row alone.
        // Changes already made to earlier objects in the list disappear when the error aborts the
        // transaction.
        GrantObjectKind rowkind = check(tuple, desc, defkind);
        bool isnull;
        Oid ownerId = DatumGetObjectId(heap_getattr(tuple, kind.ownerattnum, desc, &isnull));
        Acl *old_acl = stored_or_default_acl(tuple, desc, kind.aclattnum, rowkind, ownerId);
        Oid *oldmembers;
        // Must be done before the merge, which frees old_acl. The old and new member lists
        // together let updateAclDependencies work out which roles were added and which were
        // dropped.
        int noldmembers = acl_members(old_acl, &oldmembers);

        Oid grantorId;
        AclMode avail_goptions;
        // The grantor recorded in the ACL need not be the current user. The call picks it from the
        // old ACL and the wanted privileges, and also returns the grant options that this grantor
        // holds.
        select_best_grantor(GetUserId(), istmt->privileges, old_acl, ownerId, &grantorId, &avail_goptions);

        char namebuf[64];
        const char *objname;
        if (kind.nameattnum == 0) {
            // Large objects have no name column, so the message text is built from the OID. The
            // longest result is 13 characters plus 10 digits and the terminator, 24 bytes, which
            // fits the buffer.
            snprintf(namebuf, sizeof(namebuf), "large object %u", objectId);
            objname = namebuf;
        } else {
            // The name points into the tuple, so the tuple has to live until the check below has
            // issued its messages.
            objname = NameStr(*DatumGetName(heap_getattr(tuple, kind.nameattnum, desc, &isnull)));
        }
        AclMode this_privileges =
            restrict_and_check_grant(istmt->is_grant, avail_goptions, istmt->all_privs, istmt->privileges, objectId,
                                     grantorId, kind.objkind, objname, 0, nullptr);

        Acl *new_acl = merge_acl_with_grant(old_acl, istmt->is_grant, istmt->grant_option, istmt->behavior,
                                            istmt->grantees, this_privileges, grantorId, ownerId);
        // Written even when no privilege was left to change. An object whose ACL column was null
        // therefore has its default written out in full from now on.
        store_acl(relation, tuple, kind.aclattnum, new_acl);

        Oid *newmembers;
        int nnewmembers = acl_members(new_acl, &newmembers);
        // The object itself is the dependent here, hence sub-id 0. Columns pass their attribute
        // number in that place instead.
        updateAclDependencies(kind.dependClassId, objectId, 0, ownerId, noldmembers, oldmembers, nnewmembers,
                              newmembers);
        heap_freetuple(tuple);
        pfree(new_acl);
        /* A second mention of the same object sees this change. */
        CommandCounterIncrement();
    }
    heap_close(relation, RowExclusiveLock);
}

// For kinds with no refusals of their own. A null ACL then falls back to the default of the kind
// named in the call.
GrantObjectKind no_extra_check(HeapTuple, TupleDesc, GrantObjectKind defkind) { return defkind; }

// Databases follow the common path with nothing added. Like the other small routines here it only
// describes its catalog; grant_objects does the work and takes this function's name for its error
// reports.
void ExecGrant_Database(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {DatabaseRelationId, DatabaseRelationId, DATABASE_BY_OID, InvalidOid, 1, 2, 12, ACL_KIND_DATABASE,
                   ACL_ALL_RIGHTS_DATABASE, "cache lookup failed for database %u"},
                  ACL_OBJECT_DATABASE, no_extra_check);
}

// Name, owner and ACL are columns 1, 2 and 5 of the wrapper catalog. Rows come from the cache by
// OID, so no index is given.
void ExecGrant_Fdw(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {ForeignDataWrapperRelationId, ForeignDataWrapperRelationId, FDW_BY_OID, InvalidOid, 1, 2, 5,
                   ACL_KIND_FOREIGN_DATA_WRAPPER, ACL_ALL_RIGHTS_FDW, "cache lookup failed for foreign-data wrapper %u"},
                  ACL_OBJECT_FDW, no_extra_check);
}

// Differs from the wrapper routine in its catalog, its rights and the ACL column, which is 6 here.
void ExecGrant_ForeignServer(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {ForeignServerRelationId, ForeignServerRelationId, FOREIGN_SERVER_BY_OID, InvalidOid, 1, 2, 6,
                   ACL_KIND_FOREIGN_SERVER, ACL_ALL_RIGHTS_FOREIGN_SERVER, "cache lookup failed for foreign server %u"},
                  ACL_OBJECT_FOREIGN_SERVER, no_extra_check);
}

// The OID already identifies one particular function, because objectNamesToOids resolves name and
// argument types together. The owner is column 3 here, not 2 as in most of the other catalogs.
void ExecGrant_Function(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {ProcedureRelationId, ProcedureRelationId, FUNCTION_BY_OID, InvalidOid, 1, 3, 27, ACL_KIND_PROC,
                   ACL_ALL_RIGHTS_FUNCTION, "cache lookup failed for function %u"},
                  ACL_OBJECT_FUNCTION, no_extra_check);
}

// The lambda adds one refusal to the common path, for languages that are not marked as trusted. It
// reads the flag from the row itself and applies to GRANT and REVOKE alike.
void ExecGrant_Language(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {LanguageRelationId, LanguageRelationId, LANGUAGE_BY_OID, InvalidOid, 1, 2, 8, ACL_KIND_LANGUAGE,
                   ACL_ALL_RIGHTS_LANGUAGE, "cache lookup failed for language %u"},
                  ACL_OBJECT_LANGUAGE, [](HeapTuple tuple, TupleDesc desc, GrantObjectKind defkind) {
                      bool isnull;
                      /* Untrusted languages run as anyone who may call them: superusers only, always. */
                      if (!DatumGetBool(heap_getattr(tuple, Anum_qx_language_lanpltrusted, desc, &isnull)))
                          ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                          errmsg("language \"%s\" is not trusted",
                                                 NameStr(*DatumGetName(heap_getattr(tuple, 1, desc, &isnull)))),
                                          errhint("Only superusers can use untrusted languages.")));
                      return defkind;
                  });
}

// The only kind read through an index (cache id -1) and the only one without a name column (0).
// Its dependencies go under LargeObjectRelationId, the same class that RemoveRoleFromObjectACL
// maps back to large objects.
void ExecGrant_Largeobject(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {LargeObjectMetadataRelationId, LargeObjectRelationId, -1, LargeObjectMetadataOidIndexId, 0, 1, 2,
                   ACL_KIND_LARGEOBJECT, ACL_ALL_RIGHTS_LARGEOBJECT, "cache lookup failed for large object %u"},
                  ACL_OBJECT_LARGEOBJECT, no_extra_check);
}

// The ACL is column 3, right after name and owner. This changes rights on the schema itself;
// rights on the objects in it go through objectsInSchemaToOids and the routine for their kind.
void ExecGrant_Namespace(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {NamespaceRelationId, NamespaceRelationId, NAMESPACE_BY_OID, InvalidOid, 1, 2, 3,
                   ACL_KIND_NAMESPACE, ACL_ALL_RIGHTS_NAMESPACE, "cache lookup failed for namespace %u"},
                  ACL_OBJECT_NAMESPACE, no_extra_check);
}

// Same column layout as for schemas, with the tablespace rights as the meaning of ALL.
void ExecGrant_Tablespace(GrantRequest *istmt)
{
    grant_objects(istmt,
                  {TableSpaceRelationId, TableSpaceRelationId, TABLESPACE_BY_OID, InvalidOid, 1, 2, 3,
                   ACL_KIND_TABLESPACE, ACL_ALL_RIGHTS_TABLESPACE, "cache lookup failed for tablespace %u"},
                  ACL_OBJECT_TABLESPACE, no_extra_check);
}

// Serves both ON TYPE and ON DOMAIN. The two share catalog and rights, and the requested kind
// decides whether the row must be a domain and which default replaces a null ACL.
void ExecGrant_Type(GrantRequest *istmt)
{
    GrantObjectKind requested = istmt->objtype;
    grant_objects(istmt,
                  {TypeRelationId, TypeRelationId, TYPE_BY_OID, InvalidOid, 1, 3, 30, ACL_KIND_TYPE,
                   ACL_ALL_RIGHTS_TYPE, "cache lookup failed for type %u"},
                  requested, [requested](HeapTuple tuple, TupleDesc desc, GrantObjectKind defkind) {
                      bool isnull;
                      const char *typname = NameStr(*DatumGetName(heap_getattr(tuple, 1, desc, &isnull)));
                      // Both the element type and the length are needed to recognise an array. A
                      // type with a valid typelem but a fixed length is not caught by the test
                      // below and can carry privileges.
                      Oid typelem = DatumGetObjectId(heap_getattr(tuple, Anum_qx_type_typelem, desc, &isnull));
                      int16 typlen = DatumGetInt16(heap_getattr(tuple, Anum_qx_type_typlen, desc, &isnull));
                      char typtype = DatumGetChar(heap_getattr(tuple, Anum_qx_type_typtype, desc, &isnull));
                      /* An array's rights are its element type's. */
                      if (OidIsValid(typelem) && typlen == -1)
                          ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                          errmsg("cannot set privileges of array types"),
                                          errhint("Set the privileges of the element type instead.")));
                      // The test works in one direction only: ON DOMAIN refuses a type that is not
                      // a domain, while ON TYPE accepts a domain.
                      if (requested == ACL_OBJECT_DOMAIN && typtype != 'd')
                          ereport(ERROR,
                                  (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a domain", typname)));
                      return defkind;
                  });
}

/* ---- relations and their columns ---- */

/* Slot i of a per-column mask array stands for column number i - FirstLowInvalidHeapAttributeNumber. */
constexpr int COLUMN_SLOT_OFFSET = 8;

// Adds one set of privileges to the slots of the named columns. Because it uses OR, SELECT (a) and
// UPDATE (a) in one statement meet in the same slot and later cause a single update of that
// column's row.
void expand_col_privileges(List *colnames, Oid table_oid, AclMode this_privileges, AclMode *col_privileges,
                           int num_col_privileges)
{
    for (ListItem *cell = list_head(colnames); cell != nullptr; cell = lnext(cell)) {
        const char *colname = strVal(lfirst(cell));
        int16 attnum = get_attnum(table_oid, colname);
        if (attnum == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", colname,
                                   get_rel_name(table_oid))));
        // Column 1 lands in slot 9 and column -7 in slot 1. Slot 0 would be column -8, which is
        // not a valid number, so the range check refuses it along with anything past the end of
        // the array.
        int slot = attnum + COLUMN_SLOT_OFFSET;
        if (slot <= 0 || slot >= num_col_privileges)
            elog(ERROR, "column number out of range");
        col_privileges[slot] |= this_privileges;
    }
}

// The counterpart of expand_col_privileges for a whole table: it gives the same privileges to
// every column that exists, system columns included. ExecGrant_Relation uses it when a table
// privilege is revoked.
void expand_all_col_privileges(Oid table_oid, HeapTuple classTup, TupleDesc classDesc, AclMode this_privileges,
                               AclMode *col_privileges, int num_col_privileges)
{
    bool isnull;
    int16 relnatts = DatumGetInt16(heap_getattr(classTup, Anum_qx_class_relnatts, classDesc, &isnull));
    bool relhasoids = DatumGetBool(heap_getattr(classTup, Anum_qx_class_relhasoids, classDesc, &isnull));
    char relkind = DatumGetChar(heap_getattr(classTup, Anum_qx_class_relkind, classDesc, &isnull));
    // Runs from column -7 up to relnatts. Number 0 is no column and is skipped, so its slot 8
    // keeps ACL_NO_RIGHTS and is passed over later.
    for (int attnum = -COLUMN_SLOT_OFFSET + 1; attnum <= relnatts; attnum++) {
        if (attnum == 0)
            continue;
        /* The OID column exists only where the table has OIDs; a view has no system columns. */
        if (attnum == ObjectIdAttributeNumber && !relhasoids)
            continue;
        if (relkind == 'v' && attnum < 0)
            continue;
        HeapTuple attTuple = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(table_oid), Int16GetDatum(attnum));
        if (attTuple == nullptr)
            elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, table_oid);
        // Dropped columns still have a row and a number, so the loop meets them. They are looked
        // up like the others but get no privileges, which keeps ExecGrant_Attribute away from
        // them.
        bool dropped =
            DatumGetBool(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, attTuple, Anum_qx_attribute_attisdropped, &isnull));
        ReleaseSysCache(attTuple);
        int slot = attnum + COLUMN_SLOT_OFFSET;
        if (slot <= 0 || slot >= num_col_privileges)
            elog(ERROR, "column number out of range");
        if (!dropped)
            col_privileges[slot] |= this_privileges;
    }
}

// Applies the collected privileges to one column. It follows the same sequence as grant_objects,
// but takes the table's ACL into account when it looks for a grantor and stores an empty result as
// null.
void ExecGrant_Attribute(GrantRequest *istmt, Oid relOid, const char *relname, int16 attnum, Oid ownerId,
                         AclMode col_privileges, Relation attRelation, const Acl *old_rel_acl)
{
    HeapTuple attr_tuple = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relOid), Int16GetDatum(attnum));
    if (attr_tuple == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relOid);
    TupleDesc desc = RelationGetDescr(attRelation);
    bool isnull;
    // Points into attr_tuple, which is therefore freed only at the very end.
    const char *attname = NameStr(*DatumGetName(heap_getattr(attr_tuple, Anum_qx_attribute_attname, desc, &isnull)));
    // Called only for its null flag; the value is ignored. stored_or_default_acl hides whether the
    // ACL was stored or made up, and the choice at the end depends on that difference.
    heap_getattr(attr_tuple, Anum_qx_attribute_attacl, desc, &isnull);
    bool had_acl = !isnull;
    Acl *old_acl = stored_or_default_acl(attr_tuple, desc, Anum_qx_attribute_attacl, ACL_OBJECT_COLUMN, ownerId);
    Oid *oldmembers;
    int noldmembers = acl_members(old_acl, &oldmembers);

    /* Grant options held on the whole table count for its columns. */
    Acl *merged_acl = aclconcat(old_rel_acl, old_acl);
    Oid grantorId;
    AclMode avail_goptions;
    // The merged ACL serves only this choice. The change itself is applied to the column's own
    // ACL, so rights held on the table are not copied into the column.
    select_best_grantor(GetUserId(), col_privileges, merged_acl, ownerId, &grantorId, &avail_goptions);
    pfree(merged_acl);

    // The all_privs argument is derived from the mask and not from the statement, since the slot
    // may combine several column lists. If the slot holds the full column set, the request counts
    // as ALL and a partial result gives no warning.
    col_privileges = restrict_and_check_grant(istmt->is_grant, avail_goptions, col_privileges == COLUMN_RIGHTS,
                                              col_privileges, relOid, grantorId, ACL_KIND_COLUMN, relname, attnum,
                                              attname);
    Acl *new_acl = merge_acl_with_grant(old_acl, istmt->is_grant, istmt->grant_option, istmt->behavior,
                                        istmt->grantees, col_privileges, grantorId, ownerId);
    Oid *newmembers;
    int nnewmembers = acl_members(new_acl, &newmembers);

    /* An emptied column ACL is stored as null; a null one left empty is not written at all. */
    if (ACL_NUM(new_acl) > 0) {
        // Revoking a table privilege visits every column, and most tables have few column ACLs or
        // none. The three branches separate a result worth storing, an ACL that has just become
        // empty, and a column that had nothing and still has nothing.
        store_acl(attRelation, attr_tuple, Anum_qx_attribute_attacl, new_acl);
        updateAclDependencies(RelationRelationId, relOid, attnum, ownerId, noldmembers, oldmembers, nnewmembers,
                              newmembers);
    } else if (had_acl) {
        store_acl(attRelation, attr_tuple, Anum_qx_attribute_attacl, nullptr);
        updateAclDependencies(RelationRelationId, relOid, attnum, ownerId, noldmembers, oldmembers, nnewmembers,
                              newmembers);
    } else {
        // No dependency update is made on this path, so the member arrays are released here.
        if (oldmembers != nullptr)
            pfree(oldmembers);
        if (newmembers != nullptr)
            pfree(newmembers);
    }
    pfree(new_acl);
    heap_freetuple(attr_tuple);
}

// Handles tables, views, foreign tables and sequences, since all have rows in the same catalog.
// For each relation the table-level change comes first, then the changes to single columns, which
// are gathered in one mask array and applied one column at a time.
void ExecGrant_Relation(GrantRequest *istmt)
{
    Relation relation = heap_open(RelationRelationId, RowExclusiveLock);
    // Both catalogs stay open for the whole list, because any relation in it may need column
    // changes too.
    Relation attRelation = heap_open(AttributeRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(relation);
    for (ListItem *cell = list_head(istmt->objects); cell != nullptr; cell = lnext(cell)) {
        Oid relOid = lfirst_oid(cell);
        HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
        if (tuple == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", relOid);
        bool isnull;
        const char *relname = NameStr(*DatumGetName(heap_getattr(tuple, 1, desc, &isnull)));
        char relkind = DatumGetChar(heap_getattr(tuple, Anum_qx_class_relkind, desc, &isnull));
        // Indexes and composite types have rows in this catalog but take no privileges here. The
        // test is made on the row because a name lookup alone does not tell the kinds apart.
        if (relkind == 'i')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an index", relname)));
        if (relkind == 'c')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", relname)));
        if (istmt->objtype == ACL_OBJECT_SEQUENCE && relkind != 'S')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a sequence", relname)));

        // A local copy, because ALL means something else for each relation. In a list with a table
        // and a sequence, the request keeps ACL_NO_RIGHTS and each object expands it by its own
        // relkind.
        AclMode this_privileges = istmt->privileges;
        if (istmt->all_privs && this_privileges == ACL_NO_RIGHTS)
            this_privileges = relkind == 'S' ? ACL_ALL_RIGHTS_SEQUENCE : ACL_ALL_RIGHTS_RELATION;
        /* ON TABLE names both kinds: what does not apply to this one is dropped or refused. */
        if (istmt->objtype == ACL_OBJECT_RELATION) {
            if (relkind == 'S') {
                // ALL was already expanded to the sequence rights above, so only privileges named
                // one by one can trigger the warning. GRANT SELECT, INSERT goes on with SELECT;
                // INSERT alone leaves nothing and the table-level part below is skipped.
                if (this_privileges & ~ACL_ALL_RIGHTS_SEQUENCE) {
                    ereport(WARNING, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                      errmsg("sequence \"%s\" only supports USAGE, SELECT, and UPDATE privileges",
                                             relname)));
                    this_privileges &= ACL_ALL_RIGHTS_SEQUENCE;
                }
            } else if (this_privileges & ~ACL_ALL_RIGHTS_RELATION) {
                // Reached when a sequence-only right such as USAGE was named for something that is
                // not a sequence. grant_kind_rights let it through because the kind of the object
                // was not known then.
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg("invalid privilege type USAGE for table")));
            }
        }

        int16 relnatts = DatumGetInt16(heap_getattr(tuple, Anum_qx_class_relnatts, desc, &isnull));
        // One slot for each number from -8 to relnatts. A table with 3 columns gets 12 slots, with
        // its own columns in 9 to 11.
        int num_col_privileges = relnatts + COLUMN_SLOT_OFFSET + 1;
        AclMode *col_privileges = palloc0_array<AclMode>(size_t(num_col_privileges));
        bool have_col_privileges = false;
        /* Revoking a table privilege takes it from every column too. */
        if (!istmt->is_grant && (this_privileges & COLUMN_RIGHTS) != 0) {
            // Done before the column lists of the statement are read, so a REVOKE that names both
            // table and column privileges adds them up in the same array.
            expand_all_col_privileges(relOid, tuple, desc, this_privileges & COLUMN_RIGHTS, col_privileges,
                                      num_col_privileges);
            have_col_privileges = true;
        }

        Oid ownerId = DatumGetObjectId(heap_getattr(tuple, Anum_qx_class_relowner, desc, &isnull));
        Acl *old_acl = stored_or_default_acl(tuple, desc, Anum_qx_class_relacl,
                                             relkind == 'S' ? ACL_OBJECT_SEQUENCE : ACL_OBJECT_RELATION, ownerId);
        // The ACL as it was before this statement. Columns are judged against it, so a REVOKE that
        // changes the table's ACL below does not take away the grant options its own column step
        // relies on.
        Acl *old_rel_acl = aclcopy(old_acl);

        // False when the statement names only column privileges: all_privs is then unset and no
        // table-level right was collected. The table's own row is not rewritten in that case.
        if (this_privileges != ACL_NO_RIGHTS) {
            Oid *oldmembers;
            int noldmembers = acl_members(old_acl, &oldmembers);
            Oid grantorId;
            AclMode avail_goptions;
            select_best_grantor(GetUserId(), this_privileges, old_acl, ownerId, &grantorId, &avail_goptions);
            this_privileges = restrict_and_check_grant(
                istmt->is_grant, avail_goptions, istmt->all_privs, this_privileges, relOid, grantorId,
                relkind == 'S' ? ACL_KIND_SEQUENCE : ACL_KIND_CLASS, relname, 0, nullptr);
            // The merge takes over old_acl, and only new_acl is valid afterwards. old_rel_acl is a
            // separate copy and stays usable for the columns.
            Acl *new_acl = merge_acl_with_grant(old_acl, istmt->is_grant, istmt->grant_option, istmt->behavior,
                                                istmt->grantees, this_privileges, grantorId, ownerId);
            old_acl = nullptr; /* freed by the merge when it made a new one */
            store_acl(relation, tuple, Anum_qx_class_relacl, new_acl);
            Oid *newmembers;
            int nnewmembers = acl_members(new_acl, &newmembers);
            // Sub-id 0 stands for the relation as a whole. ExecGrant_Attribute records its roles
            // under the same relation OID with the column's number, so the two sets do not mix.
            updateAclDependencies(RelationRelationId, relOid, 0, ownerId, noldmembers, oldmembers, nnewmembers,
                                  newmembers);
            pfree(new_acl);
        }

        // The list belongs to the statement and is checked again for every relation, because the
        // columns and the rules for sequences depend on the relation.
        for (ListItem *pc = list_head(istmt->col_privs); pc != nullptr; pc = lnext(pc)) {
            auto *col_priv = (AccessPriv *) lfirst(pc);
            // A column list without a privilege name is ALL for those columns, so it becomes the
            // full column set. ExecGrant_Attribute later recognises ALL by that same value.
            AclMode priv = col_priv->priv_name != nullptr ? string_to_privilege(col_priv->priv_name) : COLUMN_RIGHTS;
            if (priv & ~COLUMN_RIGHTS)
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg("invalid privilege type %s for column", privilege_to_string(priv))));
            if (relkind == 'S' && (priv & ~ACL_SELECT)) {
                ereport(WARNING,
                        (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                         errmsg("sequence \"%s\" only supports SELECT column privileges", relname)));
                // Reduces the request to SELECT, possibly to nothing. The names are still resolved
                // below, so an unknown column remains an error even when no right is left for it.
                priv &= ACL_SELECT;
            }
            expand_col_privileges(col_priv->cols, relOid, priv, col_privileges, num_col_privileges);
            have_col_privileges = true;
        }

        if (have_col_privileges) {
            // Each slot is used once, so a column's row is updated at most once per pass over the
            // relation, however often the statement mentions the column.
            for (int i = 0; i < num_col_privileges; i++) {
                if (col_privileges[i] == ACL_NO_RIGHTS)
                    continue;
                ExecGrant_Attribute(istmt, relOid, relname, int16(i - COLUMN_SLOT_OFFSET), ownerId,
                                    col_privileges[i], attRelation, old_rel_acl);
            }
        }
        pfree(old_rel_acl);
        pfree(col_privileges);
        heap_freetuple(tuple);
        // Makes the new rows of both catalogs visible before the next relation is read. A table
        // listed twice would otherwise be changed starting from the row version that this pass has
        // just replaced.
        CommandCounterIncrement();
    }
    heap_close(attRelation, RowExclusiveLock);
    heap_close(relation, RowExclusiveLock);
}

// The common entry for ExecuteGrantStmt and RemoveRoleFromObjectACL. It expects objects to hold
// OIDs already; the per-kind routines read the rows, and the lists in the request stay as they
// are.
void ExecGrantStmt_oids(GrantRequest *istmt)
{
    switch (istmt->objtype) {
    case ACL_OBJECT_RELATION:
    case ACL_OBJECT_SEQUENCE:
        ExecGrant_Relation(istmt);
        break;
    case ACL_OBJECT_DATABASE:
        ExecGrant_Database(istmt);
        break;
    case ACL_OBJECT_DOMAIN:
    case ACL_OBJECT_TYPE:
        ExecGrant_Type(istmt);
        break;
    case ACL_OBJECT_FDW:
        ExecGrant_Fdw(istmt);
        break;
    case ACL_OBJECT_FOREIGN_SERVER:
        ExecGrant_ForeignServer(istmt);
        break;
    case ACL_OBJECT_FUNCTION:
        ExecGrant_Function(istmt);
        break;
    case ACL_OBJECT_LANGUAGE:
        ExecGrant_Language(istmt);
        break;
    case ACL_OBJECT_LARGEOBJECT:
        ExecGrant_Largeobject(istmt);
        break;
    case ACL_OBJECT_NAMESPACE:
        ExecGrant_Namespace(istmt);
        break;
    case ACL_OBJECT_TABLESPACE:
        ExecGrant_Tablespace(istmt);
        break;
    default:
        elog(ERROR, "unrecognized GrantStmt.objtype: %d", (int) istmt->objtype);
    }
}

/* ---- naming the objects ---- */

List *objectNamesToOids(GrantObjectKind objtype, List *objnames)
{
    // Checks the kind once before the loop, so an unknown one is reported even for an empty list.
    // The second switch can then leave its default branch empty.
    switch (objtype) {
    case ACL_OBJECT_RELATION:
    case ACL_OBJECT_SEQUENCE:
    case ACL_OBJECT_DATABASE:
    case ACL_OBJECT_DOMAIN:
    case ACL_OBJECT_TYPE:
    case ACL_OBJECT_FUNCTION:
    case ACL_OBJECT_FDW:
    case ACL_OBJECT_FOREIGN_SERVER:
    case ACL_OBJECT_LANGUAGE:
    case ACL_OBJECT_LARGEOBJECT:
    case ACL_OBJECT_NAMESPACE:
    case ACL_OBJECT_TABLESPACE:
        break;
    default:
        elog(ERROR, "unrecognized GrantStmt.objtype: %d", (int) objtype);
    }
    List *objects = NIL;
    for (ListItem *cell = list_head(objnames); cell != nullptr; cell = lnext(cell)) {
        Node *obj = (Node *) lfirst(cell);
        Oid oid = InvalidOid;
        switch (objtype) {
        case ACL_OBJECT_RELATION:
        case ACL_OBJECT_SEQUENCE:
            // NoLock means that the relation itself is not locked here. ExecGrant_Relation looks
            // its row up again by OID and raises an error if it is no longer there.
            oid = RangeVarGetRelid((RangeVar *) obj, NoLock, false);
            break;
        case ACL_OBJECT_DATABASE:
            oid = get_database_oid(strVal(obj), false);
            break;
        case ACL_OBJECT_DOMAIN:
        case ACL_OBJECT_TYPE:
            // ON DOMAIN and ON TYPE share the lookup; whether the type really is a domain is
            // tested later by ExecGrant_Type.
            oid = typenameTypeId(nullptr, makeTypeNameFromNameList((List *) obj));
            break;
        case ACL_OBJECT_FUNCTION: {
            auto *func = (FuncWithArgs *) obj;
            // The argument types are part of the lookup, since several functions may share one
            // name.
            oid = LookupFuncNameTypeNames(func->funcname, func->funcargs, false);
            break;
        }
        case ACL_OBJECT_FDW:
            oid = get_foreign_data_wrapper_oid(strVal(obj), false);
            break;
        case ACL_OBJECT_FOREIGN_SERVER:
            oid = get_foreign_server_oid(strVal(obj), false);
            break;
        case ACL_OBJECT_LANGUAGE:
            oid = get_language_oid(strVal(obj), false);
            break;
        case ACL_OBJECT_LARGEOBJECT:
            // A large object is named by its number, which can be parsed whether or not such an
            // object exists. That is why existence has to be tested separately here, while the
            // other kinds rely on their name lookup.
            oid = oidparse(obj);
            if (!LargeObjectExists(oid))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", oid)));
            break;
        case ACL_OBJECT_NAMESPACE:
            oid = get_namespace_oid(strVal(obj), false);
            break;
        case ACL_OBJECT_TABLESPACE:
            oid = get_tablespace_oid(strVal(obj), false);
            break;
        default:
            break;
        }
        objects = lappend_oid(objects, oid);
    }
    return objects;
}

/* qx_class rows of the schema of one kind, in scan order. */
List *getRelationsInNamespace(Oid namespaceId, char relkind)
{
    ScanKeyData keys[2];
    // Both keys must match, so each call returns the relations of one kind in one schema. Callers
    // that want several kinds call it once for each and join the lists.
    ScanKeyInit(&keys[0], Anum_qx_class_relnamespace, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(namespaceId));
    ScanKeyInit(&keys[1], Anum_qx_class_relkind, BTEqualStrategyNumber, F_CHAREQ, CharGetDatum(relkind));
    Relation rel = heap_open(RelationRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 2, keys);
    List *relations = NIL;
    for (HeapTuple tuple; (tuple = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;)
        relations = lappend_oid(relations, HeapTupleGetOid(tuple));
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return relations;
}

// Turns ALL ... IN SCHEMA into a list of OIDs, fixed at the time of the statement. Objects created
// later are not affected; for those there are the default privileges further down.
List *objectsInSchemaToOids(GrantObjectKind objtype, List *nspnames)
{
    List *objects = NIL;
    for (ListItem *cell = list_head(nspnames); cell != nullptr; cell = lnext(cell)) {
        Oid namespaceId = LookupExplicitNamespace(strVal(lfirst(cell)));
        switch (objtype) {
        case ACL_OBJECT_RELATION:
            // Tables, views and foreign tables count as relations. Sequences have their own kind,
            // and the kinds that ExecGrant_Relation refuses, indexes and composite types, are
            // never collected, so they cannot make the statement fail.
            objects = list_concat(objects, getRelationsInNamespace(namespaceId, 'r'));
            objects = list_concat(objects, getRelationsInNamespace(namespaceId, 'v'));
            objects = list_concat(objects, getRelationsInNamespace(namespaceId, 'f'));
            break;
        case ACL_OBJECT_SEQUENCE:
            objects = list_concat(objects, getRelationsInNamespace(namespaceId, 'S'));
            break;
        case ACL_OBJECT_FUNCTION: {
            ScanKeyData key;
            ScanKeyInit(&key, Anum_qx_proc_pronamespace, BTEqualStrategyNumber, F_OIDEQ,
                        ObjectIdGetDatum(namespaceId));
            Relation rel = heap_open(ProcedureRelationId, AccessShareLock);
            // A plain scan of the function catalog filtered by schema. All overloads of a name are
            // collected, since each has a row and an OID of its own.
            HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 1, &key);
            for (HeapTuple tuple; (tuple = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;)
                objects = lappend_oid(objects, HeapTupleGetOid(tuple));
            heap_endscan(scan);
            heap_close(rel, AccessShareLock);
            break;
        }
        default:
            elog(ERROR, "unrecognized GrantStmt.objtype: %d", (int) objtype);
        }
    }
    return objects;
}

/* ---- default privileges ---- */

struct DefaultAclKind {
    // The value stored in the row's object type column and part of the key for finding it.
    // RemoveRoleFromObjectACL and get_user_default_acl hold the same mapping in switches of their
    // own, so a new kind has to be added in all three places.
    char letter;
    AclMode all;
    const char *errormsg;
};

// Covers only the kinds that can have default privileges. The caller supplies the text for an
// unknown kind, a format with one %d, so each keeps its own wording.
DefaultAclKind default_acl_kind(GrantObjectKind objtype, const char *unrecognized,
                                const char *routine = __builtin_FUNCTION())
{
    switch (objtype) {
    case ACL_OBJECT_RELATION:
        return {'r', ACL_ALL_RIGHTS_RELATION, "invalid privilege type %s for relation"};
    case ACL_OBJECT_SEQUENCE:
        return {'S', ACL_ALL_RIGHTS_SEQUENCE, "invalid privilege type %s for sequence"};
    case ACL_OBJECT_FUNCTION:
        return {'f', ACL_ALL_RIGHTS_FUNCTION, "invalid privilege type %s for function"};
    case ACL_OBJECT_TYPE:
        return {'T', ACL_ALL_RIGHTS_TYPE, "invalid privilege type %s for type"};
    default:
        elog_as(routine, ERROR, unrecognized, (int) objtype);
    }
}

/* Creates, changes or removes the one qx_default_acl row of the request. */
void SetDefaultACL(DefaultAclRequest *iacls)
{
    Relation rel = heap_open(DefaultAclRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    /* All-schema rows replace the kind's defaults; per-schema rows add to them. */
    Acl *def_acl = iacls->schema_oid == InvalidOid ? acldefault(iacls->objtype, iacls->role_oid) : make_empty_acl();
    // Looked up after the reference ACL because its letter is needed for the row lookup and its
    // full set for ALL.
    DefaultAclKind kind = default_acl_kind(iacls->objtype, "unrecognized objtype: %d");
    if (iacls->all_privs && iacls->privileges == ACL_NO_RIGHTS)
        iacls->privileges = kind.all;

    // Role, schema and letter together identify at most one row. Schema 0 is a normal key value
    // here and finds the row for all schemas.
    HeapTuple tuple = SearchSysCache3(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, ObjectIdGetDatum(iacls->role_oid),
                                      ObjectIdGetDatum(iacls->schema_oid), CharGetDatum(kind.letter));
    Acl *old_acl = nullptr;
    Oid *oldmembers = nullptr;
    // Stays 0 when nothing is stored yet, so every role in the new ACL is treated as added when
    // the dependencies are updated.
    int noldmembers = 0;
    if (tuple != nullptr) {
        bool isnull;
        Datum aclDatum = SysCacheGetAttr(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, tuple, Anum_qx_default_acl_defaclacl,
                                         &isnull);
        if (!isnull) {
            old_acl = aclcopy(DatumGetAclP(aclDatum));
            noldmembers = aclmembers(old_acl, &oldmembers);
        }
    }
    if (old_acl == nullptr)
        old_acl = aclcopy(def_acl);

    // The role is grantor and owner at once, and its grant options are not checked: it decides
    // about its own future objects. Without a stored row, old_acl is a copy of the reference,
    // because the merge frees its input and def_acl is still needed for the comparison.
    Acl *new_acl = merge_acl_with_grant(old_acl, iacls->is_grant, iacls->grant_option, iacls->behavior,
                                        iacls->grantees, iacls->privileges, iacls->role_oid, iacls->role_oid);
    // Both sides are sorted so that the order in which items were added cannot make equal ACLs
    // look different. The sorted form is also what gets stored.
    aclitemsort(new_acl);
    aclitemsort(def_acl);
    if (aclequal(new_acl, def_acl)) {
        /* Nothing beyond the reference: no row says it. */
        if (tuple != nullptr) {
            // Goes through performDeletion and not a plain row delete, so that the dependencies
            // recorded for the row are handled as well. If there was no row to begin with, nothing
            // is written at all.
            ObjectAddress myself{DefaultAclRelationId, HeapTupleGetOid(tuple), 0};
            performDeletion(&myself, DROP_RESTRICT, 0);
        }
        if (oldmembers != nullptr)
            pfree(oldmembers);
    } else {
        Oid defAclOid;
        if (tuple == nullptr) {
            // The values stand in the catalog's column order: role, schema, letter, ACL. No column
            // is null, as a schema of 0 is stored as a value.
            Datum values[Natts_qx_default_acl] = {ObjectIdGetDatum(iacls->role_oid),
                                                  ObjectIdGetDatum(iacls->schema_oid), CharGetDatum(kind.letter),
                                                  PointerGetDatum(new_acl)};
            bool nulls[Natts_qx_default_acl] = {};
            HeapTuple newtuple = heap_form_tuple(desc, values, nulls);
            defAclOid = simple_heap_insert(rel, newtuple);
            CatalogUpdateIndexes(rel, newtuple);
            heap_freetuple(newtuple);
            // Done only for a new row. The role and the schema belong to the row's key and do not
            // change later, so an update has to adjust only the roles named in the ACL.
            recordDependencyOnOwner(DefaultAclRelationId, defAclOid, iacls->role_oid);
            /* Dropping the schema drops its defaults. */
            if (OidIsValid(iacls->schema_oid)) {
                ObjectAddress myself{DefaultAclRelationId, defAclOid, 0};
                ObjectAddress referenced{NamespaceRelationId, iacls->schema_oid, 0};
                recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
            }
        } else {
            // The row keeps its OID when it is updated, so its existing dependencies still refer
            // to it. The change is made from a copy, and the cached row is released at the end.
            defAclOid = HeapTupleGetOid(tuple);
            HeapTuple copy = heap_copytuple(tuple);
            store_acl(rel, copy, Anum_qx_default_acl_defaclacl, new_acl);
            heap_freetuple(copy);
        }
        Oid *newmembers;
        int nnewmembers = aclmembers(new_acl, &newmembers);
        updateAclDependencies(DefaultAclRelationId, defAclOid, 0, iacls->role_oid, noldmembers, oldmembers,
                              nnewmembers, newmembers);
    }
    if (tuple != nullptr)
        ReleaseSysCache(tuple);
    heap_close(rel, RowExclusiveLock);
}

// Runs SetDefaultACL once for schema 0 when no schema was named, and otherwise once for each
// schema in the list. Schemas are checked as they come up, so an error in a later one aborts the
// changes already made for earlier ones.
void SetDefaultACLsInSchemas(DefaultAclRequest *iacls, List *nspnames)
{
    if (nspnames == NIL) {
        iacls->schema_oid = InvalidOid;
        SetDefaultACL(iacls);
        return;
    }
    for (ListItem *cell = list_head(nspnames); cell != nullptr; cell = lnext(cell)) {
        const char *nspname = strVal(lfirst(cell));
        iacls->schema_oid = get_namespace_oid(nspname, false);
        /* The role the defaults are for must be able to create there, whoever runs the statement. */
        AclResult aclresult = qx_namespace_aclcheck(iacls->schema_oid, iacls->role_oid, ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, nspname);
        SetDefaultACL(iacls);
    }
}

/* The stored ACL of one qx_default_acl row, copied; null when there is no row or no ACL. */
Acl *get_default_acl_internal(Oid roleId, Oid nsp_oid, char objtype)
{
    // Nothing is created or inherited here: a caller that gets null must decide itself what a
    // missing row means. The ACL is copied because the cached row may not be used after
    // ReleaseSysCache.
    HeapTuple tuple = SearchSysCache3(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, ObjectIdGetDatum(roleId),
                                      ObjectIdGetDatum(nsp_oid), CharGetDatum(objtype));
    if (tuple == nullptr)
        return nullptr;
    bool isnull;
    Datum aclDatum = SysCacheGetAttr(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, tuple, Anum_qx_default_acl_defaclacl,
                                     &isnull);
    Acl *result = isnull ? nullptr : aclcopy(DatumGetAclP(aclDatum));
    ReleaseSysCache(tuple);
    return result;
}

} // namespace

// Turns the parsed statement into a GrantRequest in three steps, objects, then roles, then
// privileges, and hands it to ExecGrantStmt_oids. Unknown names and privileges that do not fit the
// named kind are therefore refused before any row changes.
void ExecuteGrantStmt(GrantStmt *stmt)
{
    GrantRequest istmt{};
    istmt.is_grant = stmt->is_grant;
    istmt.objtype = stmt->objtype;
    switch (stmt->targtype) {
    case ACL_TARGET_OBJECT:
        istmt.objects = objectNamesToOids(stmt->objtype, stmt->objects);
        break;
    case ACL_TARGET_ALL_IN_SCHEMA:
        istmt.objects = objectsInSchemaToOids(stmt->objtype, stmt->objects);
        break;
    default:
        elog(ERROR, "unrecognized GrantStmt.targtype: %d", (int) stmt->targtype);
    }
    istmt.col_privs = NIL;
    istmt.grantees = resolve_grantees(stmt->grantees);

    GrantKindRights rights = grant_kind_rights(stmt->objtype);
    // An empty list is how the parser's statement expresses ALL. The real set is filled in later
    // because for ON TABLE it depends on each object.
    if (stmt->privileges == NIL) {
        istmt.all_privs = true;
        istmt.privileges = ACL_NO_RIGHTS;
    } else {
        istmt.all_privs = false;
        istmt.privileges = ACL_NO_RIGHTS;
        for (ListItem *cell = list_head(stmt->privileges); cell != nullptr; cell = lnext(cell)) {
            auto *privnode = (AccessPriv *) lfirst(cell);
            if (privnode->cols != NIL) {
                if (stmt->objtype != ACL_OBJECT_RELATION)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                    errmsg("column privileges are only valid for relations")));
                // Column privileges are only collected here; they are checked against the column
                // rights and resolved by ExecGrant_Relation. With nothing but such entries,
                // privileges stays empty and the relation's own ACL is left alone.
                istmt.col_privs = lappend(istmt.col_privs, privnode);
                continue;
            }
            if (privnode->priv_name == nullptr)
                elog(ERROR, "AccessPriv node must specify privilege or columns");
            AclMode priv = string_to_privilege(privnode->priv_name);
            // Any bit outside the kind's set is refused. INSERT on a database ends here, as does
            // USAGE on a function, with the kind's own message.
            if (priv & ~rights.all)
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg(rights.errormsg, privilege_to_string(priv))));
            istmt.privileges |= priv;
        }
    }
    istmt.grant_option = stmt->grant_option;
    istmt.behavior = stmt->drop_mode;
    ExecGrantStmt_oids(&istmt);
}

// Resolves options, grantees and privileges once, then applies them to every combination of the
// named roles and schemas. Without roles the statement is about the current user.
void ExecAlterDefaultPrivilegesStmt(AlterDefaultPrivilegesStmt *stmt)
{
    GrantStmt *action = stmt->action;
    DefElem *dschemas = nullptr, *drolenames = nullptr;
    for (ListItem *cell = list_head(stmt->options); cell != nullptr; cell = lnext(cell)) {
        auto *defel = (DefElem *) lfirst(cell);
        // Points at whichever variable belongs to the option, so the test for a second occurrence
        // is written once for both.
        DefElem **slot;
        if (strcmp(defel->defname, "schemas") == 0)
            slot = &dschemas;
        else if (strcmp(defel->defname, "roles") == 0)
            slot = &drolenames;
        else
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
        if (*slot != nullptr)
            errorConflictingOptions();
        *slot = defel;
    }
    List *nspnames = dschemas != nullptr ? (List *) dschemas->arg : NIL;
    List *rolenames = drolenames != nullptr ? (List *) drolenames->arg : NIL;

    DefaultAclRequest iacls{};
    iacls.is_grant = action->is_grant;
    iacls.objtype = action->objtype;
    iacls.grant_option = action->grant_option;
    iacls.behavior = action->drop_mode;
    iacls.grantees = resolve_grantees(action->grantees);

    // Checks the kind before anything is written and supplies the set that the listed privileges
    // must stay within.
    DefaultAclKind kind = default_acl_kind(action->objtype, "unrecognized GrantStmt.objtype: %d");
    if (action->privileges == NIL) {
        iacls.all_privs = true;
        iacls.privileges = ACL_NO_RIGHTS;
    } else {
        iacls.all_privs = false;
        iacls.privileges = ACL_NO_RIGHTS;
        for (ListItem *cell = list_head(action->privileges); cell != nullptr; cell = lnext(cell)) {
            auto *privnode = (AccessPriv *) lfirst(cell);
            // Default privileges describe objects that do not exist yet, so there are no columns
            // to name.
            if (privnode->cols != NIL)
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg("default privileges cannot be set for columns")));
            if (privnode->priv_name == nullptr)
                elog(ERROR, "AccessPriv node must specify privilege");
            AclMode priv = string_to_privilege(privnode->priv_name);
            if (priv & ~kind.all)
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg(kind.errormsg, privilege_to_string(priv))));
            iacls.privileges |= priv;
        }
    }

    if (rolenames == NIL) {
        // No membership check is needed for the current user's own defaults.
        iacls.role_oid = GetUserId();
        SetDefaultACLsInSchemas(&iacls, nspnames);
        return;
    }
    // Saved because SetDefaultACL overwrites the field when ALL was asked for. Each role then
    // starts from the request as it was written.
    AclMode requested = iacls.privileges;
    for (ListItem *cell = list_head(rolenames); cell != nullptr; cell = lnext(cell)) {
        iacls.role_oid = get_role_oid(strVal(lfirst(cell)), false);
        /* Only a member may decide what its future objects grant. */
        check_is_member_of_role(GetUserId(), iacls.role_oid);
        iacls.privileges = requested;
        SetDefaultACLsInSchemas(&iacls, nspnames);
    }
}

// Performs the equivalent of REVOKE ALL ... CASCADE from one role on one object. The class tells
// which kind of object it is; default privileges take their own path because SetDefaultACL needs
// the row's role and schema and not just its OID.
void RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid)
{
    if (classid == DefaultAclRelationId) {
        Relation rel = heap_open(DefaultAclRelationId, AccessShareLock);
        ScanKeyData key;
        ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(objid));
        SysScanDesc scan = systable_beginscan(rel, DefaultAclOidIndexId, true, SnapshotNow, 1, &key);
        HeapTuple tuple = systable_getnext(scan);
        if (tuple == nullptr)
            elog(ERROR, "could not find tuple for default ACL %u", objid);
        TupleDesc desc = RelationGetDescr(rel);
        bool isnull;
        DefaultAclRequest iacls{};
        // These values have to be read before the scan ends, since the tuple belongs to it. They
        // rebuild the key under which SetDefaultACL finds the same row again.
        iacls.role_oid = DatumGetObjectId(heap_getattr(tuple, Anum_qx_default_acl_defaclrole, desc, &isnull));
        iacls.schema_oid = DatumGetObjectId(heap_getattr(tuple, Anum_qx_default_acl_defaclnamespace, desc, &isnull));
        char letter = DatumGetChar(heap_getattr(tuple, Anum_qx_default_acl_defaclobjtype, desc, &isnull));
        systable_endscan(scan);
        heap_close(rel, AccessShareLock);
        switch (letter) {
        case 'r':
            iacls.objtype = ACL_OBJECT_RELATION;
            break;
        case 'S':
            iacls.objtype = ACL_OBJECT_SEQUENCE;
            break;
        case 'f':
            iacls.objtype = ACL_OBJECT_FUNCTION;
            break;
        case 'T':
            iacls.objtype = ACL_OBJECT_TYPE;
            break;
        default:
            elog(ERROR, "unexpected default ACL type %d", (int) letter);
        }
        iacls.is_grant = false;
        iacls.all_privs = true;
        iacls.privileges = ACL_NO_RIGHTS;
        iacls.grantees = list_make1_oid(roleid);
        iacls.grant_option = false;
        iacls.behavior = DROP_CASCADE;
        // Called directly and not through SetDefaultACLsInSchemas, so the role's CREATE right on
        // the schema plays no part in the removal. If the remaining ACL equals the reference, the
        // whole row goes.
        SetDefaultACL(&iacls);
        return;
    }

    GrantRequest istmt{};
    switch (classid) {
    case RelationRelationId:
        /* Sequences too: the relation routine picks their rules by kind. */
        istmt.objtype = ACL_OBJECT_RELATION;
        break;
    case DatabaseRelationId:
        istmt.objtype = ACL_OBJECT_DATABASE;
        break;
    case ForeignDataWrapperRelationId:
        istmt.objtype = ACL_OBJECT_FDW;
        break;
    case ForeignServerRelationId:
        istmt.objtype = ACL_OBJECT_FOREIGN_SERVER;
        break;
    case ProcedureRelationId:
        istmt.objtype = ACL_OBJECT_FUNCTION;
        break;
    case LanguageRelationId:
        istmt.objtype = ACL_OBJECT_LANGUAGE;
        break;
    // The class used for the dependencies, not the metadata catalog that holds the ACL.
    // ExecGrant_Largeobject records its dependencies under the same one.
    case LargeObjectRelationId:
        istmt.objtype = ACL_OBJECT_LARGEOBJECT;
        break;
    case NamespaceRelationId:
        istmt.objtype = ACL_OBJECT_NAMESPACE;
        break;
    case TableSpaceRelationId:
        istmt.objtype = ACL_OBJECT_TABLESPACE;
        break;
    case TypeRelationId:
        istmt.objtype = ACL_OBJECT_TYPE;
        break;
    default:
        elog(ERROR, "unexpected object class %u", classid);
    }
    istmt.is_grant = false;
    istmt.objects = list_make1_oid(objid);
    istmt.all_privs = true;
    // No rights together with all_privs means ALL, which each routine expands for its kind. For
    // relations this also clears the role from the columns, because the revoked set includes the
    // column rights.
    istmt.privileges = ACL_NO_RIGHTS;
    istmt.col_privs = NIL;
    istmt.grantees = list_make1_oid(roleid);
    istmt.grant_option = false;
    istmt.behavior = DROP_CASCADE;
    ExecGrantStmt_oids(&istmt);
}

// Deletes the row alone and leaves dependencies to the caller. SetDefaultACL does not call it
// directly; it goes through performDeletion for that reason.
void RemoveDefaultACLById(Oid defaclOid)
{
    Relation rel = heap_open(DefaultAclRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(defaclOid));
    SysScanDesc scan = systable_beginscan(rel, DefaultAclOidIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        elog(ERROR, "could not find tuple for default ACL %u", defaclOid);
    // The scan must still be open here, since the row's position is read from the scan's tuple.
    simple_heap_delete(rel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

// Works out the ACL for a new object from the owner's stored default privileges. Null means that
// the kind's built-in default applies unchanged, either because nothing is stored, because the
// kind has no default privileges, or because the result is the same anyway.
Acl *get_user_default_acl(int32 objtype, Oid ownerId, Oid nsp_oid)
{
    /* Bootstrap objects take their kinds' defaults. */
    if (IsBootstrapProcessingMode())
        return nullptr;
    char letter;
    switch (objtype) {
    case ACL_OBJECT_RELATION:
        letter = 'r';
        break;
    case ACL_OBJECT_SEQUENCE:
        letter = 'S';
        break;
    case ACL_OBJECT_FUNCTION:
        letter = 'f';
        break;
    case ACL_OBJECT_TYPE:
        letter = 'T';
        break;
    default:
        return nullptr;
    }
    // Schema 0 finds the row for all schemas, which holds a complete ACL. The second lookup finds
    // the row for the object's own schema, which holds only additions.
    Acl *glob_acl = get_default_acl_internal(ownerId, InvalidOid, letter);
    Acl *schema_acl = get_default_acl_internal(ownerId, nsp_oid, letter);
    if (glob_acl == nullptr && schema_acl == nullptr)
        return nullptr;
    auto kind = (GrantObjectKind) objtype;
    // With only a schema row, the built-in default takes the place of the complete ACL. If that
    // row grants SELECT on tables to one role, the result is the built-in table default plus that
    // SELECT.
    if (glob_acl == nullptr)
        glob_acl = acldefault(kind, ownerId);
    Acl *result = aclmerge(glob_acl, schema_acl, ownerId);
    Acl *def_acl = acldefault(kind, ownerId);
    // Sorted for the same reason as in SetDefaultACL: only the content should count in the
    // comparison. Returning null for an equal result spares the new object an ACL that says
    // nothing beyond the default.
    aclitemsort(result);
    aclitemsort(def_acl);
    if (aclequal(result, def_acl))
        result = nullptr;
    return result;
}
