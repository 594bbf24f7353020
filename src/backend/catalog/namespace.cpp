/*
 * The schema search path setting, the session's temporary schema, and
 * lookups of schema-resident objects along the search path.
 */
#include "corvex.h"

#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_conversion_fn.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "funcapi.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/catcache.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <algorithm>
#include <string_view>
#include <cstdlib>
#include <vector>

namespace {

/* The base path: computed from the setting for namespaceUser; valid until invalidated. */
bool baseSearchPathValid = false;
// Holds the finished path, implicit schemas included, in the order lookups try them. With a
// temporary schema, an explicit setting of app, public gives temporary schema, qx_catalog, app,
// public.
std::vector<Oid> baseSearchPath;
// The first usable schema the setting names, or 0 when it names none. An implicit qx_catalog or
// temporary schema in front of the path does not count.
Oid baseCreationNamespace = InvalidOid;
// Set when the setting names qx_temp ahead of every usable schema while the session has no
// temporary schema. Creation without a schema name then makes the temporary schema first.
bool baseTempCreationPending = false;
// The role the base path was computed for. Both $user and the USAGE checks depend on the role, so
// a change of role makes the path stale even while baseSearchPathValid is still true.
Oid namespaceUser = InvalidOid;

/* The path every lookup walks, and the schema unqualified creation uses. */
std::vector<Oid> activeSearchPath;
Oid activeCreationNamespace = InvalidOid;
// Can be true only while the base path is active: reset_active_path clears it whenever an override
// entry supplies the values.
bool activeTempCreationPending = false;

/* One pushed search path: its schemas (process memory), creation schema and nesting level. */
struct OverrideEntry {
    // Complete as pushed, with qx_catalog and the temporary schema already put in front when the
    // caller asked for them, so it can be copied to activeSearchPath unchanged.
    std::vector<Oid> path;
    Oid creationNamespace;
    // The transaction nesting level at the push. PopOverrideSearchPath insists on the same level,
    // and AtEOSubXact_Namespace uses it to find the entries an ending subtransaction left behind.
    int nestLevel;
};
std::vector<OverrideEntry> overrideStack; /* top last */

/* This session's temporary schema and its TOAST companion; 0 while there is none. */
Oid myTempNamespace = InvalidOid;
// Set and cleared together with myTempNamespace, so testing either for validity answers for both.
Oid myTempToastNamespace = InvalidOid;
/* The subtransaction that created the temporary schema; 0 once that is committed. */
SubTransactionId myTempNamespaceSubID = InvalidSubTransactionId;

// The backend id follows the prefix, so backend 7 uses qx_temp_7 and qx_toast_temp_7. Temporary
// schemas of other sessions are recognised by these prefixes alone, so creation and recognition
// must share the constants.
constexpr char TEMP_PREFIX[] = "qx_temp_";
constexpr char TOAST_TEMP_PREFIX[] = "qx_toast_temp_";

/* Catalog rows can be read once this process made its catalog caches (not yet early in bootstrap). */
bool catalogs_readable()
{
    return CacheHdr != nullptr;
}

/* A name column of a cached row, as a new string. */
char *row_name(int cacheId, HeapTuple tup, int attnum)
{
    // Only for columns that always hold a value, as the null flag is not looked at. The copy lets
    // callers release the cached row and go on using the name.
    bool isnull;
    Datum d = SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    return pstrdup(NameStr(*DatumGetName(d)));
}

// A null column reads as InvalidOid, so callers can test for a missing value with OidIsValid
// alone.
Oid row_oid(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    return isnull ? InvalidOid : DatumGetObjectId(d);
}

bool path_contains(const std::vector<Oid> &path, Oid nsp)
{
    return std::find(path.begin(), path.end(), nsp) != path.end();
}

char *current_database_name()
{
    // Without a readable database row the result is the OID in digits, so messages and comparisons
    // still have a string to work with.
    HeapTuple tup = SearchSysCache1(DATABASE_BY_OID, ObjectIdGetDatum(MyDatabaseId));
    if (tup == nullptr)
        return psprintf("%u", MyDatabaseId);
    char *name = row_name(DATABASE_BY_OID, tup, Anum_qx_database_datname);
    ReleaseSysCache(tup);
    return name;
}

// The default argument is evaluated at the call site, so routine is the name of the calling
// function and the error is reported under that name rather than this helper's.
void check_catalog_name(const char *catalogname, const char *schemaname, const char *relname,
                        const char *routine = __builtin_FUNCTION())
{
    // A null database name means none was written and passes. One that equals the current
    // database's name is accepted and has no further effect on the lookup.
    if (catalogname != nullptr && strcmp(catalogname, current_database_name()) != 0)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
             errmsg("cross-database references are not implemented: \"%s.%s.%s\"", catalogname, schemaname, relname)));
}

/* Whether the active values are the base path's already (as after nearly every level's end). */
bool active_is_base()
{
    // The two scalars are compared first, so the vectors are only walked when those agree.
    return activeCreationNamespace == baseCreationNamespace && activeTempCreationPending == baseTempCreationPending &&
           activeSearchPath == baseSearchPath;
}

void set_active_from_base()
{
    // Copies all three values together: a path from one source with a creation schema from another
    // would send new objects to a schema the path does not start from.
    activeSearchPath = baseSearchPath;
    activeCreationNamespace = baseCreationNamespace;
    activeTempCreationPending = baseTempCreationPending;
}

/* A schema named in the setting is searched when it exists and the role may use it. */
void append_if_usable(std::vector<Oid> &path, Oid nsp, Oid roleid)
{
    // Schemas that are missing, already listed or not usable by the role are dropped without an
    // error. A repeated name keeps its first position, so app, public, app gives app, public.
    if (OidIsValid(nsp) && !path_contains(path, nsp) &&
        qx_namespace_aclcheck(nsp, roleid, ACL_USAGE) == ACLCHECK_OK)
        path.push_back(nsp);
}

// Brings the active values up to date on demand. Invalidation only clears a flag, so code that
// reads activeSearchPath or the active creation values calls this first; when nothing changed it
// costs two tests.
void recomputeNamespacePath()
{
    // While an override is pushed, its entry has already filled the active values. A stale base
    // path stays stale until the stack is empty and the next call gets past this point.
    if (!overrideStack.empty())
        return;
    Oid roleid = GetUserId();
    if (baseSearchPathValid && namespaceUser == roleid)
        return;

    // Everything is built in locals and published at the end, so an error halfway leaves the
    // previous path in place and still marked stale.
    std::vector<Oid> path;
    bool temp_missing = false;
    // The split gets a private copy, leaving the setting's own string untouched. The copy is freed
    // only after the loop, once the names are no longer needed.
    char *rawname = pstrdup(namespace_search_path != nullptr ? namespace_search_path : "");
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist))
        elog(ERROR, "invalid list syntax");
    for (ListItem *l = list_head(namelist); l != nullptr; l = lnext(l)) {
        const char *curname = static_cast<const char *>(lfirst(l));
        // $user stands for a schema with the same name as the current role. A role without a row,
        // or without such a schema, adds nothing to the path.
        if (strcmp(curname, "$user") == 0) {
            HeapTuple tuple = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
            if (tuple != nullptr) {
                char *rname = row_name(ROLE_BY_OID, tuple, Anum_qx_authid_rolname);
                ReleaseSysCache(tuple);
                append_if_usable(path, get_namespace_oid(rname, true), roleid);
            }
        } else if (strcmp(curname, "qx_temp") == 0) {
            // qx_temp is an alias, not a schema to look up by name. Naming it fixes the place of
            // the temporary schema in the path; otherwise that schema goes in front further down.
            // No USAGE check is made for it.
            if (OidIsValid(myTempNamespace)) {
                if (!path_contains(path, myTempNamespace))
                    path.push_back(myTempNamespace);
            } else if (path.empty()) {
                /* It would have come first, so it would be the creation schema. */
                temp_missing = true;
            }
        } else {
            append_if_usable(path, get_namespace_oid(curname, true), roleid);
        }
    }
    list_free(namelist);
    pfree(rawname);

    /* Taken before the implicit schemas go in front: they never are the creation schema. */
    Oid firstNS = path.empty() ? InvalidOid : path.front();
    // A schema the setting names keeps its place; otherwise it goes in front. The order of the two
    // inserts matters: qx_catalog first, then the temporary schema before it. For alice, public
    // this gives temporary schema, qx_catalog, alice, public, with alice as creation schema.
    if (!path_contains(path, QX_CATALOG_NAMESPACE))
        path.insert(path.begin(), QX_CATALOG_NAMESPACE);
    if (OidIsValid(myTempNamespace) && !path_contains(path, myTempNamespace))
        path.insert(path.begin(), myTempNamespace);

    // Published in one go, with no catalog lookup in between. The role is stored beside the valid
    // flag because the next call accepts the path only when both match.
    baseSearchPath = std::move(path);
    baseCreationNamespace = firstNS;
    baseTempCreationPending = temp_missing;
    baseSearchPathValid = true;
    namespaceUser = roleid;
    set_active_from_base();
}

