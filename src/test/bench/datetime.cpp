// Timestamp text input and output per second, against a reference measured
// in the same run: the C library reading and writing the same fields with
// sscanf and snprintf (no calendar, no zone, no validation).
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"
#include "utils/timestamp.h"
#include "utils/tzparser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Measures timestamp and timestamptz text conversion by calling the type functions directly, with
// no server or SQL involved. The benchmarks cycle through four fixed strings by index. The two
// that call type functions rely on setup_once for memory contexts and time zone data and run their
// loop in with_context, while the two C library references need neither. The third string names an
// hour that America/New_York skipped when its clocks went forward, so timestamptz input also meets
// a nonexistent local time.
const char *const kInputs[] = {
    "2001-02-03 04:05:06.789", "1997-12-17 07:37:16.5", "2012-03-11 02:30:00", "1999-12-31 23:59:59.999999",
};
constexpr int kInputCount = 4;

// Runs its body once per process, since the library may enter a benchmark function several times.
// The memory contexts come first because the later steps may allocate from them.
void setup_once()
{
    static bool done = false;
    if (done)
        return;
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    qx_set_share_path(QX_BUILD_SHAREDIR);
    qx_timezone_initialize();
    session_timezone = qx_tzset("America/New_York");
    if (TimeZoneAbbrevTable *t = load_tzoffsets("Default"))
        InstallTimeZoneAbbrevs(t);
    DateStyle = USE_ISO_DATES;
    done = true;
}

// Runs body with a context that is reset every 1000 calls.
template <typename F>
void with_context(benchmark::State &state, F body)
{
    // Results pile up in this context between resets, so a body must not keep a pointer from one
    // call to the next. The resets fall inside the timed loop and are part of the reported cost.
    setup_once();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    int i = 0;
    for (auto _ : state) {
        body(i);
        if (++i % 1000 == 0)
            MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations());
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_TimestampIn(benchmark::State &state)
{
    QxFunction f = state.range(0) ? timestamptz_in : timestamp_in;
    with_context(state, [&](int i) {
        Datum d = DirectFunctionCall3(f, CStringGetDatum(kInputs[i % kInputCount]), ObjectIdGetDatum(InvalidOid),
                                      Int32GetDatum(-1));
        benchmark::DoNotOptimize(d);
    });
}

// Argument 0 selects timestamp and 1 timestamptz, as in the input benchmark.
void BM_TimestampOut(benchmark::State &state)
{
    QxFunction in = state.range(0) ? timestamptz_in : timestamp_in;
    QxFunction out = state.range(0) ? timestamptz_out : timestamp_out;
    // Needed here as well as in with_context, because the values are parsed before that runs.
    // Parsing them outside its context also keeps them clear of the resets.
    setup_once();
    Datum values[kInputCount];
    for (int i = 0; i < kInputCount; i++)
        values[i] = DirectFunctionCall3(in, CStringGetDatum(kInputs[i]), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    with_context(state, [&](int i) {
        Datum d = DirectFunctionCall1(out, values[i % kInputCount]);
        benchmark::DoNotOptimize(d);
    });
}

void BM_ReferenceScanf(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        int y, mo, d, h, mi;
        double s;
        int n = sscanf(kInputs[i++ % kInputCount], "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReferenceSnprintf(benchmark::State &state)
{
    char buf[64];
    int i = 0;
    for (auto _ : state) {
        int k = i++ % kInputCount;
        // Only the year varies, from 2001 to 2004; the 26 characters written fit the buffer
        // easily.
        int n = snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%06d", 2001 + k, 2, 3, 4, 5, 6, 789000);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_TimestampIn)->Arg(0)->Arg(1);
BENCHMARK(BM_TimestampOut)->Arg(0)->Arg(1);
BENCHMARK(BM_ReferenceScanf);
BENCHMARK(BM_ReferenceSnprintf);
BENCHMARK_MAIN();
