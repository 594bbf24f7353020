/*
 * Foreign-data definition commands: wrappers, servers, user mappings, the
 * catalog row of foreign tables, and the editing of their generic options.
 */
#include "corvex.h"

#include "commands/foreigncmds.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

namespace {

// Turns a zero Datum into a SQL null while building a row. The value passes through unchanged and
// the matching flag is set, so one expression can fill both values[] and nulls[]. Use it where
// zero means "absent", as with option arrays and text pointers. The handler and validator OIDs
// bypass it, because 0 is stored there as an ordinary non-null value.
Datum nullable(Datum d, bool *isnull)
{
    *isnull = (d == Datum(0));
    return d;
}

/* ---- wrapper function options ---- */

Oid lookup_fdw_handler_func(DefElem *handler)
{
    // A clause that is present but carries no argument also ends here. The caller still sets its
    // "given" flag, so ALTER can tell "clear the handler" (flag true, OID 0) from "leave it alone"
    // (flag false).
    if (handler == nullptr || handler->arg == nullptr)
        return InvalidOid;
    List *name = (List *) handler->arg;
    // The handler is looked up as a function of zero arguments, and the final false makes a
    // missing function an error, so the return type check below has a real function to work on.
    Oid handlerOid = LookupFuncName(name, 0, nullptr, false);
    if (get_func_rettype(handlerOid) != FDW_HANDLEROID)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("function %s must return type \"fdw_handler\"", NameListToString(name))));
    return handlerOid;
}

// Resolves the validator by its exact signature (text[], oid), which is how
// transformGenericOptions calls it: the option array first, then the OID of the catalog the
// options belong to. Unlike the handler, its return type is not checked, since the result of the
// call is ignored.
Oid lookup_fdw_validator_func(DefElem *validator)
{
    if (validator == nullptr || validator->arg == nullptr)
        return InvalidOid;
    const Oid funcargtypes[2] = {TEXTARRAYOID, OIDOID};
    return LookupFuncName((List *) validator->arg, 2, funcargtypes, false);
}

/* The HANDLER and VALIDATOR clauses; each flag tells whether its clause was given. */
void parse_func_options(List *func_options, bool *handler_given, Oid *fdwhandler, bool *validator_given,
                        Oid *fdwvalidator)
{
    *handler_given = false;
    *validator_given = false;
    *fdwhandler = InvalidOid;
    *fdwvalidator = InvalidOid;
    ListItem *cell;
    foreach (cell, func_options) {
        auto *def = (DefElem *) lfirst(cell);
        if (strcmp(def->defname, "handler") == 0) {
            // The flag is tested rather than the OID, so a repeated clause is caught even when the
            // first one resolved to 0.
            if (*handler_given)
                errorConflictingOptions();
            *handler_given = true;
            *fdwhandler = lookup_fdw_handler_func(def);
        } else if (strcmp(def->defname, "validator") == 0) {
            if (*validator_given)
                errorConflictingOptions();
            *validator_given = true;
            *fdwvalidator = lookup_fdw_validator_func(def);
        } else {
            elog(ERROR, "option \"%s\" not recognized", def->defname);
        }
    }
}

// Makes the wrapper depend on its handler and validator functions, so that dropping either
// function has to deal with the wrapper first. An OID of 0 means no function is set, and there is
// nothing to record for it.
void record_wrapper_function_dependencies(const ObjectAddress *myself, Oid fdwhandler, Oid fdwvalidator)
{
    for (Oid func : {fdwhandler, fdwvalidator}) {
        if (!OidIsValid(func))
            continue;
        ObjectAddress referenced{ProcedureRelationId, func, 0};
        recordDependencyOn(myself, &referenced, DEPENDENCY_NORMAL);
    }
}

/* ---- user mappings ---- */

/* The role of a mapping: 0 for PUBLIC (no name); missing_ok gives 0 for an unknown role too. */
Oid GetUserOidFromMapping(const char *username, bool missing_ok)
{
    if (username == nullptr)
        return InvalidOid;
    // This string is compared before any role lookup, so it stands for the role running the
    // command and never reaches get_role_oid.
    if (strcmp(username, "current_user") == 0)
        return GetUserId();
    return get_role_oid(username, missing_ok);
}

/* A mapping's role as messages print it: "public" for 0, else the role's name (never "current_user"). */
const char *mapping_role_name(Oid useId)
{
    return OidIsValid(useId) ? GetUserNameFromId(useId) : "public";
}

/* The owner of the server manages any mapping; others only their own, with USAGE on the server. */
void user_mapping_ddl_aclcheck(Oid umuserid, Oid serverid, const char *servername)
{
    Oid curuserid = GetUserId();
    if (qx_foreign_server_ownercheck(serverid, curuserid))
        return;
    // A PUBLIC mapping has umuserid 0, which never equals the current role. Someone who does not
    // own the server therefore falls through to the not-owner error for it, whatever USAGE they
    // hold.
    if (umuserid == curuserid) {
        AclResult aclresult = qx_foreign_server_aclcheck(serverid, curuserid, ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_FOREIGN_SERVER, servername);
        // Reached when the role handles its own mapping and holds USAGE. Without this return the
        // owner error below would be raised for it as well.
        return;
    }
    aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_FOREIGN_SERVER, servername);
}

