/*
 * Operator classes and families, and the access methods they belong to.
 */
#include "corvex.h"

#include "commands/defrem.h"

#include "catalog/namespace.h"
#include "utils/syscache.h"

Oid get_am_oid(const char *amname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(ACCESS_METHOD_BY_NAME, CStringGetDatum(amname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("access method \"%s\" does not exist", amname)));
    return oid;
}

namespace {

/* A qualified name is looked up in its schema, an unqualified one along the search path. */
Oid lookup_by_method(int cacheId, Oid amID, List *names, Oid (*by_path)(Oid, const char *))
{
    char *schemaname, *name;
    DeconstructQualifiedName(names, &schemaname, &name);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        return GetSysCacheOid(cacheId, ObjectIdGetDatum(amID), CStringGetDatum(name), ObjectIdGetDatum(namespaceId),
                              0);
    }
    return by_path(amID, name);
}

const char *am_name(Oid amID)
{
    HeapTuple tup = SearchSysCache1(ACCESS_METHOD_BY_OID, ObjectIdGetDatum(amID));
    if (tup == nullptr)
        return "?";
    bool isnull;
    const char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(ACCESS_METHOD_BY_OID, tup, 1, &isnull))));
    ReleaseSysCache(tup);
    return name;
}

} // namespace

Oid get_opclass_oid(Oid amID, List *opclassname, bool missing_ok)
{
    Oid oid = lookup_by_method(OPCLASS_BY_METHOD_NAME_NAMESPACE, amID, opclassname, OpclassnameGetOpcid);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                               NameListToString(opclassname), am_name(amID))));
    return oid;
}

Oid get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok)
{
    Oid oid = lookup_by_method(OPFAMILY_BY_METHOD_NAME_NAMESPACE, amID, opfamilyname, OpfamilynameGetOpfid);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator family \"%s\" does not exist for access method \"%s\"",
                               NameListToString(opfamilyname), am_name(amID))));
    return oid;
}
