/*
 * Procedural languages: CREATE LANGUAGE from a template or with named
 * handlers, rename, owner change, removal, and the lookups.
 */
#include "corvex.h"

#include "commands/proclang.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "parser/parser.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

namespace {


/* A text column of a template row, or null. */
char *template_text(HeapTuple tup, TupleDesc desc, int attnum)
{
    // The text is copied out of the row, so the string stays valid after the scan that found the
    // row has ended.
    bool isnull;
    Datum d = heap_getattr(tup, attnum, desc, &isnull);
    return isnull ? nullptr : text_to_cstring(DatumGetTextPP(d));
}

/*
 * The handler function of a template in qx_catalog, made when it does not
 * exist yet. nargs/argtype give its one argument (or none); the call handler
 * must return language_handler.
 */
Oid template_function(const char *routine, const char *name, const char *library, int nargs, Oid argtype, Oid rettype,
                      bool mustReturn)
{
    // The name is looked up in the system schema only, so a user's function with the same name
    // elsewhere is not picked up.
    List *funcname = SystemFuncName(pstrdup(name));
    Oid argtypes[1] = {argtype};
    Oid funcOid = LookupFuncName(funcname, nargs, argtypes, true);
    if (OidIsValid(funcOid)) {
        // Only the call handler has its return type checked, since the other callers pass false.
        // The routine argument makes the error name the calling function instead of this helper.
        if (mustReturn && get_func_rettype(funcOid) != rettype)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("function %s must return type \"language_handler\"", NameListToString(funcname))));
        return funcOid;
    }
    /* Made like the shipped handlers: C, owned by the bootstrap superuser, volatile. */
    return ProcedureCreate(name, QX_CATALOG_NAMESPACE, false, false, rettype, BOOTSTRAP_SUPERUSERID, ClanguageId,
                           F_FMGR_C_VALIDATOR, name, library, false, false, false, false, nargs > 0, 'v',
                           buildoidvector(argtypes, nargs), Datum(0), Datum(0), Datum(0), NIL, Datum(0), 1, 0);
}

/* The language's row by name, or null. */
HeapTuple language_row_copy(const char *name)
{
    return SearchSysCacheCopy1(LANGUAGE_BY_NAME, CStringGetDatum(name));
}

// Shared by the name lookups so that they give one message; it does not return, so callers may use
// the row or OID straight after their test.
[[noreturn]] void missing_language(const char *routine, const char *name)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", name)));
}

// Does the work for both owner changes, given a private copy of the row and the open catalog. The
// caller keeps both and frees them afterwards.
void AlterLanguageOwner_internal(HeapTuple tup, Relation rel, Oid newOwnerId)
{
    bool isnull;
    Oid ownerId = DatumGetObjectId(heap_getattr(tup, Anum_qx_language_lanowner, RelationGetDescr(rel), &isnull));
    // Giving a language to its present owner does nothing and needs no permission.
    if (ownerId == newOwnerId)
        return;
    Oid langOid = HeapTupleGetOid(tup);
    if (!qx_language_ownercheck(langOid, GetUserId()))
        aclcheck_error(
            ACLCHECK_NOT_OWNER, ACL_KIND_LANGUAGE,
            NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_language_lanname, RelationGetDescr(rel), &isnull))));
    // Owning the language is not enough: the user must also belong to the role that receives it,
    // or one could hand objects to any role.
    check_is_member_of_role(GetUserId(), newOwnerId);
    // The privilege column is passed together with the owner column, since the access list has to
    // be kept in step with the owner.
    CatalogChangeOwner(rel, tup, Anum_qx_language_lanowner, Anum_qx_language_lanacl, newOwnerId);
}

} // namespace