// Finds the mapping's OID by the pair (role, server), or gives 0 if there is none. A useId of 0
// looks up the PUBLIC mapping itself; there is no fallback from a named role to PUBLIC here.
Oid mapping_oid(Oid useId, Oid serverid)
{
    return GetSysCacheOid2(USER_MAPPING_BY_USER_SERVER, ObjectIdGetDatum(useId), ObjectIdGetDatum(serverid));
}

// Shared error for an unknown server name. The caller passes its own function name so that the
// report is attributed to the command instead of this helper.
[[noreturn]] void missing_server(const char *routine, const char *name)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("server \"%s\" does not exist", name)));
    // Control does not get this far, because a report at ERROR level does not return. The call
    // lets the compiler accept the noreturn promise, on which callers rely when they use the
    // looked-up tuple without an else branch.
    abort();
}

[[noreturn]] void missing_wrapper(const char *routine, const char *name)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("foreign-data wrapper \"%s\" does not exist", name)));
    abort();
}

// Deletes one catalog row found by OID through a syscache. It checks no privileges and looks for
// no dependent objects, so both must be settled before it is called. The default argument is
// evaluated at the call site, so routine holds the name of the calling function for the error
// report.
void delete_row_by_cache(Oid catalogId, int cacheId, Oid oid, const char *what,
                         const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(catalogId, RowExclusiveLock);
    HeapTuple tp = SearchSysCache1(cacheId, ObjectIdGetDatum(oid));
    if (tp == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", what, oid);
    // The cache entry must stay pinned until the delete is done, since t_self, the row's physical
    // address, is read from that entry.
    simple_heap_delete(rel, &tp->t_self);
    ReleaseSysCache(tp);
    heap_close(rel, RowExclusiveLock);
}

// Common part of the two wrapper owner commands, by name and by OID. tup must be a private copy,
// not a pinned cache entry; the caller frees it and closes rel.
void AlterForeignDataWrapperOwner_internal(Relation rel, HeapTuple tup, Oid newOwnerId)
{
    bool isnull;
    const char *name =
        NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_foreign_data_wrapper_fdwname, RelationGetDescr(rel), &isnull)));
    /* Both checks come first, even when the owner stays the same. */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to change owner of foreign-data wrapper \"%s\"", name),
                        errhint("Must be superuser to change owner of a foreign-data wrapper.")));
    // The check above concerns the role running the command, this one the role receiving the
    // wrapper. Both must be superusers: a superuser handing a wrapper to an ordinary role is
    // stopped here.
    if (!superuser_arg(newOwnerId))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to change owner of foreign-data wrapper \"%s\"", name),
                        errhint("The owner of a foreign-data wrapper must be a superuser.")));
    Oid owner =
        DatumGetObjectId(heap_getattr(tup, Anum_qx_foreign_data_wrapper_fdwowner, RelationGetDescr(rel), &isnull));
    /* The privileges move to the new owner as well, so that it holds USAGE on what it owns. */
    if (owner != newOwnerId)
        CatalogChangeOwner(rel, tup, Anum_qx_foreign_data_wrapper_fdwowner, Anum_qx_foreign_data_wrapper_fdwacl,
                           newOwnerId);
}

// Common part of the two server owner commands. A superuser may hand the server to any role.
// Anyone else must own the server and be a member of the new owner role, and the new owner must
// hold USAGE on the wrapper.
void AlterForeignServerOwner_internal(Relation rel, HeapTuple tup, Oid newOwnerId)
{
    bool isnull;
    TupleDesc desc = RelationGetDescr(rel);
    Oid owner = DatumGetObjectId(heap_getattr(tup, Anum_qx_foreign_server_srvowner, desc, &isnull));
    // Nothing to do when the owner stays the same. This comes before the privilege checks, so such
    // a command succeeds for any role, in contrast to the wrapper version above, which checks
    // first.
    if (owner == newOwnerId)
        return;
    Oid srvId = HeapTupleGetOid(tup);
    if (!superuser()) {
        if (!qx_foreign_server_ownercheck(srvId, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_FOREIGN_SERVER,
                           NameStr(*DatumGetName(heap_getattr(tup, Anum_qx_foreign_server_srvname, desc, &isnull))));
        check_is_member_of_role(GetUserId(), newOwnerId);
        Oid fdwid = DatumGetObjectId(heap_getattr(tup, Anum_qx_foreign_server_srvfdw, desc, &isnull));
        // USAGE is tested for newOwnerId, not for the current user, because a server's owner is
        // expected to be allowed to use its wrapper; CreateForeignServer asks the same of the role
        // that creates one.
        AclResult aclresult = qx_foreign_data_wrapper_aclcheck(fdwid, newOwnerId, ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_FOREIGN_DATA_WRAPPER, GetForeignDataWrapper(fdwid)->fdwname);
    }
    /* The privileges move to the new owner as well, so that it holds USAGE on what it owns. */
    CatalogChangeOwner(rel, tup, Anum_qx_foreign_server_srvowner, Anum_qx_foreign_server_srvacl, newOwnerId);
}

} // namespace

