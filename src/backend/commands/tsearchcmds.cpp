/*
 * Owner changes of text-search dictionaries and configurations. Both
 * catalogs keep name, schema and owner in their first three columns, so one
 * routine serves the two kinds.
 */
#include "commands/tsearchcmds.h"

#include "access/heapam.h"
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

#include <vector>

namespace {

/* Columns shared by qx_ts_dict and qx_ts_config. */
constexpr int Anum_objnamespace = 2;
constexpr int Anum_objowner = 3;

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
void alter_ts_owner(const TSOwnedKind &kind, Oid objectId, const char *displayName, Oid newOwnerId)
{
    Relation rel = heap_open(kind.relationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(kind.oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for %s %u", kind.what, objectId);
    TupleDesc desc = RelationGetDescr(rel);
    bool isnull;
    Oid ownerId = DatumGetObjectId(heap_getattr(tup, Anum_objowner, desc, &isnull));
    Oid namespaceOid = DatumGetObjectId(heap_getattr(tup, Anum_objnamespace, desc, &isnull));
    if (ownerId != newOwnerId) {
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
        std::vector<Datum> values(desc->natts);
        std::vector<char> nulls(desc->natts, 0), replace(desc->natts, 0);
        values[Anum_objowner - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_objowner - 1] = 1;
        HeapTuple newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                             reinterpret_cast<bool *>(replace.data()));
        simple_heap_update(rel, &newtup->t_self, newtup);
        CatalogUpdateIndexes(rel, newtup);
        heap_freetuple(newtup);
        changeDependencyOnOwner(kind.relationId, objectId, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* "schema.name" of the object's row, for messages of the by-identifier forms. */
char *qualified_name_of(const TSOwnedKind &kind, Oid objectId)
{
    HeapTuple tup = SearchSysCache1(kind.oidCache, ObjectIdGetDatum(objectId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for %s %u", kind.what, objectId);
    bool isnull;
    char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(kind.oidCache, tup, 1, &isnull))));
    Oid nsp = DatumGetObjectId(SysCacheGetAttr(kind.oidCache, tup, Anum_objnamespace, &isnull));
    ReleaseSysCache(tup);
    return quote_qualified_identifier(get_namespace_name(nsp), name);
}

} // namespace

void AlterTSDictionaryOwner(List *name, Oid newOwnerId)
{
    alter_ts_owner(Dictionaries, get_ts_dict_oid(name, false), NameListToString(name), newOwnerId);
}

void AlterTSConfigurationOwner(List *name, Oid newOwnerId)
{
    alter_ts_owner(Configurations, get_ts_config_oid(name, false), NameListToString(name), newOwnerId);
}

void AlterTSDictionaryOwner_oid(Oid dictId, Oid newOwnerId)
{
    alter_ts_owner(Dictionaries, dictId, qualified_name_of(Dictionaries, dictId), newOwnerId);
}

void AlterTSConfigurationOwner_oid(Oid cfgId, Oid newOwnerId)
{
    alter_ts_owner(Configurations, cfgId, qualified_name_of(Configurations, cfgId), newOwnerId);
}