/* The active values after the stack changed: the top entry's, or the base path's. */
void reset_active_path()
{
    // The base values may be stale here if an invalidation came in while overrides were active.
    // That does no harm to later lookups, since recomputeNamespacePath sees the cleared flag once
    // the stack is empty.
    if (overrideStack.empty()) {
        set_active_from_base();
        return;
    }
    activeSearchPath = overrideStack.back().path;
    activeCreationNamespace = overrideStack.back().creationNamespace;
    // An override never waits for a temporary schema: without a creation schema of its own,
    // unqualified creation under it ends in an error.
    activeTempCreationPending = false;
}

void NamespaceCallback(Datum, int, uint32)
{
    // Only the flag changes, so a callback that arrives during a walk leaves the vector being
    // iterated alone. The arguments are ignored: a change to whichever schema makes the whole path
    // stale.
    baseSearchPathValid = false;
}

/*
 * Empties a temporary schema, keeping the schema: everything that depends on
 * it goes through the deletion driver, silently (the objects are the
 * session's own, or an earlier session's leftovers).
 */
void RemoveTempRelations(Oid tempNamespaceId)
{
    ObjectAddress object{NamespaceRelationId, tempNamespaceId, 0};
    deleteWhatDependsOn(&object, false);
}

// Exit callback, registered by AtEOXact_Namespace once the temporary schema is committed. The
// process may exit in the middle of a transaction, so that one is ended first and the deletion
// gets a transaction of its own.
void RemoveTempRelationsCallback(int, Datum)
{
    if (!OidIsValid(myTempNamespace))
        return;
    AbortOutOfAnyTransaction();
    StartTransactionCommand();
    RemoveTempRelations(myTempNamespace);
    CommitTransactionCommand();
}

// Creates or takes over the two temporary schemas of this backend. It must run only while the
// session has none. The session variables change last, so an error on the way leaves the session
// without a temporary schema.
void InitTempTableNamespace()
{
    Assert(!OidIsValid(myTempNamespace));
    // The schemas are created in the name of the bootstrap superuser, so the current role's own
    // right has to be tested here, against the database.
    if (qx_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE_TEMP) != ACLCHECK_OK)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create temporary tables in database \"%s\"",
                               current_database_name())));
    if (RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("cannot create temporary tables during recovery")));

    char namespaceName[NAMEDATALEN];
    // The name depends only on the backend id, which later sessions get again. That is why a
    // schema of this name may already exist and hold another session's objects.
    snprintf(namespaceName, sizeof(namespaceName), "%s%d", TEMP_PREFIX, MyBackendId);
    Oid namespaceId = get_namespace_oid(namespaceName, true);
    if (!OidIsValid(namespaceId)) {
        /* Owned by the bootstrap superuser and marked temporary (no extension membership). */
        namespaceId = NamespaceCreate(namespaceName, BOOTSTRAP_SUPERUSERID, true);
        // Makes the new schema row visible to the following commands of the same transaction.
        CommandCounterIncrement();
    } else {
        /* Left behind by an earlier session with the same backend id. */
        RemoveTempRelations(namespaceId);
    }

    // The companion schema is found or created the same way, but when it already exists it is
    // taken over without a separate emptying step.
    snprintf(namespaceName, sizeof(namespaceName), "%s%d", TOAST_TEMP_PREFIX, MyBackendId);
    Oid toastspaceId = get_namespace_oid(namespaceName, true);
    if (!OidIsValid(toastspaceId)) {
        toastspaceId = NamespaceCreate(namespaceName, BOOTSTRAP_SUPERUSERID, true);
        CommandCounterIncrement();
    }

    // Assigned only after both schemas exist, which keeps the two variables either both valid or
    // both 0.
    myTempNamespace = namespaceId;
    myTempToastNamespace = toastspaceId;
    // Remembers which subtransaction to watch: if it aborts, the schema rows go with it and the
    // variables must be cleared. AtEOSubXact_Namespace moves this to the parent on commit.
    myTempNamespaceSubID = GetCurrentSubTransactionId();
    XactLevelTouch(XACT_TOUCHED_NAMESPACE);
    // The path computed so far lacks the new schema, so the next lookup has to rebuild it.
    baseSearchPathValid = false;
}

/* Forgets a temporary schema whose creating (sub)transaction aborted: its rows vanished with it. */
void forget_temp_namespace()
{
    myTempNamespace = InvalidOid;
    myTempToastNamespace = InvalidOid;
    myTempNamespaceSubID = InvalidSubTransactionId;
    // The base path may still list the vanished schema's OID, so it has to be rebuilt before the
    // next lookup.
    baseSearchPathValid = false;
}

/* The first hit of probe(schema) along the active path, the temporary schema skipped unless withTemp. */
template <typename Probe> Oid walk_path(bool withTemp, Probe probe)
{
    // The loop iterates over the live vector, so probe must not push or pop an override or call
    // recomputeNamespacePath: replacing activeSearchPath would invalidate the iterators.
    recomputeNamespacePath();
    for (Oid nsp : activeSearchPath) {
        // Relations and types are looked up with the temporary schema included. The other kinds
        // pass false, so a temporary object of those kinds is found only by its qualified name.
        if (!withTemp && nsp == myTempNamespace && OidIsValid(nsp))
            continue;
        Oid found = probe(nsp);
        if (OidIsValid(found))
            return found;
    }
    return InvalidOid;
}

/* The object's schema is searched at all (qx_catalog always is). */
bool schema_on_path(Oid nsp)
{
    // Reads activeSearchPath as it stands, so callers run recomputeNamespacePath first.
    return nsp == QX_CATALOG_NAMESPACE || path_contains(activeSearchPath, nsp);
}

/*
 * A by-(name, schema) kind is visible when walking the path reaches the
 * object's schema before any schema holding another object of that name.
 */
bool name_walk_visible(int byOidCache, int byNameCache, Oid objid, int anumName, int anumNamespace, bool withTemp,
                       const char *what, const char *routine = __builtin_FUNCTION())
{
    // withTemp must equal the flag the kind's ordinary lookup uses, or the answer would differ
    // from what an unqualified name really finds. An OID without a row is an error, so SQL callers
    // test for the row beforehand.
    HeapTuple tup = SearchSysCache1(byOidCache, ObjectIdGetDatum(objid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", what, objid);
    // Schema and name are taken out of the row before it is released; the walk below needs both.
    Oid nsp = row_oid(byOidCache, tup, anumNamespace);
    char *name = row_name(byOidCache, tup, anumName);
    ReleaseSysCache(tup);

    /* A schema off the path (or the skipped temporary schema, which the walk never reaches) hides it. */
    recomputeNamespacePath();
    if (!schema_on_path(nsp))
        return false;
    for (Oid pathNsp : activeSearchPath) {
        if (!withTemp && pathNsp == myTempNamespace && OidIsValid(pathNsp))
            continue;
        // The object's own schema is tested before the name probe, because the probe would find
        // the object itself there and report it as hidden. With path a, b and an object in b, a
        // same-named object in a gives false, otherwise b is reached and gives true.
        if (pathNsp == nsp)
            return true;
        if (SearchSysCacheExists2(byNameCache, CStringGetDatum(name), ObjectIdGetDatum(pathNsp)))
            return false;
    }
    /* qx_catalog not in the path at all cannot happen: it is always put in front. */
    return false;
}

/* A possibly qualified name of a by-(name, schema) kind; the path walk skips the temporary schema. */
Oid qualified_name_lookup(List *names, bool missing_ok, int byNameCache, const char *message,
                          const char *routine = __builtin_FUNCTION())
{
    // A qualified name is looked up in that one schema, an unqualified one along the path.
    // missing_ok covers the object only: a schema that does not exist or may not be used is still
    // an error from LookupExplicitNamespace.
    char *schemaname;
    char *objname;
    DeconstructQualifiedName(names, &schemaname, &objname);
    Oid result;
    if (schemaname != nullptr) {
        Oid nsp = LookupExplicitNamespace(schemaname);
        result = GetSysCacheOid2(byNameCache, CStringGetDatum(objname), ObjectIdGetDatum(nsp));
    } else {
        result = walk_path(false, [&](Oid nsp) {
            return GetSysCacheOid2(byNameCache, CStringGetDatum(objname), ObjectIdGetDatum(nsp));
        });
    }
    if (!OidIsValid(result) && !missing_ok)
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg(message, NameListToString(names))));
    return result;
}

/* The collation of that name in one schema: the database encoding's first, then the any-encoding one. */
Oid lookup_collation(const char *collname, Oid nsp)
{
    // An entry for the database's own encoding wins over the one stored with encoding -1, which
    // fits any encoding. Both are tried in the same schema before a caller moves on to the next.
    Oid collid = GetSysCacheOid(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname),
                                Int32GetDatum(GetDatabaseEncoding()), ObjectIdGetDatum(nsp), 0);
    if (OidIsValid(collid))
        return collid;
    return GetSysCacheOid(COLLATION_BY_NAME_ENCODING_NAMESPACE, CStringGetDatum(collname), Int32GetDatum(-1),
                          ObjectIdGetDatum(nsp), 0);
}

} // namespace

bool check_search_path(char **newval, void **, GucSource)
{
    /* Only the syntax is checked: the schemas need not exist (yet). */
    char *rawname = pstrdup(*newval);
    List *namelist;
    bool ok = SplitIdentifierString(rawname, ',', &namelist);
    pfree(rawname);
    list_free(namelist);
    // The detail adds the reason to the rejection; returning false is what refuses the new value.
    if (!ok)
        GUC_check_errdetail("List syntax is invalid.");
    return ok;
}

