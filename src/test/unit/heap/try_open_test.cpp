// try_relation_open over the real catalogs: it answers from the relation's
// catalog row, not from whatever descriptor the relation cache holds, and
// gives the lock back when there is no row.
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/lock_probe.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class TryRelationOpen : public Template1Suite<TryRelationOpen> {};

// Whether this backend's database has a lock on relid in the shared table.
bool relation_locked(Oid relid)
{
    LockTag tag;
    SetLockTag(tag, MyDatabaseId, relid, 0, 0, LOCKTAG_RELATION);
    return probe_lock(tag).exists;
}

TEST_F(TryRelationOpen, AnswersFromTheCatalogRowAndReleasesTheLockWhenThereIsNone)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // A mode the fast path does not take, so that the shared lock table shows it.
        Relation rel = try_relation_open(TypeRelationId, AccessExclusiveLock);
        out.push_back(rel != nullptr && RelationGetRelid(rel) == TypeRelationId ? "qx_type opened" : "qx_type missing");
        out.push_back(relation_locked(TypeRelationId) ? "locked" : "not locked");
        relation_close(rel, AccessExclusiveLock);

        out.push_back(try_relation_open(99999, AccessExclusiveLock) == nullptr ? "99999 null" : "99999 opened");
        out.push_back(relation_locked(99999) ? "99999 still locked" : "99999 lock released");

        // A descriptor the cache holds for a relation without a catalog row (one just dropped) is not opened.
        RelationData handmade;
        FormData_qx_class handmade_class;
        memset(&handmade, 0, sizeof(handmade));
        memset(&handmade_class, 0, sizeof(handmade_class));
        handmade_class.relkind = 'r';
        handmade.rd_id = 99998;
        handmade.rd_rel = &handmade_class;
        handmade.rd_lockInfo.lockRelId = {99998, MyDatabaseId};
        RelationCacheInsertBuilt(&handmade);
        Relation stale = try_relation_open(99998, AccessShareLock);
        RelationCacheRemoveBuilt(99998);
        out.push_back(stale == nullptr ? "99998 null" : "99998 opened");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"qx_type opened", "locked", "99999 null", "99999 lock released",
                                               "99998 null"}));
}

} // namespace
