// Small-chunk allocation in an allocation set against the C library's
// malloc/free on the same patterns: churn (a window of live chunks where the
// oldest is freed as a new one is taken), of one size or of mixed sizes from
// 8 to 256 bytes, and allocate-then-reset (a batch of chunks released at
// once: a context reset, or one free per chunk).
#include "corvex.h"

#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kWindow = 256; // live chunks in the churn pattern
constexpr int kBatch = 1000; // chunks per allocate-then-reset round

// Touch each chunk, as real callers do, so that nothing is optimised away.
inline void touch(void *p)
{
    *(volatile char *) p = 1;
    benchmark::DoNotOptimize(p);
}

void BM_PallocChurn(benchmark::State &state)
{
    const Size size = (Size) state.range(0);
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    void *window[kWindow];
    for (auto &p : window)
        p = palloc(size);
    int next = 0;
    for (auto _ : state) {
        pfree(window[next]);
        window[next] = palloc(size);
        touch(window[next]);
        next = (next + 1) % kWindow;
    }
    state.SetItemsProcessed(state.iterations());
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_MallocChurn(benchmark::State &state)
{
    const size_t size = (size_t) state.range(0);
    void *window[kWindow];
    for (auto &p : window)
        p = malloc(size);
    int next = 0;
    for (auto _ : state) {
        free(window[next]);
        window[next] = malloc(size);
        touch(window[next]);
        next = (next + 1) % kWindow;
    }
    state.SetItemsProcessed(state.iterations());
    for (auto &p : window)
        free(p);
}

// Sizes from 8 to 256 bytes in a fixed pseudo-random order.
const std::vector<Size> &mixed_sizes()
{
    static const std::vector<Size> sizes = [] {
        std::vector<Size> v(4096);
        uint32 x = 12345;
        for (auto &s : v) {
            x = x * 1103515245 + 12345;
            s = 8 + (x >> 16) % 249;
        }
        return v;
    }();
    return sizes;
}

void BM_PallocChurnMixed(benchmark::State &state)
{
    const std::vector<Size> &sizes = mixed_sizes();
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    void *window[kWindow];
    for (int i = 0; i < kWindow; i++)
        window[i] = palloc(sizes[i]);
    int next = 0;
    size_t k = 0;
    for (auto _ : state) {
        pfree(window[next]);
        window[next] = palloc(sizes[k]);
        touch(window[next]);
        next = (next + 1) % kWindow;
        k = (k + 1) % sizes.size();
    }
    state.SetItemsProcessed(state.iterations());
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_MallocChurnMixed(benchmark::State &state)
{
    const std::vector<Size> &sizes = mixed_sizes();
    void *window[kWindow];
    for (int i = 0; i < kWindow; i++)
        window[i] = malloc(sizes[i]);
    int next = 0;
    size_t k = 0;
    for (auto _ : state) {
        free(window[next]);
        window[next] = malloc(sizes[k]);
        touch(window[next]);
        next = (next + 1) % kWindow;
        k = (k + 1) % sizes.size();
    }
    state.SetItemsProcessed(state.iterations());
    for (auto &p : window)
        free(p);
}

void BM_PallocThenReset(benchmark::State &state)
{
    const Size size = (Size) state.range(0);
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++)
            touch(palloc(size));
        MemoryContextReset(cxt);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

void BM_MallocThenFree(benchmark::State &state)
{
    const size_t size = (size_t) state.range(0);
    std::vector<void *> batch(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            batch[i] = malloc(size);
            touch(batch[i]);
        }
        for (int i = 0; i < kBatch; i++)
            free(batch[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_PallocChurn)->RangeMultiplier(2)->Range(8, 256);
BENCHMARK(BM_MallocChurn)->RangeMultiplier(2)->Range(8, 256);
BENCHMARK(BM_PallocChurnMixed);
BENCHMARK(BM_MallocChurnMixed);
BENCHMARK(BM_PallocThenReset)->RangeMultiplier(2)->Range(8, 256);
BENCHMARK(BM_MallocThenFree)->RangeMultiplier(2)->Range(8, 256);

int main(int argc, char **argv)
{
    MemoryContextInit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