// Reads the template row for a language name into a fresh structure, or returns null. A null
// covers both a missing row and one without a handler or library, so callers treat an incomplete
// template like none at all. The inline handler and the validator may be null in a result.
LanguageTemplate *find_language_template(const char *languageName)
{
    Relation rel = heap_open(PLTemplateRelationId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_NAMEEQ, CStringGetDatum(languageName));
    // The name index holds at most one match, so a single fetch is enough and no loop follows.
    SysScanDesc scan = systable_beginscan(rel, PLTemplateNameIndexId, true, SnapshotNow, 1, &key);
    LanguageTemplate *result = nullptr;
    HeapTuple tup = systable_getnext(scan);
    if (tup != nullptr) {
        TupleDesc desc = RelationGetDescr(rel);
        bool isnull;
        result = (LanguageTemplate *) palloc0(sizeof(LanguageTemplate));
        // The booleans and copied strings leave nothing pointing into the row, which is not valid
        // once the scan ends.
        result->tmpltrusted = DatumGetBool(heap_getattr(tup, Anum_qx_pltemplate_tmpltrusted, desc, &isnull));
        result->tmpldbacreate = DatumGetBool(heap_getattr(tup, Anum_qx_pltemplate_tmpldbacreate, desc, &isnull));
        result->tmplhandler = template_text(tup, desc, Anum_qx_pltemplate_tmplhandler);
        result->tmplinline = template_text(tup, desc, Anum_qx_pltemplate_tmplinline);
        result->tmplvalidator = template_text(tup, desc, Anum_qx_pltemplate_tmplvalidator);
        result->tmpllibrary = template_text(tup, desc, Anum_qx_pltemplate_tmpllibrary);
        /* A row that names no handler or library cannot install anything. */
        if (result->tmplhandler == nullptr || result->tmpllibrary == nullptr)
            result = nullptr;
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

// Agrees with CreateProceduralLanguage by asking the same lookup: an incomplete row counts as no
// template here too.
bool PLTemplateExists(const char *languageName)
{
    return find_language_template(languageName) != nullptr;
}

// Creates a language by one of two routes. If a template exists it decides everything except the
// name, replacement and owner, and handlers named in the command are ignored with a notice.
// Otherwise the command must name a handler and the user must be a superuser. Both routes end in
// create_proc_lang with the current user as owner.
void CreateProceduralLanguage(CreatePLangStmt *stmt)
{
    const char *languageName = stmt->plname;
    LanguageTemplate *pltemplate = find_language_template(languageName);
    if (pltemplate != nullptr) {
        if (stmt->plhandler != NIL)
            ereport(NOTICE, (errmsg("using qx_pltemplate information instead of CREATE LANGUAGE parameters")));
        // Without superuser rights two things are required: the template must permit creation by a
        // database owner, and the user must own the current database. Failing the first is
        // reported before the second is looked at.
        if (!superuser()) {
            if (!pltemplate->tmpldbacreate)
                ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("must be superuser to create procedural language \"%s\"", languageName)));
            if (!qx_database_ownercheck(MyDatabaseId, GetUserId()))
                aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, get_database_name(MyDatabaseId));
        }
        // The call handler takes no argument and must return language_handler. The inline handler
        // takes one internal value and the validator one OID, and both are left invalid if the
        // template names none.
        Oid handlerOid = template_function(QX_FUNCNAME_MACRO, pltemplate->tmplhandler, pltemplate->tmpllibrary, 0,
                                           InvalidOid, LANGUAGE_HANDLEROID, true);
        Oid inlineOid = InvalidOid;
        if (pltemplate->tmplinline != nullptr)
            inlineOid = template_function(QX_FUNCNAME_MACRO, pltemplate->tmplinline, pltemplate->tmpllibrary, 1,
                                          INTERNALOID, VOIDOID, false);
        Oid valOid = InvalidOid;
        if (pltemplate->tmplvalidator != nullptr)
            valOid = template_function(QX_FUNCNAME_MACRO, pltemplate->tmplvalidator, pltemplate->tmpllibrary, 1, OIDOID,
                                       VOIDOID, false);
        (void) create_proc_lang(languageName, stmt->replace, GetUserId(), handlerOid, inlineOid, valOid,
                                pltemplate->tmpltrusted);
        return;
    }

    if (stmt->plhandler == NIL)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("unsupported language \"%s\"", languageName),
                        errhint("The supported languages are listed in the qx_pltemplate system catalog.")));
    /* A custom language runs whatever its handler does: only a superuser may declare one. */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to create custom procedural language")));

    // Here the functions must already exist: the last argument turns a failed lookup into an
    // error, whereas template_function would create what is missing.
    Oid handlerOid = LookupFuncName(stmt->plhandler, 0, nullptr, false);
    Oid rettype = get_func_rettype(handlerOid);
    if (rettype != LANGUAGE_HANDLEROID) {
        // A handler declared as opaque is accepted and its catalog entry corrected with a warning;
        // any other wrong type is an error. An integer function is refused, for example, and an
        // opaque one becomes language_handler.
        if (rettype != OPAQUEOID)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("function %s must return type \"language_handler\"",
                                   NameListToString(stmt->plhandler))));
        ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                          errmsg("changing return type of function %s from \"opaque\" to \"language_handler\"",
                                 NameListToString(stmt->plhandler))));
        SetFunctionReturnType(handlerOid, LANGUAGE_HANDLEROID);
    }
    Oid inlineOid = InvalidOid;
    if (stmt->plinline != NIL) {
        Oid argtype = INTERNALOID;
        inlineOid = LookupFuncName(stmt->plinline, 1, &argtype, false);
    }
    Oid valOid = InvalidOid;
    if (stmt->plvalidator != NIL) {
        Oid argtype = OIDOID;
        valOid = LookupFuncName(stmt->plvalidator, 1, &argtype, false);
    }
    (void) create_proc_lang(languageName, stmt->replace, GetUserId(), handlerOid, inlineOid, valOid, stmt->pltrusted);
}

