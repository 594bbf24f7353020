/*
 * The schema search path setting, and lookups along the search path.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <vector>

/* The search path must be recomputed from the setting before its next use. */
bool baseSearchPathValid = false;

bool check_search_path(char **newval, void **, GucSource)
{
    /* Only the syntax is checked: the schemas need not exist (yet). */
    return check_identifier_list_syntax(*newval);
}

void assign_search_path(const char *, void *)
{
    baseSearchPathValid = false;
}

Oid StandinDefaultConversion[QX_ENCODING_COUNT][QX_ENCODING_COUNT];

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    if (!QX_VALID_ENCODING(for_encoding) || !QX_VALID_ENCODING(to_encoding))
        return InvalidOid;
    return StandinDefaultConversion[for_encoding][to_encoding];
}

/*
 * TODO(standin:namespace): the lookups below search the function, operator,
 * relation and text-search catalogs along the search path once those
 * catalogs and their caches exist; until then no object is found by name.
 */
FuncCandidateList FuncnameGetCandidates(List *, int, List *, bool, bool)
{
    return nullptr;
}

FuncCandidateList OpernameGetCandidates(List *, char)
{
    return nullptr;
}

Oid OpernameGetOprid(List *, Oid, Oid)
{
    return InvalidOid;
}

Oid RangeVarGetRelidExtended(const RangeVar *relation, int, bool missing_ok, bool, void *, void *)
{
    if (missing_ok)
        return InvalidOid;
    if (relation->schemaname != nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s.%s\" does not exist", relation->schemaname, relation->relname)));
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation \"%s\" does not exist", relation->relname)));
}

Oid get_ts_config_oid(List *names, bool missing_ok)
{
    if (!missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("text search configuration \"%s\" does not exist", NameListToString(names))));
    return InvalidOid;
}

Oid get_ts_dict_oid(List *names, bool missing_ok)
{
    if (!missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("text search dictionary \"%s\" does not exist", NameListToString(names))));
    return InvalidOid;
}

RangeVar *makeRangeVarFromNameList(List *names)
{
    RangeVar *rel = makeRangeVar(nullptr, nullptr, -1);
    switch (list_length(names)) {
    case 1:
        rel->relname = strVal(linitial(names));
        break;
    case 2:
        rel->schemaname = strVal(linitial(names));
        rel->relname = strVal(lfirst(lnext(list_head(names))));
        break;
    case 3:
        rel->databasename = strVal(linitial(names));
        rel->schemaname = strVal(lfirst(lnext(list_head(names))));
        rel->relname = strVal(lfirst(lnext(lnext(list_head(names)))));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper relation name (too many dotted names): %s", NameListToString(names))));
    }
    return rel;
}

char *NameListToString(List *names)
{
    StringInfoData string;
    initStringInfo(&string);
    for (ListItem *l = list_head(names); l != nullptr; l = lnext(l)) {
        if (l != list_head(names))
            appendStringInfoChar(&string, '.');
        appendStringInfoString(&string, strVal(lfirst(l)));
    }
    return string.data;
}

/* This session's temporary schema; 0 while there is none (nothing creates it yet). */
static Oid myTempNamespace = InvalidOid;

bool isTempNamespace(Oid namespaceId)
{
    return OidIsValid(myTempNamespace) && namespaceId == myTempNamespace;
}

/* One pushed search path: its schemas (process memory), creation schema and nesting level. */
struct OverrideEntry {
    std::vector<Oid> path;
    Oid creationNamespace;
    int nestLevel;
};
static std::vector<OverrideEntry> overrideStack; /* top last */

/* The path every lookup walks, and the schema unqualified creation uses. */
static std::vector<Oid> activeSearchPath;
static Oid activeCreationNamespace = InvalidOid;
static bool activeTempCreationPending = false;

/*
 * TODO(standin:namespace): the base path from the search_path setting needs
 * the schema catalog (names, "$user", USAGE on each schema) and its cache;
 * until bootstrap creates qx_namespace the base path is the implicit schemas
 * alone (the temporary schema, then qx_catalog) and there is no creation schema.
 */
