/*
 * Relation descriptor references.
 *
 * TODO(standin:relcache): the relation cache replaces this with its hash
 * table of descriptors built from the catalogs and invalidation handling;
 * until then descriptors come from a table that tests fill.
 */
#include "corvex.h"

#include "nodes/bitmapset.h"
#include "utils/relcache.h"
#include "utils/resowner.h"

#include <unordered_map>

namespace {

std::unordered_map<Oid, Relation> &standin_table()
{
    static std::unordered_map<Oid, Relation> table;
    return table;
}

} // namespace

void RelationCacheRegisterStandin(Relation rel)
{
    standin_table()[rel->rd_id] = rel;
}

void RelationCacheForgetStandin(Oid relationId)
{
    standin_table().erase(relationId);
}

Relation RelationIdGetRelation(Oid relationId)
{
    auto it = standin_table().find(relationId);
    if (it == standin_table().end())
        return nullptr;
    RelationIncrementReferenceCount(it->second);
    return it->second;
}

void RelationIncrementReferenceCount(Relation rel)
{
    ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
    rel->rd_refcnt++;
    ResourceOwnerRememberRelationRef(CurrentResourceOwner, rel);
}

void RelationDecrementReferenceCount(Relation rel)
{
    rel->rd_refcnt--;
    ResourceOwnerForgetRelationRef(CurrentResourceOwner, rel);
}

Bitmapset *RelationGetIndexAttrBitmap(Relation relation)
{
    /* TODO(standin:relcache): computed from the relation's index list; until then the descriptor's field. */
    return bms_copy(relation->rd_indexattr);
}

void RelationClose(Relation relation)
{
    RelationDecrementReferenceCount(relation);
}

/* TODO(standin:relcache): set by the relation cache's start-up phases; until then catalog scans read heaps. */
bool criticalRelcachesBuilt = false;
bool criticalSharedRelcachesBuilt = false;

/*
 * TODO(standin:relcache): dropping or rebuilding cached descriptors and the
 * init file; the registered stand-in descriptors are the tests' own and stay.
 */
void RelationCacheInvalidateEntry(Oid) {}
void RelationCacheInvalidate() {}
bool RelationIdIsInInitFile(Oid) { return false; }
void RelationCacheInitFilePreInvalidate() {}
void RelationCacheInitFilePostInvalidate() {}

/* TODO(standin:relcache): the entries a transaction creates; until relations are cached per transaction, none. */
void AtEOXact_RelationCache(bool) {}
void AtEOSubXact_RelationCache(bool, SubTransactionId, SubTransactionId) {}
