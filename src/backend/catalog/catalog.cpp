/*
 * Facts about catalog relations that do not need a catalog lookup.
 */
#include "corvex.h"

#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "storage/relfilenode.h"
#include "utils/rel.h"

bool IsSharedRelation(Oid relationId)
{
    /* TODO(standin:catalog): the indexes and TOAST tables of the shared catalogs. */
    switch (relationId) {
    case AuthIdRelationId:
    case AuthMemRelationId:
    case DatabaseRelationId:
    case DbRoleSettingRelationId:
    case PLTemplateRelationId:
    case SharedDependRelationId:
    case SharedDescriptionRelationId:
    case SharedSecLabelRelationId:
    case TableSpaceRelationId:
        return true;
    default:
        return false;
    }
}

namespace {

/* TODO(standin:namespace): the temporary TOAST schemas of backends join the fixed one. */
bool IsToastNamespace(Oid namespaceId)
{
    return namespaceId == QX_TOAST_NAMESPACE;
}

} // namespace

bool IsSystemClass(Oid, Form_qx_class reltuple)
{
    Oid nsp = reltuple->relnamespace;
    return nsp == QX_CATALOG_NAMESPACE || IsToastNamespace(nsp);
}

bool IsSystemRelation(Relation relation)
{
    /* A bare storage descriptor (no catalog row) is never a catalog. */
    if (relation->rd_rel == nullptr)
        return false;
    return IsSystemClass(relation->rd_id, relation->rd_rel);
}

bool IsToastRelation(Relation relation)
{
    return relation->rd_rel != nullptr && IsToastNamespace(relation->rd_rel->relnamespace);
}

char *GetDatabasePath(Oid dbNode, Oid spcNode)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return pstrdup("global");
    if (spcNode == DEFAULTTABLESPACE_OID)
        return psprintf("base/%u", dbNode);
    return psprintf("qx_tblspc/%u/%s/%u", spcNode, TABLESPACE_VERSION_DIRECTORY, dbNode);
}

Oid GetNewRelFileNode(Oid, Relation, char)
{
    /* TODO(standin:catalog): the OID counter probed against the files and qx_class. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("new relation file numbers are not built yet")));
}
