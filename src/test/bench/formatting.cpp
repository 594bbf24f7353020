// to_char(timestamp, 'YYYY-MM-DD HH24:MI:SS') over 100000 timestamps
// against timestamp_out of the same values, in one run so that the ratio
// (goal: at most 3) is meaningful.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <vector>

namespace {

constexpr int kValues = 100000;

const std::vector<Datum> &values()
{
    static std::vector<Datum> v;
    if (v.empty()) {
        MemoryContextInit();
        set_stack_base();
        MyProcPid = getpid();
        qx_set_share_path(QX_BUILD_SHAREDIR);
        qx_timezone_initialize();
        DateStyle = USE_ISO_DATES;
        /* one value every 997 seconds and 123 microseconds from 2000 on */
        for (int i = 0; i < kValues; i++)
            v.push_back(TimestampGetDatum((TimestampMicros) i * (997 * USECS_PER_SEC + 123)));
    }
    return v;
}

// Runs body over every value, in a context reset after each pass.
template <typename F> void over_values(benchmark::State &state, F body)
{
    const std::vector<Datum> &v = values();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        for (Datum d : v)
            benchmark::DoNotOptimize(body(d));
        MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_ToCharTimestamp(benchmark::State &state)
{
    values();
    Datum picture = PointerGetDatum(cstring_to_text("YYYY-MM-DD HH24:MI:SS"));
    over_values(state, [&](Datum d) { return DirectFunctionCall2Coll(timestamp_to_char, C_COLLATION_OID, d, picture); });
}

void BM_TimestampOut(benchmark::State &state)
{
    over_values(state, [](Datum d) { return DirectFunctionCall1(timestamp_out, d); });
}

} // namespace

BENCHMARK(BM_ToCharTimestamp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimestampOut)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