void assign_search_path(const char *, void *)
{
    // The new value is not parsed here. The next lookup does that through recomputeNamespacePath,
    // when the catalog reads it needs take place.
    baseSearchPathValid = false;
}

void InitializeSearchPath()
{
    // During bootstrap the path is fixed to qx_catalog and marked valid for the current role, so
    // recomputeNamespacePath returns early and neither the setting nor the schema catalog is read.
    if (IsBootstrapProcessingMode()) {
        baseSearchPath = {QX_CATALOG_NAMESPACE};
        baseCreationNamespace = QX_CATALOG_NAMESPACE;
        baseTempCreationPending = false;
        baseSearchPathValid = true;
        namespaceUser = GetUserId();
        set_active_from_base();
        return;
    }
    // A change to a schema row, such as a rename or new privileges, can alter which names of the
    // setting are usable, so it marks the base path stale.
    CacheRegisterSyscacheCallback(NAMESPACE_BY_OID, NamespaceCallback, 0);
    baseSearchPathValid = false;
}

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    // Encodings outside the valid range have no conversion, so the answer is 0 before a catalog is
    // touched.
    if (!QX_VALID_ENCODING(for_encoding) || !QX_VALID_ENCODING(to_encoding))
        return InvalidOid;
    /* A process without catalogs (bootstrap, before its caches exist) has no conversions. */
    if (!catalogs_readable())
        return InvalidOid;
    // The first schema on the path with a default conversion for this pair decides, so path order
    // settles which of several defaults is used.
    return walk_path(false, [&](Oid nsp) { return FindDefaultConversion(nsp, for_encoding, to_encoding); });
}

/* ---- Functions and operators ---- */

namespace {

/* The columns of a qx_proc row the candidate search reads. */
struct ProcFacts {
    Oid oid;
    Oid nsp;
    // Element type of a variadic last parameter, or 0 for a function without one. An expanded call
    // repeats this type for each trailing argument.
    Oid variadic;
    int nargs;
    // Defaults belong to the trailing parameters: with nargs 4 and ndefaults 2, parameters 2 and
    // 3, counted from 0, may be omitted.
    int ndefaults;
    // Points into the data of the row, not to a copy, so it may be used only until the row or its
    // cache list is released.
    const Oid *argtypes;
    HeapTuple tup;
};

ProcFacts proc_facts(HeapTuple tup)
{
    ProcFacts f;
    f.tup = tup;
    f.oid = HeapTupleGetOid(tup);
    bool isnull;
    f.nsp = row_oid(FUNCTION_BY_OID, tup, Anum_qx_proc_pronamespace);
    f.variadic = row_oid(FUNCTION_BY_OID, tup, Anum_qx_proc_provariadic);
    f.nargs = DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, tup, Anum_qx_proc_pronargs, &isnull));
    f.ndefaults = DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, tup, Anum_qx_proc_pronargdefaults, &isnull));
    const oidvector *v =
        (const oidvector *) DatumGetPointer(SysCacheGetAttr(FUNCTION_BY_OID, tup, Anum_qx_proc_proargtypes, &isnull));
    f.argtypes = v->values;
    return f;
}

ArrayType *nullable_array(HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, &isnull);
    return isnull ? nullptr : DatumGetArrayTypeP(d);
}

/* The index of nsp in the active path (the temporary schema counted), or -1. */
int path_position(Oid nsp)
{
    // A smaller position means an earlier schema, so candidates are ranked by comparing positions.
    // The walk uses the active path as it is; callers bring it up to date first.
    int pos = 0;
    for (Oid p : activeSearchPath) {
        if (p == nsp)
            return pos;
        pos++;
    }
    return -1;
}

/*
 * Whether a call with nargs arguments, the trailing ones named argnames,
 * fits the function; *argnumbers gets the declared parameter of each call
 * argument followed by the defaulted ones.
 */
bool MatchNamedCall(const ProcFacts &f, int nargs, List *argnames, int **argnumbers)
{
    // For f(a, b, c default, d default) called as f(1, d => 4, b => 2), nargs is 3 and one
    // argument is positional. The result is argnumbers 0, 3, 1, 2: the call's arguments in order,
    // then c, which takes its default.
    int pronargs = f.nargs;
    int numposargs = nargs - list_length(argnames);
    // Without stored parameter names a named argument cannot match, so the function is no
    // candidate.
    ArrayType *names = nullable_array(f.tup, Anum_qx_proc_proargnames);
    if (names == nullptr)
        return false;

    QxProcRow row{};
    row.pronargs = (int16) f.nargs;
    row.proargtypes = f.argtypes;
    row.proallargtypes = nullable_array(f.tup, Anum_qx_proc_proallargtypes);
    row.proargmodes = nullable_array(f.tup, Anum_qx_proc_proargmodes);
    row.proargnames = names;
    Oid *p_argtypes;
    char **p_argnames;
    char *p_argmodes;
    int pronallargs = get_func_arg_info(&row, &p_argtypes, &p_argnames, &p_argmodes);
    if (p_argnames == nullptr)
        return false;

    *argnumbers = palloc_array<int>(Max(pronargs, 1));
    // One flag for each input parameter, all false at first. It catches a parameter given twice
    // and later shows which ones still need a default.
    bool *arggiven = palloc0_array<bool>(Max(pronargs, 1));
    for (int ap = 0; ap < numposargs; ap++) {
        if (ap >= pronargs)
            return false;
        (*argnumbers)[ap] = ap;
        arggiven[ap] = true;
    }

    int ap = numposargs;
    ListItem *lc;
    foreach (lc, argnames) {
        const char *argname = strVal(lfirst(lc));
        bool found = false;
        int pp = 0;
        for (int i = 0; i < pronallargs; i++) {
            // Modes i, b and v take an argument from the call; other modes are skipped without
            // advancing pp. So i counts all parameters and pp input ones only: with a IN, x OUT, b
            // IN, the name b is found at i 2 and gets number 1.
            if (p_argmodes != nullptr && p_argmodes[i] != 'i' && p_argmodes[i] != 'b' && p_argmodes[i] != 'v')
                continue;
            if (p_argnames[i] != nullptr && strcmp(p_argnames[i], argname) == 0) {
                // The parameter already has a value, by position or by an earlier name, so the
                // call does not fit this function.
                if (arggiven[pp])
                    return false;
                arggiven[pp] = true;
                (*argnumbers)[ap] = pp;
                found = true;
                break;
            }
            pp++;
        }
        if (!found)
            return false;
        ap++;
    }

    // Parameters before numposargs all have values, so the search starts there. A gap without a
    // default rejects the function. The others are appended after the call's own arguments, which
    // fills argnumbers up to pronargs entries.
    if (nargs < pronargs) {
        int first_arg_with_default = pronargs - f.ndefaults;
        for (int pp = numposargs; pp < pronargs; pp++) {
            if (arggiven[pp])
                continue;
            if (pp < first_arg_with_default)
                return false;
            (*argnumbers)[ap++] = pp;
        }
    }
    return true;
}

/* Candidates with the same signature, defaulted arguments left out. */
bool same_signature(const FuncCandidate *a, const FuncCandidate *b)
{
    // Only what the call supplies counts. Called with one integer, f(int) and f(int, text default)
    // both compare as (int), although their args arrays differ in length.
    int n = a->nargs - a->ndargs;
    if (n != b->nargs - b->ndargs)
        return false;
    return memcmp(a->args, b->args, n * sizeof(Oid)) == 0;
}

FuncCandidateList new_candidate(int nargs)
{
    // The type array sits at the end of the struct, so the size depends on nargs. At least one
    // slot is allocated even for no arguments, and the zero fill leaves the remaining fields null
    // or 0.
    Size size = offsetof(FuncCandidate, args) + Max(nargs, 1) * sizeof(Oid);
    auto *c = static_cast<FuncCandidate *>(palloc0(size));
    c->nargs = nargs;
    return c;
}

} // namespace

