// Datum sorts of a million random int4 values: in memory against std::sort
// of the same values, and with budgets from 1 MB to 256 MB (below 24 MB the
// runs go to tapes and are merged while fetched) against the same std::sort;
// each ratio compares benchmarks of one run: a larger budget must never be
// slower. The same values as float8 show the sort with a type's own
// comparator instead of the comparison function's call frame.
//
// Run it as the server account from a directory on the disk to measure: the
// cluster is made under the current directory and removed at the end; the
// benchmarks run inside one stand-alone backend (the tapes' temporary file
// lives in that cluster).
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "storage/fd.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

#include "template1_cluster.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr Oid INT4LT = 8012, FLOAT8LT = 6523;
constexpr int N = 1000000;

const std::vector<int32> &values()
{
    static std::vector<int32> v = [] {
        std::vector<int32> out(N);
        std::mt19937 rng(42);
        for (int32 &x : out)
            x = int32(rng());
        return out;
    }();
    return v;
}

void BM_StdSort(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<int32> copy = values();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

// Puts every value, sorts, fetches every value back.
void datum_sort(benchmark::State &state, int workMem)
{
    for (auto _ : state) {
        TuplesortState *sort = tuplesort_begin_datum(INT4OID, INT4LT, InvalidOid, false, workMem, false);
        for (int32 x : values())
            tuplesort_putdatum(sort, Int32GetDatum(x), false);
        tuplesort_performsort(sort);
        Datum d;
        bool isnull;
        int64 sum = 0;
        while (tuplesort_getdatum(sort, true, &d, &isnull))
            sum += DatumGetInt32(d);
        benchmark::DoNotOptimize(sum);
        tuplesort_end(sort);
    }
}

void BM_DatumSortInMemory(benchmark::State &state) { datum_sort(state, 1024 * 1024); }

// The same values as float8, whose operator family has a sort-support comparator: no call frame per comparison.
void BM_Float8DatumSortInMemory(benchmark::State &state)
{
    for (auto _ : state) {
        TuplesortState *sort = tuplesort_begin_datum(FLOAT8OID, FLOAT8LT, InvalidOid, false, 1024 * 1024, false);
        for (int32 x : values())
            tuplesort_putdatum(sort, Float8GetDatum(double(x)), false);
        tuplesort_performsort(sort);
        Datum d;
        bool isnull;
        double sum = 0;
        while (tuplesort_getdatum(sort, true, &d, &isnull))
            sum += DatumGetFloat8(d);
        benchmark::DoNotOptimize(sum);
        tuplesort_end(sort);
    }
}

void BM_DatumSortExternal1MB(benchmark::State &state) { datum_sort(state, 1024); }

// The budget in MB is the argument.
void BM_DatumSortBudget(benchmark::State &state) { datum_sort(state, int(state.range(0)) * 1024); }

BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatumSortInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatumSortExternal1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float8DatumSortInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatumSortBudget)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    bool ok = bench_template1::run_backend([&] {
        StartTransactionCommand();
        temp_file_limit = -1;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        AbortCurrentTransaction();
    });
    if (!ok)
        fprintf(stderr, "the backend failed\n");
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    return ok ? 0 : 1;
}
