/*
 * Foreign-data wrappers, servers, user mappings and foreign tables: the
 * records, the wrapper's routine table, the option-array listing and the
 * built-in validator of connection options.
 */
#include "corvex.h"

#include "foreign/foreign.h"

#include "access/htup.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "foreign/fdwapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/value.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

namespace {

// Reads the catalog rows of foreign-data wrappers, servers, user mappings and foreign tables
// through the system cache and turns them into allocated records. The small column readers at the
// top serve the lookup functions, which search by key, copy out what they need and release the
// cache tuple before returning. Finding a table's routine table follows OIDs from table to server
// to wrapper and then calls the wrapper's handler. Option arrays are also listed as rows and
// checked against one static table that pairs each connection option with the catalog it belongs
// to.
Datum attr(int cacheId, HeapTuple tup, int attnum, bool *isnull)
{
    return SysCacheGetAttr(cacheId, tup, attnum, isnull);
}

// The name is duplicated so that it outlives the release of the cache tuple. The null flag is not
// looked at, so use this for columns that cannot be null.
char *attr_name(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    return pstrdup(NameStr(*DatumGetName(attr(cacheId, tup, attnum, &isnull))));
}

// Returns a separate C string, or a null pointer for a null column, so callers can tell an absent
// text from an empty one.
char *attr_text_or_null(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = attr(cacheId, tup, attnum, &isnull);
    return isnull ? nullptr : text_to_cstring((const text *) DatumGetPointer(d));
}

// The null flag is ignored here too. A column that may refer to nothing is expected to hold
// InvalidOid, which callers test with OidIsValid.
Oid attr_oid(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(attr(cacheId, tup, attnum, &isnull));
}

/* The stored option array of the column as DefElems; empty when null. */
List *attr_options(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = attr(cacheId, tup, attnum, &isnull);
    return isnull ? NIL : untransformRelOptions(d);
}

/* The mapping row of (role, server), or null. */
UserMapping *find_mapping(Oid userid, Oid lookupid, Oid serverid)
{
    // The search uses lookupid, which is InvalidOid when the caller wants the mapping shared by
    // all roles.
    HeapTuple tp = SearchSysCache2(USER_MAPPING_BY_USER_SERVER, ObjectIdGetDatum(lookupid), ObjectIdGetDatum(serverid));
    if (tp == nullptr)
        return nullptr;
    auto *um = palloc_object<UserMapping>();
    // Records the role asked for, not the key that matched: if role 10 is served by the public
    // row, lookupid is 0 but the record says 10.
    um->userid = userid;
    um->serverid = serverid;
    // Has to run before the release below, since the datum may point into the cached tuple.
    um->options = attr_options(USER_MAPPING_BY_USER_SERVER, tp, Anum_qx_user_mapping_umoptions);
    ReleaseSysCache(tp);
    return um;
}

/* Where each connection option may be given. */
struct ConnectionOption {
    const char *optname;
    // OID of the system catalog whose objects may carry the option, compared with the catalog
    // passed to the validator.
    Oid optcontext;
};

// The loops over this table have no length and stop at the null name, so that entry must remain
// last. Names are matched exactly as spelled here.
constexpr ConnectionOption libzq_conninfo_options[] = {
    {"authtype", ForeignServerRelationId},
    {"service", ForeignServerRelationId},
    {"user", UserMappingRelationId},
    {"password", UserMappingRelationId},
    {"connect_timeout", ForeignServerRelationId},
    {"dbname", ForeignServerRelationId},
    {"host", ForeignServerRelationId},
    {"hostaddr", ForeignServerRelationId},
    {"port", ForeignServerRelationId},
    {"tty", ForeignServerRelationId},
    {"options", ForeignServerRelationId},
    {"requiressl", ForeignServerRelationId},
    {"sslmode", ForeignServerRelationId},
    {"gsslib", ForeignServerRelationId},
    {nullptr, InvalidOid},
};

/* Puts one (name, value) row per option into a materialized result of the call. */
void deflist_to_tuplestore(SetResultInfo *rsinfo, List *options)
{
    // The call information may carry no result node, or one of another type, when the function is
    // not used as a set source. The pointer is tested before IsA reads its tag.
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if ((rsinfo->allowedModes & SFRM_Materialize) == 0 || rsinfo->expectedDesc == nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));

    // The caller reads the rows after this function has returned, so the store and its descriptor
    // must live in the per-query context rather than in a shorter-lived one.
    MemoryContext old = MemoryContextSwitchTo(rsinfo->econtext->perQueryMemory);
    TupleDesc tupdesc = CreateTupleDescCopy(rsinfo->expectedDesc);
    Tuplestorestate *tupstore = tuplestore_begin_heap(true, false, work_mem);
    // These three fields are how the caller learns that the result is a finished store and where
    // to find it.
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;

