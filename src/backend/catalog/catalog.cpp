/*
 * Facts about catalog relations that do not need a catalog lookup.
 */
#include "corvex.h"

#include "catalog/catalog.h"
#include "catalog/qx_oids.h"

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