/* ---- options ---- */

Datum optionListToArray(List *options)
{
    int n = list_length(options);
    // An empty list gives a zero Datum, not an empty array. Callers turn that into a null column,
    // so a row without options stores null.
    if (n == 0)
        return Datum(0);
    auto *elems = palloc_array<Datum>(n);
    int i = 0;
    ListItem *cell;
    foreach (cell, options) {
        auto *def = (DefElem *) lfirst(cell);
        const char *value = defGetString(def);
        // Room for the name, the equals sign, the value and the terminating NUL. For host and abc
        // this is 4 + 1 + 3 + 1 = 9 bytes, which exactly holds "host=abc" and its NUL.
        size_t len = strlen(def->defname) + 1 + strlen(value) + 1;
        char *s = static_cast<char *>(palloc(len));
        snprintf(s, len, "%s=%s", def->defname, value);
        elems[i++] = PointerGetDatum(cstring_to_text(s));
    }
    // The last three arguments describe the storage of text: variable length (-1), passed by
    // reference, and int alignment. They have to match TEXTOID, or the array would be laid out
    // wrongly.
    return PointerGetDatum(construct_array(elems, n, TEXTOID, -1, false, 'i'));
}

// Applies a list of ADD, SET and DROP actions to a stored option array and returns the new array,
// or a zero Datum if no option is left. CREATE commands pass Datum(0) as oldOptions and so start
// from an empty list. catalogId is used only to tell the validator what kind of object the options
// belong to.
Datum transformGenericOptions(Oid catalogId, Datum oldOptions, List *options, Oid fdwvalidator)
{
    List *resultOptions = untransformRelOptions(oldOptions);
    ListItem *optcell;
    // Actions apply in the order written, each seeing the result of those before it. With host=a
    // and port=1 stored, DROP host followed by ADD host b gives port=1, host=b, while ADD host
    // alone fails as a duplicate.
    foreach (optcell, options) {
        auto *od = (DefElem *) lfirst(optcell);
        ListItem *cell;
        ListItem *prev = nullptr;
        // Leaves cell at the option of the same name, or null if the loop runs to the end. Names
        // are compared case-sensitively. prev trails one cell behind and stays null when the match
        // is the first cell; list_delete_cell needs it to unlink the match.
        foreach (cell, resultOptions) {
            if (strcmp(((DefElem *) lfirst(cell))->defname, od->defname) == 0)
                break;
            prev = cell;
        }
        switch (od->defaction) {
        case OA_DROP:
            if (cell == nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("option \"%s\" not found", od->defname)));
            resultOptions = list_delete_cell(resultOptions, cell, prev);
            break;
        case OA_SET:
            if (cell == nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("option \"%s\" not found", od->defname)));
            // The new element replaces the old one in place, so a SET option keeps its position in
            // the array.
            lfirst(cell) = od;
            break;
        case OA_ADD:
        // An option written without an action keyword counts as ADD. This is also what catches a
        // name given twice in a CREATE command: the second one finds the first already in the
        // list.
        case OA_UNSPECIFIED:
            if (cell != nullptr)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("option \"%s\" provided more than once", od->defname)));
            resultOptions = lappend(resultOptions, od);
            break;
        default:
            elog(ERROR, "unrecognized action %d on option \"%s\"", (int) od->defaction, od->defname);
        }
    }

    // The array is built before validation, so the validator judges the complete resulting set,
    // including options this command did not touch, and can notice that a required one was
    // dropped.
    Datum result = optionListToArray(resultOptions);
    if (OidIsValid(fdwvalidator)) {
        /* Validators may be strict: an empty list is passed as an empty array. */
        Datum valarg = result != Datum(0) ? result : PointerGetDatum(construct_empty_array(TEXTOID));
        // The return value is ignored, so a validator has to raise an error to reject the options.
        // The empty array made for this call is not what gets stored: result stays zero and the
        // column becomes null.
        OidFunctionCall2(fdwvalidator, valarg, ObjectIdGetDatum(catalogId));
    }
    return result;
}

/* ---- wrappers ---- */

