// A backend initialising itself in a cluster that bootstrap mode built:
// stand-alone (as single-user mode starts), it recovers the cluster, finds
// template1, and then reads every catalog through its cache's index.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/boot_cluster.h"
#include "support/template1_backend.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Scans every cached catalog through its unique index; reports a catalog that has rows but none through the index.
void read_every_catalog()
{
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
    for (const CatalogCacheInfo &info : cacheinfo) {
        Relation rel = heap_open(info.reloid, AccessShareLock);
        int through_index = 0, through_heap = 0;
        SysScanDesc scan = systable_beginscan(rel, info.indoid, true, SnapshotNow, 0, nullptr);
        while (systable_getnext(scan) != nullptr)
            through_index++;
        systable_endscan(scan);
        scan = systable_beginscan(rel, info.indoid, false, SnapshotNow, 0, nullptr);
        while (systable_getnext(scan) != nullptr)
            through_heap++;
        systable_endscan(scan);
        if (through_index != through_heap)
            fprintf(stderr, "catalog %u: %d rows through index %u, %d in the heap\n", info.reloid, through_index,
                    info.indoid, through_heap);
        heap_close(rel, AccessShareLock);
    }
    /* A lookup through the cache itself: the bootstrap superuser's row. */
    HeapTuple role = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(10));
    fprintf(stderr, role != nullptr ? "role 10 found\n" : "role 10 missing\n");
    if (role != nullptr)
        ReleaseSysCache(role);
    CommitTransactionCommand();
}

TEST(BackendInit, StandAloneBackendReadsEveryCatalogOfTemplate1)
{
    BootCluster cluster;
    BootRun boot = cluster.boot(BootCluster::generated_script());
    ASSERT_EQ(boot.status, 0) << boot.output.substr(0, 4000);

    BootRun r = RunStandAloneBackend(cluster, "template1", read_every_catalog);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("role 10 found"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("rows through index"), std::string::npos) << r.output;

    // The first start wrote the relation cache's init files; the next start reads them.
    struct stat st;
    for (const char *file : {"/global/" RELCACHE_INIT_FILENAME, "/base/1/" RELCACHE_INIT_FILENAME})
        EXPECT_EQ(stat((cluster.data_dir() + file).c_str(), &st), 0) << file;
    r = RunStandAloneBackend(cluster, "template1", read_every_catalog);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("role 10 found"), std::string::npos) << r.output;

    r = RunStandAloneBackend(cluster, "nosuchdb", [] {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("database \"nosuchdb\" does not exist"), std::string::npos) << r.output;

    // The database's row is there but its directory is not.
    std::string base = cluster.data_dir() + "/base/1";
    ASSERT_EQ(rename(base.c_str(), (base + ".moved").c_str()), 0);
    r = RunStandAloneBackend(cluster, "template1", [] {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("database \"template1\" does not exist"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The database subdirectory \"base/1\" is missing."), std::string::npos) << r.output;
}

TEST(BackendInit, AStandAloneStartWithoutRolesWarns)
{
    BootCluster cluster;
    BootRun boot = cluster.boot(BootCluster::generated_script());
    ASSERT_EQ(boot.status, 0) << boot.output.substr(0, 4000);

    BootRun r = RunStandAloneBackend(cluster, "template1", [] {});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("no roles are defined"), std::string::npos) << r.output;

    // Every role row deleted and committed: the next stand-alone start still comes up, with the warning.
    r = RunStandAloneBackend(cluster, "template1", [] {
        StartTransactionCommand();
        Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward))
            simple_heap_delete(rel, &tup->t_self);
        heap_endscan(scan);
        heap_close(rel, RowExclusiveLock);
        CommitTransactionCommand();
    });
    ASSERT_EQ(r.status, 0) << r.output;
    r = RunStandAloneBackend(cluster, "template1", [] {});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("WARNING:  no roles are defined in this database system"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("HINT:  You should immediately run CREATE USER \"corvex\" SUPERUSER;."), std::string::npos)
        << r.output;
}

} // namespace
