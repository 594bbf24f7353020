// The cost of calling a built-in through the function manager
// (FunctionCall2 on a resolved descriptor) against a direct C++ call.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

namespace {

// The body of an integer addition, kept out of line in both forms.
__attribute__((noinline)) int32 add_direct(int32 a, int32 b)
{
    return a + b;
}

__attribute__((noinline)) Datum add_frame(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(QX_GETARG_INT32(0) + QX_GETARG_INT32(1));
}

void BM_DirectCall(benchmark::State &state)
{
    int32 acc = 0;
    for (auto _ : state) {
        acc = add_direct(acc, 1);
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_DirectCall);

void BM_FunctionCall2(benchmark::State &state)
{
    // Resolved like any built-in (identifier 177, int4pl); the entry point is
    // bound to the local body while the table's own is not implemented.
    ResolvedFunction flinfo;
    fmgr_info(F_INT4PL, &flinfo);
    flinfo.entry_point = add_frame;
    int32 acc = 0;
    for (auto _ : state) {
        acc = DatumGetInt32(FunctionCall2(&flinfo, Int32GetDatum(acc), Int32GetDatum(1)));
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_FunctionCall2);

void BM_DirectFunctionCall2(benchmark::State &state)
{
    int32 acc = 0;
    for (auto _ : state) {
        acc = DatumGetInt32(DirectFunctionCall2(add_frame, Int32GetDatum(acc), Int32GetDatum(1)));
        benchmark::DoNotOptimize(acc);
    }
}
BENCHMARK(BM_DirectFunctionCall2);

void BM_ResolveBuiltin(benchmark::State &state)
{
    ResolvedFunction flinfo;
    for (auto _ : state) {
        fmgr_info(1736, &flinfo);
        benchmark::DoNotOptimize(flinfo.entry_point);
    }
}
BENCHMARK(BM_ResolveBuiltin);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
