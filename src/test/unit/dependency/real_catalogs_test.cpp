// Deletion and descriptions over the catalogs of a booted template1: an
// object that two dependency rows tie to the one being dropped is reached
// twice in a row by the search and must still be removed exactly once.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "nodes/parsenodes.h"
#include "support/template1_backend.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

namespace {

std::vector<Oid> g_dropped;
void record_drop(ObjectAccessType access, Oid, Oid objectId, int, void *)
{
    if (access == OAT_DROP)
        g_dropped.push_back(objectId);
}

TEST(RepeatedReach, ADependentTiedTwiceIsDroppedOnce)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid alpha = TypeShellMake("alpha", QX_CATALOG_NAMESPACE, BOOTSTRAP_SUPERUSERID);
        Oid gamma = TypeShellMake("gamma", QX_CATALOG_NAMESPACE, BOOTSTRAP_SUPERUSERID);
        ObjectAddress a{TypeRelationId, alpha, 0}, g{TypeRelationId, gamma, 0};
        recordDependencyOn(&g, &a, DEPENDENCY_AUTO);
        recordDependencyOn(&g, &a, DEPENDENCY_AUTO);
        CommandCounterIncrement();
        object_access_hook = record_drop;
        performDeletion(&a, DROP_RESTRICT, 0);
        object_access_hook = nullptr;
        std::string order;
        for (Oid o : g_dropped)
            order += o == gamma ? "gamma " : o == alpha ? "alpha " : "other ";
        bool gone = !SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(alpha)) &&
                    !SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(gamma));
        return std::vector<std::string>{order, gone ? "gone" : "still there"};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"gamma alpha ", "gone"}));
}

} // namespace

namespace {

// Descriptions read rows of catalogs without an OID cache through their OID index.
TEST(RealCatalogDescriptions, ACastOfTheGeneratedRowsIsNamedByItsTypes)
{
    Template1 db;
    EXPECT_EQ(db.run1([] {
        HeapTuple tup = SearchSysCache2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(INT8OID), ObjectIdGetDatum(INT4OID));
        if (tup == nullptr)
            return std::string("no cast row");
        ObjectAddress cast{CastRelationId, HeapTupleGetOid(tup), 0};
        ReleaseSysCache(tup);
        return std::string(getObjectDescription(&cast));
    }),
              "cast from bigint to integer");
}

} // namespace