static void set_base_path()
{
    activeSearchPath.clear();
    if (OidIsValid(myTempNamespace))
        activeSearchPath.push_back(myTempNamespace);
    activeSearchPath.push_back(QX_CATALOG_NAMESPACE);
    activeCreationNamespace = InvalidOid;
    activeTempCreationPending = false;
    baseSearchPathValid = true;
}

static void recomputeNamespacePath()
{
    if (!overrideStack.empty())
        return;
    if (!baseSearchPathValid)
        set_base_path();
}

/* The active values after the stack changed: the top entry's, or the base path's. */
static void reset_active_path()
{
    if (overrideStack.empty()) {
        baseSearchPathValid = false;
        recomputeNamespacePath();
        return;
    }
    activeSearchPath = overrideStack.back().path;
    activeCreationNamespace = overrideStack.back().creationNamespace;
    activeTempCreationPending = false;
}

Oid RelnameGetRelid(const char *relname)
{
    recomputeNamespacePath();
    for (Oid nsp : activeSearchPath) {
        Oid relid = get_relname_relid(relname, nsp);
        if (OidIsValid(relid))
            return relid;
    }
    return InvalidOid;
}

Oid TypenameGetTypid(const char *typname)
{
    recomputeNamespacePath();
    for (Oid nsp : activeSearchPath) {
        Oid typid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(typname), ObjectIdGetDatum(nsp));
        if (OidIsValid(typid))
            return typid;
    }
    return InvalidOid;
}

List *fetch_search_path(bool includeImplicit)
{
    recomputeNamespacePath();
    List *result = NIL;
    bool started = includeImplicit;
    for (Oid nsp : activeSearchPath) {
        started |= nsp == activeCreationNamespace && OidIsValid(nsp);
        if (started)
            result = lappend_oid(result, nsp);
    }
    return result;
}

OverrideSearchPath *GetOverrideSearchPath(MemoryContext context)
{
    recomputeNamespacePath();
    MemoryContext old = MemoryContextSwitchTo(context);
    OverrideSearchPath *result = palloc0_object<OverrideSearchPath>();
    size_t i = 0;
    /* Leading implicit entries become flags; the rest, from the creation schema on, is the list. */
    for (; i < activeSearchPath.size() && activeSearchPath[i] != activeCreationNamespace; i++) {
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
    entry.creationNamespace = entry.path.empty() ? InvalidOid : entry.path.front();
    if (newpath->addCatalog)
        entry.path.insert(entry.path.begin(), QX_CATALOG_NAMESPACE);
    if (newpath->addTemp && OidIsValid(myTempNamespace))
        entry.path.insert(entry.path.begin(), myTempNamespace);
    entry.nestLevel = GetCurrentTransactionNestLevel();
    overrideStack.push_back(std::move(entry));
    reset_active_path();
}

void PopOverrideSearchPath()
{
    if (overrideStack.empty() || overrideStack.back().nestLevel != GetCurrentTransactionNestLevel())
        elog(ERROR, "bogus PopOverrideSearchPath call");
    overrideStack.pop_back();
    reset_active_path();
}

/* Pops the entries pushed at minLevel or deeper; a commit warns once per entry left behind. */
static void pop_leaked_overrides(bool isCommit, int minLevel)
{
    bool popped = false;
    while (!overrideStack.empty() && overrideStack.back().nestLevel >= minLevel) {
        if (isCommit)
            elog(WARNING, "leaked override search path");
        overrideStack.pop_back();
        popped = true;
    }
    if (popped)
        reset_active_path();
}

/* TODO(standin:namespace): the temporary schema's creation and clean-up join these once it can be created. */
void AtEOXact_Namespace(bool isCommit)
{
    if (overrideStack.empty())
        return;
    /* The whole stack goes at top level, but a commit warns once. */
    if (isCommit)
        elog(WARNING, "leaked override search path");
    overrideStack.clear();
    reset_active_path();
}

void AtEOSubXact_Namespace(bool isCommit, SubTransactionId, SubTransactionId)
{
    pop_leaked_overrides(isCommit, GetCurrentTransactionNestLevel());
}