FuncCandidateList FuncnameGetCandidates(List *names, int nargs, List *argnames, bool expand_variadic,
                                        bool expand_defaults)
{
    // A negative nargs asks for functions of this name with whatever number of parameters. It
    // cannot go with argument names, variadic expansion or defaults, all of which need the real
    // count.
    Assert(nargs >= 0 || !(expand_variadic || expand_defaults));
    Assert(nargs >= 0 || argnames == NIL);

    char *schemaname;
    char *funcname;
    DeconstructQualifiedName(names, &schemaname, &funcname);

    // Doubles as the marker for a qualified name: while it is 0, the path decides which schemas
    // count and which candidate wins.
    Oid namespaceId = InvalidOid;
    if (schemaname != nullptr)
        namespaceId = LookupExplicitNamespace(schemaname);
    else
        recomputeNamespacePath();

    FuncCandidateList resultList = nullptr;
    // Becomes true at the first candidate matched by name, variadic expansion or defaults, and
    // stays true. From then on each new candidate is compared with the whole result list, because
    // equal signatures need no longer be neighbours.
    bool any_special = false;
    // The search key is the name alone, so the list holds the functions of that name from all
    // schemas. Schema and argument filtering happen in the loop.
    CatCList *catlist = SearchSysCacheList1(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(funcname));
    for (int i = 0; i < catlist->n_members; i++) {
        HeapTuple proctup = &catlist->members[i]->tuple;
        ProcFacts f = proc_facts(proctup);
        int pronargs = f.nargs;
        int effective_nargs;
        int pathpos = 0;
        bool variadic;
        bool use_defaults;
        int *argnumbers = nullptr;

        if (OidIsValid(namespaceId)) {
            if (f.nsp != namespaceId)
                continue;
        } else {
            /* A temporary function never captures an unqualified call. */
            if (OidIsValid(myTempNamespace) && f.nsp == myTempNamespace)
                continue;
            pathpos = path_position(f.nsp);
            if (pathpos < 0)
                continue;
        }

        if (argnames != NIL) {
            // Argument names and variadic expansion do not combine: a variadic function is skipped
            // here when expansion is allowed and considered as an ordinary one when it is not.
            if (OidIsValid(f.variadic) && expand_variadic)
                continue;
            variadic = false;
            if (pronargs > nargs && expand_defaults) {
                // Too few arguments even with all defaults: 2 given plus 1 default do not fill 4
                // parameters.
                if (nargs + f.ndefaults < pronargs)
                    continue;
                use_defaults = true;
            } else {
                use_defaults = false;
            }
            if (pronargs != nargs && !use_defaults)
                continue;
            // Runs after the count tests, so it only sees functions with at least as many
            // parameters as the call has arguments. It fills argnumbers on a match.
            if (!MatchNamedCall(f, nargs, argnames, &argnumbers))
                continue;
            any_special = true;
        } else {
            // Expansion also applies when the counts are equal, since the last argument may be a
            // single element rather than an array. With more parameters than arguments, only
            // defaults can make the function fit.
            if (pronargs <= nargs && expand_variadic) {
                variadic = OidIsValid(f.variadic);
                any_special |= variadic;
            } else {
                variadic = false;
            }
            if (pronargs > nargs && expand_defaults) {
                if (nargs + f.ndefaults < pronargs)
                    continue;
                use_defaults = true;
                any_special = true;
            } else {
                use_defaults = false;
            }
            // An exact count is needed unless expansion or defaults bridge the gap. A negative
            // nargs lets each remaining function through.
            if (nargs >= 0 && pronargs != nargs && !variadic && !use_defaults)
                continue;
        }

        // The larger count leaves room for both expanded variadic arguments and defaulted
        // parameters. With a negative nargs it is simply the declared count.
        effective_nargs = Max(pronargs, nargs);
        FuncCandidateList newResult = new_candidate(effective_nargs);
        newResult->pathpos = pathpos;
        newResult->oid = f.oid;
        newResult->nargs = effective_nargs;
        newResult->argnumbers = argnumbers;
        if (argnumbers != nullptr) {
            // Types are stored in call order, not declaration order, so callers can compare them
            // with the actual arguments. With argnumbers 0, 2, 1, the second type is that of the
            // third parameter.
            for (int j = 0; j < pronargs; j++)
                newResult->args[j] = f.argtypes[argnumbers[j]];
        } else if (pronargs > 0) {
            memcpy(newResult->args, f.argtypes, pronargs * sizeof(Oid));
        }
        if (variadic) {
            // For f(text, variadic int[]) called with 4 arguments, pronargs is 2 and nvargs is 4 -
            // 2 + 1 = 3. Positions 1 to 3 then hold the element type, overwriting the array type
            // copied to position 1.
            newResult->nvargs = effective_nargs - pronargs + 1;
            for (int j = pronargs - 1; j < effective_nargs; j++)
                newResult->args[j] = f.variadic;
        } else {
            newResult->nvargs = 0;
        }
        newResult->ndargs = use_defaults ? pronargs - nargs : 0;

        /* With one explicit schema and no special match the unique index keeps signatures apart. */
        if (resultList != nullptr && (any_special || !OidIsValid(namespaceId))) {
            FuncCandidateList prevResult = nullptr;
            // In an ordered list, functions with equal argument types follow one another. The last
            // one kept is the head of resultList, so comparing with the head is enough while no
            // special match has occurred.
            if (catlist->ordered && !any_special) {
                if (effective_nargs == resultList->nargs &&
                    memcmp(newResult->args, resultList->args, effective_nargs * sizeof(Oid)) == 0)
                    prevResult = resultList;
            } else {
                for (prevResult = resultList; prevResult != nullptr; prevResult = prevResult->next)
                    if (same_signature(newResult, prevResult))
                        break;
            }
            if (prevResult != nullptr) {
                // Same signature, but the earlier candidate's schema comes first on the path, so
                // the new one is hidden.
                if (pathpos > prevResult->pathpos) {
                    pfree(newResult);
                    continue;
                }
                if (pathpos == prevResult->pathpos) {
                    /* A plain signature beats a variadic expansion of it; two of a kind are ambiguous. */
                    if (variadic) {
                        // An entry with OID 0 stays in the list to mark this signature as
                        // ambiguous, instead of one of the two being picked by chance of catalog
                        // order.
                        if (prevResult->nvargs > 0)
                            prevResult->oid = InvalidOid;
                        pfree(newResult);
                        continue;
                    }
                    // Both have the same path position and the new one is not variadic. If the old
                    // one is not variadic either, neither is preferred and the entry is marked
                    // ambiguous; if the old one is variadic, the new one replaces it below.
                    if (prevResult->nvargs == 0) {
                        prevResult->oid = InvalidOid;
                        pfree(newResult);
                        continue;
                    }
                }
                /* The new one wins: unlink the previous one. */
                if (prevResult == resultList) {
                    resultList = prevResult->next;
                } else {
                    // The list has single links, so the predecessor is found by walking from the
                    // head.
                    FuncCandidateList prev = resultList;
                    while (prev->next != prevResult)
                        prev = prev->next;
                    prev->next = prevResult->next;
                }
                pfree(prevResult);
            }
        }
        // New entries go to the front, which the comparison with the head in the ordered case
        // relies on.
        newResult->next = resultList;
        resultList = newResult;
    }
    // The candidates hold their own copies of the argument types, so they outlive the cache list
    // that f.argtypes pointed into.
    ReleaseSysCacheList(catlist);
    return resultList;
}

bool FunctionIsVisible(Oid funcid)
{
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    ProcFacts f = proc_facts(tup);
    char *name = row_name(FUNCTION_BY_OID, tup, Anum_qx_proc_proname);
    // Copied because f.argtypes points into the cached row, which is released next, while the
    // types are still compared below.
    std::vector<Oid> argtypes(f.argtypes, f.argtypes + f.nargs);
    ReleaseSysCache(tup);

    recomputeNamespacePath();
    if (!schema_on_path(f.nsp))
        return false;
    for (FuncCandidateList c = FuncnameGetCandidates(list_make1(makeString(name)), (int) argtypes.size(), NIL,
                                                     false, false);
         c != nullptr; c = c->next) {
        // The candidate list keeps just one entry for a signature, the one earliest on the path,
        // so the first equal signature decides. A function in the temporary schema gives false,
        // since unqualified candidates leave that schema out.
        if (argtypes.empty() || memcmp(argtypes.data(), c->args, argtypes.size() * sizeof(Oid)) == 0)
            return c->oid == funcid;
    }
    return false;
}

Oid OpernameGetOprid(List *names, Oid oprleft, Oid oprright)
{
    char *schemaname;
    char *opername;
    DeconstructQualifiedName(names, &schemaname, &opername);

    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        // With an explicit schema one cache probe settles it. A missing operator gives 0 rather
        // than an error, but a missing schema is an error.
        return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(opername),
                              ObjectIdGetDatum(oprleft), ObjectIdGetDatum(oprright), ObjectIdGetDatum(namespaceId));
    }

    // The operators with this name and these operand types are fetched once for all schemas, then
    // matched against the path, which saves a cache probe for each schema.
    CatCList *catlist = SearchSysCacheList(OPERATOR_BY_NAME_TYPES_NAMESPACE, 3, CStringGetDatum(opername),
                                           ObjectIdGetDatum(oprleft), ObjectIdGetDatum(oprright), 0);
    Oid result = InvalidOid;
    if (catlist->n_members > 0) {
        recomputeNamespacePath();
        for (Oid nsp : activeSearchPath) {
            // As with functions, an operator in the temporary schema is found only by its
            // qualified name.
            if (OidIsValid(myTempNamespace) && nsp == myTempNamespace)
                continue;
            for (int i = 0; i < catlist->n_members && !OidIsValid(result); i++) {
                HeapTuple tup = &catlist->members[i]->tuple;
                if (row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprnamespace) == nsp)
                    result = HeapTupleGetOid(tup);
            }
            if (OidIsValid(result))
                break;
        }
    }
    ReleaseSysCacheList(catlist);
    return result;
}