void CreateForeignDataWrapper(CreateFdwStmt *stmt)
{
    // The lock mode used for writing catalog rows. It does not conflict with itself, so two
    // sessions can be in this command at once.
    Relation rel = heap_open(ForeignDataWrapperRelationId, RowExclusiveLock);
    Oid ownerId = GetUserId();
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create foreign-data wrapper \"%s\"", stmt->fdwname),
                        errhint("Must be superuser to create a foreign-data wrapper.")));
    // The true argument makes an unknown name return an invalid OID instead of raising an error,
    // since not finding the name is the good case here.
    if (OidIsValid(get_foreign_data_wrapper_oid(stmt->fdwname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("foreign-data wrapper \"%s\" already exists", stmt->fdwname)));

    bool handler_given, validator_given;
    Oid fdwhandler, fdwvalidator;
    parse_func_options(stmt->func_options, &handler_given, &fdwhandler, &validator_given, &fdwvalidator);

    Datum values[Natts_qx_foreign_data_wrapper];
    bool nulls[Natts_qx_foreign_data_wrapper] = {};
    NameData name;
    namestrcpy(&name, stmt->fdwname);
    // NameGetDatum stores a pointer to the local buffer, so name has to stay alive until
    // heap_form_tuple has copied it into the row.
    values[Anum_qx_foreign_data_wrapper_fdwname - 1] = NameGetDatum(&name);
    values[Anum_qx_foreign_data_wrapper_fdwowner - 1] = ObjectIdGetDatum(ownerId);
    values[Anum_qx_foreign_data_wrapper_fdwhandler - 1] = ObjectIdGetDatum(fdwhandler);
    values[Anum_qx_foreign_data_wrapper_fdwvalidator - 1] = ObjectIdGetDatum(fdwvalidator);
    values[Anum_qx_foreign_data_wrapper_fdwacl - 1] = Datum(0);
    // No privileges have been granted yet, which is recorded as a null ACL and not as an empty
    // one; an empty ACL would mean that nobody holds any privilege.
    nulls[Anum_qx_foreign_data_wrapper_fdwacl - 1] = true;
    values[Anum_qx_foreign_data_wrapper_fdwoptions - 1] =
        nullable(transformGenericOptions(ForeignDataWrapperRelationId, Datum(0), stmt->options, fdwvalidator),
                 &nulls[Anum_qx_foreign_data_wrapper_fdwoptions - 1]);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid fdwId = simple_heap_insert(rel, tuple);
    // The indexes must be updated after the insert, because their entries point at the row's
    // physical address, which the insert fills into tuple.
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself{ForeignDataWrapperRelationId, fdwId, 0};
    record_wrapper_function_dependencies(&myself, fdwhandler, fdwvalidator);
    recordDependencyOnOwner(ForeignDataWrapperRelationId, fdwId, ownerId);
    recordDependencyOnCurrentExtension(&myself, false);
    // Called once the row, its index entries and its dependencies are all written.
    InvokeObjectAccessHook(OAT_POST_CREATE, ForeignDataWrapperRelationId, fdwId, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

// Changes the functions and options of a wrapper, writing just the columns the command names. It
// demands a superuser, not merely the owner, and does so before the name is looked up, so other
// roles get the permission error even for a name that does not exist.
void AlterForeignDataWrapper(AlterFdwStmt *stmt)
{
    Relation rel = heap_open(ForeignDataWrapperRelationId, RowExclusiveLock);
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to alter foreign-data wrapper \"%s\"", stmt->fdwname),
                        errhint("Must be superuser to alter a foreign-data wrapper.")));
    HeapTuple tp = SearchSysCacheCopy1(FDW_BY_NAME, CStringGetDatum(stmt->fdwname));
    if (tp == nullptr)
        missing_wrapper(QX_FUNCNAME_MACRO, stmt->fdwname);
    Oid fdwId = HeapTupleGetOid(tp);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;

    bool handler_given, validator_given;
    Oid fdwhandler, fdwvalidator;
    parse_func_options(stmt->func_options, &handler_given, &fdwhandler, &validator_given, &fdwvalidator);

    std::vector<CatalogColumnValue> changes;
    if (handler_given) {
        changes.push_back({Anum_qx_foreign_data_wrapper_fdwhandler, ObjectIdGetDatum(fdwhandler), false});
        ereport(WARNING, (errmsg("changing the foreign-data wrapper handler can change behavior of existing "
                                 "foreign tables")));
    } else {
        // Without a HANDLER clause the stored OID is read back. The dependency step at the end
        // removes the links to both functions and needs this value to record the unchanged one
        // again.
        fdwhandler = DatumGetObjectId(heap_getattr(tp, Anum_qx_foreign_data_wrapper_fdwhandler, desc, &isnull));
    }
    if (validator_given) {
        changes.push_back({Anum_qx_foreign_data_wrapper_fdwvalidator, ObjectIdGetDatum(fdwvalidator), false});
        // No warning when the validator is being removed: with none set, existing options cannot
        // be rejected. Options already stored on servers, mappings and tables are not rechecked in
        // either case.
        if (OidIsValid(fdwvalidator))
            ereport(WARNING, (errmsg("changing the foreign-data wrapper validator can cause the options for "
                                     "dependent objects to become invalid")));
    } else {
        // The stored validator serves twice: it checks any new options below, and its dependency
        // is recorded again if the handler changes. When the clause was given, new options are
        // checked by the new validator instead.
        fdwvalidator = DatumGetObjectId(heap_getattr(tp, Anum_qx_foreign_data_wrapper_fdwvalidator, desc, &isnull));
    }
    if (stmt->options != NIL) {
        Datum old = heap_getattr(tp, Anum_qx_foreign_data_wrapper_fdwoptions, desc, &isnull);
        Datum datum = transformGenericOptions(ForeignDataWrapperRelationId, isnull ? Datum(0) : old, stmt->options,
                                              fdwvalidator);
        // Dropping the last option yields a zero Datum, and the third field then sets the column
        // to null.
        changes.push_back({Anum_qx_foreign_data_wrapper_fdwoptions, datum, datum == Datum(0)});
    }
    CatalogUpdateColumns(rel, tp, changes);
    heap_freetuple(tp);

    if (handler_given || validator_given) {
        ObjectAddress myself{ForeignDataWrapperRelationId, fdwId, 0};
        // Deletes the links to both functions at once, then records them afresh. If only the
        // validator changes, from function 501 to 502 with handler 500, the links to 500 and 501
        // go away and those to 500 and 502 are written.
        deleteDependencyRecordsForClass(ForeignDataWrapperRelationId, fdwId, ProcedureRelationId,
                                        DEPENDENCY_NORMAL);
        record_wrapper_function_dependencies(&myself, fdwhandler, fdwvalidator);
    }
    heap_close(rel, RowExclusiveLock);
}

