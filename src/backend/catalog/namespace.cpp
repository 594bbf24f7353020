/*
 * The schema search path setting, and lookups along the search path.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/guc.h"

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

/* TODO(standin:namespace): the temporary namespace and pushed search paths; until they exist, nothing to end. */
void AtEOXact_Namespace(bool) {}
void AtEOSubXact_Namespace(bool, SubTransactionId, SubTransactionId) {}

/* TODO(standin:namespace): the session's temporary schema, once temporary schemas are made; until then none. */
bool isTempNamespace(Oid)
{
    return false;
}