// Collects one entry for each pair of operand types, the one from the earliest schema on the path.
// An oprkind of zero accepts each kind of operator.
FuncCandidateList OpernameGetCandidates(List *names, char oprkind)
{
    char *schemaname;
    char *opername;
    DeconstructQualifiedName(names, &schemaname, &opername);

    Oid namespaceId = InvalidOid;
    if (schemaname != nullptr)
        namespaceId = LookupExplicitNamespace(schemaname);
    else
        recomputeNamespacePath();

    CatCList *catlist = SearchSysCacheList1(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(opername));
    if (catlist->n_members == 0) {
        ReleaseSysCacheList(catlist);
        return nullptr;
    }
    /* Every candidate has two argument types: one allocation for all. */
    Size spaceNeeded = MAXALIGN(offsetof(FuncCandidate, args) + 2 * sizeof(Oid));
    // Sized for the case that each member qualifies; entries are cut from it in turn at aligned
    // offsets. Since they share one allocation, a single candidate must not be freed on its own.
    char *space = static_cast<char *>(palloc0(catlist->n_members * spaceNeeded));
    int nextResult = 0;

    FuncCandidateList resultList = nullptr;
    for (int i = 0; i < catlist->n_members; i++) {
        HeapTuple tup = &catlist->members[i]->tuple;
        bool kindnull;
        if (oprkind != '\0' &&
            DatumGetChar(SysCacheGetAttr(OPERATOR_BY_OID, tup, Anum_qx_operator_oprkind, &kindnull)) != oprkind)
            continue;
        Oid nsp = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprnamespace);
        Oid left = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprleft);
        Oid right = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprright);
        int pathpos = 0;
        if (OidIsValid(namespaceId)) {
            if (nsp != namespaceId)
                continue;
        } else {
            if (OidIsValid(myTempNamespace) && nsp == myTempNamespace)
                continue;
            pathpos = path_position(nsp);
            if (pathpos < 0)
                continue;
            FuncCandidateList prevResult = nullptr;
            if (catlist->ordered) {
                // In an ordered list, operators with equal operand types are neighbours, so only
                // the head of the result can be a duplicate.
                if (resultList != nullptr && resultList->args[0] == left && resultList->args[1] == right)
                    prevResult = resultList;
            } else {
                for (prevResult = resultList; prevResult != nullptr; prevResult = prevResult->next)
                    if (prevResult->args[0] == left && prevResult->args[1] == right)
                        break;
            }
            if (prevResult != nullptr) {
                // The existing entry is overwritten in place when the new operator's schema is
                // earlier. Operand types are equal by then, so only OID and position change and no
                // new slot is used up.
                if (pathpos <= prevResult->pathpos) {
                    prevResult->pathpos = pathpos;
                    prevResult->oid = HeapTupleGetOid(tup);
                }
                continue;
            }
        }
        auto *newResult = reinterpret_cast<FuncCandidate *>(space + nextResult * spaceNeeded);
        nextResult++;
        newResult->pathpos = pathpos;
        newResult->oid = HeapTupleGetOid(tup);
        newResult->nargs = 2;
        newResult->nvargs = 0;
        newResult->ndargs = 0;
        newResult->argnumbers = nullptr;
        newResult->args[0] = left;
        newResult->args[1] = right;
        newResult->next = resultList;
        resultList = newResult;
    }
    ReleaseSysCacheList(catlist);
    return resultList;
}

bool OperatorIsVisible(Oid oprid)
{
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(oprid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", oprid);
    Oid nsp = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprnamespace);
    Oid left = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprleft);
    Oid right = row_oid(OPERATOR_BY_OID, tup, Anum_qx_operator_oprright);
    char *name = row_name(OPERATOR_BY_OID, tup, Anum_qx_operator_oprname);
    ReleaseSysCache(tup);
    recomputeNamespacePath();
    if (!schema_on_path(nsp))
        return false;
    // Visible means that its bare name with its own operand types leads back to the same OID.
    // Another operator earlier on the path, or a home in the temporary schema, makes this false.
    return OpernameGetOprid(list_make1(makeString(name)), left, right) == oprid;
}

/* ---- Relations ---- */

Oid RangeVarGetRelidExtended(const RangeVar *relation, int lockmode, bool missing_ok, bool nowait,
                             RangeVarGetRelidCallback callback, void *callback_arg)
{
    check_catalog_name(relation->databasename, relation->schemaname, relation->relname);

    Oid relId = InvalidOid;
    Oid oldRelId = InvalidOid;
    bool retry = false;
    for (;;) {
        // Read before the name is resolved. If the counter still has this value after locking, no
        // invalidation was processed in between and the name still means the locked relation.
        uint64 inval_count = SharedInvalidMessageCounter;
        if (relation->relpersistence == 't') {
            // A relation asked for as temporary cannot exist without a temporary schema, so it
            // counts as not found, with no schema created for a mere lookup.
            if (!OidIsValid(myTempNamespace)) {
                relId = InvalidOid;
            } else {
                if (relation->schemaname != nullptr) {
                    Oid namespaceId = LookupExplicitNamespace(relation->schemaname);
                    if (namespaceId != myTempNamespace)
                        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                        errmsg("temporary tables cannot specify a schema name")));
                }
                relId = get_relname_relid(relation->relname, myTempNamespace);
            }
        } else if (relation->schemaname != nullptr) {
            Oid namespaceId = LookupExplicitNamespace(relation->schemaname);
            relId = get_relname_relid(relation->relname, namespaceId);
        } else {
            relId = RelnameGetRelid(relation->relname);
        }

        // Runs in each round after the name is resolved and before the lock is requested, so it
        // can object first. The previous round's OID lets it undo what it did for a relation the
        // name no longer means.
        if (callback != nullptr)
            callback(relation, relId, oldRelId, callback_arg);
        // Without a lock nothing would hold the answer still, so repeating the lookup would gain
        // nothing.
        if (lockmode == NoLock)
            break;
        // The lock from the previous round is still held. The same OID again means it covers the
        // right relation; a different one means it is dropped before the new relation is locked.
        if (retry) {
            if (relId == oldRelId)
                break;
            if (OidIsValid(oldRelId))
                UnlockRelationOid(oldRelId, (LockMode) lockmode);
        }

        if (!OidIsValid(relId)) {
            /* A relation created meanwhile becomes visible once its messages are read. */
            AcceptInvalidationMessages();
        } else if (!nowait) {
            LockRelationOid(relId, (LockMode) lockmode);
        } else if (!ConditionalLockRelationOid(relId, (LockMode) lockmode)) {
            if (relation->schemaname != nullptr)
                ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                                errmsg("could not obtain lock on relation \"%s.%s\"", relation->schemaname,
                                       relation->relname)));
            ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                            errmsg("could not obtain lock on relation \"%s\"", relation->relname)));
        }

        /* The lock wait may have let a rename, drop or schema change commit: resolve once more. */
        if (inval_count == SharedInvalidMessageCounter)
            break;
        // Example: t resolves to 100, and during the lock wait another session drops and recreates
        // it as 200. The next round finds 200, unlocks 100, locks 200, and ends if no further
        // messages came in.
        retry = true;
        oldRelId = relId;
    }

    if (!OidIsValid(relId) && !missing_ok) {
        if (relation->schemaname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s.%s\" does not exist", relation->schemaname, relation->relname)));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    return relId;
}

/* The creation schema for no explicit schema: a pending temporary schema, else the active one. */
static Oid default_creation_namespace(const char *routine = __builtin_FUNCTION())
{
    recomputeNamespacePath();
    // Tested before the creation schema, because both can be set: with qx_temp, app and no
    // temporary schema yet, app is the creation schema so far but qx_temp comes first.
    if (activeTempCreationPending) {
        InitTempTableNamespace();
        return myTempNamespace;
    }
    if (!OidIsValid(activeCreationNamespace))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_SCHEMA), errmsg("no schema has been selected to create in")));
    return activeCreationNamespace;
}

/* The session's temporary schema, created on first need. */
static Oid temp_namespace_on_demand()
{
    // Calling InitTempTableNamespace only when there is none keeps its precondition, so this can
    // be called repeatedly in a session.
    if (!OidIsValid(myTempNamespace))
        InitTempTableNamespace();
    return myTempNamespace;
}

Oid RangeVarGetCreationNamespace(const RangeVar *newRelation)
{
    // Picks the schema for a new relation: an explicit one first, then the temporary schema for a
    // temporary relation, then the path's creation schema. No CREATE privilege on the schema is
    // tested here; RangeVarGetAndCheckCreationNamespace adds that.
    check_catalog_name(newRelation->databasename, newRelation->schemaname, newRelation->relname);
    if (newRelation->schemaname != nullptr) {
        if (strcmp(newRelation->schemaname, "qx_temp") == 0)
            return temp_namespace_on_demand();
        return get_namespace_oid(newRelation->schemaname, false);
    }
    // A temporary relation without a schema name goes to the temporary schema wherever that stands
    // in the path.
    if (newRelation->relpersistence == 't')
        return temp_namespace_on_demand();
    return default_creation_namespace();
}

