/*
 * The text-search commands: parsers, templates, dictionaries and
 * configurations with their token maps, and the stored text form of a
 * dictionary's options. Dictionaries and configurations keep name, schema
 * and owner in their first three columns, so one owner routine serves the
 * two kinds.
 */
#include "commands/tsearchcmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog_rows.h"
#include "catalog/objectaccess.h"
#include "commands/alter.h"
#include "commands/defrem.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "port/strcase.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"
#include "varatt.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/ruleutils.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

/* Columns shared by qx_ts_dict and qx_ts_config. */
constexpr int Anum_objnamespace = Anum_qx_ts_dict_dictnamespace;
// Only the owner and schema column numbers are shared; the assert below stops the build if the two
// catalogs ever place them differently, because alter_ts_owner reads and writes both catalogs
// through these constants.
constexpr int Anum_objowner = Anum_qx_ts_dict_dictowner;
static_assert(Anum_qx_ts_config_cfgnamespace == Anum_objnamespace && Anum_qx_ts_config_cfgowner == Anum_objowner);

// What the owner routines need to know about one kind of object. relationId does more than name
// the catalog: alter_ts_owner also compares it to choose the ownership check, so a third kind
// would need a branch there.
struct TSOwnedKind {
    Oid relationId;
    int oidCache;
    PrivilegeObjectKind aclKind;
    const char *what; /* for the cache-lookup error */
};

constexpr TSOwnedKind Dictionaries{TSDictionaryRelationId, TSDICT_BY_OID, ACL_KIND_TSDICTIONARY,
                                   "text search dictionary"};
constexpr TSOwnedKind Configurations{TSConfigRelationId, TSCONFIG_BY_OID, ACL_KIND_TSCONFIGURATION,
                                     "text search configuration"};

/* displayName is what the not-owner error names (the name as written, or the qualified name). */
void alter_ts_owner(const TSOwnedKind &kind, Oid objectId, const char *displayName, Oid newOwnerId,
                    const char *routine = __builtin_FUNCTION())
{
    // The routine default, __builtin_FUNCTION(), is evaluated where the call stands, so a lookup
    // error carries the name of the calling command rather than of this helper. The by-identifier
    // forms pass on the name they were given.
    Relation rel = heap_open(kind.relationId, RowExclusiveLock);
    // A private copy is taken instead of a cache reference, which is why the end of the routine
    // frees it rather than releasing it.
    HeapTuple tup = SearchSysCacheCopy1(kind.oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", kind.what, objectId);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    // The null flag is filled but not looked at, here and for the schema: both columns are taken
    // to hold a value in every row.
    Oid ownerId = DatumGetObjectId(heap_getattr(tup, Anum_objowner, desc, &isnull));
    Oid namespaceOid = DatumGetObjectId(heap_getattr(tup, Anum_objnamespace, desc, &isnull));
    // Giving an object to the owner it already has succeeds without any privilege check and
    // without touching the row or its dependencies.
    if (ownerId != newOwnerId) {
        // Superusers skip all three tests. Others must own the object, be a member of the
        // receiving role, and pick a receiver who may create in the object's schema.
        if (!superuser()) {
            bool owns = kind.relationId == TSDictionaryRelationId ? qx_ts_dict_ownercheck(objectId, GetUserId())
                                                                  : qx_ts_config_ownercheck(objectId, GetUserId());
            if (!owns)
                aclcheck_error(ACLCHECK_NOT_OWNER, kind.aclKind, displayName);
            check_is_member_of_role(GetUserId(), newOwnerId);
            /* The new owner, not the one giving it away, must be able to create there. */
            AclResult aclresult = qx_namespace_aclcheck(namespaceOid, newOwnerId, ACL_CREATE);
            if (aclresult != ACLCHECK_OK)
                aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));
        }
        // The arrays cover every column of the row, but only columns flagged in replace are taken
        // from values; the rest keep their old contents. The flags are chars because
        // std::vector<bool> packs its bits and has no data() to pass on.
        std::vector<Datum> values(desc->natts);
        std::vector<char> nulls(desc->natts, 0), replace(desc->natts, 0);
        values[Anum_objowner - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_objowner - 1] = 1;
        HeapTuple newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                             reinterpret_cast<bool *>(replace.data()));
        // The modified tuple keeps the t_self of the row it came from, which is how the update
        // finds its target. The index entries can only be made afterwards, when t_self points to
        // the new row version.
        simple_heap_update(rel, &newtup->t_self, newtup);
        CatalogUpdateIndexes(rel, newtup);
        heap_freetuple(newtup);
        // The owner is recorded twice, in the row and as a shared dependency on the role. Both
        // must change together, or dropping the old role would still be held up by an object it no
        // longer owns.
        changeDependencyOnOwner(kind.relationId, objectId, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* "schema.name" of the object's row, for messages of the by-identifier forms. */
char *qualified_name_of(const TSOwnedKind &kind, Oid objectId, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(kind.oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", kind.what, objectId);
    bool isnull;
    // The name lies inside the cached tuple, so it is copied before the tuple is released; the
    // schema is a plain OID and needs no such care.
    char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(kind.oidCache, tup, 1, &isnull))));
    Oid nsp = DatumGetObjectId(SysCacheGetAttr(kind.oidCache, tup, Anum_objnamespace, &isnull));
    ReleaseSysCache(tup);
    return quote_qualified_identifier(get_namespace_name(nsp), name);
}

} // namespace

void AlterTSDictionaryOwner(List *name, Oid newOwnerId)
{
    // The name is resolved here and also passed on as written, so a not-owner error shows what the
    // user typed; the by-identifier forms have no such text and build a qualified name from the
    // row.
    alter_ts_owner(Dictionaries, get_ts_dict_oid(name, false), NameListToString(name), newOwnerId);
}

void AlterTSConfigurationOwner(List *name, Oid newOwnerId)
{
    alter_ts_owner(Configurations, get_ts_config_oid(name, false), NameListToString(name), newOwnerId);
}

void AlterTSDictionaryOwner_oid(Oid dictId, Oid newOwnerId, const char *routine)
{
    // The display name is built before the owner routine runs, so a bad OID already fails in
    // qualified_name_of, with the same lookup error and the same routine name.
    alter_ts_owner(Dictionaries, dictId, qualified_name_of(Dictionaries, dictId, routine), newOwnerId, routine);
}

void AlterTSConfigurationOwner_oid(Oid cfgId, Oid newOwnerId, const char *routine)
{
    alter_ts_owner(Configurations, cfgId, qualified_name_of(Configurations, cfgId, routine), newOwnerId, routine);
}

