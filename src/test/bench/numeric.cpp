// Numeric addition, multiplication and text output of 20-digit values
// against the same operations on float8, all through the function-call
// frame, in one run so that the ratios are meaningful.
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/numeric.h"

#include <benchmark/benchmark.h>

namespace {

// The result is allocated in the current context, so the caller chooses its lifetime by switching
// first. The typmod of -1 applies no precision or scale limit.
Datum numeric_from(const char *s)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

// Results are allocated per call; a context reset every few thousand calls
// keeps memory flat, as the executor's per-row reset does.
class PerRowContext {
  public:
    // Relies on context_ being declared before old_: members are initialized in declaration order,
    // and old_ is set by switching into context_.
    PerRowContext()
        : context_(AllocSetContextCreate(TopMemoryContext, "bench rows", ALLOCSET_DEFAULT_SIZES)),
          old_(MemoryContextSwitchTo(context_))
    {
    }
    // Switches back first, so that the current context is never one that has been deleted.
    ~PerRowContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(context_);
    }
    // Resets at calls 4096, 8192 and so on, which invalidates everything allocated since the last
    // reset. Anything needed across iterations must live in another context.
    void tick()
    {
        if (++calls_ % 4096 == 0)
            MemoryContextReset(context_);
    }

  private:
    MemoryContext context_;
    MemoryContext old_;
    int calls_ = 0;
};

// 14 digits before the point and 6 after it, 20 in all.
const char *const kLeft = "12345678901234.567890";
const char *const kRight = "98765432109876.543210";

template <QxFunction Fn> void BM_Numeric2(benchmark::State &state)
{
    // The operands go into TopMemoryContext because they are reused by every iteration and must
    // outlive the resets done by rows.
    MemoryContext keep = MemoryContextSwitchTo(TopMemoryContext);
    Datum a = numeric_from(kLeft);
    Datum b = numeric_from(kRight);
    MemoryContextSwitchTo(keep);
    PerRowContext rows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DirectFunctionCall2(Fn, a, b));
        rows.tick();
    }
    state.SetItemsProcessed(state.iterations());
}

template <QxFunction Fn> void BM_Float8_2(benchmark::State &state)
{
    // The same digits as kLeft and kRight, rounded to the nearest double.
    Datum a = Float8GetDatum(12345678901234.567890);
    Datum b = Float8GetDatum(98765432109876.543210);
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectFunctionCall2(Fn, a, b));
    state.SetItemsProcessed(state.iterations());
}

void BM_NumericOut(benchmark::State &state)
{
    MemoryContext keep = MemoryContextSwitchTo(TopMemoryContext);
    Datum a = numeric_from(kLeft);
    MemoryContextSwitchTo(keep);
    PerRowContext rows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DirectFunctionCall1(numeric_out, a));
        rows.tick();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Float8Out(benchmark::State &state)
{
    Datum a = Float8GetDatum(12345678901234.567890);
    // Created after the operand, so only the output strings land in the context that gets reset.
    PerRowContext rows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DirectFunctionCall1(float8out, a));
        rows.tick();
    }
    state.SetItemsProcessed(state.iterations());
}

// Each numeric case is followed by its float8 counterpart, so a ratio is read from two
// neighbouring results.
BENCHMARK(BM_Numeric2<numeric_add>)->Name("numeric_add");
BENCHMARK(BM_Float8_2<float8pl>)->Name("float8pl");
BENCHMARK(BM_Numeric2<numeric_mul>)->Name("numeric_mul");
BENCHMARK(BM_Float8_2<float8mul>)->Name("float8mul");
BENCHMARK(BM_NumericOut)->Name("numeric_out");
BENCHMARK(BM_Float8Out)->Name("float8out");

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