Oid RangeVarGetAndCheckCreationNamespace(RangeVar *relation, int lockmode, Oid *existing_relation_id)
{
    check_catalog_name(relation->databasename, relation->schemaname, relation->relname);

    // The old values carry the previous round's result. As they start at 0, the first round takes
    // each lock it needs and releases none.
    Oid relid = InvalidOid;
    Oid oldrelid = InvalidOid;
    Oid nspid = InvalidOid;
    Oid oldnspid = InvalidOid;
    bool retry = false;
    for (;;) {
        // Same scheme as in RangeVarGetRelidExtended, but two things can change while waiting:
        // which schema is chosen and which relation of that name exists in it.
        uint64 inval_count = SharedInvalidMessageCounter;
        nspid = RangeVarGetCreationNamespace(relation);
        // The existing relation is looked up, and later locked, only for callers that pass a place
        // for its OID.
        relid = existing_relation_id != nullptr ? get_relname_relid(relation->relname, nspid) : InvalidOid;

        /* Bootstrap takes no locks and checks no privileges. */
        if (IsBootstrapProcessingMode())
            break;

        // Repeated in each round, since a later round may choose another schema or find its
        // privileges changed.
        AclResult aclresult = qx_namespace_aclcheck(nspid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspid));

        if (retry) {
            // Both locks from the previous round are still held and cover the same schema and
            // relation, so the result is final.
            if (relid == oldrelid && nspid == oldnspid)
                break;
            if (nspid != oldnspid)
                UnlockDatabaseObject(NamespaceRelationId, oldnspid, 0, AccessShareLock);
            if (relid != oldrelid && OidIsValid(oldrelid) && lockmode != NoLock)
                UnlockRelationOid(oldrelid, (LockMode) lockmode);
        }

        /* The schema cannot be dropped while the relation is created in it. */
        if (nspid != oldnspid)
            LockDatabaseObject(NamespaceRelationId, nspid, 0, AccessShareLock);

        if (lockmode != NoLock && OidIsValid(relid)) {
            // Ownership is tested before the lock is requested, so a role cannot queue for a lock
            // on a relation it does not own and hold up its users.
            if (!qx_class_ownercheck(relid, GetUserId()))
                aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relation->relname);
            if (relid != oldrelid)
                LockRelationOid(relid, (LockMode) lockmode);
        }

        if (inval_count == SharedInvalidMessageCounter)
            break;
        retry = true;
        oldrelid = relid;
        oldnspid = nspid;
    }

    // Done after the loop, when the schema is final, because the outcome depends on which schema
    // it is. It can change relation->relpersistence or raise an error.
    RangeVarAdjustRelationPersistence(relation, nspid);
    if (existing_relation_id != nullptr)
        *existing_relation_id = relid;
    return nspid;
}

void RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid)
{
    switch (newRelation->relpersistence) {
    case 't':
        // A temporary relation is accepted only in this session's two temporary schemas; the
        // separate test for other sessions' schemas just gives a more precise message.
        if (!isTempOrToastNamespace(nspid)) {
            if (isAnyTempNamespace(nspid))
                ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                errmsg("cannot create relations in temporary schemas of other sessions")));
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot create temporary relation in non-temporary schema")));
        }
        break;
    case 'p':
        // Naming the session's temporary schema is enough to make an ordinary relation temporary,
        // so a table created as qx_temp.t needs no further keyword.
        if (isTempOrToastNamespace(nspid))
            newRelation->relpersistence = 't';
        else if (isAnyTempNamespace(nspid))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot create relations in temporary schemas of other sessions")));
        break;
    default:
        // Other persistence kinds are not converted: they are refused in each temporary schema,
        // the session's own included.
        if (isAnyTempNamespace(nspid))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("only temporary relations may be created in temporary schemas")));
        break;
    }
}

Oid RelnameGetRelid(const char *relname)
{
    // The temporary schema takes part, and as it normally leads the path, a temporary table hides
    // a permanent one of the same name.
    return walk_path(true, [&](Oid nsp) { return get_relname_relid(relname, nsp); });
}

/* ---- Other kinds ---- */

Oid TypenameGetTypid(const char *typname)
{
    return walk_path(true, [&](Oid nsp) {
        return GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typname), ObjectIdGetDatum(nsp));
    });
}

Oid OpclassnameGetOpcid(Oid amid, const char *opcname)
{
    // Operator classes are named within an access method, so the method is part of the key and the
    // same name under another method does not match.
    return walk_path(false, [&](Oid nsp) {
        return GetSysCacheOid(OPCLASS_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(amid), CStringGetDatum(opcname),
                              ObjectIdGetDatum(nsp), 0);
    });
}

Oid OpfamilynameGetOpfid(Oid amid, const char *opfname)
{
    return walk_path(false, [&](Oid nsp) {
        return GetSysCacheOid(OPFAMILY_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(amid), CStringGetDatum(opfname),
                              ObjectIdGetDatum(nsp), 0);
    });
}

Oid CollationGetCollid(const char *collname)
{
    // Both encoding variants are tried in one schema before the next, so an any-encoding collation
    // in an earlier schema wins over an exact one in a later schema.
    return walk_path(false, [&](Oid nsp) { return lookup_collation(collname, nsp); });
}

Oid ConversionGetConid(const char *conname)
{
    return walk_path(false, [&](Oid nsp) {
        return GetSysCacheOid2(CONVERSION_BY_NAME_NAMESPACE, CStringGetDatum(conname), ObjectIdGetDatum(nsp));
    });
}

Oid get_ts_parser_oid(List *names, bool missing_ok)
{
    // An error raised for a missing object carries this function's name, as the helper takes it
    // from its call site. The same holds for the similar lookups below.
    return qualified_name_lookup(names, missing_ok, TSPARSER_BY_NAME_NAMESPACE, "text search parser \"%s\" does not exist");
}

Oid get_ts_dict_oid(List *names, bool missing_ok)
{
    return qualified_name_lookup(names, missing_ok, TSDICT_BY_NAME_NAMESPACE,
                                 "text search dictionary \"%s\" does not exist");
}

Oid get_ts_template_oid(List *names, bool missing_ok)
{
    return qualified_name_lookup(names, missing_ok, TSTEMPLATE_BY_NAME_NAMESPACE,
                                 "text search template \"%s\" does not exist");
}

Oid get_ts_config_oid(List *names, bool missing_ok)
{
    return qualified_name_lookup(names, missing_ok, TSCONFIG_BY_NAME_NAMESPACE,
                                 "text search configuration \"%s\" does not exist");
}

Oid get_conversion_oid(List *names, bool missing_ok)
{
    return qualified_name_lookup(names, missing_ok, CONVERSION_BY_NAME_NAMESPACE, "conversion \"%s\" does not exist");
}

Oid get_collation_oid(List *names, bool missing_ok)
{
    char *schemaname;
    char *collname;
    DeconstructQualifiedName(names, &schemaname, &collname);
    Oid result;
    // Handled apart from the other qualified names because a collation's key includes the
    // encoding, and the error names the database encoding as well.
    if (schemaname != nullptr)
        result = lookup_collation(collname, LookupExplicitNamespace(schemaname));
    else
        result = CollationGetCollid(collname);
    if (!OidIsValid(result) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("collation \"%s\" for encoding \"%s\" does not exist", NameListToString(names),
                               GetDatabaseEncodingName())));
    return result;
}

/* ---- Visibility ---- */

bool RelationIsVisible(Oid relid)
{
    // The temporary schema is included, matching RelnameGetRelid.
    return name_walk_visible(RELATION_BY_OID, RELATION_BY_NAME_NAMESPACE, relid, Anum_qx_class_relname,
                             Anum_qx_class_relnamespace, true, "relation");
}

bool TypeIsVisible(Oid typid)
{
    return name_walk_visible(TYPE_BY_OID, TYPE_BY_NAME_NAMESPACE, typid, Anum_qx_type_typname,
                             Anum_qx_type_typnamespace, true, "type");
}

bool TSParserIsVisible(Oid prsId)
{
    // Columns 1 and 2 hold name and schema. The temporary schema is skipped as in the lookup by
    // name, so an object living there is reported as not visible.
    return name_walk_visible(TSPARSER_BY_OID, TSPARSER_BY_NAME_NAMESPACE, prsId, 1, 2, false, "text search parser");
}

bool TSDictionaryIsVisible(Oid dictId)
{
    return name_walk_visible(TSDICT_BY_OID, TSDICT_BY_NAME_NAMESPACE, dictId, 1, 2, false,
                             "text search dictionary");
}

bool TSTemplateIsVisible(Oid tmplId)
{
    return name_walk_visible(TSTEMPLATE_BY_OID, TSTEMPLATE_BY_NAME_NAMESPACE, tmplId, 1, 2, false,
                             "text search template");
}

bool TSConfigIsVisible(Oid cfgid)
{
    return name_walk_visible(TSCONFIG_BY_OID, TSCONFIG_BY_NAME_NAMESPACE, cfgid, 1, 2, false,
                             "text search configuration");
}