namespace {

/* The name column, the same in all four text-search catalogs. */
constexpr int Anum_objname = Anum_qx_ts_parser_prsname;
// The generic code writes the name through one constant for all four kinds, so a catalog with
// another layout must fail to compile. The schema column is written as plain 2, or values[1], in
// the code below and relies on the same layout.
static_assert(Anum_qx_ts_template_tmplname == Anum_objname && Anum_qx_ts_dict_dictname == Anum_objname &&
              Anum_qx_ts_config_cfgname == Anum_objname);

// Reads an OID column of a row fetched through an open relation. The null flag is dropped, so use
// it only for columns that are never null.
Oid row_oid_column(Relation rel, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(heap_getattr(tup, attnum, RelationGetDescr(rel), &isnull));
}

// The same for a tuple from the system cache. The OID is returned by value and stays usable after
// the tuple is released, which AlterTSConfiguration relies on.
Oid cache_oid_column(int cacheid, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(SysCacheGetAttr(cacheid, tup, attnum, &isnull));
}

/* One support function of a parser or template: its option, column, arguments and result. */
struct SupportFunction {
    const char *option;
    int attnum;
    // Only the first nargs entries of argtypes count; the remaining ones are zero filler. Four
    // places are enough for the longest signature, that of lexize.
    int nargs;
    Oid argtypes[4];
    Oid rettype;
};

// One row per accepted option. The table says nothing about which are required: DefineTSParser
// insists on all but headline after the options have been read.
constexpr SupportFunction ParserFunctions[] = {
    {"start", Anum_qx_ts_parser_prsstart, 2, {INTERNALOID, INT4OID}, INTERNALOID},
    {"gettoken", Anum_qx_ts_parser_prstoken, 3, {INTERNALOID, INTERNALOID, INTERNALOID}, INTERNALOID},
    {"end", Anum_qx_ts_parser_prsend, 1, {INTERNALOID}, VOIDOID},
    {"headline", Anum_qx_ts_parser_prsheadline, 3, {INTERNALOID, INTERNALOID, TSQUERYOID}, INTERNALOID},
    {"lextypes", Anum_qx_ts_parser_prslextype, 1, {INTERNALOID}, INTERNALOID},
};

// Of these two only lexize is required. A template without init is legal, and verify_dictoptions
// then refuses any options for its dictionaries.
constexpr SupportFunction TemplateFunctions[] = {
    {"init", Anum_qx_ts_template_tmplinit, 1, {INTERNALOID}, INTERNALOID},
    {"lexize", Anum_qx_ts_template_tmpllexize, 4, {INTERNALOID, INTERNALOID, INTERNALOID, INTERNALOID}, INTERNALOID},
};

/* The function the option names, with exactly the argument types and result its role needs. */
Oid get_ts_support_func(const char *routine, DefElem *defel, const SupportFunction &fn)
{
    List *funcName = defGetQualifiedName(defel);
    // The argument types take part in the lookup, so a function of the right name with other
    // arguments is not found. The result type does not, which is why it is compared separately
    // below.
    Oid procOid = LookupFuncName(funcName, fn.nargs, fn.argtypes, false);
    if (get_func_rettype(procOid) != fn.rettype)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("function %s should return type %s",
                           func_signature_string(funcName, fn.nargs, NIL, fn.argtypes), format_type_be(fn.rettype))));
    return procOid;
}

/* The support functions named by the options, by column; unknown options are 42601. */
template <size_t N>
void read_support_functions(const char *routine, List *parameters, const SupportFunction (&table)[N], const char *what,
                            Datum *values)
{
    ListItem *pl;
    foreach (pl, parameters) {
        auto *defel = static_cast<DefElem *>(lfirst(pl));
        const SupportFunction *fn = nullptr;
        // The option names in a table are distinct, so running on after a match cannot pick a
        // second one.
        for (const SupportFunction &f : table)
            if (qx_strcasecmp(defel->defname, f.option) == 0)
                fn = &f;
        if (fn == nullptr)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("text search %s parameter \"%s\" not recognized", what, defel->defname)));
        // Column numbers start at 1 and the array at 0. An option given twice simply overwrites
        // its column, so the last one wins; a column no option names keeps the zero the caller put
        // there, which reads as InvalidOid.
        values[fn->attnum - 1] = ObjectIdGetDatum(get_ts_support_func(routine, defel, *fn));
    }
}

/* Inserts the row into the catalog open as rel and returns its OID. */
Oid insert_catalog_row(Relation rel, Datum *values, bool *nulls)
{
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // The insert sets t_self in the tuple, and the index entries made next point to that place, so
    // the two calls cannot be swapped.
    Oid oid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
    return oid;
}

