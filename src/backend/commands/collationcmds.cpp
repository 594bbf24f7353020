/*
 * CREATE COLLATION, and the rename, owner and schema changes of a
 * collation.
 */
#include "corvex.h"

#include "commands/collationcmds.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/catalog_rows.h"
#include "catalog/namespace.h"
#include "catalog/qx_collation_fn.h"
#include "catalog/qx_oids.h"
#include "commands/alter.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/strcase.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/qx_locale.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <clocale>

namespace {



// Looks the row up by OID in the system cache and hands back a copy, which the caller owns and
// must release with heap_freetuple. The default argument is evaluated where the call stands, so
// the error carries the caller's name: a failure inside RenameCollation is reported under
// "RenameCollation".
HeapTuple collation_row_copy(Oid collOid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCacheCopy1(COLLATION_BY_OID, ObjectIdGetDatum(collOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for collation %u", collOid);
    return tup;
}

// The result points into the tuple's own memory, so it dies with the tuple;
// AlterCollationNamespace_oid copies it before freeing the row. The null flag is dropped, which
// makes a column that cannot be null a precondition.
const char *row_name(Relation rel, HeapTuple tup, int attnum)
{
    bool isnull;
    return NameStr(*DatumGetName(heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull)));
}

// Drops the null flag as row_name does, but returns a plain value that stays usable after the
// tuple is freed.
Oid row_oid(Relation rel, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull));
}

/* A collation of that name for the database's encoding, or for any encoding, in the schema is a clash. */
void check_collation_name_free(const char *routine, const char *collname, Oid nspOid)
{
    int32 encoding = GetDatabaseEncoding();
    // The cache key includes the encoding, so one probe cannot cover both cases. A row for some
    // other encoding matches neither probe and is no clash.
    if (SearchSysCacheExists3(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname),
                              Int32GetDatum(encoding), ObjectIdGetDatum(nspOid)))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("collation \"%s\" for encoding \"%s\" already exists in schema \"%s\"", collname,
                           GetDatabaseEncodingName(), get_namespace_name(nspOid))));
    // Rows for any encoding are stored with encoding -1, and the probe above would miss them.
    if (SearchSysCacheExists3(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname), Int32GetDatum(-1),
                              ObjectIdGetDatum(nspOid)))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("collation \"%s\" already exists in schema \"%s\"", collname, get_namespace_name(nspOid))));
}

/*
 * The new collation's locales must load. The locale layer makes no
 * per-collation locale objects and refuses a handle for every collation but
 * the default one, so asking it for the new collation's handle would refuse
 * every CREATE COLLATION; the locales are loaded for their categories instead.
 */
void check_collation_locales_load(const char *routine, const char *collcollate, const char *collctype)
{
    if (!check_locale(LC_COLLATE, collcollate, nullptr))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid locale name: \"%s\"", collcollate)));
    if (!check_locale(LC_CTYPE, collctype, nullptr))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid locale name: \"%s\"", collctype)));
}

void alter_collation_owner_internal(Relation rel, Oid collOid, Oid newOwnerId,
                                    const char *routine = __builtin_FUNCTION())
{
    // The routine name is passed on explicitly. Left to the default argument, a failed lookup
    // would be reported under this helper's name instead of that of the command that called it.
    HeapTuple tup = collation_row_copy(collOid, routine);
    AlterObjectOwner_internal(rel, tup, Anum_qx_collation_collname, Anum_qx_collation_collnamespace,
                              Anum_qx_collation_collowner, ACL_KIND_COLLATION, qx_collation_ownercheck, newOwnerId);
    heap_freetuple(tup);
}

} // namespace