// Writes the language's row and its dependencies, and returns its OID. An existing name is updated
// in place if replace is set, keeping its OID, owner and privileges. It checks only the ownership
// of a replaced row, so rights to create a language must be settled by the caller.
Oid create_proc_lang(const char *languageName, bool replace, Oid languageOwner, Oid handlerOid, Oid inlineOid,
                     Oid valOid, bool trusted)
{
    Relation rel = heap_open(LanguageRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    NameData langname;
    // A name column has a fixed width, so the name is copied into a full NameData first; the
    // lookup below uses that same stored form.
    namestrcpy(&langname, languageName);
    Datum values[Natts_qx_language];
    bool nulls[Natts_qx_language] = {};
    bool replaces[Natts_qx_language];
    for (bool &r : replaces)
        r = true;
    // Column numbers start at one and the arrays at zero, hence the subtraction on each line.
    values[Anum_qx_language_lanname - 1] = NameGetDatum(&langname);
    values[Anum_qx_language_lanowner - 1] = ObjectIdGetDatum(languageOwner);
    values[Anum_qx_language_lanispl - 1] = BoolGetDatum(true);
    values[Anum_qx_language_lanpltrusted - 1] = BoolGetDatum(trusted);
    values[Anum_qx_language_lanplcallfoid - 1] = ObjectIdGetDatum(handlerOid);
    values[Anum_qx_language_laninline - 1] = ObjectIdGetDatum(inlineOid);
    values[Anum_qx_language_lanvalidator - 1] = ObjectIdGetDatum(valOid);
    values[Anum_qx_language_lanacl - 1] = Datum(0);
    // A null access list stands for the default privileges; a new language starts with it, while a
    // replaced one keeps its own list.
    nulls[Anum_qx_language_lanacl - 1] = true;

    HeapTuple oldtup = SearchSysCache1(LANGUAGE_BY_NAME, NameGetDatum(&langname));
    bool is_update = oldtup != nullptr;
    HeapTuple tup;
    if (is_update) {
        if (!replace)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("language \"%s\" already exists", languageName)));
        // languageOwner is the user who would own a new row, and must already own the old one to
        // replace it.
        if (!qx_language_ownercheck(HeapTupleGetOid(oldtup), languageOwner))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_LANGUAGE, languageName);
        /* The owner and the privileges stay those of the language being replaced. */
        replaces[Anum_qx_language_lanowner - 1] = false;
        replaces[Anum_qx_language_lanacl - 1] = false;
        tup = heap_modify_tuple(oldtup, desc, values, nulls, replaces);
        simple_heap_update(rel, &tup->t_self, tup);
        // Released only now, because the new tuple was built from the cached one.
        ReleaseSysCache(oldtup);
    } else {
        tup = heap_form_tuple(desc, values, nulls);
        simple_heap_insert(rel, tup);
    }
    // The catalog's indexes are not maintained by the insert or update itself; without this step a
    // lookup by name or OID would miss the new row.
    CatalogUpdateIndexes(rel, tup);

    ObjectAddress myself{LanguageRelationId, HeapTupleGetOid(tup), 0};
    // A replacement may name other functions, so the old dependencies are cleared before new ones
    // are recorded. The owner's is recorded only for a new row, in line with the owner column that
    // an update leaves alone.
    if (is_update)
        deleteDependencyRecordsFor(myself.classId, myself.objectId, true);
    else
        recordDependencyOnOwner(myself.classId, myself.objectId, languageOwner);
    recordDependencyOnCurrentExtension(&myself, is_update);
    ObjectAddress referenced{ProcedureRelationId, handlerOid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // Only functions that are present get a dependency. An invalid OID names no object, and a
    // record for it would point nowhere.
    if (OidIsValid(inlineOid)) {
        referenced.objectId = inlineOid;
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    if (OidIsValid(valOid)) {
        referenced.objectId = valOid;
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    // This runs after a replacement as well as a creation, so a hook cannot take the call to mean
    // that the language is new.
    InvokeObjectAccessHook(OAT_POST_CREATE, LanguageRelationId, myself.objectId, 0, nullptr);

    heap_close(rel, RowExclusiveLock);
    return myself.objectId;
}

// Removes only the catalog row, by OID. It makes no permission check and touches no dependency
// records, so both are left to the caller.
void DropProceduralLanguageById(Oid langOid)
{
    Relation rel = heap_open(LanguageRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(LANGUAGE_BY_OID, ObjectIdGetDatum(langOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for language %u", langOid);
    // The cached row supplies the physical position to delete, so it is released only afterwards.
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

// Changes the name in place; the OID stays, so what refers to the language by OID is not affected.
void RenameLanguage(const char *oldname, const char *newname)
{
    Relation rel = heap_open(LanguageRelationId, RowExclusiveLock);
    HeapTuple tup = language_row_copy(oldname);
    if (tup == nullptr)
        missing_language(QX_FUNCNAME_MACRO, oldname);
    // Tested before ownership, and the language's present name counts too: renaming a language to
    // itself reports that it already exists.
    if (SearchSysCacheExists1(LANGUAGE_BY_NAME, CStringGetDatum(newname)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("language \"%s\" already exists", newname)));
    if (!qx_language_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_LANGUAGE, oldname);
    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_language_lanname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    // The lock is kept until the transaction ends, unlike in the owner changes below, which
    // release it on closing.
    heap_close(rel, NoLock);
}

void AlterLanguageOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(LanguageRelationId, RowExclusiveLock);
    HeapTuple tup = language_row_copy(name);
    if (tup == nullptr)
        missing_language(QX_FUNCNAME_MACRO, name);
    AlterLanguageOwner_internal(tup, rel, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

// The same change for a caller that holds an OID. A missing row is an internal error here, since
// an OID should come from an earlier lookup, while a name comes from the user.
void AlterLanguageOwner_oid(Oid oid, Oid newOwnerId)
{
    Relation rel = heap_open(LanguageRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(LANGUAGE_BY_OID, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for language %u", oid);
    AlterLanguageOwner_internal(tup, rel, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

// Returns InvalidOid for an unknown name only if missing_ok is set, so a caller that passes true
// must test the result.
Oid get_language_oid(const char *langname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(LANGUAGE_BY_NAME, CStringGetDatum(langname));
    if (!OidIsValid(oid) && !missing_ok)
        missing_language(QX_FUNCNAME_MACRO, langname);
    return oid;
}