/* Kinds whose name lookup is not a plain (name, schema) probe: visible when the lookup finds exactly this one. */
template <typename Lookup>
static bool lookup_finds_itself(int byOidCache, Oid objid, int anumName, int anumNamespace, const char *what,
                                Lookup lookup)
{
    HeapTuple tup = SearchSysCache1(byOidCache, ObjectIdGetDatum(objid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for %s %u", what, objid);
    Oid nsp = row_oid(byOidCache, tup, anumNamespace);
    bool isnull;
    // Handed to lookup after the row is released, so a lookup may use it only where column 1 is
    // passed by value, as the access method's OID is. The collation and conversion lookups ignore
    // it.
    Datum first = SysCacheGetAttr(byOidCache, tup, 1, &isnull);
    char *name = row_name(byOidCache, tup, anumName);
    ReleaseSysCache(tup);
    recomputeNamespacePath();
    if (!schema_on_path(nsp))
        return false;
    // Using the real lookup means its own rules, such as encoding preference, apply to visibility
    // without being repeated here.
    return lookup(first, name) == objid;
}

bool OpclassIsVisible(Oid opcid)
{
    // Column 1 is the access method, which the lookup needs beside the name from column 2.
    return lookup_finds_itself(OPCLASS_BY_OID, opcid, 2, 3, "opclass", [](Datum method, const char *name) {
        return OpclassnameGetOpcid(DatumGetObjectId(method), name);
    });
}

bool OpfamilyIsVisible(Oid opfid)
{
    return lookup_finds_itself(OPFAMILY_BY_OID, opfid, 2, 3, "opfamily", [](Datum method, const char *name) {
        return OpfamilynameGetOpfid(DatumGetObjectId(method), name);
    });
}

bool CollationIsVisible(Oid collid)
{
    // A collation for an encoding other than the database's is not visible even if its schema is
    // on the path, because the lookup tries only the database encoding and -1.
    return lookup_finds_itself(COLLATION_BY_OID, collid, 1, 2, "collation",
                               [](Datum, const char *name) { return CollationGetCollid(name); });
}

bool ConversionIsVisible(Oid conid)
{
    return lookup_finds_itself(CONVERSION_BY_OID, conid, 1, 2, "conversion",
                               [](Datum, const char *name) { return ConversionGetConid(name); });
}

/* ---- Schema lookups and names ---- */

Oid get_namespace_oid(const char *nspname, bool missing_ok)
{
    // A plain lookup by the literal name: it neither checks privileges nor knows the qx_temp
    // alias, which callers handle before calling it.
    Oid oid = GetSysCacheOid1(NAMESPACE_BY_NAME, CStringGetDatum(nspname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA), errmsg("schema \"%s\" does not exist", nspname)));
    return oid;
}

Oid LookupNamespaceNoError(const char *nspname)
{
    // Gives 0 when the session has no temporary schema, and does not create one.
    if (strcmp(nspname, "qx_temp") == 0)
        return myTempNamespace;
    return get_namespace_oid(nspname, true);
}

Oid LookupExplicitNamespace(const char *nspname)
{
    /* The session's own temporary schema needs no USAGE check. */
    if (strcmp(nspname, "qx_temp") == 0 && OidIsValid(myTempNamespace))
        return myTempNamespace;
    // Also reached for qx_temp when the session has no temporary schema; the name is then looked
    // up literally and normally ends in the missing-schema error.
    Oid namespaceId = get_namespace_oid(nspname, false);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, nspname);
    return namespaceId;
}

Oid LookupCreationNamespace(const char *nspname)
{
    // Unlike LookupExplicitNamespace, this creates the temporary schema when it is not there yet.
    // The right to do so is tested on the database by InitTempTableNamespace.
    if (strcmp(nspname, "qx_temp") == 0)
        return temp_namespace_on_demand();
    Oid namespaceId = get_namespace_oid(nspname, false);
    AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, nspname);
    return namespaceId;
}

Oid QualifiedNameGetCreationNamespace(List *names, char **objname_p)
{
    char *schemaname;
    DeconstructQualifiedName(names, &schemaname, objname_p);
    // The schema comes back without a CREATE check, so a caller that needs one makes it itself;
    // LookupCreationNamespace includes it.
    if (schemaname != nullptr) {
        if (strcmp(schemaname, "qx_temp") == 0)
            return temp_namespace_on_demand();
        return get_namespace_oid(schemaname, false);
    }
    return default_creation_namespace();
}

void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p)
{
    // The results point at the strings held by the list's nodes and are not copies, so they last
    // only as long as the list. The schema is null for a bare name.
    char *catalogname = nullptr;
    char *schemaname = nullptr;
    char *objname = nullptr;
    switch (list_length(names)) {
    case 1:
        objname = strVal(linitial(names));
        break;
    case 2:
        schemaname = strVal(linitial(names));
        objname = strVal(lsecond(names));
        break;
    case 3:
        catalogname = strVal(linitial(names));
        schemaname = strVal(lsecond(names));
        objname = strVal(lfirst(lnext(lnext(list_head(names)))));
        // A three-part name is accepted only for the current database, and the database part is
        // then dropped.
        if (strcmp(catalogname, current_database_name()) != 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cross-database references are not implemented: %s", NameListToString(names))));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s", NameListToString(names))));
    }
    *nspname_p = schemaname;
    *objname_p = objname;
}

RangeVar *makeRangeVarFromNameList(List *names)
{
    // The database name is only stored here. The lookup functions that receive the result compare
    // it with the current database through check_catalog_name.
    RangeVar *rel = makeRangeVar(nullptr, nullptr, -1);
    switch (list_length(names)) {
    case 1:
        rel->relname = strVal(linitial(names));
        break;
    case 2:
        rel->schemaname = strVal(linitial(names));
        rel->relname = strVal(lsecond(names));
        break;
    case 3:
        rel->databasename = strVal(linitial(names));
        rel->schemaname = strVal(lsecond(names));
        rel->relname = strVal(lfirst(lnext(lnext(list_head(names)))));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper relation name (too many dotted names): %s", NameListToString(names))));
    }
    return rel;
}

/* The elements joined with dots, each written by part (its text, quoted or not). */
template <typename Part> static char *join_name_list(List *names, Part part)
{
    // The string is allocated in the current memory context and belongs to the caller. For the
    // elements app and My T, the plain form is app.My T and the quoted one app."My T".
    StringInfoData string;
    initStringInfo(&string);
    for (ListItem *l = list_head(names); l != nullptr; l = lnext(l)) {
        Node *name = static_cast<Node *>(lfirst(l));
        // Compares list cells, not their text, so a name whose parts are equal, such as app.app,
        // still gets its dot.
        if (l != list_head(names))
            appendStringInfoChar(&string, '.');
        if (IsA(name, String))
            appendStringInfoString(&string, part(strVal(name)));
        else if (IsA(name, A_Star))
            appendStringInfoString(&string, "*");
        else
            elog(ERROR, "unexpected node type in name list: %d", (int) nodeTag(name));
    }
    return string.data;
}

char *NameListToString(List *names)
{
    return join_name_list(names, [](const char *s) { return s; });
}

char *NameListToQuotedString(List *names)
{
    // Quotes each part by itself, so a dot inside a name cannot be taken for a separator when the
    // text is parsed again.
    return join_name_list(names, [](const char *s) { return quote_identifier(s); });
}

