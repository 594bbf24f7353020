// Relation-cache hits: RelationIdGetRelation plus RelationClose of cached
// descriptors against a lookup of the same descriptors in a
// std::unordered_map keyed by OID, measured in the same run.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/qmsignal.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>


namespace {

constexpr Oid FirstOid = 60000;
constexpr Oid RelationCount = 200;
std::vector<Oid> oids;

void BM_RelationCacheHit(benchmark::State &state)
{
    size_t n = oids.size(), i = 0;
    for (auto _ : state) {
        Relation rel = RelationIdGetRelation(oids[i]);
        benchmark::DoNotOptimize(rel);
        RelationClose(rel);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelationCacheHit);

// The reference: the same descriptors in a hash map by OID.
void BM_UnorderedMapByOid(benchmark::State &state)
{
    std::unordered_map<Oid, Relation> map;
    for (Oid oid : oids) {
        map[oid] = RelationIdGetRelation(oid);
        RelationClose(map[oid]);
    }
    size_t n = oids.size(), i = 0;
    for (auto _ : state) {
        auto it = map.find(oids[i]);
        benchmark::DoNotOptimize(it->second);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapByOid);

} // namespace

int main(int argc, char **argv)
{
    BenchClusterSettings settings;
    settings.max_connections = 4;
    settings.nbuffers = 256;
    settings.xlog_buffers = 8;
    settings.checkpoint_segments = 3;
    const std::string dir = BenchStartCluster("relcache", settings);
    if (dir.empty())
        return 1;

    BenchBecomeBackend();
    MyDatabaseId = 1;
    InitCatalogCache();

    StartTransactionCommand();
    /* Descriptors of relations being created: in the cache without catalog rows. */
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
    for (Oid oid = FirstOid; oid < FirstOid + RelationCount; oid++) {
        std::string name = "t" + std::to_string(oid);
        RelationClose(RelationBuildLocalRelation(name.c_str(), 2200, desc, oid, oid, 0, false, false, 'p'));
        oids.push_back(oid);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    AbortCurrentTransaction();
    return BenchRemoveCluster(dir);
}
