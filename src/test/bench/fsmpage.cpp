// The in-page tree of the free-space map against a plain scan of the page's
// 4069 category bytes: searching from a hint (sparse and single fits) and
// updating a slot, whose flat counterpart is rescanning for the page maximum.
#include "corvex.h"

#include "miscadmin.h"
#include "storage/fsm_internals.h"
#include "utils/memutils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct BenchPage {
    alignas(8) char buf[BLCKSZ];
    Page page() { return buf; }
    uint8 *leaves() { return FSMPageGetContents(buf)->treeNodes + NonLeafNodesPerPage; }
};

/* A page where one slot in every `every` fits the request (category 100); 4069 is a single fit. */
void fill(BenchPage &p, int every)
{
    memset(p.buf, 0, BLCKSZ);
    PageInit(p.page(), BLCKSZ, 0);
    std::mt19937 rng(7);
    for (int slot = 0; slot < SlotsPerFSMPage; slot++)
        fsm_set_avail(p.page(), slot, (uint8) (slot % every == every / 2 ? 100 + rng() % 100 : rng() % 100));
}

std::vector<int> hints()
{
    std::vector<int> h(4096);
    std::mt19937 rng(11);
    for (int &x : h)
        x = (int) (rng() % SlotsPerFSMPage);
    return h;
}

/* The flat search: the first byte from the hint on, wrapping, that fits. */
int linear_search(const uint8 *leaves, int hint, uint8 min)
{
    for (int k = 0; k < SlotsPerFSMPage; k++) {
        int slot = hint + k < SlotsPerFSMPage ? hint + k : hint + k - SlotsPerFSMPage;
        if (leaves[slot] >= min)
            return slot;
    }
    return -1;
}

void BM_TreeSearch(benchmark::State &state)
{
    BenchPage p;
    fill(p, (int) state.range(0));
    auto h = hints();
    size_t i = 0;
    for (auto _ : state) {
        FSMPageGetContents(p.buf)->nextSlot = h[i++ & 4095];
        benchmark::DoNotOptimize(fsm_search_page(p.page(), 100, true));
    }
}

void BM_LinearSearch(benchmark::State &state)
{
    BenchPage p;
    fill(p, (int) state.range(0));
    auto h = hints();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(linear_search(p.leaves(), h[i++ & 4095], 100));
}

void BM_TreeUpdate(benchmark::State &state)
{
    BenchPage p;
    fill(p, 64);
    auto h = hints();
    size_t i = 0;
    for (auto _ : state) {
        int slot = h[i & 4095];
        benchmark::DoNotOptimize(fsm_set_avail(p.page(), slot, (uint8) (i * 37)));
        benchmark::DoNotOptimize(fsm_get_max_avail(p.page()));
        i++;
    }
}

void BM_FlatUpdate(benchmark::State &state)
{
    BenchPage p;
    fill(p, 64);
    auto h = hints();
    size_t i = 0;
    for (auto _ : state) {
        uint8 *leaves = p.leaves();
        leaves[h[i & 4095]] = (uint8) (i * 37);
        benchmark::DoNotOptimize(*std::max_element(leaves, leaves + SlotsPerFSMPage));
        i++;
    }
}

BENCHMARK(BM_TreeSearch)->Arg(64)->Arg(4069);
BENCHMARK(BM_LinearSearch)->Arg(64)->Arg(4069);
BENCHMARK(BM_TreeUpdate);
BENCHMARK(BM_FlatUpdate);

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