void CheckSetNamespace(Oid oldNspOid, Oid nspOid, Oid classid, Oid objid)
{
    // Returns normally only if the move is allowed. The error code depends on the object's
    // catalog, so a relation, a function and other kinds each report their own duplicate
    // condition.
    if (oldNspOid == nspOid) {
        int code = classid == RelationRelationId    ? ERRCODE_DUPLICATE_TABLE
                   : classid == ProcedureRelationId ? ERRCODE_DUPLICATE_FUNCTION
                                                    : ERRCODE_DUPLICATE_OBJECT;
        ereport(ERROR, (errcode(code), errmsg("%s is already in schema \"%s\"",
                                              getObjectDescriptionOids(classid, objid),
                                              get_namespace_name(nspOid))));
    }
    // Both ends are tested, so neither the session's own temporary schemas nor those of others can
    // gain or lose an object by a move.
    if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of temporary schemas")));
    if (nspOid == QX_TOAST_NAMESPACE || oldNspOid == QX_TOAST_NAMESPACE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of TOAST schema")));
}

/* ---- The temporary schema ---- */

bool isTempNamespace(Oid namespaceId)
{
    // The validity test keeps an OID of 0 from matching while the session has no temporary schema.
    return OidIsValid(myTempNamespace) && namespaceId == myTempNamespace;
}

bool isTempToastNamespace(Oid namespaceId)
{
    return OidIsValid(myTempToastNamespace) && namespaceId == myTempToastNamespace;
}

bool isTempOrToastNamespace(Oid namespaceId)
{
    return OidIsValid(myTempNamespace) && (namespaceId == myTempNamespace || namespaceId == myTempToastNamespace);
}

/* The rest of a temporary schema's name after its prefix, or null when it has neither prefix or is missing. */
static char *temp_name_suffix(Oid namespaceId)
{
    char *nspname = get_namespace_name(namespaceId);
    if (nspname == nullptr)
        return nullptr;
    // sizeof counts the closing zero byte, hence the minus one: 9 - 1 = 8 characters are compared
    // and skipped, so qx_temp_12 gives 12.
    if (strncmp(nspname, TEMP_PREFIX, sizeof(TEMP_PREFIX) - 1) == 0)
        return nspname + sizeof(TEMP_PREFIX) - 1;
    if (strncmp(nspname, TOAST_TEMP_PREFIX, sizeof(TOAST_TEMP_PREFIX) - 1) == 0)
        return nspname + sizeof(TOAST_TEMP_PREFIX) - 1;
    return nullptr;
}

bool isAnyTempNamespace(Oid namespaceId)
{
    // Goes by the schema's name alone, so it covers the temporary and TOAST companion schemas of
    // all sessions, this one's included.
    return temp_name_suffix(namespaceId) != nullptr;
}

bool isOtherTempNamespace(Oid namespaceId)
{
    if (isTempOrToastNamespace(namespaceId))
        return false;
    return isAnyTempNamespace(namespaceId);
}

int GetTempNamespaceBackendId(Oid namespaceId)
{
    const char *suffix = temp_name_suffix(namespaceId);
    // Reverses the naming done in InitTempTableNamespace: both qx_temp_12 and qx_toast_temp_12
    // give 12. The value -1 means that the schema is not a temporary one or does not exist.
    return suffix == nullptr ? -1 : atoi(suffix);
}

Oid GetTempToastNamespace()
{
    // Callers must have made sure that the temporary schema exists; this does not create it.
    Assert(OidIsValid(myTempToastNamespace));
    return myTempToastNamespace;
}

void ResetTempTableNamespace()
{
    if (OidIsValid(myTempNamespace))
        RemoveTempRelations(myTempNamespace);
}

/* ---- Search path values ---- */

List *fetch_search_path(bool includeImplicit)
{
    recomputeNamespacePath();
    /* A pending temporary schema is part of the path the caller asks for. */
    if (activeTempCreationPending) {
        // Creating the schema only marks the base path stale, so the second recompute is what
        // brings the new schema into the active path and makes it the creation schema.
        InitTempTableNamespace();
        recomputeNamespacePath();
    }
    List *result = NIL;
    bool started = includeImplicit;
    for (Oid nsp : activeSearchPath) {
        // Without implicit entries, the list starts at the creation schema: temporary schema,
        // qx_catalog, alice, public with alice as creation schema gives alice, public. If there is
        // no creation schema, the list stays empty.
        started |= nsp == activeCreationNamespace && OidIsValid(nsp);
        if (started)
            result = lappend_oid(result, nsp);
    }
    return result;
}

int fetch_search_path_array(Oid *sarray, int sarray_len)
{
    recomputeNamespacePath();
    int count = 0;
    for (Oid nsp : activeSearchPath) {
        if (nsp == myTempNamespace && OidIsValid(nsp))
            continue;
        // Counting goes on after the array is full. With 5 schemas and room for 3, three are
        // stored and 5 is returned, so the caller can tell that the array was too small.
        if (count < sarray_len)
            sarray[count] = nsp;
        count++;
    }
    return count;
}

OverrideSearchPath *GetOverrideSearchPath(MemoryContext context)
{
    recomputeNamespacePath();
    // The struct and its list cells must come from the caller's context, so the switch covers both
    // the allocation and the appends below.
    MemoryContext old = MemoryContextSwitchTo(context);
    OverrideSearchPath *result = palloc0_object<OverrideSearchPath>();
    size_t i = 0;
    /* Leading implicit entries become flags; the rest, from the creation schema on, is the list. */
    for (; i < activeSearchPath.size() && activeSearchPath[i] != activeCreationNamespace; i++) {
        // Entries ahead of the creation schema are the implicit ones, so what is not the temporary
        // schema is qx_catalog. For temporary schema, qx_catalog, alice, public, both flags are
        // set and schemas holds alice, public.
        if (activeSearchPath[i] == myTempNamespace && OidIsValid(myTempNamespace))
            result->addTemp = true;
        else
            result->addCatalog = true;
    }
    for (; i < activeSearchPath.size(); i++)
        result->schemas = lappend_oid(result->schemas, activeSearchPath[i]);
    MemoryContextSwitchTo(old);
    return result;
}

OverrideSearchPath *CopyOverrideSearchPath(OverrideSearchPath *path)
{
    OverrideSearchPath *result = palloc_object<OverrideSearchPath>();
    // The list cells are copied too, so changing one path's list leaves the other's alone.
    result->schemas = list_copy(path->schemas);
    result->addCatalog = path->addCatalog;
    result->addTemp = path->addTemp;
    return result;
}

void PushOverrideSearchPath(OverrideSearchPath *newpath)
{
    OverrideEntry entry;
    for (ListItem *l = list_head(newpath->schemas); l != nullptr; l = lnext(l))
        entry.path.push_back(lfirst_oid(l));
    // Taken before the implicit schemas go in front, otherwise qx_catalog or the temporary schema
    // would become the creation schema.
    entry.creationNamespace = entry.path.empty() ? InvalidOid : entry.path.front();
    // Inserted in the same order as for the base path, so the temporary schema again ends up ahead
    // of qx_catalog. A request for the temporary schema is ignored while there is none.
    if (newpath->addCatalog)
        entry.path.insert(entry.path.begin(), QX_CATALOG_NAMESPACE);
    if (newpath->addTemp && OidIsValid(myTempNamespace))
        entry.path.insert(entry.path.begin(), myTempNamespace);
    entry.nestLevel = GetCurrentTransactionNestLevel();
    overrideStack.push_back(std::move(entry));
    XactLevelTouch(XACT_TOUCHED_NAMESPACE);
    // Needed after each change of the stack, because lookups read only the active values and
    // recomputeNamespacePath does nothing while an override is pushed.
    reset_active_path();
}

void PopOverrideSearchPath()
{
    // Push and pop must happen at the same transaction nesting level. A subtransaction cannot
    // remove an entry its parent pushed.
    if (overrideStack.empty() || overrideStack.back().nestLevel != GetCurrentTransactionNestLevel())
        elog(ERROR, "bogus PopOverrideSearchPath call");
    overrideStack.pop_back();
    reset_active_path();
}

/* ---- Transaction end ---- */

void AtEOXact_Namespace(bool isCommit)
{
    if (myTempNamespaceSubID != InvalidSubTransactionId) {
        if (isCommit) {
            /* From now on the schema is emptied when the session ends. */
            on_shmem_exit(RemoveTempRelationsCallback, 0);
            // Cleared after the registration, so the commits of later transactions skip this
            // branch and the callback is registered once for the schema.
            myTempNamespaceSubID = InvalidSubTransactionId;
        } else {
            // The rows of both schemas were rolled back, so the next need for a temporary schema
            // creates them anew.
            forget_temp_namespace();
        }
    }
    if (!overrideStack.empty()) {
        /* The whole stack goes at top level, but a commit warns once. */
        if (isCommit)
            elog(WARNING, "leaked override search path");
        // An abort reaches this without a warning, since an error can leave a function before its
        // pop.
        overrideStack.clear();
        reset_active_path();
    }
}

void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    // On commit the schema now depends on the parent, so a later abort of the parent still clears
    // it. On abort it is gone at once.
    if (myTempNamespaceSubID == mySubid) {
        if (isCommit)
            myTempNamespaceSubID = parentSubid;
        else
            forget_temp_namespace();
    }
    int level = GetCurrentTransactionNestLevel();
    bool popped = false;
    // Entries of the ending level are on top of those of its parents, so popping stops at the
    // first entry from an outer level and leaves it in force.
    while (!overrideStack.empty() && overrideStack.back().nestLevel >= level) {
        if (isCommit)
            elog(WARNING, "leaked override search path");
        overrideStack.pop_back();
        popped = true;
    }
    // An outer entry that remains supplies the active values again. With an empty stack and
    // nothing popped, the base values are copied back only if they differ. A stale base path is
    // left for the next recompute.
    if (popped || !overrideStack.empty())
        reset_active_path();
    else if (baseSearchPathValid && !active_is_base())
        set_active_from_base();
}

/* ---- SQL-callable ---- */

/* Each is NULL for an OID no row has, else the visibility test. */
#define VISIBILITY_FUNCTION(fname, cacheId, test)                                                            \
    Datum fname(QX_FUNCTION_ARGS)                                                                           \
    {                                                                                                        \
        Oid oid = QX_GETARG_OID(0);                                                                          \
        if (!SearchSysCacheExists1(cacheId, ObjectIdGetDatum(oid)))                                          \
            QX_RETURN_NULL();                                                                                \
        QX_RETURN_BOOL(test(oid));                                                                           \
    }

// The row is tested for first because the visibility functions raise an error for an unknown OID,
// whereas a query over arbitrary OIDs should get NULL. The cache and the test given here must
// belong to the same kind of object.
VISIBILITY_FUNCTION(qx_table_is_visible, RELATION_BY_OID, RelationIsVisible)
VISIBILITY_FUNCTION(qx_type_is_visible, TYPE_BY_OID, TypeIsVisible)
VISIBILITY_FUNCTION(qx_function_is_visible, FUNCTION_BY_OID, FunctionIsVisible)
VISIBILITY_FUNCTION(qx_operator_is_visible, OPERATOR_BY_OID, OperatorIsVisible)
VISIBILITY_FUNCTION(qx_opclass_is_visible, OPCLASS_BY_OID, OpclassIsVisible)
VISIBILITY_FUNCTION(qx_opfamily_is_visible, OPFAMILY_BY_OID, OpfamilyIsVisible)
VISIBILITY_FUNCTION(qx_collation_is_visible, COLLATION_BY_OID, CollationIsVisible)
VISIBILITY_FUNCTION(qx_conversion_is_visible, CONVERSION_BY_OID, ConversionIsVisible)
VISIBILITY_FUNCTION(qx_ts_parser_is_visible, TSPARSER_BY_OID, TSParserIsVisible)
VISIBILITY_FUNCTION(qx_ts_dict_is_visible, TSDICT_BY_OID, TSDictionaryIsVisible)
VISIBILITY_FUNCTION(qx_ts_template_is_visible, TSTEMPLATE_BY_OID, TSTemplateIsVisible)
VISIBILITY_FUNCTION(qx_ts_config_is_visible, TSCONFIG_BY_OID, TSConfigIsVisible)

Datum qx_my_temp_schema(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Gives 0, not NULL, when the session has no temporary schema.
    QX_RETURN_OID(myTempNamespace);
}

Datum qx_is_other_temp_schema(QX_FUNCTION_ARGS)
{
    // False for the session's own temporary schemas as well as for ordinary or missing ones.
    QX_RETURN_BOOL(isOtherTempNamespace(QX_GETARG_OID(0)));
}
