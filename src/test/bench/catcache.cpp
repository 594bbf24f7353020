// Catalog-cache hits: SearchSysCache plus ReleaseSysCache of qx_type rows
// already cached, by OID and by name and namespace, against a lookup of the
// same rows in a std::unordered_map, measured in the same run: keyed by OID,
// and keyed by name, where the lookup starts from the same C string as the
// cache's (its length measured, its bytes hashed and compared).
//
// CORVEX_BENCH_ITERATIONS=N runs every case N times exactly, so that a run
// under callgrind gives instructions per hit.
//
// The benchmarks run in a stand-alone backend of a template1 booted for the
// run, over its built-in type rows; their report is printed when it exits.
#include "corvex.h"

#include "support/template1_backend.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace {

/* The OIDs and names of template1's types of schema qx_catalog. */
struct TypeRows {
    std::vector<Oid> oids;
    std::vector<std::string> names;

    TypeRows()
    {
        Relation rel = heap_open(TypeRelationId, AccessShareLock);
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            Oid nsp = DatumGetObjectId(heap_getattr(tup, 2, RelationGetDescr(rel), &isnull));
            if (nsp != QX_CATALOG_NAMESPACE)
                continue;
            oids.push_back(HeapTupleGetOid(tup));
            names.push_back(NameStr(*DatumGetName(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull))));
        }
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
    }
};

TypeRows *types;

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

// The reference for names: keyed by the name's bytes, looked up from the C
// string, so that its length is measured as the cache measures it.
void BM_UnorderedMapByName(benchmark::State &state)
{
    std::unordered_map<std::string_view, HeapTuple> map;
    for (size_t i = 0; i < types->names.size(); i++)
        map[types->names[i]] = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(types->oids[i]));
    size_t n = types->names.size(), i = 0;
    for (auto _ : state) {
        const char *name = types->names[i].c_str();
        benchmark::DoNotOptimize(name);
        auto it = map.find(std::string_view(name));
        benchmark::DoNotOptimize(it->second);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void register_benchmarks()
{
    const char *fixed = getenv("CORVEX_BENCH_ITERATIONS");
    long iterations = fixed != nullptr ? strtol(fixed, nullptr, 10) : 0;
    const std::pair<const char *, void (*)(benchmark::State &)> cases[] = {
        {"BM_SysCacheHitByOid", BM_SysCacheHitByOid},
        {"BM_SysCacheHitByName", BM_SysCacheHitByName},
        {"BM_UnorderedMapByOid", BM_UnorderedMapByOid},
        {"BM_UnorderedMapByName", BM_UnorderedMapByName},
    };
    for (const auto &[name, fn] : cases) {
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(name, fn);
        if (iterations > 0)
            b->Iterations(iterations);
    }
}

} // namespace

int main(int argc, char **argv)
{
    /* The process set up as the server's entry routine does, before anything allocates. */
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    try {
        Template1 db;
        BootRun run = RunStandAloneBackend(db.cluster(), "template1", [&] {
            StartTransactionCommand();
            (void) GetTransactionSnapshot();
            types = new TypeRows();
            /* Every row cached before the timing starts. */
            for (size_t i = 0; i < types->oids.size(); i++) {
                ReleaseSysCache(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(types->oids[i])));
                ReleaseSysCache(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(types->names[i].c_str()),
                                                ObjectIdGetDatum(QX_CATALOG_NAMESPACE)));
            }
            register_benchmarks();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            CommitTransactionCommand();
            delete types;
        });
        fputs(run.output.c_str(), stdout);
        return run.status;
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