/* The normal dependencies on the schema and on each non-zero function of the row's columns. */
void record_function_dependencies(const ObjectAddress &myself, Oid nspOid, const Datum *values,
                                  std::initializer_list<int> columns)
{
    ObjectAddress referenced{NamespaceRelationId, nspOid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnCurrentExtension(&myself, false);
    // A zero stands for an optional function that was not given, such as headline or init, and
    // gets no dependency. For the others the record keeps the function from being dropped while
    // the parser or template still uses it.
    for (int attnum : columns) {
        Oid fn = DatumGetObjectId(values[attnum - 1]);
        if (OidIsValid(fn)) {
            referenced = {ProcedureRelationId, fn, 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }
    }
}

/* Deletes the row of the OID found through the catalog's cache; missing is the cache-lookup error. */
void remove_ts_row(Oid relationId, int oidCache, Oid objectId, const char *what,
                   const char *routine = __builtin_FUNCTION())
{
    Relation rel = heap_open(relationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", what, objectId);
    // The delete reads the row's position from the cached tuple, so the reference is released only
    // after it.
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

/*
 * Checks the options against the template by running its init function once:
 * what the dictionary's first use would run, so that a bad option or file
 * fails the command instead.
 */
void verify_dictoptions(Oid tmplId, List *dictoptions)
{
    /* In single-user or bootstrap mode nothing is checked. */
    if (!IsUnderQxmaster)
        return;
    HeapTuple tup = SearchSysCache1(TSTEMPLATE_BY_OID, ObjectIdGetDatum(tmplId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for text search template %u", tmplId);
    Oid initmethod = cache_oid_column(TSTEMPLATE_BY_OID, tup, Anum_qx_ts_template_tmplinit);
    // Without an init function there is nothing that could interpret options, so a non-empty list
    // is an error and an empty one passes. With one, init gets a copy of the list, because the
    // caller goes on to serialize the original and must not see changes init makes to it.
    if (!OidIsValid(initmethod)) {
        if (dictoptions != NIL) {
            bool isnull;
            const char *tmplname = NameStr(*DatumGetName(SysCacheGetAttr(TSTEMPLATE_BY_OID, tup, Anum_objname, &isnull)));
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("text search template \"%s\" does not accept options", tmplname)));
        }
    } else {
        (void) OidFunctionCall1(initmethod, PointerGetDatum(copyObject(dictoptions)));
    }
    ReleaseSysCache(tup);
}

/* Renames the row of a kind whose name is unique per schema. */
struct TSKind {
    // What rename and move need for one kind: the catalog, the cache that finds a row by OID, the
    // cache that finds it by name and schema to detect a clash, and the wording for errors.
    Oid relationId;
    int oidCache;
    int nameCache;
    const char *what;
};

constexpr TSKind ParserKind{TSParserRelationId, TSPARSER_BY_OID, TSPARSER_BY_NAME_NAMESPACE, "text search parser"};
constexpr TSKind TemplateKind{TSTemplateRelationId, TSTEMPLATE_BY_OID, TSTEMPLATE_BY_NAME_NAMESPACE,
                              "text search template"};
constexpr TSKind DictionaryKind{TSDictionaryRelationId, TSDICT_BY_OID, TSDICT_BY_NAME_NAMESPACE,
                                "text search dictionary"};
constexpr TSKind ConfigurationKind{TSConfigRelationId, TSCONFIG_BY_OID, TSCONFIG_BY_NAME_NAMESPACE,
                                   "text search configuration"};

/*
 * The name check comes before the ownership check, so a taken name is 42710
 * for anyone. ownercheck null: superusers only (checked by the caller).
 */
void rename_ts_object(const char *routine, const TSKind &kind, Oid objectId, List *oldname, const char *newname,
                      bool (*ownercheck)(Oid, Oid), PrivilegeObjectKind aclKind)
{
    Relation rel = heap_open(kind.relationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(kind.oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for %s %u", kind.what, objectId);
    Oid nspOid = row_oid_column(rel, tup, 2);
    // The object's own row counts as well, so renaming something to the name it already has is
    // reported as a duplicate. The schema is the one the object is in, since a rename does not
    // move it.
    if (SearchSysCacheExists2(kind.nameCache, CStringGetDatum(newname), ObjectIdGetDatum(nspOid)))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("%s \"%s\" already exists", kind.what, newname)));
    // Ownership alone is not enough: the user must also be allowed to create in the schema, as if
    // the object were made there under the new name.
    if (ownercheck != nullptr) {
        if (!ownercheck(objectId, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, aclKind, NameListToString(oldname));
        AclResult aclresult = qx_namespace_aclcheck(nspOid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(nspOid));
    }
    NameData name;
    // The column is a fixed-size name, so the string is copied into a NameData first; that local
    // must live until the update below has used it.
    namestrcpy(&name, newname);
    CatalogUpdateColumns(rel, tup, {{Anum_objname, NameGetDatum(&name), false}});
    heap_freetuple(tup);
    // NoLock closes the relation but keeps the lock taken above until the transaction ends.
    heap_close(rel, NoLock);
}

void require_superuser(const char *routine, const char *message)
{
    if (!superuser())
        ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

/* Moves the object; owner column 0 means only superusers may. */
Oid move_ts_object(const TSKind &kind, Oid objectId, Oid nspOid, int ownerAttnum, PrivilegeObjectKind aclKind)
{
    Relation rel = heap_open(kind.relationId, RowExclusiveLock);
    // The lookup of the row, the clash test and the privilege checks are all left to the generic
    // routine, which gets the column numbers it needs. The schema the object came from is handed
    // back to the caller.
    Oid oldNspOid = AlterObjectNamespace(rel, kind.oidCache, kind.nameCache, objectId, nspOid, Anum_objname, 2,
                                         ownerAttnum, aclKind);
    heap_close(rel, RowExclusiveLock);
    return oldNspOid;
}

/* ---- configurations ---- */

SysScanDesc begin_map_scan(Relation maprel, Oid cfgId, int tokentype, ScanKeyData (&keys)[2])
{
    // The configuration is always a key. The token type becomes a second one only when it is
    // positive; 0 asks for the whole map of the configuration. That cannot be confused with a real
    // type, since getTokenTypes treats id 0 as the end of the parser's list.
    ScanKeyInit(&keys[0], Anum_qx_ts_config_map_mapcfg, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(cfgId));
    int nkeys = 1;
    if (tokentype > 0) {
        ScanKeyInit(&keys[1], Anum_qx_ts_config_map_maptokentype, BTEqualStrategyNumber, F_INT4EQ,
                    Int32GetDatum(tokentype));
        nkeys = 2;
    }
    return systable_beginscan(maprel, TSConfigMapIndexId, true, SnapshotNow, nkeys, keys);
}

void insert_map_row(Relation maprel, Oid cfgId, int tokentype, int seqno, Oid dictId)
{
    // The values are positional: configuration, token type, position, dictionary, in the column
    // order of the catalog.
    Datum values[Natts_qx_ts_config_map] = {ObjectIdGetDatum(cfgId), Int32GetDatum(tokentype), Int32GetDatum(seqno),
                                            ObjectIdGetDatum(dictId)};
    bool nulls[Natts_qx_ts_config_map] = {};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(maprel), values, nulls);
    simple_heap_insert(maprel, tup);
    CatalogUpdateIndexes(maprel, tup);
    heap_freetuple(tup);
}

/* Deletes the map rows of one token type; the number deleted. */
int delete_map_rows(Relation maprel, Oid cfgId, int tokentype)
{
    // The token type must be positive here, because 0 would widen the scan to the configuration's
    // whole map and delete all of it. DropConfigurationMapping takes a count of zero to mean that
    // the type had no mapping.
    ScanKeyData keys[2];
    SysScanDesc scan = begin_map_scan(maprel, cfgId, tokentype, keys);
    int n = 0;
    while (HeapTuple tup = systable_getnext(scan)) {
        simple_heap_delete(maprel, &tup->t_self);
        n++;
    }
    systable_endscan(scan);
    return n;
}

/*
 * The configuration's dependencies: schema, parser, owner, extension
 * membership and (with maprel) each dictionary of its map once. With
 * removeOld the old ones go first, the extension membership row excepted.
 */
void makeConfigurationDependencies(Oid cfgId, Oid nspOid, Oid ownerId, Oid parserId, bool removeOld,
                                   Relation maprel)
{
    ObjectAddress myself{TSConfigRelationId, cfgId, 0};
    if (removeOld) {
        // The true argument is what spares the extension membership row. The owner's record lives
        // among the shared dependencies and needs its own call; it is made again below.
        deleteDependencyRecordsFor(TSConfigRelationId, cfgId, true);
        deleteSharedDependencyRecordsFor(TSConfigRelationId, cfgId, 0);
    }
    // The references are collected first and recorded in one go at the end, since one dictionary
    // usually turns up in the map rows of many token types.
    ObjectAddressArray *addrs = new_object_addresses();
    ObjectAddress referenced{NamespaceRelationId, nspOid, 0};
    add_exact_object_address(&referenced, addrs);
    referenced = {TSParserRelationId, parserId, 0};
    add_exact_object_address(&referenced, addrs);
    recordDependencyOnOwner(TSConfigRelationId, cfgId, ownerId);
    recordDependencyOnCurrentExtension(&myself, removeOld);
    // A null maprel means there is no map to look at, as for a new configuration made without
    // COPY.
    if (maprel != nullptr) {
        /* The caller's map changes must be visible to the scan. */
        CommandCounterIncrement();
        ScanKeyData keys[2];
        SysScanDesc scan = begin_map_scan(maprel, cfgId, 0, keys);
        while (HeapTuple tup = systable_getnext(scan)) {
            referenced = {TSDictionaryRelationId, row_oid_column(maprel, tup, Anum_qx_ts_config_map_mapdict), 0};
            add_exact_object_address(&referenced, addrs);
        }
        systable_endscan(scan);
    }
    // Once these records exist, the schema, the parser and each mapped dictionary cannot be
    // dropped without dealing with this configuration first.
    record_object_address_dependencies(&myself, addrs, DEPENDENCY_NORMAL);
    free_object_addresses(addrs);
}

/* The type numbers of the token names, in their order; names are matched exactly. */
int *getTokenTypes(Oid prsId, List *tokennames)
{
    // No names gives a null array. Callers pair the result with the length of the same list, so
    // with a count of 0 they never read it.
    if (tokennames == NIL)
        return nullptr;
    TSParserCacheRecord *prs = lookup_ts_parser_cache(prsId);
    if (!OidIsValid(prs->lextype_fn_id))
        elog(ERROR, "method lextype isn't defined for text search parser %u", prsId);
    // The parser's lextype function returns an array that ends with an entry of id 0; its argument
    // is a dummy.
    auto *list = reinterpret_cast<TokenTypeDescr *>(DatumGetPointer(OidFunctionCall1(prs->lextype_fn_id, (Datum) 0)));
    auto *res = static_cast<int *>(palloc(sizeof(int) * (Size) list_length(tokennames)));
    int i = 0;
    ListItem *tn;
    foreach (tn, tokennames) {
        const char *name = strVal(lfirst(tn));
        int j = 0;
        // The search stops at the match or at the end entry, and the test below tells the two
        // apart. With entries {1, "a"}, {2, "b"}, {0}, the name "b" stops at j = 1 and yields 2,
        // while "c" stops at j = 2 and is an error.
        while (list != nullptr && list[j].id != 0 && strcmp(name, list[j].alias) != 0)
            j++;
        if (list == nullptr || list[j].id == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("token type \"%s\" does not exist", name)));
        // There is one result per name, in the same position, duplicates included; callers walk
        // the name list and this array side by side.
        res[i++] = list[j].id;
    }
    return res;
}

// Serves the three statement forms that name dictionaries. With override the old rows of the named
// token types go first and new ones are inserted; with replace one dictionary is swapped for
// another in place; with neither, rows are only added.
void MakeConfigurationMapping(AlterTSConfigurationStmt *stmt, Oid cfgId, Oid prsId, Relation maprel)
{
    int ntoken = list_length(stmt->tokentype);
    int *tokens = getTokenTypes(prsId, stmt->tokentype);
    // The old rows must be gone before the insert loop at the end, which numbers positions from 1
    // again and would otherwise meet them under the same keys.
    if (stmt->override)
        for (int i = 0; i < ntoken; i++)
            delete_map_rows(maprel, cfgId, tokens[i]);

    int ndict = list_length(stmt->dicts);
    // All dictionary names are resolved before any row is inserted or changed, and an unknown one
    // fails the command here.
    auto *dictIds = static_cast<Oid *>(palloc(sizeof(Oid) * (Size) ndict));
    int i = 0;
    ListItem *c;
    foreach (c, stmt->dicts)
        dictIds[i++] = get_ts_dict_oid(static_cast<List *>(lfirst(c)), false);

    if (stmt->replace) {
        /* REPLACE old WITH new: only the dictionary of matching rows changes, the positions stay. */
        Assert(ndict == 2);
        Oid dictOld = dictIds[0], dictNew = dictIds[1];
        ScanKeyData keys[2];
        SysScanDesc scan = begin_map_scan(maprel, cfgId, 0, keys);
        while (HeapTuple tup = systable_getnext(scan)) {
            bool isnull;
            int tokentype =
                DatumGetInt32(heap_getattr(tup, Anum_qx_ts_config_map_maptokentype, RelationGetDescr(maprel), &isnull));
            // Without a token list the replacement covers the whole map; with one, rows of other
            // token types are passed over.
            if (ntoken > 0 && std::find(tokens, tokens + ntoken, tokentype) == tokens + ntoken)
                continue;
            if (row_oid_column(maprel, tup, Anum_qx_ts_config_map_mapdict) == dictOld)
                CatalogUpdateColumns(maprel, tup, {{Anum_qx_ts_config_map_mapdict, ObjectIdGetDatum(dictNew), false}});
        }
        systable_endscan(scan);
    } else {
        /*
         * ADD keeps the rows it finds, so a token type that has some (or is
         * named twice) would collide on the map's unique index; say so in
         * the command's own terms, before anything is inserted.
         */
        if (!stmt->override) {
            // t follows the name list, so tokens[t] is the number of the name in c and the error
            // can quote the name as the user wrote it.
            int t = 0;
            foreach (c, stmt->tokentype) {
                // Only the entries before t are searched, so a type does not find itself. If one
                // type is named twice, the first passes at t = 0 and the second is found among the
                // earlier ones at t = 1, without a look at the catalog.
                bool mapped = std::find(tokens, tokens + t, tokens[t]) != tokens + t;
                if (!mapped) {
                    ScanKeyData keys[2];
                    SysScanDesc scan = begin_map_scan(maprel, cfgId, tokens[t], keys);
                    mapped = systable_getnext(scan) != nullptr;
                    systable_endscan(scan);
                }
                if (mapped)
                    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                    errmsg("token type \"%s\" is already mapped in text search configuration \"%s\"",
                                           strVal(lfirst(c)), NameListToString(stmt->cfgname))));
                t++;
            }
        }
        // Every token type gets the full dictionary list in the order written, and the position is
        // what keeps that order. Two types and three dictionaries make six rows, with positions 1
        // to 3 for each type.
        for (int t = 0; t < ntoken; t++)
            for (int d = 0; d < ndict; d++)
                insert_map_row(maprel, cfgId, tokens[t], d + 1, dictIds[d]);
    }
}

// Removes the mappings of the named token types. IF EXISTS forgives only a type without a mapping,
// with a notice; a name the parser does not know is still an error, raised by getTokenTypes before
// anything is deleted.
void DropConfigurationMapping(AlterTSConfigurationStmt *stmt, Oid cfgId, Oid prsId, Relation maprel)
{
    int *tokens = getTokenTypes(prsId, stmt->tokentype);
    int i = 0;
    ListItem *c;
    foreach (c, stmt->tokentype) {
        const char *name = strVal(lfirst(c));
        if (delete_map_rows(maprel, cfgId, tokens[i++]) == 0) {
            if (!stmt->if_exists)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("mapping for token type \"%s\" does not exist", name)));
            ereport(NOTICE, (errmsg("mapping for token type \"%s\" does not exist, skipping", name)));
        }
    }
}

