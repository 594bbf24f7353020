/*
 * Relation descriptor references.
 *
 * TODO(standin:relcache): the relation cache replaces this with its hash
 * table of descriptors and invalidation handling.
 */
#include "corvex.h"

#include "utils/relcache.h"
#include "utils/resowner.h"

void RelationClose(Relation relation)
{
    relation->rd_refcnt--;
    ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}