void RemoveForeignDataWrapperById(Oid fdwId)
{
    delete_row_by_cache(ForeignDataWrapperRelationId, FDW_BY_OID, fdwId, "foreign-data wrapper");
}

void RenameForeignDataWrapper(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ForeignDataWrapperRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FDW_BY_NAME, CStringGetDatum(oldname));
    if (tup == nullptr)
        missing_wrapper(QX_FUNCNAME_MACRO, oldname);
    // Renaming a wrapper to the name it already has also fails here, since the lookup finds the
    // wrapper itself.
    if (OidIsValid(get_foreign_data_wrapper_oid(newname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("foreign-data wrapper \"%s\" already exists", newname)));
    if (!qx_foreign_data_wrapper_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_FOREIGN_DATA_WRAPPER, oldname);
    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_foreign_data_wrapper_fdwname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    // Closing with NoLock keeps the table lock until the end of the transaction, unlike the create
    // and alter commands here, which release it on close.
    heap_close(rel, NoLock);
}

void AlterForeignDataWrapperOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(ForeignDataWrapperRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FDW_BY_NAME, CStringGetDatum(name));
    if (tup == nullptr)
        missing_wrapper(QX_FUNCNAME_MACRO, name);
    AlterForeignDataWrapperOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

// Same change for callers that know the wrapper by OID; the error therefore reports the number, as
// there is no name to print.
void AlterForeignDataWrapperOwner_oid(Oid fwdId, Oid newOwnerId)
{
    Relation rel = heap_open(ForeignDataWrapperRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FDW_BY_OID, ObjectIdGetDatum(fwdId));
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("foreign-data wrapper with OID %u does not exist", fwdId)));
    AlterForeignDataWrapperOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* ---- servers ---- */