// Picks the schema and checks the right to create there, sorts the attributes into four slots,
// turns them into one collate and one ctype name, and then writes the row. Either name may come
// from an existing collation, from LOCALE, or from its own attribute, and both must be set by the
// end.
void DefineCollation(List *names, List *parameters)
{
    char *collName;
    Oid collNamespace = QualifiedNameGetCreationNamespace(names, &collName);
    AclResult aclresult = qx_namespace_aclcheck(collNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(collNamespace));

    DefElem *fromEl = nullptr, *localeEl = nullptr, *lccollateEl = nullptr, *lcctypeEl = nullptr;
    ListItem *pl;
    // Attribute names are matched without regard to case. Nothing is evaluated yet; the loop just
    // remembers each element, so the combinations can be judged afterwards whatever order they
    // were written in.
    foreach (pl, parameters) {
        auto *defel = (DefElem *) lfirst(pl);
        if (qx_strcasecmp(defel->defname, "from") == 0)
            fromEl = defel;
        else if (qx_strcasecmp(defel->defname, "locale") == 0)
            localeEl = defel;
        else if (qx_strcasecmp(defel->defname, "lc_collate") == 0)
            lccollateEl = defel;
        else if (qx_strcasecmp(defel->defname, "lc_ctype") == 0)
            lcctypeEl = defel;
        else
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("collation attribute \"%s\" not recognized", defel->defname)));
    }
    // LOCALE sets both names, so it excludes LC_COLLATE and LC_CTYPE. FROM must stand alone, and
    // counting the parameters catches a repeat as well: FROM given twice makes a list of length 2
    // and is refused.
    if ((localeEl != nullptr && (lccollateEl != nullptr || lcctypeEl != nullptr)) ||
        (fromEl != nullptr && list_length(parameters) != 1))
        errorConflictingOptions();

    const char *collcollate = nullptr, *collctype = nullptr;
    if (fromEl != nullptr) {
        Oid collid = get_collation_oid(defGetQualifiedName(fromEl), false);
        HeapTuple tp = SearchSysCache1(COLLATION_BY_OID, ObjectIdGetDatum(collid));
        if (tp == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collid);
        bool isnull;
        // Both names are copied because they lie inside the cached row, which must not be read
        // once ReleaseSysCache has given it back.
        collcollate = pstrdup(
            NameStr(*DatumGetName(SysCacheGetAttr(COLLATION_BY_OID, tp, Anum_qx_collation_collcollate, &isnull))));
        collctype = pstrdup(
            NameStr(*DatumGetName(SysCacheGetAttr(COLLATION_BY_OID, tp, Anum_qx_collation_collctype, &isnull))));
        ReleaseSysCache(tp);
    }
    if (localeEl != nullptr) {
        collcollate = defGetString(localeEl);
        collctype = defGetString(localeEl);
    }
    if (lccollateEl != nullptr)
        collcollate = defGetString(lccollateEl);
    if (lcctypeEl != nullptr)
        collctype = defGetString(lcctypeEl);

    // Giving LC_COLLATE alone passes the conflict test but leaves collctype null, so the next
    // check rejects it. After these two checks both names can be used without a null test.
    if (collcollate == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("parameter \"lc_collate\" must be specified")));
    if (collctype == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("parameter \"lc_ctype\" must be specified")));

    // Comes before the row is written, so a locale that does not suit the database's encoding
    // stops the command with nothing to undo.
    check_encoding_locale_matches(GetDatabaseEncoding(), collcollate, collctype);

    (void) CollationCreate(collName, collNamespace, GetUserId(), GetDatabaseEncoding(), collcollate, collctype);

    /* A collation whose locales cannot be loaded fails here, and the row goes with the command. */
    CommandCounterIncrement();
    check_collation_locales_load(QX_FUNCNAME_MACRO, collcollate, collctype);
}

// Changes the name column in place after three checks: the new name is free in the collation's
// schema, the user owns the collation, and the user may create in that schema. Renaming a
// collation of this database's encoding to its present name is refused, since the row finds itself
// in the clash check.
void RenameCollation(List *name, const char *newname)
{
    Relation rel = heap_open(CollationRelationId, RowExclusiveLock);
    Oid collOid = get_collation_oid(name, false);
    HeapTuple tup = collation_row_copy(collOid);
    Oid nspOid = row_oid(rel, tup, Anum_qx_collation_collnamespace);

    check_collation_name_free(QX_FUNCNAME_MACRO, newname, nspOid);

    // The row was located by name, but ownership is tested by OID; the name list serves the error
    // message.
    if (!qx_collation_ownercheck(collOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_COLLATION, NameListToString(name));
    AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));

    // The Datum is a pointer to this local buffer, so the buffer has to outlive the
    // CatalogUpdateColumns call.
    NameData newName;
    namestrcpy(&newName, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_collation_collname, NameGetDatum(&newName), false}});
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

// The catalog is opened and locked before the name is resolved. The helper then works on the OID
// alone, which is how this variant and the OID variant share it.
void AlterCollationOwner(List *name, Oid newOwnerId)
{
    Relation rel = heap_open(CollationRelationId, RowExclusiveLock);
    alter_collation_owner_internal(rel, get_collation_oid(name, false), newOwnerId);
    heap_close(rel, RowExclusiveLock);
}

void AlterCollationOwner_oid(Oid collationOid, Oid newOwnerId)
{
    Relation rel = heap_open(CollationRelationId, RowExclusiveLock);
    alter_collation_owner_internal(rel, collationOid, newOwnerId);
    heap_close(rel, RowExclusiveLock);
}

// Resolves both names to OIDs and leaves the locking, the clash check and the update to
// AlterCollationNamespace_oid.
void AlterCollationNamespace(List *name, const char *newschema)
{
    Oid collOid = get_collation_oid(name, false);
    Oid nspOid = LookupCreationNamespace(newschema);
    (void) AlterCollationNamespace_oid(collOid, nspOid);
}

// Returns the OID of the schema the collation was in before the move. Moving a collation of this
// database's encoding into the schema it already occupies is refused, because the clash check
// finds the collation itself.
Oid AlterCollationNamespace_oid(Oid collOid, Oid newNspOid)
{
    Relation rel = heap_open(CollationRelationId, RowExclusiveLock);
    HeapTuple tup = collation_row_copy(collOid);
    const char *collname = pstrdup(row_name(rel, tup, Anum_qx_collation_collname));
    heap_freetuple(tup);

    /* The same clash rename refuses, named for the new schema. */
    check_collation_name_free(QX_FUNCNAME_MACRO, collname, newNspOid);

    // The -1 stands where the conversion code passes its name-and-schema cache. A collation's name
    // cache has the encoding as a further key, so the clash check is made above instead.
    Oid oldNspOid =
        AlterObjectNamespace(rel, COLLATION_BY_OID, -1, collOid, newNspOid, Anum_qx_collation_collname,
                             Anum_qx_collation_collnamespace, Anum_qx_collation_collowner, ACL_KIND_COLLATION);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}