/* ---- the option text form ---- */

enum class DeflistState {
    // States of deserialize_deflist. A pair runs from WaitName through a plain or quoted name,
    // perhaps WaitEq, then WaitValue and one of three value states, and back to WaitName. The text
    // may end only in WaitName or, for an unquoted value, in InWValue.
    WaitName,
    InName,
    InQName,
    WaitEq,
    WaitValue,
    InSQValue,
    InDQValue,
    InWValue,
};

// The cast matters for bytes above 127: where char is signed they would be negative, and isspace
// is undefined for such values.
bool is_white(char c) { return isspace((unsigned char) c) != 0; }

} // namespace

void DefineTSParser(List *names, List *parameters)
{
    // The privilege check comes first, so other users get this error whatever names and functions
    // the command mentions.
    require_superuser(QX_FUNCNAME_MACRO, "must be superuser to create text search parsers");
    char *prsname;
    Oid namespaceoid = QualifiedNameGetCreationNamespace(names, &prsname);

    // Both arrays start zeroed. A headline function that is not given is therefore stored as OID
    // 0, not as null, and record_function_dependencies tests for exactly that.
    Datum values[Natts_qx_ts_parser] = {};
    bool nulls[Natts_qx_ts_parser] = {};
    NameData pname;
    // The datum made from pname is a pointer to this local, so it must stay in scope until
    // insert_catalog_row has formed the tuple.
    namestrcpy(&pname, prsname);
    values[Anum_objname - 1] = NameGetDatum(&pname);
    values[1] = ObjectIdGetDatum(namespaceoid);
    read_support_functions(QX_FUNCNAME_MACRO, parameters, ParserFunctions, "parser", values);

    // The required functions are checked only after all options are read, so their order in the
    // command is free. A function left out shows up as a zero column.
    if (!OidIsValid(DatumGetObjectId(values[Anum_qx_ts_parser_prsstart - 1])))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser start method is required")));
    if (!OidIsValid(DatumGetObjectId(values[Anum_qx_ts_parser_prstoken - 1])))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser gettoken method is required")));
    if (!OidIsValid(DatumGetObjectId(values[Anum_qx_ts_parser_prsend - 1])))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser end method is required")));
    if (!OidIsValid(DatumGetObjectId(values[Anum_qx_ts_parser_prslextype - 1])))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser lextypes method is required")));

    Relation rel = heap_open(TSParserRelationId, RowExclusiveLock);
    // The lookup gives a readable error for a taken name before the insert is tried; the same name
    // in another schema is no conflict.
    if (SearchSysCacheExists2(TSPARSER_BY_NAME_NAMESPACE, CStringGetDatum(prsname), ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("text search parser \"%s\" already exists", prsname)));
    Oid prsOid = insert_catalog_row(rel, values, nulls);
    ObjectAddress myself{TSParserRelationId, prsOid, 0};
    record_function_dependencies(myself, namespaceoid, values,
                                 {Anum_qx_ts_parser_prsstart, Anum_qx_ts_parser_prstoken, Anum_qx_ts_parser_prsend,
                                  Anum_qx_ts_parser_prslextype, Anum_qx_ts_parser_prsheadline});
    // The hook runs last, when the row and its dependencies have been written.
    InvokeObjectAccessHook(OAT_POST_CREATE, TSParserRelationId, prsOid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

// Follows the same steps as DefineTSParser with the template's own table: superuser check, options
// into columns, required function, name clash, row, dependencies, hook.
void DefineTSTemplate(List *names, List *parameters)
{
    require_superuser(QX_FUNCNAME_MACRO, "must be superuser to create text search templates");
    char *tmplname;
    Oid namespaceoid = QualifiedNameGetCreationNamespace(names, &tmplname);

    Datum values[Natts_qx_ts_template] = {};
    bool nulls[Natts_qx_ts_template] = {};
    NameData tname;
    namestrcpy(&tname, tmplname);
    values[Anum_objname - 1] = NameGetDatum(&tname);
    values[1] = ObjectIdGetDatum(namespaceoid);
    read_support_functions(QX_FUNCNAME_MACRO, parameters, TemplateFunctions, "template", values);
    // init may be missing; its column then stays 0, which verify_dictoptions reads as a template
    // that takes no options.
    if (!OidIsValid(DatumGetObjectId(values[Anum_qx_ts_template_tmpllexize - 1])))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search template lexize method is required")));

    Relation rel = heap_open(TSTemplateRelationId, RowExclusiveLock);
    if (SearchSysCacheExists2(TSTEMPLATE_BY_NAME_NAMESPACE, CStringGetDatum(tmplname), ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("text search template \"%s\" already exists", tmplname)));
    Oid tmplOid = insert_catalog_row(rel, values, nulls);
    ObjectAddress myself{TSTemplateRelationId, tmplOid, 0};
    record_function_dependencies(myself, namespaceoid, values,
                                 {Anum_qx_ts_template_tmpllexize, Anum_qx_ts_template_tmplinit});
    InvokeObjectAccessHook(OAT_POST_CREATE, TSTemplateRelationId, tmplOid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

void DefineTSDictionary(List *names, List *parameters)
{
    char *dictname;
    Oid namespaceoid = QualifiedNameGetCreationNamespace(names, &dictname);
    // Unlike parsers and templates, a dictionary does not need a superuser: the right to create in
    // the target schema is enough, and the creator becomes the owner.
    AclResult aclresult = qx_namespace_aclcheck(namespaceoid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceoid));

    Oid templId = InvalidOid;
    List *dictoptions = NIL;
    ListItem *pl;
    foreach (pl, parameters) {
        auto *defel = static_cast<DefElem *>(lfirst(pl));
        // Only the template option is taken out; everything else is kept in the order written and
        // left to the template to judge. If template is given twice, the last one counts.
        if (qx_strcasecmp(defel->defname, "template") == 0)
            templId = get_ts_template_oid(defGetQualifiedName(defel), false);
        else
            dictoptions = lappend(dictoptions, defel);
    }
    if (!OidIsValid(templId))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search template is required")));
    // Options are tried out before the catalog is opened, so a dictionary whose init fails leaves
    // no row behind.
    verify_dictoptions(templId, dictoptions);

    Relation rel = heap_open(TSDictionaryRelationId, RowExclusiveLock);
    if (SearchSysCacheExists2(TSDICT_BY_NAME_NAMESPACE, CStringGetDatum(dictname), ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("text search dictionary \"%s\" already exists", dictname)));
    Datum values[Natts_qx_ts_dict] = {};
    bool nulls[Natts_qx_ts_dict] = {};
    NameData dname;
    namestrcpy(&dname, dictname);
    values[Anum_objname - 1] = NameGetDatum(&dname);
    values[1] = ObjectIdGetDatum(namespaceoid);
    values[Anum_objowner - 1] = ObjectIdGetDatum(GetUserId());
    values[Anum_qx_ts_dict_dicttemplate - 1] = ObjectIdGetDatum(templId);
    // No options are stored as null rather than as empty text; AlterTSDictionary reads null back
    // as an empty list.
    if (dictoptions != NIL)
        values[Anum_qx_ts_dict_dictinitoption - 1] = serialize_deflist(dictoptions);
    else
        nulls[Anum_qx_ts_dict_dictinitoption - 1] = true;
    Oid dictOid = insert_catalog_row(rel, values, nulls);

    ObjectAddress myself{TSDictionaryRelationId, dictOid, 0};
    ObjectAddress referenced{NamespaceRelationId, namespaceoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(TSDictionaryRelationId, dictOid, GetUserId());
    recordDependencyOnCurrentExtension(&myself, false);
    // The template is a dependency of the dictionary, since its functions are what the dictionary
    // runs. The options stay plain text and add no dependencies of their own.
    referenced = {TSTemplateRelationId, templId, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    InvokeObjectAccessHook(OAT_POST_CREATE, TSDictionaryRelationId, dictOid, 0, nullptr);
    heap_close(rel, RowExclusiveLock);
}

void AlterTSDictionary(AlterTSDictionaryStmt *stmt)
{
    Oid dictId = get_ts_dict_oid(stmt->dictname, false);
    Relation rel = heap_open(TSDictionaryRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache1(TSDICT_BY_OID, ObjectIdGetDatum(dictId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for text search dictionary %u", dictId);
    if (!qx_ts_dict_ownercheck(dictId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TSDICTIONARY, NameListToString(stmt->dictname));

    bool isnull;
    // The stored text sits in the cached tuple, which also serves the template lookup and the
    // update below, so it is released only at the end.
    Datum opt = SysCacheGetAttr(TSDICT_BY_OID, tup, Anum_qx_ts_dict_dictinitoption, &isnull);
    List *dictoptions = isnull ? NIL : deserialize_deflist(opt);

    /* Each option of the statement replaces the stored ones of its name and goes last; without a value it only removes. */
    ListItem *pl;
    // With a = '1', b = '2' stored, the options (a = '3', b) first give b = '2', a = '3' and then
    // only a = '3'. Since later options also act on what earlier ones added, the last mention of a
    // name decides.
    foreach (pl, stmt->options) {
        auto *defel = static_cast<DefElem *>(lfirst(pl));
        List *kept = NIL;
        ListItem *cell;
        foreach (cell, dictoptions) {
            auto *oldel = static_cast<DefElem *>(lfirst(cell));
            if (qx_strcasecmp(oldel->defname, defel->defname) != 0)
                kept = lappend(kept, oldel);
        }
        dictoptions = kept;
        if (defel->arg != nullptr)
            dictoptions = lappend(dictoptions, defel);
    }
    // The merged list is checked, not just the options in the statement, because the template will
    // see them together. A failure here leaves the stored options as they were.
    verify_dictoptions(cache_oid_column(TSDICT_BY_OID, tup, Anum_qx_ts_dict_dicttemplate), dictoptions);

    // When the last option is removed the column goes back to null, the same form a dictionary
    // created without options has.
    if (dictoptions != NIL)
        CatalogUpdateColumns(rel, tup, {{Anum_qx_ts_dict_dictinitoption, serialize_deflist(dictoptions), false}});
    else
        CatalogUpdateColumns(rel, tup, {{Anum_qx_ts_dict_dictinitoption, (Datum) 0, true}});
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

void DefineTSConfiguration(List *names, List *parameters)
{
    char *cfgname;
    Oid namespaceoid = QualifiedNameGetCreationNamespace(names, &cfgname);
    AclResult aclresult = qx_namespace_aclcheck(namespaceoid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceoid));

    Oid prsOid = InvalidOid;
    Oid sourceOid = InvalidOid;
    ListItem *pl;
    foreach (pl, parameters) {
        auto *defel = static_cast<DefElem *>(lfirst(pl));
        if (qx_strcasecmp(defel->defname, "parser") == 0)
            prsOid = get_ts_parser_oid(defGetQualifiedName(defel), false);
        else if (qx_strcasecmp(defel->defname, "copy") == 0)
            sourceOid = get_ts_config_oid(defGetQualifiedName(defel), false);
        else
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("text search configuration parameter \"%s\" not recognized", defel->defname)));
    }
    // COPY brings its own parser along, since token type numbers in the copied map mean something
    // only to the parser they came from.
    if (OidIsValid(sourceOid) && OidIsValid(prsOid))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify both PARSER and COPY options")));
    if (OidIsValid(sourceOid)) {
        HeapTuple tup = SearchSysCache1(TSCONFIG_BY_OID, ObjectIdGetDatum(sourceOid));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for text search configuration %u", sourceOid);
        // From here on a copied configuration is built like one with PARSER; only the map rows
        // still need the source.
        prsOid = cache_oid_column(TSCONFIG_BY_OID, tup, Anum_qx_ts_config_cfgparser);
        ReleaseSysCache(tup);
    }
    if (!OidIsValid(prsOid))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("text search parser is required")));

    Relation rel = heap_open(TSConfigRelationId, RowExclusiveLock);
    if (SearchSysCacheExists2(TSCONFIG_BY_NAME_NAMESPACE, CStringGetDatum(cfgname), ObjectIdGetDatum(namespaceoid)))
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("text search configuration \"%s\" already exists", cfgname)));
    Datum values[Natts_qx_ts_config] = {};
    bool nulls[Natts_qx_ts_config] = {};
    NameData cname;
    namestrcpy(&cname, cfgname);
    values[Anum_objname - 1] = NameGetDatum(&cname);
    values[1] = ObjectIdGetDatum(namespaceoid);
    values[Anum_objowner - 1] = ObjectIdGetDatum(GetUserId());
    values[Anum_qx_ts_config_cfgparser - 1] = ObjectIdGetDatum(prsOid);
    Oid cfgOid = insert_catalog_row(rel, values, nulls);

    // Stays null without COPY, and that tells makeConfigurationDependencies that there are no
    // dictionaries to look for.
    Relation maprel = nullptr;
    if (OidIsValid(sourceOid)) {
        maprel = heap_open(TSConfigMapRelationId, RowExclusiveLock);
        ScanKeyData keys[2];
        // Rows are inserted into the map while it is being scanned. The scan is bound to the
        // source configuration and the new rows carry cfgOid, so it does not run into its own
        // output.
        SysScanDesc scan = begin_map_scan(maprel, sourceOid, 0, keys);
        TupleDesc desc = RelationGetDescr(maprel);
        while (HeapTuple tup = systable_getnext(scan)) {
            bool isnull;
            // Token type and position are taken over unchanged, so the copy consults the same
            // dictionaries in the same order as the source.
            insert_map_row(maprel, cfgOid,
                           DatumGetInt32(heap_getattr(tup, Anum_qx_ts_config_map_maptokentype, desc, &isnull)),
                           DatumGetInt32(heap_getattr(tup, Anum_qx_ts_config_map_mapseqno, desc, &isnull)),
                           row_oid_column(maprel, tup, Anum_qx_ts_config_map_mapdict));
        }
        systable_endscan(scan);
    }
    // This must follow the copy loop, because the dictionary dependencies are read back from the
    // new map rows.
    makeConfigurationDependencies(cfgOid, namespaceoid, GetUserId(), prsOid, false, maprel);
    InvokeObjectAccessHook(OAT_POST_CREATE, TSConfigRelationId, cfgOid, 0, nullptr);
    if (maprel != nullptr)
        heap_close(maprel, RowExclusiveLock);
    heap_close(rel, RowExclusiveLock);
}

void AlterTSConfiguration(AlterTSConfigurationStmt *stmt)
{
    /* A missing configuration is reported before any privilege check. */
    Oid cfgId = get_ts_config_oid(stmt->cfgname, true);
    // The lookup is asked not to raise an error itself, so an unknown name and a row that has
    // vanished since end in the same message.
    HeapTuple tup = OidIsValid(cfgId) ? SearchSysCache1(TSCONFIG_BY_OID, ObjectIdGetDatum(cfgId)) : nullptr;
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("text search configuration \"%s\" does not exist", NameListToString(stmt->cfgname))));
    if (!qx_ts_config_ownercheck(cfgId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TSCONFIGURATION, NameListToString(stmt->cfgname));
    // Everything needed from the row is read here, so the cache reference does not have to be held
    // while the map is changed.
    Oid nspOid = cache_oid_column(TSCONFIG_BY_OID, tup, 2);
    Oid ownerId = cache_oid_column(TSCONFIG_BY_OID, tup, Anum_objowner);
    Oid prsId = cache_oid_column(TSCONFIG_BY_OID, tup, Anum_qx_ts_config_cfgparser);
    ReleaseSysCache(tup);

    Relation maprel = heap_open(TSConfigMapRelationId, RowExclusiveLock);
    // The presence of dictionaries selects the form: with them rows are added or changed, with
    // token types alone they are dropped. With neither, the map stays as it is.
    if (stmt->dicts != NIL)
        MakeConfigurationMapping(stmt, cfgId, prsId, maprel);
    else if (stmt->tokentype != NIL)
        DropConfigurationMapping(stmt, cfgId, prsId, maprel);
    // The dependencies are rebuilt from the whole map rather than adjusted, because a dictionary
    // may have lost its last row or still be used by another token type.
    makeConfigurationDependencies(cfgId, nspOid, ownerId, prsId, true, maprel);
    heap_close(maprel, RowExclusiveLock);
}

void RenameTSParser(List *oldname, const char *newname)
{
    require_superuser(QX_FUNCNAME_MACRO, "must be superuser to rename text search parsers");
    // The null ownership check stands for the superuser test just above. It also means the ACL
    // kind passed here is not used, as rename_ts_object reads it only when there is an ownership
    // check.
    rename_ts_object(QX_FUNCNAME_MACRO, ParserKind, get_ts_parser_oid(oldname, false), oldname, newname, nullptr,
                     ACL_KIND_TSDICTIONARY);
}

void RenameTSTemplate(List *oldname, const char *newname)
{
    require_superuser(QX_FUNCNAME_MACRO, "must be superuser to rename text search templates");
    rename_ts_object(QX_FUNCNAME_MACRO, TemplateKind, get_ts_template_oid(oldname, false), oldname, newname, nullptr,
                     ACL_KIND_TSDICTIONARY);
}

void RenameTSDictionary(List *oldname, const char *newname)
{
    // There is no test before the call: the owner and schema checks happen inside, after the test
    // for a taken name.
    rename_ts_object(QX_FUNCNAME_MACRO, DictionaryKind, get_ts_dict_oid(oldname, false), oldname, newname,
                     qx_ts_dict_ownercheck, ACL_KIND_TSDICTIONARY);
}

void RenameTSConfiguration(List *oldname, const char *newname)
{
    rename_ts_object(QX_FUNCNAME_MACRO, ConfigurationKind, get_ts_config_oid(oldname, false), oldname, newname,
                     qx_ts_config_ownercheck, ACL_KIND_TSCONFIGURATION);
}

void AlterTSParserNamespace(List *name, const char *newschema)
{
    // The object is looked up before the target schema, so if both are wrong the missing object is
    // the one reported. The old schema returned by the by-identifier form is not needed here.
    Oid prsId = get_ts_parser_oid(name, false);
    (void) AlterTSParserNamespace_oid(prsId, LookupCreationNamespace(newschema));
}

void AlterTSTemplateNamespace(List *name, const char *newschema)
{
    Oid tmplId = get_ts_template_oid(name, false);
    (void) AlterTSTemplateNamespace_oid(tmplId, LookupCreationNamespace(newschema));
}

void AlterTSDictionaryNamespace(List *name, const char *newschema)
{
    Oid dictId = get_ts_dict_oid(name, false);
    (void) AlterTSDictionaryNamespace_oid(dictId, LookupCreationNamespace(newschema));
}

void AlterTSConfigurationNamespace(List *name, const char *newschema)
{
    Oid cfgId = get_ts_config_oid(name, false);
    (void) AlterTSConfigurationNamespace_oid(cfgId, LookupCreationNamespace(newschema));
}

Oid AlterTSParserNamespace_oid(Oid prsId, Oid newNspOid)
{
    // Parsers and templates have no owner column, hence the 0, which restricts the move to
    // superusers.
    return move_ts_object(ParserKind, prsId, newNspOid, 0, ACL_KIND_TSDICTIONARY);
}

Oid AlterTSTemplateNamespace_oid(Oid tmplId, Oid newNspOid)
{
    return move_ts_object(TemplateKind, tmplId, newNspOid, 0, ACL_KIND_TSDICTIONARY);
}

Oid AlterTSDictionaryNamespace_oid(Oid dictId, Oid newNspOid)
{
    // Dictionaries have an owner, so the column is passed and the move is open to more than
    // superusers.
    return move_ts_object(DictionaryKind, dictId, newNspOid, Anum_objowner, ACL_KIND_TSDICTIONARY);
}

Oid AlterTSConfigurationNamespace_oid(Oid cfgId, Oid newNspOid)
{
    return move_ts_object(ConfigurationKind, cfgId, newNspOid, Anum_objowner, ACL_KIND_TSCONFIGURATION);
}

void RemoveTSParserById(Oid prsId) { remove_ts_row(TSParserRelationId, TSPARSER_BY_OID, prsId, "text search parser"); }

void RemoveTSTemplateById(Oid tmplId)
{
    remove_ts_row(TSTemplateRelationId, TSTEMPLATE_BY_OID, tmplId, "text search template");
}

void RemoveTSDictionaryById(Oid dictId)
{
    remove_ts_row(TSDictionaryRelationId, TSDICT_BY_OID, dictId, "text search dictionary");
}

// A configuration is spread over two catalogs, so its map rows go along with its own row; left
// behind, they would belong to no configuration.
void RemoveTSConfigurationById(Oid cfgId)
{
    remove_ts_row(TSConfigRelationId, TSCONFIG_BY_OID, cfgId, "text search configuration");
    Relation maprel = heap_open(TSConfigMapRelationId, RowExclusiveLock);
    ScanKeyData keys[2];
    // Token type 0 selects the map rows of all types, so nothing of this configuration is left.
    SysScanDesc scan = begin_map_scan(maprel, cfgId, 0, keys);
    while (HeapTuple tup = systable_getnext(scan))
        simple_heap_delete(maprel, &tup->t_self);
    systable_endscan(scan);
    heap_close(maprel, RowExclusiveLock);
}

// Turns an option list into text that deserialize_deflist can read back. Values are always quoted,
// numbers too: maxlen 5 and path C:\x become maxlen = '5', path = E'C:\\x'. An empty list would
// give empty text, but callers store null for that instead.
Datum serialize_deflist(List *deflist)
{
    StringInfoData buf;
    initStringInfo(&buf);
    ListItem *l;
    foreach (l, deflist) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        char *val = defGetString(defel);
        // A name that is not a plain identifier comes out in double quotes with inner ones
        // doubled, which is the form the InQName state reads.
        appendStringInfo(&buf, "%s = ", quote_identifier(defel->defname));
        /* The backslash doubling below is then read the same with or without standard strings. */
        if (strchr(val, '\\') != nullptr)
            appendStringInfoChar(&buf, 'E');
        appendStringInfoChar(&buf, '\'');
        for (const char *p = val; *p != '\0'; p++) {
            // Quotes and backslashes are written twice, so it's becomes 'it''s'. The reader undoes
            // both doublings, and a single quote standing alone can only be the end of the value.
            if (*p == '\'' || *p == '\\')
                appendStringInfoChar(&buf, *p);
            appendStringInfoChar(&buf, *p);
        }
        appendStringInfoChar(&buf, '\'');
        // The separator goes only between pairs, not after the last one.
        if (lnext(l) != nullptr)
            appendStringInfoString(&buf, ", ");
    }
    Datum result = PointerGetDatum(cstring_to_text_with_len(buf.data, buf.len));
    pfree(buf.data);
    return result;
}

// Parses the text in one pass, one character at a time, into DefElems in the order found. Each
// value comes back as a string node, whatever type it had when written, and text that holds only
// spaces and commas gives NIL.
List *deserialize_deflist(Datum txt)
{
    text *in = DatumGetTextP(txt);
    // A text value has a length but no terminating zero, so every step, including each look at the
    // next character, is bounded by endptr.
    int len = (int) VARSIZE(in) - VARHDRSZ;
    const char *ptr = VARDATA(in);
    const char *endptr = ptr + len;
    // Holds one pair at a time, name and value each with a zero byte. Input length plus one is
    // enough even in the tightest case: a=b has 3 characters and needs 4 bytes, as the = pays for
    // the zero after the name.
    char *workspace = static_cast<char *>(palloc((Size) len + 1));
    char *wsptr = workspace;
    char *startvalue = nullptr;
    List *result = NIL;
    // The routine name is given as a string because inside a lambda the compiler's own function
    // name would be that of the lambda. The error does not return, so the states need no way to
    // recover.
    auto bad_format = [&]() {
        ereport_as(
            "deserialize_deflist", ERROR,
            (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid parameter list format: \"%s\"", text_to_cstring(in))));
    };
    // Ends the value and adds the pair: the name starts at the front of the workspace, the value
    // at startvalue. Both are copied, since the next name overwrites the workspace.
    auto emit = [&]() {
        *wsptr++ = '\0';
        result = lappend(result, makeDefElem(pstrdup(workspace), (Node *) makeString(pstrdup(startvalue))));
    };

    DeflistState state = DeflistState::WaitName;
    for (; ptr < endptr; ptr++) {
        char c = *ptr;
        switch (state) {
        case DeflistState::WaitName:
            // Spaces and commas are skipped alike, so a comma between pairs is optional and extra
            // ones do no harm.
            if (is_white(c) || c == ',')
                continue;
            // Starting over at the front drops the previous pair, which emit has already copied.
            wsptr = workspace;
            if (c == '"') {
                state = DeflistState::InQName;
            } else {
                *wsptr++ = c;
                state = DeflistState::InName;
            }
            break;
        case DeflistState::InName:
            if (is_white(c)) {
                *wsptr++ = '\0';
                state = DeflistState::WaitEq;
            } else if (c == '=') {
                *wsptr++ = '\0';
                state = DeflistState::WaitValue;
            } else {
                *wsptr++ = c;
            }
            break;
        case DeflistState::InQName:
            if (c == '"') {
                // A doubled quote stands for one quote in the name, and the second is skipped by
                // the extra step. A quote followed by anything else, or by the end of the text,
                // closes the name.
                if (ptr + 1 < endptr && ptr[1] == '"') {
                    *wsptr++ = '"';
                    ptr++;
                } else {
                    *wsptr++ = '\0';
                    state = DeflistState::WaitEq;
                }
            } else {
                *wsptr++ = c;
            }
            break;
        case DeflistState::WaitEq:
            // Only spaces may stand between a finished name and its equals sign, so a b = 1 is an
            // error at the b.
            if (c == '=')
                state = DeflistState::WaitValue;
            else if (!is_white(c))
                bad_format();
            break;
        case DeflistState::WaitValue:
            if (c == '\'') {
                // wsptr now stands just behind the zero that ended the name, so the value follows
                // it in the same workspace.
                startvalue = wsptr;
                state = DeflistState::InSQValue;
            } else if (c == 'E' && ptr + 1 < endptr && ptr[1] == '\'') {
                // The E is dropped and the value read like any quoted one, because InSQValue folds
                // doubled backslashes with or without the prefix. An E not followed by a quote is
                // the first letter of an unquoted value.
                ptr++;
                startvalue = wsptr;
                state = DeflistState::InSQValue;
            } else if (c == '"') {
                startvalue = wsptr;
                state = DeflistState::InDQValue;
            } else if (!is_white(c)) {
                // Unlike an opening quote, this character belongs to the value, so it is stored at
                // once.
                startvalue = wsptr;
                *wsptr++ = c;
                state = DeflistState::InWValue;
            }
            break;
        case DeflistState::InSQValue:
            if (c == '\'') {
                if (ptr + 1 < endptr && ptr[1] == '\'') {
                    *wsptr++ = '\'';
                    ptr++;
                } else {
                    emit();
                    state = DeflistState::WaitName;
                }
            } else if (c == '\\') {
                // A pair of backslashes gives one, and a single backslash is kept as it is. There
                // are no other escapes: \n stays a backslash and an n.
                if (ptr + 1 < endptr && ptr[1] == '\\') {
                    *wsptr++ = '\\';
                    ptr++;
                } else {
                    *wsptr++ = c;
                }
            } else {
                *wsptr++ = c;
            }
            break;
        case DeflistState::InDQValue:
            if (c == '"') {
                // Double-quoted values know only the doubled quote; a backslash has no special
                // meaning here. serialize_deflist does not write this form, but it is accepted
                // when read.
                if (ptr + 1 < endptr && ptr[1] == '"') {
                    *wsptr++ = '"';
                    ptr++;
                } else {
                    emit();
                    state = DeflistState::WaitName;
                }
            } else {
                *wsptr++ = c;
            }
            break;
        case DeflistState::InWValue:
            // An unquoted value runs to the next space or comma, so it can contain neither; quotes
            // and equals signs inside it are taken literally.
            if (c == ',' || is_white(c)) {
                emit();
                state = DeflistState::WaitName;
            } else {
                *wsptr++ = c;
            }
            break;
        }
    }
    // Nothing follows an unquoted value at the end of the text, so it is completed here. Any other
    // state but WaitName means the text broke off inside a pair, as in a = or a = 'x without its
    // closing quote.
    if (state == DeflistState::InWValue)
        emit();
    else if (state != DeflistState::WaitName)
        bad_format();
    pfree(workspace);
    return result;
}