    ListItem *cell;
    foreach (cell, options) {
        auto *def = (DefElem *) lfirst(cell);
        Datum values[2];
        bool nulls[2] = {false, false};
        values[0] = PointerGetDatum(cstring_to_text(def->defname));
        // An option without a value gives a null second column: host=db1 becomes ('host', 'db1'),
        // while a bare name becomes (name, null).
        if (def->arg != nullptr)
            values[1] = PointerGetDatum(cstring_to_text(strVal(def->arg)));
        else {
            values[1] = Datum(0);
            nulls[1] = true;
        }
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
    }
    MemoryContextSwitchTo(old);
}

} // namespace

// An unknown OID is an error, never a null result. The record is allocated in the current memory
// context and belongs to the caller.
ForeignDataWrapper *GetForeignDataWrapper(Oid fdwid)
{
    HeapTuple tp = SearchSysCache1(FDW_BY_OID, ObjectIdGetDatum(fdwid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign-data wrapper %u", fdwid);
    auto *fdw = palloc_object<ForeignDataWrapper>();
    fdw->fdwid = fdwid;
    fdw->owner = attr_oid(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwowner);
    fdw->fdwname = attr_name(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwname);
    fdw->fdwhandler = attr_oid(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwhandler);
    fdw->fdwvalidator = attr_oid(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwvalidator);
    fdw->options = attr_options(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwoptions);
    ReleaseSysCache(tp);
    return fdw;
}

// Null comes back only when the name is unknown and missing_ok is set; otherwise the name lookup
// raises the error itself.
ForeignDataWrapper *GetForeignDataWrapperByName(const char *name, bool missing_ok)
{
    Oid fdwid = get_foreign_data_wrapper_oid(name, missing_ok);
    return OidIsValid(fdwid) ? GetForeignDataWrapper(fdwid) : nullptr;
}

ForeignServer *GetForeignServer(Oid serverid)
{
    HeapTuple tp = SearchSysCache1(FOREIGN_SERVER_BY_OID, ObjectIdGetDatum(serverid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign server %u", serverid);
    auto *server = palloc_object<ForeignServer>();
    server->serverid = serverid;
    server->servername = attr_name(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvname);
    server->owner = attr_oid(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvowner);
    server->fdwid = attr_oid(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvfdw);
    // Type and version are optional, so either pointer may be null in the finished record.
    server->servertype = attr_text_or_null(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvtype);
    server->serverversion = attr_text_or_null(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvversion);
    server->options = attr_options(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvoptions);
    ReleaseSysCache(tp);
    return server;
}

// Resolves the name to an OID and then reads the row by that OID, with missing_ok acting as it
// does for wrappers.
ForeignServer *GetForeignServerByName(const char *name, bool missing_ok)
{
    Oid serverid = get_foreign_server_oid(name, missing_ok);
    return OidIsValid(serverid) ? GetForeignServer(serverid) : nullptr;
}

// A role's own mapping wins over the public one, which is stored under InvalidOid and tried
// second. If neither row exists this raises an error, so callers never see null.
UserMapping *GetUserMapping(Oid userid, Oid serverid)
{
    UserMapping *um = find_mapping(userid, userid, serverid);
    if (um == nullptr)
        um = find_mapping(userid, InvalidOid, serverid);
    if (um == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("user mapping not found for \"%s\"",
                               OidIsValid(userid) ? GetUserNameFromId(userid) : "public")));
    return um;
}

// Yields the table's server OID and its own options; the server's record has to be fetched
// separately with GetForeignServer.
ForeignTable *GetForeignTable(Oid relid)
{
    HeapTuple tp = SearchSysCache1(FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign table %u", relid);
    auto *ft = palloc_object<ForeignTable>();
    ft->relid = relid;
    ft->serverid = attr_oid(FOREIGN_TABLE_BY_RELATION, tp, Anum_qx_foreign_table_ftserver);
    ft->options = attr_options(FOREIGN_TABLE_BY_RELATION, tp, Anum_qx_foreign_table_ftoptions);
    ReleaseSysCache(tp);
    return ft;
}

// Options attached to one column, read from its attribute row. A column without any gives an empty
// list, while a missing attribute row is an error.
List *GetForeignColumnOptions(Oid relid, int16 attnum)
{
    HeapTuple tp = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    List *options = attr_options(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_attfdwoptions);
    ReleaseSysCache(tp);
    return options;
}

// Calls the handler without arguments and takes its result as a node pointer. The tag check
// catches a function that returned some other node, and the pointer is passed on without being
// copied.
FdwRoutine *GetFdwRoutine(Oid fdwhandler)
{
    Datum datum = OidFunctionCall0Coll(fdwhandler, InvalidOid);
    auto *routine = (FdwRoutine *) DatumGetPointer(datum);
    if (routine == nullptr || !IsA(routine, FdwRoutine))
        elog(ERROR, "foreign-data wrapper handler function %u did not return an FdwRoutine struct", fdwhandler);
    return routine;
}

// Walks from table to server to wrapper reading just the next OID at each step, which avoids
// building the full records and parsing their options.
FdwRoutine *GetFdwRoutineByRelId(Oid relid)
{
    HeapTuple tp = SearchSysCache1(FOREIGN_TABLE_BY_RELATION, ObjectIdGetDatum(relid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign table %u", relid);
    Oid serverid = attr_oid(FOREIGN_TABLE_BY_RELATION, tp, Anum_qx_foreign_table_ftserver);
    // The OID was taken by value, so the tuple can be released before the next search and one
    // tuple at most is held at a time.
    ReleaseSysCache(tp);

    tp = SearchSysCache1(FOREIGN_SERVER_BY_OID, ObjectIdGetDatum(serverid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign server %u", serverid);
    Oid fdwid = attr_oid(FOREIGN_SERVER_BY_OID, tp, Anum_qx_foreign_server_srvfdw);
    ReleaseSysCache(tp);

    tp = SearchSysCache1(FDW_BY_OID, ObjectIdGetDatum(fdwid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for foreign-data wrapper %u", fdwid);
    Oid fdwhandler = attr_oid(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwhandler);
    if (!OidIsValid(fdwhandler)) {
        // The message needs the name after the tuple is gone, and ereport at ERROR does not
        // return, so the name is copied and the tuple released first.
        char *name = attr_name(FDW_BY_OID, tp, Anum_qx_foreign_data_wrapper_fdwname);
        ReleaseSysCache(tp);
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("foreign-data wrapper \"%s\" has no handler", name)));
    }
    ReleaseSysCache(tp);
    return GetFdwRoutine(fdwhandler);
}

// With missing_ok an unknown name yields InvalidOid; without it the function returns a valid OID
// or raises an error.
Oid get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(FDW_BY_NAME, CStringGetDatum(fdwname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("foreign-data wrapper \"%s\" does not exist", fdwname)));
    return oid;
}

Oid get_foreign_server_oid(const char *servername, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(FOREIGN_SERVER_BY_NAME, CStringGetDatum(servername));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("server \"%s\" does not exist", servername)));
    return oid;
}

// Name and catalog must both match: "host" is accepted for ForeignServerRelationId but not for
// UserMappingRelationId. The comparison is case-sensitive, so "Host" is refused in either.
bool is_conninfo_option(const char *option, Oid context)
{
    for (const ConnectionOption *opt = libzq_conninfo_options; opt->optname != nullptr; opt++)
        if (context == opt->optcontext && strcmp(opt->optname, option) == 0)
            return true;
    return false;
}

// The rows travel through the result node of the call, so the returned datum carries no
// information.
Datum qx_options_to_table(QX_FUNCTION_ARGS)
{
    Datum array = QX_GETARG_DATUM(0);
    deflist_to_tuplestore((SetResultInfo *) fcinfo->result_info, untransformRelOptions(array));
    return Datum(0);
}

// Argument 0 is the option array and argument 1 the catalog OID of the object being defined.
// Checking stops at the first option that does not fit.
Datum corvex_fdw_validator(QX_FUNCTION_ARGS)
{
    List *options_list = untransformRelOptions(QX_GETARG_DATUM(0));
    Oid catalog = QX_GETARG_OID(1);
    ListItem *cell;
    foreach (cell, options_list) {
        auto *def = (DefElem *) lfirst(cell);
        if (is_conninfo_option(def->defname, catalog))
            continue;
        /* The hint lists what this context accepts, in table order. */
        StringInfoData buf;
        initStringInfo(&buf);
        // The separator depends on what the buffer already holds, so none leads the list: for user
        // mappings it reads "user, password". A catalog that no table entry names gives an empty
        // list.
        for (const ConnectionOption *opt = libzq_conninfo_options; opt->optname != nullptr; opt++)
            if (catalog == opt->optcontext)
                appendStringInfo(&buf, "%s%s", (buf.len > 0) ? ", " : "", opt->optname);
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid option \"%s\"", def->defname),
                        errhint("Valid options in this context are: %s", buf.data)));
    }
    // Also reached for an empty option list, which is therefore valid in any context.
    QX_RETURN_BOOL(true);
}