void CreateForeignServer(CreateForeignServerStmt *stmt)
{
    Relation rel = heap_open(ForeignServerRelationId, RowExclusiveLock);
    Oid ownerId = GetUserId();
    if (OidIsValid(get_foreign_server_oid(stmt->servername, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("server \"%s\" already exists", stmt->servername)));
    // The false argument makes an unknown wrapper an error, so fdw can be used without a null
    // test.
    ForeignDataWrapper *fdw = GetForeignDataWrapperByName(stmt->fdwname, false);
    // Creating a server needs no superuser, just USAGE on the wrapper. The creator becomes the
    // server's owner.
    AclResult aclresult = qx_foreign_data_wrapper_aclcheck(fdw->fdwid, ownerId, ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_FOREIGN_DATA_WRAPPER, fdw->fdwname);

    Datum values[Natts_qx_foreign_server];
    bool nulls[Natts_qx_foreign_server] = {};
    NameData name;
    namestrcpy(&name, stmt->servername);
    values[Anum_qx_foreign_server_srvname - 1] = NameGetDatum(&name);
    values[Anum_qx_foreign_server_srvowner - 1] = ObjectIdGetDatum(ownerId);
    values[Anum_qx_foreign_server_srvfdw - 1] = ObjectIdGetDatum(fdw->fdwid);
    values[Anum_qx_foreign_server_srvtype - 1] =
        nullable(stmt->servertype ? PointerGetDatum(cstring_to_text(stmt->servertype)) : Datum(0),
                 &nulls[Anum_qx_foreign_server_srvtype - 1]);
    values[Anum_qx_foreign_server_srvversion - 1] =
        nullable(stmt->version ? PointerGetDatum(cstring_to_text(stmt->version)) : Datum(0),
                 &nulls[Anum_qx_foreign_server_srvversion - 1]);
    values[Anum_qx_foreign_server_srvacl - 1] = Datum(0);
    nulls[Anum_qx_foreign_server_srvacl - 1] = true;
    // The options are the server's, but the validator is the wrapper's. ForeignServerRelationId
    // tells it which kind of options it is looking at.
    values[Anum_qx_foreign_server_srvoptions - 1] =
        nullable(transformGenericOptions(ForeignServerRelationId, Datum(0), stmt->options, fdw->fdwvalidator),
                 &nulls[Anum_qx_foreign_server_srvoptions - 1]);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid srvId = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself{ForeignServerRelationId, srvId, 0};
    ObjectAddress referenced{ForeignDataWrapperRelationId, fdw->fdwid, 0};
    // Ties the server to its wrapper, so that the wrapper cannot be dropped from under it without
    // CASCADE.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(ForeignServerRelationId, srvId, ownerId);
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectAccessHook(OAT_POST_CREATE, ForeignServerRelationId, srvId, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

void AlterForeignServer(AlterForeignServerStmt *stmt)
{
    Relation rel = heap_open(ForeignServerRelationId, RowExclusiveLock);
    HeapTuple tp = SearchSysCacheCopy1(FOREIGN_SERVER_BY_NAME, CStringGetDatum(stmt->servername));
    if (tp == nullptr)
        missing_server(QX_FUNCNAME_MACRO, stmt->servername);
    Oid srvId = HeapTupleGetOid(tp);
    if (!qx_foreign_server_ownercheck(srvId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_FOREIGN_SERVER, stmt->servername);

    std::vector<CatalogColumnValue> changes;
    // has_version separates a command without a VERSION clause, which leaves the column alone,
    // from one whose version is null, which clears it.
    if (stmt->has_version) {
        if (stmt->version != nullptr)
            changes.push_back(
                {Anum_qx_foreign_server_srvversion, PointerGetDatum(cstring_to_text(stmt->version)), false});
        else
            changes.push_back({Anum_qx_foreign_server_srvversion, Datum(0), true});
    }
    if (stmt->options != NIL) {
        // The validator is found through the server's wrapper, and this lookup is needed only when
        // options change.
        ForeignServer *server = GetForeignServer(srvId);
        ForeignDataWrapper *fdw = GetForeignDataWrapper(server->fdwid);
        bool isnull;
        Datum old = heap_getattr(tp, Anum_qx_foreign_server_srvoptions, RelationGetDescr(rel), &isnull);
        Datum datum = transformGenericOptions(ForeignServerRelationId, isnull ? Datum(0) : old, stmt->options,
                                              fdw->fdwvalidator);
        changes.push_back({Anum_qx_foreign_server_srvoptions, datum, datum == Datum(0)});
    }
    CatalogUpdateColumns(rel, tp, changes);
    heap_freetuple(tp);
    heap_close(rel, RowExclusiveLock);
}

void RemoveForeignServerById(Oid srvId)
{
    delete_row_by_cache(ForeignServerRelationId, FOREIGN_SERVER_BY_OID, srvId, "foreign server");
}

void RenameForeignServer(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ForeignServerRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FOREIGN_SERVER_BY_NAME, CStringGetDatum(oldname));
    // The old name is checked first, then the new one, and ownership last, so a clash of names is
    // reported even to a role that does not own the server.
    if (tup == nullptr)
        missing_server(QX_FUNCNAME_MACRO, oldname);
    if (OidIsValid(get_foreign_server_oid(newname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("server \"%s\" already exists", newname)));
    if (!qx_foreign_server_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_FOREIGN_SERVER, oldname);
    NameData name;
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_qx_foreign_server_srvname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}

void AlterForeignServerOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(ForeignServerRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FOREIGN_SERVER_BY_NAME, CStringGetDatum(name));
    if (tup == nullptr)
        missing_server(QX_FUNCNAME_MACRO, name);
    AlterForeignServerOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

void AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId)
{
    Relation rel = heap_open(ForeignServerRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(FOREIGN_SERVER_BY_OID, ObjectIdGetDatum(srvId));
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("foreign server with OID %u does not exist", srvId)));
    AlterForeignServerOwner_internal(rel, tup, newOwnerId);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* ---- user mappings ---- */

void RoleaddMapping(RoleaddMappingStmt *stmt)
{
    Relation rel = heap_open(UserMappingRelationId, RowExclusiveLock);
    // With missing_ok false an unknown role raises an error, so a useId of 0 from here on can only
    // mean PUBLIC.
    Oid useId = GetUserOidFromMapping(stmt->username, false);
    ForeignServer *srv = GetForeignServerByName(stmt->servername, false);
    user_mapping_ddl_aclcheck(useId, srv->serverid, stmt->servername);
    // A role can have one mapping per server. PUBLIC counts as a role of its own, so a PUBLIC
    // mapping and one for a named role may exist side by side.
    if (OidIsValid(mapping_oid(useId, srv->serverid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("user mapping \"%s\" already exists for server %s", mapping_role_name(useId),
                               stmt->servername)));
    ForeignDataWrapper *fdw = GetForeignDataWrapper(srv->fdwid);

    Datum values[Natts_qx_user_mapping];
    bool nulls[Natts_qx_user_mapping] = {};
    values[Anum_qx_user_mapping_umuser - 1] = ObjectIdGetDatum(useId);
    values[Anum_qx_user_mapping_umserver - 1] = ObjectIdGetDatum(srv->serverid);
    values[Anum_qx_user_mapping_umoptions - 1] =
        nullable(transformGenericOptions(UserMappingRelationId, Datum(0), stmt->options, fdw->fdwvalidator),
                 &nulls[Anum_qx_user_mapping_umoptions - 1]);

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid umId = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);

    ObjectAddress myself{UserMappingRelationId, umId, 0};
    ObjectAddress referenced{ForeignServerRelationId, srv->serverid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // A PUBLIC mapping belongs to no role, so there is no owner to record for it.
    if (OidIsValid(useId))
        recordDependencyOnOwner(UserMappingRelationId, umId, useId);
    recordDependencyOnCurrentExtension(&myself, false);
    InvokeObjectAccessHook(OAT_POST_CREATE, UserMappingRelationId, umId, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

void AlterUserMapping(AlterUserMappingStmt *stmt)
{
    Relation rel = heap_open(UserMappingRelationId, RowExclusiveLock);
    Oid useId = GetUserOidFromMapping(stmt->username, false);
    ForeignServer *srv = GetForeignServerByName(stmt->servername, false);
    Oid umId = mapping_oid(useId, srv->serverid);
    // A missing mapping is reported before the privileges are checked, because the OID is needed
    // to go on at all.
    if (!OidIsValid(umId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("user mapping \"%s\" does not exist for the server", mapping_role_name(useId))));
    user_mapping_ddl_aclcheck(useId, srv->serverid, stmt->servername);

    HeapTuple tp = SearchSysCacheCopy1(USER_MAPPING_BY_OID, ObjectIdGetDatum(umId));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for user mapping %u", umId);
    // Without options there is nothing to change; the command then just verifies that the mapping
    // exists and that the caller may alter it.
    if (stmt->options != NIL) {
        ForeignDataWrapper *fdw = GetForeignDataWrapper(srv->fdwid);
        bool isnull;
        Datum old = heap_getattr(tp, Anum_qx_user_mapping_umoptions, RelationGetDescr(rel), &isnull);
        Datum datum = transformGenericOptions(UserMappingRelationId, isnull ? Datum(0) : old, stmt->options,
                                              fdw->fdwvalidator);
        CatalogUpdateColumns(rel, tp, {{Anum_qx_user_mapping_umoptions, datum, datum == Datum(0)}});
    }
    heap_freetuple(tp);
    heap_close(rel, RowExclusiveLock);
}

// Drops a mapping by role and server. With IF EXISTS, a missing role, server or mapping gives a
// notice and ends the command; otherwise it is an error. The role is tested first, so if both role
// and server are missing, only the role is mentioned.
void RemoveUserMapping(RoledropMappingStmt *stmt)
{
    Oid useId = GetUserOidFromMapping(stmt->username, stmt->if_exists);
    ForeignServer *srv = GetForeignServerByName(stmt->servername, true);
    // The username test matters: PUBLIC also has useId 0, but it has no name and must carry on to
    // the lookup below.
    if (stmt->username != nullptr && !OidIsValid(useId)) {
        /* Only IF EXISTS gets here: without it the role lookup raised its error. */
        ereport(NOTICE, (errmsg("role \"%s\" does not exist, skipping", stmt->username)));
        return;
    }
    if (srv == nullptr) {
        if (!stmt->if_exists)
            missing_server(QX_FUNCNAME_MACRO, stmt->servername);
        ereport(NOTICE, (errmsg("server does not exist, skipping")));
        return;
    }
    Oid umId = mapping_oid(useId, srv->serverid);
    if (!OidIsValid(umId)) {
        if (!stmt->if_exists)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("user mapping \"%s\" does not exist for the server",
                                   mapping_role_name(useId))));
        ereport(NOTICE, (errmsg("user mapping \"%s\" does not exist for the server, skipping",
                                mapping_role_name(useId))));
        return;
    }
    // Checked only now because it needs an existing server. The skipping paths above change
    // nothing and so need no privileges.
    user_mapping_ddl_aclcheck(useId, srv->serverid, srv->servername);
    ObjectAddress object{UserMappingRelationId, umId, 0};
    // The row goes through the dependency code and not straight to a heap delete, so that its
    // dependency records are removed along with it.
    performDeletion(&object, DROP_CASCADE, 0);
}

void RemoveUserMappingById(Oid umId)
{
    delete_row_by_cache(UserMappingRelationId, USER_MAPPING_BY_OID, umId, "user mapping");
}

/* ---- foreign tables ---- */

void CreateForeignTable(CreateForeignTableStmt *stmt, Oid relid)
{
    // Makes the catalog rows written earlier in this command, such as those of the new table,
    // visible to the steps that follow.
    CommandCounterIncrement();
    Relation rel = heap_open(ForeignTableRelationId, RowExclusiveLock);
    ForeignServer *server = GetForeignServerByName(stmt->servername, false);
    AclResult aclresult = qx_foreign_server_aclcheck(server->serverid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_FOREIGN_SERVER, server->servername);
    ForeignDataWrapper *fdw = GetForeignDataWrapper(server->fdwid);

    Datum values[Natts_qx_foreign_table];
    bool nulls[Natts_qx_foreign_table] = {};
    // The columns are filled by position: the table's OID, the server's OID and the options.
    // foreign_table_validator relies on the same order when it reads attribute 2, which is
    // values[1] here because attribute numbers start at 1.
    values[0] = ObjectIdGetDatum(relid);
    values[1] = ObjectIdGetDatum(server->serverid);
    values[2] = nullable(transformGenericOptions(ForeignTableRelationId, Datum(0), stmt->options, fdw->fdwvalidator),
                         &nulls[2]);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);

    // The dependent object is the table itself, not its row in this catalog, which is why the
    // result of the insert is not kept. Dropping the server thus has to deal with the table.
    ObjectAddress myself{RelationRelationId, relid, 0};
    ObjectAddress referenced{ForeignServerRelationId, server->serverid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    heap_close(rel, RowExclusiveLock);
}

/* ---- ALTER FOREIGN TABLE ... OPTIONS and ALTER COLUMN ... OPTIONS ---- */

namespace {

/* The validator of the wrapper behind the foreign table's server; its row is read under lockmode. */
Oid foreign_table_validator(const char *routine, Relation rel, Relation ftrel)
{
    HeapTuple tuple = SearchSysCache1(FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(RelationGetRelid(rel)));
    if (tuple == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("foreign table \"%s\" does not exist", RelationGetRelationName(rel))));
    bool isnull;
    Oid serverid = DatumGetObjectId(heap_getattr(tuple, 2, RelationGetDescr(ftrel), &isnull));
    // The pinned entry can be released here because serverid is a plain value and does not point
    // into the tuple.
    ReleaseSysCache(tuple);
    return GetForeignDataWrapper(GetForeignServer(serverid)->fdwid)->fdwvalidator;
}

} // namespace

// Edits the options of the foreign table itself. An empty list returns before any lock is taken or
// any lookup made.
void ATExecGenericOptions(Relation rel, List *options)
{
    if (options == NIL)
        return;
    Relation ftrel = heap_open(ForeignTableRelationId, RowExclusiveLock);
    Oid validator = foreign_table_validator(QX_FUNCNAME_MACRO, rel, ftrel);
    // A second lookup, this time as a private copy to modify. It needs no null test, since
    // foreign_table_validator has just raised an error if the row is missing.
    HeapTuple tuple = SearchSysCacheCopy1(FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(RelationGetRelid(rel)));
    bool isnull;
    Datum old = heap_getattr(tuple, Anum_qx_foreign_table_ftoptions, RelationGetDescr(ftrel), &isnull);
    Datum datum = transformGenericOptions(ForeignTableRelationId, isnull ? Datum(0) : old, options, validator);
    CatalogUpdateColumns(ftrel, tuple, {{Anum_qx_foreign_table_ftoptions, datum, datum == Datum(0)}});
    heap_freetuple(tuple);
    heap_close(ftrel, RowExclusiveLock);
}

// Edits the options of one column. They live in the column's own catalog row, yet are checked by
// the same wrapper validator as the table's options, which is why two catalogs are opened in turn.
void ATExecAlterColumnGenericOptions(Relation rel, const char *colName, List *options)
{
    if (options == NIL)
        return;
    // This catalog is only read here, for the server's OID, so the weakest lock is enough, and it
    // is released before the column catalog is opened for writing.
    Relation ftrel = heap_open(ForeignTableRelationId, AccessShareLock);
    Oid validator = foreign_table_validator(QX_FUNCNAME_MACRO, rel, ftrel);
    heap_close(ftrel, AccessShareLock);

    Relation attrel = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" of relation \"%s\" does not exist",
                                                                  colName, RelationGetRelationName(rel))));
    bool isnull;
    // User columns are numbered from 1 and system columns below that, so a first column passes
    // with 1 while anything at 0 or less is refused.
    if (DatumGetInt16(heap_getattr(tuple, Anum_qx_attribute_attnum, RelationGetDescr(attrel), &isnull)) <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot alter system column \"%s\"", colName)));
    Datum old = heap_getattr(tuple, Anum_qx_attribute_attfdwoptions, RelationGetDescr(attrel), &isnull);
    Datum datum = transformGenericOptions(AttributeRelationId, isnull ? Datum(0) : old, options, validator);
    CatalogUpdateColumns(attrel, tuple, {{Anum_qx_attribute_attfdwoptions, datum, datum == Datum(0)}});
    heap_freetuple(tuple);
    heap_close(attrel, RowExclusiveLock);
}
