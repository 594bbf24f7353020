// Catalog-cache hits: SearchSysCache plus ReleaseSysCache of qx_type rows
// already cached, by OID and by name and namespace, against a lookup of the
// same rows in a std::unordered_map keyed by OID, measured in the same run.
//
// Run it from a directory on the disk to measure (the cluster is made under
// the current directory and removed at the end).
#include "corvex.h"

#include "bench_cluster.h"

#include "../unit/support/buffer_relation.h"
#include "../unit/support/catalog_rows.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "catalog/standin_type_rows.h"
#include "miscadmin.h"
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

/* qx_type as a catalog heap of the built-in type rows. */
struct TypeCatalog {
    BufferTestRelation storage{TypeRelationId};
    FormData_qx_class class_row{};
    std::vector<Oid> oids;
    std::vector<std::string> names;

    TypeCatalog()
    {
        Relation r = storage.get();
        namestrcpy(&r->relname, "qx_type");
        r->rd_id = TypeRelationId;
        r->rd_lockInfo.lockRelId = {TypeRelationId, r->rd_node.dbNode};
        class_row.relnamespace = QX_CATALOG_NAMESPACE;
        class_row.relhasoids = true;
        class_row.relkind = 'r';
        r->rd_rel = &class_row;
        r->rd_att = CatalogRowDesc(Schema_qx_type, true);
        RelationCacheRegisterStandin(r);
        for (const QxTypeRow &t : standin_builtin_types) {
            simple_heap_insert(r, FormCatalogRow(r->rd_att, Schema_qx_type,
                                                 {{"typname", CatalogNameDatum(t.typname)},
                                                  {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                                  {"typlen", Int16GetDatum(t.typlen)}},
                                                 t.oid));
            oids.push_back(t.oid);
            names.push_back(t.typname);
        }
    }
};

TypeCatalog *types;

void BM_SysCacheHitByOid(benchmark::State &state)
{
    size_t n = types->oids.size(), i = 0;
    for (auto _ : state) {
        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(types->oids[i]));
        benchmark::DoNotOptimize(tup);
        ReleaseSysCache(tup);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SysCacheHitByOid);

void BM_SysCacheHitByName(benchmark::State &state)
{
    size_t n = types->names.size(), i = 0;
    for (auto _ : state) {
        HeapTuple tup = SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(types->names[i].c_str()),
                                        ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        benchmark::DoNotOptimize(tup);
        ReleaseSysCache(tup);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SysCacheHitByName);

// The reference: the same rows in a hash map by OID.
void BM_UnorderedMapByOid(benchmark::State &state)
{
    std::unordered_map<Oid, HeapTuple> map;
    for (Oid oid : types->oids)
        map[oid] = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(oid));
    size_t n = types->oids.size(), i = 0;
    for (auto _ : state) {
        auto it = map.find(types->oids[i]);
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
    const std::string dir = BenchStartCluster("catcache", settings);
    if (dir.empty())
        return 1;

    BenchBecomeBackend();
    MyDatabaseId = 1;
    IgnoreSystemIndexes = true; /* qx_type has no index here */
    InitCatalogCache();

    StartTransactionCommand();
    types = new TypeCatalog();
    CommitTransactionCommand();
    StartTransactionCommand();
    /* Every row cached before the timing starts. */
    for (size_t i = 0; i < types->oids.size(); i++) {
        ReleaseSysCache(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(types->oids[i])));
        ReleaseSysCache(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(types->names[i].c_str()),
                                        ObjectIdGetDatum(QX_CATALOG_NAMESPACE)));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CommitTransactionCommand();
    RelationCacheForgetStandin(TypeRelationId);
    delete types;
    return BenchRemoveCluster(dir);
}
